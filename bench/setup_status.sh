#!/usr/bin/env bash
# The setup status of an installation holding a generated pack of a few hundred MB (every file in place,
# so each is read and hashed), against sha512sum of the same files in the same run, page cache warm.
# Each side runs as a fresh process, best of several turns. Then the repeated reads of one process, as
# the setup window's polls make them: the pack files, written an hour "ago" like a player's, are not
# read again. Prints times in milliseconds, the ratio and the peak memory, which stays flat however big
# the pack.
#   bench/setup_status.sh [build folder] [file count] [megabytes per file]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/timing.sh"
build=$(realpath -m "${1:-$root/build/default}")
count=${2:-40}
megabytes=${3:-8}
program=$build/bench/bench_setup_status
[ -x "$program" ] || { echo "build $program first" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config" "$work/game" "$work/own/mods" "$work/own/shaderpacks" "$work/own/resourcepacks"

for ((i = 0; i < count; i++)); do
    case $i in
        0) name=shaderpacks/shader.zip ;;
        1 | 2) name=resourcepacks/pack-$i.zip ;;
        *) name=mods/mod-$i.jar ;;
    esac
    head -c $((megabytes * 1048576)) /dev/urandom >"$work/own/$name"
done
(cd "$work/own" && find . -type f | sed 's|^\./||' | sort >"$work/list")

# The player's pack.json naming exactly these files; the carried resource pack joins it, so it is put in
# place too.
{
    printf '{"formatVersion":1,"game":"minecraft","versionId":"1","name":"Bench",'
    printf '"dependencies":{"minecraft":"26.3","fabric-loader":"0.16.5"},"files":['
    sep=
    while read -r path; do
        sum=$(sha512sum "$work/own/$path" | cut -c1-128)
        size=$(stat -c %s "$work/own/$path")
        printf '%s{"path":"%s","hashes":{"sha512":"%s"},"downloads":["https://cdn.modrinth.com/data/x/%s"],"fileSize":%s}' \
            "$sep" "$path" "$sum" "$path" "$size"
        sep=,
    done <"$work/list"
    printf ']}'
} >"$work/config/pack.json"
cp "$root/resources/Vashmorrow.zip" "$work/own/resourcepacks/Vashmorrow.zip"
printf '{"profiles":{},"settings":{}}' >"$work/game/launcher_profiles.json"
find "$work/own" -type f -exec touch -d '1 hour ago' {} +

# Warm the page cache, and check that the status finds every file in place.
(cd "$work/own" && xargs sha512sum <"$work/list" >/dev/null)
"$program" "$work/config" "$work/game" "$work/own" 1 >/dev/null 2>&1 || "$program" "$work/config" "$work/game" "$work/own" 1

read -r sums_ms sums_kb < <(cd "$work/own" && best_of 5 sh -c "xargs sha512sum <'$work/list'")
read -r status_ms status_kb < <(best_of 5 "$program" "$work/config" "$work/game" "$work/own" 1)
read -r first_ms repeated_ms read_again < <("$program" "$work/config" "$work/game" "$work/own" 11 2>/dev/null)

total=$((count * megabytes))
echo "read_setup_status of an installation with $count files of $megabytes MiB ($total MiB), page cache warm, best of 5:"
echo "  sha512sum of the files      ${sums_ms} ms (peak ${sums_kb} KiB)"
echo "  read_setup_status, first    ${status_ms} ms (peak ${status_kb} KiB)"
echo "  ratio                       $(ratio "$status_ms" "$sums_ms")"
echo "ten more reads in the same process (as the window's polls): quickest ${repeated_ms} ms" \
    "($(ratio "$repeated_ms" "$sums_ms") of sha512sum), files read again: ${read_again}" \
    "(the process's first read took ${first_ms} ms)"
