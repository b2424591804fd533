#!/usr/bin/env bash
# Start-up time and memory of the shell against a minimal WebKitGTK program, in the same run:
#   start  process start to the collector's load-finished
#   pss    proportional memory of the process and all its WebKit processes, 3 s after loading
# Each is measured with a cold engine cache (fresh data and cache folders, as on a first start) and
# with a warm one (the folders of an earlier start of the same program, as on every later start).
# The shell is its end-to-end build (the same code; it reports when the collector has loaded).
# Usage: bash tests/bench/shell-startup.sh <build folder>     (runs itself on a virtual display)
set -euo pipefail
. "$(dirname "$0")/support/on-display.sh" "${1:-build}" quilvo-accounting-e2e shell_bench_minimal_webview

SHELL_APP="$BUILD/tests/e2e/quilvo-accounting-e2e"
BASELINE="$BUILD/tests/bench/shell/shell_bench_minimal_webview"
DOCUMENT="$ROOT/dist/quilvo-accounting/index.html"
RUNS=${QUILVO_BENCH_RUNS:-5}

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

descendants() {  # the process and everything it started, however deep
  local pid=$1 child
  echo "$pid"
  for child in $(ps -o pid= --ppid "$pid" 2>/dev/null); do descendants "$child"; done
}

pss_kib() {
  local total=0 pid kib
  for pid in $(descendants "$1"); do
    kib=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || true)
    total=$(( total + ${kib:-0} ))
  done
  echo "$total"
}

# measure <profile|cold> <marker> <command...>: prints "<ms to marker> <PSS KiB>"
measure() {
  local profile=$1 marker=$2; shift 2
  local scratch out start pid elapsed
  scratch=$(mktemp -d)
  [ "$profile" = cold ] && profile="$scratch"
  mkdir -p "$profile/data" "$profile/cache"
  out="$scratch/out"
  : >"$out"
  start=$(now_ms)
  XDG_DATA_HOME="$profile/data" XDG_CACHE_HOME="$profile/cache" QUILVO_E2E_STAY=1 QUILVO_E2E_SCRIPT=/dev/null \
    setsid "$@" >"$out" 2>/dev/null &
  pid=$!
  until grep -q "$marker" "$out"; do
    sleep 0.005
    kill -0 "$pid" 2>/dev/null || { echo "failed: $*" >&2; exit 1; }
  done
  elapsed=$(( $(now_ms) - start ))
  sleep 3
  echo "$elapsed $(pss_kib "$pid")"
  kill -TERM -- "-$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$scratch"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

# The warm profiles: one start of each program first fills its folders.
WARM=$(mktemp -d)
trap 'rm -rf "$WARM"' EXIT
measure "$WARM/shell" "E2E-WINDOW" "$SHELL_APP" >/dev/null
measure "$WARM/base" "load-finished" "$BASELINE" "$DOCUMENT" >/dev/null

report() {  # report <cache> <runs...> where each run is "shell_ms shell_pss base_ms base_pss"
  local cache=$1; shift
  local s_ms b_ms s_pss b_pss
  s_ms=$(printf '%s\n' "$@" | awk '{print $1}' | median); s_pss=$(printf '%s\n' "$@" | awk '{print $2}' | median)
  b_ms=$(printf '%s\n' "$@" | awk '{print $3}' | median); b_pss=$(printf '%s\n' "$@" | awk '{print $4}' | median)
  printf '%s\n' "$@" | awk -v c="$cache" -v sm="$s_ms" -v bm="$b_ms" -v sp="$s_pss" -v bp="$b_pss" '
    { r = $1 / $3; lo = (NR == 1 || r < lo) ? r : lo; hi = (NR == 1 || r > hi) ? r : hi }
    END {
      printf "shell start-up, %s cache (median of %d): start to collector load-finished %.0f ms vs baseline %.0f ms: ratio %.2fx (paired %.2f–%.2fx; target <= 1.15x)\n", c, NR, sm, bm, sm / bm, lo, hi
      printf "shell memory,   %s cache (median of %d): PSS once idle %.1f MiB vs baseline %.1f MiB: ratio %.2fx (target <= 1.15x)\n", c, NR, sp / 1024, bp / 1024, sp / bp
    }'
}

cold=() warm=()
for run in $(seq "$RUNS"); do
  cold+=("$(measure cold "E2E-WINDOW" "$SHELL_APP") $(measure cold "load-finished" "$BASELINE" "$DOCUMENT")")
  warm+=("$(measure "$WARM/shell" "E2E-WINDOW" "$SHELL_APP") $(measure "$WARM/base" "load-finished" "$BASELINE" "$DOCUMENT")")
  echo "run $run: cold shell/baseline ms KiB ${cold[-1]}; warm ${warm[-1]}" >&2
done
report cold "${cold[@]}"
report warm "${warm[@]}"
