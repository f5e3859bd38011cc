// PACK USING, UNPACK USING and PACKFMT (pack.h).
#include "kernel/src/operands.h"
#include "kernel/src/pack.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "kernel/src/area.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/exec.h"
#include "kernel/src/heap.h"
#include "base/keywords.h"
#include "kernel/src/packcodec.h"
#include "kernel/src/symbols.h"
#include "kernel/src/values.h"
#include "kernel/src/utype.h"
#include "kernel/src/values.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"

namespace {

// Copies variables into a string as fixed-width fields and back, driven by the item list of a
// PACKFMT line. pack_par moves zd.line from the executing statement to that list and returns where
// the statement ended; pack_using and unpack_using walk the list with variable_item and put
// zd.line back before they return. A cursor and a count of bytes left travel together through the
// helpers, and take_width charges the count before bytes move. pack_fld and unpk_fld give the same
// field steps to callers that hold a single record.
int item_kind(int type) {
  switch (type) {
    case R_INTEGER: return ITEM_INTEGER;
    case R_DINTEGER: return ITEM_DINTEGER;
    case R_SHORT: return ITEM_SHORT;
    default: return ITEM_REAL;
  }
}

// The test comes before the subtraction and before the caller copies, so a field that does not fit
// is refused whole: with 3 bytes left a width of 4 raises E_PACK_LENGTH, while a width of 3 passes
// and leaves 0.
void take_width(int32_t width, int32_t *left) {
  if (*left - width < 0) raise_error(E_PACK_LENGTH);
  *left -= width;
}

void trace_number(const char *dir, const IoNumber &n) {
  if (zd.trace <= 2) return;
  double x = 0;
  switch (n.type) {
    case ITEM_INTEGER: std::fprintf(stderr, "%s I: %d\n", dir, int(n.i)); return;
    case ITEM_DINTEGER: std::fprintf(stderr, "%s D: %ld\n", dir, long(n.i)); return;
    case ITEM_SHORT:
      math_to_double(&n.d, &x);
      std::fprintf(stderr, "%s S: %1.6g\n", dir, x);
      return;
    default:
      math_to_double(&n.d, &x);
      std::fprintf(stderr, "%s R: %1.15g\n", dir, x);
  }
}

void pack_number_cell(int type, int32_t cell, char **pos, int32_t *left) {
  IoNumber n{};
  n.type = item_kind(type);
  // An integer occupies one memory word, read back as signed; SHORT and REAL cells hold a whole
  // DECNUM, hence the memcpy.
  if (type == R_INTEGER || type == R_DINTEGER) n.i = int32_t(zd.memory[cell]);
  else std::memcpy(&n.d, &zd.memory[cell], sizeof n.d);
  int width = pack_width(n.type);
  take_width(width, left);
  // Encoding goes to a local buffer of the widest field, so a number that pack_number refuses
  // leaves the target's bytes as they were.
  uint8_t bytes[8];
  if (int e = pack_number(&n, bytes)) raise_error(e);
  trace_number("PACK", n);
  std::memcpy(*pos, bytes, size_t(width));
  *pos += width;
}

void pack_string(const char *chars, int32_t len, int32_t width, char **pos, int32_t *left, bool binary) {
  take_width(width, left);
  // The field width is fixed whatever the text: 3 characters in a field of 5 are followed by 2
  // padding bytes, and text longer than the field is cut.
  int32_t take = len < width ? len : width;
  // memmove allows source and target to overlap, as they do when a listed string is the target
  // itself.
  std::memmove(*pos, chars, size_t(take));
  std::memset(*pos + take, binary ? 0 : ' ', size_t(width - take));
  if (zd.trace > 2) std::fprintf(stderr, binary ? "PACK B: '%*.*s'\n" : "PACK: '%*.*s'\n", int(width), int(width), *pos);
  *pos += width;
}

void unpack_number_cell(int type, int32_t cell, const char **pos, int32_t *left) {
  IoNumber n{};
  n.type = item_kind(type);
  int width = pack_width(n.type);
  take_width(width, left);
  int e = unpack_number(reinterpret_cast<const uint8_t *>(*pos), &n);
  *pos += width;
  trace_number("UNPK", n);
  DECNUM d;
  // Integer kinds are decoded into n.i, but store_cell takes a DECNUM, so they are converted
  // first.
  if (n.type == ITEM_INTEGER || n.type == ITEM_DINTEGER) math_from_long(n.i, &d);
  else d = n.d;
  // The decoding error goes to chk_math ahead of the assignment, not after it.
  if (e) chk_math(e);
  store_cell(type, cell, &d);
}

// Copies the characters only; the length word of the string is left to the caller, which knows
// whether a whole string or a substring was filled.
void unpack_string(char *dst, int32_t width, const char **pos, int32_t *left) {
  take_width(width, left);
  std::memmove(dst, *pos, size_t(width));
  if (zd.trace > 2) std::fprintf(stderr, "UNPK: '%*.*s'\n", int(width), int(width), dst);
  *pos += width;
}

// Every scalar of a list item: a scalar, an array's elements in storage
// order, a structure's members.
template <class Cell>
void each_cell(const RES &r, Cell &&cell) {
  // Instance arrays are tested first because their elements are structures, which need another
  // pass through each_cell to reach their scalars.
  if (is_instance_array(r)) {
    for (int32_t i = 0; i < r.v.a.count; ++i) each_cell(instance_element(r, i), cell);
  } else if (r.type & R_ARRAY) {
    int type = int(r.type & R_TYPE_MASK);
    int32_t w = elem_words(type, r.v.a.maxlen);
    // Elements lie w words apart: with w = 2 the third element starts at data + 4.
    for (int32_t i = 0; i < r.v.a.count; ++i) cell(type, r.v.a.maxlen, r.v.a.data + i * w);
  } else if (r.type == R_STRUCT) {
    const ClassRecord *cls = cls_from_handle(r.v.u.cls);
    for (int32_t k = 0; k < cls->i_member_cnt; ++k) for_each_element(r.v.u.data + cls->members[k].offset, cell);
  }
}

// A skip count: a numeric constant of the list.
bool is_skip(const RES &r, int32_t *n) {
  // variable_item marks a numeric variable standing alone with R_POINTER, so a bare INTEGER or
  // REAL type here means a value, not a variable to copy.
  if (r.type != R_INTEGER && r.type != R_REAL) return false;
  int32_t v = res_to_int32(r);
  *n = v < 0 ? 0 : v;
  return true;
}

// The item list of the PACKFMT line that the statement names; the target
// or source string in *str.  zd.line is left at the list, *own where the
// statement's own words end; returns the PACKFMT line.
const uint16_t *pack_par(RES *str, uint16_t **own) {
  uint16_t id = Operands("PACK USING: not a line reference").lref();
  uint16_t *e = sym_entry(id);
  if (e[0] == SYM_UNRESOLVED) raise_error(E_LINE_NOT_FOUND);
  uint16_t *line = zd.code + e[0];
  if (line_stmt_token(line) != TK_PACKFMT) raise_error(E_NOT_PACKFMT);
  // The string must be read while zd.line still points into the executing statement; only then may
  // zd.line move to the list.
  int d = xpxa_ref(str);
  if (d != SK_EOL) ZD_BAD_CODE("PACK USING: no end after the string");
  if (str->type != R_STRING && str->type != R_RSTRING) ZD_BAD_CODE("PACK USING: not a string");
  *own = zd.line;
  // The list follows the statement token (an extension token after its
  // prefix).
  uint16_t *at = line + stmt_index(line);
  zd.line = at + (at[0] == TK_EXT_PREFIX ? 2 : 1);
  return line;
}

int pack_using(int) {
  RES target;
  uint16_t *own;
  // pack_par runs while the constructor's arguments are evaluated, so target, own and zd.line are
  // set before the list is first used.
  Operands list("PACK USING: bad format list", pack_par(&target, &own));
  int32_t avail = target.v.s.maxlen;
  uint32_t &length = zd.memory[target.v.s.index];
  // The length word only grows here: a substring at offset 4 with 10 bytes raises a length of 6 to
  // 14, while a longer string keeps its length and the text behind the substring.
  if (int32_t(length) < target.v.s.bofs + avail) length = uint32_t(target.v.s.bofs + avail);
  char *start = heap_chars(target.v.s.index) + target.v.s.bofs;
  char *pos = start;
  int32_t left = avail;
  while (list.more() && !list.at(SK_EOL)) {
    RES r;
    int d = variable_item(&r);
    member_array_to_array(&r);
    int32_t skip;
    if (is_skip(r, &skip)) {
      take_width(skip, &left);
      // Skipped bytes are not filled; they keep what the target held before.
      pos += skip;
    } else if (r.type == R_STRING || r.type == R_RSTRING) {
      pack_fld(&r, &pos, &left);
    } else if (r.type & R_POINTER) {
      pack_fld(&r, &pos, &left);
    } else {
      each_cell(r, [&](int type, int32_t maxlen, int32_t cell) {
        // The field takes the maximum length, not the current one, so the position of later fields
        // does not depend on the contents.
        if (type == R_STRING) pack_string(heap_chars(cell), int32_t(zd.memory[cell]), maxlen, &pos, &left, false);
        else pack_number_cell(type, cell, &pos, &left);
      });
    }
    if (d == SK_EOL) break;
  }
  // Blanks whatever the list did not reach: 14 bytes used of 20 leave 6 blanks. take_width keeps
  // left from going negative.
  std::memset(pos, ' ', size_t(left));
  target.v.s.len = avail;
  trace_var(&target);
  // Without this, execution would go on inside the PACKFMT line.
  zd.line = own;
  return 0;
}

int unpack_using(int) {
  RES source;
  uint16_t *own;
  Operands list("UNPACK USING: bad format list", pack_par(&source, &own));
  const char *pos = str_chars(source);
  // Reading is bounded by the source's current length, not its maximum. A short source raises
  // E_PACK_LENGTH at the first field that does not fit, when the items before it are already
  // stored.
  int32_t left = source.v.s.len;
  while (list.more() && !list.at(SK_EOL)) {
    RES r;
    int d = variable_item(&r);
    member_array_to_array(&r);
    int32_t skip;
    if (is_skip(r, &skip)) {
      take_width(skip, &left);
      pos += skip;
    } else if (r.type == R_STRING || r.type == R_RSTRING || (r.type & R_POINTER)) {
      unpk_fld(&r, &pos, &left);
    } else {
      // A structure of a list compiled as a value: its variable's instance.
      if (r.type == R_STRUCT && is_symtab_id(uint16_t(r.id))) struct_of_variable(uint16_t(r.id), &r);
      each_cell(r, [&](int type, int32_t maxlen, int32_t cell) {
        if (type == R_STRING) {
          unpack_string(heap_chars(cell), maxlen, &pos, &left);
          // The padding becomes part of the value: "AB" packed from a string of maximum length 5
          // comes back with length 5.
          zd.memory[cell] = uint32_t(maxlen);
        } else {
          unpack_number_cell(type, cell, &pos, &left);
        }
      });
      // Only arrays and structures are traced here, since unpk_fld traces its own field.
      trace_var(&r);
    }
    if (d == SK_EOL) break;
  }
  zd.line = own;
  return 0;
}

const KwExecBind statement_ops[] = {
    {TK_PACK_USING, pack_using},
    {TK_UNPACK_USING, unpack_using},
};

}  // namespace

void install_pack(AreaInstaller &a) {
  a.statements(statement_ops);
}

// Looks ahead without consuming anything: zd.line moves only once a shortcut applies, so xpxa_ref
// otherwise starts at the item's first word.
int variable_item(RES *r) {
  // An item evaluated in place of xpxa_ref: evaluation reads its item in
  // place (eval.h).
  const uint16_t *p = zd.line;
  // A delimiter right behind the variable proves that it stands alone and is not the start of a
  // longer expression.
  auto delimiter = [](uint16_t w) { return w == SK_COMMA || w == SK_EOL; };
  if ((p[0] == SK_NVAL || p[0] == SK_NVAR_REF) && is_symtab_id(p[1]) && delimiter(p[2])) {
    int type, dims;
    int32_t bounds, data;
    get_var(p[1], 0, &type, &dims, &bounds, &data);
    if (type == SYM_INTEGER || type == SYM_DINTEGER || type == SYM_SHORT || type == SYM_REAL) {
      r->type = uint32_t(type) | R_POINTER;
      r->id = p[1];
      r->v.i = data;
      // Steps over token, symbol and delimiter; the delimiter is consumed and also returned.
      zd.line += 3;
      return p[2];
    }
  }
  // p[2] is the number of subscripts, which start at p[3], so with 2 of them the delimiter is at
  // p[5]. The limit of 6 is tested before that count is used as an index.
  if ((p[0] == SK_NELEM || p[0] == SK_NELEM_REF) && p[2] <= 6 && delimiter(p[3 + p[2]])) {
    bool plain = true;
    for (int i = 0; i < p[2]; ++i)
      if (!is_symtab_id(p[3 + i])) plain = false;
    if (plain) {
      ++zd.line;
      nxtmp = 0;
      int type;
      int32_t cell = element_cell(&type, r);
      r->type = uint32_t(type) | R_POINTER;
      r->v.i = cell;
      // Relies on element_cell having left zd.line at the delimiter.
      return *zd.line++;
    }
  }
  return xpxa_ref(r);
}

void pack_fld(const RES *field, char **pos, int32_t *left, bool binary) {
  if (field->type & R_POINTER) {
    pack_number_cell(int(field->type & R_TYPE_MASK), field->v.i, pos, left);
    return;
  }
  if (field->type != R_STRING && field->type != R_RSTRING) ZD_BAD_CODE("pack_fld: not a field");
  pack_string(str_chars(*field), field->v.s.len, field->v.s.maxlen, pos, left, binary);
}

void unpk_fld(const RES *field, const char **pos, int32_t *left) {
  if (field->type & R_POINTER) {
    unpack_number_cell(int(field->type & R_TYPE_MASK), field->v.i, pos, left);
  } else if (field->type == R_STRING || field->type == R_RSTRING) {
    // Works on a copy because the caller's record is const and the trace needs the new length.
    RES r = *field;
    char *dst = heap_chars(r.v.s.index) + r.v.s.bofs;
    unpack_string(dst, r.v.s.maxlen, pos, left);
    uint32_t &length = zd.memory[r.v.s.index];
    // A whole string takes exactly the field's length; a substring only extends its string. Offset
    // 4 and width 3 make the length at least 7, and a longer text keeps its tail.
    if (r.type == R_STRING || int32_t(length) < r.v.s.bofs + r.v.s.maxlen)
      length = uint32_t(r.v.s.bofs + r.v.s.maxlen);
    r.v.s.len = r.v.s.maxlen;
    trace_var(&r);
    return;
  } else {
    ZD_BAD_CODE("unpk_fld: not a field");
  }
  trace_var(field);
}
