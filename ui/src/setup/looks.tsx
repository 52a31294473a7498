// The choice of how the game looks: one of the three graphics presets.
import { StarIcon } from '../drawings'
import type { SetupView } from '../native'
import { lookChoices } from './model'

export function LookChooser({
  view,
  current,
  onPick,
  legend,
  busy = false,
  fits = false,
  again = false,
  note,
}: {
  view: SetupView
  current: string | null
  onPick: (look: string) => void
  legend: string
  busy?: boolean
  fits?: boolean
  again?: boolean
  note?: string
}) {
  const fitsTitle =
    view.graphics !== null && view.graphics !== ''
      ? `Going by this PC's memory, processor and ${view.graphics}`
      : undefined
  return (
    <fieldset className="looks" disabled={busy}>
      <legend className="setup-kicker">
        <StarIcon className="setup-star" />
        {legend}
        <i />
      </legend>
      <div role="radiogroup" aria-label={legend}>
        {lookChoices(view).map((look) => (
          <button
            key={look.name}
            type="button"
            role="radio"
            className="look"
            disabled={busy}
            aria-checked={look.name === current}
            onClick={() => {
              if (busy || (look.name === current && !again)) return
              onPick(look.name)
            }}
          >
            <span className="look-mark" />
            <span className="look-text">
              <b>
                {look.label}
                {fits && view.suggested !== '' && look.name === view.suggested && (
                  <em className="look-fits" title={fitsTitle}>
                    Fits this PC
                  </em>
                )}
              </b>
              <span>{look.says}</span>
            </span>
          </button>
        ))}
      </div>
      {note !== undefined && <p className="looks-note">{note}</p>}
    </fieldset>
  )
}
