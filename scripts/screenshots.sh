#!/usr/bin/env bash
# Renders both windows with the sample card under Xvfb into docs/screenshots/,
# at scale 1 and 2 (QT_SCALE_FACTOR).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build-program.sh >/dev/null
build=build/run

. scripts/xvfb-lib.sh
start_xvfb
# A short fixed path, so the pictures do not change from run to run.
work=/tmp/rokan-sample
mkdir -p "$work"
card="$work/CARD1.MCR"
"$build/tests/rokan-sample-card" "$card"
out=docs/screenshots
mkdir -p "$out"

for SCALE in 1 2; do
  QT_SCALE_FACTOR=$SCALE "$build/app/rokan-bio2" &
  app=$!
  main=$(wait_window "^Rokan")
  click_in "$main" 115 9
  xdotool type --delay 5 "$card"
  click_in "$main" 228 35                  # 再検査
  sleep 0.5
  import -window "$main" "$out/main-x$SCALE.png"
  click_in "$main" 50 28                   # the first save
  editor=$(wait_window "^レオン")
  sleep 0.5
  click_in "$editor" 300 108               # box slot 3
  sleep 0.3
  import -window "$editor" "$out/binch-x$SCALE.png"
  click_in "$editor" 410 240               # キャンセル
  sleep 0.3
  kill "$app"
  wait "$app" 2>/dev/null || true
done
rm -rf "$work"
ls -1 "$out"
