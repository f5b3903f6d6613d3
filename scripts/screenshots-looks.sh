#!/usr/bin/env bash
# The editor with the longest names chosen, on three desktops, into
# docs/screenshots/: the Japanese locale at the default font
# (editor-ja-longest.png), GTK's Adwaita dark through Qt's gtk3 platform
# theme (editor-dark-longest.png) and a scale of 1.25 (editor-x1.25.png).
# Needs qt6-gtk-platformtheme besides the test packages.
# Usage: scripts/screenshots-looks.sh [build folder, default build/run]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/run}
[ -x "$build/app/rokan-bio2" ] || scripts/build-program.sh >/dev/null

. scripts/xvfb-lib.sh
start_xvfb
start_openbox
wm=$WM_PID
app=
trap 'kill $app $wm $XVFB_PID 2>/dev/null || true' EXIT
sleep 1
work=/tmp/rokan-sample
mkdir -p "$work"
card="$work/CARD1.MCR"
"$build/tests/rokan-sample-card" "$card"
out=docs/screenshots

# Clicks at x y of the editor's design; right of the held item choosers the
# places move by what the name columns grew.
click_editor() {
  local w grown x=$1
  w=$(xwininfo -id "$editor" | awk '/Width:/ {print $2}')
  grown=$(awk -v w="$w" -v s="$SCALE" -v l="$LAYOUT" 'BEGIN { printf "%d", w / (s * l) - 460 }')
  [ "$x" -gt 133 ] && x=$((x + grown))
  click_in "$editor" "$x" "$2"
}
# Opens the drop-down list under x y and chooses its entry number n.
choose() {
  click_editor "$1" "$2"
  sleep 0.4
  xdotool key Home
  xdotool key --delay 10 --repeat "$3" Down
  xdotool key Return
  sleep 0.2
}

shoot() {  # name, then the environment to run the program in
  local name=$1
  shift
  env "$@" "$build/app/rokan-bio2" &
  app=$!
  main=$(wait_window "^Rokan")
  LAYOUT=$(layout_of "$main" 258)
  click_in "$main" 115 9
  xdotool type --delay 5 "$card"
  click_in "$main" 228 35                  # 再検査
  sleep 0.5
  click_in "$main" 50 28                   # the first save
  editor=$(wait_window " - $card\$")
  sleep 0.5
  choose 80 55 11                          # top row: グレネードランチャー(硫酸弾)
  choose 80 85 10                          # held row 1: グレネードランチャー(火炎弾)
  choose 358 10 2                          # コスチューム: レオン前半(サイドパック付き)
  click_editor 300 54                      # box slot 0
  choose 310 180 11                        # its item
  sleep 0.3
  import -frame -window "$editor" "$out/$name.png"
  xdotool key Escape
  sleep 0.3
  kill "$app"
  wait "$app" 2>/dev/null || true
  app=
}

SCALE=1
shoot editor-ja-longest LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
shoot editor-dark-longest LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark
SCALE=1.25
shoot editor-x1.25 LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 QT_SCALE_FACTOR=1.25
