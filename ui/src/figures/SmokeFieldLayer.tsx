import { type RefObject, useEffect, useRef, useState } from 'react'
import { type FieldFrames, SmokeField, type SmokeOptions } from './smoke'

export type SmokeFieldLayerProps = Pick<SmokeOptions, 'tone' | 'head' | 'ring' | 'paused' | 'intro' | 'still'> & {
  /** The figure's picture, on which the head is measured. */
  figure: RefObject<HTMLElement | null>
  /** Told of the field's drawn frames, and when it draws no more. */
  frames?: FieldFrames
}

// The smoke behind the panel. The field is made once, when the layer first shows, with the options of
// that moment; a new intro is a new layer, so its clock starts again.
export function SmokeFieldLayer({ tone, head, ring, paused, intro, still, figure, frames }: SmokeFieldLayerProps) {
  const layer = useRef<HTMLDivElement>(null)
  const field = useRef<SmokeField | null>(null)
  const [flat, setFlat] = useState(false)
  const first = useRef({ tone, head, ring, paused, intro, still })
  const follower = useRef(frames)
  useEffect(() => {
    follower.current = frames
  }, [frames])

  useEffect(() => {
    // The canvas is made here, one per field, so that a field released on the way out never leaves
    // a lost context behind for the next one to find.
    const canvas = document.createElement('canvas')
    layer.current!.append(canvas)
    const made = SmokeField.create(canvas, {
      ...first.current,
      figure: () => figure.current?.getBoundingClientRect(),
      onLost: () => {
        setFlat(true)
        follower.current?.ended()
      },
      onDrawn: (t) => follower.current?.drawn(t),
    })
    field.current = made
    setFlat(made === null)
    if (made === null) follower.current?.ended()
    return () => {
      made?.destroy()
      field.current = null
      canvas.remove()
      follower.current?.ended()
    }
  }, [figure])

  const [x, y] = head
  useEffect(() => {
    field.current?.update({ tone, head: [x, y], ring, paused, still })
  }, [tone, x, y, ring, paused, still])

  return <div ref={layer} className="field" aria-hidden="true" data-flat={flat ? '' : undefined} />
}
