import { type RefObject, useEffect, useRef, useState } from 'react'
import { SmokeField, type SmokeOptions } from './smoke'

export type SmokeFieldLayerProps = Pick<SmokeOptions, 'tone' | 'head' | 'ring' | 'paused' | 'intro' | 'still'> & {
  /** The figure's picture, on which the head is measured. */
  figure: RefObject<HTMLElement | null>
}

// The smoke behind the panel. The field is made once, when the layer first shows, with the options of
// that moment; a new intro is a new layer, so its clock starts again.
export function SmokeFieldLayer({ tone, head, ring, paused, intro, still, figure }: SmokeFieldLayerProps) {
  const layer = useRef<HTMLDivElement>(null)
  const field = useRef<SmokeField | null>(null)
  const [flat, setFlat] = useState(false)
  const first = useRef({ tone, head, ring, paused, intro, still })

  useEffect(() => {
    // The canvas is made here, one per field, so that a field released on the way out never leaves
    // a lost context behind for the next one to find.
    const canvas = document.createElement('canvas')
    layer.current!.append(canvas)
    const made = SmokeField.create(canvas, {
      ...first.current,
      figure: () => figure.current?.getBoundingClientRect(),
      onLost: () => setFlat(true),
    })
    field.current = made
    setFlat(made === null)
    return () => {
      made?.destroy()
      field.current = null
      canvas.remove()
    }
  }, [figure])

  const [x, y] = head
  useEffect(() => {
    field.current?.update({ tone, head: [x, y], ring, paused, still })
  }, [tone, x, y, ring, paused, still])

  return <div ref={layer} className="field" aria-hidden="true" data-flat={flat ? '' : undefined} />
}
