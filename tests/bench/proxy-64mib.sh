#!/usr/bin/env bash
# A 64 MiB response from a local server through perform_zp_request and the reply serialisation,
# against curl fetching the same body from the same server in the same run; plain and TLS.
# Usage: tests/bench/proxy-64mib.sh <build folder>
set -euo pipefail
BUILD=${1:?usage: $0 <build folder>}
BENCH=$BUILD/tests/bench/proxy/proxy_bench
RUNS=${RUNS:-5}
BODY=67108864
command -v curl >/dev/null || { echo "curl is needed for the baseline" >&2; exit 1; }
[ -x "$BENCH" ] || { echo "$BENCH is not built" >&2; exit 1; }

WORK=$(mktemp -d)
SERVER_PID=
cleanup() {
  exec 3>&- 2>/dev/null || true
  [ -n "$SERVER_PID" ] && wait "$SERVER_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

best() { sort -g | head -1; }

for kind in plain tls; do
  mkfifo "$WORK/in"
  "$BENCH" serve "$kind" "$WORK/root.pem" <"$WORK/in" >"$WORK/url" &
  SERVER_PID=$!
  exec 3>"$WORK/in"
  for _ in $(seq 50); do [ -s "$WORK/url" ] && break; sleep 0.1; done
  URL=$(head -1 "$WORK/url")

  : >"$WORK/proxy" && : >"$WORK/curl"
  for _ in $(seq "$RUNS"); do
    "$BENCH" fetch "$URL" "$WORK/root.pem" >>"$WORK/proxy"
    curl -s -o /dev/null --cacert "$WORK/root.pem" -w '%{time_total}\n' "$URL" >>"$WORK/curl"
  done
  exec 3>&-
  wait "$SERVER_PID" || true
  SERVER_PID=
  rm -f "$WORK/in" "$WORK/url"

  proxy_time=$(cut -d' ' -f1 "$WORK/proxy" | best)
  peak=$(cut -d' ' -f2 "$WORK/proxy" | sort -g | tail -1)
  curl_time=$(best <"$WORK/curl")
  awk -v k="$kind" -v p="$proxy_time" -v c="$curl_time" -v m="$peak" -v b="$BODY" 'BEGIN {
    printf "%-5s 64 MiB: proxy %.3f s (fetch + Base64 + JSON reply), curl %.3f s: time ratio %.2fx (target <= 2x)\n", k, p, c, p / c
    printf "%-5s peak memory %.1f MiB = %.2fx the body (target <= 4x)\n", k, m / 1048576, m / b
  }'
done
