#!/usr/bin/env bash
# Dropping 160 MiB at once on the real window against dropping the same number of small files, in
# the same run (paired and interleaved; medians with their spread):
#   main   growth of the shell's main process's peak memory during the drop (its bytes must not
#          pass through it: it only hands each file's address to the page)
#   stall  the longest pause of the page's 10 ms timer between the drop and the collector's message
#   time   drop to the collector's message
# A real drag under Xvfb (tests/e2e/drive-window.sh); the shell is its end-to-end build.
# Usage: bash tests/bench/shell-drop.sh <build folder>     (runs itself on a virtual display)
set -euo pipefail
BUILD=$(realpath "${1:-build}")
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${QUILVO_BENCH_DISPLAY:-}" ]; then
  cmake --build "$BUILD" --target quilvo-accounting-e2e drag_source >/dev/null
  QUILVO_BENCH_DISPLAY=1 exec "$ROOT/tests/e2e/with-xvfb.sh" bash "$0" "$BUILD"
fi
RUNS=${QUILVO_BENCH_RUNS:-3}
files=$(mktemp -d /tmp/quilvo-drop-bench.XXXXXX)
trap 'rm -rf "$files"' EXIT
mkdir -p "$files/large" "$files/small"
for n in 1 2 3 4; do
  head -c $((40 * 1024 * 1024)) /dev/urandom > "$files/large/beleg-$n.pdf"
  head -c 4096 /dev/urandom > "$files/small/beleg-$n.pdf"
done

cat > "$files/page.js" <<'JS'
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let dropAt = 0, doneAt = 0, stall = 0, last = performance.now();
document.addEventListener('drop', () => { dropAt = last = performance.now(); }, true);
setInterval(() => {
  const now = performance.now();
  if (dropAt && !doneAt) stall = Math.max(stall, now - last);
  last = now;
}, 10);
for (let i = 0; i < 6000 && !doneAt; i++) {
  if (document.getElementById('toast')?.textContent.includes('abgelegt')) doneAt = performance.now();
  await sleep(20);
}
return { ms: doneAt - dropAt, stall, added: document.getElementById('toast')?.textContent };
JS
cat > "$files/driver.sh" <<'SH'
sleep 2
rss=$(awk '/^VmRSS/ {print $2}' /proc/$shell/status)
echo 5 > /proc/$shell/clear_refs  # the peak starts again from here
drag files "$QUILVO_BENCH_FILES"/*
wait_for E2E-RESULT
echo "BENCH-MAIN $(( $(awk '/^VmHWM/ {print $2}' /proc/$shell/status) - rss ))"
SH

# measure <folder>: prints "<main growth KiB> <stall ms> <ms>"
measure() {
  local scratch out
  scratch=$(mktemp -d)
  mkdir -p "$scratch/data" "$scratch/cache" "$scratch/home"
  out=$(QUILVO_TEST_ROOT="$scratch" QUILVO_TEST_SHELL="$BUILD/tests/e2e/quilvo-accounting-e2e" \
        QUILVO_DRAG_SOURCE="$BUILD/tests/e2e/drag_source" QUILVO_BENCH_FILES="$1" QUILVO_E2E_SCRIPT="$files/page.js" \
        QUILVO_E2E_TIMEOUT=200 XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" HOME="$scratch/home" \
        sh "$ROOT/tests/e2e/drive-window.sh" "$files/driver.sh")
  sleep 1; rm -rf "$scratch" || true
  local main result
  main=$(sed -n 's/^BENCH-MAIN //p' <<<"$out")
  result=$(sed -n 's/^E2E-RESULT //p' <<<"$out")
  [ -n "$main" ] && [ -n "$result" ] || { echo "failed run: $out" >&2; exit 1; }
  node -e 'const r = JSON.parse(process.argv[1]); if (!/4 Belege/.test(r.added)) process.exit(1);
           console.log(process.argv[2], r.stall.toFixed(0), r.ms.toFixed(0))' "$result" "$main" \
    || { echo "the drop did not add 4 receipts: $result" >&2; exit 1; }
}

large_main=() large_stall=() large_ms=() small_main=() small_stall=() small_ms=()
for run in $(seq "$RUNS"); do
  read -r m s t < <(measure "$files/large"); large_main+=("$m") large_stall+=("$s") large_ms+=("$t")
  read -r m s t < <(measure "$files/small"); small_main+=("$m") small_stall+=("$s") small_ms+=("$t")
  echo "run $run: 160 MiB main +${large_main[-1]} KiB, stall ${large_stall[-1]} ms, ${large_ms[-1]} ms;" \
       "16 KiB main +${small_main[-1]} KiB, stall ${small_stall[-1]} ms, ${small_ms[-1]} ms" >&2
done

# median and spread (lowest to highest) of the arguments
stats() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {m = (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2; print m, a[1], a[NR]}'; }
read -r lm lm_lo lm_hi < <(stats "${large_main[@]}"); read -r sm sm_lo sm_hi < <(stats "${small_main[@]}")
read -r ls ls_lo ls_hi < <(stats "${large_stall[@]}"); read -r ss ss_lo ss_hi < <(stats "${small_stall[@]}")
read -r lt lt_lo lt_hi < <(stats "${large_ms[@]}"); read -r st st_lo st_hi < <(stats "${small_ms[@]}")
awk -v n="$RUNS" -v lm="$lm" -v sm="$sm" -v ls="$ls" -v ss="$ss" -v lt="$lt" -v st="$st" \
    -v lmr="$lm_lo-$lm_hi" -v smr="$sm_lo-$sm_hi" -v lsr="$ls_lo-$ls_hi" -v ssr="$ss_lo-$ss_hi" \
    -v ltr="$lt_lo-$lt_hi" -v str="$st_lo-$st_hi" 'BEGIN {
  printf "drop main process (median of %d): peak grows %.1f MiB (%s KiB) for 160 MiB vs %.1f MiB (%s KiB) for 16 KiB: %.1f%% of the bytes dropped\n", n, lm / 1024, lmr, sm / 1024, smr, lm / 1024 / 160 * 100
  printf "drop page stall   (median of %d): longest pause %.0f ms (%s) vs %.0f ms (%s): ratio %.2fx\n", n, ls, lsr, ss, ssr, ls / (ss > 0 ? ss : 1)
  printf "drop time         (median of %d): %.0f ms (%s) vs %.0f ms (%s): %.0f MiB/s\n", n, lt, ltr, st, str, 160 / (lt / 1000)
}'
