#!/usr/bin/env bash
# End to end with a real X server and real input events, twice: on a bare
# server at scale 1, and under a window manager (openbox) at scale 2. Each
# pass opens the sample card through the file dialog, edits box slot 3 and
# the save count of the first save, saves and checks the file's bytes; then
# checks that closing the editor (保存, キャンセル, Esc, the close box) leaves
# the main window alone with no editor coming back, that Tab into the list
# opens nothing, that the wheel over closed choosers changes no byte, and
# that message boxes stand centred over their window.
# Usage: e2e_test.sh <program> <sample card maker>
set -euo pipefail
program=$1
make_card=$2
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/xvfb-lib.sh"

work=$(mktemp -d)
app=
wm=
cleanup() {
  [ -z "$app" ] || kill "$app" 2>/dev/null || true
  [ -z "$wm" ] || kill "$wm" 2>/dev/null || true
  kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb
trap cleanup EXIT
start=8192                           # the first save: block 1 of the card
blank="$work/BLANK.MCR"              # a card without saves
head -c 131072 /dev/zero >"$blank"
broken="$work/BROKEN.MCR"            # the first save with costume 16: cannot be opened
"$make_card" "$broken"
printf '\x10' | dd of="$broken" bs=1 seek=$((start + 522)) conv=notrunc status=none

pass=
fail() {
  echo "FAIL ($pass): $*" >&2
  [ -z "${E2E_SHOT:-}" ] || import -window root "$E2E_SHOT"
  exit 1
}
byte() { od -An -tu1 -j "$1" -N1 "$card" | tr -d ' '; }
# The program's windows on screen, one id a line.
windows() { xdotool search --onlyvisible --pid "$app" 2>/dev/null | sort || true; }
# The id of the program's window whose title matches the extended regular
# expression $1, waiting up to 10 s. Titles are read from _NET_WM_NAME:
# xdotool's own name search reads WM_NAME, which Qt leaves empty for
# titles that do not convert (fullwidth letters, a message box's title).
app_window() {
  local w
  for _ in $(seq 100); do
    for w in $(windows); do
      if xdotool getwindowname "$w" 2>/dev/null | grep -Eq -- "$1"; then
        echo "$w"
        return 0
      fi
    done
    sleep 0.1
  done
  return 1
}
# x y width height of a window's client area on the screen, in device pixels.
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
                           /Width:/ {w = $2} /Height:/ {h = $2} END {print x, y, w, h}'
}
# Fails unless the message box titled $1 stands centred over window $2.
check_centred() {
  local box g o
  box=$(app_window "$1") || fail "no message box titled $1"
  sleep 0.3
  read -r -a g < <(geometry "$box")
  read -r -a o < <(geometry "$2")
  # Twice the distance between the centres, so halves need no rounding.
  local dx=$(((2 * g[0] + g[2]) - (2 * o[0] + o[2]))) dy=$(((2 * g[1] + g[3]) - (2 * o[1] + o[3])))
  if [ "${dx#-}" -gt 4 ] || [ "${dy#-}" -gt 4 ]; then
    fail "message box $1 at ${g[*]} is not centred over ${o[*]}"
  fi
  xdotool mousemove --window "$box" 5 5
  xdotool key Return
}
# Clicks the first entry of the list until an editor titled $1 opens.
open_first_entry() {
  local id
  for _ in $(seq 20); do
    click_in "$main" 50 28
    for _ in 1 2 3 4 5; do
      id=$(for w in $(windows); do
             xdotool getwindowname "$w" 2>/dev/null | grep -Eq -- "$1" && echo "$w"
           done | head -n1)
      [ -n "$id" ] && { sleep 0.3; echo "$id"; return 0; }
      sleep 0.1
    done
  done
  return 1
}
# After $1 closed the editor: the main window alone, and it stays so.
only_main_stays() {
  local now
  for _ in $(seq 50); do
    [ "$(windows)" = "$main" ] && break
    sleep 0.1
  done
  for _ in $(seq 20); do
    now=$(windows)
    [ "$now" = "$main" ] || fail "after $1 the windows are: $(for w in $now; do xdotool getwindowname "$w"; done | tr '\n' '|')"
    sleep 0.1
  done
}
scan() {
  click_in "$main" 115 9                                 # the path field
  xdotool key ctrl+a
  xdotool type --delay 5 "$1"
  click_in "$main" 228 35                                # 再検査
}

run_pass() {
  pass=$1
  export SCALE=$2
  card="$work/$pass/SAMPLE.MCR"      # upper-case, as card files often come
  mkdir -p "$(dirname "$card")"
  "$make_card" "$card"
  QT_SCALE_FACTOR=$SCALE "$program" &
  app=$!
  main=$(app_window "^Rokan バイオハザード２ v1\.5$") || fail "no main window"
  # Without a manager the window opens in the corner, where a box centred
  # over it would stand off the screen.
  [ -n "$wm" ] || xdotool windowmove --sync "$main" 400 300
  sleep 0.3

  # The typical road, through the file dialog.
  click_in "$main" 245 9                                 # "..."
  app_window "ファイルを開く" >/dev/null || fail "no file dialog"
  sleep 0.3
  xdotool type --delay 5 "$card"
  xdotool key Return
  editor=$(open_first_entry "^レオン/05/シナリオ１ｓｔ - ") || fail "editor did not open on the first save"
  click_in "$editor" 300 54                              # box slot 0 in the names list
  xdotool key --delay 20 Down Down Down                  # slot 3
  click_in "$editor" 420 180                             # quantity editor, then
  xdotool key shift+Tab                                  # back to the item chooser
  xdotool key --delay 10 --repeat 20 Down                # ハンドガンの弾, code 20
  click_in "$editor" 420 180                             # quantity editor
  xdotool key ctrl+a
  xdotool type --delay 5 "60"
  click_in "$editor" 90 10                               # save count
  xdotool key ctrl+a
  xdotool type --delay 5 "7"
  click_in "$editor" 345 240                             # 保存
  for _ in $(seq 50); do
    [ "$(byte $((start + 1489)))" = 60 ] && break
    sleep 0.1
  done
  [ "$(byte $((start + 1488)))" = 20 ] || fail "slot 3 item is $(byte $((start + 1488))), not 20"
  [ "$(byte $((start + 1489)))" = 60 ] || fail "slot 3 quantity is $(byte $((start + 1489))), not 60"
  [ "$(byte $((start + 544)))" = 7 ] || fail "save count is $(byte $((start + 544))), not 7"
  [ "$(stat -c %s "$card")" = 131072 ] || fail "the card changed its length"
  only_main_stays "保存"

  # Every way of closing the editor leaves the main window alone; the
  # rebuilt list shows the new count.
  editor=$(open_first_entry "^レオン/07/シナリオ１ｓｔ - ") || fail "the rebuilt list does not show the new count"
  click_in "$editor" 410 240                             # キャンセル
  only_main_stays "キャンセル"
  editor=$(open_first_entry "^レオン/07/") || fail "no editor for Esc"
  xdotool mousemove --window "$editor" 20 100
  xdotool key Escape
  only_main_stays "Esc"
  if [ -z "$wm" ]; then
    # Without a manager nobody hands the focus back; give it as one would.
    xdotool windowfocus --sync "$main"
    only_main_stays "focus given to the main window"
  else
    editor=$(open_first_entry "^レオン/07/") || fail "no editor for the close box"
    local g
    read -r -a g < <(geometry "$editor")
    # openbox's close box: the title bar's right end, just above the client.
    xdotool mousemove $((g[0] + g[2] - 10)) $((g[1] - 10)) click 1
    only_main_stays "the close box"
  fi

  # Tab from 再検査 into the freshly scanned list opens nothing; a key in
  # the list then does.
  click_in "$main" 228 35                                # 再検査
  sleep 0.3
  xdotool key Tab
  only_main_stays "Tab into the list"
  xdotool key Down
  editor=$(app_window "/シナリオ") || fail "a key in the list opened no editor"
  sleep 0.3
  click_in "$editor" 410 240                             # キャンセル
  only_main_stays "キャンセル after a key"

  # Wheel notches over closed choosers that the user never focused.
  cp "$card" "$work/before"
  local saved
  saved=$(stat -c %y "$card")
  editor=$(open_first_entry "^レオン/07/") || fail "no editor for the wheel"
  click_in "$editor" 300 72                              # box slot 1
  local at
  for at in "310 180" "80 85" "80 55" "358 10"; do       # Combo1, Combo3 0, Combo4, Combo2
    xdotool mousemove --window "$editor" $((${at% *} * SCALE)) $((${at#* } * SCALE))
    xdotool click --delay 50 --repeat 3 5 click 4
  done
  click_in "$editor" 345 240                             # 保存
  for _ in $(seq 50); do
    [ "$(stat -c %y "$card")" != "$saved" ] && break
    sleep 0.1
  done
  [ "$(stat -c %y "$card")" != "$saved" ] || fail "保存 after the wheel wrote nothing"
  cmp "$work/before" "$card" >&2 || fail "wheel notches changed the saved file"
  only_main_stays "保存 after the wheel"

  # Message boxes: nothing found, over the main window; a record that
  # cannot be opened, over the main window (the editor is not shown yet),
  # after which the program ends with a failure.
  scan "$blank"
  check_centred "BLANK\.MCR$" "$main"
  scan "$broken"
  sleep 0.3
  click_in "$main" 50 28
  check_centred "^Rokan バイオハザード２$" "$main"
  local code=0
  wait "$app" || code=$?
  app=
  [ "$code" = 1 ] || fail "the program ended with $code after the invalid-data message, not 1"
  echo "$pass: saved slot 3 = (20, 60) and count 7; closing left the main window alone;" \
       "Tab opened nothing; the wheel changed no byte; message boxes centred"
}

run_pass "no window manager, scale 1" 1
openbox >/dev/null 2>&1 &
wm=$!
sleep 1
run_pass "openbox, scale 2" 2
