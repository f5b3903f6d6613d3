#!/usr/bin/env bash
# Installs the Debian packages a task needs, once. Usage: setup-deps.sh run|test|bench|shots
# As root it runs apt-get itself (update first); otherwise it prints the line to run.
set -euo pipefail

build=(cmake ninja-build g++ qt6-base-dev qt6-translations-l10n)
case "${1:-test}" in
  run)   want=("${build[@]}" qt6-wayland fonts-noto-cjk xvfb xauth xdotool x11-utils imagemagick) ;;
  test)  want=("${build[@]}" qt6-wayland libgtest-dev libbenchmark-dev fonts-noto-cjk xvfb xauth
               xdotool imagemagick openbox weston x11-utils x11-xserver-utils clang libclang-rt-dev
               desktop-file-utils appstream dpkg-dev file lintian qt6-base-private-dev
               fonts-ipafont fonts-dejavu-core qt6ct qt6-gtk-platformtheme
               orca speech-dispatcher at-spi2-core dbus-daemon python3-pyatspi gdb strace) ;;
  bench) want=("${build[@]}" libbenchmark-dev fonts-noto-cjk xvfb xauth) ;;
  shots) want=(qt6ct) ;;
  *) echo "usage: $0 run|test|bench|shots" >&2; exit 2 ;;
esac

missing=()
for p in "${want[@]}"; do
  if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

line="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing Debian packages. Run as root:" >&2
  echo "  $line" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
