#!/usr/bin/env bash
# Makes cmake/startup-order.txt: the functions of the program and of its core
# library that run from a start with a stored login until the program rests
# logged in (SIP registered, chat connected) and a while after. The link
# places them together at the front of the code (cmake/StartupOrder.cmake).
#
# The program is started by the idle benchmark (the local PBX on loopback, a
# seeded home) under valgrind's callgrind, which names every function that
# ran. Run it again after larger changes to the start-up or the idle program;
# a list that has aged still works, it only packs less of the code.
#
#   scripts/startup-order.sh [build-folder]    default: build
#
# Installs what is missing, valgrind included (scripts/install-deps.sh, which
# asks sudo for root only then).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
bash scripts/install-deps.sh valgrind
jobs=${CALVORIA_JOBS:-$(nproc)}
cmake -S . -B "$dir" -G Ninja >/dev/null
cmake --build "$dir" --parallel "$jobs" --target Calvoria app_idle_bench

work=$(mktemp -d "${TMPDIR:-/tmp}/calvoria-startup-order.XXXXXX")
trap 'rm -rf "$work"' EXIT
program=$(realpath "$dir/app/Calvoria")
core=$(realpath "$dir/libQVRCore.so.0")
cat >"$work/program.sh" <<EOF
#!/bin/sh
exec valgrind --tool=callgrind --dump-instr=no --demangle=no --callgrind-out-file="$work/callgrind.%p" "$program" "\$@"
EOF
chmod +x "$work/program.sh"
# Under callgrind the start takes about half a minute; 30 s of rest after the
# login bring in what the idle program does on its timers; two starts, as
# timing decides some of the paths a start takes.
"$dir/tests/app/app_idle_bench" --seconds 5 --settle 30 --rounds 2 --no-minimal --program "$work/program.sh"

out=cmake/startup-order.txt
python3 - "$program" "$core" "$out" "$work"/callgrind.* <<'EOF'
import re, sys

program, core, out, profiles = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
wanted = {program, core}
names = set()
for profile in profiles:
    objects, functions, current = {}, {}, None

    def named(value, table):
        # callgrind writes "(id) name" once and "(id)" after that.
        match = re.match(r"\((\d+)\)\s*(.*)", value)
        if not match:
            return value
        if match.group(2):
            table[match.group(1)] = match.group(2)
        return table.get(match.group(1), "")

    with open(profile, errors="replace") as lines:
        for line in lines:
            if line.startswith("ob="):
                current = named(line[3:].strip(), objects)
            elif line.startswith("cob="):
                named(line[4:].strip(), objects)
            elif line.startswith("cfn="):
                named(line[4:].strip(), functions)
            elif line.startswith("fn="):
                name = named(line[3:].strip(), functions)
                # Unnamed code (shown as an address) cannot be placed by name.
                if current in wanted and name and not name.startswith(("0x", "(")):
                    names.add(name)
if not names:
    sys.exit("startup-order: the profile names no function of the program")
with open(out, "w") as file:
    file.write("# Functions the program and its core library run from a start with a stored\n")
    file.write("# login until they rest logged in; the link places them together at the front\n")
    file.write("# of the code. Made by scripts/startup-order.sh; do not edit by hand.\n")
    for name in sorted(names):
        file.write(name + "\n")
print(f"startup-order: {len(names)} functions in {out}")
EOF
