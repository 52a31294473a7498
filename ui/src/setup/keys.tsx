// Whose keys the game uses: the keys step of a first setup, the screen that compares the player's keys
// with the server's, their tables and the keys line of the ready screen.
import { type ReactNode, type RefObject, useEffect, useRef } from 'react'
import { StarIcon } from '../drawings'
import type { KeyBind, KeyNow, SetupView } from '../native'
import type { SetupController } from './controller'
import { type Blocker, blockerNote, countPhrase, keyName } from './model'
import { SetupButton, SetupFoot, SetupFrame } from './parts'

export type KeysChoice = {
  server: boolean
  seen: boolean
  onServer: (server: boolean) => void
  onBack: () => void
}

export type KeyRow = { action: string; key: string; other: string; differs: boolean }

export function KeysFrame({
  name,
  lead,
  onBack,
  focus,
  foot,
  children,
}: {
  name: string
  lead: string
  onBack: () => void
  focus: RefObject<HTMLElement | null>
  foot: ReactNode
  children: ReactNode
}) {
  // Escape always goes back with the action of the latest render.
  const back = useRef(onBack)
  back.current = onBack
  useEffect(() => {
    focus.current?.focus()
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') back.current()
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [focus])
  return (
    <SetupFrame name={name} lead={lead}>
      <div className="setup-body keys-body">{children}</div>
      {foot}
    </SetupFrame>
  )
}

function KeysHead({ children }: { children: ReactNode }) {
  return (
    <h2 className="keys-head">
      <StarIcon className="setup-star" />
      {children}
      <i />
    </h2>
  )
}

export function ServerKeyTable({
  rows,
  otherHeading,
  off = false,
  unmarked = false,
}: {
  rows: readonly KeyRow[]
  otherHeading: string
  off?: boolean
  unmarked?: boolean
}) {
  return (
    <section className="keys-part" data-off={off ? '' : undefined}>
      <KeysHead>The server's keys</KeysHead>
      <table className="keys-table keys-server" aria-label="The server's keys" data-unmarked={unmarked ? '' : undefined}>
        <thead>
          <tr>
            <td />
            <th scope="col">Server</th>
            <th scope="col">{otherHeading}</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => (
            <tr key={row.action} data-differs={row.differs ? '' : undefined}>
              <th scope="row">{row.action}</th>
              <td>
                <kbd>{keyName(row.key)}</kbd>
              </td>
              <td className="keys-other">{row.differs ? keyName(row.other) : 'Same'}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  )
}

export function ModKeyTable({ rows, lead }: { rows: readonly KeyBind[]; lead: string }) {
  if (rows.length === 0) return null
  return (
    <section className="keys-part">
      <KeysHead>The mods' keys</KeysHead>
      <p className="keys-lead">{lead}</p>
      <table className="keys-table" aria-label="The mods' keys">
        <tbody>
          {rows.map((row) => (
            <tr key={row.action}>
              <th scope="row">{row.action}</th>
              <td>
                <kbd>{keyName(row.key)}</kbd>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  )
}

export function KeysStep({
  controller,
  view,
  choice,
  blocker,
  onRun,
}: {
  controller: SetupController
  view: SetupView
  choice: KeysChoice
  blocker: Blocker | undefined
  onRun: () => void
}) {
  const box = useRef<HTMLInputElement>(null)
  const note = blockerNote(blocker)
  return (
    <KeysFrame
      name={view.name}
      lead="One more step: the keys."
      onBack={choice.onBack}
      focus={box}
      foot={
        <SetupFoot error={controller.error} note={note} waiting={note !== undefined}>
          <SetupButton onClick={choice.onBack}>Back</SetupButton>
          <SetupButton primary disabled={blocker !== undefined} onClick={onRun}>
            Set up
          </SetupButton>
        </SetupFoot>
      }
    >
      <div className="keys">
        <label className="keys-pick">
          <input
            ref={box}
            type="checkbox"
            checked={choice.server}
            onChange={(event) => choice.onServer(event.target.checked)}
          />
          <span className="keys-box" />
          <span className="keys-text">
            <b>Use the server's keys</b>
            <span>
              {choice.server
                ? `${countPhrase(view.keyChanges.length, 'key differs', 'keys differ')} from Minecraft's own.`
                : "Your own keys stay. The mods' keys come along."}
            </span>
          </span>
        </label>
      </div>
      <ServerKeyTable
        rows={view.keyChanges.map((k) => ({ action: k.action, key: k.key, other: k.standard, differs: true }))}
        otherHeading="Minecraft"
        off={!choice.server}
        unmarked
      />
      <ModKeyTable
        rows={view.modKeys}
        lead="They come with the setup either way and cannot be changed here. To change one later, go to Options, Controls, Key Binds in the game."
      />
    </KeysFrame>
  )
}

export const differingKeys = (rows: readonly KeyNow[]) => rows.filter((row) => row.now !== row.key).length

const differPhrase = (d: number) =>
  `${countPhrase(d, 'of your keys differs', 'of your keys differ')} from the server's.`

export function KeysScreen({
  controller,
  view,
  rows,
  intro = false,
  onTake,
  onBack,
}: {
  controller: SetupController
  view: SetupView
  rows: readonly KeyNow[]
  intro?: boolean
  onTake: () => void
  onBack: () => void
}) {
  const first = useRef<HTMLButtonElement>(null)
  const d = differingKeys(rows)
  return (
    <KeysFrame
      name={view.name}
      lead={d === 0 ? "Your keys are the server's." : differPhrase(d)}
      onBack={onBack}
      focus={first}
      foot={
        <SetupFoot
          error={controller.error}
          note={d > 0 && view.gameRunning ? 'Close the game to change the keys.' : undefined}
        >
          <SetupButton primary={d === 0} onClick={onBack} focusRef={first}>
            {intro ? (d > 0 ? 'Keep mine' : 'Next') : 'Back'}
          </SetupButton>
          {d > 0 && (
            <SetupButton primary disabled={controller.applying || view.gameRunning} onClick={onTake}>
              Use these keys
            </SetupButton>
          )}
        </SetupFoot>
      }
    >
      <ServerKeyTable
        rows={rows.map((k) => ({ action: k.action, key: k.key, other: k.now, differs: k.now !== k.key }))}
        otherHeading="Yours now"
      />
      <ModKeyTable
        rows={view.modKeys}
        lead="They came with the setup and are not changed here. To change one, go to Options, Controls, Key Binds in the game."
      />
    </KeysFrame>
  )
}

export function KeysLine({
  rows,
  onSee,
  seeRef,
}: {
  rows: readonly KeyNow[]
  onSee: () => void
  seeRef: RefObject<HTMLButtonElement | null>
}) {
  const d = differingKeys(rows)
  return (
    <div className="keys">
      <span className="keys-text">
        <b>The server's keys</b>
        <span>{d === 0 ? "Your keys are the server's." : differPhrase(d)}</span>
      </span>
      <button type="button" className="link keys-see" onClick={onSee} ref={seeRef}>
        See the keys
      </button>
    </div>
  )
}
