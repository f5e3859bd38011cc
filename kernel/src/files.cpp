// The open-file table and data files (files.h).
#include "kernel/src/files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "kernel/src/area.h"
#include "kernel/src/devices.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/exec.h"
#include "kernel/src/heap.h"
#include "kernel/src/hooks.h"
#include "base/keywords.h"
#include "kernel/src/operands.h"
#include "kernel/src/subsys.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"
#include "platform/fs.h"

// Opens, locks, flushes and closes data files for the running program, which names them by small
// file numbers. A number is bound through the current number map to a slot of a fixed table, and
// the slot holds the descriptor, the open mode, the record counts and a write buffer. OPEN takes
// its operands, closes what the number had open, finds a slot and fills it only after sharing and
// header checks pass. Closing runs the other way: buffered records first, then the header that
// counts them, then the descriptor. Failures travel as error numbers with 0 for success, and on
// OPEN they can go into a status variable instead.
static_assert(FM_UPDATE == SK_OM_UPDATE && FM_EXCLUSIVE == SK_OM_EXCLUSIVE && FM_APPEND == SK_OM_APPEND &&
              FM_READONLY == SK_OM_READONLY);

SysFile sysft[SYSFT_SLOTS];

namespace {

// ---- Sharing locks ---------------------------------------------------------------

constexpr int64_t SHARE_BASE = int64_t(1) << 62;
// Offsets of four lock bytes at SHARE_BASE, far beyond any real file data. An open holds a shared
// lock on the bytes that describe it: what it does, and what it forbids others to do.
enum { SH_READ = 0, SH_WRITE = 1, SH_DENY_READ = 2, SH_DENY_WRITE = 3 };

// Places the share bytes of an open and checks them against the other
// opens of the file.  False with errno EACCES on a sharing violation.
bool share_acquire(int fd, uint32_t mode) {
  // An update open holds SH_READ and SH_WRITE. A read-only open holds SH_READ and SH_DENY_WRITE,
  // so two readers coexist, while a reader and an updater exclude each other whichever came first.
  // An exclusive open holds all four bytes and tolerates no other open.
  bool acc[2] = {true, mode != FM_READONLY};
  bool deny[2] = {mode == FM_EXCLUSIVE, mode == FM_EXCLUSIVE || mode == FM_READONLY};
  const int mine[4] = {acc[0], acc[1], deny[0], deny[1]};
  // The locks are placed before the check, so of two opens racing each other at least one sees the
  // other's bytes. Checking first would let both pass.
  for (int b = 0; b < 4; ++b)
    if (mine[b] && fs::lock(fd, fs::Lock::SHARED, SHARE_BASE + b, 1) != 0) return false;
  // A byte is in conflict when another open holds a lock on it.
  const int against[4] = {SH_DENY_READ, SH_DENY_WRITE, SH_READ, SH_WRITE};
  for (int b = 0; b < 4; ++b) {
    if (!mine[b]) continue;
    // Asking for an exclusive lock makes the shared locks of other opens count as conflicts.
    int held = fs::lock_held(fd, fs::Lock::EXCLUSIVE, SHARE_BASE + against[b], 1);
    if (held < 0) return false;
    if (held) {
      fs::lock(fd, fs::Lock::UNLOCK, SHARE_BASE, 4);
      errno = EACCES;
      return false;
    }
  }
  return true;
}

// Drops buffered bytes without writing them, so whatever must reach the file has to be flushed
// before. The reserved mark and the number map are left alone.
void clear_slot(SysFile *s) {
  s->buffer.len = 0;
  s->buffer.dirty = 0;
  std::free(s->name);
  s->file.reset();
  s->name = nullptr;
  s->flags = 0;
  s->mode = 0;
}

// Picks up records that another open added while this one did not hold the lock. The buffer is
// forgotten because its bytes may be stale. A record length that differs from the one seen at open
// is an error, since record positions are computed from it.
int reread_header(SysFile *s) {
  buffer_forget(&s->buffer);
  char buf[DATA_HEADER_SIZE];
  ssize_t n = fs::read_full_at(s->file.get(), buf, sizeof buf, 0);
  int32_t recl, maxrec, created;
  if (n != DATA_HEADER_SIZE || parse_data_header(buf, int(n), &recl, &maxrec, &created) < 2 || recl != s->recl)
    return E_MASS_STORAGE;
  // The count only grows here; a smaller count in the file does not hide records this slot already
  // knows of.
  if (maxrec > s->maxrec) s->maxrec = maxrec;
  return 0;
}

}  // namespace

// ---- Headers -------------------------------------------------------------------------

// ---- Reading string items (the reader is in itemread.cpp) ------------------------------

int read_string_item(int fd, int32_t maxrec, int32_t recl, int32_t *rec, int32_t *wrd, char *buf, int size) {
  int n = read_data_string(fd, maxrec, recl, rec, wrd, buf, size);
  // The reader returns a length, or an error number negated; the error is raised here, so callers
  // only handle lengths.
  if (n < 0) raise_error(-n);
  return n;
}

// ---- Errors ----------------------------------------------------------------------------

int errno_to_error(int error, int default_error) {
  // EACCES has no case, so it yields the caller's default: a protected file when opening, no
  // access when creating or purging.
  switch (error) {
    case EPERM: return 99;
    case ENOENT:
    case ENOTDIR: return E_NO_FILE;
    case EIO:
    case ENXIO: return E_MASS_STORAGE;
    case EEXIST: return E_DUPLICATE_FILE;
    case EISDIR: return E_BAD_FILE_TYPE;
    case ENFILE:
    case EMFILE: return E_FILES_TABLE_FULL;
    case EFBIG:
    case ENOSPC: return E_MEDIUM_OVERFLOW;
    case EROFS: return E_NO_ACCESS;
    case EDEADLK: return E_DEADLOCK;
    case ENOLCK: return E_RESOURCE_OVERFLOW;
    default: return default_error;
  }
}

int success_stub() { return 1; }

const char *file_type_suffix(uint32_t token) {
  switch (token) {
    case SK_FT_BKUP: return ".BKUP";
    case SK_FT_CHAR: return ".CHAR";
    case SK_FT_DATA: return ".DATA";
    case SK_FT_FVOL: return ".FVOL";
    case SK_FT_PROG: return ".PROG";
    case SK_FT_STAR_T5STAR: return ".*T5*";
    case SK_FT_KEYS: return ".KEYS";
    case SK_FT_COMM: return ".COMM";
    case SK_FT_STAR_T8STAR: return ".*TA*";
    case SK_FT_SYST: return ".SYST";
    case SK_FT_STAR_TASTAR: return ".*TA*";
    case SK_FT_DROM: return ".DROM";
    case SK_FT_BPRG: return ".BPRG";
    case SK_FT_FORM: return ".FORM";
    case SK_FT_DSET: return ".DSET";
    case SK_FT_ROOT: return ".ROOT";
    case SK_FT_OTHR: return "";
    default: return ".DATA";
  }
}

// ---- Opening ------------------------------------------------------------------------------

int open_slot(const char *path, uint32_t mode, SysFile *slot) {
  // Returns an error number and leaves the slot untouched until every check has passed; the local
  // descriptor closes itself on the early returns.
  unsigned flags = mode == FM_READONLY ? fs::READ : mode == FM_APPEND ? fs::READ_WRITE | fs::APPEND : fs::READ_WRITE;
  fs::Fd file = fs::open(path, flags);
  bool creating = false;
  // Only append mode creates a missing file; for the other modes ENOENT becomes the no-file error.
  if (!file && errno == ENOENT && mode == FM_APPEND) {
    if (!success_stub()) return E_BAD_FILE_NAME;
    creating = true;
    file = fs::open(path, flags | fs::CREATE);
  }
  if (!file) {
    if (errno == EACCES && creating) return E_NO_ACCESS;
    return errno_to_error(errno, E_PROTECTED_FILE);
  }
  if (!share_acquire(file.get(), mode)) {
    if (errno == EACCES) return mode == FM_EXCLUSIVE ? E_NO_EXCLUSIVE_ACCESS : E_CONFLICTING_MODE;
    return errno_to_error(errno, E_PROTECTED_FILE);
  }
  char buf[DATA_HEADER_SIZE];
  ssize_t got = fs::read_full_at(file.get(), buf, sizeof buf, 0);
  if (got < 0) return E_MASS_STORAGE;
  int32_t recl = 0, maxrec = 0, created = 0;
  // A file too short for a header, or without a valid one, is still opened, with recl 0. That
  // value later tells locking and header writing that there is no header to maintain.
  bool header = got == ssize_t(sizeof buf) && parse_data_header(buf, int(got), &recl, &maxrec, &created) >= 2;
  // Append mode is refused on a file with a data header. For the other modes the header must give
  // a positive, even record length and counts that are not negative.
  if (header && (mode == FM_APPEND || recl <= 0 || (recl & 1) || maxrec < 0 || created < 0)) return E_BAD_FILE_TYPE;
  char *name = strdup(path);
  if (!name) return E_MEMORY;
  slot->file = std::move(file);
  slot->name = name;
  slot->mode = mode;
  slot->flags = 0;
  slot->rec = slot->wrd = 0;
  slot->recl = header ? recl : 0;
  slot->maxrec = header ? maxrec : 0;
  slot->created = header ? created : 0;
  slot->workfile_id = slot->work_recl = slot->work_maxrec = 0;
  slot->work_state = -1;
  slot->buffer.at = 0;
  slot->buffer.len = 0;
  slot->buffer.dirty = 0;
  return 0;
}

int slot_flush(SysFile *s) {
  if (!s->file) return 0;
  return buffer_flush(s->file.get(), &s->buffer);
}

void fno_map_clear(FnoEntry *map) {
  for (int i = 0; i < FNO_COUNT; ++i) map[i] = FnoEntry{-1, 0, 0, 0, nullptr};
}

namespace {

// A number can be bound to a slot with no open file, after file_slot or a failed open, so an empty
// descriptor alone does not make a slot free.
bool slot_bound(int s) {
  for (int i = 0; i < FNO_COUNT; ++i)
    if (fno_map[i].slot == s) return true;
  return false;
}

int free_slot() {
  for (int s = 0; s < SYSFT_SLOTS; ++s)
    if (!sysft[s].file && !sysft[s].reserved && !slot_bound(s)) return s;
  return -1;
}

// Codes for the status variable of OPEN: 0 opened, 1 no such file, 4 in use by another open, 5
// anything else.
int status_code(int error) {
  switch (error) {
    case 0: return 0;
    case E_NO_FILE: return 1;
    case E_NO_EXCLUSIVE_ACCESS:
    case E_CONFLICTING_MODE: return 4;
    default: return 5;
  }
}

// Stores an integer into a numeric variable reference.
void store_int(const RES &target, int32_t value) {
  // The reference carries an index into zd.memory, not a value. The cell is written in the
  // variable's own format, through a decimal number for the real and short types.
  if (!(target.type & R_POINTER)) ZD_BAD_CODE("xopen: status is not a variable");
  int32_t cell = target.v.i;
  switch (target.type & R_TYPE_MASK) {
    case R_INTEGER:
    case R_DINTEGER:
      zd.memory[cell] = uint32_t(value);
      break;
    case R_REAL:
    case R_SHORT: {
      DECNUM d;
      math_from_long(value, &d);
      if ((target.type & R_TYPE_MASK) == R_REAL)
        store_real(&d, &zd.memory[cell]);
      else
        store_short(&d, &zd.memory[cell]);
      break;
    }
    default:
      ZD_BAD_CODE("xopen: illegal status type");
  }
}

}  // namespace

// With a status pointer, failures to close, to find a slot or to open are stored there and 0 is
// returned, so the statement goes on. A bad file number is returned as an error either way.
int xopen_path(const char *path, int32_t fno, uint32_t mode, int32_t *status) {
  if (fno < 1 || fno > FNO_COUNT) return E_FILE_NUMBER;
  FnoEntry &e = fno_map[fno - 1];
  if (e.slot >= 0) {
    // A file that cannot be closed (its last records or header unwritten)
    // keeps its binding: nothing is lost, the program hears of it.
    if (close_slot(e.slot) != 0) {
      if (status) {
        *status = status_code(E_MASS_STORAGE);
        return 0;
      }
      return E_MASS_STORAGE;
    }
    // A shared entry keeps its slot, so the new file opens in the same one; otherwise the slot is
    // given up and searched for afresh.
    if (!e.shared) e.slot = -1;
  }
  if (e.slot < 0) {
    int s = free_slot();
    if (s < 0) {
      if (status) {
        *status = status_code(E_FILES_TABLE_FULL);
        return 0;
      }
      return E_FILES_TABLE_FULL;
    }
    e.slot = s;
    e.shared = 0;
  }
  // The end-of-file target belonged to the previous file and must not fire for the new one.
  e.end_token = 0;
  e.end_target = 0;
  e.end_segment = nullptr;
  // The number stays bound to its slot even when the open fails; the next open or close of the
  // number finds no file there and succeeds in closing it.
  int r = open_slot(path, mode, &sysft[e.slot]);
  if (status) {
    *status = status_code(r);
    return 0;
  }
  return r;
}

// Reads the rest of the OPEN statement: after the number an optional status variable, then an
// optional protect variable, then option words up to the end of the line. `delimiter` is the token
// that followed the number.
int xopen(const RES *name, const RES *fno, int delimiter) {
  if (name->type != R_STRING && name->type != R_RSTRING) string_required(name->type, "xopen: name is not a string");
  char path[FNAME_MAX + 8];
  int r = map_fname(path, heap_chars(name->v.s.index) + name->v.s.bofs, name->v.s.len);
  if (r) return r;
  int32_t number = fno->v.i;
  if (number - 1 < 0 || number - 1 > 9) return E_FILE_NUMBER;
  RES status_var{};
  bool has_status = false;
  int d = delimiter;
  if (d == SK_COMMA) {
    d = xpxa_ref(&status_var);
    if (!(status_var.type & R_POINTER)) ZD_BAD_CODE("xopen: status is not a variable reference");
    has_status = true;
    if (d == SK_COMMA) {
      // The protect operand is read to move past it and its value is not used.
      RES protect;
      d = xpxa_ref(&protect);
    }
  }
  // Option words: file types and open modes, the last of each kind winning.
  const char *suffix = ".DATA";
  uint32_t mode = FM_EXCLUSIVE;
  Operands in("OPEN: bad option word");
  while (d != SK_EOL) {
    uint16_t w = in.word();
    if (w == SK_EOL) break;
    if (w == SK_COMMA || w == SK_SEMI) continue;
    const SecondaryKeywordRow *row = skeywd_lookup(w);
    if (!row) continue;
    if (row->cls == SC_FILETYPE) {
      suffix = file_type_suffix(w);
    } else if (row->cls == SC_OPENMODE) {
      // The token itself becomes the mode, which works because the FM_ values equal the keyword
      // tokens, as asserted at the top. Other open-mode words leave the mode as it was.
      if (w == FM_UPDATE || w == FM_EXCLUSIVE || w == FM_APPEND || w == FM_READONLY) mode = w;
    }
  }
  size_t len = std::strlen(path);
  size_t slen = std::strlen(suffix);
  // The suffix counts towards the limit: with .DATA the mapped name may have at most FNAME_MAX - 5
  // characters. The 8 spare bytes of `path` hold the terminator.
  if (len + slen > FNAME_MAX) return E_BAD_FILE_NAME;
  std::memcpy(path + len, suffix, slen + 1);
  int32_t code = 0;
  r = xopen_path(path, number, mode, has_status ? &code : nullptr);
  // The variable is set only once the open was attempted; a bad name or number returns earlier as
  // an error and leaves it unchanged.
  if (has_status) store_int(status_var, code);
  return r;
}

// Closing an unbound number succeeds. When the close fails the binding stays, so unwritten records
// remain reachable through the number.
int close_fno(int32_t fno) {
  if (fno - 1 < 0 || fno - 1 > 9) return E_FILE_NUMBER;
  FnoEntry &e = fno_map[fno - 1];
  if (e.slot < 0) return 0;
  int r = close_slot(e.slot);
  if (r) return r;
  if (!e.shared) {
    e.slot = -1;
    e.end_token = 0;
  }
  return 0;
}

// ---- Creating, removing, closing -----------------------------------------------------------

int create_data_file(const char *path, int32_t recl, int32_t records) {
  if (!success_stub()) return E_BAD_FILE_NAME;
  char header[DATA_HEADER_SIZE];
  // The header is built before the file exists, so a bad record length leaves nothing on disk. It
  // counts 0 records in use and `records` created; with recl 0 the file is made empty, without a
  // header.
  if (recl && !format_data_header(header, recl, 0, records)) return E_BAD_VALUE;
  fs::Fd file = fs::open(path, fs::WRITE | fs::CREATE | fs::EXCLUSIVE);
  if (!file) return errno_to_error(errno, E_NO_ACCESS);
  if ((recl && fs::write_all_at(file.get(), header, sizeof header, 0) != 0) || fs::close(file) != 0) {
    // errno is saved first because closing and removing may change it. The partly made file is
    // removed, so a retry does not fail as a duplicate.
    int e = errno;
    file.reset();
    fs::remove(path);
    return errno_to_error(e, E_MASS_STORAGE);
  }
  return 0;
}

bool file_in_use(const char *path) {
  // Not opened when it is not a regular file (a named pipe would wait).
  fs::Fd file = fs::open(path, fs::READ | fs::REGULAR);
  if (!file) return false;
  // Every open made by open_slot holds at least the read byte, so testing the four share bytes
  // finds it in any mode.
  return fs::lock_held(file.get(), fs::Lock::EXCLUSIVE, SHARE_BASE, 4) == 1;
}

int purge_file(const char *path) {
  if (fs::remove(path) != 0) return errno_to_error(errno, E_NO_ACCESS);
  return 0;
}

namespace {

// The records the file holds whole while the slot's buffer keeps bytes that
// could not be written (a full medium, the file-size limit): those before
// the first byte not written, unless the unwritten bytes lie inside the
// file, where every record has its place already.
int32_t records_reached(SysFile *s) {
  const SlotBuffer &b = s->buffer;
  if (!b.dirty || b.len == 0 || s->recl <= 0) return s->maxrec;
  int64_t size = fs::size(s->file.get());
  if (size >= b.at + b.len) return s->maxrec;
  // With a record length of 100 and the buffer starting 250 bytes after the header, 250 / 100
  // gives 2: records one and two are whole, the third is cut.
  int64_t whole = (b.at - DATA_HEADER_SIZE) / s->recl;
  if (whole < 0) whole = 0;
  return whole < s->maxrec ? int32_t(whole) : s->maxrec;
}

}  // namespace

int write_header(SysFile *s) {
  // Records reach the file before the header that counts them.  When some
  // cannot be written, the header still counts those that did: it lies in
  // the file's first page, which needs no new space, so every record that
  // reached the file can be read back even when the rest is lost.
  int flushed = slot_flush(s);
  // An unchanged header needs no writing, but a failed flush is still reported.
  if (!(s->flags & SF_HEADER_CHANGED)) return flushed;
  if (s->recl) {
    char header[DATA_HEADER_SIZE];
    int32_t count = flushed ? records_reached(s) : s->maxrec;
    if (!format_data_header(header, s->recl, count, s->created)) return E_MASS_STORAGE;
    if (fs::write_all_at(s->file.get(), header, sizeof header, 0) != 0) return flushed ? flushed : E_MASS_STORAGE;
  }
  // Until the rest is written the header is due again.
  if (flushed) return flushed;
  s->flags &= ~SF_HEADER_CHANGED;
  return 0;
}

// When records or header cannot be written the file stays open with its buffer, so the close can
// be tried again. Once fs::close has been called the slot is emptied whatever the result.
int close_slot_record(SysFile *s) {
  if (!s->file) return 0;
  if (int e = write_header(s)) return e;
  // Copied now because clear_slot zeroes the flags, and the work file is released only after its
  // descriptor is closed.
  bool work = s->flags & F_WORKF;
  uint32_t id = s->workfile_id;
  if (fs::close(s->file) != 0) {
    int e = errno_to_error(errno, E_MASS_STORAGE);
    clear_slot(s);
    if (work && zd_hooks.workfile_release) zd_hooks.workfile_release(id);
    return e;
  }
  clear_slot(s);
  if (work && zd_hooks.workfile_release) zd_hooks.workfile_release(id);
  return 0;
}

int close_slot(int slot) {
  // An unbound number has slot -1, which closes as nothing to do.
  if (slot < 0 || slot >= SYSFT_SLOTS) return 0;
  return close_slot_record(&sysft[slot]);
}

// ---- Locking -------------------------------------------------------------------------------------

int lock_slot(SysFile *s, int wait) {
  // Byte 0 is the record lock between opens that share a file for writing. Exclusive and read-only
  // opens need none, since their share bytes already keep other writers out. A slot already locked
  // returns 0, so locks do not nest.
  if (!s->file || (s->mode != FM_UPDATE && s->mode != FM_APPEND) || (s->flags & SF_LOCKED)) return 0;
  int fd = s->file.get();
  bool told = false;
  for (;;) {
    if (fs::lock(fd, fs::Lock::EXCLUSIVE, 0, 1) == 0) break;
    int e = errno;
    if ((e == EACCES || e == EAGAIN) && wait) {
      if (!told && zd.trace > 3) std::fputs("Waiting on file lock ...\n", stderr);
      told = true;
      // A retry every 1000 ms, given up on a user break.
      if (zd_hooks.sfa_pause) zd_hooks.sfa_pause();
      // Ten sleeps of 100 ms make up the second, so a break is noticed within about a tenth of it.
      for (int i = 0; i < 10 && !zd.break_flag; ++i) {
        struct timespec ts{0, 100000000};
        nanosleep(&ts, nullptr);
      }
      if (zd_hooks.sfa_resume) zd_hooks.sfa_resume();
      if (zd.break_flag) return E_CANNOT_LOCK;
      continue;
    }
    if (e == EMFILE || e == ENOSPC || e == ENOLCK) return E_RESOURCE_OVERFLOW;
    if (e == EDEADLK) return E_DEADLOCK;
    return E_CANNOT_LOCK;
  }
  if (s->recl) {
    // Another open may have added records before this lock was granted, so the count is read again
    // before the slot relies on it. On failure the byte is unlocked, because SF_LOCKED is not yet
    // set and unlock_slot would skip it.
    int r = reread_header(s);
    if (r) {
      fs::lock(fd, fs::Lock::UNLOCK, 0, 1);
      return r;
    }
  }
  s->flags |= SF_LOCKED;
  return 0;
}

int unlock_slot(SysFile *s) {
  if (!s->file || (s->mode != FM_UPDATE && s->mode != FM_APPEND) || !(s->flags & SF_LOCKED)) return 0;
  // Records and header go out while the lock is still held, so the next holder rereads a current
  // count. If that fails, the lock and its flag stay.
  if (write_header(s) != 0) return E_MASS_STORAGE;
  if (fs::lock(s->file.get(), fs::Lock::UNLOCK, 0, 1) != 0) return E_MASS_STORAGE;
  s->flags &= ~SF_LOCKED;
  return 0;
}

// ---- Life cycle ------------------------------------------------------------------------------------

namespace {

// Closes a slot at the end of a program or of the process.  When its last
// records or its header cannot be written the file is closed all the same,
// so that no descriptor outlives the program, and the loss is reported
// with the file's path.
void force_close(int s) {
  int e = close_slot(s);
  if (e == 0) return;
  std::fprintf(stderr, "zandcore: %s: records or header not written (error %d)\n",
               sysft[s].name ? sysft[s].name : "?", e);
  // With the header mark and the buffered bytes dropped, write_header has nothing left to do and
  // the second close reaches the descriptor.
  sysft[s].flags &= ~SF_HEADER_CHANGED;
  sysft[s].buffer.dirty = 0;
  sysft[s].buffer.len = 0;
  close_slot(s);
}

}  // namespace

// With `all` 0 the files in reserved slots stay open and keep their mark; otherwise everything is
// closed. Either way the numbers of the main map are unbound and it becomes the current map.
void files_reset(int all) {
  for (int s = 0; s < SYSFT_SLOTS; ++s) {
    if (sysft[s].file && (all || !sysft[s].reserved)) force_close(s);
    if (all) sysft[s].reserved = 0;
  }
  fno_map_clear(main_fno_map);
  fno_map = main_fno_map;
}

void files_program_start(int reserved) {
  // Slots below `reserved` are passed over: with 2, slots 0 and 1 keep their files and the rest
  // are closed.
  for (int s = reserved; s < SYSFT_SLOTS; ++s) {
    if (sysft[s].file) force_close(s);
    sysft[s].reserved = 0;
  }
}

// Gives the slot of a file number, binding a free one when there is none yet. The binding is made
// before any file is opened, so free_slot will not hand the same slot to another number.
int file_slot(int n, int *slot) {
  if (n < 1 || n > FNO_COUNT) return E_FILE_NUMBER;
  FnoEntry &e = fno_map[n - 1];
  if (e.slot < 0) {
    int s = free_slot();
    if (s < 0) return E_FILES_TABLE_FULL;
    e.slot = s;
    e.shared = 0;
  }
  *slot = e.slot;
  return 0;
}

namespace {

// Puts the table in its empty state without writing buffers or headers, unlike files_reset.
int clear_files(int) {
  for (SysFile &s : sysft) {
    s.file.reset();
    s.name = nullptr;
    s.flags = 0;
    s.reserved = 0;
    s.work_state = -1;
  }
  fno_map_clear(main_fno_map);
  fno_map = main_fno_map;
  return 0;
}

int close_files(int all) {
  files_reset(all);
  return 0;
}

// Closes reserved slots as well, and leaves marks and number maps as they are.
int exit_files(int) {
  for (int s = 0; s < SYSFT_SLOTS; ++s)
    if (sysft[s].file) force_close(s);
  return 0;
}

int hook_file_slot(int n, int *slot) { return file_slot(n, slot); }

}  // namespace

void install_files(AreaInstaller &a) {
  // An entry of zeros would mean slot 0, so the map is set to unbound before any routine can use
  // it.
  fno_map_clear(main_fno_map);
  zd_hooks.file_slot = hook_file_slot;
  a.routine(ZR_CLEAR_FILES, clear_files);
  a.routine(ZR_CLOSE_FILES, close_files);
  a.routine(ZR_EXIT_FILES, exit_files);
}
