#!/usr/bin/env bash
# Goes through every window the program shows, many times in one process,
# with the program running as a native Wayland client of weston while the
# machine is kept busy, to find out whether (and how often) it dies on the
# way. Each run starts the program once and drives CYCLES rounds with real
# input through weston; a round shows and closes, in turn:
#   - the not-found message box (a blank card scanned), closed with Return
#     or Esc;
#   - the scan's progress dialog, stopped with its 中止 button (Space: the
#     button holds the keyboard) or Esc, and the message box that says the
#     scan was stopped. The card is a sparse file of 4 GiB with nothing in
#     it, and for that scan strace holds each of the program's reads of it
#     for 20 ms, as a slow disk or network share would (a read of a hole is
#     served from memory at a speed that varies tenfold with the machine's
#     state, often faster than the second the dialog waits for). strace is
#     attached for that step alone: the program's own reading of its stacks
#     at a crash needs gdb to attach, which a traced process refuses (the
#     stacks are then read from the core file);
#   - the file dialog ("..."), closed with Esc;
#   - the editor on the sample card's first save, closed with 保存 (after a
#     new save count), キャンセル or Esc, in turn;
#   - the editor again, its 保存 failing (the card renamed away, or, every
#     third round, held locked by another process for longer than the
#     save's lock wait), and the failure's message box, which closes the
#     editor with it, closed with Return or Esc.
# A window is closed a moment after it is shown, the moment varying from
# one window to the next (0 to twice STRESS_PAUSE), so that the closes fall
# at every point of the window's painting and of the compositor's answers.
#
# Usage: wayland-stress.sh PROGRAM CARD_MAKER [RUNS] [CYCLES] [BUSY]
#   RUNS    program starts (default 3), CYCLES rounds each (default 200),
#   BUSY    processes spinning beside it (default: one per core).
# STRESS_PAUSE sets the mean seconds between a window showing and its
# close, and between the input events of a round (0.35). STRESS_KEEP_ALL=1
# keeps every run's folder, also of runs that went well.
# Prints one line per run and a summary; a run whose program ended (or
# stopped answering: a window that did not come or did not go in 10 s)
# before its rounds were done keeps its folder (printed): the program's
# standard error with its record of the protocol (WAYLAND_DEBUG=1) and any
# sanitizer report, the protocol's last lines apart, weston's log, the
# stack of every thread where the program was built with ROKAN_CRASH_STACKS
# (its path is printed), and its core file where the kernel wrote one,
# with the stacks gdb reads from it.
# Exits 1 when any run ended early.
set -euo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
program=$(realpath "$1")
make_card=$(realpath "$2")
runs=${3:-3}
cycles=${4:-200}
busy=${5:-$(nproc)}
pause=${STRESS_PAUSE:-0.35}
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/xvfb-lib.sh"
. "$here/scripts/weston-lib.sh"

keep=$(mktemp -d /tmp/rokan-wayland-stress.XXXXXX)
app=       # the shell that runs the program, ending with the program's status
pid=       # the program itself
holder=
tracer=
spinners=()
# Ends the program: asked first (SIGTERM, which it answers by quitting),
# then killed if it has not gone in 5 s.
stop_program() {
  [ -n "$app" ] || return 0
  [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
  done
  [ -z "$pid" ] || kill -KILL "$pid" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  app=
  pid=
}
# Holds each of the program's reads of file $1 for 20 ms (strace, attached
# to every thread of the program, and to the threads they start) until
# reads_as_they_come; returns once strace is attached.
slow_reads_of() {
  strace -qq -f -p "$pid" -P "$1" -e trace=pread64 -e inject=pread64:delay_enter=20000 \
    -o /dev/null 2>/dev/null &
  tracer=$!
  for _ in $(seq 100); do
    [ "$(awk '/^TracerPid:/ { print $2 }' "/proc/$pid/status" 2>/dev/null)" = "$tracer" ] && return 0
    sleep 0.05
  done
  return 1
}
reads_as_they_come() {
  [ -z "$tracer" ] || kill "$tracer" 2>/dev/null || true
  [ -z "$tracer" ] || wait "$tracer" 2>/dev/null || true
  tracer=
}

cleanup() {
  reads_as_they_come
  [ -z "$holder" ] || kill "$holder" 2>/dev/null || true
  [ -z "$holder" ] || wait "$holder" 2>/dev/null || true
  stop_program
  for spinner in "${spinners[@]}"; do kill "$spinner" 2>/dev/null || true; done
  for spinner in "${spinners[@]}"; do wait "$spinner" 2>/dev/null || true; done
  stop_weston
  kill "$XVFB_PID" 2>/dev/null || true
}
trap cleanup EXIT
start_xvfb
trap cleanup EXIT
start_weston kiosk-shell.so 1024 768
xdotool windowfocus --sync "$WESTON_WINDOW"
for _ in $(seq "$busy"); do
  bash -c 'while :; do :; done' &
  spinners+=($!)
done
started=$(date +%s)

# A pause of 0 to twice STRESS_PAUSE seconds.
jitter() {
  sleep "$(awk -v p="$pause" -v r="$RANDOM" 'BEGIN { printf "%.3f", p * 2 * r / 32767 }')"
}

# The windows are read from the program's record of the protocol, from the
# byte where the current step began (mark): every window a step waits for
# is made (its shell surface, title and first buffer) after that byte, and
# reading the record from there keeps each look short however long the run
# has been going. The main window was made before: it is never listed.
log=
recent=
mark=0
set_mark() { mark=$(stat -c %s "$log"); }
windows_since_mark() {
  tail -c +$((mark + 1)) "$log" >"$recent"
  wayland_windows "$recent"
}
# Waits up to 10 s for a window made since the mark whose title matches the
# extended regular expression $1 and that holds the keyboard; prints its
# size, "WIDTH HEIGHT", as it was first shown. Fails when the program ended
# or the window did not come.
await_window() {
  local focus w h title
  for _ in $(seq 100); do
    kill -0 "$app" 2>/dev/null || return 1
    while read -r focus w h title; do
      [ "$focus" = 1 ] && [ "$w" -gt 0 ] && [ "$h" -gt 0 ] || continue
      if grep -Eq -- "$1" <<<"$title"; then
        echo "$w $h"
        return 0
      fi
    done < <(windows_since_mark)
    sleep 0.1
  done
  return 1
}
# Waits up to 10 s until no window made since the mark is left: only the
# main window stands; then until the program is idle.
await_main_alone() {
  for _ in $(seq 100); do
    kill -0 "$app" 2>/dev/null || return 1
    if [ -z "$(windows_since_mark)" ]; then
      await_idle
      return
    fi
    sleep 0.1
  done
  return 1
}
# Waits up to 10 s until the program has sent or been sent nothing for 0.3 s.
# A window closed is often followed by more work (the list scanned again
# after the editor closes), and input that comes meanwhile is dropped, as
# the program drops input while it reads or writes a file; a window
# painting, a busy cursor's next picture, are requests in the record.
await_idle() {
  local size before
  size=$(stat -c %s "$log")
  for _ in $(seq 33); do
    sleep 0.3
    kill -0 "$app" 2>/dev/null || return 1
    before=$size
    size=$(stat -c %s "$log")
    [ "$size" != "$before" ] || return 0
  done
  return 1
}

# Places in the design's pixels (the program runs at layout scale 1 under
# C.UTF-8). The kiosk shell centres each window on the 1024 x 768 output.
click_at() {  # window width, height, x, y
  xdotool mousemove --window "$WESTON_WINDOW" $(((1024 - $1) / 2 + $3)) $(((768 - $2) / 2 + $4)) click 1
}
mw=
mh=
scan() {  # the card's path typed into the path field, then 再検査
  click_at "$mw" "$mh" 115 9
  xdotool key ctrl+a
  xdotool type --delay 5 "$1"
  click_at "$mw" "$mh" 228 35
}
# Return or Esc, in turn.
dismiss_key() { if [ $(($1 % 2)) = 0 ]; then echo Return; else echo Escape; fi; }

# Holds the card locked (flock, as the program's own save takes it) from
# another process until it is stopped; returns once the lock is held.
hold_card() {
  (
    exec 9<"$1"
    flock -x 9
    exec sleep 600
  ) &
  holder=$!
  for _ in $(seq 100); do
    flock -x -n "$1" true 2>/dev/null || return 0
    sleep 0.05
  done
  return 1
}
let_card_go() {
  [ -z "$holder" ] || kill "$holder" 2>/dev/null || true
  [ -z "$holder" ] || wait "$holder" 2>/dev/null || true
  holder=
}

# One round, the i-th. Sets step to what it is doing; fails when a window
# did not come or did not go (or the program ended meanwhile).
step=
round() {
  local i=$1 size ew eh grown
  step="the not-found message box"
  set_mark
  scan "$blank"
  await_window "/BLANK\.MCR$" >/dev/null || return 1
  jitter
  xdotool key "$(dismiss_key "$i")"
  step="the not-found message box closing"
  await_main_alone || return 1

  step="the progress dialog"
  slow_reads_of "$big" || return 1
  set_mark
  scan "$big"
  await_window "^Rokan バイオハザード２$" >/dev/null || return 1
  jitter
  if [ $((i % 2)) = 0 ]; then xdotool key space; else xdotool key Escape; fi  # 中止, Esc
  step="the stopped scan's message box"
  await_window "/BIG\.MCR$" >/dev/null || return 1
  # The progress dialog went with the stop, not at the scan's end.
  [ "$(windows_since_mark | grep -c " Rokan バイオハザード２$" || true)" = 0 ] || return 1
  reads_as_they_come
  jitter
  xdotool key "$(dismiss_key "$i")"
  step="the stopped scan's message box closing"
  await_main_alone || return 1

  step="the file dialog"
  set_mark
  click_at "$mw" "$mh" 245 9                  # "..."
  await_window "^ファイルを開く$" >/dev/null || return 1
  jitter
  xdotool key Escape
  step="the file dialog closing"
  await_main_alone || return 1

  step="the editor"
  scan "$card"
  await_idle || return 1
  set_mark
  click_at "$mw" "$mh" 50 28                  # the first save
  size=$(await_window "^レオン/") || return 1
  read -r ew eh <<<"$size"
  grown=$((ew - 460))
  jitter
  case $((i % 3)) in
    0)
      xdotool key ctrl+a                      # the save count field has the focus
      xdotool type --delay 5 "$((i % 90 + 10))"
      click_at "$ew" "$eh" $((345 + grown)) 240   # 保存
      ;;
    1) click_at "$ew" "$eh" $((410 + grown)) 240 ;;  # キャンセル
    2) xdotool key Escape ;;
  esac
  step="the editor closing"
  await_main_alone || return 1

  step="the editor for a save that fails"
  sleep "$pause"
  set_mark
  click_at "$mw" "$mh" 50 28
  size=$(await_window "^レオン/") || return 1
  read -r ew eh <<<"$size"
  grown=$((ew - 460))
  # A count the card does not hold (the last 保存 wrote i % 90 + 10 at
  # most two rounds ago): a save that changes nothing opens no file.
  xdotool key ctrl+a
  xdotool type --delay 5 "$(((i + 45) % 90 + 10))"
  if [ $((i % 3)) = 0 ]; then
    step="the card held locked"
    hold_card "$card" || return 1
  else
    mv "$card" "$card.away"
  fi
  click_at "$ew" "$eh" $((345 + grown)) 240   # 保存
  step="the save's failure message box"
  # After the lock wait (3 s) where the card is held.
  await_window "^Rokan バイオハザード２$" >/dev/null || return 1
  let_card_go
  [ ! -e "$card.away" ] || mv "$card.away" "$card"
  jitter
  xdotool key "$(dismiss_key "$i")"
  step="the save's failure message box closing"
  await_main_alone || return 1
  step=
}

failed=0
total=0
started_runs=0
for run in $(seq "$runs"); do
  started_runs=$run
  dir="$keep/run-$run"
  mkdir -p "$dir"
  card="$dir/card.mcr"
  "$make_card" "$card" >/dev/null
  blank="$dir/BLANK.MCR"
  head -c 131072 /dev/zero >"$blank"
  big="$dir/BIG.MCR"
  truncate -s 4G "$big"
  log="$dir/stderr.log"
  recent="$dir/recent.log"
  (
    cd "$dir"
    ulimit -c unlimited
    WAYLAND_DEBUG=1 QT_WAYLAND_DISABLE_WINDOWDECORATION=1 ROKAN_CRASH_STACKS_DIR="$dir" \
      ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}:disable_coredump=0" \
      wayland_client "$program" 2>"$log"
  ) &
  app=$!
  # The shell above runs the program as its child.
  for _ in $(seq 100); do
    pid=$(ps -o pid= --ppid "$app" | tr -d ' ' || true)
    [ -n "$pid" ] && break
    sleep 0.05
  done
  if ! main_size=$(wayland_window "$log" "^Rokan バイオハザード２ v1\.5$"); then
    echo "run $run: no main window" >&2
    exit 1
  fi
  read -r mw mh <<<"$main_size"
  sleep 0.3
  done_cycles=0
  status=
  stuck=
  for i in $(seq "$cycles"); do
    if ! round "$i"; then
      # A program on its way out (a sanitizer writing its report, the
      # stacks being read) is given a moment to end.
      for _ in $(seq 30); do
        kill -0 "$app" 2>/dev/null || break
        sleep 0.1
      done
      if kill -0 "$app" 2>/dev/null; then
        stuck="$step"
      else
        status=0
        wait "$app" || status=$?
        app=
        pid=
      fi
      break
    fi
    done_cycles=$i
  done
  reads_as_they_come
  let_card_go
  [ ! -e "$card.away" ] || mv "$card.away" "$card"
  total=$((total + done_cycles))
  windows=$(grep -c -- '-> xdg_wm_base[@#][0-9]*\.get_xdg_surface(' "$log" || true)
  if [ -n "$status" ] || [ -n "$stuck" ]; then
    failed=$((failed + 1))
    if [ -n "$status" ]; then
      echo "run $run: the program ended with status $status after $done_cycles cycles," \
           "during $step ($windows windows shown); kept in $dir"
    else
      echo "run $run: no way on after $done_cycles cycles: $step did not happen in 10 s" \
           "($windows windows shown); kept in $dir"
      import -window root "$dir/screen.png" 2>/dev/null || true
      stop_program
    fi
    grep -E '^\[ *[0-9]+\.[0-9]+\] ' "$log" | tail -n 400 >"$dir/protocol-tail.log" || true
    { grep -Ev '^\[ *[0-9]+\.[0-9]+\] ' "$log" || true; } | tail -n 40 | sed 's/^/  | /'
    for stacks in "$dir"/crash-*.txt; do
      if [ -e "$stacks" ]; then echo "  the stack of every thread: $stacks"; fi
    done
    # Read from the core file as well: the program's own reading is missing
    # where gdb could not attach (strace was), or the build has none.
    for core in "$dir"/core*; do
      [ -e "$core" ] || continue
      if gdb -q -batch -ex "thread apply all bt" "$program" "$core" >"$dir/stacks-from-core.txt" 2>&1; then
        echo "  the stack of every thread, from the core file: $dir/stacks-from-core.txt"
      fi
    done
    echo "  the protocol's last 400 lines: $dir/protocol-tail.log"
    cp "$WESTON_RUNTIME/weston.log" "$dir/weston.log" 2>/dev/null || true
    rm -f "$recent" "$big"
    # The compositor serves every run: gone, it ends them all.
    if ! kill -0 "$WESTON_PID" 2>/dev/null; then
      echo "  weston has ended (its log: $dir/weston.log); no further runs"
      break
    fi
  else
    stop_program
    echo "run $run: $done_cycles cycles ($windows windows shown), no abort"
    [ -n "${STRESS_KEEP_ALL:-}" ] || rm -rf "$dir"
  fi
done
minutes=$((($(date +%s) - started + 30) / 60))
echo "summary: $started_runs runs, $total cycles, $failed runs ended early, $busy busy processes beside them," \
     "$minutes minutes"
[ "$failed" = 0 ] || { echo "kept: $keep"; exit 1; }
[ -n "${STRESS_KEEP_ALL:-}" ] && echo "kept: $keep" || rm -rf "$keep"
