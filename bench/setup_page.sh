#!/usr/bin/env bash
# A whole setup from the setup window against the same setup run alone: one generated pack (40 files of
# 8 MiB and 160 of 256 KiB: the most files a pack index may list, so the page hears many progress events) served by an HTTPS server on
# loopback, set up on an empty installation by bench_setup_run and, in turns, by the program's setup
# window clicked through by WebKitWebDriver under Xvfb (timed in the page from the click on "Set up" to
# "Ready."). "Ready." shows on setup_run's answer, the fresh setup status, whose reading hashes every
# pack file again (just written, so no remembered hash holds); the alone side therefore is the run
# followed by that same status read (bench_setup_status). Prints the best of each and their ratio: what
# the window, the bridge and the progress events add to the work; and the window's best run broken down
# by the page's marks (the click, the run's first and last reports, "Ready.") with the CPU time that the
# program and the web view's processes used meanwhile, which tells the window's own work from the load.
#   bench/setup_page.sh [build folder] [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/timing.sh"
build=$(realpath -m "${1:-$root/build/default}")
runs=${2:-3}
program=$build/bench/bench_setup_run
status=$build/bench/bench_setup_status
for p in "$program" "$status" "$build/app/panel-test" "$build/app/panel"; do
    [ -x "$p" ] || { echo "build $p first" >&2; exit 2; }
done

work=$(mktemp -d)
server=
# The server dies of our TERM, so its wait answers 143: that is the end we asked for, not the benchmark's
# failure, and under errexit it would become the script's exit status.
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
mkdir -p "$work/files/mods" "$work/files/resourcepacks" "$work/config"

i=0
while [ $i -lt 40 ]; do
    head -c $((8 * 1048576)) /dev/urandom >"$work/files/mods/big-$i.jar"
    i=$((i + 1))
done
i=0
while [ $i -lt 160 ]; do
    head -c $((256 * 1024)) /dev/urandom >"$work/files/mods/small-$i.jar"
    i=$((i + 1))
done
(cd "$work/files" && find . -type f | sed 's|^\./||' | sort >"$work/list")
{
    printf '{"formatVersion":1,"game":"minecraft","versionId":"1","name":"Bench",'
    printf '"dependencies":{"minecraft":"1.21.1","fabric-loader":"0.16.5"},"files":['
    sep=
    while read -r path; do
        sum=$(sha512sum "$work/files/$path" | cut -c1-128)
        size=$(stat -c %s "$work/files/$path")
        printf '%s{"path":"%s","hashes":{"sha1":"%s","sha512":"%s"},"env":{"client":"required","server":"required"},"downloads":["https://cdn.modrinth.com/data/pack/%s"],"fileSize":%s}' \
            "$sep" "$path" "$(sha1sum "$work/files/$path" | cut -c1-40)" "$sum" "$path" "$size"
        sep=,
    done <"$work/list"
    printf ']}'
} >"$work/index.json"
cp "$work/index.json" "$work/config/pack.json"

"$program" serve "$work/files" "$work/cert.pem" >"$work/port" &
server=$!
while [ ! -s "$work/port" ]; do sleep 0.05; done
port=$(cat "$work/port")

fresh_game() {
    rm -rf "$work/game" "$work/own"
    mkdir -p "$work/game"
    printf '{"profiles":{},"settings":{}}' >"$work/game/launcher_profiles.json"
}

# The sides take turns, so that a machine whose load changes weighs on both alike.
big=999999999
alone_ms=$big window_ms=$big run_ms=$big status_ms=$big
window_parts=
r=0
while [ $r -lt "$runs" ]; do
    fresh_game
    sync
    read -r ms _ < <(time_of "$program" setup "$work/game" "$work/own" "$work/index.json" "$work/cert.pem" "$port")
    # The program's run also places the resource pack it carries, which the status counts as a pack file.
    mkdir -p "$work/own/resourcepacks"
    cp "$root/resources/Vashmorrow.zip" "$work/own/resourcepacks/"
    read -r read_ms _ < <(time_of "$status" "$work/config" "$work/game" "$work/own" 1)
    run_ms=$(min "$ms" "$run_ms")
    status_ms=$(min "$read_ms" "$status_ms")
    alone_ms=$(min $((ms + read_ms)) "$alone_ms")
    echo "run $((r + 1)): alone $((ms + read_ms)) ms (the run ${ms}, the status read ${read_ms})" >&2
    sync
    # The page's marks: the whole, the click to the run's first report, the first to the last report, the
    # last report to "Ready.", how many reports the page heard; and the CPU time of the program and of
    # the web view meanwhile.
    read -r ms to_first between after events program_cpu view_cpu < <(xvfb-run -a \
        -s "-screen 0 1280x800x24 -nolisten tcp" node "$root/bench/setup_page.mjs" "$build/app/panel-test" \
        "$build/app/panel" "$work/index.json" "$work/cert.pem" "$port" 1 "$work" | tail -1)
    [ -n "${view_cpu:-}" ] || { echo "the window side did not finish its run" >&2; exit 1; }
    echo "run $((r + 1)): window ${ms} ms (to the first report ${to_first}, the run ${between}," \
        "to \"Ready.\" ${after}; ${events} reports; CPU: the program ${program_cpu} ms, the web view ${view_cpu} ms)" >&2
    if [ "$ms" -lt "$window_ms" ]; then
        window_ms=$ms window_parts="$to_first $between $after $program_cpu $view_cpu"
    fi
    r=$((r + 1))
done
read -r to_first between after program_cpu view_cpu <<<"$window_parts"

echo "200 files (40 of 8 MiB, 160 of 256 KiB, 360 MiB) from an HTTPS server on loopback, best of $runs:"
echo "  bench_setup_run alone:   ${alone_ms} ms (the run ${run_ms} ms, then the status read ${status_ms} ms)"
echo "  through the setup window: ${window_ms} ms"
echo "    click to the run's first report:  ${to_first} ms (the bridge, the command's start-up, the report's way to the page)"
echo "    first to last report:             ${between} ms (the run; alone ${run_ms} ms with its process start)"
echo "    last report to \"Ready.\":          ${after} ms (the status read, the answer, the draw; alone ${status_ms} ms)"
echo "    CPU meanwhile: the program ${program_cpu} ms, the web view's processes ${view_cpu} ms"
echo "  ratio $(ratio "$window_ms" "$alone_ms") (aim: within 1.05 to 1.15)"
