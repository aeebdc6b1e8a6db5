#!/usr/bin/env bash
# check-run-targets.sh DIR: fails unless the run command's target in build folder DIR takes in
# the program and the stand-in libraries it loads, and no target defined under tests/ or
# tools/bench/ (tests, their support, fuzz targets, benchmarks) nor any target named as a test.
# It lists what a build of the run target from nothing would do without doing it (a dry run of
# the target rules for make, every command for ninja), so it costs no build and holds for a clean
# folder as for a built one. Run by CTest.
set -eu
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$1"
if [ -f build.ninja ]; then
    plan=$(ninja -t commands "$HC_RUN_TARGET")
elif [ -f CMakeFiles/Makefile2 ]; then
    # MAKE=: leaves each target's own rules unread (its generated sources may not be there yet).
    plan=$(make -n -f CMakeFiles/Makefile2 "CMakeFiles/$HC_RUN_TARGET.dir/all" MAKE=:)
else
    echo "SKIP: $1 is neither a make nor a ninja build"
    exit 77
fi
# Every target's files lie in "[<folder>/]CMakeFiles/<name>.dir" of the build folder.
declare -A built=()
while read -r target; do
    built[$target]=1
done < <(grep -oE "(^|[[:space:]=])[^[:space:]=]*CMakeFiles/[^/[:space:]]+\.dir/" <<<"$plan" |
    sed -E "s|^[[:space:]=]?||; s|^$PWD/||; s|^/.*||; s|CMakeFiles/([^/]+)\.dir/$|\1|; /^$/d; s|^|./|")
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
for wanted in handset-courier CoreFoundation iTunesMobileDevice; do
    if [ -z "${names[$wanted]:-}" ]; then
        echo "FAIL: $HC_RUN_TARGET does not build $wanted"
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "PASS: $HC_RUN_TARGET builds ${#built[@]} targets, the program's among them, and no test"
exit $status
