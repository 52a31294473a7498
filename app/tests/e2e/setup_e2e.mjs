// The setup from the page, end to end under Xvfb: the real program (as the tests drive it) reaches the
// download hosts on a loopback HTTPS server, and the setup page, through the bridge, reads the status,
// runs the setup with its progress, and meets each refusal a player can meet.
//
//   node setup_e2e.mjs <program as the tests drive it> <program> <pack host> <sample pack folder> <pack index>
import assert from 'node:assert/strict'
import { spawn, spawnSync } from 'node:child_process'
import crypto from 'node:crypto'
import fs from 'node:fs'
import path from 'node:path'
import readline from 'node:readline'
import { Driver, until, removeTestFolder, programEnv, programLog, subfolder, testFolder } from './webdriver.mjs'

const [testProgram, program, packHost, samplePack, indexFile] = process.argv.slice(2).map((p) => path.resolve(p))
const root = testFolder('panel-setup-e2e-')

// The pack as the program installs it: the carried index's files and the community's own resource pack.
const index = JSON.parse(fs.readFileSync(indexFile, 'utf8'))
const packFiles = index.files.map((f) => ({ path: f.path, sha512: f.hashes.sha512 }))
const mods = packFiles.filter((f) => f.path.startsWith('mods/'))
const total = packFiles.length + (packFiles.some((f) => f.path === 'resourcepacks/Vashmorrow.zip') ? 0 : 1)
const game = index.dependencies.minecraft
const loader = index.dependencies['fabric-loader']
const versionId = `fabric-loader-${loader}-${game}`

// The loopback hosts; "asked" lines count the pack files fetched.
const host = spawn(packHost, [samplePack, path.join(root, 'cert.pem')], { stdio: ['pipe', 'pipe', 'inherit'] })
const hostLines = []
readline.createInterface({ input: host.stdout }).on('line', (line) => hostLines.push(line))
const tell = async (line) => {
  host.stdin.write(line + '\n')
  await until(`the pack host to take "${line}"`, () => hostLines.includes(`ok ${line}`))
}
const asked = () => hostLines.filter((l) => l.startsWith('asked ')).length
const port = Number((await until('the pack host', () => hostLines.find((l) => l.startsWith('port ')))).slice(5))

const env = programEnv(root, {
  PANEL_OWN_DIR: path.join(root, 'own'),
  // Read by the test build alone: trust the host's certificate and reach both hosts on loopback.
  PANEL_TEST_TRUST_PEM: path.join(root, 'cert.pem'),
  PANEL_TEST_CONNECT_TO: `meta.fabricmc.net:443:127.0.0.1:${port} cdn.modrinth.com:443:127.0.0.1:${port}`,
})
const own = env.PANEL_OWN_DIR
// The setup was offered at an earlier start, so the program opens no window of its own.
fs.writeFileSync(path.join(env.PANEL_CONFIG_DIR, 'setup-offered'), '')
fs.writeFileSync(path.join(env.PANEL_CONFIG_DIR, 'server.json'), JSON.stringify({ address: 'play.example.org', news: [], pack: [] }))
fs.writeFileSync(path.join(env.PANEL_GAME_DIR, 'launcher_profiles.json'), JSON.stringify({ profiles: {}, settings: {} }))
const logFile = programLog(env)

const wrapper = path.join(root, 'start-program.sh')
fs.writeFileSync(
  wrapper,
  `#!/bin/sh\n"${testProgram}" "$@" &\necho $! > "${root}/pid"\nwait $!\necho $? > "${root}/exit-code"\n`,
  { mode: 0o755 },
)

const sha512 = (file) => crypto.createHash('sha512').update(fs.readFileSync(file)).digest('hex')
// Every file under the folders with its size and time, to show that nothing was written.
const snapshot = () => {
  const seen = []
  const walk = (folder) => {
    if (!fs.existsSync(folder)) return
    for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
      const p = path.join(folder, entry.name)
      if (entry.isDirectory()) walk(p)
      else {
        const s = fs.statSync(p)
        seen.push(`${p} ${s.size} ${s.mtimeMs}`)
      }
    }
  }
  walk(own)
  walk(env.PANEL_GAME_DIR)
  return seen.sort()
}
const listMods = () => fs.readdirSync(path.join(own, 'mods')).sort()

const driver = await Driver.start(env)
const steps = []
const step = (text) => {
  steps.push(text)
  console.log(`ok ${steps.length} - ${text}`)
}
let sleeper = null

try {
  await driver.newSession({ 'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation'] } })
  const pid = Number(await until('the program to start', () => fs.existsSync(`${root}/pid`) && fs.readFileSync(`${root}/pid`, 'utf8')))
  const second = spawnSync(program, [], { env, timeout: 10000 })
  assert.equal(second.status, 0, `second start: ${second.stderr}`)
  await until('the setup window', async () => {
    for (const handle of await driver.handles()) {
      await driver.switchTo(handle)
      if ((await driver.url()).includes('screen=setup')) return handle
    }
    return null
  })
  await until('the page to load', async () => (await driver.execute('return document.readyState')) === 'complete')
  await driver.executeAsync(`const done = arguments[arguments.length - 1];
    window.__progress = [];
    window.__panel.listen('setup://progress', (e) => window.__progress.push({ keys: Object.keys(e.payload), ...e.payload })).then(() => done(true))`)
  // Starts a call and keeps its outcome in the page; `keys` lists the answer's keys in their order.
  const start = (name, args, slot) =>
    driver.execute(
      `window[arguments[2]] = null;
       window.__panel.invoke(arguments[0], arguments[1]).then(
         (value) => { window[arguments[2]] = { value, keys: value && typeof value === 'object' ? Object.keys(value) : null, progress: window.__progress.length } },
         (error) => { window[arguments[2]] = { error, type: typeof error } })`,
      [name, args ?? {}, slot],
    )
  const outcome = (slot, timeout = 60000) => until(`the answer in ${slot}`, () => driver.execute(`return window[arguments[0]]`, [slot]), timeout)
  const call = async (name, args) => {
    await start(name, args, '__answer')
    return outcome('__answer')
  }
  step('the setup page is open and listens for progress')

  const fresh = (await call('setup_state')).value
  assert.equal(fresh.missingFiles, total)
  assert.equal(fresh.ready, false)
  assert.equal(fresh.launcherFound, true)
  assert.equal(fresh.game, game)
  assert.equal(fresh.loader, loader)
  step(`setup_state shows all ${total} files missing`)

  const first = await call('setup_run', { preset: 'recommended', gameKeys: true })
  assert.ok(first.value, JSON.stringify(first))
  assert.equal(first.value.ready, true)
  assert.equal(first.value.working, false)
  assert.deepEqual(first.keys, ['name', 'problem', 'launcherFound', 'launcherOpen', 'gameRunning', 'working', 'ready',
    'wasSetUp', 'update', 'launcherMustClose', 'game', 'loader', 'mods', 'shaderPack', 'downloadMb', 'missingFiles',
    'ramGb', 'memoryGb', 'suggested', 'graphics', 'preset', 'chosen', 'keyChanges', 'modKeys', 'keysChosen', 'keysNow',
    'hasServer'])
  const progress = await driver.execute('return window.__progress')
  assert.equal(first.progress, progress.length, 'every progress event came before the answer')
  const expected = []
  for (const s of ['loader', 'mods', 'settings', 'server', 'installation']) {
    expected.push({ step: s, state: 'started', text: '', done: 0, total: 0 })
    if (s === 'mods') for (let i = 0; i <= total; i++) expected.push({ step: 'mods', state: 'file', text: '', done: i, total })
    expected.push({ step: s, state: 'done', done: 0, total: 0 })
  }
  assert.equal(progress.length, expected.length, JSON.stringify(progress))
  progress.forEach((p, i) => {
    const { keys, text, ...rest } = p
    assert.deepEqual(keys, ['step', 'state', 'text', 'done', 'total'])
    const { text: wanted, ...want } = expected[i]
    assert.deepEqual(rest, want, `report ${i}`)
    if (wanted !== undefined) assert.equal(text, wanted, `report ${i}`)
    else assert.ok(text.length > 0, `report ${i} has its step's text`)
  })
  step(`setup_run answered ready after ${progress.length} progress events in the run's order, keys in order`)

  assert.ok(fs.existsSync(path.join(env.PANEL_GAME_DIR, 'versions', versionId, `${versionId}.json`)))
  for (const f of packFiles) assert.equal(sha512(path.join(own, f.path)), f.sha512, f.path)
  assert.ok(fs.existsSync(path.join(own, 'resourcepacks', 'Vashmorrow.zip')))
  const profiles = JSON.parse(fs.readFileSync(path.join(env.PANEL_GAME_DIR, 'launcher_profiles.json'), 'utf8'))
  const profile = profiles.profiles.vashmorrow
  assert.equal(profile.name, 'Vashmorrow')
  assert.equal(profile.lastVersionId, versionId)
  assert.equal(path.resolve(profile.gameDir), own)
  const icon = profile.icon.match(/^data:image\/png;base64,([A-Za-z0-9+/]+=*)$/)
  assert.ok(icon, profile.icon.slice(0, 40))
  const png = Buffer.from(icon[1], 'base64')
  assert.equal(png.readUInt32BE(16), 64)
  assert.equal(png.readUInt32BE(20), 64)
  assert.ok(fs.readFileSync(path.join(own, 'servers.dat')).includes('play.example.org'))
  const options = fs.readFileSync(path.join(own, 'options.txt'), 'utf8')
  assert.match(options, /^renderDistance:12$/m)
  const state = JSON.parse(fs.readFileSync(path.join(own, 'setup-state.json'), 'utf8'))
  assert.equal(state.preset, 'recommended')
  assert.equal(state.gameKeys, true)
  assert.match(state.doneAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/)
  let log = fs.readFileSync(logFile, 'utf8')
  assert.match(log, new RegExp(`\\[INFO\\]\\[panel_app_lib::setup\\] setup: started for ${versionId} with ${total} files$`, 'm'))
  assert.match(log, /\[INFO\]\[panel_app_lib::setup\] setup: finished$/m)
  step('the version file, mods, profile with its icon, servers.dat, options.txt, setup-state.json and panel.log are right')

  const fetched = asked()
  assert.equal(fetched, total - 1, 'every file but the carried one came from the host')
  const repeat = await call('setup_run', {})
  assert.equal(repeat.value?.ready, true, JSON.stringify(repeat))
  assert.equal(asked(), fetched)
  step('a repeat run fetches nothing')

  // A run held at its downloads: a second run is refused at once and the status says a setup works.
  fs.rmSync(path.join(own, mods[0].path))
  await tell('hold')
  await start('setup_run', {}, '__held')
  await until('the download to be held', () => hostLines.some((l) => l === `held ${mods[0].path}`))
  const began = Date.now()
  assert.deepEqual(await call('setup_run', { preset: 'quality' }), { error: 'The setup is already at work.', type: 'string' })
  assert.ok(Date.now() - began < 5000)
  assert.equal((await call('setup_state')).value.working, true)
  await tell('release')
  const held = await outcome('__held')
  assert.equal(held.value?.ready, true, JSON.stringify(held))
  assert.equal(held.value.working, false)
  step('with the files held, a second setup_run is refused at once while setup_state says working')

  // One mod answers 404: the run's own text, its record, and mods/ as it was.
  fs.rmSync(path.join(own, mods[1].path))
  const modsBefore = listMods()
  await tell(`missing ${mods[1].path}`)
  const failed = await call('setup_run', {})
  assert.equal(failed.type, 'string', JSON.stringify(failed))
  assert.ok(failed.error.includes(path.basename(mods[1].path)), failed.error)
  assert.notEqual(failed.error, 'The setup is already at work.')
  assert.deepEqual(listMods(), modsBefore)
  log = fs.readFileSync(logFile, 'utf8')
  assert.ok(log.includes(`[WARN][panel_app_lib::setup] setup: stopped: Failed { step: Mods, message: ${JSON.stringify(failed.error)} }`), log.slice(-800))
  await tell(`serve ${mods[1].path}`)
  step('a 404 for one mod answers the run\'s text, is logged as Failed in Mods and leaves mods/ alone')

  // The game runs: a copy of a program named javaw.exe in a launcher runtime folder.
  const runtime = subfolder(root, 'runtime/java-runtime-delta/bin')
  fs.copyFileSync('/bin/sleep', path.join(runtime, 'javaw.exe'))
  fs.chmodSync(path.join(runtime, 'javaw.exe'), 0o755)
  sleeper = spawn(path.join(runtime, 'javaw.exe'), ['120'], { stdio: 'ignore' })
  let before = snapshot()
  assert.deepEqual(await call('setup_run', { preset: 'performance' }), { error: 'Close the game first, then try again.', type: 'string' })
  assert.deepEqual(snapshot(), before)
  assert.equal((await call('setup_state')).value.gameRunning, true)
  sleeper.kill()
  sleeper = null
  step('with the game running the run answers "Close the game first, then try again." and writes nothing')

  before = snapshot()
  const askedBefore = asked()
  assert.deepEqual(await call('setup_run', { preset: 'Quality' }), { error: 'That is not a settings preset.', type: 'string' })
  const badKeys = await call('setup_run', { gameKeys: 'yes' })
  assert.equal(badKeys.type, 'string')
  assert.match(badKeys.error, /gameKeys/)
  assert.deepEqual(snapshot(), before)
  assert.equal(asked(), askedBefore)
  step('"Quality" and gameKeys "yes" are refused before anything happens')

  process.kill(pid, 'SIGUSR1')
  const code = await until('the program to end', () => fs.existsSync(`${root}/exit-code`) && fs.readFileSync(`${root}/exit-code`, 'utf8').trim())
  assert.equal(code, '0')
  step('Quit ended the program with code 0')
} finally {
  if (sleeper) sleeper.kill()
  await driver.stop()
  host.stdin.end()
}
await removeTestFolder(root)
console.log(`${steps.length} passed, 0 failed`)
