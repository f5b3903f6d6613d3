#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# warnings as errors, and runs the whole test suite. Incremental on reruns.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh test

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DROKAN_SANITIZE=ON -DROKAN_WERROR=ON -DROKAN_BUILD_BENCH=ON >/dev/null
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j2
# What each desktop setting of the text-fit test gave the windows on this
# release: scale, window sizes, the window colour its theme set.
grep -h ' TEXTFIT ' "$build/Testing/Temporary/LastTest.log" || true

# The installable package: built, validated, installed into a throw-away
# root and started.
bash scripts/package.sh

# A bounded fuzzing pass (clang, libFuzzer, ASan + UBSan): about a minute
# per target. scripts/fuzz.sh with a larger number runs longer.
bash scripts/fuzz.sh 60
