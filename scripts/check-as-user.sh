#!/usr/bin/env bash
# Runs the README's two commands as a new user would: creates a fresh
# account, has it `git clone` the branch, runs `scripts/run.sh` (which must
# install nothing, build, install below the user's ~/.local and start the
# program as that user, here on the offscreen platform) and then
# `scripts/test.sh` beside a desktop session of that user (its own session
# bus, an unlocked gnome-keyring and a PulseAudio daemon), and removes the
# account at the end. Not part of CI: it takes a cold build.
#
# Usage, as root:  bash scripts/check-as-user.sh [--seed-cache] [--keep] [--only-run] [REPOSITORY [BRANCH]]
#   --seed-cache  start the user's compiler cache as a copy of root's (a warm build)
#   --keep        leave the account and its home for a look afterwards
#   --only-run    stop after the first command
# CALVORIA_JOBS is handed to both commands; the logs go to $CHECK_LOGS
# (default /tmp/check-as-user); the account is $CHECK_USER (calvoria-check).
set -uo pipefail

seed_cache=0 keep=0 only_run=0
while [ $# -gt 0 ]; do
    case $1 in
    --seed-cache) seed_cache=1 ;;
    --keep) keep=1 ;;
    --only-run) only_run=1 ;;
    -*) echo "check-as-user: unknown option $1" >&2; exit 2 ;;
    *) break ;;
    esac
    shift
done
repo=${1:-$(cd "$(dirname "$0")/.." && pwd)}
branch=${2:-$(git -C "$repo" rev-parse --abbrev-ref HEAD)}
user=${CHECK_USER:-calvoria-check}
logs=${CHECK_LOGS:-/tmp/check-as-user}
jobs=${CALVORIA_JOBS:-$(nproc)}

if [ "$(id -u)" -ne 0 ]; then
    echo "check-as-user: run this as root (it creates and removes an account)" >&2
    exit 2
fi
if id "$user" >/dev/null 2>&1; then
    echo "check-as-user: the account $user exists already; remove it (userdel -r $user) or set CHECK_USER" >&2
    exit 2
fi

mkdir -p "$logs"
chmod 755 "$logs"
note() { echo "check-as-user: $(date -u +%H:%M:%S) $*" | tee -a "$logs/summary"; }
: >"$logs/summary"

useradd -m -s /bin/bash "$user" || exit 1
uid=$(id -u "$user")
home=$(getent passwd "$user" | cut -d: -f6)
runtime=/run/user/$uid

# Every process of the account, one id a line.
account_pids() { ps -u "$user" -o pid= 2>/dev/null | tr -d ' '; }

cleanup() {
    local pid
    for pid in $(account_pids); do kill -TERM "$pid" 2>/dev/null; done
    sleep 2
    for pid in $(account_pids); do kill -KILL "$pid" 2>/dev/null; done
    if [ "$keep" -eq 1 ]; then
        note "kept the account $user and $home"
    else
        userdel -r "$user" >/dev/null 2>&1
        rm -rf "$runtime" "$logs/origin.git"
        note "removed the account $user"
    fi
}
trap cleanup EXIT

# What a login manager would give the user: a runtime folder of their own.
mkdir -p "$runtime"
chown "$user:" "$runtime"
chmod 700 "$runtime"

if [ "$seed_cache" -eq 1 ] && [ -d "$HOME/.cache/ccache" ]; then
    mkdir -p "$home/.cache"
    cp -a "$HOME/.cache/ccache" "$home/.cache/ccache"
    chown -R "$user:" "$home/.cache"
    note "seeded the compiler cache from $HOME/.cache/ccache"
fi

# The user's desktop session, started once and shared by both commands: a
# session bus, the keyring unlocked on it, and a sound server; then the
# command, with that session in its environment.
cat >"$home/in-session.sh" <<'SESSION'
#!/usr/bin/env bash
set -u
export XDG_RUNTIME_DIR=/run/user/$(id -u)
session=$XDG_RUNTIME_DIR/session.env
if [ ! -s "$session" ]; then
    dbus-launch --sh-syntax >"$session"
    . "$session"
    printf 'login-pw' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    pulseaudio --start --exit-idle-time=-1 >/dev/null 2>&1
fi
. "$session"
export DBUS_SESSION_BUS_ADDRESS
cd "$HOME/calvoria" || exit 1
exec "$@"
SESSION
chown "$user:" "$home/in-session.sh"

# A login shell of the account, with the caller's locale as a desktop login
# would set one (the compiler cache keys on it: a seeded cache hits only
# under the same LANG).
as_user() { su - "$user" -c "export LANG='${LANG:-C.UTF-8}'; $*"; }

# The address to clone: a bare copy of the branch that the account owns, as
# a server's would be (git refuses to read a repository of another user).
origin=$logs/origin.git
rm -rf "$origin"
if ! git clone -q --bare --single-branch -b "$branch" "$repo" "$origin" >"$logs/clone.log" 2>&1; then
    note "could not copy $repo ($branch) (see $logs/clone.log)"
    exit 1
fi
note "cloning $branch ($(git -C "$origin" rev-parse --short HEAD)) as $user"
chown -R "$user:" "$origin"
if ! as_user "git clone -q '$origin' calvoria" >>"$logs/clone.log" 2>&1; then
    note "git clone failed (see $logs/clone.log)"
    exit 1
fi

as_user "bash in-session.sh true" || exit 1
keyring=$(as_user "bash in-session.sh dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets" | awk '/boolean/ { print $2 }')
sound=$(as_user "bash in-session.sh pactl info" | awk -F': ' '/^Server Name/ { print $2 }')
note "the account's session: keyring on its bus: ${keyring:-no}; sound server: ${sound:-none}"
if [ "$keyring" != true ] || [ -z "$sound" ]; then
    note "the account's keyring or sound server did not start"
    exit 1
fi

note "first command: bash scripts/run.sh (log $logs/run.log)"
start=$SECONDS
as_user "CALVORIA_JOBS=$jobs QT_QPA_PLATFORM=offscreen bash in-session.sh bash scripts/run.sh" >"$logs/run.log" 2>&1 &
runner=$!
program=
while kill -0 "$runner" 2>/dev/null; do
    program=$(ps -u "$user" -o pid=,comm= | awk '$2 == "Calvoria" { print $1; exit }')
    [ -n "$program" ] && break
    sleep 2
done
if [ -z "$program" ]; then
    wait "$runner"
    note "run.sh ended with status $? after $((SECONDS - start)) s and no program ran"
    exit 1
fi
sleep 5
if ! kill -0 "$program" 2>/dev/null; then
    note "the program ended by itself within 5 s (see $logs/run.log)"
    exit 1
fi
note "program running after $((SECONDS - start)) s: $(ps -o user:32=,uid=,pid=,args= -p "$program")"
if grep -q "install-deps: everything is installed" "$logs/run.log"; then
    note "run.sh installed nothing"
else
    note "run.sh did not find everything installed (see $logs/run.log)"
fi
installed=$(ls "$home/.local/bin/Calvoria" "$home/.local/share/applications/"*.desktop 2>/dev/null | tr '\n' ' ')
note "installed below the user's home: $installed"
kill -TERM "$program"
wait "$runner"
run_status=$?
note "run.sh (the program ended by SIGTERM) exited with status $run_status"
[ "$run_status" -eq 0 ] || exit 1
[ "$only_run" -eq 1 ] && exit 0

# What the tests may not touch: the account's home outside the clone and the
# caches, its keyrings included.
home_state() {
    (cd "$home" && find . -path ./calvoria -prune -o -path ./.cache -prune -o -type f -print0 |
        sort -z | xargs -0 md5sum)
}
home_state >"$logs/home-before"

note "second command: bash scripts/test.sh (log $logs/test.log)"
start=$SECONDS
as_user "CALVORIA_JOBS=$jobs bash in-session.sh bash scripts/test.sh" >"$logs/test.log" 2>&1
test_status=$?
note "test.sh exited with status $test_status after $((SECONDS - start)) s"
home_state >"$logs/home-after"
if diff "$logs/home-before" "$logs/home-after" >"$logs/home-changes"; then
    note "the tests changed nothing in the account's home (its keyrings included)"
else
    note "the tests changed the account's home (see $logs/home-changes)"
    test_status=1
fi
grep -E "tests passed|The following tests FAILED" -A40 "$logs/test.log" | grep -E "tests passed|\(Failed|\(Timeout|\(SEGFAULT|\(Subprocess|Not Run" |
    tee -a "$logs/summary"
exit "$test_status"
