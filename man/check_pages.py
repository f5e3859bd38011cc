#!/usr/bin/env python3
"""Checks the manual pages against the programs they describe.

Every page renders with `MANWIDTH=80 man --warnings -l` without a warning,
and every option a program accepts has an entry (a line that starts with it)
in its page.  An option whose line in zanddbd's --help gives a default has
the same default in its entry.  The options come from the programs themselves: zandcore's
option table and -help text, zanddbd's --help text and the options its
command line compares, zd_sfa's usage text, and the flags the GUI tools
compare.  Options the README names must be in a page too.

  check_pages.py --source TOP --pages DIR --zandcore EXE --zanddbd EXE --zd_sfa EXE

DIR holds the pages as NAME.SECTION or NAME.SECTION.gz, in any subfolder
(a build's man folder or an unpacked package's usr/share/man).
"""
import argparse
import os
import re
import subprocess
import sys

PAGES = {"zandcore": "1", "zd_sfa": "1", "zanddbd": "8", "zds": "5", "zdstart": "1", "zandcfg": "1"}

# Words of other programs that the README shows beside ours: "wc -l",
# "lpr -l", "xterm -e", "sh -c", the test programs' --gtest_... flags, and
# the compiler's and CMake's -l... and -D... flags.
README_IGNORED = {"-l", "-e", "-c", "--gtest"}

failures = []


def fail(text):
    failures.append(text)


def find_pages(folder):
    found = {}
    for root, _dirs, files in os.walk(folder):
        for f in files:
            m = re.fullmatch(r"(.+)\.(\d)(\.gz)?", f)
            if m and PAGES.get(m.group(1)) == m.group(2):
                found.setdefault(m.group(1), os.path.join(root, f))
    return found


def man(path, width, locale):
    env = dict(os.environ, MANWIDTH=str(width), LC_ALL=locale)
    env.pop("MANPAGER", None)
    env.pop("PAGER", None)
    return subprocess.run(["man", "--warnings", "-l", path], env=env, capture_output=True, text=True)


def has_word(text, word):
    return re.search(r"(?<![\w-])" + re.escape(word) + r"(?![\w-])", text) is not None


def has_entry(text, option):
    # An entry line: the option first, or in a comma list at the start.
    return re.search(r"(?m)^\s+(?:\S+, )*" + re.escape(option) + r"(?![\w-])", text) is not None


def program_output(args):
    r = subprocess.run(args, capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=60)
    return r.stdout + r.stderr


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def zandcore_options(top, exe):
    """(name, shortest form) of every row of the option table, and the -help names."""
    src = read(os.path.join(top, "kernel/src/startup.cpp"))
    table = re.search(r"OptionRow options\[\] = \{(.*?)\n\};", src, re.S)
    rows = re.findall(r'\{"(-[A-Za-z0-9]+)",\s*(\d+),\s*O_\w+\}', table.group(1) if table else "")
    if len(rows) < 20:
        fail(f"zandcore: read only {len(rows)} rows of the option table in kernel/src/startup.cpp")
    help_text = program_output([exe, "-help"])
    if "usage: zandcore" not in help_text:
        fail("zandcore -help printed no usage")
    helped = []
    for line in help_text.splitlines():
        m = re.match(r"^ (-\S+)", line)
        if not m:
            continue
        for stem, rest in re.findall(r"-(\w+)(?:\[(\w+)\])?", m.group(1)):
            helped.append("-" + stem + rest)
    names = {n for n, _ in rows}
    for h in helped:
        if h != "-help" and h not in names:
            fail(f"zandcore -help names {h}, which the option table lacks")
    return [(n, n[: int(k)]) for n, k in rows], helped


def zanddbd_options(top, exe):
    help_text = program_output([exe, "--help"])
    if "usage: zanddbd" not in help_text:
        fail("zanddbd --help printed no usage")
    options = set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*)", help_text))
    src = read(os.path.join(top, "srv/zanddbd/main.cpp"))
    options |= set(re.findall(r'"(--?[a-z][a-z-]*)"', src))
    commands = set()
    for line in help_text.splitlines():
        m = re.match(r"^\s*(?:usage:)?\s*zanddbd (?:--data DIR )?([a-z][^ ]*(?: [a-z|]+)?)", line)
        if m:
            commands.add(m.group(1).replace("add|del", "add"))
            if "add|del" in m.group(1):
                commands.add(m.group(1).replace("add|del", "del"))
    return sorted(options), sorted(commands)


def first_word(text):
    """The value a parenthesis starts with: up to the first ";", ":" or ",", one word only."""
    value = re.split(r"[;:,]", text, maxsplit=1)[0].strip()
    return value if value and " " not in value else None


def zanddbd_defaults(exe):
    """{option: default} from zanddbd --help: the first parenthesis of an
    option's line, when it starts with one word ("(30000; 0: no limit)")."""
    defaults = {}
    for line in program_output([exe, "--help"]).splitlines():
        m = re.match(r"^\s+(--[a-z][a-z-]*)\b[^(]*\(([^)]*)\)", line)
        if m and first_word(m.group(2)):
            defaults[m.group(1)] = first_word(m.group(2))
    if len(defaults) < 6:
        fail(f"zanddbd --help: read only {len(defaults)} defaults ({defaults})")
    return defaults


def entry_text(text, option):
    """The entry of an option: its line and the deeper indented lines after it."""
    lines = text.splitlines()
    for i, line in enumerate(lines):
        m = re.match(r"^(\s+)(?:\S+, )*" + re.escape(option) + r"(?![\w-])", line)
        if not m:
            continue
        indent = len(m.group(1))
        body = []
        for follow in lines[i + 1:]:
            if follow.strip() and len(follow) - len(follow.lstrip()) <= indent:
                break
            body.append(follow.strip())
        return " ".join(body)
    return None


def page_defaults(body):
    """The defaults an entry states: "X (the default)", "by default X",
    "defaults to X", and the first parenthesis when it starts with a value."""
    marked = re.findall(r"(\S+) \(the default\)", body)
    stated = set(marked)
    stated |= set(re.findall(r"\b(?:by default|defaults to|default) (\S+?)[.,;)]?(?=\s|$)", body))
    paren = re.search(r"\(([^)]*)\)", body)
    if paren and not paren.group(1).startswith(("the default", "default")) and first_word(paren.group(1)):
        stated.add(first_word(paren.group(1)))
    return stated, set(marked)


def zd_sfa_commands(exe):
    usage = program_output([exe])
    commands = re.findall(r"zd_sfa (\w+)", usage)
    if not commands:
        fail("zd_sfa printed no usage")
    return commands


def gui_flags(top):
    """Flags the GUI tools compare: zdstart's in its command line, zandcfg's automation switches."""
    start = read(os.path.join(top, "zdstart/zdstart_gui.cpp"))
    parse = re.search(r"ParseStartCommandLine\(.*?\n\}", start, re.S)
    zdstart = ["-" + f for f in re.findall(r'same_name\([^,]+,\s*"(\w+)"\)', parse.group(0) if parse else "")]
    zdstart += re.findall(r'"(--[a-z][a-z-]*)"', read(os.path.join(top, "zdstart/main.cpp")))
    cfg = read(os.path.join(top, "zandcfg/zandcfg_gui.cpp"))
    switch = re.search(r"bool AutomationSwitch\(.*?\n\}", cfg, re.S)
    zandcfg = ["-" + f for f in re.findall(r'same_name\(flag,\s*"(\w+)"\)', switch.group(0) if switch else "")]
    if "-config" not in zdstart or len(zandcfg) < 2:
        fail(f"read too few flags of the GUI tools: zdstart {zdstart}, zandcfg {zandcfg}")
    return zdstart, zandcfg


def readme_options(top):
    text = read(os.path.join(top, "README.md"))
    found = set()
    programs = r"(?:zandcore|zanddbd|zdstart|zandcfg|zd_sfa)"
    # Commands shown in code spans and indented command lines.
    spans = re.findall(r"`(" + programs + r" [^`]*)`", text)
    spans += re.findall(r"(?m)^    (" + programs + r" .*)$", text)
    spans += re.findall(r"`(-[^`]*)`", text)
    for s in spans:
        found |= set(re.findall(r"(?<![\w-])(--?[A-Za-z][\w-]*)", s))
    # Options named in the text.
    found |= set(re.findall(r"(?:^|(?<=[ (]))(--?[A-Za-z][A-Za-z0-9-]*)", text, re.M))
    return sorted(o for o in found if o not in README_IGNORED and not re.match(r"-[DlW]", o) and o != "--gtest")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--pages", required=True)
    ap.add_argument("--zandcore", required=True)
    ap.add_argument("--zanddbd", required=True)
    ap.add_argument("--zd_sfa", required=True)
    a = ap.parse_args()

    pages = find_pages(a.pages)
    text = {}
    for name in PAGES:
        if name not in pages:
            fail(f"no page {name}({PAGES[name]}) under {a.pages}")
            continue
        for locale in ("C.UTF-8", "C"):
            r = man(pages[name], 80, locale)
            if r.returncode != 0 or r.stderr.strip() or not r.stdout.strip():
                fail(f"{pages[name]} ({locale}): status {r.returncode}, warnings:\n{r.stderr}")
        # Wide enough that no line breaks inside a paragraph.
        text[name] = man(pages[name], 1000, "C").stdout
    if failures:
        return report()

    rows, helped = zandcore_options(a.source, a.zandcore)
    for name, shortest in rows:
        if not has_entry(text["zandcore"], name):
            fail(f"zandcore(1) has no entry for {name}")
        elif not re.search(r"(?m)^\s+" + re.escape(name) + r"\b.*\(shortest " + re.escape(shortest) + r"[;)]",
                           text["zandcore"]):
            fail(f"zandcore(1) does not give {shortest} as the shortest form of {name}")
    for h in helped:
        if not has_entry(text["zandcore"], h):
            fail(f"zandcore(1) has no entry for {h} (from -help)")

    options, commands = zanddbd_options(a.source, a.zanddbd)
    for o in options:
        if not has_word(text["zanddbd"], o):
            fail(f"zanddbd(8) does not name {o}")
        elif o != "--like" and not has_entry(text["zanddbd"], o):
            fail(f"zanddbd(8) has no entry for {o}")
    for c in commands:
        if not has_entry(text["zanddbd"], c):
            fail(f"zanddbd(8) has no entry for the command {c}")
    for o, default in sorted(zanddbd_defaults(a.zanddbd).items()):
        body = entry_text(text["zanddbd"], o)
        if body is None:
            continue  # reported above
        stated, marked = page_defaults(body)
        if default not in stated:
            fail(f"zanddbd(8) does not give {default} as the default of {o} (--help does): {body}")
        for m in marked - {default}:
            fail(f"zanddbd(8) calls {m} the default of {o}, --help {default}")

    for c in zd_sfa_commands(a.zd_sfa):
        if not has_entry(text["zd_sfa"], c):
            fail(f"zd_sfa(1) has no entry for the command {c}")

    zdstart, zandcfg = gui_flags(a.source)
    for page, flags in (("zdstart", zdstart), ("zandcfg", zandcfg)):
        for f in flags:
            if not has_entry(text[page], f):
                fail(f"{page}(1) has no entry for {f}")

    everything = "\n".join(text.values())
    for o in readme_options(a.source):
        if not has_word(everything, o):
            fail(f"the README names {o}, which no page does")
    return report()


def report():
    for f in failures:
        print("check_pages: " + f, file=sys.stderr)
    if not failures:
        print("check_pages: every page renders and names every option")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
