#!/usr/bin/env bash
# The Linux and the Windows build (under Wine) over the same files: what the installation library finds
# in them (SHA-512 of whole files, the entries of ZIP archives and the SHA-512 of their bytes, mod
# metadata, X-ray verdicts) must be the same line for line, and agree with sha512sum and Python's zipfile.
# Prints one table row per file, then the lines that differ, if any; fails when any do.
#   bench/both_builds.sh [linux build folder] [windows build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux=$(realpath -m "${1:-$root/build/default}")/bench/file_findings
windows=$(realpath -m "${2:-$root/build/mingw}")/bench/file_findings.exe
for program in "$linux" "$windows"; do
  [ -x "$program" ] || [ -f "$program" ] || { echo "build $program first" >&2; exit 2; }
done

work=$(mktemp -d)
prefix=$(mktemp -d /tmp/panel-wine.XXXXXX)
cleanup() {
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  rm -rf "$work" "$prefix"
}
trap cleanup EXIT INT TERM
files=$work/files
mkdir -p "$files"

# The inputs: plain files of telling sizes, jars and packs built by Python's zipfile, the carried pack.
head -c 0 /dev/urandom >"$files/empty.bin"
printf 'abc' >"$files/three.bin"
head -c 1000003 /dev/urandom >"$files/million-and-three.bin"
head -c $((100 * 1048576)) /dev/urandom >"$files/hundred-mib.bin"
cp "$root/resources/Vashmorrow.zip" "$files/Vashmorrow.zip"
python3 - "$files" <<'EOF'
import io, os, struct, sys, zipfile, zlib
out = sys.argv[1]

def jar_bytes(entries):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        for name, data, method in entries:
            z.writestr(zipfile.ZipInfo(name, (2026, 12, 17, 8, 0, 0)), data, compress_type=method)
    return buffer.getvalue()

def png(width, height, alpha):
    rows = b"".join(b"\0" + bytes([200, 200, 200, alpha]) * width for _ in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))

D, S = zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED
inner = jar_bytes([("fabric.mod.json", b'{"schemaVersion":1,"id":"inner","version":"2.0.0"}', D)])
big = os.urandom(1_800_000) + b"x" * 1_800_000  # 3.6 MB, half of it compressible
with open(os.path.join(out, "Zoë's mod.jar"), "wb") as f:
    f.write(jar_bytes([
        ("fabric.mod.json", b'{"schemaVersion":1,"id":"zoe","version":"1.0.0","jars":[{"file":"META-INF/jars/inner.jar"}]}', D),
        ("äöü_日本.json", '{"greeting":"grüß dich, 日本"}'.encode(), D),
        ("stored.txt", b"kept as it is\n" * 100, S),
        ("assets/big.bin", big, D),
        ("META-INF/jars/inner.jar", inner, S),
    ]))

# More entries than the classic end record can count: the archive needs the ZIP64 records.
with zipfile.ZipFile(os.path.join(out, "zip64.jar"), "w", allowZip64=True) as z:
    z.writestr("fabric.mod.json", b'{"schemaVersion":1,"id":"many","version":"64"}')
    for i in range(70_000):
        z.writestr(zipfile.ZipInfo("e/%05d.txt" % i, (2026, 12, 17, 8, 0, 0)), b"%d" % i)

cube = lambda texture: ('{"elements":[{"from":[0,0,0],"to":[16,16,16],"faces":{' + ",".join(
    '"%s":{"texture":"%s"}' % (d, texture) for d in ("down", "up", "north", "south", "west", "east")) + "}}]}").encode()
blocks = "assets/minecraft/textures/block/"
models = "assets/minecraft/models/block/"
xray = [("pack.mcmeta", b'{"pack":{"pack_format":15,"description":"See through"}}', D)]
xray += [(blocks + b + ".png", png(16, 16, 0), D) for b in ("stone", "deepslate", "deepslate_top", "netherrack")]
xray += [(models + o + ".json", cube("block/" + o), D) for o in ("diamond_ore", "iron_ore", "deepslate_gold_ore")]
with open(os.path.join(out, "X-Ray Ultimate.zip"), "wb") as f:
    f.write(jar_bytes(xray))

whole = jar_bytes([("fabric.mod.json", b'{"schemaVersion":1,"id":"cut"}', D), ("data.bin", os.urandom(50_000), D)])
with open(os.path.join(out, "broken.jar"), "wb") as f:
    f.write(whole[: len(whole) // 2])
EOF

names=("empty.bin" "three.bin" "million-and-three.bin" "hundred-mib.bin" "Zoë's mod.jar" "zip64.jar"
  "Vashmorrow.zip" "X-Ray Ultimate.zip" "broken.jar")
paths=()
for name in "${names[@]}"; do paths+=("$files/$name"); done

# The same findings from the reference tools: sha512sum for every file, zipfile for the archives.
python3 - "${paths[@]}" >"$work/reference.txt" <<'EOF'
import hashlib, os, sys, zipfile
for path in sys.argv[1:]:
    name = os.path.basename(path)
    data = open(path, "rb").read()
    print("%s: size %d sha512 %s" % (name, len(data), hashlib.sha512(data).hexdigest()))
    if not name.endswith((".jar", ".zip")):
        continue
    try:
        z = zipfile.ZipFile(path)
    except zipfile.BadZipFile:
        print("  archive: none")
        continue
    print("  archive: %d entries" % len(z.infolist()))
    for info in z.infolist():
        try:
            body = z.read(info)
            print("  entry %s: size %d sha512 %s" % (info.filename, len(body), hashlib.sha512(body).hexdigest()))
        except Exception:
            print("  entry %s: damaged" % info.filename)
EOF
sha512sum "${paths[@]}" | awk '{ print $1 }' >"$work/sha512sum.txt"

"$linux" "${paths[@]}" >"$work/linux.txt"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
wineboot -i >/dev/null 2>&1
win_paths=()
for path in "${paths[@]}"; do win_paths+=("$(winepath -w "$path")"); done
wine "$windows" "${win_paths[@]}" >"$work/windows.txt"

# One row per file: its size, and whether each comparison holds for it.
printf '%-24s %11s  %-11s %-11s %-14s %s\n' file bytes "Linux=Win" sha512sum zipfile "findings (both builds)"
status=0
i=0
for name in "${names[@]}"; do
  block() { awk -v n="$name: " 'index($0, n) == 1 { on = 1; print; next } /^[^ ]/ { on = 0 } on' "$1"; }
  lin=$(block "$work/linux.txt")
  win=$(block "$work/windows.txt")
  ref=$(block "$work/reference.txt")
  size=$(stat -c %s "$files/$name")
  same=yes; [ "$lin" = "$win" ] || { same=NO; status=1; }
  sum=$(sed -n "$((i + 1))p" "$work/sha512sum.txt")
  sha=yes; [[ "$(echo "$lin" | head -1)" == *"sha512 $sum" ]] || { sha=NO; status=1; }
  # The reference knows sizes, hashes and entries; the library's own findings (mod, X-ray) come on top.
  zipped=-
  if [[ "$name" == *.jar || "$name" == *.zip ]]; then
    zipped=yes; [ "$(echo "$lin" | { grep -v '^  \(mod\|xray\):' || true; })" = "$ref" ] || { zipped=NO; status=1; }
  fi
  entries=$(echo "$lin" | grep -c '^  entry ' || true)
  extra=$(echo "$lin" | { grep '^  \(mod\|xray\|archive\):' || true; } | sed 's/^  //' | tr '\n' ';' | sed 's/;$//; s/;/; /g')
  [ "$entries" -gt 0 ] && extra="$entries entries; $extra"
  printf '%-24s %11s  %-11s %-11s %-14s %s\n' "$name" "$size" "$same" "$sha" "$zipped" "${extra:-}"
  i=$((i + 1))
done
if [ "$status" -ne 0 ]; then
  echo "differences (Linux, Windows):"
  diff "$work/linux.txt" "$work/windows.txt" | head -40 || true
  echo "differences (Linux, reference):"
  diff <(grep -v '^  \(mod\|xray\):' "$work/linux.txt") "$work/reference.txt" | head -40 || true
fi
echo "$(wc -l <"$work/linux.txt") lines from each build; $( [ "$status" -eq 0 ] && echo "all equal" || echo "NOT equal")"
exit $status
