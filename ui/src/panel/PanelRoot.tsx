import { useEffect, useLayoutEffect, useRef, useState } from 'react'
import { usePanelFigure } from '../figures'
import { usePanelDataSource, usePanelVisibility } from './hooks'
import { PanelView } from './PanelView'
import { TabView } from './TabView'

export const TAB_WIDTH_BELOW = 120

function useNarrow(): boolean {
  const [narrow, setNarrow] = useState(() => window.innerWidth < TAB_WIDTH_BELOW)
  useEffect(() => {
    const measure = () => setNarrow(window.innerWidth < TAB_WIDTH_BELOW)
    window.addEventListener('resize', measure)
    measure()
    return () => window.removeEventListener('resize', measure)
  }, [])
  return narrow
}

// The panel page: nothing before the panel is first shown, the tab when the window is narrow, else a
// view made afresh for every intro over data that lives as long as the page.
export function PanelRoot() {
  const { shown, intros } = usePanelVisibility()
  const narrow = useNarrow()
  const { data, verify, open } = usePanelDataSource(shown && !narrow, intros)
  const figure = usePanelFigure(intros)
  // The intro count of the last render that reached the screen, kept across every view: an intro is
  // played only by the view made when it first shows, so neither a later render nor a view made again
  // after the tab replays it. It moves on only once a render is committed, as a render may be redone.
  const shownIntros = useRef(0)
  const intro = intros > shownIntros.current
  useLayoutEffect(() => {
    shownIntros.current = intros
  })

  if (narrow) return <TabView />
  if (intros === 0 && !shown) return null
  return (
    <PanelView
      key={intros}
      data={data}
      figure={figure}
      intro={intro}
      paused={!shown}
      onOpen={open}
      onVerify={verify}
    />
  )
}
