// The panel page, built as the app carries it, in headless Chromium: the sample states outside the app,
// and inside it with a stand-in bridge: counts, chips, the mods list, the notices, the keyboard, the
// mods sheet, outside text kept as text, the intro under a stepped clock, the status poll, a hidden
// panel, reduced motion and the narrow tab. With --shots it writes screenshots instead.
//
//   node browser/panel.mjs <built page folder> [--shots <folder for the screenshots>]
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { answersFor, fakeBridge, report } from './fakeBridge.mjs'
import { launchChromium, reporter, serve } from './serve.mjs'
import { spills } from './spills.mjs'

const dist = path.resolve(process.argv[2] ?? 'dist')
const shotsAt = process.argv.indexOf('--shots')
const shots = shotsAt > 0 ? path.resolve(process.argv[shotsAt + 1]) : undefined
const server = await serve(dist)
const sharedBrowser = await launchChromium()
const { ok, done } = reporter()

async function open({ query = '', bridge, width = 420, height = 640, reduce = true, clock = false, scale = 1, init, args } = {}) {
  const browser = args ? await launchChromium(args) : sharedBrowser
  const context = await browser.newContext({
    viewport: { width, height },
    deviceScaleFactor: scale,
    reducedMotion: reduce ? 'reduce' : 'no-preference',
  })
  const page = await context.newPage()
  const errors = []
  page.on('pageerror', (e) => errors.push(e.message))
  page.on('console', (m) => m.type() === 'error' && errors.push(m.text()))
  if (clock) {
    // Paused from the start, so that the page's time moves only when the test steps it.
    await page.clock.install({ time: new Date('2026-12-17T12:00:00Z') })
    await page.clock.pauseAt(new Date('2026-12-17T12:00:01Z'))
  }
  if (bridge) await page.addInitScript(fakeBridge, { answers: answersFor(), ...bridge })
  if (init) await page.addInitScript(init)
  await page.goto(server.origin + '/index.html' + query)
  return { page, errors, close: () => (args ? browser.close() : context.close()) }
}

// What the panel says, gathered in one go.
const summary = (page) =>
  page.evaluate(() => {
    const one = (s) => document.querySelector(s)?.textContent ?? null
    const all = (s) => [...document.querySelectorAll(s)].map((e) => e.textContent)
    const panel = document.querySelector('.panel')
    return {
      tone: panel?.dataset.tone,
      intro: panel?.dataset.intro,
      status: one('.status'),
      count: one('.count'),
      hollow: document.querySelector('.count')?.hasAttribute('data-hollow'),
      countLabel: document.querySelector('.count')?.getAttribute('aria-label') ?? null,
      caption: one('.count-caption'),
      facts: all('.facts dd'),
      asides: all('.sec-aside'),
      who: all('.who li'),
      empty: all('.empty'),
      verdict: one('.health-text'),
      verdictTone: document.querySelector('.health')?.dataset.tone,
      rows: all('.mods .mods-name'),
      more: one('.more'),
      notices: all('.notice-title'),
      noticeButtons: all('.notice button'),
      alerts: document.querySelectorAll('.notice[role=alert]').length,
      news: all('.news h3'),
      shortcuts: all('.shortcut'),
      foot: all('.foot-state span'),
    }
  })

const pick = (object, keys) => Object.fromEntries(keys.map((k) => [k, object[k]]))
const check = async (page, expected, what) => {
  const got = await summary(page)
  assert.deepEqual(pick(got, Object.keys(expected)), expected, what)
}

const spillsIn = (page) => page.evaluate(spills)

const base = {
  status: 'Online',
  count: '03',
  caption: 'players online',
  facts: ['Paper 26.3', '24 ms'],
  asides: ['Online', '03', '09'],
  who: ['AAshen', 'VVesper', 'MMorrow'],
  verdict: 'All 5 of ours in place, no conflicts',
  verdictTone: 'good',
  rows: ['Sodium', 'Lithium', 'FerriteCore', 'Simple Voice Chat'],
  more: 'Show all 9',
  notices: [],
  news: ['The server is being set up', 'Voice chat is coming'],
  shortcuts: ['Mods folder', 'Server map', 'Setup'],
  foot: ['Sample data', 'v1.0.1', 'Up to date'],
}

export const previewMatrix = [
  ['', base],
  ['?figure=conqueror', { tone: 'blood' }],
  ['?figure=heir', { tone: 'red' }],
  ['?figure=heir&server=offline', { tone: 'ink' }],
  ['?server=offline', { tone: 'ink', status: 'Offline', count: 'Off', hollow: true, caption: 'no answer from the server', facts: ['--', '--'], asides: ['Offline', '--', '09'], empty: ['The server did not answer.'] }],
  ['?server=checking', { status: 'Checking', count: '00', hollow: true, caption: 'asking the server', empty: ['Asking the server.'] }],
  ['?server=unset', { status: 'Not set', count: '00', caption: 'no server address on this PC', empty: ['No server address on this PC yet.'] }],
  ['?mods=broken', { verdict: '2 problems will stop the game', verdictTone: 'bad' }],
  ['?mods=reading', { verdict: 'Reading the mods folder', verdictTone: 'wait', asides: ['Online', '03', '--'], rows: [], more: null }],
  ['?setup=none', { notices: ['The game is not set up yet'], noticeButtons: ['Set up'] }],
  ['?setup=repair', { notices: ['The game setup needs a repair'], noticeButtons: ['Repair'] }],
  ['?setup=update&xray=off', { notices: ['X-ray detected and disabled', 'New mods for the server'], noticeButtons: ['Update'], alerts: 1 }],
  ['?xray=waiting&update=downloading', { notices: ['X-ray detected'], alerts: 1, foot: ['Sample data', 'v1.0.1', 'Updating'] }],
  ['?update=ready&server=online', { foot: ['Sample data', 'v1.0.1', 'Update ready'], status: 'Online' }],
  ['?update=checking', { foot: ['Sample data', 'v1.0.1', 'Checking for updates'] }],
]

async function previewChecks() {
  const { page, errors, close } = await open()
  for (const [query, expected] of previewMatrix) {
    await page.goto(server.origin + '/index.html' + query)
    await page.waitForSelector('.panel')
    await check(page, expected, query)
    assert.deepEqual(await spillsIn(page), [], query)
  }
  assert.equal(await page.locator('.foot-state span[title]').count(), 0)
  await page.goto(server.origin + '/index.html?update=ready')
  assert.equal(await page.locator('.foot-state span', { hasText: 'Update ready' }).getAttribute('title'), 'Installs once the game is closed')
  const hollow = await page.goto(server.origin + '/index.html?server=offline').then(() =>
    page.locator('.count').evaluate((e) => [getComputedStyle(e).textTransform, getComputedStyle(e).color]),
  )
  assert.deepEqual(hollow, ['uppercase', 'rgba(0, 0, 0, 0)'])
  assert.deepEqual(errors, [])
  await close()
  ok(`the sample states outside the app, ${previewMatrix.length} addresses, none spilling`)
}

async function countsAndLists() {
  const { page, errors, close } = await open({ bridge: {} })
  await page.waitForSelector('.panel')
  const status = async (answer) => {
    await page.evaluate((a) => {
      window.__answers.server_status = a
      window.__fire('config://changed')
    }, answer)
  }
  await status({ state: 'online', players: 1, names: ['Ashen'], version: 'Paper 26.3', pingMs: 9 })
  await page.waitForFunction(() => document.querySelector('.count')?.textContent === '01')
  await check(page, { caption: 'player online', countLabel: '1 player online', who: ['AAshen'] })
  assert.equal(await page.locator('.count-caption').getAttribute('aria-hidden'), 'true')
  await status({ state: 'online', players: 12, names: ['Ashen', 'Vesper', 'Morrow'], version: 'x', pingMs: 9 })
  await page.waitForFunction(() => document.querySelector('.count')?.textContent === '12')
  await check(page, { who: ['AAshen', 'VVesper', 'MMorrow', 'and 9 more'], asides: ['Online', '12', '00'] })
  await status({ state: 'online', players: 0, names: [], version: 'x', pingMs: 9 })
  await page.waitForFunction(() => document.querySelector('.count')?.textContent === '00')
  await check(page, { hollow: false, caption: 'players online', empty: ['Nobody is on right now.', 'Nothing new.'] })
  ok('one player, twelve counted with three named, and nobody on')

  const mods = ['A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'].map((name, i) => ({ name, version: `1.${i}`, ours: i === 0, disabled: i === 2 || i === 5 }))
  await page.evaluate((r) => {
    window.__answers.mods_report = r
    window.__answers.panel_info = { news: [], hasMap: false, hasServer: true, version: '1.0.1' }
    window.__fire('config://changed')
  }, report({ mods }))
  await page.waitForFunction(() => document.querySelector('.more')?.textContent === 'Show all 6')
  await check(page, { asides: ['Online', '00', '06'], rows: ['A', 'B', 'D', 'E'], shortcuts: ['Mods folder', 'Setup'] })
  assert.equal(await page.locator('.more').getAttribute('aria-expanded'), 'false')
  await page.locator('.more').click()
  await check(page, { rows: ['A', 'B', 'D', 'E', 'G', 'H'], more: 'Show less' })
  assert.equal(await page.locator('.more').getAttribute('aria-expanded'), 'true')
  const columns = await page.locator('.shortcuts').evaluate((e) => getComputedStyle(e).gridTemplateColumns.split(' '))
  assert.equal(columns.length, 2)
  assert.equal(columns[0], columns[1])
  assert.equal(await page.locator('.mods-ours').count(), 1)
  assert.deepEqual(errors, [])
  await close()
  ok('six listed mods of eight fold to four and unfold; without a map two equal shortcuts')
}

async function keyboardAndSheet() {
  const mods = ['A', 'B', 'C', 'D', 'E', 'F'].map((name) => ({ name, version: '1', ours: false, disabled: false }))
  const { page, errors, close } = await open({
    bridge: { answers: answersFor({ mods_report: report({ mods, problems: [{ level: 'warns', title: 'Two of A', fix: 'Keep one.', mods: ['A'] }] }), setup_brief: { ready: false, wasSetUp: false, update: false, launcherFound: true } }) },
  })
  await page.waitForSelector('.notice button')
  await page.waitForSelector('.more')
  const order = []
  for (let i = 0; i < 6; i++) {
    await page.keyboard.press('Tab')
    order.push(await page.evaluate(() => document.activeElement?.textContent))
  }
  assert.deepEqual(order, ['Set up', 'Verify', 'Show all 6', 'Mods folder', 'Server map', 'Setup'])
  const outline = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle)
  assert.equal(outline, 'solid')
  await page.keyboard.press('Space')
  await page.keyboard.press('Shift+Tab')
  await page.keyboard.press('Enter')
  await page.locator('.more').focus()
  await page.keyboard.press('Enter')
  assert.equal(await page.locator('.more').textContent(), 'Show less')
  await page.keyboard.press('Space')
  assert.equal(await page.locator('.more').textContent(), 'Show all 6')
  await page.locator('.notice button').focus()
  await page.keyboard.press('Enter')
  const opened = await page.evaluate(() => window.__calls.filter((c) => c.startsWith('open_')))
  assert.deepEqual(opened, ['open_setup', 'open_map', 'open_setup'])
  ok('Tab reaches the notice, Verify, the list button and the shortcuts in order; Enter and Space press them')

  await page.evaluate(() => window.__hold.add('mods_report'))
  await page.locator('.health-verify', { hasText: 'Verify' }).focus()
  await page.keyboard.press('Enter')
  await page.waitForSelector('.sheet')
  assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Close')
  assert.equal(await page.locator('.sheet').getAttribute('role'), 'dialog')
  assert.equal(await page.locator('.sheet').getAttribute('aria-label'), 'Mods check')
  assert.equal(await page.locator('.sheet-verdict').textContent(), 'Reading the mods folder')
  assert.equal(await page.locator('.sheet-group h3').allTextContents().then((t) => t.join('|')), 'Worth a look|From us')
  await page.evaluate(() => {
    window.__answers.mods_report.problems = []
    window.__release('mods_report')
  })
  await page.waitForFunction(() => document.querySelector('.sheet-verdict')?.textContent === 'No conflicts found')
  await page.locator('.sheet-foot .shortcut').click()
  assert.equal(await page.locator('.sheet').count(), 1)
  await page.keyboard.press('Escape')
  assert.equal(await page.locator('.sheet').count(), 0)
  await page.keyboard.press('Escape')
  assert.equal(await page.locator('.panel').count(), 1)
  assert.equal(await page.evaluate(() => window.__calls.filter((c) => c === 'open_mods_folder').length), 1)
  assert.deepEqual(errors, [])
  await close()
  ok('Verify opens the sheet on Close, reading until the new report comes; Escape closes it, and then does nothing')
}

const hostile = '<img src=x onerror="window.__pwned=1">"><svg onload=window.__pwned=2>'

async function outsideText() {
  const { page, errors, close } = await open({
    bridge: {
      answers: answersFor({
        server_status: { state: 'online', players: 5, names: [hostile, '𝔄' + hostile], version: hostile, pingMs: 1 },
        panel_info: { news: [{ date: hostile, title: hostile, body: hostile }], hasMap: true, hasServer: true, version: hostile },
        mods_report: report({
          installation: { name: hostile, loader: hostile, gameVersion: hostile },
          mods: [{ name: hostile, version: hostile, ours: true, disabled: false }],
          pack: { total: 2, present: 0, missing: [hostile], disabled: [hostile], different: [{ name: hostile, have: hostile, want: hostile }] },
          problems: [{ level: 'stops', title: hostile, fix: hostile, mods: [hostile] }],
        }),
        xray_check: { switchedOff: [hostile], waiting: [hostile + '2'] },
        update_state: hostile,
      }),
    },
  })
  await page.waitForSelector('.news h3')
  await page.waitForSelector('.notice')
  await page.locator('.health-verify', { hasText: 'Verify' }).click()
  await page.waitForSelector('.sheet-problems li')
  const found = await page.evaluate((text) => ({
    images: document.querySelectorAll('img').length,
    svgsWithHandlers: document.querySelectorAll('[onload], [onerror]').length,
    pwned: window.__pwned,
    title: document.querySelector('.news h3').textContent,
    sigils: [...document.querySelectorAll('.sigil')].map((s) => s.textContent),
    asText: document.body.textContent.split(text).length - 1,
  }), hostile)
  assert.deepEqual(found, { images: 1, svgsWithHandlers: 0, pwned: undefined, title: hostile, sigils: ['<', '𝔄'], asText: found.asText })
  assert.ok(found.asText >= 14, `outside text shown ${found.asText} times`)
  assert.deepEqual(errors, [])
  await close()
  ok(`outside text is drawn as text (${found.asText} places), the sigil a whole code point`)
}

async function malformed() {
  const { page, errors, close } = await open({ bridge: { answers: answersFor({ mods_report: { mods: null }, setup_brief: 'yes' }) } })
  await page.waitForSelector('.panel')
  await page.waitForFunction(() => document.querySelector('.status')?.textContent === 'Online')
  await page.waitForFunction(() => window.__calls.includes('mods_report') && window.__calls.includes('setup_brief'))
  while (errors.length < 2) await page.evaluate(() => new Promise((r) => requestAnimationFrame(r)))
  await check(page, { verdict: 'Reading the mods folder', status: 'Online', notices: [] })
  assert.deepEqual(
    errors.map((e) => e.split(' the answer')[0].trim()).sort(),
    ['mods: could not be read MalformedAnswer:', 'setup: could not be asked MalformedAnswer:'],
  )
  await close()
  ok('answers of the wrong shape count as failures and leave the page drawn')
}

async function introAndPoll() {
  const { page, errors, close } = await open({ bridge: {}, reduce: false, clock: true })
  await page.waitForSelector('.panel')
  await page.clock.runFor(100)
  await check(page, { intro: 'play', count: '00' })
  await page.clock.runFor(3100)
  assert.equal(await page.locator('.count').textContent(), '00')
  await page.clock.runFor(250)
  const mid = Number(await page.locator('.count').textContent())
  assert.ok(mid > 0 && mid < 3, `early in the count it reads ${mid}`)
  await page.clock.runFor(950)
  assert.equal(await page.locator('.count').textContent(), '03')
  ok('the intro plays and counts up from 3.3 s over 0.9 s')

  const statusCalls = () => page.evaluate(() => window.__calls.filter((c) => c === 'server_status').length)
  assert.equal(await statusCalls(), 1)
  await page.clock.runFor(20_000 - 4400 + 50)
  assert.equal(await statusCalls(), 2)
  await page.clock.runFor(20_000)
  assert.equal(await statusCalls(), 3)
  ok('the status is asked every 20 s while shown')

  const before = await page.evaluate(() => window.__calls.length)
  await page.evaluate(() => window.__show(false))
  await page.waitForSelector('.panel[data-paused]')
  await page.clock.runFor(120_000)
  assert.deepEqual(await page.evaluate((n) => window.__calls.slice(n), before), ['panel_state'])
  const playing = await page.evaluate(() =>
    document.getAnimations().filter((a) => a.playState === 'running' && document.querySelector('.panel').contains(a.effect.target)).length,
  )
  assert.equal(playing, 0)
  ok('a hidden panel asks nothing and every animation in it stands still')

  await page.evaluate(() => window.__show(true, true))
  await page.waitForFunction(() => !document.querySelector('.panel[data-paused]'))
  await page.clock.runFor(100)
  const shownAgain = await page.evaluate((n) => window.__calls.slice(n), before)
  assert.deepEqual(shownAgain.slice(2).sort(), ['mods_report', 'panel_info', 'server_listed', 'server_status', 'setup_brief', 'xray_check'])
  await check(page, { intro: 'play' })
  ok('shown again with an intro: a fresh view plays it, and the shown checks and intro reads are asked')
  assert.deepEqual(errors, [])
  await close()
}

async function reducedMotion() {
  const { page, errors, close } = await open({ bridge: {}, reduce: true })
  await page.waitForSelector('.panel')
  await page.waitForFunction(() => document.querySelector('.count')?.textContent === '03')
  const state = await page.evaluate(() => ({
    intro: document.querySelector('.panel').dataset.intro,
    k: getComputedStyle(document.querySelector('.panel')).getPropertyValue('--k').trim(),
    sections: [...document.querySelectorAll('.sec, .shortcuts, .foot, .band')].map((e) => getComputedStyle(e).opacity),
    looping: document.getAnimations().filter((a) => a.effect.getComputedTiming().iterations === Infinity).length,
    moving: document.getAnimations().filter((a) => a.playState === 'running').map((a) => a.animationName),
  }))
  assert.deepEqual(state, { intro: 'skip', k: '0', sections: ['1', '1', '1', '1', '1', '1', '1'], looping: 0, moving: [] })
  await close()

  const moving = await open({ bridge: {}, reduce: false })
  await moving.page.waitForSelector('.panel')
  const looping = await moving.page.evaluate(() => document.getAnimations().filter((a) => a.effect.getComputedTiming().iterations === Infinity).length)
  assert.ok(looping >= 2, `only ${looping} looping animations with motion allowed`)
  assert.deepEqual([...errors, ...moving.errors], [])
  await moving.close()
  ok('with reduced motion the intro is skipped, the end state shows at once and nothing moves')
}

// Before the page's scripts: every frame the smoke field draws, with the frame's time, and, once
// recording, every animation frame of the page, read first thing in the frame: the field's frames so far
// and where the band's run and the online dot's pulse stand.
const recordFrames = () => {
  window.__fieldDraws = []
  const draw = WebGLRenderingContext.prototype.drawArrays
  WebGLRenderingContext.prototype.drawArrays = function (...args) {
    draw.apply(this, args)
    window.__fieldDraws.push(document.timeline.currentTime)
  }
  window.__frames = []
  const loop = (selector) => {
    const animation = document
      .querySelector(selector)
      ?.getAnimations({ subtree: true })
      .find((a) => a.effect.getComputedTiming().iterations === Infinity)
    return animation ? { time: animation.currentTime, state: animation.playState } : null
  }
  const sample = () => {
    if (window.__recording) {
      window.__frames.push({ draws: window.__fieldDraws.length, band: loop('.band-run'), pulse: loop('.status-dot') })
    }
    requestAnimationFrame(sample)
  }
  requestAnimationFrame(sample)
}

const record = async (page, count) => {
  await page.evaluate(() => {
    window.__frames = []
    window.__recording = true
  })
  await page.waitForFunction((n) => window.__frames.length >= n, count, { timeout: 60000 })
  return page.evaluate(() => {
    window.__recording = false
    return { frames: window.__frames, draws: window.__fieldDraws }
  })
}

// From one frame to the next, each loop stands still unless the field drew, and then moves on by the
// time between the field's last two drawn frames: it changes the screen in the field's frames only.
function inStep({ frames, draws }, what) {
  let moved = 0
  for (let i = 1; i < frames.length; i++) {
    const [a, b] = [frames[i - 1], frames[i]]
    const step = b.draws === a.draws ? 0 : draws[b.draws - 1] - draws[a.draws - 1]
    for (const loop of ['band', 'pulse']) {
      assert.equal(b[loop].state, 'paused', `${what}: the ${loop} runs on its own clock`)
      assert.ok(Math.abs(b[loop].time - a[loop].time - step) < 1, `${what}: the ${loop} moved ${b[loop].time - a[loop].time} ms in a step of ${step} ms`)
    }
    moved += b.band.time - a.band.time
  }
  return moved
}

async function pacedLoops() {
  const { page, errors, close } = await open({ bridge: {}, reduce: false, init: recordFrames })
  await page.waitForSelector('.panel[data-paced] .status[data-state="online"]')
  const band = () => page.locator('.band-run').evaluate((e) => getComputedStyle(e).transform)
  const before = await band()
  const moving = await record(page, 60)
  assert.ok(inStep(moving, 'shown') > 300)
  assert.notEqual(await band(), before)
  ok('the band runs and the online dot pulses in the smoke field\'s frames, by the time between them')

  await page.evaluate(() => window.__show(false))
  await page.waitForSelector('.panel[data-paused]')
  const hidden = await record(page, 20)
  assert.equal(hidden.frames.at(-1).draws, hidden.frames[0].draws)
  assert.equal(hidden.frames.at(-1).band.time, hidden.frames[0].band.time)
  await page.evaluate(() => window.__show(true))
  await page.waitForFunction(() => !document.querySelector('.panel[data-paused]'))
  await page.waitForFunction((n) => window.__fieldDraws.length > n + 2, hidden.frames.at(-1).draws)
  const shown = await record(page, 30)
  // The time the panel was hidden is not the loops' to run: they go on where they stood.
  const held = hidden.frames.at(-1).band.time
  const since = shown.draws.at(-1) - shown.draws[hidden.frames.at(-1).draws]
  assert.ok(shown.frames.at(-1).band.time - held <= since + 1, `the band ran ${shown.frames.at(-1).band.time - held} ms in ${since} ms shown`)
  inStep(shown, 'shown again')
  ok('hidden, the loops stand where they are, and go on from there when the panel shows again')

  await page.evaluate(() => document.querySelector('.field canvas').getContext('webgl').getExtension('WEBGL_lose_context').loseContext())
  await page.waitForSelector('.field[data-flat]', { state: 'attached' })
  await page.waitForFunction(() => !document.querySelector('.panel[data-paced]'))
  const after = await record(page, 20)
  assert.deepEqual([after.frames.at(-1).band.state, after.frames.at(-1).pulse.state], ['running', 'running'])
  assert.ok(after.frames.at(-1).band.time > after.frames[0].band.time)
  assert.deepEqual(errors, [])
  await close()

  const flat = await open({ bridge: {}, reduce: false, args: ['--disable-3d-apis'] })
  await flat.page.waitForSelector('.field[data-flat] ~ .band .band-run', { state: 'attached' })
  await flat.page.waitForSelector('.status[data-state="online"]')
  const own = await flat.page.evaluate(() => ({
    paced: document.querySelector('.panel').hasAttribute('data-paced'),
    states: [document.querySelector('.band-run'), document.querySelector('.status-dot')].map((e) => e.getAnimations({ subtree: true })[0].playState),
  }))
  assert.deepEqual(own, { paced: false, states: ['running', 'running'] })
  assert.deepEqual(flat.errors, [])
  await flat.close()
  ok('without a field, or once its context is lost, the loops run on their own clock')
}

async function narrowTab() {
  const { page, errors, close } = await open({ bridge: { intro: false }, width: 119, height: 640, reduce: false })
  await page.waitForSelector('.tab')
  assert.equal(await page.locator('.tab').getAttribute('aria-label'), 'Vashmorrow')
  assert.equal(await page.locator('.tab .tab-vashmorrow').count(), 1)
  await page.evaluate(() => window.__show(true, true))
  await page.waitForFunction(() => window.__calls.filter((c) => c === 'panel_state').length === 2)
  await page.waitForFunction(() => window.__calls.includes('panel_info'))
  assert.equal(await page.locator('.tab').count(), 1)
  assert.equal(await page.evaluate(() => window.__calls.includes('server_status')), false)
  await page.setViewportSize({ width: 120, height: 640 })
  await page.waitForSelector('.panel')
  await check(page, { intro: 'skip' })
  await page.waitForFunction(() => window.__calls.includes('server_status'))
  await page.setViewportSize({ width: 119, height: 640 })
  await page.waitForSelector('.tab')
  assert.deepEqual(errors, [])
  await close()
  ok('below 120 px the tab shows and asks no status; an intro asked for meanwhile is not played at 120 px')
}

async function screenshots(folder) {
  fs.mkdirSync(folder, { recursive: true })
  const states = [
    ['base', '?figure=conqueror'],
    ['offline', '?figure=mourner&server=offline'],
    ['red-broken', '?figure=heir&mods=broken&setup=update&xray=waiting'],
    ['ink-notices', '?figure=rose&xray=off&setup=none&update=ready'],
    ['checking-reading', '?figure=wrath&server=checking&mods=reading&setup=repair'],
    ['unset', '?figure=vigil&server=unset&update=downloading'],
  ]
  const written = []
  for (const width of [420, 945]) {
    for (const scale of [1, 2]) {
      for (const [name, query] of states) {
        const { page, close } = await open({ query, width, height: 1000, scale })
        await page.waitForSelector('.panel')
        await page.waitForFunction(() => document.fonts.status === 'loaded')
        await page.evaluate(() => Promise.all([...document.images].map((i) => i.decode())))
        const file = path.join(folder, `chromium-${name}-${width}x1000@${scale}x.png`)
        await page.screenshot({ path: file })
        written.push([file, await spillsIn(page)])
        if (name === 'red-broken') {
          await page.locator('.health-verify', { hasText: 'Verify' }).click()
          await page.waitForSelector('.sheet')
          const sheet = path.join(folder, `chromium-sheet-${width}x1000@${scale}x.png`)
          await page.screenshot({ path: sheet })
          written.push([sheet, await spillsIn(page)])
        }
        await close()
      }
    }
  }
  for (const [w, h] of [[420, 640], [420, 400]]) {
    const { page, close } = await open({ query: '?figure=perseus&setup=update', width: w, height: h })
    await page.waitForSelector('.panel')
    await page.evaluate(() => Promise.all([...document.images].map((i) => i.decode())))
    const file = path.join(folder, `chromium-base-${w}x${h}@1x.png`)
    await page.screenshot({ path: file })
    written.push([file, await spillsIn(page)])
    await close()
  }
  const tab = await open({ bridge: {}, width: 28, height: 140 })
  await tab.page.waitForSelector('.tab')
  await tab.page.screenshot({ path: path.join(folder, 'chromium-tab-28x140@1x.png') })
  written.push([path.join(folder, 'chromium-tab-28x140@1x.png'), []])
  await tab.close()
  for (const [file, bad] of written) console.log(file, bad.length ? `SPILLS: ${bad.join('; ')}` : '')
}

try {
  if (shots) await screenshots(shots)
  else {
    await previewChecks()
    await countsAndLists()
    await keyboardAndSheet()
    await outsideText()
    await malformed()
    await introAndPoll()
    await reducedMotion()
    await pacedLoops()
    await narrowTab()
  }
} finally {
  await sharedBrowser.close()
  server.close()
}
if (!shots) done()
