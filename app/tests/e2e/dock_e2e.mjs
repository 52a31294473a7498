// The panel docks beside a stand-in launcher in the real program, under Xvfb with an EWMH window manager:
// it follows the launcher's moves, minimising, maximising and closing, comes back when its window is
// destroyed from outside, and tells the page each time through "panel://changed".
//
//   node dock_e2e.mjs <program as the tests drive it> <stand-in program> <screenshot.png>
import assert from 'node:assert/strict'
import { execFileSync, spawn } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { Driver, until, programEnv, programLog, testFolder } from './webdriver.mjs'
import { decodeXwd, rgbPng } from './xwd.mjs'

const [testProgram, childProgram, screenshotOut] = process.argv.slice(2).map((p) => path.resolve(p))
const root = testFolder('panel-dock-e2e-')
const env = programEnv(root, {
  // Blanks and capitals: the dock takes the name trimmed and lower-cased.
  DOCK_TARGET_PROCESS: '  Standin-Launcher ',
})
const logFile = programLog(env)
const readLog = () => (fs.existsSync(logFile) ? fs.readFileSync(logFile, 'utf8') : '')

// The stand-ins: the test's child program under the names the dock is told to follow, and another.
const launcherProgram = path.join(root, 'standin-launcher')
const otherProgram = path.join(root, 'other-program')
fs.copyFileSync(childProgram, launcherProgram)
fs.copyFileSync(childProgram, otherProgram)
fs.chmodSync(launcherProgram, 0o755)
fs.chmodSync(otherProgram, 0o755)

const run = (command, ...args) => execFileSync(command, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] })
const tryRun = (command, ...args) => {
  try {
    return run(command, ...args)
  } catch {
    return ''
  }
}
const windowsNamed = (name) => tryRun('xdotool', 'search', '--name', `^${name}$`).split('\n').filter(Boolean).map(Number)
const numbers = (text) => (text.split('=')[1] ?? '').split(',').map((v) => Number(v.trim())).filter((v) => !Number.isNaN(v))
function clientRect(id) {
  const info = tryRun('xwininfo', '-id', String(id))
  if (!info) return null
  const field = (name) => Number(info.match(new RegExp(`${name}:\\s+(-?\\d+)`))[1])
  const x = field('Absolute upper-left X')
  const y = field('Absolute upper-left Y')
  return { left: x, top: y, right: x + field('Width'), bottom: y + field('Height'), mapped: /Map State: IsViewable/.test(info) }
}
// The frame as the window manager draws it around the client.
function frameRect(id) {
  const client = clientRect(id)
  if (!client) return null
  const [l = 0, r = 0, t = 0, b = 0] = numbers(tryRun('xprop', '-id', String(id), '_NET_FRAME_EXTENTS'))
  return { left: client.left - l, top: client.top - t, right: client.right + r, bottom: client.bottom + b, mapped: client.mapped }
}
const property = (id, name) => tryRun('xprop', '-id', String(id), name)
const activeWindow = () => Number((tryRun('xprop', '-root', '_NET_ACTIVE_WINDOW').match(/# (0x[0-9a-f]+)/) ?? [])[1])
const workArea = () => {
  const [x, y, w, h] = numbers(run('xprop', '-root', '_NET_WORKAREA'))
  return { left: x, top: y, right: x + w, bottom: y + h }
}
const same = (a, b) => a && b && a.left === b.left && a.top === b.top && a.right === b.right && a.bottom === b.bottom
const show = (r) => (r ? `${r.left},${r.top} ${r.right - r.left}x${r.bottom - r.top}${r.mapped === false ? ' unmapped' : ''}` : 'none')

const children = []
function startWindow(program, title, x, y, w, h, stopFile) {
  const child = spawn(program, ['window', title, String(x), String(y), String(w), String(h), '-', stopFile, '240000'], {
    env,
    stdio: 'ignore',
  })
  children.push(child)
  return child
}

// The window manager, with its minimise animation off so that a minimised window goes at once.
const rcFile = path.join(root, 'openbox-rc.xml')
fs.writeFileSync(rcFile, fs.readFileSync('/etc/xdg/openbox/rc.xml', 'utf8').replace(/<animateIconify>yes</, '<animateIconify>no<'))
const openbox = spawn('openbox', ['--sm-disable', '--config-file', rcFile], { env, stdio: 'ignore' })
await until('the window manager', () => /window id # 0x/.test(tryRun('xprop', '-root', '_NET_SUPPORTING_WM_CHECK')), 60000)

const wrapper = path.join(root, 'start-program.sh')
fs.writeFileSync(wrapper, `#!/bin/sh\n"${testProgram}" "$@" &\necho $! > "${root}/pid"\nwait $!\necho $? > "${root}/exit-code"\n`, { mode: 0o755 })

const driver = await Driver.start(env)
const steps = []
const step = (text) => {
  steps.push(text)
  console.log(`ok ${steps.length} - ${text}`)
}

// The panel window's page among the session's windows: the one 420 pixels wide.
async function panelPage() {
  return until('the panel page', async () => {
    for (const handle of await driver.handles()) {
      await driver.switchTo(handle)
      const ready = await driver.execute('return document.readyState === "complete" && !!window.__panel && window.innerWidth').catch(() => 0)
      if (ready === 420) return handle
    }
    return null
  }, 60000, 200)
}
const call = (name, args) =>
  driver.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__panel.invoke(arguments[0], arguments[1]).then((value) => done({ value }), (error) => done({ error }))`,
    [name, args ?? {}],
  )

try {
  await driver.newSession({ 'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation'] } })
  const pid = Number(await until('the program to start', () => fs.existsSync(`${root}/pid`) && fs.readFileSync(`${root}/pid`, 'utf8')))
  // The session's own window would show through the gap beside the launcher: it goes out of the way.
  for (const handle of await driver.handles()) {
    await driver.switchTo(handle)
    await driver.request('POST', driver.s('/window/minimize'), {})
  }
  await until('the dock to watch', () => readLog().includes('dock: watching for a window of ["standin-launcher"]'), 60000)
  step('the dock watches for the stand-in named in DOCK_TARGET_PROCESS, trimmed and lower-cased')

  const launcherStop = path.join(root, 'launcher-stop')
  startWindow(launcherProgram, 'Stand-in launcher', 100, 100, 1000, 700, launcherStop)
  const launcher = await until('the stand-in launcher', () => windowsNamed('Stand-in launcher')[0], 60000)
  await until('the panel on screen', () => readLog().includes('dock: panel on screen'), 60000)
  const log = readLog()
  assert.match(log, /\[INFO\]\[panel_dock::follow\] dock: attached to 'Stand-in launcher' \(class 'ChildProgramWindow', process standin-launcher pid \d+, 1\d\d\dx\d+\), panel/)
  assert.match(log, /\[INFO\]\[panel_dock::follow\] dock: panel on screen \d+ ms after the launcher window was found/)
  step('panel.log holds the watching, attach and "panel on screen" records')

  // Beside the launcher's frame on its right, 8 pixels off, as tall as it, 420 wide.
  const panel = await until('the panel window', () => windowsNamed('Launcher side panel')[0], 60000)
  const frame = frameRect(launcher)
  assert.deepEqual([frame.left, frame.top], [100, 100], `launcher frame ${show(frame)}`)
  const beside = { left: frame.right + 8, top: frame.top, right: frame.right + 8 + 420, bottom: frame.bottom }
  await until(`the panel at ${show(beside)}`, () => {
    const r = frameRect(panel)
    return r.mapped && same(r, beside)
  }, 60000)
  assert.deepEqual(numbers(property(panel, '_NET_FRAME_EXTENTS')), [0, 0, 0, 0], 'frameless')
  assert.match(property(panel, '_NET_WM_STATE'), /_NET_WM_STATE_SKIP_TASKBAR/)
  assert.match(property(panel, '_NET_WM_WINDOW_TYPE'), /= _NET_WM_WINDOW_TYPE_UTILITY/)
  assert.equal(activeWindow(), launcher, 'the launcher stays active')
  step(`the panel is at ${show(beside)} beside the launcher frame ${show(frame)}: frameless, skip-taskbar, utility; the launcher stays active`)

  await panelPage()
  assert.equal((await call('panel_state')).value?.shown, true)
  const listening = await driver.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__dockSeen = [];
     window.__panel.listen('panel://changed', async () => {
       window.__dockSeen.push(await window.__panel.invoke('panel_state', {}));
     }).then(() => done(true), (e) => done(String(e)));`,
  )
  assert.equal(listening, true)
  step('on the panel page panel_state gives shown true')

  const seen = () => driver.execute('return window.__dockSeen')
  run('xdotool', 'windowminimize', String(launcher))
  await until('the panel to go with the minimised launcher', () => !clientRect(panel).mapped, 30000)
  await until('the page to hear of it', async () => (await seen()).some((s) => s.shown === false), 30000)
  run('wmctrl', '-i', '-a', `0x${launcher.toString(16)}`)
  await until('the panel back beside the restored launcher', () => same(frameRect(panel), beside) && clientRect(panel).mapped, 30000)
  await until('the page to hear of it', async () => {
    const all = await seen()
    return all.length >= 2 && all.at(-1).shown === true && all.at(-1).intro === false
  }, 30000)
  step('"panel://changed" came when the launcher was minimised (panel unmapped, shown false) and restored (shown, intro false)')

  // At the right edge of the screen there is no room on the right: the panel goes to the left.
  const work = workArea()
  const width = frame.right - frame.left
  const height = frame.bottom - frame.top
  run('wmctrl', '-i', '-r', `0x${launcher.toString(16)}`, '-e', `0,${work.right - width},100,1000,700`)
  await until('the launcher at the right edge', () => frameRect(launcher).right === work.right, 30000)
  const edge = frameRect(launcher)
  const left = { left: edge.left - 8 - 420, top: edge.top, right: edge.left - 8, bottom: edge.top + height }
  await until(`the panel at ${show(left)}`, () => same(frameRect(panel), left), 30000)
  step(`with the launcher at the right edge (${show(edge)}) the panel is at its left: ${show(left)}`)

  // Maximised: the narrow tab over the work area's right edge, centred, kept above.
  run('wmctrl', '-i', '-r', `0x${launcher.toString(16)}`, '-b', 'add,maximized_vert,maximized_horz')
  await until('the launcher maximised', () => /MAXIMIZED_HORZ/.test(property(launcher, '_NET_WM_STATE')), 30000)
  const full = frameRect(launcher)
  const top0 = Math.max(full.top, work.top)
  const room = Math.min(full.bottom, work.bottom) - top0
  const tabTop = top0 + Math.floor((room - 140) / 2)
  const tab = { left: Math.min(full.right, work.right) - 28, top: tabTop, right: Math.min(full.right, work.right), bottom: tabTop + 140 }
  await until(`the tab at ${show(tab)}`, () => same(frameRect(panel), tab) && clientRect(panel).mapped, 30000)
  assert.match(property(panel, '_NET_WM_STATE'), /_NET_WM_STATE_ABOVE/)
  const otherStop = path.join(root, 'other-stop')
  startWindow(otherProgram, 'Another program', 300, 200, 600, 400, otherStop)
  const other = await until('the other program', () => windowsNamed('Another program')[0], 30000)
  await until('the other program active', () => activeWindow() === other, 30000)
  await until('the tab hidden while another program is active', () => !clientRect(panel).mapped, 30000)
  run('wmctrl', '-i', '-a', `0x${launcher.toString(16)}`)
  await until('the tab back with the launcher active', () => same(frameRect(panel), tab) && clientRect(panel).mapped, 30000)
  fs.writeFileSync(otherStop, '')
  step(`maximised: the 28x140 tab at ${show(tab)}, hidden while another program is active, back when the launcher is`)

  run('wmctrl', '-i', '-r', `0x${launcher.toString(16)}`, '-b', 'remove,maximized_vert,maximized_horz')
  run('wmctrl', '-i', '-r', `0x${launcher.toString(16)}`, '-e', '0,100,100,1000,700')
  await until('the panel beside the launcher again', () => same(frameRect(panel), beside) && clientRect(panel).mapped, 30000)
  assert.doesNotMatch(property(panel, '_NET_WM_STATE'), /_NET_WM_STATE_ABOVE/)

  // The screen as a person sees it: the panel page beside the launcher with the gap between.
  const shot = decodeXwd(execFileSync('xwd', ['-root', '-silent'], { maxBuffer: 64 << 20 }))
  const png = rgbPng(shot)
  fs.writeFileSync(path.join(root, 'screen.png'), png)
  if (screenshotOut) fs.writeFileSync(screenshotOut, png)
  // Whatever the page paints, it fills the panel's rectangle exactly, with 8 pixels of the bare desktop
  // between the launcher's frame and the panel.
  const midY = Math.floor((frame.top + frame.bottom) / 2)
  const desktop = shot.pixel(beside.right + 20, midY).join()
  const launcherColour = shot.pixel(frame.left + 300, midY).join()
  assert.equal(launcherColour, [0xd8, 0xd4, 0xcc].join(), 'the launcher')
  let painted = 0
  let samples = 0
  for (let y = beside.top; y < beside.bottom; y += 4)
    for (let x = beside.left; x < beside.right; x += 4, samples++) {
      const colour = shot.pixel(x, y).join()
      painted += colour !== desktop && colour !== launcherColour
    }
  assert.ok(painted > samples * 0.9, `the page fills the panel: ${painted} of ${samples}`)
  for (const y of [beside.top + 2, midY, beside.bottom - 3]) {
    for (let x = frame.right; x < frame.right + 8; x++) assert.equal(shot.pixel(x, y).join(), desktop, `the gap at ${x},${y}`)
    assert.notEqual(shot.pixel(frame.right + 8, y).join(), desktop, `the panel's first column at ${y}`)
    assert.equal(shot.pixel(beside.right, y).join(), desktop, `past the panel's last column at ${y}`)
  }
  const page = shot.pixel(beside.left + 2, beside.bottom - 3).join()
  step(`screenshot ${shot.width}x${shot.height}: the panel page (rgb ${page}) beside the launcher with the 8 px gap`)

  // Destroyed from outside: the dock makes a new window beside the launcher.
  const closedAt = Date.now()
  run('xdotool', 'windowclose', String(panel))
  const reborn = await until('a new panel window', () => {
    const id = windowsNamed('Launcher side panel').find((w) => w !== panel)
    return id && same(frameRect(id), beside) && clientRect(id).mapped && id
  }, 60000, 50)
  const rebornMs = Date.now() - closedAt
  await panelPage()
  await until('the new page to say shown', async () => (await call('panel_state')).value?.shown === true, 30000)
  step(`the panel window destroyed from outside: a new one (0x${reborn.toString(16)}) beside the launcher after ${rebornMs} ms, shown true`)

  // The launcher closed: hidden at once, released 30 s later.
  fs.writeFileSync(launcherStop, '')
  await until('the panel hidden', () => readLog().includes('dock: launcher window is gone, panel hidden') && !clientRect(reborn)?.mapped, 30000, 50)
  const goneAt = Date.now()
  await until('the panel released', () => readLog().includes('dock: panel out of sight for 30 s, releasing its window') && windowsNamed('Launcher side panel').length === 0, 90000, 200)
  const releasedMs = Date.now() - goneAt
  assert.ok(releasedMs >= 25000, `released after ${releasedMs} ms`)
  step(`launcher closed: panel hidden at once, released ${(releasedMs / 1000).toFixed(1)} s later, each with its record`)

  process.kill(pid, 'SIGUSR1')
  const code = await until('the program to end', () => fs.existsSync(`${root}/exit-code`) && fs.readFileSync(`${root}/exit-code`, 'utf8').trim())
  assert.equal(code, '0')
  step('Quit ended the program with code 0')
} catch (error) {
  console.log(`not ok - ${error.message}`)
  console.log(readLog())
  throw error
} finally {
  await driver.stop()
  for (const child of children) child.kill()
  openbox.kill()
}
