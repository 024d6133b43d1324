#!/usr/bin/env bash
# scripts/deps.sh against a fake dpkg, id, sudo and apt-get: nothing to do when all is there,
# only the missing packages are installed, and a clear refusal when neither root nor sudo works.
set -uo pipefail
deps="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fails=0

# fake_bin MISSING UID SUDO: SUDO is "none", "refuses" or "works".
fake_bin() {
    local bin="$work/bin"
    rm -rf "$bin" "$work/apt.log"
    mkdir -p "$bin"
    for tool in bash awk grep cat; do ln -s "$(command -v $tool)" "$bin/$tool"; done
    cat >"$bin/dpkg-query" <<EOS
#!$(command -v bash)
for a in "\$@"; do
    case "\$a" in -*) continue ;; esac
    [ "\$a" = "$1" ] && continue
    echo "\$a install ok installed"
done
EOS
    printf '#!%s\necho %s\n' "$(command -v bash)" "$2" >"$bin/id"
    printf '#!%s\necho "apt-get $*" >>%s\n' "$(command -v bash)" "$work/apt.log" >"$bin/apt-get"
    case "$3" in
        refuses) printf '#!%s\necho "sorry, user may not run sudo" >&2; exit 1\n' "$(command -v bash)" >"$bin/sudo" ;;
        works) printf '#!%s\n[ "$1" = -v ] && exit 0; "$@"\n' "$(command -v bash)" >"$bin/sudo" ;;
    esac
    chmod +x "$bin"/*
}

# expect NAME WANTED_STATUS GREP_IN_OUTPUT GREP_IN_APT_LOG (empty: apt-get must not run)
expect() {
    local status
    PATH="$work/bin" "$work/bin/bash" "$deps" >"$work/out" 2>&1
    status=$?
    if [ "$status" -ne "$2" ]; then echo "FAIL $1: status $status, wanted $2"; cat "$work/out"; fails=1; fi
    if [ -n "$3" ] && ! grep -q -- "$3" "$work/out"; then echo "FAIL $1: no '$3' in:"; cat "$work/out"; fails=1; fi
    if [ -z "$4" ] && [ -e "$work/apt.log" ]; then echo "FAIL $1: apt-get ran: $(cat "$work/apt.log")"; fails=1; fi
    if [ -n "$4" ] && ! grep -q -- "$4" "$work/apt.log" 2>/dev/null; then echo "FAIL $1: apt-get not asked for '$4'"; fails=1; fi
}

fake_bin "" 1000 none
expect "all present" 0 "" ""
[ -s "$work/out" ] && { echo "FAIL all present: printed $(cat "$work/out")"; fails=1; }

fake_bin libstb-dev 1000 none
expect "no root, no sudo" 1 "missing: libstb-dev" ""
grep -q "no sudo" "$work/out" || { echo "FAIL no root, no sudo: the reason is not given"; fails=1; }

fake_bin libstb-dev 1000 refuses
expect "sudo refuses" 1 "sudo does not let" ""

fake_bin libstb-dev 1000 works
expect "through sudo" 0 "" "install -y -q --no-install-recommends libstb-dev$"

fake_bin cmake 0 none
expect "as root" 0 "" "install -y -q --no-install-recommends cmake$"

# Another install holding the lock is waited for, and the output says what for.
fake_bin cmake 0 none
expect "waits for the lock" 0 "package manager's lock" "^apt-get -o DPkg::Lock::Timeout=[1-9][0-9]* install "

exit $fails
