import { StrictMode, act } from 'react'
import { createRoot, type Root } from 'react-dom/client'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import '../src/event'
import type { SetupProgress, SetupView } from '../src/native'
import { POLL_MS, PROGRESS_DRAW_MS } from '../src/setup/controller'
import {
  failureText, initialSteps, keyName, lookNote, planLines, type StepRow, stepLine,
} from '../src/setup/model'
import { previewSetupView } from '../src/setup/preview'
import { SetupPage } from '../src/views/SetupView'

declare global {
  // eslint-disable-next-line no-var
  var IS_REACT_ACT_ENVIRONMENT: boolean
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true

type Call = {
  name: string
  args: Record<string, unknown>
  settled: boolean
  resolve: (value: unknown) => void
  reject: (failure: unknown) => void
}

// The native side as the page sees it: every call waits until the test answers it.
function installBridge() {
  const calls: Call[] = []
  const handlers = new Map<string, Set<(e: { payload: unknown }) => void>>()
  window.__panel = {
    invoke: (name: string, args?: Record<string, unknown>) =>
      new Promise((resolve, reject) => {
        const call: Call = {
          name,
          args: args ?? {},
          settled: false,
          resolve: (v) => ((call.settled = true), resolve(v)),
          reject: (f) => ((call.settled = true), reject(f)),
        }
        calls.push(call)
      }),
    listen: (name: string, handler: (e: { payload: unknown }) => void) => {
      if (!handlers.has(name)) handlers.set(name, new Set())
      handlers.get(name)!.add(handler)
      return Promise.resolve(() => handlers.get(name)!.delete(handler))
    },
  }
  return {
    calls,
    named: (name: string) => calls.filter((c) => c.name === name),
    open: (name: string) => calls.filter((c) => c.name === name && !c.settled),
    last(name: string) {
      const list = calls.filter((c) => c.name === name)
      expect(list.length, `${name} was invoked`).toBeGreaterThan(0)
      return list[list.length - 1]
    },
    fire: (name: string, payload: unknown) => {
      for (const h of handlers.get(name) ?? []) h({ payload })
    },
    listening: (name: string) => (handlers.get(name)?.size ?? 0) > 0,
  }
}

const status = (over: Partial<SetupView> = {}): SetupView => ({ ...previewSetupView(null), ...over })
const repair = (over: Partial<SetupView> = {}) =>
  status({ wasSetUp: true, keysChosen: false, launcherMustClose: true, ...over })
const ready = (over: Partial<SetupView> = {}) => ({ ...previewSetupView('ready'), ...over })

// Lets promises and the page's dynamic import settle; the fake clock does not move.
async function settle() {
  await act(async () => {
    for (let i = 0; i < 5; i++) await new Promise((r) => setImmediate(r))
  })
}

async function tick(ms: number) {
  await act(async () => {
    vi.advanceTimersByTime(ms)
  })
  await settle()
}

let root: Root | undefined
let host: HTMLElement

async function mount(search = '', strict = false) {
  host = document.createElement('div')
  document.body.append(host)
  root = createRoot(host)
  const page = <SetupPage search={search} />
  await act(async () => root!.render(strict ? <StrictMode>{page}</StrictMode> : page))
  await settle()
}

async function answer(call: Call, value: unknown, fail = false) {
  await act(async () => (fail ? call.reject(value) : call.resolve(value)))
  await settle()
}

const lead = () => host.querySelector('.setup-lead')?.textContent
const button = (label: string) => {
  const found = [...host.querySelectorAll('button')].find((b) => b.textContent === label)
  expect(found, `button "${label}"`).toBeDefined()
  return found!
}
async function press(label: string) {
  await act(async () => button(label).click())
  await settle()
}
const rows = () =>
  [...host.querySelectorAll('.steps li')].map((li) => [li.getAttribute('data-state'), li.querySelector('p')!.textContent])

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] })
})

afterEach(async () => {
  await act(async () => root?.unmount())
  root = undefined
  host?.remove()
  delete window.__panel
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('a run of the page', () => {
  it('follows the progress events and ends on the done screen with the fresh status', async () => {
    const bridge = installBridge()
    await mount()
    expect(host.querySelector('.setup-name')!.textContent).toBe('')
    await answer(bridge.last('setup_state'), repair())
    expect(lead()).toBe('Something is missing. One click puts it back.')
    await press('Repair')
    expect(bridge.last('setup_run').args).toEqual({ preset: null, gameKeys: false })
    expect(lead()).toBe('Setting up. This takes a moment.')
    expect(bridge.listening('setup://progress')).toBe(true)

    const events: SetupProgress[] = [
      { step: 'loader', state: 'started', text: '', done: 0, total: 0 },
      { step: 'loader', state: 'done', text: 'fabric 0.20.1 for 26.3', done: 0, total: 0 },
      { step: 'mods', state: 'started', text: '', done: 0, total: 0 },
      { step: 'mods', state: 'file', text: '', done: 3, total: 10 },
    ]
    await act(async () => events.forEach((e) => bridge.fire('setup://progress', e)))
    await tick(PROGRESS_DRAW_MS)
    expect(rows()).toEqual([
      ['done', 'Fabric 0.20.1 for 26.3'],
      ['running', '3 of 10 files'],
      ['waiting', ''],
      ['waiting', ''],
      ['waiting', ''],
    ])
    const bar = host.querySelector('.step-bar')!
    expect([bar.getAttribute('aria-valuenow'), bar.getAttribute('aria-valuemax')]).toEqual(['3', '10'])
    expect(bar.querySelector('i')!.getAttribute('style')).toContain('scaleX(0.3)')

    await answer(bridge.last('setup_run'), ready({ name: 'Fresh name' }))
    expect(lead()).toBe('Ready.')
    expect(host.querySelector('.next p')!.textContent).toBe(
      'Open the launcher. Fresh name is already selected, so press Play. The first start downloads the game itself, which can take a while.',
    )
  })

  it('draws a burst of file reports once with the latest values, and a step change or the answer at once', async () => {
    const bridge = installBridge()
    await mount()
    await answer(bridge.last('setup_state'), repair())
    await press('Repair')
    const fire = (e: SetupProgress) => act(async () => bridge.fire('setup://progress', e))
    const file = (done: number): SetupProgress => ({ step: 'mods', state: 'file', text: '', done, total: 200 })
    await fire({ step: 'mods', state: 'started', text: '', done: 0, total: 0 })
    expect(rows()[1]).toEqual(['running', 'Working on it'])
    const drawn: string[] = []
    const seen = new MutationObserver(() => drawn.push(rows()[1][1]!))
    seen.observe(host, { subtree: true, childList: true, characterData: true })
    for (let done = 0; done < 150; done++) await fire(file(done))
    await settle()
    expect(drawn).toEqual([])
    await tick(PROGRESS_DRAW_MS)
    expect(rows()[1]).toEqual(['running', '149 of 200 files'])
    expect(new Set(drawn)).toEqual(new Set(['149 of 200 files']))
    // A draw still waiting is overtaken by a step's end, which shows the last count with it.
    await fire(file(199))
    await fire(file(200))
    await fire({ step: 'mods', state: 'done', text: '200 mods', done: 0, total: 0 })
    expect(rows()[1]).toEqual(['done', '200 mods'])
    // The run's answer draws what a waiting draw still held.
    await fire({ step: 'settings', state: 'started', text: '', done: 0, total: 0 })
    await fire({ step: 'settings', state: 'skipped', text: 'left as they are', done: 0, total: 0 })
    await fire({ step: 'server', state: 'done', text: 'in your multiplayer list', done: 0, total: 0 })
    await fire({ step: 'installation', state: 'done', text: '8 GB of memory', done: 0, total: 0 })
    seen.disconnect()
    await answer(bridge.last('setup_run'), ready())
    expect(lead()).toBe('Ready.')
    expect(rows().map(([state]) => state)).toEqual(['waiting', 'done', 'skipped', 'done', 'done'])
  })

  it('a failure marks the rows as the last reports left them, a waiting draw included', async () => {
    const bridge = installBridge()
    await mount()
    await answer(bridge.last('setup_state'), repair())
    await press('Repair')
    await act(async () => {
      bridge.fire('setup://progress', { step: 'mods', state: 'started', text: '', done: 0, total: 0 })
      bridge.fire('setup://progress', { step: 'mods', state: 'file', text: '', done: 7, total: 9 })
    })
    await answer(bridge.last('setup_run'), 'b.jar could not be downloaded: no connection', true)
    expect(rows()[1]).toEqual(['failed', 'Stopped here'])
    expect(host.querySelector('.step-bar')).toBeNull()
    await tick(PROGRESS_DRAW_MS)
    expect(rows()[1]).toEqual(['failed', 'Stopped here'])
  })

  it('a failed run stops the running rows, shows the failure and asks for the status again', async () => {
    const bridge = installBridge()
    await mount()
    await answer(bridge.last('setup_state'), repair({ launcherMustClose: false }))
    await press('Repair')
    await act(async () => {
      bridge.fire('setup://progress', { step: 'loader', state: 'done', text: 'fabric', done: 0, total: 0 })
      bridge.fire('setup://progress', { step: 'mods', state: 'started', text: '', done: 0, total: 0 })
    })
    const asked = bridge.named('setup_state').length
    await answer(bridge.last('setup_run'), 'sodium.jar could not be downloaded: no connection', true)
    expect(rows()).toEqual([
      ['done', 'Fabric'],
      ['failed', 'Stopped here'],
      ['waiting', ''],
      ['waiting', ''],
      ['waiting', ''],
    ])
    expect(host.querySelector('[role=alert]')!.textContent).toBe('Sodium.jar could not be downloaded: no connection')
    expect(button('Try again').disabled).toBe(false)
    expect(host.querySelector('.plan')).toBeNull()
    expect(bridge.named('setup_state').length).toBe(asked + 1)
  })
})

describe('polling', () => {
  it('asks every 1.5 s while blocked, never while the last reading runs, and stops when the block clears', async () => {
    const bridge = installBridge()
    await mount()
    await answer(bridge.last('setup_state'), repair({ gameRunning: true }))
    expect(host.querySelector('.setup-note')!.textContent).toBe('Close the game to go on. This window notices by itself.')
    expect(bridge.named('setup_state')).toHaveLength(1)
    await tick(POLL_MS)
    expect(bridge.named('setup_state')).toHaveLength(2)
    // A slow reading: the next ticks pass without starting another.
    await tick(POLL_MS * 3)
    expect(bridge.named('setup_state')).toHaveLength(2)
    await answer(bridge.last('setup_state'), repair({ gameRunning: true }))
    await tick(POLL_MS)
    expect(bridge.named('setup_state')).toHaveLength(3)
    await answer(bridge.last('setup_state'), repair())
    expect(button('Repair').disabled).toBe(false)
    await tick(POLL_MS * 4)
    expect(bridge.named('setup_state')).toHaveLength(3)
  })

  it('follows another caller\'s work to its end, and does not poll during its own run', async () => {
    const bridge = installBridge()
    await mount()
    await answer(bridge.last('setup_state'), repair({ working: true }))
    expect(lead()).toBe('Setting up. This takes a moment.')
    await tick(POLL_MS)
    await answer(bridge.last('setup_state'), repair({ gameRunning: true }))
    expect(button('Repair').disabled).toBe(true)
    await tick(POLL_MS)
    await answer(bridge.last('setup_state'), repair())
    await press('Repair')
    const before = bridge.named('setup_state').length
    await tick(POLL_MS * 4)
    expect(bridge.named('setup_state')).toHaveLength(before)
  })

  it('takes an answer of the wrong shape as a failed reading, and a run\'s as its failure', async () => {
    const bridge = installBridge()
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {})
    await mount()
    await answer(bridge.last('setup_state'), { ...repair(), keyChanges: null })
    expect(logged).toHaveBeenCalledWith('setup: the state could not be read', expect.any(Error))
    expect(host.querySelector('.setup-name')!.textContent).toBe('')
    await tick(POLL_MS)
    await answer(bridge.last('setup_state'), repair())
    await press('Repair')
    await answer(bridge.last('setup_run'), { ...ready(), keysNow: [{ action: 'Sneak' }] })
    expect(host.querySelector('[role=alert]')!.textContent).toBe('The answer is not a setup status')
  })

  it('asks again every 1.5 s until a first status could be read', async () => {
    const bridge = installBridge()
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {})
    await mount()
    await answer(bridge.last('setup_state'), 'the pool is gone', true)
    expect(logged).toHaveBeenCalledWith('setup: the state could not be read', 'the pool is gone')
    expect(host.querySelector('.setup-body')!.childElementCount).toBe(0)
    await tick(POLL_MS)
    expect(bridge.named('setup_state')).toHaveLength(2)
    await tick(POLL_MS)
    expect(bridge.named('setup_state')).toHaveLength(2)
    await answer(bridge.last('setup_state'), ready())
    expect(lead()).toBe('This PC is ready for the server.')
    await tick(POLL_MS * 3)
    expect(bridge.named('setup_state')).toHaveLength(2)
  })
})

describe('answers in any order', () => {
  it('an older reading never replaces the status a look command answered', async () => {
    const bridge = installBridge()
    await mount()
    await answer(bridge.last('setup_state'), ready())
    await act(async () => window.dispatchEvent(new Event('focus')))
    const older = bridge.last('setup_state')
    const look = () => host.querySelector('.look[aria-checked=true] b')!.textContent
    await act(async () => [...host.querySelectorAll('.look')][2].dispatchEvent(new MouseEvent('click', { bubbles: true })))
    expect(bridge.last('preset_apply').args).toEqual({ preset: 'quality' })
    await answer(bridge.last('preset_apply'), ready({ preset: 'quality', chosen: 'quality' }))
    expect(look()).toBe('Quality')
    await answer(older, ready())
    expect(look()).toBe('Quality')
    await act(async () => window.dispatchEvent(new Event('focus')))
    await answer(bridge.last('setup_state'), ready({ preset: 'performance' }))
    expect(look()).toBe('Performance')
  })

  it('a reading that answers after a newer one is dropped', async () => {
    const bridge = installBridge()
    await mount()
    const first = bridge.last('setup_state')
    await act(async () => window.dispatchEvent(new Event('focus')))
    await answer(bridge.last('setup_state'), ready())
    await answer(first, status())
    expect(lead()).toBe('This PC is ready for the server.')
  })
})

describe('the automatic run after an update', () => {
  it.each([false, true])('starts once, after the blocker clears (StrictMode %s)', async (strict) => {
    const bridge = installBridge()
    await mount('?screen=setup&from=update', strict)
    const update = (over: Partial<SetupView> = {}) =>
      ready({ ready: false, update: true, keysChosen: true, ...over })
    for (const c of bridge.open('setup_state')) await answer(c, update({ gameRunning: true }))
    expect(bridge.named('setup_run')).toHaveLength(0)
    await tick(POLL_MS)
    await answer(bridge.last('setup_state'), update())
    expect(bridge.named('setup_run')).toHaveLength(1)
    expect(bridge.last('setup_run').args).toEqual({ preset: null, gameKeys: true })
    await answer(bridge.last('setup_run'), 'close the launcher first, then try again.', true)
    await answer(bridge.last('setup_state'), update())
    await tick(POLL_MS * 2)
    expect(lead()).toBe('A newer list of mods is ready. One click installs it.')
    expect(bridge.named('setup_run')).toHaveLength(1)
  })
})

describe('the keys intro after the installer', () => {
  it('opens first when the installation was set up before, and "Keep mine" ends it', async () => {
    const bridge = installBridge()
    await mount('?screen=setup&from=install')
    await answer(bridge.last('setup_state'), ready())
    expect(lead()).toBe("4 of your keys differ from the server's.")
    expect(document.activeElement).toBe(button('Keep mine'))
    await press('Keep mine')
    expect(lead()).toBe('This PC is ready for the server.')
  })

  it('is off for good once a status had no keys to compare', async () => {
    const bridge = installBridge()
    await mount('?screen=setup&from=install')
    await answer(bridge.last('setup_state'), ready({ keysNow: null }))
    await act(async () => window.dispatchEvent(new Event('focus')))
    await answer(bridge.last('setup_state'), ready())
    expect(lead()).toBe('This PC is ready for the server.')
  })
})

describe('texts', () => {
  it.each([
    ['key.keyboard.left.shift', 'Left Shift'],
    ['key.keyboard.left.bracket', '['],
    ['key.keyboard.left', 'Left'],
    ['key.keyboard.f12', 'F12'],
    ['key.keyboard.f5', 'F5'],
    ['key.keyboard.e', 'E'],
    ['key.keyboard.7', '7'],
    ['key.mouse.middle', 'Middle click'],
    ['key.mouse.5', 'Mouse 5'],
    ['key.keyboard.unknown', 'None'],
    ['', 'None'],
    ['key.keyboard.print.screen', 'Print Screen'],
    ['key.keyboard.keypad.add', 'Keypad Add'],
    ['key.keyboard.right.control', 'Right Ctrl'],
    ['key.keyboard.grave.accent', '`'],
    ['key.keyboard.', ''],
    ['key.mouse.', 'Mouse '],
    ['key.keyboard.left.foo.bar', 'Left Foo bar'],
    ['key.keyboard.constructor', 'Constructor'],
    ['key.keyboard.__proto__', '__proto__'],
    ['<img src=x onerror=alert(1)>', '<img src=x onerror=alert(1)>'],
  ])('keyName(%j) is %j', (code, name) => {
    expect(keyName(code)).toBe(name)
  })

  it.each([
    [{ gameRunning: true, preset: 'quality' }, 'Close the game to change the look.'],
    [{ preset: null, chosen: null }, "The game's own settings are on. Picking a look here sets it."],
    [{ preset: null, chosen: 'quality' }, 'The settings were changed in the game. Picking one here sets them again.'],
    [{ preset: 'quality', chosen: null }, 'Picking another one changes it at once, for the next start of the game.'],
  ])('lookNote of %j', (over, note) => {
    expect(lookNote(ready(over))).toBe(note)
  })

  it.each([
    ['no connection', 'No connection'],
    ['  ', 'Something went wrong.'],
    ['', 'Something went wrong.'],
    [new Error('not running inside the app'), 'Not running inside the app'],
    [{ message: 'the game runs' }, 'The game runs'],
    [42, 'Something went wrong.'],
    [null, 'Something went wrong.'],
    [' leading blank', ' leading blank'],
  ])('failureText(%j) is %j', (failure, text) => {
    expect(failureText(failure)).toBe(text)
  })

  const row = (over: Partial<StepRow>): StepRow => ({ ...initialSteps[1], ...over })
  it.each([
    [row({ state: 'waiting' }), ''],
    [row({ state: 'running', done: 2, total: 14 }), '2 of 14 files'],
    [row({ state: 'running', total: 0 }), 'Working on it'],
    [row({ step: 'loader', state: 'running', done: 2, total: 14 }), 'Working on it'],
    [row({ state: 'failed', text: 'x' }), 'Stopped here'],
    [row({ state: 'done', text: '28 mods' }), '28 mods'],
    [row({ state: 'skipped', text: 'left as they are' }), 'Left as they are'],
  ])('stepLine of %j', (r, line) => {
    expect(stepLine(r)).toBe(line)
  })

  it('the plan reads the status', () => {
    expect(planLines(status({ downloadMb: 77.5, ramGb: 0, memoryGb: 8, mods: 1, hasServer: false }))).toEqual([
      ['The game', 'Version 26.3 with Fabric'],
      ['Mods', '1 mod, 78 MB to download'],
      ['Memory', '8 GB for the game'],
      ['Server', 'Added once its address is known'],
    ])
    expect(planLines(status({ downloadMb: 77.4, mods: 0 }))[1][1]).toBe('0 mods, 77 MB to download')
    expect(planLines(status())[2][1]).toBe("8 GB of this PC's 16 GB")
  })
})
