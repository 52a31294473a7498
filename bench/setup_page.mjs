// The window's side of bench/setup_page.sh: the program (as the tests drive it) sets up the generated
// pack from its setup window, clicked through by WebKitWebDriver; the time runs in the page from the
// click on "Set up" to the lead "Ready.". Prints one line per run: "<milliseconds>".
//
//   node setup_page.mjs <program as the tests drive it> <program> <pack index> <certificate> <port> <runs> <work folder>
import assert from 'node:assert/strict'
import { spawnSync } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { Driver, removeTestFolder, until, programEnv, testFolder } from '../app/tests/e2e/webdriver.mjs'

const [testProgram, program, indexFile, cert, port, runs, work] = process.argv.slice(2)
const root = testFolder('window-', work)
const env = programEnv(root, {
  PANEL_GAME_DIR: path.join(root, 'game'),
  PANEL_OWN_DIR: path.join(root, 'own'),
  PANEL_TEST_TRUST_PEM: path.resolve(cert),
  PANEL_TEST_CONNECT_TO: `meta.fabricmc.net:443:127.0.0.1:${port} cdn.modrinth.com:443:127.0.0.1:${port}`,
})
fs.copyFileSync(indexFile, path.join(env.PANEL_CONFIG_DIR, 'pack.json'))
fs.writeFileSync(path.join(env.PANEL_CONFIG_DIR, 'server.json'), JSON.stringify({ address: 'play.example.org', news: [], pack: [] }))
// The same empty installation as the other side starts from, every run.
const freshGame = () => {
  fs.rmSync(env.PANEL_GAME_DIR, { recursive: true, force: true })
  fs.rmSync(env.PANEL_OWN_DIR, { recursive: true, force: true })
  fs.mkdirSync(env.PANEL_GAME_DIR)
  fs.writeFileSync(path.join(env.PANEL_GAME_DIR, 'launcher_profiles.json'), '{"profiles":{},"settings":{}}')
}
freshGame()
const wrapper = path.join(root, 'start-program.sh')
fs.writeFileSync(wrapper, `#!/bin/sh\necho $$ > "${root}/pid"\nexec "${path.resolve(testProgram)}" "$@"\n`, { mode: 0o755 })

// The program is a tray program and may outlive the session; on a loaded machine its helpers then
// hold the work folder for minutes. It is asked to quit as its tray's Quit does, and ended if it will
// not, before the folder is removed.
const running = (pid) => {
  try {
    return !/^\S+ \S+ Z/.test(fs.readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/\(.*\)/, 'x'))
  } catch {
    return false
  }
}
async function endProgram() {
  const pidFile = path.join(root, 'pid')
  if (!fs.existsSync(pidFile)) return
  const pid = Number(fs.readFileSync(pidFile, 'utf8'))
  for (const [signal, wait] of [['SIGUSR1', 60000], ['SIGTERM', 30000], ['SIGKILL', 30000]]) {
    if (!running(pid)) return
    try {
      process.kill(pid, signal)
    } catch {
      return
    }
    try {
      await until('the program to end', () => !running(pid), wait, 200)
      return
    } catch {}
  }
}

const driver = await Driver.start(env)
const text = (selector) =>
  driver.execute('const e = document.querySelector(arguments[0]); return e && e.textContent', [selector])
const press = async (label) => {
  await until('the footer to arm', () => driver.execute('return !document.querySelector(".setup-foot[data-arming]")'))
  const button = await until(`the button "${label}"`, async () => {
    try {
      return await driver.find(`//button[normalize-space(.)="${label}" and not(@disabled)]`)
    } catch {
      return null
    }
  })
  await driver.click(button)
}
try {
  await driver.newSession({ 'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation'] } })
  const second = spawnSync(path.resolve(program), [], { env, timeout: 30000 })
  assert.equal(second.status, 0, `second start: ${second.stderr}`)
  await until('the setup window', async () => {
    for (const handle of await driver.handles()) {
      await driver.switchTo(handle)
      if ((await driver.url()).includes('screen=setup')) return handle
    }
    return null
  })
  const url = await driver.url()
  for (let r = 0; r < Number(runs); r++) {
    if (r > 0) {
      freshGame()
      await driver.navigate(url)
    }
    await until('the start screen', async () => (await text('.setup-lead')) === 'One click, and this PC is ready for the server.')
    if ((await text('.btn[data-primary]')) === 'Next') {
      await press('Next')
    }
    await driver.execute(`window.__began = undefined; window.__ended = undefined;
      document.addEventListener('click', () => { window.__began ??= performance.now() }, true);
      new MutationObserver(() => {
        if (document.querySelector('.setup-lead')?.textContent === 'Ready.') window.__ended ??= performance.now()
      }).observe(document.body, { subtree: true, childList: true, characterData: true })`)
    await press('Set up')
    const ms = await until('the run to end', () => driver.execute('return window.__ended && window.__ended - window.__began'), 600000)
    assert.equal(await text('[role=alert]'), null)
    console.log(Math.round(ms))
  }
} finally {
  await driver.stop()
  await endProgram()
}
await removeTestFolder(root)
