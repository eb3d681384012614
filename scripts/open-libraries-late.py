#!/usr/bin/env python3
"""Drops shared libraries from a linked program's list of needed libraries,
so the dynamic loader does not map and relocate them at its start; the
program opens them itself before its first call into them.

Usage: open-libraries-late.py <patchelf> <program> <soname>...
       open-libraries-late.py --check <program> <soname>...
         (fails if the loader maps one of them at the program's start,
         named by the program or by a library it loads)

Only calls can wait for a library opened later: they are bound on first
call. A symbol of one of these libraries that the program uses as data (a
function's address, a variable) is looked up at its start and, with the
library gone from the list, would end it there. Such a use fails the build
instead, naming the symbols. So does a program linked to bind every call at
its start (-z now, as hardened build flags ask): each call into a library
opened later would then end it at its start.
"""
import subprocess
import sys


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def library_paths(program, sonames):
    paths = {}
    for line in run("ldd", program).splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[0] in sonames and parts[1] == "=>":
            paths[parts[0]] = parts[2]
    return paths


def defined_symbols(path):
    names = set()
    for line in run("nm", "-D", "--defined-only", path).splitlines():
        parts = line.split()
        if len(parts) == 3:
            names.add(parts[2].split("@")[0])
    return names


def data_references(program):
    names = set()
    for line in run("readelf", "-rW", program).splitlines():
        parts = line.split()
        if len(parts) >= 5 and parts[2] in ("R_X86_64_GLOB_DAT", "R_X86_64_64"):
            names.add(parts[4].split("@")[0])
    return names


def binds_at_start(program):
    for line in run("readelf", "-d", program).splitlines():
        if "(BIND_NOW)" in line or ("(FLAGS" in line and " NOW" in line.split(":", 1)[-1]):
            return True
    return False


def needed_libraries(program):
    needed = set()
    for line in run("readelf", "-d", program).splitlines():
        if "(NEEDED)" in line:
            needed.add(line.split("[", 1)[1].rstrip("]"))
    return needed


def loaded_at_start(program):
    names = set()
    for line in run("ldd", program).splitlines():
        parts = line.split()
        if parts:
            names.add(parts[0])
    return names


def main():
    patchelf, program, sonames = sys.argv[1], sys.argv[2], sys.argv[3:]
    if patchelf == "--check":
        loaded = [name for name in sonames if name in loaded_at_start(program)]
        for name in loaded:
            print(f"{program} loads {name} at its start", file=sys.stderr)
        return 1 if loaded else 0
    late = [name for name in sonames if name in needed_libraries(program)]
    if not late:
        return 0
    if binds_at_start(program):
        print(f"{program} is linked to bind every call at its start (-z now); its calls into "
              f"{' '.join(late)} could not wait for them to be opened: link it with -z lazy", file=sys.stderr)
        return 1
    paths = library_paths(program, set(late))
    references = data_references(program)
    for name in late:
        if name not in paths:
            print(f"{program}: {name} is needed but not found", file=sys.stderr)
            return 1
        used = sorted(references & defined_symbols(paths[name]))
        if used:
            print(f"{program} uses symbols of {name} as data (their address is taken); call them instead, "
                  f"or the program ends at its start once {name} is opened late: {' '.join(used)}", file=sys.stderr)
            return 1
    arguments = [patchelf]
    for name in late:
        arguments += ["--remove-needed", name]
    subprocess.run(arguments + [program], check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
