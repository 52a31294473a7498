#!/bin/sh
# The download agent against curl: both fetch the same set of files, one after the other on one kept
# connection, from the same loopback server in the same run, and write them to files. Prints the best of
# several runs of each, the ratio (agent / curl) and peak memory, which stays flat however big the files.
#   bench/download.sh [build folder] [megabytes in all]
set -eu
build=${1:-build/default}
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

# best_of <runs> <command...>: the shortest wall time and the largest resident size, "seconds kilobytes"
best_of() {
    runs=$1
    shift
    best=
    peak=0
    r=0
    while [ $r -lt "$runs" ]; do
        /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null
        read -r seconds kilobytes <"$work/time"
        if [ -z "$best" ] || awk "BEGIN { exit !($seconds < $best) }"; then best=$seconds; fi
        [ "$kilobytes" -gt "$peak" ] && peak=$kilobytes
        r=$((r + 1))
    done
    echo "$best $peak"
}

# Warm both sides once, and check that the agent's files are the server's bytes.
# shellcheck disable=SC2086
curl -sS $curl_args
# shellcheck disable=SC2086
"$program" fetch "$work/agent" $urls >/dev/null
for f in "$work"/files/*; do
    cmp -s "$f" "$work/agent/$(basename "$f")" || { echo "$(basename "$f") differs" >&2; exit 1; }
done

runs=7
# shellcheck disable=SC2086
read -r curl_s curl_kb <<EOT
$(best_of $runs curl -sS $curl_args)
EOT
# shellcheck disable=SC2086
read -r ours_s ours_kb <<EOT
$(best_of $runs "$program" fetch "$work/agent" $urls)
EOT

total=$(du -cm "$work"/files/* | tail -1 | cut -f1)
echo "$count files, $total MiB in all, from a loopback server, best of $runs:"
echo "  curl:            ${curl_s} s, peak ${curl_kb} KiB"
echo "  download agent:  ${ours_s} s, peak ${ours_kb} KiB"
echo "  ratio:           $(awk "BEGIN { printf \"%.3f\", $ours_s / $curl_s }")"
