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

# Clicks at x y inside window id: a place in the design's pixels, times the
# screen's scale (SCALE) and the window's layout scale (LAYOUT, above 1 when
# the window was built for a larger font).
click_in() {
  local id=$1 x=$2 y=$3 px py
  read -r px py < <(awk -v x="$x" -v y="$y" -v s="${SCALE:-1}" -v l="${LAYOUT:-1}" \
                      'BEGIN { printf "%d %d\n", x * s * l + 0.5, y * s * l + 0.5 }')
  xdotool mousemove --window "$id" "$px" "$py" click 1
}

# The layout scale of a window whose design width is design_width pixels.
layout_of() {
  local id=$1 design_width=$2 width
  width=$(xwininfo -id "$id" | awk '/Width:/ {print $2}')
  awk -v w="$width" -v d="$design_width" -v s="${SCALE:-1}" 'BEGIN { printf "%.4f", w / (d * s) }'
}
