#!/usr/bin/env bash
# End to end with real input events, three times: under X on a bare server
# at scale 1, under X with a window manager (openbox) at scale 2, and as a
# native Wayland client of weston.
# The two X passes open the sample card through the file dialog, edit box
# slot 3 and the save count of the first save, save and check the file's
# bytes; then check that closing the editor (保存, キャンセル, Esc, the close
# box) leaves the main window alone with no editor coming back, that Tab into
# the list opens nothing, that the wheel over closed choosers changes no
# byte, and that message boxes stand centred over their window.
# The Wayland pass types the path and scans it (再検査), makes the same edit
# and checks the same bytes, checks that Esc closes the editor without
# writing, and that the message boxes open and close (the compositor places
# them: a Wayland client cannot).
# Usage: e2e_test.sh <program> <sample card maker>
# E2E_PASSES picks passes by name (x11, openbox, wayland; all three unset).
set -euo pipefail
# The clicks below stand at the design's places: the program runs in the
# locale and font the layout was drawn for, where its layout scale is 1.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
program=$(realpath "$1")
make_card=$2
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/xvfb-lib.sh"
. "$here/scripts/weston-lib.sh"

work=$(mktemp -d)
app=
wm=
cleanup() {
  [ -z "$app" ] || kill "$app" 2>/dev/null || true
  [ -z "$wm" ] || kill "$wm" 2>/dev/null || true
  stop_weston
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
# Every opening of the editor in a pass stands where its first one stood
# (the main window does not move meanwhile, so a fresh start would place it
# there too), but for the rounding of a frame line half a pixel wide at
# scale 2.
same_place() {
  local g f dx dy
  read -r -a g < <(geometry "$1")
  if [ -z "$first_place" ]; then
    first_place="${g[0]} ${g[1]}"
    return
  fi
  read -r -a f <<<"$first_place"
  dx=$((g[0] - f[0])) dy=$((g[1] - f[1]))
  if [ "${dx#-}" -ge "$SCALE" ] || [ "${dy#-}" -ge "$SCALE" ]; then
    fail "the editor opened at ${g[0]} ${g[1]}; its first opening stood at $first_place"
  fi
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
# Holds key $1 down for 2 s, well past the repeat delay, in the save list,
# which has the focus; $2 prints the titles of the program's windows. Fails
# if any window but the main one shows up while the key is down.
hold_key_in_list() {
  local now
  xdotool keydown "$1"
  for _ in $(seq 20); do
    now=$($2)
    if [ "$now" != "Rokan バイオハザード２ v1.5" ]; then
      xdotool keyup "$1"
      fail "with $1 held down the windows are: $(tr '\n' '|' <<<"$now")"
    fi
    sleep 0.1
  done
  xdotool keyup "$1"
}
x_titles() { for w in $(windows); do xdotool getwindowname "$w"; done | sort; }
# The editor's name columns widen to their longest name in the editor's font,
# so a place right of the held item choosers (x above 133) moves by the
# pixels the editor grew beyond its design width of 460.
widened_x() { if [ "$1" -gt 133 ]; then echo $(($1 + $2)); else echo "$1"; fi; }
editor_grown() { echo $(($(xwininfo -id "$editor" | awk '/Width:/ {print $2}') / SCALE - 460)); }
click_editor() { click_in "$editor" "$(widened_x "$1" "$(editor_grown)")" "$2"; }
# The typical edit of the first save, clicking with $1 (a command taking
# x y in the editor's client area, in logical pixels): box slot 3 becomes
# ハンドガンの弾 (code 20) × 60 and the save count 7; 保存; then the card's
# bytes at the record's offsets, stated here as literals.
edit_and_save() {
  local click=$1
  $click 300 54                                          # box slot 0 in the names list
  xdotool key --delay 20 Down Down Down                  # slot 3
  $click 420 180                                         # quantity editor, then
  xdotool key shift+Tab                                  # back to the item chooser
  xdotool key --delay 10 --repeat 20 Down                # ハンドガンの弾, code 20
  $click 420 180                                         # quantity editor
  xdotool key ctrl+a
  xdotool type --delay 5 "60"
  $click 90 10                                           # save count
  xdotool key ctrl+a
  xdotool type --delay 5 "7"
  $click 345 240                                         # 保存
  for _ in $(seq 50); do
    [ "$(byte $((start + 1489)))" = 60 ] && break
    sleep 0.1
  done
  [ "$(byte $((start + 1488)))" = 20 ] || fail "slot 3 item is $(byte $((start + 1488))), not 20"
  [ "$(byte $((start + 1489)))" = 60 ] || fail "slot 3 quantity is $(byte $((start + 1489))), not 60"
  [ "$(byte $((start + 544)))" = 7 ] || fail "save count is $(byte $((start + 544))), not 7"
  [ "$(stat -c %s "$card")" = 131072 ] || fail "the card changed its length"
}
scan() {
  click_in "$main" 115 9                                 # the path field
  xdotool key ctrl+a
  xdotool type --delay 5 "$1"
  click_in "$main" 228 35                                # 再検査
}

run_pass() {
  pass=$1
  first_place=
  export SCALE=$2
  card="$work/$pass/SAMPLE.MCR"      # upper-case, as card files often come
  mkdir -p "$(dirname "$card")"
  "$make_card" "$card"
  # Started in the card's folder, where the file dialog opens: the card is
  # picked by its name there, as a user picks it. (Typing a whole path makes
  # Qt 6.8's dialog complete it against the folder it shows while the path's
  # folders are still being read, which now and then mangles it.)
  (cd "$(dirname "$card")" && QT_SCALE_FACTOR=$SCALE exec "$program") &
  app=$!
  main=$(app_window "^Rokan バイオハザード２ v1\.5$") || fail "no main window"
  [ "$(layout_of "$main" 258)" = "1.0000" ] ||
    fail "the main window is $(xwininfo -id "$main" | awk '/Width:/ {print $2}') pixels wide: its font is not the design's"
  # Without a manager the window opens in the corner, where a box centred
  # over it would stand off the screen.
  [ -n "$wm" ] || xdotool windowmove --sync "$main" 400 300
  sleep 0.3

  # The typical road, through the file dialog.
  click_in "$main" 245 9                                 # "..."
  app_window "ファイルを開く" >/dev/null || fail "no file dialog"
  sleep 0.3
  xdotool type --delay 5 "$(basename "$card")"
  xdotool key Return
  editor=$(open_first_entry "^レオン/05/シナリオ１ｓｔ - ") || fail "editor did not open on the first save"
  same_place "$editor"
  edit_and_save click_editor
  only_main_stays "保存"

  # Every way of closing the editor leaves the main window alone; the
  # rebuilt list shows the new count.
  editor=$(open_first_entry "^レオン/07/シナリオ１ｓｔ - ") || fail "the rebuilt list does not show the new count"
  same_place "$editor"
  click_editor 410 240                             # キャンセル
  only_main_stays "キャンセル"
  editor=$(open_first_entry "^レオン/07/") || fail "no editor for Esc"
  same_place "$editor"
  xdotool mousemove --window "$editor" 20 100
  xdotool key Escape
  only_main_stays "Esc"
  if [ -z "$wm" ]; then
    # Without a manager nobody hands the focus back; give it as one would.
    xdotool windowfocus --sync "$main"
    only_main_stays "focus given to the main window"
  else
    editor=$(open_first_entry "^レオン/07/") || fail "no editor for the close box"
    same_place "$editor"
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
  # A key held down opens the entry it selected only once it is let go, and
  # none of its repeats reach the editor: with the space bar's repeats in
  # the save count, 保存 would refuse the count or write it; with nothing
  # changed it closes and leaves the card untouched.
  cp "$card" "$work/before"
  local saved
  saved=$(stat -c %y "$card")
  hold_key_in_list space x_titles
  editor=$(app_window "^レオン/07/") || fail "the space bar let go opened no editor"
  same_place "$editor"
  sleep 0.3
  click_editor 345 240                             # 保存
  only_main_stays "保存 after the space bar held"
  cmp "$work/before" "$card" >&2 || fail "the space bar held changed the file"
  [ "$(stat -c %y "$card")" = "$saved" ] || fail "保存 after the space bar held wrote to the card"
  # Down held walks the list to its end and opens that entry when let go.
  click_in "$main" 228 35                                # 再検査
  sleep 0.3
  xdotool key Tab
  hold_key_in_list Down x_titles
  editor=$(app_window "^ハンク/03/") || fail "Down let go did not open the last entry"
  same_place "$editor"
  sleep 0.3
  click_editor 410 240                             # キャンセル
  only_main_stays "キャンセル after a key"

  # Wheel notches over closed choosers that the user never focused.
  cp "$card" "$work/before"
  saved=$(stat -c %y "$card")
  editor=$(open_first_entry "^レオン/07/") || fail "no editor for the wheel"
  same_place "$editor"
  click_editor 300 72                              # box slot 1
  local at
  for at in "310 180" "80 85" "80 55" "358 10"; do       # box item, held item 1, top item, costume
    xdotool mousemove --window "$editor" $(($(widened_x "${at% *}" "$(editor_grown)") * SCALE)) $((${at#* } * SCALE))
    xdotool click --delay 50 --repeat 3 5 click 4
  done
  click_editor 345 240                             # 保存
  # Nothing was changed, so the save writes nothing: the editor closes and
  # the card is not even touched.
  only_main_stays "保存 after the wheel"
  cmp "$work/before" "$card" >&2 || fail "wheel notches changed the saved file"
  [ "$(stat -c %y "$card")" = "$saved" ] || fail "保存 with nothing changed wrote to the card"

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
       "Tab opened nothing; held keys opened on release; the wheel changed no byte; message boxes centred"
}

# Under Wayland the program's windows are no X windows: xdotool sees only
# weston's output window. The program's own record of the protocol
# (WAYLAND_DEBUG) tells which windows it has, their titles, their sizes and
# which one holds the keyboard (wayland_windows). The compositor runs the
# kiosk shell, which puts every window in the middle of the output, so a
# window that was w x h when first shown has its top-left corner at
# ((W - w) / 2, (H - h) / 2) on an output of W x H, and the controls lie at
# their layout positions from there (weston 14's shell then has the window
# fill the output, but leaves it where it was placed). Qt's own title bars are left out (QT_WAYLAND_DISABLE_WINDOWDECORATION),
# so that the size the compositor centres is the client area's.
wl_log=
# The titles of the program's windows, one a line, sorted.
wl_titles() { wayland_windows "$wl_log" | cut -d' ' -f4- | sort; }
# "x y": the top-left corner on weston's output of the window whose title
# matches $1, waiting up to 10 s; with $2 = focused, once it holds the keyboard.
wl_corner() {
  local size
  size=$(wayland_window "$wl_log" "$1" "${2:-}") || return 1
  echo $(((WESTON_WIDTH - ${size% *}) / 2)) $(((WESTON_HEIGHT - ${size#* }) / 2))
}
# Clicks at x y in the window whose title matches $1.
wl_click() {
  local corner
  corner=$(wl_corner "$1") || fail "no window titled $1 to click in"
  xdotool mousemove --window "$WESTON_WINDOW" $((${corner% *} + $2)) $((${corner#* } + $3)) click 1
}
wl_main="^Rokan バイオハザード２ v1\.5$"
wl_editor=
click_wl_editor() {
  local size
  size=$(wayland_window "$wl_log" "$wl_editor") || fail "no window titled $wl_editor to click in"
  wl_click "$wl_editor" "$(widened_x "$1" $((${size% *} - 460)))" "$2"
}
# Clicks the first entry of the list until an editor titled $1 holds the
# keyboard (each click waits up to 10 s for it).
wl_open_first_entry() {
  for _ in 1 2 3; do
    wl_click "$wl_main" 50 28
    wl_corner "$1" focused >/dev/null && { sleep 0.3; return 0; }
  done
  return 1
}
# After $1 closed the editor: the main window alone, and it stays so.
wl_only_main_stays() {
  local main_title="Rokan バイオハザード２ v1.5" now
  for _ in $(seq 50); do
    [ "$(wl_titles)" = "$main_title" ] && break
    sleep 0.1
  done
  for _ in $(seq 20); do
    now=$(wl_titles)
    [ "$now" = "$main_title" ] || fail "after $1 the windows are: $(tr '\n' '|' <<<"$now")"
    sleep 0.1
  done
}
wl_scan() {
  wl_click "$wl_main" 115 9                              # the path field
  xdotool key ctrl+a
  xdotool type --delay 5 "$1"
  wl_click "$wl_main" 228 35                             # 再検査
}
# Closes with Return the message box titled $1, which must hold the keyboard.
wl_close_message() {
  wl_corner "$1" focused >/dev/null || fail "no message box titled $1"
  sleep 0.3
  xdotool key Return
}

run_wayland_pass() {
  pass=$1
  export SCALE=1
  card="$work/wayland/SAMPLE.MCR"
  mkdir -p "$(dirname "$card")"
  "$make_card" "$card"
  start_weston kiosk-shell.so 1024 768 || fail "weston did not start"
  # The input goes to weston's window, wherever the pointer is.
  xdotool windowfocus --sync "$WESTON_WINDOW"
  wl_log="$work/wayland-protocol.log"
  # What the program prints besides the protocol (a sanitizer's report, Qt's
  # warnings) still shows.
  WAYLAND_DEBUG=1 QT_WAYLAND_DISABLE_WINDOWDECORATION=1 wayland_client \
    "$program" 2> >(tee "$wl_log" | grep --line-buffered -Ev '^\[ *[0-9]+\.[0-9]+\] ' >&2) &
  app=$!
  wl_corner "$wl_main" >/dev/null || fail "no main window"
  sleep 0.3

  # The typical road: the path typed and scanned, the first save edited.
  wl_scan "$card"
  wl_editor="^レオン/05/シナリオ１ｓｔ - "
  wl_open_first_entry "$wl_editor" || fail "editor did not open on the first save"
  edit_and_save click_wl_editor
  wl_only_main_stays "保存"

  # A drop-down list opened with a click, the next name chosen in it with
  # Down and Return (the list closes as the name is taken), then 保存: the
  # costume (byte 522 of the record) is the next one.
  local costume
  costume=$(byte $((start + 522)))
  wl_editor="^レオン/07/シナリオ１ｓｔ - "
  wl_open_first_entry "$wl_editor" || fail "the rebuilt list does not show the new count"
  local popups
  popups=$(grep -c 'get_popup' "$wl_log" || true)
  click_wl_editor 358 10                                 # the costume chooser
  sleep 0.5
  [ "$(grep -c 'get_popup' "$wl_log" || true)" -gt "$popups" ] || fail "a click on the costume chooser opened no list"
  xdotool key Down
  sleep 0.2
  xdotool key Return
  sleep 0.3
  click_wl_editor 345 240                                # 保存
  wl_only_main_stays "保存 after a name chosen in an open list"
  [ "$(byte $((start + 522)))" = $((costume + 1)) ] ||
    fail "costume is $(byte $((start + 522))) after the next one was chosen in the open list, not $((costume + 1))"

  # Esc closes the editor without writing, with a field changed.
  cp "$card" "$work/before"
  local saved
  saved=$(stat -c %y "$card")
  wl_editor="^レオン/07/シナリオ１ｓｔ - "
  wl_open_first_entry "$wl_editor" || fail "the rebuilt list does not show the new count"
  click_wl_editor 90 10                                  # save count
  xdotool key ctrl+a
  xdotool type --delay 5 "9"
  xdotool key Escape
  wl_only_main_stays "Esc"
  cmp "$work/before" "$card" >&2 || fail "Esc changed the file"
  [ "$(stat -c %y "$card")" = "$saved" ] || fail "Esc wrote to the file"

  # A key held down in the list: as in the X passes (Qt repeats the key
  # itself here, at the compositor's rate).
  wl_click "$wl_main" 228 35                             # 再検査
  sleep 0.3
  xdotool key Tab
  hold_key_in_list space wl_titles
  wl_editor="^レオン/07/シナリオ１ｓｔ - "
  wl_corner "$wl_editor" focused >/dev/null || fail "the space bar let go opened no editor"
  sleep 0.3
  click_wl_editor 345 240                                # 保存
  wl_only_main_stays "保存 after the space bar held"
  cmp "$work/before" "$card" >&2 || fail "the space bar held changed the file"
  [ "$(stat -c %y "$card")" = "$saved" ] || fail "保存 after the space bar held wrote to the card"
  wl_click "$wl_main" 228 35                             # 再検査
  sleep 0.3
  xdotool key Tab
  hold_key_in_list Down wl_titles
  wl_corner "^ハンク/03/" focused >/dev/null || fail "Down let go did not open the last entry"
  sleep 0.3
  xdotool key Escape
  wl_only_main_stays "Esc after Down held"

  # Message boxes: nothing found; a record that cannot be opened, after
  # which the program ends with a failure.
  wl_scan "$blank"
  wl_close_message "BLANK\.MCR$"
  wl_only_main_stays "the not-found message"
  wl_scan "$broken"
  sleep 0.3
  wl_click "$wl_main" 50 28
  wl_close_message "^Rokan バイオハザード２$"
  local code=0
  wait "$app" || code=$?
  app=
  [ "$code" = 1 ] || fail "the program ended with $code after the invalid-data message, not 1"
  stop_weston
  echo "$pass: saved slot 3 = (20, 60) and count 7; Esc closed the editor and wrote nothing; held keys opened on release;" \
       "message boxes opened and closed"
}

passes=${E2E_PASSES:-x11 openbox wayland}
for p in $passes; do
  case $p in x11 | openbox | wayland) ;; *) fail "E2E_PASSES names no pass \"$p\" (x11, openbox, wayland)" ;; esac
done
[ -n "${passes// /}" ] || fail "E2E_PASSES names no pass (x11, openbox, wayland)"
case " $passes " in *" x11 "*) run_pass "no window manager, scale 1" 1 ;; esac
case " $passes " in
  *" openbox "*)
    start_openbox || fail "openbox did not start"
    wm=$WM_PID
    run_pass "openbox, scale 2" 2
    kill "$wm"
    wait "$wm" 2>/dev/null || true
    wm=
    ;;
esac
case " $passes " in *" wayland "*) run_wayland_pass "Wayland (weston, kiosk shell), scale 1" ;; esac
