#!/usr/bin/env bash
# Fuzzes a libFuzzer target (one the build step made with clang) for a
# bounded time, starting from its committed corpus (<fuzz-dir>/corpus). New
# inputs go to a work folder, never into the corpus; a crash leaves its input
# in artifacts/.
#
# The seed is fixed so that a test run fails or passes the same way on every
# machine (a slower one walks a shorter stretch of the same path). Longer
# hunts with other seeds run by hand: CALVORIA_FUZZ_SEED=0 picks a random one.
#
#   run-libfuzzer.sh <fuzzer-binary> <fuzz-dir> <work-dir> [seconds]
set -euo pipefail
fuzzer=$1
fuzz_dir=$2
work_dir=$3
seconds=${4:-20}
seed=${CALVORIA_FUZZ_SEED:-1}

if [ ! -x "$fuzzer" ]; then
    echo "run-libfuzzer: $fuzzer was not built (the build step builds it with clang)" >&2
    exit 1
fi
mkdir -p "$work_dir/corpus" "$work_dir/artifacts"
"$fuzzer" -seed="$seed" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="$work_dir/artifacts/" \
    "$work_dir/corpus" "$fuzz_dir/corpus"
