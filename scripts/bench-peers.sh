#!/usr/bin/env bash
# Runs every benchmark program beside its peer (a program or library call
# that shares none of the program's code: a Qt-only window, plain Qt views,
# SIPp unpaced, the raw crypto and XMPP paths, baresip) and
# prints each one's ratios at the end. Not run by CI: a full pass takes
# over half an hour.
#
#   scripts/bench-peers.sh [--quick] [build-folder]    default: build
#
#   --quick          one short pass of each (the figures then mean little)
#
# The idle benchmark runs twice, both times over 60 s after 10 s settling:
# on Qt's offscreen platform (idle CPU, wake-ups and memory) and on a private
# X display without a window manager, where each start to its first mapped
# window is timed as well. The program's work after logging in (presence
# batches, publishing its own status, the first retries) goes on for about
# 15 s after its start; a window that opens sooner or is shorter counts that
# work as idle and cannot be compared with the offscreen figures.
# Beside the program it measures the desktop peers, Debian's baresip, Dino
# (dino-im, on the display only) and Linphone desktop (linphone-desktop), each
# logged in at the local PBX in a home of its own; they are installed first
# through the install script's extra packages. Linphone desktop is built on
# the program's own SIP and media engine: its figures are a user's other
# choice, printed beside ours without a ratio.
#
# Each benchmark runs pinned to two cores (CALVORIA_BENCH_CORES, default
# 3,4), in a network namespace of its own where one can be made (the chat
# server takes its standard port there), with three rounds or repetitions;
# the figures are medians. The logs stay in the printed folder.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
dir=build
for arg in "$@"; do
    case "$arg" in
        --quick) quick=1 ;;
        -*) echo "bench-peers: unknown option $arg" >&2; exit 2 ;;
        *) dir=$arg ;;
    esac
done

cores=${CALVORIA_BENCH_CORES:-3,4}
jobs=${CALVORIA_JOBS:-$(nproc)}
benches=(app_startup_bench app_idle_bench app_contact_list_bench app_queue_table_bench app_history_list_bench
    app_bubble_list_bench app_timeline_list_bench app_timeline_bench app_kurzwahl_grid_bench app_picture_grid_bench
    app_log_viewer_bench app_incoming_call_bench pjsipkit_presence_bench pjsipkit_call_setup_bench
    pjsipkit_idle_cpu_bench dazerer_engine_bench dazerer_ratchet_bench dazerer_xmpp_bench)
cmake -S . -B "$dir" -G Ninja >/dev/null
cmake --build "$dir" --parallel "$jobs" --target "${benches[@]}"

# The desktop peers of the idle benchmark; one that cannot be installed is
# reported as not measured by the benchmark itself.
bash scripts/install-deps.sh baresip dino-im linphone-desktop ||
    echo "bench-peers: the desktop peers could not be installed; the missing ones are not measured"

out=$(mktemp -d "${TMPDIR:-/tmp}/calvoria-bench-peers.XXXXXX")
echo "bench-peers: logs in $out"

# A namespace of its own with loopback up, where this user may make one.
if unshare --net true 2>/dev/null; then
    isolated() { unshare --net bash -c 'ip link set lo up && exec "$@"' isolated "$@"; }
else
    echo "bench-peers: no network namespace can be made here; the benchmarks share this machine's loopback"
    isolated() { "$@"; }
fi

# The path of a benchmark program as the build folder's own target: a search by
# name could take a stale copy left in another folder of the build tree.
program() {
    local rel
    rel=$(awk -v t="$1" '$1 == "build" && $3 == "phony" && $2 == t ":" { print $4; exit }' "$dir/build.ninja" 2>/dev/null)
    if [ -n "$rel" ] && [ -x "$dir/$rel" ]; then echo "$dir/$rel"; fi
}

# Google Benchmark programs: three repetitions, read at their medians.
if [ "$quick" = 1 ]; then gbench=(--benchmark_min_time=0.01); else
    gbench=(--benchmark_repetitions=3 --benchmark_report_aggregates_only=true); fi

# run NAME[:LOG] ARGS...: the benchmark NAME, its output in LOG.log (NAME.log
# without one).
run() {
    local name=${1%%:*} log=${1#*:}
    shift
    local path
    path=$(program "$name")
    if [ -z "$path" ]; then
        echo "bench-peers: $name was not built" | tee "$out/$log.log"
        return
    fi
    echo "bench-peers: $log"
    local status=0
    QT_QPA_PLATFORM=offscreen isolated taskset -c "$cores" "$path" "$@" >"$out/$log.log" 2>&1 || status=$?
    [ "$status" = 0 ] || echo "bench-peers: $log ended with status $status (see $out/$log.log)"
}

if [ "$quick" = 1 ]; then
    run app_startup_bench --rounds 1
    run app_idle_bench --seconds 2 --settle 1 --rounds 1 --peers
    run app_idle_bench:app_idle_bench_on_a_display --seconds 2 --settle 1 --rounds 1 --peers --display
    run app_log_viewer_bench --lines 20000 --rounds 1
    run app_incoming_call_bench --calls 1
    run pjsipkit_presence_bench --numbers 3
    run pjsipkit_call_setup_bench --calls 3
    run pjsipkit_idle_cpu_bench --seconds 2
    run dazerer_engine_bench 5
    run dazerer_xmpp_bench --iterations 5
else
    run app_startup_bench --rounds 3
    run app_idle_bench --rounds 3 --peers
    run app_idle_bench:app_idle_bench_on_a_display --rounds 3 --peers --display
    run app_log_viewer_bench --rounds 3
    run app_incoming_call_bench
    run pjsipkit_presence_bench
    run pjsipkit_call_setup_bench
    run pjsipkit_idle_cpu_bench
    run dazerer_engine_bench
    run dazerer_xmpp_bench
fi
for name in app_contact_list_bench app_queue_table_bench app_history_list_bench app_bubble_list_bench \
    app_timeline_list_bench app_timeline_bench app_kurzwahl_grid_bench app_picture_grid_bench dazerer_ratchet_bench; do
    run "$name" "${gbench[@]}"
done

# The ratios: each Google Benchmark program's block after its table, and
# the lines of the others that compare with their peer.
echo
echo "=== beside the peers (medians) ==="
for log in "$out"/*.log; do
    name=$(basename "$log" .log)
    echo "--- $name"
    if grep -q '^beside the peer' "$log"; then
        sed -n '/^beside the peer/,$p' "$log" | tail -n +2
    elif grep -q '^idle over' "$log"; then
        # Every candidate's medians and ratios, however many peers ran.
        sed -n '/^idle over/,$p' "$log"
    else
        # Their own comparison follows their table: the last lines.
        sed 's/\x1b\[[0-9;]*m//g' "$log" | tail -n 10
    fi
done
echo
