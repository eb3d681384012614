#!/usr/bin/env bash
# Builds the record decoders as a libFuzzer target with clang and fuzzes them
# for a bounded time, starting from the committed corpus. New inputs go to a
# work folder, never into the corpus; a crash leaves its input in artifacts/.
#
#   run-libfuzzer.sh <module-dir> <fuzz-dir> <work-dir> [seconds]
set -euo pipefail
module_dir=$1
fuzz_dir=$2
work_dir=$3
seconds=${4:-20}

cxx=$(command -v clang++-14 || command -v clang++ || true)
if [ -z "$cxx" ]; then
    echo "run-libfuzzer: clang++ not found (Debian packages clang and libclang-rt-14-dev)" >&2
    exit 1
fi
launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S "$fuzz_dir/libfuzzer" -B "$work_dir/build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" "${launcher[@]}" \
    -DVELISTO_MODULE_DIR="$module_dir" -DVELISTO_FUZZ_DIR="$fuzz_dir" >/dev/null
cmake --build "$work_dir/build" --parallel 2

mkdir -p "$work_dir/corpus" "$work_dir/artifacts"
"$work_dir/build/velisto_dto_libfuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="$work_dir/artifacts/" \
    "$work_dir/corpus" "$fuzz_dir/corpus"
