#!/usr/bin/env bash
# check-run-targets.sh DIR: the targets the run command builds in a folder configured as DIR is
# include the program and what it loads or starts, and nothing defined under tests/ or
# tools/bench/ (tests, their support, fuzz targets, benchmarks) nor any target named as a test.
# It asks make for the order of targets only (a dry run of the folder's target rules), so it costs
# no build and holds for a clean folder as for a built one. Run by CTest.
set -eu
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
dir=$1
if [ ! -f "$dir/CMakeFiles/Makefile2" ]; then
    echo "SKIP: $dir is not a Makefile build"
    exit 77
fi
cd "$dir"
# MAKE=: lists each target's own build rules without reading them (its generated sources may not
# be there yet); each target make would build shows as "[<folder>/]CMakeFiles/<name>.dir".
declare -A built=()
while read -r target; do
    built[$target]=1
done < <(make -n -f CMakeFiles/Makefile2 "CMakeFiles/$HC_RUN_TARGET.dir/all" MAKE=: |
    sed -n 's|^: .* -f \(.*/\)\{0,1\}CMakeFiles/\([^/ ]*\)\.dir/build\.make .*/build$|./\1\2|p')
# A test binary is named as its test (hc_add_test), wherever it is defined.
declare -A tests=()
while read -r name; do
    tests[$name]=1
done < <(ctest --show-only=json-v1 | /usr/bin/python3 -c '
import json, sys
for test in json.load(sys.stdin)["tests"]:
    print(test["name"])')
declare -A names=()
status=0
while read -r target; do
    names[${target##*/}]=1
    if [[ "$target" == ./tests/* || "$target" == ./tools/bench/* || -n "${tests[${target##*/}]:-}" ]]; then
        echo "FAIL: $HC_RUN_TARGET builds ${target#./}"
        status=1
    fi
done < <(printf '%s\n' "${!built[@]}" | sort)
for wanted in handset-courier CoreFoundation iTunesMobileDevice hc_backuptool hc_message_art; do
    if [ -z "${names[$wanted]:-}" ]; then
        echo "FAIL: $HC_RUN_TARGET does not build $wanted"
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "PASS: $HC_RUN_TARGET builds ${#built[@]} targets, the program's among them, and no test"
exit $status
