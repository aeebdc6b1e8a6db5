# Shared by run.sh and test.sh: installs what is missing, then configures and builds.
# shellcheck shell=bash

HC_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# hc_install_packages [test]: installs the packages of packages.txt that dpkg reports missing.
hc_install_packages() {
    local with_tests=$1 wanted=() missing=() name kind
    while read -r name kind; do
        case "$name" in ''|'#'*) continue ;; esac
        if [ "$kind" = test ] && [ "$with_tests" != test ]; then continue; fi
        wanted+=("$name")
    done < "$HC_ROOT/scripts/packages.txt"
    for name in "${wanted[@]}"; do
        if [ "$(dpkg-query -W -f='${Status}' "$name" 2>/dev/null)" != "install ok installed" ]; then
            missing+=("$name")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q </dev/null || return 1
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
}

# hc_build DIR [cmake options...]: configures (once) and builds into DIR. Optimised without debug
# information by default, which builds a quarter faster; HC_BUILD_TYPE picks another type.
hc_build() {
    local dir=$1
    shift
    cmake -S "$HC_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE="${HC_BUILD_TYPE:-Release}" "$@" </dev/null || return 1
    cmake --build "$dir" -j"$(nproc)" </dev/null
}
