// The setup page end to end under Xvfb: the real program (as the tests drive it) with its setup window
// clicked through by WebKitWebDriver, from a PC whose launcher was never used to a whole setup against
// the download hosts on loopback HTTPS; then the launcher that cannot be opened, the ready screen, a
// look, the keys, a running game, a download that fails, the installer's keys intro and the mods update
// after an app update. Every stage is photographed, and the bar on top and the primary button checked.
//
//   node setup_page_e2e.mjs <program as the tests drive it> <program> <pack host> <sample pack folder>
//     <pack index> <child program> [--shots <folder for the screenshots>]
import assert from 'node:assert/strict'
import { spawn, spawnSync } from 'node:child_process'
import crypto from 'node:crypto'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import readline from 'node:readline'
import { decodePng } from './png.mjs'
import { Driver, removeTestFolder, until, programEnv, programLog, subfolder, testFolder } from './webdriver.mjs'

const args = process.argv.slice(2)
const shotsAt = args.indexOf('--shots')
const shots = shotsAt >= 0 ? path.resolve(args.splice(shotsAt, 2)[1]) : undefined
if (shots) fs.mkdirSync(shots, { recursive: true })
const [testProgram, program, packHost, samplePack, indexFile, childProgram] = args.map((p) => path.resolve(p))
const root = testFolder('panel-setup-page-e2e-')

const index = JSON.parse(fs.readFileSync(indexFile, 'utf8'))
const packFiles = index.files.map((f) => ({ path: f.path, sha512: f.hashes.sha512 }))
const mods = packFiles.filter((f) => f.path.startsWith('mods/'))
const versionId = `fabric-loader-${index.dependencies['fabric-loader']}-${index.dependencies.minecraft}`

const host = spawn(packHost, [samplePack, path.join(root, 'cert.pem')], { stdio: ['pipe', 'pipe', 'inherit'] })
const hostLines = []
readline.createInterface({ input: host.stdout }).on('line', (line) => hostLines.push(line))
const tell = async (line) => {
  host.stdin.write(line + '\n')
  await until(`the pack host to take "${line}"`, () => hostLines.includes(`ok ${line}`))
}
const port = Number((await until('the pack host', () => hostLines.find((l) => l.startsWith('port ')))).slice(5))

const env = programEnv(root, {
  PANEL_OWN_DIR: path.join(root, 'own'),
  PANEL_TEST_TRUST_PEM: path.join(root, 'cert.pem'),
  PANEL_TEST_CONNECT_TO: `meta.fabricmc.net:443:127.0.0.1:${port} cdn.modrinth.com:443:127.0.0.1:${port}`,
})
const own = env.PANEL_OWN_DIR
const config = env.PANEL_CONFIG_DIR
fs.writeFileSync(path.join(config, 'server.json'), JSON.stringify({ address: 'play.example.org', news: [], pack: [] }))
const logFile = programLog(env)
const runsStarted = () => (fs.readFileSync(logFile, 'utf8').match(/setup: started for /g) ?? []).length

const sha512 = (file) => crypto.createHash('sha512').update(fs.readFileSync(file)).digest('hex')
const readState = () => JSON.parse(fs.readFileSync(path.join(own, 'setup-state.json'), 'utf8'))
const options = () => fs.readFileSync(path.join(own, 'options.txt'), 'utf8')

// One start of the program under WebKitWebDriver, which starts it itself; the wrapper tells the test its
// process id and exit code. Quitting chooses the tray's "Quit" as a click on it would.
let driver = null
let quit = null
async function start(run) {
  const folder = subfolder(root, `start-${run}`)
  const wrapper = path.join(folder, 'start-program.sh')
  fs.writeFileSync(wrapper, `#!/bin/sh\n"${testProgram}" "$@" &\necho $! > "${folder}/pid"\nwait $!\necho $? > "${folder}/exit-code"\n`,
    { mode: 0o755 })
  driver = await Driver.start(env)
  await driver.newSession({ 'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation'] } })
  const pid = Number(await until('the program to start', () => fs.existsSync(`${folder}/pid`) && fs.readFileSync(`${folder}/pid`, 'utf8')))
  // The web engine's garbage collector stops threads by a signal; sharing SIGUSR1 with "Quit" hangs the
  // program at a collection now and then, so the engine must have taken another one.
  await until('the web engine to take SIGUSR2', () => {
    const caught = BigInt(`0x${fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(/^SigCgt:\s*(\w+)/m)[1]}`)
    return (caught >> BigInt(os.constants.signals.SIGUSR2 - 1)) & 1n
  })
  quit = async () => {
    process.kill(pid, 'SIGUSR1')
    const code = await until('the program to end', () => fs.existsSync(`${folder}/exit-code`) && fs.readFileSync(`${folder}/exit-code`, 'utf8').trim())
    await driver.stop()
    driver = null
    return code
  }
}

const began = Date.now()
const steps = []
const step = (text) => {
  steps.push(text)
  console.log(`ok ${steps.length} - ${text} (${((Date.now() - began) / 1000).toFixed(1)} s)`)
}
let game = null
const gameStop = path.join(root, 'game.stop')

const secondStart = () => {
  const second = spawnSync(program, [], { env, timeout: 30000 })
  assert.equal(second.status, 0, `second start: ${second.stderr}`)
}
const setupWindow = () =>
  until('the setup window', async () => {
    for (const handle of await driver.handles()) {
      await driver.switchTo(handle)
      if ((await driver.url()).includes('screen=setup')) return handle
    }
    return null
  })
const text = (selector) =>
  driver.execute('const e = document.querySelector(arguments[0]); return e && e.textContent', [selector])
const texts = (selector) =>
  driver.execute('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)', [selector])
const leadIs = (want) => until(`the lead "${want}"`, async () => (await text('.setup-lead')) === want)
// The footer armed and every animation or transition that ends has ended; the breathing marks never do.
const atRest = () =>
  until('the page to come to rest', () =>
    driver.execute(`return !document.querySelector('.setup-foot[data-arming]') &&
      document.getAnimations().every((a) => a.playState !== 'running' || a.effect.getTiming().iterations === Infinity)`),
  )
const click = async (xpath, what) => {
  await atRest()
  const element = await until(what, async () => {
    try {
      return await driver.find(xpath)
    } catch {
      return null
    }
  })
  try {
    await driver.click(element)
  } catch (error) {
    // A click that closes the window is answered as a click on a window that is gone.
    if (!String(error.message).includes('"no such window"')) throw error
  }
}
const press = (label) => click(`//button[normalize-space(.)="${label}" and not(@disabled)]`, `the button "${label}"`)
const pickLook = (label) =>
  click(`//button[@role="radio"][.//b[starts-with(normalize-space(.), "${label}")]]`, `the look "${label}"`)
const checkedLook = () => text('.look[aria-checked=true] b')

let shotCount = 0
async function stage(name) {
  await driver.pointerTo(2, 2)
  await atRest()
  // The page at rest reaches the screen only with its next rendering update: a picture taken before
  // that shows the last frame painted, part way through an animation that has already ended.
  await driver.executeAsync(`const done = arguments[arguments.length - 1]
    requestAnimationFrame(() => requestAnimationFrame(() => done(true)))`)
  const png = await driver.screenshot()
  shotCount++
  if (shots) fs.writeFileSync(path.join(shots, `${String(shotCount).padStart(2, '0')}-${name}.png`), png)
  const shot = decodePng(png)
  assert.deepEqual(shot.pixel(shot.width - 3, 1), [184, 18, 27], `${name}: the blood bar on top`)
  // The primary button is blood, filled with ember under the pointer or the keyboard's focus.
  const button = await driver.execute(`const b = document.querySelector('.btn[data-primary]:not(:disabled)');
    if (!b) return null;
    const r = b.getBoundingClientRect();
    return [Math.round((r.left + 3) * devicePixelRatio), Math.round((r.top + 3) * devicePixelRatio), b.matches(':hover, :focus-visible')]`)
  if (button) {
    const want = button[2] ? [229, 56, 59] : [184, 18, 27]
    assert.deepEqual(shot.pixel(button[0], button[1]), want, `${name}: the primary button`)
  }
}

try {
  await start(1)
  secondStart()
  let handle = await setupWindow()
  await leadIs('One click, and this PC is ready for the server.')
  assert.equal(await text('.setup-name'), 'Vashmorrow')
  assert.equal(
    await text('.setup-note[data-waiting]'),
    'The Minecraft Launcher has not been used on this PC yet. Open it once, sign in, close it again and come back here.',
  )
  assert.deepEqual(await texts('.setup-actions .btn'), ['Open the launcher', 'Next'])
  await stage('no-launcher')
  step('with no launcher yet the start screen says so and waits')

  fs.writeFileSync(path.join(env.PANEL_GAME_DIR, 'launcher_profiles.json'), JSON.stringify({ profiles: {}, settings: {} }))
  await until('polling to notice the launcher', async () =>
    (await text('.setup-note')) === 'Your other installations stay as they are. The look can be changed later.')
  const plan = await texts('.plan p')
  assert.equal(plan[0], `Version ${index.dependencies.minecraft} with Fabric`)
  assert.match(plan[1], new RegExp(`^${mods.length} mods?, \\d+ MB to download$`))
  assert.equal(plan[3], 'Added to your multiplayer list')
  await stage('start')
  step('the launcher\'s profile list appeared and polling noticed: the plan and the looks')

  await pickLook('Performance')
  await until('the look to be picked', async () => (await checkedLook())?.startsWith('Performance'))
  await press('Next')
  await leadIs('One more step: the keys.')
  await click('//label[@class="keys-pick"]', 'the keys box')
  await until('the server\'s keys to dim', async () => (await texts('.keys-part[data-off]')).length === 1)
  await stage('keys-step')
  step('a look picked, and the server\'s keys left out in the keys step')

  const held = mods[mods.length - 1].path
  await tell(`hold ${held}`)
  await press('Set up')
  await leadIs('Setting up. This takes a moment.')
  await until('the held download', () => hostLines.includes(`held ${held}`))
  const bar = await until('the mods bar part way', () =>
    driver.execute(`const b = document.querySelector('.step-bar');
      return b && Number(b.getAttribute('aria-valuenow')) > 0 && [Number(b.getAttribute('aria-valuenow')), Number(b.getAttribute('aria-valuemax'))]`))
  assert.ok(bar[0] < bar[1], `bar ${bar}`)
  await stage('working')
  await tell('release')
  await leadIs('Ready.')
  assert.deepEqual(
    await driver.execute(`return [...document.querySelectorAll('.steps li')].map((li) => li.dataset.state)`),
    ['done', 'done', 'done', 'done', 'done'],
  )
  assert.match(await text('.next p'), /^Open the launcher\. Vashmorrow is already selected, so press Play\./)
  await stage('done')
  assert.ok(fs.existsSync(path.join(env.PANEL_GAME_DIR, 'versions', versionId, `${versionId}.json`)))
  for (const f of packFiles) assert.equal(sha512(path.join(own, f.path)), f.sha512, f.path)
  assert.ok(fs.readFileSync(path.join(own, 'servers.dat')).includes('play.example.org'))
  const profiles = JSON.parse(fs.readFileSync(path.join(env.PANEL_GAME_DIR, 'launcher_profiles.json'), 'utf8'))
  assert.equal(profiles.profiles.vashmorrow.lastVersionId, versionId)
  assert.deepEqual([readState().preset, readState().gameKeys], ['performance', false])
  step(`a whole setup through the window: the bar part way at ${bar[0]} of ${bar[1]}, then the files, entry and state`)

  const launcherFailure = await driver.executeAsync(`const done = arguments[arguments.length - 1];
    window.__panel.invoke('open_launcher', {}).then(() => done(null), (e) => done(e))`)
  assert.equal(typeof launcherFailure, 'string')
  await press('Open the launcher')
  await until('the launcher\'s failure', async () => (await text('[role=alert]')) === launcherFailure)
  assert.ok((await driver.handles()).includes(handle))
  await stage('launcher-fails')
  step(`"Open the launcher" shows "${launcherFailure}" and the window stays`)

  await press('Close')
  await until('the window to close', async () => !(await driver.handles()).includes(handle))
  secondStart()
  handle = await setupWindow()
  await leadIs('This PC is ready for the server.')
  assert.ok((await checkedLook()).startsWith('Performance'))
  await stage('ready')
  step('reopened, the ready screen with the look that was picked')

  const before = options()
  await pickLook('Quality')
  await until('the look to change', async () => (await checkedLook())?.startsWith('Quality'))
  await until('options.txt to change', () => options() !== before)
  assert.equal(readState().preset ?? readState().chosen, 'quality')
  step('a look picked on the ready screen changes options.txt')

  const differ = await text('.keys-text span')
  assert.match(differ, /^\d+ of your keys differs? from the server's\.$/)
  await click('//button[normalize-space(.)="See the keys"]', 'See the keys')
  await leadIs(differ)
  await stage('keys')
  const keysBefore = options()
  await press('Use these keys')
  await until('the keys line to match', async () => (await text('.keys-text span')) === "Your keys are the server's.")
  assert.notEqual(options(), keysBefore)
  assert.equal(readState().gameKeys, true)
  step(`"See the keys" showed "${differ}", and "Use these keys" took them`)

  const runtime = subfolder(root, 'runtime/java-runtime-delta/bin')
  fs.copyFileSync(childProgram, path.join(runtime, 'javaw.exe'))
  fs.chmodSync(path.join(runtime, 'javaw.exe'), 0o755)
  game = spawn(path.join(runtime, 'javaw.exe'), ['wait', gameStop, '120000'], { stdio: 'ignore' })
  const gameEnded = new Promise((resolve) => game.on('exit', resolve))
  fs.rmSync(path.join(own, mods[0].path))
  await driver.execute('window.dispatchEvent(new Event("focus"))')
  await leadIs('Something is missing. One click puts it back.')
  await until('the game\'s note', async () => (await text('.setup-note')) === 'Close the game to go on. This window notices by itself.')
  assert.equal(await driver.execute('return document.querySelector(".btn[data-primary]").disabled'), true)
  await stage('game-running')
  fs.writeFileSync(gameStop, 'stop')
  await gameEnded
  game = null
  await until('polling to notice the game\'s end', async () => (await text('.setup-note')) === null)
  await press('Repair')
  await leadIs('Ready.')
  assert.equal(sha512(path.join(own, mods[0].path)), mods[0].sha512)
  step('a running game blocks the repair, its end is noticed, and the repair puts the mod back')

  const url = await driver.url()
  fs.rmSync(path.join(own, mods[1].path))
  await tell(`missing ${mods[1].path}`)
  await driver.navigate(url)
  await leadIs('Something is missing. One click puts it back.')
  await press('Repair')
  const failure = await until('the failure', () => text('[role=alert]'))
  // The run's reason begins with the file's name; the page upper-cases its first letter.
  assert.ok(failure.toLowerCase().includes(path.basename(mods[1].path).toLowerCase()), failure)
  assert.equal(failure[0], failure[0].toUpperCase())
  const rows = await driver.execute(`return [...document.querySelectorAll('.steps li')].map((li) => li.dataset.state)`)
  assert.deepEqual(rows.slice(1), ['failed', 'waiting', 'waiting', 'waiting'])
  assert.equal(await text('[data-state=failed] p'), 'Stopped here')
  assert.deepEqual(await texts('.setup-actions .btn'), ['Try again'])
  await stage('failed')
  await tell(`serve ${mods[1].path}`)
  await press('Try again')
  await leadIs('Ready.')
  assert.equal(sha512(path.join(own, mods[1].path)), mods[1].sha512)
  step('a 404 stops the mods row with the file\'s name in the alert, and "Try again" succeeds')

  await press('Close')
  await until('the window to close', async () => !(await driver.handles()).includes(handle))
  fs.writeFileSync(path.join(config, 'setup-after-install'), '')
  secondStart()
  handle = await setupWindow()
  assert.match(await driver.url(), /from=install$/)
  await leadIs("Your keys are the server's.")
  assert.deepEqual(await texts('.setup-actions .btn'), ['Next'])
  await stage('keys-intro')
  await press('Next')
  await leadIs('This PC is ready for the server.')
  step('the installer\'s marker opens the keys intro first')

  // The update leaves its note before it installs the new version, which carries a newer list of mods;
  // the next start runs the mods update by itself, and the page starts the run once.
  const newer = { ...index, versionId: `${index.versionId}-next` }
  fs.writeFileSync(path.join(config, 'pack.json'), JSON.stringify(newer))
  fs.writeFileSync(path.join(config, 'app-updated'), '')
  const runs = runsStarted()
  assert.equal(await quit(), '0')
  await start(2)
  await setupWindow()
  assert.match(await driver.url(), /\?screen=setup&from=update$/)
  assert.ok(!fs.existsSync(path.join(config, 'app-updated')), 'the update\'s note is still there')
  await leadIs('Ready.')
  assert.ok(readState().packVersion.startsWith(newer.versionId), readState().packVersion)
  // The run kept the look and went with the keys the player had taken.
  assert.deepEqual([readState().preset, readState().gameKeys], ['quality', true])
  assert.ok(fs.readFileSync(logFile, 'utf8').includes('setup: the app was updated with a new list, the mods update runs'))
  assert.equal(runsStarted(), runs + 1)
  await stage('from-update-done')
  step('after an app update with a newer pack.json the next start opened the window with from=update, which ran once by itself')

  assert.equal(await quit(), '0')
  step('Quit ended the program with code 0')
} finally {
  if (game) fs.writeFileSync(gameStop, 'stop')
  if (driver) await driver.stop()
  host.stdin.end()
}
await removeTestFolder(root)
console.log(`${steps.length} passed, 0 failed`)
