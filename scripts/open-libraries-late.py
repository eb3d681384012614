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
opened later would then end it at its start. The symbol versions the
program needs of a library go with the library: their calls bind to the
versions the library gives as its defaults.
"""
import struct
import subprocess
import sys

SHT_DYNAMIC = 6
SHT_GNU_VERNEED = 0x6FFFFFFE
SHT_GNU_VERSYM = 0x6FFFFFFF
DT_VERNEEDNUM = 0x6FFFFFFF
VERSYM_GLOBAL = 1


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


def sections(elf):
    if elf[:4] != b"\x7fELF" or elf[4] != 2 or elf[5] != 1:
        raise ValueError("not a 64-bit little-endian ELF file")
    shoff, = struct.unpack_from("<Q", elf, 0x28)
    shentsize, shnum = struct.unpack_from("<HH", elf, 0x3A)
    found = []
    for index in range(shnum):
        at = shoff + index * shentsize
        _, kind, _, _, offset, size, link, info = struct.unpack_from("<IIQQQQII", elf, at)
        found.append({"header": at, "type": kind, "offset": offset, "size": size, "link": link, "info": info})
    return found


def c_string(elf, at):
    return bytes(elf[at:elf.index(b"\0", at)]).decode()


def drop_version_needs(path, sonames):
    """Takes the version needs on `sonames` out of the library or program at
    `path` and makes its symbols that named one of their versions plain ones.
    The loader checks every version need against a library it has loaded at
    the start and ends the program on one it cannot match; a plain symbol is
    bound, on its first call, to the default version the library gives it."""
    with open(path, "rb") as file:
        elf = bytearray(file.read())
    found = sections(elf)
    needs = next((section for section in found if section["type"] == SHT_GNU_VERNEED), None)
    if needs is None:
        return
    strings = found[needs["link"]]["offset"]
    dropped = set()
    entries = []
    at = needs["offset"]
    for _ in range(needs["info"]):
        _, count, file_name, aux, following = struct.unpack_from("<HHIII", elf, at)
        indices = []
        aux_at = at + aux
        for _ in range(count):
            _, _, index, _, aux_next = struct.unpack_from("<IHHII", elf, aux_at)
            indices.append(index & 0x7FFF)
            aux_at += aux_next
        entries.append({"at": at, "file": c_string(elf, strings + file_name), "indices": indices})
        if following == 0:
            break
        at += following
    kept = [entry for entry in entries if entry["file"] not in sonames]
    if len(kept) == len(entries):
        return
    for entry in entries:
        if entry["file"] in sonames:
            dropped.update(entry["indices"])
    # The first entry stays where the section and the dynamic table point:
    # the first kept entry is copied there, its offsets made relative to it.
    first = needs["offset"]
    records = [bytes(elf[entry["at"]:entry["at"] + 16]) for entry in kept]
    for position, entry in enumerate(kept):
        version, count, file_name, aux, _ = struct.unpack_from("<HHIII", records[position])
        at = first if position == 0 else entry["at"]
        aux += entry["at"] - at
        following = kept[position + 1]["at"] - at if position + 1 < len(kept) else 0
        struct.pack_into("<HHIII", elf, at, version, count, file_name, aux, following)
    struct.pack_into("<I", elf, needs["header"] + 0x2C, len(kept))
    dynamic = next(section for section in found if section["type"] == SHT_DYNAMIC)
    for at in range(dynamic["offset"], dynamic["offset"] + dynamic["size"], 16):
        tag, _ = struct.unpack_from("<qQ", elf, at)
        if tag == DT_VERNEEDNUM:
            struct.pack_into("<qQ", elf, at, tag, len(kept))
    versions = next(section for section in found if section["type"] == SHT_GNU_VERSYM)
    for at in range(versions["offset"], versions["offset"] + versions["size"], 2):
        index, = struct.unpack_from("<H", elf, at)
        if index & 0x7FFF in dropped:
            struct.pack_into("<H", elf, at, VERSYM_GLOBAL)
    with open(path, "wb") as file:
        file.write(elf)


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
    drop_version_needs(program, set(late))
    return 0


if __name__ == "__main__":
    sys.exit(main())
