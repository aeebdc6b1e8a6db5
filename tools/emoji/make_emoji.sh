#!/usr/bin/env bash
# Regenerates src/res/emoji (the emoji pictures and their LICENSE.txt) from the pinned npm package
# emoji-datasource-google; npm checks the package's integrity. Run by hand, never by the build.
# Installs Debian's npm only when no npm command exists.
set -eu
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
package=emoji-datasource-google@16.0.0
# --check regenerates into a temporary folder and compares it with the committed folder.
check=0
if [ "${1:-}" = "--check" ]; then
    check=1
    shift
fi
out=${1:-$root/src/res/emoji}

if ! command -v npm >/dev/null; then
    sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q </dev/null
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends npm </dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "$package" >/dev/null </dev/null && tar xzf ./*.tgz)
if [ $check -eq 1 ]; then
    /usr/bin/python3 "$here/make_emoji.py" "$work/package" "$work/emoji"
    if diff -r -q "$work/emoji" "$out"; then
        echo "check: $out is what $package gives"
    else
        echo "check: $out differs from what $package gives" >&2
        exit 1
    fi
else
    /usr/bin/python3 "$here/make_emoji.py" "$work/package" "$out"
fi
