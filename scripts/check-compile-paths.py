#!/usr/bin/env python3
"""Fails when a compile line names the checkout's own folder outside the
places the compiler cache rewrites (include folders, the source file, the
output): such a line, e.g. -DDATA_DIR="/home/me/clone/tests", makes every
clone in another folder miss the cache. Tests name such files relative to
the tree roots instead (calvoria_test_path, testsupport/TestPaths.h)."""
import json
import sys

build = sys.argv[1] if len(sys.argv) > 1 else "build"
with open(f"{build}/compile_commands.json", encoding="utf-8") as f:
    entries = json.load(f)
with open(f"{build}/CMakeCache.txt", encoding="utf-8") as f:
    root = next(l.split("=", 1)[1].strip() for l in f if l.startswith("CMAKE_HOME_DIRECTORY:INTERNAL="))

rewritten = ("-I", "-isystem", "-include", "-c", "-o", "-MF", "-MT", "-MD", "-iquote")
found = set()
for entry in entries:
    tokens = entry["command"].split()
    for i, token in enumerate(tokens):
        if root not in token:
            continue
        if token.startswith(root) or token.startswith("-I") or token.startswith("-ffile-prefix-map="):
            continue
        if i > 0 and tokens[i - 1] in rewritten:
            continue
        found.add(token)
for token in sorted(found):
    print(f"check-compile-paths: a compile line holds the checkout folder: {token}")
sys.exit(1 if found else 0)
