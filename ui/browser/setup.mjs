// The setup view of the built page in headless Chromium, at the setup window's size: every preview
// sample, a failing and an automatic preview run, the keys intro, the keys step with its box, Escape,
// the footer's arming against a double click, and outside text in every field drawn as text only. The
// inside-app parts run against a fake bridge put on the page before its scripts.
//
//   node browser/setup.mjs <built page folder> [--shots <folder for the screenshots>]
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { launchChromium, reporter, serve } from './serve.mjs'

const dist = path.resolve(process.argv[2] ?? 'dist')
const shotsAt = process.argv.indexOf('--shots')
const shots = shotsAt > 0 ? path.resolve(process.argv[shotsAt + 1]) : undefined
if (shots) fs.mkdirSync(shots, { recursive: true })

const server = await serve(dist)
const browser = await launchChromium()
const { ok, done } = reporter()
const FAILURE = 'sodium-fabric-0.9.2+mc26.3.jar could not be downloaded: no connection (timed out)'

// The window's own bridge, answering each command with what the test gave: { resolve } or { reject }.
function fakeBridge(answers) {
  window.__calls = []
  const handlers = {}
  window.__fire = (name, payload) => (handlers[name] ?? []).forEach((h) => h({ payload }))
  window.__panel = {
    invoke(name, args) {
      window.__calls.push({ name, args })
      const a = answers[name]
      if (a === undefined) return Promise.resolve(null)
      if ('reject' in a) return Promise.reject(a.reject)
      return Promise.resolve(structuredClone(a.resolve))
    },
    listen(name, handler) {
      ;(handlers[name] ??= []).push(handler)
      return Promise.resolve(() => {})
    },
  }
}

async function open(query, answers, { clock = false } = {}) {
  const page = await browser.newPage({ viewport: { width: 460, height: 676 } })
  await page.emulateMedia({ reducedMotion: 'reduce' })
  if (clock) {
    // Paused from the start: the page's timers move only when the test steps them, so a state that
    // lasts a moment holds while it is looked at, however slow the machine.
    await page.clock.install({ time: new Date('2026-12-17T12:00:00Z') })
    await page.clock.pauseAt(new Date('2026-12-17T12:00:01Z'))
  }
  const errors = []
  page.on('pageerror', (e) => errors.push(e.message))
  page.on('dialog', (d) => {
    errors.push(`dialog: ${d.message()}`)
    d.dismiss()
  })
  if (answers) await page.addInitScript(fakeBridge, answers)
  await page.goto(`${server.origin}/index.html?screen=setup${query ? '&' + query : ''}`)
  await page.locator('.setup-name').waitFor()
  page.errors = errors
  return page
}

const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: path.join(shots, `${name}.png`) })
}
const lead = (page) => page.locator('.setup-lead').textContent()
const buttons = (page) => page.locator('.setup-actions .btn').allTextContents()
const note = (page) => page.locator('.setup-note').textContent()
const button = (page, label) => page.locator('.btn', { hasText: new RegExp(`^${label}$`) })
const calls = (page, name) => page.evaluate((n) => window.__calls.filter((c) => c.name === n), name)

try {
  const first = 'One click, and this PC is ready for the server.'
  const firstNote = 'Your other installations stay as they are. The look can be changed later.'
  const samples = [
    ['base', '', first, ['Next'], firstNote],
    ['open', 'setup=open', first, ['Next'], 'Close the Minecraft Launcher to go on. This window notices by itself.'],
    ['game', 'setup=game', first, ['Next'], 'Close the game to go on. This window notices by itself.'],
    ['nolauncher', 'setup=nolauncher', first, ['Open the launcher', 'Next'],
      'The Minecraft Launcher has not been used on this PC yet. Open it once, sign in, close it again and come back here.'],
    ['ready', 'setup=ready', 'This PC is ready for the server.', ['Close', 'Open the launcher'], null],
    ['custom', 'setup=custom', 'This PC is ready for the server.', ['Close', 'Open the launcher'], null],
    ['broken', 'setup=broken', 'Something is missing. One click puts it back.', ['Repair'], null],
    ['update', 'setup=update', 'A newer list of mods is ready. One click installs it.', ['Update'], null],
    ['working', 'setup=working', 'Setting up. This takes a moment.', [], 'Leave this window open until it is done.'],
    ['reset', 'setup=reset', 'This PC is ready for the server.', ['Close', 'Open the launcher'], null],
    ['serverkeys', 'setup=serverkeys', 'This PC is ready for the server.', ['Close', 'Open the launcher'], null],
    ['problem', 'setup=problem', 'The setup cannot run on this PC right now.', ['Close'], null],
  ]
  for (const [name, query, wantLead, wantButtons, wantNote] of samples) {
    const page = await open(query)
    assert.equal(await page.locator('.setup-name').textContent(), 'Vashmorrow', name)
    assert.equal(await lead(page), wantLead, name)
    assert.deepEqual(await buttons(page), wantButtons, name)
    if (wantNote) assert.equal(await note(page), wantNote, name)
    else assert.equal(await page.locator('.setup-note').count(), 0, name)
    const waiting = ['open', 'game', 'nolauncher'].includes(name)
    assert.equal(await page.locator('.setup-note[data-waiting]').count(), waiting ? 1 : 0, name)
    // A blocker disables every run but never "Next".
    if (wantButtons.includes('Next')) assert.equal(await button(page, 'Next').isEnabled(), true, name)
    await shot(page, `sample-${name}`)
    const more = {
      base: async () => {
        assert.deepEqual(await page.locator('.plan p').allTextContents(), [
          'Version 26.3 with Fabric', '28 mods, 78 MB to download', "8 GB of this PC's 16 GB", 'Added to your multiplayer list',
        ])
        assert.equal(await page.locator('.look[aria-checked=true] .look-fits').textContent(), 'Fits this PC')
        // The blood bar over the top edge, the primary button in blood.
        const colours = await page.evaluate(() => [
          getComputedStyle(document.querySelector('.setup'), '::before').backgroundColor,
          getComputedStyle(document.querySelector('.btn[data-primary]')).backgroundColor,
          getComputedStyle(document.querySelector('.setup-head')).animationName,
        ])
        assert.deepEqual(colours, ['rgb(184, 18, 27)', 'rgb(184, 18, 27)', 'none'])
      },
      ready: async () => {
        assert.deepEqual(await page.locator('.facts-row dd').allTextContents(), ['26.3', '28', '8 GB'])
        assert.equal(await page.locator('.keys-text span').textContent(), "4 of your keys differ from the server's.")
        assert.equal(await page.locator('.looks-note').textContent(), 'Picking another one changes it at once, for the next start of the game.')
        assert.equal(await page.locator('.look-fits').count(), 0)
      },
      custom: async () => {
        assert.equal(await page.locator('.look[aria-checked=true]').count(), 0)
        assert.equal(await page.locator('.looks-note').textContent(), 'The settings were changed in the game. Picking one here sets them again.')
      },
      reset: async () =>
        assert.equal(await page.locator('.looks-note').textContent(), "The game's own settings are on. Picking a look here sets it."),
      serverkeys: async () => assert.equal(await page.locator('.keys-text span').textContent(), "Your keys are the server's."),
      problem: async () =>
        assert.equal(await page.locator('[role=alert]').textContent(), 'the mod list cannot be used: it is not JSON'),
      broken: async () => assert.equal(await page.locator('.looks').count(), 0),
    }[name]
    if (more) await more()
    assert.deepEqual(page.errors, [], name)
    await page.close()
  }
  ok(`every setup sample shows its screen, texts and buttons (${samples.length} samples)`)

  {
    const page = await open('setup=broken&run=fail', undefined, { clock: true })
    await page.clock.runFor(500)
    await button(page, 'Repair').click()
    // The loader's two reports, the mods' start and its first two files: the run stands part way.
    await page.clock.runFor(5 * 260 + 100)
    await page.locator('.step-bar').waitFor()
    assert.equal(await page.locator('.steps li[data-state=done] p').first().textContent(), 'Fabric 0.20.1 for 26.3')
    await shot(page, 'run-working')
    await page.clock.runFor(1000)
    await page.locator('[role=alert]').waitFor()
    assert.equal(await page.locator('[role=alert]').textContent(), FAILURE)
    assert.deepEqual(await page.locator('.steps li').evaluateAll((l) => l.map((li) => li.dataset.state)), [
      'done', 'failed', 'waiting', 'waiting', 'waiting',
    ])
    assert.equal(await page.locator('[data-state=failed] .step-mark').getAttribute('aria-label'), 'Stopped')
    assert.equal(await page.locator('[data-state=failed] p').textContent(), 'Stopped here')
    assert.deepEqual(await buttons(page), ['Try again'])
    await shot(page, 'run-fail')
    await page.close()
  }
  ok('run=fail stops the mods row with the failure text and "Try again"')

  {
    const page = await open('setup=update&from=update')
    assert.equal(await lead(page), 'Setting up. This takes a moment.')
    await page.locator('.setup-lead', { hasText: /^Ready\.$/ }).waitFor()
    assert.deepEqual(await page.locator('.steps li').evaluateAll((l) => l.map((li) => li.dataset.state)), [
      'done', 'done', 'skipped', 'done', 'done',
    ])
    assert.equal(await page.locator('.next p').textContent(), 'Open the launcher, pick Vashmorrow in the list beside the Play button, and press Play.')
    await shot(page, 'from-update-done')
    await page.close()
  }
  ok('from=update runs by itself, keeping the look, to the done screen')

  {
    const page = await open('setup=ready&from=install')
    assert.equal(await lead(page), "4 of your keys differ from the server's.")
    assert.deepEqual(await buttons(page), ['Keep mine', 'Use these keys'])
    assert.deepEqual(await page.locator('.keys-server tbody tr').evaluateAll((rows) => rows.map((r) => [
      r.querySelector('th').textContent, r.querySelector('kbd').textContent, r.querySelector('.keys-other').textContent,
      getComputedStyle(r.querySelector('th'), '::before').content !== 'none',
    ])), [
      ['Sneak', 'Left Ctrl', 'Same', false],
      ['Sprint', 'Left Shift', 'Same', false],
      ['Inventory', 'Tab', 'I', true],
      ['Player list', 'Z', 'Tab', true],
      ['Friends', 'None', 'O', true],
      ['Change the view', 'V', 'F5', true],
    ])
    assert.deepEqual(await page.locator('.keys-table:not(.keys-server) tr').allTextContents(), ['ZoomR', 'MapM', 'Voice chat menuJ'])
    await shot(page, 'from-install-keys')
    await button(page, 'Use these keys').click()
    await page.locator('.keys-see').waitFor()
    assert.equal(await page.locator('.keys-text span').textContent(), "Your keys are the server's.")
    await page.locator('.keys-see').click()
    assert.equal(await lead(page), "Your keys are the server's.")
    assert.deepEqual(await buttons(page), ['Back'])
    assert.equal(await button(page, 'Back').getAttribute('data-primary'), '')
    await page.keyboard.press('Escape')
    await page.locator('.keys-see').waitFor()
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'See the keys')
    await shot(page, 'from-install-taken')
    await page.close()
  }
  ok('from=install opens the keys intro; taking the keys, "See the keys" and Escape back')

  // A first setup as the native side answers it, for the parts that exist only inside the app.
  const status = {
    name: 'Vashmorrow', problem: null, launcherFound: true, launcherOpen: false, gameRunning: false, working: false,
    ready: false, wasSetUp: false, update: false, launcherMustClose: true, game: '26.3', loader: '0.20.1', mods: 2,
    shaderPack: false, downloadMb: 3.2, missingFiles: 3, ramGb: 8, memoryGb: 4, suggested: 'performance',
    graphics: 'Test GPU', preset: null, chosen: null,
    keyChanges: [
      { action: 'Sneak', key: 'key.keyboard.left.control', standard: 'key.keyboard.left.shift' },
      { action: 'Inventory', key: 'key.keyboard.tab', standard: 'key.keyboard.e' },
    ],
    modKeys: [], keysChosen: null, keysNow: null, hasServer: true,
  }
  {
    const page = await open('', { setup_state: { resolve: status }, setup_run: { reject: 'the test stops here' } })
    await button(page, 'Next').click()
    assert.equal(await lead(page), 'One more step: the keys.')
    assert.equal(await page.evaluate(() => document.activeElement.type), 'checkbox')
    assert.equal(await page.locator('.keys-text span').textContent(), "2 keys differ from Minecraft's own.")
    assert.equal(await page.locator('.keys-part').count(), 1, 'no mods part without mod keys')
    await shot(page, 'keys-step')
    await page.locator('.keys-pick').click()
    assert.equal(await page.locator('.keys-text span').textContent(), "Your own keys stay. The mods' keys come along.")
    assert.equal(await page.locator('.keys-part').evaluate((e) => [e.hasAttribute('data-off'), getComputedStyle(e).opacity]).then(String), 'true,0.45')
    await shot(page, 'keys-step-own-keys')
    // The choice outlives going back and coming again.
    await button(page, 'Back').click()
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Next')
    await button(page, 'Next').click()
    assert.equal(await page.locator('.keys-pick input').isChecked(), false)
    await button(page, 'Set up').click()
    await page.locator('[role=alert]').waitFor()
    assert.deepEqual((await calls(page, 'setup_run')).map((c) => c.args), [{ preset: 'performance', gameKeys: false }])
    assert.equal(await page.locator('[role=alert]').textContent(), 'The test stops here')
    assert.deepEqual(page.errors, [])
    await page.close()
  }
  ok('unticking the box dims the table, the choice lasts, and the run goes with gameKeys false')

  {
    const page = await open('', { setup_state: { resolve: status } })
    await button(page, 'Next').dblclick()
    assert.equal(await lead(page), 'One more step: the keys.')
    await page.locator('.setup-foot:not([data-arming])').waitFor()
    assert.equal(await lead(page), 'One more step: the keys.')
    assert.deepEqual(await calls(page, 'setup_run'), [])
    await page.close()
  }
  ok('a double click on "Next" opens the keys step and starts nothing')

  {
    const bad = '<img src=x onerror="window.__pwned=1"><script>window.__pwned=2</script>'
    const evil = {
      ...status,
      name: bad,
      graphics: `"><svg onload="window.__pwned=3">`,
      keyChanges: [{ action: bad, key: bad, standard: `key.keyboard.${bad}` }],
      modKeys: [{ action: bad, key: `key.mouse.${bad}`, standard: '' }],
      suggested: 'performance',
    }
    const injected = (page) =>
      page.evaluate(() => ({
        pwned: window.__pwned,
        elements: document.querySelectorAll('main img, main script, main iframe, main svg:not(.setup-star), main [onerror], main [onload]').length,
      }))
    const clean = { pwned: undefined, elements: 0 }

    const page = await open('', { setup_state: { resolve: evil }, setup_run: { reject: bad } })
    assert.equal(await page.locator('.setup-name').textContent(), bad)
    assert.equal(await page.locator('.look-fits').getAttribute('title'), `Going by this PC's memory, processor and "><svg onload="window.__pwned=3">`)
    await button(page, 'Next').click()
    assert.equal(await page.locator('.keys-server tbody th').textContent(), bad)
    assert.equal(await page.locator('.keys-table:not(.keys-server) kbd').textContent(), `Mouse ${bad}`)
    await button(page, 'Set up').click()
    await page.locator('[role=alert]').waitFor()
    assert.equal(await page.locator('[role=alert]').textContent(), bad)
    assert.deepEqual(await injected(page), clean)
    await page.close()

    const ready = { ...evil, ready: true, wasSetUp: true, keysChosen: false, preset: bad, chosen: bad,
      keysNow: [{ action: bad, key: bad, now: `${bad}.left` }] }
    const keys = await open('from=install', { setup_state: { resolve: ready } })
    assert.equal(await keys.locator(".keys-other").textContent(), `${bad.replaceAll(".", " ")} Left`)
    assert.deepEqual(await injected(keys), clean)
    await keys.close()

    const problem = await open('', { setup_state: { resolve: { ...evil, problem: bad } } })
    await problem.locator('[role=alert]').waitFor()
    assert.equal(await problem.locator('[role=alert]').textContent(), bad)
    assert.deepEqual(await injected(problem), clean)
    assert.deepEqual([...page.errors, ...keys.errors, ...problem.errors], [])
    await problem.close()
  }
  ok('markup and script in every outside field are drawn as text and run nothing')
} finally {
  await browser.close()
  server.close()
}
done()
