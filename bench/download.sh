#!/usr/bin/env bash
# The download agent against curl: both fetch the same set of files, one after the other on one kept
# connection, from the same loopback server in the same run, and write them to files. Prints the best of
# several runs of each, the ratio (agent / curl) and peak memory, which stays flat however big the files.
#   bench/download.sh [build folder] [megabytes in all]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/timing.sh"
build=$(realpath -m "${1:-$root/build/default}")
megabytes=${2:-96}
program=$build/bench/bench_download
[ -x "$program" ] || { echo "build $program first" >&2; exit 2; }
command -v curl >/dev/null || { echo "curl is needed" >&2; exit 2; }

work=$(mktemp -d)
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
mkdir "$work/files" "$work/curl" "$work/agent"

# A pack-like set: a few large files and several small ones.
count=0
left=$megabytes
for size in 24 16 12 8 8 4 4 2 2 1 1 1; do
    [ "$left" -le 0 ] && break
    [ "$size" -gt "$left" ] && size=$left
    head -c $((size * 1048576)) /dev/urandom >"$work/files/file-$count.bin"
    left=$((left - size))
    count=$((count + 1))
done
while [ "$left" -gt 0 ]; do
    head -c $((16 * 1048576)) /dev/urandom >"$work/files/file-$count.bin"
    left=$((left - 16))
    count=$((count + 1))
done

"$program" serve "$work/files" >"$work/port" &
server=$!
while [ ! -s "$work/port" ]; do sleep 0.05; done
port=$(cat "$work/port")

urls=
curl_args=
for f in "$work"/files/*; do
    name=$(basename "$f")
    urls="$urls http://127.0.0.1:$port/$name"
    curl_args="$curl_args -o $work/curl/$name http://127.0.0.1:$port/$name"
done

# Warm both sides once, and check that the agent's files are the server's bytes.
# shellcheck disable=SC2086
curl -sS $curl_args
# shellcheck disable=SC2086
"$program" fetch "$work/agent" $urls >/dev/null
for f in "$work"/files/*; do
    cmp -s "$f" "$work/agent/$(basename "$f")" || { echo "$(basename "$f") differs" >&2; exit 1; }
done

# The two take turns, so that a machine whose load changes during the run weighs on both alike.
runs=11
curl_ms=999999999 ours_ms=999999999 curl_kb=0 ours_kb=0
r=0
while [ $r -lt $runs ]; do
    # shellcheck disable=SC2086
    read -r ms kb < <(time_of curl -sS $curl_args)
    curl_ms=$(min "$ms" "$curl_ms")
    [ "$kb" -gt "$curl_kb" ] && curl_kb=$kb
    # shellcheck disable=SC2086
    read -r ms kb < <(time_of "$program" fetch "$work/agent" $urls)
    ours_ms=$(min "$ms" "$ours_ms")
    [ "$kb" -gt "$ours_kb" ] && ours_kb=$kb
    r=$((r + 1))
done

total=$(du -cm "$work"/files/* | tail -1 | cut -f1)
echo "$count files, $total MiB in all, from a loopback server, best of $runs:"
echo "  curl:            ${curl_ms} ms, peak ${curl_kb} KiB"
echo "  download agent:  ${ours_ms} ms, peak ${ours_kb} KiB"
echo "  ratio:           $(ratio "$ours_ms" "$curl_ms")"
