#!/usr/bin/env bash
# compile-launcher.sh <source-root> <compiler cache> <compiler> <arguments...>
#
# CMake's unity batches (…/Unity/unity_N_cxx.cxx) include their sources by
# absolute path, so in a clone in another folder every batch reads otherwise.
# The compiler cache's direct look-up hashes that text and misses there: each
# batch is preprocessed again (most of a second each) before the cache finds
# it. A copy of the batch beside it that names its sources relative to itself
# reads the same in every clone, and is compiled in its place. Every other
# compile line runs unchanged.
set -euo pipefail
root=$1
shift
args=("$@")
for ((i = 0; i + 1 < ${#args[@]}; i++)); do
    [ "${args[i]}" = -c ] || continue
    src=${args[i + 1]}
    case $src in
    */Unity/unity_*_cxx.cxx | */Unity/unity_*_c.c) ;;
    *) break ;;
    esac
    rel=$(realpath -m --relative-to="$(dirname "$src")" "$root")
    copy="${src%.*}.relative.${src##*.}"
    # Written only when it changed, so a batch is not rebuilt for nothing.
    tmp="$copy.$$"
    FROM="#include \"$root/" TO="#include \"$rel/" awk '
        index($0, ENVIRON["FROM"]) == 1 { $0 = ENVIRON["TO"] substr($0, length(ENVIRON["FROM"]) + 1) }
        { print }' "$src" >"$tmp"
    if cmp -s "$tmp" "$copy"; then rm -f "$tmp"; else mv -f "$tmp" "$copy"; fi
    args[i + 1]=$copy
    break
done
exec "${args[@]}"
