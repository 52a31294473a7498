// The update end to end, under Xvfb: a copy of the test program with a key made for this run finds a
// newer release on an HTTPS feed served from loopback for the feed's own host name, downloads and checks
// it, waits while the game runs and while the setup window is open (the page sees "ready"), then leaves
// its note, puts the served program in its own place and ends with code 0.
//
//   node update_e2e.mjs <program as the tests drive it> <child program>
import assert from 'node:assert/strict'
import { execFileSync, spawn, spawnSync } from 'node:child_process'
import fs from 'node:fs'
import https from 'node:https'
import path from 'node:path'
import { Driver, until, sleep, removeTestFolder, programEnv, programLog, subfolder, testFolder } from './webdriver.mjs'

const [testProgram, childProgram] = process.argv.slice(2).map((p) => path.resolve(p))
const root = testFolder('panel-update-e2e-')
const feedHost = 'vashmorrow.example'
const waitMs = 200

// A certificate for the feed's host and a minisign key, both made for this run only.
const keys = subfolder(root, 'keys')
execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes',
  '-keyout', `${keys}/tls.key`, '-out', `${keys}/tls.pem`, '-days', '1', '-subj', `/CN=${feedHost}`,
  '-addext', `subjectAltName=DNS:${feedHost}`, '-addext', 'basicConstraints=critical,CA:TRUE'], { stdio: 'ignore' })
execFileSync('minisign', ['-G', '-W', '-f', '-p', `${keys}/update.pub`, '-s', `${keys}/update.sec`], { stdio: 'ignore' })
// The release is another program: the child program, which the path runs afterwards.
const release = fs.readFileSync(childProgram)
fs.writeFileSync(`${keys}/release`, release)
execFileSync('minisign', ['-S', '-s', `${keys}/update.sec`, '-m', `${keys}/release`, '-x', `${keys}/release.minisig`,
  '-t', 'timestamp:1765962000\tfile:vashmorrow-1.0.2\tversion:1.0.2'], { stdio: 'ignore' })
const signature = fs.readFileSync(`${keys}/release.minisig`).toString('base64')
const pubkey = fs.readFileSync(`${keys}/update.pub`).toString('base64')

const requests = []
const server = https.createServer(
  { key: fs.readFileSync(`${keys}/tls.key`), cert: fs.readFileSync(`${keys}/tls.pem`) },
  (req, res) => {
    requests.push(req.url)
    if (req.url === '/updates/latest.json') {
      res.setHeader('content-type', 'application/json')
      res.end(JSON.stringify({ version: '1.0.2', pub_date: '2026-12-17T09:00:00Z',
        platforms: { 'linux-x86_64': { url: `https://${feedHost}/dl/vashmorrow-1.0.2`, signature } } }))
    } else if (req.url === '/dl/vashmorrow-1.0.2') {
      res.end(release)
    } else {
      res.statusCode = 404
      res.end()
    }
  },
)
await new Promise((r) => server.listen(0, '127.0.0.1', r))

// The program that is replaced: a copy of the test program in a folder of its own.
const program = path.join(subfolder(root, 'bin'), 'vashmorrow')
fs.copyFileSync(testProgram, program)
fs.chmodSync(program, 0o755)

const env = programEnv(root, {
  PANEL_CONFIG_DIR: path.join(root, 'panel-config', 'not-yet'),
  NO_PROXY: '*',
  PANEL_TEST_UPDATE_PUBKEY: pubkey,
  PANEL_TEST_TRUST_PEM: `${keys}/tls.pem`,
  PANEL_TEST_CONNECT_TO: `${feedHost}:443:127.0.0.1:${server.address().port}`,
  PANEL_TEST_UPDATE_WAIT_MS: String(waitMs),
})
const logFile = programLog(env)
const updateRecords = () =>
  (fs.existsSync(logFile) ? fs.readFileSync(logFile, 'utf8') : '')
    .split('\n')
    .filter((line) => line.includes('[panel_app_lib::update]'))
    .map((line) => line.replace(/^\[[^\]]*\]\[[^\]]*\]\[([A-Z]+)\]\[[^\]]*\] /, '$1 '))

// The game: a program named javaw.exe in the launcher's Java runtime folder.
const runtime = subfolder(root, 'runtime/java-runtime-gamma/bin')
fs.copyFileSync(childProgram, `${runtime}/javaw.exe`)
const gameStop = path.join(root, 'game.stop')
const game = spawn(`${runtime}/javaw.exe`, ['wait', gameStop, '120000'], { stdio: 'ignore' })
const gameEnded = new Promise((r) => game.on('exit', r))

const wrapper = path.join(root, 'start-program.sh')
fs.writeFileSync(wrapper, `#!/bin/sh\n"${program}" "$@" &\necho $! > "${root}/pid"\nwait $!\necho $? > "${root}/exit-code"\n`,
  { mode: 0o755 })

const driver = await Driver.start(env)
const steps = []
const step = (text) => {
  steps.push(text)
  console.log(`ok ${steps.length} - ${text}`)
}

try {
  await driver.newSession({ 'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation'] } })
  await until('the update to wait for the game', () =>
    updateRecords().includes('INFO update: 1.0.2 waits for the game and the setup'), 30000)
  step('the release was downloaded, checked, and waits while the game runs')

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
  assert.deepEqual(await call('update_state'), { value: 'ready' })
  step('the setup window opened and the page sees "ready"')

  fs.writeFileSync(gameStop, 'stop')
  await gameEnded
  // The game has gone; the open setup window alone keeps the update waiting for several periods.
  await sleep(waitMs * 8)
  assert.deepEqual(await call('update_state'), { value: 'ready' })
  assert.ok(!fs.existsSync(path.join(env.PANEL_CONFIG_DIR, 'app-updated')))
  assert.deepEqual(fs.readFileSync(program), fs.readFileSync(testProgram))
  step('with the game closed, the open setup window still keeps it waiting')

  await call('close_setup').catch(() => {})
  const code = await until('the program to end', () =>
    fs.existsSync(`${root}/exit-code`) && fs.readFileSync(`${root}/exit-code`, 'utf8').trim(), 30000)
  assert.equal(code, '0')
  step('the setup window closed: the program ended with code 0')

  assert.equal(fs.readFileSync(path.join(env.PANEL_CONFIG_DIR, 'app-updated'), 'utf8'), '1.0.1')
  assert.deepEqual(fs.readFileSync(program), release)
  assert.equal(fs.statSync(program).mode & 0o777, 0o755)
  const ran = spawnSync(program, ['args', path.join(root, 'ran.txt'), 'the new program'], { timeout: 10000 })
  assert.equal(ran.status, 0)
  assert.equal(fs.readFileSync(path.join(root, 'ran.txt'), 'utf8'), 'the new program\n')
  assert.deepEqual(fs.readdirSync(path.dirname(program)), ['vashmorrow'])
  step('the note holds "1.0.1", and the path runs the served program')

  assert.deepEqual(updateRecords(), [
    'INFO update: 1.0.2 found, downloading',
    'INFO update: 1.0.2 downloaded and its signature checked',
    'INFO update: 1.0.2 waits for the game and the setup',
    'INFO update: installing 1.0.2 over 1.0.1',
  ])
  assert.deepEqual(requests, ['/updates/latest.json', '/dl/vashmorrow-1.0.2'])
  step('panel.log holds the update\'s records in order')
} finally {
  if (!fs.existsSync(gameStop)) fs.writeFileSync(gameStop, 'stop')
  await driver.stop()
  server.close()
}
await removeTestFolder(root)
console.log(`${steps.length} passed, 0 failed`)
