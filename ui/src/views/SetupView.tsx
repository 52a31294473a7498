// The setup window's page: what the setup will do, the run step by step, what blocks it, and, once the
// PC is set up, the look, the keys and the launcher.
import { useEffect, useRef, useState } from 'react'
import type { SetupView } from '../native'
import { type SetupController, readSetupQuery, useSetupController } from '../setup/controller'
import { KeysLine, KeysScreen, KeysStep } from '../setup/keys'
import { LookChooser } from '../setup/looks'
import { blockerNote, isEmpty, lookNote, planLines, setupBlocker, suggestedLook } from '../setup/model'
import { PlanItem, SetupButton, SetupFoot, SetupFrame, StepList } from '../setup/parts'

type Screen = { c: SetupController; view: SetupView }

function ProblemScreen({ c, view }: Screen) {
  return (
    <SetupFrame name={view.name} lead="The setup cannot run on this PC right now.">
      <div className="setup-body">
        <p className="setup-error" role="alert">
          {view.problem}
        </p>
      </div>
      <SetupFoot>
        <SetupButton onClick={c.close}>Close</SetupButton>
      </SetupFoot>
    </SetupFrame>
  )
}

function WorkingScreen({ c, view }: Screen) {
  return (
    <SetupFrame name={view.name} lead="Setting up. This takes a moment.">
      <div className="setup-body">
        <StepList steps={c.steps} />
      </div>
      <SetupFoot note="Leave this window open until it is done." />
    </SetupFrame>
  )
}

function DoneScreen({ c, view }: Screen) {
  return (
    <SetupFrame name={view.name} lead="Ready.">
      <div className="setup-body">
        <StepList steps={c.steps} />
        <div className="next">
          <h2>What now</h2>
          {c.added ? (
            <p>
              Open the launcher. <b>{view.name}</b> is already selected, so press <b>Play</b>. The first start
              downloads the game itself, which can take a while.
            </p>
          ) : (
            <p>
              Open the launcher, pick <b>{view.name}</b> in the list beside the Play button, and press{' '}
              <b>Play</b>.
            </p>
          )}
        </div>
      </div>
      <SetupFoot error={c.error}>
        <SetupButton onClick={c.close}>Close</SetupButton>
        <SetupButton primary onClick={c.launch}>
          Open the launcher
        </SetupButton>
      </SetupFoot>
    </SetupFrame>
  )
}

// The keys choice and the picked look of a first setup last as long as the page.
type FirstSetup = {
  server: boolean
  setServer: (server: boolean) => void
  seen: boolean
  keysOpen: boolean
  setKeysOpen: (open: boolean) => void
  picked: string | null
  setPicked: (look: string) => void
}

function StartScreen({ c, view, first }: Screen & { first: FirstSetup }) {
  const blocker = setupBlocker(view)
  const failed = c.steps.some((row) => row.state === 'failed')
  const keysQuestion = !view.wasSetUp && view.keyChanges.length > 0 && view.keysChosen === null
  const keysNext = keysQuestion && !failed
  const gameKeys = keysQuestion ? first.server && first.seen : (view.keysChosen ?? false)
  const look = first.picked ?? suggestedLook(view)
  const start = () => c.run(view.wasSetUp ? null : look, gameKeys)
  const firstSetup = !view.wasSetUp && !failed

  const primary = useRef<HTMLButtonElement>(null)
  const keysStep = first.keysOpen && keysNext
  const wasOpen = useRef(keysStep)
  useEffect(() => {
    if (wasOpen.current && !keysStep) primary.current?.focus()
    wasOpen.current = keysStep
  }, [keysStep])

  if (keysStep) {
    return (
      <KeysStep
        controller={c}
        view={view}
        choice={{ server: first.server, seen: first.seen, onServer: first.setServer, onBack: () => first.setKeysOpen(false) }}
        blocker={blocker}
        onRun={start}
      />
    )
  }

  const [label, action] = failed
    ? ['Try again', start]
    : view.update
      ? ['Update', start]
      : view.wasSetUp
        ? ['Repair', start]
        : keysNext
          ? ['Next', () => first.setKeysOpen(true)]
          : ['Set up', start]
  const blockNote = blockerNote(blocker)
  const note =
    blockNote ?? (firstSetup ? 'Your other installations stay as they are. The look can be changed later.' : undefined)
  const lead = view.update
    ? 'A newer list of mods is ready. One click installs it.'
    : view.wasSetUp
      ? 'Something is missing. One click puts it back.'
      : 'One click, and this PC is ready for the server.'
  return (
    <SetupFrame name={view.name} lead={lead}>
      <div className="setup-body">
        {failed ? (
          <StepList steps={c.steps} />
        ) : (
          <ol className="plan">
            {planLines(view).map(([heading, line]) => (
              <PlanItem key={heading} heading={heading} line={line} />
            ))}
          </ol>
        )}
        {firstSetup && (
          <LookChooser
            view={view}
            current={look}
            onPick={first.setPicked}
            legend="How should the game look?"
            fits
          />
        )}
      </div>
      <SetupFoot error={c.error} note={note} waiting={blockNote !== undefined}>
        {blocker === 'no-launcher' && <SetupButton onClick={c.openLauncher}>Open the launcher</SetupButton>}
        <SetupButton primary disabled={blocker !== undefined && label !== 'Next'} onClick={action} focusRef={primary}>
          {label}
        </SetupButton>
      </SetupFoot>
    </SetupFrame>
  )
}

function ReadyScreen({ c, view }: Screen) {
  const [keysOpen, setKeysOpen] = useState(false)
  const see = useRef<HTMLButtonElement>(null)
  const showKeys = keysOpen && view.keysNow !== null
  const wasOpen = useRef(showKeys)
  useEffect(() => {
    if (wasOpen.current && !showKeys) {
      setKeysOpen(false)
      see.current?.focus()
    }
    wasOpen.current = showKeys
  }, [showKeys])

  if (showKeys) {
    return (
      <KeysScreen
        controller={c}
        view={view}
        rows={view.keysNow!}
        onTake={() => {
          setKeysOpen(false)
          c.takeKeys()
        }}
        onBack={() => setKeysOpen(false)}
      />
    )
  }
  const busy = c.applying || view.gameRunning
  return (
    <SetupFrame name={view.name} lead="This PC is ready for the server.">
      <div className="setup-body">
        <dl className="facts-row">
          <div>
            <dt>Game</dt>
            <dd>{view.game}</dd>
          </div>
          <div>
            <dt>Mods</dt>
            <dd>{view.mods}</dd>
          </div>
          <div>
            <dt>Memory</dt>
            <dd>{view.memoryGb} GB</dd>
          </div>
        </dl>
        <LookChooser
          view={view}
          current={view.preset}
          onPick={c.applyPreset}
          legend="The look of the game"
          busy={busy}
          again
          note={lookNote(view)}
        />
        {view.keysNow && <KeysLine rows={view.keysNow} onSee={() => setKeysOpen(true)} seeRef={see} />}
        <div className="aside-actions">
          <button type="button" className="link" disabled={busy} onClick={c.resetPreset}>
            Back to the game's own settings
          </button>
          <button type="button" className="link" disabled={busy} onClick={() => c.run(null, false)}>
            Run the setup again
          </button>
        </div>
      </div>
      <SetupFoot error={c.error}>
        <SetupButton onClick={c.close}>Close</SetupButton>
        <SetupButton primary onClick={c.launch}>
          Open the launcher
        </SetupButton>
      </SetupFoot>
    </SetupFrame>
  )
}

export function SetupPage({ search = window.location.search }: { search?: string }) {
  const [query] = useState(() => readSetupQuery(search))
  const c = useSetupController(query)
  const [server, setServer] = useState(true)
  const [seen, setSeen] = useState(false)
  const [keysOpen, setKeysOpenState] = useState(false)
  const [picked, setPicked] = useState<string | null>(null)
  const setKeysOpen = (open: boolean) => {
    if (open) setSeen(true)
    setKeysOpenState(open)
  }
  const view = c.view

  if (view === undefined) {
    return (
      <SetupFrame name="" lead="">
        <div className="setup-body" />
      </SetupFrame>
    )
  }
  if (!isEmpty(view.problem)) return <ProblemScreen c={c} view={view} />
  if (c.phase === 'running' || (c.phase === 'idle' && view.working)) return <WorkingScreen c={c} view={view} />
  if (c.phase === 'done') return <DoneScreen c={c} view={view} />
  if (c.keysIntro && view.wasSetUp && view.keysNow) {
    return (
      <KeysScreen
        controller={c}
        view={view}
        rows={view.keysNow}
        intro
        onTake={() => {
          c.endKeysIntro()
          c.takeKeys()
        }}
        onBack={c.endKeysIntro}
      />
    )
  }
  if (view.ready) return <ReadyScreen c={c} view={view} />
  return (
    <StartScreen
      c={c}
      view={view}
      first={{ server, setServer, seen, keysOpen, setKeysOpen, picked, setPicked }}
    />
  )
}
