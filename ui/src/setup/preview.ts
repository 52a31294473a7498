// The setup view in an ordinary browser: sample statuses picked by the address, and a run that plays
// its progress by itself.
import { appConfig } from '../appConfig'
import type { KeyBind, KeyNow, SetupProgress, SetupView } from '../native'
import { STEP_ORDER } from './model'

export const SAMPLE_KEY_CHANGES: readonly KeyBind[] = [
  { action: 'Sneak', key: 'key.keyboard.left.control', standard: 'key.keyboard.left.shift' },
  { action: 'Sprint', key: 'key.keyboard.left.shift', standard: 'key.keyboard.left.control' },
  { action: 'Inventory', key: 'key.keyboard.tab', standard: 'key.keyboard.e' },
  { action: 'Player list', key: 'key.keyboard.z', standard: 'key.keyboard.tab' },
  { action: 'Friends', key: 'key.keyboard.unknown', standard: 'key.keyboard.o' },
  { action: 'Change the view', key: 'key.keyboard.v', standard: 'key.keyboard.f5' },
]

// The player kept the server's Sneak and Sprint, moved Inventory, and has the game's own keys for the rest.
export const SAMPLE_KEYS_NOW: readonly KeyNow[] = SAMPLE_KEY_CHANGES.map(({ action, key, standard }) => ({
  action,
  key,
  now: action === 'Sneak' || action === 'Sprint' ? key : action === 'Inventory' ? 'key.keyboard.i' : standard,
}))

export const SAMPLE_MOD_KEYS: readonly KeyBind[] = [
  { action: 'Zoom', key: 'key.keyboard.r', standard: '' },
  { action: 'Map', key: 'key.keyboard.m', standard: '' },
  { action: 'Voice chat menu', key: 'key.keyboard.j', standard: '' },
]

function baseSample(): SetupView {
  return {
    name: appConfig.productName,
    problem: null,
    launcherFound: true,
    launcherOpen: false,
    gameRunning: false,
    working: false,
    ready: false,
    wasSetUp: false,
    update: false,
    launcherMustClose: true,
    game: '26.3',
    loader: '0.20.1',
    mods: 28,
    shaderPack: true,
    downloadMb: 77.8,
    missingFiles: 29,
    ramGb: 16,
    memoryGb: 8,
    suggested: 'recommended',
    graphics: null,
    preset: null,
    chosen: null,
    keyChanges: SAMPLE_KEY_CHANGES.map((k) => ({ ...k })),
    modKeys: SAMPLE_MOD_KEYS.map((k) => ({ ...k })),
    keysChosen: null,
    keysNow: null,
    hasServer: true,
  }
}

function readySample(): SetupView {
  return {
    ...baseSample(),
    ready: true,
    wasSetUp: true,
    launcherMustClose: false,
    missingFiles: 0,
    preset: 'recommended',
    chosen: 'recommended',
    keysChosen: false,
    keysNow: SAMPLE_KEYS_NOW.map((k) => ({ ...k })),
  }
}

export function previewSetupView(setup: string | null): SetupView {
  const ready = readySample()
  switch (setup) {
    case 'open':
      return { ...baseSample(), launcherOpen: true }
    case 'game':
      return { ...baseSample(), gameRunning: true }
    case 'nolauncher':
      return { ...baseSample(), launcherFound: false }
    case 'ready':
      return ready
    case 'custom':
      return { ...ready, preset: null }
    case 'broken':
      return { ...ready, ready: false, missingFiles: 2 }
    case 'update':
      return { ...ready, ready: false, update: true, missingFiles: 3 }
    case 'working':
      return { ...baseSample(), working: true }
    case 'reset':
      return { ...ready, preset: null, chosen: null }
    case 'serverkeys':
      return { ...ready, keysChosen: true, keysNow: ready.keysNow!.map((k) => ({ ...k, now: k.key })) }
    case 'problem':
      return { ...baseSample(), problem: 'the mod list cannot be used: it is not JSON' }
    default:
      return baseSample()
  }
}

export const PREVIEW_STEP_MS = 260

export const PREVIEW_FAILURE = 'sodium-fabric-0.9.2+mc26.3.jar could not be downloaded: no connection (timed out)'

const event = (step: SetupProgress['step'], state: SetupProgress['state'], text = '', done = 0, total = 0) =>
  ({ step, state, text, done, total }) satisfies SetupProgress

// The events of a preview run in their order; a failing run stops before the seventh file.
export function previewEvents(preset: string | null, fail: boolean): SetupProgress[] {
  const texts = {
    loader: 'Fabric 0.20.1 for 26.3',
    mods: '28 mods, 1 shader pack, 2 resource packs',
    settings: preset === null ? 'left as they are' : `${preset} settings, your key binds kept`,
    server: 'in your multiplayer list',
    installation: '8 GB of memory',
  }
  const events: SetupProgress[] = []
  for (const step of STEP_ORDER) {
    events.push(event(step, 'started'))
    if (step === 'mods') {
      for (let done = 0; done <= 14; done += 2) {
        if (fail && done === 6) return events
        events.push(event('mods', 'file', '', done, 14))
      }
    }
    events.push(event(step, step === 'settings' && preset === null ? 'skipped' : 'done', texts[step]))
  }
  return events
}
