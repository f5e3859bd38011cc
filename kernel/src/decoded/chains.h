// The chains and items at run time: operands read, arithmetic, comparisons
// and stores as the evaluator's routines give them, the chains of
// arithmetic in their two number forms.  Included by handlers.cpp alone:
// its routines are in line in the handlers (internal linkage).
#pragma once

#include <cstdlib>
#include <cstring>

#include "kernel/src/decoded/bincell.h"
#include "kernel/src/control.h"
#include "kernel/src/ctlnum.h"
#include "kernel/src/decoded/lines.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/exec.h"
#include "kernel/src/heap.h"
#include "kernel/src/hooks.h"
#include "base/keywords.h"
#include "kernel/src/operands.h"
#include "kernel/src/realfn.h"
#include "kernel/src/scalar.h"
#include "kernel/src/symbols.h"
#include "kernel/src/zd.h"
#include "math/src/decint.h"
#include "math/src/mathlayer.h"
#include "platform/lazymap.h"
#include "platform/linesvc.h"

namespace decoded {
namespace {

// A numeric operand as get_nval gives it.
[[gnu::always_inline]] inline void load_num(const Slot &s, RES *r) {
  switch (s.kind) {
    case SL_CONST:
      r->type = R_REAL;
      r->id = s.id;
      r->v.d = *s.value;
      return;
    case SL_IVAR:
      r->type = R_INTEGER;
      r->id = s.id;
      r->v.i = static_cast<int32_t>(zd.memory[s.at]);
      return;
    case SL_RVAR:
      r->type = R_REAL;
      r->id = s.id;
      std::memcpy(&r->v.d, &zd.memory[s.at], sizeof(DECNUM));
      return;
    default:
      *r = stmps[s.at];
      if (r->type != R_REAL && r->type != R_INTEGER) line_value_ops.nval_of(r);
      return;
  }
}

// NASSIGN's operands as op_nassign reads them.
inline void nassign(const DecOp &op, RES *res) {
  RES target, value;
  if (op.a.kind == SL_TMP) {
    target = stmps[op.a.at];
  } else {
    target.type = static_cast<uint32_t>(op.a.cls) | R_POINTER;
    target.id = op.a.id;
    target.v.i = op.a.at;
  }
  switch (op.b.kind) {
    case SL_CONST:
      value.type = R_REAL;
      value.id = op.b.id;
      value.v.d = *op.b.value;
      break;
    case SL_IVAR:
      value.type = op.b.cls;
      value.id = op.b.id;
      value.v.i = static_cast<int32_t>(zd.memory[op.b.at]);
      break;
    case SL_RVAR:
      value.type = op.b.cls;
      value.id = op.b.id;
      std::memcpy(&value.v.d, &zd.memory[op.b.at], sizeof(DECNUM));
      break;
    default:
      value = stmps[op.b.at];
      member_to_ref(&value);
      break;
  }
  line_value_ops.nassign(&target, &value, res);
}

// +, -, *, / as arith_values computes them, the exact integer case of two
// REAL values first.
inline void arith(uint16_t token, RES *a, RES *b, RES *res) {
  if (a->type == R_REAL && b->type == R_REAL) {
    const char c = token == SK_PLUS ? '+' : token == SK_MINUS ? '-' : token == SK_MULT ? '*' : '/';
    if (decint_arith(c, a->v.d, b->v.d, &res->v.d)) {
      res->type = R_REAL;
      res->id = 0;
      return;
    }
  }
  line_value_ops.arith(token, a, b, res);
}

// NASSIGN of a value into a scalar variable, as nassign_values stores it.
// A REAL value of at most 14 digits goes into a REAL variable unrounded
// (rounding it to 14 digits changes nothing), a longer one rounded to 14
// as the store rounds it when that stays in range.
// The variable trace's record of a store into the variable, as store_var
// makes it.  The record is built out of line: its RES on the stack would
// otherwise give every handler that stores a stack frame and its guard.
[[gnu::noinline, gnu::cold]] inline void trace_store_record(const Slot &target) {
  RES t;
  t.type = static_cast<uint32_t>(target.cls) | R_POINTER;
  t.id = target.id;
  t.v.i = target.at;
  zd_hooks.trace_var(&t);
}
inline void trace_store(const Slot &target) {
  if (__builtin_expect(zd_hooks.trace_var != nullptr, 0)) trace_store_record(target);
}

// In line in its callers (run_item_line's element stores above all).
[[gnu::always_inline]] inline void store_var(const Slot &target, RES *value, RES *res) {
  RES &t = *res;
  t.type = static_cast<uint32_t>(target.cls) | R_POINTER;
  t.id = target.id;
  t.v.i = target.at;
  if (target.cls == SYM_REAL && value->type == R_REAL && value->v.d.sign != DEC_NULL) {
    DECNUM d = value->v.d;
    if (math_fits_real(&d) || math_precision_real(&d) == 0) {
      std::memcpy(&zd.memory[target.at], &d, sizeof(DECNUM));
      if (zd_hooks.trace_var) zd_hooks.trace_var(&t);
      return;
    }
  }
  RES ref = t;
  line_value_ops.nassign(&ref, value, res);
}

// A numeric operand as get_real reads it.
inline void load_real(const Slot &s, DECNUM *d) {
  switch (s.kind) {
    case SL_CONST: *d = *s.value; return;
    case SL_IVAR: math_from_long(static_cast<int32_t>(zd.memory[s.at]), d); return;
    case SL_RVAR: std::memcpy(d, &zd.memory[s.at], sizeof(DECNUM)); return;
    default: {
      RES r;
      load_num(s, &r);
      if (r.type == R_INTEGER) math_from_long(r.v.i, d);
      else *d = r.v.d;
    }
  }
}

// A numeric function of REAL arguments as its executor computes it: its
// value in *v, the function's errors raised; real_fn, the value as a result.
inline void real_fn_value(const DecOp &op, DECNUM *v) {
  DECNUM args[2];
  load_real(op.a, &args[0]);
  if (op.dims == 2) load_real(op.b, &args[1]);
  zd.line = op.words + op.dims;
  const int rc = op.real_fn(op.token, args, v);
  if (rc < 0) raise_error(-rc);
  if (rc) chk_math(rc);
}
inline void real_fn(const DecOp &op, RES *res) {
  real_fn_value(op, &res->v.d);
  res->type = R_REAL;
  res->id = 0;
}

// A subscript as get_int reads it: subscript's cases other than a whole
// number in range, out of line (the element handlers keep no frame for
// them).
[[gnu::noinline]] int32_t subscript_rest(const Slot &s);

// The commonest subscripts in line: a constant, an INTEGER variable, a
// counter kept in binary; the others by subscript_rest.
[[gnu::always_inline]] inline int32_t subscript(const Slot &s) {
  if (s.kind == SL_CONST && s.int_ok) return s.ival;
  if (s.kind == SL_IVAR) return static_cast<int32_t>(zd.memory[s.at]);
  int64_t v;
  if (s.kind == SL_CVAR && bin_cell_get(s.at, &v) && v >= INT32_MIN && v <= INT32_MAX) return static_cast<int32_t>(v);
  return subscript_rest(s);
}

int32_t subscript_rest(const Slot &s) {
  if (s.kind == SL_RVAR || s.kind == SL_CVAR) {
    // A whole number in range rounds to itself; a counter kept in binary
    // (SL_CVAR) is that number, its decimal made where it is not in range.
    DECNUM d;
    int64_t v;
    if (s.kind == SL_CVAR && bin_cell_get(s.at, &v)) {
      if (v >= INT32_MIN && v <= INT32_MAX) return static_cast<int32_t>(v);
      decint_put(v, &d);
    } else {
      std::memcpy(&d, &zd.memory[s.at], sizeof d);
      if (decint_get(d, &v) && v >= INT32_MIN && v <= INT32_MAX) return static_cast<int32_t>(v);
    }
    return real_to_int(&d);
  }
  RES r;
  load_num(s, &r);
  if (r.type == R_INTEGER) return r.v.i;
  int64_t v;
  if (decint_get(r.v.d, &v) && v >= INT32_MIN && v <= INT32_MAX) return static_cast<int32_t>(v);
  return real_to_int(&r.v.d);
}

// Whether an element class keeps a decimal (three words) in its cells.
inline bool real_class(int cls) { return cls == SYM_REAL || cls == SYM_SHORT; }

// The cell of an OP_ELEM's element, as element_cell finds it, its
// subscripts read by sub(slot) in their order (a subscript outside its
// bounds is error 17).
template <class Sub>
[[gnu::always_inline]] inline int32_t element_at(const DecOp &op, Sub sub) {
  int64_t index = 0;
  for (int d = 0; d < op.dims; ++d) {
    const int32_t lower = static_cast<int32_t>(zd.memory[op.bounds + 2 * d]);
    const int32_t count = static_cast<int32_t>(zd.memory[op.bounds + 2 * d + 1]);
    const int64_t i = static_cast<int64_t>(sub(d ? op.b : op.a)) - lower;
    if (i < 0 || i >= count) raise_error(E_SUBSCRIPT);
    index = index * count + i;
  }
  return op.data + static_cast<int32_t>(index) * (real_class(op.ecls) ? 3 : 1);
}

// NELEM, NELEM_REF: the element's value or a reference to it, as op_nelem
// and element_cell give them.
[[gnu::always_inline]] inline void element(const DecOp &op, RES *res) {
  const bool real = real_class(op.ecls);
  const int32_t cell = element_at(op, [](const Slot &s) { return subscript(s); });
  if (op.token == SK_NELEM) {
    const Slot s{real ? SL_RVAR : SL_IVAR, op.ecls, op.array, cell, nullptr, nullptr, 0, false, 0};
    load_num(s, res);
  } else {
    res->type = static_cast<uint32_t>(op.ecls) | R_POINTER;
    res->id = op.array;
    res->v.i = cell;
  }
}

// ---- chains of arithmetic -----------------------------------------------------

[[gnu::always_inline]] inline bool as_bin(Num &n) {
  if (n.has & NUM_BIN) return true;
  if (n.has & NUM_NOBIN) return false;
  const bool ok = decbin_get(n.d, &n.b);
  n.has |= ok ? NUM_BIN : NUM_NOBIN;
  return ok;
}

// A scaled value made here always has a decimal form (its exponent was
// checked when it was made).
inline const DECNUM &as_dec(Num &n) {
  if (!(n.has & NUM_DEC)) {
    decbin_put(n.b, &n.d);
    n.has |= NUM_DEC;
  }
  return n.d;
}

// A numeric operand of a chain, as get_nval gives it: a constant in both
// forms, a REAL or SHORT cell's decimal, an INTEGER or DINTEGER cell's
// integer, an earlier result.
[[gnu::always_inline]] inline Num *chain_operand(const Slot &s, Num *v, Num *in, int k) {
  switch (s.kind) {
    case SL_CONST:
      // Both forms are ready: nothing is written to it.
      return const_cast<Num *>(s.num);
    case SL_IVAR:
      if (s.same) return &in[s.same - 1];
      in[k].has = NUM_BIN;
      in[k].b = DecBin{static_cast<int32_t>(zd.memory[s.at]), 0};
      return &in[k];
    case SL_RVAR:
      if (s.same) return &in[s.same - 1];
      in[k].has = NUM_DEC;
      std::memcpy(&in[k].d, &zd.memory[s.at], sizeof(DECNUM));
      return &in[k];
    case SL_CVAR: {
      if (s.same) return &in[s.same - 1];
      int64_t c;
      if (bin_cell_get(s.at, &c)) {
        in[k].has = NUM_BIN;
        in[k].b = DecBin{c, 0};
      } else {
        in[k].has = NUM_DEC;
        std::memcpy(&in[k].d, &zd.memory[s.at], sizeof(DECNUM));
      }
      return &in[k];
    }
    default:
      return &v[s.at];
  }
}

// The base-100 digit count of a number, for a scaled value only about
// (from the bit length of its integer: log2(100) is about 20 / 3).
inline int num_digits(const Num &n) {
  if (n.has & NUM_DEC) return n.d.ndigits;
  const uint64_t u = n.b.c < 0 ? static_cast<uint64_t>(-n.b.c) : static_cast<uint64_t>(n.b.c);
  return u ? ((64 - leading_zeros64(u)) * 3 + 19) / 20 : 0;
}

// Whether the binary forms are worth trying for a op b: the digit counts
// and exponents tell cheaply when an exact result of eight digits cannot
// come out (full-length products, far apart exponents), and a sum of
// decimals not yet read into binary, one of them long, costs less in
// decimal (reading the long one and spreading the sum back into digits
// cost more than the decimal addition).
inline bool may_fit(uint16_t token, const Num &a, const Num &b) {
  const int na = num_digits(a), nb = num_digits(b);
  if (token == SK_MULT) return na + nb <= 9;
  if (token == SK_DIVIDE) return na <= 6;
  if (!(a.has & b.has & NUM_DEC) || na == 0 || nb == 0) return true;
  if (!(a.has & NUM_BIN) && !(b.has & NUM_BIN) && (na >= 5 || nb >= 5)) return false;
  // The digits of a sum span from the higher exponent to the lower last digit.
  const int ea = a.d.exponent, eb = b.d.exponent;
  const int top = ea > eb ? ea : eb, low = ea - na < eb - nb ? ea - na : eb - nb;
  return top - low <= 8;
}

// Whether a binary result's power of 100 is kept: where every value of
// eight digits or fewer has its exponent in range.
inline bool bin_exponent_kept(int32_t q) {
  return static_cast<uint32_t>(q - (DEC_MIN_EXPONENT - 1)) <=
         static_cast<uint32_t>(DEC_MAX_EXPONENT - 8 - (DEC_MIN_EXPONENT - 1));
}

// +, -, *, / with arith_values' result: in binary where the exact result
// has the scaled form (bin_exponent_kept), else by the decimal routine
// with its error.
[[gnu::always_inline]] inline void chain_arith(uint16_t token, Num &a, Num &b, Num &r) {
  // Two whole numbers in binary (a counter, a whole constant, an earlier
  // whole result): +, - and * as decbin_add, decbin_sub and decbin_mul
  // give them for two powers of 0, in 64 bits straight.  A result past
  // DECINT_LIMIT has more than eight digits: the general path takes it.
  if ((a.has & b.has & NUM_BIN) && (a.b.q | b.b.q) == 0 && token != SK_DIVIDE) {
    int64_t c;
    const bool over = token == SK_PLUS    ? __builtin_add_overflow(a.b.c, b.b.c, &c)
                      : token == SK_MINUS ? __builtin_sub_overflow(a.b.c, b.b.c, &c)
                                          : __builtin_mul_overflow(a.b.c, b.b.c, &c);
    if (!over && decbin_fits(c)) {
      r.b = DecBin{c, 0};
      r.has = NUM_BIN;
      return;
    }
  }
  if (may_fit(token, a, b) && as_bin(a) && as_bin(b)) {
    bool ok;
    switch (token) {
      case SK_PLUS: ok = decbin_add(a.b, b.b, &r.b); break;
      case SK_MINUS: ok = decbin_sub(a.b, b.b, &r.b); break;
      case SK_MULT: ok = decbin_mul(a.b, b.b, &r.b); break;
      default: ok = decbin_div(a.b, b.b, &r.b); break;
    }
    if (ok && bin_exponent_kept(r.b.q)) {
      r.has = NUM_BIN;
      return;
    }
  }
  const DECNUM &x = as_dec(a), &y = as_dec(b);
  // The decimal routine straight; on any of its errors (or a null operand)
  // the layer's routine gives the result and the error number.
  int rc;
  switch (token) {
    case SK_PLUS: rc = decadd(&x, &y, &r.d); break;
    case SK_MINUS: rc = decsub(&x, &y, &r.d); break;
    case SK_MULT: rc = decmul(&x, &y, &r.d); break;
    default: rc = math_div(&x, &y, &r.d); break;
  }
  r.has = NUM_DEC;
  if (__builtin_expect(rc != 0 || r.d.sign == DEC_NULL, 0)) {
    switch (token) {
      case SK_PLUS: rc = math_add(&x, &y, &r.d); break;
      case SK_MINUS: rc = math_sub(&x, &y, &r.d); break;
      case SK_MULT: rc = math_mul(&x, &y, &r.d); break;
      default: break;
    }
    if (rc) chk_math(rc);
  }
}

// A comparison with ncompare_values' result (an INTEGER 0 or 1).
// The truth of a comparison `token` from the order c of its operands.
inline bool compare_truth(uint16_t token, int c) {
  switch (token) {
    case SK_NLT: return c < 0;
    case SK_NLE: return c <= 0;
    case SK_NGT: return c > 0;
    case SK_NGE: return c >= 0;
    case SK_NEQ: return c == 0;
    default: return c != 0;
  }
}

// math_cmp with the library's comparison in line; a null operand takes
// math_cmp for its error.
inline int compare_dec(const DECNUM *a, const DECNUM *b) {
  const int c = dec_compare(a, b);
  return __builtin_expect(c == DEC_NULLARG, 0) ? math_cmp(a, b) : c;
}

[[gnu::always_inline]] inline void chain_compare(uint16_t token, Num &a, Num &b, Num &r) {
  int c;
  if ((a.has & b.has & NUM_DEC) || !as_bin(a) || !as_bin(b))
    c = compare_dec(&as_dec(a), &as_dec(b));
  else
    c = decbin_cmp(a.b, b.b);
  r.has = NUM_BIN;
  r.b = DecBin{compare_truth(token, c), 0};
}

// The decimal of a REAL or SHORT cell or a constant: the constant's own, a
// cell's in place (for reads before anything is stored).
inline const DECNUM *dec_operand(const Slot &s) {
  return s.kind == SL_CONST ? s.value : reinterpret_cast<const DECNUM *>(&zd.memory[s.at]);
}

// The same for a chain's REAL value.
[[gnu::always_inline]] inline void store_dec(const Slot &target, const DECNUM &value) {
  // A REAL into a REAL variable as store_var stores it, without the records.
  if (target.cls == SYM_REAL) {
    DECNUM d = value;
    if (d.sign != DEC_NULL && (math_fits_real(&d) || math_precision_real(&d) == 0)) {
      std::memcpy(&zd.memory[target.at], &d, sizeof(DECNUM));
      trace_store(target);
      return;
    }
  }
  RES v, t;
  v.type = R_REAL;
  v.id = 0;
  v.v.d = value;
  store_var(target, &v, &t);
}
inline void store_num(const Slot &target, Num &value) { store_dec(target, as_dec(value)); }

// V=V+c (c from -98 to 98) on the REAL cell at `at` when only the last
// base-100 digit of V changes (step_units_digit, checked: a cell may hold
// any decimal).  The sum is then exact with the same digits above the
// last, as the decimal addition and the store give it; false, nothing
// changed, for any other value.
inline bool step_last_digit(int32_t at, int32_t c) {
  uint64_t w0;
  uint32_t w1;
  if (!step_units_digit<true>(&zd.memory[at], c, &w0, &w1)) return false;
  dec_store_words(&zd.memory[at], w0, w1);
  return true;
}

// Operation i of a chain, an arithmetic one or a comparison: its result
// in v[i], in[2 * i] and in[2 * i + 1] for its operands read.
[[gnu::always_inline]] inline void chain_step(const DecOp &op, Num *v, Num *in, int i) {
  Num *a = chain_operand(op.a, v, in, 2 * i);
  Num *b = chain_operand(op.b, v, in, 2 * i + 1);
  if (op.kind == OP_ARITH)
    chain_arith(op.token, *a, *b, v[i]);
  else
    chain_compare(op.token, *a, *b, v[i]);
}

// The first n operations of a chain; result i in v[i].
void run_chain(const DecOp *op, int n, Num *v) {
  Num in[2 * MAX_CHAIN];
  delim = 0;
  for (int i = 0; i < n; ++i, ++op) {
    nxtmp = i;
    chain_step(*op, v, in, i);
  }
}

// An INTEGER or DINTEGER variable's store of a chain's value that is not a
// whole number in range, by nassign_values as store_var stores it.
[[gnu::noinline, gnu::cold]] void store_int_rest(const Slot &target, Num &value) {
  RES v, ref, res;
  v.type = R_REAL;
  v.id = 0;
  v.v.d = as_dec(value);
  ref.type = static_cast<uint32_t>(target.cls) | R_POINTER;
  ref.id = target.id;
  ref.v.i = target.at;
  line_value_ops.nassign(&ref, &v, &res);
}

// A chain's value into an INTEGER or DINTEGER variable (LET_INT and
// the chains with INT, ABS, SGN, DIV or MOD): a whole binary result in the
// INTEGER range straight into the cell (the store's rounding and
// conversion give that same value), anything else by store_int_rest.
inline void store_int(const Slot &target, Num &value) {
  int32_t i;
  if ((value.has & NUM_BIN) && decbin_int32(value.b, &i)) {
    zd.memory[target.at] = static_cast<uint32_t>(i);
    trace_store(target);
  } else {
    store_int_rest(target, value);
  }
}
int xchain_line(const LineCache *lc, const DecLine &d);

// An int_operand's value.
inline int64_t int_value(const Slot &s) {
  return s.kind == SL_IVAR ? static_cast<int32_t>(zd.memory[s.at]) : s.ival;
}

// The line of LET_INT: an assignment (-1), or the condition of an IF
// (FUSE_INT_IF, FUSE_XCHAIN): its truth, 0 or 1, the jump left to the
// caller.  Out of line and sharing none of the REAL stores' inlined code.
// FUSE_INT_LET and FUSE_INT_IF: the chain's exact values of integers in
// 64 bits.  The assignment's stored where it is in the INTEGER range
// (true; false, nothing written, for the chain to give the error); the
// condition's truth, 0 or 1.
inline bool int_let_store(const DecOp *op, const DecLine &d) {
  const int64_t a = int_value(op->a), b = int_value(op->b);
  const int64_t r = op->token == SK_PLUS ? a + b : op->token == SK_MINUS ? a - b : a * b;
  if (r < INT32_MIN || r > INT32_MAX) return false;
  delim = 0;
  nxtmp = 1;
  zd.memory[op[1].a.at] = static_cast<uint32_t>(static_cast<int32_t>(r));
  trace_store(op[1].a);
  nxtmp = 2;
  zd.line = d.after;
  return true;
}
inline int int_if_truth(const DecOp *op) {
  const int64_t a = int_value(op->a), b = int_value(op->b);
  delim = 0;
  nxtmp = 1;
  return compare_truth(op->token, (a > b) - (a < b));
}

ZD_NOIPA int let_int(const LineCache *lc, const DecLine &d) {
  const DecOp *op = lc->ops + d.first;
  if (d.fuse != FUSE_CHAIN) {
    if (d.fuse == FUSE_XCHAIN) return xchain_line(lc, d);
    if (d.fuse == FUSE_INT_IF) return int_if_truth(op);
    if (int_let_store(op, d)) return -1;
  }
  Num v[MAX_CHAIN];
  run_chain(op, d.nops - 1, v);
  nxtmp = d.nops - 1;
  store_int(op[d.nops - 1].a, v[d.nops - 2]);
  nxtmp = d.nops;
  zd.line = d.after;
  return -1;
}

// INT, ABS, SGN, DIV and MOD of a chain (b null for the first three) with
// their routines' values: in binary where the exact value is the decimal
// routine's (decint.h), else by the decimal routine (realfn.h) with its
// error.  INT and ABS keep the forms their operand has.
inline void chain_exact(uint16_t token, Num &a, Num *b, Num &r) {
  switch (token) {
    case SK_INT:
      if (as_bin(a) && a.b.q >= 0) {
        r = a;  // a whole number already
        return;
      }
      if ((a.has & NUM_BIN) && decbin_floor(a.b, &r.b)) {
        r.has = NUM_BIN;
        return;
      }
      floor_value(as_dec(a), &r.d);
      r.has = NUM_DEC;
      return;
    case SK_ABS:
      r.has = a.has;
      if (a.has & NUM_BIN) r.b = decbin_abs(a.b);
      if (a.has & NUM_DEC) {
        if (math_sign(&a.d) < 0) math_neg(&a.d, &r.d);
        else r.d = a.d;
      }
      return;
    case SK_SGN:
      r.b = DecBin{(a.has & NUM_BIN) ? decbin_sgn(a.b) : math_sign(&a.d), 0};
      r.has = NUM_BIN;
      return;
    default: {
      const bool mod = token == SK_MOD;
      if (as_bin(a) && as_bin(*b) && (mod ? decbin_mod(a.b, b->b, &r.b) : decbin_idiv(a.b, b->b, &r.b))) {
        r.has = NUM_BIN;
        return;
      }
      if (mod) mod_value(as_dec(a), as_dec(*b), &r.d);
      else idiv_value(as_dec(a), as_dec(*b), &r.d);
      r.has = NUM_DEC;
      return;
    }
  }
}

// run_chain for a chain with OP_EXACT operations; INT(a / b) of a marked
// quotient as one floor division in binary where that gives the decimal
// routines' value.
[[gnu::noinline]] void run_xchain(const DecOp *op, int n, Num *v) {
  Num in[2 * MAX_CHAIN];
  delim = 0;
  for (int i = 0; i < n; ++i, ++op) {
    nxtmp = i;
    Num *a = chain_operand(op->a, v, in, 2 * i);
    if (op->kind == OP_EXACT) {
      chain_exact(op->token, *a, op->dims == 2 ? chain_operand(op->b, v, in, 2 * i + 1) : nullptr, v[i]);
      continue;
    }
    Num *b = chain_operand(op->b, v, in, 2 * i + 1);
    if (op->kind == OP_CMP) {
      chain_compare(op->token, *a, *b, v[i]);
    } else if (op->dims && as_bin(*a) && as_bin(*b) && decbin_floor_div(a->b, b->b, &v[i + 1].b)) {
      // The INT after it reads the quotient alone.
      v[i + 1].has = NUM_BIN;
      ++i;
      ++op;
    } else {
      chain_arith(op->token, *a, *b, v[i]);
    }
  }
}

// A chain's value into a scalar variable, as the stores of LET_CHAIN
// and LET_INT make it.
void let_xchain(const LineCache *lc, const DecLine &d) {
  const DecOp *op = lc->ops + d.first;
  Num v[MAX_CHAIN];
  run_xchain(op, d.nops - 1, v);
  nxtmp = d.nops - 1;
  const Slot &target = op[d.nops - 1].a;
  if (target.cls == SYM_INTEGER || target.cls == SYM_DINTEGER) store_int(target, v[d.nops - 2]);
  else store_num(target, v[d.nops - 2]);
  nxtmp = d.nops;
  zd.line = d.after;
}

// IF chain THEN line as the loop runs IF_CHAIN: the truth of the
// condition, then when true the jump.
bool if_xchain(const LineCache *lc, const DecLine &d) {
  Num v[MAX_CHAIN];
  run_xchain(lc->ops + d.first, d.nops, v);
  nxtmp = d.nops;
  const Num &last = v[d.nops - 1];
  return (last.has & NUM_BIN) ? last.b.c != 0 : !dec_is_zero(&last.d);
}

// A FUSE_XCHAIN line: a handler of its own, out of line, so that the
// loop's code for the other kinds stays as it is.
ZD_NOIPA int xchain_line(const LineCache *lc, const DecLine &d) {
  if (d.kind != DL_LET) return if_xchain(lc, d);
  let_xchain(lc, d);
  return -1;
}

// ---- chains of whole numbers ----------------------------------------------------
//
// A chain whose values are all whole numbers below DECINT_LIMIT in
// magnitude runs with each value in 64 bits: +, -, * and the comparisons
// give their exact results, which run_xchain gives too (its binary case of
// two powers of 0, and the decimal routines, whose results such numbers
// hold exactly); a quotient is taken where it is whole, or for a marked
// INT(a / b) as run_xchain's floor division; INT, ABS and SGN of a whole
// number are exact, DIV and MOD as their binary forms answer.  Where a
// value is not such a number, a result leaves that range or an operation
// may raise an error (a division by zero), the chain stops, nothing
// written, for run_xchain or run_chain to run it.

// A chain operand's whole value; false where it has none.  The commonest
// kinds are tested first.
[[gnu::always_inline]] inline bool whole_chain_operand(const Slot &s, const int64_t *w, int64_t *v) {
  if (s.kind == SL_TMP) {
    *v = w[s.at];
    return true;
  }
  if (s.kind == SL_CONST) {
    // A whole constant of the INTEGER range (whole_int_constants).
    *v = s.ival;
    return true;
  }
  if (s.kind == SL_CVAR && bin_cell_get(s.at, v)) return true;
  if (s.kind == SL_IVAR) {
    *v = static_cast<int32_t>(zd.memory[s.at]);
    return true;
  }
  return decint_get(*reinterpret_cast<const DECNUM *>(&zd.memory[s.at]), v);
}

// x DIV y, or INT(x / y) (floor), of whole numbers as decbin_idiv and
// decbin_floor_div give them.  A divisor below 10^7 and a quotient below
// 10^6 in magnitude take the quotient straight: one that is not whole then
// lies at least 1 / 10^7 from every integer, farther than its rounding to
// fifteen digits moves it, the case whole_quotient answers the same way.
[[gnu::always_inline]] inline bool whole_div(int64_t x, int64_t y, bool floor, int64_t *z) {
  if (y != 0 && y > -10000000 && y < 10000000) {
    const int64_t k = x / y, r = x % y;
    if (k > -1000000 && k < 1000000) {
      *z = floor ? k - (r != 0 && (r < 0) != (y < 0)) : k;
      return true;
    }
  }
  DecBin q;
  if (!(floor ? decbin_floor_div(DecBin{x, 0}, DecBin{y, 0}, &q) : decbin_idiv(DecBin{x, 0}, DecBin{y, 0}, &q)))
    return false;
  *z = q.c;
  return true;
}

// INT, ABS, SGN, DIV or MOD of whole x (and y) as chain_exact gives it.
inline bool whole_exact(uint16_t token, int64_t x, int64_t y, int64_t *z) {
  DecBin r;
  switch (token) {
    case SK_INT: *z = x; return true;
    case SK_ABS: *z = x < 0 ? -x : x; return true;
    case SK_SGN: *z = (x > 0) - (x < 0); return true;
    case SK_MOD:
      if (!decbin_mod(DecBin{x, 0}, DecBin{y, 0}, &r)) return false;
      *z = r.c;
      return true;
    default:
      return whole_div(x, y, false, z);
  }
}

// The first n operations of a chain in whole numbers, result i in w[i]
// (a marked quotient's left unwritten); false where the chain runs as
// run_xchain runs it.
[[gnu::always_inline]] inline bool run_whole_chain(const DecOp *op, int n, int64_t *w) {
  for (int i = 0; i < n; ++i, ++op) {
    int64_t x, y = 0, z;
    if (!whole_chain_operand(op->a, w, &x) ||
        ((op->kind != OP_EXACT || op->dims == 2) && !whole_chain_operand(op->b, w, &y)))
      return false;
    if (op->kind == OP_ARITH && op->token != SK_DIVIDE) {
      const bool over = op->token == SK_PLUS    ? __builtin_add_overflow(x, y, &z)
                        : op->token == SK_MINUS ? __builtin_sub_overflow(x, y, &z)
                                                : __builtin_mul_overflow(x, y, &z);
      if (over || !decbin_fits(z)) return false;
    } else if (op->kind == OP_ARITH) {
      if (op->dims) {
        // INT(x / y): the INT after it reads the quotient alone.
        if (!whole_div(x, y, true, &w[i + 1])) return false;
        ++i;
        ++op;
        continue;
      }
      if (y == 0 || x % y != 0) return false;
      z = x / y;
    } else if (op->kind == OP_CMP) {
      z = compare_truth(op->token, (x > y) - (x < y));
    } else if (!whole_exact(op->token, x, y, &z)) {
      return false;
    }
    w[i] = z;
  }
  return true;
}

// ---- chains with array elements ----------------------------------------------
//
// An element read is an operand as the item's NELEM gives it (a REAL or
// SHORT cell's decimal, an INTEGER or DINTEGER cell's integer), so a chain
// of arithmetic and comparisons that reads elements gives the values the
// item gives; the element an assignment stores into (NELEM_REF) is found
// where the item finds it, its bounds checked there, and stored into as
// the item's NASSIGN stores (store_num, store_int: the store's rounding).

// A subscript of an element in such a chain, as get_int reads it: an
// earlier result's whole binary value in range as it is, any other by
// its decimal (subscript's rounding).
inline int32_t chain_subscript(const Slot &s, Num *v) {
  if (s.kind != SL_TMP) return subscript(s);
  Num &n = v[s.at];
  if ((n.has & NUM_BIN) && n.b.q == 0 && n.b.c >= INT32_MIN && n.b.c <= INT32_MAX) return static_cast<int32_t>(n.b.c);
  DECNUM d = as_dec(n);
  int64_t w;
  if (decint_get(d, &w) && w >= INT32_MIN && w <= INT32_MAX) return static_cast<int32_t>(w);
  return real_to_int(&d);
}

// The first n operations of an ELEM_CHAIN line, result i in v[i]; a
// NELEM_REF's is its element's cell (in v[i].b.c).
[[gnu::noinline]] void run_elem_chain_ops(const DecOp *op, int n, Num *v) {
  Num in[2 * MAX_CHAIN];
  delim = 0;
  for (int i = 0; i < n; ++i, ++op) {
    nxtmp = i;
    if (op->kind == OP_ELEM) {
      const int32_t cell = element_at(*op, [v](const Slot &s) { return chain_subscript(s, v); });
      if (op->token == SK_NELEM_REF) {
        v[i].has = 0;
        v[i].b.c = cell;
      } else if (real_class(op->ecls)) {
        v[i].has = NUM_DEC;
        std::memcpy(&v[i].d, &zd.memory[cell], sizeof(DECNUM));
      } else {
        v[i].has = NUM_BIN;
        v[i].b = DecBin{static_cast<int32_t>(zd.memory[cell]), 0};
      }
      continue;
    }
    chain_step(*op, v, in, i);
  }
}

// An ELEM_CHAIN assignment: its value stored into the scalar variable or
// the element, as the item's NASSIGN stores it.
[[gnu::noinline]] void let_elem_chain(const LineCache *lc, const DecLine &d) {
  const DecOp *op = lc->ops + d.first;
  const int n = d.nops - 1;
  Num v[MAX_CHAIN], in[1];
  in[0].has = 0;
  run_elem_chain_ops(op, n, v);
  nxtmp = n;
  const DecOp &st = op[n];
  Num &value = *chain_operand(st.b, v, in, 0);
  Slot target = st.a;
  if (target.kind == SL_TMP) {
    const DecOp &e = op[target.at];
    target = Slot{real_class(e.ecls) ? SL_RVAR : SL_IVAR, e.ecls, e.array, static_cast<int32_t>(v[target.at].b.c),
                  nullptr, nullptr, 0, false, 0};
  }
  if (target.cls == SYM_INTEGER || target.cls == SYM_DINTEGER) store_int(target, value);
  else store_dec(target, as_dec(value));
  nxtmp = d.nops;
  zd.line = d.after;
}

// ---- element chains run straight ----------------------------------------------
//
// An ELEM_CHAIN line of +, -, *, comparisons and element reads first runs
// with each value either a whole number in 64 bits (an INTEGER cell, a
// counter kept in binary, a whole constant or result) or a decimal (a REAL
// or SHORT cell's, the decimal routine's result).  Two whole operands give
// the exact whole result where it is below DECINT_LIMIT, which is what the
// decimal routine and the binary forms give; any other operation takes the
// decimal routine, whose result the chain gives wherever its binary forms
// decline (and they answer only with that same result).  Where a
// subscript is not a whole number within its bounds, an operation has an
// error or a null comes up, nothing has been written and the line runs as
// ELEM_CHAIN runs it, which gives the error or the rounding in its place.

// A value of such a chain; a NELEM_REF's is its element's cell (in w).
struct EVal {
  int64_t w;  // whole: the value, |w| < DECINT_LIMIT
  DECNUM d;   // otherwise the decimal
  bool whole;
};

// An operand's value: an earlier result's own, any other's in *tmp.
[[gnu::always_inline]] inline const EVal *ev_operand(const Slot &s, const EVal *v, EVal *tmp) {
  int64_t c;
  switch (s.kind) {
    case SL_CONST: {
      // Whole where its scaled form has no fraction.
      const Num &n = *s.num;
      if ((n.has & NUM_BIN) && n.b.q == 0) {
        tmp->whole = true;
        tmp->w = n.b.c;
      } else if ((n.has & NUM_BIN) && n.b.q > 0 && decint_get(*s.value, &tmp->w)) {
        tmp->whole = true;
      } else {
        tmp->whole = false;
        tmp->d = *s.value;
      }
      return tmp;
    }
    case SL_IVAR:
      tmp->whole = true;
      tmp->w = static_cast<int32_t>(zd.memory[s.at]);
      return tmp;
    case SL_CVAR:
      if (bin_cell_get(s.at, &c)) {
        tmp->whole = true;
        tmp->w = c;
        return tmp;
      }
      [[fallthrough]];
    case SL_RVAR:
      tmp->whole = false;
      std::memcpy(&tmp->d, &zd.memory[s.at], sizeof(DECNUM));
      return tmp;
    default:
      return &v[s.at];
  }
}

// The decimal of a value (a whole one's made in *tmp).
inline const DECNUM *ev_dec(const EVal &x, DECNUM *tmp) {
  if (!x.whole) return &x.d;
  decint_put(x.w, tmp);
  return tmp;
}

// Both operands as whole numbers, where both are (a decimal's read only
// when the other is whole).
inline bool ev_wholes(const EVal &a, const EVal &b, int64_t *x, int64_t *y) {
  if (!a.whole && !b.whole) return false;
  if (a.whole) *x = a.w;
  else if (!decint_get(a.d, x)) return false;
  if (b.whole) *y = b.w;
  else if (!decint_get(b.d, y)) return false;
  return true;
}

// +, -, * or a comparison of a and b into *r; false where the line runs
// as ELEM_CHAIN runs it.
[[gnu::always_inline]] inline bool ev_op(const DecOp &op, const EVal &a, const EVal &b, EVal *r) {
  int64_t x, y;
  const bool wholes = ev_wholes(a, b, &x, &y);
  if (op.kind == OP_CMP) {
    int c;
    if (wholes) {
      c = (x > y) - (x < y);
    } else {
      DECNUM p, q;
      c = dec_compare(ev_dec(a, &p), ev_dec(b, &q));
      if (c == DEC_NULLARG) return false;
    }
    r->whole = true;
    r->w = compare_truth(op.token, c);
    return true;
  }
  if (wholes) {
    int64_t z;
    const bool over = op.token == SK_PLUS    ? __builtin_add_overflow(x, y, &z)
                      : op.token == SK_MINUS ? __builtin_sub_overflow(x, y, &z)
                                             : __builtin_mul_overflow(x, y, &z);
    if (!over && z > -DECINT_LIMIT && z < DECINT_LIMIT) {
      r->whole = true;
      r->w = z;
      return true;
    }
  }
  DECNUM p, q;
  const DECNUM *da = ev_dec(a, &p), *db = ev_dec(b, &q);
  const int rc = op.token == SK_PLUS ? decadd(da, db, &r->d) : op.token == SK_MINUS ? decsub(da, db, &r->d) : decmul(da, db, &r->d);
  r->whole = false;
  return rc == 0 && r->d.sign != DEC_NULL;
}

// The cell of an OP_ELEM's element as element_at finds it; false where a
// subscript is not a whole number of the INTEGER range or is outside its
// bounds.
[[gnu::always_inline]] inline bool ev_element(const DecOp &op, const EVal *v, int32_t *cell) {
  int64_t index = 0;
  for (int d = 0; d < op.dims; ++d) {
    const Slot &s = d ? op.b : op.a;
    int64_t w;
    if (s.kind == SL_CONST && s.int_ok) {
      w = s.ival;
    } else {
      EVal t;
      const EVal *x = ev_operand(s, v, &t);
      if (x->whole) w = x->w;
      else if (!decint_get(x->d, &w)) return false;
      if (w < INT32_MIN || w > INT32_MAX) return false;
    }
    const int64_t i = w - static_cast<int32_t>(zd.memory[op.bounds + 2 * d]);
    const int32_t count = static_cast<int32_t>(zd.memory[op.bounds + 2 * d + 1]);
    if (i < 0 || i >= count) return false;
    index = index * count + i;
  }
  *cell = op.data + static_cast<int32_t>(index) * (real_class(op.ecls) ? 3 : 1);
  return true;
}

// The first n operations of an ELEM_DIRECT line, result i in v[i]; false
// where the line runs as ELEM_CHAIN runs it.
[[gnu::always_inline]] inline bool run_elem_direct_ops(const DecOp *op, int n, EVal *v) {
  for (int i = 0; i < n; ++i, ++op) {
    if (op->kind == OP_ELEM) {
      int32_t cell;
      if (!ev_element(*op, v, &cell)) return false;
      if (op->token == SK_NELEM_REF) {
        v[i].w = cell;
      } else if (real_class(op->ecls)) {
        v[i].whole = false;
        std::memcpy(&v[i].d, &zd.memory[cell], sizeof(DECNUM));
      } else {
        v[i].whole = true;
        v[i].w = static_cast<int32_t>(zd.memory[cell]);
      }
      continue;
    }
    EVal x, y;
    if (!ev_op(*op, *ev_operand(op->a, v, &x), *ev_operand(op->b, v, &y), &v[i])) return false;
  }
  return true;
}

// An ELEM_DIRECT assignment: its value stored as let_elem_chain stores it;
// false, nothing written, where the line runs as ELEM_CHAIN runs it.
[[gnu::always_inline]] inline bool let_elem_direct(const LineCache *lc, const DecLine &d) {
  const DecOp *op = lc->ops + d.first;
  const int n = d.nops - 1;
  EVal v[MAX_CHAIN];
  if (!run_elem_direct_ops(op, n, v)) return false;
  delim = 0;
  nxtmp = n;
  const DecOp &st = op[n];
  EVal t;
  const EVal &value = *ev_operand(st.b, v, &t);
  Slot target = st.a;
  if (target.kind == SL_TMP) {
    const DecOp &e = op[target.at];
    target = Slot{real_class(e.ecls) ? SL_RVAR : SL_IVAR, e.ecls, e.array, static_cast<int32_t>(v[target.at].w),
                  nullptr, nullptr, 0, false, 0};
  }
  if (target.cls == SYM_INTEGER || target.cls == SYM_DINTEGER) {
    if (value.whole && value.w >= INT32_MIN && value.w <= INT32_MAX) {
      zd.memory[target.at] = static_cast<uint32_t>(static_cast<int32_t>(value.w));
      trace_store(target);
    } else {
      Num x;
      DECNUM w;
      x.has = NUM_DEC;
      x.d = *ev_dec(value, &w);
      store_int_rest(target, x);
    }
  } else {
    DECNUM x;
    store_dec(target, *ev_dec(value, &x));
  }
  nxtmp = d.nops;
  zd.line = d.after;
  return true;
}

// ---- element lines of whole numbers ----------------------------------------------
//
// An ELEM_DIRECT line whose values are whole numbers runs with every value
// an integer below DECINT_LIMIT in 64 bits (a REAL or SHORT cell's read as
// its whole decimal): each operation's exact result, which the decimal
// routine and the binary forms give alike, and each store one the store's
// rounding leaves as it is.  Where a value is not such a number, a result
// leaves that range, a subscript is outside its bounds or the trace is
// on, nothing has been written and the line runs as ELEM_DIRECT runs it.
// Result i: w[i], or the cell cell[i] of a REAL or SHORT element read (a
// NELEM_REF's element), -1 for a whole w[i].

// A decimal's three words copied (no copy through the stack).
[[gnu::always_inline]] inline void copy_real_cell(uint32_t *to, const void *from) {
  uint64_t w0;
  uint32_t w1;
  std::memcpy(&w0, from, sizeof w0);
  std::memcpy(&w1, static_cast<const char *>(from) + sizeof w0, sizeof w1);
  std::memcpy(to, &w0, sizeof w0);
  std::memcpy(to + 2, &w1, sizeof w1);
}

// A REAL or SHORT cell's decimal read as a whole number.
[[gnu::always_inline]] inline bool whole_cell(int32_t at, int64_t *v) {
  return decint_get(*reinterpret_cast<const DECNUM *>(&zd.memory[at]), v);
}

// An operand's whole value; false where it has none.
[[gnu::always_inline]] inline bool whole_operand(const Slot &s, const int64_t *w, const int32_t *cell, int64_t *v) {
  switch (s.kind) {
    case SL_CONST: {
      const Num &n = *s.num;
      if ((n.has & NUM_BIN) && n.b.q == 0) {
        *v = n.b.c;
        return true;
      }
      return decint_get(*s.value, v);
    }
    case SL_IVAR:
      *v = static_cast<int32_t>(zd.memory[s.at]);
      return true;
    case SL_CVAR:
      if (bin_cell_get(s.at, v)) return true;
      [[fallthrough]];
    case SL_RVAR:
      return whole_cell(s.at, v);
    default:
      if (cell[s.at] < 0) {
        *v = w[s.at];
        return true;
      }
      return whole_cell(cell[s.at], v);
  }
}

// x op y (+, - or *) into *z; false where the result leaves the 64-bit
// range.
[[gnu::always_inline]] inline bool whole_arith(uint16_t token, int64_t x, int64_t y, int64_t *z) {
  return !(token == SK_PLUS    ? __builtin_add_overflow(x, y, z)
           : token == SK_MINUS ? __builtin_sub_overflow(x, y, z)
                               : __builtin_mul_overflow(x, y, z));
}

// The first n operations of an ELEM_WHOLE line from operation `from` on
// (the results before it given); false where the line runs as ELEM_DIRECT
// runs it.
[[gnu::always_inline]] inline bool run_elem_whole_ops(const DecOp *op, int n, int64_t *w, int32_t *cell,
                                                      int from = 0) {
  op += from;
  for (int i = from; i < n; ++i, ++op) {
    if (op->kind == OP_ELEM) {
      int64_t index = 0;
      for (int k = 0; k < op->dims; ++k) {
        const Slot &s = k ? op->b : op->a;
        int64_t v;
        if (s.kind == SL_CONST && s.int_ok) v = s.ival;
        else if (!whole_operand(s, w, cell, &v)) return false;
        const int64_t j = v - static_cast<int32_t>(zd.memory[op->bounds + 2 * k]);
        const int32_t count = static_cast<int32_t>(zd.memory[op->bounds + 2 * k + 1]);
        if (j < 0 || j >= count) return false;
        index = index * count + j;
      }
      const int32_t at = op->data + static_cast<int32_t>(index) * (real_class(op->ecls) ? 3 : 1);
      if (op->token == SK_NELEM_REF || real_class(op->ecls)) {
        cell[i] = at;
      } else {
        cell[i] = -1;
        w[i] = static_cast<int32_t>(zd.memory[at]);
      }
      continue;
    }
    int64_t x, y, z;
    if (!whole_operand(op->a, w, cell, &x) || !whole_operand(op->b, w, cell, &y)) return false;
    if (op->kind == OP_CMP) {
      z = compare_truth(op->token, (x > y) - (x < y));
    } else {
      if (!whole_arith(op->token, x, y, &z) || z <= -DECINT_LIMIT || z >= DECINT_LIMIT) return false;
    }
    cell[i] = -1;
    w[i] = z;
  }
  return true;
}

// The store op[n] of an ELEM_WHOLE assignment, of the results w and cell:
// into a REAL target a whole value below WHOLE_LIMIT (fourteen digits: the
// store keeps it as it is) or a REAL cell's or constant's decimal the
// store leaves as it is, copied; into an INTEGER or DINTEGER target a
// whole value of the INTEGER range.  False, nothing written, for anything
// else.
[[gnu::always_inline]] inline bool store_elem_whole(const DecOp *op, int n, const int64_t *w, const int32_t *cell) {
  const DecOp &st = op[n];
  int32_t to = st.a.at;
  int cls = st.a.cls;
  if (st.a.kind == SL_TMP) {
    to = cell[st.a.at];
    cls = op[st.a.at].ecls;
  }
  const Slot &b = st.b;
  if (cls == SYM_REAL) {
    const void *from = nullptr;
    int64_t v = 0;
    switch (b.kind) {
      case SL_CONST: from = b.value; break;
      case SL_IVAR: v = static_cast<int32_t>(zd.memory[b.at]); break;
      case SL_CVAR:
        if (bin_cell_get(b.at, &v)) break;
        [[fallthrough]];
      case SL_RVAR: from = &zd.memory[b.at]; break;
      default:
        if (cell[b.at] >= 0) from = &zd.memory[cell[b.at]];
        else v = w[b.at];
        break;
    }
    if (from) {
      const DECNUM *x = static_cast<const DECNUM *>(from);
      if (x->sign == DEC_NULL || !math_fits_real(x)) return false;
      copy_real_cell(&zd.memory[to], from);
    } else {
      if (v <= -WHOLE_LIMIT || v >= WHOLE_LIMIT) return false;
      decint_put(v, reinterpret_cast<DECNUM *>(&zd.memory[to]));
    }
  } else {
    int64_t v;
    if (!whole_operand(b, w, cell, &v) || v < INT32_MIN || v > INT32_MAX) return false;
    zd.memory[to] = static_cast<uint32_t>(static_cast<int32_t>(v));
  }
  return true;
}

// An ELEM_WHOLE assignment (store_elem_whole); false, nothing written,
// where the line runs as ELEM_DIRECT runs it.
[[gnu::always_inline]] inline bool let_elem_whole(const LineCache *lc, const DecLine &d) {
  const DecOp *op = lc->ops + d.first;
  const int n = d.nops - 1;
  int64_t w[MAX_CHAIN];
  int32_t cell[MAX_CHAIN];
  if (!run_elem_whole_ops(op, n, w, cell) || !store_elem_whole(op, n, w, cell)) return false;
  delim = 0;
  nxtmp = d.nops;
  zd.line = d.after;
  return true;
}

// An INTEGER's value, or a whole REAL's below DECINT_LIMIT (exact in 64
// bits); false for anything else.
inline bool whole_value(const RES &r, int64_t *v) {
  if (r.type == R_INTEGER) {
    *v = r.v.i;
    return true;
  }
  return r.type == R_REAL && decint_get(r.v.d, v);
}

// A comparison of two loaded operands with ncompare_values' result (an
// INTEGER 0 or 1): two REALs by the decimal comparison in line, an INTEGER
// with an INTEGER or a whole REAL in 64 bits (both exact, so the order is
// the decimals' order), anything else by ncompare_values.
[[gnu::always_inline]] inline void item_compare(uint16_t token, RES *a, RES *b, RES *res) {
  int c;
  int64_t x, y;
  if (a->type == R_REAL && b->type == R_REAL) {
    c = compare_dec(&a->v.d, &b->v.d);
  } else if (whole_value(*a, &x) && whole_value(*b, &y)) {
    c = (x > y) - (x < y);
  } else {
    line_value_ops.ncompare(token, a, b, res);
    return;
  }
  res->type = R_INTEGER;
  res->id = 0;
  res->v.i = compare_truth(token, c);
}

// A whole constant of the INTEGER range into the INTEGER element `ref`
// refers to (the store's rounding leaves it as it is), *res the stored
// element's reference as the store gives it.
inline void store_int_element(const RES &ref, int32_t v, RES *res) {
  zd.memory[ref.v.i] = static_cast<uint32_t>(v);
  *res = ref;
  if (zd_hooks.trace_var) zd_hooks.trace_var(res);
}

// The REAL element `ref` refers to, as a store's target.
inline Slot real_element(const RES &ref) {
  return Slot{SL_RVAR, SYM_REAL, static_cast<uint16_t>(ref.id), ref.v.i, nullptr, nullptr, 0, false, 0};
}

// The item's operations, as xpxa_ref runs them: result i in stmps[i].
// Inlined into each caller: a call costs the hot loops of BM5-BM7 about a
// tenth of their instructions.
[[gnu::always_inline]] inline void run_item(const DecOp *op, int n) {
  delim = 0;
  for (int i = 0; i < n; ++i, ++op) {
    nxtmp = i;
    switch (op->kind) {
      case OP_ARITH: {
        RES a, b;
        load_num(op->a, &a);
        load_num(op->b, &b);
        arith(op->token, &a, &b, &stmps[i]);
        break;
      }
      case OP_CMP: {
        RES a, b;
        load_num(op->a, &a);
        load_num(op->b, &b);
        item_compare(op->token, &a, &b, &stmps[i]);
        break;
      }
      case OP_ELEM:
        element(*op, &stmps[i]);
        break;
      case OP_REAL_FN:
        real_fn(*op, &stmps[i]);
        break;
      case OP_NASSIGN: {
        // An earlier result into a scalar variable, or a REAL constant or
        // variable or an earlier result into a REAL element (an earlier
        // NELEM_REF's reference): stored as store_var stores, in one place.
        if (op->a.kind == SL_TMP && op->b.kind == SL_CONST && op->b.int_ok &&
            stmps[op->a.at].type == (R_INTEGER | R_POINTER)) {
          // A whole constant of the INTEGER range into an INTEGER element:
          // the store's rounding leaves it as it is.
          int64_t w;
          if (decint_get(*op->b.value, &w) && w == op->b.ival) {
            store_int_element(stmps[op->a.at], op->b.ival, &stmps[i]);
            break;
          }
        }
        const bool scalar = op->a.kind != SL_TMP && op->b.kind == SL_TMP;
        if (!scalar && !(op->a.kind == SL_TMP &&
                         (op->b.kind == SL_CONST || op->b.kind == SL_TMP || op->b.cls == SYM_REAL) &&
                         stmps[op->a.at].type == (R_REAL | R_POINTER) && stmps[op->a.at].id <= 0xFFFF)) {
          nassign(*op, &stmps[i]);
          break;
        }
        const Slot target = scalar ? op->a : real_element(stmps[op->a.at]);
        RES v;
        if (op->b.kind == SL_TMP) {
          v = stmps[op->b.at];
          member_to_ref(&v);
        } else {
          load_num(op->b, &v);
        }
        store_var(target, &v, &stmps[i]);
        break;
      }
      default: {
        zd.line = op->words;
        RES r;
        int rc = op->fn(op->token, &r);
        if (rc) raise_error(rc);
        stmps[i] = r;
        break;
      }
    }
  }
  nxtmp = n;
}

// The value of a FOR item, as xpxa_ref gives it and for_stmt loads it.
inline void item_value(const DecOp *op, int n, RES *r) {
  if (n == 1 && op->kind == OP_VALUE) {
    load_num(op->a, r);
    delim = 0;
    stmps[0] = *r;
    nxtmp = 1;
    return;
  }
  run_item(op, n);
  *r = stmps[n - 1];
  member_to_ref(r);
}

// FOR: the items in their order, then the loop opened.
int run_for(const LineCache *lc, const DecLine &d) {
  const DecOp *op = lc->ops + d.first;
  RES start, limit, step;
  item_value(op, d.nops, &start);
  ctl::load(&start);
  op += d.nops;
  item_value(op, d.nlimit, &limit);
  if (d.nstep) item_value(op + d.nlimit, d.nstep, &step);
  zd.line = d.after;
  return for_start(d.token, d.cls, d.cell, start, limit, d.nstep ? &step : nullptr);
}

// Whether decimal d is a whole number below WHOLE_LIMIT in magnitude held
// as decint_put writes it: *w that number.
inline bool whole_decimal(const DECNUM &d, int64_t *w) {
  if (!decint_get(d, w) || *w <= -WHOLE_LIMIT || *w >= WHOLE_LIMIT) return false;
  DECNUM put;
  decint_put(*w, &put);
  return std::memcmp(&put, &d, sizeof d) == 0;
}

// A FOR item of one operand or of one arithmetic operation (FOR_CHAIN)
// with item_value's value, left where item_value leaves it: a counter kept
// in binary read through the chain, as its cell's decimal would give it.
// True when the value is a whole number whole_decimal takes, *w that
// number.
inline bool chain_item_value(const DecOp *op, RES *r, int64_t *w) {
  int64_t c;
  bool whole = false;
  if (op->kind != OP_VALUE) {
    Num v[1];
    run_chain(op, 1, v);
    r->type = R_REAL;
    r->id = 0;
    if ((v[0].has & NUM_BIN) && !(v[0].has & NUM_DEC) && v[0].b.q == 0 && v[0].b.c > -WHOLE_LIMIT &&
        v[0].b.c < WHOLE_LIMIT) {
      // as_dec's decimal (decbin_put of a power of 0 writes decint_put's).
      *w = v[0].b.c;
      decint_put(*w, &r->v.d);
      whole = true;
    } else {
      r->v.d = as_dec(v[0]);
    }
  } else if (op->a.kind == SL_CVAR) {
    r->type = R_REAL;
    r->id = op->a.id;
    if (bin_cell_get(op->a.at, &c)) {
      decint_put(c, &r->v.d);
      *w = c;
      whole = c > -WHOLE_LIMIT && c < WHOLE_LIMIT;
    } else {
      std::memcpy(&r->v.d, &zd.memory[op->a.at], sizeof(DECNUM));
      whole = whole_decimal(r->v.d, w);
    }
  } else {
    load_num(op->a, r);
    whole = r->type == R_REAL && whole_decimal(r->v.d, w);
  }
  delim = 0;
  stmps[0] = *r;
  nxtmp = 1;
  return whole;
}

// FOR_CHAIN: run_for of items of one operation each, the last one operand.
// A REAL loop of whole numbers takes its values from their integers.
int run_for_chain(const LineCache *lc, const DecLine &d) {
  const DecOp *op = lc->ops + d.first;
  RES start, limit, step;
  int64_t ws, wl, wt = 1;
  bool whole = chain_item_value(op, &start, &ws);
  whole = chain_item_value(op + 1, &limit, &wl) && whole;
  if (d.nstep) whole = chain_item_value(op + 2, &step, &wt) && whole;
  zd.line = d.after;
  if (whole && d.cls == SYM_REAL) {
    ForValues v;
    for_whole_values(start.v.d, limit.v.d, d.nstep ? &step.v.d : nullptr, ws, wl, wt, &v);
    return for_open_real(d.token, d.cell, v);
  }
  return for_start(d.token, d.cls, d.cell, start, limit, d.nstep ? &step : nullptr);
}

}  // namespace
}  // namespace decoded
