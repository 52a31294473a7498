#!/usr/bin/env bash
# The settings-file editors on worst-case files just under the 4 MiB limit, each set against sha512sum of
# the same bytes in the same run (one pass over the data is the floor any editor must pay), with the
# editor's peak memory. Usage: bench/settings_editors.sh [build folder]
set -euo pipefail
build=${1:-build/default}
program="$build/bench/bench_settings_editors"
[[ -x $program ]] || { echo "build $program first" >&2; exit 1; }
data=$(mktemp -d /tmp/bench-settings-editors.XXXXXX)
trap 'rm -rf "$data"' EXIT

python3 - "$data" <<'PY'
import sys, os
out = sys.argv[1]
limit = 4_194_304 - 64
def fill(name, head, line_of, tail=""):
    parts, size, i = [head], len(head) + len(tail), 0
    while True:
        line = line_of(i)
        if size + len(line) > limit:
            break
        parts.append(line); size += len(line); i += 1
    parts.append(tail)
    with open(os.path.join(out, name), "w", newline="") as f:
        f.write("".join(parts))
# One key on every line: every preset key finds its first line at the top and must drop all the others.
fill("options", "version:4671\r\n", lambda i: "renderDistance:%d\r\n" % (i % 32))
# One resourcePacks line listing a pack many times over: the list is rebuilt without repeats.
entries, size, i = [], 0, 0
while size < limit - 200:
    e = '"file/pack-%d.zip"' % (i % 3 + 1); entries.append(e); size += len(e) + 1; i += 1
with open(os.path.join(out, "packs"), "w", newline="") as f:
    f.write("version:4671\r\nresourcePacks:[" + ",".join(entries) + "]\r\n")
# A wide object of player settings beside the two groups the preset sets.
fill("sodium", '{"quality":{},"performance":{}', lambda i: ',"setting_%d":{"value":%d,"name":"x"}' % (i, i), "}")
# Many shaderPack lines, all empty: the first takes the name, every other one goes.
fill("iris", "enableShaders=false\n", lambda i: "shaderPack=\n")
# One huge section without the keys: each value is looked for over the whole file and then inserted.
fill("dh", "[client.advanced.graphics]\n", lambda i: "\tsetting%d = %d\n" % (i, i), "[client.advanced.graphics.quality]\n\tx = 1\n")
PY

best_sha512() {
  local best=
  for _ in 1 2 3 4 5; do
    local start end took
    start=$(date +%s%N); sha512sum "$1" >/dev/null; end=$(date +%s%N)
    took=$(( (end - start) / 1000 ))
    if [[ -z $best || $took -lt $best ]]; then best=$took; fi
  done
  echo "$best"
}

printf '%-8s %10s %12s %12s %8s %12s\n' editor bytes sha512sum_us editor_us ratio peak_rss_kb
for kind in options packs sodium iris dh; do
  file="$data/$kind"
  bytes=$(stat -c %s "$file")
  sha=$(best_sha512 "$file")
  mem_log="$data/$kind.time"
  micros=$(/usr/bin/time -v -o "$mem_log" "$program" "$kind" "$file" 2>/dev/null)
  peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$mem_log")
  ratio=$(awk -v a="$micros" -v b="$sha" 'BEGIN { printf "%.1f", a / (b > 0 ? b : 1) }')
  printf '%-8s %10s %12s %12s %8s %12s\n' "$kind" "$bytes" "$sha" "$micros" "$ratio" "$peak"
done
