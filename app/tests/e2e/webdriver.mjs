// A small W3C WebDriver client over HTTP, enough to drive the program's windows with WebKitWebDriver.
import { spawn } from 'node:child_process'
import fs from 'node:fs'
import net from 'node:net'
import os from 'node:os'
import path from 'node:path'

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer()
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => resolve(port))
    })
    server.on('error', reject)
  })
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

export async function until(what, fn, timeoutMs = 120000, stepMs = 100) {
  const end = Date.now() + timeoutMs
  for (;;) {
    const value = await fn()
    if (value) return value
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`)
    await sleep(stepMs)
  }
}

export class Driver {
  static async start(env) {
    const port = await freePort()
    const process = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
      env,
      stdio: ['ignore', 'ignore', 'inherit'],
    })
    const driver = new Driver(process, `http://127.0.0.1:${port}`)
    await until('WebKitWebDriver', async () => {
      try {
        return (await driver.request('GET', '/status')).ready
      } catch {
        return false
      }
    })
    return driver
  }

  constructor(process, base) {
    this.process = process
    this.base = base
    this.session = null
  }

  async request(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    const data = await response.json()
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(data.value)}`)
    return data.value
  }

  async newSession(capabilities) {
    const value = await this.request('POST', '/session', { capabilities: { alwaysMatch: capabilities } })
    this.session = value.sessionId
    return value
  }

  s(path) {
    return `/session/${this.session}${path}`
  }

  handles() {
    return this.request('GET', this.s('/window/handles'))
  }

  switchTo(handle) {
    return this.request('POST', this.s('/window'), { handle })
  }

  url() {
    return this.request('GET', this.s('/url'))
  }

  navigate(url) {
    return this.request('POST', this.s('/url'), { url })
  }

  execute(script, args = []) {
    return this.request('POST', this.s('/execute/sync'), { script, args })
  }

  executeAsync(script, args = []) {
    return this.request('POST', this.s('/execute/async'), { script, args })
  }

  // The first element that the XPath expression finds, as the driver names it.
  async find(xpath) {
    const found = await this.request('POST', this.s('/element'), { using: 'xpath', value: xpath })
    return Object.values(found)[0]
  }

  // A click as a pointer makes it: it lands on whatever is on top at the element's centre.
  click(element) {
    return this.request('POST', this.s(`/element/${element}/click`), {})
  }

  pointerTo(x, y) {
    return this.request('POST', this.s('/actions'), {
      actions: [{ type: 'pointer', id: 'mouse', actions: [{ type: 'pointerMove', x, y, origin: 'viewport' }] }],
    })
  }

  // WebKit takes the picture with the page's next rendering update. A page painted on the CPU makes none
  // while it is at rest, so an invisible speck changes for a few frames while the picture is asked for.
  async screenshot() {
    await this.execute(`const speck = document.createElement('i')
      speck.style.cssText = 'position: fixed; left: 0; top: 0; width: 1px; height: 1px; pointer-events: none'
      document.documentElement.append(speck)
      speck.animate([{ opacity: 0 }, { opacity: 0.01 }], 500).finished.then(() => speck.remove())`)
    return Buffer.from(await this.request('GET', this.s('/screenshot')), 'base64')
  }

  async stop() {
    if (this.session) await this.request('DELETE', this.s('')).catch(() => {})
    this.process.kill()
  }
}

// Whether a process still runs with the test's folder in its environment: the web view's helper
// processes outlive the program while they finish their work, writing caches into that folder.
function runsIn(folder) {
  for (const pid of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue
    try {
      if (fs.readFileSync(`/proc/${pid}/environ`, 'latin1').includes(folder)) return true
    } catch {
      // Gone meanwhile, or not ours to read.
    }
  }
  return false
}

export async function removeTestFolder(folder) {
  await until('the program\'s helper processes to end', () => !runsIn(folder), 120000, 200)
  fs.rmSync(folder, { recursive: true, force: true, maxRetries: 20 })
}

// A fresh folder of one test run, under the system's temporary folder unless `parent` is given.
export function testFolder(prefix, parent = os.tmpdir()) {
  return fs.mkdtempSync(path.join(path.resolve(parent), prefix))
}

// A private folder inside a test folder, made with its parents if missing.
export function subfolder(root, name) {
  const folder = path.join(root, name)
  fs.mkdirSync(folder, { recursive: true, mode: 0o700 })
  return folder
}

// The program's environment inside the test folder `root`: its own home, XDG folders, configuration, game
// and own folders, and a site that answers nothing. A key in `more` takes the place of the default, whose
// folder is then not made (a test may want the program to make it).
export function programEnv(root, more = {}) {
  const folders = {
    HOME: 'home',
    XDG_RUNTIME_DIR: 'run',
    XDG_CONFIG_HOME: 'config',
    XDG_STATE_HOME: 'state',
    XDG_DATA_HOME: 'data',
    XDG_CACHE_HOME: 'cache',
    PANEL_CONFIG_DIR: 'panel-config',
    PANEL_GAME_DIR: 'game',
    PANEL_OWN_DIR: 'own',
  }
  const env = { ...process.env, PANEL_SITE: 'http://127.0.0.1:9', NO_AT_BRIDGE: '1' }
  for (const [key, name] of Object.entries(folders)) if (!(key in more)) env[key] = subfolder(root, name)
  return Object.assign(env, more)
}

// Where the program run with `env` writes its log.
export function programLog(env) {
  return path.join(env.XDG_STATE_HOME, 'com.ostrafel.vashmorrow', 'logs', 'panel.log')
}
