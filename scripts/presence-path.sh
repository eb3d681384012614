#!/usr/bin/env bash
# Runs the presence benchmark (50 subscriptions through kamailio) with the
# loopback's packets captured and says what its span waited for: the
# servers' answers to the program's SUBSCRIBEs, which leave one at a time,
# or the program's own turn between an answer and the next SUBSCRIBE (see
# scripts/presence-path.py). Not run by CI.
#
#   scripts/presence-path.sh [runs] [build-folder]    default: 3 runs, build
#
# tcpdump (Debian's tcpdump) is installed first through the install script's
# extra packages; capturing needs root or CAP_NET_RAW. The benchmark runs
# pinned to two cores (CALVORIA_BENCH_CORES, default 3,4); tcpdump runs
# beside it on any other core.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=3
dir=build
for arg in "$@"; do
    case "$arg" in
        -*) echo "presence-path: unknown option $arg" >&2; exit 2 ;;
        *[!0-9]*) dir=$arg ;;
        *) runs=$arg ;;
    esac
done

command -v tcpdump >/dev/null || bash scripts/install-deps.sh tcpdump
cmake -S . -B "$dir" -G Ninja >/dev/null
cmake --build "$dir" --parallel "${CALVORIA_JOBS:-$(nproc)}" --target pjsipkit_presence_bench

out=$(mktemp -d "${TMPDIR:-/tmp}/calvoria-presence-path.XXXXXX")
cores=${CALVORIA_BENCH_CORES:-3,4}
bench=$(awk '$1 == "build" && $3 == "phony" && $2 == "pjsipkit_presence_bench:" { print $4; exit }' "$dir/build.ninja")
for run in $(seq 1 "$runs"); do
    tcpdump -i lo -n -s 0 -U -w "$out/run$run.pcap" tcp 2>"$out/tcpdump$run.txt" &
    capture=$!
    # tcpdump says when it listens; the benchmark starts after that.
    for _ in $(seq 50); do grep -q "listening on" "$out/tcpdump$run.txt" && break; sleep 0.1; done
    # The benchmark finds its own files beside its binary.
    (cd "$dir/$(dirname "$bench")" && taskset -c "$cores" "./$(basename "$bench")" --window) >"$out/bench$run.txt" 2>&1 || {
        kill "$capture"; echo "presence-path: the benchmark failed; see $out/bench$run.txt" >&2; exit 1; }
    sleep 0.5
    kill -INT "$capture"
    wait "$capture" || true
    echo "--- run $run"
    grep -E "ours|SIPp|ratio" "$out/bench$run.txt" || true
    read -r _ _ start end < <(grep -E '^presence window: ' "$out/bench$run.txt")
    tcpdump -n -tt -A -r "$out/run$run.pcap" 2>/dev/null | python3 scripts/presence-path.py "$start" "$end"
done
echo "presence-path: the benchmark's output and the captures are in $out"
