# shellcheck shell=bash
# Sourced first by a benchmark of the real window, with its build folder and the targets it runs:
# builds those, then runs the benchmark again on a virtual display (tests/e2e/with-xvfb.sh); there it
# sets BUILD (the build folder's full path) and ROOT (the repository) and lets the benchmark go on.
#   . "$(dirname "$0")/support/on-display.sh" "${1:-build}" quilvo-accounting-e2e [more targets]
BUILD=$(realpath "$1")
shift
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
if [ -z "${QUILVO_BENCH_DISPLAY:-}" ]; then
  cmake --build "$BUILD" --target "$@" >/dev/null
  QUILVO_BENCH_DISPLAY=1 exec "$ROOT/tests/e2e/with-xvfb.sh" bash "$0" "$BUILD"
fi
