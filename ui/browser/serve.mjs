// What the browser checks share: a loopback server for a built page folder, and Debian's Chromium.
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import http from 'node:http'
import path from 'node:path'
import { chromium } from 'playwright-core'

const types = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.webp': 'image/webp',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
}

// Serves the folder as the app does: a path outside the folder or not in it gets the entry page.
export async function serve(folder) {
  const root = path.resolve(folder)
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x')
    let file = path.join(root, path.normalize(url.pathname))
    if (!file.startsWith(root) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      file = path.join(root, 'index.html')
    }
    res.setHeader('content-type', types[path.extname(file)] ?? 'application/octet-stream')
    res.end(fs.readFileSync(file))
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  return { origin: `http://127.0.0.1:${server.address().port}`, close: () => server.close() }
}

export function launchChromium(args = []) {
  const executablePath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim()
  return chromium.launch({ executablePath, args: ['--no-sandbox', ...args] })
}

export function reporter() {
  let checks = 0
  return {
    ok: (text) => console.log(`ok ${++checks} - ${text}`),
    done: () => console.log(`${checks} passed, 0 failed`),
  }
}
