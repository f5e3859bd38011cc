#!/usr/bin/env python3
"""Keeps two boundaries of the source tree.

1. Files, sockets and descriptors are reached through platform/ (fs, net,
   process, termsig), where a test can put a failing double underneath.  A
   call of one of the C library's or the kernel's file, descriptor or socket
   functions (CALLS below) anywhere else fails the check, unless its file and
   function are in ALLOWED, with the reason it stays where it is.

2. An interpreter error is passed by its name from errors.def (E_...), never
   as a bare number: the first argument of raise_error, set_error and
   abandon, the default of errno_to_error, the code of status_set; and in
   the files of NAMED_RETURNS, the error numbers they return and compare.
   Files in NUMBERS_ALLOWED keep their numbers, with the reason.

The sources are read with their comments and string literals blanked out.
A name the file itself declares (a member, a local helper such as the
parser's accept() or the dialog driver's connect()), or a header it includes
declares, is that file's own function, not the C library's, unless the call
is written ::name or std::name.

Allowed entries that no longer match anything fail the check too, so the
lists stay as short as the code allows.

  check_boundaries.py SOURCE_DIR
"""

import os
import re
import sys

# Directories not checked: platform/ is the boundary itself; the tests and
# benchmarks build the failing doubles, peers and fixtures around it.
SKIP_DIRS = {"platform", "tests", "bench", ".git"}
EXTENSIONS = (".cpp", ".cc", ".c", ".h", ".hpp")

CALLS = {
    # files and streams
    "open", "openat", "creat", "fopen", "freopen", "fdopen", "popen", "tmpfile",
    "mkstemp", "mkostemp", "unlink", "unlinkat", "rename", "remove", "mkdir", "rmdir",
    "mkfifo", "opendir", "stat", "lstat", "fstat", "access", "truncate", "ftruncate",
    # descriptors
    "read", "write", "pread", "pwrite", "readv", "writev", "close", "dup", "dup2", "dup3",
    "lseek", "fsync", "fdatasync", "pipe", "pipe2", "eventfd", "signalfd", "memfd_create",
    # waits
    "poll", "ppoll", "select", "epoll_create", "epoll_create1", "epoll_ctl", "epoll_wait",
    # sockets
    "socket", "socketpair", "connect", "accept", "accept4", "bind", "listen", "shutdown",
    "recv", "recvfrom", "recvmsg", "send", "sendto", "sendmsg", "setsockopt", "getsockopt",
    "getaddrinfo",
}
# The ones <cstdio> also declares in std (std::bind, std::remove of
# <algorithm> with iterators, ... are other functions).
STD_CALLS = {"fopen", "freopen", "tmpfile", "remove", "rename"}

# Where a call stays outside platform/: file -> (functions, reason).
ALLOWED = {
    "crt/console.cpp": (
        {"open", "read", "write", "poll", "close", "eventfd", "pipe2", "dup2", "fstat", "lseek",
         "unlink", "mkostemp", "ftruncate", "pread"},
        "the terminal itself: /dev/tty, its reader thread's poll over the input and the "
        "eventfd wake-ups that signal handlers write (async-signal-safe), and the held "
        "standard error while the screen is up (its start let go while programs write "
        "to it, its last part read back on the emergency path too)"),
    "crt/tt.cpp": (
        {"read", "write"},
        "the terminal test tool: raw bytes of standard input and a signal-safe write"),
    "crt/ncport.cpp": (
        {"fdopen", "dup"},
        "the curses port: ncurses takes the terminal as stdio streams"),
    "crt/crttool.cpp": (
        {"fopen"},
        "the screen test tool's trace, record and playback files named on its command line"),
    "dlg/dlgtool.cpp": (
        {"fopen"},
        "the dialog test tool's trace file named on its command line"),
    "kernel/src/startup.cpp": (
        {"fopen", "freopen"},
        "the command line's log, record and playback files: stdio streams opened once at "
        "start, a named pipe or device included, before any statement runs"),
    "kernel/src/events.cpp": (
        {"poll"},
        "the interpreter's one blocking wait, on the terminal's notify eventfd (or none)"),
    "base/cmdpipe.cpp": (
        {"read", "close", "fdopen"},
        "the stdio stream over a command pipe made by platform/process"),
    "kernel/src/dll.cpp": (
        {"close", "write", "poll", "read", "stat", "memfd_create", "eventfd"},
        "the DLL block: its memfd mapping and eventfd pair, inherited by the zanddll child"),
    "dll/src/zanddll.cpp": (
        {"read", "write", "poll", "fstat", "close"},
        "the DLL host's side of the block: the inherited memfd and eventfd pair"),
    "kernel/src/rdebug.cpp": (
        {"send", "recv", "poll", "open", "read", "close", "stat", "fstat", "lstat", "mkdir",
         "unlink", "write"},
        "the remote debugger: non-blocking sends and receives on its connection, "
        "/dev/urandom for the token, and the private token folder and file (O_EXCL, "
        "O_NOFOLLOW, mode 0600) that fs has no form for"),
    "kernel/src/filestmt.cpp": (
        {"access"},
        "COPY's does-the-target-exist test, reported as DUPLICATE_FILE before copying"),
    "outhnd/prthnd.cpp": (
        {"fstat", "write"},
        "the printer handler writes to the descriptor it was given (a file or a pipe)"),
    "toolutil/fileio.cpp": (
        {"stat"},
        "the GUI tools' file layer tests whether a resolved path exists"),
    "zandcfg/zandcfg_gui.cpp": (
        {"mkdir"},
        "the configuration tool makes the missing folders of its profile, for the user alone"),
    "zdstart/console.cpp": (
        {"send", "poll", "recv", "close", "socket", "bind", "listen", "accept4", "unlink",
         "rmdir", "sendmsg", "connect", "recvmsg", "getsockopt"},
        "the console hand-over: a Unix-domain socket passing descriptors (SCM_RIGHTS) "
        "to the peer of the same user (SO_PEERCRED)"),
    "zdstart/launcher.cpp": (
        {"read", "close", "getaddrinfo"},
        "the launcher's pipe ends from platform/process and its host name check"),
    "zdstart/pump.cpp": (
        {"eventfd", "close", "write", "poll", "read"},
        "the GUI tools' event loop: poll over the watched descriptors and its wake-up eventfd"),
    "zdstart/srvconn.cpp": (
        {"setsockopt", "getaddrinfo", "recv"},
        "socket options, name resolution and the peek for a closed peer on sockets net opened"),
    "srv/zanddbd/server.cpp": (
        {"poll", "read", "signalfd", "fstat", "stat"},
        "the database server's own loop: poll over its clients and its signalfd"),
    "srv/zanddbd/auth.cpp": (
        {"fstat"},
        "the key file must be a regular file"),
}

# Calls taking an interpreter error: name -> index of that argument.
ERROR_ARGS = {"raise_error": 0, "set_error": 0, "abandon": 0, "errno_to_error": 1,
              "status_set": 1}

# Files whose functions return interpreter errors: the numbers they return,
# assign to an error variable or compare with one are named.  Single digits
# there are widths and counts; the errors they return are all above.
NAMED_RETURNS = {"kernel/src/filestmt.cpp", "kernel/src/xpack.cpp", "kernel/src/pack.cpp",
                 "kernel/src/packcodec.cpp"}

NUMBERS_ALLOWED = {
    "kernel/src/dbstmt.cpp": "condition numbers named in the protocol table (being moved there)",
}

CALL_KEYWORDS = {"return", "else", "do", "case", "throw", "co_return", "co_await", "co_yield",
                 "delete", "new", "sizeof", "not", "and", "or"}


def blank(text):
    """The text with comments and string and character literals replaced by
    spaces (line breaks kept, so that line numbers stay)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == "/" and i + 1 < n and text[i + 1] == "/":
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif c == "/" and i + 1 < n and text[i + 1] == "*":
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            # A digit separator (1'000) is no character literal.
            if c == "'" and i > 0 and text[i - 1].isalnum() and text[i + 1:i + 2].isdigit():
                out.append(c)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + re.sub(r"[^\n]", " ", text[i + 1:j - 1]) + c)
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


NAME_CALL = re.compile(r"\b([A-Za-z_]\w*)\s*\(")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def prev_token(code, pos):
    """The token before position pos, and where it starts."""
    j = pos - 1
    while j >= 0 and code[j] in " \t\n":
        j -= 1
    if j < 0:
        return "", 0
    if code[j].isalnum() or code[j] == "_":
        k = j
        while k >= 0 and (code[k].isalnum() or code[k] == "_"):
            k -= 1
        return code[k + 1:j + 1], k + 1
    if j >= 1 and code[j - 1:j + 1] in ("::", "->"):
        return code[j - 1:j + 1], j - 1
    return code[j], j


def is_declaration(code, start):
    """True when the name at start is declared or defined there (a type or
    a qualifier-free return type before it), not called."""
    tok, at = prev_token(code, start)
    if tok in ("*", "&"):
        tok, at = prev_token(code, at)
        return bool(tok) and (tok[0].isalpha() or tok[0] == "_" or tok == ">") and \
            tok not in CALL_KEYWORDS
    if tok == ">":
        # std::vector<int> name(...) or a cast's closing bracket: a
        # declaration only when a template argument list closes there.
        line_start = code.rfind("\n", 0, at) + 1
        return re.match(r"\s*[\w:\s]+<", code[line_start:at + 1]) is not None
    return bool(tok) and (tok[0].isalpha() or tok[0] == "_") and tok not in CALL_KEYWORDS


def arguments(code, open_paren):
    """The top-level argument texts of the call whose ( is at open_paren."""
    depth, args, cur = 0, [], []
    for ch in code[open_paren:]:
        if ch in "([{":
            depth += 1
            if depth == 1:
                continue
        elif ch in ")]}":
            depth -= 1
            if depth == 0:
                args.append("".join(cur).strip())
                return args
        elif ch == "," and depth == 1:
            args.append("".join(cur).strip())
            cur = []
            continue
        cur.append(ch)
    return args


ERROR_VAR = r"\b(?:e|err|error|rc)"


def returned_numbers(code):
    """(position, number) of the numbers a statement returns as its result
    (return N, either arm of return c ? N : M), assigns to an error variable
    (e, err, error, rc) or compares with one or with a returned value."""
    found = []
    for st in re.finditer(r"[^;{}]+", code):
        text, base = st.group(0), st.start()
        m = re.search(r"\breturn\b|" + ERROR_VAR + r"\s*=(?!=)", text)
        if m:
            tail = text[m.end():]
            at = base + m.end()
            for n in re.finditer(r"^\s*(\d+)\s*$|\?\s*(\d+)\s*(?=:)|:\s*(\d+)\s*$|[=!]=\s*(\d+)", tail):
                g = next(i for i in range(1, 5) if n.group(i) is not None)
                found.append((at + n.start(g), n.group(g)))
        for n in re.finditer(ERROR_VAR + r"\s*[=!]=\s*(\d+)", text):
            if not m or base + n.start(1) < base + m.end():
                found.append((base + n.start(1), n.group(1)))
    return found


def sources(root):
    for top in sorted(os.listdir(root)):
        path = os.path.join(root, top)
        if top in SKIP_DIRS or top.startswith("build") or not os.path.isdir(path):
            continue
        for dirpath, dirnames, filenames in os.walk(path):
            dirnames[:] = sorted(d for d in dirnames if not d.startswith("."))
            for f in sorted(filenames):
                if f.endswith(EXTENSIONS):
                    full = os.path.join(dirpath, f)
                    yield os.path.relpath(full, root).replace(os.sep, "/"), full


def declared_names(code):
    names = set()
    for m in NAME_CALL.finditer(code):
        if m.group(1) in CALLS and is_declaration(code, m.start(1)):
            names.add(m.group(1))
    return names


def error_numbers(root):
    numbers = {}
    with open(os.path.join(root, "base/errors.def"), encoding="utf-8") as f:
        for m in re.finditer(r"^ERR\(\s*(\d+),\s*(\w+)", f.read(), re.M):
            numbers[int(m.group(1))] = "E_" + m.group(2)
    return numbers


def check(root, allowed_calls, allowed_numbers):
    """The faults of the tree at root, and a summary line."""
    files = {}
    for rel, full in sources(root):
        with open(full, encoding="utf-8", errors="replace") as f:
            text = f.read()
        code = blank(text)
        files[rel] = (code, INCLUDE.findall(text))
    declared = {rel: declared_names(code) for rel, (code, _) in files.items()}
    names = error_numbers(root)

    faults = []
    used = {rel: set() for rel in allowed_calls}
    calls_seen = 0
    numbers_seen = {rel: 0 for rel in allowed_numbers}

    def line_of(code, pos):
        return code.count("\n", 0, pos) + 1

    def name_for(text):
        n = int(text)
        return names.get(n, "a name of its own (no row in errors.def)")

    for rel, (code, includes) in sorted(files.items()):
        own = set(declared[rel])
        here = os.path.dirname(rel)
        for inc in includes:
            for cand in (inc, os.path.normpath(os.path.join(here, inc)).replace(os.sep, "/")):
                if cand in declared:
                    own |= declared[cand]
                    break
        for m in NAME_CALL.finditer(code):
            name, start = m.group(1), m.start(1)
            if name in CALLS and not is_declaration(code, start):
                tok, at = prev_token(code, start)
                if tok in (".", "->"):
                    continue
                if tok == "::":
                    qual, _ = prev_token(code, at)
                    if qual == "std":
                        if name not in STD_CALLS:
                            continue
                    elif qual not in CALL_KEYWORDS and qual and \
                            (qual[0].isalnum() or qual[0] == "_" or qual == ">"):
                        continue  # another namespace's or class's function
                elif name in own:
                    continue
                if name == "remove" and len(arguments(code, m.end() - 1)) != 1:
                    continue  # the algorithm, over iterators
                calls_seen += 1
                allowed = allowed_calls.get(rel)
                if allowed and name in allowed[0]:
                    used[rel].add(name)
                    continue
                faults.append(f"{rel}:{line_of(code, start)}: {name}() outside platform/: call it "
                              f"through platform/ (fs, net, process) or allow it in "
                              f"tests/boundaries/check_boundaries.py with its reason")
            if name in ERROR_ARGS:
                args = arguments(code, m.end() - 1)
                k = ERROR_ARGS[name]
                if is_declaration(code, start) or len(args) <= k:
                    continue
                if re.fullmatch(r"-?\d+", args[k]) and args[k] not in ("0", "-1"):
                    if rel in allowed_numbers:
                        numbers_seen[rel] += 1
                        continue
                    faults.append(f"{rel}:{line_of(code, start)}: {name}({args[k]}...): name the "
                                  f"error ({name_for(args[k])})")
        if rel in NAMED_RETURNS:
            for pos, number in returned_numbers(code):
                if int(number) >= 10:
                    faults.append(f"{rel}:{line_of(code, pos)}: bare error number {number}: "
                                  f"name it ({name_for(number)})")

    for rel, (calls, reason) in allowed_calls.items():
        stale = calls - used[rel]
        if stale:
            faults.append(f"{rel}: allowed but no longer called there: {', '.join(sorted(stale))}"
                          f" (take them off the list)")
    for rel, count in numbers_seen.items():
        if count == 0:
            faults.append(f"{rel}: allowed bare error numbers but has none (take it off the list)")

    summary = (f"{len(files)} files, {calls_seen} file or socket calls outside platform/ in "
               f"{sum(1 for r in used if used[r])} allowed places, "
               f"{sum(numbers_seen.values())} allowed bare error numbers, {len(faults)} faults")
    return faults, summary


# The checker on a small tree: each line marked "// FAULT" must be reported,
# and nothing else.
SAMPLE = {
    "base/errors.def": 'ERR(50, FILE_NUMBER, "Bad file number")\n',
    "kernel/src/own.h": "int connect(int mode);\nstruct T { ssize_t read(char *b, int n); };\n",
    "kernel/src/sample.cpp": """#include "kernel/src/own.h"
#include <algorithm>
int f(int fd, char *b) {
  int k = ::open("/x", 0);  // FAULT
  FILE *s = std::fopen("/x", "r");  // FAULT
  if (poll(nullptr, 0, 1) < 0) return -1;  // FAULT
  return read(fd, b, 1) + connect(2);
}
int g(T &t, Obj *o, std::vector<int> &v) {
  t.read(nullptr, 0); o->close(); plat::open("x"); fs::remove("y");
  std::remove(v.begin(), v.end(), 1); std::bind(g, 1);
  // write(1, "x", 1); a comment
  const char *text = "send(s, b, n, 0)";
  remove("/tmp/x");  // FAULT
  raise_error(50);  // FAULT
  raise_error(E_FILE_NUMBER); set_error(0);
  return errno_to_error(errno, 50);  // FAULT
}
""",
    "kernel/src/filestmt.cpp": """int h(int n, int e) {
  if (n > 9) return 50;  // FAULT
  if (e == 59) return 2;  // FAULT
  int err = n ? 60 : 59;  // FAULT
  int recl = n ? 256 : 0;
  return n ? E_FILE_NUMBER : 0;
}
""",
    "platform/fs.cpp": "int o() { return ::open(\"/x\", 0); }\n",
    "tests/t.cpp": "int o() { return ::open(\"/x\", 0); }\n",
}


def write_sample(root, tree):
    """Writes the files of tree (path -> text) below root; returns the
    places (path:line) of its lines marked "// FAULT"."""
    expected = set()
    for rel, text in tree.items():
        os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
        with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
            f.write(text)
        for i, line in enumerate(text.split("\n"), 1):
            if line.endswith("// FAULT"):
                expected.add(f"{rel}:{i}")
    return expected


def self_test():
    import tempfile
    with tempfile.TemporaryDirectory() as root:
        expected = write_sample(root, SAMPLE)
        faults, _ = check(root, {}, {})
        got = {":".join(f.split(":")[:2]) for f in faults}
        stale, _ = check(root, {"kernel/src/sample.cpp": ({"open", "pipe"}, "")},
                         {"kernel/src/own.h": ""})
    ok = True
    if got != expected:
        print("missed:", sorted(expected - got), "reported wrongly:", sorted(got - expected))
        ok = False
    if not any("no longer called there: pipe" in f for f in stale) or \
            not any("own.h: allowed bare error numbers but has none" in f for f in stale):
        print("stale allowed entries not reported:", stale)
        ok = False
    print("self-test", "passed" if ok else "FAILED")
    return ok


def main(root):
    if not self_test():
        return 1
    faults, summary = check(root, ALLOWED, NUMBERS_ALLOWED)
    for f in faults:
        print(f)
    print(summary)
    return 1 if faults else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
