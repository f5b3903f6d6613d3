#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each for a
# bounded time. Usage: fuzz.sh [seconds-per-target]   (default 60)
#
# Every input in fuzz/regressions/<target>/ is replayed first. Then each
# target fuzzes with fuzz/corpus/<target>/ as read-only seeds; the inputs it
# finds go to build/fuzz/corpus-<target>/ and are kept across runs, crashing
# inputs to build/fuzz/artifacts/. Exits non-zero when any target crashes.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
case "$seconds" in
  ''|*[!0-9]*) echo "usage: $0 [seconds-per-target]" >&2; exit 2 ;;
esac
scripts/setup-deps.sh test

build=build/fuzz
targets=(scanner editor number_text)

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DROKAN_BUILD_FUZZ=ON -DROKAN_SANITIZE=ON -DROKAN_BUILD_UI=OFF \
  -DROKAN_BUILD_TESTS=OFF -DROKAN_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j2 --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
artifacts="$build/artifacts/"
mkdir -p "$artifacts"

# The targets run side by side, each for its own seconds; a target's
# outcome is its exit status.
fuzz_one() {
  local t=$1 bin log regressions work rc runs
  bin="$build/fuzz/fuzz_$t"
  log="$build/fuzz-$t.log"

  regressions=(fuzz/regressions/"$t"/*)
  if [ -e "${regressions[0]}" ]; then
    if "$bin" "${regressions[@]}" >"$log.replay" 2>&1; then
      echo "fuzz_$t: ${#regressions[@]} regression input(s) pass"
    else
      echo "fuzz_$t: a regression input fails again:" >&2
      tail -n 30 "$log.replay" >&2
      return 1
    fi
  fi

  work="$build/corpus-$t"
  mkdir -p "$work"
  rc=0
  "$bin" "$work" "fuzz/corpus/$t" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$artifacts" -timeout=10 -rss_limit_mb=1024 >"$log" 2>&1 || rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ "$rc" -eq 0 ]; then
    echo "fuzz_$t: ${runs:-?} executions in ${seconds}s, nothing found"
  else
    echo "fuzz_$t: FOUND A FAULT after ${runs:-?} executions (exit $rc); log: $log" >&2
    grep -E 'ERROR|SUMMARY|runtime error|_fuzz: |Test unit written' "$log" | head -n 20 >&2 || true
    return 1
  fi
}

pids=()
for t in "${targets[@]}"; do
  fuzz_one "$t" &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
exit "$status"
