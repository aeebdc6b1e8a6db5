#!/usr/bin/env bash
# Installs what is missing, builds the program (not the tests) into build/ and starts Handset
# Courier.
#   HC_BUILD_DIR   the build folder (default build/)
#   HC_NO_BUILD=1  starts what that folder holds, without installing or building
set -eu
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build_dir=${HC_BUILD_DIR:-$HC_ROOT/build}
if [ -z "${HC_NO_BUILD:-}" ]; then
    hc_install_packages ""
    hc_build_program "$build_dir"
fi
# A fresh machine shows one simulated device; a set HC_SIMULATED_DEVICES is left alone.
if [ -z "${HC_SIMULATED_DEVICES:-}" ]; then
    export HC_SIMULATED_DEVICES="$build_dir/simulated-devices"
    # A folder holding no device (no visible sub-folder) gets the sample, whose country code
    # (234, United Kingdom) the country table knows, and a backup source with real calls and
    # contacts, and a media tree, app containers and a photo library for the file and photo
    # pages. A device written by an earlier run is left as it is.
    if [ -z "$(find "$HC_SIMULATED_DEVICES" -mindepth 1 -maxdepth 1 -type d ! -name '.*' 2>/dev/null)" ]; then
        /usr/bin/python3 "$HC_ROOT/tools/sampledevice/sampledevice.py" "$HC_SIMULATED_DEVICES" --folder sample \
            --preset run >/dev/null
    fi
fi
# Backups are listed from build/sample-backups, not the user's own backup folder, unless
# HC_BACKUP_ROOT is set; an empty one gets one backup of the sample source to import.
if [ -z "${HC_BACKUP_ROOT:-}" ]; then
    export HC_BACKUP_ROOT="$build_dir/sample-backups"
    if [ -z "$(find "$HC_BACKUP_ROOT" -mindepth 1 -maxdepth 1 -type d 2>/dev/null)" ]; then
        sample_source=$(mktemp -d)
        /usr/bin/python3 "$HC_ROOT/tools/backupgen/backupgen.py" sample-source "$sample_source/source"
        /usr/bin/python3 "$HC_ROOT/tools/backupgen/backupgen.py" backup "$sample_source/source" \
            "$HC_BACKUP_ROOT/sample" --name "Ann's iPhone" >/dev/null
        rm -rf "$sample_source"
    fi
fi
exec "$build_dir/bin/handset-courier" "$@"
