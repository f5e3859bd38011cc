#!/usr/bin/env python3
"""The decoded forms (kernel/src/decoded/forms.def) over the program cases.

  decoded_forms.py RUN_PROGRAM CASES FORMS_DEF --off NAME [--folders A,B]
      runs the cases with ZAND_DECODE=-NAME: the lines of the form NAME
      take their parent's form, and every case must still print what it
      prints.
  decoded_forms.py RUN_PROGRAM CASES FORMS_DEF --coverage
      runs every case with the hit counters on (ZAND_DECODE_HITS): a form
      that no case reaches fails, so a new form needs a case that reaches
      it.  The forms whose sample line is a damaged one (LINE below 0 in
      forms.def: no BASIC text gives them) are left out.

CASES holds a case a line, its folder, name and run_program's arguments
separated by tabs (tests/CMakeLists.txt writes it).  --folders keeps the
cases below those folders of tests/.
"""

import os
import re
import subprocess
import sys
import tempfile


def forms(path):
    """The rows of forms.def: (name, parent, line)."""
    rows = []
    with open(path) as f:
        for m in re.finditer(r"^FORM\((\w+), (\w+), .*?, (-?\d+),\s*$", f.read(), re.M):
            rows.append((m.group(1), m.group(2), int(m.group(3))))
    return rows


def cases(path, folders):
    out = []
    with open(path) as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) < 2:
                continue
            if folders and not any(("/tests/" + d + "/") in parts[0] + "/" for d in folders):
                continue
            out.append(parts)
    return out


def run(run_program, case, env):
    r = subprocess.run([run_program] + case, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       timeout=120)
    return r.returncode, r.stdout.decode(errors="replace")


def main():
    args = sys.argv[1:]
    if len(args) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    run_program, cases_file, forms_def = args[:3]
    rest = args[3:]
    folders = []
    if "--folders" in rest:
        folders = rest[rest.index("--folders") + 1].split(",")
    rows = forms(forms_def)
    if not rows:
        print("no rows in " + forms_def, file=sys.stderr)
        return 2
    todo = cases(cases_file, folders)
    if not todo:
        print("no program cases", file=sys.stderr)
        return 2
    env = dict(os.environ)
    failed = []
    if rest[0] == "--off":
        name = rest[1]
        if name not in [r[0] for r in rows]:
            print("no form " + name, file=sys.stderr)
            return 2
        env["ZAND_DECODE"] = "-" + name
        for c in todo:
            rc, text = run(run_program, c, env)
            if rc != 0:
                failed.append((c, text))
    elif rest[0] == "--coverage":
        hits = {r[0]: 0 for r in rows}
        base = os.environ.get("ZAND_TEST_TMP")
        if base:
            os.makedirs(base, exist_ok=True)
        with tempfile.TemporaryDirectory(dir=base) as tmp:
            env["ZAND_DECODE_HITS"] = os.path.join(tmp, "hits")
            for c in todo:
                rc, text = run(run_program, c, env)
                if rc != 0:
                    failed.append((c, text))
            if os.path.exists(env["ZAND_DECODE_HITS"]):
                with open(env["ZAND_DECODE_HITS"]) as f:
                    for line in f:
                        name, count = line.split()
                        hits[name] = hits.get(name, 0) + int(count)
        for name, parent, line in rows:
            print("%-14s %d" % (name, hits[name]))
        unreached = [name for name, parent, line in rows if line >= 0 and hits[name] == 0]
        if unreached:
            print("forms no program case reaches: " + ", ".join(unreached))
            return 1
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for c, text in failed:
        print("FAILED %s/%s\n%s" % (c[0], c[1], text))
    print("%d cases, %d failed" % (len(todo), len(failed)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
