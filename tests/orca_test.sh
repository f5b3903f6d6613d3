#!/usr/bin/env bash
# The keyboard road as a blind user walks it, heard through Orca: the path
# typed and Enter, the save list, a save opened, Tab through the editor, a
# drop-down list changed by an arrow key and by a letter, the item box's
# lists, an empty save count saved by Enter on 保存 and its message
# dismissed by Enter. Each step must be spoken; the words Orca itself adds
# ("push button", "combo box") differ between its releases and are not
# checked. Prints how long each step took to be heard: a figure, not a
# limit.
# Usage: orca_test.sh <program> <sample card maker> <Qt version the program was built with>
set -euo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
program=$(realpath "$1")
make_card=$2
qt_version=${3:?usage: orca_test.sh <program> <sample card maker> <Qt version>}
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/xvfb-lib.sh"
. "$here/scripts/orca-lib.sh"

for tool in orca speech-dispatcher dbus-daemon /usr/libexec/at-spi-bus-launcher; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/setup-deps.sh test)" >&2; exit 1; }
done

work=$(mktemp -d)
app=
wm=
cleanup() {
  [ -z "$app" ] || kill "$app" 2>/dev/null || true
  stop_orca
  [ -z "$wm" ] || kill "$wm" 2>/dev/null || true
  kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb
trap cleanup EXIT
start_openbox
wm=$WM_PID
start_orca "$work" || exit 1

card="$work/SAMPLE.MCR"
"$make_card" "$card"
start=8192
byte() { od -An -tu1 -j "$1" -N1 "$card" | tr -d ' '; }

fail() {
  echo "FAIL: $*" >&2
  echo "--- Orca said, last 40 utterances:" >&2
  orca_said | tail -n 40 >&2
  # ORCA_TEST_LOG=<file> keeps Orca's whole debug log of a failed run.
  [ -z "${ORCA_TEST_LOG:-}" ] || cp "$ORCA_LOG" "$ORCA_TEST_LOG"
  exit 1
}
# key <key...> then expect <pattern> [seconds]: presses, waits until Orca
# says what matches, prints the delay.
step() {
  local name=$1 pattern=$2 limit=$3 mark at
  shift 3
  orca_settles 1
  mark=$(orca_mark)
  step_mark=$mark
  at=$(date +%s.%N)
  xdotool key --delay 80 "$@"
  orca_waits_for "$mark" "$pattern" "$limit" || fail "$name: nothing matching /$pattern/ heard"
  printf '[ heard    ] %-44s %5s s  (%s)\n' "$name" "$(orca_delay "$mark" "$at" "$pattern")" \
    "$(orca_said "$mark" | grep -E -- "$pattern" | head -n1)"
}

# also_heard <pattern>: Orca also said what matches since the last step's key.
also_heard() {
  orca_waits_for "$step_mark" "$1" 5 || fail "after the last step: nothing matching /$1/ heard"
  printf '[ heard    ] %-44s          (%s)\n' "  and then" "$(orca_said "$step_mark" | grep -E -- "$1" | head -n1)"
}
qt68=false
[ "$(printf '%s\n' 6.8 "$qt_version" | sort -V | head -n1)" = 6.8 ] && qt68=true

mark=$(orca_mark)
ASAN_OPTIONS=detect_leaks=0 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" >"$work/app.out" 2>&1 &
app=$!
orca_waits_for "$mark" "ファイルのパス" 20 || fail "the main window's path field was not spoken"
orca_settles 1
xdotool type --delay 10 "$card"
orca_settles 2

# Enter scans. From Qt 6.8 on the program announces the count; before, the
# focus moves to the list, which says its current entry.
if $qt68; then
  step "Enter in the path field: the count announced" "セーブデータ 3件" 10 Return
  # The focus stays in the path field: on past ... and 再検査 to the list.
  step "Tab to the save list" "レオン/05/シナリオ１ｓｔ" 10 Tab Tab Tab
else
  step "Enter in the path field: the list heard" "レオン/05/シナリオ１ｓｔ" 10 Return
fi
step "space on the current entry opens the editor" "セーブ回数" 15 space
step "Tab to キャンセル" "キャンセル" 10 Tab
step "Tab to 保存" "保存" 10 Tab
step "Tab to the costume" "コスチューム" 10 Tab
step "Down in the costume list" "クレア\(前半\)" 10 Down
step "Tab to the tenth held item" "所持アイテム 10 品名" 10 Tab
step "a letter in the tenth held item" "MOディスク" 10 m
# The arrow key in the same list, to set the letter's time beside.
step "Down in the tenth held item" "ラボカードキー" 10 Down
step "Tab to the ninth held item" "所持アイテム 9 品名" 10 Tab
# On through the held items to the item box.
step "Tab to the box item chooser" "アイテムボックス 選択中の品名" 15 Tab Tab Tab Tab Tab Tab Tab Tab Tab
step "Tab to the box quantity" "アイテムボックス 選択中の個数" 10 Tab
step "Tab to the box quantity list" "個数一覧" 10 Tab
# Orca 48 says how many rows a list holds: all 64, not the 9 on screen.
# (Orca 43 says no count here.)
! $qt68 || also_heard "List with 64 items"
step "Down in the box quantity list" "ショットガンの弾 14" 10 Down
step "Tab to the box name list" "品名一覧" 10 Tab
! $qt68 || also_heard "List with 64 items"
# Round to the save count, empty it, and 保存 by Enter: the message.
step "Tab round to the save count" "セーブ回数" 20 Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab
xdotool key ctrl+a BackSpace
step "Tab to キャンセル again" "キャンセル" 10 Tab
step "Tab to 保存 again" "保存" 10 Tab
before=$(byte $((start + 544)))
step "Enter on 保存: the failed save's message" "不正な値があったため処理を中止します" 15 Return
[ "$(byte $((start + 544)))" = "$before" ] || fail "the refused save changed the save count"
step "Enter on OK: back in the main window" "レオン/05/シナリオ１ｓｔ|セーブデータ一覧|Rokan" 10 Return
echo "PASS: every step of the keyboard road was heard"
