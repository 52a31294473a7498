// The data layer's objects held by a component for as long as it lives.
import { useEffect, useState, useSyncExternalStore } from 'react'
import { PanelDataSource, type PanelVisibility, PanelVisibilityTracker } from './source'

export function usePanelVisibility(): PanelVisibility {
  const [tracker] = useState(() => new PanelVisibilityTracker())
  useEffect(() => {
    tracker.start()
    return () => tracker.dispose()
  }, [tracker])
  return useSyncExternalStore(tracker.listen, () => tracker.current)
}

export function usePanelDataSource(active: boolean, intros: number) {
  const [source] = useState(() => new PanelDataSource())
  useEffect(() => {
    source.start()
    return () => source.dispose()
  }, [source])
  useEffect(() => {
    source.setInputs(active, intros)
  }, [source, active, intros])
  const data = useSyncExternalStore(source.listen, () => source.current)
  return { data, verify: source.verify, open: source.open }
}
