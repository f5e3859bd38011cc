// Prerun of a segment: symbol table, declarations, COM, TYPE definitions,
// and the binding of parameters (calls.h).
#include <cstdlib>
#include <cstring>

#include "kernel/src/area.h"
#include "kernel/src/calls.h"
#include "kernel/src/ctlnum.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/exec.h"
#include "kernel/src/heap.h"
#include "kernel/src/decoded/linecache.h"
#include "kernel/src/hooks.h"
#include "base/keywords.h"
#include "kernel/src/operands.h"
#include "kernel/src/segment.h"
#include "kernel/src/subsys.h"
#include "kernel/src/symbols.h"
#include "kernel/src/usertype.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"

// Prepares a program segment to run: resets its symbol table, binds the arguments, then walks the
// tokenized lines three times, for OPTION BASE and TYPE, for COM, and last for labels, DEF FN and
// declared variables. Each walk leaves its results in the symbol table entries and on the heap, so
// the order matters: types must exist before COM, and COM blocks must lie below the other
// variables. The main program lays out the COM area and counts the COM files here; subprograms
// attach to both by position. Relinking edited code uses only the line reference half of the work.
int com_file_slots;

namespace {

// The dimension bits 9-11 lie outside this mask, so a formal parameter still shows whether it is
// an array after init_symtab has run; bind_one depends on that.
constexpr uint16_t INFO_CLEAR_BITS = 0x01F0;  // bits 4-8

// ---- line numbers to offsets: one walk over the lines, then binary search --

int32_t *line_offsets;
// Capacity in elements. The buffer is kept between calls and only grows; its contents belong to
// the segment indexed last, so find_offset must follow index_lines for the same segment.
int32_t line_offsets_cap;

int index_lines(ProgramSegment *seg) {
  int n = 0;
  const uint16_t *end = seg->code + seg->codesz;
  for (const uint16_t *l = seg->code; l < end; l = next_line(l)) {
    // Checked before the walk steps on, because the step relies on the line's own length and a
    // damaged one would send it astray.
    if (line_words(l) < 3) ZD_FAIL("prerun: damaged line structure");
    if (n >= line_offsets_cap) {
      int32_t cap = line_offsets_cap ? line_offsets_cap * 2 : 256;
      // The result goes to a local first, so a failed realloc leaves line_offsets and its capacity
      // as they were.
      auto *p = static_cast<int32_t *>(std::realloc(line_offsets, sizeof(int32_t) * cap));
      if (!p) raise_error(E_MEMORY);
      line_offsets = p;
      line_offsets_cap = cap;
    }
    line_offsets[n++] = static_cast<int32_t>(l - seg->code);
  }
  return n;
}

uint16_t find_offset(ProgramSegment *seg, int nlines, int number) {
  int lo = 0, hi = nlines - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int v = line_number(seg->code + line_offsets[mid]);
    if (v == number) return static_cast<uint16_t>(line_offsets[mid]);
    if (v < number)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return SYM_UNRESOLVED;
}

// Step 2 of prerun (with `variables`), or the line references only.
void init_symtab(ProgramSegment *seg, bool variables) {
  int nlines = index_lines(seg);
  uint16_t *st = seg->symtab;
  for (int32_t i = 0; i < seg->symsz;) {
    uint16_t info = st[i + 1];
    int len = sym_entry_words(info);
    // The loop advances by this length, so a zero here would keep it on the same entry.
    if (len < 2) ZD_FAIL("prerun: zero symbol entry length");
    switch (sym_ptype(info)) {
      case SYM_NUMBER:
        if (variables) {
          st[i] = 0;
          // Clears bits 9-11, the field where set_info keeps the number of dimensions.
          st[i + 1] = static_cast<uint16_t>(info & ~0x0E00);
        }
        break;
      case SYM_LREF:
        // Labels and DEF FN names keep this mark until record_line meets their line. It is also
        // how record_line tells a first definition from a duplicate.
        st[i] = SYM_UNRESOLVED;
        st[i + 1] = static_cast<uint16_t>(info & ~INFO_CLEAR_BITS);
        // Only references by number can be settled here, from the number in the entry's third
        // word; a number with no line stays unresolved.
        if ((info & INFO_LREF_MASK) == INFO_LLINE) st[i] = find_offset(seg, nlines, st[i + 2]);
        break;
      case SYM_DINTEGER: case SYM_STRING: case SYM_REAL: case SYM_SHORT: case SYM_INTEGER:
        if (variables) {
          st[i] = 0;
          st[i + 1] = static_cast<uint16_t>(info & ~INFO_CLEAR_BITS);
        }
        break;
      case SYM_UTYPE:
        if (variables) st[i] = 0;
        break;
      default:
        ZD_FAIL("prerun: illegal symbol type");
    }
    i += len;
  }
}

// Step 1: the symbol values of an active segment, saved on the heap bottom.
void save_symbols(ProgramSegment *seg) {
  // The entries are counted first because the heap block has to be allocated in one piece before
  // it can be filled.
  int32_t count = 0;
  for (int32_t i = 0; i < seg->symsz; i += sym_entry_words(seg->symtab[i + 1])) {
    int k = sym_ptype(seg->symtab[i + 1]);
    if (k == SYM_LREF || (k >= SYM_DINTEGER && k <= SYM_UTYPE)) ++count;
  }
  // Layout: segment number, count, then two words per symbol, its table offset and its value and
  // info packed together. Three symbols take 2 + 2 * 3 = 8 words; value 0x0123 with info 0x4005 is
  // packed as 0x01234005.
  int32_t at = heap_alloc(2 + 2 * count);
  uint32_t *m = zd.memory;
  m[at] = static_cast<uint32_t>(seg->number);
  m[at + 1] = static_cast<uint32_t>(count);
  int32_t n = 0;
  for (int32_t i = 0; i < seg->symsz; i += sym_entry_words(seg->symtab[i + 1])) {
    int k = sym_ptype(seg->symtab[i + 1]);
    // Must select the same entries as the counting loop above, or the pairs would run past the
    // block.
    if (!(k == SYM_LREF || (k >= SYM_DINTEGER && k <= SYM_UTYPE))) continue;
    m[at + 2 + 2 * n] = static_cast<uint32_t>(i);
    m[at + 3 + 2 * n] = (static_cast<uint32_t>(seg->symtab[i]) << 16) | seg->symtab[i + 1];
    ++n;
  }
  // The environment of the call in progress remembers where the saved symbols lie.
  if (zd.env) zd.env->symsave = at;
}

// ---- per-line position, as for execution ---------------------------------------

int set_line(uint16_t *l) {
  zd.thisline = l;
  zd.line_no = line_number(l);
  int at = stmt_index(l);
  int token = l[at];
  // A prefixed statement has its real token in the following word. With the prefix at l[2] the
  // token is l[3], and zd.line ends up at l + 4, the first operand.
  if (token == TK_EXT_PREFIX) token = l[++at];
  zd.line = l + at + 1;
  zd.nextline = next_line(l);
  return token;
}

const uint16_t *end_of(const uint16_t *l) { return l + line_words(l); }

// ---- OPTION BASE -------------------------------------------------------------------

enum { BASE_UNSET, BASE_OPTION, BASE_FIXED };
// Carries the OPTION BASE decision from the first pass to the second. BASE_FIXED means a COM, TYPE
// or declaration settled the base at 0; `line` is the one OPTION BASE line that was accepted.
struct Base {
  int state;
  const uint16_t *line;
};

// The first pass accepts a single OPTION BASE with operand 0 or 1, and only ahead of COM and TYPE.
// The second pass meets the same line again and merely confirms it by address, since the value has
// been in force since the first pass.
void option_base(Base &b, const uint16_t *l, bool second_pass) {
  int n = Operands("OPTION BASE: bad operand", l).peek();
  if (second_pass) {
    if (b.state == BASE_OPTION && b.line == l) return;
    raise_error(E_OPTION_BASE);
  }
  if (b.state != BASE_UNSET || n > 1) raise_error(E_OPTION_BASE);
  b.state = BASE_OPTION;
  b.line = l;
  zd.option_base = n;
}

// Settles the base at 0 when something that depends on it comes first; an OPTION BASE met after
// that raises E_OPTION_BASE. Once the state is set, further calls change nothing.
void fix_base(Base &b) {
  if (b.state != BASE_UNSET) return;
  b.state = BASE_FIXED;
  zd.option_base = 0;
}

// ---- declarations ------------------------------------------------------------------

struct Decl {
  uint16_t sym;
  int dims;
  // Room for six dimensions of two words each, the limit read_decl enforces.
  int32_t bounds[12];  // lower bound, element count
  int32_t maxlen;      // -1: not given
  uint16_t astype;     // user type symbol, 0 none
};

// A zero word is an escape: the next word is the magnitude of a negative bound. The words 0, 5
// give -5, the single word 5 gives 5, and a bound of zero has to be written as 0, 0.
int read_bound(const uint16_t *&p) {
  uint16_t w = *p++;
  if (w == 0) return -static_cast<int>(*p++);
  return w;
}

// Reads one declaration item at p; false on a malformed item.  `bad` is the
// error for improper bounds (16 main program, 15 elsewhere).
bool read_decl(const uint16_t *&p, const uint16_t *end, Decl *d, int bad) {
  d->sym = *p++;
  d->dims = 0;
  d->maxlen = -1;
  d->astype = 0;
  if (!is_symtab_id(d->sym)) return false;
  if (p < end && *p == SK_DIM_OPEN) {
    ++p;
    for (;;) {
      if (p >= end) return false;
      int a = read_bound(p);
      // A lone bound is the upper one and the lower comes from OPTION BASE: 10 gives 11 elements
      // with base 0 and 10 with base 1. With TO both are explicit, so -5 TO 5 gives 11 elements
      // whatever the base.
      int lower = zd.option_base, upper = a;
      if (p < end && *p == SK_DIM_TO) {
        ++p;
        lower = a;
        upper = read_bound(p);
      }
      int64_t count = static_cast<int64_t>(upper) - lower + 1;
      // Catches an upper bound below the lower, such as 5 TO 4 with count 0, and a seventh
      // dimension before it could be written past the end of bounds.
      if (count < 1 || d->dims >= 6) raise_error(bad);
      d->bounds[2 * d->dims] = lower;
      d->bounds[2 * d->dims + 1] = static_cast<int32_t>(count);
      ++d->dims;
      if (p >= end) return false;
      uint16_t s = *p++;
      if (s == SK_DIM_CLOSE) break;
      if (s != SK_DIM_SEP) return false;
    }
  }
  // The string length and the AS type are optional but must come in this order after the
  // dimensions; p is left on the first word that belongs to neither.
  if (p < end && *p == SK_DIM_STRLEN) {
    ++p;
    d->maxlen = *p++;
  }
  if (p < end && (*p == SK_AS || *p == SK_AS_COLON)) {
    ++p;
    d->astype = *p++;
  }
  return true;
}

// DIM falls to the default and declares REAL. String variables are not told apart here:
// declare_one goes by the symbol's own class.
int type_of_token(int token) {
  switch (token) {
    case TK_INTEGER: return T_INTEGER;
    case TK_DINTEGER: return T_DINTEGER;
    case TK_SHORT: return T_SHORT;
    default: return T_REAL;
  }
}

// Puts the class in bits 12-15 and the dimensions in bits 9-11. The low nine bits are kept,
// because walks over the symbol table take the entry length from this same word.
void set_info(uint16_t *e, int cls, int dims) {
  e[1] = static_cast<uint16_t>((cls << 12) | (dims << 9) | (e[1] & 0x1FF));
}

// Words of a variable block of this shape (error 2 when absurd).
int32_t block_size_of(int type, int dims, const int32_t *bounds, int32_t maxlen) {
  int64_t n = 1;
  for (int i = 0; i < dims; ++i) {
    n *= bounds[2 * i + 1];
    // Checked after each factor, so the running product stays small enough for the next
    // multiplication to fit in 64 bits.
    if (n > HEAPSIZE) raise_error(E_MEMORY);
  }
  // One header word, a total word for arrays, a maximum length for strings, two words per
  // dimension, then the elements. A 3 by 4 numeric array takes 1 + 1 + 0 + 4 = 6 words plus 12
  // elements.
  int64_t total = 1 + (dims ? 1 : 0) + (type == T_STRING ? 1 : 0) + 2 * dims + n * elem_words(type, maxlen);
  if (total > HEAPSIZE) raise_error(E_MEMORY);
  return static_cast<int32_t>(total);
}

// Words of the heap block at `at`.
int32_t heap_block_size(int32_t at) {
  // Arrays and user types store their total in the block, after the header and the optional pad
  // word; for scalars and strings it is worked out from the type. An unknown type gives 0, which
  // com_sub_var treats as a mismatch.
  const uint32_t *m = zd.memory;
  uint32_t h = m[at];
  int pad = (h & HB_PAD) ? 1 : 0;
  int type = hb_type(h), dims = hb_dims(h);
  if (dims || type == T_UTYPE) return static_cast<int32_t>(m[at + 1 + pad]);
  if (type == T_STRING) return 2 + pad + elem_words(T_STRING, static_cast<int32_t>(m[at + 1 + pad]));
  if (type == T_INTEGER || type == T_DINTEGER || type == T_REAL || type == T_SHORT)
    return 1 + pad + elem_words(type, 0);
  return 0;
}

void declare_one(int token, const Decl &d, bool main_program) {
  int bad = main_program ? E_BAD_DIMENSIONS : E_BAD_BOUNDS;
  uint16_t *e = sym_entry(d.sym);
  int cls = sym_ptype(e[1]);
  // A value word of 0 means not allocated yet. Parameters and COM variables were entered before
  // the declarations, so declaring one of them again is caught here as well.
  if (e[0] != 0) raise_error(E_REDECLARED);
  if (d.astype || cls == SYM_UTYPE) {
    ClassRecord *c = d.astype ? get_class(zd.cur_segment, d.astype) : nullptr;
    // Also reached when the symbol has a user type but the declaration has no AS clause.
    if (!c) raise_error(E_UNDEFINED_BASE_TYPE);
    int32_t at = cls_instantiate_array(c, d.dims, d.bounds);
    e = sym_entry(d.sym);
    e[0] = static_cast<uint16_t>(at);
    set_info(e, SYM_UTYPE, d.dims);
    return;
  }
  // The symbol's string class wins over the statement's token, so a string may stand in a list of
  // any declared type.
  int type = cls == SYM_STRING ? T_STRING : type_of_token(token);
  int32_t maxlen = 0;
  if (type == T_STRING) {
    // A string without a given length gets 18 characters; an explicit length of 0 is an error.
    maxlen = d.maxlen < 0 ? 18 : d.maxlen;
    if (maxlen == 0) raise_error(bad);
  }
  int32_t at = alloc_var(type, d.dims, d.bounds, maxlen);
  e = sym_entry(d.sym);
  e[0] = static_cast<uint16_t>(at);
  set_info(e, type, d.dims);
}

// INTEGER, DINTEGER, REAL, SHORT, DIM: allocate the declared variables.
void declare(int token, const uint16_t *l, bool main_program) {
  const uint16_t *p = zd.line, *end = end_of(l);
  // The list may be followed by the end mark or by a literal, and neither starts an item.
  while (p < end && *p != SK_EOL && !is_literal_head(*p)) {
    Decl d;
    if (!read_decl(p, end, &d, main_program ? E_BAD_DIMENSIONS : E_BAD_BOUNDS)) ZD_BAD_CODE("declaration: damaged operands");
    declare_one(token, d, main_program);
    if (p < end && *p == SK_DECL_SEP)
      ++p;
    else
      break;
  }
}

// Returns 0 for a word that is not a type. The callers test the result as a truth value, so this
// works only while no T_ code used here is 0.
int type_word(uint16_t w) {
  switch (w) {
    case SK_T_REAL: return T_REAL;
    case SK_T_SHORT: return T_SHORT;
    case SK_T_INTEGER: return T_INTEGER;
    case SK_T_DINTEGER: return T_DINTEGER;
    default: return 0;
  }
}

// ---- COM -------------------------------------------------------------------------------

struct ComState {
  int32_t old_com;  // end of the COM area of an earlier program (0: none)
  // Once one variable fails to match, this stays false for the rest of the prerun, because
  // everything after it has shifted.
  bool matching;    // still comparing with that area
  int32_t pos;      // SUB: running position in the main program's COM area
  int file;         // SUB: next COM file slot
};

void com_main_var(int type, const Decl &d, ComState &cs) {
  uint16_t *e = sym_entry(d.sym);
  if (e[0] != 0) raise_error(E_REDECLARED);
  int32_t at = zd.heap.used;
  bool keep = cs.matching && at < cs.old_com;
  if (type == T_UTYPE) {
    ClassRecord *c = get_class(zd.cur_segment, d.astype);
    if (!c) raise_error(E_UNDEFINED_BASE_TYPE);
    // The same class layout, the same number of dimensions and the same
    // total size: the block is kept and only its bounds are rewritten.
    int32_t want = 0;
    if (keep && hb_type(zd.memory[at]) == T_UTYPE && hb_dims(zd.memory[at]) == d.dims) {
      int64_t count = 1;
      for (int i = 0; i < d.dims; ++i) count *= d.bounds[2 * i + 1];
      int64_t size = static_cast<int64_t>(cls_prepare(c) ? c->size & CLS_SIZE_MASK : 0);
      // Three leading words (header, total, class), two per dimension, then the elements. Ten
      // elements of 4 words in one dimension make 3 + 2 + 40 = 45.
      int64_t total = 3 + 2 * d.dims + count * size;
      if (total == static_cast<int64_t>(zd.memory[at + 1]) && cls_check_instance(c, at) >= 0)
        want = static_cast<int32_t>(total);
    }
    if (want) {
      // The result is ignored: the code relies on getting the words at `at`, which was read from
      // heap.used.
      heap_alloc(want);
      for (int i = 0; i < d.dims; ++i) {
        zd.memory[at + 3 + 2 * i] = static_cast<uint32_t>(d.bounds[2 * i]);
        zd.memory[at + 4 + 2 * i] = static_cast<uint32_t>(d.bounds[2 * i + 1]);
      }
    } else {
      cs.matching = false;
      at = cls_instantiate_array(c, d.dims, d.bounds);
    }
    e = sym_entry(d.sym);
    e[0] = static_cast<uint16_t>(at);
    set_info(e, SYM_UTYPE, d.dims);
    return;
  }
  int32_t maxlen = type == T_STRING ? (d.maxlen < 0 ? 18 : d.maxlen) : 0;
  if (type == T_STRING && maxlen == 0) raise_error(E_BAD_DIMENSIONS);
  int32_t want = block_size_of(type, d.dims, d.bounds, maxlen);
  if (keep) {
    // Type, number of dimensions and total size must agree, not the single bounds. A 2 by 6 array
    // can therefore return as 3 by 4, with its 12 elements kept in storage order.
    uint32_t h = zd.memory[at];
    bool same = hb_type(h) == type && hb_dims(h) == d.dims && !(h & HB_INDIRECT) && heap_block_size(at) == want;
    // Compared separately because equal block sizes do not prove equal maximum lengths.
    if (same && type == T_STRING) same = static_cast<int32_t>(zd.memory[at + 1 + (d.dims ? 1 : 0)]) == maxlen;
    if (same) {
      heap_alloc(want);
      // The first bounds word: at + 2 for a numeric array, at + 3 for a string array, whose
      // maximum length comes in between.
      int32_t b = at + 1 + (d.dims ? 1 : 0) + (type == T_STRING ? 1 : 0);
      for (int i = 0; i < d.dims; ++i) {
        zd.memory[b + 2 * i] = static_cast<uint32_t>(d.bounds[2 * i]);
        zd.memory[b + 2 * i + 1] = static_cast<uint32_t>(d.bounds[2 * i + 1]);
      }
      e = sym_entry(d.sym);
      e[0] = static_cast<uint16_t>(at);
      set_info(e, type, d.dims);
      return;
    }
  }
  cs.matching = false;
  at = alloc_var(type, d.dims, d.bounds, maxlen);
  e = sym_entry(d.sym);
  e[0] = static_cast<uint16_t>(at);
  set_info(e, type, d.dims);
}

// A subprogram's COM allocates nothing. Each variable takes over the main program's block at the
// running position, and the position moves on by that block's size, so type and order must follow
// the main COM. The dimensions come from the block, not from the subprogram's own list.
void com_sub_var(int type, const Decl &d, ComState &cs) {
  uint16_t *e = sym_entry(d.sym);
  if (e[0] != 0) raise_error(E_REDECLARED);
  int32_t at = cs.pos;
  if (zd.heap.com == 0 || at >= zd.heap.com) raise_error(E_SUB_COM_MISMATCH);
  uint32_t h = zd.memory[at];
  if (hb_type(h) != type) raise_error(E_SUB_COM_MISMATCH);
  if (type == T_UTYPE) {
    ClassRecord *c = cls_from_handle(static_cast<int32_t>(zd.memory[at + 2]));
    ClassRecord *want = get_class(zd.cur_segment, d.astype);
    if (!want) raise_error(E_UNDEFINED_BASE_TYPE);
    // Compared by name, since the subprogram's class record need not be the one the block was
    // built with.
    if (!c || std::strcmp(c->name, want->name) != 0) raise_error(E_SUB_COM_MISMATCH);
  }
  int32_t size = heap_block_size(at);
  // A size of 0 would leave the position standing on the same block.
  if (size <= 0) raise_error(E_SUB_COM_MISMATCH);
  cs.pos += size;
  e[0] = static_cast<uint16_t>(at);
  set_info(e, type, hb_dims(h));
}

void com_file(int n, bool main_program, ComState &cs) {
  if (n < 1 || n > FNO_COUNT) raise_error(E_FILE_NUMBER);
  // Files match by order, not by number. If the main program lists files 5 and 7 they get slots 0
  // and 1, and a subprogram whose COM lists file 1 first gets slot 0 for it.
  FnoEntry &f = level_fno_map()[n - 1];
  if (main_program) {
    if (f.slot != -1) raise_error(E_REDECLARED);
    if (com_file_slots >= FNO_COUNT) raise_error(E_REDECLARED);
    f = FnoEntry{com_file_slots, 1, 0, 0, nullptr};
    if (zd_hooks.com_file_slot) zd_hooks.com_file_slot(com_file_slots);
    ++com_file_slots;
    return;
  }
  // A subprogram may list fewer COM files than the main program, but not more.
  if (cs.file >= com_file_slots) raise_error(E_SUB_COM_MISMATCH);
  f = FnoEntry{cs.file++, 1, 0, 0, nullptr};
}

void com_stmt(const uint16_t *l, bool main_program, ComState &cs) {
  const uint16_t *p = zd.line, *end = end_of(l);
  int type = T_REAL;
  while (p < end && *p != SK_EOL && !is_literal_head(*p)) {
    // A type word holds for all following items until the next one, and the statement starts out
    // as REAL.
    if (int t = type_word(*p)) {
      type = t;
      ++p;
    }
    if (p < end && *p == SK_DECL_FILE) {
      ++p;
      com_file(*p++, main_program, cs);
    } else {
      Decl d;
      if (!read_decl(p, end, &d, main_program ? E_BAD_DIMENSIONS : E_BAD_BOUNDS)) ZD_BAD_CODE("COM: damaged operands");
      uint16_t *e = sym_entry(d.sym);
      // A string symbol overrides the type word in force, and so does an AS clause for a user
      // type; `type` itself is unchanged for the next item.
      int vt = sym_ptype(e[1]) == SYM_STRING ? T_STRING : d.astype ? T_UTYPE : type;
      if (main_program)
        com_main_var(vt, d, cs);
      else
        com_sub_var(vt, d, cs);
    }
    if (p < end && *p == SK_DECL_SEP)
      ++p;
    else
      break;
  }
}

// The line after the END TYPE matching the TYPE at l (or the segment end).
uint16_t *skip_type_lines(uint16_t *l, const uint16_t *end) {
  // Returns the END TYPE line itself, so a caller whose loop then steps to the next line carries
  // on after the definition. Nested definitions are counted in depth; null means the TYPE is not
  // closed, and the callers then end their pass.
  int depth = 0;
  for (uint16_t *m = next_line(l); m < end; m = next_line(m)) {
    int t = line_stmt_token(m);
    if (t == TK_TYPE || t == TK_EXPORT_TYPE) {
      ++depth;
    } else if (t == TK_END_TYPE) {
      if (depth == 0) return m;
      --depth;
    }
  }
  return nullptr;
}

// Labels and DEF FN offsets of `seg` (symbols reached through seg->symtab).
void record_line(ProgramSegment *seg, uint16_t *l, int token) {
  // Offsets are in words from the start of the code and are stored in 16 bits.
  uint16_t ofs = static_cast<uint16_t>(l - seg->code);
  if (line_has_label(l)) {
    uint16_t *e = seg_sym_entry(seg, l[2]);
    // A value already present means the same label stands on an earlier line; this relies on
    // init_symtab having reset the entry.
    if (e[0] != SYM_UNRESOLVED) raise_error(E_REDECLARED);
    e[0] = ofs;
  }
  if (token == TK_DEF_FN) {
    int at = stmt_index(l) + 1;
    if (at >= line_words(l) || !is_symtab_id(l[at])) ZD_BAD_CODE("DEF FN: damaged line");
    uint16_t *e = seg_sym_entry(seg, l[at]);
    if (e[0] != SYM_UNRESOLVED) raise_error(E_REDECLARED);
    e[0] = ofs;
  }
}

// ---- parameters ------------------------------------------------------------------------

bool numeric_class(int k) { return k == SYM_INTEGER || k == SYM_DINTEGER || k == SYM_REAL || k == SYM_SHORT; }

int32_t alloc_words(int32_t n, bool temporary) { return temporary ? heap_alloc_temp(n) : heap_alloc(n); }

// Steps back from the bounds to the block's header: over the header alone, or over header and
// total word for an array. Bounds at 12 in an array give block 10.
int32_t member_block_index(const RES &r) { return r.v.m.bounds - 1 - (r.v.m.dims ? 1 : 0); }

// A scalar variable argument as a value: what a single-line DEF FN binds,
// since its parameters are passed by value.
ParamSave variable_value(const ParamSave &a) {
  ParamSave v{};
  v.kind = PS_VALUE;
  int32_t b, d;
  // For a string, b is the word with the maximum length and d the length word ahead of the
  // characters. The result still refers to the variable's storage; bind_one makes the copy.
  get_block(a.value, &b, &d);
  int cls = sym_ptype(a.info);
  if (cls == SYM_STRING) {
    v.res.type = R_STRING;
    v.res.v.s.maxlen = static_cast<int32_t>(zd.memory[b]);
    v.res.v.s.index = d;
    v.res.v.s.len = static_cast<int32_t>(zd.memory[d]);
    v.res.v.s.bofs = 0;
  } else {
    v.res.type = static_cast<uint32_t>(cls) | R_POINTER;
    // Built as a pointer to the variable's data, which ctl::load then replaces by the value.
    v.res.v.i = d;
    ctl::load(&v.res);
  }
  return v;
}

// Binds one argument to one formal in one of three ways: the formal takes over the caller's block,
// gets a small redirecting block onto a single element, or gets a block of its own with a copy of
// the value. With the first two, assignments in the callee reach the caller.
void bind_one(ProgramSegment *seg, uint16_t sym, bool file, bool strct, uint16_t astype, int type, bool any,
              const ParamSave &actual, bool temporary) {
  uint32_t *m = zd.memory;
  ParamSave copy;
  const ParamSave *ap = &actual;
  // Temporary bindings pass scalar numbers and strings by value, so such a variable is turned into
  // a value first. Arrays and user types stay by reference.
  if (temporary && actual.kind == PS_VAR && !sym_dims(actual.info) &&
      (numeric_class(sym_ptype(actual.info)) || sym_ptype(actual.info) == SYM_STRING)) {
    copy = variable_value(actual);
    ap = &copy;
  }
  const ParamSave &a = *ap;
  if (file) {
    if (a.kind != PS_FILE) raise_error(E_PARAM_MATCH);
    if (is_symtab_id(sym) || sym < 1 || sym > FNO_COUNT) raise_error(E_PARAM_MATCH);
    // For a file, `sym` is the formal's file number rather than a symbol, and its map entry takes
    // the caller's slot.
    level_fno_map()[sym - 1] = FnoEntry{a.res.v.i, 1, 0, 0, nullptr};
    return;
  }
  if (!is_symtab_id(sym)) ZD_BAD_CODE("pass_param: formal is not a symbol");
  uint16_t *fe = seg_sym_entry(seg, sym);
  int fcls = sym_ptype(fe[1]);
  // Whether the formal is an array is read from its entry, which `set` overwrites. That holds from
  // call to call because `set` is reached only after the argument proved to be an array or a
  // scalar just like the formal.
  bool farr = sym_dims(fe[1]) != 0;
  auto set = [&](int32_t value, int cls, int dims) {
    fe = seg_sym_entry(seg, sym);
    fe[0] = static_cast<uint16_t>(value);
    line_generation_advance();
    set_info(fe, cls, dims);
  };
  if (a.kind == PS_FILE) raise_error(E_PARAM_MATCH);
  if (strct || astype || fcls == SYM_UTYPE) {
    // A user-type variable or array by reference; an element of an array
    // of instances through a redirecting block (header with bit 28, total,
    // class, index of the element's data).
    ClassRecord *actual_class;
    int dims = 0;
    if (a.kind == PS_VAR) {
      if (sym_ptype(a.info) != SYM_UTYPE) raise_error(E_PARAM_MATCH);
      dims = sym_dims(a.info);
      actual_class = instance_class(a.value);
    } else if (a.res.type == R_STRUCT) {
      actual_class = cls_from_handle(a.res.v.u.cls);
    } else {
      raise_error(E_PARAM_MATCH);
    }
    // Array must meet array and scalar must meet scalar, but the number of dimensions is taken
    // from the argument.
    if ((dims != 0) != farr) raise_error(E_PARAM_MATCH);
    if (astype) {
      ClassRecord *t = get_class(seg, astype);
      if (!t) raise_error(E_UNDEFINED_BASE_TYPE);
      // With AS, the argument's class must be that class or pass cls_is_a for it; without AS, a
      // user type of any class is accepted.
      if (!cls_is_a(actual_class, t)) raise_error(E_PARAM_MATCH);
    }
    if (a.kind == PS_VAR) {
      set(a.value, SYM_UTYPE, dims);
      return;
    }
    int32_t blk = alloc_words(4, temporary);
    m[blk] = (static_cast<uint32_t>(T_UTYPE) << HB_TYPE_SHIFT) | HB_INDIRECT;
    m[blk + 1] = 4;
    m[blk + 2] = static_cast<uint32_t>(cls_handle(actual_class));
    m[blk + 3] = static_cast<uint32_t>(a.res.v.u.data);
    set(blk, SYM_UTYPE, 0);
    return;
  }
  if (fcls == SYM_STRING) {
    if (a.kind == PS_VAR) {
      if (sym_ptype(a.info) != SYM_STRING || (sym_dims(a.info) != 0) != farr) raise_error(E_PARAM_MATCH);
      set(a.value, SYM_STRING, sym_dims(a.info));
      return;
    }
    const RES &r = a.res;
    if ((r.type & R_MEMBER) && (r.type & R_ARRAY)) {
      if (r.v.m.type != T_STRING || !farr) raise_error(E_PARAM_MATCH);
      set(member_block_index(r), SYM_STRING, r.v.m.dims);
      return;
    }
    RES v = r;
    if (v.type & R_MEMBER) member_to_ref(&v);
    if (!ctl::is_string(v) || (v.type & R_POINTER) || farr) raise_error(E_PARAM_MATCH);
    // By reference only for a whole string in the permanent part of the heap, below heap.used. A
    // part of a string (bofs not 0) or a temporary result is copied below instead.
    if (!temporary && v.type == R_STRING && v.v.s.bofs == 0 && v.v.s.index < zd.heap.used) {
      int32_t blk = alloc_words(3, temporary);
      m[blk] = (static_cast<uint32_t>(T_STRING) << HB_TYPE_SHIFT) | HB_INDIRECT;
      m[blk + 1] = static_cast<uint32_t>(v.v.s.maxlen);
      m[blk + 2] = static_cast<uint32_t>(v.v.s.index);
      set(blk, SYM_STRING, 0);
      return;
    }
    int32_t len = v.v.s.len;
    // The copy's maximum length is the argument's present length, so the formal cannot grow beyond
    // it.
    int32_t blk = temporary ? alloc_scalar_tmp(T_STRING, len) : alloc_var(T_STRING, 0, nullptr, len);
    int32_t b, d;
    get_block(blk, &b, &d);
    std::memmove(heap_chars(d), heap_chars(v.v.s.index) + v.v.s.bofs, static_cast<size_t>(len));
    m[d] = static_cast<uint32_t>(len);
    set(blk, SYM_STRING, 0);
    return;
  }
  if (!numeric_class(fcls)) ZD_BAD_CODE("pass_param: formal of no known class");
  if (a.kind == PS_VAR) {
    int acls = sym_ptype(a.info);
    // A variable must have exactly the declared type, as no conversion is possible by reference:
    // an INTEGER variable does not fit a REAL formal. A NUMERIC formal takes on the class of its
    // argument.
    if (!numeric_class(acls) || (!any && acls != type) || (sym_dims(a.info) != 0) != farr) raise_error(E_PARAM_MATCH);
    set(a.value, acls, sym_dims(a.info));
    return;
  }
  RES r = a.res;
  if ((r.type & R_MEMBER) && (r.type & R_ARRAY)) {
    int mt = r.v.m.type;
    if (!numeric_class(mt) || (!any && mt != type) || !farr) raise_error(E_PARAM_MATCH);
    set(member_block_index(r), mt, r.v.m.dims);
    return;
  }
  if (r.type & R_MEMBER) member_to_ref(&r);
  if (farr || ctl::is_string(r) || (r.type & (R_ARRAY | R_STRUCT))) raise_error(E_PARAM_MATCH);
  if ((r.type & R_POINTER) && !temporary) {
    int pt = static_cast<int>(r.type & R_TYPE_MASK);
    if (!any && pt != type) raise_error(E_PARAM_MATCH);
    // Two words, a redirecting header and the index of the data, make a single array element look
    // like a scalar variable.
    int32_t blk = alloc_words(2, temporary);
    m[blk] = (static_cast<uint32_t>(pt) << HB_TYPE_SHIFT) | HB_INDIRECT;
    m[blk + 1] = static_cast<uint32_t>(r.v.i);
    set(blk, pt, 0);
    return;
  }
  ctl::load(&r);
  // Values are converted, unlike references: 3 passed to a REAL formal is stored as a decimal. For
  // a NUMERIC formal an integer result stays INTEGER and other numbers become REAL.
  int t = any ? (r.type == R_INTEGER ? T_INTEGER : T_REAL) : type;
  int32_t blk = temporary ? alloc_scalar_tmp(t, 0) : alloc_var(t, 0, nullptr, 0);
  int32_t b, d;
  get_block(blk, &b, &d);
  if (t == T_INTEGER || t == T_DINTEGER) {
    m[d] = static_cast<uint32_t>(ctl::to_int(r));
  } else {
    DECNUM v;
    ctl::to_dec(r, &v);
    ctl::store_dec(t, d, v);
  }
  set(blk, t, 0);
}

// Gives the end of the line that contains p, that is the start of the next line, or the end of the
// segment when p lies in none. pass_param uses it as the limit of the formal list.
const uint16_t *line_containing(ProgramSegment *seg, const uint16_t *p) {
  const uint16_t *end = seg->code + seg->codesz;
  for (const uint16_t *l = seg->code; l < end; l = next_line(l))
    if (p >= l && p < next_line(l)) return next_line(l);
  return end;
}

}  // namespace

void pass_param(ProgramSegment *seg, const uint16_t *formals, int count, const ParamList *args, bool temporary) {
  line_generation_advance();
  const uint16_t *end = line_containing(seg, formals);
  const uint16_t *f = formals;
  int type = T_REAL;
  bool any = false;
  for (int i = 0; i < count; ++i) {
    if (f >= end) ZD_BAD_CODE("pass_param: damaged formal list");
    uint16_t w = *f++;
    for (;;) {
      // Type words carry over from one formal to the next, starting with REAL. For NUMERIC A,
      // INTEGER B, C the first takes any number, then `any` is cleared and both B and C are
      // INTEGER.
      if (w == SK_T_NUMERIC) {
        any = true;
      } else if (int t = type_word(w)) {
        type = t;
        any = false;
      } else {
        break;
      }
      if (f >= end) ZD_BAD_CODE("pass_param: damaged formal list");
      w = *f++;
    }
    bool file = false, strct = false;
    if (w == SK_DECL_FILE) {
      file = true;
      w = *f++;
    } else if (w == SK_DECL_STRUCT) {
      strct = true;
      w = *f++;
    }
    uint16_t astype = 0;
    // Both words of an AS clause must still lie within the line.
    if (f + 1 < end && *f == SK_AS) {
      astype = f[1];
      f += 2;
    }
    bind_one(seg, w, file, strct, astype, type, any, args->a[i], temporary);
  }
}

void prerun(ProgramSegment *seg, const uint16_t *formals, int count, const ParamList *args) {
  if (!seg || seg->magic != SEGMENT_MAGIC) ZD_FAIL("seg->magic == SEGMENT_MAGIC");
  bool root = seg == zd.root_segment;
  // Must precede init_symtab, which clears the values that the earlier activation of a recursive
  // call still needs.
  if (seg->active_count) save_symbols(seg);
  ++seg->active_count;
  init_symtab(seg, true);
  line_generation_advance();
  // Cleared before the arguments are bound, since file parameters are entered in this map. A slot
  // of -1 marks a file number as unused.
  for (int i = 0; i < FNO_COUNT; ++i) level_fno_map()[i] = FnoEntry{-1, 0, 0, 0, nullptr};
  // Binding works through `seg` explicitly, so it can run while the caller's segment is still the
  // current one.
  if (formals) pass_param(seg, formals, count, args);
  set_cur_segment(seg);

  int32_t line_no = zd.line_no;
  // set_line overwrites the position in every pass, so it is saved here and put back at the end.
  // An error raised in between skips that, which leaves the position on the offending line.
  uint16_t *thisline = zd.thisline, *line = zd.line, *nextline = zd.nextline;
  Base base{BASE_UNSET, nullptr};
  zd.option_base = 0;
  ComState cs{0, false, 1, 0};
  if (root) {
    cls_free_list(zd.classes);
    zd.classes = nullptr;
    build_exported_classes();
    // The old end of COM is read before the heap is rewound, as com_main_var compares against it.
    cs.old_com = zd.heap.com;
    cs.matching = cs.old_com != 0;
    // Allocation starts at word 1, because a symbol value of 0 stands for not allocated.
    // ComState.pos starts at 1 for the same reason.
    zd.heap.used = 1;
    zd.heap.avail = zd.heap.size - zd.heap.used - zd.heap.temp;
    com_file_slots = 0;
  }
  uint16_t *end = seg->code + seg->codesz;

  // Pass 1: OPTION BASE, the base fixed by COM and TYPE, TYPE definitions.
  for (uint16_t *l = seg->code; l < end; l = next_line(l)) {
    int t = set_line(l);
    if (t == TK_OPTION_BASE) {
      option_base(base, l, false);
    } else if (t == TK_COM) {
      fix_base(base);
    } else if (t == TK_TYPE || t == TK_EXPORT_TYPE) {
      fix_base(base);
      // The loop continues after the line returned here, so the lines of a definition are not
      // taken for statements of the program.
      l = define_type(l, t == TK_EXPORT_TYPE, root);
    }
  }
  prepare_level_classes();

  // COM.
  for (uint16_t *l = seg->code; l < end; l = next_line(l)) {
    if (line_stmt_token(l) != TK_COM) continue;
    set_line(l);
    com_stmt(l, root, cs);
  }
  if (root) {
    // Set before the second pass allocates ordinary variables above COM. Subprograms check their
    // position against this limit, and the next prerun of the main program takes it as the old
    // area's end.
    zd.heap.com = zd.heap.used;
    if (zd_hooks.prerun_files) zd_hooks.prerun_files(com_file_slots);
  }

  // Pass 2: labels, DEF FN, declared variables.
  for (uint16_t *l = seg->code; l < end; l = next_line(l)) {
    // The first line of a subprogram is its header, not a statement.
    if (!root && l == seg->code) continue;
    int t = set_line(l);
    if (t == TK_TYPE || t == TK_EXPORT_TYPE) {
      uint16_t *e = skip_type_lines(l, end);
      if (!e) break;
      l = e;
      continue;
    }
    record_line(seg, l, t);
    switch (t) {
      case TK_OPTION_BASE:
        option_base(base, l, true);
        break;
      case TK_INTEGER: case TK_DINTEGER: case TK_REAL: case TK_SHORT: case TK_DIM:
        // A declaration fixes the base at 0 if nothing has settled it by now.
        fix_base(base);
        declare(t, l, root);
        break;
      default:
        break;
    }
  }
  if (base.state == BASE_UNSET) zd.option_base = 0;
  line_cache_prepare(seg);
  zd.line_no = line_no;
  zd.thisline = thisline;
  zd.line = line;
  zd.nextline = nextline;
}

// Refreshes line numbers, labels and DEF FN offsets and leaves variables alone. Header and TYPE
// lines are skipped just as in the second pass of prerun, and the two must stay in step.
void resolve_lrefs(ProgramSegment *seg) {
  if (!seg || seg->magic != SEGMENT_MAGIC) ZD_FAIL("seg->magic == SEGMENT_MAGIC");
  init_symtab(seg, false);
  uint16_t *end = seg->code + seg->codesz;
  for (uint16_t *l = seg->code; l < end; l = next_line(l)) {
    if (l == seg->code && seg != zd.root_segment) continue;
    int t = line_stmt_token(l);
    if (t == TK_TYPE || t == TK_EXPORT_TYPE) {
      uint16_t *e = skip_type_lines(l, end);
      if (!e) break;
      l = e;
      continue;
    }
    record_line(seg, l, t);
  }
  line_cache_prepare(seg);
}

namespace {

int prerun_root(int) {
  if (zd.root_segment) prerun(zd.root_segment, nullptr, 0, nullptr);
  return 0;
}

int resolve_segments(int) {
  if (!zd.root_segment) return 0;
  // Starts behind the main segment, whose references are settled by its own prerun.
  for (ProgramSegment *s = zd.root_segment->link; s; s = s->link) resolve_lrefs(s);
  build_exported_classes();
  return 0;
}

}  // namespace

void install_prerun(AreaInstaller &a) {
  program_env.line_cache_release = line_cache_release;
  a.routine(ZR_PRERUN, prerun_root);
  a.routine(ZR_PRERUN_RESOLVE, resolve_segments);
}
