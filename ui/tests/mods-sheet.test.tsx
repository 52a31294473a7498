import { renderToStaticMarkup } from 'react-dom/server'
import { describe, expect, it } from 'vitest'
import type { ModsReport } from '../src/native'
import { brokenSampleReport, sampleReport } from '../src/panel/data'
import { ModsSheet } from '../src/panel/ModsSheet'

function sheet(report: ModsReport | null, busy = false) {
  const host = document.createElement('div')
  host.innerHTML = renderToStaticMarkup(<ModsSheet report={report} busy={busy} onClose={() => {}} onOpenFolder={() => {}} />)
  const texts = (s: string) => [...host.querySelectorAll(s)].map((e) => e.textContent)
  return {
    verdict: host.querySelector('.sheet-verdict')!.textContent,
    tone: host.querySelector<HTMLElement>('.sheet-verdict')!.dataset.tone,
    checked: texts('.sheet-for'),
    groups: texts('.sheet-group h3'),
    problems: [...host.querySelectorAll('.sheet-problems')].map((l) => l.children.length),
    notes: texts('.sheet-note'),
    lines: texts('.sheet-list li'),
    limit: texts('.sheet-limit').length,
  }
}

describe('the mods sheet', () => {
  it('shows the broken sample: verdict, installation, the two groups and where our mods stand', () => {
    expect(sheet(brokenSampleReport())).toEqual({
      verdict: '2 problems will stop the game',
      tone: 'bad',
      checked: ['Checked for Fabric 26.3 (Fabric, 26.3)'],
      groups: ['Will stop the game', 'Worth a look', 'From us'],
      problems: [2, 1],
      notes: ['3 of 5 in place.'],
      lines: ['Simple Voice Chat is missing.', "Sodium is version 0.6.0, the server's pack has 0.7.2."],
      limit: 1,
    })
  })

  it.each([
    ['no game version', { installation: { name: 'Mine', loader: 'Fabric', gameVersion: null } }, { checked: ['Checked for Mine (Fabric)'] }],
    ['no installation', { installation: null }, { checked: ['The launcher has no installation yet, so the mods were only listed.'] }],
    [
      'no list from the server',
      { pack: { total: 0, present: 0, missing: [], disabled: [], different: [] } },
      { groups: ['From us'], notes: ['The server has not sent a list of its mods yet.'], lines: [] },
    ],
    [
      'a switched-off mod of ours',
      { pack: { total: 5, present: 4, missing: [], disabled: ['Lithium'], different: [] } },
      { lines: ['Lithium is switched off (its file ends in .disabled).'], verdict: '1 of our mods is not in place' },
    ],
  ])('%s', (_, change, expected) => {
    expect(sheet({ ...sampleReport(), ...change } as ModsReport)).toMatchObject(expected)
  })

  it('while reading, or with nothing held, says it is reading; with nothing held only the closing note follows', () => {
    expect(sheet(brokenSampleReport(), true)).toMatchObject({ verdict: 'Reading the mods folder', tone: 'wait', problems: [2, 1] })
    expect(sheet(null)).toEqual({ verdict: 'Reading the mods folder', tone: 'wait', checked: [], groups: [], problems: [], notes: [], lines: [], limit: 1 })
  })
})
