#!/usr/bin/env python3
"""Writes the linker's dynamic list for the core shared library: every data
symbol its archives define except the type information and virtual tables.

Usage: core-dynamic-list.py <nm> <output> <archive>...
       core-dynamic-list.py --check <nm> <library> <dynamic-list>
         (fails if the library defines a data symbol the list does not hold,
         other than type information and virtual tables)

With a dynamic list the linker binds every symbol the list does not name to
the library's own definition, as -Bsymbolic does. The loader then looks up
none of the library's own type information and virtual tables at start (a
third of its symbol look-ups). A second copy of one of those in the program
is harmless: types are compared by name. Every other data symbol stays on
the list, so an inline variable or a function's static that the program
defines too keeps one instance for both. Functions are bound locally as
before (-Bsymbolic-functions).
"""
import subprocess
import sys

# nm's letters for defined global data (objects, common, weak and unique
# objects); weak functions are W and stay bound locally as functions.
DATA_TYPES = set("BCDGRSVu")
BOUND_LOCALLY = ("_ZTI", "_ZTS", "_ZTV")
# The linker's own marks of the library's sections.
LINKER_MARKS = {"__bss_start", "_edata", "_end"}


def data_symbols(nm, *files, dynamic=False):
    args = [nm, "--defined-only", "--extern-only", "--format=posix"]
    if dynamic:
        args.append("--dynamic")
    output = subprocess.run(args + list(files), check=True, capture_output=True, text=True).stdout
    symbols = set()
    for line in output.splitlines():
        parts = line.split()
        # "name type value size"; member headers end with a colon.
        if len(parts) >= 2 and not parts[0].endswith(":") and parts[1] in DATA_TYPES:
            name = parts[0].split("@")[0]
            if not name.startswith(BOUND_LOCALLY) and name not in LINKER_MARKS:
                symbols.add(name)
    return symbols


def read_list(path):
    with open(path, encoding="utf-8") as listed:
        return {line.strip().rstrip(";").strip('"') for line in listed
                if line.strip().startswith('"')}


def main(argv):
    if len(argv) == 5 and argv[1] == "--check":
        nm, library, list_path = argv[2:]
        missing = sorted(data_symbols(nm, library, dynamic=True) - read_list(list_path))
        if missing:
            print("bound to the library's own copy though not type information or a virtual table:",
                  *missing[:20], sep="\n  ")
            return 1
        return 0
    if len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    nm, output = argv[1], argv[2]
    symbols = data_symbols(nm, *argv[3:])
    text = "{\n" + "".join(f'  "{name}";\n' for name in sorted(symbols)) + "};\n"
    try:
        with open(output, encoding="utf-8") as current:
            if current.read() == text:
                return 0  # unchanged: the library is not linked again for nothing
    except FileNotFoundError:
        pass
    with open(output, "w", encoding="utf-8") as written:
        written.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
