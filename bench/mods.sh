#!/usr/bin/env bash
# Scanning a mods folder against unzip reading the same entries, in the same run: two thousand
# generated jars (class files, resources, and every fifth one with nested jars two levels deep).
# unzip -p reads each jar's fabric.mod.json and nested jars, one process per level of nesting.
# Prints both times, the ratio (program / unzip) and the peak memory of each.
#   bench/mods.sh [build folder] [jar count]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/timing.sh"
build=$(realpath -m "${1:-$root/build/default}")
jars=${2:-2000}
[ -x "$build/bench/bench_mods" ] || { echo "build $build/bench/bench_mods first" >&2; exit 2; }
cd "$root"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mods="$work/mods"
mkdir -p "$mods"

python3 - "$mods" "$jars" <<'PY'
import io, json, os, random, sys, zipfile
folder, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)

def jar(entries):
    b = io.BytesIO()
    with zipfile.ZipFile(b, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data, method in entries:
            z.writestr(zipfile.ZipInfo(name), data, compress_type=method)
    return b.getvalue()

def meta(mod_id, jars=()):
    value = {"schemaVersion": 1, "id": mod_id, "version": "1.0.%d" % rng.randrange(100), "name": mod_id.title(),
             "environment": "*", "depends": {"fabricloader": ">=0.15", "minecraft": "~1.21"},
             "description": "A generated mod.\n" * 20}
    if jars:
        value["jars"] = [{"file": j} for j in jars]
    return json.dumps(value, indent=2)

def classes(n):
    # Class-like bytes: partly repetitive so they deflate as real class files do.
    return [("com/example/C%d.class" % i, (b"\xca\xfe\xba\xbe" + os.urandom(200) + b"java/lang/Object" * 40) * 4,
             zipfile.ZIP_DEFLATED) for i in range(n)]

for i in range(count):
    entries = classes(rng.randrange(20, 80))
    entries.append(("assets/m%d/lang/en_us.json" % i, json.dumps({"k%d" % k: "v" * 30 for k in range(200)}),
                    zipfile.ZIP_DEFLATED))
    nested = []
    if i % 5 == 0:
        deep = jar([("fabric.mod.json", meta("deep%d" % i), zipfile.ZIP_DEFLATED)] + classes(10))
        inner = jar([("fabric.mod.json", meta("inner%d" % i, ["META-INF/jars/deep.jar"]), zipfile.ZIP_DEFLATED),
                     ("META-INF/jars/deep.jar", deep, zipfile.ZIP_STORED)] + classes(10))
        lib = jar([("fabric.mod.json", meta("lib%d" % i), zipfile.ZIP_DEFLATED)] + classes(30))
        nested = ["META-INF/jars/inner.jar", "META-INF/jars/lib.jar"]
        entries += [("META-INF/jars/inner.jar", inner, zipfile.ZIP_STORED),
                    ("META-INF/jars/lib.jar", lib, zipfile.ZIP_STORED)]
    entries.insert(0, ("fabric.mod.json", meta("mod%d" % i, nested), zipfile.ZIP_DEFLATED))
    with open(os.path.join(folder, "mod%03d.jar" % i), "wb") as f:
        f.write(jar(entries))
PY

# The nested jars are taken out beforehand under names of their own, so that unzip can read every
# level's entries in one process per level, as the scan reads them in one process.
mkdir -p "$work/level1" "$work/level2"
for jar in "$mods"/*.jar; do
  stem=$(basename "$jar" .jar)
  for name in inner lib; do
    unzip -p "$jar" "META-INF/jars/$name.jar" > "$work/level1/$stem-$name.jar" 2>/dev/null || rm -f "$work/level1/$stem-$name.jar"
  done
  if [ -f "$work/level1/$stem-inner.jar" ]; then
    unzip -p "$work/level1/$stem-inner.jar" META-INF/jars/deep.jar > "$work/level2/$stem-deep.jar"
  fi
done
cat > "$work/unzip-all.sh" <<SH
#!/usr/bin/env bash
# The same entries the scan reads: every jar's fabric.mod.json and every nested jar, level by level.
unzip -p "$mods/*.jar" fabric.mod.json 'META-INF/jars/*.jar' > /dev/null
unzip -p "$work/level1/*.jar" fabric.mod.json 'META-INF/jars/*.jar' > /dev/null
unzip -p "$work/level2/*.jar" fabric.mod.json > /dev/null
exit 0
SH
chmod +x "$work/unzip-all.sh"


read -r unzip_ms unzip_kb < <(best_of 3 "$work/unzip-all.sh")
read -r ours_ms ours_kb < <(best_of 3 "$build/bench/bench_mods" "$mods")
"$build/bench/bench_mods" "$mods"
size=$(du -sk "$mods" | cut -f1)
echo "jars: $jars ($size KiB in all)"
echo "unzip -p: ${unzip_ms} ms, peak ${unzip_kb} KiB"
echo "scan:     ${ours_ms} ms, peak ${ours_kb} KiB"
echo "ratio (scan / unzip): $(ratio "$ours_ms" "$unzip_ms")"
