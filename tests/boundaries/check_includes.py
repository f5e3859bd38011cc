#!/usr/bin/env python3
"""Keeps the includes of the source tree on the link graph.

Every #include "..." of a file of a library or program lands in a file of
that same library or of one it links: directly, or through the links those
pass on to their users (PUBLIC and INTERFACE links).  The link graph is the
one CMake writes at configure time (cmake/linkgraph.cmake, linkgraph.json in
the build folder).  An include that does not, and whose pair is not in
ALLOWED with the reason it stays, fails the check; so does an ALLOWED entry
that no longer matches an include.

Test and benchmark programs are checked the same way for the includes of
their own sources into the product; what the tests' support headers include
is not checked.

A file belongs to the targets that list it among their sources (the objects
of an OBJECT library to the targets built from them; a header-only library
lists its headers).  A header or table not listed belongs to the targets of
the source of the same name beside it (trace.h to the one of trace.cpp);
failing that, to the lowest of its folder's targets whose sources reach it
through their includes, or to the folder's only target.  A test that
compiles a library's source itself may include that source's header.  A
folder is the one of the CMakeLists.txt that defines the owning target
(kernel/src/decoded/ is part of kernel/src).

Over the folders, the includes must form no cycle: one folder includes
another's files only when that one includes nothing of the first, directly
or around a ring.  Every cycle is reported with one include of each of its
steps.

  check_includes.py SOURCE_DIR LINKGRAPH_JSON [--report FOLDER]

--report FOLDER prints, besides, the includes of FOLDER's files from the
other folders, and which of them come from libraries that link none of
FOLDER's libraries.
"""

import json
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_boundaries import blank, write_sample  # noqa: E402

SOURCE_EXT = (".cpp", ".cc", ".c")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.M)

# (including file, included file) -> reason it stays.
ALLOWED = {
    ("tests/dll/testlib.c", "dll/include/zanddll.h"): (
        "a user part of the DLL host, as users write them: loaded by zanddll, it calls the "
        "framework operations the host program exports (it links nothing)"),
}


class Graph:
    def __init__(self, data):
        self.root = data["source_dir"]
        self.build = data["binary_dir"]
        self.targets = data["targets"]
        self.owners = {}        # file (relative) -> set of targets listing it
        self.objects_of = {}    # OBJECT library -> targets built from its objects
        for name, t in self.targets.items():
            for s in t["sources"]:
                m = re.fullmatch(r"\$<TARGET_OBJECTS:([^>]+)>", s)
                if m:
                    self.objects_of.setdefault(m.group(1), set()).add(name)
                    continue
                if "$<" in s:
                    continue
                rel = self.relative(s, t["dir"])
                if rel:
                    self.owners.setdefault(rel, set()).add(name)
        for rel, names in self.owners.items():
            for lib in list(names):
                if lib in self.objects_of:
                    names.discard(lib)
                    names |= self.objects_of[lib]
        self.reach_cache = {}

    def relative(self, path, target_dir):
        """The path below the source folder (generated files: below the build
        folder, as if in the source folder), or None outside both."""
        if not os.path.isabs(path):
            path = os.path.join(self.root, target_dir, path)
        path = os.path.normpath(path)
        for base in (self.build, self.root):
            if path.startswith(base + os.sep):
                return os.path.relpath(path, base).replace(os.sep, "/")
        return None

    def is_product(self, name):
        d = self.targets[name]["dir"]
        return not (d == "tests" or d.startswith("tests/") or d == "bench" or d.startswith("bench/"))

    def reach(self, name):
        """The targets `name` may include from: itself, its links, and the
        links they pass on, transitively (link-only ones excluded)."""
        if name in self.reach_cache:
            return self.reach_cache[name]
        seen = {name}
        todo = [l for l in self.targets[name]["links"] if l in self.targets]
        while todo:
            t = todo.pop()
            if t in seen:
                continue
            seen.add(t)
            for l in self.targets[t]["passes"]:
                if l in self.targets and l not in seen:
                    todo.append(l)
        self.reach_cache[name] = seen
        return seen


def folder_of_target(graph, name):
    return graph.targets[name]["dir"]


def includes_of(text):
    """(line, included name) of the file's #include "..." lines outside
    comments."""
    code = blank(text).split("\n")
    found = []
    for m in INCLUDE.finditer(text):
        line = text.count("\n", 0, m.start()) + 1
        if code[line - 1].lstrip().startswith("#"):
            found.append((line, m.group(1)))
    return found


def check(graph, allowed, report=None):
    root = graph.root
    target_dirs = {t["dir"] for n, t in graph.targets.items() if graph.is_product(n)}

    texts = {}

    def read(rel):
        if rel not in texts:
            text = None
            for base in (root, graph.build):
                p = os.path.join(base, rel)
                if os.path.isfile(p):
                    with open(p, encoding="utf-8", errors="replace") as f:
                        text = f.read()
                    break
            texts[rel] = text
        return texts[rel]

    def exists(rel):
        return read(rel) is not None

    def resolve(includer, name, owners):
        here = os.path.dirname(includer)
        cand = os.path.normpath(os.path.join(here, name)).replace(os.sep, "/")
        if exists(cand):
            return cand
        for t in owners:
            for d in graph.targets[t]["includes"]:
                rel = graph.relative(os.path.join(d, name), "")
                if rel and exists(rel):
                    return rel
        return None

    def group_of_path(rel):
        d = os.path.dirname(rel)
        while True:
            if d in target_dirs:
                return d
            if not d:
                return None
            d = os.path.dirname(d)

    listed = graph.owners
    product_listed = {rel: {n for n in names if graph.is_product(n)} for rel, names in listed.items()}

    # The files each target's sources reach through their includes, to find
    # the owners of headers no target lists: the lowest of their folder's
    # targets that reach them.
    reached = {}
    for rel, names in listed.items():
        stack, seen_here = [rel], {rel}
        while stack:
            f = stack.pop()
            text = read(f)
            if text is None:
                continue
            for _, name in includes_of(text):
                inc = resolve(f, name, names)
                if inc and inc not in seen_here:
                    seen_here.add(inc)
                    stack.append(inc)
        for f in seen_here:
            reached.setdefault(f, set()).update(names)

    owner_cache = {}

    def owners(rel):
        if rel in owner_cache:
            return owner_cache[rel]
        owner_cache[rel] = set()  # against include rings while resolving
        result = set()
        if product_listed.get(rel):
            result = set(product_listed[rel])
        elif rel in listed:
            result = set(listed[rel])
        else:
            stem = os.path.splitext(rel)[0]
            for ext in SOURCE_EXT:
                if product_listed.get(stem + ext):
                    result = set(product_listed[stem + ext])
                    break
            if not result:
                group = group_of_path(rel)
                if group is not None:
                    here = {n for n in graph.targets if graph.is_product(n) and
                            graph.targets[n]["dir"] == group}
                    found = {n for n in reached.get(rel, set()) if n in here}
                    result = {n for n in found if not any(m != n and m in graph.reach(n) for m in found)}
                    if not result and len(here) == 1:
                        result = set(here)
        owner_cache[rel] = result
        return result

    faults = []

    def unowned(rel):
        if not rel.startswith(("tests/", "bench/")):
            faults.append(f"{rel}: belongs to no library: list it among a target's sources "
                          f"or give it a source of the same name")

    used = set()
    edges = {}  # (folder, folder) -> first include seen
    into = []   # includes into the reported folder from outside
    checked = 0
    todo = sorted(listed)
    seen = set(todo)
    while todo:
        rel = todo.pop(0)
        text = read(rel)
        if text is None:
            continue
        mine = owners(rel)
        product_file = any(graph.is_product(n) for n in mine)
        if not mine:
            unowned(rel)
            continue
        for line, name in includes_of(text):
            inc = resolve(rel, name, mine)
            if inc is None:
                continue
            theirs = owners(inc)
            if not theirs:
                unowned(inc)
                continue
            if product_file and inc not in seen:
                seen.add(inc)
                todo.append(inc)
            checked += 1
            # A test that compiles a library's source itself may include its
            # header.
            compiled = set(listed.get(inc, set()))
            for ext in SOURCE_EXT:
                compiled |= listed.get(os.path.splitext(inc)[0] + ext, set())
            bad = sorted(t for t in mine if not (graph.reach(t) & (theirs | compiled)))
            if bad:
                if (rel, inc) in allowed:
                    used.add((rel, inc))
                else:
                    faults.append(f"{rel}:{line}: includes {inc} ({', '.join(sorted(theirs))}), "
                                  f"which {', '.join(bad)} does not link: link it, move the code, "
                                  f"or allow it in tests/boundaries/check_includes.py with its reason")
            if product_file:
                a = folder_of_target(graph, sorted(mine)[0])
                b = folder_of_target(graph, sorted(theirs)[0])
                if a != b:
                    edges.setdefault((a, b), f"{rel}:{line} includes {inc}")
                    if report and b == report:
                        links_there = any(graph.targets[t]["dir"] == report
                                          for o in mine for t in graph.reach(o))
                        into.append((rel, inc, links_there))

    for pair in sorted(set(allowed) - used):
        faults.append(f"{pair[0]}: allowed to include {pair[1]} but no longer does, or now "
                      f"may (take it off the list)")

    faults = list(dict.fromkeys(faults))
    cycles = folder_cycles(edges)
    for cyc in cycles:
        steps = [edges[(cyc[i], cyc[(i + 1) % len(cyc)])] for i in range(len(cyc))]
        faults.append("folder cycle " + " -> ".join(cyc + [cyc[0]]) + ": " + "; ".join(steps))

    summary = (f"{len(seen)} files, {checked} includes, {len(used)} allowed, "
               f"{len(set(a for a, _ in edges) | set(b for _, b in edges))} folders, "
               f"{len(cycles)} folder cycles, {len(faults)} faults")
    return faults, summary, into


def folder_cycles(edges):
    """The elementary cycles of the folder graph, each as a list starting
    at its smallest folder."""
    succ = {}
    for a, b in edges:
        succ.setdefault(a, set()).add(b)
    nodes = sorted(set(succ) | {b for s in succ.values() for b in s})
    cycles = []
    for start in nodes:
        # Cycles whose smallest folder is start.
        stack = [(start, [start])]
        while stack:
            node, path = stack.pop()
            for nxt in sorted(succ.get(node, ())):
                if nxt == start:
                    cycles.append(path)
                elif nxt > start and nxt not in path:
                    stack.append((nxt, path + [nxt]))
    return sorted(cycles)


# The checker on a small tree: each line marked "// FAULT" must be reported,
# and nothing else; the two folders low/ and high/ form a cycle through the
# marked include of low/ring.cpp.
SAMPLE_TREE = {
    "low/a.h": "#pragma once\n",
    "low/a.cpp": '#include "low/a.h"\n#include "low/only.h"\n',
    "low/only.h": "// a header of the folder's one target\n",
    "low/ring.cpp": '#include "high/h.h"  // FAULT\n',
    "high/h.h": '#include "low/a.h"\n',
    "high/h.cpp": '#include "high/h.h"\n#include "high/shared.h"\n#include "mid/m.h"  // FAULT\n'
                  '// #include "mid/m.h" in a comment\n',
    "high/shared.h": '#include "low/a.h"\n',
    "high/other.cpp": '#include "high/shared.h"\n#include "low/a.h"\n',
    "mid/m.h": "#pragma once\n",
    "mid/m.cpp": '#include "mid/m.h"\n',
    "tests/t.cpp": '#include "high/h.h"\n#include "mid/m.h"  // FAULT\n#include "tests/sup.h"\n',
    "tests/sup.h": '#include "mid/m.h"\n',
}
SAMPLE_GRAPH = {
    "lowlib": {"type": "STATIC_LIBRARY", "dir": "low", "sources": ["a.cpp", "ring.cpp"],
               "links": [], "passes": []},
    "midlib": {"type": "STATIC_LIBRARY", "dir": "mid", "sources": ["m.cpp"],
               "links": [], "passes": []},
    "highlib": {"type": "STATIC_LIBRARY", "dir": "high", "sources": ["h.cpp"],
                "links": ["lowlib"], "passes": ["lowlib", "$<LINK_ONLY:midlib>"]},
    "highobj": {"type": "OBJECT_LIBRARY", "dir": "high", "sources": ["other.cpp"],
                "links": [], "passes": []},
    "highall": {"type": "STATIC_LIBRARY", "dir": "high", "sources": ["$<TARGET_OBJECTS:highobj>"],
                "links": ["highlib"], "passes": ["highlib"]},
    "t": {"type": "EXECUTABLE", "dir": "tests", "sources": ["t.cpp"],
          "links": ["highlib"], "passes": []},
}


def self_test():
    import tempfile
    with tempfile.TemporaryDirectory() as root:
        expected = write_sample(root, SAMPLE_TREE)
        targets = {n: dict(t, includes=[root]) for n, t in SAMPLE_GRAPH.items()}
        graph = Graph({"source_dir": root, "binary_dir": os.path.join(root, "build"),
                       "targets": targets})
        faults, _, _ = check(graph, {})
        got = {":".join(f.split(":")[:2]) for f in faults if not f.startswith("folder cycle")}
        cycles = [f for f in faults if f.startswith("folder cycle")]
        stale, _, _ = check(Graph({"source_dir": root, "binary_dir": os.path.join(root, "build"),
                                   "targets": targets}),
                            {("low/a.cpp", "mid/m.h"): "", ("high/h.cpp", "mid/m.h"): ""})
    ok = True
    if got != expected:
        print("missed:", sorted(expected - got), "reported wrongly:", sorted(got - expected))
        ok = False
    if len(cycles) != 1 or not cycles[0].startswith("folder cycle high -> low -> high"):
        print("cycles reported:", cycles)
        ok = False
    if not any("low/a.cpp: allowed to include mid/m.h but no longer does" in f for f in stale) or \
            any(f.startswith("high/h.cpp:3") for f in stale):
        print("allowed entries not applied:", stale)
        ok = False
    print("self-test", "passed" if ok else "FAILED")
    return ok


def main(argv):
    report = None
    if "--report" in argv:
        i = argv.index("--report")
        report = argv[i + 1]
        argv = argv[:i] + argv[i + 2:]
    if len(argv) != 3:
        sys.exit(__doc__)
    if not self_test():
        return 1
    with open(argv[2], encoding="utf-8") as f:
        graph = Graph(json.load(f))
    faults, summary, into = check(graph, ALLOWED, report)
    for f in faults:
        print(f)
    if report:
        below = [x for x in into if not x[2]]
        print(f"{len(into)} includes of {report}/ from other folders, {len(below)} of them "
              f"from libraries that link none of its libraries:")
        for rel, inc, links in into:
            print(f"  {'      ' if links else 'below '}{rel} -> {inc}")
    print(summary)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
