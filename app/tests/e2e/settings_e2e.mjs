// The site's server file and the setup window's settings commands, end to end under Xvfb: the real program
// (as the tests drive it) takes the server file from a loopback HTTPS site at start and the panel's
// information shows its news; from the setup window a preset, the server's keys and the multiplayer list
// are put into an installation that the test prepared.
//
//   node settings_e2e.mjs <program as the tests drive it> <program> <site host>
import assert from 'node:assert/strict'
import { spawn, spawnSync } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import readline from 'node:readline'
import { Driver, removeTestFolder, until, programEnv, programLog, testFolder } from './webdriver.mjs'

const [testProgram, program, siteHost] = process.argv.slice(2).map((p) => path.resolve(p))
const root = testFolder('panel-settings-e2e-')

// The site: its server file, served for the site's own name from loopback.
const siteName = 'site.example'
const serverFile = path.join(root, 'site-server.json')
const news = [{ title: 'Opening night', date: '17 Dec', body: 'The gates open at eight.' }]
const siteBody = '\uFEFF' + JSON.stringify({ address: 'play.example.org:25570', mapUrl: 'https://map.example.org', news, pack: [] })
fs.writeFileSync(serverFile, siteBody)
const site = spawn(siteHost, [siteName, serverFile, path.join(root, 'cert.pem')], { stdio: ['pipe', 'pipe', 'inherit'] })
const siteLines = []
readline.createInterface({ input: site.stdout }).on('line', (line) => siteLines.push(line))
const port = Number((await until('the site', () => siteLines.find((l) => l.startsWith('port ')))).slice(5))

const env = programEnv(root, {
  // Not made yet: the program makes it when it keeps the site's file.
  PANEL_CONFIG_DIR: path.join(root, 'panel-config'),
  PANEL_SITE: `https://${siteName}//`,
  // Read by the test build alone: trust the site's certificate and reach it on loopback.
  PANEL_TEST_TRUST_PEM: path.join(root, 'cert.pem'),
  PANEL_TEST_CONNECT_TO: `${siteName}:443:127.0.0.1:${port}`,
})
const own = env.PANEL_OWN_DIR
const logFile = programLog(env)
const readLog = () => (fs.existsSync(logFile) ? fs.readFileSync(logFile, 'utf8') : '')

// An installation set up once, whose game saved its options with the default sprint key.
fs.writeFileSync(path.join(env.PANEL_GAME_DIR, 'launcher_profiles.json'), JSON.stringify({ profiles: {}, settings: {} }))
fs.writeFileSync(
  path.join(own, 'setup-state.json'),
  JSON.stringify({
    packName: 'Vashmorrow', packVersion: '1', game: '26.3', loader: '0.16.5', preset: 'recommended', files: [],
    doneAt: '2026-12-17T08:00:00.000Z', setUpOnce: true, gameKeys: false, renamed: [], added: [], left: [],
  }),
)
fs.writeFileSync(path.join(own, 'options.txt'), 'version:4671\nrenderDistance:2\nkey_key.sprint:key.keyboard.left.control\n')
fs.mkdirSync(path.join(own, 'config'))
fs.writeFileSync(path.join(own, 'config', 'iris.properties'), 'colorSpace=SRGB\n')
const state = () => JSON.parse(fs.readFileSync(path.join(own, 'setup-state.json'), 'utf8'))
const option = (key) => {
  const lines = fs.readFileSync(path.join(own, 'options.txt'), 'utf8').split(/\r?\n/)
  const line = lines.findLast((l) => l.startsWith(`${key}:`))
  return line === undefined ? undefined : line.slice(key.length + 1)
}

// The multiplayer list read back: the root compound's "servers" list, each entry's name and ip.
const readServers = (file) => {
  const b = fs.readFileSync(file)
  let at = 0
  const u8 = () => b.readUInt8(at++)
  const u16 = () => { const v = b.readUInt16BE(at); at += 2; return v }
  const i32 = () => { const v = b.readInt32BE(at); at += 4; return v }
  const text = () => { const n = u16(); const s = b.toString('utf8', at, at + n); at += n; return s }
  const sizes = { 1: 1, 2: 2, 3: 4, 4: 8, 5: 4, 6: 8 }
  const payload = (type) => {
    if (sizes[type]) { at += sizes[type]; return null }
    if (type === 7) { at += i32(); return null }
    if (type === 11) { at += 4 * i32(); return null }
    if (type === 12) { at += 8 * i32(); return null }
    if (type === 8) return text()
    if (type === 9) { const element = u8(); const n = i32(); return Array.from({ length: n }, () => payload(element)) }
    if (type === 10) {
      const entries = {}
      for (let t = u8(); t !== 0; t = u8()) { const name = text(); entries[name] = payload(t) }
      return entries
    }
    throw new Error(`tag type ${type} at ${at}`)
  }
  assert.equal(u8(), 10)
  text()
  return (payload(10).servers ?? []).map((s) => ({ name: s.name, ip: s.ip }))
}

const wrapper = path.join(root, 'start-program.sh')
fs.writeFileSync(
  wrapper,
  `#!/bin/sh\n"${testProgram}" "$@" &\necho $! > "${root}/pid"\nwait $!\necho $? > "${root}/exit-code"\n`,
  { mode: 0o755 },
)

const driver = await Driver.start(env)
const steps = []
const step = (text) => {
  steps.push(text)
  console.log(`ok ${steps.length} - ${text}`)
}

try {
  await driver.newSession({ 'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation'] } })
  const pid = Number(await until('the program to start', () => fs.existsSync(`${root}/pid`) && fs.readFileSync(`${root}/pid`, 'utf8')))

  const kept = path.join(env.PANEL_CONFIG_DIR, 'server.json')
  await until('the site\'s server file to be kept', () => fs.existsSync(kept) && fs.readFileSync(kept, 'utf8') === siteBody)
  assert.ok(!fs.existsSync(`${kept}.new`))
  assert.deepEqual(siteLines.filter((l) => l.startsWith('asked ')), ['asked /server.json'])
  const log = await until('the record of the kept file', () => {
    const text = readLog()
    return text.includes('[INFO][panel_app_lib::hosted] config: the site\'s server file is new, the panel asks again') && text
  })
  assert.match(log, /\[INFO\]\[panel_app_lib::hosted\] config: the server file comes from https:\/\/site\.example\/\/, as PANEL_SITE says$/m)
  assert.doesNotMatch(log, /was not taken/)
  step('at start the program asked the site named by PANEL_SITE once, kept its server.json byte for byte and logged it')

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
  const call = (name, args) =>
    driver.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__panel.invoke(arguments[0], arguments[1]).then((value) => done({ value }), (error) => done({ error }))`,
      [name, args ?? {}],
    )

  const info = await call('panel_info')
  assert.deepEqual(info.value?.news, news, JSON.stringify(info))
  assert.equal(info.value.hasServer, true)
  assert.equal(info.value.hasMap, true)
  step('panel_info answers the site\'s news')

  const applied = await call('preset_apply', { preset: 'quality' })
  assert.equal(applied.value?.chosen, 'quality', JSON.stringify(applied))
  assert.equal(applied.value.preset, 'quality')
  assert.equal(applied.value.working, false)
  assert.equal(option('renderDistance'), '12')
  assert.equal(option('version'), '4671')
  assert.match(fs.readFileSync(path.join(own, 'config', 'sodium-options.json'), 'utf8'), /"quality"/)
  const iris = fs.readFileSync(path.join(own, 'config', 'iris.properties'), 'utf8')
  assert.match(iris, /^colorSpace=SRGB\r?$/m)
  assert.match(iris, /^enableShaders=true\r?$/m)
  assert.match(iris, /^shaderPack=sample-shaders-1\.0\.zip\r?$/m)
  assert.equal(state().preset, 'quality')
  step('preset_apply "quality" wrote options.txt and the graphics mods\' files and answered chosen "quality"')

  const refused = await call('preset_apply', { preset: 'Quality' })
  assert.deepEqual(refused, { error: 'That is not a settings preset.' })
  step('preset_apply "Quality" is refused with the player\'s text')

  assert.equal(option('key_key.sprint'), 'key.keyboard.left.control')
  const keys = await call('keys_take')
  assert.equal(keys.value?.keysChosen, true, JSON.stringify(keys))
  assert.equal(option('key_key.sprint'), 'key.keyboard.r')
  assert.equal(state().gameKeys, true)
  assert.match(readLog(), /\[INFO\]\[panel_app_lib::setup\] setup: the server's key layout was taken, [1-9]\d* of the listed keys changed$/m)
  step('keys_take wrote the server\'s keys into options.txt and recorded gameKeys')

  const listed = await call('server_listed')
  assert.deepEqual(listed, { value: true })
  assert.deepEqual(readServers(path.join(own, 'servers.dat')), [{ name: 'Vashmorrow', ip: 'play.example.org:25570' }])
  assert.deepEqual(await call('server_listed'), { value: true })
  step('server_listed answered true and servers.dat, read back, holds the site\'s server')

  process.kill(pid, 'SIGUSR1')
  const code = await until('the program to end', () => fs.existsSync(`${root}/exit-code`) && fs.readFileSync(`${root}/exit-code`, 'utf8').trim())
  assert.equal(code, '0')
  step('Quit ended the program with code 0')
} finally {
  await driver.stop()
  site.stdin.end()
}
await removeTestFolder(root)
console.log(`${steps.length} passed, 0 failed`)
