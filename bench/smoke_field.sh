#!/usr/bin/env bash
# The smoke field's cost in the real program: the CPU share of the program's processes (its web and
# network processes included) with the panel shown and moving, shown and still (the desktop asking for
# less motion), hidden, and with no panel window at all, against the least a moving field can cost, its
# fragment stage alone in a bare WebKitGTK window of the same size (bench/minimal_webview.cpp), and
# against the idle program. A moving panel should cost at most 1.25 times the bare stage; a hidden or a
# still one at most 1.1 times the idle program.
#   bench/smoke_field.sh [build folder]      SECONDS_PER_SPAN=20 by default
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
for bin in "$build/app/panel" "$build/app/minimal_webview" "$build/tests/support/child_program"; do
  [ -x "$bin" ] || { echo "build first: $bin is missing"; exit 1; }
done
page=$(mktemp -d)
trap 'rm -rf "$page"' EXIT
(cd ui && npx vite build --config browser/fixture/vite.config.ts --outDir "$page" --emptyOutDir --logLevel warn)
xvfb-run -a -s "-screen 0 1600x1100x24 -nolisten tcp" node bench/smoke_field.mjs "$build" "$page" "${SECONDS_PER_SPAN:-20}"
