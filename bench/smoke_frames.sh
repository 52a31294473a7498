#!/usr/bin/env bash
# The smoke field's frame cost against its own fragment stage in a bare WebGL page (the limit) and against
# a one-colour fill, and the engine's CPU share moving, still, paused and idle, in headless Chromium and
# in WebKitGTK's MiniBrowser under Xvfb, at 420x640 and 420x1000, device scale 1 and 2.
#   bench/smoke_frames.sh [seconds per CPU span, default 20]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
page=$(mktemp -d)
trap 'rm -rf "$page"' EXIT
(cd ui && npx vite build --config browser/fixture/vite.config.ts --outDir "$page" --emptyOutDir --logLevel warn)
xvfb-run -a -s "-screen 0 1280x1100x24 -nolisten tcp" node bench/smoke_frames.mjs "$page" "$seconds"
