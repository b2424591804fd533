#!/usr/bin/env bash
# A page's fetch through the desktop add-on and zp_fetch in the real shell, against curl fetching
# the same body from the same local TLS server in the same run. Paired runs, the order alternating
# within each pair; each shell run is a fresh start of the e2e build of the shell (the same code; its
# proxy goes to https://localhost:<e2e port>/, where tests/bench/shell/remote_stand_in answers).
#   binary  64 MiB that do not compress: time, and the peak memory growth of the shell and its web
#           process together (peak resident size during the fetch less the size just before it)
#   gzip    a 32 MiB JSON text sent gzip-compressed (curl --compressed decodes it as well)
#   small   1 KiB bodies, 50 in a row: time per request; curl opens a new connection for each
#   engine  the binary body fetched by the page directly over plain HTTP on loopback, without the
#           add-on: the engine's own loading of 64 MiB, the floor for any way of handing it over
# Usage: bash tests/bench/page-fetch.sh <build folder>     (runs itself on a virtual display)
set -euo pipefail
. "$(dirname "$0")/support/on-display.sh" "${1:-build}" quilvo-accounting-e2e remote_stand_in
command -v curl >/dev/null || { echo "curl is needed for the baseline" >&2; exit 1; }

SHELL_APP="$BUILD/tests/e2e/quilvo-accounting-e2e"
STAND_IN="$BUILD/tests/bench/shell/remote_stand_in"
TLS="$BUILD/tests/e2e/tls"
PORT=$(sed -n 's/^QUILVO_E2E_ZP_PORT:STRING=//p' "$BUILD/CMakeCache.txt")
RUNS=${QUILVO_BENCH_RUNS:-5}
SMALL_COUNT=50
URL="https://localhost:$PORT/api/bench"

. "$(dirname "$0")/support/served.sh"
mkfifo "$WORK/tick" && exec 9<>"$WORK/tick"  # read -t on it is a sleep that starts no process

# The page's part: waits until the driver has taken its "before" figures, then fetches and reads
# the whole body; the byte sum shows that every byte arrived.
cat >"$WORK/one.js" <<'EOF'
await new Promise((r) => setTimeout(r, 1500));
const start = performance.now();
const response = await fetch('/api/bench');
const bytes = new Uint8Array(await response.arrayBuffer());
const ms = performance.now() - start;
let sum = 0;
for (let i = 0; i < bytes.length; i++) sum += bytes[i];
return { ms, size: bytes.length, sum };
EOF
cat >"$WORK/small.js" <<EOF
await new Promise((r) => setTimeout(r, 1500));
let size = 0, sum = 0;
const start = performance.now();
for (let n = 0; n < $SMALL_COUNT; n++) {
  const bytes = new Uint8Array(await (await fetch('/api/bench')).arrayBuffer());
  size = bytes.length;
  if (n === 0) for (const b of bytes) sum += b;
}
return { ms: (performance.now() - start) / $SMALL_COUNT, size, sum };
EOF
sed 's|/api/bench|@ENGINE_URL@|' "$WORK/one.js" >"$WORK/engine.js"
for _ in $(seq "$SMALL_COUNT"); do printf 'url = "%s"\noutput = "/dev/null"\n' "$URL"; done >"$WORK/small.curl"

descendants() {
  local pid=$1 child
  echo "$pid"
  for child in $(ps -o pid= --ppid "$pid" 2>/dev/null); do descendants "$child"; done
}

# The shell and its web process (not the network process, which only loads the page's own files).
measured_pids() {
  local pid comm
  for pid in $(descendants "$1"); do
    comm=$(cat "/proc/$pid/comm" 2>/dev/null || true)
    case "$comm" in quilvo-accounti*|WebKitWebProces*) echo "$pid" ;; esac
  done
}

status_kib() { awk -v f="$2:" '$1 == f {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }

PAGE_KIB=$(( $(getconf PAGESIZE) / 1024 ))
# The resident size of the measured processes together, in KiB, into SUM (starts no process).
sum_rss() {
  local p rss _
  SUM=0
  for p in $1; do
    rss=0
    { read -r _ rss _ <"/proc/$p/statm"; } 2>/dev/null || true
    SUM=$(( SUM + rss * PAGE_KIB ))
  done
}

# shell_run <script>: prints "<page ms> <peak growth KiB> <size> <sum>"; the growth is the highest
# sum of the two resident sizes while the page fetches (sampled every 10 ms) less the sum just before.
shell_run() {
  local script=$1 scratch out pid pids p before peak
  scratch=$(mktemp -d "$WORK/run.XXXXXX")
  mkdir -p "$scratch/data" "$scratch/cache"
  out="$scratch/out"
  : >"$out"
  XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" QUILVO_E2E_STAY=1 QUILVO_E2E_SCRIPT="$script" \
    setsid "$SHELL_APP" >"$out" 2>"$scratch/err" &
  pid=$!
  until grep -q "^E2E-WINDOW" "$out"; do
    sleep 0.02
    kill -0 "$pid" 2>/dev/null || { cat "$scratch/err" >&2; echo "the shell ended early" >&2; exit 1; }
  done
  sleep 0.7
  pids=$(measured_pids "$pid")
  sum_rss "$pids"; before=$SUM; peak=$SUM
  until [[ $(<"$out") == *E2E-RESULT* || $(<"$out") == *E2E-ERROR* ]]; do
    read -rt 0.01 -u 9 _ || true
    sum_rss "$pids"; (( SUM > peak )) && peak=$SUM
    kill -0 "$pid" 2>/dev/null || { cat "$scratch/err" >&2; echo "the shell ended early" >&2; exit 1; }
  done
  [ -z "${QUILVO_BENCH_VERBOSE:-}" ] || for p in $pids; do
    echo "  $(cat "/proc/$p/comm"): now $(( $(status_kib "$p" VmRSS) / 1024 )) MiB, highest $(( $(status_kib "$p" VmHWM) / 1024 )) MiB" >&2
  done
  kill -TERM -- "-$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  grep -q "^E2E-RESULT {" "$out" || { cat "$out" "$scratch/err" >&2; exit 1; }
  sed -n 's/^E2E-RESULT //p' "$out" | node -e '
    const r = JSON.parse(require("fs").readFileSync(0, "utf8"));
    console.log(r.ms, process.argv[1], r.size, r.sum);' "$(( peak - before ))"
  rm -rf "$scratch"
}

# curl_run <kind>: prints seconds per request
curl_run() {
  case "$1" in
    binary|engine) curl -s -o /dev/null --cacert "$TLS/roots/quilvo-e2e-root.crt" -w '%{time_total}\n' "$URL" ;;
    gzip) curl -s -o /dev/null --compressed --cacert "$TLS/roots/quilvo-e2e-root.crt" -w '%{time_total}\n' "$URL" ;;
    small) curl -s --cacert "$TLS/roots/quilvo-e2e-root.crt" -w '%{time_total}\n' -K "$WORK/small.curl" |
             awk -v n="$SMALL_COUNT" '{ s += $1 } END { printf "%.6f\n", s / n }' ;;
  esac
}

# stats <values...>: "median (min–max)"
stats() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {
  m = (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2
  printf "%.2fx (%.2f–%.2f)", m, a[1], a[NR] }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END { print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2 }'; }

for kind in ${QUILVO_BENCH_KINDS:-binary engine gzip small}; do
  serve "$WORK/served" "$STAND_IN" "$PORT" "$TLS" "$kind"
  read -r size sum plain_port <"$WORK/served"
  script="$WORK/one.js"; [ "$kind" = small ] && script="$WORK/small.js"
  if [ "$kind" = engine ]; then
    sed -i "s|@ENGINE_URL@|http://127.0.0.1:$plain_port/|" "$WORK/engine.js"
    script="$WORK/engine.js"
  fi

  time_ratios=() memory_ratios=() page_ms=() curl_ms=()
  for run in $(seq "$RUNS"); do
    if (( run % 2 )); then
      c=$(curl_run "$kind"); read -r ms growth got_size got_sum < <(shell_run "$script")
    else
      read -r ms growth got_size got_sum < <(shell_run "$script"); c=$(curl_run "$kind")
    fi
    [ "$got_size $got_sum" = "$size $sum" ] || { echo "$kind: the page got $got_size bytes (sum $got_sum), not $size ($sum)" >&2; exit 1; }
    c_ms=$(awk -v c="$c" 'BEGIN { print c * 1000 }')
    page_ms+=("$ms") curl_ms+=("$c_ms")
    time_ratios+=("$(awk -v p="$ms" -v c="$c_ms" 'BEGIN { print p / c }')")
    memory_ratios+=("$(awk -v g="$growth" -v b="$size" 'BEGIN { print g * 1024 / b }')")
    echo "$kind run $run: page $ms ms, curl $c_ms ms, growth $(( growth / 1024 )) MiB" >&2
  done
  stop_serving

  p=$(median "${page_ms[@]}"); c=$(median "${curl_ms[@]}")
  case "$kind" in
    binary)
      printf 'page fetch 64 MiB (median of %d pairs): page %.0f ms, curl %.0f ms: time ratio %s (target <= 3x)\n' \
        "$RUNS" "$p" "$c" "$(stats "${time_ratios[@]}")"
      printf 'page fetch 64 MiB: peak growth of shell + web process together = %s the body (target <= 6x)\n' \
        "$(stats "${memory_ratios[@]}")" ;;
    engine)
      printf 'engine floor: the page fetches the 64 MiB directly over plain HTTP, no add-on (median of %d pairs): page %.0f ms, curl (TLS, as above) %.0f ms: time ratio %s\n' \
        "$RUNS" "$p" "$c" "$(stats "${time_ratios[@]}")"
      printf 'engine floor: peak growth of shell + web process together = %s the body\n' \
        "$(stats "${memory_ratios[@]}")" ;;
    gzip)
      printf 'page fetch gzip, 32 MiB decoded (median of %d pairs): page %.0f ms, curl --compressed %.0f ms: time ratio %s\n' \
        "$RUNS" "$p" "$c" "$(stats "${time_ratios[@]}")" ;;
    small)
      printf 'page fetch 1 KiB x %d in a row (median of %d pairs): page %.2f ms, curl %.2f ms per request (new connection each): time ratio %s\n' \
        "$SMALL_COUNT" "$RUNS" "$p" "$c" "$(stats "${time_ratios[@]}")" ;;
  esac
done
