import { Barcode, StarIcon } from '../drawings'
import type { Figure } from './table'

const NUMERALS = ['I', 'II', 'III', 'IV', 'V', 'VI', 'VII', 'VIII', 'IX', 'X', 'XI', 'XII']

export function figureNumeral(position: number): string {
  return NUMERALS[position - 1] ?? String(position)
}

export type FigureCaptionProps = {
  figure: Figure
  /** The figure's place in the figure table, from 0. */
  index: number
  count: number
}

// The figure's poster, printed over the panel during an intro.
export function FigureCaption({ figure, index, count }: FigureCaptionProps) {
  const { credit } = figure
  const position = index + 1
  return (
    <div className="poster" aria-hidden="true">
      <div className="poster-no">
        <span className="poster-numeral">{figureNumeral(position)}</span>
        <span>
          Figure {position} of {count}
        </span>
      </div>
      <div className="poster-code">
        <Barcode className="poster-barcode" />
        <span>{credit.code}</span>
      </div>
      <StarIcon className="poster-star poster-star-one" />
      <StarIcon className="poster-star poster-star-two" />
      <p className="poster-side">{credit.line}</p>
      <div className="poster-foot">
        <p>{credit.note}</p>
        <p>
          {credit.kind}
          <br />
          {credit.from}
        </p>
      </div>
    </div>
  )
}
