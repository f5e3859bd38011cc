// User-type values at run time (utype.h).
#include "kernel/src/utype.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "kernel/src/area.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/heap.h"
#include "base/keywords.h"
#include "kernel/src/segment.h"
#include "kernel/src/symbols.h"
#include "kernel/src/zd.h"

namespace {

// A handle is an index into this table plus one. Slots are added at the end and a dropped one
// stays null without reuse, so a handle left in a heap block cannot come to mean a different
// class.
ClassRecord **handles;  // handles[h - 1]
int32_t handle_count, handle_cap;

void check_class(const ClassRecord *cls) {
  if (!cls || cls->magic != CLS_MAGIC) ZD_FAIL("cls->magic == CLS_MAGIC");
}

// A user-type variable's instance block: error 13 when it has none, 16
// when the variable is an array of instances.
int32_t instance_of(uint16_t id) {
  // The zero test must come before the header read, since a value word of 0 means no instance and
  // is not a heap index.
  uint16_t *e = sym_entry(id);
  if (sym_ptype(e[1]) != SYM_UTYPE) ZD_BAD_CODE("sym_ptype(sp->info) == SYM_UTYPE");
  if (e[0] == 0) raise_error(E_NO_DIMENSIONS);
  if (hb_dims(zd.memory[e[0]])) raise_error(E_BAD_DIMENSIONS);
  return e[0];
}

void trace_struct(const char *what, uint16_t id, int32_t block) {
  if (zd.trace < 4) return;
  char name[24];
  sym_name(sym_entry(id), name, sizeof name);
  std::fprintf(stderr, "%s%s at %d\n", what, name, block);
}

// The record refers to the block in place, so writes through it change the instance itself. The
// word that get_block reports as bounds is, for an instance, the class word.
void struct_record(RES *res, uint16_t id, int32_t block) {
  int32_t bounds, data;
  get_block(block, &bounds, &data);
  ClassRecord *cls = instance_class(block);
  res->type = R_STRUCT;
  res->id = id;
  res->v.u.cls = cls_handle(cls);
  res->v.u.dims = 0;
  res->v.u.clsword = bounds;
  res->v.u.data = data;
}

}  // namespace

// Members are found by offsets relative to the first member, so the data words can be copied
// verbatim. With a class size of 10 the new block takes 13 words: header, total, class handle,
// then data from at + 3.
int32_t copy_instance(int32_t block, bool temporary) {
  int32_t clsword, data;
  get_block(block, &clsword, &data);
  ClassRecord *cls = instance_class(block);
  int32_t size = static_cast<int32_t>(cls->size & CLS_SIZE_MASK);
  if (data + size > HEAPSIZE) ZD_FAIL("copy_instance: damaged instance block");
  int32_t at = temporary ? heap_alloc_temp(3 + size) : heap_alloc(3 + size);
  uint32_t *m = zd.memory;
  // Only the type is set, leaving the dimension count zero, so the copy counts as a single
  // instance even when the source stands for an array element.
  m[at] = static_cast<uint32_t>(T_UTYPE) << HB_TYPE_SHIFT;
  m[at + 1] = static_cast<uint32_t>(3 + size);
  m[at + 2] = m[clsword];
  std::memmove(&m[at + 3], &m[data], sizeof(uint32_t) * size);
  return at;
}

// For "AB", h goes from 1 to (2 ^ 2) = 0, so the bucket is 0. Doubling pushes older characters out
// of the low four bits, so only the last four characters count and collisions are normal;
// find_member compares the whole name. Code that fills the hash chains must use this same
// function.
int member_hash(const char *name) {
  unsigned h = 0;
  for (const unsigned char *c = reinterpret_cast<const unsigned char *>(name); *c; ++c)
    h = (h * 2) ^ (*c & 15u);
  return static_cast<int>(h & 15u);
}

int32_t cls_handle(ClassRecord *cls) {
  if (!cls) return 0;
  check_class(cls);
  if (cls->handle) return cls->handle;
  if (handle_count == handle_cap) {
    int32_t cap = handle_cap ? handle_cap * 2 : 32;
    // The result goes to a local first, so a failed realloc leaves the old table and its capacity
    // in force.
    auto *p = static_cast<ClassRecord **>(std::realloc(handles, sizeof(ClassRecord *) * cap));
    if (!p) raise_error(E_MEMORY);
    handles = p;
    handle_cap = cap;
  }
  // The count is raised between the two uses: with four handles given out, the record goes to
  // index 4 and gets handle 5.
  handles[handle_count++] = cls;
  cls->handle = handle_count;
  return cls->handle;
}

// The range test rejects 0 and numbers not yet given out; check_class then rejects the null slot
// of a dropped class.
ClassRecord *cls_from_handle(int32_t handle) {
  if (handle <= 0 || handle > handle_count) ZD_FAIL("cls_from_handle: bad class handle");
  ClassRecord *cls = handles[handle - 1];
  check_class(cls);
  return cls;
}

// The slot is cleared only if it still holds this very record. The record's own handle field is
// left set, so the record must not be used for new instances afterwards.
void cls_drop_handle(ClassRecord *cls) {
  if (cls && cls->handle > 0 && cls->handle <= handle_count && handles[cls->handle - 1] == cls)
    handles[cls->handle - 1] = nullptr;
}

ClassRecord *instance_class(int32_t block) {
  uint32_t h = zd.memory[block];
  if (hb_type(h) != T_UTYPE) ZD_FAIL("instance_class: not an instance block");
  int32_t bounds, data;
  get_block(block, &bounds, &data);
  return cls_from_handle(static_cast<int32_t>(zd.memory[bounds]));
}

// `id` must belong to `seg`, because its name and kind are read from that segment's symbol table.
// Numeric types are not told apart, only string from numeric and array from scalar.
const MemberEntry *find_member(const ClassRecord *cls, ProgramSegment *seg, uint16_t id) {
  check_class(cls);
  if (!is_symtab_id(id)) ZD_BAD_CODE("is_symtab_id(id)");
  const uint16_t *e = seg_sym_entry(seg, id);
  int kind = sym_ptype(e[1]);
  if (kind == SYM_UTYPE) ZD_BAD_CODE("sym_ptype(sp->info) != SYM_UTYPE");
  char name[MAX_SYMBOL_NAME + 1];
  int len = sym_unpack_name(name, e + 2, sym_entry_words(e[1]) - 2);
  name[len] = 0;
  bool string = kind == SYM_STRING;
  bool array = sym_dims(e[1]) != 0;
  for (const MemberEntry *m = cls->hash[member_hash(name)]; m; m = m->next) {
    // A mismatch in kind moves on along the chain, because members of the same name but different
    // kind share a bucket.
    if (std::strcmp(m->desc->name, name) != 0) continue;
    if ((m->desc->type == T_STRING) != string) continue;
    if ((m->desc->dims != 0) != array) continue;
    return m;
  }
  return nullptr;
}

// Classes are compared by record address, not by name, and the walk relies on the base pointers
// being resolved already. A null `cls` gives false.
bool cls_is_a(const ClassRecord *cls, const ClassRecord *base) {
  for (; cls; cls = cls->base) {
    check_class(cls);
    if (cls == base) return true;
  }
  return false;
}

void struct_of_variable(uint16_t id, RES *res) { struct_record(res, id, instance_of(id)); }

bool is_instance_array(const RES &r) {
  return (r.type & R_ARRAY) && !(r.type & R_MEMBER) && (r.type & R_TYPE_MASK) == static_cast<uint32_t>(T_UTYPE);
}

// The block is found through the record's symbol id, so the record must still carry the id of the
// array variable. `i` is not checked here: the caller keeps it below the element count. With a
// class size of 10, element 3 starts at data + 30.
RES instance_element(const RES &array, int32_t i) {
  uint16_t id = static_cast<uint16_t>(array.id);
  if (!is_symtab_id(id)) ZD_BAD_CODE("instance_element: not a user-type array");
  const uint16_t *e = sym_entry(id);
  if (sym_ptype(e[1]) != SYM_UTYPE || e[0] == 0) ZD_BAD_CODE("instance_element: not a user-type array");
  int32_t clsword, data;
  get_block(e[0], &clsword, &data);
  ClassRecord *cls = cls_from_handle(static_cast<int32_t>(zd.memory[clsword]));
  RES r{};
  r.type = R_STRUCT;
  r.id = 0;  // not a whole variable
  r.v.u.cls = cls->handle;
  r.v.u.dims = 0;
  r.v.u.clsword = clsword;
  r.v.u.data = data + i * static_cast<int32_t>(cls->size & CLS_SIZE_MASK);
  return r;
}

// Takes two operand words: the container, then the member's symbol id. The container is a
// user-type variable or an intermediate structure, such as the one ref_uelem builds for an array
// element.
int ref_member(int token, RES *res) {
  // Evaluation reads its item in place (eval.h).
  uint16_t w = *zd.line++;
  int32_t data;
  const ClassRecord *cls;
  if (is_symtab_id(w)) {
    int32_t block = instance_of(w);
    int32_t bounds;
    get_block(block, &bounds, &data);
    cls = instance_class(block);
  } else {
    RES s;
    get_stmps_raw(w, &s);
    if (s.type != R_STRUCT) ZD_BAD_CODE("ref_member: not a user-type value");
    cls = cls_from_handle(s.v.u.cls);
    data = s.v.u.data;
  }
  uint16_t mid = *zd.line++;
  // The member id is a symbol of the running segment, which need not be the one that defined the
  // class, so the match goes by name.
  const MemberEntry *m = find_member(cls, zd.cur_segment, mid);
  if (!m) raise_error(E_NO_MEMBER);
  int32_t mb, md;
  get_block(data + m->offset, &mb, &md);
  int dims = hb_dims(zd.memory[data + m->offset]);
  res->type = R_MEMBER | (dims ? static_cast<uint32_t>(R_ARRAY) : 0u);
  // Both ids are packed into one word: container 0x8001 and member 0x8002 give 0x80018002.
  res->id = (static_cast<uint32_t>(w) << 16) | mid;
  res->v.m.type = static_cast<int32_t>(m->desc->type);
  res->v.m.dims = dims;
  res->v.m.bounds = mb;
  res->v.m.data = md;
  return 0;
}

int ref_struct(int token, RES *res) {
  // Evaluation reads its item in place (eval.h).
  uint16_t id = *zd.line++;
  int32_t block = instance_of(id);
  trace_struct("STRUCT ", id, block);
  struct_record(res, id, block);
  return 0;
}

// Unlike ref_struct, this hands out a temporary copy, so a later change to the variable does not
// alter the value already taken.
int val_struct(int token, RES *res) {
  // Evaluation reads its item in place (eval.h).
  uint16_t id = *zd.line++;
  int32_t block = instance_of(id);
  struct_record(res, id, copy_instance(block, true));
  return 0;
}

// UELEM array, count, subscripts: an element of an array of instances, as a
// user-type value record whose data is the element's first member.
int ref_uelem(int token, RES *res) {
  // Evaluation reads its item in place (eval.h).
  uint16_t id = *zd.line++;
  int n = *zd.line++;
  if (!is_symtab_id(id)) ZD_BAD_CODE("is_symtab_id(id)");
  uint16_t *e = sym_entry(id);
  if (sym_ptype(e[1]) != SYM_UTYPE) ZD_BAD_CODE("sym_ptype(sp->info) == SYM_UTYPE");
  if (e[0] == 0) raise_error(E_NO_DIMENSIONS);
  int32_t block = e[0];
  int dims = hb_dims(zd.memory[block]);
  // Also refuses a single instance, whose dimension count is 0, even if the stored subscript count
  // is 0 as well.
  if (n != dims || dims == 0) raise_error(E_BAD_DIMENSIONS);
  int32_t clsword, data;
  get_block(block, &clsword, &data);
  ClassRecord *cls = cls_from_handle(static_cast<int32_t>(zd.memory[clsword]));
  // The bounds start one word after the class word. The class size serves as the element width, so
  // the offset comes out in heap words.
  int32_t ofs = elem_offset(clsword + 1, dims, static_cast<int32_t>(cls->size & CLS_SIZE_MASK));
  res->type = R_STRUCT;
  res->id = 0;  // not a whole variable
  res->v.u.cls = cls->handle;
  res->v.u.dims = 0;
  res->v.u.clsword = clsword;
  res->v.u.data = data + ofs;
  return 0;
}

// Base members come first in the data, so related classes share a common front part and only that
// is copied. With a base of 10 words and a derived class of 16, either direction copies 10; a
// derived target keeps its last 6 words. Unrelated classes return an error code before anything is
// written.
int struct_assign(int token, RES *res) {
  // Evaluation reads its item in place (eval.h).
  uint16_t tid = *zd.line++;
  uint16_t sid = *zd.line++;
  int32_t tblock = instance_of(tid);
  int32_t sblock = instance_of(sid);
  ClassRecord *tc = instance_class(tblock);
  ClassRecord *sc = instance_class(sblock);
  uint32_t words;
  if (tc == sc || cls_is_a(sc, tc))
    words = tc->size & CLS_SIZE_MASK;  // the target's part of the source
  else if (cls_is_a(tc, sc))
    words = sc->size & CLS_SIZE_MASK;  // the base part of the target
  else
    return E_PARAM_MATCH;
  int32_t tb, td, sb, sd;
  get_block(tblock, &tb, &td);
  get_block(sblock, &sb, &sd);
  // memmove allows source and target to be the same variable.
  std::memmove(&zd.memory[td], &zd.memory[sd], sizeof(uint32_t) * words);
  trace_struct("STRUCT ", tid, tblock);
  trace_struct("STRUCT ", sid, sblock);
  struct_record(res, tid, tblock);
  return 0;
}

namespace {

// Each handler reads its own operand words from zd.line and must advance past exactly those, as
// evaluation goes on from there.
const SkwExecBind utype_ops[] = {
    {SK_MEMBER, ref_member},
    {SK_STRUCT_REF, ref_struct},
    {SK_STRUCT_VAL, val_struct},
    {SK_STRUCT_ASSIGN, struct_assign},
    {SK_UELEM, ref_uelem},
};

}  // namespace

void install_utype(AreaInstaller &a) {
  a.operations(utype_ops);
}
