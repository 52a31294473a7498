// The setup view's state and the operations on it, one per page. Inside the app everything goes through
// the native commands; outside it the preview status changes by hand and runs play by themselves.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { type SetupProgress, type SetupView, readSetupView } from '../native'
import { insideApp, invoke, subscribe } from '../shell'
import { applyProgress, failureText, initialSteps, isEmpty, markStopped, setupBlocker, type StepRow } from './model'
import { PREVIEW_FAILURE, PREVIEW_STEP_MS, previewEvents, previewSetupView } from './preview'

export type Phase = 'idle' | 'running' | 'done'

export type SetupQuery = {
  from: 'install' | 'update' | undefined
  // Preview switches, read outside the app only.
  setup: string | null
  failRun: boolean
}

export function readSetupQuery(search: string): SetupQuery {
  const q = new URLSearchParams(search)
  const from = q.get('from')
  return {
    from: from === 'install' || from === 'update' ? from : undefined,
    setup: q.get('setup'),
    failRun: q.get('run') === 'fail',
  }
}

export type SetupController = {
  view: SetupView | undefined
  phase: Phase
  steps: readonly StepRow[]
  error: string | undefined
  applying: boolean
  added: boolean
  // The keys screen opens first after the installer, until a status says there is nothing to compare.
  keysIntro: boolean
  endKeysIntro(): void
  run(preset: string | null, gameKeys?: boolean): void
  applyPreset(preset: string): void
  resetPreset(): void
  takeKeys(): void
  openLauncher(): void
  close(): void
  launch(): void
}

export const POLL_MS = 1500
// The download reports come once per pack file, hundreds in a few seconds: the rows take every one at
// once, but the page draws them at most this often. A report that starts or ends a step is drawn at
// once. The bar eases over 0.6 s between values anyway.
export const PROGRESS_DRAW_MS = 100

// Starts a command; a bridge that throws instead of rejecting counts as a failure all the same.
function call(name: string, args?: Record<string, unknown>): Promise<unknown> {
  try {
    return invoke(name, args)
  } catch (failure) {
    return Promise.reject(failure)
  }
}

// A status of the wrong shape counts as the command's failure, so a drifting host never blanks the page.
const callForStatus = (name: string, args?: Record<string, unknown>) => call(name, args).then(readSetupView)

export function useSetupController(query: SetupQuery): SetupController {
  const [inside] = useState(insideApp)
  const [view, setView] = useState<SetupView | undefined>(() =>
    inside ? undefined : previewSetupView(query.setup),
  )
  const [phase, setPhase] = useState<Phase>('idle')
  const [steps, drawSteps] = useState<readonly StepRow[]>(initialSteps)
  const [error, setError] = useState<string>()
  const [applying, setApplying] = useState(false)
  const [added, setAdded] = useState(true)
  const [keysIntro, setKeysIntro] = useState(query.from === 'install')

  const alive = useRef(false)
  useEffect(() => {
    alive.current = true
    return () => {
      alive.current = false
    }
  }, [])

  const viewRef = useRef(view)
  viewRef.current = view

  // The rows as the reports left them, ahead of what is drawn while a draw waits.
  const rows = useRef<readonly StepRow[]>(initialSteps)
  const draw = useRef<ReturnType<typeof setTimeout>>(undefined)
  const drawNow = useCallback(() => {
    if (draw.current !== undefined) clearTimeout(draw.current)
    draw.current = undefined
    drawSteps(rows.current)
  }, [])
  const setSteps = useCallback(
    (next: readonly StepRow[] | ((rows: readonly StepRow[]) => readonly StepRow[])) => {
      rows.current = typeof next === 'function' ? next(rows.current) : next
      drawNow()
    },
    [drawNow],
  )
  const takeProgress = useCallback(
    (event: SetupProgress) => {
      rows.current = applyProgress(rows.current, event)
      if (event.state !== 'file') drawNow()
      else if (draw.current === undefined) draw.current = setTimeout(drawNow, PROGRESS_DRAW_MS)
    },
    [drawNow],
  )
  useEffect(
    () => () => {
      if (draw.current !== undefined) clearTimeout(draw.current)
    },
    [],
  )

  // Answers come in any order. Each status carries the number of the moment it was read: a
  // setup_state is read after it starts, a changing command's answer when the command ends. The view
  // takes a status only when it was read later than the one it shows.
  const moment = useRef(0)
  const shown = useRef(0)
  const reading = useRef(0)
  const take = useCallback((readAt: number, status: SetupView) => {
    if (!alive.current || readAt <= shown.current) return
    shown.current = readAt
    setView(status)
  }, [])
  const takeAnswer = useCallback((status: SetupView) => take(++moment.current, status), [take])

  const askState = useCallback(() => {
    const readAt = ++moment.current
    reading.current++
    callForStatus('setup_state')
      .then(
        (status) => take(readAt, status),
        (failure) => {
          if (alive.current) console.error('setup: the state could not be read', failure)
        },
      )
      .finally(() => reading.current--)
  }, [take])

  // The preview run's timers, stopped with the view.
  const timers = useRef<ReturnType<typeof setTimeout>[]>([])
  useEffect(
    () => () => {
      for (const t of timers.current) clearTimeout(t)
    },
    [],
  )

  const playPreview = useCallback(
    (preset: string | null) => {
      const events = previewEvents(preset, query.failRun)
      events.forEach((event, i) => {
        timers.current.push(setTimeout(() => takeProgress(event), (i + 1) * PREVIEW_STEP_MS))
      })
      const end = () => {
        if (query.failRun) {
          setSteps(markStopped)
          setError(PREVIEW_FAILURE)
          setPhase('idle')
        } else {
          setView((v) => v && { ...v, ready: true, wasSetUp: true, missingFiles: 0, preset, chosen: preset })
          setPhase('done')
        }
      }
      timers.current.push(setTimeout(end, (events.length + 1) * PREVIEW_STEP_MS))
    },
    [query.failRun, setSteps, takeProgress],
  )

  const run = useCallback(
    (preset: string | null, gameKeys = false) => {
      setError(undefined)
      setSteps(initialSteps)
      setPhase('running')
      setAdded(viewRef.current?.launcherMustClose ?? true)
      if (!inside) {
        playPreview(preset)
        return
      }
      callForStatus('setup_run', { preset, gameKeys }).then(
        (status) => {
          if (!alive.current) return
          drawNow()
          takeAnswer(status)
          setPhase('done')
        },
        (failure) => {
          if (!alive.current) return
          setSteps(markStopped)
          setError(failureText(failure))
          setPhase('idle')
          askState()
        },
      )
    },
    [inside, playPreview, takeAnswer, askState, setSteps, drawNow],
  )

  const change = useCallback(
    (name: string, args: Record<string, unknown> | undefined, byHand: (v: SetupView) => SetupView) => {
      setError(undefined)
      if (!inside) {
        setView((v) => v && byHand(v))
        return
      }
      setApplying(true)
      callForStatus(name, args)
        .then(takeAnswer, (failure) => {
          if (alive.current) setError(failureText(failure))
        })
        .finally(() => {
          if (alive.current) setApplying(false)
        })
    },
    [inside, takeAnswer],
  )

  const applyPreset = useCallback(
    (preset: string) => change('preset_apply', { preset }, (v) => ({ ...v, preset, chosen: preset })),
    [change],
  )
  const resetPreset = useCallback(
    () => change('preset_reset', undefined, (v) => ({ ...v, preset: null, chosen: null })),
    [change],
  )
  const takeKeys = useCallback(
    () =>
      change('keys_take', undefined, (v) => ({
        ...v,
        keysChosen: true,
        keysNow: v.keysNow && v.keysNow.map((k) => ({ ...k, now: k.key })),
      })),
    [change],
  )

  const openLauncher = useCallback(() => {
    if (!inside) return console.log('open: the launcher')
    call('open_launcher').catch((failure) => {
      if (alive.current) setError(failureText(failure))
    })
  }, [inside])

  const closeWindow = useCallback(() => {
    call('close_setup').catch((failure) => console.error('setup: could not close', failure))
  }, [])

  const close = useCallback(() => {
    if (!inside) return console.log('close: the setup window')
    closeWindow()
  }, [inside, closeWindow])

  const launch = useCallback(() => {
    if (!inside) return console.log('open: the launcher, then close the setup window')
    call('open_launcher').then(closeWindow, (failure) => {
      if (alive.current) setError(failureText(failure))
    })
  }, [inside, closeWindow])

  // Asked at the start and on every focus of the window; the run's steps come as events.
  useEffect(() => {
    if (!inside) return
    askState()
    const stop = subscribe<SetupProgress>('setup://progress', (event) => takeProgress(event.payload))
    window.addEventListener('focus', askState)
    return () => {
      stop()
      window.removeEventListener('focus', askState)
    }
  }, [inside, askState, takeProgress])

  // Asked again every 1.5 s while no status could be read yet, and while idle with a blocker or
  // another caller's work to wait out. A tick is skipped while a reading still runs: each one hashes
  // the pack's files.
  const waiting =
    view === undefined || (phase === 'idle' && (view.working || setupBlocker(view) !== undefined))
  const polling = inside && waiting
  useEffect(() => {
    if (!polling) return
    const timer = setInterval(() => {
      if (reading.current === 0) askState()
    }, POLL_MS)
    return () => clearInterval(timer)
  }, [polling, askState])

  // After an app update the mods update runs by itself, once in the page's life. The flag is set
  // before the run starts, so a second render or a repeated effect cannot start another.
  const autoRan = useRef(false)
  useEffect(() => {
    if (query.from !== 'update' || autoRan.current || phase !== 'idle' || view === undefined) return
    if (!isEmpty(view.problem) || view.working || !view.wasSetUp || !view.update || view.ready) return
    if (setupBlocker(view) !== undefined) return
    autoRan.current = true
    run(null, view.keysChosen ?? false)
  })

  useEffect(() => {
    if (view !== undefined && (!view.wasSetUp || !view.keysNow)) setKeysIntro(false)
  }, [view])
  const endKeysIntro = useCallback(() => setKeysIntro(false), [])

  return useMemo(
    () => ({
      view,
      phase,
      steps,
      error,
      applying,
      added,
      keysIntro,
      endKeysIntro,
      run,
      applyPreset,
      resetPreset,
      takeKeys,
      openLauncher,
      close,
      launch,
    }),
    [view, phase, steps, error, applying, added, keysIntro, endKeysIntro, run, applyPreset, resetPreset, takeKeys, openLauncher, close, launch],
  )
}
