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
# stop_orca ends everything started here, by process id.
# Needs: orca, speech-dispatcher, at-spi2-core, dbus-daemon.

ORCA_PIDS=()

# start_orca <work folder>: the log is <work>/orca.log.
start_orca() {
  local work=$1 home bus
  home="$work/home"
  mkdir -p "$home" "$work/run" "$work/config/speech-dispatcher" "$work/data" "$work/cache"
  chmod 700 "$work/run"
  export HOME="$home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" \
         XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
  export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=0 GTK_MODULES=
  unset SESSION_MANAGER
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

  bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 --nosyslog)
  DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus")
  ORCA_PIDS+=("$(sed -n 2p <<<"$bus")")
  export DBUS_SESSION_BUS_ADDRESS

  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  ORCA_PIDS+=("$!")
  local ok=
  for _ in $(seq 100); do
    if dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
         org.a11y.Bus.GetAddress >/dev/null 2>&1; then
      ok=1
      break
    fi
    sleep 0.1
  done
  [ -n "$ok" ] || { echo "the accessibility bus did not start" >&2; return 1; }
  # What a desktop sets when the user turns the screen reader on: toolkits
  # that ask start their bridge.
  for property in IsEnabled ScreenReaderEnabled; do
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
      org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:$property \
      variant:boolean:true >/dev/null
  done

  orca --replace --debug-file="$ORCA_LOG" >"$work/orca.out" 2>&1 &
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

stop_orca() {
  local i
  for ((i = ${#ORCA_PIDS[@]} - 1; i >= 0; i--)); do
    kill "${ORCA_PIDS[i]}" 2>/dev/null || true
  done
  # speech-dispatcher and the registry were started by the buses; they end
  # with them (the registry when its bus goes, speech-dispatcher when Orca
  # has left and its own bus is gone).
  ORCA_PIDS=()
}
