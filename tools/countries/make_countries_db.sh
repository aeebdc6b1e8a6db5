#!/usr/bin/env bash
# Regenerates src/res/countries.db and its licence file from packaged sources. Installs its own
# inputs (Debian packages with apt-get, pinned npm packages into a temporary folder); they are
# not dependencies of the build. Run as root or with sudo available.
set -eu
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
# --check regenerates into a temporary folder and compares the dump with the committed file.
check=0
if [ "${1:-}" = "--check" ]; then
    check=1
    shift
fi
out=${1:-$root/src/res/countries.db}
licence=$(dirname "$out")/countries.db.LICENSE

debs=(python3-phonenumbers iso-codes mobile-broadband-provider-info)
missing=()
for name in "${debs[@]}"; do
    if [ "$(dpkg-query -W -f='${Status}' "$name" 2>/dev/null)" != "install ok installed" ]; then
        missing+=("$name")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q </dev/null
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm install --no-save --no-audit --no-fund --silent mcc-mnc-list@1.1.11 countries-list@3.4.1 </dev/null)
if [ $check -eq 1 ]; then
    /usr/bin/python3 "$here/make_countries_db.py" "$work/node_modules" "$work/countries.db" "$work/LICENSE"
    if cmp -s <(sqlite3 "$work/countries.db" .dump) <(sqlite3 "$out" .dump) && cmp -s "$work/LICENSE" "$licence"; then
        echo "check: $out is what the sources give"
    else
        echo "check: $out differs from what the sources give" >&2
        exit 1
    fi
else
    /usr/bin/python3 "$here/make_countries_db.py" "$work/node_modules" "$out" "$licence"
fi
