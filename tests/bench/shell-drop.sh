#!/usr/bin/env bash
# Dropping files on the real window against choosing the same files in the shell's own file chooser,
# in the same run (paired and interleaved; medians with their spread), for a month of small receipts
# and for a few large ones:
#   300 files of 100 KiB, 1,000 files of 10 KiB, 4 files of 40 MiB
# For each: the time from letting go of the drag (or the chooser's "Öffnen") until the collector's
# message that all receipts are stored, and per file; the longest pause of the page's 10 ms timer
# meanwhile; and the growth of the shell's main process's peak memory from just before (the
# drop's bytes must not pass through it).
# A real drag under Xvfb (tests/e2e/drive-window.sh); the shell is its end-to-end build, whose
# chooser picks every file of the folder it is given.
# Usage: bash tests/bench/shell-drop.sh <build folder>     (runs itself on a virtual display)
set -euo pipefail
. "$(dirname "$0")/support/on-display.sh" "${1:-build}" quilvo-accounting-e2e drag_source
RUNS=${QUILVO_BENCH_RUNS:-3}
files=$(mktemp -d /tmp/quilvo-drop-bench.XXXXXX)
trap 'rm -rf "$files"' EXIT
CASES=("300 102400" "1000 10240" "4 41943040")  # files, bytes each
. "$ROOT/tests/bench/support/receipt-cases.sh"  # QUILVO_BENCH_CASES="1000:10240 4:1024" to change

# The page's measurement: the end of the intake (ms since 1970, as the driver's clock) and the
# longest pause of a 10 ms timer from the drop or the choice on.
cat > "$files/page.js" <<'JS'
let startAt = 0, stall = 0, last = performance.now(), doneAt = 0, hadAt = 0;
const begin = () => { startAt = last = performance.now(); hadAt = Date.now(); };
document.addEventListener('drop', begin, true);
document.getElementById('fileIn').addEventListener('change', begin, true);
setInterval(() => {
  const now = performance.now();
  if (startAt && !doneAt) stall = Math.max(stall, now - last);
  last = now;
}, 10);
const toast = () => document.getElementById('toast')?.textContent || '';
await new Promise((resolve) => {
  const seen = () => { if (toast().includes('abgelegt')) { doneAt = Date.now(); resolve(); } };
  new MutationObserver(seen).observe(document.body, { subtree: true, childList: true, characterData: true });
  setTimeout(resolve, 300000);
});
return { doneAt, hadAt, stall, added: toast() };
JS
# The driver drops the folder's files, or opens the chooser (Ctrl+N), which picks them all.
cat > "$files/driver.sh" <<'SH'
sleep 2
rss=$(awk '/^VmRSS/ {print $2}' /proc/$shell/status)
echo 5 > /proc/$shell/clear_refs  # the peak starts again from here
if [ "$QUILVO_BENCH_HOW" = drop ]; then
  drag files "$QUILVO_BENCH_FILES"/*
  echo "BENCH-START $(cat "$root/released")"
else
  xdotool mousemove 700 450 sleep 0.5 key ctrl+n
fi
wait_for E2E-RESULT
echo "BENCH-MAIN $(( $(awk '/^VmHWM/ {print $2}' /proc/$shell/status) - rss ))"
SH

# measure drop|choose <folder> <count>: prints "<main growth KiB> <stall ms> <ms> <ms until the page had the files>"
measure() {
  local scratch out pick=
  scratch=$(mktemp -d)
  mkdir -p "$scratch/data" "$scratch/cache" "$scratch/home"
  [ "$1" = choose ] && pick=$2
  out=$(QUILVO_TEST_ROOT="$scratch" QUILVO_TEST_SHELL="$BUILD/tests/e2e/quilvo-accounting-e2e" \
        QUILVO_DRAG_SOURCE="$BUILD/tests/e2e/drag_source" QUILVO_BENCH_HOW="$1" QUILVO_BENCH_FILES="$2" \
        QUILVO_E2E_PICK="$pick" QUILVO_E2E_SCRIPT="$files/page.js" QUILVO_E2E_TIMEOUT=400 \
        XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" HOME="$scratch/home" \
        sh "$ROOT/tests/e2e/drive-window.sh" "$files/driver.sh")
  sleep 1; rm -rf "$scratch" || true
  local main start result
  main=$(sed -n 's/^BENCH-MAIN //p' <<<"$out")
  start=$(sed -n 's/^BENCH-START //p; s/^E2E-CHOOSER-OPEN //p' <<<"$out")
  result=$(sed -n 's/^E2E-RESULT //p' <<<"$out")
  [ -n "$main" ] && [ -n "$start" ] && [ -n "$result" ] || { echo "failed run: $out" >&2; exit 1; }
  node -e 'const [r, start, main, count] = [JSON.parse(process.argv[1]), +process.argv[2], process.argv[3], process.argv[4]];
           if (!r.added.startsWith(count + " Belege")) process.exit(1);
           console.log(main, r.stall.toFixed(0), r.doneAt - start, r.hadAt - start)' "$result" "$start" "$main" "$3" \
    || { echo "the $1 did not add $3 receipts: $result" >&2; exit 1; }
}

report() {  # report <what> <unit> <files, or 0 for no time per file> <values...> -- <the chooser's values...>
  local what=$1 unit=$2 count=$3 drop=() base=(); shift 3
  while [ "$1" != -- ]; do drop+=("$1"); shift; done; shift; base=("$@")
  read -r dm dl dh < <(stats "${drop[@]}"); read -r bm bl bh < <(stats "${base[@]}")
  # the ratio's spread: the pairs' own ratios, lowest to highest
  read -r rm rl rh < <(stats $(for i in "${!drop[@]}"; do awk -v d="${drop[$i]}" -v b="${base[$i]}" 'BEGIN {print d / (b > 0 ? b : 1)}'; done))
  awk -v w="$what" -v u="$unit" -v n="$RUNS" -v c="$count" -v dm="$dm" -v dl="$dl" -v dh="$dh" -v bm="$bm" -v bl="$bl" -v bh="$bh" \
      -v rm="$rm" -v rl="$rl" -v rh="$rh" 'BEGIN {
    printf "%s (median of %d): drop %.0f %s (%.0f to %.0f) vs chooser %.0f %s (%.0f to %.0f): ratio %.2fx (pairs %.2f to %.2f)",
           w, n, dm, u, dl, dh, bm, u, bl, bh, dm / (bm > 0 ? bm : 1), rl, rh
    if (c > 0) printf "; per file %.1f vs %.1f ms", dm / c, bm / c
    printf "\n" }'
}

for c in "${CASES[@]}"; do
  read -r count size <<<"$c"
  drop_main=() drop_stall=() drop_ms=() pick_main=() pick_stall=() pick_ms=()
  for run in $(seq "$RUNS"); do
    read -r m s t h < <(measure drop "$files/$count" "$count"); drop_main+=("$m") drop_stall+=("$s") drop_ms+=("$t")
    read -r m s t h2 < <(measure choose "$files/$count" "$count"); pick_main+=("$m") pick_stall+=("$s") pick_ms+=("$t")
    echo "$count x $size B, run $run: drop ${drop_ms[-1]} ms (the page had the files after $h), stall ${drop_stall[-1]} ms," \
         "main +${drop_main[-1]} KiB; chooser ${pick_ms[-1]} ms (after $h2), stall ${pick_stall[-1]} ms, main +${pick_main[-1]} KiB" >&2
  done
  what="$count files of $((size / 1024)) KiB"
  report "$what, time to the message " ms "$count" "${drop_ms[@]}" -- "${pick_ms[@]}"
  report "$what, longest page stall  " ms 0 "${drop_stall[@]}" -- "${pick_stall[@]}"
  report "$what, main process peak   " KiB 0 "${drop_main[@]}" -- "${pick_main[@]}"
done
