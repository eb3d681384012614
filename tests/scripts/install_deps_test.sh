#!/usr/bin/env bash
# The install script's choice of how it gets root, with faked id, sudo,
# dpkg-query, apt-get and systemctl: root installs directly, a user through
# sudo and only when something is missing, and a user sudo cannot help gets
# told what to do instead. Nothing here reaches the real package manager.
set -uo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/install-deps.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL [$case_name]: $*"
    echo "--- stdout"; cat "$work/out"
    echo "--- stderr"; cat "$work/err"
    echo "--- commands run"; cat "$work/log"
    failures=$((failures + 1))
}

# A folder of fakes, the only one on PATH: `env` is the real one so that the
# script's commands resolve to the fakes.
make_fakes() {
    local sudo=$1 bin="$work/bin"
    rm -rf "$bin"
    mkdir -p "$bin"
    ln -s "$(command -v env)" "$bin/env"
    cat >"$bin/id" <<'FAKE'
#!/bin/sh
[ "$1" = -u ] && echo "$FAKE_UID"
FAKE
    # Installed unless named in FAKE_MISSING.
    cat >"$bin/dpkg-query" <<'FAKE'
#!/bin/sh
for p; do :; done
case " $FAKE_MISSING " in *" $p "*) exit 1 ;; esac
printf 'install ok installed'
FAKE
    for tool in apt-get systemctl; do
        printf '#!/bin/sh\necho "ran %s $*" >>"$FAKE_LOG"\n' "$tool" >"$bin/$tool"
    done
    case $sudo in
    allows)
        # Runs only the fakes; a real path (an init script) is just noted.
        cat >"$bin/sudo" <<'FAKE'
#!/bin/sh
echo "sudo $*" >>"$FAKE_LOG"
case $1 in /*) exit 0 ;; esac
exec "$@"
FAKE
        ;;
    refuses)
        cat >"$bin/sudo" <<'FAKE'
#!/bin/sh
echo "sudo $*" >>"$FAKE_LOG"
echo "tester is not in the sudoers file.  This incident will be reported." >&2
exit 1
FAKE
        ;;
    esac
    chmod +x "$bin"/*
}

# run_case NAME UID SUDO(allows|refuses|absent) "MISSING" EXPECTED_STATUS [ARGS...]
run_case() {
    case_name=$1
    local uid=$2 sudo=$3 missing=$4 expected=$5
    shift 5
    make_fakes "$sudo"
    : >"$work/log"
    (
        export PATH="$work/bin" FAKE_UID=$uid FAKE_MISSING=$missing FAKE_LOG="$work/log"
        # shellcheck source=/dev/null
        source "$script"
        main "$@"
    ) >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" -eq "$expected" ] || fail "exit status $status, expected $expected"
}

expect_in() {  # FILE TEXT
    grep -qF -- "$2" "$work/$1" || fail "no \"$2\" in $1"
}
expect_not_in() {  # FILE TEXT
    if grep -qF -- "$2" "$work/$1"; then fail "\"$2\" in $1"; fi
}

run_case "root installs directly" 0 absent "dunst" 0
expect_in log "ran apt-get install -y -qq --no-install-recommends dunst"
expect_not_in log "sudo"

run_case "a user with nothing missing never asks sudo" 1000 allows "" 0
expect_in out "everything is installed"
[ -s "$work/log" ] && fail "commands ran: $(cat "$work/log")"

run_case "a user with sudo installs through it" 1000 allows "kamailio dunst valgrind" 0 valgrind
expect_in out "asking sudo for root"
expect_in log "sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq"
expect_in log "sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends kamailio dunst valgrind"
expect_in log "ran systemctl disable --now kamailio"
expect_not_in log "prosody"

run_case "a user without sudo is told what to do" 1000 absent "dunst" 1
expect_in err "sudo is not installed"
expect_in err "as root"
expect_not_in log "ran apt-get"

run_case "a user sudo refuses is told what to do" 1000 refuses "dunst" 1
expect_in err "ask an administrator to run: sudo bash scripts/install-deps.sh"
expect_not_in log "ran apt-get"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "install-deps: every case passed"
