import { act } from 'react'
import { createRoot, type Root } from 'react-dom/client'
import { renderToStaticMarkup } from 'react-dom/server'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ArrowIcon, Barcode, Emblem, StarIcon } from '../src/drawings'
import {
  type Figure, FigureCaption, easeOutQuart, figureNumeral, figures, findFigure, pickFigure, rayStep,
  readLastFigure, rememberFigure, stepProgress, usePanelFigure,
} from '../src/figures'

declare global {
  // eslint-disable-next-line no-var
  var IS_REACT_ACT_ENVIRONMENT: boolean
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true

// Every value the random source can give, in equal steps, and how often each figure comes up.
function shares(leaveOut: string | undefined, list: readonly Figure[] = figures) {
  const steps = 16 * 13 * 15 * 8
  const counts = new Map<string, number>()
  for (let i = 0; i < steps; i++) {
    const id = pickFigure(list, leaveOut, () => (i + 0.5) / steps).id
    counts.set(id, (counts.get(id) ?? 0) + 1)
  }
  return Object.fromEntries(list.map((f) => [f.id, (counts.get(f.id) ?? 0) / steps]))
}

describe('pickFigure', () => {
  const favourites = figures.filter((f) => f.favourite).map((f) => f.id)
  const others = figures.filter((f) => !f.favourite).map((f) => f.id)

  it.each([
    ['nothing', undefined, 16],
    ['a favourite', 'mourner', 13],
    ['another figure', 'vigil', 15],
  ])('with %s left out the weights sum to %s', (_, leaveOut, sum) => {
    const got = shares(leaveOut)
    for (const id of favourites) expect(got[id]).toBeCloseTo(id === leaveOut ? 0 : 3 / sum, 10)
    for (const id of others) expect(got[id]).toBeCloseTo(id === leaveOut ? 0 : 1 / sum, 10)
  })

  it('treats a random number of exactly 1, or more, as the top of the range: the last candidate', () => {
    expect(pickFigure(figures, undefined, () => 1).id).toBe('perseus')
    expect(pickFigure(figures, 'perseus', () => 1).id).toBe('vigil')
    expect(pickFigure(figures, undefined, () => 7).id).toBe('perseus')
    expect(pickFigure(figures, undefined, () => -1).id).toBe('rose')
  })

  it('keeps the only figure of a one-figure list even when it is the one to leave out', () => {
    const one = [findFigure('wrath')!]
    expect(pickFigure(one, 'wrath', () => 0.5).id).toBe('wrath')
  })
})

describe('remembered figure', () => {
  beforeEach(() => localStorage.clear())
  afterEach(() => vi.restoreAllMocks())

  it('reads back what was stored, and nothing when nothing was', () => {
    expect(readLastFigure()).toBeUndefined()
    rememberFigure('heir')
    expect(readLastFigure()).toBe('heir')
    expect(localStorage.getItem('figure:last')).toBe('heir')
  })

  it('gives nothing and throws nothing when the storage refuses', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied')
    })
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('denied')
    })
    expect(readLastFigure()).toBeUndefined()
    expect(() => rememberFigure('heir')).not.toThrow()
  })
})

describe('usePanelFigure', () => {
  let host: HTMLDivElement
  let root: Root
  let shown: string[]
  let random: ReturnType<typeof vi.fn<() => number>>

  function Probe({ intros }: { intros: number }) {
    shown.push(usePanelFigure(intros, random).id)
    return null
  }
  function render(intros: number) {
    act(() => root.render(<Probe intros={intros} />))
    return shown[shown.length - 1]
  }

  beforeEach(() => {
    localStorage.clear()
    window.history.replaceState(null, '', '/')
    host = document.createElement('div')
    root = createRoot(host)
    shown = []
    random = vi.fn(() => 0)
  })
  afterEach(() => {
    act(() => root.unmount())
    vi.restoreAllMocks()
  })

  it('leaves the remembered figure out of the first choice, for every random number', () => {
    for (let i = 0; i < 64; i++) {
      localStorage.setItem('figure:last', 'mourner')
      const r = (i + 0.5) / 64
      const fresh = createRoot(document.createElement('div'))
      let got = ''
      function One() {
        got = usePanelFigure(0, () => r).id
        return null
      }
      act(() => fresh.render(<One />))
      act(() => fresh.unmount())
      expect(got).not.toBe('mourner')
    }
  })

  it('chooses again at the first intro, leaving out the first choice rather than the remembered one', () => {
    localStorage.setItem('figure:last', 'rose')
    expect(render(0)).toBe('mourner') // rose left out, so the first candidate is mourner
    expect(localStorage.getItem('figure:last')).toBe('rose') // nothing remembered before an intro
    expect(render(1)).toBe('rose') // mourner left out this time
    expect(localStorage.getItem('figure:last')).toBe('rose')
    expect(random).toHaveBeenCalledTimes(2)
  })

  it('keeps its choice over renders with the same intro count', () => {
    render(1)
    render(1)
    render(1)
    expect(random).toHaveBeenCalledTimes(1)
    expect(new Set(shown).size).toBe(1)
  })

  it('never shows the same figure at two intros in a row, and remembers each', () => {
    let seed = 7
    random.mockImplementation(() => {
      seed = (seed * 16807) % 2147483647
      return seed / 2147483647
    })
    let before = render(0)
    for (let n = 1; n <= 60; n++) {
      const now = render(n)
      expect(now).not.toBe(before)
      expect(localStorage.getItem('figure:last')).toBe(now)
      before = now
    }
  })

  it('shows and remembers the figure the address names on every intro', () => {
    window.history.replaceState(null, '', '/?figure=perseus')
    for (let n = 0; n <= 3; n++) expect(render(n)).toBe('perseus')
    expect(localStorage.getItem('figure:last')).toBe('perseus')
  })

  it('ignores an address naming no figure', () => {
    window.history.replaceState(null, '', '/?figure=medusa')
    expect(render(1)).toBe('rose')
  })

  it.each([
    ['working', undefined],
    ['empty', 'nothing'],
    ['throwing', 'throws'],
  ])('with storage %s it still shows a figure and raises nothing', (_, kind) => {
    if (kind === 'throws') {
      vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
        throw new Error('denied')
      })
      vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
        throw new Error('denied')
      })
    }
    if (kind === undefined) localStorage.setItem('figure:last', 'rose')
    const first = render(0)
    expect(first).toBe(kind === undefined ? 'mourner' : 'rose')
    expect(render(1)).not.toBe(first)
  })
})

describe('FigureCaption', () => {
  it('numbers conqueror IV, Figure 4 of 8, and carries its credit', () => {
    const conqueror = findFigure('conqueror')!
    const host = document.createElement('div')
    host.innerHTML = renderToStaticMarkup(
      <FigureCaption figure={conqueror} index={figures.indexOf(conqueror)} count={figures.length} />,
    )
    const poster = host.querySelector('.poster')!
    expect(poster.getAttribute('aria-hidden')).toBe('true')
    expect(host.querySelector('.poster-no')!.textContent).toBe('IVFigure 4 of 8')
    expect(host.querySelector('.poster-code')!.textContent).toBe('GEN 04')
    expect(host.querySelectorAll('.poster-star').length).toBe(2)
    expect(host.querySelector('.poster-side')!.textContent).toBe(conqueror.credit.line)
    expect(host.querySelector('.poster-foot')!.innerHTML).toBe(
      '<p>Generated image</p><p>Render<br>Figure generator</p>',
    )
  })

  it.each([
    [1, 'I'], [4, 'IV'], [9, 'IX'], [12, 'XII'], [13, '13'],
  ])('writes position %s as %s', (position, numeral) => {
    expect(figureNumeral(position)).toBe(numeral)
  })
})

describe('figure table', () => {
  it('holds the eight figures in order with their heads, rings and favourites', () => {
    expect(figures.map((f) => [f.id, f.head, f.ring, f.favourite, f.tone])).toEqual([
      ['rose', [331, 242], 94, true, 'ink'],
      ['mourner', [240, 245], 165, true, 'red'],
      ['heir', [240, 226], 122, true, 'red'],
      ['conqueror', [240, 232], 118, true, 'blood'],
      ['wrath', [204, 172], 64, false, 'blood'],
      ['ruler', [215, 215], 124, false, 'ink'],
      ['vigil', [252, 190], 118, false, 'ink'],
      ['perseus', [112, 215], 100, false, 'blood'],
    ])
  })

  it('credits every picture as the render it is', () => {
    figures.forEach((f, i) => {
      expect(f.credit.code).toBe(`GEN 0${i + 1}`)
      expect(f.credit.note).toBe('Generated image')
      expect(f.credit.kind).toBe('Render')
      expect(f.src).toContain(f.id)
      expect(f.alt).toMatch(/^[A-Z].+\.$/)
    })
  })
})

describe('intro timing', () => {
  it.each([
    [-1, 0], [0, 0], [0.5, 0.9375], [1, 1], [2, 1],
  ])('easeOutQuart(%s) is %s', (x, y) => {
    expect(easeOutQuart(x)).toBeCloseTo(y, 12)
  })

  it('runs a step from its start to its end', () => {
    expect(stepProgress(rayStep, 800)).toBe(0)
    expect(stepProgress(rayStep, 1350)).toBeCloseTo(0.9375, 12)
    expect(stepProgress(rayStep, 1900)).toBe(1)
  })
})

describe('drawings', () => {
  it('draws the barcode as seventeen bars over a width of 62', () => {
    const host = document.createElement('div')
    host.innerHTML = renderToStaticMarkup(<Barcode />)
    const bars = [...host.querySelectorAll('rect')]
    expect(bars.length).toBe(17)
    const last = bars[bars.length - 1]
    expect(Number(last.getAttribute('x')) + Number(last.getAttribute('width'))).toBe(62)
  })

  it('keeps the drawings exactly as they are', () => {
    const markup = [
      <StarIcon className="a" />, <ArrowIcon className="b" />, <Emblem className="tab-vashmorrow" />,
      <Barcode className="poster-barcode" />,
    ].map((drawing) => renderToStaticMarkup(drawing))
    expect(markup).toMatchInlineSnapshot(`
      [
        "<svg class="a" viewBox="-10 -10 20 20" aria-hidden="true" focusable="false"><path fill="currentColor" d="M0-10C.9-3.2 3.2-.9 10 0 3.2.9.9 3.2 0 10-.9 3.2-3.2.9-10 0-3.2-.9-.9-3.2 0-10Z"></path></svg>",
        "<svg class="b" viewBox="0 0 10 10" aria-hidden="true" focusable="false"><path fill="none" stroke="currentColor" stroke-width="1.2" d="M2 8 8 2M3.2 2H8v4.8"></path></svg>",
        "<svg class="tab-vashmorrow" viewBox="0 0 200 118" aria-hidden="true" focusable="false"><path class="vashmorrow-thorns" fill="currentColor" d="M30 96C26 76 20 52 14 30C17 50 21 76 27 76C31 76 35 66 36 58C37 66 41 76 45 76C51 76 55 44 56 16C57 44 62 72 68 72C73 72 77 61 78 52C79 61 83 72 88 72C95 72 99 34 100 0C101 34 105 72 112 72C117 72 121 61 122 52C123 61 127 72 132 72C138 72 143 44 144 16C145 44 149 76 155 76C159 76 163 66 164 58C165 66 169 76 173 76C179 76 183 50 186 30C180 52 174 76 170 96Z"></path><path class="vashmorrow-band" fill="currentColor" d="M31 102h138l-2 15H33Z"></path><path class="vashmorrow-gem" d="m100 103.500 5 6-5 6-5-6Z"></path><path class="vashmorrow-cut" d="m66 105.500 3.400 4-3.400 4-3.400-4Zm68 0 3.400 4-3.400 4-3.400-4Z"></path></svg>",
        "<svg class="poster-barcode" viewBox="0 0 62 20" preserveAspectRatio="none" aria-hidden="true" focusable="false"><rect x="0" y="0" width="2" height="20" fill="currentColor"></rect><rect x="4" y="0" width="1" height="20" fill="currentColor"></rect><rect x="7" y="0" width="3" height="20" fill="currentColor"></rect><rect x="12" y="0" width="1" height="20" fill="currentColor"></rect><rect x="15" y="0" width="2" height="20" fill="currentColor"></rect><rect x="19" y="0" width="1" height="20" fill="currentColor"></rect><rect x="22" y="0" width="3" height="20" fill="currentColor"></rect><rect x="27" y="0" width="1" height="20" fill="currentColor"></rect><rect x="30" y="0" width="1" height="20" fill="currentColor"></rect><rect x="33" y="0" width="2" height="20" fill="currentColor"></rect><rect x="37" y="0" width="3" height="20" fill="currentColor"></rect><rect x="42" y="0" width="1" height="20" fill="currentColor"></rect><rect x="45" y="0" width="2" height="20" fill="currentColor"></rect><rect x="49" y="0" width="1" height="20" fill="currentColor"></rect><rect x="52" y="0" width="3" height="20" fill="currentColor"></rect><rect x="57" y="0" width="1" height="20" fill="currentColor"></rect><rect x="60" y="0" width="2" height="20" fill="currentColor"></rect></svg>",
      ]
    `)
  })
})
