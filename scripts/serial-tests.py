#!/usr/bin/env python3
"""Reads `ctest --show-only=json-v1` on stdin and prints one regular
expression that matches exactly the tests marked RUN_SERIAL (nothing when
there are none), for ctest's -R and -E."""
import json
import re
import sys

names = []
for test in json.load(sys.stdin).get("tests", []):
    if any(p.get("name") == "RUN_SERIAL" and p.get("value") for p in test.get("properties", [])):
        names.append(re.escape(test["name"]))
if names:
    print("^(" + "|".join(sorted(names)) + ")$")
