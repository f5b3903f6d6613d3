# Sourced by the scripts that listen to the program through a screen reader:
# starts Orca on the current X display (see xvfb-lib.sh) in a world of its
# own, so it runs unattended, as root too, and touches nothing of the user:
#   - a private HOME and XDG folders;
#   - a private D-Bus session bus, and on it the accessibility bus
#     (at-spi-bus-launcher, which starts the registry);
#   - speech-dispatcher with its dummy output module only, into a null sound
#     device, spawned by Orca on demand from the private configuration;
#   - Orca with its debug log, from which what it speaks is read
#     ("SPEECH OUTPUT: '...'" lines).
# stop_orca ends everything started here, by process id (each started
# process and the processes below it).
# Needs: orca, speech-dispatcher, at-spi2-core, dbus-daemon.

ORCA_PIDS=()

# start_accessibility_bus <work folder> [PROPERTY...]: a private HOME and
# XDG folders under the work folder, a private D-Bus session bus and on it
# the accessibility bus, turned on (IsEnabled, and each PROPERTY named, as
# ScreenReaderEnabled), so that toolkits start their bridge. The processes'
# ids join ORCA_PIDS; stop_orca ends them.
start_accessibility_bus() {
  local work=$1 bus ok= property
  shift
  mkdir -p "$work/home" "$work/run" "$work/config" "$work/data" "$work/cache"
  chmod 700 "$work/run"
  export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" \
         XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
  export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=0 GTK_MODULES=
  unset SESSION_MANAGER

  bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 --nosyslog)
  DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus")
  ORCA_PIDS+=("$(sed -n 2p <<<"$bus")")
  export DBUS_SESSION_BUS_ADDRESS

  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  ORCA_PIDS+=("$!")
  for _ in $(seq 100); do
    if dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
         org.a11y.Bus.GetAddress >/dev/null 2>&1; then
      ok=1
      break
    fi
    sleep 0.1
  done
  [ -n "$ok" ] || { echo "the accessibility bus did not start" >&2; return 1; }
  for property in IsEnabled "$@"; do
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
      org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:$property \
      variant:boolean:true >/dev/null
  done
}

# start_orca <work folder>: the log is <work>/orca.log.
start_orca() {
  local work=$1 home="$1/home"
  # What a desktop sets when the user turns the screen reader on.
  start_accessibility_bus "$work" ScreenReaderEnabled || return 1
  mkdir -p "$work/config/speech-dispatcher"
  # A null sound device for whatever the dummy module tries to play.
  printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' >"$home/.asoundrc"
  cat >"$work/config/speech-dispatcher/speechd.conf" <<'EOF'
LogLevel 1
DefaultVolume 100
AudioOutputMethod "alsa"
AddModule "dummy" "sd_dummy" ""
DefaultModule dummy
Timeout 0
EOF
  # Orca's preferences: speech through speech-dispatcher, no greeting read
  # out at length, nothing spoken that depends on the time of day.
  mkdir -p "$work/data/orca"
  ORCA_LOG="$work/orca.log"
  export ORCA_LOG

  # Orca's debug log, written a line at a time so it can be read while Orca
  # runs (Orca itself opens it with a large buffer).
  cat >"$work/orca-run.py" <<'EOF'
import builtins, runpy, sys
log, orca = sys.argv[1], sys.argv[2]
plain_open = builtins.open
def line_open(file, mode="r", *args, **kwargs):
    if file == log and "w" in mode:
        kwargs["buffering"] = 1
    return plain_open(file, mode, *args, **kwargs)
builtins.open = line_open
sys.argv = ["orca", "--debug-file=" + log]
runpy.run_path(orca, run_name="__main__")
EOF
  # The interpreter Orca names for itself (its modules live there).
  "$(sed -n "1s/^#! *//p" "$(command -v orca)" | cut -d" " -f1)" "$work/orca-run.py" "$ORCA_LOG" "$(command -v orca)" >"$work/orca.out" 2>&1 &
  ORCA_PIDS+=("$!")
  ORCA_PID=$!
  # Ready once it has spoken its greeting.
  for _ in $(seq 300); do
    if grep -q "SPEECH OUTPUT" "$ORCA_LOG" 2>/dev/null; then
      return 0
    fi
    kill -0 "$ORCA_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "Orca did not start:" >&2
  tail -n 20 "$work/orca.out" >&2
  return 1
}

# The words Orca has spoken, one utterance a line, from line $1 of its log
# on (1 when not given); the keys it echoes ("tab ", "return ") left out.
orca_said() {
  tail -n +"${1:-1}" "$ORCA_LOG" 2>/dev/null |
    sed -n "s/^.*SPEECH OUTPUT: '\(.*\)' *{.*$/\1/p" | grep -av ' $' || true
}

# The number of lines of Orca's log so far: a mark to read from.
orca_mark() { wc -l <"$ORCA_LOG"; }

# Waits up to $3 seconds (10 when not given) until Orca has said something
# matching the extended regular expression $2 since mark $1.
orca_waits_for() {
  local mark=$1 pattern=$2 limit=${3:-10} i
  for ((i = 0; i < limit * 10; i++)); do
    orca_said "$mark" | grep -Eq -- "$pattern" && return 0
    sleep 0.1
  done
  return 1
}

# Waits until Orca has said nothing new for $1 seconds (at most 20 s).
orca_settles() {
  local quiet=${1:-1} last now stable=0
  last=$(orca_said | wc -l)
  for _ in $(seq 200); do
    sleep 0.1
    now=$(orca_said | wc -l)
    if [ "$now" = "$last" ]; then
      stable=$((stable + 1))
      [ $stable -ge $((quiet * 10)) ] && return 0
    else
      stable=0
      last=$now
    fi
  done
}

# Seconds from the wall-clock time $2 (date +%s.%N) to the first utterance
# since mark $1 that matches $3, by the times in Orca's log; "-" if none.
orca_delay() {
  local mark=$1 since=$2 pattern=$3 clock
  clock=$(tail -n +"$mark" "$ORCA_LOG" | grep -a "SPEECH OUTPUT: '" |
          grep -av "SPEECH OUTPUT: '[^']* '" | grep -aE -- "$pattern" | head -n1 |
          sed -n 's/^\([0-9:.]*\) - SPEECH OUTPUT.*/\1/p')
  [ -n "$clock" ] || { echo "-"; return; }
  python3 -c 'import sys, datetime as d
c, s = sys.argv[1], float(sys.argv[2])
day = d.datetime.fromtimestamp(s).date()
t = d.datetime.combine(day, d.time.fromisoformat(c)).timestamp()
print("%.2f" % (t - s))' "$clock" "$since"
}

# Every process below pid $1, deepest first.
descendants_of() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    descendants_of "$child"
    echo "$child"
  done
}

stop_orca() {
  local i pid all=()
  # Orca first, on its own: on its way out it speaks to speech-dispatcher
  # once more, and a speech-dispatcher stopped before it would be started
  # again by that last word, outliving the test.
  if [ -n "${ORCA_PID:-}" ]; then
    all=($(descendants_of "$ORCA_PID") "$ORCA_PID")
    for ((i = ${#all[@]} - 1; i >= 0; i--)); do
      kill "${all[i]}" 2>/dev/null || true
    done
    for _ in $(seq 100); do
      kill -0 "${all[@]}" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "${all[@]}" 2>/dev/null || true
  fi
  all=()
  for pid in "${ORCA_PIDS[@]}"; do
    [ "$pid" = "${ORCA_PID:-}" ] || all+=($(descendants_of "$pid") "$pid")
  done
  # speech-dispatcher leaves its spawner behind: its pid file names it.
  pid=$(cat "$XDG_RUNTIME_DIR/speech-dispatcher/pid/speech-dispatcher.pid" 2>/dev/null || true)
  [ -z "$pid" ] || all+=($(descendants_of "$pid") "$pid")
  for ((i = ${#all[@]} - 1; i >= 0; i--)); do
    kill "${all[i]}" 2>/dev/null || true
  done
  # Gone before the next start: a new Orca refuses to start while another
  # of the same user still runs.
  for _ in $(seq 50); do
    kill -0 "${all[@]}" 2>/dev/null || break
    sleep 0.1
  done
  ORCA_PIDS=()
  ORCA_PID=
}
