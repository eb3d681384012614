#!/usr/bin/env bash
# Measures the CI budget: the README's test command (scripts/test.sh) in a
# fresh clone on two cores, once cold (every object compiled: the compiler
# cache is bypassed for look-ups but still filled) and once warm (a second
# fresh clone in another folder, using that cache). Prints both wall times,
# the cache's hit rate in the warm run and the ten slowest tests of each.
#
#   scripts/ci-budget.sh [cores] [commit] [warm cores]
#                                            default: cores 0,1, HEAD, none
#
# With warm cores, the warm run goes at the same time as the cold one, on those
# cores: the cache must then hold the commit's objects already (a build of the
# commit by scripts/test.sh's build steps fills it). It halves the time the
# measurement takes; both runs then share the machine's memory and disk.
set -euo pipefail
cd "$(dirname "$0")/.."
cores=${1:-0,1}
commit=$(git rev-parse "${2:-HEAD}")
warm_cores=${3:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/ci-budget.XXXXXX")
ncores=$(awk -F, '{print NF}' <<<"$cores")
echo "ci-budget: commit $commit on cores $cores, work folder $work"

run_once() {
    local label=$1
    local cores=$2
    shift 2
    local clone="$work/$label-clone"
    git clone -q --no-hardlinks "$PWD" "$clone"
    git -C "$clone" checkout -q "$commit"
    local start end status=0
    start=$(date +%s)
    env "$@" CALVORIA_JOBS="$ncores" taskset -c "$cores" bash "$clone/scripts/test.sh" >"$work/$label.log" 2>&1 || status=$?
    end=$(date +%s)
    echo "$((end - start))" >"$work/$label.seconds"
    echo "ci-budget: $label run: $((end - start)) s wall, exit status $status (log: $work/$label.log)"
    # Compile time: the sum of ninja's edge times (on as many jobs as cores,
    # close to the compiler's CPU time).
    local dir
    for dir in build-tsan build; do
        [ -f "$clone/$dir/.ninja_log" ] || continue
        awk -v label="$label" -v dir="$dir" 'NR > 1 { t += $2 - $1 }
            END { printf "ci-budget: %s run, %s: %.0f s of compile and link time\n", label, dir, t / 1000 }' \
            "$clone/$dir/.ninja_log" | tee -a "$work/$label.compile"
    done
    rm -rf "$clone"
}

slowest() {
    # ctest lines: "  12/180 Test  #17: name ......   Passed   12.34 sec"
    grep -E 'Test +#[0-9]+: ' "$1" | sed -E 's/.*Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/' |
        sort -rn | awk 'NR <= 10 {printf "  %8.1f s  %s\n", $1, $2}'
}

# Cold: CCACHE_RECACHE compiles every object as if the cache were empty (and
# stores the results, so the warm run below finds them).
if [ -n "$warm_cores" ]; then
    ccache -z >/dev/null 2>&1 || true
    run_once cold "$cores" CCACHE_RECACHE=1 &
    cold_pid=$!
    run_once warm "$warm_cores"
    wait "$cold_pid"
else
    run_once cold "$cores" CCACHE_RECACHE=1
    ccache -z >/dev/null 2>&1 || true
    run_once warm "$cores"
fi
echo
echo "ci-budget: cold $(cat "$work/cold.seconds") s, warm $(cat "$work/warm.seconds") s on $ncores cores" \
     "(targets: cold under 2700 s, warm under 900 s)"
cat "$work/cold.compile" "$work/warm.compile" 2>/dev/null || true
echo "ci-budget: compiler cache in the warm run:"
# awk reads to the end, so neither ccache nor sort dies of a closed pipe
# under pipefail once enough lines are printed.
ccache -s 2>/dev/null | awk 'NR <= 12 {print "  " $0}' || true
echo "ci-budget: slowest tests, cold run:"
slowest "$work/cold.log"
echo "ci-budget: slowest tests, warm run:"
slowest "$work/warm.log"
