#!/usr/bin/env bash
# Sets up, builds and opens the program. Also writes a sample card with three
# saves to open with "...". Without a display it runs the program on a
# virtual one, has it scan the sample card, saves a screenshot of the main
# window and checks on the screenshot's pixels that the list shows the
# card's three saves; it fails, saying so, when it does not.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/run

fail() { echo "run: $*" >&2; exit 1; }

# Every command the build and the screenshot call, with the Debian package
# that brings it. scripts/setup-deps.sh installs these packages; a machine
# where one of the commands is still missing stops here, naming it.
needs=(cmake:cmake ninja:ninja-build g++:g++)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  needs+=(Xvfb:xvfb xdotool:xdotool xwininfo:x11-utils import:imagemagick)
fi
scripts/setup-deps.sh run
for need in "${needs[@]}"; do
  command -v "${need%%:*}" >/dev/null ||
    fail "the command ${need%%:*} is missing (Debian package ${need#*:}): install it and run again"
done

scripts/build-program.sh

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
shot="$PWD/$build/screenshot-main.png"
rows=$(list_card_in_main_window "$build/app/rokan-bio2" "$sample" "$shot" 3) ||
  fail "the main window did not show or could not be read: ${rows:-no screenshot}"
[ "$rows" = 3 ] ||
  fail "the main window does not list the sample card's 3 saves (lines read off the screenshot: $rows); see $shot"
echo "Screenshot of the main window with the sample card's 3 saves listed: $shot"
