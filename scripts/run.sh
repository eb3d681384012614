#!/usr/bin/env bash
# Installs what is missing, builds everything and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
if [ -x build/app/Calvoria ]; then
    exec build/app/Calvoria "$@"
fi
echo "The libraries and tests are built, but the Calvoria program is not runnable yet:" >&2
echo "its start-up has not been written. Run scripts/test.sh to exercise what exists." >&2
exit 1
