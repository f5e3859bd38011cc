// Small numeric helpers of the control-flow and call statements: reading a
// value record as an integer, a decimal or a truth value, whatever numeric
// form it has (a value, a reference to a cell, a member), and storing into a
// numeric cell of a given class.
#pragma once

#include <cstdint>
#include <cstring>

#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"
#include "parser/src/program.h"

namespace ctl {

inline bool is_string(const RES &r) {
  uint32_t t = r.type & ~R_POINTER;
  return t == R_STRING || t == R_RSTRING;
}

inline bool is_int_type(uint32_t t) { return t == R_INTEGER || t == R_DINTEGER; }

inline void cell_dec(uint32_t t, int32_t cell, DECNUM *out) {
  if (is_int_type(t))
    math_from_long(static_cast<int32_t>(zd.memory[cell]), out);
  else
    std::memcpy(out, &zd.memory[cell], sizeof(DECNUM));
}

// Resolves a reference or member into a plain value record (INTEGER or
// REAL); strings are left as they are.
inline void load(RES *r) {
  uint32_t t = r->type;
  if ((t & R_MEMBER) && !(t & R_ARRAY)) {
    member_to_ref(r);
    t = r->type;
  }
  if (t & R_POINTER) {
    uint32_t k = t & R_TYPE_MASK;
    int32_t cell = r->v.i;
    if (is_int_type(k)) {
      r->type = R_INTEGER;
      r->v.i = static_cast<int32_t>(zd.memory[cell]);
    } else if (k == R_REAL || k == R_SHORT) {
      r->type = R_REAL;
      std::memcpy(&r->v.d, &zd.memory[cell], sizeof(DECNUM));
    } else {
      ZD_BAD_CODE("adjust: Illegal POINTER type");
    }
  } else if (t == R_SHORT) {
    r->type = R_REAL;
  } else if (t == R_DINTEGER) {
    r->type = R_INTEGER;
  }
}

inline int32_t to_int(RES r) {
  load(&r);
  if (r.type == R_INTEGER) return r.v.i;
  if (r.type == R_REAL) return real_to_int(&r.v.d);
  number_required(r.type, "adjust: Illegal type");
}

inline void to_dec(RES r, DECNUM *out) {
  load(&r);
  if (r.type == R_INTEGER)
    math_from_long(r.v.i, out);
  else if (r.type == R_REAL)
    *out = r.v.d;
  else
    number_required(r.type, "adjust: Illegal type");
}

inline bool truth(RES r) {
  load(&r);
  if (r.type == R_INTEGER) return r.v.i != 0;
  if (r.type == R_REAL) return math_sign(&r.v.d) != 0;
  number_required(r.type, "is_not_zero: Illegal RES type");
}

// Stores a decimal into a numeric cell of class `cls` (symbol classes
// 3, 5, 6, 7): integers rounded, REAL and SHORT in their precision.
inline void store_dec(int cls, int32_t cell, const DECNUM &d) {
  switch (cls) {
    case SYM_INTEGER:
    case SYM_DINTEGER:
      zd.memory[cell] = static_cast<uint32_t>(real_to_int(&d));
      break;
    case SYM_REAL:
      store_real(&d, &zd.memory[cell]);
      break;
    case SYM_SHORT:
      store_short(&d, &zd.memory[cell]);
      break;
    default:
      ZD_BAD_CODE("ass_rval: to_type");
  }
}


}  // namespace ctl
