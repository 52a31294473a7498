// A stand-in for the host's bridge, placed on the page before its scripts run: the native side's panel
// state, scripted answers per command (or held until the test releases them), every call recorded, and
// events fired by hand.
export function fakeBridge(initial) {
  const answers = { ...initial.answers }
  const native = { shown: initial.shown ?? true, intro: initial.intro ?? true }
  const handlers = {}
  const held = {}
  window.__calls = []
  window.__pwned = undefined
  window.__native = native
  window.__answers = answers
  window.__hold = new Set(initial.hold ?? [])
  const reply = (name) => {
    if (name === 'panel_state') {
      const state = { shown: native.shown, intro: native.intro }
      native.intro = false
      return Promise.resolve(state)
    }
    const answer = answers[name]
    if (answer && typeof answer === 'object' && 'fail' in answer) return Promise.reject(answer.fail)
    return Promise.resolve(answer === undefined ? null : JSON.parse(JSON.stringify(answer)))
  }
  window.__panel = {
    invoke(name) {
      window.__calls.push(name)
      if (window.__hold.has(name)) {
        return new Promise((resolve) => (held[name] ??= []).push(resolve))
      }
      return reply(name)
    },
    listen(name, handler) {
      ;(handlers[name] ??= new Set()).add(handler)
      return Promise.resolve(() => handlers[name].delete(handler))
    },
  }
  window.__fire = (name, payload = null) => {
    for (const h of handlers[name] ?? []) h({ payload })
  }
  window.__release = (name) => {
    window.__hold.delete(name)
    for (const resolve of held[name] ?? []) resolve(reply(name))
    held[name] = []
  }
  window.__show = (shown, intro = false) => {
    native.shown = shown
    native.intro = intro
    window.__fire('panel://changed')
  }
}

export const report = (change = {}) => ({
  installation: { name: 'Fabric 26.3', loader: 'Fabric', gameVersion: '26.3' },
  folder: true,
  mods: [],
  pack: { total: 0, present: 0, missing: [], disabled: [], different: [] },
  problems: [],
  ...change,
})

export const answersFor = (change = {}) => ({
  server_status: { state: 'online', players: 3, names: ['Ashen', 'Vesper', 'Morrow'], version: 'Paper 26.3', pingMs: 24 },
  panel_info: { news: [], hasMap: true, hasServer: true, version: '1.0.1' },
  mods_report: report(),
  setup_brief: { ready: true, wasSetUp: true, update: false, launcherFound: true },
  xray_check: { switchedOff: [], waiting: [] },
  server_listed: true,
  update_state: 'current',
  open_map: null,
  open_mods_folder: null,
  open_setup: null,
  ...change,
})
