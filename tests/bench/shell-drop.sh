#!/usr/bin/env bash
# Dropping 160 MiB (four files of 40 MiB) on the real window against the collector's own intake
# of the same amount picked through its file input (Files the page makes itself, so no shell is
# involved), in the same run (paired and interleaved; medians with their spread):
#   main   growth of the shell's main process's peak memory from just before, against a drop of four
#          small files (the drop's bytes must not pass through it: it hands the page one part of a
#          file at a time; the drag itself costs the same for any size)
#   stall  the longest pause of the page's 10 ms timer until the collector's message
#   time   drop or choice to the collector's message
# A real drag under Xvfb (tests/e2e/drive-window.sh); the shell is its end-to-end build.
# Usage: bash tests/bench/shell-drop.sh <build folder>     (runs itself on a virtual display)
set -euo pipefail
. "$(dirname "$0")/support/on-display.sh" "${1:-build}" quilvo-accounting-e2e drag_source
RUNS=${QUILVO_BENCH_RUNS:-3}
files=$(mktemp -d /tmp/quilvo-drop-bench.XXXXXX)
trap 'rm -rf "$files"' EXIT
mkdir -p "$files/large" "$files/small"
for n in 1 2 3 4; do
  head -c $((40 * 1024 * 1024)) /dev/urandom > "$files/large/beleg-$n.pdf"
  head -c 4096 /dev/urandom > "$files/small/beleg-$n.pdf"
done

# The page's measurement; the baseline first makes its Files and then picks them.
page() {
  cat <<JS
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let startAt = 0, doneAt = 0, stall = 0, last = performance.now();
document.addEventListener('drop', () => { startAt = last = performance.now(); }, true);
setInterval(() => {
  const now = performance.now();
  if (startAt && !doneAt) stall = Math.max(stall, now - last);
  last = now;
}, 10);
if ($1) {
  await sleep(2500);
  const picked = new DataTransfer();
  for (let n = 1; n <= 4; n++) {
    const bytes = new Uint8Array(40 * 1024 * 1024);
    for (let at = 0; at < bytes.length; at += 65536) crypto.getRandomValues(bytes.subarray(at, at + 65536));
    picked.items.add(new File([bytes], 'beleg-' + n + '.pdf', { type: 'application/pdf' }));
  }
  const input = document.getElementById('fileIn');
  input.files = picked.files;
  startAt = last = performance.now();
  input.dispatchEvent(new Event('change', { bubbles: true }));
}
for (let i = 0; i < 6000 && !doneAt; i++) {
  if (document.getElementById('toast')?.textContent.includes('abgelegt')) doneAt = performance.now();
  await sleep(20);
}
return { ms: doneAt - startAt, stall, added: document.getElementById('toast')?.textContent };
JS
}
page false > "$files/drop.js"
page true > "$files/pick.js"
# The drop's driver drags the files in; the baseline's page picks its own.
cat > "$files/driver.sh" <<'SH'
sleep 2
rss=$(awk '/^VmRSS/ {print $2}' /proc/$shell/status)
echo 5 > /proc/$shell/clear_refs  # the peak starts again from here
[ -z "$QUILVO_BENCH_FILES" ] || drag files "$QUILVO_BENCH_FILES"/*
wait_for E2E-RESULT
echo "BENCH-MAIN $(( $(awk '/^VmHWM/ {print $2}' /proc/$shell/status) - rss ))"
SH

# measure <page script> [<folder to drop>]: prints "<main growth KiB> <stall ms> <ms>"
measure() {
  local scratch out
  scratch=$(mktemp -d)
  mkdir -p "$scratch/data" "$scratch/cache" "$scratch/home"
  out=$(QUILVO_TEST_ROOT="$scratch" QUILVO_TEST_SHELL="$BUILD/tests/e2e/quilvo-accounting-e2e" \
        QUILVO_DRAG_SOURCE="$BUILD/tests/e2e/drag_source" QUILVO_BENCH_FILES="${2:-}" QUILVO_E2E_SCRIPT="$1" \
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

drop_main=() drop_stall=() drop_ms=() pick_main=() pick_stall=() pick_ms=() small_main=()
for run in $(seq "$RUNS"); do
  read -r m s t < <(measure "$files/drop.js" "$files/large"); drop_main+=("$m") drop_stall+=("$s") drop_ms+=("$t")
  read -r m s t < <(measure "$files/pick.js"); pick_main+=("$m") pick_stall+=("$s") pick_ms+=("$t")
  read -r m s t < <(measure "$files/drop.js" "$files/small"); small_main+=("$m")
  echo "run $run: drop main +${drop_main[-1]} KiB, stall ${drop_stall[-1]} ms, ${drop_ms[-1]} ms;" \
       "picked in the page main +${pick_main[-1]} KiB, stall ${pick_stall[-1]} ms, ${pick_ms[-1]} ms;" \
       "16 KiB dropped main +${small_main[-1]} KiB" >&2
done

# median, lowest and highest of the arguments
stats() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {m = (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2; print m, a[1], a[NR]}'; }
report() {  # report <what> <unit> <baseline name> <values...> -- <baseline values...>
  local what=$1 unit=$2 name=$3 drop=() base=(); shift 3
  while [ "$1" != -- ]; do drop+=("$1"); shift; done; shift; base=("$@")
  read -r dm dl dh < <(stats "${drop[@]}"); read -r bm bl bh < <(stats "${base[@]}")
  awk -v w="$what" -v u="$unit" -v b="$name" -v n="$RUNS" -v dm="$dm" -v dl="$dl" -v dh="$dh" -v bm="$bm" -v bl="$bl" -v bh="$bh" 'BEGIN {
    printf "%s (median of %d): %.0f %s (%.0f to %.0f) vs %s %.0f %s (%.0f to %.0f): ratio %.2fx\n",
           w, n, dm, u, dl, dh, b, bm, u, bl, bh, dm / (bm > 0 ? bm : 1) }'
}
report "drop of 160 MiB, main process peak growth" KiB "a drop of 16 KiB" "${drop_main[@]}" -- "${small_main[@]}"
report "drop of 160 MiB, longest page stall      " ms "picked in the page" "${drop_stall[@]}" -- "${pick_stall[@]}"
report "drop of 160 MiB, time to the message     " ms "picked in the page" "${drop_ms[@]}" -- "${pick_ms[@]}"
