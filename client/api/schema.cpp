// The schema sent at open: decoding and validating it into a DbRoot with
// hash slots per kind of name, name lookup, and DBINFO answered from it.
#include <cerrno>
#include <cstring>
#include <new>

#include "client/api/tdbint.h"
#include "common/check.h"
#include "base/trace.h"

// Turns the schema object of an open reply into a DbRoot, then answers name lookups and
// information calls from it. Decoding checks counts, sizes and cross-references once, and the
// later code indexes the vectors without checking again, so a DbRoot must come from a successful
// tdb__get_root. Callers pass numbers from 1 or names, while the code works with 0-based indexes
// and adds 1 on the way out. Information modes are answered from the decoded schema, except 202,
// which asks the server over the context's connection. Local answers are built in one static area,
// which relies on the library being called by one thread at a time.
#define TDB_FILE "client/api/schema"

namespace {

constexpr int kProto = 'P';

// Limits a schema must keep; they bound every DBINFO answer and record
// (the header states the maxima that follow from them).
constexpr int32_t kMaxItems = 1024;
// Index items are numbered after the items, so the highest number either kind can have is 1024 +
// 255 = 1279.
constexpr int32_t kMaxIndexItems = 255;
constexpr int32_t kMaxSets = 199;
// With 16 paths the answer to mode 301 has at most 1 + 16 * 2 = 33 words.
constexpr int32_t kMaxPaths = 16;
constexpr int32_t kMaxLinks = 16;
constexpr int32_t kMaxRecord = TDB_RECORD_MAX;

// Reads the object's 32-bit words in the server's order.
struct Words {
  Buffer *buf;
  const unsigned char *p;
  // pos never passes n, since it moves only after a length check; the unsigned n - pos therefore
  // cannot wrap. A failed read leaves pos where it was.
  uint32_t n, pos = 0;
  bool word(int32_t *v) {
    if (n - pos < 4) return false;
    std::memcpy(v, p + pos, 4);
    *v = Buffer_Swap_long(buf, *v);
    pos += 4;
    return true;
  }
  bool name(char out[TDB_NAME_LEN]) {
    if (n - pos < uint32_t(TDB_NAME_LEN)) return false;
    std::memcpy(out, p + pos, TDB_NAME_LEN);
    pos += TDB_NAME_LEN;
    // The conversion runs on the copy in `out`, so the received object keeps its original bytes.
    Buffer_MapRemoteCharset(buf, out, TDB_NAME_LEN);
    return true;
  }
  bool skip(uint32_t bytes) {
    if (n - pos < bytes) return false;
    pos += bytes;
    return true;
  }
};

// The element size each type letter requires (0: any from 1 to the record
// limit).
int32_t type_size(int32_t type) {
  switch (type) {
    case 'D': case 'S': return 4;
    case 'I': return 2;
    case 'L': return 8;
    case 'B': case 'X': return 0;
    // An unknown letter gives -1, which decode treats as a malformed schema, unlike 0, which
    // leaves the size open.
    default: return -1;
  }
}

// Builds a table with as many slots as entries, so every slot ends up filled. An entry goes to its
// home slot, hash % n, if that is free; otherwise it takes the next free slot, wrapping at the
// end, and is linked in directly behind the home slot. Three entries that all hash to 1 with n = 3
// land in slots 1, 2 and 0, chained 1 -> 0 -> 2. With no entries the loop is skipped, and so is
// the modulo by zero.
template <typename Entry>
void fill_slots(const std::vector<Entry> &entries, std::vector<HashSlot> &slots) {
  int32_t n = int32_t(entries.size());
  slots.assign(size_t(n), HashSlot{});
  for (int32_t e = 0; e < n; ++e) {
    int32_t h = int32_t(tdb__hash(entries[size_t(e)].name) % uint32_t(n));
    if (slots[size_t(h)].entry < 0) {
      slots[size_t(h)].entry = e;
      continue;
    }
    int32_t free = h;
    // The search ends because at most n - 1 slots are taken while an entry is still to be placed.
    do free = (free + 1) % n;
    while (slots[size_t(free)].entry >= 0);
    slots[size_t(free)].entry = e;
    // The new slot must take over the old successor before the home slot points to it, or the rest
    // of the chain is lost. The home slot may hold an entry with another hash; chains can merge,
    // which is why lookups compare names.
    slots[size_t(free)].next = slots[size_t(h)].next;
    slots[size_t(h)].next = free;
  }
}

// 16 blanks holding the name of `arg` upper-cased: its text up to NUL,
// blank or ";", at most 16 characters.  False for an empty name.
bool lookup_name(const void *arg, char out[TDB_NAME_LEN]) {
  const char *text = static_cast<const char *>(arg);
  std::memset(out, ' ', TDB_NAME_LEN);
  int n = 0;
  for (; n < TDB_NAME_LEN && text[n] && text[n] != ' ' && text[n] != ';'; ++n) {
    char c = text[n];
    // Only ASCII a to z are folded; other bytes, accented letters included, are compared as given.
    out[n] = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
  }
  return n > 0;
}

// Walks the chain from the name's home slot and compares all 16 bytes, so the stored names must be
// blank-padded and upper case to match. An empty table returns before the modulo, which would
// otherwise divide by zero.
template <typename Entry>
int32_t find_name(const std::vector<Entry> &entries, const std::vector<HashSlot> &slots, const void *arg) {
  char name[TDB_NAME_LEN];
  if (entries.empty() || !lookup_name(arg, name)) return -1;
  for (int32_t s = int32_t(tdb__hash(name) % uint32_t(entries.size())); s >= 0; s = slots[size_t(s)].next) {
    int32_t e = slots[size_t(s)].entry;
    if (e >= 0 && std::memcmp(entries[size_t(e)].name, name, TDB_NAME_LEN) == 0) return e;
  }
  return -1;
}

// Copies the bytes because the argument may be an unaligned name. Four bytes must be readable
// there whether it holds a number or a name.
int32_t number_arg(const void *arg) {
  int32_t v;
  std::memcpy(&v, arg, 4);
  return v;
}

// Reads the header, items, index items and sets in wire order; index items and sets refer to
// items, so the items must be complete first. On failure the schema is left partly filled, and
// tdb__get_root empties it.
int decode(Buffer *buf, DbRoot *schema) {
  if (Buffer_RecvAlign(buf, 4) != 0) return 22;
  const unsigned char *obj = nullptr;
  uint32_t size = 0;
  if (Buffer_Get_obj(buf, &obj, &size) != 0) return 22;
  Words w{buf, obj, size};
  int32_t nitems, niitems, nsets;
  if (!w.word(&schema->version) || !w.word(&nitems) || !w.word(&niitems) || !w.word(&nsets)) return 22;
  if (schema->version < 0x500 || schema->version > 0x6FF) {
    debug_log(kProto, 0, "incompatible schema version %x", unsigned(schema->version));
    return 22;
  }
  if (nitems < 1 || nitems > kMaxItems || niitems < 0 || niitems > kMaxIndexItems || nsets < 1 ||
      nsets > kMaxSets)
    return 22;
  // Every count is checked against the bytes the object has before anything
  // of that size is made.
  if (uint64_t(nitems) * 32 + uint64_t(niitems) * 120 + uint64_t(nsets) * 36 > size - w.pos) return 22;

  schema->items.resize(size_t(nitems));
  for (ItemEntry &it : schema->items) {
    if (!w.name(it.name) || !w.word(&it.type) || !w.word(&it.count) || !w.word(&it.size) || !w.word(&it.fourth))
      return 22;
    int32_t need = type_size(it.type);
    // The product is taken in 64 bits because both factors come from the wire. Once it passes,
    // count * size fits 32 bits, and the plain products further down depend on that.
    if (need < 0 || it.count < 1 || it.size < 1 || (need > 0 && it.size != need) ||
        int64_t(it.count) * it.size > kMaxRecord)
      return 22;
  }
  fill_slots(schema->items, schema->item_slots);

  schema->iitems.resize(size_t(niitems));
  for (IndexItemEntry &ii : schema->iitems) {
    if (!w.name(ii.name) || !w.word(&ii.kept) || !w.word(&ii.ncomp)) return 22;
    if (ii.ncomp < 1 || ii.ncomp > TDB_MAX_COMPONENTS) return 22;
    // All eight component triples are on the wire even when fewer are used, so the unused ones
    // must still be read to reach the next entry. Their values are ignored and stay 0 in comp.
    for (int c = 0; c < TDB_MAX_COMPONENTS; ++c) {
      int32_t item, length, third;
      if (!w.word(&item) || !w.word(&length) || !w.word(&third)) return 22;
      if (c >= ii.ncomp) continue;
      if (item < 0 || item >= nitems) return 22;
      const ItemEntry &it = schema->items[size_t(item)];
      if (length < 1 || length > it.count * it.size) return 22;
      ii.comp[c].item = item;
      ii.comp[c].length = length;
    }
  }
  fill_slots(schema->iitems, schema->iitem_slots);

  schema->sets.resize(size_t(nsets));
  for (SetEntry &set : schema->sets) {
    int32_t nset_items, npaths, nlinks;
    if (!w.name(set.name) || !w.word(&set.type) || !w.word(&nset_items) || !w.word(&npaths) ||
        !w.word(&nlinks) || !w.word(&set.access))
      return 22;
    if (nset_items < 1 || nset_items > nitems || npaths < 0 || npaths > kMaxPaths || nlinks < 0 ||
        nlinks > kMaxLinks)
      return 22;
    if (uint64_t(nset_items) * 4 + uint64_t(npaths) * 12 + uint64_t(nlinks) * 8 > size - w.pos) return 22;
    set.items.resize(size_t(nset_items));
    set.offsets.resize(size_t(nset_items));
    // An item may occur only once in a set. The answer to mode 204 relies on this to list a set no
    // more than once.
    std::vector<bool> seen(size_t(nitems), false);
    int32_t offset = 0;
    for (int32_t i = 0; i < nset_items; ++i) {
      int32_t item;
      if (!w.word(&item) || item < 0 || item >= nitems || seen[size_t(item)]) return 22;
      seen[size_t(item)] = true;
      set.items[size_t(i)] = item;
      // An item's offset is the sum of the sizes before it: items of 4, 2 and 8 bytes get offsets
      // 0, 4 and 6, and the record length becomes 14. Nothing is padded for alignment.
      set.offsets[size_t(i)] = offset;
      const ItemEntry &it = schema->items[size_t(item)];
      offset += it.count * it.size;
      if (offset > kMaxRecord) return 22;
    }
    set.reclen = offset;
    set.paths.resize(size_t(npaths));
    // The values are only stored here. A path may name a set that comes later in the object, so
    // they are checked once all sets are decoded.
    for (SetPath &p : set.paths)
      if (!w.word(&p.set) || !w.word(&p.kept) || !w.word(&p.pos)) return 22;
    set.links.resize(size_t(nlinks));
    for (int32_t &l : set.links) {
      int32_t second;
      if (!w.word(&l) || !w.word(&second)) return 22;
    }
  }
  // Paths name a set, and a search item position within the item list that
  // gives the search item (the detail's own for a "D" set, else the
  // related set's).
  for (const SetEntry &set : schema->sets)
    for (const SetPath &p : set.paths) {
      // Modes 301 and 302 index sets and items with these values unchecked, so both bounds have to
      // hold here.
      if (p.set < 0 || p.set >= nsets) return 22;
      const SetEntry &holder = set.type == 'D' ? set : schema->sets[size_t(p.set)];
      if (p.pos < 0 || p.pos >= int32_t(holder.items.size())) return 22;
    }
  fill_slots(schema->sets, schema->set_slots);
  return 0;
}

}  // namespace

// Adds the low five bits of each character up to the first blank, so "AB" gives 1 + 2 = 3. Letters
// hash alike in either case, and names with the same letters in another order collide.
uint32_t tdb__hash(const char name[TDB_NAME_LEN]) {
  uint32_t sum = 0;
  for (int i = 0; i < TDB_NAME_LEN && name[i] != ' '; ++i) sum += uint32_t(static_cast<unsigned char>(name[i]) & 0x1F);
  return sum;
}

int tdb__get_root(Buffer *buf, DbRoot *schema) {
  int r;
  try {
    r = decode(buf, schema);
  } catch (const std::bad_alloc &) {
    r = ENOMEM;
  }
  if (r != 0) {
    // Drops whatever was decoded before the failure, so the caller gets an empty schema and not a
    // partial one.
    tdb__free_root(schema);
    TDB_RECORD(DBC_REMOTE, DBS_ROOT);
  }
  return r;
}

// Assigning a fresh DbRoot frees the vectors and sets the counts to 0, after which every lookup
// returns -1.
void tdb__free_root(DbRoot *schema) { *schema = DbRoot(); }

// The number is tried first. Four printable ASCII characters read as a number give at least
// 0x20202020, far above any count, so such a name falls through to the name search.
int32_t tdb__setno(const DbRoot *schema, const void *arg) {
  int32_t v = number_arg(arg);
  if (v >= 1 && v <= schema->set_cnt()) return v - 1;
  return find_name(schema->sets, schema->set_slots, arg);
}

int32_t tdb__itemno(const DbRoot *schema, const void *arg) {
  int32_t v = number_arg(arg);
  if (v >= 1 && v <= schema->item_cnt()) return v - 1;
  return find_name(schema->items, schema->item_slots, arg);
}

// Index items follow the items in numbering: with 10 items and 3 index items, the numbers 11 to 13
// are valid, and 12 returns 11. Callers subtract the item count to get the position in iitems.
int32_t tdb__iitemno(const DbRoot *schema, const void *arg) {
  int32_t v = number_arg(arg);
  int32_t n = schema->item_cnt();
  if (v > n && v <= n + schema->iitem_cnt()) return v - 1;
  int32_t e = find_name(schema->iitems, schema->iitem_slots, arg);
  return e < 0 ? -1 : n + e;
}

// The write bit wins, so flags 2 and 3 both give -1. The index is not checked and must be valid.
int32_t tdb__set_access(const DbRoot *schema, int32_t set) {
  int32_t flags = schema->sets[size_t(set)].access;
  return flags & 2 ? -1 : flags & 1 ? 1 : 0;
}

// ---- DBINFO ----

namespace {

// Builds one answer in 32-bit words, then copies what fits.
struct Answer {
  int32_t words[TDB_INFO_MAX / 4];
  int n = 0;
  // No bound is checked here; the limits decode enforces keep an answer within the array.
  void add(int32_t v) { words[n++] = v; }
  void add_name(const char name[TDB_NAME_LEN]) {
    std::memcpy(&words[n], name, TDB_NAME_LEN);
    n += TDB_NAME_LEN / 4;
  }
  void add_letter(int32_t type) {
    // Placing the letter as a byte keeps it first in memory on either byte order, followed by
    // three blanks.
    char b[4] = {char(type), ' ', ' ', ' '};
    std::memcpy(&words[n++], b, 4);
  }
};

// The modes the information call answers (each a case below).
constexpr int32_t kInfoModes[] = {101, 102, 103, 104, 201, 202, 203, 204, 301, 302, 501, 502, 503, 504, -202};

}  // namespace

bool tdb__info_mode_known(int32_t mode) {
  for (int32_t m : kInfoModes)
    if (m == mode) return true;
  return false;
}

extern "C" int32_t tdbn_info(int32_t dbid, const void *qualifier, int32_t mode, int32_t *status, void *buffer,
                             int32_t size) {
  tdb__preset(status, DBI_INFO, mode);
  DbContext *ctx = tdb__get_context(dbid);
  if (!ctx) return tdb__status(DBC_BAD_DBID, status);
  if (tdb__trace_call("tdb_info()")) {
    debug_log(kProto, 2, " dbid = %d", dbid);
    debug_log(kProto, 2, " mode = %d", mode);
  }
  // Mode 202 needs figures only the server has, so it leaves before the switch, which has no case
  // for it. A missing or unknown qualifier goes on as -1 and is refused there.
  if (mode == 202) {
    const DbRoot &s = ctx->schema;
    int32_t set = qualifier ? tdb__setno(&s, qualifier) : -1;
    return tdb__info202(dbid, set, status, buffer, size);
  }
  if (!tdb__info_mode_known(mode)) return tdb__status(DBC_ILLEGAL_MODE, status);
  const DbRoot &s = ctx->schema;
  bool maint = ctx->mode == 13;
  // Whether a set counts as accessible for this mode, and how it is written.
  auto accessible = [&](int32_t set, bool every_in_maint) {
    // In open mode 13 the access flags are passed over, except for mode 104, which passes false
    // and still needs access.
    return (maint && every_in_maint) || tdb__set_access(&s, set) != 0;
  };
  auto signed_set = [&](int32_t set) {
    // A negative number marks a writable set: index 4 is written as -5 with write access and as 5
    // with read access only. In open mode 13 the number stays positive.
    bool writable = !maint && tdb__set_access(&s, set) == -1;
    return writable ? -(set + 1) : set + 1;
  };
  static Answer a;
  // The area is static and keeps the previous answer, so the count must be reset before anything
  // is added.
  a.n = 0;
  bool counted = true;  // the answer begins with a count
  int32_t q;
  switch (mode) {
    case 101:
      if (!qualifier || (q = tdb__itemno(&s, qualifier)) < 0) return tdb__status(DBC_BAD_PARAM, status);
      a.add(q + 1);
      counted = false;
      break;
    case 102: {
      if (!qualifier || (q = tdb__itemno(&s, qualifier)) < 0) return tdb__status(DBC_BAD_PARAM, status);
      const ItemEntry &it = s.items[size_t(q)];
      a.add_name(it.name);
      a.add_letter(it.type);
      a.add(it.size);
      a.add(it.count);
      a.add(it.fourth);
      counted = false;
      break;
    }
    case 103:
      a.add(s.item_cnt());
      for (int32_t i = 0; i < s.item_cnt(); ++i) a.add(i + 1);
      break;
    case 104:
      if (!qualifier || (q = tdb__setno(&s, qualifier)) < 0 || !accessible(q, false))
        return tdb__status(DBC_BAD_PARAM, status);
      a.add(int32_t(s.sets[size_t(q)].items.size()));
      for (int32_t item : s.sets[size_t(q)].items) a.add(item + 1);
      break;
    case 201:
      if (!qualifier || (q = tdb__setno(&s, qualifier)) < 0 || !accessible(q, true))
        return tdb__status(DBC_BAD_PARAM, status);
      a.add(signed_set(q));
      counted = false;
      break;
    case 203:
      a.add(0);
      for (int32_t set = 0; set < s.set_cnt(); ++set)
        if (accessible(set, true)) a.add(signed_set(set));
      // The count was not known in advance, so word 0 was reserved and is filled in now; three
      // listed sets make n = 4 and the count 3.
      a.words[0] = a.n - 1;
      break;
    case 204:
      if (!qualifier || (q = tdb__itemno(&s, qualifier)) < 0) return tdb__status(DBC_BAD_PARAM, status);
      a.add(0);
      for (int32_t set = 0; set < s.set_cnt(); ++set)
        if (accessible(set, true))
          for (int32_t item : s.sets[size_t(set)].items)
            if (item == q) a.add(signed_set(set));
      a.words[0] = a.n - 1;
      break;
    case 301: {
      if (!qualifier || (q = tdb__setno(&s, qualifier)) < 0 || !accessible(q, true))
        return tdb__status(DBC_BAD_PARAM, status);
      const SetEntry &set = s.sets[size_t(q)];
      a.add(int32_t(set.paths.size()));
      for (const SetPath &p : set.paths) {
        const SetEntry &holder = set.type == 'D' ? set : s.sets[size_t(p.set)];
        a.add(p.set + 1);
        a.add(holder.items[size_t(p.pos)] + 1);
      }
      break;
    }
    case 302: {
      if (!qualifier || (q = tdb__setno(&s, qualifier)) < 0 || !accessible(q, true))
        return tdb__status(DBC_BAD_PARAM, status);
      const SetEntry &set = s.sets[size_t(q)];
      // A detail set reports the search item and related set of its first path, or two zeros
      // without paths. Other sets report their first item, which exists because decode refuses a
      // set without items.
      if (set.type == 'D') {
        if (set.paths.empty()) {
          a.add(0);
          a.add(0);
        } else {
          a.add(set.items[size_t(set.paths[0].pos)] + 1);
          a.add(set.paths[0].set + 1);
        }
      } else {
        a.add(set.items[0] + 1);
        a.add(0);
      }
      counted = false;
      break;
    }
    case 501:
      if (!qualifier || (q = tdb__iitemno(&s, qualifier)) < 0) return tdb__status(DBC_BAD_PARAM, status);
      a.add(q + 1);
      counted = false;
      break;
    case 502: {
      if (!qualifier || (q = tdb__iitemno(&s, qualifier)) < 0) return tdb__status(DBC_BAD_PARAM, status);
      const IndexItemEntry &ii = s.iitems[size_t(q - s.item_cnt())];
      a.add_name(ii.name);
      a.add(ii.ncomp);
      // The answer has a fixed length of 4 + 1 + 16 = 21 words. Unused components are written as
      // 0, which cannot be mistaken for an item, as those count from 1.
      for (int c = 0; c < TDB_MAX_COMPONENTS; ++c) {
        a.add(c < ii.ncomp ? ii.comp[c].item + 1 : 0);
        a.add(c < ii.ncomp ? ii.comp[c].length : 0);
      }
      counted = false;
      break;
    }
    case 503:
      a.add(s.iitem_cnt());
      for (int32_t i = 0; i < s.iitem_cnt(); ++i) a.add(s.item_cnt() + i + 1);
      break;
    case 504:
      if (!qualifier || (q = tdb__setno(&s, qualifier)) < 0 || !accessible(q, true))
        return tdb__status(DBC_BAD_PARAM, status);
      a.add(int32_t(s.sets[size_t(q)].links.size()));
      for (int32_t l : s.sets[size_t(q)].links) a.add(l + 1);
      break;
    case -202: {
      if (!qualifier || (q = tdb__setno(&s, qualifier)) < 0 || !accessible(q, true))
        return tdb__status(DBC_BAD_PARAM, status);
      const SetEntry &set = s.sets[size_t(q)];
      a.add_name(set.name);
      a.add_letter(set.type);
      a.add(set.reclen);
      // The local form has the layout of mode 202 but puts 0 where that one gives the server's
      // entry count and capacity.
      a.add(0);
      a.add(0);
      counted = false;
      break;
    }
    default:
      // Reached only if a mode is added to kInfoModes without a case here.
      zd_check_fail("tdbn_info: a known mode without an answer", __FILE__, __LINE__);
  }
  int32_t length = a.n * 4;
  status[1] = length;
  // Size 0 means the caller gave no length, and the whole answer is copied. When a counted answer
  // does not fit, its count alone is still delivered if there is room for 4 bytes.
  if (size != 0 && size < length) {
    if (counted && size >= 4) std::memcpy(buffer, a.words, 4);
    return tdb__status(DBC_SHORT_BUFFER, status);
  }
  std::memcpy(buffer, a.words, size_t(length));
  status[0] = 0;
  status[2] = status[4] = status[6] = status[7] = status[9] = 0;
  // The open mode sits above the low 12 bits: mode 5 gives 402 + 20480 = 20882.
  status[5] = 402 + ctx->mode * 4096;
  tdb__set_class(0);
  return 0;
}

// Passes size 0, which turns the length check off, so the buffer must hold the longest answer of
// the mode.
extern "C" int32_t tdb_info(int32_t dbid, const void *qualifier, int32_t mode, int32_t *status, void *buffer) {
  return tdbn_info(dbid, qualifier, mode, status, buffer, 0);
}

int32_t tdb__info202(int32_t dbid, int32_t set, int32_t *status, void *buffer, int32_t size) {
  tdb__preset(status, DBI_INFO, 202);
  DbContext *ctx = tdb__get_context(dbid);
  if (!ctx) return tdb__status(DBC_BAD_DBID, status);
  // Also catches the -1 of a failed lookup. Open mode 13 gives no exemption here, so a set without
  // access is refused.
  if (set < 0 || set >= ctx->schema.set_cnt() || tdb__set_access(&ctx->schema, set) == 0)
    return tdb__status(DBC_BAD_PARAM, status);
  // Checked before the request is built, so a buffer that is too short costs no exchange with the
  // server.
  if (size != 0 && size < 32) {
    status[1] = 32;
    return tdb__status(DBC_SHORT_BUFFER, status);
  }
  if (debug_test(kProto, 2)) {
    debug_log(kProto, 2, " tdb__info202()");
    debug_log(kProto, 2, "  dbid = %d", dbid);
    debug_log(kProto, 2, "  setno = %d", set + 1);
  }
  ServerConn *conn = ctx->conn;
  Buffer *buf = conn->root->buffer;
  tdb__request(conn, DB_CLASS_RECORD, DBR_INFO, "tdb__info202()");
  // The server knows the database by its own id, not the local one, and counts sets from 1. The
  // order of these fields is part of the request.
  Buffer_Put_short(buf, int16_t(ctx->remote_dbid));
  Buffer_Put_short(buf, int16_t(set + 1));
  Buffer_Put_short(buf, 202);
  if (tdb__call(conn) != 0) return tdb__status(-1, status);
  if (tdb__get_status(buf, status) != 0) {
    TDB_RECORD(DBC_REMOTE, DBS_BUILD);
    return tdb__status(-1, status);
  }
  if (status[0] != 0) {
    tdb__set_class(status[0]);
    return status[0];
  }
  const char *name = "";
  int8_t type = 0;
  int16_t reclen = 0;
  int32_t entries = 0, capacity = 0;
  // The fields are read in reply order without checking each call; the one test after them covers
  // a failure in any of them.
  Buffer_Get_str(buf, &name, TDB_NAME_LEN);
  Buffer_Get_int8(buf, &type);
  Buffer_Get_int16(buf, &reclen);
  Buffer_Get_int32(buf, &entries);
  Buffer_Get_int32(buf, &capacity);
  if (Buffer_RecvFailed(buf)) {
    TDB_RECORD(DBC_REMOTE, DBS_BUILD);
    return tdb__status(-1, status);
  }
  // Assembled as 16 bytes of name, the type letter with three blanks, then three 32-bit words, 32
  // bytes in all. Copying bytewise lets the caller's buffer have any alignment.
  unsigned char out[32];
  std::memcpy(out, name, TDB_NAME_LEN);
  out[16] = uint8_t(type);
  out[17] = out[18] = out[19] = ' ';
  // The reply carries the record length in 16 bits, while the answer holds it in a 32-bit word.
  int32_t wide = reclen;
  std::memcpy(out + 20, &wide, 4);
  std::memcpy(out + 24, &entries, 4);
  std::memcpy(out + 28, &capacity, 4);
  std::memcpy(buffer, out, 32);
  // Replaces the word taken from the reply with the number of bytes stored for the caller.
  status[1] = 32;
  tdb__set_class(0);
  return 0;
}
