#!/usr/bin/env bash
# Start to first paint and memory of the program, side by side with three peers measured in the same run
# under the same Xvfb (bench/minimal_webview.cpp): a bare WebKitGTK window with a static page; the same
# bare window showing the program's own built page at its setup screen, which the program opens on a
# first start and which is measured there; and the built page in the two windows that the program shows
# under WebDriver, the setup window it opens at its start and the panel page in the window the driver's
# session asks for. The peers give the page a bridge that never answers, so that it draws what it draws in
# the program before its first answer. The first ratio is the whole cost; the second, program against one window with its
# page, the host's share with the second window; the third, program against the same two windows, the
# host's own.
#   bench/startup.sh [build folder]      RUNS=7 by default
# Columns: first paint, then its two parts (the page's navigation start, and the page's own time from
# there to its paint), the processor time of the program's own process and of its whole tree by the first
# paint, and memory two seconds later. On a shared machine pin it, e.g.
#   taskset -c 6,7 nice -n -5 bench/startup.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
runs=${RUNS:-7}
for bin in "$build/app/panel-test" "$build/app/minimal_webview"; do
  [ -x "$bin" ] || { echo "build first: $bin is missing"; exit 1; }
done
[ -f "$build/ui/dist/index.html" ] || { echo "build first: $build/ui/dist is missing"; exit 1; }
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"

# One round measures each of the four once, one after the other, so that a load that comes and goes on a
# shared machine falls on all of them alike; the medians are over the rounds. (The rounds run as a script
# of their own: xvfb-run passes no shell functions on.)
rounds='
for ((round = 0; round < runs; round++)); do
  node bench/startup.mjs "$build/app/minimal_webview" 1 | sed "s/^/bare /"
  node bench/startup.mjs "$build/app/minimal_webview" 1 "$dist" | sed "s/^/page /"
  node bench/startup.mjs "$build/app/minimal_webview" 1 "$dist" --two-windows | sed "s/^/two /"
  node bench/startup.mjs "$build/app/panel-test" 1 | sed "s/^/program /"
done'
export build runs
export dist=$(realpath "$build/ui/dist")
lines=$(xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash -c "$rounds" 2>/dev/null)
of() { grep "^$1 " <<<"$lines" | cut -d' ' -f2-; }
bare=$(of bare)
page=$(of page)
two=$(of two)
program=$(of program)
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"

node - "$bare" "$page" "$two" "$program" <<'JS'
const [bare, page, two, program] = process.argv.slice(2).map((text) => text.trim().split('\n').map((l) => JSON.parse(l)))
const median = (runs, key) => {
  const v = runs.map((r) => r[key]).sort((a, b) => a - b)
  return v[Math.floor(v.length / 2)]
}
const ms = (runs, key) => String(median(runs, key)).padStart(7)
const mib = (runs, key) => String(Math.round(median(runs, key) / 1024)).padStart(7)
const row = (name, runs) =>
  `${name.padEnd(34)}${ms(runs, 'firstPaintMs')}${ms(runs, 'pageStartMs')}${ms(runs, 'paintAfterStartMs')}` +
  `${ms(runs, 'ownCpuMs')}${ms(runs, 'treeCpuMs')}${mib(runs, 'uiRssKiB')}${mib(runs, 'treePssKiB')}`
const ratio = (a, b, key) => (median(a, key) / median(b, key)).toFixed(2)
const ratios = (name, a, b) =>
  `${name.padEnd(34)}first paint ${ratio(a, b, 'firstPaintMs')}, page start ${ratio(a, b, 'pageStartMs')}, ` +
  `page's own ${ratio(a, b, 'paintAfterStartMs')}, tree processor time ${ratio(a, b, 'treeCpuMs')}, ` +
  `own RSS ${ratio(a, b, 'uiRssKiB')}, tree PSS ${ratio(a, b, 'treePssKiB')}`
console.log(`median of ${bare.length} runs, ms and MiB      paint  start  after    cpu   tree    RSS    PSS`)
console.log(row('bare WebKitGTK window', bare))
console.log(row('bare window, the built page', page))
console.log(row('two bare windows, the built page', two))
console.log(row('the program', program))
console.log(ratios('program / bare window:', program, bare))
console.log(ratios('program / window and page:', program, page))
console.log(ratios('program / two windows and page:', program, two))
JS
