# Sourced by the scripts that run the program as a native Wayland client.
# start_weston starts weston with its X11 backend on the X display already
# set (start_xvfb): the compositor's output is an X window there, so xdotool
# drives the program through it (weston passes the X input on to its Wayland
# clients) and `import -window root` takes its picture. The compositor has a
# private runtime folder (mode 0700) and reads only its own weston.ini.
#
# Usage: start_weston SHELL WIDTH HEIGHT, SHELL being kiosk-shell.so (each
# window centred on the output, no panel) or desktop-shell.so (a desktop with
# a panel). Sets WESTON_PID, WESTON_RUNTIME (the runtime folder, also holding
# weston.log), WESTON_WINDOW (the output's X window), WESTON_WIDTH and
# WESTON_HEIGHT; wayland_client runs a program on it.
start_weston() {
  local shell=$1
  WESTON_WIDTH=$2
  WESTON_HEIGHT=$3
  WESTON_RUNTIME=$(mktemp -d)
  chmod 0700 "$WESTON_RUNTIME"
  # The desktop's panel shows no clock, so that its pictures do not change
  # from run to run.
  printf '[shell]\nclock-format=none\n' >"$WESTON_RUNTIME/weston.ini"
  XDG_RUNTIME_DIR=$WESTON_RUNTIME weston --backend=x11-backend.so --shell="$shell" \
    --width="$WESTON_WIDTH" --height="$WESTON_HEIGHT" --use-pixman \
    --config="$WESTON_RUNTIME/weston.ini" --idle-time=0 --socket=wayland-rokan \
    --log="$WESTON_RUNTIME/weston.log" >/dev/null 2>&1 &
  WESTON_PID=$!
  WESTON_WINDOW=
  for _ in $(seq 100); do
    if [ -S "$WESTON_RUNTIME/wayland-rokan" ]; then
      WESTON_WINDOW=$(xdotool search --class "^Weston Compositor$" 2>/dev/null | head -n1 || true)
      [ -n "$WESTON_WINDOW" ] && break
    fi
    kill -0 "$WESTON_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$WESTON_WINDOW" ]; then
    echo "weston did not start:" >&2
    cat "$WESTON_RUNTIME/weston.log" >&2 2>/dev/null || true
    return 1
  fi
}

# Runs a Qt program (the rest of the line) as a native client of that
# weston, with no way back to X: wayland_client PROGRAM [ARG...]
wayland_client() {
  env -u DISPLAY QT_QPA_PLATFORM=wayland XDG_RUNTIME_DIR="$WESTON_RUNTIME" \
    WAYLAND_DISPLAY=wayland-rokan "$@"
}

stop_weston() {
  [ -z "${WESTON_PID:-}" ] || kill "$WESTON_PID" 2>/dev/null || true
  [ -z "${WESTON_PID:-}" ] || wait "$WESTON_PID" 2>/dev/null || true
  [ -z "${WESTON_RUNTIME:-}" ] || rm -rf "$WESTON_RUNTIME"
  WESTON_PID=
  WESTON_RUNTIME=
}

# The program's windows, read from its own record of the Wayland protocol
# (WAYLAND_DEBUG=1 writes every request and event to its standard error):
# one line for each window it has on screen, as
#   FOCUS WIDTH HEIGHT TITLE
# FOCUS being 1 for the window holding the keyboard, 0 otherwise, and the
# size being the one the window had when it was first shown (its first
# buffer), which is the size the compositor placed it by. Weston 10's kiosk
# shell leaves the program's fixed-size windows at that size; weston 14's
# then has every window fill the output, and Qt 6.8 grows it to that, but the
# window stays where it was placed, its controls at their places from there.
# A window not shown yet reads 0 0.
# Two spellings of the record are read: libwayland 1.21 (Debian 12) writes
#   [1234567.890]  -> xdg_surface@17.get_toplevel(new id xdg_toplevel@18)
# and libwayland 1.23 (Debian 13) names the event queue and marks ids with #:
#   [1234567.890] {Default Queue}  -> xdg_surface#17.get_toplevel(new id xdg_toplevel#18)
# Usage: wayland_windows PROTOCOL_LOG
wayland_windows() {
  awk '
    # The number of the first object of interface name in the line.
    function id_of(name) {
      if (!match($0, name "[@#][0-9]+")) return ""
      return substr($0, RSTART + length(name) + 1, RLENGTH - length(name) - 1)
    }
    / -> xdg_wm_base[@#][0-9]+\.get_xdg_surface\(new id xdg_surface[@#]/ {
      surface_of[id_of("xdg_surface")] = id_of("wl_surface")
    }
    / -> xdg_surface[@#][0-9]+\.get_toplevel\(new id xdg_toplevel[@#]/ {
      xs = id_of("xdg_surface"); t = id_of("xdg_toplevel")
      live[t] = 1; title[t] = ""; surface[t] = surface_of[xs]; xdg[t] = xs
      toplevel_on[surface[t]] = t
      delete shown[t]
    }
    / -> xdg_surface[@#][0-9]+\.set_window_geometry\(/ {
      xs = id_of("xdg_surface")
      args = substr($0, index($0, "set_window_geometry(") + 20)
      split(args, a, /[ ,()]+/)
      width_of[xs] = a[3]; height_of[xs] = a[4]
    }
    # The first buffer of a window: it is shown, at the size it has now.
    / -> wl_surface[@#][0-9]+\.attach\(wl_buffer/ {
      s = id_of("wl_surface")
      if (s in toplevel_on) {
        t = toplevel_on[s]
        if ((t in live) && !(t in shown) && width_of[xdg[t]] > 0) {
          shown[t] = 1; width[t] = width_of[xdg[t]]; height[t] = height_of[xdg[t]]
        }
      }
    }
    / -> xdg_toplevel[@#][0-9]+\.set_title\("/ {
      t = id_of("xdg_toplevel")
      s = substr($0, index($0, "set_title(\"") + 11)
      title[t] = substr(s, 1, length(s) - 2)
    }
    / -> xdg_toplevel[@#][0-9]+\.destroy\(\)/ { delete live[id_of("xdg_toplevel")] }
    # Each line starts with the time in milliseconds, padded to 7 places:
    # "[ 974225.504]" in the minutes after the 32-bit count wraps; then,
    # from libwayland 1.23 on, the queue the event arrived on.
    /^\[ *[0-9.]+\] ([{][^}]*[}] +)?wl_keyboard[@#][0-9]+\.enter\(/ { focus = id_of("wl_surface") }
    /^\[ *[0-9.]+\] ([{][^}]*[}] +)?wl_keyboard[@#][0-9]+\.leave\(/ { focus = "" }
    END {
      for (t in live) {
        print (surface[t] == focus ? 1 : 0), width[t] + 0, height[t] + 0, title[t]
      }
    }' "$1" 2>/dev/null
}

# Waits up to 10 s for the program's window whose title matches the extended
# regular expression $2 (with $3 = focused: once it holds the keyboard) and
# prints its size, "WIDTH HEIGHT". Usage: wayland_window PROTOCOL_LOG REGEX [focused]
wayland_window() {
  local focus w h title
  for _ in $(seq 100); do
    while read -r focus w h title; do
      [ "${3:-}" != focused ] || [ "$focus" = 1 ] || continue
      [ "$w" -gt 0 ] && [ "$h" -gt 0 ] || continue
      if grep -Eq -- "$2" <<<"$title"; then
        echo "$w $h"
        return 0
      fi
    done < <(wayland_windows "$1")
    sleep 0.1
  done
  return 1
}
