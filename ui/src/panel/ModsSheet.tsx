import { useEffect, useRef } from 'react'
import { StarIcon } from '../drawings'
import type { ModsProblem, ModsReport } from '../native'
import { modsVerdict } from './verdict'

export type ModsSheetProps = {
  report: ModsReport | null
  busy: boolean
  onClose: () => void
  onOpenFolder: () => void
}

// The detailed answer to whether the mods are right for the server, over the whole panel.
export function ModsSheet({ report, busy, onClose, onOpenFolder }: ModsSheetProps) {
  const close = useRef<HTMLButtonElement>(null)
  const closing = useRef(onClose)
  closing.current = onClose

  useEffect(() => {
    close.current?.focus()
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') closing.current()
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [])

  const verdict = modsVerdict(busy ? null : report)
  const stops = report?.problems.filter((p) => p.level === 'stops') ?? []
  const warns = report?.problems.filter((p) => p.level === 'warns') ?? []
  const installation = report?.installation

  return (
    <div className="sheet" role="dialog" aria-modal="true" aria-label="Mods check">
      <div className="sheet-head">
        <h2>Mods check</h2>
        <button type="button" className="sheet-close" ref={close} onClick={onClose}>
          Close
        </button>
      </div>
      <div className="sheet-body">
        <p className="sheet-verdict" data-tone={verdict.tone}>
          {verdict.text}
        </p>
        {installation && (
          <p className="sheet-for">
            Checked for {installation.name} ({installation.loader}
            {installation.gameVersion !== null && `, ${installation.gameVersion}`})
          </p>
        )}
        {report && !installation && (
          <p className="sheet-for">The launcher has no installation yet, so the mods were only listed.</p>
        )}
        {stops.length > 0 && <ProblemGroup title="Will stop the game" problems={stops} />}
        {warns.length > 0 && <ProblemGroup title="Worth a look" problems={warns} />}
        {report && (
          <section className="sheet-group" aria-label="From us">
            <h3>
              <StarIcon className="sheet-star" />
              From us
            </h3>
            {report.pack.total === 0 ? (
              <p className="sheet-note">The server has not sent a list of its mods yet.</p>
            ) : (
              <>
                <p className="sheet-note">
                  {report.pack.present} of {report.pack.total} in place.
                </p>
                <ul className="sheet-list">
                  {report.pack.missing.map((name, i) => (
                    <li key={`m${i}`}>
                      <b>{name}</b> is missing.
                    </li>
                  ))}
                  {report.pack.disabled.map((name, i) => (
                    <li key={`d${i}`}>
                      <b>{name}</b> is switched off (its file ends in .disabled).
                    </li>
                  ))}
                  {report.pack.different.map((entry, i) => (
                    <li key={`v${i}`}>
                      <b>{entry.name}</b> is version {entry.have}, the server's pack has {entry.want}.
                    </li>
                  ))}
                </ul>
              </>
            )}
          </section>
        )}
        <p className="sheet-limit">
          This reads what each mod says it needs and what it refuses to run with, which is what the game checks
          when it starts. Mods that break each other without saying so only show in the game.
        </p>
      </div>
      <div className="sheet-foot">
        <button type="button" className="shortcut" onClick={onOpenFolder}>
          <span>Mods folder</span>
        </button>
      </div>
    </div>
  )
}

function ProblemGroup({ title, problems }: { title: string; problems: ModsProblem[] }) {
  return (
    <section className="sheet-group" aria-label={title}>
      <h3>
        <StarIcon className="sheet-star" />
        {title}
      </h3>
      <ul className="sheet-problems">
        {problems.map((problem, i) => (
          <li key={i} data-level={problem.level}>
            <p className="sheet-title">{problem.title}</p>
            <p className="sheet-fix">{problem.fix}</p>
          </li>
        ))}
      </ul>
    </section>
  )
}
