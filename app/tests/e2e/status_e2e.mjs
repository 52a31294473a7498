// The status commands in the real program, under Xvfb: the page asks for the server's status from a
// game status server on 127.0.0.1, has X-ray resource packs moved out of the two game directories the
// player uses, and gets the report on the mods of the installation the launcher used last.
//
//   node status_e2e.mjs <program as the tests drive it> <program>
import assert from 'node:assert/strict'
import { spawnSync } from 'node:child_process'
import fs from 'node:fs'
import net from 'node:net'
import path from 'node:path'
import { Driver, until, removeTestFolder, programEnv, programLog, subfolder, testFolder } from './webdriver.mjs'
import { rgbaPng, zip } from './zip.mjs'

const [testProgram, program] = process.argv.slice(2).map((p) => path.resolve(p))
const root = testFolder('panel-status-e2e-')
const write = (file, bytes) => {
  fs.mkdirSync(path.dirname(file), { recursive: true })
  fs.writeFileSync(file, bytes)
}
const env = programEnv(root)
// The setup was offered at an earlier start, so the program opens no window of its own.
fs.writeFileSync(path.join(env.PANEL_CONFIG_DIR, 'setup-offered'), '')
const profileDir = subfolder(root, 'profile')
const logFile = programLog(env)

// The game's status protocol, server side: frames of a VarInt length and a packet; a handshake, a status
// request answered with the status text, then a ping whose packet goes back unchanged.
function varint(value) {
  const out = []
  let v = value >>> 0
  while (v >= 0x80) {
    out.push((v & 0x7f) | 0x80)
    v >>>= 7
  }
  out.push(v)
  return Buffer.from(out)
}
function readVarint(bytes, at) {
  let value = 0
  for (let i = 0; i < 5 && at + i < bytes.length; i++) {
    value |= (bytes[at + i] & 0x7f) << (7 * i)
    if (!(bytes[at + i] & 0x80)) return { value, next: at + i + 1 }
  }
  return null
}
const frame = (packet) => Buffer.concat([varint(packet.length), packet])
const handshakes = []
const statusText = JSON.stringify({
  version: { name: '§61.21.4 Paper', protocol: 769 },
  players: { online: 3, max: 50, sample: [{ name: 'Alex', id: '0' }, { name: '§bSteve', id: '1' }, { name: 'Noor', id: '2' }] },
  description: { text: 'Welcome' },
})
const statusServer = net.createServer((socket) => {
  let buffer = Buffer.alloc(0)
  let packets = 0
  socket.on('error', () => {})
  socket.on('data', (chunk) => {
    buffer = Buffer.concat([buffer, chunk])
    for (;;) {
      const length = readVarint(buffer, 0)
      if (!length || buffer.length < length.next + length.value) return
      const packet = buffer.subarray(length.next, length.next + length.value)
      buffer = buffer.subarray(length.next + length.value)
      packets++
      if (packets === 1) {
        const protocol = readVarint(packet, 1)
        const hostLength = readVarint(packet, protocol.next)
        const host = packet.subarray(hostLength.next, hostLength.next + hostLength.value).toString('utf8')
        handshakes.push({ host, port: packet.readUInt16BE(hostLength.next + hostLength.value) })
      } else if (packets === 2) {
        const text = Buffer.from(statusText, 'utf8')
        socket.write(frame(Buffer.concat([varint(0), varint(text.length), text])))
      } else {
        socket.end(frame(packet))
      }
    }
  })
})
await new Promise((r) => statusServer.listen(0, '127.0.0.1', r))
const statusPort = statusServer.address().port

// The config folder: the server's address and the mods it asks for.
write(
  path.join(env.PANEL_CONFIG_DIR, 'server.json'),
  JSON.stringify({
    address: `127.0.0.1:${statusPort}`,
    pack: [
      { id: 'sodium', name: 'Sodium', version: '0.6.0' },
      { id: 'iris', name: 'Iris Shaders', version: '1.9.0' },
      { id: 'voicechat', name: 'Simple Voice Chat' },
    ],
  }),
)
// The launcher's list: the installation used last has a game directory of its own.
write(
  path.join(env.PANEL_GAME_DIR, 'launcher_profiles.json'),
  JSON.stringify({
    profiles: {
      older: { name: 'Vanilla', lastVersionId: '1.21.4', lastUsed: '2026-10-01T10:00:00.000Z', type: 'custom' },
      fabric: {
        name: ' Fabric Plus ',
        lastVersionId: 'fabric-loader-0.16.9-1.21.4',
        lastUsed: '2026-12-01T10:00:00.000Z',
        gameDir: profileDir,
        type: 'custom',
      },
    },
  }),
)

// X-ray packs: stone and deepslate drawn clear.
const clear = rgbaPng(16, 16, 0)
const textures = 'assets/minecraft/textures/block/'
const xrayPack = zip([
  ['pack.mcmeta', JSON.stringify({ pack: { pack_format: 46, description: 'See the ores' } })],
  [textures + 'stone.png', clear],
  [textures + 'deepslate.png', clear],
  [textures + 'deepslate_top.png', clear],
])
const plainPack = zip([['pack.mcmeta', JSON.stringify({ pack: { pack_format: 46, description: 'Plain' } })]])
write(path.join(profileDir, 'resourcepacks', 'Clear Caves.zip'), xrayPack)
write(path.join(profileDir, 'resourcepacks', 'Faithful.zip'), plainPack)
write(path.join(env.PANEL_OWN_DIR, 'resourcepacks', 'XRay.zip'), xrayPack)
write(path.join(env.PANEL_OWN_DIR, 'resourcepacks', 'Vashmorrow.zip'), plainPack)
write(path.join(env.PANEL_OWN_DIR, 'options.txt'), 'version:4189\nresourcePacks:["vanilla","file/XRay.zip"]\nlang:en_us\n')

// The mods of the installation used last.
const mods = path.join(profileDir, 'mods')
const fabric = (meta) => JSON.stringify({ schemaVersion: 1, environment: '*', ...meta })
write(path.join(mods, 'sodium-0.6.0.jar'), zip([['fabric.mod.json', fabric({ id: 'sodium', name: 'Sodium', version: '0.6.0' })]]))
write(
  path.join(mods, 'iris-1.8.0.jar'),
  zip([
    ['fabric.mod.json', fabric({ id: 'iris', name: 'Iris Shaders', version: '1.8.0', depends: { sodium: '>=0.6.0', 'fabric-api': '>=0.110.0' } })],
    ['net/iris/Iris.class', Buffer.from('cafebabe', 'hex')],
  ]),
)
const innerLib = zip([['fabric.mod.json', fabric({ id: 'ui-lib', name: 'UI Lib', version: '2.0.1' })]])
write(
  path.join(mods, 'menus.jar'),
  zip(
    [
      ['fabric.mod.json', fabric({ id: 'menus', name: 'Menus', version: '3.1', depends: { 'ui-lib': '>=2' }, jars: [{ file: 'META-INF/jars/ui-lib.jar' }] })],
      ['META-INF/jars/ui-lib.jar', innerLib],
    ],
    { stored: true },
  ),
)
write(path.join(mods, 'OldForge.jar'), zip([['META-INF/mods.toml', 'modLoader="javafml"\n']]))
write(path.join(mods, 'notes.jar'), 'this is not a zip archive')
write(path.join(mods, 'zoom.jar.disabled'), zip([['fabric.mod.json', fabric({ id: 'zoom', name: 'Zoom', version: '1.0' })]]))
write(path.join(mods, 'readme.txt'), 'not a mod')

const wrapper = path.join(root, 'start-program.sh')
fs.writeFileSync(
  wrapper,
  `#!/bin/sh\n"${testProgram}" "$@" &\necho $! > "${root}/pid"\nwait $!\necho $? > "${root}/exit-code"\n`,
  { mode: 0o755 },
)

const driver = await Driver.start(env)
const steps = []
const step = (text) => {
  steps.push(text)
  console.log(`ok ${steps.length} - ${text}`)
}

try {
  await driver.newSession({ 'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation'] } })
  const pid = Number(await until('the program to start', () => fs.existsSync(`${root}/pid`) && fs.readFileSync(`${root}/pid`, 'utf8')))
  const second = spawnSync(program, [], { env, timeout: 10000 })
  assert.equal(second.status, 0, `second start: ${second.stderr}`)
  await until('the setup window', async () => {
    for (const handle of await driver.handles()) {
      await driver.switchTo(handle)
      if ((await driver.url()).includes('screen=setup')) return handle
    }
    return null
  })
  await until('the page to load', async () => (await driver.execute('return document.readyState')) === 'complete')
  // The answer as the page's script sees it, written out there, so that the key order is the page's own
  // and not what the driver makes of it.
  const call = async (name) =>
    JSON.parse(
      await driver.executeAsync(
        `const done = arguments[arguments.length - 1];
         window.__panel.invoke(arguments[0], {}).then(
           (value) => done(JSON.stringify({ value })), (error) => done(JSON.stringify({ error })))`,
        [name],
      ),
    )
  step('the program runs with its folders in a temporary folder')

  const online = await call('server_status')
  assert.ok(Number.isInteger(online.value?.pingMs) && online.value.pingMs >= 0 && online.value.pingMs < 2000, JSON.stringify(online))
  assert.equal(
    JSON.stringify(online.value),
    JSON.stringify({ state: 'online', players: 3, names: ['Alex', 'Steve', 'Noor'], version: '1.21.4 Paper', pingMs: online.value.pingMs }),
  )
  assert.deepEqual(handshakes, [{ host: '127.0.0.1', port: statusPort }])
  step(`server_status answered online with ${online.value.pingMs} ms`)

  await new Promise((r) => statusServer.close(r))
  assert.equal(JSON.stringify(await call('server_status')), '{"value":{"state":"offline"}}')
  step('server_status answered offline once the server stopped')

  assert.equal(JSON.stringify(await call('xray_check')), '{"value":{"switchedOff":["Clear Caves.zip","XRay.zip"],"waiting":[]}}')
  assert.deepEqual(fs.readdirSync(path.join(profileDir, 'resourcepacks')), ['Faithful.zip'])
  assert.deepEqual(fs.readdirSync(path.join(profileDir, 'resourcepacks-switched-off')), ['Clear Caves.zip'])
  assert.deepEqual(fs.readdirSync(path.join(env.PANEL_OWN_DIR, 'resourcepacks')), ['Vashmorrow.zip'])
  assert.deepEqual(fs.readFileSync(path.join(env.PANEL_OWN_DIR, 'resourcepacks-switched-off', 'XRay.zip')), xrayPack)
  assert.equal(
    fs.readFileSync(path.join(env.PANEL_OWN_DIR, 'options.txt'), 'utf8'),
    'version:4189\nresourcePacks:["vanilla","file/XRay.zip","file/Vashmorrow.zip"]\nlang:en_us\n',
  )
  step('xray_check moved both X-ray packs aside and switched our own pack back on')

  assert.equal(JSON.stringify(await call('xray_check')), '{"value":{"switchedOff":[],"waiting":[]}}')
  step('a second xray_check finds nothing more')

  const report = await call('mods_report')
  // The nested UI Lib satisfies Menus; the missing Fabric API, the file that is no ZIP and the Forge jar
  // are found; the switched-off jar is listed; the server's list is compared.
  assert.equal(
    JSON.stringify(report.value),
    '{"installation":{"name":"Fabric Plus","loader":"Fabric","gameVersion":"1.21.4"},"folder":true,"mods":[' +
      '{"name":"Iris Shaders","version":"1.8.0","ours":true,"disabled":false},' +
      '{"name":"Menus","version":"3.1","ours":false,"disabled":false},' +
      '{"name":"notes","version":"","ours":false,"disabled":false},' +
      '{"name":"OldForge","version":"","ours":false,"disabled":false},' +
      '{"name":"Sodium","version":"0.6.0","ours":true,"disabled":false},' +
      '{"name":"Zoom","version":"1.0","ours":false,"disabled":true}],' +
      '"pack":{"total":3,"present":1,"missing":["Simple Voice Chat"],"disabled":[],' +
      '"different":[{"name":"Iris Shaders","have":"1.8.0","want":"1.9.0"}]},"problems":[' +
      '{"level":"stops","title":"Fabric API is missing","fix":"Needed by Iris Shaders. Add version 0.110.0 or newer to the mods folder.","mods":["Iris Shaders"]},' +
      '{"level":"stops","title":"notes.jar is damaged and cannot be read","fix":"Download it again and replace the file.","mods":["notes"]},' +
      '{"level":"warns","title":"OldForge is made for Forge, not for Fabric","fix":"It will not load. Get the Fabric build of it, or remove it.","mods":["OldForge"]}]}',
  )
  step('mods_report answered the report byte for byte')

  process.kill(pid, 'SIGUSR1')
  const code = await until('the program to end', () => fs.existsSync(`${root}/exit-code`) && fs.readFileSync(`${root}/exit-code`, 'utf8').trim())
  assert.equal(code, '0')

  const log = fs.readFileSync(logFile, 'utf8')
  const moved = path.join(env.PANEL_OWN_DIR, 'resourcepacks-switched-off', 'XRay.zip')
  assert.match(log, new RegExp(`\\[WARN\\]\\[panel_app_lib::packs\\] packs: an X-ray pack was switched off: XRay\\.zip \\(see-through: 2, ores: 0, moved to ${moved.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&')}\\)$`, 'm'))
  assert.match(log, /\[INFO\]\[panel_app_lib::packs\] packs: Vashmorrow\.zip was switched back on in our installation$/m)
  step('panel.log holds the packs records word for word')
} finally {
  await driver.stop()
  statusServer.close()
}
await removeTestFolder(root)
console.log(`${steps.length} passed, 0 failed`)
