#!/usr/bin/env bash
# Start-up time and memory of the shell against a minimal WebKitGTK program, in the same run:
#   start  process start to the collector's load-finished
#   pss    proportional memory of the process and all its WebKit processes, 3 s after loading
# The shell is its end-to-end build (the same code; it reports when the collector has loaded).
# Usage: bash tests/bench/shell-startup.sh <build folder>     (runs itself on a virtual display)
set -euo pipefail
BUILD=$(realpath "${1:-build}")
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${QUILVO_BENCH_DISPLAY:-}" ]; then
  cmake --build "$BUILD" --target quilvo-accounting-e2e shell_bench_minimal_webview >/dev/null
  QUILVO_BENCH_DISPLAY=1 exec "$ROOT/tests/e2e/with-xvfb.sh" bash "$0" "$BUILD"
fi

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

# measure <marker> <command...>: prints "<ms to marker> <PSS KiB>"
measure() {
  local marker=$1; shift
  local scratch out start pid elapsed
  scratch=$(mktemp -d)
  mkdir -p "$scratch/data" "$scratch/cache"
  out="$scratch/out"
  start=$(now_ms)
  XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" QUILVO_E2E_STAY=1 QUILVO_E2E_SCRIPT=/dev/null \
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

shell_ms=() shell_pss=() base_ms=() base_pss=()
for run in $(seq "$RUNS"); do
  read -r ms pss < <(measure "E2E-WINDOW" "$SHELL_APP");           shell_ms+=("$ms") shell_pss+=("$pss")
  read -r ms pss < <(measure "load-finished" "$BASELINE" "$DOCUMENT"); base_ms+=("$ms") base_pss+=("$pss")
  echo "run $run: shell ${shell_ms[-1]} ms ${shell_pss[-1]} KiB, baseline ${base_ms[-1]} ms ${base_pss[-1]} KiB" >&2
done

s_ms=$(printf '%s\n' "${shell_ms[@]}" | median); b_ms=$(printf '%s\n' "${base_ms[@]}" | median)
s_pss=$(printf '%s\n' "${shell_pss[@]}" | median); b_pss=$(printf '%s\n' "${base_pss[@]}" | median)
awk -v sm="$s_ms" -v bm="$b_ms" -v sp="$s_pss" -v bp="$b_pss" -v n="$RUNS" 'BEGIN {
  printf "shell start-up (median of %d): start to collector load-finished %.0f ms vs baseline %.0f ms: ratio %.2fx (target <= 1.15x)\n", n, sm, bm, sm / bm
  printf "shell memory   (median of %d): PSS once idle %.1f MiB vs baseline %.1f MiB: ratio %.2fx (target <= 1.15x)\n", n, sp / 1024, bp / 1024, sp / bp
}'
