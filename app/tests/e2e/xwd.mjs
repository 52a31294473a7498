// Screen pictures as xwd writes them (X Window Dump, a ZPixmap of 24 or 32 bits a pixel), read into RGB
// and written out as PNG.
import { pngFile } from './zip.mjs'

export function decodeXwd(bytes) {
  const header = (i) => bytes.readUInt32BE(i * 4)
  const headerSize = header(0)
  const [format, width, height, byteOrder, bitsPerPixel, bytesPerLine] = [header(2), header(4), header(5), header(7), header(11), header(12)]
  const [redMask, greenMask, blueMask] = [header(14), header(15), header(16)]
  const colours = header(19)
  if (format !== 2 || (bitsPerPixel !== 32 && bitsPerPixel !== 24)) throw new Error(`xwd: format ${format}, ${bitsPerPixel} bits a pixel`)
  const data = headerSize + colours * 12
  const shift = (mask) => (mask ? 31 - Math.clz32(mask & -mask) : 0)
  const [rs, gs, bs] = [shift(redMask), shift(greenMask), shift(blueMask)]
  const step = bitsPerPixel / 8
  const rgb = Buffer.alloc(width * height * 3)
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const at = data + y * bytesPerLine + x * step
      let v = 0
      for (let k = 0; k < step; k++) v |= bytes[at + k] << (8 * (byteOrder === 0 ? k : step - 1 - k))
      v >>>= 0
      const o = (y * width + x) * 3
      rgb[o] = (v & redMask) >>> rs
      rgb[o + 1] = (v & greenMask) >>> gs
      rgb[o + 2] = (v & blueMask) >>> bs
    }
  }
  return { width, height, rgb, pixel: (x, y) => [...rgb.subarray((y * width + x) * 3, (y * width + x) * 3 + 3)] }
}

export function rgbPng({ width, height, rgb }) {
  const rows = Buffer.alloc(height * (1 + width * 3))
  for (let y = 0; y < height; y++) rgb.copy(rows, y * (1 + width * 3) + 1, y * width * 3, (y + 1) * width * 3)
  return pngFile(width, height, 2, rows)
}
