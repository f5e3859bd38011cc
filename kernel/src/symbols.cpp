// Symbol access at run time (symbols.h).
#include "kernel/src/symbols.h"

#include <cstdio>
#include <cstring>

#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/heap.h"
#include "kernel/src/hooks.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"

// An entry starts with a value word and an info word, and a name or constant follows from word 2.
// The result points into the segment's own table, so writing through it changes the symbol.
uint16_t *seg_sym_entry(const ProgramSegment *seg, uint16_t id) {
  if (!seg) ZD_FAIL("symbol lookup without a segment");
  if (!is_symtab_id(id)) ZD_BAD_CODE("symbol id without bit 15");
  int32_t o = symtab_offset(id);
  // The first test makes sure that the info word lies inside the table before the second reads the
  // entry's size from it. Their order must stay.
  if (o + 2 > seg->symsz || o + sym_entry_words(seg->symtab[o + 1]) > seg->symsz)
    ZD_BAD_CODE("symbol id outside the symbol table");
  return seg->symtab + o;
}

uint16_t *sym_entry(uint16_t id) { return seg_sym_entry(zd.cur_segment, id); }

// The info word holds the type in bits 12 to 15, the number of dimensions in bits 9 to 11 and the
// entry length in words in bits 0 to 3. For example, 0x3203 means type 3, one dimension and 3
// words. Any output pointer may be null.
int get_sym_type(uint16_t id, int *type, int *dims, uint16_t *value) {
  const uint16_t *e = sym_entry(id);
  int cls = (e[1] >> 12) & 0xF;
  if (type) *type = cls;
  if (dims) *dims = (e[1] >> 9) & 7;
  if (value) *value = e[0];
  return cls;
}

void sym_name(const uint16_t *entry, char *buf, int size) {
  int len = entry[1] & 0xF;
  int cls = (entry[1] >> 12) & 0xF;
  int n = 0;
  if (cls != SYM_NUMBER && !(cls == SYM_LREF && (entry[1] & 0xFE00) == INFO_LLINE)) {
    // Names are packed two characters to a word, high byte first, and a zero byte is padding. An
    // entry of length 4 has its name in words 2 and 3. The size test leaves room for both
    // characters and the terminator, so a long name is cut.
    for (int w = 2; w < len && n + 2 < size; ++w) {
      char hi = static_cast<char>(entry[w] >> 8), lo = static_cast<char>(entry[w] & 0xFF);
      if (hi) buf[n++] = hi;
      if (lo) buf[n++] = lo;
    }
    // The "$" of a string name is not stored in the entry and is added here.
    bool dollar = cls == SYM_STRING || (cls == SYM_LREF && (entry[1] & 0xFE00) == INFO_LSFUN);
    if (dollar && n + 1 < size) buf[n++] = '$';
  } else if (cls == SYM_LREF) {
    n = std::snprintf(buf, size, "%d", entry[2]);
    // snprintf returns the length it wanted to write, which may exceed the buffer, so n is brought
    // back inside it before the terminator is set.
    if (n >= size) n = size - 1;
  }
  if (size > 0) buf[n < size ? n : size - 1] = 0;
}

void get_symname(ProgramSegment *seg, uint16_t id, char *buf, int size) {
  sym_name(seg_sym_entry(seg, id), buf, size);
}

int get_var(uint16_t id, int arg, int *type, int *dims, int32_t *bounds, int32_t *data) {
  uint16_t *e = sym_entry(id);
  int cls = (e[1] >> 12) & 0xF;
  int nd = (e[1] >> 9) & 7;
  switch (cls) {
    case SYM_NUMBER:
      if (type) *type = cls;
      if (dims) *dims = 0;
      if (bounds) *bounds = 0;
      // For a numeric constant, data is an index into the symbol table, just behind the two header
      // words, and not a heap index. Callers must look at the type before using it, as operand_int
      // does.
      if (data) *data = static_cast<int32_t>((id & 0x7FFF) + 2);
      return cls;
    case SYM_DINTEGER:
    case SYM_STRING:
    case SYM_REAL:
    case SYM_SHORT:
    case SYM_INTEGER:
      break;
    case SYM_UTYPE:
      ZD_BAD_CODE("get_var: user-type symbol");
    default:
      ZD_BAD_CODE("get_var: not a variable");
  }
  // A value word of 0 means that the variable has no block yet. auto_dim supplies one, and type
  // and dimensions are read again because the info word may have changed with it.
  if (e[0] == 0) {
    auto_dim(e, arg);
    cls = (e[1] >> 12) & 0xF;
    nd = (e[1] >> 9) & 7;
  }
  int32_t b = 0, d = 0;
  get_block(e[0], &b, &d);
  if (zd.trace >= 4) {
    char name[24];
    sym_name(e, name, sizeof name);
    std::fprintf(stderr, "%s%s at %d\n", name, nd ? "()" : "", e[0]);
  }
  if (type) *type = cls;
  if (dims) *dims = nd;
  if (bounds) *bounds = b;
  if (data) *data = d;
  return cls;
}

namespace {

int32_t res_to_int(const RES &r) {
  uint32_t t = r.type;
  if (t & R_POINTER) {
    // With R_POINTER set, v.i is the heap index of the cell that holds the value, not the value
    // itself.
    int32_t cell = r.v.i;
    switch (t & R_TYPE_MASK) {
      case R_INTEGER:
      case R_DINTEGER:
        return static_cast<int32_t>(zd.memory[cell]);
      case R_REAL:
      case R_SHORT: {
        DECNUM d;
        // The heap is an array of 32-bit words, so a DECNUM is copied out with memcpy instead of
        // being read through a cast pointer.
        std::memcpy(&d, &zd.memory[cell], sizeof d);
        return real_to_int(&d);
      }
    }
    ZD_BAD_CODE("operand_int: illegal POINTER type");
  }
  switch (t) {
    case R_INTEGER:
    case R_DINTEGER:
      return r.v.i;
    case R_REAL:
    case R_SHORT:
      return real_to_int(&r.v.d);
  }
  ZD_BAD_CODE("operand_int: illegal type");
}

}  // namespace

void sym_const_value(const uint16_t *words, DECNUM *out) {
  unsigned char bytes[8];
  unpack_text(reinterpret_cast<char *>(bytes), words, 8);
  // A constant that cannot be converted becomes zero; no error is raised.
  if (math_from_stored(bytes, 8, out)) math_zero(out);
}

int32_t operand_int() {
  // Evaluation reads its item in place (eval.h).
  uint16_t w = *zd.line++;
  if (is_symtab_id(w)) {
    int type, dims;
    int32_t bounds, data;
    get_var(w, 0, &type, &dims, &bounds, &data);
    switch (type) {
      case SYM_NUMBER: {
        DECNUM d;
        sym_const_value(zd.symtab + data, &d);
        return real_to_int(&d);
      }
      case SYM_INTEGER:
      case SYM_DINTEGER:
        return static_cast<int32_t>(zd.memory[data]);
      case SYM_REAL:
      case SYM_SHORT: {
        DECNUM d;
        std::memcpy(&d, &zd.memory[data], sizeof d);
        return real_to_int(&d);
      }
    }
    ZD_BAD_CODE("operand_int: not numeric");
  }
  RES r;
  get_stmps_val(w, &r);
  return res_to_int(r);
}

// Gives the address and length of the bytes in the heap. The text has no terminator, so callers
// must go by the length, and for a variable the address is that of its live contents.
void read_string_operand(const char **chars, int *len) {
  // Evaluation reads its item in place (eval.h).
  uint16_t w = *zd.line++;
  if (is_literal_head(w)) {
    // A string constant: its bytes follow, packed two to a word.
    int n = literal_length(w);
    int32_t index = alloc_lit_str(n, zd.line);
    zd.line += (n + 1) / 2;
    *chars = heap_chars(index);
    *len = n;
    return;
  }
  if (is_symtab_id(w)) {
    int type, dims;
    int32_t bounds, data;
    get_var(w, 0, &type, &dims, &bounds, &data);
    if (type != SYM_STRING || dims != 0) ZD_BAD_CODE("read_string_operand: not a string");
    *chars = heap_chars(data);
    *len = static_cast<int>(zd.memory[data]);
    return;
  }
  RES r;
  get_stmps_val(w, &r);
  if (r.type != R_STRING && r.type != R_RSTRING) string_required(r.type, "read_string_operand: not a string");
  *chars = heap_chars(r.v.s.index) + r.v.s.bofs;
  *len = r.v.s.len;
}

// Reads one subscript per dimension from zd.line and returns the offset in words, the last
// subscript varying fastest. bounds must point at the first pair of lower bound and count. With
// bounds 1 to 3 and 1 to 4, subscripts (2, 3) give 1 * 4 + 2 = 6, times the element size.
int32_t elem_offset(int32_t bounds, int dims, int32_t elem_words) {
  int64_t ofs = 0;
  for (int d = 0; d < dims; ++d) {
    int32_t lower = static_cast<int32_t>(zd.memory[bounds + 2 * d]);
    int32_t count = static_cast<int32_t>(zd.memory[bounds + 2 * d + 1]);
    int64_t i = static_cast<int64_t>(operand_int()) - lower;
    if (i < 0 || i >= count) raise_error(E_SUBSCRIPT);
    ofs = ofs * count + i;
  }
  return static_cast<int32_t>(ofs * elem_words);
}

// Gives an array new bounds inside its existing block; the number of dimensions cannot change and
// the elements are not moved. Everything is checked before the first bound is written, so a
// refused call leaves the array as it was.
int redim_block(int32_t block, int dims, const int32_t *nb) {
  uint32_t h = zd.memory[block];
  int type = hb_type(h);
  int have = hb_dims(h);
  if (have == 0) return E_NO_DIMENSIONS;
  if (dims != have) return E_BAD_DIMENSIONS;
  int32_t maxlen = 0, bounds = 0, data = 0;
  get_block(block, &bounds, &data);
  if (type == T_STRING) {
    maxlen = static_cast<int32_t>(zd.memory[bounds]);
    // A string array keeps its maximum length in the word ahead of the bound pairs.
    ++bounds;
  }
  // Words allocated for the elements: the block's total less its header.
  int32_t total = static_cast<int32_t>(zd.memory[block + 1 + ((h & HB_PAD) ? 1 : 0)]);
  int32_t room = block + total - data;
  int64_t n = 1;
  for (int d = 0; d < dims; ++d) {
    if (nb[2 * d + 1] < 1) return E_BAD_DIMENSIONS;
    n *= nb[2 * d + 1];
    // Checked after every factor, so n stays small enough that the next multiplication cannot
    // overflow 64 bits.
    if (n > HEAPSIZE) return E_BAD_DIMENSIONS;
  }
  if (n * elem_words(type, maxlen) > room) return E_BAD_DIMENSIONS;
  for (int d = 0; d < dims; ++d) {
    zd.memory[bounds + 2 * d] = static_cast<uint32_t>(nb[2 * d]);
    zd.memory[bounds + 2 * d + 1] = static_cast<uint32_t>(nb[2 * d + 1]);
  }
  return 0;
}

int read_redim_bounds(int32_t *nb) {
  // Bounds: items "[lower :] upper" separated by "," and closed by ")".
  int dims = 0;
  for (;;) {
    // The lower bound falls back to option_base for every item. With a base of 1, "0:4, 10)"
    // yields the pairs (0, 5) and (1, 10), each a lower bound and a count.
    int32_t lower = zd.option_base;
    int32_t v;
    RES r;
    int d = xpxa_ref(&r);
    v = res_to_int(r);
    if (d == 0x08C4) {  // ":"
      lower = v;
      d = xpxa_ref(&r);
      v = res_to_int(r);
    }
    // nb needs room for 6 pairs, 12 values; a seventh item ends the read with -16.
    if (dims >= 6) return -16;
    int64_t count = static_cast<int64_t>(v) - lower + 1;
    // An empty or oversized range is stored as count 0, which redim_block refuses with
    // E_BAD_DIMENSIONS.
    if (count < 1 || count > HEAPSIZE) count = 0;
    nb[2 * dims] = lower;
    nb[2 * dims + 1] = static_cast<int32_t>(count);
    ++dims;
    if (d == 0x08CC) return dims;  // ")"
    if (d != 0x08D0) ZD_BAD_CODE("read_redim_bounds: bad delimiter");
  }
}

namespace {

int array_ref(RES *res, bool string) {
  // Evaluation reads its item in place (eval.h).
  uint16_t id = *zd.line++;
  if (const uint16_t *u = sym_entry(id); sym_ptype(u[1]) == SYM_UTYPE) {
    // A whole array of instances (an argument): its block as a user-type
    // array.
    if (u[0] == 0) raise_error(E_NO_DIMENSIONS);
    int32_t block = u[0];
    int nd = hb_dims(zd.memory[block]);
    if (nd == 0) raise_error(E_BAD_DIMENSIONS);
    int32_t clsword, data;
    get_block(block, &clsword, &data);
    int64_t count = 1;
    // The bounds block of an instance array begins with one word ahead of the pairs, so the count
    // of dimension d is at offset 2 + 2 * d.
    for (int d = 0; d < nd; ++d) count *= zd.memory[clsword + 2 + 2 * d];
    res->type = static_cast<uint32_t>(T_UTYPE) | R_ARRAY;
    res->id = id;
    res->v.a.dims = nd;
    res->v.a.count = static_cast<int32_t>(count);
    res->v.a.maxlen = 0;
    res->v.a.data = data;
    return 0;
  }
  int type, dims;
  int32_t bounds, data;
  // The argument 1 is passed on to auto_dim if the array has no block yet; the scalar reads in
  // this code pass 0.
  get_var(id, 1, &type, &dims, &bounds, &data);
  if (dims == 0) ZD_BAD_CODE("array reference to a scalar");
  int32_t block = sym_entry(id)[0];
  int32_t maxlen = 0;
  if (type == SYM_STRING) {
    maxlen = static_cast<int32_t>(zd.memory[bounds]);
    // Steps over the maximum length, so that the loop below reads the counts at the odd offsets of
    // the bound pairs.
    ++bounds;
  }
  (void)string;
  int64_t count = 1;
  for (int d = 0; d < dims; ++d) count *= zd.memory[bounds + 2 * d + 1];
  (void)block;
  res->type = static_cast<uint32_t>(type) | R_ARRAY;
  res->id = id;
  res->v.a.dims = dims;
  res->v.a.count = static_cast<int32_t>(count);
  res->v.a.maxlen = maxlen;
  res->v.a.data = data;
  return 0;
}

}  // namespace

int ref_num_array(int token, RES *res) { return array_ref(res, false); }
int ref_str_array(int token, RES *res) { return array_ref(res, true); }

int ref_file_number(int token, RES *res) {
  int32_t n = operand_int();
  if (n < 1 || n > 10) raise_error(E_FILE_NUMBER);
  int slot = 0;
  // Without a file_slot hook every number counts as not assigned. The result holds the slot, not
  // the number the program wrote.
  int r = zd_hooks.file_slot ? zd_hooks.file_slot(n, &slot) : E_FILE_NOT_ASSIGNED;
  if (r) raise_error(r);
  res->type = R_INTEGER;
  res->id = token;  // names the operation: an argument "#n" is a file, not a number
  res->v.i = slot;
  return 0;
}
