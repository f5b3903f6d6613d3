#!/usr/bin/env bash
# Builds the .deb, checks it with lintian, validates the desktop entry and
# the metainfo, installs the package into a throw-away root and starts the
# installed program on a virtual display until its main window is shown,
# under X and as a Wayland client of weston.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh test

# Built with the compiler and linker flags Debian's own packages get
# (stack protector, fortified calls, read-only relocations, bind now).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
build=build/package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DROKAN_BUILD_TESTS=OFF -DROKAN_BUILD_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" --target rokan-bio2 package-docs
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/rokan-bio2_*.deb)
echo "package: $deb ($(stat -c %s "$deb") bytes)"
echo "depends: $(dpkg-deb -f "$deb" Depends)"
echo "recommends: $(dpkg-deb -f "$deb" Recommends)"
# Qt's Wayland plugin comes with the program by default.
dpkg-deb -f "$deb" Recommends | grep -Eq '(^|, )qt6-wayland(,|$)' ||
  { echo "the package does not recommend qt6-wayland" >&2; exit 1; }
# What it depends on and recommends can be installed from this release's own
# packages: apt resolves it without installing anything.
if ! apt-get install --simulate -q "./$deb" >"$build/apt-simulate.log" 2>&1; then
  cat "$build/apt-simulate.log" >&2
  echo "apt cannot install $deb on this system" >&2
  exit 1
fi
echo "apt: the package's dependencies can be installed here"

# Debian's package checker: any error or warning fails the package. Infos
# are printed too, for a reader to judge; pedantic notes are not asked for.
# (Run as root, lintian says so on stderr; that line is not a finding.)
rc=0
findings=$(lintian --display-info --fail-on error,warning "$deb" \
  2> >(grep -v "running with root privileges is not recommended" >&2)) || rc=$?
echo "${findings:-lintian: no findings}"
case $rc in
  0) ;;
  2) echo "lintian reported errors or warnings" >&2; exit 1 ;;
  *) echo "lintian could not check $deb (exit $rc)" >&2; exit 1 ;;
esac

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/example.rokan.bio2.desktop"
echo "desktop-file-validate: no findings"
appstreamcli validate --no-net "$root/usr/share/metainfo/example.rokan.bio2.metainfo.xml"
for size in 16 24 32 48 64 128 256; do
  [ -f "$root/usr/share/icons/hicolor/${size}x${size}/apps/rokan-bio2.png" ] ||
    { echo "missing ${size}px icon" >&2; exit 1; }
done

# Every library the installed program needs is present on this system.
if ldd "$root/usr/bin/rokan-bio2" | grep -q "not found"; then
  ldd "$root/usr/bin/rokan-bio2" >&2
  exit 1
fi

. scripts/xvfb-lib.sh
start_xvfb
"$root/usr/bin/rokan-bio2" &
app=$!
trap 'kill $app 2>/dev/null || true; kill $XVFB_PID 2>/dev/null || true; rm -rf "$root"' EXIT
if ! wait_window "^Rokan バイオハザード２ v1\.5$" >/dev/null; then
  echo "the installed program did not show its main window" >&2
  exit 1
fi
echo "installed program started and showed its main window"
kill "$app"
wait "$app" 2>/dev/null || true

# The same as a native Wayland client of weston, with Qt's Wayland plugin
# from the system.
. scripts/weston-lib.sh
start_weston kiosk-shell.so 800 600
log=$(mktemp)
WAYLAND_DEBUG=1 wayland_client "$root/usr/bin/rokan-bio2" 2>"$log" &
app=$!
trap 'kill $app 2>/dev/null || true; stop_weston; kill $XVFB_PID 2>/dev/null || true; rm -rf "$root" "$log"' EXIT
if ! wayland_window "$log" "^Rokan バイオハザード２ v1\.5$" >/dev/null; then
  echo "the installed program did not show its main window under Wayland" >&2
  grep -Ev '^\[ *[0-9]+\.[0-9]+\] ' "$log" >&2 || true
  exit 1
fi
echo "installed program started and showed its main window under Wayland"
