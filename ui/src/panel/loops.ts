// The panel's endless style animations (the band's run, the online dot's pulse) moved on by the smoke
// field's frames instead of their own clock.
//
// Without a GPU every frame in which something changes on screen costs the web view a rendering update,
// a paint and its way to the window. Left to itself, a loop changes something at the display's rate, 60
// times a second, while the field draws about 30; each loop frame between two field frames is an update
// of its own. Moved on in the field's frames, the loops change the screen only when the field does, by
// the same amount per second, so they look the same and the panel is updated half as often.
//
// While the field draws, the root carries `data-paced` and the style sheet holds the loops still; here
// they are moved on by the time between two drawn frames. When the field draws no more the attribute
// goes and the loops run on their own clock again, from where they stand; the style's own play state
// (a hidden panel freezes everything) is never taken over.
import type { FieldFrames } from '../figures'

type Held = { animation: Animation; time: number }

export const PACED = 'data-paced'

function heldLoop(animation: Animation): boolean {
  return animation.playState === 'paused' && animation.effect?.getComputedTiming().iterations === Infinity
}

export class FieldPacedLoops implements FieldFrames {
  private held: Held[] = []
  private last: number | null = null

  /** `root` gives the element whose loops (its own and those of everything inside it) are paced. */
  constructor(private readonly root: () => Element | null) {}

  drawn(t: number): void {
    const root = this.root()
    if (root === null || typeof root.getAnimations !== 'function') return
    if (!root.hasAttribute(PACED)) root.setAttribute(PACED, '')
    const step = this.last === null ? 0 : Math.max(0, t - this.last)
    this.last = t
    const held: Held[] = []
    for (const animation of root.getAnimations({ subtree: true })) {
      if (!heldLoop(animation)) continue
      const known = this.held.find((h) => h.animation === animation)
      // A loop seen for the first time goes on from where its own clock had taken it.
      const time = known ? known.time + step : Number(animation.currentTime ?? 0)
      if (known) animation.currentTime = time
      held.push({ animation, time })
    }
    this.held = held
  }

  /** The panel was hidden: the time until the next field frame is not the loops' to run. */
  interrupt(): void {
    this.last = null
  }

  /** The field draws no more (none could be made, its context was lost, it was removed). */
  ended(): void {
    this.root()?.removeAttribute(PACED)
    this.held = []
    this.last = null
  }
}
