# Sourced by the release checks: finds the Debian archive that apt on this
# machine uses, so that a root of another Debian release is made from the
# same place (a local mirror, a caching proxy) and nothing here names one.

# Reads apt's index targets, one "repo-uri|dist|component|origin|codename"
# line each (as `apt-get indextargets --format` writes them, below), and
# prints the archive of Debian's main component for the release called
# host_codename ("main <uri>"), then its security archive ("security
# <uri>"), each the first that apt lists; the updates share the main
# archive. A dist is known by its name in the sources or by the codename its
# release file gives (sources that say "stable"). A target whose release
# file names another origin than Debian (a vendor's repository that also
# calls its dist "bookworm") is not Debian's; one without an origin (apt has
# not fetched its release file yet) is taken by its dist and component
# alone. Fails when no main archive is found.
debian_archives_from_targets() {
  local host_codename=$1
  awk -F'|' -v host="$host_codename" '
    $3 != "main" || ($4 != "" && $4 != "Debian") { next }
    { uri = $1; sub(/\/+$/, "", uri) }
    ($2 == host || $5 == host) && main == "" { main = uri }
    ($2 == host "-security" || $5 == host "-security") && security == "" { security = uri }
    END {
      if (main == "") exit 1
      print "main " main
      if (security != "") print "security " security
    }
  '
}

# The same, from this machine's own apt configuration (sources.list and
# sources.list.d, as apt reads them) and /etc/os-release.
host_debian_archives() {
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || return 1
  apt-get indextargets --format '$(REPO_URI)|$(RELEASE)|$(COMPONENT)|$(ORIGIN)|$(CODENAME)' \
      'Identifier: Packages' 2>/dev/null | debian_archives_from_targets "$codename"
}

# apt's proxy for http (Acquire::http::Proxy), empty when none is set.
host_apt_http_proxy() {
  local proxy=
  eval "$(apt-config shell proxy Acquire::http::Proxy)"
  [ "$proxy" = DIRECT ] && proxy=
  printf '%s\n' "$proxy"
}
