#!/usr/bin/env bash
# Benchmark of the receipts page in the real window (WebKitGTK under Xvfb): the same measurement as
# web-search.mjs, run by the shell's end-to-end build in the collector's page with a seeded state.
# Usage: bash tests/bench/shell-search.sh <build folder>     (runs itself on a virtual display)
set -euo pipefail
BUILD=$(realpath "${1:-build}")
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${QUILVO_BENCH_DISPLAY:-}" ]; then
  cmake --build "$BUILD" --target quilvo-accounting-e2e >/dev/null
  QUILVO_BENCH_DISPLAY=1 exec "$ROOT/tests/e2e/with-xvfb.sh" bash "$0" "$BUILD"
fi
exec node "$ROOT/tests/bench/shell/search-run.mjs" "$BUILD/tests/e2e/quilvo-accounting-e2e"
