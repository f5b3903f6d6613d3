#!/usr/bin/env bash
# Renders both windows with the sample card under Xvfb and a window manager
# (openbox, so title bars show) into docs/screenshots/, at scale 1 and 2
# (QT_SCALE_FACTOR), and the editor with an item drop-down open; both in the
# Japanese locale at the default font and at 16 pt; then both
# windows with the program as a native Wayland client of weston's desktop.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh test               # openbox and weston
scripts/setup-deps.sh shots              # qt6ct, for a desktop font
scripts/build-program.sh >/dev/null
build=build/run

. scripts/xvfb-lib.sh
. scripts/weston-lib.sh
start_xvfb
start_openbox
wm=$WM_PID
app=
trap 'kill $app $wm $XVFB_PID 2>/dev/null || true; stop_weston' EXIT
sleep 1
# A short fixed path, so the pictures do not change from run to run.
work=/tmp/rokan-sample
mkdir -p "$work"
card="$work/CARD1.MCR"
"$build/tests/rokan-sample-card" "$card"
out=docs/screenshots
mkdir -p "$out"

# The window manager's frame around window id: its ancestor just below the root.
frame_of() {
  local id=$1 parent root
  root=$(xwininfo -root | awk '/Window id:/ {print $4}')
  while parent=$(xwininfo -children -id "$id" | awk '/Parent window id:/ {print $4}') &&
        [ "$parent" != "$root" ]; do
    id=$parent
  done
  echo "$id"
}

# Takes the main window with the card scanned and the editor on its first
# save with box slot 3 selected, as main-$1.png and editor-$1.png; leaves the
# editor open in $editor. The program runs as $app; clicks go by its scale.
shoot_both() {
  main=$(wait_window "^Rokan")
  LAYOUT=$(layout_of "$main" 258)
  echo "$1: layout scale $LAYOUT"
  click_in "$main" 115 9
  xdotool type --delay 5 "$card"
  click_in "$main" 228 35                  # 再検査
  sleep 0.5
  import -frame -window "$main" "$out/main-$1.png"
  click_in "$main" 50 28                   # the first save
  # The title's Latin part: under a Japanese locale xdotool matches no more.
  editor=$(wait_window " - $card\$")
  sleep 0.5
  click_in "$editor" 300 108               # box slot 3
  sleep 0.3
  import -frame -window "$editor" "$out/editor-$1.png"
}

for SCALE in 1 2; do
  QT_SCALE_FACTOR=$SCALE "$build/app/rokan-bio2" &
  app=$!
  shoot_both "x$SCALE"
  click_in "$editor" 80 85                 # held row 0's item chooser
  sleep 0.3
  xdotool key --delay 20 --repeat 7 Down   # on to the grenade launchers
  sleep 0.3
  # The open list is a window of its own: cut the frame's place from the screen.
  crop=$(xwininfo -id "$(frame_of "$editor")" |
         awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
              /Width:/ {w = $2} /Height:/ {h = $2} END {printf "%dx%d+%d+%d", w, h, x, y}')
  import -window root -crop "$crop" +repage "$out/editor-list-x$SCALE.png"
  xdotool key Escape
  sleep 0.3
  click_in "$editor" 410 240               # キャンセル
  sleep 0.3
  kill "$app"
  wait "$app" 2>/dev/null || true
done
app=

# In the players' own locale, at the default font and at a low-vision
# user's 16 pt desktop font (set through qt6ct, as a desktop sets it): the
# windows grow with the font, so the clicks go by the layout scale.
qt6ct_home=$(mktemp -d)
mkdir -p "$qt6ct_home/qt6ct"
cat >"$qt6ct_home/qt6ct/qt6ct.conf" <<'CONF'
[Appearance]
style=Fusion
[Fonts]
general="Noto Sans CJK JP,16,-1,5,400,0,0,0,0,0,0,0,0,0,0,1"
fixed="Noto Sans Mono CJK JP,16,-1,5,400,0,0,0,0,0,0,0,0,0,0,1"
CONF
SCALE=1
for look in ja ja-16pt; do
  if [ "$look" = ja-16pt ]; then
    theme=(env XDG_CONFIG_HOME="$qt6ct_home" QT_QPA_PLATFORMTHEME=qt6ct)
  else
    theme=(env)
  fi
  LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 "${theme[@]}" "$build/app/rokan-bio2" &
  app=$!
  shoot_both "$look"
  click_in "$editor" 410 240               # キャンセル
  sleep 0.3
  kill "$app"
  wait "$app" 2>/dev/null || true
done
LAYOUT=1
app=
rm -rf "$qt6ct_home"

# Under Wayland, on weston's desktop with its panel: Qt draws the title bars.
# The shell picks where each window goes, so the windows are driven by keys:
# the path field has the focus at the start, Tab reaches 再検査 and the list.
kill "$wm"
wait "$wm" 2>/dev/null || true
# The X pointer stays off weston's window (1024 x 640 from the top-left
# corner), so weston's own pointer stays where it starts, on the panel.
xdotool mousemove 1270 790
start_weston desktop-shell.so 1024 640
xdotool windowfocus --sync "$WESTON_WINDOW"
log=$(mktemp)
WAYLAND_DEBUG=1 wayland_client "$build/app/rokan-bio2" 2>"$log" &
app=$!
wayland_window "$log" "^Rokan" focused >/dev/null
xdotool type --delay 5 "$card"
xdotool key Tab Tab space                # 再検査
sleep 0.5
xdotool key Tab space                    # the first save
wayland_window "$log" "^レオン" focused >/dev/null
sleep 0.3
# From the save count along the tab order to the box list (so that no
# blinking text cursor shows), then box slot 3.
xdotool key --delay 20 --repeat 17 Tab
xdotool key --delay 20 Down Down Down
sleep 0.5
import -window "$WESTON_WINDOW" "$out/wayland-x1.png"
kill "$app"
wait "$app" 2>/dev/null || true
app=
rm -f "$log"
rm -rf "$work"
ls -1 "$out"
