// The smoke field's cost in headless Chromium and in WebKitGTK (MiniBrowser driven by WebKitWebDriver):
// milliseconds per drawn frame of the page's field against its fragment stage alone in a bare WebGL page
// at the same buffer (the limit) and against a one-colour fill; and the engine's CPU share over a span
// with the field moving, still, paused, and with no field at all (the idle page).
//
//   node smoke_frames.mjs <built test page folder> [seconds per CPU span]     (under an X server)
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { Driver, sleep, until } from '../app/tests/e2e/webdriver.mjs'
import { launchChromium, serve } from '../ui/browser/serve.mjs'
import { TICKS_PER_SECOND, cpuTicks, tree } from './proc.mjs'

const [folder, secondsArg = '20'] = process.argv.slice(2)
const seconds = Number(secondsArg)
const sizes = [[420, 640], [420, 1000]]
const FRAMES = 30
const page = '/index.html?figure=conqueror&skip'
const spans = { moving: page, still: page + '&still', paused: page + '&paused', idle: page + '&nofield' }
const server = await serve(folder)

// Times each of the page's own draws with a one-pixel read after it, so the work is done when the clock
// stops; the bare page is timed the same way.
const timeDraws = `
  window.__ms = [];
  const draw = WebGLRenderingContext.prototype.drawArrays;
  const pixel = new Uint8Array(4);
  WebGLRenderingContext.prototype.drawArrays = function (...args) {
    const start = performance.now();
    draw.apply(this, args);
    this.readPixels(0, 0, 1, 1, this.RGBA, this.UNSIGNED_BYTE, pixel);
    window.__ms.push(performance.now() - start);
    window.__buffer = [this.drawingBufferWidth, this.drawingBufferHeight];
  };`

const median = (values) => {
  const v = [...values].sort((a, b) => a - b)
  return v[Math.floor(v.length / 2)]
}

// The processes under root, or, with none given, every process this script started (the browser's).
async function cpuShare(root) {
  // The page's load and first frames are not what is measured: the span starts once it has settled.
  await sleep(3000)
  const pids = root === undefined ? tree(process.pid).slice(1) : tree(root)
  const before = cpuTicks(pids)
  const start = Date.now()
  await sleep(seconds * 1000)
  const after = cpuTicks(pids)
  return (after - before) / TICKS_PER_SECOND / ((Date.now() - start) / 1000)
}

const results = []

async function chromiumRuns() {
  const browser = await launchChromium()
  try {
    for (const scale of [1, 2]) {
      for (const [width, height] of sizes) {
        const row = { engine: 'chromium', width, height, scale }
        const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: scale })
        const p = await context.newPage()
        await p.addInitScript(timeDraws)
        await p.goto(server.origin + page)
        await p.waitForFunction((n) => window.__ms && window.__ms.length >= n, FRAMES + 5, { timeout: 120000 })
        row.fieldMs = median(await p.evaluate(() => window.__ms.slice(5)))
        row.buffer = await p.evaluate(() => window.__buffer)
        await p.close()
        for (const solid of [false, true]) {
          const bare = await context.newPage()
          await bare.goto(server.origin + '/bare.html' + (solid ? '?solid' : ''))
          const got = await bare.evaluate((n) => window.bareFrames(n), FRAMES + 5)
          row[solid ? 'solidMs' : 'bareMs'] = median(got.ms.slice(5))
          await bare.close()
        }
        for (const [span, address] of Object.entries(spans)) {
          const p = await context.newPage()
          await p.goto(server.origin + address)
          await p.waitForFunction(() => document.querySelector('.fixture-figure')?.complete)
          row[span] = await cpuShare()
          await p.close()
        }
        await context.close()
        results.push(row)
        console.log(JSON.stringify(row))
      }
    }
  } finally {
    await browser.close()
  }
}

async function webkitRuns() {
  for (const scale of [1, 2]) {
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'smoke-bench-'))
    const wrapper = path.join(home, 'start.sh')
    const binary = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser'
    fs.writeFileSync(wrapper, `#!/bin/sh\necho $$ > "${home}/pid"\nexec "${binary}" "$@"\n`, { mode: 0o755 })
    const env = { ...process.env, HOME: home, XDG_CACHE_HOME: home, XDG_DATA_HOME: home, GDK_SCALE: String(scale), NO_AT_BRIDGE: '1' }
    const driver = await Driver.start(env)
    try {
      await driver.newSession({ 'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation'] } })
      const root = Number(fs.readFileSync(path.join(home, 'pid'), 'utf8'))
      for (const [width, height] of sizes) {
        const row = { engine: 'webkitgtk', width, height, scale }
        // The window's frame takes some room; grow the window until the page itself has the size.
        await driver.navigate(server.origin + '/bare.html?solid')
        for (let i = 0; i < 3; i++) {
          const [w, h] = await driver.execute('return [innerWidth, innerHeight]')
          const rect = await driver.request('GET', driver.s('/window/rect'))
          await driver.request('POST', driver.s('/window/rect'), { width: rect.width + width - w, height: rect.height + height - h })
        }
        row.viewport = await driver.execute('return [innerWidth, innerHeight, devicePixelRatio]')
        await driver.navigate(server.origin + page)
        await until('the field', () => driver.execute("return document.querySelector('.field canvas') !== null"))
        await driver.execute(timeDraws)
        await until('the field frames', () => driver.execute(`return window.__ms.length >= ${FRAMES + 5}`), 120000, 200)
        row.fieldMs = median(await driver.execute('return window.__ms.slice(5)'))
        row.buffer = await driver.execute('return window.__buffer')
        for (const solid of [false, true]) {
          await driver.navigate(server.origin + '/bare.html' + (solid ? '?solid' : ''))
          await until('the bare page', () => driver.execute("return typeof window.bareFrames === 'function'"))
          const got = await driver.execute(`return window.bareFrames(${FRAMES + 5})`)
          row[solid ? 'solidMs' : 'bareMs'] = median(got.ms.slice(5))
        }
        for (const [span, address] of Object.entries(spans)) {
          await driver.navigate(server.origin + address)
          await until('the page', () => driver.execute("return document.querySelector('.fixture-figure')?.complete === true"))
          row[span] = await cpuShare(root)
        }
        results.push(row)
        console.log(JSON.stringify(row))
      }
    } finally {
      await driver.stop()
      fs.rmSync(home, { recursive: true, force: true })
    }
  }
}

try {
  await chromiumRuns()
  await webkitRuns()
} finally {
  server.close()
}

const pct = (v) => `${(v * 100).toFixed(1)}%`
const x = (a, b) => `${(a / b).toFixed(2)}x`
console.log(`\nms per drawn frame (median of ${FRAMES}); CPU as a share of one core over ${seconds} s`)
console.log('engine     size      scale  buffer      field   bare  field/bare  solid  field/solid | moving  still  paused  idle   still/idle paused/idle')
for (const r of results) {
  console.log([
    r.engine.padEnd(10), `${r.width}x${r.height}`.padEnd(9), String(r.scale).padStart(5), ` ${r.buffer.join('x')}`.padEnd(12),
    r.fieldMs.toFixed(2).padStart(6), r.bareMs.toFixed(2).padStart(6), x(r.fieldMs, r.bareMs).padStart(10),
    r.solidMs.toFixed(2).padStart(6), x(r.fieldMs, r.solidMs).padStart(11), '|',
    pct(r.moving).padStart(6), pct(r.still).padStart(6), pct(r.paused).padStart(7), pct(r.idle).padStart(6),
    x(r.still, r.idle).padStart(10), x(r.paused, r.idle).padStart(11),
  ].join(' '))
}
