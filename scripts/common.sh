# Shared by the scripts: installs what is missing, then configures and builds.
# shellcheck shell=bash

HC_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# hc_install_packages [test]: installs the packages of packages.txt that dpkg reports missing.
# Another user than root installs through sudo, which may ask for the password on the terminal;
# where it cannot (not installed, no terminal to ask on, no rights) the step stops with the
# command that installs the whole list as root.
hc_install_packages() {
    local with_tests=$1 wanted=() missing=() name kind
    while read -r name kind; do
        case "$name" in ''|'#'*) continue ;; esac
        if [ "$kind" = test ] && [ "$with_tests" != test ]; then continue; fi
        wanted+=("$name")
    done < "$HC_ROOT/scripts/packages.txt"
    # One query for the whole list: each start of dpkg-query reads the whole status database.
    local -A installed=()
    local status
    while read -r name status; do
        if [ "$status" = "install ok installed" ]; then installed[$name]=1; fi
    done < <(dpkg-query -W -f='${Package} ${Status}\n' "${wanted[@]}" 2>/dev/null)
    for name in "${wanted[@]}"; do
        [ -n "${installed[$name]:-}" ] || missing+=("$name")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        # The password is asked only where a terminal can take it (opening /dev/tty fails without
        # one), so the step never waits on standard input.
        if ! command -v sudo >/dev/null ||
            ! { sudo -n true 2>/dev/null || { (: </dev/tty) 2>/dev/null && sudo -v; }; }; then
            hc_root_install_note "${missing[@]}"
            return 1
        fi
        sudo=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q </dev/null || return 1
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
}

# hc_shell_word TEXT: TEXT as one word a shell reads back as it is: as it stands when it holds
# nothing the shell would read otherwise, else in single quotes, each of its own written '\''.
hc_shell_word() {
    if [[ $1 =~ ^[A-Za-z0-9_./+:@%=,-]+$ ]]; then
        printf '%s' "$1"
    else
        local quote="'\\''"
        printf "'%s'" "${1//\'/$quote}"
    fi
}

# hc_root_install_note PACKAGE...: tells a user for whom sudo cannot install how to do it as root.
hc_root_install_note() {
    local script
    script=$(hc_shell_word "$HC_ROOT/scripts/install-packages.sh")
    cat >&2 <<EOF
Missing packages: $*
Installing packages needs root, and sudo cannot do it here. Install every package of
scripts/packages.txt once as root (su asks for root's password):
    su -c $(hc_shell_word "bash $script")
or, as a user with sudo rights:
    sudo bash $script
Then run this command again: it builds and runs as you, with nothing to install.
EOF
}

# hc_configure DIR [cmake options...]: configures DIR. Optimised without debug information by
# default, which builds a quarter faster; HC_BUILD_TYPE or a -DCMAKE_BUILD_TYPE among the options
# (which come last) picks another type. A new folder is made for ninja unless CMAKE_GENERATOR
# names another generator: a build with nothing to do then finds so in a second of processor time,
# where make spends nearly a minute checking each target.
hc_configure() {
    local dir=$1 generator=()
    shift
    if [ ! -f "$dir/CMakeCache.txt" ] && [ -z "${CMAKE_GENERATOR:-}" ] && command -v ninja >/dev/null; then
        generator=(-G Ninja)
    fi
    cmake -S "$HC_ROOT" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE="${HC_BUILD_TYPE:-Release}" "$@" </dev/null
}

# hc_build DIR [cmake options...]: configures DIR and builds every target in it.
hc_build() {
    hc_configure "$@" || return 1
    cmake --build "$1" -j"$(nproc)" </dev/null
}

# The target of the program and what it loads or starts (CMakeLists.txt), without the tests.
HC_RUN_TARGET=run_targets

# hc_build_program DIR: builds HC_RUN_TARGET into DIR. A folder already configured for the build
# type is not configured again, which would cost seconds at every start: its build re-runs CMake
# itself when a CMake file changed.
hc_build_program() {
    local dir=$1
    if [ ! -f "$dir/Makefile" ] && [ ! -f "$dir/build.ninja" ] ||
        ! grep -qx "CMAKE_BUILD_TYPE:STRING=${HC_BUILD_TYPE:-Release}" "$dir/CMakeCache.txt" 2>/dev/null; then
        # shellcheck disable=SC2046
        hc_configure "$dir" $(hc_clang "$dir") || return 1
    fi
    cmake --build "$dir" -j"$(nproc)" --target "$HC_RUN_TARGET" </dev/null
}

# hc_clang DIR: the cmake options that make a new build folder use clang, which compiles this tree
# in about two thirds of GCC's time and shares precompiled Qt headers among the tests. None for a
# folder configured already (its compiler stays) or when CC or CXX names one.
hc_clang() {
    if [ ! -f "$1/CMakeCache.txt" ] && [ -z "${CC:-}${CXX:-}" ] && command -v clang++ >/dev/null; then
        echo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
    fi
}

# hc_parser_checks: the parser libraries' tests and every fuzz corpus replay under address and
# undefined-behaviour sanitizers, in a build of just those targets (build-parsers/). HC_JOBS
# bounds the parallel jobs (default: every processor). Built at -O1 without debug information,
# which the sanitizers check just as well in less build time; a report still names its
# functions (HC_PARSER_FLAGS="-O1 -g" adds file and line).
hc_parser_checks() {
    local dir="$HC_ROOT/build-parsers" jobs=${HC_JOBS:-$(nproc)} flags=${HC_PARSER_FLAGS:-"-O1"}
    # shellcheck disable=SC2046
    hc_configure "$dir" $(hc_clang "$dir") -DCMAKE_BUILD_TYPE=Release -DHC_SANITIZE=address \
        -DCMAKE_CXX_FLAGS_RELEASE="$flags -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="$flags -DNDEBUG" || return 1
    cmake --build "$dir" -j"$jobs" --target parser_checks </dev/null || return 1
    ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$jobs" \
        -R "$(cat "$dir/parser_checks.regex")" </dev/null
}

# hc_fuzz SECONDS [TARGET...]: builds the libFuzzer targets in build-fuzz/ and runs each for
# SECONDS over a working copy of its corpus (the committed seeds stay as they are). New crash
# inputs go to build-fuzz/crashes/; each target's last statistics go to build-fuzz/fuzz-summary.txt.
hc_fuzz() {
    local seconds=$1 dir="$HC_ROOT/build-fuzz" jobs=${HC_FUZZ_JOBS:-1}
    shift
    CC=clang CXX=clang++ hc_configure "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHC_SANITIZE=fuzzer || return 1
    cmake --build "$dir" -j"${HC_JOBS:-$(nproc)}" --target fuzz_targets </dev/null || return 1
    local targets=("$@")
    if [ ${#targets[@]} -eq 0 ]; then
        local corpus
        for corpus in "$HC_ROOT"/tests/fuzz/corpus/*/; do
            targets+=("$(basename "$corpus")")
        done
    fi
    mkdir -p "$dir/crashes" "$dir/logs" "$dir/work"
    local name failed=0 running=0
    for name in "${targets[@]}"; do
        (
            mkdir -p "$dir/work/$name"
            "$dir/bin/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 -timeout=25 -rss_limit_mb=2560 \
                -artifact_prefix="$dir/crashes/$name-" "$dir/work/$name" "$HC_ROOT/tests/fuzz/corpus/$name" \
                >"$dir/logs/$name.log" 2>&1 </dev/null
        ) &
        running=$((running + 1))
        if [ "$running" -ge "$jobs" ]; then
            wait -n || failed=1
            running=$((running - 1))
        fi
    done
    while [ "$running" -gt 0 ]; do
        wait -n || failed=1
        running=$((running - 1))
    done
    : >"$dir/fuzz-summary.txt"
    for name in "${targets[@]}"; do
        local last result=ok
        last=$(grep -E '^#[0-9]+' "$dir/logs/$name.log" | tail -n 1)
        grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error:|SUMMARY:' \
            "$dir/logs/$name.log" && result=FAILED
        printf '%-14s %-6s %s\n' "$name" "$result" "$last" | tee -a "$dir/fuzz-summary.txt"
    done
    [ "$failed" -eq 0 ] && ! grep -q ' FAILED ' "$dir/fuzz-summary.txt"
}
