// External DLL programs: LOAD DLL, CALL DLL, DEL DLL and the end of every
// host at program end and exit.
//
// A library runs in its own host process (zanddll, or a host program of
// its own).  LOAD DLL creates the shared block (a memfd mapping, layout in
// dll/src/dllblock.h) and three eventfds (quit, done, request), and starts
// the host with the memfd's number as its argument; the descriptors are
// inherited by that child only.  CALL DLL writes the function name and the
// argument descriptors and data into the block, sets the request event and
// waits on the done event and the host's pidfd; callbacks of the host are
// served in that wait.  By-reference arguments are copied back after a call
// whose result is 0, once every one of them has passed its checks.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "dll/src/dllblock.h"
#include "kernel/src/area.h"
#include "kernel/src/devices.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/guard.h"
#include "kernel/src/heap.h"
#include "kernel/src/hooks.h"
#include "base/instdir.h"
#include "base/keywords.h"
#include "kernel/src/operands.h"
#include "kernel/src/symbols.h"
#include "base/trace.h"
#include "kernel/src/values.h"
#include "kernel/src/zd.h"
#include "outhnd/outfe.h"
#include "platform/msgbox.h"

extern char **environ;

namespace {

using dllblk::Arg;

constexpr int DLL_SLOTS = 5;
constexpr int NAME_MAX_BYTES = 16;

struct DllSlot {
  int in_use;
  int busy;         // a call is in progress (callbacks are being served)
  int del_pending;  // DEL DLL came from a callback of the call in progress
  pid_t pid;
  int pidfd;
  int quit, done, request;
  int memfd;
  char name[NAME_MAX_BYTES + 1];
  uint32_t size;    // the program's block size
  size_t mapped;    // bytes mapped (at least the header and one descriptor)
  uint8_t *view;
};

DllSlot slots[DLL_SLOTS];

void show_syserror(const char *tag) { message_box(tag, std::strerror(errno)); }

void close_fd(int &fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Sets an event: false when the write fails.
bool event_set(int fd) {
  uint64_t one = 1;
  for (;;) {
    ssize_t n = write(fd, &one, sizeof one);
    if (n == ssize_t(sizeof one)) return true;
    if (n >= 0 || errno != EINTR) return false;
  }
}

// Ends a slot: the quit event, the host reaped once it is gone (it goes at
// once on the quit event; one that hangs is left to the process's end),
// every descriptor closed and the view unmapped.
void free_dll_slot(int i) {
  DllSlot &s = slots[i];
  if (s.quit >= 0) event_set(s.quit);
  if (s.pidfd >= 0) {
    pollfd p{s.pidfd, POLLIN, 0};
    while (poll(&p, 1, 2000) < 0 && errno == EINTR) {
    }
  }
  if (s.pid > 0) waitpid(s.pid, nullptr, WNOHANG);
  close_fd(s.pidfd);
  close_fd(s.quit);
  close_fd(s.done);
  close_fd(s.request);
  close_fd(s.memfd);
  if (s.view) munmap(s.view, s.mapped);
  s = DllSlot{};
  s.pidfd = s.quit = s.done = s.request = s.memfd = -1;
}

int dll_end(int) {
  for (int i = 0; i < DLL_SLOTS; ++i)
    if (slots[i].in_use) free_dll_slot(i);
  return 0;
}

int dll_setup(int) {
  for (int i = 0; i < DLL_SLOTS; ++i) {
    slots[i] = DllSlot{};
    slots[i].pidfd = slots[i].quit = slots[i].done = slots[i].request = slots[i].memfd = -1;
  }
  return 0;
}

// The library name of symbol `id`, as the symbol table holds it.
void library_name(uint16_t id, char *out) {
  char buf[64];
  sym_name(sym_entry(id), buf, sizeof buf);
  size_t n = strnlen(buf, NAME_MAX_BYTES);
  std::memcpy(out, buf, n);
  out[n] = 0;
}

int find_slot(const char *name) {
  for (int i = 0; i < DLL_SLOTS; ++i)
    if (slots[i].in_use && std::strcmp(slots[i].name, name) == 0) return i;
  return -1;
}

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool ends_with_so(const std::string &p) { return p.size() > 3 && p.compare(p.size() - 3, 3, ".so") == 0; }

// The default path of a library: <dll dir>/<name> as stored, then in lower
// case, each bare and then with ".so".  Empty when none exists.
std::string default_path(const char *name) {
  std::string dir = get_dll_dir();
  std::string lower = name;
  for (char &c : lower) c = char(lwc_table[static_cast<unsigned char>(c)]);
  for (const std::string &n : {std::string(name), lower})
    for (const char *suffix : {"", ".so"}) {
      std::string p = dir + "/" + n + suffix;
      if (exists(p)) return p;
    }
  return {};
}

// Starts the host of `path` for slot `s`: 0, or -1 with errno set.
int start_host(DllSlot &s, const std::string &path) {
  std::string program = ends_with_so(path) ? std::string(get_dll_dir()) + "/zanddll" : path;
  std::string arg = std::to_string(s.memfd);
  char *argv[] = {const_cast<char *>(path.c_str()), arg.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t at;
  if (posix_spawn_file_actions_init(&fa)) return -1;
  OnExit free_fa([&] { posix_spawn_file_actions_destroy(&fa); });
  if (posix_spawnattr_init(&at)) return -1;
  OnExit free_at([&] { posix_spawnattr_destroy(&at); });
  // A dup onto itself clears close-on-exec in the child alone.
  for (int fd : {s.memfd, s.quit, s.done, s.request}) posix_spawn_file_actions_adddup2(&fa, fd, fd);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSID);
  pid_t pid;
  int rc = posix_spawn(&pid, program.c_str(), &fa, &at, argv, environ);
  if (rc) {
    errno = rc;
    return -1;
  }
  s.pid = pid;
  s.pidfd = int(syscall(SYS_pidfd_open, pid, 0));
  if (s.pidfd < 0) return -1;
  return 0;
}

// ---- LOAD DLL ----------------------------------------------------------------------

bool is_string_value(const RES &r) {
  uint32_t t = r.type & R_TYPE_MASK;
  return !(r.type & (R_ARRAY | R_POINTER | R_STRUCT)) && (t == R_STRING || t == R_RSTRING);
}

int load_dll(int) {
  uint16_t id = Operands("LOAD DLL: no name").word();
  char name[NAME_MAX_BYTES + 1];
  library_name(id, name);
  if (find_slot(name) >= 0) {
    Operands("").skip_rest();  // loaded already: the file and size are not evaluated
    return 0;
  }
  RES first, size_res;
  std::string path;
  int d = xpxa_ref(&first);
  if (d == SK_COMMA) {
    if (!is_string_value(first)) string_required(first.type, "load_dll: file");
    char mapped[FNAME_MAX + 1];
    if (int e = map_fname(mapped, str_chars(first), first.v.s.len)) return e;
    path = mapped;
    xpxa_ref(&size_res);
    if (!exists(path)) return E_NO_FILE;
  } else {
    size_res = first;
    path = default_path(name);
    if (path.empty()) return E_NO_FILE;
  }
  int32_t size = res_to_int32(size_res);
  if (size < 1) return E_DLL_MEMORY_SIZE;
  int free_i = -1;
  for (int i = 0; i < DLL_SLOTS && free_i < 0; ++i)
    if (!slots[i].in_use) free_i = i;
  if (free_i < 0) return E_DLL_LOAD;
  DllSlot &s = slots[free_i];
  bool done = false;
  OnExit release([&] {
    if (!done) free_dll_slot(free_i);
  });
  s.size = uint32_t(size);
  s.mapped = s.size < dllblk::MIN_BLOCK ? dllblk::MIN_BLOCK : s.size;
  s.memfd = memfd_create("zandrel-dll", MFD_CLOEXEC);
  if (s.memfd < 0) {
    show_syserror("load_dll [1]");
    return E_DLL_LOAD;
  }
  // The whole block is reserved now: a block that the memory cannot hold
  // is refused here, never found out by a fault when an argument is
  // written into it.
  if (int e = posix_fallocate(s.memfd, 0, off_t(s.mapped))) {
    errno = e;
    show_syserror("load_dll [1]");
    return E_DLL_MEMORY_SIZE;
  }
  void *v = mmap(nullptr, s.mapped, PROT_READ | PROT_WRITE, MAP_SHARED, s.memfd, 0);
  if (v == MAP_FAILED) {
    show_syserror("load_dll [2]");
    return E_DLL_LOAD;
  }
  s.view = static_cast<uint8_t *>(v);
  int *events[] = {&s.quit, &s.done, &s.request};
  for (int k = 0; k < 3; ++k) {
    *events[k] = eventfd(0, EFD_CLOEXEC);
    if (*events[k] < 0) {
      char tag[24];
      std::snprintf(tag, sizeof tag, "load_dll [%d]", 3 + k);
      show_syserror(tag);
      return E_DLL_LOAD;
    }
  }
  std::memset(s.view, 0, dllblk::MIN_BLOCK);
  std::memcpy(s.view + dllblk::OFF_MAGIC, dllblk::MAGIC, sizeof dllblk::MAGIC);
  dllblk::put(s.view, dllblk::OFF_VERSION, dllblk::VERSION);
  dllblk::put(s.view, dllblk::OFF_SIZE, s.size);
  dllblk::put(s.view, dllblk::OFF_PID, uint32_t(getpid()));
  dllblk::put(s.view, dllblk::OFF_QUIT, uint32_t(s.quit));
  dllblk::put(s.view, dllblk::OFF_DONE, uint32_t(s.done));
  dllblk::put(s.view, dllblk::OFF_REQUEST, uint32_t(s.request));
  dllblk::put(s.view, dllblk::OFF_BASE, 0);
  std::memcpy(s.name, name, sizeof s.name);
  if (start_host(s, path)) {
    show_syserror("load_dll [6]");
    return E_DLL_LOAD;
  }
  s.in_use = 1;
  done = true;
  return 0;
}

// ---- CALL DLL ----------------------------------------------------------------------

// What a by-reference argument needs for its copy-back.
struct CopyBack {
  uint32_t index;  // descriptor
  Arg written;
  RES target;      // numeric reference, STRING / RSTRING record, or whole array
};

// Operations whose result names the caller's storage.
bool names_storage(uint16_t t) {
  switch (t) {
    case SK_NVAR_BYREF: case SK_SVAR_BYREF: case SK_NELEM_BYREF: case SK_SELEM_REF: case SK_SUBSTR1:
    case SK_SUBSTR2: case SK_SUBSTR3: case SK_NARRAY: case SK_SARRAY: case SK_MEMBER:
      return true;
    default:
      return false;
  }
}

// Evaluates the next argument item; *by_ref tells whether it names storage.
// A variable passed by reference is read as the reference of an assignment
// target (SUB calls bind such variables without evaluating them).
int eval_argument(RES *res, bool *by_ref) {
  uint16_t last;
  int d = xpxa_ref_last(res, &last, true);
  member_array_to_array(res);
  *by_ref = names_storage(last) || (res->type & (R_POINTER | R_ARRAY));
  return d;
}

uint32_t desc_type(int t) {
  switch (t) {
    case R_INTEGER: case R_DINTEGER: return dllblk::T_INTEGER;
    case R_REAL: case R_SHORT: return dllblk::T_REAL;
    default: return dllblk::T_STRING;
  }
}

struct Writer {
  DllSlot &s;
  uint32_t at;  // next free byte of the data area

  // Reserves `words` words of data: their offset, or error 603.
  uint32_t reserve(uint64_t words) {
    uint64_t bytes = words * 4;
    if (at > s.size || bytes > s.size - at) raise_error(E_DLL_MEMORY_OVERFLOW);
    uint32_t off = at;
    at += uint32_t(bytes);
    return off;
  }
};

// Writes argument `i` (value record `r`) into the block.
Arg pass_argument(Writer &w, uint32_t i, const RES &r, bool by_ref) {
  Arg a{};
  a.by_ref = by_ref ? 1 : 0;
  uint8_t *b = w.s.view;
  if (r.type & R_ARRAY) {
    int t = int(r.type & R_TYPE_MASK);
    a.type = desc_type(t);
    a.max_len = a.type == dllblk::T_STRING ? uint32_t(r.v.a.maxlen) : 0;
    a.stride = dllblk::stride_of(a.type, a.max_len);
    a.elcnt = uint32_t(r.v.a.count);
    a.data = w.reserve(uint64_t(a.stride) * a.elcnt);
    int32_t words = elem_words(t, r.v.a.maxlen);
    for (uint32_t e = 0; e < a.elcnt; ++e) {
      const uint32_t *cell = &zd.memory[r.v.a.data + int32_t(e) * words];
      uint8_t *p = b + a.data + e * a.stride * 4;
      if (a.type == dllblk::T_STRING) {
        uint32_t len = cell[0];
        if (len > a.max_len) len = a.max_len;
        dllblk::put(p, 0, len);
        std::memcpy(p + 4, cell + 1, len);
      } else {
        std::memcpy(p, cell, a.stride * 4);
      }
    }
  } else if (r.type & R_POINTER) {
    int t = int(r.type & R_TYPE_MASK);
    a.type = desc_type(t);
    a.stride = dllblk::stride_of(a.type, 0);
    a.elcnt = 1;
    a.data = w.reserve(a.stride);
    std::memcpy(b + a.data, &zd.memory[r.v.i], a.stride * 4);
  } else if (is_string_value(r)) {
    a.type = dllblk::T_STRING;
    a.max_len = uint32_t(by_ref ? (r.type & R_TYPE_MASK) == R_RSTRING ? r.v.s.len : r.v.s.maxlen : r.v.s.len);
    if (a.max_len < uint32_t(r.v.s.len)) a.max_len = uint32_t(r.v.s.len);
    a.stride = dllblk::stride_of(a.type, a.max_len);
    a.elcnt = 1;
    a.data = w.reserve(a.stride);
    dllblk::put(b + a.data, 0, uint32_t(r.v.s.len));
    std::memcpy(b + a.data + 4, str_chars(r), size_t(r.v.s.len));
  } else if (r.type == R_INTEGER || r.type == R_DINTEGER) {
    a.type = dllblk::T_INTEGER;
    a.stride = 1;
    a.elcnt = 1;
    a.data = w.reserve(1);
    dllblk::put(b + a.data, 0, uint32_t(r.v.i));
  } else if (r.type == R_REAL || r.type == R_SHORT) {
    a.type = dllblk::T_REAL;
    a.stride = 3;
    a.elcnt = 1;
    a.data = w.reserve(3);
    std::memcpy(b + a.data, &r.v.d, sizeof(DECNUM));
  } else {
    ZD_BAD_CODE("call_dll: argument of no type");
  }
  dllblk::put_arg(b, i, a);
  return a;
}

// Copies one checked argument back into its variable.
void copy_back(const DllSlot &s, const CopyBack &c) {
  const uint8_t *b = s.view;
  Arg a = dllblk::get_arg(b, c.index);
  const RES &r = c.target;
  int t = int(r.type & R_TYPE_MASK);
  if (r.type & R_ARRAY) {
    int32_t words = elem_words(t, r.v.a.maxlen);
    for (uint32_t e = 0; e < a.elcnt; ++e) {
      int32_t cell = r.v.a.data + int32_t(e) * words;
      const uint8_t *p = b + a.data + e * a.stride * 4;
      if (a.type == dllblk::T_STRING) {
        uint32_t len = dllblk::get(p, 0);
        zd.memory[cell] = len;
        std::memcpy(&zd.memory[cell + 1], p + 4, len);
      } else if (a.type == dllblk::T_INTEGER) {
        zd.memory[cell] = dllblk::get(p, 0);
      } else {
        DECNUM d;
        std::memcpy(&d, p, sizeof d);
        store_cell(t, cell, &d);
      }
    }
    trace_var(&r);
    return;
  }
  const uint8_t *p = b + a.data;
  if (a.type == dllblk::T_STRING) {
    RES target = r;
    ass_sval(&target, int32_t(dllblk::get(p, 0)), reinterpret_cast<const char *>(p + 4));
  } else if (a.type == dllblk::T_INTEGER) {
    ass_ival(&r, int32_t(dllblk::get(p, 0)));
  } else {
    DECNUM d;
    std::memcpy(&d, p, sizeof d);
    ass_rval(&r, &d);
  }
}

int run_call(int i, uint32_t argc);

// Serves one callback of the host; its result goes into `result`.
void serve_callback(DllSlot &s) {
  uint8_t *b = s.view;
  uint32_t code = dllblk::get(b, dllblk::OFF_CALLBACK);
  uint32_t text = 0, len = 0;
  int32_t result = -1;
  if (dllblk::check_callback(b, s.mapped < s.size ? s.mapped : s.size, &text, &len) == 0) {
    // The text is copied out: a statement run by 1100 may call the host's
    // block no more, but the copy keeps the text whatever happens to it.
    std::string t(reinterpret_cast<const char *>(b + text), len);
    switch (code) {
      case 1000: result = out_dev(t.data(), int32_t(len), SC_PRINTER_IS); break;
      case 1001: result = out_dev(t.data(), int32_t(len), SC_SYSTEM_PRINTER); break;
      case 1002: result = out_crt(t.data(), int32_t(len)); break;
      case 1003: result = out_crt_raw(t.data(), int32_t(len)); break;
      case 1100: {
        RecoveryPoint point{"dll callback", 0};
        int32_t errn = zd.ERRN, errl = zd.ERRL;
        int pending = zd.intr.error.pending;
        char errm[ERRM_SIZE];
        std::memcpy(errm, zd.ERRM, sizeof errm);
        int value = 0;
        if (guarded_stmt(zd.stmt_jmp, point, value, [&] {
              value = zd_hooks.command_entry ? zd_hooks.command_entry(t.c_str(), 0) : E_BAD_COMMAND;
            })) {
          zd.ERRN = errn;
          zd.ERRL = errl;
          zd.intr.error.pending = pending;
          std::memcpy(zd.ERRM, errm, sizeof errm);
        }
        result = value;
        break;
      }
      case 2045: ring_bell(); result = 0; break;
      case 2100: dllblk::put(b, dllblk::get(b, dllblk::OFF_DATA_END), uint32_t(-1)); result = 0; break;
      case 2101: case 2102: result = 0; break;
      default: break;
    }
  }
  if (!s.in_use) return;
  dllblk::put(b, dllblk::OFF_RESULT, uint32_t(result));
  dllblk::put(b, dllblk::OFF_CALLBACK, 0);
}

// Waits for the host: 0 the call is complete, or an error.
int wait_host(int i) {
  DllSlot &s = slots[i];
  for (;;) {
    debug_log('K', 2, "call_dll: Waiting for DLL response");
    pollfd p[2] = {{s.pidfd, POLLIN, 0}, {s.done, POLLIN, 0}};
    int r = poll(p, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      show_syserror("call_dll [2]");
      return -1;
    }
    if (p[1].revents & POLLIN) {
      uint64_t v;
      if (read(s.done, &v, sizeof v) < 0) {
        show_syserror("call_dll [3]");
        return -1;
      }
      if (dllblk::get(s.view, dllblk::OFF_CALLBACK) == 0) return 0;
      serve_callback(s);
      if (!s.in_use) return E_DLL_PROCESS;
      if (!event_set(s.request)) {
        show_syserror("call_dll [1]");
        return -1;
      }
      continue;
    }
    if (p[0].revents) {
      debug_log('K', 2, "call_dll: DLL process disappeared");
      free_dll_slot(i);
      return E_DLL_PROCESS;
    }
  }
}

int call_dll(int) {
  Operands in("CALL DLL: bad operands");
  uint16_t id = in.word();
  uint32_t argc = in.word();
  char name[NAME_MAX_BYTES + 1];
  library_name(id, name);
  int i = find_slot(name);
  if (i < 0) return E_DLL_NOT_LOADED;
  DllSlot &s = slots[i];
  // A statement run by a callback may not start a second call on the
  // block the host is still using.
  if (s.busy) return E_DLL_RETURN_AREA;
  s.busy = 1;
  // However the call ends (an argument that raises an error, 603 while
  // the data is written, a jump out of a statement a callback ran), the
  // slot is free for the next call, and a DEL DLL of a callback is done.
  OnExit idle([i] {
    if (!slots[i].in_use) return;
    slots[i].busy = 0;
    if (slots[i].del_pending) free_dll_slot(i);
  });
  return run_call(i, argc);
}

int run_call(int i, uint32_t argc) {
  DllSlot &s = slots[i];
  uint8_t *b = s.view;
  dllblk::put(b, dllblk::OFF_ARGC, argc);
  dllblk::put(b, dllblk::OFF_RESULT, 605);
  uint64_t first = dllblk::OFF_ARGS + uint64_t(dllblk::ARG_BYTES) * argc;
  if (first > s.size) return E_DLL_MEMORY_OVERFLOW;
  CopyBack records[dllblk::MAX_ARGC];
  int nrec = 0;
  Writer w{s, uint32_t(first)};
  for (uint32_t k = 0; k < argc; ++k) {
    RES r;
    bool by_ref = false;
    eval_argument(&r, &by_ref);
    Arg a = pass_argument(w, k, r, by_ref);
    if (by_ref && nrec < int(dllblk::MAX_ARGC)) records[nrec++] = {k, a, r};
  }
  dllblk::put(b, dllblk::OFF_DATA_END, w.at);
  dllblk::put(b, dllblk::OFF_CALLBACK, 0);
  if (!event_set(s.request)) {
    show_syserror("call_dll [1]");
    return -1;
  }
  if (int e = wait_host(i)) return e;
  int32_t result = int32_t(dllblk::get(b, dllblk::OFF_RESULT));
  if (result < 0) return E_DLL_RETURN_AREA;
  if (result > 0) return result;
  for (int k = 0; k < nrec; ++k) {
    Arg now = dllblk::get_arg(b, records[k].index);
    if (now.by_ref && !dllblk::check_copyback(b, s.size, records[k].index, records[k].written))
      return E_DLL_RETURN_AREA;
  }
  for (int k = 0; k < nrec; ++k)
    if (dllblk::get_arg(b, records[k].index).by_ref) copy_back(s, records[k]);
  return 0;
}

// ---- DEL DLL ------------------------------------------------------------------------

int del_dll(int) {
  uint16_t id = Operands("DEL DLL: no name").word();
  char name[NAME_MAX_BYTES + 1];
  library_name(id, name);
  int i = find_slot(name);
  if (i >= 0 && slots[i].busy) slots[i].del_pending = 1;
  else if (i >= 0) free_dll_slot(i);
  return 0;
}

const KwExecBind statement_ops[] = {
    {TK_LOAD_DLL, load_dll},
    {TK_CALL_DLL, call_dll},
    {TK_DEL_DLL, del_dll},
};

}  // namespace

void install_dll(AreaInstaller &a) {
  a.statements(statement_ops);
  a.routine(ZR_DLL_SETUP, dll_setup);
  a.routine(ZR_DLL_END, dll_end);
  a.routine(ZR_EXIT_DLL, dll_end);
  dll_setup(0);
}
