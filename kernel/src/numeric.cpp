// Numeric values, operands and assignment (values.h): the numeric operand
// fetchers, the conversions between INTEGER, DINTEGER, REAL and SHORT,
// numeric variable and element references, and numeric assignment.
#include <climits>
#include <cstring>
#include <iterator>

#include "kernel/src/area.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/heap.h"
#include "base/keywords.h"
#include "kernel/src/decoded/linecache.h"
#include "kernel/src/scalar.h"
#include "kernel/src/symbols.h"
#include "kernel/src/values.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"

// ---- conversions --------------------------------------------------------------

void u_load(int type, int32_t cell, RES *res) {
  switch (type) {
    case R_INTEGER:
    case R_DINTEGER:
      res->type = R_INTEGER;
      res->v.i = static_cast<int32_t>(zd.memory[cell]);
      return;
    case R_REAL:
    case R_SHORT:
      res->type = R_REAL;
      read_real_cell(cell, &res->v.d);
      return;
  }
  ZD_BAD_CODE("u_load: Illegal type");
}

namespace {

// A POINTER or MEMBER record loaded as a value (other records unchanged).
inline void resolve(RES *res) {
  uint32_t t = res->type;
  if (t & R_POINTER) {
    switch (t & R_TYPE_MASK) {
      case R_INTEGER: case R_DINTEGER: case R_REAL: case R_SHORT: break;
      default: ZD_BAD_CODE("adjust: Illegal POINTER type");
    }
    u_load(static_cast<int>(t & R_TYPE_MASK), res->v.i, res);
    return;
  }
  if ((t & R_MEMBER) && !(t & R_ARRAY)) {
    switch (res->v.m.type) {
      case R_INTEGER: case R_DINTEGER: case R_REAL: case R_SHORT:
        u_load(res->v.m.type, res->v.m.data, res);
        return;
      case R_STRING:
        member_to_ref(res);
        return;
    }
    ZD_BAD_CODE("adjust: Illegal MEMBER type");
  }
}

// Stores d into a REAL or SHORT cell rounded to `digits`; the limit value is
// stored even when the rounding overflows, then `error` is raised unless
// DEFAULT ON is in force.
inline void store_decimal(const DECNUM *d, int32_t cell, int digits, int error) {
  DECNUM t = *d;
  int rc = math_precision(&t, digits);
  std::memcpy(&zd.memory[cell], &t, sizeof t);
  if (rc) chk_math(error);
}

// Stores d rounded to an integer; the limit is stored before error 20.
inline void store_rounded_int(const DECNUM *d, int32_t cell) {
  DECNUM r;
  math_round(d, 0, &r);
  int32_t i = 0;
  int rc = math_to_long(&r, &i);
  zd.memory[cell] = static_cast<uint32_t>(i);
  if (rc) chk_math(rc);
}

}  // namespace

void adjust(uint32_t type, RES *res) {
  resolve(res);
  uint32_t have = res->type;
  switch (type) {
    case R_INTEGER:
    case R_DINTEGER:
      if (have == R_REAL || have == R_SHORT) {
        int32_t i = real_to_int(&res->v.d);
        res->v.i = i;
      } else if (have != R_INTEGER && have != R_DINTEGER) {
        number_required(have, "adjust: Illegal type");
      }
      res->type = type;
      return;
    case R_REAL:
    case R_SHORT:
      if (have == R_INTEGER || have == R_DINTEGER) {
        int32_t i = res->v.i;
        math_from_long(i, &res->v.d);
      } else if (have != R_REAL && have != R_SHORT) {
        number_required(have, "adjust: Illegal type");
      }
      res->type = type;
      return;
    case R_STRING:
    case R_RSTRING:
      if (have != R_STRING && have != R_RSTRING) string_required(have, "adjust: Illegal type");
      return;
  }
  ZD_BAD_CODE("adjust: Illegal type");
}

void adjust_ival(RES *res) {
  resolve(res);
  if (res->type != R_INTEGER && res->type != R_DINTEGER) number_required(res->type, "adjust_ival: Illegal type");
}

void adjust_rval(RES *res) {
  resolve(res);
  switch (res->type) {
    case R_INTEGER:
    case R_DINTEGER: {
      int32_t i = res->v.i;
      math_from_long(i, &res->v.d);
      res->type = R_REAL;
      return;
    }
    case R_REAL:
    case R_SHORT:
      res->type = R_REAL;
      return;
  }
  number_required(res->type, "adjust_rval: Illegal type");
}

int32_t res_to_int32(const RES &r) {
  RES v = r;
  resolve(&v);
  if (v.type == R_INTEGER || v.type == R_DINTEGER) return v.v.i;
  if (v.type == R_REAL || v.type == R_SHORT) return real_to_int(&v.v.d);
  number_required(v.type, "adjust: Illegal type");
}

// ---- operand fetchers -----------------------------------------------------------

namespace {

// The value of a program constant from its 8-byte stored form.  Decoding
// the sortable form costs more than the arithmetic on it, so the values of
// recently used constants are kept in a small cache keyed by the stored
// bytes themselves (a pure function of them, never stale).
// Each slot also keeps the constant's INTEGER value (subscripts, counts)
// when it converts without error.
struct ConstSlot {
  uint64_t key;
  bool valid;
  bool int_ok;
  int32_t ival;
  DECNUM value;
};
ConstSlot const_cache[64];

inline ConstSlot &const_slot(const uint16_t *words) {
  uint64_t key = uint64_t(words[0]) | uint64_t(words[1]) << 16 | uint64_t(words[2]) << 32 |
                 uint64_t(words[3]) << 48;
  ConstSlot &slot = const_cache[(key * 0x9E3779B97F4A7C15ull) >> 58];
  if (!slot.valid || slot.key != key) {
    sym_const_value(words, &slot.value);
    slot.key = key;
    slot.valid = true;
    DECNUM r;
    math_round(&slot.value, 0, &r);
    slot.int_ok = math_to_long(&r, &slot.ival) == 0;
  }
  return slot;
}

inline void const_value(const uint16_t *words, DECNUM *out) { *out = const_slot(words).value; }

// The value of a numeric symbol: constants as REAL, integers as INTEGER,
// REAL and SHORT as REAL.
inline void sym_value(uint16_t id, RES *res) {
  int type, dims;
  int32_t bounds, data;
  if (!scalar_operand(id, &type, &bounds, &data)) get_var(id, 0, &type, &dims, &bounds, &data);
  res->id = id;
  switch (type) {
    case SYM_NUMBER:
      res->type = R_REAL;
      const_value(zd.symtab + data, &res->v.d);
      return;
    case SYM_INTEGER:
    case SYM_DINTEGER:
      res->type = R_INTEGER;
      res->v.i = static_cast<int32_t>(zd.memory[data]);
      return;
    case SYM_REAL:
    case SYM_SHORT:
      res->type = R_REAL;
      read_real_cell(data, &res->v.d);
      return;
  }
  ZD_BAD_CODE("get_nval: not a numeric symbol");
}

}  // namespace

void nval_of(RES *res) {
  member_to_ref(res);
  resolve(res);
  if (res->type == R_SHORT) res->type = R_REAL;
  if (res->type == R_DINTEGER) res->type = R_INTEGER;
  if (res->type != R_INTEGER && res->type != R_REAL) ZD_BAD_CODE("get_nval: Illegal type");
}

void get_nval(RES *res) {
  // Evaluation reads its item in place (eval.h).
  uint16_t w = *zd.line++;
  if (is_symtab_id(w)) {
    sym_value(w, res);
    return;
  }
  get_stmps_raw(w, res);
  nval_of(res);
}

void get_rval(RES *res) {
  get_nval(res);
  if (res->type == R_INTEGER) {
    int32_t i = res->v.i;
    math_from_long(i, &res->v.d);
    res->type = R_REAL;
  }
}

void get_ival(RES *res) {
  // Evaluation reads its item in place (eval.h).
  uint16_t w = *zd.line;
  if (is_symtab_id(w)) {
    const uint16_t *e = sym_entry(w);
    if (sym_ptype(e[1]) == SYM_NUMBER) {
      const ConstSlot &slot = const_slot(e + 2);
      if (slot.int_ok) {
        ++zd.line;
        res->type = R_INTEGER;
        res->id = w;
        res->v.i = slot.ival;
        return;
      }
    }
  }
  get_nval(res);
  if (res->type == R_REAL) {
    int32_t i = real_to_int(&res->v.d);
    res->v.i = i;
    res->type = R_INTEGER;
  }
}

int32_t get_int() {
  RES r;
  get_ival(&r);
  return r.v.i;
}

void get_real(DECNUM *out) {
  RES r;
  get_rval(&r);
  *out = r.v.d;
}

// ---- assignment -------------------------------------------------------------------

void store_cell(int type, int32_t cell, const DECNUM *d) {
  switch (type) {
    case R_INTEGER:
    case R_DINTEGER:
      store_rounded_int(d, cell);
      return;
    case R_REAL:
      store_decimal(d, cell, REAL_DIGITS, MATH_ERR_REAL);
      return;
    case R_SHORT:
      store_decimal(d, cell, SHORT_DIGITS, MATH_ERR_SHORT);
      return;
  }
  ZD_BAD_CODE("ass_rval: to_type");
}

void ass_rval(const RES *target, const DECNUM *d) {
  if (!(target->type & R_POINTER)) ZD_BAD_CODE("ass_rval: to_type");
  store_cell(static_cast<int>(target->type & R_TYPE_MASK), target->v.i, d);
  trace_var(target);
}

void ass_ival(const RES *target, int32_t i) {
  if (!(target->type & R_POINTER)) ZD_BAD_CODE("ass_ival: to_type");
  int32_t cell = target->v.i;
  switch (target->type & R_TYPE_MASK) {
    case R_INTEGER:
    case R_DINTEGER:
      zd.memory[cell] = static_cast<uint32_t>(i);
      break;
    case R_REAL:
    case R_SHORT: {
      DECNUM d;
      math_from_long(i, &d);
      store_cell(static_cast<int>(target->type & R_TYPE_MASK), cell, &d);
      break;
    }
    default:
      ZD_BAD_CODE("ass_ival: to_type");
  }
  trace_var(target);
}

void do_nass(const RES *target, RES *value) {
  RES t = *target;
  if ((t.type & R_MEMBER) && !(t.type & R_ARRAY)) member_to_ref(&t);
  if (!(t.type & R_POINTER)) ZD_BAD_CODE("do_nass(): to_type");
  resolve(value);
  switch (value->type) {
    case R_INTEGER:
    case R_DINTEGER:
      ass_ival(&t, value->v.i);
      return;
    case R_REAL:
    case R_SHORT:
      ass_rval(&t, &value->v.d);
      return;
  }
  ZD_BAD_CODE("do_nass(): to_type");
}

// ---- operations -------------------------------------------------------------------

void nassign_values(RES *target, RES *value, RES *res) {
  if ((target->type & R_MEMBER) && !(target->type & R_ARRAY)) member_to_ref(target);
  do_nass(target, value);
  *res = *target;
}

namespace {

// A reference to the numeric variable `id`.
inline void sym_ref(uint16_t id, RES *res) {
  int type, dims;
  int32_t bounds, data;
  if (!scalar_operand(id, &type, &bounds, &data)) get_var(id, 0, &type, &dims, &bounds, &data);
  switch (type) {
    case SYM_INTEGER: case SYM_DINTEGER: case SYM_REAL: case SYM_SHORT: break;
    default: ZD_BAD_CODE("numeric reference: not a numeric variable");
  }
  res->type = static_cast<uint32_t>(type) | R_POINTER;
  res->id = id;
  res->v.i = data;
}

// NVAL symbol: the value of a constant or variable.
int op_nval(int, RES *res) {
  // Evaluation reads its item in place (eval.h).
  sym_value(*zd.line++, res);
  return 0;
}

// NVAR_REF symbol: a reference to a numeric variable.
int op_nvar_ref(int, RES *res) {
  // Evaluation reads its item in place (eval.h).
  sym_ref(*zd.line++, res);
  return 0;
}

// NELEM, NELEM_REF, NELEM_BYREF (an element passed as an argument): array,
// count, subscripts.
int op_nelem(int token, RES *res) {
  int type;
  int32_t cell = element_cell(&type, res);
  if (type == R_STRING) ZD_BAD_CODE("numeric element of a string array");
  if (token == SK_NELEM) {
    u_load(type, cell, res);
  } else {
    res->type = static_cast<uint32_t>(type) | R_POINTER;
    res->v.i = cell;
  }
  return 0;
}

// NASSIGN target, source: LET and implied LET with a numeric target.
int op_nassign(int, RES *res) {
  // Evaluation reads its item in place (eval.h).
  uint16_t w = *zd.line++;
  RES target;
  if (is_symtab_id(w)) sym_ref(w, &target);
  else get_stmps_raw(w, &target);
  RES value;
  w = *zd.line++;
  if (is_symtab_id(w)) {
    int type, dims;
    int32_t bounds, data;
    if (!scalar_operand(w, &type, &bounds, &data)) get_var(w, 0, &type, &dims, &bounds, &data);
    value.id = w;
    switch (type) {
      case SYM_NUMBER:
        value.type = R_REAL;
        const_value(zd.symtab + data, &value.v.d);
        break;
      case SYM_INTEGER:
      case SYM_DINTEGER:
        value.type = static_cast<uint32_t>(type);
        value.v.i = static_cast<int32_t>(zd.memory[data]);
        break;
      case SYM_REAL:
      case SYM_SHORT:
        value.type = static_cast<uint32_t>(type);
        read_real_cell(data, &value.v.d);
        break;
      default:
        ZD_BAD_CODE("nassign: Illegal symbol type");
    }
  } else {
    get_stmps_ref(w, &value);
  }
  nassign_values(&target, &value, res);
  return 0;
}

const SkwExecBind numeric_ops[] = {
    {SK_NVAL, op_nval},
    {SK_NVAR_REF, op_nvar_ref},
    {SK_NELEM, op_nelem},
    {SK_NELEM_REF, op_nelem},
    {SK_NELEM_BYREF, op_nelem},
    {SK_NASSIGN, op_nassign},
};

}  // namespace

int32_t element_cell(int *type, RES *res) {
  // Evaluation reads its item in place (eval.h).
  uint16_t w = *zd.line++;
  int n = *zd.line++;
  int dims;
  int32_t bounds, data, maxlen = 0;
  if (is_symtab_id(w)) {
    int cls;
    get_var(w, n, &cls, &dims, &bounds, &data);
    *type = cls;
    res->id = w;
  } else {
    RES a;
    get_stmps_raw(w, &a);
    if (a.type != (R_MEMBER | R_ARRAY)) ZD_BAD_CODE("res->type == (MEMBER|ARRAY)");
    *type = a.v.m.type;
    dims = a.v.m.dims;
    bounds = a.v.m.bounds;
    data = a.v.m.data;
    res->id = a.id;
  }
  switch (*type) {
    case R_STRING:
      maxlen = static_cast<int32_t>(zd.memory[bounds]);
      ++bounds;
      break;
    case R_INTEGER: case R_DINTEGER: case R_REAL: case R_SHORT:
      break;
    default:
      ZD_BAD_CODE("element: not an array of numbers or strings");
  }
  if (n != dims || dims == 0) raise_error(E_BAD_DIMENSIONS);
  // The row-major offset; a subscript outside its bounds is error 17.
  int64_t index = 0;
  for (int d = 0; d < dims; ++d) {
    int32_t lower = static_cast<int32_t>(zd.memory[bounds + 2 * d]);
    int32_t count = static_cast<int32_t>(zd.memory[bounds + 2 * d + 1]);
    int64_t i = static_cast<int64_t>(get_int()) - lower;
    if (i < 0 || i >= count) raise_error(E_SUBSCRIPT);
    index = index * count + i;
  }
  int32_t ofs = static_cast<int32_t>(index) * elem_words(*type, maxlen);
  if (*type == R_STRING) {
    res->type = R_STRING;
    res->v.s.maxlen = maxlen;
    res->v.s.index = data + ofs;
    res->v.s.len = static_cast<int32_t>(zd.memory[data + ofs]);
    res->v.s.bofs = 0;
  }
  return data + ofs;
}

void install_numeric(AreaInstaller &a) {
  a.operations(numeric_ops);
  line_value_ops.nval_of = nval_of;
  line_value_ops.nassign = nassign_values;
}
