#!/usr/bin/env bash
# Opens and closes the editor many times in one process, with the program
# running as a native Wayland client of weston while the machine is kept
# busy, to find out whether (and how often) it dies on the way. Each run
# starts the program once, scans a sample card and then drives CYCLES
# openings of its first save, closing the editor in turn with 保存 (after a
# new save count), キャンセル and Esc, with real input through weston.
#
# Usage: wayland-stress.sh PROGRAM CARD_MAKER [RUNS] [CYCLES] [BUSY]
#   RUNS    program starts (default 3), CYCLES openings each (default 200),
#   BUSY    processes spinning beside it (default: one per core).
# STRESS_PAUSE sets the seconds between the input events of a cycle (0.35).
# Prints one line per run and a summary; a run whose program ended before
# its cycles were done keeps its folder (printed): the program's standard
# error with its record of the protocol (WAYLAND_DEBUG=1) and any sanitizer
# report, and its core file where the kernel wrote one. Exits 1 when any run
# ended early.
set -euo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
program=$(realpath "$1")
make_card=$(realpath "$2")
runs=${3:-3}
cycles=${4:-200}
busy=${5:-$(nproc)}
# Seconds between the input events of a cycle.
pause=${STRESS_PAUSE:-0.35}
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/xvfb-lib.sh"
. "$here/scripts/weston-lib.sh"

keep=$(mktemp -d /tmp/rokan-wayland-stress.XXXXXX)
app=
spinners=()
cleanup() {
  [ -z "$app" ] || kill "$app" 2>/dev/null || true
  [ -z "$app" ] || wait "$app" 2>/dev/null || true
  for pid in "${spinners[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${spinners[@]}"; do wait "$pid" 2>/dev/null || true; done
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

# Places in the design's pixels (the program runs at layout scale 1 under
# C.UTF-8). The kiosk shell centres each window on the 1024 x 768 output.
click_at() {  # window width, height, x, y
  xdotool mousemove --window "$WESTON_WINDOW" $(((1024 - $1) / 2 + $3)) $(((768 - $2) / 2 + $4)) click 1
}

failed=0
total=0
for run in $(seq "$runs"); do
  dir="$keep/run-$run"
  mkdir -p "$dir"
  card="$dir/card.mcr"
  "$make_card" "$card" >/dev/null
  log="$dir/stderr.log"
  (
    cd "$dir"
    ulimit -c unlimited
    WAYLAND_DEBUG=1 QT_WAYLAND_DISABLE_WINDOWDECORATION=1 \
      ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0} wayland_client "$program" 2>"$log"
  ) &
  app=$!
  if ! main_size=$(wayland_window "$log" "^Rokan バイオハザード２ v1\.5$"); then
    echo "run $run: no main window" >&2
    exit 1
  fi
  read -r mw mh <<<"$main_size"
  sleep 0.3
  click_at "$mw" "$mh" 115 9                 # the path field
  xdotool type --delay 5 "$card"
  click_at "$mw" "$mh" 228 35                # 再検査
  sleep 0.5
  click_at "$mw" "$mh" 50 28                 # the first save
  if ! editor_size=$(wayland_window "$log" "^レオン/" focused); then
    echo "run $run: no editor opened" >&2
    exit 1
  fi
  read -r ew eh <<<"$editor_size"
  grown=$((ew - 460))
  xdotool key Escape
  sleep 0.5
  done_cycles=0
  status=
  for i in $(seq "$cycles"); do
    click_at "$mw" "$mh" 50 28               # opens the first save
    sleep "$pause"
    case $((i % 3)) in
      0)
        xdotool key ctrl+a                   # the save count field has the focus
        xdotool type --delay 5 "$((i % 90 + 10))"
        click_at "$ew" "$eh" $((345 + grown)) 240   # 保存
        ;;
      1) click_at "$ew" "$eh" $((410 + grown)) 240 ;;  # キャンセル
      2) xdotool key Escape ;;
    esac
    sleep "$pause"
    if ! kill -0 "$app" 2>/dev/null; then
      status=0
      wait "$app" || status=$?
      app=
      break
    fi
    done_cycles=$i
  done
  total=$((total + done_cycles))
  shown=$(grep -c 'set_title("レオン/' "$log" || true)
  if [ -n "$status" ]; then
    failed=$((failed + 1))
    echo "run $run: the program ended with status $status after $done_cycles cycles" \
         "($shown editor captions set); kept in $dir"
    grep -Ev '^\[ *[0-9]+\.[0-9]+\] ' "$log" | tail -n 40 | sed 's/^/  | /'
  else
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
    app=
    echo "run $run: $done_cycles cycles ($shown editor captions set), no abort"
    rm -rf "$dir"
  fi
done
echo "summary: $runs runs, $total cycles, $failed runs ended early, $busy busy processes beside them"
[ "$failed" = 0 ] || { echo "kept: $keep"; exit 1; }
rm -rf "$keep"
