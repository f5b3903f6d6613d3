#!/usr/bin/env bash
# Sets up, builds and opens the program. Also writes a sample card with three
# saves to open with "...". Without a display it runs the program on a
# virtual one, saves a screenshot of the main window and exits.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build-program.sh
build=build/run

sample="$PWD/$build/sample/sample-card.mcr"
mkdir -p "$(dirname "$sample")"
"$build/tests/rokan-sample-card" "$sample"
echo "Sample card with three saves: $sample"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$build/app/rokan-bio2"
fi

echo "No display here: running the program on a virtual display (Xvfb) for a screenshot."
. scripts/xvfb-lib.sh
start_xvfb
"$build/app/rokan-bio2" &
app=$!
id=$(wait_window "^Rokan")
LAYOUT=$(layout_of "$id" 258)           # the window grows with its font
click_in "$id" 115 9                  # the path field
xdotool type --delay 5 "$sample"
click_in "$id" 228 35                 # 再検査
sleep 1
shot="$PWD/$build/screenshot-main.png"
import -window "$id" "$shot"
kill "$app"
wait "$app" 2>/dev/null || true
echo "Screenshot of the main window with the sample card listed: $shot"
