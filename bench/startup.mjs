// Start to first paint and memory of a WebKitGTK program driven by WebKitWebDriver: the time from the
// session's request to start the program to the first contentful paint of the page it shows first (the
// setup page where one opens: the program offers it on a first start; the panel page stays empty until
// the launcher's window is there to dock to), then, two seconds later, the resident memory of the
// program's own process and the proportional memory of its whole process tree (the web and network
// processes included).
// Two marks split the time: the page's navigation start (the program started, did its own steps, made
// the window and its web process was up to ask for the page) and the paint after it (the page's own
// time: its files, script, style and fonts, and the engine's drawing). The processor time that the
// program's own process and its whole tree had used by the first paint shows the work apart from the
// waiting, which a shared machine changes far more.
//
//   node startup.mjs <program> <runs> [arguments...]    prints one JSON line per run
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { Driver, until, sleep, removeTestFolder } from '../app/tests/e2e/webdriver.mjs'

const [program, runs = '5', ...programArgs] = process.argv.slice(2)
const quoted = programArgs.map((a) => `'${a.replaceAll("'", "'\\''")}'`).join(' ')

function children(pid) {
  const out = []
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8')
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1])
      if (ppid === pid) out.push(Number(entry))
    } catch {}
  }
  return out
}

function tree(pid) {
  const all = [pid]
  for (let i = 0; i < all.length; i++) all.push(...children(all[i]))
  return all
}

// Processor time (user and system) of a process so far, in milliseconds.
function cpuMs(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8')
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
    return ((Number(fields[11]) + Number(fields[12])) * 1000) / ticksPerSecond
  } catch {
    return 0
  }
}
const ticksPerSecond = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim())

function kib(pid, file, field) {
  try {
    const m = fs.readFileSync(`/proc/${pid}/${file}`, 'utf8').match(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm'))
    return m ? Number(m[1]) : 0
  } catch {
    return 0
  }
}

for (let run = 0; run < Number(runs); run++) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'panel-bench-'))
  const env = { ...process.env, NO_AT_BRIDGE: '1' }
  for (const d of ['run', 'config', 'state', 'data', 'cache', 'home', 'panel-config']) fs.mkdirSync(path.join(root, d), { mode: 0o700 })
  Object.assign(env, {
    XDG_RUNTIME_DIR: path.join(root, 'run'), XDG_CONFIG_HOME: path.join(root, 'config'),
    XDG_STATE_HOME: path.join(root, 'state'), XDG_DATA_HOME: path.join(root, 'data'),
    XDG_CACHE_HOME: path.join(root, 'cache'), HOME: path.join(root, 'home'),
    PANEL_CONFIG_DIR: path.join(root, 'panel-config'),
  })
  const wrapper = path.join(root, 'start.sh')
  fs.writeFileSync(wrapper, `#!/bin/sh\necho $$ > "${root}/pid"\nexec "${path.resolve(program)}" ${quoted} "$@"\n`, { mode: 0o755 })
  const driver = await Driver.start(env)
  try {
    const started = Date.now()
    await driver.newSession({ 'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation'] } })
    const session = Date.now() - started
    const pid = Number(fs.readFileSync(`${root}/pid`, 'utf8'))
    let cpu
    const paint = await until('the first paint', async () => {
      const handles = await driver.handles()
      for (const handle of handles) {
        await driver.switchTo(handle)
        const [url, origin, painted] = await driver.execute(`const p = performance.getEntriesByName('first-contentful-paint')[0];
                      return [location.href, performance.timeOrigin, p ? p.startTime : null]`)
        if (url.includes('screen=setup') || handles.length === 1) {
          if (painted !== null) cpu = { own: cpuMs(pid), tree: tree(pid).reduce((sum, p) => sum + cpuMs(p), 0) }
          return painted === null ? null : { origin, painted }
        }
      }
      return null
    }, 60000, 20)
    await sleep(2000)
    const pids = tree(pid)
    const rss = kib(pid, 'status', 'VmRSS')
    const pss = pids.reduce((sum, p) => sum + kib(p, 'smaps_rollup', 'Pss'), 0)
    console.log(JSON.stringify({
      sessionMs: session, pageStartMs: Math.round(paint.origin - started), paintAfterStartMs: Math.round(paint.painted),
      firstPaintMs: Math.round(paint.origin + paint.painted - started), ownCpuMs: Math.round(cpu.own), treeCpuMs: Math.round(cpu.tree),
      uiRssKiB: rss, treePssKiB: pss, processes: pids.length,
    }))
  } finally {
    await driver.stop()
    // A bare window stays open once its driver is gone; the program has ended by now.
    try {
      process.kill(Number(fs.readFileSync(`${root}/pid`, 'utf8')), 'SIGTERM')
    } catch {}
    await removeTestFolder(root)
  }
}
