// The page's small drawings. Each paints in the current text colour and takes its size from the place
// that shows it; none of them means anything to assistive technology.

type DrawingProps = { className?: string }

export function StarIcon({ className }: DrawingProps) {
  return (
    <svg className={className} viewBox="-10 -10 20 20" aria-hidden="true" focusable="false">
      <path
        fill="currentColor"
        d="M0-10C.9-3.2 3.2-.9 10 0 3.2.9.9 3.2 0 10-.9 3.2-3.2.9-10 0-3.2-.9-.9-3.2 0-10Z"
      />
    </svg>
  )
}

export function ArrowIcon({ className }: DrawingProps) {
  return (
    <svg className={className} viewBox="0 0 10 10" aria-hidden="true" focusable="false">
      <path fill="none" stroke="currentColor" strokeWidth="1.2" d="M2 8 8 2M3.2 2H8v4.8" />
    </svg>
  )
}

// The gem and the side diamonds carry no colour of their own: the place that shows the emblem fills
// them so that they read as cut out of the band.
export function Emblem({ className }: DrawingProps) {
  return (
    <svg className={className} viewBox="0 0 200 118" aria-hidden="true" focusable="false">
      <path
        className="vashmorrow-thorns"
        fill="currentColor"
        d="M30 96C26 76 20 52 14 30C17 50 21 76 27 76C31 76 35 66 36 58C37 66 41 76 45 76C51 76 55 44 56 16C57 44 62 72 68 72C73 72 77 61 78 52C79 61 83 72 88 72C95 72 99 34 100 0C101 34 105 72 112 72C117 72 121 61 122 52C123 61 127 72 132 72C138 72 143 44 144 16C145 44 149 76 155 76C159 76 163 66 164 58C165 66 169 76 173 76C179 76 183 50 186 30C180 52 174 76 170 96Z"
      />
      <path className="vashmorrow-band" fill="currentColor" d="M31 102h138l-2 15H33Z" />
      <path className="vashmorrow-gem" d="m100 103.500 5 6-5 6-5-6Z" />
      <path className="vashmorrow-cut" d="m66 105.500 3.400 4-3.400 4-3.400-4Zm68 0 3.400 4-3.400 4-3.400-4Z" />
    </svg>
  )
}

// Bar and gap widths, alternating, starting with a bar; they add up to the view box's 62.
const BARCODE_WIDTHS = [
  2, 2, 1, 2, 3, 2, 1, 2, 2, 2, 1, 2, 3, 2, 1, 2, 1, 2, 2, 2, 3, 2, 1, 2, 2, 2, 1, 2, 3, 2, 1, 2, 2,
]

const BARS = BARCODE_WIDTHS.reduce<{ x: number; bars: { x: number; width: number }[] }>(
  (acc, width, i) => {
    if (i % 2 === 0) acc.bars.push({ x: acc.x, width })
    acc.x += width
    return acc
  },
  { x: 0, bars: [] },
).bars

export function Barcode({ className }: DrawingProps) {
  return (
    <svg
      className={className}
      viewBox="0 0 62 20"
      preserveAspectRatio="none"
      aria-hidden="true"
      focusable="false"
    >
      {BARS.map((bar) => (
        <rect key={bar.x} x={bar.x} y={0} width={bar.width} height={20} fill="currentColor" />
      ))}
    </svg>
  )
}
