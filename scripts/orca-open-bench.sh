#!/usr/bin/env bash
# How soon a screen reader speaks the editor once the user opens a save,
# against a plain modal dialog with the same controls opened the same way
# (bench/plain_dialog.cpp), both under one Orca in the same run: the space
# bar on the current entry of a list, until Orca speaks the first field
# (セーブ回数), then Esc; ROUNDS times each (5 when unset), in turns. Prints
# the medians and their ratio (goal: within 1.5x).
# Usage: orca-open-bench.sh [build folder]   (default build/test; needs
# app/rokan-bio2, tests/rokan-sample-card and bench/plain_dialog in it)
set -euo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$here/build/test}")
rounds=${ROUNDS:-5}
. "$here/scripts/xvfb-lib.sh"
. "$here/scripts/orca-lib.sh"

work=$(mktemp -d)
apps=()
wm=
cleanup() {
  local pid
  for pid in "${apps[@]}"; do kill "$pid" 2>/dev/null || true; done
  stop_orca
  [ -z "$wm" ] || kill "$wm" 2>/dev/null || true
  kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb
trap cleanup EXIT
start_openbox
wm=$WM_PID
start_orca "$work"
card="$work/SAMPLE.MCR"
"$build/tests/rokan-sample-card" "$card"
export ASAN_OPTIONS=detect_leaks=0

# The window of pid whose title matches $2.
window_of() {
  local w
  for _ in $(seq 100); do
    for w in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
      xdotool getwindowname "$w" 2>/dev/null | grep -Eq -- "$2" && { echo "$w"; return 0; }
    done
    sleep 0.1
  done
  return 1
}

# One opening: space, seconds until セーブ回数 is heard, then Esc.
open_once() {
  local mark at delay
  orca_settles 1
  mark=$(orca_mark)
  at=$(date +%s.%N)
  xdotool key space
  orca_waits_for "$mark" "セーブ回数" 15 || {
    echo "セーブ回数 not heard; Orca said:" >&2
    orca_said "$mark" | tail -n 5 >&2
    return 1
  }
  delay=$(orca_delay "$mark" "$at" "セーブ回数")
  xdotool key Escape
  echo "$delay"
}

"$build/app/rokan-bio2" >/dev/null 2>&1 &
apps+=($!)
program=$(window_of "$!" "^Rokan") || { echo "no main window" >&2; exit 1; }
orca_settles 2
xdotool type --delay 10 "$card"
orca_settles 2
mark=$(orca_mark)
xdotool key Return                       # scans
orca_waits_for "$mark" "セーブデータ 3件|レオン/05" 10 || { echo "the scan was not heard" >&2; exit 1; }
# Before Qt 6.8 the list takes the focus; from 6.8 on the count is announced
# and the focus stays in the path field, three Tabs before the list.
if ! orca_said "$mark" | grep -q "レオン/05"; then
  mark=$(orca_mark)
  xdotool key --delay 80 Tab Tab Tab
  orca_waits_for "$mark" "レオン/05" 10 || { echo "the save list was not heard" >&2; exit 1; }
fi
"$build/bench/plain_dialog" >/dev/null 2>&1 &
apps+=($!)
plain=$(window_of "$!" "^plain$") || { echo "no plain window" >&2; exit 1; }

editor_times=()
plain_times=()
for ((round = 1; round <= rounds; round++)); do
  xdotool windowactivate --sync "$program"
  orca_settles 1
  editor_times+=("$(open_once)")
  xdotool windowactivate --sync "$plain"
  orca_settles 1
  plain_times+=("$(open_once)")
  echo "round $round: editor ${editor_times[-1]} s, plain dialog ${plain_times[-1]} s"
done
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
e=$(median "${editor_times[@]}")
p=$(median "${plain_times[@]}")
awk -v e="$e" -v p="$p" 'BEGIN { printf "editor opened to first field heard: %.2f s, plain dialog: %.2f s, ratio %.2fx (goal within 1.5x)\n", e, p, e / p }'
