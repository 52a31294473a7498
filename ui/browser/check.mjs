// The built page in headless Chromium: the entry page as the app serves it, the window's ground painted
// before the style sheet or any script has loaded, the theme's custom properties, and the view chosen
// by the address with no bridge present, drawn before the document's load ends.
//
//   node browser/check.mjs <built page folder>
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { launchChromium, reporter, serve } from './serve.mjs'

const dist = path.resolve(process.argv[2] ?? 'dist')
const server = await serve(dist)
const origin = server.origin
const browser = await launchChromium()
const { ok, done } = reporter()

try {
  const html = fs.readFileSync(path.join(dist, 'index.html'), 'utf8')
  const order = [
    '<!doctype html>',
    '<html lang="en">',
    '<meta charset="UTF-8" />',
    '<meta name="viewport" content="width=device-width, initial-scale=1.0" />',
    '<meta name="color-scheme" content="dark" />',
    '<title>Launcher panel</title>',
    '<style>html,body{background:#080707}</style>',
    '<script type="module" crossorigin src="/assets/index-',
    '<link rel="stylesheet" crossorigin href="/assets/index-',
    '<div id="root"></div>',
  ]
  let at = 0
  for (const part of order) {
    const found = html.indexOf(part, at)
    assert.ok(found >= at, `entry page lacks, or misplaces, ${part}`)
    at = found + part.length
  }
  ok('the entry page holds its parts in order')

  // Nothing but the entry page loads: no style sheet, no script. The ground must still be the void.
  const bare = await browser.newPage({ viewport: { width: 420, height: 640 } })
  await bare.route('**/assets/**', (route) => route.abort())
  await bare.goto(origin + '/index.html')
  const shot = await bare.screenshot({ clip: { x: 400, y: 620, width: 1, height: 1 } })
  const pixel = await bare.evaluate(async (b64) => {
    const img = new Image()
    img.src = 'data:image/png;base64,' + b64
    await img.decode()
    const c = document.createElement('canvas')
    c.width = c.height = 1
    const g = c.getContext('2d')
    g.drawImage(img, 0, 0)
    return Array.from(g.getImageData(0, 0, 1, 1).data.slice(0, 3))
  }, shot.toString('base64'))
  assert.deepEqual(pixel, [8, 7, 7])
  ok('the ground is #080707 before the style sheet and the script load')

  const page = await browser.newPage({ viewport: { width: 420, height: 640 } })
  const errors = []
  page.on('pageerror', (e) => errors.push(e.message))
  for (const [address, setup] of [
    ['/index.html?screen=setup&from=update', true],
    ['/index.html', false],
    ['/index.html?screen=Setup', false],
  ]) {
    await page.goto(origin + address)
    assert.equal(await page.locator('h1').textContent(), 'Vashmorrow', address)
    assert.equal(await page.locator('main.setup').count(), setup ? 1 : 0, address)
  }
  ok('the address chooses the view')

  // The view is in the document by the time its load ends, as the web view paints a page at once only when
  // its content came before that; in the app before the bridge's first answer (a bridge that never
  // answers: the setup view's empty frame, the panel's nothing) and outside it.
  for (const bridge of [true, false]) {
    const early = await browser.newPage({ viewport: { width: 420, height: 640 } })
    await early.addInitScript((bridge) => {
      if (bridge) window.__panel = Object.freeze({ invoke: () => new Promise(() => {}), listen: () => new Promise(() => {}) })
      addEventListener('load', () => {
        window.__atLoad = document.querySelector('#root > *')?.className ?? null
      })
    }, bridge)
    for (const [address, view] of [
      ['/index.html?screen=setup', 'setup'],
      ['/index.html', bridge ? null : 'panel'],
    ]) {
      await early.goto(origin + address)
      const atLoad = await early.evaluate(() => window.__atLoad)
      if (view === null) assert.equal(atLoad, null, address)
      else assert.ok(atLoad !== null && atLoad.split(' ').some((c) => c.startsWith(view)), `${address}: ${atLoad}`)
    }
    await early.close()
  }
  ok('the first view is drawn before the load ends')

  const theme = await page.evaluate(() => {
    const s = getComputedStyle(document.documentElement)
    return {
      void: s.getPropertyValue('--color-void').trim(),
      ember: s.getPropertyValue('--color-ember').trim(),
      display: s.getPropertyValue('--font-display').trim(),
      bodyMargin: getComputedStyle(document.body).margin,
      scrolls: document.documentElement.scrollHeight > innerHeight,
      inside: typeof window.__panel,
    }
  })
  assert.deepEqual(theme, {
    void: '#080707',
    ember: '#e5383b',
    display: '"UnifrakturCook", "Old English Text MT", serif',
    bodyMargin: '0px',
    scrolls: false,
    inside: 'undefined',
  })
  assert.deepEqual(errors, [])
  ok('the reset and the theme custom properties are in place, outside the app without errors')
} finally {
  await browser.close()
  server.close()
}
done()
