#!/usr/bin/env bash
# The release checks make their Debian root from the archive that apt on
# the machine uses. Each row gives apt's index targets as
# `apt-get indextargets --format '$(REPO_URI)|$(RELEASE)|$(COMPONENT)|$(ORIGIN)|$(CODENAME)'`
# prints them on such a machine, and the archives that must be found (or
# "fails" when none may be).
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/apt-archive-lib.sh"

failures=0
check() {
  local what=$1 codename=$2 targets=$3 want=$4 got rc
  got=$(printf '%s' "$targets" | debian_archives_from_targets "$codename")
  rc=$?
  [ "$rc" -eq 0 ] || got=fails
  if [ "$got" = "$want" ]; then
    echo "ok: $what"
  else
    echo "FAIL: $what"
    echo "  want: $(tr '\n' ';' <<<"$want")"
    echo "  got:  $(tr '\n' ';' <<<"$got")"
    failures=$((failures + 1))
  fi
}

check "a Debian 12 machine: release, updates, security" bookworm \
'http://mirror.lan/debian/|bookworm|main|Debian|bookworm
http://mirror.lan/debian/|bookworm-updates|main|Debian|bookworm-updates
http://mirror.lan/debian-security/|bookworm-security|main|Debian|bookworm-security
' \
'main http://mirror.lan/debian
security http://mirror.lan/debian-security'

check "a caching proxy with a port and a path, security listed first" bookworm \
'http://10.0.0.2:3142/debian-security/|bookworm-security|main|Debian|bookworm-security
http://10.0.0.2:3142/debian/|bookworm|main|Debian|bookworm
' \
'main http://10.0.0.2:3142/debian
security http://10.0.0.2:3142/debian-security'

check "a vendor's repository that calls its dist by the release's name" bookworm \
'https://vendor.example/linux/debian/|bookworm|main|Vendor|bookworm
http://mirror.lan/debian/|bookworm|main|Debian|bookworm
' \
'main http://mirror.lan/debian'

check "sources that say stable: the release file's codename decides" bookworm \
'http://mirror.lan/debian/|stable|main|Debian|bookworm
http://mirror.lan/debian-security/|stable-security|main|Debian|bookworm-security
' \
'main http://mirror.lan/debian
security http://mirror.lan/debian-security'

check "release files not fetched yet: dist and component alone" bookworm \
'http://mirror.lan/debian/|bookworm|main||
http://mirror.lan/debian/|bookworm|contrib||
' \
'main http://mirror.lan/debian'

check "other components, backports and a second mirror are not taken" bookworm \
'http://mirror.lan/debian/|bookworm|contrib|Debian|bookworm
http://mirror.lan/debian/|bookworm-backports|main|Debian|bookworm-backports
http://mirror.lan/debian/|bookworm|main|Debian|bookworm
http://second.lan/debian/|bookworm|main|Debian|bookworm
' \
'main http://mirror.lan/debian'

check "a Debian 13 machine" trixie \
'file:/srv/mirror/debian/|trixie|main|Debian|trixie
file:/srv/mirror/debian-security/|trixie-security|main|Debian|trixie-security
' \
'main file:/srv/mirror/debian
security file:/srv/mirror/debian-security'

check "another release's archive only" bookworm \
'http://mirror.lan/debian/|trixie|main|Debian|trixie
' \
fails

check "no Debian archive at all" bookworm \
'https://vendor.example/apt/|bookworm|main|Vendor|bookworm
' \
fails

check "an empty apt configuration" bookworm '' fails

[ "$failures" -eq 0 ] || { echo "$failures of the rows failed"; exit 1; }
