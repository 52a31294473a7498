#!/usr/bin/env bash
# The mods report of the setup's own installation against the physical limit, in the same run: about 150
# generated jars (300 MB) listed in pack.json with their true hashes. The report reads every jar's
# metadata and hashes every pack file, so the limit is sha512sum of the same files plus unzip -p of the
# entries the scan reads (each jar's fabric.mod.json and its nested jars).
# Prints both times, the ratio (report / limit) and the peak memory of each.
set -euo pipefail
cd "$(dirname "$0")/.."
jars=${1:-150}
megabytes=${2:-300}
build=${BUILD:-build/default}
cmake --build --preset default -j3 --target bench_mods_report >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config" "$work/game" "$work/own/mods"

python3 - "$work" "$jars" "$megabytes" <<'PY'
import hashlib, io, json, os, random, sys, zipfile
work, count, megabytes = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(11)
per_jar = megabytes * 1024 * 1024 // count

def jar(entries):
    b = io.BytesIO()
    with zipfile.ZipFile(b, "w") as z:
        for name, data, method in entries:
            z.writestr(zipfile.ZipInfo(name), data, compress_type=method)
    return b.getvalue()

def meta(mod_id, nested=()):
    value = {"schemaVersion": 1, "id": mod_id, "version": "1.%d.0" % rng.randrange(50), "name": mod_id.title(),
             "environment": "*", "depends": {"fabricloader": ">=0.15", "minecraft": "~1.21"}}
    if nested:
        value["jars"] = [{"file": n} for n in nested]
    return json.dumps(value, indent=2)

files = []
for i in range(count):
    mod_id = "mod%03d" % i
    # Textures and sounds are stored as they come (already compressed); class files deflate.
    entries = [("assets/%s/textures/t%d.png" % (mod_id, k), os.urandom(256 * 1024), zipfile.ZIP_STORED)
               for k in range(per_jar // (256 * 1024))]
    entries += [("com/example/%s/C%d.class" % (mod_id, k), (b"\xca\xfe\xba\xbe" + b"java/lang/Object" * 64) * 8,
                 zipfile.ZIP_DEFLATED) for k in range(40)]
    nested = []
    if i % 10 == 0:
        lib = jar([("fabric.mod.json", meta("lib%03d" % i), zipfile.ZIP_DEFLATED)])
        nested = ["META-INF/jars/lib.jar"]
        entries.append(("META-INF/jars/lib.jar", lib, zipfile.ZIP_STORED))
    entries.insert(0, ("fabric.mod.json", meta(mod_id, nested), zipfile.ZIP_DEFLATED))
    data = jar(entries)
    name = "%s-1.0.jar" % mod_id
    with open(os.path.join(work, "own", "mods", name), "wb") as f:
        f.write(data)
    files.append({"path": "mods/" + name, "hashes": {"sha512": hashlib.sha512(data).hexdigest(),
                  "sha1": hashlib.sha1(data).hexdigest()}, "env": {"client": "required", "server": "required"},
                  "downloads": ["https://cdn.modrinth.com/data/x/" + name], "fileSize": len(data)})
index = {"formatVersion": 1, "game": "minecraft", "versionId": "1.0", "name": "Bench",
         "files": files, "dependencies": {"minecraft": "1.21.4", "fabric-loader": "0.16.9"}}
with open(os.path.join(work, "config", "pack.json"), "w") as f:
    json.dump(index, f)
profiles = {"profiles": {"own": {"name": "Bench", "lastVersionId": "fabric-loader-0.16.9-1.21.4",
            "lastUsed": "2026-12-01T10:00:00.000Z", "gameDir": os.path.join(work, "own")}}}
with open(os.path.join(work, "game", "launcher_profiles.json"), "w") as f:
    json.dump(profiles, f)
PY

mkdir -p "$work/nested"
for jar in "$work"/own/mods/*.jar; do
  stem=$(basename "$jar" .jar)
  unzip -p "$jar" META-INF/jars/lib.jar > "$work/nested/$stem-lib.jar" 2>/dev/null || rm -f "$work/nested/$stem-lib.jar"
done
cat > "$work/limit.sh" <<SH
#!/usr/bin/env bash
# Every byte hashed once, and every entry the scan reads taken out once.
sha512sum "$work"/own/mods/*.jar > /dev/null
unzip -p "$work/own/mods/*.jar" fabric.mod.json 'META-INF/jars/*.jar' > /dev/null
unzip -p "$work/nested/*.jar" fabric.mod.json > /dev/null
exit 0
SH
chmod +x "$work/limit.sh"

measure() { # label, command...: best wall time of three runs and the peak memory, in seconds and KiB
  local label=$1; shift
  local best="" peak=0
  for _ in 1 2 3; do
    if ! /usr/bin/time -v -o "$work/time" "$@" > "$work/out" 2>&1; then
      echo "$label failed:" >&2; cat "$work/out" >&2; exit 1
    fi
    local wall rss
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {split($2, t, ":"); s = 0; for (i = 1; i <= length(t); i++) s = s * 60 + t[i]; print s}' "$work/time")
    rss=$(awk -F': ' '/Maximum resident/ {print $2}' "$work/time")
    if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN {exit !(a < b)}'; then best=$wall; fi
    if [ "$rss" -gt "$peak" ]; then peak=$rss; fi
  done
  echo "$label $best $peak"
}

# Warm the page cache first, so both sides read from memory.
cat "$work"/own/mods/*.jar > /dev/null
read -r _ limit_s limit_kb < <(measure limit "$work/limit.sh")
read -r _ ours_s ours_kb < <(PANEL_GAME_DIR="$work/game" PANEL_OWN_DIR="$work/own" measure report "$build/bench/bench_mods_report" "$work/config")
cat "$work/out"
size=$(du -sk "$work/own/mods" | cut -f1)
echo "jars: $jars ($size KiB in all)"
echo "sha512sum + unzip -p: ${limit_s} s, peak ${limit_kb} KiB"
echo "mods_report:          ${ours_s} s, peak ${ours_kb} KiB"
awk -v a="$ours_s" -v b="$limit_s" 'BEGIN {if (b > 0) printf "ratio (report / limit): %.3f\n", a / b}'
