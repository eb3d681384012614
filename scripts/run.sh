#!/usr/bin/env bash
# Installs what is missing (asking sudo for root only then), builds the
# program and its libraries (not the tests: scripts/test.sh builds
# everything), installs it with its desktop entry and icon below the user's
# ~/.local, and starts it as the user who runs this. As root (CI, a
# container) it does the same in root's home.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=${CALVORIA_JOBS:-$(nproc)}
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --parallel "$jobs" --target Calvoria
prefix="${CALVORIA_PREFIX:-$HOME/.local}"
cmake --install build --prefix "$prefix" >/dev/null
if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database "$prefix/share/applications" >/dev/null 2>&1 || true
fi
echo "run: installed $prefix/bin/Calvoria; later, start it from the desktop's menu or with $prefix/bin/Calvoria"
exec "$prefix/bin/Calvoria" "$@"
