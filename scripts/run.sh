#!/usr/bin/env bash
# Installs what is missing, builds everything, installs the program with its
# desktop entry and icon below ~/.local, and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
prefix="${CALVORIA_PREFIX:-$HOME/.local}"
cmake --install build --prefix "$prefix" >/dev/null
if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database "$prefix/share/applications" >/dev/null 2>&1 || true
fi
exec "$prefix/bin/Calvoria" "$@"
