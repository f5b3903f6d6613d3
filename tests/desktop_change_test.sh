#!/usr/bin/env bash
# The desktop changing under the running program, on a real X server (Xvfb)
# with a window manager (openbox), qt6ct as the platform theme and real
# input (xdotool). The program runs with the sample card's saves listed and
# the editor opened once, a drop-down list in it opened, and closed (so the
# editor is kept ready, hidden, with a list built); then the desktop changes
# under it:
#
#   theme   qt6ct's configuration changes four times: a larger font, another
#           style, a colour scheme (written here), and a smaller font while
#           the editor stands open;
#   screen  at a 16 pt font the screen shrinks (xrandr) until neither window
#           fits at its natural size, then grows back.
#
# After each change the program must still run, with no sanitizer report,
# and each window must have the size a fresh start of the program under the
# new setting gives it (a second instance, started after the change, is the
# measure) and lie wholly on the screen, the window manager's frame
# included. A window of another size is reported and the test goes on to
# the next change, so that one run names every window that does not follow;
# the program's end stops it at once.
# Usage: desktop_change_test.sh <program> <sample card maker> theme|screen
# DESKTOP_CHANGE_KEEP=<folder> keeps the program's standard error and a
# picture of the screen at each failure there.
set -euo pipefail
# The program's settings are qt6ct's, from a private folder, and nothing of
# the caller's desktop.
export LANG=C.UTF-8 LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb
unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_FONT_DPI QT_STYLE_OVERRIDE QT_QPA_PLATFORMTHEME
program=$(realpath "$1")
make_card=$2
what=$3
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/xvfb-lib.sh"
for needed in Xvfb:xvfb openbox:openbox xdotool:xdotool xwininfo:x11-utils xprop:x11-utils \
              xrandr:x11-xserver-utils import:imagemagick; do
  command -v "${needed%%:*}" >/dev/null ||
    { echo "FAIL ($what): ${needed%%:*} is missing (Debian package ${needed#*:})" >&2; exit 1; }
done

work=$(mktemp -d)
live=
fresh=
wm=
cleanup() {
  local pid
  for pid in $fresh $live $wm; do
    kill "$pid" 2>/dev/null || true
  done
  kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb
trap cleanup EXIT
# A window manager, as on a desktop: it frames and places the windows and
# tells the work area. It stays connected for the whole test, so the X
# server never resets (and forgets the screen sizes made for it) between
# the commands that change its screen.
start_openbox
wm=$WM_PID

card="$work/SAMPLE.MCR"
"$make_card" "$card"
config="$work/config"
mkdir -p "$config/qt6ct"
main_title="^Rokan バイオハザード２ v1\.5$"
editor_title="^レオン/05/シナリオ１ｓｔ - "

step=start
shots=0
# Keeps a picture of the screen and, with DESKTOP_CHANGE_KEEP, the program's
# standard error.
keep_evidence() {
  shots=$((shots + 1))
  import -window root "$work/screen-$shots.png" 2>/dev/null || true
  if [ -n "${DESKTOP_CHANGE_KEEP:-}" ]; then
    mkdir -p "$DESKTOP_CHANGE_KEEP"
    cp "$work"/*.err "$work"/*.png "$DESKTOP_CHANGE_KEEP/" 2>/dev/null || true
  fi
}
fail() {
  echo "FAIL ($what, $step): $*" >&2
  keep_evidence
  local log
  for log in "$work"/*.err; do
    [ -s "$log" ] || continue
    echo "--- standard error of the $(basename "$log" .err) program:" >&2
    grep -v '^qt6ct: ' "$log" >&2 || true
  done
  exit 1
}
differences=0
differs() {
  echo "DIFFERS ($what, $step): $*" >&2
  differences=$((differences + 1))
  keep_evidence
}

# qt6ct's configuration: the style, the general font (a QFont string:
# family, point size) and, when given, the colour scheme file for the
# palette.
write_config() {
  local style=$1 font=$2 scheme=${3:-}
  printf '[Appearance]\nstyle=%s\n' "$style"
  if [ -n "$scheme" ]; then
    printf 'custom_palette=true\ncolor_scheme_path=%s\n' "$scheme"
  else
    printf 'custom_palette=false\n'
  fi
  printf '\n[Fonts]\ngeneral="%s,-1,5,400,0,0,0,0,0,0,0,0,0,0,1"\n' "$font"
}

# Runs the program with qt6ct as its platform theme, as a child of this
# shell (so that its end and its status are seen); its standard error goes
# to $work/$1.err and its process id into variable $1. qt6ct's debug lines
# tell each reading of its configuration.
start_program() {
  XDG_CONFIG_HOME=$config QT_QPA_PLATFORMTHEME=qt6ct QT_LOGGING_RULES=qt6ct.debug=true \
    "$program" >/dev/null 2>"$work/$1.err" &
  printf -v "$1" %s $!
}
# Fails unless the program whose process id variable $1 names still runs
# and has printed no sanitizer report.
check_running() {
  local pid=${!1} state code=0
  state=$(ps -o stat= -p "$pid" 2>/dev/null || true)
  if [ -z "$state" ] || [[ $state == Z* ]]; then
    wait "$pid" 2>/dev/null || code=$?
    printf -v "$1" %s ""
    if [ "$code" -gt 128 ]; then
      fail "the $1 program ended on signal $((code - 128)) ($(kill -l "$code" 2>/dev/null || echo "?"))"
    fi
    fail "the $1 program ended with status $code"
  fi
  if grep -Eq 'ERROR: AddressSanitizer|runtime error:|SUMMARY: [A-Za-z]*Sanitizer' "$work/$1.err"; then
    fail "the $1 program printed a sanitizer report"
  fi
}
stop_program() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
readings() { grep -c '^qt6ct: updating settings' "$work/$1.err" || true; }

# The program's windows on screen, one id a line.
windows_of() { xdotool search --onlyvisible --pid "$1" 2>/dev/null | sort || true; }
# The id of program $1's window whose title (_NET_WM_NAME) matches the
# extended regular expression $2, waiting up to 10 s.
window_of() {
  local w
  for _ in $(seq 100); do
    for w in $(windows_of "$1"); do
      if xdotool getwindowname "$w" 2>/dev/null | grep -Eq -- "$2"; then
        echo "$w"
        return 0
      fi
    done
    sleep 0.1
  done
  return 1
}
# "WxH": a window's client area in pixels.
size_of() { xwininfo -id "$1" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h}'; }
screen_size() { xwininfo -root | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h}'; }
# Reports window $1 (named $2) unless it lies on the screen with its frame;
# with $3 = fits, unless it would fit the screen, wherever it stands.
check_on_screen() {
  local g f r
  read -r -a g < <(xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
                                           /Width:/ {w = $2} /Height:/ {h = $2} END {print x, y, w, h}')
  # The frame's left, right, top and bottom, as the window manager tells
  # them; none where it has not (yet) told them. (A read of nothing fails,
  # which ended the whole test without a word.)
  read -r -a f < <(xprop -id "$1" _NET_FRAME_EXTENTS | awk -F' = ' 'NF == 2 {gsub(/,/, "", $2); print $2}') || true
  [ "${#f[@]}" = 4 ] || f=(0 0 0 0)
  read -r -a r < <(screen_size | tr x ' ')
  if [ "${3:-}" = fits ]; then
    if [ $((f[0] + g[2] + f[1])) -gt "${r[0]}" ] || [ $((f[2] + g[3] + f[3])) -gt "${r[1]}" ]; then
      differs "the $2 (${g[2]}x${g[3]}, frame ${f[*]}) does not fit the ${r[0]}x${r[1]} screen"
    fi
  elif [ $((g[0] - f[0])) -lt 0 ] || [ $((g[1] - f[2])) -lt 0 ] ||
     [ $((g[0] + g[2] + f[1])) -gt "${r[0]}" ] || [ $((g[1] + g[3] + f[3])) -gt "${r[1]}" ]; then
    differs "the $2 (${g[2]}x${g[3]} at ${g[0]},${g[1]}, frame ${f[*]}) is not wholly on the ${r[0]}x${r[1]} screen"
  fi
}

# Types the card's path into main window $1's path field and scans it with
# Enter.
scan() {
  click_in "$1" 115 9
  xdotool key ctrl+a
  xdotool type --delay 5 "$card"
  xdotool key Return
}
# Clicks program $1's first listed save in main window $2 until the editor
# opens on it; prints the editor's id.
open_editor() {
  local id
  for _ in $(seq 20); do
    click_in "$2" 50 28
    for _ in 1 2 3 4 5; do
      id=$(for w in $(windows_of "$1"); do
             xdotool getwindowname "$w" 2>/dev/null | grep -Eq -- "$editor_title" && echo "$w"
           done | head -n1)
      [ -n "$id" ] && { sleep 0.5; echo "$id"; return 0; }
      sleep 0.1
    done
  done
  return 1
}
# Closes program $1's editor $2 with Esc; waits until main window $3 stands
# alone.
close_editor() {
  xdotool windowactivate --sync "$2" 2>/dev/null || true
  xdotool key Escape
  for _ in $(seq 50); do
    [ "$(windows_of "$1")" = "$3" ] && return 0
    sleep 0.1
  done
  fail "the editor did not close with Esc"
}

# Opens and closes the drop-down list of the top held item in program $1's
# editor $2: once built, a list has a style of its own, made from the
# application's.
open_a_list() {
  local shown
  shown=$(windows_of "$1" | wc -l)
  click_in "$2" 80 55
  for _ in $(seq 50); do
    [ "$(windows_of "$1" | wc -l)" -gt "$shown" ] && break
    sleep 0.1
  done
  [ "$(windows_of "$1" | wc -l)" -gt "$shown" ] || fail "the top held item's list did not open"
  xdotool key Escape
  for _ in $(seq 50); do
    [ "$(windows_of "$1" | wc -l)" -eq "$shown" ] && return 0
    sleep 0.1
  done
  fail "the top held item's list did not close with Esc"
}

# A fresh start under the desktop as it is now, its saves listed and its
# editor opened: sets FRESH_MAIN and FRESH_EDITOR (sizes) and FRESH_LAYOUT
# (the layout scale, read off the main window's width unless given as $1,
# for a main window too large for the screen).
measure_fresh_start() {
  local main editor
  start_program fresh
  main=$(window_of "$fresh" "$main_title") || fail "a fresh start showed no main window"
  sleep 0.3
  FRESH_MAIN=$(size_of "$main")
  FRESH_LAYOUT=${1:-$(layout_of "$main" 258)}
  LAYOUT=$FRESH_LAYOUT scan "$main"
  editor=$(LAYOUT=$FRESH_LAYOUT open_editor "$fresh" "$main") || fail "a fresh start's editor did not open"
  FRESH_EDITOR=$(size_of "$editor")
  check_running fresh
  stop_program "$fresh"
  fresh=
}

# After a change, with a fresh start measured: the live main window takes
# the fresh start's size (15 s at most) and lies on the screen (with $3 =
# fits, fits it: the window manager, not the program, moves a main window
# that a smaller screen leaves partly off it, and openbox moves it only so
# far as to keep part of it on the screen); the editor, open as the change
# came ($1, an id) or opened now, has the fresh start's size, lies on the
# screen, and closes. $2: the main window's size before the change.
compare_with_fresh_start() {
  local editor=$1 before=$2 main_place=${3:-}
  for _ in $(seq 150); do
    check_running live
    [ "$(size_of "$main")" = "$FRESH_MAIN" ] && break
    sleep 0.1
  done
  [ "$(size_of "$main")" = "$FRESH_MAIN" ] ||
    differs "the main window is $(size_of "$main"), a fresh start's $FRESH_MAIN"
  check_on_screen "$main" "main window" "$main_place"
  LAYOUT=$FRESH_LAYOUT
  if [ -n "$editor" ]; then
    # Open as the change came: it follows at once.
    for _ in $(seq 50); do
      [ "$(size_of "$editor")" = "$FRESH_EDITOR" ] && break
      sleep 0.1
    done
  else
    editor=$(open_editor "$live" "$main") || fail "the editor did not open after the change"
  fi
  check_running live
  [ "$(size_of "$editor")" = "$FRESH_EDITOR" ] ||
    differs "the editor is $(size_of "$editor"), a fresh start's $FRESH_EDITOR"
  check_on_screen "$editor" "editor"
  local seen
  seen=$(size_of "$editor")
  close_editor "$live" "$editor" "$main"
  check_running live
  echo "$step: main window $before -> $(size_of "$main"), editor $seen;" \
       "a fresh start: $FRESH_MAIN and $FRESH_EDITOR"
}

# The program started under qt6ct's style $1 and font $2, the card scanned,
# the editor opened, a drop-down list in it opened and closed, and the
# editor closed. Sets main (the main window's id), LAYOUT, and START_MAIN
# and START_EDITOR (the windows' sizes).
start_live() {
  write_config "$1" "$2" >"$config/qt6ct/qt6ct.conf"
  start_program live
  main=$(window_of "$live" "$main_title") || fail "no main window"
  grep -q '^qt6ct: using qt6ct plugin' "$work/live.err" ||
    fail "qt6ct's platform theme did not load (Debian package qt6ct)"
  sleep 0.3
  LAYOUT=$(layout_of "$main" 258)
  scan "$main"
  local editor
  editor=$(open_editor "$live" "$main") || fail "the editor did not open on the first save"
  START_MAIN=$(size_of "$main")
  START_EDITOR=$(size_of "$editor")
  open_a_list "$live" "$editor"
  close_editor "$live" "$editor" "$main"
  check_running live
  echo "start (font $2, style $1): main window $START_MAIN, editor $START_EDITOR"
}

run_theme() {
  start_live Fusion "DejaVu Sans,9"
  [ "$LAYOUT" = "1.0000" ] || fail "the main window is $(size_of "$main"): its font is not the design's"
  # qt6ct's platform theme watches its configuration's folder, not the
  # file: on Debian 12 (qt6ct 0.7, Qt 6.4) it has inotify watch the folder
  # alone, for IN_ATTRIB, IN_MOVED_FROM, IN_MOVED_TO, IN_CREATE, IN_DELETE
  # and IN_DELETE_SELF, and reads the file again 3 s after the last of
  # them. A file rewritten in place gives only IN_MODIFY and IN_CLOSE_WRITE
  # and is never read again (touching it afterwards would be seen, as
  # IN_ATTRIB); a new file written beside it and renamed over it, as a
  # settings program saves, is read. Each reading prints "updating
  # settings.." in qt6ct's debug category.
  local scheme="$work/scheme.conf"
  # One colour per QPalette role, WindowText to PlaceholderText: a dark
  # window (#2a3b4c), a darker base, light text.
  local colours="#ffe8e8e8, #ff34485c, #ff4f6a85, #ff415870, #ff1a2430, #ff263442, #ffe8e8e8,"
  colours+=" #ffffffff, #ffe8e8e8, #ff1c2733, #ff2a3b4c, #ff0c1117, #ff3d7ab8, #ffffffff,"
  colours+=" #ff7fb2e5, #ffc58fe0, #ff223141, #ff000000, #ff34485c, #ffe8e8e8, #80e8e8e8"
  printf '[ColorScheme]\nactive_colors=%s\ninactive_colors=%s\ndisabled_colors=%s\n' \
    "$colours" "$colours" "${colours//e8e8e8/8a8a8a}" >"$scheme"
  # Each change: the style, the font, the colour scheme (or none) and
  # whether the editor stands open as the change comes.
  local changes=(
    "a 16 pt font|Fusion|Noto Sans CJK JP,16||closed"
    "the Windows style|Windows|Noto Sans CJK JP,16||closed"
    "a colour scheme|Windows|Noto Sans CJK JP,16|$scheme|closed"
    "a 12 pt font with the editor open|Windows|DejaVu Sans,12|$scheme|open"
  )
  local change style font palette editor_state before read_before editor
  for change in "${changes[@]}"; do
    IFS='|' read -r step style font palette editor_state <<<"$change"
    before=$(size_of "$main")
    read_before=$(readings live)
    editor=
    if [ "$editor_state" = open ]; then
      editor=$(open_editor "$live" "$main") || fail "the editor did not open before the change"
    fi
    write_config "$style" "$font" "$palette" >"$config/qt6ct/qt6ct.conf.new"
    mv "$config/qt6ct/qt6ct.conf.new" "$config/qt6ct/qt6ct.conf"
    measure_fresh_start
    # The live program reads the configuration again (15 s at most).
    for _ in $(seq 150); do
      check_running live
      [ "$(readings live)" -gt "$read_before" ] && break
      sleep 0.1
    done
    [ "$(readings live)" -gt "$read_before" ] || fail "qt6ct did not read its configuration again"
    compare_with_fresh_start "$editor" "$before"
    if [ -n "$palette" ]; then
      # The scheme's window colour, right of the list under 再検査.
      local colour
      colour=$(import -window "$main" -crop "1x1+$(awk -v l="$LAYOUT" 'BEGIN { printf "%d+%d", 228 * l, 100 * l }')" \
                 -depth 8 txt:- | awk 'NR == 2 {print tolower($3)}')
      [ "$colour" = "#2a3b4c" ] || differs "the main window's background is $colour, not the scheme's #2a3b4c"
    fi
  done
}

# Makes the screen $1 (WxH) with xrandr. Xvfb's one output, "screen", knows
# only the size the server started with, which is also the largest it
# allows: a mode of the new size is made and added to the output first.
# (Xvfb forgets such modes when it resets as its last client leaves; the
# window manager stays connected throughout.)
set_screen() {
  local w=${1%x*} h=${1#*x}
  if ! xrandr | awk -v m="$1" '$1 == m {found = 1} END {exit !found}'; then
    xrandr --newmode "$1" 0 "$w" 0 0 0 "$h" 0 0 0
    xrandr --addmode screen "$1"
  fi
  xrandr --output screen --mode "$1"
  [ "$(screen_size)" = "$1" ] || fail "xrandr left the screen $(screen_size), not $1"
}

run_screen() {
  # At 16 pt the editor is about 1000 x 640 and the main window about
  # 560 x 360: both fit 1280 x 800, neither 640 x 400 (less the room the
  # program leaves for a window's frame).
  start_live Fusion "Noto Sans CJK JP,16"
  local layout=$LAYOUT sizes=(640x400 1280x800) size before
  for size in "${sizes[@]}"; do
    step="the screen made $size"
    before=$(size_of "$main")
    set_screen "$size"
    measure_fresh_start "$layout"
    if [ "$size" = 640x400 ] && { [ "$FRESH_MAIN" = "$START_MAIN" ] || [ "$FRESH_EDITOR" = "$START_EDITOR" ]; }; then
      fail "a fresh start on the small screen has windows of $FRESH_MAIN and $FRESH_EDITOR, as on" \
           "the large one: the screen is not small enough for the font"
    fi
    compare_with_fresh_start "" "$before" fits
  done
}

case $what in
  theme) run_theme ;;
  screen) run_screen ;;
  *) fail "no test named $what" ;;
esac
step=end
check_running live
stop_program "$live"
live=
if [ "$differences" -gt 0 ]; then
  echo "FAIL ($what): $differences window(s) not as a fresh start under the new setting gives" >&2
  exit 1
fi
echo "$what: every window as a fresh start under each new setting; the program ran throughout"
