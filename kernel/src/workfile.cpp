// Work files: WORKFILE IS #, WFLEN, FIND ALL, FIND, SORT BY and QFIND.
//
// A work file is an open data file that holds lists of record numbers: each
// work record has one 32-bit record number (little-endian) per thread, a
// data set of the current base, so that one work record names one
// combination of linked records.  WORKFILE IS # binds a file to the base and
// a chain of sets; FIND fills it by reading the first set and following the
// linkage (paths, masters or LINK variables), keeping the combinations for
// which a condition holds; QFIND fills it from an index or search item;
// SORT BY reorders it by bound variables.  Programs read the record numbers
// back with READ # and fetch records with DBGET mode 4.
//
// When the server offers scans (capability 0x10) the records are fetched in
// blocks reduced to the fields the statement needs; otherwise one request
// per record.  Both give the same work records.
//
// Every buffer a statement needs is allocated once when it starts; the
// loops over the records allocate nothing.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "client/api/tdbint.h"
#include "client/api/zanddb32.h"
#include "kernel/src/area.h"
#include "kernel/src/ctlnum.h"
#include "kernel/src/dataio.h"
#include "kernel/src/dbstmt.h"
#include "base/errnum.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/files.h"
#include "kernel/src/guard.h"
#include "kernel/src/heap.h"
#include "kernel/src/hooks.h"
#include "base/keywords.h"
#include "kernel/src/operands.h"
#include "kernel/src/values.h"
#include "kernel/src/zd.h"

namespace {

constexpr int WF_ENTRIES = 10;
constexpr int WF_THREADS = 10;
constexpr int SORT_ITEMS = 10;
constexpr int32_t kScanArea = 32744;   // result area of a scan request
constexpr int32_t kScanBlock = 32732;  // its room for records (area less the three words)
constexpr int32_t kPatternMax = 4096;  // QFIND keys and patterns
constexpr int kWords = TDB_STATUS_WORDS;

// Request conditions.
constexpr int32_t C_END_OF_FILE = 11;
constexpr int32_t C_END_OF_CHAIN = 15;
constexpr int32_t C_NO_ENTRY = 17;
constexpr int32_t C_BROKEN_CHAIN = 18;

// One thread of a work file: its set and how it links to the thread before.
struct Thread {
  int32_t set = 0;      // from 1
  bool master = false;  // a master or automatic master set
  int32_t path = 1;     // the path ordinal; 0 for a LINK linkage
  // Detail threads: the search item (0-based) that DBFIND mode 1 takes.
  int32_t find_item = -1;
  // The key: its item (type and size), where it lies in the previous
  // thread's record (byte offset, item position in that set).
  int32_t key_item = -1;
  int32_t key_offset = 0;
  int32_t key_pos = -1;
  // LINK: the variable that holds the key.
  bool link = false;
  RES link_var{};
};

struct WorkFile {
  int base = -1;  // the open base; -1 when the entry is free
  int slot = -1;
  int threads = 0;
  Thread t[WF_THREADS];
};

WorkFile wf_tab[WF_ENTRIES];
int wf_current = 0;  // index + 1 of the current entry, 0 none

// ---- helpers -----------------------------------------------------------------------

const DbRoot &schema_of(const WorkFile &w) { return *db_schema(w.base); }
const SetEntry &set_of(const WorkFile &w, int32_t set) { return schema_of(w).sets[size_t(set - 1)]; }
const ItemEntry &item_of(const WorkFile &w, int32_t item) { return schema_of(w).items[size_t(item)]; }

inline void put32(char *p, int32_t v) { std::memcpy(p, &v, 4); }
inline int32_t get32(const char *p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// "db status" on standard error and error 247.
[[noreturn]] void db_failure(const int32_t *st) {
  std::fprintf(stderr, "db status [%d] = %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld\n", int(zd.line_no), long(st[0]),
               long(st[1]), long(st[2]), long(st[3]), long(st[4]), long(st[5]), long(st[6]), long(st[7]),
               long(st[8]), long(st[9]));
  raise_error(E_DB_ACCESS);
}

// A failed library call of the scans: its name and the last error on
// standard error, error 247.
[[noreturn]] void scan_failure(const char *call) {
  std::fprintf(stderr, "%s [%d] = %ld %ld\n", call, int(zd.line_no), long(tdb__last_error.cls),
               long(tdb__last_error.sub));
  raise_error(E_DB_ACCESS);
}

// A scan reply whose records do not match what was asked for: error 247.
[[noreturn]] void bad_reply() {
  std::fprintf(stderr, "scan reply [%d]: the records do not match the request\n", int(zd.line_no));
  raise_error(E_DB_ACCESS);
}

// Whether the base's server offers scans.
bool scans_offered(int32_t dbid) {
  int32_t c = tdb_capabilities(dbid, 5);
  if (c < 0) scan_failure("tdb_capabilities");
  return c == 1;
}

// The slot of file number n: errors 50 and 51 raised.
SysFile &bound_file(int32_t n, int *slot) {
  if (n < 1 || n > FNO_COUNT) raise_error(E_FILE_NUMBER);
  int s = fno_map[n - 1].slot;
  if (s < 0 || !sysft[s].file) raise_error(E_FILE_NOT_ASSIGNED);
  if (slot) *slot = s;
  return sysft[s];
}

// The current work file: 235 without one.
WorkFile &current_wf() {
  if (!wf_current) raise_error(E_NO_WORKFILE);
  WorkFile &w = wf_tab[wf_current - 1];
  ZD_ASSERT(w.base >= 0 && w.slot >= 0);
  return w;
}

int32_t header_of(const SysFile &f) { return f.recl ? DATA_HEADER_SIZE : 0; }

void rewind(SysFile &f) {
  f.rec = 0;
  f.wrd = 0;
}

[[noreturn]] void out_of_memory() { raise_error(E_MEMORY); }

template <class T>
void allocate(std::vector<T> &v, size_t n) {
  try {
    v.assign(n, T());
  } catch (const std::bad_alloc &) {
    out_of_memory();
  }
}

// ---- the work records of a file ----------------------------------------------------

// Reads and writes work records of the slot through its buffer; a short
// read or write is error 239.
struct WorkIo {
  SysFile &f;
  int32_t recl;
  int32_t header;
  int64_t at(int32_t r) const { return header + int64_t(r) * recl; }
  void write(int32_t r, const void *bytes, int32_t n = 0) {
    if (buffer_write(f.file.get(), &f.buffer, bytes, n ? n : recl, at(r)) != 0) raise_error(E_WORKFILE_FULL);
  }
  void read(int32_t r, void *bytes, int32_t count) {
    int error = 0;
    int64_t want = int64_t(count) * recl;
    if (buffer_read(f.file.get(), &f.buffer, bytes, want, at(r), &error) != want) raise_error(E_WORKFILE_FULL);
  }
  void flush() {
    if (buffer_flush(f.file.get(), &f.buffer) != 0) raise_error(E_WORKFILE_FULL);
  }
};

// ---- key comparison ------------------------------------------------------------------

template <class T>
int compare_float(const char *a, const char *b) {
  T x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  if (!(x >= y)) return -1;
  return x > y ? 1 : 0;
}

template <class T>
int compare_int(const char *a, const char *b) {
  T x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return x < y ? -1 : x > y ? 1 : 0;
}

// -1, 0 or 1 as a is below, equal to or above b, over `size` bytes of an
// item of type `type`.
int do_compare(int32_t type, int32_t size, const char *a, const char *b) {
  switch (type) {
    case 'B': {
      int c = std::memcmp(a, b, size_t(size));
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    case 'D': ZD_ASSERT(size == sizeof(int32_t)); return compare_int<int32_t>(a, b);
    case 'I': ZD_ASSERT(size == sizeof(int16_t)); return compare_int<int16_t>(a, b);
    case 'L': ZD_ASSERT(size == sizeof(double)); return compare_float<double>(a, b);
    case 'S': ZD_ASSERT(size == sizeof(float)); return compare_float<float>(a, b);
    case 'X': {
      int c = str_collate(a, size, b, size);
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    default: ZD_FAIL("do_compare: illegal item type");
  }
}

bool numeric_type(int32_t type) { return type == 'D' || type == 'I' || type == 'L' || type == 'S'; }

// ---- scan contexts -------------------------------------------------------------------

// The elements of a set selected for a scan (one byte per element of the
// record, items in record order), narrowed to the bytes of the bitmap that
// hold selected bits.
struct Selection {
  std::vector<uint8_t> selected;   // per element: 1 selected
  std::vector<int32_t> el_offset;  // per element: its offset in the whole record
  std::vector<int32_t> el_size;
  std::vector<int32_t> sel_offset;  // per element: its offset in the selected record
  int32_t size = 0;                 // the selected record's size

  void init(const DbRoot &s, const SetEntry &se) {
    int32_t n = 0;
    for (int32_t item : se.items) n += s.items[size_t(item)].count;
    allocate(selected, size_t(n));
    allocate(el_offset, size_t(n));
    allocate(el_size, size_t(n));
    allocate(sel_offset, size_t(n));
    int32_t el = 0, off = 0;
    for (int32_t item : se.items) {
      const ItemEntry &it = s.items[size_t(item)];
      for (int32_t k = 0; k < it.count; ++k, ++el) {
        el_offset[size_t(el)] = off;
        el_size[size_t(el)] = it.size;
        off += it.size;
      }
    }
  }
  // The first element of item position `pos` of the set.
  static int32_t first_element(const DbRoot &s, const SetEntry &se, int32_t pos) {
    int32_t el = 0;
    for (int32_t i = 0; i < pos; ++i) el += s.items[size_t(se.items[size_t(i)])].count;
    return el;
  }
  void select_item(const DbRoot &s, const SetEntry &se, int32_t pos) {
    int32_t el = first_element(s, se, pos);
    for (int32_t k = 0; k < s.items[size_t(se.items[size_t(pos)])].count; ++k) selected[size_t(el + k)] = 1;
  }
  // Sizes and offsets within the selected record.
  void finish() {
    size = 0;
    for (size_t el = 0; el < selected.size(); ++el) {
      sel_offset[el] = size;
      if (selected[el]) size += el_size[el];
    }
  }
};

// An open scan context, closed when the owner goes.
struct Scan {
  ScanContext *ctx = nullptr;
  Scan() = default;
  Scan(const Scan &) = delete;
  Scan &operator=(const Scan &) = delete;
  ~Scan() {
    if (ctx) tdb_scan_del_context(ctx);
  }
  void open(int32_t dbid, int32_t set, const Selection &sel) {
    int32_t first = -1, last = -1;
    for (size_t el = 0; el < sel.selected.size(); ++el)
      if (sel.selected[el]) {
        if (first < 0) first = int32_t(el);
        last = int32_t(el);
      }
    int32_t offs = 0, cnt = 0;
    unsigned char bitmap[4096 / 8 + 8] = {};
    std::vector<unsigned char> big;
    unsigned char *bits = bitmap;
    if (first >= 0) {
      offs = first / 8 * 8;
      cnt = last + 1 - offs;
      if (size_t(cnt + 7) / 8 > sizeof bitmap) {
        allocate(big, size_t(cnt + 7) / 8);
        bits = big.data();
      }
      for (int32_t i = 0; i < cnt; ++i)
        if (sel.selected[size_t(offs + i)]) bits[i / 8] = uint8_t(bits[i / 8] | (1u << (i % 8)));
    }
    ctx = tdb_scan_new_context(dbid, 1, set, offs, cnt, first >= 0 ? bits : nullptr);
    if (!ctx) scan_failure("tdb_scan_new_context");
  }
};

// ---- the state of one filling statement ---------------------------------------------

struct Fill {
  WorkFile &w;
  SysFile &f;
  WorkIo io;
  int e;
  int32_t dbid;
  const uint16_t *cond = nullptr;  // the condition's item, null: none
  int cond_level = 1;
  int32_t count = 0;               // work records written
  int32_t wr[WF_THREADS] = {};     // the work record being built
  std::vector<char> keys;          // per level: the key for that thread
  int32_t key_room = 0;
  const char *key_src = nullptr;   // the next thread's key in the record just read
  int32_t reclen_max = 0;

  Fill(WorkFile &wf, SysFile &file)
      : w(wf), f(file), io{file, int32_t(file.work_recl), header_of(file)}, e(wf.base), dbid(db_dbid(wf.base)) {
    const DbRoot &s = schema_of(w);
    for (int i = 0; i < w.threads; ++i) {
      const Thread &t = w.t[i];
      if (t.key_item >= 0) key_room = std::max(key_room, s.items[size_t(t.key_item)].size);
    }
    allocate(keys, size_t(key_room + 8) * WF_THREADS);
    // The condition level: the last thread with an active use list.
    for (int i = 0; i < w.threads; ++i)
      if (db_listed(e, w.t[i].set)) cond_level = i + 1;
  }

  bool condition() {
    SaveRestore<uint16_t *> at(zd.line, const_cast<uint16_t *>(cond));
    RES r;
    xpxa_ref(&r);
    if (ctl::is_string(r)) number_required(r.type, "FIND condition");
    return is_not_zero(&r);
  }

  // The key of thread `level` into its buffer: from the LINK variable or
  // from key_src.
  const char *key_for(int level) {
    const Thread &t = w.t[level];
    char *k = keys.data() + size_t(level) * size_t(key_room + 8);
    const ItemEntry &it = item_of(w, t.key_item);
    if (t.link) {
      const RES &v = t.link_var;
      if (ctl::is_string(v)) {
        int32_t len = int32_t(zd.memory[v.v.s.index]);
        if (len > it.size) len = it.size;
        if (len < 0) len = 0;
        std::memcpy(k, heap_chars(v.v.s.index), size_t(len));
        std::memset(k + len, it.type == 'B' ? 0 : ' ', size_t(it.size - len));
      } else if (db_item_value(e, t.key_item, v, k) != 0) {
        raise_error(E_SYNTHETIC_LINKAGE);
      }
    } else {
      ZD_ASSERT(key_src != nullptr);
      std::memcpy(k, key_src, size_t(it.size));
    }
    return k;
  }

  void append() {
    io.write(count, wr);
    ++count;
  }

  // Follows the linkage from thread `level` on (the records of the threads
  // before it are in wr and in their variables).
  void map_sets(int level) {
    if (zd.break_flag) return;
    if (cond && level == cond_level && !condition()) return;
    if (level == w.threads) {
      append();
      return;
    }
    const Thread &t = w.t[level];
    const SetEntry &se = set_of(w, t.set);
    const char *key = key_for(level);
    int32_t st[kWords];
    int32_t setno = t.set;
    char *area = db_area();
    const Thread *next = level + 1 < w.threads ? &w.t[level + 1] : nullptr;
    if (!t.master) {
      int32_t item = t.find_item + 1;
      if (tdb_find(dbid, &setno, 1, st, &item, key) != 0 || st[0] != 0) {
        if (st[0] == C_NO_ENTRY) return;
        db_failure(st);
      }
      for (;;) {
        if (zd.break_flag) return;
        tdbn_get(dbid, &setno, 5, st, "@", area, se.reclen, nullptr);
        if (st[0] == C_END_OF_CHAIN || st[0] == C_BROKEN_CHAIN) return;
        if (st[0] != 0) db_failure(st);
        wr[level] = st[3];
        db_unpack_record(e, t.set);
        key_src = next ? area + next->key_offset : nullptr;
        map_sets(level + 1);
      }
    }
    tdbn_get(dbid, &setno, 7, st, "@", area, se.reclen, key);
    if (st[0] == C_NO_ENTRY) return;
    if (st[0] != 0) db_failure(st);
    wr[level] = st[3];
    db_unpack_record(e, t.set);
    key_src = next ? area + next->key_offset : nullptr;
    map_sets(level + 1);
  }

  // A record of the first set just read into the answer area.
  void first_record(int32_t recno) {
    wr[0] = recno;
    db_unpack_record(e, w.t[0].set);
    key_src = w.threads > 1 ? db_area() + w.t[1].key_offset : nullptr;
    map_sets(1);
  }
};

// The elements of the first set that a filling scan selects: every bound
// element, and the linkage item of the second thread.
void fill_selection(const WorkFile &w, int e, Selection &sel) {
  const DbRoot &s = schema_of(w);
  const SetEntry &se = set_of(w, w.t[0].set);
  sel.init(s, se);
  for (int32_t pos = 0; pos < int32_t(se.items.size()); ++pos)
    if (db_item_bound(e, w.t[0].set, pos)) sel.select_item(s, se, pos);
  if (w.threads > 1 && !w.t[1].link) sel.select_item(s, se, w.t[1].key_pos);
  sel.finish();
}

// Fills an empty work file from the first set (the records of the
// following threads through the linkage).
void scan_seq(WorkFile &w, SysFile &f, const uint16_t *cond) {
  ZD_ASSERT(f.work_recl == uint32_t(w.threads) * sizeof(int32_t));
  rewind(f);
  f.work_maxrec = 0;
  f.work_state = -1;
  Fill fill(w, f);
  fill.cond = cond;
  const Thread &first = w.t[0];
  const SetEntry &se = set_of(w, first.set);
  bool scans = scans_offered(fill.dbid);
  Selection sel;
  if (scans) {
    fill_selection(w, fill.e, sel);
    // A selected record that no area can hold: the path without scans.
    if (12 + 4 + sel.size > kScanArea) scans = false;
  }
  int32_t st[kWords];
  int32_t setno = first.set;
  if (scans) {
    std::vector<char> area_store;
    allocate(area_store, size_t(kScanArea) + 8);
    char *area = area_store.data();
    Scan scan;
    scan.open(fill.dbid, first.set, sel);
    int32_t key_at = 0;
    if (w.threads > 1 && !w.t[1].link)
      key_at = sel.sel_offset[size_t(Selection::first_element(schema_of(w), se, w.t[1].key_pos))];
    put32(area, 0);
    do {
      if (zd.break_flag) break;
      if (tdb_scan_seq(scan.ctx, uint32_t(kScanArea), area) != 0) scan_failure("scan_seq");
      int32_t n = get32(area + 4);
      const char *p = area + 12;
      const char *end = p + get32(area + 8);
      if (n < 0 || get32(area + 8) < 0 || get32(area + 8) > kScanBlock) bad_reply();
      for (int32_t i = 0; i < n && !zd.break_flag; ++i) {
        if (end - p < 4 + sel.size || get32(p) <= 0) bad_reply();
        int32_t recno = get32(p);
        const char *data = p + 4;
        p = data + sel.size;
        fill.wr[0] = recno;
        db_unpack_selected(fill.e, first.set, sel.selected.data(), data);
        fill.key_src = data + key_at;
        fill.map_sets(1);
      }
      if (!zd.break_flag && p != end) bad_reply();
    } while (get32(area) != 0);
  } else {
    tdb_close(fill.dbid, &setno, 3, st);
    for (;;) {
      if (zd.break_flag) break;
      tdbn_get(fill.dbid, &setno, 2, st, "@", db_area(), se.reclen, nullptr);
      if (st[0] == C_END_OF_FILE) break;
      if (st[0] != 0) db_failure(st);
      fill.first_record(st[3]);
    }
  }
  fill.io.flush();
  f.work_maxrec = uint32_t(fill.count);
  if (!zd.break_flag) f.work_state = 1;
}

// The threads with an active use list, each with its selection of bound
// elements (for scans).
struct Listed {
  int n = 0;
  int thread[WF_THREADS];
};

Listed listed_threads(const WorkFile &w) {
  Listed l;
  for (int i = 0; i < w.threads; ++i)
    if (db_listed(w.base, w.t[i].set)) l.thread[l.n++] = i;
  return l;
}

// Fetches the records of `n` work records (wrs, recl bytes each) by
// number with the contexts of the listed threads; for each work record
// calls each(work record index, data of each context or null when a record
// is gone).
struct BlockFetch {
  int nctx = 0;
  ScanContext *ctx[WF_THREADS] = {};
  int thread[WF_THREADS] = {};
  int32_t size[WF_THREADS] = {};
  int32_t block = 0;
  std::vector<char> area_store;
  char *area = nullptr;

  void init() {
    int32_t per = 0;
    for (int i = 0; i < nctx; ++i) per += 4 + size[i];
    block = per ? kScanBlock / per : 0;
    if (block > 0) {
      allocate(area_store, size_t(kScanArea) + 8);
      area = area_store.data();
    }
  }
  template <class F>
  void fetch(const int32_t *wrs, int32_t threads, int32_t n, F &&each) {
    for (int32_t r = 0; r < n; ++r)
      for (int c = 0; c < nctx; ++c) put32(area + 4 * (size_t(r) * size_t(nctx) + size_t(c)), wrs[r * threads + thread[c]]);
    if (tdb_scan_rec(nctx, ctx, n * nctx, uint32_t(kScanArea), area) != 0) scan_failure("tdb_scan_rec");
    if (get32(area + 4) != n * nctx || get32(area + 8) < 0 || get32(area + 8) > kScanBlock) bad_reply();
    const char *p = area + 12;
    const char *end = p + get32(area + 8);
    const char *data[WF_THREADS];
    for (int32_t r = 0; r < n; ++r) {
      bool gone = false;
      for (int c = 0; c < nctx; ++c) {
        if (end - p < 4) bad_reply();
        int32_t recno = get32(p);
        p += 4;
        if (recno != 0 && end - p < size[c]) bad_reply();
        if (recno == 0) {
          gone = true;
          data[c] = nullptr;
          continue;
        }
        data[c] = p;
        p += size[c];
      }
      each(r, gone ? nullptr : data);
    }
    if (p != end) bad_reply();
  }
};

// FIND with a condition on a filled work file: keeps the work records whose
// records satisfy it.
void refind(WorkFile &w, SysFile &f, const uint16_t *cond) {
  ZD_ASSERT(f.work_recl == uint32_t(w.threads) * sizeof(int32_t));
  int32_t n = int32_t(f.work_maxrec);
  f.work_maxrec = 0;
  f.work_state = -1;
  Fill fill(w, f);
  fill.cond = cond;
  Listed l = listed_threads(w);
  bool scans = l.n > 0 && scans_offered(fill.dbid);
  std::vector<Selection> sels(size_t(l.n));
  std::vector<Scan> scanv(size_t(l.n));
  BlockFetch bf;
  if (scans) {
    bf.nctx = l.n;
    for (int c = 0; c < l.n; ++c) {
      const Thread &t = w.t[l.thread[c]];
      const SetEntry &se = set_of(w, t.set);
      Selection &sel = sels[size_t(c)];
      sel.init(schema_of(w), se);
      for (int32_t pos = 0; pos < int32_t(se.items.size()); ++pos)
        if (db_item_bound(fill.e, t.set, pos)) sel.select_item(schema_of(w), se, pos);
      sel.finish();
      bf.thread[c] = l.thread[c];
      bf.size[c] = sel.size;
    }
    bf.init();
    if (bf.block == 0) scans = false;
  }
  int32_t step = scans ? bf.block : 256;
  std::vector<int32_t> wrs;
  allocate(wrs, size_t(step) * size_t(w.threads));
  if (scans)
    for (int c = 0; c < l.n; ++c) {
      scanv[size_t(c)].open(fill.dbid, w.t[l.thread[c]].set, sels[size_t(c)]);
      bf.ctx[c] = scanv[size_t(c)].ctx;
    }
  char *area = db_area();
  int32_t st[kWords];
  for (int32_t at = 0; at < n && !zd.break_flag; at += step) {
    int32_t m = std::min(step, n - at);
    fill.io.read(at, wrs.data(), m);
    auto keep = [&](int32_t r) {
      if (!fill.condition()) return;
      fill.io.write(fill.count, &wrs[size_t(r) * size_t(w.threads)]);
      ++fill.count;
    };
    if (scans) {
      bf.fetch(wrs.data(), w.threads, m, [&](int32_t r, const char *const *data) {
        if (!data || zd.break_flag) return;
        for (int c = 0; c < l.n; ++c)
          db_unpack_selected(fill.e, w.t[l.thread[c]].set, sels[size_t(c)].selected.data(), data[c]);
        keep(r);
      });
      continue;
    }
    for (int32_t r = 0; r < m && !zd.break_flag; ++r) {
      bool gone = false;
      for (int c = 0; c < l.n && !gone; ++c) {
        const Thread &t = w.t[l.thread[c]];
        int32_t setno = t.set;
        int32_t recno = wrs[size_t(r) * size_t(w.threads) + size_t(l.thread[c])];
        tdbn_get(fill.dbid, &setno, 4, st, "@", area, set_of(w, t.set).reclen, &recno);
        if (st[0] == C_NO_ENTRY) gone = true;
        else if (st[0] != 0) db_failure(st);
        else db_unpack_record(fill.e, t.set);
      }
      if (!gone) keep(r);
    }
  }
  fill.io.flush();
  f.work_maxrec = uint32_t(fill.count);
  if (!zd.break_flag) f.work_state = 1;
}

// ---- WORKFILE IS # ------------------------------------------------------------------

// The path with ordinal `ordinal` among the paths of `se` to set `to`
// (from 1), or null.
const SetPath *path_to(const SetEntry &se, int32_t to, int32_t ordinal) {
  int32_t k = 0;
  for (const SetPath &p : se.paths)
    if (p.set == to - 1 && ++k == ordinal) return &p;
  return nullptr;
}

// Whether the variable's storage is a bound element of one of the first
// `threads` threads.
bool bound_variable(const WorkFile &w, int threads, const RES &v) {
  int32_t cell = ctl::is_string(v) ? v.v.s.index : v.v.i;
  if (ctl::is_string(v) && v.v.s.bofs != 0) return false;
  const DbRoot &s = schema_of(w);
  for (int i = 0; i < threads; ++i) {
    const SetEntry &se = set_of(w, w.t[i].set);
    for (int32_t pos = 0; pos < int32_t(se.items.size()); ++pos) {
      const ItemEntry &it = s.items[size_t(se.items[size_t(pos)])];
      for (int32_t k = 0; k < it.count; ++k) {
        int32_t c = db_element_cell(w.base, w.t[i].set, pos, k);
        if (c && c == cell) return true;
      }
    }
  }
  return false;
}

int value_type(const RES &r) { return int(r.type & R_TYPE_MASK); }

// The linkage of thread i to thread i - 1.
void link_thread(WorkFile &w, int i) {
  Thread &t = w.t[i];
  const Thread &prev = w.t[i - 1];
  const DbRoot &s = schema_of(w);
  const SetEntry &se = set_of(w, t.set);
  const SetEntry &pe = set_of(w, prev.set);
  if (t.link) {
    const RES &v = t.link_var;
    if (!t.master) raise_error(E_SYNTHETIC_LINKAGE);
    bool text = ctl::is_string(v);
    if ((v.type & (R_ARRAY | R_STRUCT)) || (!text && !(v.type & R_POINTER))) raise_error(E_SYNTHETIC_LINKAGE);
    t.key_item = se.items[0];
    const ItemEntry &key = s.items[size_t(t.key_item)];
    bool key_text = key.type == 'X' || key.type == 'B';
    if (text != key_text) raise_error(E_SYNTHETIC_LINKAGE);
    if (!text) {
      int want = key.type == 'D' ? R_DINTEGER : key.type == 'I' ? R_INTEGER : key.type == 'L' ? R_REAL : R_SHORT;
      if (value_type(v) != want) raise_error(E_SYNTHETIC_LINKAGE);
    }
    if (!bound_variable(w, i, v)) raise_error(E_SYNTHETIC_LINKAGE);
    return;
  }
  if (t.master == prev.master) raise_error(E_SET_LINKAGE);
  if (!t.master) {
    // A detail after its master: the chain of the master's key.
    const SetPath *p = path_to(se, prev.set, t.path);
    if (!p) raise_error(E_SET_LINKAGE);
    t.find_item = se.items[size_t(p->pos)];
    t.key_item = pe.items[0];
    t.key_pos = 0;
    t.key_offset = 0;
  } else {
    // A master after a detail: the master entry of the detail's search item.
    const SetPath *p = path_to(pe, t.set, t.path);
    if (!p) raise_error(E_SET_LINKAGE);
    t.key_pos = p->pos;
    t.key_item = pe.items[size_t(p->pos)];
    t.key_offset = pe.offsets[size_t(p->pos)];
  }
}

int workfile_stmt(int) {
  Operands in("WORKFILE IS #");
  RES r;
  int d = in.item(&r);
  if (ctl::is_string(r)) number_required(r.type, "WORKFILE IS #");
  int slot = -1;
  SysFile &f = bound_file(ctl::to_int(r), &slot);
  if (d == SK_EOL) {
    // Reactivation.
    if (!(f.flags & F_WORKF)) raise_error(E_NOT_WORKFILE);
    if (f.work_state == -1) raise_error(E_WORKFILE_INVALID);
    ZD_ASSERT(f.workfile_id < uint32_t(WF_ENTRIES));
    ZD_ASSERT(wf_tab[f.workfile_id].base >= 0);
    ZD_ASSERT(wf_tab[f.workfile_id].slot == slot);
    wf_current = int(f.workfile_id) + 1;
    return 0;
  }
  if (d != SK_SEMI) in.fail();
  if (!f.recl) raise_error(E_NOT_WORKFILE);
  int e = db_current();
  if (e < 0) raise_error(E_NO_DBASE);
  WorkFile w;
  w.base = e;
  w.slot = slot;
  const DbRoot &s = *db_schema(e);
  int32_t dbid = db_dbid(e);
  for (;;) {
    RES sr;
    d = in.item(&sr);
    if (w.threads == WF_THREADS) raise_error(E_WORKFILE_OPERATION);
    Thread &t = w.t[w.threads++];
    char q[20];
    db_qual(sr, q);
    int32_t word, st[kWords];
    if (tdbn_info(dbid, q, 201, st, &word, 4) != 0) raise_error(E_NO_DATA_SET);
    t.set = word < 0 ? -word : word;
    if (t.set < 1 || t.set > s.set_cnt()) raise_error(E_NO_DATA_SET);
    t.master = s.sets[size_t(t.set - 1)].type != 'D';
    if (d == SK_DIM_OPEN) {
      RES pr;
      if (in.item(&pr) != SK_RPAREN) in.fail();
      if (ctl::is_string(pr)) number_required(pr.type, "WORKFILE IS #");
      t.path = ctl::to_int(pr);
      d = in.word();
    } else if (d == SK_S08_LINK) {
      d = in.item(&t.link_var);
      t.link = true;
      t.path = 0;
    }
    if (d == SK_EOL) break;
    if (d != SK_COMMA) in.fail();
  }
  if (w.t[0].link) raise_error(E_SYNTHETIC_LINKAGE);
  for (int i = 1; i < w.threads; ++i) link_thread(w, i);
  int id = -1;
  if (f.flags & F_WORKF) {
    id = int(f.workfile_id);
    ZD_ASSERT(id >= 0 && id < WF_ENTRIES && wf_tab[id].slot == slot);
  } else {
    for (int i = 0; i < WF_ENTRIES && id < 0; ++i)
      if (wf_tab[i].base < 0) id = i;
    if (id < 0) raise_error(E_FILES_TABLE_FULL);
  }
  wf_tab[id] = w;
  wf_current = id + 1;
  if (slot_flush(&f) != 0) raise_error(E_WORKFILE_FULL);
  buffer_forget(&f.buffer);
  f.flags |= F_WORKF;
  rewind(f);
  f.workfile_id = uint32_t(id);
  f.work_recl = uint32_t(w.threads) * sizeof(int32_t);
  f.work_maxrec = 0;
  f.work_state = 0;
  return 0;
}

// WFLEN(#n).
int fn_wflen(int, RES *res) {
  RES a;
  get_ival(&a);
  // "#n" arrives as the slot the number is bound to.
  if (a.id == SK_FILENUM && (a.v.i < 0 || a.v.i >= SYSFT_SLOTS || !sysft[a.v.i].file))
    raise_error(E_FILE_NOT_ASSIGNED);
  SysFile &f = a.id == SK_FILENUM ? sysft[a.v.i] : bound_file(a.v.i, nullptr);
  if (!(f.flags & F_WORKF)) raise_error(E_NOT_WORKFILE);
  res->type = R_INTEGER;
  res->id = 0;
  res->v.i = f.work_state == -1 ? -1 : f.work_state == 0 ? 0 : int32_t(f.work_maxrec);
  return 0;
}

// ---- FIND ALL and FIND -------------------------------------------------------------

void wf_find(const uint16_t *cond) {
  WorkFile &w = current_wf();
  SysFile &f = sysft[w.slot];
  if (f.work_state == -1) raise_error(E_WORKFILE_INVALID);
  if (f.work_state == 0) scan_seq(w, f, cond);
  else if (cond) refind(w, f, cond);
  rewind(f);
}

int find_all_stmt(int) {
  Operands in("FIND ALL");
  in.end();
  wf_find(nullptr);
  return 0;
}

int find_stmt(int) {
  Operands in("FIND");
  if (!in.more()) in.fail();
  wf_find(zd.line);
  in.skip_rest();  // the condition, evaluated in its place for each record
  return 0;
}

// ---- SORT BY -----------------------------------------------------------------------

struct SortItem {
  int thread;
  int32_t set;
  int32_t item;
  int32_t offset;   // in the whole record
  int32_t element;  // within the set's elements
  int32_t type;
  int32_t size;
  int32_t key_at;   // its place in the key
  int32_t sel_at;   // with scans: its offset in the selected record
  bool des;
};

// The sort item of a variable: the element of a thread's bound items whose
// storage is the variable's.  False when none is.
bool find_element(const WorkFile &w, const RES &v, SortItem *out) {
  bool text = ctl::is_string(v);
  if (v.type & (R_ARRAY | R_STRUCT)) return false;
  if (!text && !(v.type & R_POINTER)) return false;
  if (text && v.v.s.bofs != 0) return false;
  int32_t cell = text ? v.v.s.index : v.v.i;
  const DbRoot &s = schema_of(w);
  for (int i = 0; i < w.threads; ++i) {
    int32_t set = w.t[i].set;
    if (!db_listed(w.base, set)) continue;
    const SetEntry &se = set_of(w, set);
    int32_t off = 0, el = 0;
    for (int32_t pos = 0; pos < int32_t(se.items.size()); ++pos) {
      const ItemEntry &it = s.items[size_t(se.items[size_t(pos)])];
      for (int32_t k = 0; k < it.count; ++k, ++el, off += it.size) {
        int32_t c = db_element_cell(w.base, set, pos, k);
        if (!c || c != cell) continue;
        *out = SortItem{i, set, se.items[size_t(pos)], off, el, it.type, it.size, 0, 0, false};
        return true;
      }
    }
  }
  return false;
}

struct SortKeys {
  const SortItem *items;
  int n;
  int32_t entry;  // bytes per entry: the key, then the work record
  const char *base;
  bool operator()(uint32_t a, uint32_t b) const {
    const char *ka = base + size_t(a) * size_t(entry);
    const char *kb = base + size_t(b) * size_t(entry);
    for (int i = 0; i < n; ++i) {
      const SortItem &it = items[i];
      int c = do_compare(it.type, it.size, ka + it.key_at, kb + it.key_at);
      if (c) return it.des ? c > 0 : c < 0;
    }
    return false;
  }
};

void sort_filled(WorkFile &w, SysFile &f, SortItem *items, int nitems, int32_t keylen) {
  ZD_ASSERT(f.work_recl == uint32_t(w.threads) * sizeof(int32_t));
  int32_t n = int32_t(f.work_maxrec);
  f.work_maxrec = 0;
  f.work_state = -1;
  WorkIo io{f, int32_t(f.work_recl), header_of(f)};
  int e = w.base;
  int32_t dbid = db_dbid(e);
  bool scans = scans_offered(dbid);
  // The threads that hold sort items, in thread order.
  int nsort = 0;
  int sort_thread[WF_THREADS];
  for (int i = 0; i < w.threads; ++i)
    for (int k = 0; k < nitems; ++k)
      if (items[k].set == w.t[i].set) {
        sort_thread[nsort++] = i;
        break;
      }
  std::vector<Selection> sels(static_cast<size_t>(nsort));
  std::vector<Scan> scanv(static_cast<size_t>(nsort));
  BlockFetch bf;
  if (scans) {
    bf.nctx = nsort;
    for (int c = 0; c < nsort; ++c) {
      const Thread &t = w.t[sort_thread[c]];
      Selection &sel = sels[size_t(c)];
      sel.init(schema_of(w), set_of(w, t.set));
      for (int k = 0; k < nitems; ++k)
        if (items[k].set == t.set) sel.selected[size_t(items[k].element)] = 1;
      sel.finish();
      bf.thread[c] = sort_thread[c];
      bf.size[c] = sel.size;
    }
    bf.init();
    if (bf.block == 0) scans = false;
  }
  int32_t recl = int32_t(f.work_recl);
  int32_t entry = keylen + recl;
  std::vector<char> entries;
  std::vector<uint32_t> order;
  allocate(entries, size_t(n) * size_t(entry) + 1);
  int32_t step = scans ? bf.block : 256;
  std::vector<int32_t> wrs;
  allocate(wrs, size_t(step) * size_t(w.threads));
  if (scans) {
    for (int c = 0; c < nsort; ++c) {
      scanv[size_t(c)].open(dbid, w.t[sort_thread[c]].set, sels[size_t(c)]);
      bf.ctx[c] = scanv[size_t(c)].ctx;
    }
    for (int k = 0; k < nitems; ++k)
      for (int c = 0; c < nsort; ++c)
        if (w.t[sort_thread[c]].set == items[k].set)
          items[k].sel_at = sels[size_t(c)].sel_offset[size_t(items[k].element)];
  }
  int32_t kept = 0;
  char *area = db_area();
  int32_t st[kWords];
  for (int32_t at = 0; at < n && !zd.break_flag; at += step) {
    int32_t m = std::min(step, n - at);
    io.read(at, wrs.data(), m);
    if (scans) {
      bf.fetch(wrs.data(), w.threads, m, [&](int32_t r, const char *const *data) {
        if (!data) return;
        char *en = entries.data() + size_t(kept) * size_t(entry);
        for (int k = 0; k < nitems; ++k)
          for (int c = 0; c < nsort; ++c)
            if (w.t[sort_thread[c]].set == items[k].set)
              std::memcpy(en + items[k].key_at, data[c] + items[k].sel_at, size_t(items[k].size));
        std::memcpy(en + keylen, &wrs[size_t(r) * size_t(w.threads)], size_t(recl));
        ++kept;
      });
      continue;
    }
    for (int32_t r = 0; r < m && !zd.break_flag; ++r) {
      char *en = entries.data() + size_t(kept) * size_t(entry);
      bool gone = false;
      for (int c = 0; c < nsort && !gone; ++c) {
        const Thread &t = w.t[sort_thread[c]];
        int32_t setno = t.set;
        int32_t recno = wrs[size_t(r) * size_t(w.threads) + size_t(sort_thread[c])];
        tdbn_get(dbid, &setno, 4, st, "@", area, set_of(w, t.set).reclen, &recno);
        if (st[0] == C_NO_ENTRY) {
          gone = true;
          break;
        }
        if (st[0] != 0) db_failure(st);
        for (int k = 0; k < nitems; ++k)
          if (items[k].set == t.set) std::memcpy(en + items[k].key_at, area + items[k].offset, size_t(items[k].size));
      }
      if (gone) continue;
      std::memcpy(en + keylen, &wrs[size_t(r) * size_t(w.threads)], size_t(recl));
      ++kept;
    }
  }
  if (zd.break_flag) return;
  allocate(order, size_t(kept));
  for (int32_t i = 0; i < kept; ++i) order[size_t(i)] = uint32_t(i);
  std::sort(order.begin(), order.end(), SortKeys{items, nitems, entry, entries.data()});
  // Written back from the first position, a block at a time.
  for (int32_t i = 0; i < kept; i += step) {
    int32_t m = std::min(step, kept - i);
    for (int32_t r = 0; r < m; ++r)
      std::memcpy(&wrs[size_t(r) * size_t(w.threads)],
                  entries.data() + size_t(order[size_t(i + r)]) * size_t(entry) + keylen, size_t(recl));
    io.write(i, wrs.data(), m * recl);
  }
  io.flush();
  f.work_maxrec = uint32_t(kept);
  f.work_state = 1;
}

int sort_by_stmt(int) {
  Operands in("SORT BY");
  WorkFile &w = current_wf();
  SysFile &f = sysft[w.slot];
  SortItem items[SORT_ITEMS];
  int n = 0;
  int32_t keylen = 0;
  for (;;) {
    RES v;
    int d = in.item(&v);
    SortItem it;
    if (!find_element(w, v, &it)) raise_error(E_BAD_DATA_ITEM);
    bool des = d == SK_S08_DES;
    if (des) d = in.word();
    it.des = des;
    bool listed = false;
    for (int k = 0; k < n && !listed; ++k)
      listed = items[k].set == it.set && items[k].item == it.item && items[k].offset == it.offset;
    if (!listed) {
      if (n == SORT_ITEMS) raise_error(E_TOO_MANY_VARIABLES);
      it.key_at = keylen;
      keylen += it.size;
      items[n++] = it;
    }
    if (d == SK_EOL) break;
    if (d != SK_COMMA) in.fail();
  }
  if (f.work_state == -1) raise_error(E_WORKFILE_INVALID);
  if (f.work_state == 0) scan_seq(w, f, nullptr);
  if (zd.break_flag) return 0;
  if (f.work_maxrec > 0) sort_filled(w, f, items, n, keylen);
  rewind(f);
  return 0;
}

// ---- QFIND -------------------------------------------------------------------------

struct Relation {
  const char *text[3];
  int find_mode;
  int get_mode;
};
constexpr Relation kRelations[] = {
    {{"<", "LT", "lt"}, 2, 16},      {{"<=", "LE", "le"}, 3, 16}, {{"=", "EQ", "eq"}, 2, 5},
    {{">=", "GE", "ge"}, 2, 15},     {{">", "GT", "gt"}, 3, 15},  {{"IN", "in", nullptr}, 2, 15},
    {{"MATCHES", "matches", nullptr}, 4, 5},
};
constexpr int R_EQ = 2, R_IN = 5, R_MATCHES = 6;

int relation_code(const RES &r) {
  if (!ctl::is_string(r) || (r.type & R_ARRAY)) raise_error(E_QFIND_RELATION);
  const char *s = str_chars(r);
  int32_t n = r.v.s.len;
  while (n > 0 && *s == ' ') ++s, --n;
  while (n > 0 && s[n - 1] == ' ') --n;
  for (int c = 0; c < int(std::size(kRelations)); ++c)
    for (const char *t : kRelations[c].text)
      if (t && int32_t(std::strlen(t)) == n && std::memcmp(s, t, size_t(n)) == 0) return c;
  raise_error(E_QFIND_RELATION);
}

// A key or pattern: a 32-bit byte count, then the bytes.
struct Key {
  std::vector<char> b;
  void init() { allocate(b, size_t(kPatternMax) + 8); }
  int32_t count() const { return get32(b.data()); }
  const char *bytes() const { return b.data() + 4; }
};

// An index-item key from a value (249 when it does not fit).
void index_key(int e, int32_t iitem, const RES &v, Key &k) {
  if (v.type & (R_ARRAY | R_STRUCT)) raise_error(E_QFIND_VALUE);
  if (ctl::is_string(v) && v.v.s.len > kPatternMax) raise_error(E_QFIND_VALUE);
  if (db_iitem_value(e, iitem, v) != 0) raise_error(E_QFIND_VALUE);
  int32_t n = get32(db_area() - 4);
  if (n < 0 || n > kPatternMax) raise_error(E_QFIND_VALUE);
  std::memcpy(k.b.data(), db_area() - 4, size_t(n) + 4);
}

int qfind_stmt(int) {
  Operands in("QFIND");
  WorkFile &w = current_wf();
  SysFile &f = sysft[w.slot];
  if (f.work_state == -1) raise_error(E_WORKFILE_INVALID);
  int e = w.base;
  int32_t dbid = db_dbid(e);
  const DbRoot &s = schema_of(w);
  const Thread &first = w.t[0];
  const SetEntry &se = set_of(w, first.set);
  RES ir, rr, v1, v2;
  if (in.item(&ir) != SK_COMMA) in.fail();
  // The item: an index item of the first set, or its search item or key.
  char q[20];
  if (ctl::is_string(ir) && !(ir.type & R_ARRAY)) {
    db_qual(ir, q);
  } else {
    if (ir.type & (R_ARRAY | R_STRUCT)) raise_error(E_BAD_DATA_ITEM);
    RES n = ir;
    int32_t num = ctl::to_int(n);
    std::memset(q, ' ', sizeof q);
    std::memcpy(q, &num, 4);
  }
  int32_t word, st[kWords];
  bool index = tdbn_info(dbid, q, 501, st, &word, 4) == 0;
  int32_t item = -1, pos = -1;
  if (index) {
    item = word - 1;
    bool linked = false;
    for (int32_t l : se.links) linked = linked || l == item;
    if (!linked) raise_error(E_BAD_DATA_ITEM);
  } else {
    if (tdbn_info(dbid, q, 101, st, &word, 4) != 0) raise_error(E_BAD_DATA_ITEM);
    item = word - 1;
    if (first.master) {
      if (se.items[0] != item) raise_error(E_BAD_DATA_ITEM);
      pos = 0;
    } else {
      for (const SetPath &p : se.paths)
        if (se.items[size_t(p.pos)] == item) pos = p.pos;
      if (pos < 0) raise_error(E_BAD_DATA_ITEM);
    }
  }
  if (in.item(&rr) != SK_COMMA) in.fail();
  int code = relation_code(rr);
  if (!index && code != R_EQ) raise_error(E_QFIND_RELATION);
  int d = in.item(&v1);
  bool second = d == SK_COMMA;
  if (second) d = in.item(&v2);
  const uint16_t *cond = nullptr;
  if (d == SK_SEMI) {
    if (!in.more()) in.fail();
    cond = zd.line;
    in.skip_rest();  // the condition, evaluated in its place for each record
  } else if (d != SK_EOL) {
    in.fail();
  }
  if (second != (code == R_IN)) raise_error(E_QFIND_VALUE);
  Key key, upper;
  key.init();
  if (code == R_MATCHES) {
    if (!ctl::is_string(v1) || (v1.type & R_ARRAY) || v1.v.s.len > kPatternMax) raise_error(E_QFIND_VALUE);
    put32(key.b.data(), v1.v.s.len);
    std::memcpy(key.b.data() + 4, str_chars(v1), size_t(v1.v.s.len));
  } else if (!index) {
    const ItemEntry &it = s.items[size_t(item)];
    bool text = it.type == 'X' || it.type == 'B';
    if (v1.type & (R_ARRAY | R_STRUCT)) raise_error(E_QFIND_VALUE);
    if (ctl::is_string(v1) != text) raise_error(E_QFIND_VALUE);
    char *out = key.b.data() + 4;
    if (it.size > kPatternMax) key.b.resize(size_t(it.size) + 8), out = key.b.data() + 4;
    if (text) {
      int32_t n = std::min(v1.v.s.len, it.size);
      std::memcpy(out, str_chars(v1), size_t(n));
      std::memset(out + n, it.type == 'B' ? 0 : ' ', size_t(it.size - n));
    } else if (db_item_value(e, item, v1, out) != 0) {
      raise_error(E_QFIND_VALUE);
    }
    put32(key.b.data(), it.size);
  } else {
    index_key(e, item, v1, key);
  }
  if (code == R_IN) {
    upper.init();
    index_key(e, item, v2, upper);
  }
  // Positioned after the work records already there.
  ZD_ASSERT(f.work_recl == uint32_t(w.threads) * sizeof(int32_t));
  if (f.work_state == 0) f.work_maxrec = 0;
  f.work_state = -1;
  Fill fill(w, f);
  fill.cond = cond;
  fill.count = int32_t(f.work_maxrec);
  int32_t setno = first.set;
  char *area = db_area();
  int get_mode = kRelations[code].get_mode;
  bool single = false;
  if (!index && !first.master) {
    int32_t itemno = item + 1;
    tdb_find(dbid, &setno, 1, st, &itemno, key.bytes());
    if (st[0] == 0 && st[5] == 0) st[0] = C_NO_ENTRY;
    get_mode = 5;
  } else if (!index) {
    tdbn_get(dbid, &setno, 7, st, "@", area, se.reclen, key.bytes());
    single = true;
  } else {
    int32_t itemno = item + 1;
    tdb_find(dbid, &setno, kRelations[code].find_mode, st, &itemno, key.b.data());
  }
  bool read = true;
  if (st[0] != 0 && st[0] != C_NO_ENTRY) db_failure(st);
  if (st[0] == C_NO_ENTRY && (code == R_EQ || single)) read = false;
  // IN: the components of the index item, for the upper bound.
  const IndexItemEntry *ii = index ? &s.iitems[size_t(item - s.item_cnt())] : nullptr;
  while (read && !zd.break_flag) {
    if (!single) {
      tdbn_get(dbid, &setno, get_mode, st, "@", area, se.reclen, nullptr);
      if (st[0] == C_END_OF_FILE || st[0] == C_END_OF_CHAIN || st[0] == C_BROKEN_CHAIN) break;
      if (st[0] != 0) db_failure(st);
    }
    if (code == R_IN) {
      // Compared component by component with the bound; a bound that ends
      // inside a numeric component stops the comparison there, the record
      // counting as inside.
      int32_t left = upper.count();
      const char *b = upper.bytes();
      int c = 0;
      for (int k = 0; k < ii->ncomp && left > 0 && c == 0; ++k) {
        const ItemEntry &it = s.items[size_t(ii->comp[k].item)];
        int32_t size = ii->comp[k].length;
        if (left < size) {
          if (numeric_type(it.type)) break;
          size = left;
        }
        int32_t ipos = -1;
        for (int32_t p = 0; p < int32_t(se.items.size()); ++p)
          if (se.items[size_t(p)] == ii->comp[k].item) ipos = p;
        ZD_ASSERT(ipos >= 0);
        c = do_compare(it.type, size, b, area + se.offsets[size_t(ipos)]);
        b += size;
        left -= size;
      }
      if (c < 0) break;
    }
    fill.first_record(st[3]);
    if (single) break;
  }
  fill.io.flush();
  f.work_maxrec = uint32_t(fill.count);
  if (!zd.break_flag) {
    f.work_state = 1;
    rewind(f);
  }
  return 0;
}

// ---- release -----------------------------------------------------------------------

// A work file's slot closed: its entry goes.
void wf_clear(uint32_t id) {
  if (id >= uint32_t(WF_ENTRIES)) return;
  wf_tab[id] = WorkFile();
  if (wf_current == int(id) + 1) wf_current = 0;
}

// A base's entry freed: its work files' file numbers (those not shared)
// are unbound and their slots closed.
void release_base(int e) {
  for (int i = 0; i < WF_ENTRIES; ++i) {
    WorkFile &w = wf_tab[i];
    if (w.base != e) continue;
    int slot = w.slot;
    ZD_ASSERT(sysft[slot].flags & F_WORKF);
    ZD_ASSERT(sysft[slot].workfile_id == uint32_t(i));
    for (int n = 0; n < FNO_COUNT; ++n)
      if (fno_map[n].slot == slot && !fno_map[n].shared) fno_map[n].slot = -1;
    close_slot(slot);
    wf_clear(uint32_t(i));
  }
}

const KwExecBind wf_statements[] = {
    {TK_WORKFILE_IS_HASH, workfile_stmt}, {TK_FIND_ALL, find_all_stmt}, {TK_FIND, find_stmt},
    {TK_SORT_BY, sort_by_stmt},           {TK_QFIND, qfind_stmt},
};

const SkwExecBind wf_functions[] = {
    {SK_WFLEN, fn_wflen},
};

}  // namespace

void install_workfile(AreaInstaller &a) {
  a.statements(wf_statements);
  a.operations(wf_functions);
  zd_hooks.workfile_release = wf_clear;
  db_base_released = release_base;
}
