#!/bin/sh
# The updater's fetch and signature check of a release against curl plus `minisign -Vm`: both take the
# same signed file from the same loopback HTTPS server in the same run. Prints the best of several runs
# of each, the ratio (updater / (curl + minisign)) and peak memory, at two sizes, to show that memory
# stays flat however big the release.
#   bench/update.sh [build folder] [megabytes of the larger release]
set -eu
build=${1:-build/default}
large=${2:-256}
program=$build/app/bench_update
[ -x "$program" ] || { echo "build $program first" >&2; exit 2; }
for tool in curl minisign; do
    command -v $tool >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done

work=$(mktemp -d)
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

minisign -G -W -f -p "$work/key.pub" -s "$work/key.sec" >/dev/null
base64 -w0 "$work/key.pub" >"$work/pubkey.txt"

# time_of <command...>: "seconds kilobytes" of one run
time_of() {
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null
    cat "$work/time"
}
min() { awk "BEGIN { print ($1 < $2) ? $1 : $2 }"; }

measure() {
    megabytes=$1
    head -c $((megabytes * 1048576)) /dev/urandom >"$work/release"
    minisign -S -s "$work/key.sec" -m "$work/release" -x "$work/release.minisig" \
        -t "timestamp:0	file:release	version:1.0.2" </dev/null >/dev/null
    base64 -w0 "$work/release.minisig" >"$work/signature.txt"

    rm -f "$work/port"
    "$program" serve "$work/release" "$work/signature.txt" "$work/cert.pem" >"$work/port" &
    server=$!
    while [ ! -s "$work/port" ] || [ -z "$(cat "$work/port")" ]; do sleep 0.05; done
    port=$(cat "$work/port")
    url=https://vashmorrow.example/dl/release
    peer() {
        curl -sS --cacert "$work/cert.pem" --connect-to "vashmorrow.example:443:127.0.0.1:$port" \
            -o "$work/by-curl" "$url" && minisign -Vm "$work/by-curl" -x "$work/release.minisig" -p "$work/key.pub" -q
    }
    ours() { "$program" fetch "$port" "$work/cert.pem" "$work/pubkey.txt" "$work/updater"; }

    # Warm both once, and make sure both take the file.
    peer
    ours >/dev/null

    runs=7
    peer_s=999999 ours_s=999999 peer_kb=0 ours_kb=0
    r=0
    while [ $r -lt $runs ]; do
        read -r s kb <<EOT
$(time_of sh -c "curl -sS --cacert '$work/cert.pem' --connect-to 'vashmorrow.example:443:127.0.0.1:$port' -o '$work/by-curl' '$url' && minisign -Vm '$work/by-curl' -x '$work/release.minisig' -p '$work/key.pub' -q")
EOT
        peer_s=$(min "$s" "$peer_s")
        read -r s kb2 <<EOT
$(time_of curl -sS --cacert "$work/cert.pem" --connect-to "vashmorrow.example:443:127.0.0.1:$port" -o "$work/by-curl" "$url")
EOT
        [ "$kb2" -gt "$peer_kb" ] && peer_kb=$kb2
        read -r s kb <<EOT
$(time_of "$program" fetch "$port" "$work/cert.pem" "$work/pubkey.txt" "$work/updater")
EOT
        ours_s=$(min "$s" "$ours_s")
        [ "$kb" -gt "$ours_kb" ] && ours_kb=$kb
        r=$((r + 1))
    done
    kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true
    server=
    echo "$megabytes MiB release over loopback HTTPS, fetched and checked, best of $runs:"
    echo "  curl + minisign -Vm:  ${peer_s} s (curl's peak ${peer_kb} KiB)"
    echo "  updater:              ${ours_s} s, peak ${ours_kb} KiB"
    echo "  ratio:                $(awk "BEGIN { printf \"%.3f\", $ours_s / $peer_s }")"
}

measure 32
measure "$large"
