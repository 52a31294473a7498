// What every view stands on: whether the page runs inside the app, the command call, the event
// subscription and the choice of view by the page's address.

type Bridge = {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>
  listen(name: string, handler: (event: { payload: unknown }) => void): Promise<() => void>
}

declare global {
  interface Window {
    __panel?: Bridge
  }
}

function bridge(): Bridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__panel
}

// Asked each time rather than once, so that a bridge placed later (or removed in a test) counts.
export function insideApp(): boolean {
  return bridge() !== undefined
}

export function invoke<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T> {
  const b = bridge()
  if (b === undefined) return Promise.reject(new Error('not running inside the app'))
  return b.invoke(name, args ?? {}) as Promise<T>
}

export async function listenTo<T = unknown>(
  name: string,
  handler: (event: { payload: T }) => void,
): Promise<() => void> {
  // The event interface is a file of its own, loaded the first time a view listens.
  const events = await import('./event')
  return events.listen(name, handler as (event: { payload: unknown }) => void)
}

export function screenOf(search: string): 'setup' | 'panel' {
  // URLSearchParams.get gives the first value of a name given twice.
  return new URLSearchParams(search).get('screen') === 'setup' ? 'setup' : 'panel'
}

export const isSetupScreen: boolean =
  typeof window !== 'undefined' && screenOf(window.location.search) === 'setup'

// The subscription pattern of a view: a subscription made after the view went away ends at once. `ready`
// runs once the subscription is in place (or could not be made), while the view is still there, so that a
// view can ask for a state only after it can no longer miss a change of it.
export function subscribe<T = unknown>(
  name: string,
  handler: (event: { payload: T }) => void,
  ready?: () => void,
): () => void {
  let alive = true
  let stop: (() => void) | undefined
  listenTo<T>(name, (event) => {
    if (alive) handler(event)
  }).then(
    (unlisten) => {
      if (alive) {
        stop = unlisten
        ready?.()
      } else unlisten()
    },
    (error) => {
      if (!alive) return
      console.error(`host: could not listen to ${name}`, error)
      ready?.()
    },
  )
  return () => {
    alive = false
    stop?.()
  }
}
