#!/usr/bin/env bash
# Usage: test-debian.sh 12|13
# Runs the README's two commands as a newcomer would, as root inside a fresh
# minimal root of Debian 12 ("bookworm") or 13 ("trixie"), on a copy of this
# tree (tracked files and new ones not ignored; no build folder): first
# `bash scripts/run.sh`, in a root that has nothing but the minimal system,
# then `bash scripts/test.sh` in the same root, with what the run command
# installed. Prints the outcome and time of each; exits non-zero when either
# fails or when the root cannot be had.
#
# The root comes from the Debian archive that apt on this machine uses (its
# sources.list and sources.list.d, and its http proxy), with this machine's
# release name replaced by the one under test; ROKAN_DEBIAN_MIRROR and
# ROKAN_DEBIAN_SECURITY_MIRROR name other archives.
#
# The minimal root is made once with `debootstrap --variant=minbase` and
# kept, untouched, in a cache folder outside the tree
# ($ROKAN_DEBIAN_CACHE/rokan-debian<release>, by default under /var/cache);
# it is made anew when older than 30 days. Each run works on a fresh copy of
# it, so every run starts as a new machine: the commands install their
# packages themselves (apt-get update first). The packages apt downloads are
# kept in the cache (debs/) and reused by later runs.
#
# Everything runs in a mount and a process namespace of its own: /proc,
# /sys, /dev and /tmp are mounted into the copy there only, and every process
# started inside ends with it. When this script ends, however it ends (even
# killed), the namespaces go and leave no mount or process behind; the copy
# is removed on exit, or by the next run after a kill.
#
# ROKAN_DEBIAN_THEN, when set, is a command run in the same root after the
# two (in the tree, with test.sh's build in build/test), for instance
# scripts/wayland-stress.sh on that release's Qt and weston.
#
# Needs root; installs debootstrap on the host when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=$PWD

release=${1:-}
case "$release" in
  12) suite=bookworm ;;
  13) suite=trixie ;;
  *) echo "usage: $0 12|13" >&2; exit 2 ;;
esac
name="Debian $release"
cache=${ROKAN_DEBIAN_CACHE:-/var/cache}/rokan-debian$release
max_age_days=30

say() { printf '%s\n' "debian$release: $*"; }
die() { printf '%s\n' "debian$release: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || die "needs root (debootstrap, chroot and mounts): run it as root"

# The host's tools: debootstrap (with wget) and Debian's archive keys;
# unshare, setpriv and flock come with util-linux.
missing=()
for p in debootstrap wget debian-archive-keyring; do
  if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  say "installing on this machine: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if ! { apt-get update -q && apt-get install -y -q --no-install-recommends "${missing[@]}"; }; then
    die "could not install ${missing[*]}: is Debian's archive reachable from here?"
  fi
fi

# The archive: where this machine's apt takes Debian from.
. scripts/apt-archive-lib.sh
mirror=${ROKAN_DEBIAN_MIRROR:-}
security=${ROKAN_DEBIAN_SECURITY_MIRROR:-}
if [ -z "$mirror" ]; then
  archives=$(host_debian_archives) ||
    die "this machine's apt configuration names no Debian archive for its own release; set ROKAN_DEBIAN_MIRROR"
  mirror=$(awk '$1 == "main" { print $2 }' <<<"$archives")
  [ -n "$security" ] || security=$(awk '$1 == "security" { print $2 }' <<<"$archives")
fi
proxy=$(host_apt_http_proxy)
if [ -n "$proxy" ]; then
  export http_proxy=$proxy
fi
say "archive from this machine's apt configuration: $mirror${security:+, security: $security}${proxy:+, through the proxy $proxy}"
[ -n "$security" ] || say "no security archive in this machine's apt configuration: the root gets none"

# The archive must answer for the release under test; without it there is
# no $name to test on.
urls=("$mirror/dists/$suite/InRelease")
[ -z "$security" ] || urls+=("$security/dists/$suite-security/InRelease")
for url in "${urls[@]}"; do
  case "$url" in
    http://* | https://*) wget -q --spider --timeout=20 --tries=3 "$url" ;;
    file:*) [ -r "${url#file:}" ] ;;
    *) true ;;
  esac || die "the archive has no $suite or cannot be reached ($url): the $name check cannot run"
done

mkdir -p "$cache/debs"
# One run at a time per cache; a run that was killed left its copy behind,
# which goes now.
exec 9>"$cache/lock"
if ! flock -n 9; then
  say "another $name check holds $cache; waiting for it"
  flock 9
fi
for old in "$cache"/run.*; do
  [ -e "$old" ] || continue
  if findmnt -rn -o TARGET | grep -qF "$old/"; then
    die "$old still has mounts; leaving it alone"
  fi
  rm -rf --one-file-system "$old"
done

# Runs "$@" in a new mount and process namespace, ended when this script
# ends, even by a kill: setpriv gives unshare a parent-death signal, unshare
# gives its child one, and when that child (the namespace's first process)
# ends, the kernel ends every other process in the namespace and drops its
# mounts. Call it in a subshell of the script, "( isolated ... )" or
# "isolated ... &", so that unshare's parent is the script itself.
isolated() {
  exec setpriv --pdeathsig KILL -- unshare --mount --propagation private --pid --fork --kill-child -- "$@"
}
# The processes whose root or working folder lies under $1.
processes_in() {
  local p link
  for p in /proc/[0-9]*; do
    for link in root cwd; do
      case "$(readlink "$p/$link" 2>/dev/null)" in
        "$1"/*) echo "${p#/proc/}"; break ;;
      esac
    done
  done
}

base=$cache/minbase
if [ -f "$base/.complete" ] && [ -n "$(find "$base/.complete" -mtime +"$max_age_days")" ]; then
  say "the cached root is older than $max_age_days days: making it anew"
  rm -f "$base/.complete"
fi
if [ ! -f "$base/.complete" ]; then
  say "making a minimal $name root with debootstrap from $mirror (log: $cache/debootstrap.log)"
  rm -rf --one-file-system "$base" "$base.new"
  started=$SECONDS
  if ! (isolated debootstrap --variant=minbase "$suite" "$base.new" "$mirror") >"$cache/debootstrap.log" 2>&1; then
    tail -n 20 "$cache/debootstrap.log" >&2
    rm -rf --one-file-system "$base.new"
    die "debootstrap failed"
  fi
  # No service starts inside the root (there is no init there).
  printf '#!/bin/sh\nexit 101\n' >"$base.new/usr/sbin/policy-rc.d"
  chmod 0755 "$base.new/usr/sbin/policy-rc.d"
  date -u +%FT%TZ >"$base.new/.complete"
  mv "$base.new" "$base"
  say "minimal root made in $((SECONDS - started)) s"
else
  say "reusing the minimal $name root made $(cat "$base/.complete") ($base)"
fi

work=$(mktemp -d "$cache/run.XXXXXX")
ns_pid=
cleanup() {
  local rc=$?
  trap - EXIT INT TERM HUP
  if [ -n "$ns_pid" ] && kill -0 "$ns_pid" 2>/dev/null; then
    kill -KILL "$ns_pid" 2>/dev/null || true
    wait "$ns_pid" 2>/dev/null || true
  fi
  # The kernel ends the namespace's processes as it tears it down.
  local left
  for _ in $(seq 100); do
    left=$(processes_in "$work")
    [ -z "$left" ] && break
    sleep 0.1
  done
  [ -z "$left" ] || echo "debian$release: processes still in $work:" $left >&2
  # The mounts live in the namespace only; should one ever show here, the
  # copy stays rather than deleting through it.
  if findmnt -rn -o TARGET | grep -qF "$work/"; then
    echo "debian$release: mounts left under $work; not removing it" >&2
  else
    rm -rf --one-file-system "$work"
  fi
  exit "$rc"
}
trap cleanup EXIT
interrupted() { echo "debian$release: interrupted; ending the run and removing its copy" >&2; exit "$1"; }
trap 'interrupted 130' INT
trap 'interrupted 143' TERM
trap 'interrupted 129' HUP

root=$work/root
cp -a "$base" "$root"
rm -f "$root/.complete"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# As a machine of that release has it, from the archive found above: the
# release, its updates and its security updates; and apt's proxy, if any.
{
  echo "deb $mirror $suite main"
  echo "deb $mirror $suite-updates main"
  [ -z "$security" ] || echo "deb $security $suite-security main"
} >"$root/etc/apt/sources.list"
rm -f "$root"/etc/apt/sources.list.d/*
[ -z "$proxy" ] || printf 'Acquire::http::Proxy "%s";\n' "$proxy" >"$root/etc/apt/apt.conf.d/01proxy"
# The run command must meet a root without the tools it calls (x11-utils
# among them), or it is not tried as a newcomer would run it.
for p in x11-utils xvfb xdotool imagemagick; do
  if chroot "$root" dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    die "the minimal root already has $p; the run command would not be tried as on a new machine"
  fi
done

# The tree as a fresh clone has it, plus changes not yet committed.
dest=$root/root/rokan
mkdir -p "$dest"
if git -C "$tree" rev-parse --git-dir >/dev/null 2>&1; then
  git -C "$tree" ls-files -z --cached --others --exclude-standard |
    (cd "$tree" && tar --null --files-from=- --ignore-failed-read -cf - 2>/dev/null) | tar -C "$dest" -xf -
else
  tar -C "$tree" --exclude=./build -cf - . | tar -C "$dest" -xf -
fi

# Inside the namespaces: the mounts a machine has, apt's download folder
# from the cache, then each command in the root with a login's plain
# environment, the run command first, as a newcomer starts. Writes one "name rc seconds" line per command to $work/outcome.
# The root shares this machine's network, and with it the names of the X
# servers' abstract sockets (@/tmp/.X11-unix/X<n>); it also gets this
# machine's /tmp, where the X servers' lock files are, so that an Xvfb
# started inside picks a display number no X server outside holds.
inner='
set -u
root=$1 debs=$2 outcome=$3 term=$4 name=$5 then=$6
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys" && mount --make-rslave "$root/sys"
mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev"
mount --bind /tmp "$root/tmp"
mount --bind "$debs" "$root/var/cache/apt/archives"
for cmd in run test; do
  echo "== $name: bash scripts/$cmd.sh"
  started=$(date +%s)
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="$term" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c "cd /root/rokan && bash scripts/$cmd.sh" </dev/null
  rc=$?
  echo "$cmd $rc $(($(date +%s) - started))" >>"$outcome"
done
if [ -n "$then" ]; then
  echo "== $name: $then"
  started=$(date +%s)
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="$term" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c "cd /root/rokan && $then" </dev/null
  echo "then $? $(($(date +%s) - started))" >>"$outcome"
fi
'
say "running the two commands in a copy of the root ($root)"
: >"$work/outcome"
isolated bash -c "$inner" inner "$root" "$cache/debs" "$work/outcome" "${TERM:-dumb}" "$name" \
  "${ROKAN_DEBIAN_THEN:-}" &
ns_pid=$!
wait "$ns_pid" || true
ns_pid=

fmt() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }
status=0
echo
echo "$name ($(cat "$root/etc/debian_version" 2>/dev/null || echo "$suite")) check, $(fmt "$SECONDS") in all:"
for cmd in run test; do
  line=$(grep "^$cmd " "$work/outcome" || true)
  if [ -z "$line" ]; then
    echo "  bash scripts/$cmd.sh: did not run to its end"
    status=1
    continue
  fi
  read -r _ rc secs <<<"$line"
  if [ "$rc" -eq 0 ]; then
    echo "  bash scripts/$cmd.sh: passed in $(fmt "$secs")"
  else
    echo "  bash scripts/$cmd.sh: FAILED (exit $rc) after $(fmt "$secs")"
    status=1
  fi
done
if [ -n "${ROKAN_DEBIAN_THEN:-}" ]; then
  line=$(grep "^then " "$work/outcome" || true)
  if [ -z "$line" ]; then
    echo "  $ROKAN_DEBIAN_THEN: did not run to its end"
    status=1
  else
    read -r _ rc secs <<<"$line"
    if [ "$rc" -eq 0 ]; then
      echo "  $ROKAN_DEBIAN_THEN: passed in $(fmt "$secs")"
    else
      echo "  $ROKAN_DEBIAN_THEN: FAILED (exit $rc) after $(fmt "$secs")"
      status=1
    fi
  fi
fi
exit "$status"
