// Which figure the panel shows: a weighted draw that never repeats the one before, the figure named by
// the page address, and the last one shown, kept across page loads.
import { useEffect, useRef } from 'react'
import { type Figure, figures, findFigure } from './table'

const LAST_KEY = 'figure:last'

export function pickFigure(
  list: readonly Figure[],
  leaveOut: string | undefined,
  random: () => number,
): Figure {
  const rest = list.length === 1 ? list : list.filter((figure) => figure.id !== leaveOut)
  const candidates = rest.length > 0 ? rest : list
  const weight = (figure: Figure) => (figure.favourite ? 3 : 1)
  const sum = candidates.reduce((total, figure) => total + weight(figure), 0)
  // Clamped so that a source giving exactly 1 still lands inside the last candidate's share.
  let left = Math.min(Math.max(random(), 0), 0.999999) * sum
  for (const figure of candidates) {
    left -= weight(figure)
    if (left < 0) return figure
  }
  return candidates[candidates.length - 1]
}

export function readLastFigure(): string | undefined {
  try {
    return window.localStorage.getItem(LAST_KEY) ?? undefined
  } catch {
    return undefined
  }
}

export function rememberFigure(id: string): void {
  try {
    window.localStorage.setItem(LAST_KEY, id)
  } catch {
    // A page without storage simply does not remember; the next start may show the same figure.
  }
}

// The panel's figure for the intro count. The choice lives in refs so that it is made once per count
// for as long as the panel's root lives, however often the root renders or its effects run again.
export function usePanelFigure(intros: number, random: () => number = Math.random): Figure {
  const fromAddress = useRef<{ figure: Figure | undefined } | null>(null)
  const kept = useRef<{ figure: Figure; intros: number } | null>(null)

  if (fromAddress.current === null) {
    const id = new URLSearchParams(window.location.search).get('figure')
    fromAddress.current = { figure: findFigure(id) }
  }
  if (kept.current === null) {
    kept.current = { figure: pickFigure(figures, readLastFigure(), random), intros }
  } else if (kept.current.intros !== intros) {
    kept.current = { figure: pickFigure(figures, kept.current.figure.id, random), intros }
  }

  const shown = fromAddress.current.figure ?? kept.current.figure
  useEffect(() => {
    if (intros > 0) rememberFigure(shown.id)
  }, [intros, shown.id])
  return shown
}
