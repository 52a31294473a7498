#!/usr/bin/env bash
# Where each pack file stands (size test and SHA-512 of every file, streamed) against sha512sum of the
# same files in the same run, with the page cache warm for both. Also shows that peak memory does not
# grow with the size of the files.
#   bench/pack_hash.sh [build folder] [megabytes of the large pack]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/timing.sh"
build=$(realpath -m "${1:-$root/build/default}")
megabytes=${2:-400}
program=$build/bench/bench_pack_hash
[ -x "$program" ] || { echo "build $program first" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# make_pack <folder> <file count> <megabytes per file>
make_pack() {
    mkdir -p "$1/mods" "$1/resourcepacks" "$1/shaderpacks"
    i=0
    while [ $i -lt "$2" ]; do
        case $((i % 6)) in
            0) name=shaderpacks/shader-$i.zip ;;
            1) name=resourcepacks/pack-$i.zip ;;
            *) name=mods/mod-$i.jar ;;
        esac
        head -c $(($3 * 1048576)) /dev/urandom >"$1/$name"
        i=$((i + 1))
    done
    (cd "$1" && find . -type f | sed 's|^\./||' | sort >"$work/$(basename "$1").list")
}

large_count=$((megabytes / 50))
make_pack "$work/large" "$large_count" 50
make_pack "$work/small" 8 1

for pack in large small; do
    (cd "$work/$pack" && xargs sha512sum <"$work/$pack.list" >"$work/$pack.sums")
    cat "$work/$pack"/*/* >/dev/null # warm the page cache for both sides
done

read -r limit_ms limit_kb < <(cd "$work/large" && best_of 5 sh -c "xargs sha512sum <'$work/large.list'")
read -r ours_ms ours_kb < <(best_of 5 "$program" "$work/large" "$work/large.sums")
read -r _ small_kb < <(best_of 3 "$program" "$work/small" "$work/small.sums")

echo "pack of $large_count files of 50 MiB ($((large_count * 50)) MiB), best of 5, page cache warm:"
echo "  sha512sum:        ${limit_ms} ms, peak ${limit_kb} KiB"
echo "  pack_file_state:  ${ours_ms} ms, peak ${ours_kb} KiB"
echo "  ratio:            $(ratio "$ours_ms" "$limit_ms")"
echo "pack of 8 files of 1 MiB: pack_file_state peak ${small_kb} KiB (large pack: ${ours_kb} KiB)"
