// What the panel shows, as one record, and the sample records the page shows outside the app.
import { appConfig } from '../appConfig'
import type { ModsReport, NewsItem, SetupBrief, XrayReport } from '../native'

export type PanelStatus =
  | { state: 'online'; players: number; pingMs: number; version: string }
  | { state: 'offline' | 'checking' | 'unset' }

export type PanelData = {
  status: PanelStatus
  players: { name: string }[]
  mods: ModsReport | null
  news: NewsItem[]
  hasMap: boolean
  setup: SetupBrief | null
  xray: XrayReport
  appVersion: string
  update: string
  sample: boolean
}

export type OpenKind = 'mods' | 'map' | 'setup'

export const startData: PanelData = {
  status: { state: 'checking' },
  players: [],
  mods: null,
  news: [],
  hasMap: false,
  setup: null,
  xray: { switchedOff: [], waiting: [] },
  appVersion: appConfig.version,
  update: 'current',
  sample: false,
}

// A pack once switched off stays in the notice for as long as the page lives; the waiting list is always
// the latest one, less what has been switched off meanwhile.
export function mergeXrayReports(held: XrayReport, answer: XrayReport): XrayReport {
  const switchedOff = [...held.switchedOff]
  for (const name of answer.switchedOff) if (!switchedOff.includes(name)) switchedOff.push(name)
  return { switchedOff, waiting: answer.waiting.filter((name) => !switchedOff.includes(name)) }
}

const sampleMods: [string, string][] = [
  ['Sodium', '0.7.2'],
  ['Lithium', '0.16.0'],
  ['FerriteCore', '8.0.1'],
  ['Simple Voice Chat', '2.6.4'],
  ['Fabric API', '0.131.0'],
  ['ImmediatelyFast', '1.9.4'],
  ['Entity Culling', '1.8.3'],
  ['Iris Shaders', '1.9.1'],
  ['Mod Menu', '15.0.0'],
]

export function sampleReport(): ModsReport {
  return {
    installation: { name: 'Fabric 26.3', loader: 'Fabric', gameVersion: '26.3' },
    folder: true,
    mods: sampleMods.map(([name, version], i) => ({ name, version, ours: i < 5, disabled: false })),
    pack: { total: 5, present: 5, missing: [], disabled: [], different: [] },
    problems: [],
  }
}

export function brokenSampleReport(): ModsReport {
  return {
    ...sampleReport(),
    pack: {
      total: 5,
      present: 3,
      missing: ['Simple Voice Chat'],
      disabled: [],
      different: [{ name: 'Sodium', have: '0.6.0', want: '0.7.2' }],
    },
    problems: [
      {
        level: 'stops',
        title: 'Fabric API is missing',
        fix: 'Needed by Iris Shaders and Mod Menu. Add version 0.130.0 or newer to the mods folder.',
        mods: ['Iris Shaders', 'Mod Menu'],
      },
      {
        level: 'stops',
        title: 'Iris Shaders needs Sodium 0.7.x, but 0.6.0 is installed',
        fix: 'Update Sodium or Iris Shaders so the versions fit each other.',
        mods: ['Iris Shaders', 'Sodium'],
      },
      {
        level: 'warns',
        title: 'Entity Culling is in the folder 2 times',
        fix: 'Keep the newest and remove the rest: entityculling-1.8.2.jar, entityculling-1.8.3.jar.',
        mods: ['Entity Culling'],
      },
    ],
  }
}

const setupSamples: Record<string, SetupBrief> = {
  none: { ready: false, wasSetUp: false, update: false, launcherFound: true },
  repair: { ready: false, wasSetUp: true, update: false, launcherFound: true },
  update: { ready: false, wasSetUp: true, update: true, launcherFound: true },
}

// The sample panel for a look outside the app; switches in the address pick the state to look at.
export function previewPanelData(search: string): PanelData {
  const query = new URLSearchParams(search)
  const data: PanelData = {
    status: { state: 'online', players: 3, pingMs: 24, version: 'Paper 26.3' },
    players: [{ name: 'Ashen' }, { name: 'Vesper' }, { name: 'Morrow' }],
    mods: sampleReport(),
    news: [
      {
        date: '26.11.17',
        title: 'The server is being set up',
        body: 'A fresh world on a new machine. It opens when everything is in place.',
      },
      {
        date: '26.11.13',
        title: 'Voice chat is coming',
        body: 'Simple Voice Chat will be part of the pack, so talking works in game.',
      },
    ],
    hasMap: true,
    setup: { ready: true, wasSetUp: true, update: false, launcherFound: true },
    xray: { switchedOff: [], waiting: [] },
    appVersion: appConfig.version,
    update: 'current',
    sample: true,
  }
  const server = query.get('server')
  if (server === 'offline' || server === 'checking' || server === 'unset') {
    data.status = { state: server }
    data.players = []
  }
  const mods = query.get('mods')
  if (mods === 'broken') data.mods = brokenSampleReport()
  if (mods === 'reading') data.mods = null
  const setup = query.get('setup')
  if (setup !== null && Object.hasOwn(setupSamples, setup)) data.setup = { ...setupSamples[setup] }
  const xray = query.get('xray')
  if (xray === 'off') data.xray = { switchedOff: ['Xray_Ultimate_26.X_v5.4.4.zip'], waiting: [] }
  if (xray === 'waiting') data.xray = { switchedOff: [], waiting: ['Too Clear.zip'] }
  const update = query.get('update')
  if (update === 'checking' || update === 'downloading' || update === 'ready') data.update = update
  return data
}
