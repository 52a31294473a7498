import { describe, expect, it } from 'vitest'
import type { ModsReport } from '../src/native'
import { readModsReport } from '../src/native'
import { brokenSampleReport, sampleReport } from '../src/panel/data'
import { countUpValue, modsVerdict, panelNotices, panelTone, sigilOf, twoDigits, updateLabel } from '../src/panel/verdict'

const report = (change: Omit<Partial<ModsReport>, 'pack'> & { pack?: Partial<ModsReport['pack']> }): ModsReport => {
  const base = sampleReport()
  return { ...base, ...change, pack: { ...base.pack, ...change.pack } }
}
const stops = { level: 'stops' as const, title: 't', fix: 'f', mods: [] }
const warns = { level: 'warns' as const, title: 't', fix: 'f', mods: [] }

describe('modsVerdict, first rule that matches', () => {
  it.each([
    ['no report', null, 'wait', 'Reading the mods folder'],
    ['one stop, and pack files astray', report({ problems: [stops, warns], pack: { missing: ['a'] } }), 'bad', '1 problem will stop the game'],
    ['two stops', brokenSampleReport(), 'bad', '2 problems will stop the game'],
    ['one of ours astray, and a warning', report({ problems: [warns], pack: { disabled: ['a'] } }), 'warn', '1 of our mods is not in place'],
    ['three of ours astray', report({ pack: { missing: ['a'], disabled: ['b'], different: [{ name: 'c', have: '1', want: '2' }] } }), 'warn', '3 of our mods are not in place'],
    ['one warning', report({ problems: [warns] }), 'warn', '1 thing worth a look'],
    ['two warnings', report({ problems: [warns, warns] }), 'warn', '2 things worth a look'],
    ['all of ours in place', report({}), 'good', 'All 5 of ours in place, no conflicts'],
    ['an empty folder', report({ mods: [], pack: { total: 0 } }), 'good', 'No mods installed'],
    ['switched-off mods only count as mods', report({ mods: [{ name: 'a', version: '', ours: false, disabled: true }], pack: { total: 0 } }), 'good', 'No conflicts found'],
    ['no folder', report({ folder: false, pack: { total: 0 } }), 'wait', 'No mods folder yet'],
  ])('%s', (_, r, tone, text) => {
    expect(modsVerdict(r)).toEqual({ tone, text })
  })
})

describe('notices', () => {
  const none = { switchedOff: [], waiting: [] }
  const brief = (ready: boolean, wasSetUp: boolean, update: boolean) => ({ ready, wasSetUp, update, launcherFound: false })
  it.each([
    ['nothing to say', none, null, []],
    ['a ready setup', none, brief(true, true, true), []],
    ['update wins over repair', none, brief(false, true, true), ['New mods for the server|Update']],
    ['repair', none, brief(false, true, false), ['The game setup needs a repair|Repair']],
    ['never set up', none, brief(false, false, false), ['The game is not set up yet|Set up']],
    [
      'both X-ray lists first, then the setup',
      { switchedOff: ['a.zip', 'b.zip'], waiting: ['c.zip'] },
      brief(false, false, false),
      ['X-ray detected and disabled|', 'X-ray detected|', 'The game is not set up yet|Set up'],
    ],
  ])('%s', (_, xray, setup, expected) => {
    expect(panelNotices({ xray, setup }).map((n) => `${n.title}|${n.button ?? ''}`)).toEqual(expected)
  })

  it('says which packs, and that a waiting one goes when the game closes', () => {
    const [off, waiting] = panelNotices({ xray: { switchedOff: ['a.zip', 'b.zip'], waiting: ['c.zip'] }, setup: null })
    expect([off.text, off.alert, off.tone]).toEqual(['a.zip, b.zip', true, 'bad'])
    expect(waiting.text).toBe('c.zip. It is disabled when the game is closed.')
  })
})

describe('numbers, tone and labels', () => {
  it.each([
    [0, '00'], [3, '03'], [12, '12'], [120, '120'],
  ])('twoDigits(%s) is %s', (n, text) => expect(twoDigits(n)).toBe(text))

  it.each([
    ['offline', 'red', 'ink'], ['online', 'red', 'red'], ['checking', 'blood', 'blood'], ['unset', 'ink', 'ink'],
  ] as const)('a server %s on a %s figure gives the %s tone', (state, figure, tone) => {
    expect(panelTone({ state } as never, figure)).toBe(tone)
  })

  it.each([
    // target, ms since the clock started, delay, value
    [12, 0, 3300, 0],
    [12, 3300, 3300, 0],
    [12, 3300 + 450, 3300, 11],
    [12, 3300 + 900, 3300, 12],
    [12, 9000, 3300, 12],
    [100, 3300 + 90, 3300, 34],
    [7, 0, 0, 7],
    [7, 500, 0, 7],
  ])('countUp towards %s, %s ms in with a delay of %s, shows %s', (target, since, delay, value) => {
    expect(countUpValue(target, since, delay)).toBe(value)
  })

  it.each([
    ['Ashen', 'A'], ['😀smile', '😀'], ['𝔄lpha', '𝔄'], ['', ''],
  ])('the sigil of %j is %j, a whole code point', (name, sigil) => expect(sigilOf(name)).toBe(sigil))

  it.each([
    ['current', 'Up to date'], ['checking', 'Checking for updates'], ['downloading', 'Updating'], ['ready', 'Update ready'],
    ['constructor', undefined], ['', undefined],
  ])('the update phase %j reads %j', (phase, label) => expect(updateLabel(phase)).toBe(label))
})

describe('reading a mods report', () => {
  it('takes the host answer, with or without a game version', () => {
    const answer = JSON.parse(JSON.stringify(brokenSampleReport()))
    answer.installation.gameVersion = null
    expect(readModsReport(answer).installation).toEqual({ name: 'Fabric 26.3', loader: 'Fabric', gameVersion: null })
  })

  it.each([
    ['mods null', { mods: null }],
    ['a problem of an unknown level', { problems: [{ ...stops, level: 'fatal' }] }],
    ['a pack count that is not a whole number', { pack: { ...sampleReport().pack, total: -1 } }],
    ['a name that is not text', { mods: [{ name: 1, version: '', ours: false, disabled: false }] }],
  ])('refuses %s', (_, change) => {
    expect(() => readModsReport({ ...sampleReport(), ...change })).toThrow('the answer is not a mods report')
  })
})
