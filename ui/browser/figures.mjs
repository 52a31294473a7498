// The figures on a test page that lays them out as the panel does, in headless Chromium: the smoke field
// draws around the head (not its mirror image), keeps its frame budget, pauses, stays still, fades or
// jumps to a new tone, gives its context back, and falls back to a flat dot grid; the look's colours,
// families, display font, scrolling and selection. With --shots it writes screenshots instead.
//
//   node browser/figures.mjs <folder to build the test page into> [--shots <folder for the screenshots>]
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { build } from 'vite'
import { launchChromium, reporter, serve } from './serve.mjs'

const here = path.dirname(fileURLToPath(import.meta.url))
const out = path.resolve(process.argv[2] ?? path.join(here, '..', 'node_modules', '.fixture'))
const shotsAt = process.argv.indexOf('--shots')
const shots = shotsAt > 0 ? path.resolve(process.argv[shotsAt + 1]) : undefined

await build({ configFile: path.join(here, 'fixture', 'vite.config.ts'), build: { outDir: out, emptyOutDir: true } })
const server = await serve(out)
const { ok, done } = reporter()

// Counts every drawn frame and reads the drawing buffer's bottom right pixel right after it, while the
// buffer still holds the frame; keeps every WebGL context the page makes.
const instrument = () => {
  window.__draws = []
  window.__contexts = []
  const draw = WebGLRenderingContext.prototype.drawArrays
  WebGLRenderingContext.prototype.drawArrays = function (...args) {
    draw.apply(this, args)
    const px = new Uint8Array(4)
    this.readPixels(this.drawingBufferWidth - 1, 0, 1, 1, this.RGBA, this.UNSIGNED_BYTE, px)
    // Inside an animation frame the timeline's time is that frame's own time, the clock the field paces by.
    window.__draws.push({ t: performance.now(), frame: document.timeline.currentTime, corner: [px[0], px[1], px[2]] })
  }
  const getContext = HTMLCanvasElement.prototype.getContext
  HTMLCanvasElement.prototype.getContext = function (...args) {
    const context = getContext.apply(this, args)
    if (context && args[0] === 'webgl') window.__contexts.push(context)
    return context
  }
}

const draws = (page) => page.evaluate(() => window.__draws.length)
const frameTurn = (page) =>
  page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))))
// The page's own animation frames, so many of them: what the field would have drawn meanwhile is
// counted in frames the page went through, however slowly a loaded machine runs them.
const frames = (page, count) =>
  page.evaluate(
    (count) =>
      new Promise((r) => {
        const step = () => (--count > 0 ? requestAnimationFrame(step) : r())
        requestAnimationFrame(step)
      }),
    count,
  )

// Colours of a screenshot at the given points, decoded by the browser itself.
async function colours(page, shot, points) {
  return page.evaluate(
    async ({ b64, points }) => {
      const img = new Image()
      img.src = 'data:image/png;base64,' + b64
      await img.decode()
      const c = document.createElement('canvas')
      c.width = img.width
      c.height = img.height
      const g = c.getContext('2d')
      g.drawImage(img, 0, 0)
      const data = g.getImageData(0, 0, c.width, c.height).data
      return points.map(([x, y]) => {
        const i = (Math.round(y) * c.width + Math.round(x)) * 4
        return [data[i], data[i + 1], data[i + 2]]
      })
    },
    { b64: shot.toString('base64'), points },
  )
}

const near = (a, b, by) => a.every((v, i) => Math.abs(v - b[i]) <= by)

async function fieldChecks(browser) {
  const page = await browser.newPage({ viewport: { width: 420, height: 640 } })
  const errors = []
  page.on('pageerror', (e) => errors.push(e.message))
  page.on('console', (m) => m.type() === 'error' && errors.push(m.text()))
  await page.addInitScript(instrument)
  await page.goto(server.origin + '/index.html?figure=conqueror')
  await page.waitForFunction(() => window.__draws.length > 0 && window.fixture)
  assert.equal(await page.locator('.field[data-flat]').count(), 0)
  assert.equal(await page.locator('.field canvas').count(), 1)

  // After the bloom, the halo circles the head; at the mirrored point there is none.
  await page.waitForFunction(() => performance.now() - window.__draws[0].t > 2300, null, { timeout: 30000 })
  const geometry = await page.evaluate(() => {
    const img = document.querySelector('.fixture-figure').getBoundingClientRect()
    for (const el of document.querySelectorAll('.fixture-hero, .fixture-text, .poster, .fixture-band')) {
      el.style.visibility = 'hidden'
    }
    return {
      x: img.left + (240 / 480) * img.width,
      y: img.top + (232 / 720) * img.height,
      ring: (118 / 480) * img.width,
      height: innerHeight,
    }
  })
  await frameTurn(page)
  await frameTurn(page)
  const around = (cx, cy) => {
    const points = []
    for (let i = 0; i < 72; i++) {
      const a = (i / 72) * 2 * Math.PI
      for (const dr of [-1, -0.5, 0, 0.5, 1]) {
        points.push([cx + Math.cos(a) * (geometry.ring + dr), cy + Math.sin(a) * (geometry.ring + dr)])
      }
    }
    return points
  }
  const shot = await page.screenshot()
  const share = async (cy) => {
    const got = await colours(page, shot, around(geometry.x, cy))
    let hits = 0
    for (let i = 0; i < 72; i++) {
      if (got.slice(i * 5, i * 5 + 5).some((c) => near(c, [229, 56, 59], 60))) hits++
    }
    return hits / 72
  }
  const atHead = await share(geometry.y)
  const atMirror = await share(geometry.height - geometry.y)
  assert.ok(atHead > 0.9, `the halo shows around only ${atHead} of the head`)
  assert.ok(atMirror < 0.2, `a halo shows around the mirrored point (${atMirror})`)
  ok('the field draws the halo around the head, not around its mirror image')

  // Moving: no more than 30 frames a second by the frames' own times: no two draws closer than the field's
  // gap (a 30th of a second less 2 ms of slack), so 62 draws span at least 2 s.
  let before = await draws(page)
  await page.waitForFunction((n) => window.__draws.length >= n + 62, before, { timeout: 120000 })
  const times = await page.evaluate((n) => window.__draws.slice(n, n + 62).map((d) => d.frame), before)
  const gaps = times.slice(1).map((t, i) => t - times[i])
  const span = times.at(-1) - times[0]
  assert.ok(Math.min(...gaps) >= 1000 / 30 - 3, `two draws ${Math.min(...gaps).toFixed(1)} ms apart while moving`)
  assert.ok(span >= 2000, `62 frames in ${Math.round(span)} ms while moving`)
  ok(`a moving field draws at most 30 frames a second (62 in ${Math.round(span)} ms)`)

  await page.evaluate(() => window.fixture.setPaused(true))
  await frameTurn(page)
  before = await draws(page)
  await frames(page, 60)
  assert.equal((await draws(page)) - before, 0)
  ok('a paused field draws nothing')

  await page.evaluate(() => {
    window.fixture.setPaused(false)
    window.fixture.setStill(true)
  })
  await page.waitForFunction((n) => window.__draws.length > n, before)
  await frames(page, 36)
  assert.equal((await draws(page)) - before, 1)
  for (let wake = 1; wake <= 2; wake++) {
    before = await draws(page)
    await page.mouse.move(100 + wake * 40, 300)
    await page.waitForFunction((n) => window.__draws.length > n, before)
    await frames(page, 24)
    assert.equal((await draws(page)) - before, 1, 'one frame per wake of a still field')
  }
  ok('a still field draws one frame when woken, and no more')

  const lastCorner = () => page.evaluate(() => window.__draws.at(-1).corner)
  assert.ok(near(await lastCorner(), [8, 7, 7], 4), `blood ground ${await lastCorner()}`)
  before = await draws(page)
  await page.evaluate(() => window.fixture.setTone('red'))
  await page.waitForFunction((n) => window.__draws.length > n, before)
  assert.ok(near(await lastCorner(), [154, 14, 23], 4), `still red ground ${await lastCorner()}`)
  ok('a still field takes a new tone at once')

  await page.evaluate(() => window.fixture.setStill(false))
  await page.waitForFunction((n) => window.__draws.length > n + 2, before + 1)
  before = await draws(page)
  await page.evaluate(() => window.fixture.setTone('blood'))
  await page.waitForFunction((n) => window.__draws.length > n + 1, before)
  const first = await page.evaluate((n) => window.__draws[n].corner, before)
  assert.ok(first[0] > 120, `the ground jumped to ${first} on the first frame`)
  await page.waitForFunction(() => window.__draws.at(-1).corner[0] < 24, null, { timeout: 30000 })
  const steps = (await draws(page)) - before
  assert.ok(steps >= 15, `the tone faded in only ${steps} frames`)
  ok(`a moving field fades to a new tone (${steps} frames)`)

  // Each intro is a new layer; the old ones must give their contexts back.
  for (let i = 0; i < 12; i++) {
    const n = await page.evaluate(() => window.__contexts.length)
    await page.evaluate(() => window.fixture.remount())
    await page.waitForFunction((n) => window.__contexts.length > n, n)
  }
  const contexts = await page.evaluate(() => ({
    lost: window.__contexts.slice(0, -1).every((c) => c.isContextLost()),
    live: !window.__contexts.at(-1).isContextLost(),
    count: window.__contexts.length,
    canvases: document.querySelectorAll('canvas').length,
  }))
  assert.deepEqual(contexts, { lost: true, live: true, count: 13, canvases: 1 })
  ok('a field that goes away releases its WebGL context')

  await page.evaluate(() => window.__contexts.at(-1).getExtension('WEBGL_lose_context').loseContext())
  await page.waitForSelector('.field[data-flat]', { state: 'attached' })
  assert.equal(await page.locator('.field canvas').evaluate((c) => getComputedStyle(c).display), 'none')
  before = await draws(page)
  await frames(page, 18)
  assert.equal((await draws(page)) - before, 0)
  ok('a lost context leaves the layer flat, drawing nothing')

  assert.deepEqual(errors, [])
  await page.close()
}

async function lookChecks(browser) {
  const page = await browser.newPage({ viewport: { width: 420, height: 640 } })
  // The font is held back until the fallback has been seen.
  let releaseFont
  const fontHeld = new Promise((r) => (releaseFont = r))
  await page.route(/\.woff2?$/, async (route) => {
    await fontHeld
    await route.continue()
  })
  await page.goto(server.origin + '/index.html?figure=heir&skip')
  await page.waitForSelector('.fixture-name')
  const width = () =>
    page.evaluate(() => {
      const name = document.querySelector('.fixture-name')
      const probe = document.createElement('span')
      probe.textContent = name.textContent
      probe.style.cssText = 'position:absolute;font:700 58px serif;white-space:nowrap'
      document.body.append(probe)
      const widths = { name: name.scrollWidth, serif: probe.getBoundingClientRect().width }
      probe.remove()
      widths.loaded = document.fonts.check('700 58px UnifrakturCook')
      return widths
    })
  const early = await width()
  assert.equal(early.loaded, false)
  assert.ok(Math.abs(early.name - early.serif) < 1, `fallback ${early.name} against serif ${early.serif}`)
  releaseFont()
  await page.waitForFunction(() => document.fonts.check('700 58px UnifrakturCook'))
  await page.evaluate(() => document.fonts.ready)
  const late = await width()
  assert.ok(Math.abs(late.name - late.serif) > 5, 'the display font never replaced the fallback')
  const face = await page.evaluate(() =>
    [...document.fonts].filter((f) => f.family.replace(/"/g, '') === 'UnifrakturCook' && f.status === 'loaded')
      .map((f) => [f.weight, f.style, f.display]),
  )
  assert.deepEqual(face, [['700', 'normal', 'swap']])
  ok('the wordmark shows a fallback face until the display font arrives, then UnifrakturCook 700')

  const style = await page.evaluate(() => {
    const root = getComputedStyle(document.documentElement)
    const props = {}
    for (const name of [
      '--color-void', '--color-coal', '--color-line', '--color-bone', '--color-ash', '--color-blood',
      '--color-ember', '--color-wine', '--font-sans', '--font-mono', '--font-display', '--font-label', '--ease',
    ]) props[name] = root.getPropertyValue(name).trim()
    const body = getComputedStyle(document.body)
    return {
      props,
      html: [root.fontFamily, root.lineHeight, document.documentElement.offsetHeight === innerHeight],
      body: [body.backgroundColor, body.color, body.fontFamily, body.margin, body.overflow, body.cursor, body.userSelect],
      root: document.getElementById('root').offsetHeight === innerHeight,
      code: getComputedStyle(document.querySelector('code')).fontFamily,
      name: getComputedStyle(document.querySelector('.fixture-name')).fontFamily,
      heading: getComputedStyle(document.querySelector('.fixture-heading')).fontFamily,
      scroll: [document.documentElement.scrollHeight <= innerHeight, document.documentElement.scrollWidth <= innerWidth],
    }
  })
  const sans = '"Segoe UI Variable Text", "Segoe UI", system-ui, sans-serif'
  const mono = '"Cascadia Mono", Consolas, "Courier New", monospace'
  assert.deepEqual(style, {
    props: {
      '--color-void': '#080707', '--color-coal': '#121010', '--color-line': '#2b2424', '--color-bone': '#ece5d8',
      '--color-ash': '#8d857a', '--color-blood': '#b8121b', '--color-ember': '#e5383b', '--color-wine': '#4a0a10',
      '--font-sans': sans, '--font-mono': mono,
      '--font-display': '"UnifrakturCook", "Old English Text MT", serif',
      '--font-label': '"Bahnschrift", "Segoe UI Variable Text", "Segoe UI", sans-serif',
      '--ease': 'cubic-bezier(.22, 1, .36, 1)',
    },
    html: [sans, '24px', true],
    body: ['rgb(8, 7, 7)', 'rgb(236, 229, 216)', sans, '0px', 'hidden', 'default', 'none'],
    root: true,
    code: mono,
    name: 'UnifrakturCook, "Old English Text MT", serif',
    heading: 'Bahnschrift, "Segoe UI Variable Text", "Segoe UI", sans-serif',
    scroll: [true, true],
  })
  ok('palette, families, the curve and the document rules hold by computed style; nothing scrolls')

  const text = page.locator('.fixture-text')
  const box = await text.boundingBox()
  await page.mouse.move(box.x + 2, box.y + 4)
  await page.mouse.down()
  await page.mouse.move(box.x + box.width - 2, box.y + box.height - 2, { steps: 8 })
  await page.mouse.up()
  await page.keyboard.press('Control+A')
  assert.equal(await page.evaluate(() => String(getSelection())), '')
  ok('no text can be selected')

  const stars = await page.evaluate(() =>
    [...document.querySelectorAll('.fixture-heading svg')].map((s) => [
      getComputedStyle(s).color,
      getComputedStyle(s.querySelector('path')).fill,
      s.getAttribute('aria-hidden'),
    ]),
  )
  assert.deepEqual(stars, [
    ['rgb(184, 18, 27)', 'rgb(184, 18, 27)', 'true'],
    ['rgb(184, 18, 27)', 'rgb(184, 18, 27)', 'true'],
  ])
  ok('a star in a red heading is red, and hidden from assistive technology')
  await page.close()
}

async function flatChecks() {
  const browser = await launchChromium(['--disable-3d-apis'])
  try {
    const page = await browser.newPage({ viewport: { width: 420, height: 640 } })
    await page.goto(server.origin + '/index.html?figure=ruler')
    await page.waitForSelector('.field[data-flat]', { state: 'attached' })
    const flat = await page.evaluate(() => {
      const field = getComputedStyle(document.querySelector('.field'))
      return {
        canvas: getComputedStyle(document.querySelector('.field canvas')).display,
        grid: field.backgroundImage.startsWith('radial-gradient(circle, rgb(141, 133, 122) 1.3px'),
        size: field.backgroundSize,
        mask: field.maskImage.includes('at 50% 150px'),
        hidden: document.querySelector('.field').getAttribute('aria-hidden'),
      }
    })
    assert.deepEqual(flat, { canvas: 'none', grid: true, size: '9px 9px', mask: true, hidden: 'true' })
    ok('without WebGL the layer is flat: no canvas, a dot grid in the panel\'s dot colour')
  } finally {
    await browser.close()
  }
}

async function screenshots(folder) {
  fs.mkdirSync(folder, { recursive: true })
  const ids = ['rose', 'mourner', 'heir', 'conqueror', 'wrath', 'ruler', 'vigil', 'perseus']
  const sizes = [[420, 640], [420, 1000], [945, 1000]]
  for (const [args, flat] of [[[], false], [['--disable-3d-apis'], true]]) {
    const browser = await launchChromium(args)
    try {
      for (const scale of [1, 2]) {
        for (const [width, height] of sizes) {
          const page = await browser.newPage({ viewport: { width, height }, deviceScaleFactor: scale })
          await page.addInitScript(instrument)
          for (const id of flat ? ['heir', 'rose'] : ids) {
            await page.goto(`${server.origin}/index.html?figure=${id}&still&caption`)
            await page.waitForFunction(() => document.querySelector('.fixture-figure').complete)
            await page.evaluate(() => document.fonts.ready)
            if (!flat) await page.waitForFunction(() => window.__draws.length > 0, null, { timeout: 60000 })
            await frameTurn(page)
            const name = `${flat ? 'flat-' : ''}${id}-${width}x${height}@${scale}.png`
            await page.screenshot({ path: path.join(folder, name) })
          }
          await page.close()
        }
      }
    } finally {
      await browser.close()
    }
  }
  console.log(`screenshots in ${folder}`)
}

try {
  if (shots) {
    await screenshots(shots)
  } else {
    const browser = await launchChromium()
    try {
      await fieldChecks(browser)
      await lookChecks(browser)
    } finally {
      await browser.close()
    }
    await flatChecks()
    done()
  }
} finally {
  server.close()
}
