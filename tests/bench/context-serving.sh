#!/usr/bin/env bash
# Serving the collector's document from the asset table against brotli's own decode of the entry.
# Usage: tests/bench/context-serving.sh <build folder>
set -euo pipefail
build=${1:?usage: $0 <build folder>}
bench="$build/tests/bench/context/context_serving_bench"
if [ ! -x "$bench" ]; then
  echo "not built: $bench" >&2
  exit 1
fi
"$bench"
