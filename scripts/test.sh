#!/usr/bin/env bash
# Installs what is missing (test tools included), builds into build/ and runs every test; then
# builds the parser libraries' tests and the fuzz corpus replays once more with address and
# undefined-behaviour sanitizers, in build-parsers/, and runs those.
#   --sanitize=address   address and undefined-behaviour sanitizers, in build-asan/; leaks
#                        inside the libraries named in scripts/leak-suppressions.txt are not reported
#   --sanitize=thread    thread sanitizer, in build-tsan/
#   --fuzz [SECONDS] [TARGET...]
#                        builds the fuzz targets with clang, libFuzzer and the address and
#                        undefined-behaviour sanitizers in build-fuzz/ and runs each (or the named
#                        ones) for SECONDS (default 60); HC_FUZZ_JOBS targets at once (default 1)
# Sanitizer builds keep debug information for their reports.
# Further arguments go to ctest (for example -R sqlite or -L gui).
set -eu
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
dir="$HC_ROOT/build"
opts=()
ctest_args=()
parsers=yes
if [ "${1:-}" = --fuzz ]; then
    shift
    seconds=60
    if [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+$ ]]; then
        seconds=$1
        shift
    fi
    hc_install_packages test
    hc_fuzz "$seconds" "$@"
    exit $?
fi
for arg in "$@"; do
    case "$arg" in
        --sanitize=address) dir="$HC_ROOT/build-asan"; opts=(-DHC_SANITIZE=address -DCMAKE_BUILD_TYPE=RelWithDebInfo); parsers=no ;;
        --sanitize=thread) dir="$HC_ROOT/build-tsan"; opts=(-DHC_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo); parsers=no ;;
        *) ctest_args+=("$arg"); parsers=no ;;
    esac
done
hc_install_packages test
# The sanitizer builds stay on the default compiler (GCC), so its code is tested too.
if [ "$dir" = "$HC_ROOT/build" ]; then
    read -ra opts <<<"$(hc_clang "$dir")"
fi
hc_build "$dir" "${opts[@]}"
cd "$HC_ROOT"
if [ "$dir" = "$HC_ROOT/build-asan" ]; then
    export LSAN_OPTIONS="suppressions=$HC_ROOT/scripts/leak-suppressions.txt:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
fi
set +e
ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$(nproc)" "${ctest_args[@]}" </dev/null
status=$?
if [ "$parsers" = yes ]; then
    hc_parser_checks || status=1
fi
exit $status
