#!/usr/bin/env bash
# Runs a command in a Debian 13 root kept between runs (Qt 6.8), with this
# tree at /root/rokan: for compiling and running tests against Qt 6.8 while
# developing, e.g.
#   scripts/debian13-shell.sh 'scripts/setup-deps.sh test'
#   scripts/debian13-shell.sh 'cmake -S . -B build/d13 -G Ninja && cmake --build build/d13 --target tests'
#   scripts/debian13-shell.sh 'QT_QPA_PLATFORM=offscreen build/d13/tests/tests --gtest_filter=AccessTest.*'
# The root is copied once from the minimal root that scripts/test-debian.sh 13
# keeps (run that first), and takes the archive from this machine's apt
# configuration. As root; the mounts live only as long as the command.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=$PWD
[ "$(id -u)" -eq 0 ] || { echo "needs root (chroot and mounts)" >&2; exit 1; }
[ $# -eq 1 ] || { echo "usage: $0 'command'" >&2; exit 2; }
cache=${ROKAN_DEBIAN_CACHE:-/var/cache}
base=$cache/rokan-debian13/minbase
root=$cache/rokan-dev13
if [ ! -d "$root" ]; then
  [ -f "$base/.complete" ] || { echo "no minimal Debian 13 root yet: run scripts/test-debian.sh 13 first" >&2; exit 1; }
  . scripts/apt-archive-lib.sh
  archives=$(host_debian_archives) || { echo "this machine's apt configuration names no Debian archive" >&2; exit 1; }
  mirror=$(awk '$1 == "main" { print $2 }' <<<"$archives")
  security=$(awk '$1 == "security" { print $2 }' <<<"$archives")
  cp -a "$base" "$root.new"
  cp /etc/resolv.conf "$root.new/etc/resolv.conf"
  {
    echo "deb $mirror trixie main"
    echo "deb $mirror trixie-updates main"
    [ -z "$security" ] || echo "deb $security trixie-security main"
  } >"$root.new/etc/apt/sources.list"
  rm -f "$root.new"/etc/apt/sources.list.d/*
  mkdir -p "$root.new/root/rokan"
  mv "$root.new" "$root"
fi
exec unshare --mount --propagation private --fork -- bash -c '
root=$1 tree=$2 debs=$3 command=$4
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev"
mount --bind /tmp "$root/tmp"
mkdir -p "$debs" && mount --bind "$debs" "$root/var/cache/apt/archives"
mount --bind "$tree" "$root/root/rokan"
exec chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  /bin/bash -c "cd /root/rokan && $command"
' inner "$root" "$tree" "$cache/rokan-debian13/debs" "$1"
