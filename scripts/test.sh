#!/usr/bin/env bash
# Installs what is missing (test tools included), builds into build/ and runs every test.
#   --sanitize=address   address and undefined-behaviour sanitizers, in build-asan/
#   --sanitize=thread    thread sanitizer, in build-tsan/
# Sanitizer builds keep debug information for their reports.
# Further arguments go to ctest (for example -R sqlite or -L gui).
set -eu
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
dir="$HC_ROOT/build"
opts=()
ctest_args=()
for arg in "$@"; do
    case "$arg" in
        --sanitize=address) dir="$HC_ROOT/build-asan"; opts=(-DHC_SANITIZE=address -DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
        --sanitize=thread) dir="$HC_ROOT/build-tsan"; opts=(-DHC_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
        *) ctest_args+=("$arg") ;;
    esac
done
hc_install_packages test
hc_build "$dir" "${opts[@]}"
cd "$HC_ROOT"
set +e
ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$(nproc)" "${ctest_args[@]}" </dev/null
exit $?
