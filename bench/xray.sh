#!/usr/bin/env bash
# Inspecting a generated resource pack of about 100 MB (textures, models, block states and sounds, as a
# real pack holds them) against unzip reading the same entries, in the same run. The inspection reads
# only what the examined blocks lead to; unzip -p is handed exactly those entries.
# Prints both times, the ratio (inspection / unzip) and the peak memory of each.
#   bench/xray.sh [build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/timing.sh"
build=$(realpath -m "${1:-$root/build/default}")
[ -x "$build/bench/bench_xray" ] || { echo "build $build/bench/bench_xray first" >&2; exit 2; }
cd "$root"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pack="$work/Realistic.zip"

python3 - "$pack" <<'PY'
import json, os, random, struct, sys, zipfile, zlib
path = sys.argv[1]
rng = random.Random(13)

def png(w, h, alpha):
    # RGBA rows of noise, each with filter byte 0; `alpha` picks each pixel's alpha.
    rows = b"".join(b"\0" + b"".join(bytes((rng.randrange(256), rng.randrange(256), rng.randrange(256), alpha(x, y)))
                                      for x in range(w)) for y in range(h))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))

examined = ["stone", "deepslate", "deepslate_top", "netherrack", "dirt", "granite", "diorite", "andesite", "tuff",
            "gravel", "sand", "sandstone", "sandstone_top", "sandstone_bottom", "end_stone", "basalt_side", "basalt_top",
            "blackstone", "blackstone_top", "grass_block_top", "grass_block_side", "coal_ore", "iron_ore", "diamond_ore"]
tile = os.urandom(1 << 20)
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("pack.mcmeta", json.dumps({"pack": {"pack_format": 34, "description": "A realistic pack"}}))
    # The examined blocks' textures: 128 x 128 with an alpha channel, mostly opaque.
    for name in examined:
        z.writestr("assets/minecraft/textures/block/%s.png" % name, png(128, 128, lambda x, y: 255 if (x + y) % 7 else 200))
    # Many other block and item textures, opaque RGBA noise (what a 64x pack spends its bytes on).
    for i in range(2600):
        z.writestr("assets/minecraft/textures/block/other_%04d.png" % i, png(64, 64, lambda x, y: 255))
    for i in range(1500):
        z.writestr("assets/minecraft/models/block/other_%04d.json" % i,
                   json.dumps({"parent": "block/cube_all", "textures": {"all": "block/other_%04d" % i}}))
        z.writestr("assets/minecraft/blockstates/other_%04d.json" % i,
                   json.dumps({"variants": {"": {"model": "block/other_%04d" % i}}}))
    # Sounds: incompressible, stored as real packs store them.
    for i in range(60):
        z.writestr(zipfile.ZipInfo("assets/minecraft/sounds/ambient/cave%02d.ogg" % i), tile[: 900_000 + i * 1000],
                   compress_type=zipfile.ZIP_STORED)
PY

"$build/bench/bench_xray" --names "$pack" > "$work/names"
entries=$(wc -l < "$work/names")
cat > "$work/unzip-same.sh" <<SH
#!/usr/bin/env bash
# The entries the inspection read, read once each by unzip.
xargs -d '\n' unzip -p "$pack" < "$work/names" > /dev/null
SH
chmod +x "$work/unzip-same.sh"


read -r unzip_ms unzip_kb < <(best_of 5 "$work/unzip-same.sh")
read -r ours_ms ours_kb < <(best_of 5 "$build/bench/bench_xray" "$pack")
"$build/bench/bench_xray" "$pack"
size=$(du -k "$pack" | cut -f1)
echo "pack: $size KiB, $(unzip -Z1 "$pack" | wc -l) entries, $entries of them read"
echo "unzip -p:   ${unzip_ms} ms, peak ${unzip_kb} KiB"
echo "inspection: ${ours_ms} ms, peak ${ours_kb} KiB"
echo "ratio (inspection / unzip): $(ratio "$ours_ms" "$unzip_ms")"
