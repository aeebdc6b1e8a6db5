#!/usr/bin/env bash
# Installs every missing package of packages.txt, test tools included, and builds nothing: run as
# root once, it leaves run.sh and test.sh nothing to install for an ordinary user.
set -eu
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
hc_install_packages test
