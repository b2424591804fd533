#!/usr/bin/env bash
# CPU of the whole app (the shell and all its WebKit processes) while the receipts page sits idle in
# the real window, over 10 s, in three states measured in turn in every run:
#   shown    the window on screen with the export button's sparks running
#   hidden   the same window minimized (unmapped, as a window manager does it)
#   still    the window on screen under reduced motion: the page without the sparks' frames
# The shell is its end-to-end build (the same code); a page script closes the welcome splash first.
# Usage: bash tests/bench/shell-idle.sh <build folder>     (runs itself on a virtual display)
set -euo pipefail
. "$(dirname "$0")/support/on-display.sh" "${1:-build}" quilvo-accounting-e2e

SHELL_APP="$BUILD/tests/e2e/quilvo-accounting-e2e"
RUNS=${QUILVO_BENCH_RUNS:-5}
SECONDS_IDLE=${QUILVO_BENCH_IDLE_SECONDS:-10}
TICKS=$(getconf CLK_TCK)

descendants() {  # the process and everything it started, however deep
  local pid=$1 child
  echo "$pid"
  for child in $(ps -o pid= --ppid "$pid" 2>/dev/null); do descendants "$child"; done
}

ticks() {  # user and system CPU ticks of the processes given
  local total=0 pid t
  for pid in "$@"; do
    t=$(awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$pid/stat" 2>/dev/null || true)
    total=$(( total + ${t:-0} ))
  done
  echo "$total"
}

# measure <state>: prints the share of one core the app used over the idle stretch, in percent
measure() {
  local state=$1 scratch out pid window pids before after
  scratch=$(mktemp -d)
  mkdir -p "$scratch/data" "$scratch/cache" "$scratch/config/gtk-4.0"
  out="$scratch/out"
  # GTK's animation setting is what the web view reports as the reduced-motion preference.
  [ "$state" = still ] && printf '[Settings]\ngtk-enable-animations=false\n' >"$scratch/config/gtk-4.0/settings.ini"
  # The page says when its idle stretch begins with a small download (the shell reports each one),
  # then counts the frames it is given until the stretch is over; only where the sparks run anyway,
  # since counting asks for frames of its own.
  local count=0
  [ "$state" = shown ] && count=1
  cat >"$scratch/script.js" <<JS
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    while (!document.getElementById('zipBtn')) await sleep(50);
    document.getElementById('splash').click();
    await sleep(1500);
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob(['idle']));
    a.download = 'idle.txt';
    document.body.appendChild(a); a.click(); a.remove();
    let frames = 0;
    const tick = () => { frames++; requestAnimationFrame(tick); };
    if ($count) requestAnimationFrame(tick);
    await sleep($(( SECONDS_IDLE + 2 )) * 1000);
    return frames / $(( SECONDS_IDLE + 2 ));
JS
  XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" XDG_CONFIG_HOME="$scratch/config" \
    QUILVO_E2E_STAY=1 QUILVO_E2E_SCRIPT="$scratch/script.js" setsid "$SHELL_APP" >"$out" 2>/dev/null &
  pid=$!
  until grep -q "E2E-DOWNLOAD" "$out"; do
    sleep 0.05
    kill -0 "$pid" 2>/dev/null || { echo "failed: $SHELL_APP" >&2; exit 1; }
  done
  if [ "$state" = hidden ]; then
    window=$(xdotool search --pid "$pid" --onlyvisible --name 'Quilvo Accounting' | head -n1)
    xdotool windowunmap --sync "$window"
  fi
  sleep 1
  mapfile -t pids < <(descendants "$pid")
  before=$(ticks "${pids[@]}")
  sleep "$SECONDS_IDLE"
  after=$(ticks "${pids[@]}")
  fps=0
  if [ "$state" != hidden ]; then
    until grep -q "E2E-RESULT" "$out"; do sleep 0.1; done
    fps=$(sed -n 's/^E2E-RESULT //p' "$out")
  fi
  awk -v d=$(( after - before )) -v hz="$TICKS" -v s="$SECONDS_IDLE" -v f="$fps" \
    'BEGIN { printf "%.1f %.1f\n", 100 * d / hz / s, f }'
  kill -TERM -- "-$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$scratch"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
spread() { sort -n | awk 'NR == 1 {lo=$1} {hi=$1} END {printf "%s–%s", lo, hi}'; }

shown=() hidden=() still=() fps=()
for run in $(seq "$RUNS"); do
  read -r cpu f < <(measure shown); shown+=("$cpu") fps+=("$f")
  read -r cpu f < <(measure hidden); hidden+=("$cpu")
  read -r cpu f < <(measure still); still+=("$cpu")
  echo "run $run: shown ${shown[-1]}% at ${fps[-1]} frames/s, hidden ${hidden[-1]}%, still ${still[-1]}% of one core" >&2
done

s=$(printf '%s\n' "${shown[@]}" | median); h=$(printf '%s\n' "${hidden[@]}" | median)
r=$(printf '%s\n' "${still[@]}" | median); f=$(printf '%s\n' "${fps[@]}" | median)
s_spread=$(printf '%s\n' "${shown[@]}" | spread); h_spread=$(printf '%s\n' "${hidden[@]}" | spread)
r_spread=$(printf '%s\n' "${still[@]}" | spread); f_spread=$(printf '%s\n' "${fps[@]}" | spread)
# Processor time per frame of the sparks, run by run: the share above the still page over the frames.
per_frame=$(for i in "${!shown[@]}"; do
  awk -v c="${shown[$i]}" -v r="${still[$i]}" -v f="${fps[$i]}" 'BEGIN { if (f > 0) printf "%.1f\n", 10 * (c - r) / f }'
done | median)
awk -v s="$s" -v h="$h" -v r="$r" -v f="$f" -v pf="$per_frame" -v ss="$s_spread" -v hs="$h_spread" -v rs="$r_spread" \
    -v fs="$f_spread" -v n="$RUNS" -v t="$SECONDS_IDLE" 'BEGIN {
  printf "idle CPU over %d s, median of %d (spread), shell + web + network processes, %% of one core:\n", t, n
  printf "  shown  %5.1f%% (%s): %.2fx the target of 25%%, at %.1f frames/s (%s), %.1f ms of processor time per frame\n", s, ss, s / 25, f, fs, pf
  printf "  hidden %5.1f%% (%s): target 0%%\n", h, hs
  printf "  still  %5.1f%% (%s): reduced motion, the floor of the same page\n", r, rs
}'
