// The page interface as the page reads it: the answers and event payloads of the native commands, and
// readers that check an answer's shape before any view sees it. An answer of the wrong shape is treated
// as that command's failure, so a drifting host never blanks the page.

export type PanelState = { shown: boolean; intro: boolean }

export type NewsItem = { date: string; title: string; body: string }

export type PanelInfo = { news: NewsItem[]; hasMap: boolean; hasServer: boolean; version: string }

export type ServerStatus =
  | { state: 'online'; players: number; names: string[]; version: string; pingMs: number }
  | { state: 'offline' | 'unset' }

export type XrayReport = { switchedOff: string[]; waiting: string[] }

export type ModsInstallation = { name: string; loader: string; gameVersion: string | null }

export type ModRow = { name: string; version: string; ours: boolean; disabled: boolean }

export type PackDifference = { name: string; have: string; want: string }

export type PackComparison = {
  total: number
  present: number
  missing: string[]
  disabled: string[]
  different: PackDifference[]
}

export type ModsProblem = { level: 'stops' | 'warns'; title: string; fix: string; mods: string[] }

export type ModsReport = {
  installation: ModsInstallation | null
  folder: boolean
  mods: ModRow[]
  pack: PackComparison
  problems: ModsProblem[]
}

export type SetupBrief = { ready: boolean; wasSetUp: boolean; update: boolean; launcherFound: boolean }

export type UpdatePhase = 'current' | 'checking' | 'downloading' | 'ready'

// A bind of the server's layout against the game's standard key.
export type KeyBind = { action: string; key: string; standard: string }

// A bind of the server's layout against the key the player's options.txt holds now.
export type KeyNow = { action: string; key: string; now: string }

// The setup status that `setup_state`, `setup_run`, `preset_apply`, `preset_reset` and `keys_take` answer.
export type SetupView = {
  name: string
  problem: string | null
  launcherFound: boolean
  launcherOpen: boolean
  gameRunning: boolean
  working: boolean
  ready: boolean
  wasSetUp: boolean
  update: boolean
  launcherMustClose: boolean
  game: string
  loader: string
  mods: number
  shaderPack: boolean
  downloadMb: number
  missingFiles: number
  ramGb: number
  memoryGb: number
  suggested: string
  graphics: string | null
  preset: string | null
  chosen: string | null
  keyChanges: KeyBind[]
  modKeys: KeyBind[]
  keysChosen: boolean | null
  keysNow: KeyNow[] | null
  hasServer: boolean
}

export type SetupStep = 'loader' | 'mods' | 'settings' | 'server' | 'installation'

// The payload of "setup://progress".
export type SetupProgress = {
  step: SetupStep
  state: 'started' | 'file' | 'done' | 'skipped'
  text: string
  done: number
  total: number
}

export class MalformedAnswer extends Error {
  constructor(what: string) {
    super(`the answer is not ${what}`)
    this.name = 'MalformedAnswer'
  }
}

type Obj = Record<string, unknown>

function object(value: unknown, what: string): Obj {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) throw new MalformedAnswer(what)
  return value as Obj
}

function text(value: unknown, what: string): string {
  if (typeof value !== 'string') throw new MalformedAnswer(what)
  return value
}

function flag(value: unknown, what: string): boolean {
  if (typeof value !== 'boolean') throw new MalformedAnswer(what)
  return value
}

function count(value: unknown, what: string): number {
  if (typeof value !== 'number' || !Number.isInteger(value) || value < 0) throw new MalformedAnswer(what)
  return value
}

function list<T>(value: unknown, what: string, item: (v: unknown) => T): T[] {
  if (!Array.isArray(value)) throw new MalformedAnswer(what)
  return value.map(item)
}

const texts = (value: unknown, what: string) => list(value, what, (v) => text(v, what))

export function readPanelState(value: unknown): PanelState {
  const o = object(value, 'a panel state')
  return { shown: flag(o.shown, 'a panel state'), intro: flag(o.intro, 'a panel state') }
}

export function readPanelInfo(value: unknown): PanelInfo {
  const what = 'the panel information'
  const o = object(value, what)
  return {
    news: list(o.news, what, (v) => {
      const n = object(v, what)
      return { date: text(n.date, what), title: text(n.title, what), body: text(n.body, what) }
    }),
    hasMap: flag(o.hasMap, what),
    hasServer: o.hasServer === undefined ? false : flag(o.hasServer, what),
    version: text(o.version, what),
  }
}

export function readServerStatus(value: unknown): ServerStatus {
  const what = 'a server status'
  const o = object(value, what)
  if (o.state === 'online') {
    return {
      state: 'online',
      players: count(o.players, what),
      names: texts(o.names, what),
      version: text(o.version, what),
      pingMs: count(o.pingMs, what),
    }
  }
  if (o.state === 'offline' || o.state === 'unset') return { state: o.state }
  throw new MalformedAnswer(what)
}

export function readXrayReport(value: unknown): XrayReport {
  const what = 'an X-ray report'
  const o = object(value, what)
  return { switchedOff: texts(o.switchedOff, what), waiting: texts(o.waiting, what) }
}

export function readModsReport(value: unknown): ModsReport {
  const what = 'a mods report'
  const o = object(value, what)
  const installation =
    o.installation === null
      ? null
      : (() => {
          const i = object(o.installation, what)
          return {
            name: text(i.name, what),
            loader: text(i.loader, what),
            gameVersion: i.gameVersion === null || i.gameVersion === undefined ? null : text(i.gameVersion, what),
          }
        })()
  const pack = object(o.pack, what)
  return {
    installation,
    folder: flag(o.folder, what),
    mods: list(o.mods, what, (v) => {
      const m = object(v, what)
      return {
        name: text(m.name, what),
        version: text(m.version, what),
        ours: flag(m.ours, what),
        disabled: flag(m.disabled, what),
      }
    }),
    pack: {
      total: count(pack.total, what),
      present: count(pack.present, what),
      missing: texts(pack.missing, what),
      disabled: texts(pack.disabled, what),
      different: list(pack.different, what, (v) => {
        const d = object(v, what)
        return { name: text(d.name, what), have: text(d.have, what), want: text(d.want, what) }
      }),
    },
    problems: list(o.problems, what, (v) => {
      const p = object(v, what)
      if (p.level !== 'stops' && p.level !== 'warns') throw new MalformedAnswer(what)
      return { level: p.level, title: text(p.title, what), fix: text(p.fix, what), mods: texts(p.mods, what) }
    }),
  }
}

export function readSetupBrief(value: unknown): SetupBrief {
  const what = 'a setup brief'
  const o = object(value, what)
  return {
    ready: flag(o.ready, what),
    wasSetUp: flag(o.wasSetUp, what),
    update: flag(o.update, what),
    launcherFound: flag(o.launcherFound, what),
  }
}

// The phase is shown as it comes; a name the footer does not know simply shows no label.
export function readUpdatePhase(value: unknown): string {
  return text(value, 'an update phase')
}

function amount(value: unknown, what: string): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) throw new MalformedAnswer(what)
  return value
}

function maybe<T>(value: unknown, read: (v: unknown) => T): T | null {
  return value === null ? null : read(value)
}

export function readSetupView(value: unknown): SetupView {
  const what = 'a setup status'
  const o = object(value, what)
  const bind = (v: unknown) => {
    const b = object(v, what)
    return { action: text(b.action, what), key: text(b.key, what), standard: text(b.standard, what) }
  }
  const str = (v: unknown) => text(v, what)
  return {
    name: text(o.name, what),
    problem: maybe(o.problem, str),
    launcherFound: flag(o.launcherFound, what),
    launcherOpen: flag(o.launcherOpen, what),
    gameRunning: flag(o.gameRunning, what),
    working: flag(o.working, what),
    ready: flag(o.ready, what),
    wasSetUp: flag(o.wasSetUp, what),
    update: flag(o.update, what),
    launcherMustClose: flag(o.launcherMustClose, what),
    game: text(o.game, what),
    loader: text(o.loader, what),
    mods: count(o.mods, what),
    shaderPack: flag(o.shaderPack, what),
    downloadMb: amount(o.downloadMb, what),
    missingFiles: count(o.missingFiles, what),
    ramGb: count(o.ramGb, what),
    memoryGb: count(o.memoryGb, what),
    suggested: text(o.suggested, what),
    graphics: maybe(o.graphics, str),
    preset: maybe(o.preset, str),
    chosen: maybe(o.chosen, str),
    keyChanges: list(o.keyChanges, what, bind),
    modKeys: list(o.modKeys, what, bind),
    keysChosen: maybe(o.keysChosen, (v) => flag(v, what)),
    keysNow: maybe(o.keysNow, (v) =>
      list(v, what, (row) => {
        const k = object(row, what)
        return { action: text(k.action, what), key: text(k.key, what), now: text(k.now, what) }
      }),
    ),
    hasServer: flag(o.hasServer, what),
  }
}
