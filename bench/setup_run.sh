#!/usr/bin/env bash
# A whole setup run (loader, pack files, settings, server, installation) on an empty installation folder,
# with the pack fetched from an HTTPS server on loopback, against the limit measured on the same files
# from the same server in the same run: curl fetching them all on
# one connection, then sha512sum of what it wrote (and, as a second limit, sync of those files, since the
# setup forces each file to the disk). A repeat run, which finds every file in place and
# fetches nothing, is set against sha512sum alone. Prints both ratios and peak memory, which stays flat
# however big the pack. Given a Windows build too, its setup runs under Wine against the same server, pack
# and certificate, taking turns with the Linux runs, and the script prints Wine's time as a ratio to
# Linux's: that is Wine's overhead on this machine, not a figure of the program on Windows.
#   bench/setup_run.sh [build folder] [file count] [megabytes per file] [Windows build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/timing.sh"
build=$(realpath -m "${1:-$root/build/default}")
count=${2:-40}
megabytes=${3:-8}
program=$build/bench/bench_setup_run
[ -x "$program" ] || { echo "build $program first" >&2; exit 2; }
windows=
if [ -n "${4:-}" ]; then
    windows=$(realpath -m "$4")/bench/bench_setup_run.exe
    [ -f "$windows" ] || { echo "build $windows first" >&2; exit 2; }
fi
command -v curl >/dev/null || { echo "curl is needed" >&2; exit 2; }

work=$(mktemp -d)
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    [ -n "$windows" ] && wineserver -k 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
mkdir -p "$work/files/mods" "$work/files/shaderpacks" "$work/files/resourcepacks" "$work/curl"

# A pack shaped like the community's: mostly mods, a shader pack, a few resource packs.
i=0
while [ $i -lt "$count" ]; do
    case $i in
        0) name=shaderpacks/shader.zip ;;
        1 | 2) name=resourcepacks/pack-$i.zip ;;
        *) name=mods/mod-$i.jar ;;
    esac
    head -c $((megabytes * 1048576)) /dev/urandom >"$work/files/$name"
    i=$((i + 1))
done
(cd "$work/files" && find . -type f | sed 's|^\./||' | sort >"$work/list")

# The pack index, in the form the setup reads.
{
    printf '{"formatVersion":1,"game":"minecraft","versionId":"1","name":"Bench",'
    printf '"dependencies":{"minecraft":"1.21.1","fabric-loader":"0.16.5"},"files":['
    sep=
    while read -r path; do
        sum=$(sha512sum "$work/files/$path" | cut -c1-128)
        size=$(stat -c %s "$work/files/$path")
        printf '%s{"path":"%s","hashes":{"sha512":"%s"},"downloads":["https://cdn.modrinth.com/data/pack/%s"],"fileSize":%s}' \
            "$sep" "$path" "$sum" "$path" "$size"
        sep=,
    done <"$work/list"
    printf ']}'
} >"$work/index.json"

"$program" serve "$work/files" "$work/cert.pem" >"$work/port" &
server=$!
while [ ! -s "$work/port" ]; do sleep 0.05; done
port=$(cat "$work/port")

curl_args="--cacert $work/cert.pem --connect-to cdn.modrinth.com:443:127.0.0.1:$port"
while read -r path; do
    curl_args="$curl_args -o $work/curl/$(echo "$path" | tr / _) https://cdn.modrinth.com/data/pack/$path"
done <"$work/list"


# Warm both sides once, and check that the installed files are the server's bytes.
# shellcheck disable=SC2086
curl -sS $curl_args
fresh_game() {
    rm -rf "$work/game" "$work/own"
    mkdir -p "$work/game"
    printf '{"profiles":{},"settings":{}}' >"$work/game/launcher_profiles.json"
}
fresh_game
"$program" setup "$work/game" "$work/own" "$work/index.json" "$work/cert.pem" "$port" >/dev/null
while read -r path; do
    cmp -s "$work/files/$path" "$work/own/$path" || { echo "$path differs" >&2; exit 1; }
done <"$work/list"

# The Windows build under Wine, in a prefix of its own; the first run warms Wine up and checks the files.
if [ -n "$windows" ]; then
    export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
    unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
    wineboot -i >/dev/null 2>&1
    wineserver -p || true
    wine_setup=(wine "$windows" setup "$(winepath -w "$work/game")" "$(winepath -w "$work/own")"
        "$(winepath -w "$work/index.json")" "$(winepath -w "$work/cert.pem")" "$port")
    fresh_game
    "${wine_setup[@]}" >/dev/null
    while read -r path; do
        cmp -s "$work/files/$path" "$work/own/$path" || { echo "$path differs under Wine" >&2; exit 1; }
    done <"$work/list"
fi

# The sides take turns, so that a machine whose load changes during the run weighs on all alike.
runs=5
big=999999999
limit_ms=$big durable_ms=$big fresh_ms=$big sums_ms=$big repeat_ms=$big
curl_kb=0 fresh_kb=0 repeat_kb=0
wine_fresh_ms=$big wine_repeat_ms=$big
r=0
while [ $r -lt $runs ]; do
    rm -rf "$work/curl"/*
    fresh_game
    sync
    # shellcheck disable=SC2086
    read -r fetch kb < <(time_of curl -sS $curl_args)
    [ "$kb" -gt "$curl_kb" ] && curl_kb=$kb
    read -r hash kb < <(time_of sh -c "sha512sum '$work'/curl/*")
    limit_ms=$(min $((fetch + hash)) "$limit_ms")
    # The setup forces every file to the disk before it moves any; sync of the same files is that part.
    read -r flush kb < <(time_of sh -c "sync '$work'/curl/*")
    durable_ms=$(min $((fetch + hash + flush)) "$durable_ms")
    sync
    read -r ms kb < <(time_of "$program" setup "$work/game" "$work/own" "$work/index.json" "$work/cert.pem" "$port")
    fresh_ms=$(min "$ms" "$fresh_ms")
    [ "$kb" -gt "$fresh_kb" ] && fresh_kb=$kb
    read -r ms kb < <(cd "$work/own" && time_of sh -c "xargs sha512sum <'$work/list'")
    sums_ms=$(min "$ms" "$sums_ms")
    read -r ms kb < <(time_of "$program" setup "$work/game" "$work/own" "$work/index.json" "$work/cert.pem" "$port")
    repeat_ms=$(min "$ms" "$repeat_ms")
    [ "$kb" -gt "$repeat_kb" ] && repeat_kb=$kb
    if [ -n "$windows" ]; then
        fresh_game
        sync
        read -r ms kb < <(time_of "${wine_setup[@]}")
        wine_fresh_ms=$(min "$ms" "$wine_fresh_ms")
        read -r ms kb < <(time_of "${wine_setup[@]}")
        wine_repeat_ms=$(min "$ms" "$wine_repeat_ms")
    fi
    r=$((r + 1))
done

total=$((count * megabytes))
echo "$count files of $megabytes MiB ($total MiB) from an HTTPS server on loopback, best of $runs:"
echo "  fresh run:   curl + sha512sum ${limit_ms} ms (curl peak ${curl_kb} KiB)"
echo "               run_setup ${fresh_ms} ms, peak ${fresh_kb} KiB"
echo "               ratio $(ratio "$fresh_ms" "$limit_ms")"
echo "               against curl + sha512sum + sync of the files (${durable_ms} ms): $(ratio "$fresh_ms" "$durable_ms")"
echo "  repeat run:  sha512sum ${sums_ms} ms"
echo "               run_setup ${repeat_ms} ms, peak ${repeat_kb} KiB"
echo "               ratio $(ratio "$repeat_ms" "$sums_ms")"
if [ -n "$windows" ]; then
    echo "  the Windows build under Wine, same server and pack (Wine's overhead, not a product figure):"
    echo "  fresh run:   ${wine_fresh_ms} ms, ratio to Linux $(ratio "$wine_fresh_ms" "$fresh_ms")"
    echo "  repeat run:  ${wine_repeat_ms} ms, ratio to Linux $(ratio "$wine_repeat_ms" "$repeat_ms")"
fi
