#!/usr/bin/env bash
# The run command (scripts/run.sh) on a machine without a display.
#
#   run_command_test.sh missing-commands
#       For each command the screenshot needs, a PATH without it: the run
#       command stops before building, exits non-zero, names the command
#       and its Debian package, and claims no screenshot.
#   run_command_test.sh listed-rows <program> <sample card maker>
#       The screenshot's reading of the save list, on the program itself
#       under Xvfb: the sample card shows its 3 saves, the card cut after
#       its first save 1, a path that names no file none.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
failures=0
row() {
  if [ "$1" = ok ]; then echo "ok: $2"; else echo "FAIL: $2: $3"; failures=$((failures + 1)); fi
}

missing_commands() {
  # A copy of the scripts alone: should the run command go past its check,
  # it finds nothing to build here and writes nothing into the tree.
  mkdir -p "$work/tree/scripts"
  cp "$here"/scripts/{run,setup-deps,build-program,xvfb-lib}.sh "$work/tree/scripts/"
  # Every command of this PATH, the first of each name as the shell finds it.
  local bin="$work/bin" command package dir out rc
  mkdir -p "$bin"
  IFS=: read -r -a dirs <<<"$PATH"
  for dir in "${dirs[@]}"; do
    [ -d "$dir" ] && cp -s -n "$(realpath "$dir")"/* "$bin/" 2>/dev/null
  done
  for entry in xwininfo:x11-utils Xvfb:xvfb xdotool:xdotool import:imagemagick; do
    command=${entry%%:*} package=${entry#*:}
    if [ ! -e "$bin/$command" ]; then
      row fail "without $command" "this machine lacks $command itself; the test needs it present to take it away"
      continue
    fi
    mv "$bin/$command" "$work/aside"
    out=$(cd "$work/tree" && env -u DISPLAY -u WAYLAND_DISPLAY PATH="$bin" /bin/bash scripts/run.sh 2>&1)
    rc=$?
    if [ "$rc" -eq 0 ]; then
      row fail "without $command" "exit 0; output: $out"
    elif ! grep -q "$command" <<<"$out" || ! grep -q "$package" <<<"$out"; then
      row fail "without $command" "exit $rc without naming $command and $package; output: $out"
    elif grep -qi screenshot <<<"$out"; then
      row fail "without $command" "speaks of a screenshot; output: $out"
    elif [ -e "$work/tree/build" ]; then
      row fail "without $command" "went on to build; output: $out"
    else
      row ok "without $command: exit $rc, \"$(tail -n1 <<<"$out")\""
    fi
    mv "$work/aside" "$bin/$command"
  done
}

listed_rows() {
  local program make_card card shot got
  program=$(realpath "$1")
  make_card=$2
  export LANG=C.UTF-8 LC_ALL=C.UTF-8
  . "$here/scripts/xvfb-lib.sh"
  start_xvfb
  trap 'kill $XVFB_PID 2>/dev/null || true; rm -rf "$work"' EXIT
  "$make_card" "$work/SAMPLE.MCR" >/dev/null
  # The sample card's saves start at blocks 1, 2 and 3 (8192, 16384,
  # 24576); cut at the second, only the first is whole.
  cp "$work/SAMPLE.MCR" "$work/FIRST.MCR"
  truncate -s 16384 "$work/FIRST.MCR"
  # A card of 15 blocks with no save on it.
  truncate -s 131072 "$work/NONE.MCR"
  for entry in SAMPLE.MCR:3 FIRST.MCR:1 NONE.MCR:0; do
    card="$work/${entry%%:*}"
    shot="$work/${entry%%:*}.png"
    got=$(list_card_in_main_window "$program" "$card" "$shot" "${entry#*:}")
    if [ "$got" = "${entry#*:}" ] && [ -s "$shot" ]; then
      row ok "${entry%%:*}: $got lines"
    else
      row fail "${entry%%:*}" "want ${entry#*:} lines and a screenshot, got \"$got\""
    fi
  done
}

trap 'rm -rf "$work"' EXIT
case "${1:-}" in
  missing-commands) missing_commands ;;
  listed-rows) listed_rows "$2" "$3" ;;
  *) echo "usage: $0 missing-commands | listed-rows <program> <sample card maker>" >&2; exit 2 ;;
esac
[ "$failures" -eq 0 ] || { echo "$failures of the rows failed"; exit 1; }
