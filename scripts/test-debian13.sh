#!/usr/bin/env bash
# The release check for Debian 13; see scripts/test-debian.sh.
exec bash "$(dirname "$0")/test-debian.sh" 13 "$@"
