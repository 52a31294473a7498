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

// The subscription pattern of a view: a subscription made after the view went away ends at once.
export function subscribe<T = unknown>(
  name: string,
  handler: (event: { payload: T }) => void,
): () => void {
  let alive = true
  let stop: (() => void) | undefined
  listenTo<T>(name, (event) => {
    if (alive) handler(event)
  }).then(
    (unlisten) => {
      if (alive) stop = unlisten
      else unlisten()
    },
    () => {},
  )
  return () => {
    alive = false
    stop?.()
  }
}
