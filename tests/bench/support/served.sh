# shellcheck shell=bash
# Sourced by a benchmark that fetches from a local server of its own, one that serves until its stdin
# closes: WORK, a scratch folder removed at the end (with the server stopped), and the two steps
# around each server.
WORK=$(mktemp -d)
SERVER_PID=
SERVER_OUT=
cleanup() {
  exec 3>&- 2>/dev/null || true
  [ -n "$SERVER_PID" ] && wait "$SERVER_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# serve <output file> <command...>: starts the server, its output into the file, and waits until it
# has printed something (its address or its figures), for up to 30 s.
serve() {
  SERVER_OUT=$1
  shift
  mkfifo "$WORK/in"
  "$@" <"$WORK/in" >"$SERVER_OUT" &
  SERVER_PID=$!
  exec 3>"$WORK/in"
  for _ in $(seq 300); do [ -s "$SERVER_OUT" ] && break; sleep 0.1; done
}

# stop_serving: closes the server's stdin, waits for it to end and removes its output file.
stop_serving() {
  exec 3>&-
  wait "$SERVER_PID" || true
  SERVER_PID=
  rm -f "$WORK/in" "$SERVER_OUT"
}
