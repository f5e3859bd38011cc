// zanddll: the host of a DLL program.  LOAD DLL starts it with the shared
// block's memfd number as its one argument; it attaches to the block, then
// serves CALL DLL requests one at a time until the interpreter sets the
// quit event or ends.
//
// The user part (function table, argument definitions, dispatcher, set-up
// hook) is the built-in RunSrv, or, when argv[0] names a ".so", that shared
// object: zanddll loads it and takes the symbols of <zanddll.h>; the
// framework operations of that header are exported from here.
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dll/include/zanddll.h"
#include "dll/src/dllblock.h"
#include "base/trace.h"
#include "math/src/decnum.h"
#include "math/src/mathlayer.h"
#include "platform/msgbox.h"
#include "util/runclnt.h"
#include "platform/start.h"

namespace {

using dllblk::Arg;

uint8_t *g_blk = nullptr;
// The size of the mapping as fstat gave it, not the size word of the header, which the other side
// can change at any time.
size_t g_blk_n = 0;
int g_quit = -1, g_done = -1, g_request = -1, g_parent = -1;

// load_user_part fills these four before the set-up hook runs and before the first request is
// served.
const dll_function *g_functions = nullptr;
const dll_argdef *g_argdefs = nullptr;
int (*g_dispatch)(int, void **) = nullptr;
void (*g_setup)() = nullptr;

// ---- the shipped user part: RunSrv ---------------------------------------------

char g_reply[256];

int run_srv(dll_string *host, dll_string *cmd, int32_t *errn, dll_string *msg) {
  // Empties the reply of the previous call. While run_clnt works, its messages arrive here through
  // reply_sink, and the last of them becomes Msg.
  g_reply[0] = 0;
  std::string h(host->text, size_t(host->len));
  std::string c(cmd->text, size_t(cmd->len));
  h = h.c_str();  // up to a NUL, as the text copy stops there
  c = c.c_str();
  const char *type = "RUN";
  std::string text = c;
  // The prefix counts in any letter case and only with its blank: "RUN list" sends "list" as RUN,
  // "dde x" sends "x" as DDE, and a command without a prefix goes out whole as RUN.
  if (c.size() >= 4 && strncasecmp(c.c_str(), "run ", 4) == 0) {
    text = c.substr(4);
  } else if (c.size() >= 4 && strncasecmp(c.c_str(), "dde ", 4) == 0) {
    type = "DDE";
    text = c.substr(4);
  }
  int rc = run_clnt(h.c_str(), type, text.c_str());
  *errn = rc == 0 ? 0 : rc == RUN_TOO_LONG ? 2000 : rc == RUN_NO_SERVER ? 2001 : 2002;
  // Errn is already set at this point, so a Msg too short for the reply gives result 18 without
  // losing the error code.
  return dll_str_store(g_reply, msg);
}

// The rows stand in the order in which run_srv takes its parameters, since runsrv_dispatch passes
// the pointers on by position.
const dll_argdef runsrv_argdefs[] = {
    {"Host", DLL_String, 0}, {"CmdStr", DLL_String, 0}, {"Errn", DLL_IntByReference, 0}, {"Msg", DLL_String, 0}};
const dll_function runsrv_functions[] = {{"RunSrv", 0, 4}, {nullptr, 0, 0}};

int runsrv_dispatch(int index, void **a) {
  // The four pointers used below exist, because dllif_call answers 9 when an argument is missing.
  if (index != 0) return -1;
  return run_srv(static_cast<dll_string *>(a[0]), static_cast<dll_string *>(a[1]), static_cast<int32_t *>(a[2]),
                 static_cast<dll_string *>(a[3]));
}

void runsrv_setup() {}

// ---- events ----------------------------------------------------------------------

// Set and reset an event: false when the write or read fails.
bool event_set(int fd) {
  uint64_t one = 1;
  for (;;) {
    ssize_t n = write(fd, &one, sizeof one);
    if (n == ssize_t(sizeof one)) return true;
    // Only an interrupted call is tried again; a short count or another error is left to the
    // caller, which ends the host.
    if (n >= 0 || errno != EINTR) return false;
  }
}

bool event_reset(int fd) {
  uint64_t v;
  for (;;) {
    ssize_t n = read(fd, &v, sizeof v);
    if (n == ssize_t(sizeof v)) return true;
    if (n >= 0 || errno != EINTR) return false;
  }
}

// Waits for the interpreter's end, quit or request: 0 request, 1 quit or
// the interpreter gone, -1 a failed wait.
int wait_request() {
  pollfd p[3] = {{g_parent, POLLIN, 0}, {g_quit, POLLIN, 0}, {g_request, POLLIN, 0}};
  for (;;) {
    int r = poll(p, 3, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    // Looked at before the request, so a request that is pending together with quit is not served.
    // Error bits on these two descriptors count as the end as well.
    if (p[0].revents || p[1].revents) return 1;
    if (p[2].revents & POLLIN) return 0;
    return -1;
  }
}

void cleanup_and_exit(int status) {
  // Second run of the set-up hook, as the library contract promises. It comes before munmap
  // because the hook may still use framework operations that read the block. _exit then skips exit
  // handlers and static destructors.
  if (g_setup) g_setup();
  if (g_blk) munmap(g_blk, g_blk_n);
  _exit(status);
}

// Calls just _exit, which is allowed inside a signal handler; the set-up hook does not run on this
// way out.
void on_term(int) { _exit(0); }

// ---- argument conversion ---------------------------------------------------------

enum Conv { C_POINTER, C_DOUBLES, C_INTS, C_RECORDS, C_ZSTRING };

// One argument as the user function sees it. conv tells write_back what ptr points to, and owned
// marks heap memory that free_converted must release; a C_POINTER entry points into the block and
// is not owned.
struct Converted {
  void *ptr;
  int conv;
  int kind;
  bool owned;
};

// One slot for each argument besides the function name, matching MAX_ARGC - 1 = 50, which
// check_call enforces.
Converted g_conv[50];
int g_nconv = 0;

void free_converted() {
  for (int i = 0; i < g_nconv; ++i)
    if (g_conv[i].owned) std::free(g_conv[i].ptr);
  g_nconv = 0;
}

// Does no range check of its own: it relies on check_call having accepted the descriptor.
uint8_t *elem(const Arg &a, uint32_t e) { return g_blk + a.data + uint64_t(e) * a.stride * 4; }

// 0, or 2 when memory runs out.
int convert(const Arg &a, int kind, Converted *c) {
  c->kind = kind;
  c->owned = false;
  c->ptr = nullptr;
  // At least one element, since calloc of nothing may return null, which would be taken for a lack
  // of memory.
  uint32_t n = a.elcnt ? a.elcnt : 1;
  // INTEGER elements are handed over in place, so what the function writes is in the block at once
  // and write_back has nothing to copy for them.
  if (a.type == dllblk::T_INTEGER && kind != DLL_RealByValue) {
    c->conv = C_POINTER;
    c->ptr = g_blk + a.data;
    return 0;
  }
  if (a.type == dllblk::T_INTEGER) {  // RealByValue from INTEGER
    auto *d = static_cast<double *>(std::calloc(n, sizeof(double)));
    if (!d) return 2;
    for (uint32_t e = 0; e < a.elcnt; ++e) {
      int32_t v;
      std::memcpy(&v, elem(a, e), 4);
      d[e] = v;
    }
    *c = {d, C_DOUBLES, kind, true};
    return 0;
  }
  if (a.type == dllblk::T_REAL && kind == DLL_IntByValue) {
    auto *v = static_cast<int32_t *>(std::calloc(n, sizeof(int32_t)));
    if (!v) return 2;
    for (uint32_t e = 0; e < a.elcnt; ++e) {
      DECNUM d;
      std::memcpy(&d, elem(a, e), sizeof d);
      int32_t i = 0;
      // When rounding or conversion fails, a null or negative value becomes INT32_MIN and any
      // other INT32_MAX, so 3000000000 arrives as 2147483647.
      if (dec_round_places(&d, 0) == 0 && dec_to_long(&d, &i) == 0) v[e] = i;
      else v[e] = dec_is_null(&d) || d.sign == DEC_NEGATIVE ? INT32_MIN : INT32_MAX;
    }
    *c = {v, C_INTS, kind, true};
    return 0;
  }
  if (a.type == dllblk::T_REAL) {
    auto *d = static_cast<double *>(std::calloc(n, sizeof(double)));
    if (!d) return 2;
    for (uint32_t e = 0; e < a.elcnt; ++e) {
      DECNUM x;
      std::memcpy(&x, elem(a, e), sizeof x);
      math_to_double(&x, &d[e]);
    }
    *c = {d, C_DOUBLES, kind, true};
    return 0;
  }
  // Only the first element is passed. The copy is needed for the terminator, which the string in
  // the block does not have: "abc" takes 4 bytes here.
  if (kind == DLL_zString) {
    uint32_t len;
    std::memcpy(&len, elem(a, 0), 4);
    auto *z = static_cast<char *>(std::malloc(size_t(len) + 1));
    if (!z) return 2;
    if (a.elcnt) std::memcpy(z, elem(a, 0) + 4, len);
    else len = 0;
    z[len] = 0;
    *c = {z, C_ZSTRING, kind, true};
    return 0;
  }
  // The records are private, but their text pointers lead into the block. The function therefore
  // changes the bytes in place, while a new length stays in the record until write_back stores it.
  auto *r = static_cast<dll_string *>(std::calloc(n, sizeof(dll_string)));
  if (!r) return 2;
  for (uint32_t e = 0; e < a.elcnt; ++e) {
    uint32_t len;
    std::memcpy(&len, elem(a, e), 4);
    r[e] = {int32_t(a.max_len), int32_t(len), reinterpret_cast<char *>(elem(a, e) + 4)};
  }
  *c = {r, C_RECORDS, kind, true};
  return 0;
}

// Whether descriptor type `type` suits argument kind `kind` (the table of
// conversions): 0 yes, 8 no, -1 an unknown kind.
int kind_accepts(int kind, uint32_t type) {
  // The by-value kinds take both number types because convert can translate them; the by-reference
  // and array kinds insist on their own type, since their elements go back into the same storage.
  switch (kind) {
    case DLL_VarArg: return 0;
    case DLL_IntByValue: return type == dllblk::T_STRING ? 8 : 0;
    case DLL_IntByReference:
    case DLL_IntArray: return type == dllblk::T_INTEGER ? 0 : 8;
    case DLL_RealByValue: return type == dllblk::T_STRING ? 8 : 0;
    case DLL_RealByReference:
    case DLL_RealArray: return type == dllblk::T_REAL ? 0 : 8;
    case DLL_zString:
    case DLL_String:
    case DLL_StringArray: return type == dllblk::T_STRING ? 0 : 8;
    default: return -1;
  }
}

// After the call: what comes back into the block.
void write_back(uint32_t i, const Converted &c) {
  // Read again from the block rather than kept from before the call, so that a dll_arg_no_copyback
  // made by the function takes effect.
  Arg a = dllblk::get_arg(g_blk, i);
  if (!a.by_ref) return;
  // These kinds got a value only, so the flag is cleared in the block to show that there is
  // nothing to take back.
  if (c.kind == DLL_IntByValue || c.kind == DLL_RealByValue || c.kind == DLL_zString) {
    a.by_ref = 0;
    dllblk::put_arg(g_blk, i, a);
    return;
  }
  // Only the lengths are missing in the block, as the function wrote the text there directly.
  if (c.conv == C_RECORDS) {
    auto *r = static_cast<dll_string *>(c.ptr);
    for (uint32_t e = 0; e < a.elcnt; ++e) dllblk::put(elem(a, e), 0, uint32_t(r[e].len));
  } else if (c.conv == C_DOUBLES) {
    // Each double becomes a decimal again, even one that the function left alone.
    auto *d = static_cast<double *>(c.ptr);
    for (uint32_t e = 0; e < a.elcnt; ++e) {
      DECNUM x;
      math_from_double(d[e], &x);
      std::memcpy(elem(a, e), &x, sizeof x);
    }
  }
}

// Serves one request: checks the block, finds the function, converts the arguments, dispatches and
// writes back. The function runs only after every argument has passed; the return value, be it an
// error number, -1 or the function's own result, is what main stores in the result word.
int dllif_call() {
  int rc = dllblk::check_call(g_blk, g_blk_n);
  if (rc) return rc;
  uint32_t argc = dllblk::get(g_blk, dllblk::OFF_ARGC);
  Arg name = dllblk::get_arg(g_blk, 0);
  // Descriptor 0 carries the function name, so argument k of the call is descriptor k, counted
  // from 1, and lands in ptrs[k - 1].
  if (name.type != dllblk::T_STRING || name.elcnt < 1) return 8;
  uint32_t len = dllblk::get(elem(name, 0), 0);
  const char *text = reinterpret_cast<const char *>(elem(name, 0) + 4);
  int index = -1;
  // The name in the block has no terminator, so the lengths are compared first; "Run" does not
  // match "RunSrv". Of two rows with the same name the first wins.
  for (int f = 0; g_functions[f].name; ++f)
    if (std::strlen(g_functions[f].name) == len && std::memcmp(g_functions[f].name, text, len) == 0) {
      index = f;
      break;
    }
  if (index < 0) return 7;
  // A call that ended early, say with 17 after two conversions, leaves its arrays behind; they are
  // released here.
  free_converted();
  const dll_function &fn = g_functions[index];
  // The cursor walks the argument definitions. RunSrv has rows 0 to 3 and last is 4, so a fifth
  // argument finds the cursor at 4 and gets 9.
  int cursor = fn.first_arg, last = fn.first_arg + fn.arg_count;
  void *ptrs[50] = {};
  for (uint32_t i = 1; i < argc; ++i) {
    if (cursor >= last) return 9;
    const dll_argdef &def = g_argdefs[cursor];
    Arg a = dllblk::get_arg(g_blk, i);
    int ok = kind_accepts(def.kind, a.type);
    if (ok) return ok;
    // A negative min_count counts as 0; converted straight to unsigned it would become a huge
    // minimum that refuses every array.
    if ((def.kind == DLL_IntArray || def.kind == DLL_RealArray || def.kind == DLL_StringArray) &&
        a.elcnt < uint32_t(def.min_count < 0 ? 0 : def.min_count))
      return 17;
    Converted &c = g_conv[g_nconv];
    if (convert(a, def.kind, &c)) return 2;
    // Counted only after convert succeeded, so free_converted sees filled slots only.
    ++g_nconv;
    ptrs[i - 1] = c.ptr;
    // A DLL_VarArg row is not left again, so it takes all remaining arguments, and rows behind it
    // are not reached.
    if (def.kind != DLL_VarArg) ++cursor;
  }
  // Rows left over mean too few arguments: three for RunSrv stop at row 3 and give 9. A DLL_VarArg
  // row may stay without any.
  if (cursor < last && g_argdefs[cursor].kind != DLL_VarArg) return 9;
  int result = g_dispatch(index, ptrs);
  // Runs whatever the function returned, so changes reach the block even with an error result. The
  // + 1 skips the descriptor of the name.
  for (int k = 0; k < g_nconv; ++k) write_back(uint32_t(k + 1), g_conv[k]);
  free_converted();
  return result;
}

// ---- attaching -------------------------------------------------------------------

[[noreturn]] void attach_failure(const char *text) {
  std::fprintf(stderr, "%s\n", text);
  message_box("DLL ipc_setup", text);
  _exit(2);
}

// The system-error box: "<tag>: <text of errno>".
void syserror(const char *tag) { message_box(tag, std::strerror(errno)); }

// Whether descriptor `n` is an open event descriptor other than the block's.
bool inherited_event(uint32_t n, int block_fd) {
  // Descriptors 0 to 2 are the standard streams; an event word naming one would make the host
  // write event counts to its output.
  if (n <= 2 || n > 65535 || int(n) == block_fd) return false;
  char link[32], target[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%u", unsigned(n));
  // The link of an open descriptor tells what kind it is. readlink adds no terminator, hence the
  // byte kept free in target.
  ssize_t k = readlink(link, target, sizeof target - 1);
  if (k < 0) return false;
  target[k] = 0;
  return std::strcmp(target, "anon_inode:[eventfd]") == 0;
}

void ipc_setup(const char *arg) {
  char *end = nullptr;
  // Cleared so that an overflow reported by strtol can be told from an older error.
  errno = 0;
  long fd = std::strtol(arg, &end, 10);
  struct stat st;
  // The whole argument must be a number in range: an empty string, "12x", "-1" and "70000" are all
  // refused. EBADF then gives the error box a fitting text.
  bool number = errno == 0 && end != arg && *end == 0 && fd >= 0 && fd <= 65535;
  if (!number) errno = EBADF;
  if (!number || fstat(int(fd), &st) != 0 || st.st_size < 0) {
    syserror("DLL ipc_setup [1]");
    _exit(2);
  }
  g_blk_n = size_t(st.st_size);
  // An empty object is not mapped, since mmap refuses a length of 0; errno is set by hand below
  // because no call failed.
  void *view = g_blk_n ? mmap(nullptr, g_blk_n, PROT_READ | PROT_WRITE, MAP_SHARED, int(fd), 0) : MAP_FAILED;
  if (view == MAP_FAILED) {
    if (!g_blk_n) errno = EINVAL;
    syserror("DLL ipc_setup [1]");
    _exit(2);
  }
  g_blk = static_cast<uint8_t *>(view);
  // Must come before the event words are read: it also makes sure that the mapping holds at least
  // a whole header.
  int h = dllblk::check_header(g_blk, g_blk_n);
  if (h == 1) attach_failure("Illegal DLL_MAGIC");
  if (h == 2) attach_failure("Illegal DLL_VERSION");
  // The event words must name three different event descriptors that the
  // host inherited: never a standard stream, the block or anything else.
  uint32_t events[3] = {dllblk::get(g_blk, dllblk::OFF_QUIT), dllblk::get(g_blk, dllblk::OFF_DONE),
                        dllblk::get(g_blk, dllblk::OFF_REQUEST)};
  for (int i = 0; i < 3; ++i)
    if (!inherited_event(events[i], int(fd)) || (i > 0 && events[i] == events[0]) ||
        (i > 1 && events[i] == events[1]))
      attach_failure("Illegal DLL event descriptor");
  // The mapping stays valid without its descriptor.
  close(int(fd));
  pid_t pid = pid_t(dllblk::get(g_blk, dllblk::OFF_PID));
  // The interpreter's end wakes the wait (pidfd); a parent that dies first
  // sends SIGTERM, which ends the host as quietly.
  signal(SIGTERM, on_term);
  // The handler is installed first, so that the signal requested here already finds it.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // A pidfd becomes readable when its process ends, so wait_request can poll it beside the events.
  // A pid that no longer exists makes the call fail.
  g_parent = int(syscall(SYS_pidfd_open, pid, 0));
  if (g_parent < 0) {
    syserror("DLL ipc_setup [2]");
    _exit(2);
  }
  g_quit = int(dllblk::get(g_blk, dllblk::OFF_QUIT));
  g_done = int(dllblk::get(g_blk, dllblk::OFF_DONE));
  g_request = int(dllblk::get(g_blk, dllblk::OFF_REQUEST));
}

bool ends_with_so(const char *p) {
  size_t n = std::strlen(p);
  // The name needs something in front of the suffix: ".so" alone does not count.
  return n > 3 && std::strcmp(p + n - 3, ".so") == 0;
}

void load_user_part(const char *path) {
  if (!ends_with_so(path)) {
    g_functions = runsrv_functions;
    g_argdefs = runsrv_argdefs;
    g_dispatch = runsrv_dispatch;
    g_setup = runsrv_setup;
    return;
  }
  // RTLD_NOW resolves the library's undefined functions at once, so a framework function that the
  // host does not export fails here and not in the middle of a call.
  void *h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  const char *missing = nullptr;
  if (h) {
    g_functions = static_cast<const dll_function *>(dlsym(h, "dll_functions"));
    g_argdefs = static_cast<const dll_argdef *>(dlsym(h, "dll_argdefs"));
    g_dispatch = reinterpret_cast<int (*)(int, void **)>(dlsym(h, "dll_dispatch"));
    g_setup = reinterpret_cast<void (*)()>(dlsym(h, "dll_setup"));
    if (!g_functions || !g_argdefs || !g_dispatch || !g_setup) missing = dlerror();
  }
  if (!h || missing) {
    const char *e = h ? missing : dlerror();
    std::fprintf(stderr, "%s: %s\n", path, e ? e : "missing symbols");
    g_setup = nullptr;
    _exit(2);
  }
}

// Each text replaces the one before it in g_reply; nothing is appended.
void reply_sink(const char *text) { dll_set_message(text); }

}  // namespace

// ---- framework operations (zanddll.h) ------------------------------------------

extern "C" {

int dll_arg_count(void) { return g_blk ? int(dllblk::get(g_blk, dllblk::OFF_ARGC)) : 0; }

void dll_get_arg(int i, dll_argdesc *out) {
  std::memset(out, 0, sizeof *out);
  if (i < 0 || i >= dll_arg_count()) return;
  // The offset in the descriptor becomes an address in this process, valid while the block is
  // mapped.
  Arg a = dllblk::get_arg(g_blk, uint32_t(i));
  *out = {int32_t(a.type), int32_t(a.by_ref), g_blk + a.data, int32_t(a.max_len), int32_t(a.stride),
          int32_t(a.elcnt)};
}

int dll_arg_no_copyback(int i) {
  if (i < 0 || i >= dll_arg_count()) return -1;
  Arg a = dllblk::get_arg(g_blk, uint32_t(i));
  // The change is made in the block itself, where write_back finds it after the function returns.
  // Index 0 is the function name, so the first argument is 1.
  a.by_ref = 0;
  dllblk::put_arg(g_blk, uint32_t(i), a);
  return 0;
}

int dll_str_len(const dll_string *rec) { return rec->len; }

int dll_str_copy(const dll_string *rec, char *dst) {
  int n = 0;
  // Stops at a NUL or after len bytes, so dst needs room for len + 1.
  while (n < rec->len && rec->text[n]) {
    dst[n] = rec->text[n];
    ++n;
  }
  dst[n] = 0;
  return n;
}

int dll_str_store(const char *text, dll_string *rec) {
  size_t n = std::strlen(text);
  // No terminator is stored, so a max_len of 5 takes "hello". A text that is too long leaves the
  // record as it was.
  if (n > size_t(rec->max_len)) return 18;
  std::memcpy(rec->text, text, n);
  rec->len = int32_t(n);
  return 0;
}

// Interrupts the running call: the done event hands control to the interpreter, and its answer
// comes as a request event, which is consumed here and not by the loop in main.
int dll_callback(int code, const char *text, int len) {
  if (!g_blk || len < 0) return -1;
  uint32_t saved = dllblk::get(g_blk, dllblk::OFF_DATA_END);
  uint64_t size = dllblk::get(g_blk, dllblk::OFF_SIZE);
  if (size > g_blk_n) size = g_blk_n;
  // Rounds up to a whole word, so a data end of 101 puts the length word at 104. If the text does
  // not fit behind it, nothing in the block has changed yet.
  uint64_t at = (uint64_t(saved) + 3) & ~uint64_t(3);
  if (at < dllblk::OFF_ARGS || at + 4 + uint64_t(len) > size) return -1;
  dllblk::put(g_blk, uint32_t(at), uint32_t(len));
  if (len) std::memcpy(g_blk + at + 4, text, size_t(len));
  dllblk::put(g_blk, dllblk::OFF_DATA_END, uint32_t(at));
  dllblk::put(g_blk, dllblk::OFF_CALLBACK, uint32_t(code));
  // Text, data end and code must be in place before this, because the interpreter may read them as
  // soon as it wakes.
  if (!event_set(g_done)) {
    syserror("DLL main [3]");
    cleanup_and_exit(0);
  }
  int w = wait_request();
  // On quit the process ends here, inside the user function, which does not get control back.
  if (w != 0) cleanup_and_exit(0);
  // Without the reset the loop in main would take the same event for a new call.
  if (!event_reset(g_request)) {
    syserror("DLL main [2]");
    cleanup_and_exit(0);
  }
  // Puts back the old data end, so the next callback starts at the same place instead of creeping
  // towards the end of the block.
  dllblk::put(g_blk, dllblk::OFF_DATA_END, saved);
  return int32_t(dllblk::get(g_blk, dllblk::OFF_RESULT));
}

// Keeps at most 255 bytes of the text and cuts off the rest.
void dll_set_message(const char *text) { std::snprintf(g_reply, sizeof g_reply, "%s", text); }

}  // extern "C"

int main(int argc, char **argv) {
  plat::program_start();
  const char *self = argc > 0 && argv[0] ? argv[0] : "zanddll";
  if (argc != 2) {
    std::fprintf(stderr, "%s: Illegal call\n", self);
    return 2;
  }
  // The block is attached before the library is loaded, so framework operations already work when
  // the set-up hook runs.
  ipc_setup(argv[1]);
  load_user_part(self);
  // The run-server client's messages go into the reply message only: the
  // host keeps no trace of its own.
  debug_set_sink(reply_sink);
  debug_set_file(nullptr);
  g_setup();
  for (;;) {
    int w = wait_request();
    if (w == 1) cleanup_and_exit(0);
    if (w < 0) {
      syserror("DLL main [1]");
      cleanup_and_exit(0);
    }
    // Reset before the call is served, so that callbacks inside it wait for a fresh event and not
    // for this one.
    if (!event_reset(g_request)) {
      syserror("DLL main [2]");
      cleanup_and_exit(0);
    }
    int r = dllif_call();
    // The result goes in before the done event, which lets the interpreter read it. It also
    // overwrites any callback answer left in the same word.
    dllblk::put(g_blk, dllblk::OFF_RESULT, uint32_t(r));
    if (!event_set(g_done)) {
      syserror("DLL main [3]");
      cleanup_and_exit(0);
    }
  }
}
