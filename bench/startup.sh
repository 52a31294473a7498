#!/usr/bin/env bash
# Start to first paint and memory of the program, side by side with a bare WebKitGTK window showing a
# static page (bench/minimal_webview.cpp), measured in the same run under the same Xvfb.
#   bench/startup.sh [runs]     (after a default build)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
build=build/default
for bin in "$build/app/panel-test" "$build/app/minimal_webview"; do
  [ -x "$bin" ] || { echo "build first: $bin is missing"; exit 1; }
done

measure() {
  xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" node bench/startup.mjs "$1" "$runs" 2>/dev/null
}
peer=$(measure "$build/app/minimal_webview")
program=$(measure "$build/app/panel-test")

node - "$peer" "$program" <<'JS'
const [peer, program] = process.argv.slice(2).map((text) => text.trim().split('\n').map((l) => JSON.parse(l)))
const median = (runs, key) => {
  const v = runs.map((r) => r[key]).sort((a, b) => a - b)
  return v[Math.floor(v.length / 2)]
}
const row = (name, runs) =>
  `${name.padEnd(22)} ${String(median(runs, 'firstPaintMs')).padStart(8)} ms ${String(Math.round(median(runs, 'uiRssKiB') / 1024)).padStart(8)} MiB ${String(Math.round(median(runs, 'treePssKiB') / 1024)).padStart(8)} MiB`
console.log(`median of ${peer.length} runs       first paint   own RSS   tree PSS`)
console.log(row('bare WebKitGTK window', peer))
console.log(row('the program', program))
console.log(`ratio program / bare: first paint ${(median(program, 'firstPaintMs') / median(peer, 'firstPaintMs')).toFixed(2)}, ` +
  `own RSS ${(median(program, 'uiRssKiB') / median(peer, 'uiRssKiB')).toFixed(2)}, ` +
  `tree PSS ${(median(program, 'treePssKiB') / median(peer, 'treePssKiB')).toFixed(2)}`)
JS
