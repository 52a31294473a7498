#!/bin/sh
# The setup status of an installation holding a generated pack of a few hundred MB (every file in place,
# so each is read and hashed), against sha512sum of the same files in the same run, page cache warm.
# Each side runs as a fresh process, best of several turns taken alternately. Prints the ratio and the
# status's peak memory, which stays flat however big the pack.
#   bench/setup_status.sh [build folder] [file count] [megabytes per file]
set -eu
build=${1:-build/default}
count=${2:-40}
megabytes=${3:-8}
program=$build/bench/bench_setup_status
[ -x "$program" ] || { echo "build $program first" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/config" "$work/game" "$work/own/mods" "$work/own/shaderpacks" "$work/own/resourcepacks"

i=0
while [ $i -lt "$count" ]; do
    case $i in
        0) name=shaderpacks/shader.zip ;;
        1 | 2) name=resourcepacks/pack-$i.zip ;;
        *) name=mods/mod-$i.jar ;;
    esac
    head -c $((megabytes * 1048576)) /dev/urandom >"$work/own/$name"
    i=$((i + 1))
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
cp "$(dirname "$0")/../resources/Vashmorrow.zip" "$work/own/resourcepacks/Vashmorrow.zip"
printf '{"profiles":{},"settings":{}}' >"$work/game/launcher_profiles.json"

time_of() {
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
    cat "$work/time"
}
min() { awk "BEGIN { print ($1 < $2) ? $1 : $2 }"; }

# Warm the page cache, and check that the status finds every file in place.
(cd "$work/own" && xargs sha512sum <"$work/list" >/dev/null)
"$program" "$work/config" "$work/game" "$work/own" 1 2>/dev/null

runs=5
sums_s=999999 status_s=999999 status_kb=0 sums_kb=0
r=0
while [ $r -lt $runs ]; do
    read -r s kb <<EOT
$(cd "$work/own" && time_of sh -c "xargs sha512sum <'$work/list'")
EOT
    sums_s=$(min "$s" "$sums_s")
    [ "$kb" -gt "$sums_kb" ] && sums_kb=$kb
    read -r s kb <<EOT
$(time_of "$program" "$work/config" "$work/game" "$work/own" 1)
EOT
    status_s=$(min "$s" "$status_s")
    [ "$kb" -gt "$status_kb" ] && status_kb=$kb
    r=$((r + 1))
done

total=$((count * megabytes))
echo "read_setup_status of an installation with $count files of $megabytes MiB ($total MiB), page cache warm, best of $runs:"
echo "  sha512sum of the files   ${sums_s} s (peak ${sums_kb} KiB)"
echo "  read_setup_status        ${status_s} s (peak ${status_kb} KiB)"
echo "  ratio $(awk "BEGIN { printf \"%.3f\", $status_s / $sums_s }")"
