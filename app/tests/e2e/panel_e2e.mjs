// The panel page in the real program, docked beside a stand-in launcher under Xvfb: everything it shows
// comes from the real commands over real peers on loopback (a game status server, the site's server
// file, a launcher profile with mods and an X-ray pack), and it follows the server, the site, the mods
// folder and the dock as they change. With a folder as its last argument it keeps the page's pictures.
//
//   node panel_e2e.mjs <program as the tests drive it> <stand-in program> [folder for screenshots]
import assert from 'node:assert/strict'
import { execFileSync, spawn } from 'node:child_process'
import fs from 'node:fs'
import http from 'node:http'
import net from 'node:net'
import path from 'node:path'
import { spills } from '../../../ui/browser/spills.mjs'
import { Driver, sleep, until, programEnv, programLog, subfolder, testFolder } from './webdriver.mjs'
import { decodeXwd, rgbPng } from './xwd.mjs'
import { rgbaPng, zip } from './zip.mjs'

const [testProgram, childProgram, shotsFolder] = process.argv.slice(2).map((p) => path.resolve(p))
const root = testFolder('panel-page-e2e-')
const write = (file, bytes) => {
  fs.mkdirSync(path.dirname(file), { recursive: true })
  fs.writeFileSync(file, bytes)
}

// The game's status protocol, server side, counting connections; while `slow` it keeps its answer back.
function varint(value) {
  const out = []
  let v = value >>> 0
  while (v >= 0x80) {
    out.push((v & 0x7f) | 0x80)
    v >>>= 7
  }
  out.push(v)
  return Buffer.from(out)
}
function readVarint(bytes, at) {
  let value = 0
  for (let i = 0; i < 5 && at + i < bytes.length; i++) {
    value |= (bytes[at + i] & 0x7f) << (7 * i)
    if (!(bytes[at + i] & 0x80)) return { value, next: at + i + 1 }
  }
  return null
}
const frame = (packet) => Buffer.concat([varint(packet.length), packet])
const status = { connections: 0, slow: true, waiting: [] }
const statusText = JSON.stringify({
  version: { name: 'Paper 26.3', protocol: 769 },
  players: { online: 12, max: 50, sample: [{ name: 'Ashen', id: '0' }, { name: 'Vesper', id: '1' }, { name: 'Morrow', id: '2' }] },
  description: { text: 'Welcome' },
})
const statusServer = net.createServer((socket) => {
  status.connections++
  let buffer = Buffer.alloc(0)
  let packets = 0
  socket.on('error', () => {})
  socket.on('data', (chunk) => {
    buffer = Buffer.concat([buffer, chunk])
    for (;;) {
      const length = readVarint(buffer, 0)
      if (!length || buffer.length < length.next + length.value) return
      const packet = buffer.subarray(length.next, length.next + length.value)
      buffer = buffer.subarray(length.next + length.value)
      packets++
      if (packets === 2) {
        const text = Buffer.from(statusText, 'utf8')
        const answer = () => socket.write(frame(Buffer.concat([varint(0), varint(text.length), text])))
        if (status.slow) status.waiting.push(answer)
        else answer()
      } else if (packets > 2) socket.end(frame(packet))
    }
  })
})
await new Promise((r) => statusServer.listen(0, '127.0.0.1', r))
const statusPort = statusServer.address().port

// The site: its server file is held back until the test lets it go, then a newer one is given.
const serverFile = (news) =>
  JSON.stringify({
    address: `127.0.0.1:${statusPort}`,
    mapUrl: 'https://127.0.0.1:9/map',
    news,
    pack: [
      { id: 'sodium', name: 'Sodium', version: '0.7.2' },
      { id: 'iris', name: 'Iris Shaders', version: '1.9.1' },
    ],
  })
const site = { held: [], failed: 0, file: serverFile([{ title: 'Fresh from the site', date: '26.12.17', body: 'Taken while the panel was open.' }]) }
const siteServer = http.createServer((req, res) => {
  if (site.failing) {
    site.failed++
    res.statusCode = 500
    res.end('down for maintenance')
    return
  }
  const answer = () => {
    res.setHeader('content-type', 'application/json')
    res.end(site.file)
  }
  if (site.hold) site.held.push(answer)
  else answer()
})
site.hold = true
await new Promise((r) => siteServer.listen(0, '127.0.0.1', r))

const env = programEnv(root, {
  PANEL_SITE: `http://127.0.0.1:${siteServer.address().port}`,
  DOCK_TARGET_PROCESS: 'standin-launcher',
})
// Past the first start's offer, so that the setup window opens only from the panel.
fs.writeFileSync(path.join(env.PANEL_CONFIG_DIR, 'setup-offered'), '')
const logFile = programLog(env)
const readLog = () => (fs.existsSync(logFile) ? fs.readFileSync(logFile, 'utf8') : '')

// The kept server file, older than the site's.
write(path.join(env.PANEL_CONFIG_DIR, 'server.json'), serverFile([{ title: 'Kept from last time', date: '26.12.01', body: 'The kept news.' }]))
// A Fabric installation whose Iris lacks the Fabric API, with an X-ray pack among its resource packs.
const profileDir = subfolder(root, 'profile')
write(
  path.join(env.PANEL_GAME_DIR, 'launcher_profiles.json'),
  JSON.stringify({
    profiles: {
      fabric: { name: 'Fabric 26.3', lastVersionId: 'fabric-loader-0.17.2-26.3', lastUsed: '2026-12-01T10:00:00.000Z', gameDir: profileDir, type: 'custom' },
    },
  }),
)
const fabric = (meta) => JSON.stringify({ schemaVersion: 1, environment: '*', ...meta })
const mods = path.join(profileDir, 'mods')
write(path.join(mods, 'sodium-0.7.2.jar'), zip([['fabric.mod.json', fabric({ id: 'sodium', name: 'Sodium', version: '0.7.2' })]]))
write(
  path.join(mods, 'iris-1.9.1.jar'),
  zip([['fabric.mod.json', fabric({ id: 'iris', name: 'Iris Shaders', version: '1.9.1', depends: { sodium: '>=0.7.0', 'fabric-api': '>=0.130.0' } })]]),
)
const clear = rgbaPng(16, 16, 0)
const textures = 'assets/minecraft/textures/block/'
write(
  path.join(profileDir, 'resourcepacks', 'Clear Caves.zip'),
  zip([
    ['pack.mcmeta', JSON.stringify({ pack: { pack_format: 46, description: 'See the ores' } })],
    [textures + 'stone.png', clear],
    [textures + 'deepslate.png', clear],
    [textures + 'deepslate_top.png', clear],
  ]),
)

const run = (command, ...args) => execFileSync(command, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] })
const tryRun = (command, ...args) => {
  try {
    return run(command, ...args)
  } catch {
    return ''
  }
}
const windowsNamed = (name) => tryRun('xdotool', 'search', '--name', `^${name}$`).split('\n').filter(Boolean).map(Number)
const mapped = (id) => /Map State: IsViewable/.test(tryRun('xwininfo', '-id', String(id)))

const launcherProgram = path.join(root, 'standin-launcher')
fs.copyFileSync(childProgram, launcherProgram)
fs.chmodSync(launcherProgram, 0o755)
const children = []
const rcFile = path.join(root, 'openbox-rc.xml')
fs.writeFileSync(rcFile, fs.readFileSync('/etc/xdg/openbox/rc.xml', 'utf8').replace(/<animateIconify>yes</, '<animateIconify>no<'))
const openbox = spawn('openbox', ['--sm-disable', '--config-file', rcFile], { env, stdio: 'ignore' })
await until('the window manager', () => /window id # 0x/.test(tryRun('xprop', '-root', '_NET_SUPPORTING_WM_CHECK')), 60000)

const wrapper = path.join(root, 'start-program.sh')
fs.writeFileSync(wrapper, `#!/bin/sh\n"${testProgram}" "$@" &\necho $! > "${root}/pid"\nwait $!\necho $? > "${root}/exit-code"\n`, { mode: 0o755 })

let driver
const steps = []
const step = (text) => {
  steps.push(text)
  console.log(`ok ${steps.length} - ${text}`)
}

// The program under a new WebKitWebDriver session. The session's own window shows the app's page too;
// as a panel page it would read, and so take, the panel's intro request. It shows the setup page
// instead, and goes out of the way.
async function startProgram(programEnv) {
  for (const file of ['pid', 'exit-code']) fs.rmSync(path.join(root, file), { force: true })
  driver = await Driver.start(programEnv)
  await driver.newSession({ 'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation'] } })
  const pid = Number(await until('the program to start', () => fs.existsSync(`${root}/pid`) && fs.readFileSync(`${root}/pid`, 'utf8')))
  for (const handle of await driver.handles()) {
    await driver.switchTo(handle)
    if (!(await driver.url()).includes('screen=setup')) await driver.navigate('app://localhost/index.html?screen=setup')
    await driver.request('POST', driver.s('/window/minimize'), {})
  }
  return pid
}
// The tray's "Quit", as the test program takes it from SIGUSR1.
async function quitProgram(pid) {
  process.kill(pid, 'SIGUSR1')
  const code = await until('the program to end', () => fs.existsSync(`${root}/exit-code`) && fs.readFileSync(`${root}/exit-code`, 'utf8').trim())
  assert.equal(code, '0')
  await driver.stop()
  driver = undefined
}

async function panelPage(width = 420) {
  return until('the panel page', async () => {
    for (const handle of await driver.handles()) {
      await driver.switchTo(handle)
      const ready = await driver.execute('return document.readyState === "complete" && !location.search.includes("screen=setup") && window.innerWidth').catch(() => 0)
      if (ready === width) return handle
    }
    return null
  }, 60000, 200)
}
const text = (selector) => driver.execute('const e = document.querySelector(arguments[0]); return e ? e.textContent : null', [selector])
const texts = (selector) => driver.execute('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)', [selector])
const click = (selector, label) =>
  driver.execute(
    'const e = [...document.querySelectorAll(arguments[0])].find((b) => !arguments[1] || b.textContent === arguments[1]); e.click(); return !!e',
    [selector, label ?? null],
  )
// Every text that the elements a selector names have shown, in order, from now on: a state that lasts
// only while an answer is under way is seen however short it is.
const recordTexts = (selectors) =>
  driver.execute(`
    const seen = (window.__seen = Object.fromEntries(arguments[0].map((s) => [s, []])))
    const note = () => {
      for (const [s, list] of Object.entries(seen)) {
        const e = document.querySelector(s)
        if (e && list[list.length - 1] !== e.textContent) list.push(e.textContent)
      }
    }
    new MutationObserver(note).observe(document, { subtree: true, childList: true, characterData: true })
    note()`, [selectors])
const recorded = (selector) => driver.execute('return window.__seen[arguments[0]]', [selector])
// The panel as laid out in the program's engine with the faces this machine has: no one-line item wraps
// or spills and nothing leaves the window; and, with a folder given, the window as the screen shows it.
// The screen catches up with a new size some frames after the page has drawn it, so pictures are taken
// two frames apart until two agree; a moving field never agrees, and the fifth is kept.
const shot = async (name) => {
  assert.deepEqual(await driver.execute(`return (${spills})()`), [], name)
  if (!shotsFolder) return
  const id = windowsNamed('Launcher side panel')[0]
  let last
  for (let i = 0; i < 5; i++) {
    await driver.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()))')
    const bytes = execFileSync('xwd', ['-id', String(id), '-silent'], { maxBuffer: 256 << 20 })
    if (last?.equals(bytes)) break
    last = bytes
  }
  fs.mkdirSync(shotsFolder, { recursive: true })
  fs.writeFileSync(path.join(shotsFolder, name), rgbPng(decodeXwd(last)))
}
const shownFigure = () => driver.execute('return /\\/assets\\/([a-z]+)-/.exec(document.querySelector(".figure").getAttribute("src"))[1]')

let launcher
const launcherStop = path.join(root, 'launcher-stop')
const startLauncher = async (programEnv) => {
  children.push(spawn(launcherProgram, ['window', 'Stand-in launcher', '100', '100', '1000', '640', '-', launcherStop, '600000'], { env: programEnv, stdio: 'ignore' }))
  launcher = await until('the stand-in launcher', () => windowsNamed('Stand-in launcher')[0], 60000)
}
const launcherAt = (x, y, w, h) => run('wmctrl', '-i', '-r', `0x${launcher.toString(16)}`, '-e', `0,${x},${y},${w},${h}`)
// The panel is as tall as the launcher's frame, title bar included: the launcher's client is made as
// much shorter as the frame adds.
async function panelHigh(height) {
  const [now, ratio] = await driver.execute('return [innerHeight, devicePixelRatio]')
  const client = Number(/Height:\s+(\d+)/.exec(run('xwininfo', '-id', String(launcher)))[1])
  launcherAt(100, 20, 1000, client + (height - now) * ratio)
  await until(`a ${height} px high panel`, async () => (await driver.execute('return innerHeight')) === height, 30000)
}
// Reduced motion as the desktop asks for it: WebKitGTK takes it from GTK's animation setting.
const calmEnv = { ...env, XDG_CONFIG_HOME: subfolder(root, 'config-calm'), GDK_SCALE: '2' }
write(path.join(calmEnv.XDG_CONFIG_HOME, 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-enable-animations=0\n')

try {
  let pid = await startProgram(env)
  // The launcher's process comes first, as it does when it starts: the dock makes the panel ahead,
  // hidden, and the page is there before the intro, so that all it shows from the intro on is seen.
  children.push(spawn(launcherProgram, ['wait', launcherStop, '600000'], { env, stdio: 'ignore' }))
  await panelPage()
  assert.equal(await driver.execute('return document.querySelector("#root").childElementCount'), 0)
  await recordTexts(['.health-text', '.status'])
  await startLauncher(env)
  await until('the panel view with its intro', () => driver.execute('return document.querySelector(".panel")?.dataset.intro === "play"'), 60000)
  // The status read gives up after its own few seconds; on a loaded machine that can come before this
  // test looks, so what the page showed is taken from the recorder, not from one look.
  await until('"Checking" while the server is slow', async () => status.waiting.length > 0 && (await recorded('.status'))?.[0] === 'Checking', 60000)
  step('the panel comes with its intro; "Checking" shows while the status server keeps its answer')

  status.slow = false
  for (const answer of status.waiting.splice(0)) answer()
  await until('the status', async () => (await text('.count')) === '12', 60000)
  assert.deepEqual(await texts('.who li'), ['AAshen', 'VVesper', 'MMorrow', 'and 9 more'])
  const facts = await texts('.facts dd')
  assert.equal(facts[0], 'Paper 26.3')
  assert.match(facts[1], /^\d+ ms$/)
  assert.equal(await text('.status'), 'Online')
  await until('the verdict', async () => (await text('.health-text')) === '1 problem will stop the game', 60000)
  assert.deepEqual(await recorded('.health-text'), ['Reading the mods folder', '1 problem will stop the game'])
  // "Offline" between the two only where the held answer outlasted the read's own limit.
  assert.match((await recorded('.status')).join(), /^Checking,(Offline,)?Online$/)
  await until('the map shortcut', async () => (await texts('.shortcut')).join() === 'Mods folder,Server map,Setup', 30000)
  await until('the X-ray notice', async () => (await texts('.notice-title')).includes('X-ray detected and disabled'), 60000)
  assert.deepEqual(await texts('.notice-title'), ['X-ray detected and disabled', 'The game is not set up yet'])
  assert.equal(await text('.notice[role=alert] .notice-text span'), 'Clear Caves.zip')
  assert.deepEqual(await texts('.news h3'), ['Kept from last time'])
  assert.equal(await driver.execute('return document.querySelectorAll(".field[data-flat]").length + ":" + document.querySelectorAll(".field canvas").length'), '0:1')
  step('"Reading the mods folder" until the report came; status, 12 players with 3 names, the mods verdict, the kept news, "Server map", the X-ray and setup notices all come from the real commands; the field draws')
  await panelHigh(640)
  await shot('program-420x640.png')

  site.hold = false
  for (const answer of site.held.splice(0)) answer()
  await until('the site\'s news', async () => (await texts('.news h3')).includes('Fresh from the site'), 60000)
  step('the site let go of its server file: the new news shows without a restart')

  write(path.join(mods, 'fabric-api-0.131.0.jar'), zip([['fabric.mod.json', fabric({ id: 'fabric-api', name: 'Fabric API', version: '0.131.0' })]]))
  await recordTexts(['.sheet-verdict'])
  await click('.health-verify', 'Verify')
  await until('the sheet', () => text('.sheet'))
  assert.equal(await driver.execute('return document.activeElement.textContent'), 'Close')
  await until('the new verdict', async () => (await text('.sheet-verdict')) === 'All 2 of ours in place, no conflicts', 60000)
  assert.deepEqual(await recorded('.sheet-verdict'), ['Reading the mods folder', 'All 2 of ours in place, no conflicts'])
  assert.equal(await text('.sheet-for'), 'Checked for Fabric 26.3 (Fabric, 26.3)')
  await shot('program-sheet-420x640.png')
  await driver.request('POST', driver.s('/actions'), { actions: [{ type: 'key', id: 'k', actions: [{ type: 'keyDown', value: '\uE00C' }, { type: 'keyUp', value: '\uE00C' }] }] })
  await until('the sheet closed', async () => !(await text('.sheet')))
  assert.equal(await text('.health-text'), 'All 2 of ours in place, no conflicts')
  step('Verify after the missing jar was added reads "Reading the mods folder" until the new verdict shows in the sheet; Escape closes it')

  const panelHandle = await panelPage()
  await click('.notice button', 'Set up')
  await until('the setup window', async () => {
    for (const handle of await driver.handles()) {
      await driver.switchTo(handle)
      if ((await driver.url()).includes('screen=setup')) return true
    }
    return false
  }, 60000)
  await driver.switchTo(panelHandle)
  step('the setup notice\'s button opens the setup window')

  await panelHigh(1000)
  await shot('program-420x1000.png')
  await panelHigh(400)
  await shot('program-420x400.png')
  await panelHigh(640)
  step('the panel follows the launcher to 1000, 400 and 640 high')

  await new Promise((r) => statusServer.close(r))
  const panelWindow = windowsNamed('Launcher side panel')[0]
  run('xdotool', 'windowminimize', String(launcher))
  await until('the panel hidden', () => !mapped(panelWindow), 30000)
  await until('the page paused', () => driver.execute('return !!document.querySelector(".panel[data-paused]")'), 30000)
  const before = status.connections
  // A measuring window: the hidden panel must not ask the server for a whole poll period and more.
  await sleep(25000)
  assert.equal(status.connections, before, 'the hidden panel asked the server')
  run('wmctrl', '-i', '-a', `0x${launcher.toString(16)}`)
  await until('the panel shown again', () => mapped(panelWindow), 30000)
  await until('Offline', async () => (await text('.status')) === 'Offline', 60000)
  assert.equal(await text('.count'), 'Off')
  step('while hidden the status server saw no connection for 25 s; shown again, the stopped server reads Offline')

  const figure = await shownFigure()
  assert.equal(await driver.execute('return localStorage.getItem("figure:last")'), figure)
  run('wmctrl', '-i', '-r', `0x${launcher.toString(16)}`, '-b', 'add,maximized_vert,maximized_horz')
  await panelPage(28)
  await until('the tab view', () => text('.tab'), 30000)
  assert.equal(await driver.execute('return innerHeight'), 140)
  await shot('program-tab-28x140.png')
  step('beside a maximised launcher the 28x140 window shows the tab view')

  await quitProgram(pid)
  assert.match(readLog(), /config: the site's server file is new, the panel asks again/)
  for (const child of children.splice(0)) child.kill()
  await until('the launcher gone', () => windowsNamed('Stand-in launcher').length === 0, 30000)

  // The restart: the site is down, the desktop asks for less motion, and pixels are twice as dense.
  site.failing = true
  pid = await startProgram(calmEnv)
  await until('the site asked', () => site.failed > 0, 60000)
  assert.equal(await driver.execute('return localStorage.getItem("figure:last")'), figure)
  step(`the figure shown last, ${figure}, is remembered across the restart`)

  await startLauncher(calmEnv)
  await panelPage()
  await until('the kept news', async () => (await texts('.news h3')).includes('Fresh from the site'), 60000)
  assert.match(fs.readFileSync(path.join(env.PANEL_CONFIG_DIR, 'server.json'), 'utf8'), /Fresh from the site/)
  assert.match(readLog(), /config: the site's server file was not taken: .*500/)
  step('at the restart the site answers 500: the news kept from the last answer stays')

  const calm = await driver.execute(`
    const panel = document.querySelector('.panel')
    return {
      reduce: matchMedia('(prefers-reduced-motion: reduce)').matches,
      intro: panel.dataset.intro,
      k: getComputedStyle(panel).getPropertyValue('--k').trim(),
      shown: [...document.querySelectorAll('.band, .hero, .wordmark span, .tagline, .sec, .sec-rule, .shortcuts, .foot')]
        .filter((e) => getComputedStyle(e).opacity !== '1' || !['none', 'matrix(1, 0, 0, 1, 0, 0)'].includes(getComputedStyle(e).transform)).length,
      // A tone that changes as answers arrive fades by a transition once; what must not run is an animation.
      moving: document.getAnimations().filter((a) => a.playState === 'running' && a.animationName).map((a) => a.animationName),
      ratio: devicePixelRatio,
    }`)
  assert.deepEqual(calm, { reduce: true, intro: 'skip', k: '0', shown: 0, moving: [], ratio: 2 })
  step('with GTK\'s animations off the intro is skipped: the end state shows at once and nothing moves')

  await panelHigh(1000)
  await shot('program-420x1000@2x.png')
  await quitProgram(pid)
} catch (error) {
  console.log(`not ok - ${error.message}`)
  console.log(readLog())
  throw error
} finally {
  await driver?.stop()
  for (const child of children) child.kill()
  openbox.kill()
  statusServer.close()
  siteServer.close()
}
fs.rmSync(root, { recursive: true, force: true, maxRetries: 20 })
console.log(`${steps.length} passed, 0 failed`)
