// One-line items of the panel and the mods sheet that wrap or spill, and parts that leave the window, as
// a function run inside the page: Playwright passes it to page.evaluate, WebDriver runs its text.
export function spills() {
  const oneLine = '.sec-head h2, .sec-aside, .status, .count, .count-caption, .facts div, .mods li, .more, .shortcut, .foot-state span, .notice-title, .health-verify, .tagline, .wordmark, .band-item, .sheet-head h2, .sheet-close, .sheet-verdict, .sheet-group h3'
  const bad = []
  for (const el of document.querySelectorAll(oneLine)) {
    const style = getComputedStyle(el)
    const line = parseFloat(style.lineHeight) || parseFloat(style.fontSize) * 1.5
    const r = el.getBoundingClientRect()
    if (r.width === 0) continue
    if (el.scrollWidth > el.clientWidth + 1 && style.overflow !== 'hidden') bad.push(`${el.className} spills: ${el.textContent}`)
    if (!el.matches('.shortcut, .health-verify, .sheet-close, .mods li, .facts div, .status') && r.height > line * 1.6)
      bad.push(`${el.className} wraps: ${el.textContent}`)
  }
  for (const el of document.querySelectorAll('.panel *')) {
    const r = el.getBoundingClientRect()
    if (r.width > 0 && (r.right > innerWidth + 0.5 || r.left < -0.5) && !el.closest('.band, .hero, .poster, .field'))
      bad.push(`${el.className || el.tagName} leaves the window`)
  }
  return bad
}
