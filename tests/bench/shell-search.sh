#!/usr/bin/env bash
# Benchmark of the receipts page in the real window (WebKitGTK under Xvfb): the same measurement as
# web-search.mjs, run by the shell's end-to-end build in the collector's page with a seeded state.
# Usage: bash tests/bench/shell-search.sh <build folder>     (runs itself on a virtual display)
set -euo pipefail
. "$(dirname "$0")/support/on-display.sh" "${1:-build}" quilvo-accounting-e2e
exec node "$ROOT/tests/bench/shell/search-run.mjs" "$BUILD/tests/e2e/quilvo-accounting-e2e"
