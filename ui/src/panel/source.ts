// The panel's data layer: whether the panel is on screen and how many intros were asked for, and the data
// the panel shows, gathered from the native commands and events and merged into one record.
import {
  type ModsReport,
  readModsReport,
  readPanelInfo,
  readPanelState,
  readServerStatus,
  readSetupBrief,
  readUpdatePhase,
  readXrayReport,
} from '../native'
import { insideApp, invoke, subscribe } from '../shell'
import { type OpenKind, type PanelData, mergeXrayReports, previewPanelData, startData } from './data'

export const STATUS_POLL_MS = 20_000

export type PanelVisibility = { shown: boolean; intros: number }

type Listener = () => void

class Observable<T> {
  private listeners = new Set<Listener>()
  constructor(protected value: T) {}
  get current(): T {
    return this.value
  }
  listen = (listener: Listener): (() => void) => {
    this.listeners.add(listener)
    return () => this.listeners.delete(listener)
  }
  protected set(value: T) {
    this.value = value
    for (const listener of [...this.listeners]) listener()
  }
}

// A command whose answer is read by `read`: a malformed answer fails like the command itself.
function ask<T>(name: string, read: (value: unknown) => T): Promise<T> {
  try {
    return invoke(name).then(read)
  } catch (error) {
    return Promise.reject(error)
  }
}

// Whether two answers of the commands (plain data, as JSON gives it) hold the same.
function sameData(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false
  if (Array.isArray(a) !== Array.isArray(b)) return false
  const keys = Object.keys(a)
  if (keys.length !== Object.keys(b).length) return false
  return keys.every(
    (key) => Object.hasOwn(b, key) && sameData((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key]),
  )
}

// Requests of one field numbered as they start; only the newest one started may set the field, so two
// answers that cross never leave the older one in place.
class Newest {
  private last = 0
  start(): number {
    return ++this.last
  }
  isNewest(ticket: number): boolean {
    return ticket === this.last
  }
}

export class PanelVisibilityTracker extends Observable<PanelVisibility> {
  private alive = true
  private stop: (() => void) | undefined
  private asks = new Newest()

  constructor() {
    super(insideApp() ? { shown: false, intros: 0 } : { shown: true, intros: 1 })
  }

  start(): void {
    if (!insideApp()) return
    this.stop = subscribe('panel://changed', () => this.ask(), () => this.ask())
  }

  dispose(): void {
    this.alive = false
    this.stop?.()
  }

  private ask(): void {
    const ticket = this.asks.start()
    ask('panel_state', readPanelState).then(
      (answer) => {
        if (!this.alive) return
        // Reading the intro flag clears it natively, so every answer's intro counts; whether the panel
        // is shown is taken only from the newest ask.
        const shown = this.asks.isNewest(ticket) ? answer.shown : this.value.shown
        const intros = this.value.intros + (answer.intro ? 1 : 0)
        if (shown !== this.value.shown || intros !== this.value.intros) this.set({ shown, intros })
      },
      (error) => {
        if (!this.alive) return
        console.error('host: could not read the panel state', error)
        this.set({ shown: true, intros: Math.max(1, this.value.intros) })
      },
    )
  }
}

export class PanelDataSource extends Observable<PanelData> {
  private alive = true
  private readonly inside = insideApp()
  private stops: (() => void)[] = []
  private active = false
  private intros = 0
  private config = 0
  // What the last reaction saw, to tell which inputs changed.
  private seen = { active: false, intros: 0, config: 0 }
  private poll: { timer: ReturnType<typeof setInterval>; id: number } | undefined
  private pollCount = 0
  private statusAsks = new Newest()
  private modsAsks = new Newest()
  private setupAsks = new Newest()
  private infoAsks = new Newest()
  private shownRound = 0

  constructor(search: string = typeof window === 'undefined' ? '' : window.location.search) {
    super(insideApp() ? { ...startData } : previewPanelData(search))
  }

  start(): void {
    if (!this.inside) return
    this.stops.push(
      subscribe('config://changed', () => {
        this.config += 1
        this.react()
      }),
      subscribe('setup://changed', () => {
        this.askSetup(undefined)
        this.askMods()
      }),
      subscribe<unknown>(
        'update://changed',
        (event) => this.takeUpdate(event.payload),
        () => {
          ask('update_state', readUpdatePhase).then(
            (phase) => this.takeUpdate(phase),
            (error) => this.alive && console.error('update: could not be asked', error),
          )
        },
      ),
    )
  }

  setInputs(active: boolean, intros: number): void {
    this.active = active
    this.intros = intros
    if (this.inside) this.react()
  }

  dispose(): void {
    this.alive = false
    this.stopPoll()
    for (const stop of this.stops) stop()
    this.stops = []
  }

  verify = (): Promise<void> => {
    if (!this.inside) return Promise.resolve()
    return this.askMods()
  }

  open = (kind: OpenKind): void => {
    if (!this.inside) {
      console.info(`open: ${kind}`)
      return
    }
    const command = { mods: 'open_mods_folder', map: 'open_map', setup: 'open_setup' }[kind]
    ask(command, (v) => v).catch((error) => console.error(`open ${kind}:`, error))
  }

  // An answer that changes nothing held is not passed on: a poll that finds the server as it was draws
  // nothing again.
  private merge(change: Partial<PanelData>): void {
    if (!this.alive) return
    const held = this.value as Record<string, unknown>
    if (Object.entries(change).every(([key, value]) => sameData(held[key], value))) return
    this.set({ ...this.value, ...change })
  }

  private takeUpdate(payload: unknown): void {
    if (!this.alive) return
    if (typeof payload === 'string') this.merge({ update: payload })
    else console.error('update: could not be asked', 'the phase is not a text')
  }

  private react(): void {
    const { active, intros, config } = this
    const was = this.seen
    this.seen = { active, intros, config }
    if (!this.alive) return

    if (active && (!was.active || config !== was.config)) this.startPoll()
    else if (!active && was.active) this.stopPoll()

    if (active && (!was.active || intros !== was.intros)) {
      this.shownRound += 1
      this.askSetup(this.shownRound)
      ask('server_listed', (v) => v).catch(
        (error) => this.alive && console.error('server: the list could not be tended', error),
      )
      ask('xray_check', readXrayReport).then(
        (answer) => this.merge({ xray: mergeXrayReports(this.value.xray, answer) }),
        (error) => this.alive && console.error('packs: could not be checked', error),
      )
    }

    if (intros > 0 && (intros !== was.intros || config !== was.config)) {
      const ticket = this.infoAsks.start()
      ask('panel_info', readPanelInfo).then(
        (info) => {
          if (this.infoAsks.isNewest(ticket))
            this.merge({ news: info.news, hasMap: info.hasMap, appVersion: info.version })
        },
        (error) => this.alive && console.error('info: could not be read', error),
      )
      this.askMods()
    }
  }

  // `round` is the shown round that started the ask, or none for a setup change; an answer to a round
  // that has since ended (the panel hidden, or a new intro) is dropped.
  private askSetup(round: number | undefined): void {
    const ticket = this.setupAsks.start()
    ask('setup_brief', readSetupBrief).then(
      (brief) => {
        if (!this.setupAsks.isNewest(ticket)) return
        if (round !== undefined && (round !== this.shownRound || !this.active)) return
        this.merge({ setup: brief })
      },
      (error) => this.alive && console.error('setup: could not be asked', error),
    )
  }

  private askMods(): Promise<void> {
    const ticket = this.modsAsks.start()
    return ask('mods_report', readModsReport).then(
      (report: ModsReport) => {
        if (this.modsAsks.isNewest(ticket)) this.merge({ mods: report })
      },
      (error) => {
        if (this.alive) console.error('mods: could not be read', error)
      },
    )
  }

  private startPoll(): void {
    this.stopPoll()
    const id = ++this.pollCount
    const tick = () => {
      const ticket = this.statusAsks.start()
      const current = () => this.alive && this.poll?.id === id && this.statusAsks.isNewest(ticket)
      ask('server_status', readServerStatus).then(
        (status) => {
          if (!current()) return
          if (status.state === 'online') {
            const { players, pingMs, version, names } = status
            this.merge({
              status: { state: 'online', players, pingMs, version },
              players: names.map((name) => ({ name })),
            })
          } else this.merge({ status: { state: status.state }, players: [] })
        },
        (error) => {
          if (!current()) return
          console.error('server: could not be asked', error)
          this.merge({ status: { state: 'offline' }, players: [] })
        },
      )
    }
    this.poll = { timer: setInterval(tick, STATUS_POLL_MS), id }
    tick()
  }

  private stopPoll(): void {
    if (this.poll) clearInterval(this.poll.timer)
    this.poll = undefined
  }
}
