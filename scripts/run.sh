#!/usr/bin/env bash
# Installs what is missing, builds into build/ and starts Handset Courier.
set -eu
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
hc_install_packages
hc_build "$HC_ROOT/build"
# The web engine refuses to start its sandbox as root.
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
exec "$HC_ROOT/build/bin/handset-courier" "$@"
