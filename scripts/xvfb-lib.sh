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

# Starts openbox on the display and returns once it manages windows (it
# names its check window on the root window, after it has taken the root
# window's map requests), 10 s at most; its process id in WM_PID. A program
# started before that raced the window manager's start: its main window
# could stay unmapped and unframed (seen under load, about one start in
# ten).
start_openbox() {
  openbox >/dev/null 2>&1 &
  WM_PID=$!
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  echo "openbox did not start" >&2
  return 1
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
  [ -n "$width" ] || { echo "no width for window $id (xwininfo)" >&2; return 1; }
  awk -v w="$width" -v d="$design_width" -v s="${SCALE:-1}" 'BEGIN { printf "%.4f", w / (d * s) }'
}

# How many lines of text the main window (id) shows in its save list, read
# off its pixels, or "unreadable". Inside the list's frame (the design's
# 0, 20, 196 × 112 pixels, times SCALE and LAYOUT), a pixel of another
# colour than the list's own (the colour most of its pixels have) is ink; a
# row of pixels holding at least a sixth of the inkiest row's ink belongs to
# a line, and each run of such rows 3 to 20 design pixels high is one line
# of text. A taller or thinner run (a window in front, a frame line) makes
# the list unreadable. The focus ring stands round the focused control, so
# the focus must be outside the list.
list_rows() {
  local id=$1 geometry
  geometry=$(awk -v s="${SCALE:-1}" -v l="${LAYOUT:-1}" 'BEGIN {
    f = s * l; edge = int(f) + (f > int(f))
    printf "%dx%d+%d+%d\n", 196 * f - 2 * edge - 1, 112 * f - 2 * edge - 1, edge, int(20 * f + 0.5) + edge }')
  import -window "$id" -crop "$geometry" +repage -depth 8 txt:- |
    awk -v f="$(awk -v s="${SCALE:-1}" -v l="${LAYOUT:-1}" 'BEGIN { print s * l }')" '
    /^#/ { next }
    {
      split($1, at, /[,:]/)
      for (i = 2; i <= NF; i++) if ($i ~ /^#[0-9A-Fa-f]+$/) break
      colour[at[1] "," at[2]] = $i; rows = at[2] > rows ? at[2] : rows
      if (++seen[$i] > most) { most = seen[$i]; background = $i }
    }
    END {
      for (p in colour) if (colour[p] != background) { split(p, at, ","); ink[at[2]]++ }
      for (y = 0; y <= rows; y++) if (ink[y] > inkiest) inkiest = ink[y]
      least = inkiest / 6 > 2 ? inkiest / 6 : 2
      for (y = 0; y <= rows + 1; y++) {
        if (ink[y] >= least) { run++; continue }
        if (run == 0) continue
        if (run < 3 * f || run > 20 * f) { print "unreadable"; exit }
        lines++; run = 0
      }
      print lines + 0
    }'
}

# Runs program, types card into its main window's path field and scans it
# with 再検査; then, giving the path field the focus each time, waits until
# the list shows want lines of text (5 s at most), saves the main window to shot and
# prints how many lines the list shows. Where want is 0, the scan must
# first say so in its message box, titled with the card's path (closed
# with Return): an empty list alone does not tell a scan from none. Fails,
# printing why, when the main window or that message does not show. The
# program's own output goes to standard error.
list_card_in_main_window() {
  local program=$1 card=$2 shot=$3 want=$4 app id rows=0
  "$program" >&2 &
  app=$!
  id=$(wait_window "^Rokan") || true
  if [ -z "$id" ]; then
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
    echo "the main window did not show"
    return 1
  fi
  if ! LAYOUT=$(layout_of "$id" 258); then
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
    echo "the main window's size could not be read"
    return 1
  fi
  click_in "$id" 115 9                  # the path field
  xdotool type --delay 5 "$card"
  click_in "$id" 228 35                 # 再検査
  if [ "$want" = 0 ]; then
    local message
    message=$(wait_window "^$(sed 's/[][\\.*^$]/\\&/g' <<<"$card")\$") || true
    if [ -z "$message" ]; then
      kill "$app" 2>/dev/null || true
      wait "$app" 2>/dev/null || true
      echo "no message that the scan found nothing"
      return 1
    fi
    xdotool key Return
    sleep 0.3
  fi
  for _ in $(seq 25); do
    sleep 0.2
    click_in "$id" 115 9                # the focus in the path field, out of the list
    rows=$(list_rows "$id")
    [ "$rows" = "$want" ] && break
  done
  import -window "$id" "$shot"
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  echo "$rows"
}
