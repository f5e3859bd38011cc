#!/usr/bin/env python3
"""Checks that every decoding-off copy NAME.plain of a test NAME has NAME's
properties (its fixtures, dependencies, working folder, time limit ...) and
runs with ZAND_DECODE=off, which NAME does not set.

  check_plain_copies.py CTEST BUILD_DIR

It reads the tests' properties from `ctest --show-only=json-v1`.
"""

import json
import re
import subprocess
import sys

# A value-parameterized case's name may end in its parameter's bytes
# ("  # GetParam() = 24-byte object <...>"), pointers among them, which
# differ between the discovery of the original and that of the copy.
PARAM = re.compile(r"  # GetParam\(\) = .*$")


def stable_name(name):
    if name.endswith(".plain"):
        return PARAM.sub("", name[: -len(".plain")]) + ".plain"
    return PARAM.sub("", name)

ENV_PROPERTIES = ("ENVIRONMENT", "ENVIRONMENT_MODIFICATION")


def environment(props):
    """The variables a test sets: ENVIRONMENT, then ENVIRONMENT_MODIFICATION's set: entries."""
    env = {}
    for entry in props.get("ENVIRONMENT", []):
        name, _, value = entry.partition("=")
        env[name] = value
    for entry in props.get("ENVIRONMENT_MODIFICATION", []):
        name, _, rest = entry.partition("=")
        op, _, value = rest.partition(":")
        if op == "set":
            env[name] = value
        elif op == "unset":
            env.pop(name, None)
        else:
            env[name] = "?" + rest
    return env


def main():
    ctest, build = sys.argv[1], sys.argv[2]
    out = subprocess.run([ctest, "--show-only=json-v1"], cwd=build, check=True,
                         capture_output=True, text=True).stdout
    tests = {}
    for t in json.loads(out)["tests"]:
        tests[stable_name(t["name"])] = {p["name"]: p["value"] for p in t.get("properties", [])}
    problems = []
    copies = 0
    for name, props in sorted(tests.items()):
        if not name.endswith(".plain"):
            continue
        original = name[: -len(".plain")]
        if original not in tests:
            problems.append(f"{name}: no test {original}")
            continue
        copies += 1
        orig = tests[original]
        keys = (set(props) | set(orig)) - set(ENV_PROPERTIES)
        for key in sorted(keys):
            if props.get(key) != orig.get(key):
                problems.append(f"{name}: {key} is {props.get(key)!r}, {original} has {orig.get(key)!r}")
        env, orig_env = environment(props), environment(orig)
        if env.get("ZAND_DECODE") != "off":
            problems.append(f"{name}: runs without ZAND_DECODE=off")
        if "ZAND_DECODE" in orig_env:
            problems.append(f"{original}: sets ZAND_DECODE")
        env.pop("ZAND_DECODE", None)
        if env != orig_env:
            problems.append(f"{name}: environment {env}, {original} has {orig_env}")
    for p in problems:
        print(p)
    if copies == 0:
        print("no .plain tests found")
        return 1
    print(f"{copies} .plain copies checked, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
