#!/usr/bin/env bash
# Builds the benchmarks optimised (no sanitizers) and runs them; each prints
# its ratios against a baseline measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh bench
build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DROKAN_BUILD_TESTS=OFF \
  -DROKAN_BUILD_BENCH=ON >/dev/null
cmake --build "$build"
# The window benchmarks need a display: a private Xvfb when there is none.
if [ -z "${DISPLAY:-}" ]; then
  . scripts/xvfb-lib.sh
  start_xvfb
fi
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_color=false "$@"
done
