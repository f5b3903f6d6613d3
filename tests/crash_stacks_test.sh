#!/usr/bin/env bash
# The crash handler of test builds keeps every thread's stack, read by gdb,
# and says where: for the program killed by SIGSEGV while it runs, and for
# a worker thread that reads through a null pointer or (with the
# sanitizers) memory already freed. Each process still ends as the crash
# would have ended it.
# Usage: crash_stacks_test.sh PROGRAM CRASH_DEMO
set -euo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
program=$1
demo=$2
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/xvfb-lib.sh"
work=$(mktemp -d)
app=
cleanup() {
  [ -z "$app" ] || kill -KILL "$app" 2>/dev/null || true
  kill "${XVFB_PID:-}" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb
trap cleanup EXIT
export ROKAN_CRASH_STACKS_DIR=$work/stacks
mkdir -p "$ROKAN_CRASH_STACKS_DIR"
export ASAN_OPTIONS=detect_leaks=0
failed=0
fail() { echo "FAIL ($1): $2" >&2; failed=1; }

# check NAME STDERR_FILE STATUS WANT_STATUS PATTERN...: the handler's line
# names a file; the file holds the stacks of least_threads threads or more,
# and each pattern.
check() {
  local name=$1 err=$2 status=$3 want=$4
  shift 4
  local file
  file=$(sed -n 's/^crash: .*; the stack of every thread: //p' "$err" | head -n1)
  if [ "$status" != "$want" ]; then
    fail "$name" "ended with status $status, not $want"
  fi
  if [ -z "$file" ] || [ ! -s "$file" ]; then
    fail "$name" "no stack file named on its standard error:"
    sed 's/^/  | /' "$err" >&2
    return
  fi
  case $file in "$ROKAN_CRASH_STACKS_DIR"/*) ;; *) fail "$name" "stacks written outside the folder asked for: $file" ;; esac
  local threads
  threads=$(grep -c '^Thread [0-9]* (' "$file" || true)
  [ "$threads" -ge "$least_threads" ] || fail "$name" "$threads thread stacks in $file, not $least_threads or more"
  for pattern in "$@"; do
    grep -q -- "$pattern" "$file" || fail "$name" "nothing matching /$pattern/ in $file"
  done
  [ "$failed" = 0 ] && echo "[ kept     ] $name: $threads threads in $(basename "$file")"
  return 0
}

# The program on an X display (its threads: the window's and X's events),
# waiting in its event loop, killed by SIGSEGV.
QT_QPA_PLATFORM=xcb "$program" 2>"$work/program.err" &
app=$!
# Once its window is up the program waits in its event loop: its CPU time
# stands still for half a second.
cpu_time() { awk '{ print $14 + $15 }' /proc/"$app"/stat 2>/dev/null || echo gone; }
last=$(cpu_time)
still=0
for _ in $(seq 300); do
  sleep 0.1
  now=$(cpu_time)
  if [ "$now" = "$last" ]; then still=$((still + 1)); else still=0; fi
  last=$now
  [ "$still" -ge 5 ] && break
done
[ -d /proc/"$app" ] || { echo "FAIL: the program ended before it was killed" >&2; exit 1; }
least_threads=$(ls /proc/"$app"/task | wc -l)
kill -SEGV "$app"
status=0
wait "$app" || status=$?
app=
# Killed by the signal (128 + 11), or ended by the sanitizer's report (1).
want=139
grep -q 'AddressSanitizer\|runtime error:' "$work/program.err" && want=1
check "program killed by SIGSEGV" "$work/program.err" "$status" "$want" \
  'QCoreApplication::exec\|QEventLoop::exec' 'in main '

# A worker thread's fault while the main thread waits for it: both stacks.
least_threads=2
status=0
"$demo" fault 2>"$work/fault.err" || status=$?
want=139
grep -q 'AddressSanitizer\|runtime error:' "$work/fault.err" && want=1
check "null pointer read in a worker thread" "$work/fault.err" "$status" "$want" \
  'readThroughNull' 'waitForWorker'

# A sanitizer's report, where the demo is built with one.
status=0
"$demo" sanitizer 2>"$work/sanitizer.err" || status=$?
if grep -q 'heap-use-after-free' "$work/sanitizer.err"; then
  check "sanitizer report" "$work/sanitizer.err" "$status" 1 'readFreed' 'waitForWorker'
else
  echo "[ skipped  ] sanitizer report: the demo is built without the sanitizers"
fi
exit "$failed"
