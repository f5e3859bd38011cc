// User types (usertype.h): class records, instances, NEW, TYPEOF$, IS A,
// member access and STRUCT values.
#include "kernel/src/operands.h"
#include "kernel/src/usertype.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "kernel/src/area.h"
#include "kernel/src/calls.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/exec.h"
#include "kernel/src/guard.h"
#include "kernel/src/heap.h"
#include "base/keywords.h"
#include "kernel/src/segment.h"
#include "kernel/src/symbols.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"

namespace {

// Owned by this file: build_exported_classes fills it and free_exported_classes empties it.
// find_class searches it last, so a class of the same name in the current level or the main
// program hides one from here.
ClassRecord *exported;  // classes of EXPORT TYPE in the segments after the root

void check(const ClassRecord *cls) {
  if (!cls || cls->magic != CLS_MAGIC) ZD_FAIL("cls->magic == CLS_MAGIC");
}

ClassRecord *find_in(ClassRecord *list, const char *name) {
  for (ClassRecord *c = list; c; c = c->next)
    if (std::strcmp(c->name, name) == 0) return c;
  return nullptr;
}

// Name of symbol entry `e` (without "$"), terminated.
void entry_name(const uint16_t *e, char *buf) {
  // The packed name follows two leading words, of which the second gives the entry's size, hence
  // the minus 2. Callers pass a buffer of CLS_NAME_SIZE + 2 bytes.
  int len = sym_unpack_name(buf, e + 2, sym_entry_words(e[1]) - 2);
  buf[len] = 0;
}

// Member lookup through the base chain, base first.
bool name_in_chain(ClassRecord *cls, const char *name) {
  // The base pointer is set only by cls_prepare. Before that a class sees just its own declared
  // members here, which is why cls_prepare repeats the duplicate check once the base is known.
  if (!cls) return false;
  if (cls->base && name_in_chain(cls->base, name)) return true;
  for (int i = 0; i < cls->declared_count; ++i)
    if (std::strcmp(cls->declared[i].name, name) == 0) return true;
  return false;
}

// Size in heap words of one member, head included. bounds[i] holds the lower bound and the element
// count, not the upper bound. A real array of 2 by 5 has n = 10 and a head of 1 + 1 + 0 + 4 = 6
// words; with 3 words for a real element that makes 36.
int32_t member_words(const MemberDesc &d) {
  // A member block: header, total (arrays), maximum length (strings),
  // bounds, data.
  int32_t n = 1;
  for (uint32_t i = 0; i < d.dims; ++i) n *= static_cast<int32_t>(d.bounds[i][1]);
  int32_t head = 1 + (d.dims ? 1 : 0) + (d.type == T_STRING ? 1 : 0) + 2 * static_cast<int32_t>(d.dims);
  return head + n * elem_words(static_cast<int>(d.type), static_cast<int32_t>(d.maxlen));
}

// Writes the head in the order that member_words counts and cls_check_instance reads, so a change
// of layout has to be made in all three.
void fill_member(int32_t at, const MemberDesc &d) {
  uint32_t *m = zd.memory;
  int32_t total = member_words(d);
  int32_t p = at;
  m[p++] = (d.type << HB_TYPE_SHIFT) | (d.dims << HB_DIMS_SHIFT);
  if (d.dims) m[p++] = static_cast<uint32_t>(total);
  if (d.type == T_STRING) m[p++] = d.maxlen;
  for (uint32_t i = 0; i < d.dims; ++i) {
    m[p++] = d.bounds[i][0];
    m[p++] = d.bounds[i][1];
  }
  int32_t count = 1;
  for (uint32_t i = 0; i < d.dims; ++i) count *= static_cast<int32_t>(d.bounds[i][1]);
  // A decimal zero comes from math_zero and is copied into the elements, which lie 3 words apart.
  // The other types start as cleared words, up to the end of the member's block.
  if (d.type == T_REAL || d.type == T_SHORT) {
    DECNUM z;
    math_zero(&z);
    for (int32_t i = 0; i < count; ++i) std::memcpy(&m[p + 3 * i], &z, sizeof z);
  } else {
    std::memset(&m[p], 0, sizeof(uint32_t) * (at + total - p));
  }
}

}  // namespace

// Returns a zero-filled record that is on no list yet; the caller has to link it. Null members and
// a zero i_member_cnt mark it as not prepared.
ClassRecord *cls_new(const char *name, ProgramSegment *segment, uint16_t base_id, int exported_flag) {
  auto *c = static_cast<ClassRecord *>(std::calloc(1, sizeof(ClassRecord)));
  if (!c) raise_error(E_MEMORY);
  c->magic = CLS_MAGIC;
  std::snprintf(c->name, sizeof c->name, "%s", name);

  c->base_type_id = base_id;
  c->exported = exported_flag;
  // The base is only looked at here, and cls->base stays null. It may be defined further on in the
  // program, so a name not found is accepted now and becomes an error in cls_prepare.
  if (base_id) {
    if (segment->magic != SEGMENT_MAGIC) ZD_FAIL("seg->magic == SEGMENT_MAGIC");
    if (!is_symtab_id(base_id)) ZD_BAD_CODE("is_symtab_id(id)");
    const uint16_t *e = seg_sym_entry(segment, base_id);
    if (sym_ptype(e[1]) != SYM_UTYPE) ZD_BAD_CODE("sym_ptype(sp->info) == SYM_UTYPE");
    char base_name[CLS_NAME_SIZE + 2];
    entry_name(e, base_name);
    ClassRecord *b = find_class(base_name);
    if (!(b == nullptr || b->magic == CLS_MAGIC)) ZD_FAIL("base_cls == NULL || base_cls->magic == CLS_MAGIC");
  }
  return c;
}

// Frees the record with its two member arrays. The base is a record of its own and is freed with
// the list it stands on. The caller must have unlinked cls or be dropping the whole list.
void cls_free(ClassRecord *cls) {
  check(cls);
  std::free(cls->declared);
  std::free(cls->members);
  cls_drop_handle(cls);
  cls->magic = 0;
  std::free(cls);
}

void cls_free_list(ClassRecord *list) {
  while (list) {
    // Read before cls_free, since the record is gone afterwards.
    ClassRecord *n = list->next;
    cls_free(list);
    list = n;
  }
}

// Searches the current level, then the main program's classes, then the exported ones; the first
// match wins. Returns null when there is none, and the caller chooses the error.
ClassRecord *find_class(const char *name) {
  if (ClassRecord *c = find_in(zd.classes, name)) return c;
  // The main program's classes, saved in the outermost call environment.
  CALL_ENV *e = zd.env;
  while (e && e->parent) e = e->parent;
  // Without a call environment there is no saved list, and the search goes straight on to the
  // exported classes.
  if (e)
    if (ClassRecord *c = find_in(e->classes, name)) return c;
  for (ClassRecord *c = exported; c; c = c->next)
    if (std::strcmp(c->name, name) == 0) return c;
  return nullptr;
}

// Symbol ids mean something only within their segment, so the id is turned into a name first and
// the class is found by that name. The result may be null.
ClassRecord *get_class(ProgramSegment *segment, uint16_t type_id) {
  if (segment->magic != SEGMENT_MAGIC) ZD_FAIL("seg->magic == SEGMENT_MAGIC");
  if (!is_symtab_id(type_id)) ZD_BAD_CODE("is_symtab_id(id)");
  const uint16_t *e = seg_sym_entry(segment, type_id);
  if (sym_ptype(e[1]) != SYM_UTYPE) ZD_BAD_CODE("sym_ptype(sp->info) == SYM_UTYPE");
  char name[CLS_NAME_SIZE + 2];
  entry_name(e, name);
  return find_class(name);
}

void cls_add_member(ClassRecord *cls, const char *name, const MemberDesc &desc) {
  check(cls);
  // Members can be added only before cls_prepare: the realloc below may move the declared array,
  // and the prepared member table points into it.
  if (cls->i_member_cnt != 0) ZD_FAIL("cls->i_member_cnt == 0");
  if (name_in_chain(cls, name)) raise_error(E_DUPLICATE_MEMBER);
  auto *p = static_cast<MemberDesc *>(std::realloc(cls->declared, sizeof(MemberDesc) * (cls->declared_count + 1)));
  if (!p) raise_error(E_MEMORY);
  // Stored only after the null test, so that on failure the record still owns its old array.
  cls->declared = p;
  MemberDesc &d = p[cls->declared_count++];
  d = desc;
  std::memset(d.name, 0, sizeof d.name);
  std::snprintf(d.name, sizeof d.name, "%s", name);
}

// Resolves the base and builds the member table, the hash chains and the instance size. The work
// is done once; later calls return the stored count, so callers may simply call it before they
// need the layout.
int cls_prepare(ClassRecord *cls) {
  check(cls);
  if (cls->i_member_cnt) return cls->i_member_cnt;
  // sym_entry takes no segment, so the first preparation has to happen while the defining segment
  // is the current one.
  if (cls->base_type_id && !cls->base) {
    // The base type's name in the defining segment's symbol table.
    const uint16_t *e = sym_entry(cls->base_type_id);
    char base_name[CLS_NAME_SIZE + 2];
    entry_name(e, base_name);
    ClassRecord *b = find_class(base_name);
    // A type that names itself as its base is refused along with an unknown one.
    if (!b || b == cls) raise_error(E_UNDEFINED_BASE_TYPE);
    check(b);
    cls_prepare(b);
    // cls_add_member could not see inherited names, as the base was not linked then, so they are
    // compared here.
    for (int i = 0; i < cls->declared_count; ++i)
      if (name_in_chain(b, cls->declared[i].name)) raise_error(E_DUPLICATE_MEMBER);
    // Linked only after the checks have passed; after an error the base is still null and the next
    // call checks again.
    cls->base = b;
  }
  int count = 0;
  for (ClassRecord *c = cls; c; c = c->base) count += c->declared_count;
  if (!count) ZD_FAIL("member_cnt");
  auto *t = static_cast<MemberEntry *>(std::calloc(count, sizeof(MemberEntry)));
  if (!t) raise_error(E_MEMORY);
  // Base classes first.
  ClassRecord *chain[64];
  int depth = 0;
  for (ClassRecord *c = cls; c && depth < 64; c = c->base) chain[depth++] = c;
  int n = 0;
  int32_t offset = 0;  // from the first member
  std::memset(cls->hash, 0, sizeof cls->hash);
  // Walks from the root class down to cls. With one real member of 4 words in the base and another
  // in the derived class, the offsets are 0 and 4 and the size is 8. Inherited members therefore
  // keep the offsets they have in the base.
  for (int k = depth - 1; k >= 0; --k) {
    for (int i = 0; i < chain[k]->declared_count; ++i) {
      MemberEntry &m = t[n++];
      m.desc = &chain[k]->declared[i];
      m.offset = offset;
      offset += member_words(*m.desc);
      // Members with the same hash are appended to a chain. The links run through the entries of
      // t, so the chains need no memory of their own.
      MemberEntry **h = &cls->hash[member_hash(m.desc->name)];
      while (*h) h = &(*h)->next;
      *h = &m;
    }
  }
  cls->members = t;
  cls->size = static_cast<uint32_t>(offset) & CLS_SIZE_MASK;
  // Set last, because a nonzero count is what marks the class as prepared.
  cls->i_member_cnt = count;
  return count;
}

// With no dimensions the element count stays 1 and the null bounds are not read.
int32_t cls_instantiate(ClassRecord *cls) { return cls_instantiate_array(cls, 0, nullptr); }

// Allocates one block: header, total, class handle, a lower bound and count per dimension, then
// the elements. bounds holds the same pairs. One dimension of 5 elements with a class size of 8
// gives 3 + 2 + 40 = 45 words, with data from at + 5. Returns the block's index in zd.memory.
int32_t cls_instantiate_array(ClassRecord *cls, int dims, const int32_t *bounds) {
  check(cls);
  cls_prepare(cls);
  int32_t size = static_cast<int32_t>(cls->size & CLS_SIZE_MASK);
  int64_t count = 1;
  for (int i = 0; i < dims; ++i) {
    count *= bounds[2 * i + 1];
    // Tested after each factor, so the product stays small before the next multiplication.
    if (count > HEAPSIZE) raise_error(E_MEMORY);
  }
  int64_t total = 3 + 2 * static_cast<int64_t>(dims) + count * size;
  if (total > HEAPSIZE) raise_error(E_MEMORY);
  int32_t handle = cls_handle(cls);
  int32_t at = heap_alloc(static_cast<int32_t>(total));
  uint32_t *m = zd.memory;
  m[at] = (static_cast<uint32_t>(T_UTYPE) << HB_TYPE_SHIFT) | (static_cast<uint32_t>(dims) << HB_DIMS_SHIFT);
  m[at + 1] = static_cast<uint32_t>(total);
  m[at + 2] = static_cast<uint32_t>(handle);
  for (int i = 0; i < dims; ++i) {
    m[at + 3 + 2 * i] = static_cast<uint32_t>(bounds[2 * i]);
    m[at + 4 + 2 * i] = static_cast<uint32_t>(bounds[2 * i + 1]);
  }
  int32_t data = at + 3 + 2 * dims;
  for (int64_t e = 0; e < count; ++e, data += size)
    for (int i = 0; i < cls->i_member_cnt; ++i) fill_member(data + cls->members[i].offset, *cls->members[i].desc);
  return at;
}

// Tests whether an existing block has the layout of cls and, if so, attaches the class to it.
// Returns the size of the data in words without the head, or -1 on a mismatch. All tests come
// before the first write, so a refused block is left unchanged.
int32_t cls_check_instance(ClassRecord *cls, int32_t block) {
  check(cls);
  cls_prepare(cls);
  uint32_t *m = zd.memory;
  if (hb_type(m[block]) != T_UTYPE || (m[block] & (HB_INDIRECT | HB_PAD))) return -1;
  int dims = hb_dims(m[block]);
  int32_t size = static_cast<int32_t>(cls->size & CLS_SIZE_MASK);
  int32_t total = static_cast<int32_t>(m[block + 1]);
  int64_t count = 1;
  for (int k = 0; k < dims; ++k) {
    int32_t n = static_cast<int32_t>(m[block + 4 + 2 * k]);
    // Counts come from the block itself; one below 1 would make the size comparison meaningless.
    if (n < 1) return -1;
    count *= n;
    if (count > HEAPSIZE) return -1;
  }
  if (total != 3 + 2 * dims + count * size) return -1;
  int32_t first = block + 3 + 2 * dims;
  for (int64_t e = 0; e < count; ++e) {
    for (int i = 0; i < cls->i_member_cnt; ++i) {
      const MemberDesc &d = *cls->members[i].desc;
      int32_t p = static_cast<int32_t>(first + e * size) + cls->members[i].offset;
      uint32_t h = m[p];
      if (static_cast<uint32_t>(hb_type(h)) != d.type || static_cast<uint32_t>(hb_dims(h)) != d.dims) return -1;
      int32_t q = p + 1;
      if (d.dims) {
        // Equal totals mean equal element counts here, not equal bounds: a member of 2 by 5 also
        // matches one of 5 by 2. The second pass then writes the class's own bounds over it.
        if (static_cast<int32_t>(m[q]) != member_words(d)) return -1;
        ++q;
      }
      if (d.type == T_STRING) {
        if (m[q] != d.maxlen) return -1;
        ++q;
      }
    }
  }
  // Same layout: take over the members' bounds and attach the class.
  for (int64_t e = 0; e < count; ++e) {
    for (int i = 0; i < cls->i_member_cnt; ++i) {
      const MemberDesc &d = *cls->members[i].desc;
      // Skips the header word and, where present, the total and the maximum length, to reach the
      // bounds.
      int32_t q = static_cast<int32_t>(first + e * size) + cls->members[i].offset + 1 + (d.dims ? 1 : 0) +
                  (d.type == T_STRING ? 1 : 0);
      for (uint32_t k = 0; k < d.dims; ++k) {
        m[q++] = d.bounds[k][0];
        m[q++] = d.bounds[k][1];
      }
    }
  }
  m[block + 2] = static_cast<uint32_t>(cls_handle(cls));
  return static_cast<int32_t>(count * size);
}

// The order of the list does not matter: a base further on is prepared by recursion, and its own
// turn then returns at once.
void prepare_level_classes() {
  for (ClassRecord *c = zd.classes; c; c = c->next) cls_prepare(c);
}

void free_exported_classes() {
  cls_free_list(exported);
  // build_exported_classes appends to this list after calling here, so it must not keep pointing
  // at freed records.
  exported = nullptr;
}

namespace {

// A declaration item of a member line: the member descriptor from the
// declaration statement's token and operands.  Returns false at the end.
// Member declarations: sym [bounds] [0x0919 length].
int read_bound(const uint16_t *&p) {
  uint16_t w = *p++;
  // A zero word marks a negative bound whose magnitude follows: 0 5 reads as -5, while a plain 5
  // reads as 5. The caller's pointer moves past one or two words accordingly.
  if (w == 0) return -static_cast<int>(*p++);
  return w;
}

}  // namespace

// Reads the member lines after the TYPE line l into a new class of the current level. Returns the
// END TYPE line, so a caller's line loop goes on behind the definition. Preparation is left to
// prepare_level_classes or the first use.
uint16_t *define_type(uint16_t *l, int exported_flag, int main_program) {
  const uint16_t *p = l + stmt_index(l) + 1;
  if (line_stmt_token(l) != TK_TYPE && line_stmt_token(l) != TK_EXPORT_TYPE) ZD_BAD_CODE("new_stmt: Bad token");
  // A prefixed token takes two words, so the operands start one word later.
  if (l[stmt_index(l)] == TK_EXT_PREFIX) ++p;
  uint16_t tsym = *p++;
  uint16_t base = 0;
  if (p < l + line_words(l) && *p == SK_TYPE_EXTENDS) {
    ++p;
    base = *p++;
  }
  const uint16_t *e = sym_entry(tsym);
  char name[CLS_NAME_SIZE + 2];
  entry_name(e, name);
  // Only the current level is searched, so a type may have the name of one in the main program or
  // on the exported list.
  if (find_in(zd.classes, name)) raise_error(E_REDECLARED);
  ClassRecord *cls = cls_new(name, zd.cur_segment, base, exported_flag);
  // Append at once, so that an error below still frees it with the level.
  ClassRecord **tail = &zd.classes;
  while (*tail) tail = &(*tail)->next;
  *tail = cls;
  const uint16_t *end = zd.code + zd.cur_segment->codesz;
  for (uint16_t *m = next_line(l); m < end; m = next_line(m)) {
    if (line_words(m) < 3) ZD_BAD_CODE("define_type: damaged line structure");
    // Moves the current line along with the scan, so that an error refers to the member line and
    // not to the TYPE line.
    zd.thisline = m;
    zd.line_no = line_number(m);
    int t = line_stmt_token(m);
    if (t == TK_END_TYPE) {
      // An empty type is refused here, which lets cls_prepare treat a member count of zero as an
      // internal failure.
      if (cls->declared_count == 0) raise_error(E_BAD_TYPE_DEFINITION);
      return m;
    }
    if (t == TK_REM || t == TK_BANG) continue;
    if (t == TK_TYPE || t == TK_EXPORT_TYPE) raise_error(E_NESTED_TYPE);
    int type;
    switch (t) {
      case TK_INTEGER: type = T_INTEGER; break;
      case TK_DINTEGER: type = T_DINTEGER; break;
      case TK_SHORT: type = T_SHORT; break;
      case TK_REAL: case TK_DIM: type = T_REAL; break;
      default: raise_error(E_NOT_IN_TYPE);
    }
    const uint16_t *q = m + stmt_index(m) + 1;
    if (m[stmt_index(m)] == TK_EXT_PREFIX) ++q;
    const uint16_t *mend = m + line_words(m);
    while (q < mend) {
      uint16_t sym = *q++;
      if (!is_symtab_id(sym)) ZD_BAD_CODE("define_type: member is not a symbol");
      const uint16_t *se = sym_entry(sym);
      MemberDesc d{};
      // The symbol's own type decides for strings; the keyword's type applies to the other names
      // on the line. A string without a length item gets a maximum of 18.
      bool str = sym_ptype(se[1]) == SYM_STRING;
      d.type = static_cast<uint32_t>(str ? T_STRING : type);
      d.maxlen = str ? 18 : 0;
      if (q < mend && *q == SK_DIM_OPEN) {
        ++q;
        for (;;) {
          int a = read_bound(q);
          // A single bound is the upper one and OPTION BASE gives the lower: (5) yields 5 elements
          // with base 1 and 6 with base 0. For -2 TO 3 the lower bound is -2 and the count 3 + 2 +
          // 1 = 6.
          int lower = zd.option_base, upper = a;
          if (*q == SK_DIM_TO) {
            ++q;
            lower = a;
            upper = read_bound(q);
          }
          int count = upper - lower + 1;
          // Tested before the store, so a seventh dimension does not reach the bounds array.
          if (count < 1 || d.dims >= 6) raise_error(main_program ? E_BAD_DIMENSIONS : E_BAD_BOUNDS);
          d.bounds[d.dims][0] = static_cast<uint32_t>(lower);
          d.bounds[d.dims][1] = static_cast<uint32_t>(count);
          ++d.dims;
          uint16_t s = *q++;
          if (s == SK_DIM_CLOSE) break;
          if (s != SK_DIM_SEP) ZD_BAD_CODE("define_type: bad bounds");
        }
      }
      if (q < mend && *q == SK_DIM_STRLEN) {
        ++q;
        d.maxlen = *q++;
        if (d.maxlen == 0) raise_error(main_program ? E_BAD_DIMENSIONS : E_BAD_BOUNDS);
      }
      if (q < mend && (*q == SK_AS || *q == SK_AS_COLON)) raise_error(E_NOT_IN_TYPE);
      if (member_words(d) > HEAPSIZE) raise_error(E_MEMORY);
      char mname[CLS_NAME_SIZE + 2];
      entry_name(se, mname);
      cls_add_member(cls, mname, d);
      if (q >= mend || *q == SK_EOL) break;
      if (*q++ != SK_DECL_SEP) ZD_BAD_CODE("define_type: bad separator");
    }
  }
  // The code ended without END TYPE. The unfinished class is already on zd.classes and is freed
  // with that list.
  raise_error(E_BAD_TYPE_DEFINITION);
}

// Rebuilds the exported list from scratch. zd.classes serves as the work list, because define_type
// appends there; a finished segment's classes are then moved to exported.
void build_exported_classes() {
  free_exported_classes();
  if (!zd.root_segment) return;
  // The segment, the line and the class list are the caller's again however
  // this is left (define_type raises for a bad EXPORT TYPE line); the
  // classes of a segment left unfinished are freed.
  ProgramSegment *cur = zd.cur_segment;
  ClassRecord *saved = zd.classes;
  SaveRestore<int32_t> keep_line_no(zd.line_no.value);
  SaveRestore<uint16_t *> keep_thisline(zd.thisline);
  OnExit restore([&] {
    // The comparison keeps the caller's list from being freed if the loop has not replaced it yet.
    if (zd.classes != saved) cls_free_list(zd.classes);
    zd.classes = saved;
    set_cur_segment(cur);
  });
  for (ProgramSegment *s = zd.root_segment->link; s; s = s->link) {
    set_cur_segment(s);
    zd.classes = nullptr;
    const uint16_t *end = s->code + s->codesz;
    for (uint16_t *l = s->code; l < end; l = next_line(l)) {
      if (line_stmt_token(l) != TK_EXPORT_TYPE) continue;
      // l is now the END TYPE line, and the loop's next_line steps past it.
      l = define_type(l, 1, 0);
    }
    // Has to run while s is current, since base names are read from its symbols. A base in an
    // earlier segment is found on the exported list; one in a later segment is not there yet.
    prepare_level_classes();
    // Keep them on the exported list.
    ClassRecord **tail = &exported;
    while (*tail) tail = &(*tail)->next;
    *tail = zd.classes;
    // The records now belong to the exported list. If zd.classes still pointed at them, the exit
    // handler would free them.
    zd.classes = nullptr;
  }
}

namespace {

// ---- statements and operations ------------------------------------------------

// NEW a AS T, NEW a : T, NEW a = b [, ...]: items "sym (AS|:|=) sym"
// separated by 0x0925.
int new_one(uint16_t a, uint16_t how, uint16_t b) {
  if (!is_symtab_id(a) || !is_symtab_id(b)) ZD_BAD_CODE("new_stmt: Bad token");
  uint16_t *ae = sym_entry(a);
  // The target must be a plain user-type symbol, not an array. Conditions found here are returned
  // as error codes, whereas the functions called below raise theirs.
  if (sym_ptype(ae[1]) != SYM_UTYPE || sym_dims(ae[1])) return E_REDECLARED;
  if (how == SK_AS || how == SK_AS_COLON) {
    char name[CLS_NAME_SIZE + 2];
    entry_name(sym_entry(b), name);
    ClassRecord *c = find_class(name);
    if (!c) return E_UNDEFINED_BASE_TYPE;
    // A nonzero first word is the index of the symbol's block, so a variable that already has an
    // instance is not created twice.
    if (ae[0]) return E_REDECLARED;
    int32_t at = cls_instantiate(c);
    sym_entry(a)[0] = static_cast<uint16_t>(at);
  line_generation_advance();
    return 0;
  }
  if (how != SK_EQ) ZD_BAD_CODE("new_stmt: Bad token");
  uint16_t *be = sym_entry(b);
  if (ae[0]) return E_REDECLARED;
  if (sym_ptype(be[1]) != SYM_UTYPE || sym_dims(be[1]) || be[0] == 0) return E_NO_DIMENSIONS;
  // A copy of the instance (b may be a parameter whose block stands for an
  // array element: its header, class and data are copied, not the block).
  int32_t at = copy_instance(be[0], false);
  sym_entry(a)[0] = static_cast<uint16_t>(at);
  line_generation_advance();
  return 0;
}

// Items are carried out one by one; when one fails, the instances made by those before it remain.
int new_stmt(int) {
  Operands in("new_stmt: Bad token");
  for (;;) {
    uint16_t a = in.word(), how = in.word(), b = in.word();
    int r = new_one(a, how, b);
    if (r) return r;
    if (!in.take(SK_DECL_SEP)) {
      in.take(SK_EOL);
      return 0;
    }
  }
}

// The class of a user-type operand word: a symbol (an instance or a
// user-type array) or a user-type result (STRUCT, an array element).
ClassRecord *operand_class(uint16_t w) {
  if (is_symtab_id(w)) {
    uint16_t *e = sym_entry(w);
    if (sym_ptype(e[1]) != SYM_UTYPE || e[0] == 0) raise_error(E_NO_DIMENSIONS);
    return instance_class(e[0]);
  }
  // Anything that is not a symbol is taken as a stored result, which carries the class as a
  // handle.
  RES r;
  get_stmps_raw(w, &r);
  if (r.type != R_STRUCT) raise_error(E_NO_DIMENSIONS);
  return cls_from_handle(r.v.u.cls);
}

int fn_typeof(int, RES *res) {
  // Evaluation reads its item in place (eval.h).
  ClassRecord *c = operand_class(*zd.line++);
  string_result(res, c->name, static_cast<int32_t>(std::strlen(c->name)));
  return 0;
}

int op_is_a(int, RES *res) {
  // Evaluation reads its item in place (eval.h).
  uint16_t w = *zd.line++;
  uint16_t t = *zd.line++;
  char name[CLS_NAME_SIZE + 2];
  entry_name(sym_entry(t), name);
  // The type is looked up before the operand, so an unknown type name is reported first even if
  // the operand has no instance either.
  ClassRecord *target = find_class(name);
  if (!target) raise_error(E_UNDEFINED_BASE_TYPE);
  ClassRecord *c = operand_class(w);
  res->type = R_INTEGER;
  res->id = 0;
  res->v.i = cls_is_a(c, target) ? 1 : 0;
  return 0;
}

// Tables that tie the tokens to their handlers; install_usertype passes them on, so a new
// statement or operation of this area needs a row here.
const KwExecBind type_stmts[] = {{TK_NEW, new_stmt}};
const SkwExecBind type_ops[] = {{SK_TYPEOFS, fn_typeof}, {SK_IS_A, op_is_a}};

}  // namespace

void install_usertype(AreaInstaller &a) {
  a.statements(type_stmts);
  a.operations(type_ops);
}
