// When the parts of an intro grow in, in milliseconds from the moment the smoke field is made.
export type Step = { at: number; for: number }

export const bloomStep: Step = { at: 100, for: 1700 }
export const ringStep: Step = { at: 600, for: 1100 }
export const rayStep: Step = { at: 800, for: 1100 }

export function easeOutQuart(x: number): number {
  const t = Math.min(Math.max(x, 0), 1)
  return 1 - (1 - t) ** 4
}

export function stepProgress(step: Step, elapsed: number): number {
  return easeOutQuart((elapsed - step.at) / step.for)
}
