#!/bin/sh
# Runs the e2e build of the shell in the background while a driver script acts on the display as a
# user would; then prints what the shell printed. Used by the window's end-to-end tests and its
# drop benchmark.
#   drive-window.sh DRIVER    with QUILVO_TEST_ROOT (a scratch folder), QUILVO_TEST_SHELL (the e2e
#                             build), QUILVO_DRAG_SOURCE (drag_source) in the environment
# The driver is sourced, with these helpers:
#   wait_for TEXT [N]  waits until the shell has printed N lines (default 1) holding TEXT
#   drag KIND ARGS...  starts drag_source KIND ARGS... in the top left corner, drags from it onto
#                      the collector's page, holds it there and drops (the time of letting go, in ms
#                      since 1970, is then in $root/released)
#   drag_away KIND ARGS...  the same, but takes it back off the window and lets go over the source
#   web_processes      the PIDs of the shell's web processes
#   shot NAME          a screenshot into $QUILVO_E2E_SHOTS, when that is set (to look at)
# $shell is the shell's PID. The run ends once the shell has printed its page script's result.
root=$QUILVO_TEST_ROOT
out=$root/shell.out
QUILVO_E2E_STAY=1 "$QUILVO_TEST_SHELL" > "$out" 2> "$root/shell.err" &
shell=$!

wait_for() {
  i=0
  while [ "$(grep -c -- "$1" "$out")" -lt "${2:-1}" ]; do
    i=$((i + 1)); [ $i -gt 900 ] && return 1; sleep 0.1
  done
}

drag() { drag_and_release over-page "$@"; }
drag_away() { drag_and_release over-source "$@"; }
drag_and_release() {
  where=$1; shift
  "$QUILVO_DRAG_SOURCE" "$@" > "$root/source.out" &
  source=$!
  i=0; until grep -q READY "$root/source.out"; do i=$((i + 1)); [ $i -gt 300 ] && break; sleep 0.1; done
  # A press that comes before the source window takes input starts no drag: press again.
  for attempt in 1 2 3 4 5; do
    sleep 0.5
    xdotool mousemove 80 60 mousedown 1
    for p in "90 70" "110 90" "200 200"; do xdotool mousemove $p; sleep 0.3; done
    i=0; until grep -q BEGIN "$root/source.out"; do i=$((i + 1)); [ $i -gt 20 ] && break; sleep 0.1; done
    grep -q BEGIN "$root/source.out" && break
    xdotool mouseup 1
  done
  for p in "400 300" "600 400" "700 450" "710 460"; do xdotool mousemove $p; sleep 0.3; done
  sleep 1
  shot "hold-$1"
  if [ "$where" = over-source ]; then
    for p in "700 450" "400 300" "200 200" "90 70" "80 60"; do xdotool mousemove $p; sleep 0.3; done
  fi
  date +%s%3N > "$root/released"
  xdotool mouseup 1
  i=0; while kill -0 $source 2> /dev/null; do i=$((i + 1)); [ $i -gt 100 ] && kill $source; sleep 0.1; done
  wait $source
}

descendants() { for child in $(ps -o pid= --ppid "$1"); do echo $child; descendants $child; done; }
web_processes() { for p in $(descendants $shell); do grep -qa WebKitWebProcess /proc/$p/cmdline 2> /dev/null && echo $p; done; }
shot() { [ -z "$QUILVO_E2E_SHOTS" ] || import -window root "$QUILVO_E2E_SHOTS/$1.png"; }

wait_for E2E-WINDOW
. "$1"
wait_for E2E-RESULT
kill $shell; wait $shell
cat "$out"
