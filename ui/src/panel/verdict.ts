// The small rules of the panel view: numbers, the mods verdict, the notices and the tone.
import type { Tone } from '../figures'
import type { ModsReport } from '../native'
import type { PanelData, PanelStatus } from './data'

export function twoDigits(n: number): string {
  return String(n).padStart(2, '0')
}

export type VerdictTone = 'wait' | 'good' | 'warn' | 'bad'
export type Verdict = { tone: VerdictTone; text: string }

export function modsVerdict(report: ModsReport | null): Verdict {
  if (report === null) return { tone: 'wait', text: 'Reading the mods folder' }
  const stops = report.problems.filter((p) => p.level === 'stops').length
  if (stops > 0)
    return { tone: 'bad', text: stops === 1 ? '1 problem will stop the game' : `${stops} problems will stop the game` }
  const { pack } = report
  const astray = pack.missing.length + pack.disabled.length + pack.different.length
  if (astray > 0)
    return {
      tone: 'warn',
      text: astray === 1 ? '1 of our mods is not in place' : `${astray} of our mods are not in place`,
    }
  const all = report.problems.length
  if (all > 0) return { tone: 'warn', text: all === 1 ? '1 thing worth a look' : `${all} things worth a look` }
  if (report.folder && pack.total > 0)
    return { tone: 'good', text: `All ${pack.total} of ours in place, no conflicts` }
  if (report.folder && report.mods.length === 0) return { tone: 'good', text: 'No mods installed' }
  if (report.folder) return { tone: 'good', text: 'No conflicts found' }
  return { tone: 'wait', text: 'No mods folder yet' }
}

export type Notice = {
  key: string
  tone: 'bad' | 'warn'
  alert: boolean
  title: string
  text: string
  button?: string
}

export function panelNotices(data: Pick<PanelData, 'xray' | 'setup'>): Notice[] {
  const notices: Notice[] = []
  const { switchedOff, waiting } = data.xray
  if (switchedOff.length > 0)
    notices.push({
      key: 'xray-off',
      tone: 'bad',
      alert: true,
      title: 'X-ray detected and disabled',
      text: switchedOff.join(', '),
    })
  if (waiting.length > 0)
    notices.push({
      key: 'xray-waiting',
      tone: 'bad',
      alert: true,
      title: 'X-ray detected',
      text: `${waiting.join(', ')}. It is disabled when the game is closed.`,
    })
  const setup = data.setup
  if (setup !== null && !setup.ready) {
    if (setup.update)
      notices.push({
        key: 'setup',
        tone: 'warn',
        alert: false,
        title: 'New mods for the server',
        text: 'A newer list is ready. One click installs it.',
        button: 'Update',
      })
    else if (setup.wasSetUp)
      notices.push({
        key: 'setup',
        tone: 'warn',
        alert: false,
        title: 'The game setup needs a repair',
        text: 'Something is missing. One click puts it back.',
        button: 'Repair',
      })
    else
      notices.push({
        key: 'setup',
        tone: 'warn',
        alert: false,
        title: 'The game is not set up yet',
        text: 'Fabric, the mods and the memory, in one click.',
        button: 'Set up',
      })
  }
  return notices
}

export function panelTone(status: PanelStatus, figureTone: Tone): Tone {
  return status.state === 'offline' ? 'ink' : figureTone
}

export const COUNT_DELAY_MS = 3300
export const COUNT_SPAN_MS = 900

// The count-up's value `since` ms after its clock started: without a delay the target itself, else nothing
// until the delay has passed, then an ease-out of the fourth power that reaches the target after 900 ms.
export function countUpValue(target: number, since: number, delay: number): number {
  if (delay <= 0) return target
  const elapsed = since - delay
  if (elapsed <= 0) return 0
  return Math.round(target * (1 - (1 - Math.min(1, elapsed / COUNT_SPAN_MS)) ** 4))
}

// The first character of a name as the player sees it: a whole code point, never half a pair.
export function sigilOf(name: string): string {
  return Array.from(name)[0] ?? ''
}

const updateLabels = new Map([
  ['current', 'Up to date'],
  ['checking', 'Checking for updates'],
  ['downloading', 'Updating'],
  ['ready', 'Update ready'],
])

export function updateLabel(phase: string): string | undefined {
  return updateLabels.get(phase)
}
