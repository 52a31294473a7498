#!/usr/bin/env bash
# The dock following a moving launcher, under Xvfb and openbox: the stand-in launcher is moved MOVES
# times (200 by default); for each move, the time until the program's panel is in its new place against
# the time a bare xcb client takes to put its own window beside the launcher on the launcher's
# ConfigureNotify, in the same run. Then the CPU the thread "dock" takes while it follows the still
# launcher for IDLE seconds (60 by default).
#   bench/dock_follow.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/default}")
for bin in "$build/app/panel-test" "$build/bench/bench_dock_follow" "$build/tests/support/child_program"; do
  [ -x "$bin" ] || { echo "build first: $bin is missing"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MOVES=${MOVES:-200} IDLE=${IDLE:-60} BUILD=$build WORK=$work

xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash -c '
set -euo pipefail
for d in home run config state data cache panel-config game own; do mkdir -p -m 700 "$WORK/$d"; done
export HOME=$WORK/home XDG_RUNTIME_DIR=$WORK/run XDG_CONFIG_HOME=$WORK/config XDG_STATE_HOME=$WORK/state
export XDG_DATA_HOME=$WORK/data XDG_CACHE_HOME=$WORK/cache PANEL_CONFIG_DIR=$WORK/panel-config
export PANEL_GAME_DIR=$WORK/game PANEL_OWN_DIR=$WORK/own PANEL_SITE=http://127.0.0.1:9 NO_AT_BRIDGE=1
export DOCK_TARGET_PROCESS=bench-launcher
pids=()
trap "touch $WORK/stop; kill \${pids[*]} 2>/dev/null || true" EXIT
openbox --sm-disable >/dev/null 2>&1 & pids+=($!)
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do sleep 0.1; done
cp "$BUILD/tests/support/child_program" "$WORK/bench-launcher"
"$BUILD/app/panel-test" >"$WORK/program.log" 2>&1 & program=$!; pids+=($program)
"$WORK/bench-launcher" window "Bench launcher" 400 100 1000 700 - "$WORK/stop" 3600000 & pids+=($!)
"$BUILD/bench/bench_dock_follow" peer & pids+=($!)
"$BUILD/bench/bench_dock_follow" measure "$program" "$MOVES" "$IDLE"
'
