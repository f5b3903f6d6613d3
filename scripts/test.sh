#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# warnings as errors, and runs the whole test suite. Incremental on reruns.
set -euo pipefail
cd "$(dirname "$0")/.."
# Where the time goes: each step's wall time, printed at the end.
times=()
mark=$SECONDS
step_done() {
  times+=("$(printf '%-44s %4d s' "$1" $((SECONDS - mark)))")
  mark=$SECONDS
}
trap 'printf "time: %s\n" "${times[@]}"; printf "time: %-44s %4d s\n" "in all" "$SECONDS"' EXIT
scripts/setup-deps.sh test
step_done "packages"

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DROKAN_SANITIZE=ON -DROKAN_WERROR=ON -DROKAN_BUILD_BENCH=ON -DROKAN_CRASH_STACKS=ON >/dev/null
cmake --build "$build"
step_done "the sanitised build (program, tests, benchmarks)"
# A program of this build that crashes writes every thread's stack here
# (tests/crash_stacks.cpp); each one found is printed after the tests. The
# crash test makes its crashes on purpose in a folder of its own.
export ROKAN_CRASH_STACKS_DIR=$PWD/$build/crash-stacks
rm -rf "$ROKAN_CRASH_STACKS_DIR"
mkdir -p "$ROKAN_CRASH_STACKS_DIR"
status=0
ctest --test-dir "$build" --output-on-failure -j2 || status=$?
step_done "CTest"
# The ten longest tests.
awk '/^[0-9]+\/[0-9]+ Test: / { name = $3 } /^Test time = / { printf "%8.1f s  %s\n", $4, name }' \
  "$build/Testing/Temporary/LastTest.log" | sort -rn | head -n 10 | sed 's/^/longest: /'
for stacks in "$ROKAN_CRASH_STACKS_DIR"/crash-*.txt; do
  [ -e "$stacks" ] || continue
  echo "=== a crash during the tests; every thread's stack, kept in $stacks:"
  cat "$stacks"
done
[ "$status" = 0 ] || exit "$status"
# What each desktop setting of the text-fit test gave the windows on this
# release: scale, window sizes, the window colour its theme set.
grep -h ' TEXTFIT ' "$build/Testing/Temporary/LastTest.log" || true

# The installable package (built, validated, installed into a throw-away
# root and started) and a bounded fuzzing pass (clang, libFuzzer, ASan +
# UBSan: a minute per target; scripts/fuzz.sh with a larger number runs
# longer), side by side: each fuzzer runs for its fixed time, so the
# package's build beside them costs them executions, not time.
bash scripts/fuzz.sh 60 >"$build/fuzz-output.log" 2>&1 &
fuzzing=$!
trap 'kill "$fuzzing" 2>/dev/null || true; printf "time: %s\n" "${times[@]}"; printf "time: %-44s %4d s\n" "in all" "$SECONDS"' EXIT
packaged=0
bash scripts/package.sh || packaged=$?
step_done "the package (optimised build, lintian, installed and started)"
fuzzed=0
wait "$fuzzing" || fuzzed=$?
cat "$build/fuzz-output.log"
step_done "fuzzing after that (clang build, three targets)"
[ "$packaged" = 0 ] || { echo "the package check failed" >&2; exit 1; }
[ "$fuzzed" = 0 ] || { echo "fuzzing failed" >&2; exit 1; }
