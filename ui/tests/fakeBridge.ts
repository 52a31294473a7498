// A scripted bridge for the page's data layer: every command call waits until the test answers it, in
// whatever order the test chooses, and events are fired by hand.
import { vi } from 'vitest'
// Loaded here so that the page's first listen does not wait on the module's first transform.
import '../src/event'

type Handler = (event: { payload: unknown }) => void
type Call = { name: string; settled: boolean; resolve(value: unknown): void; reject(error: unknown): void }

export function installFakeBridge(options: { refuse?: string[] } = {}) {
  const calls: Call[] = []
  const handlers = new Map<string, Set<Handler>>()
  const bridge = {
    invoke: vi.fn((name: string) => {
      return new Promise((resolve, reject) => {
        const call: Call = {
          name,
          settled: false,
          resolve: (v) => ((call.settled = true), resolve(v)),
          reject: (e) => ((call.settled = true), reject(e)),
        }
        calls.push(call)
      })
    }),
    listen: vi.fn((name: string, handler: Handler) => {
      if (options.refuse?.includes(name)) return Promise.reject('no such event')
      if (!handlers.has(name)) handlers.set(name, new Set())
      handlers.get(name)!.add(handler)
      return Promise.resolve(() => handlers.get(name)!.delete(handler))
    }),
  }
  window.__panel = bridge
  const open = (name: string) => calls.filter((c) => c.name === name && !c.settled)
  const take = (name: string, which: 'oldest' | 'newest') => {
    const waiting = open(name)
    if (waiting.length === 0) throw new Error(`no ${name} call is waiting`)
    return which === 'oldest' ? waiting[0] : waiting[waiting.length - 1]
  }
  return {
    names: () => calls.map((c) => c.name),
    count: (name: string) => calls.filter((c) => c.name === name).length,
    open,
    answer(name: string, value: unknown, which: 'oldest' | 'newest' = 'oldest') {
      take(name, which).resolve(value)
    },
    fail(name: string, error: unknown, which: 'oldest' | 'newest' = 'oldest') {
      take(name, which).reject(error)
    },
    fire(name: string, payload: unknown = null) {
      for (const h of handlers.get(name) ?? []) h({ payload })
    },
    listening: (name: string) => (handlers.get(name)?.size ?? 0) > 0,
  }
}

// Lets promise chains and the event interface's first load run, without moving the faked clock.
export async function settle(rounds = 20) {
  for (let i = 0; i < rounds; i++) await new Promise<void>((r) => setImmediate(r))
}

// Waits, without moving the faked clock, until the condition holds (the event interface loads once).
export async function until(condition: () => boolean) {
  for (let i = 0; i < 500; i++) {
    if (condition()) return
    await new Promise<void>((r) => setImmediate(r))
  }
  throw new Error('the condition never held')
}
