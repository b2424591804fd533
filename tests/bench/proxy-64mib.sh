#!/usr/bin/env bash
# A 64 MiB response from a local server through perform_zp_request and the reply serialisation,
# against curl fetching the same body from the same server in the same run; plain and TLS. Paired
# runs, the order alternating within each pair: medians, and the ratios' median and spread.
# Usage: tests/bench/proxy-64mib.sh <build folder>
set -euo pipefail
BUILD=${1:?usage: $0 <build folder>}
BENCH=$BUILD/tests/bench/proxy/proxy_bench
RUNS=${RUNS:-5}
BODY=67108864
command -v curl >/dev/null || { echo "curl is needed for the baseline" >&2; exit 1; }
[ -x "$BENCH" ] || { echo "$BENCH is not built" >&2; exit 1; }

. "$(dirname "$0")/support/served.sh"

# stats: "median (min–max)" of the numbers on stdin
stats() { sort -g | awk '{a[NR]=$1} END {
  m = (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2
  printf "%.2fx (%.2f–%.2f)", m, a[1], a[NR] }'; }
median() { sort -g | awk '{a[NR]=$1} END { print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2 }'; }

for kind in plain tls; do
  serve "$WORK/url" "$BENCH" serve "$kind" "$WORK/root.pem"
  URL=$(head -1 "$WORK/url")

  : >"$WORK/proxy" && : >"$WORK/curl"
  proxy_once() { "$BENCH" fetch "$URL" "$WORK/root.pem" >>"$WORK/proxy"; }
  curl_once() { curl -s -o /dev/null --cacert "$WORK/root.pem" -w '%{time_total}\n' "$URL" >>"$WORK/curl"; }
  for run in $(seq "$RUNS"); do
    if (( run % 2 )); then proxy_once; curl_once; else curl_once; proxy_once; fi
  done
  stop_serving

  proxy_time=$(cut -d' ' -f1 "$WORK/proxy" | median)
  curl_time=$(median <"$WORK/curl")
  time_ratios=$(paste -d' ' <(cut -d' ' -f1 "$WORK/proxy") "$WORK/curl" | awk '{ print $1 / $2 }' | stats)
  memory_ratios=$(cut -d' ' -f2 "$WORK/proxy" | awk -v b="$BODY" '{ print $1 / b }' | stats)
  printf '%-5s 64 MiB (median of %d pairs): proxy %.3f s (fetch + Base64 + JSON reply), curl %.3f s: time ratio %s (target <= 2x)\n' \
    "$kind" "$RUNS" "$proxy_time" "$curl_time" "$time_ratios"
  printf '%-5s peak memory = %s the body (target <= 4x)\n' "$kind" "$memory_ratios"
done
