// @vitest-environment node
// The display font's licence travels with the program; it must stay the one of the font the page carries.
import fs from 'node:fs'
import path from 'node:path'
import { expect, it } from 'vitest'

it('carries the display font package\'s own licence text', () => {
  const carried = fs.readFileSync(path.resolve(__dirname, '../../resources/fonts/UnifrakturCook-OFL.txt'), 'utf8')
  const packaged = fs.readFileSync(
    path.resolve(__dirname, '../node_modules/@fontsource/unifrakturcook/LICENSE'),
    'utf8',
  )
  expect(carried).toBe(packaged)
  expect(carried).toContain('SIL Open Font License, Version 1.1')
})
