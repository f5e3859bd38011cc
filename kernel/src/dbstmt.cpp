// The database statements: the table of open bases, the argument and status
// conventions they share, and the statements DBASE IS, CURRDB$, DBLOGON,
// DBOPEN, DBCLOSE, DBINFO, the record and lock statements, PREDICATE, the
// transaction statements, DBCREATE, DBERASE, DBPURGE, the maintenance
// statements and DBEXPLAIN$.
//
// A program names an open base by a string whose first two characters hold
// the base's table index as two digits (DBOPEN writes them).  Database
// conditions never raise program errors: each statement calls the client
// library with a status array of this module and copies it into the
// program's status array (status_copy).  Program errors come only from bad
// arguments.
//
// Records, DBINFO answers and converted arguments pass through one answer
// area, sized at DBOPEN to the longest record of the open bases, so that no
// statement allocates while a program runs.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "client/api/tdbint.h"
#include "client/api/zanddb32.h"
#include "kernel/src/area.h"
#include "kernel/src/calls.h"
#include "kernel/src/ctlnum.h"
#include "kernel/src/dbinfo.h"
#include "kernel/src/dbstmt.h"
#include "kernel/src/devices.h"
#include "base/errnum.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/guard.h"
#include "kernel/src/heap.h"
#include "kernel/src/hooks.h"
#include "base/keywords.h"
#include "kernel/src/operands.h"
#include "kernel/src/pack.h"
#include "kernel/src/subsys.h"
#include "kernel/src/symbols.h"
#include "kernel/src/usertype.h"
#include "kernel/src/utype.h"
#include "kernel/src/values.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"

namespace {

constexpr int ZD_MAX_DB = 50;
constexpr int kWords = TDB_STATUS_WORDS;
constexpr int32_t kAreaMin = 4096;

// Intrinsic numbers of the statements (common/dbproto.def).
enum : int {
  I_OPEN = DBI_OPEN, I_INFO = DBI_INFO, I_CLOSE = DBI_CLOSE, I_FIND = DBI_FIND, I_GET = DBI_GET,
  I_UPDATE = DBI_UPDATE, I_PUT = DBI_PUT, I_DELETE = DBI_DELETE, I_LOCK = DBI_LOCK, I_UNLOCK = DBI_UNLOCK,
  I_BEGIN = DBI_BEGIN, I_ROLLBACK = DBI_ROLLBACK, I_COMMIT = DBI_COMMIT,
};

// A use list (IN DATA SET): one slot per item of the set, in record order.
// A slot holds the heap index of the bound value's first element (0: the
// item is skipped), its value type and the element step of an array.
struct UseSlot {
  int32_t data = 0;
  int32_t elen = 0;
  int type = 0;
};
struct UseList {
  std::unique_ptr<UseList> older;
  const CALL_ENV *owner = nullptr;  // the call environment that made it
  std::vector<UseSlot> slots;
};
// The use entry of one data set: the common flag and the lists, newest
// first.
struct UseEntry {
  bool common = false;
  std::unique_ptr<UseList> newest;
};

struct OpenBase {
  int32_t dbid = -1;
  const DbRoot *schema = nullptr;  // set exactly while the entry is in use
  int32_t max_record = 0;          // the longest record of the base
  std::vector<UseEntry> uses;      // one per data set
};

OpenBase bases[ZD_MAX_DB];
int current_base = -1;

// The status arrays of the statements and of the transaction statements.
int32_t st_db[kWords];
int32_t st_tx[kWords];

// The answer area: a 32-bit count and then the bytes, at least 4096 long,
// grown at DBOPEN to the longest record of the open bases.
std::vector<char> area_store;
char *area = nullptr;
int32_t area_size = 0;

void size_area(int32_t bytes) {
  if (bytes < kAreaMin) bytes = kAreaMin;
  if (bytes <= area_size) return;
  area_store.assign(size_t(bytes) + 8, '\0');
  area = area_store.data() + 4;
  area_size = bytes;
}

// ---- the program's status array -------------------------------------------------

struct ProgStatus {
  int32_t data = 0;  // heap index of element 0
  bool integer = false;
  void put(int i, int32_t v) const {
    zd.memory[data + i] = uint32_t(integer ? int32_t(int16_t(v)) : v);
  }
  int32_t get(int i) const { return int32_t(zd.memory[data + i]); }
};

// An INTEGER or DINTEGER array of at least ten elements, else error 210.
ProgStatus status_of(const RES &r) {
  uint32_t t = r.type & R_TYPE_MASK;
  if (!(r.type & R_ARRAY) || (r.type & R_MEMBER) || (t != R_INTEGER && t != R_DINTEGER) || r.v.a.count < kWords)
    raise_error(E_BAD_STATUS_ARRAY);
  ProgStatus s;
  s.data = r.v.a.data;
  s.integer = t == R_INTEGER;
  return s;
}

int32_t line_now() { return zd.line_no; }

// Copies an internal status array into the program's (see the header).
void status_copy(int intrinsic, int32_t mode, int32_t *in, const ProgStatus &out) {
  if (intrinsic == I_OPEN && in[0] == -2) in[0] = -1;
  for (int i = 0; i < kWords; ++i) out.put(i, in[i]);
  if (in[0] != 0) {
    out.put(5, intrinsic);
    out.put(6, line_now());
    out.put(7, 0);
    out.put(8, mode);
    int32_t nine = in[9];
    int32_t other = in[5] & 4095;
    if (nine == 0 && other != 0 && other != intrinsic) nine = other;
    out.put(9, nine);
    return;
  }
  switch (intrinsic) {
    case I_OPEN: case I_INFO: case I_CLOSE: case I_UNLOCK: out.put(6, line_now()); break;
    case I_GET: case I_UPDATE: case I_PUT: case I_DELETE: out.put(6, in[6] / 2); break;
    default: break;
  }
}

// A condition found by the statement itself.
void status_set(int intrinsic, int32_t code, int32_t mode, const ProgStatus &out) {
  out.put(0, code);
  out.put(4, 0);
  out.put(5, intrinsic);
  out.put(6, line_now());
  out.put(7, 0);
  out.put(8, mode);
  out.put(9, -1);
}

// ---- arguments -------------------------------------------------------------------

inline bool is_text(const RES &r) { return ctl::is_string(r) && !(r.type & R_ARRAY); }
inline bool is_number(const RES &r) { return !ctl::is_string(r) && !(r.type & (R_ARRAY | R_STRUCT)); }

int next(RES *r) { return xpxa_ref(r); }

int32_t int_of(const RES &r) {
  if (!is_number(r)) ZD_BAD_CODE("database statement: number expected");
  return ctl::to_int(r);
}

const char *text_of(const RES &r, int32_t *len) {
  if (!is_text(r)) ZD_BAD_CODE("database statement: string expected");
  *len = r.v.s.len;
  return str_chars(r);
}

// A base argument: the entry its first two digits name, or -1.
int base_of(const RES &r) {
  int32_t n;
  const char *s = text_of(r, &n);
  if (n < 2 || s[0] < '0' || s[0] > '9' || s[1] < '0' || s[1] > '9') return -1;
  int e = (s[0] - '0') * 10 + (s[1] - '0');
  if (e >= ZD_MAX_DB || !bases[e].schema) return -1;
  return e;
}

// A set, item or index-item argument: a number as a 32-bit number in 16
// blanks, a string as up to 16 upper-cased characters ending at a blank or
// ";", blank-filled.
struct Qual {
  char b[TDB_NAME_LEN + 4];
};
Qual qual_of(const RES &r) {
  Qual q;
  std::memset(q.b, ' ', TDB_NAME_LEN);
  q.b[TDB_NAME_LEN] = 0;
  if (is_text(r)) {
    int32_t n;
    const char *s = text_of(r, &n);
    for (int32_t i = 0; i < n && i < TDB_NAME_LEN && s[i] != ' ' && s[i] != ';'; ++i)
      q.b[i] = char(upc_table[uint8_t(s[i])]);
  } else {
    int32_t v = int_of(r);
    std::memcpy(q.b, &v, 4);
  }
  return q;
}

// A list argument: "@" when its first non-blank character is "@".
bool list_is_at(const RES &r) {
  int32_t n;
  const char *s = text_of(r, &n);
  int32_t i = 0;
  while (i < n && s[i] == ' ') ++i;
  return i < n && s[i] == '@';
}

// A string buffer variable: its maximum length.
int32_t buffer_max(const RES &r) {
  if (!is_text(r)) ZD_BAD_CODE("database statement: string variable expected");
  return r.type == R_RSTRING ? r.v.s.maxlen : r.v.s.maxlen - r.v.s.bofs;
}

void assign_bytes(RES *r, const char *bytes, int32_t n) { ass_sval(r, n, n ? bytes : ""); }

// ---- little-endian 16-bit words ---------------------------------------------------

inline void put16(char *p, int32_t v) {
  p[0] = char(v & 0xFF);
  p[1] = char((v >> 8) & 0xFF);
}
inline int32_t get16(const char *p) { return int16_t(uint16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8)); }
inline int32_t get32(const char *p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// ---- set-up and reset ---------------------------------------------------------------

void free_entry(int e) {
  if (db_base_released) db_base_released(e);
  bases[e] = OpenBase();
  if (current_base == e) current_base = -1;
}

int db_setup(int) {
  if (tdb_init(ZD_MAX_DB, 16, kAreaMin, ZD_MAX_DB) != 0) {
    std::fprintf(stderr, "%s: Unable to setup database system\n", PROGNAME);
    std::exit(1);
  }
  if (tdb_ctl(TDBCTL_SCSETID, CP_TAVEK8) != 0) ZD_FAIL("tdb_ctl(DBCTL_SCSETID) failed");
  for (int e = 0; e < ZD_MAX_DB; ++e) bases[e] = OpenBase();
  current_base = -1;
  size_area(kAreaMin);
  return 0;
}

int db_exit(int) {
  tdb_exit();
  return 0;
}

// Whether every variable a list binds lies in the COM area, which survives
// the variables' release.
bool binds_only_com(const UseList &l) {
  for (const UseSlot &slot : l.slots)
    if (slot.data != 0 && slot.data >= zd.heap.com) return false;
  return true;
}

// The variables were released (SCRATCH V, GET in a running program) and the
// call environments with them, while the bases stay open.  A list survives
// only when it binds COM variables alone and is still reachable: the newest
// list of a common entry, or a list of the main program; the others would
// fill words that now belong to other variables.
void drop_released_lists() {
  for (OpenBase &b : bases)
    for (UseEntry &u : b.uses) {
      std::unique_ptr<UseList> chain = std::move(u.newest);
      std::unique_ptr<UseList> *tail = &u.newest;
      bool newest = true;
      while (chain) {
        std::unique_ptr<UseList> next = std::move(chain->older);
        if (binds_only_com(*chain) && (chain->owner == nullptr || (newest && u.common))) {
          chain->owner = nullptr;
          *tail = std::move(chain);
          tail = &(*tail)->older;
        }
        chain = std::move(next);
        newest = false;
      }
      if (!u.newest) u.common = false;
    }
}

int db_reset(int op) {
  ZD_ASSERT(op == -1 || op == 0 || op == 1);
  if (op == 0) {
    for (OpenBase &b : bases)
      for (UseEntry &u : b.uses) u = UseEntry();
  }
  if (op == 1) drop_released_lists();
  if (op != -1) return 0;
  int32_t st[kWords] = {};
  if (tdb_rollback(0, 3, st) != 0 && zd.trace > 2 && st[0] != 0)
    std::fprintf(stderr, "db_reset: tdb_rollback status %d/%d\n", st[0], st[9]);
  current_base = -1;
  for (int e = 0; e < ZD_MAX_DB; ++e) {
    if (!bases[e].schema) continue;
    if (tdb_close(bases[e].dbid, nullptr, 1, st) != 0 && zd.trace > 2)
      std::fprintf(stderr, "db_reset: tdb_close status %d/%d\n", st[0], st[9]);
    free_entry(e);
  }
  return 0;
}

// ---- use lists: binding, packing, unpacking --------------------------------------

// The list of a set that packing and unpacking use: the newest, when the
// set's common flag is set or the list belongs to the current call
// environment.
const UseList *active_list(int e, int32_t set) {
  const UseEntry &u = bases[e].uses[size_t(set - 1)];
  const UseList *l = u.newest.get();
  if (l && (u.common || l->owner == zd.env)) return l;
  return nullptr;
}

// The value type an item binds to.
int item_var_type(int32_t type) {
  switch (type) {
    case 'X': case 'B': return R_STRING;
    case 'D': return R_DINTEGER;
    case 'I': return R_INTEGER;
    case 'L': return R_REAL;
    case 'S': return R_SHORT;
    default: ZD_FAIL("db_pack(): Illegal item type");
  }
}

// The field of element k of a bound item, as PACK and UNPACK take it: a
// numeric reference, or a string record as long as the item.
RES item_field(const UseSlot &slot, const ItemEntry &it, int32_t k) {
  RES f{};
  int32_t cell = slot.data + k * slot.elen;
  if (slot.type == R_STRING) {
    f.type = R_STRING;
    f.v.s.index = cell;
    f.v.s.maxlen = it.size;
    int32_t len = int32_t(zd.memory[cell]);
    f.v.s.len = len < it.size ? len : it.size;
    f.v.s.bofs = 0;
  } else {
    f.type = uint32_t(slot.type) | R_POINTER;
    f.v.i = cell;
  }
  return f;
}

// Walks the record in the answer area along the set's active list: every
// element of a bound item goes to field(field record, item, &pos, &left);
// skipped items are passed over.  0 when the set has no active list
// (nothing done), else 1.
template <class Pos, class F>
int each_bound_field(int e, int32_t set, Pos pos, F &&field) {
  const UseList *l = active_list(e, set);
  if (!l) return 0;
  const DbRoot &s = *bases[e].schema;
  const SetEntry &se = s.sets[size_t(set - 1)];
  int32_t left = se.reclen;
  for (size_t i = 0; i < se.items.size(); ++i) {
    const ItemEntry &it = s.items[size_t(se.items[i])];
    const UseSlot &slot = l->slots[i];
    if (!slot.data) {
      pos += it.size * it.count;
      left -= it.size * it.count;
      continue;
    }
    if (it.count > 1 && !slot.elen) ZD_FAIL("puse->use_list[i].elen");
    for (int32_t k = 0; k < it.count; ++k) {
      RES f = item_field(slot, it, k);
      field(f, it, &pos, &left);
    }
  }
  return 1;
}

// Packs the active list into the record (db_pack) and unpacks the record
// into it (db_unpack), with PACK's and UNPACK's field conversions.
int db_pack(int e, int32_t set) {
  return each_bound_field(e, set, area, [](const RES &f, const ItemEntry &it, char **pos, int32_t *left) {
    pack_fld(&f, pos, left, it.type == 'B');
  });
}
int db_unpack(int e, int32_t set) {
  return each_bound_field(e, set, static_cast<const char *>(area),
                          [](const RES &f, const ItemEntry &, const char **pos, int32_t *left) {
                            unpk_fld(&f, pos, left);
                          });
}

// A value to bind: its type, first element, element count, maximum length
// (strings) and element step.
struct Bindable {
  int type = 0;
  int32_t data = 0;
  int32_t count = 1;
  int32_t maxlen = 0;
  int32_t elen = 0;
  bool array = false;
};

// The parts of heap block `block` (a variable or a structure member).
Bindable block_value(int32_t block) {
  Bindable b;
  uint32_t h = zd.memory[block];
  b.type = hb_type(h);
  int dims = hb_dims(h);
  int32_t bounds, data;
  get_block(block, &bounds, &data);
  b.data = data;
  int32_t at = bounds;
  if (b.type == T_STRING) b.maxlen = int32_t(zd.memory[at++]);
  b.array = dims > 0;
  for (int d = 0; d < dims; ++d) b.count *= int32_t(zd.memory[at + 2 * d + 1]);
  if (b.array) b.elen = elem_words(b.type, b.maxlen);
  return b;
}

// Binding state of one IN DATA SET statement.
struct Binder {
  int e;
  int32_t set;
  bool com;  // an IN COM binding
  UseList *list;
  size_t next = 0;  // the next item to bind

  const SetEntry &set_entry() const { return bases[e].schema->sets[size_t(set - 1)]; }
  const ItemEntry &item(size_t i) const { return bases[e].schema->items[size_t(set_entry().items[i])]; }
  size_t items() const { return set_entry().items.size(); }

  // Checks a value against item i and binds it.
  void bind(size_t i, const Bindable &v) {
    const ItemEntry &it = item(i);
    if (v.type != item_var_type(it.type) || v.array != (it.count > 1)) raise_error(E_FIELD_TYPE);
    if (v.array && v.count != it.count) raise_error(E_ELEMENT_COUNT);
    if (v.type == R_STRING && v.maxlen < it.size) raise_error(E_LIST_STRING_LENGTH);
    if (com && !(zd.heap.com && v.data < zd.heap.com)) raise_error(E_VARIABLE_IN_COMMON);
    UseSlot &slot = list->slots[i];
    slot.data = v.data;
    slot.type = v.type;
    slot.elen = v.array ? v.elen : 0;
  }
  void bind_next(const Bindable &v) {
    if (next >= items()) raise_error(E_TOO_MANY_VARIABLES);
    bind(next++, v);
  }

  // One entry of a use list, read at zd.line: a reference, SKP n or X n.
  // Returns the delimiter after it.
  int entry() {
    Operands in("IN DATA SET: bad use list");
    uint16_t w = in.peek();
    if (w == SK_DS_SKP || w == SK_USE_X) {
      in.word();
      int32_t n = int32_t(in.word());
      int d = in.word();
      if (w == SK_DS_SKP) {
        next += size_t(n);
        if (next > items()) raise_error(E_TOO_MANY_VARIABLES);
        return d;
      }
      while (n > 0) {
        if (next >= items()) raise_error(E_TOO_MANY_VARIABLES);
        const ItemEntry &it = item(next++);
        n -= it.size * it.count;
      }
      if (n != 0) raise_error(E_TOO_MANY_VARIABLES);
      return d;
    }
    RES r;
    int d = next_ref(&r);
    member_array_to_array(&r);
    if (r.type & R_STRUCT || is_instance_array(r)) {
      int32_t n = r.type & R_STRUCT ? 1 : r.v.a.count;
      for (int32_t i = 0; i < n; ++i) {
        RES u = r.type & R_STRUCT ? r : instance_element(r, i);
        const ClassRecord *cls = cls_from_handle(u.v.u.cls);
        for (int32_t k = 0; k < cls->i_member_cnt; ++k) bind_next(block_value(u.v.u.data + cls->members[k].offset));
      }
      return d;
    }
    Bindable v;
    if (r.type & R_ARRAY) {
      v.type = int(r.type & R_TYPE_MASK);
      v.data = r.v.a.data;
      v.count = r.v.a.count;
      v.maxlen = r.v.a.maxlen;
      v.elen = elem_words(v.type, v.maxlen);
      v.array = true;
    } else if (r.type & R_POINTER) {
      v.type = int(r.type & R_TYPE_MASK);
      v.data = r.v.i;
    } else if (r.type == R_STRING && r.v.s.bofs == 0) {
      v.type = R_STRING;
      v.data = r.v.s.index;
      v.maxlen = r.v.s.maxlen;
    } else {
      raise_error(E_FIELD_TYPE);
    }
    bind_next(v);
    return d;
  }
  static int next_ref(RES *r) { return xpxa_ref(r); }

  // The variables of a use list up to its EOL.
  void use_list() {
    while (entry() != SK_EOL) {
    }
  }
};

// The variable name of an item: its first character, then up to 15 more in
// lower case with "-" as "_", ending at a blank.
int item_var_name(const ItemEntry &it, char *out) {
  int n = 0;
  for (int i = 0; i < TDB_NAME_LEN && it.name[i] != ' ' && it.name[i]; ++i) {
    char c = it.name[i];
    if (i > 0) c = c == '-' ? '_' : char(lwc_table[uint8_t(c)]);
    out[n++] = c;
  }
  out[n] = 0;
  return n;
}

// The symbol of the current segment named like an item whose kind (string
// or number) and array-ness fit it; 0 when there is none.
uint16_t item_symbol(const ItemEntry &it) {
  if (!zd.cur_segment) return 0;
  char want[TDB_NAME_LEN + 2];
  int n = item_var_name(it, want);
  bool string = it.type == 'X' || it.type == 'B';
  if (string) want[n++] = '$', want[n] = 0;
  const uint16_t *tab = zd.cur_segment->symtab;
  int32_t size = zd.cur_segment->symsz;
  for (int32_t off = 0; off < size;) {
    const uint16_t *e = tab + off;
    int words = sym_entry_words(e[1]);
    if (words < 2) break;
    int kind = (e[1] >> 12) & 0xF;
    bool is_string = kind == SYM_STRING;
    bool numeric = kind == SYM_REAL || kind == SYM_INTEGER || kind == SYM_DINTEGER || kind == SYM_SHORT;
    bool array = ((e[1] >> 9) & 7) != 0;
    if ((string ? is_string : numeric) && array == (it.count > 1)) {
      char name[40];
      sym_name(e, name, sizeof name);
      if (std::strcmp(name, want) == 0) return uint16_t(0x8000 | off);
    }
    off += words;
  }
  return 0;
}

// USE ALL and DIM ALL: each item to the variable of its name.  A variable
// not yet made is skipped by USE ALL (error 218 in an IN COM binding) and
// made with the item's type, length and element count by DIM ALL.
void bind_all(Binder &b, bool dim) {
  for (size_t i = 0; i < b.items(); ++i) {
    const ItemEntry &it = b.item(i);
    uint16_t id = item_symbol(it);
    uint16_t *entry = id ? sym_entry(id) : nullptr;
    if (entry && entry[0] == 0 && dim) {
      int type = item_var_type(it.type);
      int dims = it.count > 1 ? 1 : 0;
      int32_t bounds[2] = {zd.option_base, it.count};
      int32_t index = alloc_var(type, dims, bounds, type == R_STRING ? it.size : 0);
      ZD_ASSERT(index <= 0xFFFF);
      entry[0] = uint16_t(index);
      line_generation_advance();
      entry[1] = uint16_t((type << 12) | (dims << 9) | (entry[1] & 0xF));
    }
    if (!entry || entry[0] == 0) {
      if (b.com) raise_error(E_VARIABLE_IN_COMMON);
      continue;
    }
    b.bind(i, block_value(entry[0]));
  }
}

// IN DATA SET ... DEFINE TYPE / EXPORT TYPE name [EXTENDS base]: a user type
// of the current segment whose members mirror the set's items (their
// variable names and types; arrays from OPTION BASE).
void def_type_from_set(int e, int32_t set, bool exported) {
  Operands in("DEFINE TYPE: bad operands");
  uint16_t tsym = in.word();
  uint16_t base = 0;
  if (in.take(SK_DS_EXTENDS)) base = in.word();
  const uint16_t *ent = sym_entry(tsym);
  if (((ent[1] >> 12) & 0xF) != SYM_UTYPE) ZD_FAIL("def_type_from_set: not a user-type symbol");
  char name[CLS_NAME_SIZE + 8];
  sym_name(ent, name, sizeof name);
  if (find_class(name)) raise_error(E_REDECLARED);
  ClassRecord *cls = cls_new(name, zd.cur_segment, base, exported ? 1 : 0);
  // A failing member definition takes the unfinished type with it.
  bool done = false;
  OnExit drop([&] {
    if (!done) cls_free(cls);
  });
  const DbRoot &s = *bases[e].schema;
  for (int32_t item : s.sets[size_t(set - 1)].items) {
    const ItemEntry &it = s.items[size_t(item)];
    MemberDesc d{};
    char mname[TDB_NAME_LEN + 2];
    item_var_name(it, mname);
    d.type = uint32_t(item_var_type(it.type));
    if (d.type == R_STRING) d.maxlen = uint32_t(it.size);
    if (it.count > 1) {
      d.dims = 1;
      d.bounds[0][0] = uint32_t(zd.option_base);
      d.bounds[0][1] = uint32_t(it.count);
    }
    cls_add_member(cls, mname, d);
  }
  cls_prepare(cls);
  ClassRecord **tail = &zd.classes;
  while (*tail) tail = &(*tail)->next;
  *tail = cls;
  done = true;
}

// IN DATA SET set [IN COM] clause.
int in_data_set_stmt(int) {
  RES sr;
  int clause = next(&sr);
  bool com = false;
  if (clause == SK_DS_IN_COM) {
    com = true;
    clause = Operands("IN DATA SET: no clause").word();
  }
  if (current_base < 0) return E_NO_DBASE;
  int e = current_base;
  Qual q = qual_of(sr);
  int32_t word, st[kWords];
  if (tdbn_info(bases[e].dbid, q.b, 201, st, &word, 4) != 0) return E_NO_DATA_SET;
  int32_t set = word < 0 ? -word : word;
  if (com && zd.cur_segment != zd.root_segment) com = false;
  UseEntry &u = bases[e].uses[size_t(set - 1)];
  if (clause == SK_DS_DEFINE_TYPE || clause == SK_DS_EXPORT_TYPE) {
    def_type_from_set(e, set, clause == SK_DS_EXPORT_TYPE);
    return 0;
  }
  if (clause == SK_DS_FREE) {
    bool was = u.common;
    u.common = false;
    if (u.newest && (was || u.newest->owner == zd.env)) u.newest = std::move(u.newest->older);
    return 0;
  }
  if (u.common && u.newest && u.newest->owner != zd.env) return E_DATA_SET_ACTIVE;
  auto list = std::make_unique<UseList>();
  list->owner = zd.env;
  list->slots.resize(bases[e].schema->sets[size_t(set - 1)].items.size());
  Binder b{e, set, com, list.get()};
  switch (clause) {
    case SK_DS_USE: b.use_list(); break;
    case SK_DS_USE_ALL: bind_all(b, false); break;
    case SK_DS_DIM_ALL: bind_all(b, true); break;
    case SK_DS_USE_REMOTE_LISTS: {
      Operands in("USE REMOTE LISTS: bad operands");
      int n = in.word();
      for (int k = 0; k < n; ++k) {
        uint16_t *ent = sym_entry(in.word());
        uint16_t *own = zd.line;
        if (((ent[1] >> 12) & 0xF) != SYM_LREF) ZD_BAD_CODE("USE REMOTE LISTS: not a line reference");
        if (ent[0] == SYM_UNRESOLVED) raise_error(3);
        uint16_t *line = zd.code + ent[0];
        if (line_stmt_token(line) != TK_IN_DATA_SET_LIST) raise_error(E_NOT_DATA_SET_LIST);
        uint16_t *at = line + stmt_index(line);
        zd.line = at + (at[0] == TK_EXT_PREFIX ? 2 : 1);
        b.use_list();
        zd.line = own;
      }
      break;
    }
    default: ZD_BAD_CODE("IN DATA SET: unknown clause");
  }
  u.common = com;
  if (u.newest && u.newest->owner == zd.env) list->older = std::move(u.newest->older);
  else list->older = std::move(u.newest);
  u.newest = std::move(list);
  return 0;
}

// The end of a call environment: every set's newest list that belongs to
// it goes.
void db_drop_seg_uses(ProgramSegment *) {
  for (OpenBase &b : bases)
    for (UseEntry &u : b.uses)
      if (u.newest && u.newest->owner == zd.env) u.newest = std::move(u.newest->older);
}

// ---- DBASE IS, CURRDB$, DBLOGON ----------------------------------------------------

int dbase_is_stmt(int) {
  RES r;
  next(&r);
  int e = base_of(r);
  if (e < 0) return E_NO_DBASE;
  current_base = e;
  return 0;
}

int fn_currdb(int, RES *res) {
  if (current_base < 0) {
    string_result(res, "", 0);
    return 0;
  }
  ZD_ASSERT(current_base >= 0 && current_base < ZD_MAX_DB);
  char two[2] = {char('0' + current_base / 10), char('0' + current_base % 10)};
  string_result(res, two, 2);
  return 0;
}

int dblogon_stmt(int) {
  RES r;
  char user[65], password[65];
  int32_t n;
  next(&r);
  const char *s = text_of(r, &n);
  n = n > 64 ? 64 : n;
  std::memcpy(user, s, size_t(n));
  user[n] = 0;
  next(&r);
  s = text_of(r, &n);
  n = n > 64 ? 64 : n;
  std::memcpy(password, s, size_t(n));
  password[n] = 0;
  int rc = tdb_logon(user, password);
  std::memset(password, 0, sizeof password);
  return rc != 0 ? 2 : 0;
}

// ---- DBOPEN, DBCLOSE -------------------------------------------------------------------

int dbopen_stmt(int) {
  RES base, pw, md, sr;
  next(&base);
  next(&pw);
  next(&md);
  next(&sr);
  ProgStatus ps = status_of(sr);
  int32_t mode = int_of(md);
  int e = 0;
  while (e < ZD_MAX_DB && bases[e].schema) ++e;
  if (e == ZD_MAX_DB) {
    status_set(I_OPEN, DBC_NO_SLOT, mode, ps);
    return 0;
  }
  int32_t n;
  const char *s = text_of(base, &n);
  if (n < 3 || n > 255 || s[0] != ' ' || s[1] != ' ') {
    status_set(I_OPEN, DBC_BAD_DBID, mode, ps);
    return 0;
  }
  char name[FNAME_MAX + 1];
  if (std::memchr(s + 2, ',', size_t(n - 2))) {
    if (map_fname(name, s + 2, n - 2) != 0) {
      status_set(I_OPEN, DBC_CANNOT_OPEN, mode, ps);
      return 0;
    }
  } else {
    if (std::memchr(s + 2, 0, size_t(n - 2))) {
      status_set(I_OPEN, DBC_BAD_DBID, mode, ps);
      return 0;
    }
    std::memcpy(name, s + 2, size_t(n - 2));
    name[n - 2] = 0;
  }
  int32_t pn;
  const char *p = text_of(pw, &pn);
  while (pn > 0 && *p == ' ') ++p, --pn;
  char password[9];
  pn = pn > 8 ? 8 : pn;
  std::memcpy(password, p, size_t(pn));
  password[pn] = 0;
  int32_t dbid = tdb_open(name, password, mode, st_db);
  std::memset(password, 0, sizeof password);
  if (dbid < 0) {
    status_copy(I_OPEN, mode, st_db, ps);
    return 0;
  }
  const DbRoot *root = tdb__context_root(dbid);
  int32_t longest = 0;
  if (root)
    for (const SetEntry &set : root->sets) longest = set.reclen > longest ? set.reclen : longest;
  try {
    size_area(longest);
    if (root) bases[e].uses.resize(root->sets.size());
  } catch (const std::bad_alloc &) {
    bases[e].uses.clear();
    root = nullptr;
  }
  if (!root) {
    int32_t st[kWords];
    tdb_close(dbid, nullptr, 1, st);
    status_set(I_OPEN, DBC_CANNOT_OPEN, mode, ps);
    return 0;
  }
  bases[e].dbid = dbid;
  bases[e].schema = root;
  bases[e].max_record = longest;
  char two[2] = {char('0' + e / 10), char('0' + e % 10)};
  std::memcpy(heap_chars(base.v.s.index) + base.v.s.bofs, two, 2);
  trace_var(&base);
  status_copy(I_OPEN, mode, st_db, ps);
  return 0;
}

// The entry of a base argument, or -1 after status -11.
int base_or_status(const RES &base, int intrinsic, int32_t mode, const ProgStatus &ps) {
  int e = base_of(base);
  if (e < 0) status_set(intrinsic, DBC_BAD_DBID, mode, ps);
  return e;
}

// The operands the record, lock, information and close statements begin
// with: the base, a qualifier (a set, an item or a lock list), the mode and
// the status array.  read() evaluates them; once the statement has
// evaluated the rest of its operands, open() takes the status array and the
// mode and finds the base (status -11 when it is not open).
struct Group {
  RES base, qual, md, sr;
  ProgStatus ps;
  int32_t mode = 0;
  int e = -1;
  void read() {
    next(&base);
    next(&qual);
    next(&md);
    next(&sr);
  }
  bool open(int intrinsic) {
    ps = status_of(sr);
    mode = int_of(md);
    e = base_or_status(base, intrinsic, mode, ps);
    return e >= 0;
  }
};

int dbclose_stmt(int) {
  Group g;
  g.read();
  if (!g.open(I_CLOSE)) return 0;
  Qual q = qual_of(g.qual);
  if (tdb_close(bases[g.e].dbid, q.b, g.mode, st_db) == 0 && g.mode == 1) {
    free_entry(g.e);
    std::memcpy(heap_chars(g.base.v.s.index) + g.base.v.s.bofs, "  ", 2);
    trace_var(&g.base);
  }
  status_copy(I_CLOSE, g.mode, st_db, g.ps);
  return 0;
}

// ---- DBINFO ------------------------------------------------------------------------------

int dbinfo_stmt(int) {
  Group g;
  RES buf;
  g.read();
  next(&buf);
  if (!g.open(I_INFO)) return 0;
  const RES &qr = g.qual;
  const ProgStatus &ps = g.ps;
  int32_t mode = g.mode, max = buffer_max(buf);
  int e = g.e;
  if (mode < 0 && mode != -202) {
    status_set(I_INFO, DBC_BAD_PARAM, mode, ps);
    return 0;
  }
  int32_t lib = mode < 0 ? -mode : mode;
  switch (lib) {
    case 401: lib = 201; break;
    case 404: lib = 203; break;
    case 402: case 403: lib = 0; break;
    default:
      if (tdb__info_mode_known(lib)) break;
      status_set(I_INFO, DBC_BAD_PARAM, mode, ps);
      return 0;
  }
  Qual q = qual_of(qr);
  static int32_t words[TDB_INFO_MAX / 4];
  int32_t nwords = 0;
  if (lib) {
    if (tdbn_info(bases[e].dbid, q.b, lib, st_db, words, int32_t(sizeof words)) != 0) {
      status_copy(I_INFO, mode, st_db, ps);
      return 0;
    }
    nwords = st_db[1] / 4;
    if (nwords < 0 || nwords > int32_t(sizeof words / 4)) nwords = 0;
  } else {
    std::memset(st_db, 0, sizeof st_db);
  }
  char *out = area;
  int32_t bytes = db_info_layout(mode < 0 ? -mode : mode, words, nwords, out, area_size);
  if (bytes < 0) {
    // An answer that its layout cannot take: the library's failure.
    status_set(I_INFO, DBC_CANNOT_OPEN, mode, ps);
    return 0;
  }
  if (max < bytes) {
    status_set(I_INFO, DBC_SHORT_BUFFER, mode, ps);
    return 0;
  }
  assign_bytes(&buf, out, bytes);
  st_db[1] = bytes / 2;
  status_copy(I_INFO, mode, st_db, ps);
  return 0;
}

// ---- record and lock statements ------------------------------------------------------------


// The set number (1-based) and record length of a set argument through
// DBINFO 201; 0 after a status copy.
int32_t set_lookup(int e, const Qual &q, int intrinsic, int32_t mode, const ProgStatus &ps, int32_t *reclen) {
  int32_t word;
  if (tdbn_info(bases[e].dbid, q.b, 201, st_db, &word, 4) != 0) {
    st_db[5] = intrinsic;
    status_copy(intrinsic, mode, st_db, ps);
    return 0;
  }
  int32_t set = word < 0 ? -word : word;
  *reclen = bases[e].schema->sets[size_t(set - 1)].reclen;
  return set;
}

const ItemEntry &item_entry(int e, int32_t item) { return bases[e].schema->items[size_t(item)]; }

// A number for a numeric item: an integer for "D" and "I"; "L" and "S"
// through 14 digits.  Writes size bytes at out.
void number_to_item(const RES &r, int32_t type, int32_t size, char *out) {
  if (type == 'D' || type == 'I') {
    int32_t v = int_of(r);
    if (size == 2) {
      int16_t h = int16_t(v);
      std::memcpy(out, &h, 2);
    } else {
      std::memcpy(out, &v, 4);
    }
    return;
  }
  RES v = r;
  DECNUM d;
  ctl::to_dec(v, &d);
  double x = 0;
  math_to_double(&d, &x);
  char text[40];
  std::snprintf(text, sizeof text, "%.14g", x);
  x = std::strtod(text, nullptr);
  if (size == 4) {
    float f = float(x);
    std::memcpy(out, &f, 4);
  } else {
    std::memcpy(out, &x, 8);
  }
}

// The value of an item argument at out (the item's element size); 53 when
// the value does not fit the item, else 0.
int item_value(int e, int32_t item, const RES &r, char *out) {
  const ItemEntry &it = item_entry(e, item);
  if (it.type == 'X' || it.type == 'B') {
    if (!is_text(r)) return DBC_BAD_ARG_TYPE;
    int32_t n;
    const char *s = text_of(r, &n);
    // A shorter substring stands for the item's size of bytes from its
    // start, when its string holds that many from there.
    if (n < it.size && int32_t(zd.memory[r.v.s.index]) - r.v.s.bofs < it.size) return DBC_BAD_ARG_TYPE;
    std::memcpy(out, s, size_t(it.size));
    return 0;
  }
  if (!is_number(r)) return DBC_BAD_ARG_TYPE;
  if (it.type != 'D' && it.type != 'I' && it.type != 'L' && it.type != 'S') ZD_FAIL("get_item_valp: Illegal item type");
  number_to_item(r, it.type, it.size, out);
  return 0;
}

// An index-item argument into the answer area: a 32-bit count, then the
// key bytes; 53 when the value does not fit.
int iitem_value(int e, int32_t iitem, const RES &r) {
  const DbRoot &s = *bases[e].schema;
  const IndexItemEntry &ii = s.iitems[size_t(iitem - s.item_cnt())];
  int32_t keylen = 0;
  for (int c = 0; c < ii.ncomp; ++c) keylen += ii.comp[c].length;
  const ItemEntry &first = s.items[size_t(ii.comp[0].item)];
  bool textual = first.type == 'X' || first.type == 'B';
  int32_t count;
  if (is_text(r)) {
    int32_t n;
    const char *t = text_of(r, &n);
    if (!textual && n > 0 && n < ii.comp[0].length) return DBC_BAD_ARG_TYPE;
    count = n < keylen ? n : keylen;
    if (count > area_size) count = area_size;
    std::memcpy(area, t, size_t(count));
  } else {
    if (textual || !is_number(r)) return DBC_BAD_ARG_TYPE;
    number_to_item(r, first.type, first.size, area);
    count = first.size < ii.comp[0].length ? first.size : ii.comp[0].length;
  }
  std::memcpy(area - 4, &count, 4);
  return 0;
}

int dbfind_stmt(int) {
  Group g;
  RES iq, arg;
  g.read();
  next(&iq);
  next(&arg);
  if (!g.open(I_FIND)) return 0;
  const ProgStatus &ps = g.ps;
  int32_t mode = g.mode;
  int e = g.e;
  Qual set = qual_of(g.qual), item = qual_of(iq);
  int32_t reclen;
  int32_t setno = set_lookup(e, set, I_FIND, mode, ps, &reclen);
  if (!setno) return 0;
  const DbRoot &s = *bases[e].schema;
  int32_t word;
  const void *argument = area - 4;
  if (tdbn_info(bases[e].dbid, item.b, 501, st_db, &word, 4) != 0) {
    // A plain item: the search item of one of a detail set's paths.
    if (tdbn_info(bases[e].dbid, item.b, 101, st_db, &word, 4) != 0) {
      st_db[5] = I_FIND;
      status_copy(I_FIND, mode, st_db, ps);
      return 0;
    }
    const SetEntry &se = s.sets[size_t(setno - 1)];
    if (se.type != 'D') {
      status_set(I_FIND, DBC_BAD_PARAM, mode, ps);
      return 0;
    }
    bool search = false;
    for (const SetPath &p : se.paths) search = search || se.items[size_t(p.pos)] == word - 1;
    if (!search) {
      status_set(I_FIND, DBC_NOT_SEARCH_ITEM, mode, ps);
      return 0;
    }
    if (item_value(e, word - 1, arg, area) != 0) {
      status_set(I_FIND, DBC_BAD_ARG_TYPE, mode, ps);
      return 0;
    }
    argument = area;
  } else if (mode == 4 || mode == 5) {
    int32_t n;
    if (!is_text(arg) || (text_of(arg, &n), n > kAreaMin)) {
      status_set(I_FIND, DBC_BAD_ARG_TYPE, mode, ps);
      return 0;
    }
    const char *t = text_of(arg, &n);
    std::memcpy(area, t, size_t(n));
    std::memcpy(area - 4, &n, 4);
  } else if (iitem_value(e, word - 1, arg) != 0) {
    status_set(I_FIND, DBC_BAD_ARG_TYPE, mode, ps);
    return 0;
  }
  tdb_find(bases[e].dbid, &setno, mode, st_db, &word, argument);
  status_copy(I_FIND, mode, st_db, ps);
  return 0;
}

// The list argument: "@", else status -52.
bool list_ok(const RES &list, int intrinsic, int32_t mode, const ProgStatus &ps) {
  if (list_is_at(list)) return true;
  status_set(intrinsic, DBC_NOT_SEARCH_ITEM, mode, ps);
  return false;
}

int dbget_stmt(int) {
  Group g;
  RES list, buf, arg;
  g.read();
  next(&list);
  int d = next(&buf);
  bool has_arg = d != SK_EOL;
  if (has_arg) next(&arg);
  if (!g.open(I_GET)) return 0;
  const ProgStatus &ps = g.ps;
  int32_t mode = g.mode;
  int e = g.e;
  if (!list_ok(list, I_GET, mode, ps)) return 0;
  Qual set = qual_of(g.qual);
  int32_t reclen;
  int32_t setno = set_lookup(e, set, I_GET, mode, ps, &reclen);
  if (!setno) return 0;
  int32_t max = buffer_max(buf);
  const DbRoot &s = *bases[e].schema;
  if (tdb__record_short(&s, setno - 1, max)) {
    status_set(I_GET, DBC_SHORT_BUFFER, mode, ps);
    return 0;
  }
  // A record number, or the key of a master (an item of up to 32767 bytes).
  static char key[32768];
  const void *argument = nullptr;
  if (mode == 4) {
    if (!has_arg || !is_number(arg)) {
      status_set(I_GET, DBC_BAD_ARG_TYPE, mode, ps);
      return 0;
    }
    int32_t recno = int_of(arg);
    std::memcpy(key, &recno, 4);
    argument = key;
  } else if (mode == 7) {
    if (!tdb__get_mode_fits(&s, setno - 1, mode)) {
      status_set(I_GET, DBC_ILLEGAL_MODE, mode, ps);
      return 0;
    }
    const SetEntry &se = s.sets[size_t(setno - 1)];
    if (!has_arg || item_value(e, se.items[0], arg, key) != 0) {
      status_set(I_GET, DBC_BAD_ARG_TYPE, mode, ps);
      return 0;
    }
    argument = key;
  }
  if (tdbn_get(bases[e].dbid, &setno, mode, st_db, "@", area, reclen, argument) == 0) {
    // The server chooses word 1's count: never more than the record or the
    // buffer holds.
    int32_t n = st_db[1];
    if (n > reclen) n = reclen;
    if (n > max) n = max;
    if (n < 0) n = 0;
    assign_bytes(&buf, area, n);
    db_unpack(e, setno);
  }
  status_copy(I_GET, mode, st_db, ps);
  return 0;
}

// DBPUT and DBUPDATE.
int dbwrite_stmt(int token) {
  int intrinsic = token == TK_DBPUT ? I_PUT : I_UPDATE;
  Group g;
  RES list, buf;
  g.read();
  next(&list);
  next(&buf);
  if (!g.open(intrinsic)) return 0;
  const ProgStatus &ps = g.ps;
  int32_t mode = g.mode;
  int e = g.e;
  if (!list_ok(list, intrinsic, mode, ps)) return 0;
  Qual set = qual_of(g.qual);
  int32_t reclen;
  int32_t setno = set_lookup(e, set, intrinsic, mode, ps, &reclen);
  if (!setno) return 0;
  int32_t len;
  const char *text = text_of(buf, &len);
  // The record comes from the buffer's text unless a list fills it.
  int32_t room = buffer_max(buf);
  if (active_list(e, setno) == nullptr && len < room) room = len;
  if (tdb__record_short(bases[e].schema, setno - 1, room)) {
    status_set(intrinsic, DBC_SHORT_BUFFER, mode, ps);
    return 0;
  }
  if (intrinsic == I_UPDATE) {
    if (tdbn_get(bases[e].dbid, &setno, 1, st_db, "@", area, reclen, nullptr) != 0) {
      status_copy(intrinsic, mode, st_db, ps);
      return 0;
    }
  } else {
    // A new record: blanks, then the buffer's text over them.
    std::memset(area, ' ', size_t(reclen));
    std::memcpy(area, text, size_t(len < reclen ? len : reclen));
  }
  if (db_pack(e, setno)) {
    // The buffer takes the record built from the variables.
    if (len <= reclen) {
      assign_bytes(&buf, area, reclen);
    } else {
      std::memcpy(heap_chars(buf.v.s.index) + buf.v.s.bofs, area, size_t(reclen));
      trace_var(&buf);
    }
  } else {
    std::memcpy(area, text, size_t(reclen));
  }
  if (intrinsic == I_PUT) tdbn_put(bases[e].dbid, &setno, mode, st_db, "@", area, reclen);
  else tdbn_update(bases[e].dbid, &setno, mode, st_db, "@", area, reclen);
  status_copy(intrinsic, mode, st_db, ps);
  return 0;
}

int dbdelete_stmt(int) {
  Group g;
  g.read();
  if (!g.open(I_DELETE)) return 0;
  Qual set = qual_of(g.qual);
  tdb_delete(bases[g.e].dbid, set.b, g.mode, st_db);
  status_copy(I_DELETE, g.mode, st_db, g.ps);
  return 0;
}

// One descriptor of a program's list (16-bit words, see PREDICATE) into the
// library's form at out (room bytes left): the converted bytes' count, or
// a condition below 0.
int32_t lock_desc(int e, const char *body, int32_t words, char *out, int32_t room) {
  if (room < 32) return DBC_DESC_TOO_LONG;
  if (words < 8) return DBC_DESC_TOO_SHORT;
  auto field = [](const char *in, char *to, int32_t limit) {
    int32_t first = get16(in);
    if (first >= 1 && first <= limit) {
      std::memset(to, ' ', 16);
      std::memcpy(to, &first, 4);
    } else {
      std::memcpy(to, in, 16);
    }
  };
  field(body, out, 199);
  if (words < 16) return DBC_DESC_TOO_SHORT;
  field(body + 16, out + 16, 1024);
  if (body[16] == '@') return 32;
  int32_t info[8];
  int32_t st[kWords];
  if (tdbn_info(bases[e].dbid, out + 16, 102, st, info, int32_t(sizeof info)) != 0) return DBC_BAD_DESC_ITEM;
  char type;
  std::memcpy(&type, &info[4], 1);
  if (words < 17) return DBC_BAD_OPERATOR;
  std::memcpy(out + 32, body + 32, 2);
  const char *value = body + 34;
  int32_t vlen = (words - 17) * 2;
  int32_t at = 34;
  if (type == 'X' || type == 'B') {
    if (at + vlen > room) return DBC_DESC_TOO_LONG;
    std::memcpy(out + at, value, size_t(vlen));
    return at + vlen;
  }
  double x;
  if (vlen == 2) {
    x = get16(value);
  } else if (vlen == 4) {
    float f;
    std::memcpy(&f, value, 4);
    x = f;
  } else if (vlen == 8) {
    std::memcpy(&x, value, 8);
  } else {
    return DBC_BAD_VALUE_LENGTH;
  }
  if (!std::isfinite(x)) return DBC_BAD_VALUE_LENGTH;
  if (at + 8 > room) return DBC_DESC_TOO_LONG;
  if (type == 'D' || type == 'I') {
    double r = std::floor(x + 0.5);
    double lo = type == 'D' ? -2147483648.0 : -32768.0, hi = type == 'D' ? 2147483647.0 : 32767.0;
    if (r < lo || r > hi) return DBC_BAD_VALUE_LENGTH;
    if (type == 'D') {
      int32_t v = int32_t(r);
      std::memcpy(out + at, &v, 4);
      return at + 4;
    }
    int16_t v = int16_t(r);
    std::memcpy(out + at, &v, 2);
    return at + 2;
  }
  if (type == 'L') {
    std::memcpy(out + at, &x, 8);
    return at + 8;
  }
  if (type == 'S') {
    float f = float(x);
    std::memcpy(out + at, &f, 4);
    return at + 4;
  }
  return DBC_BAD_VALUE_LENGTH;
}

// A program's descriptor list into the answer area: 0 or a condition.
int32_t lock_list(int e, const char *s, int32_t n) {
  int32_t total = 0;
  int32_t at = 0;
  char *out = area;
  int32_t room = kAreaMin;
  while (at + 2 <= n) {
    int32_t len = get16(s + at);
    if (len == 0) break;
    if (len < 0 || at + 2 * len > n) return DBC_BAD_DESC_LIST;
    if (room < 4) return DBC_DESC_TOO_LONG;
    int32_t got = lock_desc(e, s + at + 2, len - 1, out + total + 4, room - 4);
    if (got < 0) return got;
    int32_t whole = got + 4;
    std::memcpy(out + total, &whole, 4);
    int32_t padded = (whole + 3) & ~3;
    if (padded > room) return DBC_DESC_TOO_LONG;
    std::memset(out + total + whole, 0, size_t(padded - whole));
    total += padded;
    room -= padded;
    at += 2 * len;
  }
  std::memcpy(area - 4, &total, 4);
  return 0;
}

int dblock_stmt(int token) {
  int intrinsic = token == TK_DBLOCK ? I_LOCK : I_UNLOCK;
  Group g;
  g.read();
  if (!g.open(intrinsic)) return 0;
  const RES &qr = g.qual;
  const ProgStatus &ps = g.ps;
  int32_t mode = g.mode;
  int e = g.e;
  const void *qualifier;
  Qual q;
  if (tdb__lock_takes_list(mode)) {
    if (!is_text(qr)) {
      status_set(intrinsic, DBC_BAD_QUALIFIER, mode, ps);
      return 0;
    }
    int32_t n;
    const char *s = text_of(qr, &n);
    int32_t c = lock_list(e, s, n);
    if (c != 0) {
      status_set(intrinsic, c, mode, ps);
      return 0;
    }
    qualifier = area - 4;
  } else {
    q = qual_of(qr);
    qualifier = q.b;
  }
  if (intrinsic == I_LOCK) tdb_lock(bases[e].dbid, qualifier, mode, st_db);
  else tdb_unlock(bases[e].dbid, qualifier, mode, st_db);
  status_copy(intrinsic, mode, st_db, ps);
  return 0;
}

// ---- PREDICATE -------------------------------------------------------------------

// A set or item name or number of a descriptor (16 bytes).
void squal(const RES &r, char *out) {
  std::memset(out, ' ', 16);
  if (!is_text(r)) {
    put16(out, int_of(r));
    return;
  }
  int32_t n;
  const char *s = text_of(r, &n);
  for (int32_t i = 0; i < n && i < 16 && s[i] != ' ' && s[i] != ';'; ++i) {
    uint8_t c = uint8_t(s[i]);
    bool fits = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c > 160;
    if (i > 0 && !fits) raise_error(E_SET_ITEM_SPECIFIER);
    out[i] = char(upc_table[c]);
  }
}

int predicate_stmt(int) {
  RES target;
  int d = next(&target);
  if (!is_text(target)) ZD_BAD_CODE("PREDICATE: string variable expected");
  static char text[16 * (2 + 16 + 16 + 2 + 4096)];
  int32_t len = 0;
  int count = 0;
  while (d != SK_EOL) {
    if (++count > 16) raise_error(323);
    char *desc = text + len;
    RES set, item, op, value;
    d = next(&set);
    squal(set, desc + 2);
    int32_t at = 18;
    if (d == SK_EOL || d == SK_SEMI) {
      std::memset(desc + at, ' ', 16);
      desc[at] = '@';
      at += 16;
    } else {
      d = next(&item);
      squal(item, desc + at);
      bool at_item = desc[at] == '@';
      at += 16;
      if (d == SK_EOL || d == SK_SEMI) {
        if (!at_item) raise_error(E_BAD_PREDICATE);
      } else {
        if (at_item) raise_error(E_BAD_PREDICATE);
        d = next(&op);
        int32_t n;
        const char *s = text_of(op, &n);
        while (n > 0 && *s == ' ') ++s, --n;
        while (n > 0 && s[n - 1] == ' ') --n;
        static const char *const ops[] = {"=", "EQ", "eq", "LE", "le", "GE", "ge", "<=", ">="};
        bool known = false;
        for (const char *o : ops) known = known || (int32_t(std::strlen(o)) == n && std::memcmp(o, s, size_t(n)) == 0);
        if (!known) raise_error(E_BAD_RELATION);
        desc[at] = s[0];
        desc[at + 1] = n > 1 ? s[1] : ' ';
        at += 2;
        if (d == SK_EOL || d == SK_SEMI) raise_error(E_BAD_PREDICATE);
        d = next(&value);
        if (is_text(value)) {
          const char *v = text_of(value, &n);
          if (n > 4096) raise_error(E_SUBSTRING);
          std::memcpy(desc + at, v, size_t(n));
          at += n;
          if (n % 2) desc[at++] = ' ';
        } else {
          RES v = value;
          ctl::load(&v);
          if (v.type == R_INTEGER && v.v.i >= -32768 && v.v.i <= 32767) {
            put16(desc + at, v.v.i);
            at += 2;
          } else {
            DECNUM dn;
            ctl::to_dec(value, &dn);
            double x = 0;
            math_to_double(&dn, &x);
            std::memcpy(desc + at, &x, 8);
            at += 8;
          }
        }
      }
    }
    put16(desc, at / 2);
    len += at;
  }
  if (len > MAX_STRING) raise_error(E_SUBSTRING);
  assign_bytes(&target, text, len);
  return 0;
}

// ---- transactions -------------------------------------------------------------------

int dbbegin_stmt(int) {
  RES cr, md, sr;
  next(&cr);
  next(&md);
  next(&sr);
  ProgStatus ps = status_of(sr);
  int32_t mode = int_of(md);
  int32_t n;
  const char *s = text_of(cr, &n);
  if (!tdb__txn_mode_ok(I_BEGIN, mode)) {
    status_set(I_BEGIN, DBC_BAD_PARAM, mode, ps);
    return 0;
  }
  if (n >= kAreaMin || std::memchr(s, 0, size_t(n))) {
    status_set(I_BEGIN, DBC_BAD_PARAM, 1, ps);
    return 0;
  }
  std::memcpy(area, s, size_t(n));
  area[n] = 0;
  tdb_begin(area, 1, st_tx);
  status_copy(I_BEGIN, mode, st_tx, ps);
  return 0;
}

int dbcommit_stmt(int) {
  RES md, sr;
  next(&md);
  next(&sr);
  ProgStatus ps = status_of(sr);
  int32_t mode = int_of(md);
  if (!tdb__txn_mode_ok(I_COMMIT, mode)) {
    status_set(I_COMMIT, DBC_BAD_PARAM, mode, ps);
    return 0;
  }
  tdb_commit(mode, st_tx);
  status_copy(I_COMMIT, mode, st_tx, ps);
  return 0;
}

int dbrollback_stmt(int) {
  RES ir, md, sr;
  next(&ir);
  next(&md);
  next(&sr);
  ProgStatus ps = status_of(sr);
  int32_t id = int_of(ir);
  int32_t mode = int_of(md);
  if (!tdb__txn_mode_ok(I_ROLLBACK, mode)) {
    status_set(I_ROLLBACK, DBC_BAD_PARAM, mode, ps);
    return 0;
  }
  tdb_rollback(id, mode, st_tx);
  status_copy(I_ROLLBACK, mode, st_tx, ps);
  return 0;
}

// ---- DBCREATE, DBERASE, DBPURGE ---------------------------------------------------------

// The error of a refused mode-13 open.
int maint_open_error(int32_t cond) {
  switch (cond) {
    case -91: return E_INCOMPATIBLE_DB;
    case -21: case -4: case -3: return E_MAINTENANCE_WORD;
    case -2: return E_NO_EXCLUSIVE_ACCESS;
    default: return E_NO_FILE;
  }
}

// The listed sets of a maintenance statement as set numbers: 0, or 212.
int maint_list(int32_t dbid, const char *s, int32_t n, bool star_ok, std::vector<int32_t> *sets, bool *star) {
  int32_t i = 0;
  auto blanks = [&] {
    while (i < n && s[i] == ' ') ++i;
  };
  blanks();
  if (i < n && (s[i] == ',' || s[i] == ':')) return E_NO_DATA_SET;
  while (i < n) {
    Qual q;
    std::memset(q.b, ' ', TDB_NAME_LEN);
    uint8_t c = uint8_t(s[i]);
    if (c >= '0' && c <= '9') {
      int32_t v = 0;
      while (i < n && s[i] >= '0' && s[i] <= '9' && v < 100000) v = v * 10 + (s[i++] - '0');
      std::memcpy(q.b, &v, 4);
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      int32_t k = 0;
      while (i < n) {
        uint8_t ch = uint8_t(s[i]);
        bool fits = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' ||
                    ch > 160;
        if (!fits) break;
        if (k < TDB_NAME_LEN) q.b[k++] = char(upc_table[ch]);
        ++i;
      }
    } else if (c == '*' && star_ok) {
      *star = true;
      ++i;
      blanks();
      if (i < n && s[i] == ',') ++i;
      blanks();
      continue;
    } else {
      return E_NO_DATA_SET;
    }
    int32_t word, st[kWords];
    if (tdbn_info(dbid, q.b, 201, st, &word, 4) != 0) return E_NO_DATA_SET;
    sets->push_back(word < 0 ? -word : word);
    blanks();
    if (i < n) {
      if (s[i] != ',') return E_NO_DATA_SET;
      ++i;
      blanks();
    }
  }
  return 0;
}

int maint_stmt(int token) {
  RES base{}, word{}, list{}, ret{};
  bool has_word = false, has_list = false, has_ret = false;
  int d = next(&base);
  if (d == SK_SEMI) {
    d = next(&word);
    has_word = true;
  }
  while (d == SK_COMMA) {
    RES r;
    d = next(&r);
    if (is_text(r)) {
      list = r;
      has_list = true;
    } else if (r.type & R_POINTER) {
      ret = r;
      has_ret = true;
    } else {
      // A number that is no variable cannot take the result.
      string_required(r.type, "DBCREATE: set list or return variable");
    }
  }
  int error = 0;
  int32_t n;
  const char *s = text_of(base, &n);
  while (n > 0 && *s == ' ') ++s, --n;
  char name[FNAME_MAX + 1];
  char mword[17] = {};
  if (std::memchr(s, ',', size_t(n))) {
    error = map_fname(name, s, n);
  } else if (n > FNAME_MAX || std::memchr(s, 0, size_t(n))) {
    error = E_NO_FILE;
  } else {
    std::memcpy(name, s, size_t(n));
    name[n] = 0;
  }
  if (!error && has_word) {
    int32_t wn;
    const char *w = text_of(word, &wn);
    wn = wn > 16 ? 16 : wn;
    std::memcpy(mword, w, size_t(wn));
  }
  int32_t dbid = -1;
  int32_t st[kWords] = {};
  if (!error) {
    dbid = tdb_open(name, mword, 13, st);
    if (dbid < 0) error = maint_open_error(st[0]);
  }
  std::memset(mword, 0, sizeof mword);
  std::vector<int32_t> sets;
  bool star = false;
  if (!error && has_list) {
    int32_t ln;
    const char *l = text_of(list, &ln);
    error = maint_list(dbid, l, ln, token == TK_DBPURGE, &sets, &star);
    if (error) tdb__close_context(dbid);
  }
  if (!error) {
    int32_t count = int32_t(sets.size());
    const int32_t *p = count ? sets.data() : nullptr;
    int32_t r;
    if (token == TK_DBCREATE) r = tdb_create(dbid, 1, st, count, p);
    else if (token == TK_DBERASE) r = tdb_erase(dbid, 1, st, count, p);
    else r = tdb_purge(dbid, star || !has_list ? 2 : 1, st, star ? 0 : count, star ? nullptr : p);
    if (r != 0) error = E_CORRUPT_DB_RECREATE;
  }
  if (has_ret) {
    ass_ival(&ret, error);
    return 0;
  }
  return error;
}

// READ DBPASSWORD, WRITE DBPASSWORD, DBMAINT, DBPASS, DBSTORE, DBRESTORE:
// the arguments are checked, then the statement is refused (225).
int maint_refused_stmt(int token) {
  int d;
  int index = 0;
  do {
    RES r;
    d = next(&r);
    ++index;
    if (token == TK_DBPASS && index == 2) {
      int32_t v = int_of(r);
      if (v < 1 || v > 31) return E_BAD_VALUE;
    }
    if ((token == TK_READ_DBPASSWORD || token == TK_WRITE_DBPASSWORD) && index == 3) {
      if (!(r.type & R_ARRAY) || (r.type & R_TYPE_MASK) != R_STRING) ZD_BAD_CODE("DBPASSWORD: string array expected");
      if (r.v.a.count < 31) return E_ARRAY_ELEMENTS;
      if (r.v.a.maxlen < 8) return E_SUBSTRING;
    }
  } while (d != SK_EOL);
  return E_INCOMPATIBLE_DB;
}

// ---- DBEXPLAIN$ ----------------------------------------------------------------------

int fn_dbexplain(int, RES *res) {
  int32_t st[kWords] = {};
  // Evaluation reads its item in place (eval.h).
  uint16_t w = *zd.line;
  RES r;
  bool array = false;
  if (is_symtab_id(w)) {
    int type, dims;
    uint16_t value;
    get_sym_type(w, &type, &dims, &value);
    if (dims > 0) {
      ++zd.line;
      int cls;
      int32_t bounds, data;
      get_var(w, dims, &cls, &dims, &bounds, &data);
      int64_t count = 1;
      for (int i = 0; i < dims; ++i) count *= int32_t(zd.memory[bounds + 2 * i + 1]);
      if ((cls != SYM_INTEGER && cls != SYM_DINTEGER) || count < kWords) raise_error(E_BAD_STATUS_ARRAY);
      for (int i = 0; i < kWords; ++i) st[i] = int32_t(zd.memory[data + i]);
      array = true;
    }
  } else {
    get_stmps_raw(w, &r);
    if (r.type & R_ARRAY) {
      ++zd.line;
      ProgStatus ps = status_of(r);
      for (int i = 0; i < kWords; ++i) st[i] = ps.get(i);
      array = true;
    }
  }
  if (!array) st[0] = get_int();
  char text[TDB_ERROR_MAX];
  int32_t len = 0;
  tdbn_error(st, text, int32_t(sizeof text), &len);
  for (int32_t i = 0; i < len; ++i) {
    if (text[i] == '[') text[i] = '(';
    else if (text[i] == ']') text[i] = ')';
  }
  string_result(res, text, len);
  return 0;
}

const KwExecBind db_statements[] = {
    {TK_DBASE_IS, dbase_is_stmt},     {TK_DBLOGON, dblogon_stmt},     {TK_DBOPEN, dbopen_stmt},
    {TK_DBCLOSE, dbclose_stmt},       {TK_DBINFO, dbinfo_stmt},       {TK_DBFIND, dbfind_stmt},
    {TK_DBGET, dbget_stmt},           {TK_DBPUT, dbwrite_stmt},       {TK_DBUPDATE, dbwrite_stmt},
    {TK_DBDELETE, dbdelete_stmt},     {TK_DBLOCK, dblock_stmt},       {TK_DBUNLOCK, dblock_stmt},
    {TK_PREDICATE, predicate_stmt},   {TK_DBBEGIN, dbbegin_stmt},     {TK_DBCOMMIT, dbcommit_stmt},
    {TK_DBROLLBACK, dbrollback_stmt}, {TK_DBCREATE, maint_stmt},      {TK_DBERASE, maint_stmt},
    {TK_DBPURGE, maint_stmt},         {TK_READ_DBPASSWORD, maint_refused_stmt},
    {TK_WRITE_DBPASSWORD, maint_refused_stmt}, {TK_DBMAINT, maint_refused_stmt},
    {TK_DBPASS, maint_refused_stmt},  {TK_DBSTORE, maint_refused_stmt}, {TK_DBRESTORE, maint_refused_stmt},
    {TK_IN_DATA_SET, in_data_set_stmt},
};

const SkwExecBind db_functions[] = {
    {SK_CURRDBS, fn_currdb},
    {SK_DBEXPLAINS, fn_dbexplain},
};

}  // namespace

void install_dbstmt(AreaInstaller &a) {
  a.statements(db_statements);
  a.operations(db_functions);
  a.routine(ZR_DB_SETUP, db_setup);
  a.routine(ZR_DB_RESET, db_reset);
  a.routine(ZR_EXIT_DB, db_exit);
  zd_hooks.level_db_end = db_drop_seg_uses;
}

// ---- shared with the work-file statements (dbstmt.h) ----------------------------

void (*db_base_released)(int e) = nullptr;

int db_current() { return current_base; }
int32_t db_dbid(int e) { return bases[e].dbid; }
const DbRoot *db_schema(int e) { return bases[e].schema; }
char *db_area() { return area; }
int32_t db_area_size() { return area_size; }

void db_qual(const RES &r, char out[20]) {
  Qual q = qual_of(r);
  std::memcpy(out, q.b, sizeof q.b);
}

bool db_listed(int e, int32_t set) { return active_list(e, set) != nullptr; }

bool db_item_bound(int e, int32_t set, int32_t pos) {
  const UseList *l = active_list(e, set);
  return l && l->slots[size_t(pos)].data != 0;
}

int32_t db_element_cell(int e, int32_t set, int32_t pos, int32_t k) {
  const UseList *l = active_list(e, set);
  if (!l || !l->slots[size_t(pos)].data) return 0;
  const UseSlot &slot = l->slots[size_t(pos)];
  return slot.data + k * slot.elen;
}

void db_unpack_record(int e, int32_t set) { db_unpack(e, set); }

void db_unpack_selected(int e, int32_t set, const uint8_t *selected, const char *data) {
  const UseList *l = active_list(e, set);
  const DbRoot &s = *bases[e].schema;
  const SetEntry &se = s.sets[size_t(set - 1)];
  size_t el = 0;
  for (size_t i = 0; i < se.items.size(); ++i) {
    const ItemEntry &it = s.items[size_t(se.items[i])];
    const UseSlot *slot = l ? &l->slots[i] : nullptr;
    for (int32_t k = 0; k < it.count; ++k, ++el) {
      if (!selected[el]) continue;
      if (slot && slot->data) {
        RES f = item_field(*slot, it, k);
        const char *p = data;
        int32_t left = it.size;
        unpk_fld(&f, &p, &left);
      }
      data += it.size;
    }
  }
}

int db_item_value(int e, int32_t item, const RES &r, char *out) { return item_value(e, item, r, out); }
int db_iitem_value(int e, int32_t iitem, const RES &r) { return iitem_value(e, iitem, r); }
