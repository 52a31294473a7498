import { useEffect, useRef, useState } from 'react'
import { COUNT_SPAN_MS, countUpValue } from './verdict'

// The player count rising to its number after the intro's delay, on animation frames. The clock starts
// when the view is made and again whenever the number changes before the count has ended.
export function useCountUp(target: number, delay: number): number {
  const clock = useRef({ start: performance.now(), target, done: delay <= 0 })
  if (clock.current.target !== target) {
    if (!clock.current.done) clock.current.start = performance.now()
    clock.current.target = target
  }
  const [value, setValue] = useState(0)

  useEffect(() => {
    const c = clock.current
    if (c.done) return
    let frame = 0
    const step = () => {
      const since = performance.now() - c.start
      if (since - delay >= COUNT_SPAN_MS) {
        c.done = true
        setValue(target)
        return
      }
      setValue(countUpValue(target, since, delay))
      frame = requestAnimationFrame(step)
    }
    frame = requestAnimationFrame(step)
    return () => cancelAnimationFrame(frame)
  }, [target, delay])

  return clock.current.done ? target : value
}
