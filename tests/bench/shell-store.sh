#!/usr/bin/env bash
# The shell's receipt store against the page's IndexedDB store, in the same run and the same build
# of the shell (paired and interleaved; medians with their spread), for months of small receipts,
# of 1 MiB ones and for a few large ones:
#   300 files of 100 KiB, 1,000 of 10 KiB, 200 of 1 MiB, 4 of 40 MiB
# For each: the intake's time, from the shell's file chooser picking the files ("Öffnen") until the
# collector's message that all are stored; the month export's time, from the export button's click
# until the collector's message that the archive is saved in Downloads (its size checked); and the
# growth of the shell's main process's peak memory over each, which the parts in flight bound, not
# the files' total. The baseline is the end-to-end build with QUILVO_E2E_STORE=indexeddb, which
# takes one file after the other into IndexedDB. The main buttons' sparks run as a person sees them;
# QUILVO_BENCH_STILL=1 measures with reduced motion instead.
# Usage: bash tests/bench/shell-store.sh <build folder>     (runs itself on a virtual display)
set -euo pipefail
. "$(dirname "$0")/support/on-display.sh" "${1:-build}" quilvo-accounting-e2e drag_source
RUNS=${QUILVO_BENCH_RUNS:-3}
files=$(mktemp -d /tmp/quilvo-store-bench.XXXXXX)
trap 'rm -rf "$files"' EXIT
CASES=("300 102400" "1000 10240" "200 1048576" "4 41943040")  # files, bytes each
. "$ROOT/tests/bench/support/receipt-cases.sh"  # QUILVO_BENCH_CASES="1000:10240 4:1024" to change

# A returning user's empty collector: no welcome over the window.
echo '{"v":1,"docs":[],"settings":{"welcomed":true}}' > "$files/state.json"

# The page's part: the intake's end, then a small download that tells the driver so, then the
# export once the driver has pressed Shift (after taking the intake's peak memory); at the end how
# many files IndexedDB holds, which tells which store was used.
cat > "$files/page.js" <<'JS'
const toast = () => document.getElementById('toast')?.textContent || '';
const shown = (text) => new Promise((resolve, reject) => {
  const seen = () => { if (toast().includes(text)) { observer.disconnect(); resolve(Date.now()); } };
  const observer = new MutationObserver(seen);
  observer.observe(document.body, { subtree: true, childList: true, characterData: true });
  setTimeout(() => reject(new Error(`no "${text}" after 300 s, only "${toast()}"`)), 300000);
  seen();
});
const intakeAt = await shown('abgelegt');
const added = toast();
const pressed = new Promise((resolve) => addEventListener('keydown', (e) => { if (e.key === 'Shift') resolve(); }, true));
const a = document.createElement('a');
a.href = URL.createObjectURL(new Blob(['stored'])); a.download = 'intake-done.txt';
document.body.appendChild(a); a.click(); a.remove();
await pressed;
const exportFrom = Date.now();
document.getElementById('zipBtn').click();
const exportAt = await shown('Export gespeichert');
const idbFiles = await new Promise((resolve) => {
  const rq = indexedDB.open('quilvo-accounting-files');
  rq.onsuccess = () => {
    const db = rq.result;
    if (!db.objectStoreNames.contains('f')) return resolve(0);
    const n = db.transaction('f').objectStore('f').count();
    n.onsuccess = () => resolve(n.result);
    n.onerror = () => resolve(-1);
  };
  rq.onerror = () => resolve(-1);
});
// With QUILVO_E2E_SNAPSHOTS set, the window as the export left it, to look at.
try { await window.webkit.messageHandlers.e2eSnapshot.postMessage(`store-${idbFiles ? 'indexeddb' : 'shell'}`); } catch {}
return { intakeAt, added, exportFrom, exportAt, exported: toast(), idbFiles,
         still: matchMedia('(prefers-reduced-motion: reduce)').matches };
JS
# The driver opens the chooser (Ctrl+N), which picks the folder's files; it takes the peak memory
# of the intake from the choice to the page's download, then of the export up to the end.
cat > "$files/driver.sh" <<'SH'
sleep 2
# (its own wait: the pause before the export must end only once the page's download is reported)
seen() { i=0; until grep -q -- "$1" "$out"; do i=$((i + 1)); [ $i -gt 6000 ] && return 1; sleep 0.05; done; }
hwm() { awk '/^VmHWM/ {print $2}' /proc/$shell/status; }
rss() { awk '/^VmRSS/ {print $2}' /proc/$shell/status; }
xdotool mousemove 700 450 sleep 0.5 key ctrl+n
# The peak starts again from the choice on, past the chooser's own.
seen E2E-CHOOSER-OPEN || { echo "BENCH-FAILED no choice"; return; }
before=$(rss); echo 5 > /proc/$shell/clear_refs
seen E2E-DOWNLOAD || { echo "BENCH-FAILED no intake"; return; }
echo "BENCH-INTAKE-MAIN $(( $(hwm) - before ))"
before=$(rss); echo 5 > /proc/$shell/clear_refs
xdotool key shift
seen E2E-RESULT
echo "BENCH-EXPORT-MAIN $(( $(hwm) - before ))"
SH

# measure shell|indexeddb <folder> <count> <bytes each>:
# prints "<intake ms> <export ms> <intake main growth KiB> <export main growth KiB>"
measure() {
  local scratch out store=
  scratch=$(mktemp -d)
  mkdir -p "$scratch/data" "$scratch/cache" "$scratch/config" "$scratch/home/Downloads"
  echo 'XDG_DOWNLOAD_DIR="$HOME/Downloads"' > "$scratch/config/user-dirs.dirs"
  if [ -n "${QUILVO_BENCH_STILL:-}" ]; then
    mkdir -p "$scratch/config/gtk-4.0"
    printf '[Settings]\ngtk-enable-animations=false\n' > "$scratch/config/gtk-4.0/settings.ini"
  fi
  [ "$1" = indexeddb ] && store=indexeddb
  out=$(QUILVO_TEST_ROOT="$scratch" QUILVO_TEST_SHELL="$BUILD/tests/e2e/quilvo-accounting-e2e" \
        QUILVO_DRAG_SOURCE="$BUILD/tests/e2e/drag_source" QUILVO_E2E_STORE="$store" QUILVO_E2E_STATE="$files/state.json" \
        QUILVO_E2E_PICK="$2" QUILVO_E2E_SCRIPT="$files/page.js" QUILVO_E2E_TIMEOUT=700 \
        XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" XDG_CONFIG_HOME="$scratch/config" \
        HOME="$scratch/home" sh "$ROOT/tests/e2e/drive-window.sh" "$files/driver.sh")
  local archive start intake_main export_main result
  archive=$(ls "$scratch"/home/Downloads/*.zip 2>/dev/null | head -1 || true)
  archive=$([ -n "$archive" ] && stat -c %s "$archive" || echo 0)
  sleep 1; rm -rf "$scratch" || true
  start=$(sed -n 's/^E2E-CHOOSER-OPEN //p' <<<"$out")
  intake_main=$(sed -n 's/^BENCH-INTAKE-MAIN //p' <<<"$out")
  export_main=$(sed -n 's/^BENCH-EXPORT-MAIN //p' <<<"$out")
  result=$(sed -n 's/^E2E-RESULT //p' <<<"$out")
  [ -n "$start" ] && [ -n "$intake_main" ] && [ -n "$export_main" ] && [ -n "$result" ] \
    || { echo "failed run ($1): $out" >&2; exit 1; }
  node -e 'const [r, how, start, im, em, count, size, archive] = process.argv.slice(1).map((v, i) => i ? v : JSON.parse(v));
           const fail = (why) => { console.error(`${how}: ${why}: ${JSON.stringify(r)}`); process.exit(1); };
           if (!r.added.startsWith(count + " Belege")) fail(`the intake did not add ${count} receipts`);
           if (!r.exported.startsWith("Export gespeichert")) fail("the export was not saved");
           if (+archive < count * size) fail(`the archive has ${archive} bytes, fewer than the files`);
           if (r.idbFiles !== (how === "indexeddb" ? +count : 0)) fail(`IndexedDB holds ${r.idbFiles} files`);
           if (r.still !== !!process.env.QUILVO_BENCH_STILL) fail(`reduced motion is ${r.still ? "on" : "off"}`);
           console.log(r.intakeAt - start, r.exportAt - r.exportFrom, im, em)' \
    "$result" "$1" "$start" "$intake_main" "$export_main" "$3" "$4" "$archive" || exit 1
}

report() {  # report <what> <files> <the shell store's ms...> -- <IndexedDB's ms...>
  local what=$1 count=$2 new=() base=(); shift 2
  while [ "$1" != -- ]; do new+=("$1"); shift; done; shift; base=("$@")
  read -r nm nl nh < <(stats "${new[@]}"); read -r bm bl bh < <(stats "${base[@]}")
  # the ratio's spread: the pairs' own ratios, lowest to highest
  read -r rm rl rh < <(stats $(for i in "${!new[@]}"; do awk -v n="${new[$i]}" -v b="${base[$i]}" 'BEGIN {print n / (b > 0 ? b : 1)}'; done))
  awk -v w="$what" -v c="$count" -v n="$RUNS" -v nm="$nm" -v nl="$nl" -v nh="$nh" -v bm="$bm" -v bl="$bl" -v bh="$bh" \
      -v rl="$rl" -v rh="$rh" 'BEGIN {
    printf "%s (median of %d): shell store %.0f ms (%.0f to %.0f; %.1f ms per file) vs IndexedDB %.0f ms (%.0f to %.0f; %.1f ms per file): ratio %.2fx (pairs %.2f to %.2f)\n",
           w, n, nm, nl, nh, nm / c, bm, bl, bh, bm / c, nm / (bm > 0 ? bm : 1), rl, rh }'
}
peaks() {  # peaks <what> <the shell store's KiB...> -- <IndexedDB's KiB...>: medians and highest, no ratio
  local what=$1 new=() base=(); shift
  while [ "$1" != -- ]; do new+=("$1"); shift; done; shift; base=("$@")
  read -r nm _ nh < <(stats "${new[@]}"); read -r bm _ bh < <(stats "${base[@]}")
  awk -v w="$what" -v nm="$nm" -v nh="$nh" -v bm="$bm" -v bh="$bh" 'BEGIN {
    printf "%s: shell store %+.1f MiB (highest %+.1f) vs IndexedDB %+.1f MiB (highest %+.1f)\n", w, nm / 1024, nh / 1024, bm / 1024, bh / 1024 }'
}

for c in "${CASES[@]}"; do
  read -r count size <<<"$c"
  new_in=() new_out=() new_in_main=() new_out_main=() idb_in=() idb_out=() idb_in_main=() idb_out_main=()
  for run in $(seq "$RUNS"); do
    read -r i e im em < <(measure shell "$files/$count" "$count" "$size")
    new_in+=("$i") new_out+=("$e") new_in_main+=("$im") new_out_main+=("$em")
    read -r i e im em < <(measure indexeddb "$files/$count" "$count" "$size")
    idb_in+=("$i") idb_out+=("$e") idb_in_main+=("$im") idb_out_main+=("$em")
    echo "$count x $size B, run $run: shell store intake ${new_in[-1]} ms (main +${new_in_main[-1]} KiB)," \
         "export ${new_out[-1]} ms (main +${new_out_main[-1]} KiB); IndexedDB intake ${idb_in[-1]} ms" \
         "(main +${idb_in_main[-1]} KiB), export ${idb_out[-1]} ms (main +${idb_out_main[-1]} KiB)" >&2
  done
  what="$count files of $((size / 1024)) KiB"
  report "$what, intake to the message" "$count" "${new_in[@]}" -- "${idb_in[@]}"
  report "$what, export to the message" "$count" "${new_out[@]}" -- "${idb_out[@]}"
  peaks "$what, main process peak growth, intake" "${new_in_main[@]}" -- "${idb_in_main[@]}"
  peaks "$what, main process peak growth, export" "${new_out_main[@]}" -- "${idb_out_main[@]}"
done
