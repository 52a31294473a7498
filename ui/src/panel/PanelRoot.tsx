import { useEffect, useRef, useState } from 'react'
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
  // The intro count at the last render, kept across every view: an intro is played only by the render
  // that first sees it, so neither a later render nor a view made again after the tab replays it.
  const lastIntros = useRef(0)
  const intro = intros > lastIntros.current
  lastIntros.current = intros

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
