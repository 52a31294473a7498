import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { appConfig } from '../src/appConfig'
import { brokenSampleReport, mergeXrayReports, previewPanelData, sampleReport } from '../src/panel/data'
import { PanelDataSource, PanelVisibilityTracker, STATUS_POLL_MS } from '../src/panel/source'
import { installFakeBridge, settle, until } from './fakeBridge'

const online = { state: 'online', players: 12, names: ['Ashen', 'Vesper', 'Morrow'], version: 'Paper 26.3', pingMs: 31 }
const brief = (ready: boolean) => ({ ready, wasSetUp: true, update: false, launcherFound: true })
const info = { news: [{ date: '26.11.17', title: 'Hello', body: 'World' }], hasMap: true, hasServer: true, version: '9.9.9' }

let errors: unknown[][]
let sources: { dispose(): void }[]

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'setTimeout', 'clearTimeout', 'Date'] })
  errors = []
  sources = []
  vi.spyOn(console, 'error').mockImplementation((...args) => void errors.push(args))
})

afterEach(() => {
  for (const s of sources) s.dispose()
  vi.useRealTimers()
  vi.restoreAllMocks()
  delete window.__panel
})

async function startSource() {
  const source = new PanelDataSource('')
  sources.push(source)
  source.start()
  await until(() => (window.__panel as unknown as { invoke: { mock: { calls: unknown[] } } }).invoke.mock.calls.length > 0)
  return source
}

const labels = () => errors.map((e) => e[0])

describe('the visibility tracker', () => {
  it('asks once its listener is in place, counts every intro and asks again on each change', async () => {
    const bridge = installFakeBridge()
    const tracker = new PanelVisibilityTracker()
    sources.push(tracker)
    expect(tracker.current).toEqual({ shown: false, intros: 0 })
    tracker.start()
    await until(() => bridge.listening('panel://changed'))
    await settle()
    expect(bridge.names()).toEqual(['panel_state'])
    bridge.answer('panel_state', { shown: true, intro: true })
    await settle()
    expect(tracker.current).toEqual({ shown: true, intros: 1 })
    bridge.fire('panel://changed')
    bridge.fire('panel://changed')
    // The older ask answers last: its intro still counts, its visibility is stale.
    bridge.answer('panel_state', { shown: false, intro: true }, 'newest')
    bridge.answer('panel_state', { shown: true, intro: false })
    await settle()
    expect(tracker.current).toEqual({ shown: false, intros: 2 })
  })

  it.each([
    ['a failure', (b: ReturnType<typeof installFakeBridge>) => b.fail('panel_state', 'gone')],
    ['a malformed answer', (b: ReturnType<typeof installFakeBridge>) => b.answer('panel_state', { shown: 'yes' })],
  ])('%s shows the panel with one intro and logs it', async (_, misanswer) => {
    const bridge = installFakeBridge()
    const tracker = new PanelVisibilityTracker()
    sources.push(tracker)
    tracker.start()
    await settle()
    misanswer(bridge)
    await settle()
    expect(tracker.current).toEqual({ shown: true, intros: 1 })
    expect(labels()).toEqual(['host: could not read the panel state'])
  })

  it('an answer after the tracker is gone changes nothing; outside the app it is shown with one intro', async () => {
    const bridge = installFakeBridge()
    const tracker = new PanelVisibilityTracker()
    tracker.start()
    await settle()
    tracker.dispose()
    bridge.answer('panel_state', { shown: true, intro: true })
    await settle()
    expect(tracker.current).toEqual({ shown: false, intros: 0 })
    expect(bridge.listening('panel://changed')).toBe(false)
    delete window.__panel
    expect(new PanelVisibilityTracker().current).toEqual({ shown: true, intros: 1 })
  })

  it('a subscription that fails is logged with the event name, and the state is still asked', async () => {
    const bridge = installFakeBridge({ refuse: ['panel://changed'] })
    const tracker = new PanelVisibilityTracker()
    sources.push(tracker)
    tracker.start()
    await settle()
    expect(labels()).toEqual(['host: could not listen to panel://changed'])
    expect(bridge.names()).toEqual(['panel_state'])
  })
})

describe('what the data source asks, and when', () => {
  it('starts with the update phase, asked after its listener is in place, and takes every change', async () => {
    const bridge = installFakeBridge()
    const source = await startSource()
    expect(bridge.names()).toEqual(['update_state'])
    expect(source.current).toMatchObject({ status: { state: 'checking' }, mods: null, setup: null, update: 'current', sample: false, appVersion: appConfig.version })
    bridge.fire('update://changed', 'downloading')
    bridge.answer('update_state', 'checking')
    await settle()
    expect(source.current.update).toBe('checking')
    bridge.fire('update://changed', 'ready')
    expect(source.current.update).toBe('ready')
  })

  it.each([
    ['shown without an intro', [[true, 0]], ['server_status', 'setup_brief', 'server_listed', 'xray_check']],
    [
      'two intros while shown',
      [[true, 1], [true, 2]],
      ['server_status', 'setup_brief', 'server_listed', 'xray_check', 'panel_info', 'mods_report',
        'setup_brief', 'server_listed', 'xray_check', 'panel_info', 'mods_report'],
    ],
    ['an intro while hidden or narrow', [[false, 1]], ['panel_info', 'mods_report']],
    ['hidden, then shown again', [[true, 1], [false, 1], [true, 1]],
      ['server_status', 'setup_brief', 'server_listed', 'xray_check', 'panel_info', 'mods_report',
        'server_status', 'setup_brief', 'server_listed', 'xray_check']],
  ] as [string, [boolean, number][], string[]][])('%s', async (_, steps, asked) => {
    const bridge = installFakeBridge()
    const source = await startSource()
    for (const [active, intros] of steps) source.setInputs(active, intros)
    expect(bridge.names().slice(1)).toEqual(asked)
  })

  it('a new server file asks the info and the mods again, and restarts the poll only while active', async () => {
    const bridge = installFakeBridge()
    const source = await startSource()
    source.setInputs(false, 1)
    bridge.fire('config://changed')
    expect(bridge.names().slice(3)).toEqual(['panel_info', 'mods_report'])
    source.setInputs(true, 1)
    const before = bridge.names().length
    bridge.fire('config://changed')
    expect(bridge.names().slice(before)).toEqual(['server_status', 'panel_info', 'mods_report'])
    // The restarted poll runs on its own clock: one more status after a whole period, not two.
    vi.advanceTimersByTime(STATUS_POLL_MS)
    expect(bridge.count('server_status')).toBe(3)
  })

  it('a setup change asks the setup and the mods even while hidden, and nothing else', async () => {
    const bridge = installFakeBridge()
    await startSource()
    bridge.fire('setup://changed')
    expect(bridge.names().slice(1)).toEqual(['setup_brief', 'mods_report'])
  })

  it('polls the status every 20 s while active, and not at all once hidden', async () => {
    const bridge = installFakeBridge()
    const source = await startSource()
    source.setInputs(true, 1)
    vi.advanceTimersByTime(STATUS_POLL_MS - 1)
    expect(bridge.count('server_status')).toBe(1)
    vi.advanceTimersByTime(1)
    expect(bridge.count('server_status')).toBe(2)
    source.setInputs(false, 1)
    vi.advanceTimersByTime(10 * STATUS_POLL_MS)
    expect(bridge.count('server_status')).toBe(2)
  })

  it('open invokes its command and does not wait; a failure only reaches the console', async () => {
    const bridge = installFakeBridge()
    const source = await startSource()
    source.open('mods')
    source.open('map')
    source.open('setup')
    expect(bridge.names().slice(1)).toEqual(['open_mods_folder', 'open_map', 'open_setup'])
    bridge.fail('open_map', 'No map is set up yet.')
    await settle()
    expect(errors).toEqual([['open map:', 'No map is set up yet.']])
  })
})

describe('answers the data source takes and drops', () => {
  it('merges the status, names and info into the data', async () => {
    const bridge = installFakeBridge()
    const source = await startSource()
    source.setInputs(true, 1)
    bridge.answer('server_status', online)
    bridge.answer('panel_info', info)
    bridge.answer('setup_brief', brief(false))
    bridge.answer('mods_report', sampleReport())
    await settle()
    expect(source.current).toMatchObject({
      status: { state: 'online', players: 12, pingMs: 31, version: 'Paper 26.3' },
      players: [{ name: 'Ashen' }, { name: 'Vesper' }, { name: 'Morrow' }],
      news: info.news,
      hasMap: true,
      appVersion: '9.9.9',
      setup: brief(false),
      mods: sampleReport(),
    })
    vi.advanceTimersByTime(STATUS_POLL_MS)
    bridge.answer('server_status', { state: 'unset' })
    await settle()
    expect(source.current).toMatchObject({ status: { state: 'unset' }, players: [] })
  })

  it('passes on only answers that change what it holds', async () => {
    const bridge = installFakeBridge()
    const source = await startSource()
    source.setInputs(true, 1)
    bridge.answer('server_status', online)
    bridge.answer('mods_report', sampleReport())
    await settle()
    const held = source.current
    let told = 0
    source.listen(() => told++)
    vi.advanceTimersByTime(STATUS_POLL_MS)
    bridge.answer('server_status', { ...online, names: [...online.names] })
    const verified = source.verify()
    bridge.answer('mods_report', sampleReport())
    await verified
    await settle()
    expect(told).toBe(0)
    expect(source.current).toBe(held)
    vi.advanceTimersByTime(STATUS_POLL_MS)
    bridge.answer('server_status', { ...online, names: ['Ashen', 'Vesper', 'Morrow', 'Quill'] })
    await settle()
    expect(told).toBe(1)
    expect(source.current.players.map((p) => p.name)).toContain('Quill')
  })

  it('drops a status answer that arrives after the panel was hidden, and keeps the last status', async () => {
    const bridge = installFakeBridge()
    const source = await startSource()
    source.setInputs(true, 1)
    bridge.answer('server_status', online)
    await settle()
    vi.advanceTimersByTime(STATUS_POLL_MS)
    source.setInputs(false, 1)
    bridge.answer('server_status', { state: 'offline' })
    await settle()
    expect(source.current.status).toMatchObject({ state: 'online', players: 12 })
  })

  it('drops a setup answer of a shown round that has ended', async () => {
    const bridge = installFakeBridge()
    const source = await startSource()
    source.setInputs(true, 1)
    source.setInputs(true, 2)
    bridge.answer('setup_brief', brief(true), 'newest')
    bridge.answer('setup_brief', brief(false))
    await settle()
    expect(source.current.setup).toEqual(brief(true))
    source.setInputs(true, 3)
    source.setInputs(false, 3)
    bridge.answer('setup_brief', brief(false))
    await settle()
    expect(source.current.setup).toEqual(brief(true))
  })

  it.each([
    ['mods_report', 'an intro, a setup change and verify', 'mods', sampleReport(), brokenSampleReport()],
    ['setup_brief', 'a shown round and a setup change', 'setup', brief(false), brief(true)],
  ] as const)('two %s answers that cross: the newest request wins (%s)', async (command, _, field, older, newer) => {
    const bridge = installFakeBridge()
    const source = await startSource()
    source.setInputs(true, 1)
    bridge.fire('setup://changed')
    let verified = false
    if (command === 'mods_report') source.verify().then(() => (verified = true))
    bridge.answer(command, newer, 'newest')
    await settle()
    while (bridge.open(command).length > 0) bridge.answer(command, older)
    await settle()
    expect(source.current[field]).toEqual(newer)
    if (command === 'mods_report') expect(verified).toBe(true)
  })

  it('verify settles when its answer is stale, when it fails, and outside the app', async () => {
    const bridge = installFakeBridge()
    const source = await startSource()
    const first = source.verify()
    const second = source.verify()
    bridge.fail('mods_report', 'gone', 'newest')
    bridge.answer('mods_report', sampleReport())
    await expect(Promise.all([first, second])).resolves.toEqual([undefined, undefined])
    expect(source.current.mods).toBeNull()
    delete window.__panel
    await expect(new PanelDataSource('').verify()).resolves.toBeUndefined()
  })

  it('merges X-ray reports: a switched-off pack stays, the waiting list is the latest', async () => {
    expect(
      mergeXrayReports(
        mergeXrayReports({ switchedOff: [], waiting: [] }, { switchedOff: ['A'], waiting: ['B'] }),
        { switchedOff: ['B'], waiting: ['B', 'C'] },
      ),
    ).toEqual({ switchedOff: ['A', 'B'], waiting: ['C'] })
    const bridge = installFakeBridge()
    const source = await startSource()
    source.setInputs(true, 1)
    source.setInputs(true, 2)
    bridge.answer('xray_check', { switchedOff: ['B'], waiting: ['B', 'C'] }, 'newest')
    bridge.answer('xray_check', { switchedOff: ['A'], waiting: ['B'] })
    await settle()
    expect(source.current.xray).toEqual({ switchedOff: ['B', 'A'], waiting: [] })
  })
})

describe('failures', () => {
  it.each([
    ['panel_info', 'info: could not be read', { news: [], hasMap: false, appVersion: appConfig.version }],
    ['mods_report', 'mods: could not be read', { mods: null }],
    ['setup_brief', 'setup: could not be asked', { setup: null }],
    ['server_listed', 'server: the list could not be tended', {}],
    ['xray_check', 'packs: could not be checked', { xray: { switchedOff: [], waiting: [] } }],
    ['update_state', 'update: could not be asked', { update: 'current' }],
    ['server_status', 'server: could not be asked', { status: { state: 'offline' }, players: [] }],
  ])('%s: "%s", and the data keeps what it held', async (command, label, effect) => {
    // server_listed's answer is not read, so only its failure counts.
    const ways = command === 'server_listed' ? (['fail'] as const) : (['fail', 'malformed'] as const)
    for (const misanswer of ways) {
      errors.length = 0
      const bridge = installFakeBridge()
      const source = await startSource()
      source.setInputs(true, 1)
      if (misanswer === 'fail') bridge.fail(command, 'broken pipe')
      else bridge.answer(command, command === 'update_state' ? 7 : { state: 'online', mods: null, news: 'x' })
      await settle()
      expect(labels()).toEqual([label])
      expect(source.current).toMatchObject(effect)
    }
  })

  it('a failed status shows offline until the next poll answers', async () => {
    const bridge = installFakeBridge()
    const source = await startSource()
    source.setInputs(true, 1)
    bridge.answer('server_status', online)
    await settle()
    vi.advanceTimersByTime(STATUS_POLL_MS)
    bridge.fail('server_status', 'no answer')
    await settle()
    expect(source.current).toMatchObject({ status: { state: 'offline' }, players: [] })
    vi.advanceTimersByTime(STATUS_POLL_MS)
    bridge.answer('server_status', online)
    await settle()
    expect(source.current.status.state).toBe('online')
  })
})

describe('the sample data outside the app', () => {
  it.each([
    ['', { status: { state: 'online', players: 3, pingMs: 24, version: 'Paper 26.3' }, update: 'current' }],
    ['?server=online&mods=fixed&setup=constructor', { status: { state: 'online' }, setup: brief(true) }],
    [
      '?server=unset&mods=broken&xray=waiting&update=ready',
      { status: { state: 'unset' }, players: [], mods: brokenSampleReport(), xray: { switchedOff: [], waiting: ['Too Clear.zip'] }, update: 'ready' },
    ],
    [
      '?server=offline&mods=reading&setup=update&xray=off&server=checking',
      {
        status: { state: 'offline' },
        mods: null,
        setup: { ready: false, wasSetUp: true, update: true, launcherFound: true },
        xray: { switchedOff: ['Xray_Ultimate_26.X_v5.4.4.zip'], waiting: [] },
      },
    ],
    ['?setup=none', { setup: { ready: false, wasSetUp: false, update: false, launcherFound: true } }],
    ['?setup=repair', { setup: { ready: false, wasSetUp: true, update: false, launcherFound: true } }],
  ])('%s', (search, expected) => {
    const data = previewPanelData(search)
    expect(data).toMatchObject({ ...expected, sample: true })
  })

  it('invokes nothing and writes what it would open', async () => {
    const info = vi.spyOn(console, 'info').mockImplementation(() => {})
    const source = new PanelDataSource('?mods=broken')
    source.start()
    source.setInputs(true, 1)
    source.open('map')
    await source.verify()
    expect(info).toHaveBeenCalledWith('open: map')
    expect(source.current.mods).toEqual(brokenSampleReport())
  })
})
