// The setup view's rules that hold no state: step rows and their progress, the texts made from a
// status or a failure, what blocks a run, the looks and the readable names of key codes.
import type { SetupProgress, SetupStep, SetupView } from '../native'

export type RowState = 'waiting' | 'running' | 'done' | 'skipped' | 'failed'

export type StepRow = { step: SetupStep; state: RowState; text: string; done: number; total: number }

export const STEP_ORDER: readonly SetupStep[] = ['loader', 'mods', 'settings', 'server', 'installation']

export const initialSteps: readonly StepRow[] = STEP_ORDER.map((step) => ({
  step,
  state: 'waiting',
  text: '',
  done: 0,
  total: 0,
}))

export const STEP_TITLES: Record<SetupStep, string> = {
  loader: 'Fabric',
  mods: 'Mods',
  settings: 'Settings',
  server: 'Server',
  installation: 'Launcher entry',
}

export const STATE_LABELS: Record<RowState, string> = {
  waiting: 'Waiting',
  running: 'Working',
  done: 'Done',
  skipped: 'Left out',
  failed: 'Stopped',
}

export function applyProgress(rows: readonly StepRow[], event: SetupProgress): StepRow[] {
  return rows.map((row) => {
    if (row.step !== event.step) return row
    switch (event.state) {
      case 'started':
        return { ...row, state: 'running', text: '' }
      case 'file':
        return { ...row, state: 'running', done: event.done, total: event.total }
      case 'done':
      case 'skipped':
        return { ...row, state: event.state, text: event.text }
      default:
        return row
    }
  })
}

export function markStopped(rows: readonly StepRow[]): StepRow[] {
  return rows.map((row) => (row.state === 'running' ? { ...row, state: 'failed' } : row))
}

const upperFirst = (text: string) => text.slice(0, 1).toUpperCase() + text.slice(1)

// A command fails with a plain text; the bridge outside the app, or a thrown error, gives an Error.
export function failureText(failure: unknown): string {
  let text = ''
  if (typeof failure === 'string') text = failure
  else if (typeof failure === 'object' && failure !== null && 'message' in failure) {
    const message = (failure as { message: unknown }).message
    if (typeof message === 'string') text = message
  }
  return text.trim() === '' ? 'Something went wrong.' : upperFirst(text)
}

export function countPhrase(n: number, one: string, many: string): string {
  return n === 1 ? `1 ${one}` : `${n} ${many}`
}

export const isEmpty = (text: string | null | undefined) => text === null || text === undefined || text === ''

export type Blocker = 'no-launcher' | 'game-running' | 'launcher-open'

export function setupBlocker(view: SetupView): Blocker | undefined {
  if (!view.launcherFound) return 'no-launcher'
  if (view.gameRunning) return 'game-running'
  if (view.launcherOpen && view.launcherMustClose) return 'launcher-open'
  return undefined
}

export function blockerNote(blocker: Blocker | undefined): string | undefined {
  switch (blocker) {
    case 'no-launcher':
      return 'The Minecraft Launcher has not been used on this PC yet. Open it once, sign in, close it again and come back here.'
    case 'game-running':
      return 'Close the game to go on. This window notices by itself.'
    case 'launcher-open':
      return 'Close the Minecraft Launcher to go on. This window notices by itself.'
    default:
      return undefined
  }
}

export function stepLine(row: StepRow): string {
  switch (row.state) {
    case 'waiting':
      return ''
    case 'running':
      return row.step === 'mods' && row.total > 0 ? `${row.done} of ${row.total} files` : 'Working on it'
    case 'failed':
      return 'Stopped here'
    default:
      return upperFirst(row.text)
  }
}

// The plan of the start screen, one heading and line per item.
export function planLines(view: SetupView): [string, string][] {
  const memory =
    `${view.memoryGb} GB` + (view.ramGb > 0 ? ` of this PC's ${view.ramGb} GB` : ' for the game')
  return [
    ['The game', `Version ${view.game} with Fabric`],
    ['Mods', `${countPhrase(view.mods, 'mod', 'mods')}, ${Math.floor(view.downloadMb + 0.5)} MB to download`],
    ['Memory', memory],
    ['Server', view.hasServer ? 'Added to your multiplayer list' : 'Added once its address is known'],
  ]
}

export type Look = { name: string; label: string; says: string }

export function lookChoices(view: SetupView): Look[] {
  return [
    { name: 'performance', label: 'Performance', says: 'For older PCs and laptops. Fewer effects, 60 fps.' },
    { name: 'recommended', label: 'Recommended', says: 'A good balance. Right for most PCs.' },
    {
      name: 'quality',
      label: 'Quality',
      says: view.shaderPack
        ? 'Shaders and a long view. Needs a strong graphics card.'
        : 'A long view, every effect. Needs a strong graphics card.',
    },
  ]
}

export function suggestedLook(view: SetupView): string {
  return view.suggested === '' ? 'recommended' : view.suggested
}

export function lookNote(view: SetupView): string {
  if (view.gameRunning) return 'Close the game to change the look.'
  if (view.preset === null && view.chosen === null)
    return "The game's own settings are on. Picking a look here sets it."
  if (view.preset === null) return 'The settings were changed in the game. Picking one here sets them again.'
  return 'Picking another one changes it at once, for the next start of the game.'
}

// Looked up in a Map: a key code comes from the player's options.txt and may be any text at all,
// "constructor" included.
export const KEY_NAMES: ReadonlyMap<string, string> = new Map([
  ['control', 'Ctrl'],
  ['shift', 'Shift'],
  ['alt', 'Alt'],
  ['win', 'Win'],
  ['space', 'Space'],
  ['tab', 'Tab'],
  ['slash', '/'],
  ['backslash', '\\'],
  ['period', '.'],
  ['comma', ','],
  ['semicolon', ';'],
  ['apostrophe', "'"],
  ['minus', '-'],
  ['equal', '='],
  ['grave', '`'],
  ['grave.accent', '`'],
  ['left.bracket', '['],
  ['right.bracket', ']'],
  ['backspace', 'Backspace'],
  ['escape', 'Esc'],
  ['enter', 'Enter'],
  ['caps.lock', 'Caps Lock'],
  ['page.up', 'Page Up'],
  ['page.down', 'Page Down'],
  ['insert', 'Insert'],
  ['delete', 'Delete'],
  ['home', 'Home'],
  ['end', 'End'],
  ['up', 'Up'],
  ['down', 'Down'],
  ['left', 'Left'],
  ['right', 'Right'],
])

const KEYBOARD = 'key.keyboard.'
const MOUSE = 'key.mouse.'

export function keyName(code: string): string {
  if (code === '' || code === 'key.keyboard.unknown') return 'None'
  if (code.startsWith(MOUSE)) {
    const button = code.slice(MOUSE.length)
    if (button === 'left' || button === 'right' || button === 'middle') return `${upperFirst(button)} click`
    return `Mouse ${button}`
  }
  const word = code.startsWith(KEYBOARD) ? code.slice(KEYBOARD.length) : code
  if (/^(?:[a-z0-9]|f[0-9]{1,2})$/.test(word)) return word.toUpperCase()
  const named = KEY_NAMES.get(word)
  if (named !== undefined) return named
  const parts = word.split('.')
  if ((parts[0] === 'left' || parts[0] === 'right') && parts.length > 1) {
    const rest = parts.slice(1)
    return `${upperFirst(parts[0])} ${KEY_NAMES.get(rest.join('.')) ?? upperFirst(rest.join(' '))}`
  }
  return parts.map(upperFirst).join(' ')
}
