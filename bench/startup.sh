#!/usr/bin/env bash
# Start to first paint and memory of the program, side by side with two peers measured in the same run
# under the same Xvfb: a bare WebKitGTK window with a static page, and the same bare window showing the
# program's own built page at its setup screen (bench/minimal_webview.cpp), which the program opens on a
# first start and which is measured there. The first ratio is the whole cost; the second,
# program against the window with its page, is the host's own.
#   bench/startup.sh [build folder]      RUNS=7 by default
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
runs=${RUNS:-7}
for bin in "$build/app/panel-test" "$build/app/minimal_webview"; do
  [ -x "$bin" ] || { echo "build first: $bin is missing"; exit 1; }
done
[ -f "$build/ui/dist/index.html" ] || { echo "build first: $build/ui/dist is missing"; exit 1; }

measure() {
  xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" node bench/startup.mjs "$1" "$runs" "${@:2}" 2>/dev/null
}
bare=$(measure "$build/app/minimal_webview")
page=$(measure "$build/app/minimal_webview" "$(realpath "$build/ui/dist")")
program=$(measure "$build/app/panel-test")

node - "$bare" "$page" "$program" <<'JS'
const [bare, page, program] = process.argv.slice(2).map((text) => text.trim().split('\n').map((l) => JSON.parse(l)))
const median = (runs, key) => {
  const v = runs.map((r) => r[key]).sort((a, b) => a - b)
  return v[Math.floor(v.length / 2)]
}
const row = (name, runs) =>
  `${name.padEnd(30)} ${String(median(runs, 'firstPaintMs')).padStart(8)} ms ${String(Math.round(median(runs, 'uiRssKiB') / 1024)).padStart(8)} MiB ${String(Math.round(median(runs, 'treePssKiB') / 1024)).padStart(8)} MiB`
const ratio = (a, b, key) => (median(a, key) / median(b, key)).toFixed(2)
console.log(`median of ${bare.length} runs               first paint   own RSS   tree PSS`)
console.log(row('bare WebKitGTK window', bare))
console.log(row('bare window, the built page', page))
console.log(row('the program', program))
console.log(`program / bare window:    first paint ${ratio(program, bare, 'firstPaintMs')}, own RSS ${ratio(program, bare, 'uiRssKiB')}, tree PSS ${ratio(program, bare, 'treePssKiB')}`)
console.log(`program / window and page: first paint ${ratio(program, page, 'firstPaintMs')}, own RSS ${ratio(program, page, 'uiRssKiB')}, tree PSS ${ratio(program, page, 'treePssKiB')}`)
JS
