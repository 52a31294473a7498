// The smoke field's CPU cost in the real program beside a stand-in launcher under openbox, against its
// fragment stage alone in a bare WebKitGTK window (the limit of a moving field) and against the program
// with no panel window (the idle program). Each span is the CPU time of the whole process tree (the
// program, its web and network processes) over wall time, as a share of one core.
//
//   node smoke_field.mjs <build folder> <built test page folder> [seconds per span]   (under an X server)
import { execFileSync, spawn } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { Driver, sleep, until } from '../app/tests/e2e/webdriver.mjs'
import { cpuSecondsBetween, cpuSnapshot, threadSecondsBetween, threadWakeups, tree } from './proc.mjs'

const [build, pageFolder, secondsArg = '20'] = process.argv.slice(2)
const seconds = Number(secondsArg)
const [WIDTH, HEIGHT] = [420, 640]
const program = path.resolve(build, 'app/panel')
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'smoke-field-bench-'))
const dir = (...names) => {
  const p = path.join(root, ...names)
  fs.mkdirSync(p, { recursive: true, mode: 0o700 })
  return p
}

const run = (command, ...args) => execFileSync(command, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] })
const tryRun = (...args) => {
  try {
    return run(...args)
  } catch {
    return ''
  }
}
const windowsNamed = (name) => tryRun('xdotool', 'search', '--name', `^${name}$`).split('\n').filter(Boolean).map(Number)
const mapped = (id) => /Map State: IsViewable/.test(tryRun('xwininfo', '-id', String(id)))
const height = (id) => Number(/Height:\s+(\d+)/.exec(tryRun('xwininfo', '-id', String(id)))?.[1] ?? 0)

// CPU share of the processes under a root over one span, after the page has settled; the share of each
// process (by name) is kept to show where it goes.
// The program's dock thread is kept apart as well: while a launcher runs it looks at the launcher's
// window every 100 ms, which the page cannot change, and it is as busy whether the panel moves or hides.
const parts = {}
const docks = {}
const dockWakeups = {}
async function cpuShare(pid, settleMs, span) {
  await sleep(settleMs)
  const pids = tree(pid)
  const before = cpuSnapshot(pids)
  const wakeupsBefore = threadWakeups(pids, 'dock')
  const start = Date.now()
  await sleep(seconds * 1000)
  const end = cpuSnapshot(pids)
  const after = cpuSecondsBetween(before, end)
  const wall = (Date.now() - start) / 1000
  docks[span] = threadSecondsBetween(before, end, 'dock') / wall
  dockWakeups[span] = (threadWakeups(pids, 'dock') - wakeupsBefore) / wall
  parts[span] = Object.fromEntries(Object.entries(after).map(([name, t]) => [name, t / wall]))
  return Object.values(parts[span]).reduce((a, b) => a + b, 0)
}

// A fresh set of folders for one start of the program: no site to reach and a server that refuses at
// once, so the panel shows its offline state and no network wait is measured.
function programEnv(name, calm) {
  const env = {
    ...process.env,
    HOME: dir(name, 'home'),
    XDG_RUNTIME_DIR: dir(name, 'run'),
    XDG_CONFIG_HOME: dir(name, 'config'),
    XDG_STATE_HOME: dir(name, 'state'),
    XDG_DATA_HOME: dir(name, 'data'),
    XDG_CACHE_HOME: dir(name, 'cache'),
    PANEL_CONFIG_DIR: dir(name, 'panel-config'),
    PANEL_GAME_DIR: dir(name, 'game'),
    PANEL_OWN_DIR: dir(name, 'own'),
    PANEL_SITE: 'http://127.0.0.1:9',
    NO_AT_BRIDGE: '1',
    DOCK_TARGET_PROCESS: 'standin-launcher',
  }
  delete env.GDK_SCALE
  fs.writeFileSync(path.join(env.PANEL_CONFIG_DIR, 'setup-offered'), '')
  fs.writeFileSync(path.join(env.PANEL_CONFIG_DIR, 'server.json'), JSON.stringify({
    address: '127.0.0.1:9',
    mapUrl: 'https://127.0.0.1:9/map',
    news: [{ title: 'Measured', date: '26.12.17', body: 'A panel under measurement.' }],
    pack: [],
  }))
  if (calm) {
    fs.mkdirSync(path.join(env.XDG_CONFIG_HOME, 'gtk-3.0'))
    fs.writeFileSync(path.join(env.XDG_CONFIG_HOME, 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-enable-animations=0\n')
  }
  return env
}

const launcherProgram = path.join(root, 'standin-launcher')
fs.copyFileSync(path.resolve(build, 'tests/support/child_program'), launcherProgram)
fs.chmodSync(launcherProgram, 0o755)
const rcFile = path.join(root, 'openbox-rc.xml')
fs.writeFileSync(rcFile, fs.readFileSync('/etc/xdg/openbox/rc.xml', 'utf8').replace(/<animateIconify>yes</, '<animateIconify>no<'))
const openbox = spawn('openbox', ['--sm-disable', '--config-file', rcFile], { env: programEnv('openbox'), stdio: 'ignore' })
await until('the window manager', () => /window id # 0x/.test(tryRun('xprop', '-root', '_NET_SUPPORTING_WM_CHECK')), 60000)

// The program, and with a launcher the panel beside it at the measured size.
async function startProgram(env, withLauncher) {
  const child = spawn(program, [], { env, stdio: 'ignore' })
  const stop = path.join(root, `stop-${child.pid}`)
  const launcher = withLauncher
    ? spawn(launcherProgram, ['window', 'Stand-in launcher', '100', '100', '1000', String(HEIGHT), '-', stop, '3600000'], { env, stdio: 'ignore' })
    : undefined
  let panel
  if (launcher) {
    const window = await until('the stand-in launcher', () => windowsNamed('Stand-in launcher')[0], 60000)
    panel = await until('the panel on screen', () => windowsNamed('Launcher side panel').find(mapped), 60000)
    await until(`a ${HEIGHT} px high panel`, () => {
      const off = HEIGHT - height(panel)
      if (off === 0) return true
      tryRun('wmctrl', '-i', '-r', `0x${window.toString(16)}`, '-e', `0,100,20,1000,${height(window) + off}`)
      return false
    }, 30000, 500)
  }
  return {
    pid: child.pid,
    launcher: launcher && windowsNamed('Stand-in launcher')[0],
    panel,
    async stop() {
      fs.writeFileSync(stop, '')
      launcher?.kill()
      child.kill()
      await until('the program to end', () => child.exitCode !== null || child.signalCode !== null, 30000)
    },
  }
}

// The bare stage in the peer window, its page as large as the panel's.
async function bareShare() {
  const home = dir('bare')
  const wrapper = path.join(home, 'start.sh')
  const peer = path.resolve(build, 'app/minimal_webview')
  fs.writeFileSync(wrapper, `#!/bin/sh\necho $$ > "${home}/pid"\nexec "${peer}" "${path.resolve(pageFolder)}" "$@"\n`, { mode: 0o755 })
  const env = { ...process.env, HOME: home, XDG_CACHE_HOME: home, XDG_DATA_HOME: home, XDG_CONFIG_HOME: home, NO_AT_BRIDGE: '1' }
  delete env.GDK_SCALE
  const driver = await Driver.start(env)
  try {
    await driver.newSession({ 'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation'] } })
    const pid = Number(fs.readFileSync(path.join(home, 'pid'), 'utf8'))
    for (let i = 0; i < 3; i++) {
      const [w, h] = await driver.execute('return [innerWidth, innerHeight]')
      const rect = await driver.request('GET', driver.s('/window/rect'))
      await driver.request('POST', driver.s('/window/rect'), { width: rect.width + WIDTH - w, height: rect.height + HEIGHT - h })
    }
    await driver.navigate('app://localhost/bare.html?run')
    const size = await driver.execute('return [innerWidth, innerHeight]')
    if (size.join('x') !== `${WIDTH}x${HEIGHT}`) throw new Error(`the bare page is ${size.join('x')}`)
    shares.bare = await cpuShare(pid, 3000, 'bare')
    // The floor of any page shown in this engine, and of one whose window is out of sight: the stage
    // drawn once.
    await driver.navigate('app://localhost/bare.html')
    shares.static = await cpuShare(pid, 3000, 'static')
    await driver.request('POST', driver.s('/window/minimize'), {})
    shares.minimised = await cpuShare(pid, 3000, 'minimised')
  } finally {
    await driver.stop()
  }
}

const shares = {}
try {
  await bareShare()

  const moving = await startProgram(programEnv('moving'), true)
  // The intro takes under 5 s, the field's bloom under 2 s: the span starts after both.
  shares.moving = await cpuShare(moving.pid, 8000, 'moving')
  run('xdotool', 'windowminimize', String(moving.launcher))
  await until('the panel hidden', () => !mapped(moving.panel), 30000)
  // The span starts once the engine has put the hidden page away, which it does once per hiding: its
  // last frames, then two or three collections of the heap the moving page filled, the last some 40 s
  // after the page went out of sight (measured here at 1, 13 and 37 s, about 25 ms each). A panel stays
  // hidden for as long as the game is played.
  shares.hidden = await cpuShare(moving.pid, 45000, 'hidden')
  await moving.stop()

  const still = await startProgram(programEnv('still', true), true)
  // A still page does nothing once drawn; the span starts after the engine has compiled the page's
  // script, which it does in the background for several seconds after the start.
  shares.still = await cpuShare(still.pid, 15000, 'still')
  await still.stop()

  const idle = await startProgram(programEnv('idle'), false)
  shares.idle = await cpuShare(idle.pid, 8000, 'idle')
  await idle.stop()
} finally {
  openbox.kill()
}
fs.rmSync(root, { recursive: true, force: true, maxRetries: 20 })

// Two decimals: a still or hidden panel costs tenths of a percent.
const pct = (v) => `${(v * 100).toFixed(2)}%`.padStart(7)
const where = (span) => Object.entries(parts[span]).filter(([, v]) => v >= 0.0001).map(([n, v]) => `${n} ${(v * 100).toFixed(2)}`).join(', ')
const row = (name, value, against, aim) => {
  const ratio = value / shares[against]
  const verdict = aim === undefined ? '' : ratio <= aim ? `within ${aim}x` : `OVER ${aim}x`
  console.log(`${name.padEnd(34)} ${pct(value)}  ${`${ratio.toFixed(2)}x ${against}`.padEnd(14)} ${verdict.padEnd(12)} (${where(name.split(' ').pop())})`)
}
console.log(`\nCPU as a share of one core over ${seconds} s, panel ${WIDTH}x${HEIGHT}`)
console.log(`${'the bare stage, moving (the limit)'.padEnd(34)} ${pct(shares.bare)}${''.padEnd(29)} (${where('bare')})`)
console.log(`${'the program, no panel window'.padEnd(34)} ${pct(shares.idle)}${''.padEnd(29)} (${where('idle')})`)
console.log(`${'the bare window, still'.padEnd(34)} ${pct(shares.static)}${''.padEnd(29)} (${where('static')})`)
console.log(`${'the bare window, minimised'.padEnd(34)} ${pct(shares.minimised)}${''.padEnd(29)} (${where('minimised')})`)
row('the panel shown and moving', shares.moving, 'bare', 1.25)
row('the panel shown and still', shares.still, 'idle', 1.1)
row('the panel hidden', shares.hidden, 'idle', 1.1)
console.log(`still against the bare window still: ${(shares.still / shares.static).toFixed(2)}x; hidden against it minimised: ${(shares.hidden / shares.minimised).toFixed(2)}x`)
const bare = (span) => shares[span] - docks[span]
console.log(`the dock thread: ${['moving', 'still', 'hidden', 'idle'].map((s) => `${s} ${pct(docks[s]).trim()} (${dockWakeups[s].toFixed(0)} wake-ups/s)`).join(', ')}`)
console.log(`without it: moving ${pct(bare('moving')).trim()} (${(bare('moving') / shares.bare).toFixed(2)}x the bare stage), ` +
  `still ${pct(bare('still')).trim()} (${(bare('still') / shares.static).toFixed(2)}x the bare window still), ` +
  `hidden ${pct(bare('hidden')).trim()} (${(bare('hidden') / shares.minimised).toFixed(2)}x the bare window minimised), idle ${pct(bare('idle')).trim()}`)
