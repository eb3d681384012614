#!/usr/bin/env bash
# Profiles the SIP worker in one of the SIP benchmarks and says whose code
# its time goes to: the SIP engine's message parse, the engine's other work,
# our layer, or neither (see scripts/sip-worker-profile.py). Not run by CI.
#
#   scripts/sip-worker-profile.sh [ring|presence] [build-folder]    default: ring build
#
#   ring       app_incoming_call_bench (30 calls): INVITE to first ring; the
#              split is given twice, over the whole run and over the calls'
#              spans from the INVITE's arrival at kamailio to the first ring
#   presence   pjsipkit_presence_bench: 50 presence subscriptions; the split
#              is given twice, over the whole run and over our span from the
#              first update to the last state at the delegate
#
# perf (Debian's linux-perf) is installed first through the install
# script's extra packages. Debian lets only root sample by default
# (kernel.perf_event_paranoid 3); a user needs it at 2 or lower. The
# benchmark runs pinned to two cores (CALVORIA_BENCH_CORES, default 3,4)
# and sampled at 4 kHz with DWARF call chains, which slows it by about a
# third: the shares hold, the benchmark's own times do not.
set -euo pipefail
cd "$(dirname "$0")/.."

which=ring
dir=build
for arg in "$@"; do
    case "$arg" in
        ring | presence) which=$arg ;;
        -*) echo "sip-worker-profile: unknown option $arg" >&2; exit 2 ;;
        *) dir=$arg ;;
    esac
done
case "$which" in
    ring) target=app_incoming_call_bench; bench=(tests/app/app_incoming_call_bench --calls 30 --ring-windows) ;;
    presence) target=pjsipkit_presence_bench; bench=(tests/pjsipkit/subscriptions/bench/pjsipkit_presence_bench --window) ;;
esac

command -v perf >/dev/null || bash scripts/install-deps.sh linux-perf
mmap=()
if [ "$(id -u)" = 0 ]; then
    mmap=(-m 16M)  # a larger buffer loses fewer samples; beyond a user's locked-memory allowance
elif [ "$(cat /proc/sys/kernel/perf_event_paranoid 2>/dev/null || echo 3)" -gt 2 ]; then
    echo "sip-worker-profile: this kernel lets only root sample; run it as root or set kernel.perf_event_paranoid to 2" >&2
    exit 1
fi
cmake -S . -B "$dir" -G Ninja >/dev/null
cmake --build "$dir" --parallel "${CALVORIA_JOBS:-$(nproc)}" --target "$target"

out=$(mktemp -d "${TMPDIR:-/tmp}/calvoria-sip-profile.XXXXXX")
trap 'rm -f "$out/perf.data" "$out/samples.txt"' EXIT
cores=${CALVORIA_BENCH_CORES:-3,4}
# The real-time clock: the benchmark's spans are wall-clock dates.
if ! taskset -c "$cores" perf record -q -k CLOCK_REALTIME -F 4000 "${mmap[@]}" --call-graph dwarf,16384 \
    -o "$out/perf.data" \
    "$dir/${bench[0]}" "${bench[@]:1}" >"$out/bench.txt" 2>&1; then
    echo "sip-worker-profile: the benchmark or perf failed; see $out/bench.txt" >&2
    exit 1
fi
grep -E "first ring:|ours|SIPp|ratio" "$out/bench.txt" || true
perf script -F tid,time,ip,sym -i "$out/perf.data" 2>/dev/null >"$out/samples.txt"
python3 scripts/sip-worker-profile.py <"$out/samples.txt"
grep -E '^(ring|presence) window: ' "$out/bench.txt" | cut -d' ' -f3- >"$out/windows.txt" || true
if [ -s "$out/windows.txt" ]; then
    echo
    python3 scripts/sip-worker-profile.py --windows "$out/windows.txt" <"$out/samples.txt"
fi
echo "sip-worker-profile: the benchmark's output is in $out/bench.txt"
