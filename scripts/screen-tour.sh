#!/usr/bin/env bash
# Writes a picture of every screen a user can reach into OUTDIR (one PNG per
# screen, screens.tsv and index.html): the program runs on Qt's offscreen
# platform against a local PBX on loopback (see scripts/try-local.sh), first
# in a new home through the walkthrough, then logged in as Ann; then all of
# it again at 1.5x scaling (QT_SCALE_FACTOR), its pictures in
# OUTDIR/scaled-1.5. A row whose picture does not show the widget it names
# says "not in picture" and the tour exits 1. The chat port 5222 must be
# free. Screens still shown by the stand-in widget are
# marked "placeholder" in screens.tsv. In a network namespace that has only
# a loopback interface the program sees no network and shows its offline
# states. With --large the PBX answers a busy user's lists (see
# scripts/try-local.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ] || [ $# -gt 2 ] || { [ $# -eq 2 ] && [ "$2" != --large ]; }; then
    echo "usage: bash scripts/screen-tour.sh OUTDIR [--large]" >&2
    exit 2
fi
out=$1
jobs=${CALVORIA_JOBS:-$(nproc)}
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --parallel "$jobs" --target calvoria_local_pbx
exec build/tests/app/calvoria_local_pbx tour "$@"
