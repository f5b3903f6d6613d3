#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# warnings as errors, and runs the whole test suite. Incremental on reruns.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh test

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DROKAN_SANITIZE=ON -DROKAN_WERROR=ON -DROKAN_BUILD_BENCH=ON -DROKAN_CRASH_STACKS=ON >/dev/null
cmake --build "$build"
# A program of this build that crashes writes every thread's stack here
# (tests/crash_stacks.cpp); each one found is printed after the tests. The
# crash test makes its crashes on purpose in a folder of its own.
export ROKAN_CRASH_STACKS_DIR=$PWD/$build/crash-stacks
rm -rf "$ROKAN_CRASH_STACKS_DIR"
mkdir -p "$ROKAN_CRASH_STACKS_DIR"
status=0
ctest --test-dir "$build" --output-on-failure -j2 || status=$?
for stacks in "$ROKAN_CRASH_STACKS_DIR"/crash-*.txt; do
  [ -e "$stacks" ] || continue
  echo "=== a crash during the tests; every thread's stack, kept in $stacks:"
  cat "$stacks"
done
[ "$status" = 0 ] || exit "$status"
# What each desktop setting of the text-fit test gave the windows on this
# release: scale, window sizes, the window colour its theme set.
grep -h ' TEXTFIT ' "$build/Testing/Temporary/LastTest.log" || true

# The installable package: built, validated, installed into a throw-away
# root and started.
bash scripts/package.sh

# A bounded fuzzing pass (clang, libFuzzer, ASan + UBSan): about a minute
# per target. scripts/fuzz.sh with a larger number runs longer.
bash scripts/fuzz.sh 60
