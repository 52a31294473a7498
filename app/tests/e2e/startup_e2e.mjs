// The real program's start-up hook end to end, under Xvfb: on empty folders it offers the setup window
// once and logs its records in order; the next start opens nothing; a start after an update of the app,
// on an installation set up with an older mod list, opens the setup window in its after-an-update mode.
//
//   node startup_e2e.mjs <program as the tests drive it>
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { Driver, removeTestFolder, until, programEnv, programLog, subfolder, testFolder } from './webdriver.mjs'

const [testProgram] = process.argv.slice(2).map((p) => path.resolve(p))
const root = testFolder('panel-startup-e2e-')
const env = programEnv(root, {
  // Not made yet: the hook makes it for its marker.
  PANEL_CONFIG_DIR: path.join(root, 'panel-config'),
})
const marker = (name) => path.join(env.PANEL_CONFIG_DIR, name)
const logFile = programLog(env)
// The records of the hook and of the mods update, each its level and text.
const records = () =>
  (fs.existsSync(logFile) ? fs.readFileSync(logFile, 'utf8') : '')
    .split('\n')
    .filter((line) => /\[panel_app_lib(::setup)?\] /.test(line))
    .map((line) => line.replace(/^\[[^\]]*\]\[[^\]]*\]\[([A-Z]+)\]\[[^\]]*\] /, '$1 '))
const hookDone = 'INFO update: not looking for updates: the app carries no updater key'

const steps = []
const step = (text) => {
  steps.push(text)
  console.log(`ok ${steps.length} - ${text}`)
}

// One start of the program under WebKitWebDriver, which starts it itself; the wrapper tells the test its
// process id and exit code.
async function start(run) {
  const folder = subfolder(root, `start-${run}`)
  const wrapper = path.join(folder, 'start-program.sh')
  fs.writeFileSync(wrapper, `#!/bin/sh\n"${testProgram}" "$@" &\necho $! > "${folder}/pid"\nwait $!\necho $? > "${folder}/exit-code"\n`,
    { mode: 0o755 })
  const driver = await Driver.start(env)
  await driver.newSession({ 'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation'] } })
  const pid = Number(await until('the program to start', () => fs.existsSync(`${folder}/pid`) && fs.readFileSync(`${folder}/pid`, 'utf8')))
  const pages = async () => {
    const out = []
    for (const handle of await driver.handles()) {
      await driver.switchTo(handle)
      out.push({ handle, url: await driver.url() })
    }
    return out
  }
  const setupWindow = () => until('the setup window', async () => (await pages()).find((p) => p.url.includes('screen=setup')))
  const quit = async () => {
    process.kill(pid, 'SIGUSR1') // the tray's "Quit", as a click on it would choose it
    const code = await until('the program to end', () => fs.existsSync(`${folder}/exit-code`) && fs.readFileSync(`${folder}/exit-code`, 'utf8').trim())
    await driver.stop()
    return code
  }
  return { driver, pages, setupWindow, quit }
}

let current = null
try {
  current = await start(1)
  const offered = await current.setupWindow()
  assert.equal(offered.url, 'app://localhost/index.html?screen=setup')
  assert.equal(fs.readFileSync(marker('setup-offered'), 'utf8'), '')
  await until('the hook to end', () => records().includes(hookDone))
  assert.deepEqual(records(), [
    'INFO tray: Windows shows it at 16 px, the picture drawn for 16 px is used',
    'WARN app: could not ask Windows for a restart after a crash: this system has no restart after a crash',
    'INFO setup: offered on the first start',
    hookDone,
  ])
  step('the first start on empty folders offered the setup window, wrote "setup-offered" and logged the hook in order')
  assert.equal(await current.quit(), '0')
  current = null

  const before = records().length
  current = await start(2)
  await until('the hook to end', () => records().length > before && records().at(-1) === hookDone)
  // The page of the session's own window answers a command: the loop has run well past the hook.
  await until('the page to load', async () => (await current.driver.execute('return document.readyState')) === 'complete')
  const answered = await current.driver.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__panel.invoke('update_state', {}).then((value) => done(value), (error) => done({ error }))`)
  assert.equal(answered, 'current')
  const open = await current.pages()
  assert.equal(open.length, 1, JSON.stringify(open))
  assert.ok(!open[0].url.includes('screen=setup'), open[0].url)
  assert.deepEqual(records().slice(before), [
    'INFO tray: Windows shows it at 16 px, the picture drawn for 16 px is used',
    'WARN app: could not ask Windows for a restart after a crash: this system has no restart after a crash',
    hookDone,
  ])
  step('the next start opened nothing')
  assert.equal(await current.quit(), '0')
  current = null

  // The update left its note, and the installation was set up with an older list than the one carried.
  fs.writeFileSync(marker('app-updated'), '1.0.0')
  fs.writeFileSync(path.join(env.PANEL_OWN_DIR, 'setup-state.json'), JSON.stringify({
    packName: 'Vashmorrow', packVersion: '26.1.0', game: '26.3', loader: '0.20.1', preset: 'recommended', files: [],
    doneAt: '2026-12-01T08:00:00.000Z', setUpOnce: true, gameKeys: true, renamed: [], added: [], left: [],
  }, null, 2))
  const afterUpdate = records().length
  current = await start(3)
  const updated = await current.setupWindow()
  assert.equal(updated.url, 'app://localhost/index.html?screen=setup&from=update')
  assert.ok(!fs.existsSync(marker('app-updated')), 'app-updated is still there')
  const later = records().slice(afterUpdate)
  assert.ok(later.includes('INFO app: started after an update to 1.0.1'), JSON.stringify(later))
  assert.ok(later.includes('INFO setup: the app was updated with a new list, the mods update runs'), JSON.stringify(later))
  assert.ok(!later.includes('INFO setup: offered on the first start'), JSON.stringify(later))
  step('after an update the setup window opened with "&from=update", "app-updated" is gone and both records are in panel.log')
  assert.equal(await current.quit(), '0')
  current = null
} finally {
  if (current) await current.driver.stop()
}
await removeTestFolder(root)
console.log(`${steps.length} passed, 0 failed`)
