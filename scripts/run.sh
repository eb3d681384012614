#!/usr/bin/env bash
# Installs what is missing, builds the program and its libraries (not the
# tests: scripts/test.sh builds everything), installs it with its desktop
# entry and icon below ~/.local, and starts it.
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
exec "$prefix/bin/Calvoria" "$@"
