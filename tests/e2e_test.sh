#!/usr/bin/env bash
# End to end with a real X server and real input events: open the sample
# card through the file dialog, edit box slot 3 and the save count of the
# first save, save, and check the file's bytes and the rebuilt list.
# Usage: e2e_test.sh <program> <sample card maker>
set -euo pipefail
program=$1
make_card=$2
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/xvfb-lib.sh"

work=$(mktemp -d)
trap 'kill $XVFB_PID 2>/dev/null || true; rm -rf "$work"' EXIT
card="$work/cards/SAMPLE.MCR"      # upper-case, as card files often come
mkdir -p "$(dirname "$card")"
"$make_card" "$card"
start=8192                           # the first save: block 1 of the card

start_xvfb
trap 'kill $XVFB_PID 2>/dev/null || true; rm -rf "$work"' EXIT
"$program" &
app=$!
fail() { echo "FAIL: $*" >&2; [ -z "${E2E_SHOT:-}" ] || import -window root "$E2E_SHOT"; kill "$app" 2>/dev/null || true; exit 1; }
# Clicks the first entry of the list until an editor titled $1 opens.
open_first_entry() {
  local id
  for _ in $(seq 20); do
    click_in "$main" 50 28
    id=$(timeout 0.5 xdotool search --sync --onlyvisible --name "$1" | head -n1) || true
    [ -n "$id" ] && { sleep 0.3; echo "$id"; return 0; }
  done
  return 1
}
byte() { od -An -tu1 -j "$1" -N1 "$card" | tr -d ' '; }

main=$(wait_window "^Rokan バイオハザード２ v1\.5$") || fail "no main window"
click_in "$main" 245 9                                   # "..."
dialog=$(wait_window "ファイルを開く") || fail "no file dialog"
sleep 0.3
xdotool type --delay 5 "$card"
xdotool key Return
editor=$(open_first_entry "^レオン/05/シナリオ１ｓｔ - ") || fail "editor did not open on the first save"
click_in "$editor" 300 54                                # box slot 0 in the names list
xdotool key --delay 20 Down Down Down                    # slot 3
click_in "$editor" 420 180                               # quantity editor, then
xdotool key shift+Tab                                    # back to the item chooser
xdotool key --delay 10 --repeat 20 Down                  # ハンドガンの弾, code 20
click_in "$editor" 420 180                               # quantity editor
xdotool key ctrl+a
xdotool type --delay 5 "60"
click_in "$editor" 90 10                                 # save count
xdotool key ctrl+a
xdotool type --delay 5 "7"
click_in "$editor" 345 240                               # 保存
for _ in $(seq 50); do
  [ "$(byte $((start + 1489)))" = 60 ] && break
  sleep 0.1
done
[ "$(byte $((start + 1488)))" = 20 ] || fail "slot 3 item is $(byte $((start + 1488))), not 20"
[ "$(byte $((start + 1489)))" = 60 ] || fail "slot 3 quantity is $(byte $((start + 1489))), not 60"
[ "$(byte $((start + 544)))" = 7 ] || fail "save count is $(byte $((start + 544))), not 7"
[ "$(stat -c %s "$card")" = 131072 ] || fail "the card changed its length"

# The list was rebuilt from the file: its first entry now shows count 07.
again=$(open_first_entry "^レオン/07/シナリオ１ｓｔ - ") || fail "the rebuilt list does not show the new count"
click_in "$again" 410 240                                # キャンセル
sleep 0.3
kill "$app"
wait "$app" 2>/dev/null || true
echo "end to end: saved slot 3 = (20, 60) and count 7 through the windows"
