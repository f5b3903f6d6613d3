#!/usr/bin/env bash
# What an assistive tool can reach, in every state of the program: the real
# program on a private Xvfb with openbox, its D-Bus session and accessibility
# bus, driven through AT-SPI and real input events by tests/atspi_reach.py.
# In each state (no card, saves listed, the editor open, the editor closed
# by 保存, キャンセル and Esc, a message standing, a scan running, a save
# running) every object of every window the program has, shown or hidden,
# gets every action, every text change and every selection; then random
# sequences of the same. It holds when the program lives on without a
# sanitizer report, the card's bytes change only by 保存 on the open editor
# and then exactly as its values say, and no window shows that the state
# does not call for.
# Usage: atspi_reach_test.sh <program> <sample card maker>
# ATSPI_REACH_SEED=<n> repeats a run's random sequences (each run prints the
# seed it used); ATSPI_REACH_STEPS=<n> sets how many random steps follow the
# sweeps (100 unless set: the test's bounded run); ATSPI_REACH_FULL=1 gives
# every row of every list and drop-down list each selection, not only the
# first, the last, one past each end and a few between; ATSPI_REACH_TRACE=<file>
# keeps the log of every step taken.
set -euo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
# No compiled copy of the driver is left in the source tree.
export PYTHONDONTWRITEBYTECODE=1
program=$(realpath "$1")
make_card=$(realpath "$2")
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/xvfb-lib.sh"
. "$here/scripts/orca-lib.sh"   # the accessibility bus

for tool in Xvfb openbox xdotool dbus-daemon /usr/libexec/at-spi-bus-launcher /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/setup-deps.sh test)" >&2; exit 1; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null ||
  { echo "missing: pyatspi for /usr/bin/python3 (python3-pyatspi)" >&2; exit 1; }

work=$(mktemp -d)
app=
wm=
# Every process started here, by its id: the program, openbox, the
# accessibility bus with what it started, the session bus, Xvfb.
cleanup() {
  [ -z "$app" ] || { kill "$app" 2>/dev/null || true; wait "$app" 2>/dev/null || true; }
  [ -z "$wm" ] || kill "$wm" 2>/dev/null || true
  stop_orca
  kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb
trap cleanup EXIT
start_openbox
wm=$WM_PID

# A session bus and on it the accessibility bus, in a home of their own.
start_accessibility_bus "$work" || exit 1

# The sample card (three saves, the first at 8192) and a blank card of the
# same size, whose scan ends in the not-found message; a large sparse card
# with no save for a scan that runs long enough to be reached meanwhile.
"$make_card" "$work/SAMPLE.MCR"
head -c 131072 /dev/zero >"$work/BLANK.MCR"
truncate -s 3G "$work/LARGE.MCR"

QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0} \
  "$program" >"$work/app.out" 2>"$work/app.err" &
app=$!

set +e
/usr/bin/python3 "$here/tests/atspi_reach.py" --pid "$app" --stderr "$work/app.err" \
  --card "$work/SAMPLE.MCR" --blank "$work/BLANK.MCR" --large "$work/LARGE.MCR"
status=$?
set -e
if [ "$status" -ne 0 ]; then
  echo "--- the program's error output, last 60 lines:" >&2
  tail -n 60 "$work/app.err" >&2
fi
exit "$status"
