// @vitest-environment node
// The committed figure pictures, decoded by libwebp's own dwebp: size, alpha, and each head where the
// table puts it, with its halo's radius of clear space above.
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { describe, expect, it } from 'vitest'
import { figures } from '../src/figures/table'

const folder = path.resolve(__dirname, '../../resources/figures')

function container(bytes: Buffer) {
  const chunk = bytes.toString('latin1', 12, 16)
  const flags = bytes[20]
  const width = 1 + bytes.readUIntLE(24, 3)
  const height = 1 + bytes.readUIntLE(27, 3)
  return {
    riff: bytes.toString('latin1', 0, 4),
    webp: bytes.toString('latin1', 8, 12),
    chunk,
    alpha: (flags & 0x10) !== 0,
    width,
    height,
  }
}

function alphaOf(file: string) {
  const pam = execFileSync('dwebp', ['-quiet', '-pam', file, '-o', '-'], { maxBuffer: 64 << 20 })
  const end = pam.indexOf('ENDHDR\n') + 'ENDHDR\n'.length
  const header = pam.toString('latin1', 0, end)
  const width = Number(/WIDTH (\d+)/.exec(header)![1])
  const height = Number(/HEIGHT (\d+)/.exec(header)![1])
  return { width, height, at: (x: number, y: number) => pam[end + (y * width + x) * 4 + 3] }
}

describe.each(figures.map((f) => [f.id, f] as const))('picture %s', (id, figure) => {
  const file = path.join(folder, `${id}.webp`)

  it('is a WebP of 960 by 1440 with an alpha channel', () => {
    expect(container(fs.readFileSync(file))).toEqual({
      riff: 'RIFF', webp: 'WEBP', chunk: 'VP8X', alpha: true, width: 960, height: 1440,
    })
  })

  it('is clear in its corners, opaque at the head and clear a halo radius above it', () => {
    const picture = alphaOf(file)
    expect([picture.width, picture.height]).toEqual([960, 1440])
    const corners = [[0, 0], [959, 0], [0, 1439], [959, 1439]].map(([x, y]) => picture.at(x, y))
    expect(corners).toEqual([0, 0, 0, 0])
    const [x, y] = figure.head
    expect(picture.at(2 * x, 2 * y)).toBe(255)
    expect(picture.at(2 * x, 2 * (y - figure.ring))).toBe(0)
  })
})
