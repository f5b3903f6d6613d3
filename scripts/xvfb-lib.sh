# Sourced by the scripts that need a display: starts a private Xvfb and
# points DISPLAY at it; the server goes when the calling shell exits.
start_xvfb() {
  local fd_file
  if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR=$(mktemp -d)
    export XDG_RUNTIME_DIR
  fi
  fd_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fd_file" >/dev/null 2>&1 &
  XVFB_PID=$!
  trap 'kill $XVFB_PID 2>/dev/null || true' EXIT
  for _ in $(seq 100); do
    [ -s "$fd_file" ] && break
    sleep 0.05
  done
  [ -s "$fd_file" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(head -n1 "$fd_file")"
  rm -f "$fd_file"
}

# The id of the first window whose title matches, waiting up to 10 s.
wait_window() {
  timeout 10 xdotool search --sync --onlyvisible --name "$1" | head -n1
}

# Clicks at x y inside window id (logical pixels times the scale).
click_in() {
  local id=$1 x=$2 y=$3 scale=${SCALE:-1}
  xdotool mousemove --window "$id" $((x * scale)) $((y * scale)) click 1
}
