// The window's side of bench/setup_page.sh: the program (as the tests drive it) sets up the generated
// pack from its setup window, clicked through by WebKitWebDriver; the time runs in the page from the
// click on "Set up" to the lead "Ready.". Prints one line per run: the milliseconds from the click to
// "Ready.", from the click to the run's first report, from the first to the last report and from the
// last report to "Ready.", the number of reports, and the CPU milliseconds that the program and the
// web view's processes used meanwhile.
//
//   node setup_page.mjs <program as the tests drive it> <program> <pack index> <certificate> <port> <runs> <work folder>
import assert from 'node:assert/strict'
import { spawnSync } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { TICKS_PER_SECOND, cpuTicks, tree } from './proc.mjs'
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
// The button once its footer is armed and it is enabled.
const armed = async (label) => {
  await until('the footer to arm', () => driver.execute('return !document.querySelector(".setup-foot[data-arming]")'))
  return until(`the button "${label}"`, async () => {
    try {
      return await driver.find(`//button[normalize-space(.)="${label}" and not(@disabled)]`)
    } catch {
      return null
    }
  })
}
const press = async (label) => driver.click(await armed(label))
try {
  await driver.newSession({ 'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation'] } })
  // A whole run may take minutes on a loaded machine; the script that waits for its end lives as long.
  await driver.request('POST', driver.s('/timeouts'), { script: 900000 })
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
    // The page marks the moments the breakdown is made of: the click, the run's first report (the
    // command is past its start-up), its last one (the launcher entry written: the run is over) and
    // "Ready." in the page (the answer, whose status read hashes the pack again, drawn).
    await driver.execute(`const mark = { events: 0 }
      window.__mark = mark
      window.__panel.listen('setup://progress', ({ payload }) => {
        const now = performance.now()
        mark.events++
        mark.first ??= now
        if (payload.step === 'installation' && payload.state === 'done') mark.last = now
      })
      document.addEventListener('click', () => { mark.began ??= performance.now() }, true)
      new MutationObserver(() => {
        if (mark.ended === undefined && document.querySelector('.setup-lead')?.textContent === 'Ready.') {
          mark.ended = performance.now()
          mark.onEnd?.()
        }
      }).observe(document.body, { subtree: true, childList: true, characterData: true })`)
    // The CPU time of the program and of the web view's processes while the page works: what the
    // window costs beside the run, whatever else loads the machine.
    const programPid = Number(fs.readFileSync(path.join(root, 'pid'), 'utf8'))
    const viewPids = tree(programPid).slice(1)
    const ticks = () => [cpuTicks([programPid]), cpuTicks(viewPids)]
    const setUp = await armed('Set up')
    const ticksBefore = ticks()
    await driver.click(setUp)
    // Waits on the page's own end mark, so no poll of the driver's lands in the page while it works.
    const mark = await driver.executeAsync(`const done = arguments[arguments.length - 1]
      const mark = window.__mark
      const answer = () => done({ ...mark, onEnd: undefined })
      if (mark.ended !== undefined) answer()
      else mark.onEnd = answer`)
    const [programTicks, viewTicks] = ticks().map((t, i) => t - ticksBefore[i])
    assert.equal(await text('[role=alert]'), null)
    assert.ok(mark.first !== undefined && mark.last !== undefined, `the run's reports: ${JSON.stringify(mark)}`)
    const round = (ms) => Math.round(ms)
    const cpuMs = (t) => round((t * 1000) / TICKS_PER_SECOND)
    // total, click to the first report, first to last report, last report to "Ready.", reports heard,
    // CPU milliseconds of the program and of the web view meanwhile
    console.log([mark.ended - mark.began, mark.first - mark.began, mark.last - mark.first, mark.ended - mark.last]
      .map(round).concat(mark.events, cpuMs(programTicks), cpuMs(viewTicks)).join(' '))
  }
} finally {
  await driver.stop()
  await endProgram()
}
await removeTestFolder(root)
