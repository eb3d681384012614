#!/usr/bin/env bash
# Fuzzes a libFuzzer target (one the build step made with clang) for a
# bounded time, starting from its committed corpus (<fuzz-dir>/corpus). New
# inputs go to a work folder, never into the corpus; a crash leaves its input
# in artifacts/.
#
#   run-libfuzzer.sh <fuzzer-binary> <fuzz-dir> <work-dir> [seconds]
set -euo pipefail
fuzzer=$1
fuzz_dir=$2
work_dir=$3
seconds=${4:-20}

if [ ! -x "$fuzzer" ]; then
    echo "run-libfuzzer: $fuzzer was not built (the build step builds it with clang)" >&2
    exit 1
fi
mkdir -p "$work_dir/corpus" "$work_dir/artifacts"
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="$work_dir/artifacts/" \
    "$work_dir/corpus" "$fuzz_dir/corpus"
