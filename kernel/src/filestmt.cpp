// The file statements (CREATE, PURGE, XPURGE, RENAME, COPY, the ASSIGN
// family, LOCK #, UNLOCK #, RESET #, ON END #, OFF END #), READ # and
// PRINT #, and the file functions (REC, WRD, SIZE, NUMREC, FNAME$, TYP,
// SLEN).
//
// A READ # or PRINT # loads its file's position into an IoFile on its own
// stack frame (dataio.h), moves it item by item and stores it back into the
// slot, also after an error; a file statement run inside another one (from
// a function called by an item) therefore has a context of its own without
// any allocation.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "kernel/src/area.h"
#include "kernel/src/dataio.h"
#include "kernel/src/devices.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/events.h"
#include "kernel/src/exec.h"
#include "kernel/src/files.h"
#include "kernel/src/heap.h"
#include "kernel/src/operands.h"
#include "kernel/src/pack.h"
#include "base/keywords.h"
#include "kernel/src/recovery.h"
#include "kernel/src/symbols.h"
#include "kernel/src/utype.h"
#include "kernel/src/values.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"
#include "outhnd/outfe.h"
#include "platform/fs.h"

namespace {

// ---- file numbers -----------------------------------------------------------------

// The slot of file number n: 0, 50 or 51.
int bound_slot(int32_t n, SysFile **out) {
  // File numbers run from 1 to 10, so n - 1 stays within 0..9. Code that indexes fno_map[n - 1]
  // directly, such as on_end_branch and on_end_stmt, relies on this check having passed first.
  if (n - 1 < 0 || n - 1 > 9) return E_FILE_NUMBER;
  const FnoEntry &e = fno_map[n - 1];
  // A number can still be bound to a slot whose file has been closed; both cases give the same
  // error.
  if (e.slot < 0 || !sysft[e.slot].file) return E_FILE_NOT_ASSIGNED;
  *out = &sysft[e.slot];
  return 0;
}

// The same for a function: errors raised.
SysFile *function_slot(int32_t n) {
  SysFile *s = nullptr;
  if (int e = bound_slot(n, &s)) raise_error(e);
  return s;
}

// Evaluates the next operand as an integer and hands back the token after it, from which the
// caller learns whether another operand follows.
int32_t item_int(int *delimiter) {
  RES r;
  *delimiter = xpxa_ref(&r);
  return res_to_int32(r);
}

// Loads a slot's position into a statement's file.
void io_load(IoFile *f, SysFile *s, int fno) {
  f->fd = s->file.get();
  f->buf = &s->buffer;
  // A work file takes its record length and count from the work_ fields; recl then only decides
  // whether the header size, 32, or 0 is passed to io_setup.
  if (s->flags & F_WORKF) {
    io_setup(f, IO_WORK, int32_t(s->work_recl), s->recl ? DATA_HEADER_SIZE : 0);
    f->maxrec = int32_t(s->work_maxrec);
  } else {
    io_setup(f, s->recl ? IO_DATA : IO_SERIAL, s->recl, 0);
    f->maxrec = s->maxrec;
  }
  f->rec = s->rec;
  f->wrd = s->wrd;
  f->created = s->created;
  f->trace = zd.trace;
  f->fno = fno;
}

// Undoes io_load after the items have moved the position. A work file's count goes to work_maxrec,
// leaving maxrec alone. The field created is not copied back, so a value raised for one statement
// ends with it.
void io_store(const IoFile *f, SysFile *s) {
  s->rec = f->rec;
  s->wrd = f->wrd;
  if (f->kind == IO_WORK) s->work_maxrec = uint32_t(f->maxrec);
  else s->maxrec = f->maxrec;
  if (f->trace > 3) std::fprintf(stderr, "rec = %ld, wrd = %ld\n", long(f->rec), long(f->wrd));
}

// ---- items ------------------------------------------------------------------------

int item_kind(int type) {
  // Everything but the three named types counts as real, so strings must be sorted out before the
  // call, as write_cell and read_cell do.
  switch (type) {
    case R_INTEGER: return ITEM_INTEGER;
    case R_DINTEGER: return ITEM_DINTEGER;
    case R_SHORT: return ITEM_SHORT;
    default: return ITEM_REAL;
  }
}

// Integers fill one memory word. Other numbers are copied out with memcpy because a DECNUM cannot
// be assumed to be aligned among the 32-bit words.
IoNumber cell_number(int type, int32_t cell) {
  IoNumber n{};
  n.type = item_kind(type);
  if (type == R_INTEGER || type == R_DINTEGER) n.i = int32_t(zd.memory[cell]);
  else std::memcpy(&n.d, &zd.memory[cell], sizeof n.d);
  return n;
}

// Reals and shorts go to a work file as integers, converted here. Other kinds of file get the
// number in the type it came with.
int write_number(IoFile *f, IoNumber n) {
  if (f->kind == IO_WORK && (n.type == ITEM_REAL || n.type == ITEM_SHORT)) {
    n.i = real_to_int(&n.d);
    n.type = ITEM_DINTEGER;
  }
  return io_write_number(f, &n);
}

// The word at a string's cell is its current length, so maxlen is not needed; the parameter is
// there because each_array_cell calls this function and read_cell through the same pointer type.
int write_cell(IoFile *f, int type, int32_t maxlen, int32_t cell) {
  (void)maxlen;
  if (type == R_STRING) return io_write_string(f, heap_chars(cell), int32_t(zd.memory[cell]));
  return write_number(f, cell_number(type, cell));
}

// Reads one item into a cell. A string's length word is set only after a successful read. A number
// may arrive as integer or real whatever was asked for, so it is brought to decimal first and
// store_cell converts it to the cell's own type.
int read_cell(IoFile *f, int type, int32_t maxlen, int32_t cell) {
  if (type == R_STRING) {
    IoString s{heap_chars(cell), maxlen, false, 0};
    int e = io_read_string(f, &s);
    if (!e) zd.memory[cell] = uint32_t(s.len);
    return e;
  }
  IoNumber n{};
  int e = io_read_number(f, item_kind(type), &n);
  if (e) return e;
  DECNUM d;
  if (n.type == ITEM_INTEGER || n.type == ITEM_DINTEGER) math_from_long(n.i, &d);
  else d = n.d;
  store_cell(type, cell, &d);
  return 0;
}

// Runs fn over the cells of a structure, member by member. The callback cannot stop
// for_each_element, so after an error it skips the remaining elements of that member, and the loop
// condition then ends the walk with the first error.
template <class F>
int each_struct_cell(const RES &r, F &&fn) {
  const ClassRecord *cls = cls_from_handle(r.v.u.cls);
  int err = 0;
  for (int32_t k = 0; k < cls->i_member_cnt && !err; ++k)
    for_each_element(r.v.u.data + cls->members[k].offset, [&](int type, int32_t maxlen, int32_t cell) {
      if (!err) err = fn(type, maxlen, cell);
    });
  return err;
}

// Elements lie w words apart: with w = 3 they start at data, data + 3, data + 6. The first error
// ends the loop, and elements handled before it stay transferred.
int each_array_cell(const RES &r, int (*fn)(IoFile *, int, int32_t, int32_t), IoFile *f) {
  int type = int(r.type & R_TYPE_MASK);
  int32_t w = elem_words(type, r.v.a.maxlen);
  for (int32_t i = 0; i < r.v.a.count; ++i)
    if (int e = fn(f, type, r.v.a.maxlen, r.v.a.data + i * w)) return e;
  return 0;
}

// The tests go from the widest shape to the plainest. The array and pointer flags must be examined
// before the comparisons with R_STRING and the like, because those compare the whole type word,
// flags included.
int print_item(IoFile *f, const RES &r) {
  if (is_instance_array(r)) {
    for (int32_t i = 0; i < r.v.a.count; ++i)
      if (int e = print_item(f, instance_element(r, i))) return e;
    return 0;
  }
  uint32_t t = r.type;
  if (t & R_ARRAY) {
    // A string array is refused before its first element, so nothing of it reaches the work file.
    if ((t & R_TYPE_MASK) == R_STRING && f->kind == IO_WORK) return E_WORKFILE_IO;
    return each_array_cell(r, write_cell, f);
  }
  // A reference to a variable is written with the variable's own type, unlike a computed value,
  // which goes out as a real below.
  if (t & R_POINTER) return write_cell(f, int(t & R_TYPE_MASK), 0, r.v.i);
  if (t == R_STRING || t == R_RSTRING) return io_write_string(f, str_chars(r), r.v.s.len);
  if (t == R_STRUCT) {
    if (f->kind == IO_WORK) return E_WORKFILE_IO;
    return each_struct_cell(r, [&](int type, int32_t maxlen, int32_t cell) { return write_cell(f, type, maxlen, cell); });
  }
  // An integer value such as 7 becomes the real 7 here; for a work file write_number turns it back
  // into an integer.
  IoNumber n{};
  n.type = ITEM_REAL;
  if (t == R_INTEGER || t == R_DINTEGER) math_from_long(r.v.i, &n.d);
  else if (t == R_REAL || t == R_SHORT) n.d = r.v.d;
  else ZD_BAD_CODE("PRINT #: item is not a value");
  return write_number(f, n);
}

int read_item(IoFile *f, RES &r) {
  if (is_instance_array(r)) {
    for (int32_t i = 0; i < r.v.a.count; ++i) {
      RES e = instance_element(r, i);
      if (int err = read_item(f, e)) return err;
    }
    return 0;
  }
  uint32_t t = r.type;
  int e;
  if (t & R_ARRAY) {
    if ((t & R_TYPE_MASK) == R_STRING && f->kind == IO_WORK) return E_WORKFILE_IO;
    e = each_array_cell(r, read_cell, f);
  } else if (t & R_POINTER) {
    e = read_cell(f, int(t & R_TYPE_MASK), 0, r.v.i);
  } else if (t == R_STRING || t == R_RSTRING) {
    // The target may be part of a string variable: bofs is where it starts in the variable's text
    // and maxlen is the room it has.
    IoString s{heap_chars(r.v.s.index) + r.v.s.bofs, r.v.s.maxlen, t == R_RSTRING, 0};
    e = io_read_string(f, &s);
    if (!e) {
      // An R_STRING target ends the variable after the text read; an R_RSTRING target only
      // lengthens it when its range reaches past the end. With bofs 4, maxlen 3 and two bytes
      // read, R_STRING gives length 6, while R_RSTRING turns length 5 into 7 and leaves length 10
      // alone.
      uint32_t &length = zd.memory[r.v.s.index];
      if (t == R_STRING) length = uint32_t(r.v.s.bofs + s.len);
      else if (int32_t(length) < r.v.s.bofs + r.v.s.maxlen) length = uint32_t(r.v.s.bofs + r.v.s.maxlen);
      r.v.s.len = t == R_STRING ? s.len : r.v.s.maxlen;
    }
  } else if (t == R_STRUCT) {
    if (f->kind == IO_WORK) return E_WORKFILE_IO;
    e = each_struct_cell(r, [&](int type, int32_t maxlen, int32_t cell) { return read_cell(f, type, maxlen, cell); });
  } else {
    ZD_BAD_CODE("READ #: item is not a reference");
  }
  if (!e) trace_var(&r);
  return e;
}

// Takes the ON END branch of file number n after error 59: 0, 49 when it
// cannot be taken, or 59 when the number has none.
int on_end_branch(int32_t n) {
  // The number must have passed bound_slot already. An end_token of 0 means that no branch is set.
  const FnoEntry &e = fno_map[n - 1];
  if (!e.end_token) return E_END_OF_FILE;
  return on_intr(e.end_token, e.end_target, e.end_segment, 0) ? E_ON_LINE_NOT_FOUND : 0;
}

// READ #, PRINT #, MAT READ #, MAT PRINT #.
int file_io_stmt(int token) {
  bool print = token == TK_PRINT_HASH || token == TK_MAT_PRINT_HASH;
  int d;
  int32_t n = item_int(&d);
  SysFile *s = nullptr;
  if (int e = bound_slot(n, &s)) return e;
  IoFile f;
  // From here the statement works on its own copy of the position, so an error return before
  // io_store leaves the slot where it was.
  io_load(&f, s, n);
  if (f.trace > 3) {
    std::fprintf(stderr, "file = %d, recl = %ld, maxrec = %ld, created = %ld\n", int(n), long(f.recl),
                 long(f.maxrec), long(f.created));
    std::fprintf(stderr, "rec = %ld, wrd = %ld\n", long(f.rec), long(f.wrd));
  }
  // Printing needs write access, and in FM_UPDATE mode also the lock. The test comes before any
  // positioning.
  if (print && (s->mode == FM_READONLY || (s->mode == FM_UPDATE && !(s->flags & SF_LOCKED)))) return E_CONFLICTING_MODE;
  if (d == SK_COMMA) {
    int64_t record = item_int(&d);
    bool has_word = d == SK_COMMA;
    int64_t word = has_word ? item_int(&d) : 0;
    if (f.kind == IO_SERIAL) {
      // A serial file's records are its 256-byte pieces.
      if (int e = slot_flush(s)) return e;
      // Pending bytes were flushed just above so that the size includes them. It is rounded up to
      // pieces: 600 bytes give (600 + 255) / 256 = 3. The larger count is put in f.created before
      // io_position sees the record number.
      int64_t size = fs::size(f.fd);
      if (size > 0 && (size + 255) / 256 > f.created) f.created = int32_t((size + 255) / 256 > INT32_MAX ? INT32_MAX : (size + 255) / 256);
    }
    if (int e = io_position(&f, record, has_word, word, !print)) return e;
  }
  // Data written by other processes is seen: an unlocked shared file is
  // read afresh.
  if (!print && s->mode == FM_UPDATE && !(s->flags & SF_LOCKED)) {
    // The flush must come first, since forgetting the buffer with bytes still pending would lose
    // them. If it fails, the buffer is kept.
    if (int e = slot_flush(s)) return e;
    buffer_forget(&s->buffer);
  }
  // Without a semicolon there is no item list: a READ # then only positions, while a PRINT # still
  // goes on to io_print_marks.
  bool items = d == SK_SEMI;
  // Records count from 0, so with maxrec 3 the last readable one is rec 2. The new position is
  // stored even though nothing is read. A work file reports a different error here and so never
  // takes the ON END branch at this point.
  if (!print && items && f.kind != IO_SERIAL && f.rec >= f.maxrec) {
    io_store(&f, s);
    int e = f.kind == IO_WORK ? E_END_OF_RECORD : E_END_OF_FILE;
    return e == E_END_OF_FILE ? on_end_branch(n) : e;
  }
  int err = 0;
  bool end = false, had = false;
  // Kept to tell afterwards whether any item moved the position, that is, whether a failed PRINT #
  // had already written something.
  const int32_t start_rec = f.rec, start_wrd = f.wrd;
  // Evaluating an item can raise an error that jumps out of the statement. This local recovery
  // point catches it, so that the position reached is still saved. The old point must be back in
  // zd.stmt_jmp before the error is passed on, or the jump would return to this finished block.
  RecoveryPoint local{"file item", 0};
  RecoveryPoint *saved = zd.stmt_jmp;
  zd.stmt_jmp = &local;
  bool raised = guarded(local, err, [&] {
    while (items) {
      // A PRINT # list may close with END, alone or after a comma. The word is taken here, before
      // an item is evaluated, and recorded for io_print_marks.
      if (Operands in("PRINT #: bad list"); print && in.take(SK_END)) {
        in.take(SK_EOL);
        end = true;
        break;
      }
      RES r;
      int dd = print ? variable_item(&r) : xpxa_ref(&r);
      member_array_to_array(&r);
      had = true;
      err = print ? print_item(&f, r) : read_item(&f, r);
      if (err || dd != SK_COMMA) break;
    }
  });
  zd.stmt_jmp = saved;
  // A PRINT # refused at its first item writes nothing, not even a mark.
  bool moved = f.rec != start_rec || f.wrd != start_wrd;
  // The position is stored before the marks are written, so whatever io_print_marks does to f's
  // rec and wrd does not reach the slot. Only a work file's record count is copied again
  // afterwards.
  io_save(&f);
  io_store(&f, s);
  if (print && (moved || !err)) {
    s->flags |= SF_HEADER_CHANGED;
    int e = io_print_marks(&f, end, had);
    if (f.kind == IO_WORK) {
      s->work_maxrec = uint32_t(f.maxrec);
      s->work_state = 1;
    }
    // An error from an item takes precedence over one from writing the marks.
    if (!err) err = e;
  }
  // A raised error goes on to the outer recovery point and takes no ON END branch, even when it is
  // 59; only an end of file returned by the item transfer does.
  if (raised) long_jump(zd.stmt_jmp, err);
  if (err == E_END_OF_FILE) return on_end_branch(n);
  return err;
}

// ---- names ------------------------------------------------------------------------

// Maps a string value and appends a suffix: 0 or an error.
int mapped_path(const RES &name, const char *suffix, char *path) {
  if (name.type != R_STRING && name.type != R_RSTRING) string_required(name.type, "file name is not a string");
  int e = map_fname(path, str_chars(name), name.v.s.len);
  if (e) return e;
  size_t len = std::strlen(path), slen = std::strlen(suffix);
  // Checked before copying, so the path with its suffix never exceeds FNAME_MAX characters; the
  // copy of slen + 1 bytes brings the closing zero along.
  if (len + slen > size_t(FNAME_MAX)) return E_BAD_FILE_NAME;
  std::memcpy(path + len, suffix, slen + 1);
  return 0;
}

// The type word of an option list (after ";"): its suffix, `fallback` when
// none is given.  Reads the list to the end of the statement.
const char *option_suffix(int d, const char *fallback) {
  // When d is already SK_EOL there is no list and nothing is read. Words that are not file types
  // are passed over, and if several types are given the last one wins.
  const char *suffix = fallback;
  Operands in("file options: bad word");
  while (d != SK_EOL) {
    uint16_t w = in.word();
    if (w == SK_EOL) break;
    const SecondaryKeywordRow *row = skeywd_lookup(w);
    if (row && row->cls == SC_FILETYPE) suffix = file_type_suffix(w);
  }
  return suffix;
}

// Skips an optional protect code: the delimiter after it.
int skip_protect(int d) {
  // The protect code is evaluated so that the operand is consumed, but its value is not used.
  if (d == SK_COMMA) {
    RES protect;
    d = xpxa_ref(&protect);
  }
  return d;
}

// CREATE, FCREATE: name, records [, record length] [; type word]
int create_stmt(int) {
  RES name;
  int d = xpxa_ref(&name);
  char path[FNAME_MAX + 8];
  // The name is mapped without a suffix for now, because the type word that decides the suffix
  // comes after the numbers.
  if (int e = map_fname(path, str_chars(name), name.v.s.len)) return e;
  if (d != SK_COMMA) ZD_BAD_CODE("CREATE: no record count");
  int32_t count = item_int(&d);
  if (count < 0) return E_PARAM_NOT_POSITIVE;
  if (count > DATA_FIELD_MAX) return E_FILE_TOO_BIG;
  // A count of 0 asks for a serial file, which has record length 0 and may not be given another.
  // Otherwise the length defaults to 256 and an odd one is rounded up: 255 becomes 256, and 999999
  // becomes 1000000, which is then too big.
  int32_t recl = count ? 256 : 0;
  if (d == SK_COMMA) {
    recl = item_int(&d);
    if (count == 0 || recl < 1) return E_PARAM_NOT_POSITIVE;
    if (recl & 1) ++recl;
    if (recl > DATA_FIELD_MAX) return E_FILE_TOO_BIG;
  }
  const char *suffix = option_suffix(d, ".DATA");
  size_t len = std::strlen(path), slen = std::strlen(suffix);
  if (len + slen > size_t(FNAME_MAX)) return E_BAD_FILE_NAME;
  std::memcpy(path + len, suffix, slen + 1);
  return create_data_file(path, recl, count);
}

// PURGE name [, protect]; XPURGE name [, protect] [; type word]
int purge_stmt(int token) {
  RES name;
  int d = skip_protect(xpxa_ref(&name));
  const char *suffix = token == TK_XPURGE ? option_suffix(d, ".DATA") : ".DATA";
  char path[FNAME_MAX + 8];
  if (int e = mapped_path(name, suffix, path)) return e;
  // Share bytes are examined before the removal, so a file that is open in a slot, here or in
  // another process, is refused as busy.
  if (file_in_use(path)) return E_BUSY_FILE;
  return purge_file(path);
}

// The name part of a file name (before the first ":" or ","), the rest its
// volume part.
size_t name_part(const char *s, size_t n) {
  // With neither separator present the result is n, the whole name; "ABC:X" gives 3.
  size_t i = 0;
  while (i < n && s[i] != ':' && s[i] != ',') ++i;
  return i;
}

// Copies a file to a new name without ever showing a partial file there:
// the bytes go to a temporary file in the destination's folder, which is
// synced and then moved in, failing with 54 when the name exists by then.
int copy_file(const char *from, const char *to) {
  fs::Fd src = fs::open(from, fs::READ | fs::REGULAR);
  if (!src) return errno_to_error(errno, E_PROTECTED_FILE);
  // This early test saves a useless copy. The NO_REPLACE commit below still decides, as the name
  // can appear while the bytes are being copied.
  if (access(to, F_OK) == 0) return E_DUPLICATE_FILE;
  fs::NewFile dst;
  if (dst.open(to, fs::NO_REPLACE) != 0) return errno_to_error(errno, E_NO_ACCESS);
  // Static to keep 64 KB off the stack, so two copies must not run at the same time in one
  // process.
  static char block[65536];
  int64_t at = 0;
  for (;;) {
    ssize_t got = fs::read_at(src.get(), block, sizeof block, at);
    if (got < 0) return errno_to_error(errno, E_MASS_STORAGE);
    if (got == 0) break;
    if (fs::write_all_at(dst.fd(), block, size_t(got), at) != 0) return errno_to_error(errno, E_MASS_STORAGE);
    // Advancing by what was really read makes short reads harmless.
    at += got;
  }
  if (dst.commit() != 0)
    return dst.failed_step() == fs::NewFile::STEP_RENAME && errno == EEXIST ? E_DUPLICATE_FILE : errno_to_error(errno, E_MASS_STORAGE);
  return 0;
}

// RENAME old TO new [, protect]
int rename_stmt(int) {
  RES oldname, newname;
  int d = xpxa_ref(&oldname);
  if (d != SK_TO) ZD_BAD_CODE("RENAME: no TO");
  skip_protect(xpxa_ref(&newname));
  const char *o = str_chars(oldname), *n = str_chars(newname);
  size_t olen = size_t(oldname.v.s.len), nlen = size_t(newname.v.s.len);
  // The new name may leave out a part, which is then taken from the old one. From "A:V", the new
  // name "B" gives "B:V", ":W" gives "A:W", and "B:W" is used as it stands. Blanks alone do not
  // count as a name.
  size_t op = name_part(o, olen), np = name_part(n, nlen);
  bool has_name = false;
  for (size_t i = 0; i < np; ++i)
    if (n[i] != ' ') has_name = true;
  bool has_volume = np < nlen;
  std::string built;
  if (!has_name && !has_volume) return E_BAD_FILE_NAME;
  if (has_name && !has_volume) built = std::string(n, nlen) + std::string(o + op, olen - op);
  else if (has_name) built = std::string(n, nlen);
  else built = std::string(o, op) + std::string(n, nlen);
  if (built.size() > 255) return E_BAD_FILE_NAME;
  char from[FNAME_MAX + 8], to[FNAME_MAX + 8];
  if (int e = mapped_path(oldname, ".DATA", from)) return e;
  if (int e = map_fname(to, built.data(), int32_t(built.size()))) return e;
  // The 5 is the length of ".DATA", appended just below.
  if (std::strlen(to) + 5 > size_t(FNAME_MAX)) return E_BAD_FILE_NAME;
  std::strcat(to, ".DATA");
  if (file_in_use(from)) return E_BUSY_FILE;
  // Renaming is a copy followed by a removal, which also works between file systems. An existing
  // destination is refused by copy_file.
  if (int e = copy_file(from, to)) return e;
  if (zd.trace > 3) std::fprintf(stderr, "unlink(%s)\n", from);
  if (fs::remove(from) != 0) {
    // errno is saved first because the trace output and the second removal can change it. Removing
    // the new copy undoes the rename, leaving the file under its old name.
    int err = errno;
    if (zd.trace > 3) std::fprintf(stderr, "unlink() failed, errno = %d\n", err);
    fs::remove(to);
    return errno_to_error(err, E_NO_ACCESS);
  }
  return 0;
}

// Sends listing bytes to the PRINTER IS device: CR and LF as their output
// controls, other bytes as text.
int copy_out_text(const char *p, size_t n) {
  // For "AB\r\nC" this sends the text AB, control 4, control 5 and the text C. Empty runs of text
  // are not sent.
  size_t i = 0;
  while (i < n) {
    size_t j = i;
    while (j < n && p[j] != '\r' && p[j] != '\n') ++j;
    if (j > i) {
      if (int e = out_text(p + i, int32_t(j - i), dev_printer_is, 2, 0, 0)) return e;
    }
    if (j < n) {
      if (int e = out_text("", 0, dev_printer_is, p[j] == '\r' ? 4 : 5, 0, 0)) return e;
      ++j;
    }
    i = j;
  }
  return 0;
}

// COPY without TO: the file listed on the PRINTER IS device.
int copy_to_printer(const char *path) {
  fs::Fd file = fs::open(path, fs::READ | fs::REGULAR);
  if (!file) return E_NO_FILE;
  char header[DATA_HEADER_SIZE];
  ssize_t got = fs::read_full_at(file.get(), header, sizeof header, 0);
  int32_t recl = 0, maxrec = 0, created = 0;
  static char piece[4097];
  // Only a file with a full header, at least two numbers in it and a record length above 0 is
  // listed by its string items. Anything else, a header with length 0 included, is listed as text
  // from byte 0.
  if (got == DATA_HEADER_SIZE && parse_data_header(header, DATA_HEADER_SIZE, &recl, &maxrec, &created) >= 2 && recl > 0) {
    int32_t rec = 0, wrd = 0;
    for (;;) {
      int k = read_data_string(file.get(), maxrec, recl, &rec, &wrd, piece, sizeof piece);
      // Error 59 is the normal end of the listing; other negative results are turned back into
      // error numbers. The piece buffer holds 4096 bytes and a closing zero, so a longer string
      // ends the listing with error 18.
      if (k == -59) return 0;
      if (k < 0) return -k;
      if (int e = copy_out_text(piece, size_t(k))) return e;
    }
  }
  // A text file: lines of at most 4096 bytes, each line end sent as CR LF
  // (a line that ends in its own CR gets the LF alone).
  int64_t at = 0;
  // Each pass handles the bytes up to the first LF and advances only past those, so the rest is
  // read again. "ab\ncd" takes one pass ending at 3 and one ending at 5; the next read gives 0 and
  // ends the loop.
  for (;;) {
    got = fs::read_at(file.get(), piece, 4096, at);
    if (got < 0) return E_MASS_STORAGE;
    if (got == 0) return 0;
    ssize_t len = 0;
    while (len < got && piece[len] != '\n') ++len;
    bool line_end = len < got;
    if (int e = copy_out_text(piece, size_t(len))) return e;
    at += len;
    if (line_end) {
      ++at;
      bool cr = len > 0 && piece[len - 1] == '\r';
      if (int e = copy_out_text(cr ? "\n" : "\r\n", cr ? 1 : 2)) return e;
    }
  }
}

// COPY source TO destination [, protect]; COPY source [, protect]
int copy_stmt(int) {
  RES src;
  int d = xpxa_ref(&src);
  char from[FNAME_MAX + 8];
  if (int e = mapped_path(src, ".DATA", from)) return e;
  if (d != SK_TO) {
    skip_protect(d);
    return copy_to_printer(from);
  }
  RES dst;
  skip_protect(xpxa_ref(&dst));
  char to[FNAME_MAX + 8];
  if (int e = mapped_path(dst, ".DATA", to)) return e;
  return copy_file(from, to);
}

// ---- the ASSIGN family --------------------------------------------------------------

// The file number of a "#n" item: its operation binds the number to a slot.
int32_t hash_number(const RES &r) {
  // Evaluating "#n" has already replaced the number by its slot, so the map is searched backwards:
  // if number 3 is bound to slot 7, the item holds 7 and 3 is returned. No match gives 0, which is
  // no valid file number.
  if (r.type == R_INTEGER && r.id == SK_FILENUM) {
    for (int i = 0; i < FNO_COUNT; ++i)
      if (fno_map[i].slot == r.v.i) return i + 1;
    return 0;
  }
  return res_to_int32(r);
}

// ASSIGN # n TO name ...; XASSIGN # n TO name ...; ASSIGN # n TO *
int assign_no_stmt(int) {
  RES fno;
  xpxa_ref(&fno);
  int32_t n = res_to_int32(fno);
  // The star must be tested before a name is evaluated, since it is a word and not an operand
  // value.
  if (Operands("ASSIGN #: bad operands").take(WORD_STAR)) return close_fno(n);
  RES name;
  int d = xpxa_ref(&name);
  RES number{};
  number.type = R_INTEGER;
  number.v.i = n;
  return xopen(&name, &number, d);
}

// ASSIGN name TO # n ...; ASSIGN * TO # n
int assign_to_stmt(int) {
  Operands in("ASSIGN: bad operands");
  if (in.take(WORD_STAR)) {
    in.skip(1);  // TO
    RES fno;
    xpxa_ref(&fno);
    return close_fno(hash_number(fno));
  }
  RES name, fno;
  xpxa_ref(&name);
  int d = xpxa_ref(&fno);
  RES number{};
  number.type = R_INTEGER;
  number.v.i = hash_number(fno);
  return xopen(&name, &number, d);
}

// ---- LOCK, UNLOCK, RESET, ON END, OFF END --------------------------------------------

void store_flag(const RES &target, int32_t value) {
  if (!(target.type & R_POINTER)) ZD_BAD_CODE("LOCK #: not a variable");
  DECNUM d;
  // Going through a decimal lets store_cell convert the flag to whatever numeric type the variable
  // has.
  math_from_long(value, &d);
  store_cell(int(target.type & R_TYPE_MASK), target.v.i, &d);
}

// With a variable given, its value on entry says whether to wait (non-zero waits), and the result
// then replaces it: 0 for locked, 1 for any failure. The statement itself then succeeds, even for
// an unassigned number, which is why the error of bound_slot is held back until the variable has
// been read.
int lock_stmt(int) {
  int d;
  int32_t n = item_int(&d);
  SysFile *s = nullptr;
  int e = bound_slot(n, &s);
  RES var{};
  bool has_var = d == SK_COMMA;
  int wait = 0;
  if (has_var) {
    xpxa_ref(&var);
    // The test works on a copy, so var stays the reference that store_flag needs.
    RES v = var;
    wait = is_not_zero(&v) ? 1 : 0;
  }
  if (!e) e = lock_slot(s, wait);
  if (has_var) {
    store_flag(var, e ? 1 : 0);
    return 0;
  }
  return e;
}

int unlock_stmt(int) {
  int d;
  SysFile *s = nullptr;
  if (int e = bound_slot(item_int(&d), &s)) return e;
  return unlock_slot(s);
}

int reset_stmt(int) {
  int d;
  SysFile *s = nullptr;
  if (int e = bound_slot(item_int(&d), &s)) return e;
  // The same condition as for PRINT #, because a reset changes the file's record count.
  if (s->mode == FM_READONLY || (s->mode == FM_UPDATE && !(s->flags & SF_LOCKED))) return E_CONFLICTING_MODE;
  s->flags |= SF_HEADER_CHANGED;
  // The file is emptied by its count alone; no data bytes are erased here. The changed flag makes
  // write_header record the new count later.
  s->rec = s->wrd = s->maxrec = 0;
  if (s->flags & F_WORKF) {
    s->work_maxrec = 0;
    // State 0 makes REC return 0 and TYP return 3 until a PRINT # sets it to 1.
    s->work_state = 0;
  }
  return 0;
}

int on_end_stmt(int) {
  int d;
  int32_t n = item_int(&d);
  SysFile *s = nullptr;
  if (int e = bound_slot(n, &s)) return e;
  if (d != SK_ONEV_GOTO && d != SK_ONEV_GOSUB && d != SK_ONEV_CALL)
    ZD_BAD_CODE("ON END #: no branch");
  FnoEntry &e = fno_map[n - 1];
  e.end_token = uint16_t(d);
  // CALL names a subprogram, GOTO and GOSUB a line, so the operand is looked up in a different
  // kind of slot. The segment is kept with it because the target belongs to the program segment
  // running now, which need not be current when the branch is taken.
  e.end_target = Operands("ON END #: bad target").symbol(d == SK_ONEV_CALL ? Slot::SUB : Slot::LREF);
  e.end_segment = zd.cur_segment;
  return 0;
}

int off_end_stmt(int) {
  int d;
  int32_t n = item_int(&d);
  SysFile *s = nullptr;
  if (int e = bound_slot(n, &s)) return e;
  // Clearing the token is enough, as on_end_branch looks at the target only when the token is set.
  fno_map[n - 1].end_token = 0;
  return 0;
}

// ---- functions ----------------------------------------------------------------------

void int_result(RES *res, int32_t v) {
  res->type = R_INTEGER;
  // A left-over SK_FILENUM in id would make hash_number take this integer for a slot.
  res->id = 0;
  res->v.i = v;
}

bool is_work(const SysFile *s) { return s->flags & F_WORKF; }

// Records are numbered from 1 for the program, so rec 0 gives 1. A negative number gives 0, but
// its file must still be assigned.
int fn_rec(int, RES *res) {
  int32_t n = get_int();
  SysFile *s = function_slot(n < 0 ? -n : n);
  if (n < 0) int_result(res, 0);
  else if (is_work(s) && s->work_state == 0) int_result(res, 0);
  else int_result(res, s->rec + 1);
  return 0;
}

// A data file's position is counted in 16-bit words from 1: byte offset 6 gives 6 / 2 + 1 = 4.
// Serial files have no such position and raise an error.
int fn_wrd(int, RES *res) {
  int32_t n = get_int();
  if (n < 0) raise_error(E_FILE_NUMBER);
  SysFile *s = function_slot(n);
  if (is_work(s)) int_result(res, s->wrd + 1);
  else if (!s->recl) raise_error(E_NORIX_FILE);
  else int_result(res, s->wrd / 2 + 1);
  return 0;
}

// A negative number asks for the record length instead of the file's size: a 256-byte data record
// gives 128 words, and a serial file gives 1.
int fn_size(int, RES *res) {
  int32_t n = get_int();
  SysFile *s = function_slot(n < 0 ? -n : n);
  if (n < 0) {
    if (is_work(s)) int_result(res, int32_t(s->work_recl / 4));
    else int_result(res, s->recl ? s->recl / 2 : 1);
  } else if (is_work(s)) {
    int_result(res, s->work_state == -1 ? -1 : int32_t(s->work_maxrec));
  } else if (s->recl) {
    int_result(res, s->created > s->maxrec ? s->created : s->maxrec);
  } else {
    // The size of a serial file is its length in bytes, so pending bytes are written first to be
    // counted. The result is capped at INT32_MAX.
    if (slot_flush(s) != 0) raise_error(E_MASS_STORAGE);
    int64_t size = fs::size(s->file.get());
    if (size < 0) raise_error(E_MASS_STORAGE);
    int_result(res, size > INT32_MAX ? INT32_MAX : int32_t(size));
  }
  return 0;
}

// Counts only the records in use: a file created with 100 records of which 3 are used gives 3
// here, but 100 from SIZE.
int fn_numrec(int, RES *res) {
  int32_t n = get_int();
  if (n < 0) raise_error(E_FILE_NUMBER);
  SysFile *s = function_slot(n);
  if (is_work(s)) int_result(res, s->work_state == -1 ? -1 : int32_t(s->work_maxrec));
  else if (!s->recl) raise_error(E_BAD_FILE_TYPE);
  else int_result(res, s->maxrec);
  return 0;
}

int fn_fname(int, RES *res) {
  int32_t n = get_int();
  if (n < 0) raise_error(E_FILE_NUMBER);
  SysFile *s = function_slot(n);
  string_result(res, s->name, int32_t(std::strlen(s->name)));
  return 0;
}

int fn_typ(int, RES *res) {
  int32_t n = get_int();
  SysFile *s = function_slot(n < 0 ? -n : n);
  if (is_work(s)) {
    // 3 is returned when nothing has been written yet or the position is at the end, otherwise 0.
    int_result(res, (s->work_state != 1 || s->rec == int32_t(s->work_maxrec)) ? 3 : 0);
    return 0;
  }
  IoFile f;
  io_load(&f, s, n < 0 ? -n : n);
  if (s->mode == FM_UPDATE && !(s->flags & SF_LOCKED)) {
    // f points at this same buffer, so forgetting it also affects the io_typ call below. After a
    // failed flush the buffer is kept with its pending bytes.
    if (slot_flush(s) == 0) buffer_forget(&s->buffer);
  }
  int result = 0;
  if (int e = io_typ(&f, n > 0, &result)) raise_error(e);
  // A positive number lets the slot follow any move io_typ made in a data file; a negative one
  // leaves the position alone.
  if (n > 0 && f.kind == IO_DATA) {
    s->rec = f.rec;
    s->wrd = f.wrd;
  }
  int_result(res, result);
  return 0;
}

int fn_slen(int, RES *res) {
  int32_t n = get_int();
  SysFile *s = function_slot(n < 0 ? -n : n);
  // Work files and serial files give -1. The position in f is not stored back, so asking does not
  // move the file.
  int result = -1;
  if (!is_work(s) && s->recl) {
    IoFile f;
    io_load(&f, s, n < 0 ? -n : n);
    if (int e = io_slen(&f, &result)) raise_error(e);
  }
  int_result(res, result);
  return 0;
}

// Handlers bound to two tokens differ in whether they look at the token: PURGE and XPURGE part
// ways on it, while CREATE and FCREATE, like ASSIGN # and XASSIGN #, run identical code.
const KwExecBind statement_ops[] = {
    {TK_READ_HASH, file_io_stmt},   {TK_PRINT_HASH, file_io_stmt},  {TK_CREATE, create_stmt},
    {TK_FCREATE, create_stmt},      {TK_PURGE, purge_stmt},         {TK_XPURGE, purge_stmt},
    {TK_RENAME, rename_stmt},       {TK_COPY, copy_stmt},           {TK_ASSIGN_HASH, assign_no_stmt},
    {TK_XASSIGN_HASH, assign_no_stmt}, {TK_ASSIGN, assign_to_stmt}, {TK_LOCK_HASH, lock_stmt},
    {TK_UNLOCK_HASH, unlock_stmt},  {TK_RESET_HASH, reset_stmt},    {TK_ON_END_HASH, on_end_stmt},
    {TK_OFF_END_HASH, off_end_stmt},
};

// These handlers fetch the file number themselves with get_int and return 0; their failures are
// raised as errors instead.
const SkwExecBind function_ops[] = {
    {SK_REC, fn_rec},       {SK_WRD, fn_wrd},   {SK_SIZE, fn_size}, {SK_NUMREC, fn_numrec},
    {SK_FNAMES, fn_fname},  {SK_TYP, fn_typ},   {SK_SLEN, fn_slen},
};

}  // namespace

// The handlers and both tables are local to this unit, so this call is what makes the statements
// and functions reachable.
void install_filestmt(AreaInstaller &a) {
  a.statements(statement_ops);
  a.operations(function_ops);
}
