#!/usr/bin/env bash
# check-install-step.sh: the install step of run.sh and test.sh for a user other than root, over
# stand-ins for id, dpkg-query and sudo in a session without a terminal. Nothing missing asks
# nothing; a missing package with no sudo, or with a sudo that needs a password, stops the step with
# the root command and installs nothing; a sudo that may run installs what is missing. Run by CTest.
set -eu
common="$(dirname "${BASH_SOURCE[0]}")/common.sh"
. "$common"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$(command -v cat)" "$work/bin/cat"
# The stand-ins use shell builtins only: the step runs with nothing but them and cat on its PATH.
stub() {
    printf '#!%s\n%s\n' "$BASH" "$2" >"$work/bin/$1"
    chmod +x "$work/bin/$1"
}
stub id 'echo 1000'
# Every package is installed but those named in the file "missing".
stub dpkg-query "missing=\" \$(<'$work/missing') \"
for name; do
    case \"\$name\" in -*) ;; *) [[ \"\$missing\" == *\" \$name \"* ]] || echo \"\$name install ok installed\" ;; esac
done"

status=0
# step KIND MISSING: runs the install step (KIND "test" or "") with MISSING packages missing;
# its output goes to $work/out, what the sudo stand-in was asked to $work/sudo.
step() {
    echo "$2" >"$work/missing"
    : >"$work/sudo"
    setsid -w bash -c '. "$1"; PATH=$2; hc_install_packages "$3"' _ "$common" "$work/bin" "$1" >"$work/out" 2>&1
}
fail() {
    echo "FAIL: $1"
    sed 's/^/    /' "$work/out"
    status=1
}
note="su -c 'bash $(printf %q "$HC_ROOT/scripts/install-packages.sh")'"

step test "" || fail "nothing missing, yet the step failed"
[ -s "$work/out" ] && fail "nothing missing, yet the step said something"
step "" cpio || fail "a missing test package stopped the run command's step"

step test cpio && fail "no sudo, yet the step succeeded"
grep -qxF "Missing packages: cpio" "$work/out" && grep -qF "$note" "$work/out" ||
    fail "no sudo, and the step did not name the root command"

stub sudo "echo \"\$*\" >>'$work/sudo'
[ \"\$1\" = -n ] && { echo 'sudo: a password is required' >&2; exit 1; }
exit 0"
step test cpio && fail "sudo needs a password and no terminal can take it, yet the step succeeded"
grep -qF "$note" "$work/out" || fail "sudo cannot ask, and the step did not name the root command"
grep -qvx -- "-n true" "$work/sudo" && fail "sudo cannot ask, yet the step ran: $(cat "$work/sudo")"

stub sudo "echo \"\$*\" >>'$work/sudo'"
step test "cpio sqlite3" || fail "sudo may run, yet the step failed"
grep -qx "env DEBIAN_FRONTEND=noninteractive apt-get install .* sqlite3 cpio" "$work/sudo" ||
    fail "sudo may run, yet the step did not install through it: $(cat "$work/sudo")"

# The root commands as printed, run with stand-ins for su, sudo and bash, name the install script
# wherever the checkout is, also under a path holding a quote and a blank.
odd="$work/it's a checkout"
mkdir -p "$work/root"
printf '#!%s\n[ "$1" = -c ] && exec %q -c "$2"\n' "$BASH" "$BASH" >"$work/root/su"
printf '#!%s\nexec "$@"\n' "$BASH" >"$work/root/sudo"
printf '#!%s\nprintf %%s "$1" >%q\n' "$BASH" "$work/ran" >"$work/root/bash"
chmod +x "$work/root/su" "$work/root/sudo" "$work/root/bash"
(HC_ROOT=$odd && hc_root_install_note cpio) >"$work/out" 2>&1
for command in "su -c" "sudo bash"; do
    : >"$work/ran"
    line=$(sed -n "s/^    \($command .*\)\$/\1/p" "$work/out" | sed 's/    #.*//')
    PATH="$work/root" "$BASH" -c "$line" 2>>"$work/out" || true
    [ "$(cat "$work/ran")" = "$odd/scripts/install-packages.sh" ] ||
        fail "the printed \"$command\" line does not name the install script under a path with a quote"
done

[ "$status" -eq 0 ] && echo "PASS: the install step asks sudo only when it can, and otherwise names the root command"
exit $status
