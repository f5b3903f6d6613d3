#!/usr/bin/env bash
# Both windows in a dark desktop palette (Adwaita's dark theme through Qt's
# gtk3 platform theme) under Xvfb and openbox, with the keyboard focus in
# the save list and in each box list, into docs/screenshots/. Needs
# qt6-gtk-platformtheme and gnome-themes-extra besides the test packages.
# Usage: scripts/screenshots-dark.sh [build folder, default build/run]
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

QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark "$build/app/rokan-bio2" &
app=$!
main=$(wait_window "^Rokan")
LAYOUT=$(layout_of "$main" 258)              # the theme's font may enlarge the windows
click_in "$main" 115 9
xdotool type --delay 5 "$card"
xdotool key Tab Tab space                  # 再検査
sleep 0.5
xdotool key Tab                            # into the save list: its current entry
sleep 0.5
import -frame -window "$main" "$out/main-dark.png"
xdotool key space                          # the first save
editor=$(wait_window " - $card\$")
sleep 0.5
click_in "$editor" 300 108                 # box slot 3, in the name list
sleep 0.3
import -frame -window "$editor" "$out/editor-dark-names.png"
xdotool key Shift+Tab                      # back to the quantity list
sleep 0.3
import -frame -window "$editor" "$out/editor-dark-quantities.png"
xdotool key Escape
sleep 0.3
kill $app
wait $app 2>/dev/null || true
app=
