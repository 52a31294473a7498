import { afterEach, describe, expect, it, vi } from 'vitest'
import { insideApp, invoke, listenTo, screenOf, subscribe } from '../src/shell'

// The event interface loads on first use; on a loaded machine that may take a while.
const loaded = { timeout: 30000 }

type Handler = (event: { payload: unknown }) => void

function installBridge() {
  const handlers = new Map<string, Set<Handler>>()
  let release: ((stop: () => void) => void) | undefined
  const bridge = {
    invoke: vi.fn((name: string, args?: Record<string, unknown>) => Promise.resolve({ name, args })),
    listen: vi.fn((name: string, handler: Handler) => {
      if (!handlers.has(name)) handlers.set(name, new Set())
      handlers.get(name)!.add(handler)
      const stop = vi.fn(() => handlers.get(name)!.delete(handler))
      // Subscriptions settle when the test says so, to put them after a view has gone.
      return new Promise<() => void>((resolve) => {
        release = () => resolve(stop)
      }).then(() => stop)
    }),
    fire(name: string, payload: unknown) {
      for (const h of handlers.get(name) ?? []) h({ payload })
    },
    settle() {
      release?.(() => {})
    },
    handlers,
  }
  window.__panel = bridge
  return bridge
}

afterEach(() => {
  delete window.__panel
})

describe('insideApp and invoke', () => {
  it('outside the app every call is refused with the same message', async () => {
    expect(insideApp()).toBe(false)
    await expect(invoke('panel_info')).rejects.toThrow('not running inside the app')
  })

  it('inside the app a call goes to the bridge unchanged, with an empty record when none is given', async () => {
    const bridge = installBridge()
    expect(insideApp()).toBe(true)
    await expect(invoke('setup_run', { preset: null, gameKeys: true })).resolves.toEqual({
      name: 'setup_run',
      args: { preset: null, gameKeys: true },
    })
    await invoke('update_state')
    expect(bridge.invoke).toHaveBeenLastCalledWith('update_state', {})
  })

  it('a failure reaches the caller as the plain text', async () => {
    const bridge = installBridge()
    bridge.invoke.mockImplementationOnce(() => Promise.reject('Close the game first, then try again.'))
    await expect(invoke('keys_take')).rejects.toBe('Close the game first, then try again.')
  })
})

describe('screenOf', () => {
  it.each([
    ['?screen=setup&from=update', 'setup'],
    ['?screen=setup', 'setup'],
    ['?from=install&screen=setup', 'setup'],
    ['', 'panel'],
    ['?screen=Setup', 'panel'],
    ['?screen=panel', 'panel'],
    ['?screen=', 'panel'],
    ['?screen=setup&screen=panel', 'setup'],
    ['?screen=panel&screen=setup', 'panel'],
  ])('%s gives the %s view', (search, view) => {
    expect(screenOf(search)).toBe(view)
  })
})

describe('listening', () => {
  it('a handler hears its event with the payload, until it stops', async () => {
    const bridge = installBridge()
    const heard: unknown[] = []
    const pending = listenTo('setup://progress', (e) => heard.push(e.payload))
    await vi.waitFor(() => expect(bridge.listen).toHaveBeenCalled(), loaded)
    bridge.settle()
    const stop = await pending
    bridge.fire('setup://progress', { step: 'mods', done: 1 })
    bridge.fire('panel://changed', null)
    stop()
    bridge.fire('setup://progress', { step: 'mods', done: 2 })
    expect(heard).toEqual([{ step: 'mods', done: 1 }])
  })

  it('a view that went away before its subscription was made ends it the moment it is made', async () => {
    const bridge = installBridge()
    const heard: unknown[] = []
    const leave = subscribe('config://changed', (e) => heard.push(e.payload))
    await vi.waitFor(() => expect(bridge.listen).toHaveBeenCalled(), loaded)
    leave()
    bridge.settle()
    await vi.waitFor(() => expect(bridge.handlers.get('config://changed')!.size).toBe(0), loaded)
    bridge.fire('config://changed', null)
    expect(heard).toEqual([])
  })

  it('a view that stays hears events and stops hearing them when it goes', async () => {
    const bridge = installBridge()
    const heard: unknown[] = []
    const leave = subscribe('config://changed', (e) => heard.push(e.payload))
    await vi.waitFor(() => expect(bridge.listen).toHaveBeenCalled(), loaded)
    bridge.settle()
    await Promise.resolve()
    await Promise.resolve()
    bridge.fire('config://changed', 1)
    leave()
    bridge.fire('config://changed', 2)
    expect(heard).toEqual([1])
  })
})
