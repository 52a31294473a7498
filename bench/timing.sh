# Sourced by every benchmark: one way to time a command and to print what was measured.

# time_of <command...>: "milliseconds kilobytes" of one run: its wall time, to the millisecond, and its
# peak resident memory. The command's output goes nowhere; a failing command fails the benchmark, with
# its output shown.
time_of() {
  local out start end
  out=$(mktemp)
  start=$(date +%s%N)
  if ! /usr/bin/time -f "%M" -o "$out.mem" "$@" >"$out" 2>&1; then
    echo "failed: $*" >&2
    cat "$out" >&2
    rm -f "$out" "$out.mem"
    return 1
  fi
  end=$(date +%s%N)
  echo "$(((end - start) / 1000000)) $(tail -1 "$out.mem")"
  rm -f "$out" "$out.mem"
}

# best_of <runs> <command...>: "milliseconds kilobytes": the shortest time and the largest peak memory.
best_of() {
  local runs=$1 best="" peak=0 ms kb
  shift
  for ((r = 0; r < runs; r++)); do
    read -r ms kb < <(time_of "$@") || return 1
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    if [ "$kb" -gt "$peak" ]; then peak=$kb; fi
  done
  echo "$best $peak"
}

min() { if [ "$1" -lt "$2" ]; then echo "$1"; else echo "$2"; fi; }
max() { if [ "$1" -gt "$2" ]; then echo "$1"; else echo "$2"; fi; }

# ratio <a> <b>: a / b to three places.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else printf "n/a" }'; }
