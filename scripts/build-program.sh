#!/usr/bin/env bash
# Sets up and builds the program and the sample card maker (Release) into
# build/run; shared by the run command and the screenshots.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh run
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DROKAN_BUILD_TESTS=OFF -DROKAN_BUILD_BENCH=OFF >/dev/null
cmake --build build/run --target rokan-bio2 rokan-sample-card
