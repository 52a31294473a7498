// What every setup screen is built of: the frame with its heading, the footer with its note, failure
// and buttons, the buttons themselves, the plan's items and the list of a run's steps.
import { memo, type ReactNode, type Ref, useEffect, useState } from 'react'
import { StarIcon } from '../drawings'
import { STATE_LABELS, STEP_TITLES, type StepRow, stepLine } from './model'

export function SetupKicker({ children }: { children: ReactNode }) {
  return (
    <>
      <StarIcon className="setup-star" />
      {children}
      <i />
    </>
  )
}

export function SetupFrame({ name, lead, children }: { name: string; lead: string; children?: ReactNode }) {
  return (
    <main className="setup">
      <div className="setup-ground" aria-hidden="true" />
      <header className="setup-head">
        <p className="setup-kicker">
          <SetupKicker>Setup</SetupKicker>
        </p>
        <h1 className="setup-name">{name}</h1>
        <p className="setup-lead" aria-live="polite">
          {lead}
        </p>
      </header>
      {children}
    </main>
  )
}

export const ARMING_MS = 450

// For a moment after it shows, the footer's buttons take no pointer input: the second click of a
// double click meant for the previous screen cannot land on this one.
export function SetupFoot({
  note,
  error,
  waiting = false,
  children,
}: {
  note?: string
  error?: string
  waiting?: boolean
  children?: ReactNode
}) {
  const [arming, setArming] = useState(true)
  useEffect(() => {
    const timer = setTimeout(() => setArming(false), ARMING_MS)
    return () => clearTimeout(timer)
  }, [])
  return (
    <footer className="setup-foot" data-arming={arming ? '' : undefined}>
      {error !== undefined && (
        <p className="setup-error" role="alert">
          {error}
        </p>
      )}
      {note !== undefined && (
        <p className="setup-note" role="status" data-waiting={waiting ? '' : undefined}>
          {waiting && <span className="setup-dot" aria-hidden="true" />}
          {note}
        </p>
      )}
      {children !== undefined && <div className="setup-actions">{children}</div>}
    </footer>
  )
}

export function SetupButton({
  primary = false,
  disabled = false,
  onClick,
  focusRef,
  children,
}: {
  primary?: boolean
  disabled?: boolean
  onClick: () => void
  focusRef?: Ref<HTMLButtonElement>
  children: ReactNode
}) {
  return (
    <button
      type="button"
      className="btn"
      data-primary={primary ? '' : undefined}
      disabled={disabled}
      onClick={onClick}
      ref={focusRef}
    >
      <span>{children}</span>
    </button>
  )
}

export function PlanItem({ heading, line }: { heading: string; line: string }) {
  return (
    <li>
      <h3>{heading}</h3>
      <p>{line}</p>
    </li>
  )
}

// One row; a report changes one row, so the others keep their element and are not drawn again.
const StepItem = memo(function StepItem({ row }: { row: StepRow }) {
  return (
    <li data-state={row.state}>
      <span className="step-mark" role="img" aria-label={STATE_LABELS[row.state]} />
      <div className="step-text">
        <h3>{STEP_TITLES[row.step]}</h3>
        <p>{stepLine(row)}</p>
        {row.step === 'mods' && row.state === 'running' && row.total > 0 && (
          <div
            className="step-bar"
            role="progressbar"
            aria-label="Mods downloaded"
            aria-valuemin={0}
            aria-valuemax={row.total}
            aria-valuenow={row.done}
          >
            <i style={{ transform: `scaleX(${Math.min(1, Math.max(0, row.done / row.total))})` }} />
          </div>
        )}
      </div>
    </li>
  )
})

export const StepList = memo(function StepList({ steps }: { steps: readonly StepRow[] }) {
  return (
    <ol className="steps" aria-live="polite">
      {steps.map((row) => (
        <StepItem key={row.step} row={row} />
      ))}
    </ol>
  )
})
