#!/usr/bin/env bash
# Tries the program on one machine: starts a small PBX on loopback (its REST
# API over HTTPS from a private CA, kamailio and prosody with the users
# 201 Ann, 202 Ben and 203 Cem) and two programs, logged in as Ann and Ben,
# each in a private home, so that one can call and write to the other.
#   --users ann       only Ann's program (any of ann, ben, cem, comma-separated)
#   --peers-only      only the PBX: it prints the server, user names and
#                     passwords to type into the walkthrough
#   --walkthrough     the programs start new and log in through the
#                     walkthrough with the printed values
#   --large           the PBX answers a busy user's lists: 10 000 calls with
#                     as many partners, 10 000 phone-book contacts, 1 000
#                     colleagues, 1 000 speed-dial keys, 200 voicemails
# Closing every program or Ctrl+C stops everything it started. The chat
# port 5222 must be free: the program always dials it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=${CALVORIA_JOBS:-$(nproc)}
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --parallel "$jobs" --target Calvoria calvoria_local_pbx
exec build/tests/app/calvoria_local_pbx serve --program build/app/Calvoria "$@"
