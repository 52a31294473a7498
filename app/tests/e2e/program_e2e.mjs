// The real program end to end, under Xvfb: it starts with all its folders in a temporary folder, a
// second start opens the setup window and ends with code 0, the setup page calls the native side through
// the bridge, foreign callers are refused, and the tray's "Quit" ends the program with code 0.
//
//   node program_e2e.mjs <program as the tests drive it> <program>
import assert from 'node:assert/strict'
import { spawnSync } from 'node:child_process'
import fs from 'node:fs'
import http from 'node:http'
import path from 'node:path'
import { Driver, until, removeTestFolder, programEnv, programLog, testFolder } from './webdriver.mjs'
import { decodePng } from './png.mjs'

const [testProgram, program] = process.argv.slice(2).map((p) => path.resolve(p))
const root = testFolder('panel-e2e-')
const env = programEnv(root)
// The setup was offered at an earlier start, so the program opens no window of its own.
fs.writeFileSync(path.join(env.PANEL_CONFIG_DIR, 'setup-offered'), '')
// The site's server file as the config folder keeps it: one news item to clean, one without a title.
fs.writeFileSync(
  path.join(env.PANEL_CONFIG_DIR, 'server.json'),
  JSON.stringify({
    address: 'play.example.org',
    news: [
      { title: '  Winter\u0007 event ', date: '2026-12-01', body: 'Snow on the spawn.' },
      { title: '', date: '2026-11-01', body: 'left out' },
    ],
    pack: [],
  }),
)
const logFile = programLog(env)

// WebKitWebDriver starts the program itself; this wrapper tells the test its process id and exit code.
const wrapper = path.join(root, 'start-program.sh')
fs.writeFileSync(
  wrapper,
  `#!/bin/sh\n"${testProgram}" "$@" &\necho $! > "${root}/pid"\nwait $!\necho $? > "${root}/exit-code"\n`,
  { mode: 0o755 },
)

// A server of another origin: the page must never reach it.
let foreignRequests = 0
const foreign = http.createServer((req, res) => {
  foreignRequests++
  res.end('<script>window.webkit.messageHandlers.panel.postMessage({name:"update_state"})</script>')
})
await new Promise((r) => foreign.listen(0, '127.0.0.1', r))
const foreignUrl = `http://127.0.0.1:${foreign.address().port}/`

const driver = await Driver.start(env)
const steps = []
const step = (text) => {
  steps.push(text)
  console.log(`ok ${steps.length} - ${text}`)
}

try {
  await driver.newSession({ 'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation'] } })
  const pid = Number(await until('the program to start', () => fs.existsSync(`${root}/pid`) && fs.readFileSync(`${root}/pid`, 'utf8')))
  step('the program started under WebKitWebDriver')

  const second = spawnSync(program, ['--some', 'argument'], { env, timeout: 120000 })
  assert.equal(second.status, 0, `second start: ${second.stderr}`)
  step('a second start handed over and ended with code 0')

  const setup = await until('the setup window', async () => {
    for (const handle of await driver.handles()) {
      await driver.switchTo(handle)
      if ((await driver.url()).includes('screen=setup')) return handle
    }
    return null
  })
  assert.equal(await driver.url(), 'app://localhost/index.html?screen=setup')
  step('the setup window shows the setup page')

  await until('the page to load', async () => (await driver.execute('return document.readyState')) === 'complete')
  const call = (name, args) =>
    driver.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__panel.invoke(arguments[0], arguments[1]).then(
         (value) => done({ value }), (error) => done({ error, type: typeof error }))`,
      [name, args ?? {}],
    )
  assert.deepEqual(await call('update_state'), { value: 'current' })
  step('update_state answered "current"')

  const info = await call('panel_info')
  assert.match(info.value?.version ?? '', /^\d+\.\d+\.\d+/, JSON.stringify(info))
  assert.deepEqual(info, {
    value: {
      news: [{ date: '2026-12-01', title: 'Winter event', body: 'Snow on the spawn.' }],
      hasMap: false,
      hasServer: true,
      version: info.value.version,
    },
  })
  step('panel_info answered the cleaned news of server.json')

  assert.deepEqual(await call('panel_state'), { value: { shown: false, intro: false } })
  step('panel_state answered the panel\'s state')

  assert.deepEqual(await call('no_such_command'), { error: 'command no_such_command not found', type: 'string' })
  step('an unknown command is refused with a plain text')

  // The heading is the status's name, shown once the page has read the setup status.
  await until('the setup status on the page', async () =>
    (await driver.execute('const h = document.querySelector(".setup-name"); return h && h.textContent')) === 'Vashmorrow')

  // The view paints the heading's state a frame or more after the document holds it: the picture is taken
  // again until the bar on top is in it, and the rest is checked on that picture.
  let png
  await until('the setup page painted with its bar on top', async () => {
    png = await driver.screenshot()
    const painted = decodePng(png)
    return painted.width > 3 && painted.height > 1 && painted.pixel(painted.width - 3, 1).join() === '184,18,27'
  })
  fs.writeFileSync(path.join(root, 'setup-window.png'), png)
  const shot = decodePng(png)
  assert.ok(shot.width >= 400 && shot.height >= 280, `screenshot ${shot.width}x${shot.height}`)
  for (const [x, y] of [[2, shot.height - 3], [shot.width - 3, shot.height - 3]])
    assert.deepEqual(shot.pixel(x, y), [8, 7, 7], `pixel ${x},${y}`)
  assert.deepEqual(shot.pixel(shot.width - 3, 1), [184, 18, 27], 'the bar on top')
  step(`screenshot ${shot.width}x${shot.height} painted #080707 under the blood bar`)

  // A frame of the page's own making (the policy lets no page be framed, so an empty one) has no bridge,
  // and its direct calls are refused.
  const fromFrame = await driver.executeAsync(`
    const done = arguments[arguments.length - 1];
    const frame = document.createElement('iframe');
    document.body.appendChild(frame);
    try {
      const w = frame.contentWindow;
      const bridge = typeof w.__panel;
      w.webkit.messageHandlers.panel.postMessage({ token: 'guess', name: 'update_state', args: {} })
        .then((value) => done({ bridge, value }), (error) => done({ bridge, error: error && error.message !== undefined ? error.message : error }));
    } catch (error) {
      done({ thrown: String(error) });
    }`)
  assert.deepEqual(fromFrame, { bridge: 'undefined', error: "commands are taken only from the app's own page" })
  step('a call from a subframe is refused')

  // The page's content security policy: an outside image, fetch, script or frame is refused before any
  // connection is made, each with a policy violation the page hears of.
  const blocked = await driver.executeAsync(
    `const done = arguments[arguments.length - 1];
     const url = arguments[0];
     const violations = [];
     const settled = [];
     const finish = () => { if (violations.length >= 4 && settled.length === 3) done({ violations: violations.sort(), settled: settled.sort() }) };
     document.addEventListener('securitypolicyviolation', (e) => { violations.push(e.effectiveDirective.split('-')[0]); finish() });
     const image = new Image();
     image.onload = () => { settled.push('image loaded'); finish() };
     image.onerror = () => { settled.push('image refused'); finish() };
     image.src = url + 'image.png';
     fetch(url + 'data.json').then(() => 'fetch answered', () => 'fetch refused').then((r) => { settled.push(r); finish() });
     const script = document.createElement('script');
     script.onload = () => { settled.push('script ran'); finish() };
     script.onerror = () => { settled.push('script refused'); finish() };
     script.src = url + 'script.js';
     document.head.appendChild(script);
     const frame = document.createElement('iframe');
     frame.src = url + 'frame.html';
     document.body.appendChild(frame);`,
    [foreignUrl],
  )
  assert.deepEqual(blocked, {
    violations: ['connect', 'frame', 'img', 'script'],
    settled: ['fetch refused', 'image refused', 'script refused'],
  })
  assert.equal(foreignRequests, 0, 'the page reached another origin')
  step('an outside image, fetch, script and frame are refused by the page\'s policy')

  // Nor by navigation or as a new window: both are refused by the host before anything loads.
  const popup = await driver.execute('return window.open(arguments[0]) === null', [foreignUrl])
  assert.equal(popup, true)
  await driver.execute('window.location.href = arguments[0]', [foreignUrl])
  // A refused navigation leaves no event to wait for; the command afterwards is answered by the same page.
  assert.deepEqual(await call('update_state'), { value: 'current' })
  assert.equal(await driver.url(), 'app://localhost/index.html?screen=setup')
  assert.equal(foreignRequests, 0, 'the page reached another origin')
  step('navigation and new windows to another origin are refused')

  process.kill(pid, 'SIGUSR1') // the tray's "Quit", as a click on it would choose it
  const code = await until('the program to end', () => fs.existsSync(`${root}/exit-code`) && fs.readFileSync(`${root}/exit-code`, 'utf8').trim())
  assert.equal(code, '0')
  step('Quit ended the program with code 0')

  const log = fs.readFileSync(logFile, 'utf8')
  assert.match(log, /^\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[INFO\]\[panel_app_lib::tray\] app: started a second time, the setup window opens$/m)
  step('panel.log holds the program\'s records')
} finally {
  await driver.stop()
  foreign.close()
}
await removeTestFolder(root)
console.log(`${steps.length} passed, 0 failed`)
