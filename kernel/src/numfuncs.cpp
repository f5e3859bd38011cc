// Numeric operators and built-in numeric functions, RANDOMIZE, and the
// statements of the arithmetic layer (STANDARD, FIXED, FLOAT, DEFAULT ON,
// DEFAULT OFF).
//
// Each executor fetches its operands in source order, computes and leaves
// its result in the value record it is given.  Errors of the arithmetic
// layer go through chk_math, so DEFAULT ON suppresses them and the
// substitute value is kept; the domain errors of SQR (30), LOG and LGT (28)
// and a negative base to a non-integral power (27) are raised regardless.
#include <cmath>
#include <cstring>
#include <ctime>
#include <iterator>

#include "kernel/src/area.h"
#include "math/src/decint.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/exec.h"
#include "base/keywords.h"
#include "kernel/src/decoded/linecache.h"
#include "kernel/src/operands.h"
#include "kernel/src/realfn.h"
#include "kernel/src/values.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"

// ---- random numbers -----------------------------------------------------------
//
// A linear congruential generator with 32-bit state whose high bits give
// 15-bit values, as the classic C library generator of the platform the
// language comes from does: the same seed gives the same sequence on every
// platform.  The state starts as if seeded with 1.

namespace {
uint32_t rnd_state = 1;
}

void rnd_seed(uint32_t seed) { rnd_state = seed; }

int rnd_next() {
  rnd_state = rnd_state * 214013u + 2531011u;
  return static_cast<int>((rnd_state >> 16) & 0x7FFF);
}

namespace {

// ---- helpers ------------------------------------------------------------------

inline void real_result(RES *res, const DECNUM &d) {
  res->type = R_REAL;
  res->id = 0;
  res->v.d = d;
}

inline void int_result(RES *res, int32_t v) {
  res->type = R_INTEGER;
  res->id = 0;
  res->v.i = v;
}

inline void to_real(RES *r) {
  if (r->type == R_INTEGER) {
    int32_t i = r->v.i;
    math_from_long(i, &r->v.d);
    r->type = R_REAL;
  }
}

// A double result: at most 15 significant digits; the conversion's error
// for chk_math.  A result that goes straight into a REAL variable (`stored`)
// comes out as the 14 digits the store rounds those 15 to, in one step,
// where the conversion has no error and the rounding stays in range; every
// other one comes out as without `stored`, and the store rounds it and
// reports its errors as before.
inline int double_result(double x, DECNUM *out, bool stored = false) {
  if (stored && dec_from_double_round(x, REAL_DIGITS, out)) return 0;
  return math_from_double(x, out);
}

// real_function's result and error in res (see realfn.h).
inline void function_result(RES *res, const DECNUM &d, int rc) {
  if (rc < 0) raise_error(-rc);
  real_result(res, d);
  if (rc) chk_math(rc);
}

// Powers of ten that doubles hold exactly.
constexpr double exact_pow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// d as math_to_double gives it where that is one exact operation: its
// eight digit bytes (any values, as dec_to_double reads them) are a
// mantissa of 16 decimal digits (15 when the first byte is below 10) that
// the rounding to 14 digits only cuts zeros from, leaving an integer below
// 2^53 and a power of ten of at most 22 either way, so the value is the
// same multiplication or division of two exact doubles dec_to_double makes
// then; false for anything else (null and zero included).  A whole number
// of at most seven bytes before the point (zero bytes after it) is that
// integer itself, below 2^53, and its double the quotient's exact value:
// no division.
inline bool exact_to_double(const DECNUM &d, double *x) {
  const RealWords w = real_words(&d);
  const unsigned sign = (w.head >> 16) & 0xFF, count = w.head >> 24;
  const int exponent = static_cast<int16_t>(w.head & 0xFFFF);
  if (sign == DEC_NULL || count == 0) return false;
  double v;
  if (exponent >= 1 && exponent <= 7 && (w.key << (8 * exponent)) == 0) {
    v = static_cast<double>(decbin_detail::bytes_to_binary(w.key >> (64 - 8 * exponent)));
  } else {
    const uint64_t digits = decbin_detail::bytes_to_binary(w.key);
    const bool wide = (w.key >> 56) >= 10;
    const uint64_t m = wide ? digits / 100 : digits / 10;
    const int e = 2 * exponent - 16 + (wide ? 2 : 1);
    if (m * (wide ? 100 : 10) != digits || m >= (uint64_t{1} << 53) || e < -22 || e > 22) return false;
    v = e >= 0 ? static_cast<double>(m) * exact_pow10[e] : static_cast<double>(m) / exact_pow10[-e];
  }
  *x = sign == DEC_NEGATIVE ? -v : v;
  return true;
}

// math_sign in line, null aside.
inline int sign_of(const DECNUM &d) {
  if (d.sign == DEC_NULL) return math_sign(&d);
  return d.ndigits == 0 ? 0 : d.sign == DEC_NEGATIVE ? -1 : 1;
}

inline double to_double(const DECNUM &d) {
  double x = 0;
  if (!exact_to_double(d, &x)) math_to_double(&d, &x);
  return x;
}


// The negated largest value (LOG(0) under DEFAULT ON).
inline DECNUM neg_largest() {
  DECNUM d;
  math_max(&d);
  math_neg(&d, &d);
  return d;
}

// ---- operators ------------------------------------------------------------------

int op_uminus(int, RES *res) {
  DECNUM a;
  get_real(&a);
  DECNUM r;
  math_neg(&a, &r);
  real_result(res, r);
  return 0;
}

// +, -, *, /: exact integer operands whose result fits take a short cut
// (the decimal result would be the same exact integer).
int op_arith(int token, RES *res) {
  RES a, b;
  get_nval(&a);
  get_nval(&b);
  arith_values(token, &a, &b, res);
  return 0;
}

}  // namespace

void arith_values(int token, RES *ap, RES *bp, RES *res) {
  RES &a = *ap, &b = *bp;
  if (a.type == R_INTEGER && b.type == R_INTEGER && token != SK_DIVIDE) {
    int64_t x = token == SK_PLUS ? int64_t(a.v.i) + b.v.i
              : token == SK_MINUS ? int64_t(a.v.i) - b.v.i
                                  : int64_t(a.v.i) * b.v.i;
    if (x >= INT32_MIN && x <= INT32_MAX) {
      DECNUM d;
      math_from_long(static_cast<int32_t>(x), &d);
      real_result(res, d);
      return;
    }
  }
  to_real(&a);
  to_real(&b);
  DECNUM r;
  // Integer-valued operands whose exact result is a small integer: in
  // binary, with the decimal operation's result.
  const char op = token == SK_PLUS ? '+' : token == SK_MINUS ? '-' : token == SK_MULT ? '*' : '/';
  if (decint_arith(op, a.v.d, b.v.d, &r)) {
    real_result(res, r);
    return;
  }
  int rc;
  switch (token) {
    case SK_PLUS: rc = math_add(&a.v.d, &b.v.d, &r); break;
    case SK_MINUS: rc = math_sub(&a.v.d, &b.v.d, &r); break;
    case SK_MULT: rc = math_mul(&a.v.d, &b.v.d, &r); break;
    default: rc = math_div(&a.v.d, &b.v.d, &r); break;
  }
  real_result(res, r);
  chk_math(rc);
}

namespace {

// a ^ b by multiplication when a is an integer below 10^14 in magnitude, b
// a whole number from 0 to 64 and the power below 10^15 in magnitude; false
// otherwise.  The general path gives the same value for these: a is exact
// as a double (at most 14 digits, below 2^53), so is the power (below
// 2^53), which pow() therefore returns exactly, and a number of at most 15
// digits converts back exactly.
bool exact_power(const DECNUM &a, const DECNUM &b, DECNUM *out) {
  constexpr int64_t BASE_LIMIT = 100000000000000LL, POWER_LIMIT = 1000000000000000LL;
  int64_t x, n;
  // A power of one positive digit byte before the point (2 for a square)
  // is read off its head word: the value decint_get gives it.
  if (dec_head(&b) == 0x01010001u) n = b.digits[0];
  else if (!decint_get(b, &n)) return false;
  if (n < 0 || n > 64) return false;
  uint64_t magnitude;
  bool negative;
  if (real_whole_value(&a, &magnitude, &negative))
    x = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  else if (!decint_get(a, &x)) return false;  // zero
  if (x <= -BASE_LIMIT || x >= BASE_LIMIT) return false;
  int64_t r = 1;
  if (n == 2) {
    // The square in one step: x itself is below the limit, x * x not negative.
    if (__builtin_mul_overflow(x, x, &r) || r >= POWER_LIMIT) return false;
  } else {
    for (int64_t i = 0; i < n; ++i)
      if (__builtin_mul_overflow(r, x, &r) || r <= -POWER_LIMIT || r >= POWER_LIMIT) return false;
  }
  decint_put(r, out);
  return true;
}

// a ^ b but for exact_power's powers (out of line: the whole powers
// need none of its registers).
[[gnu::noinline]] int general_power(const DECNUM &a, const DECNUM &b, DECNUM *out, bool stored) {
  if (dec_is_zero(&a) && math_sign(&b) < 0) {
    math_max(out);
    return E_ZERO_NEGATIVE_POWER;
  }
  if (math_sign(&a) < 0) {
    DECNUM t;
    math_trunc(&b, 0, &t);
    if (math_cmp(&t, &b) != 0) return -E_NEGATIVE_FRACTIONAL_POWER;
  }
  return double_result(std::pow(to_double(a), to_double(b)), out, stored);
}

// a ^ b (`stored`: see double_result).
inline int power(const DECNUM &a, const DECNUM &b, DECNUM *out, bool stored = false) {
  if (exact_power(a, b, out)) return 0;
  return general_power(a, b, out, stored);
}

int op_pow(int, RES *res) {
  DECNUM a[2], r;
  get_real(&a[0]);
  get_real(&a[1]);
  function_result(res, r, power(a[0], a[1], &r));
  return 0;
}

// a DIV b: the quotient truncated to an integer.  For integer operands
// the decimal quotient never rounds across an integer, so the integer
// quotient is the same value.
int op_idiv(int, RES *res) {
  RES x, y;
  get_nval(&x);
  get_nval(&y);
  if (x.type == R_INTEGER && y.type == R_INTEGER && y.v.i != 0) {
    int64_t q = int64_t(x.v.i) / y.v.i;
    DECNUM d;
    if (q > INT32_MAX) {  // INT_MIN DIV -1
      math_from_long(INT32_MAX, &d);
      math_add(&d, &dec_one, &d);
    } else {
      math_from_long(static_cast<int32_t>(q), &d);
    }
    real_result(res, d);
    return 0;
  }
  to_real(&x);
  to_real(&y);
  DECNUM r;
  idiv_value(x.v.d, y.v.d, &r);
  real_result(res, r);
  return 0;
}

// a MOD b: the floored remainder, with the sign of b.  Integer operands
// give the same exact remainder in integer arithmetic.
int op_mod(int, RES *res) {
  RES x, y;
  get_nval(&x);
  get_nval(&y);
  if (x.type == R_INTEGER && y.type == R_INTEGER && y.v.i != 0) {
    int64_t m = int64_t(x.v.i) % y.v.i;
    if (m != 0 && ((m < 0) != (y.v.i < 0))) m += y.v.i;
    DECNUM d;
    math_from_long(static_cast<int32_t>(m), &d);
    real_result(res, d);
    return 0;
  }
  to_real(&x);
  to_real(&y);
  DECNUM out;
  mod_value(x.v.d, y.v.d, &out);
  real_result(res, out);
  return 0;
}

int op_ncompare(int token, RES *res) {
  RES a, b;
  get_nval(&a);
  get_nval(&b);
  ncompare_values(token, &a, &b, res);
  return 0;
}

}  // namespace

void ncompare_values(int token, RES *ap, RES *bp, RES *res) {
  RES &a = *ap, &b = *bp;
  int c;
  if (a.type == R_INTEGER && b.type == R_INTEGER) {
    c = a.v.i < b.v.i ? -1 : a.v.i > b.v.i;
  } else {
    to_real(&a);
    to_real(&b);
    c = math_cmp(&a.v.d, &b.v.d);
  }
  bool r;
  switch (token) {
    case SK_NLT: r = c < 0; break;
    case SK_NLE: r = c <= 0; break;
    case SK_NGT: r = c > 0; break;
    case SK_NGE: r = c >= 0; break;
    case SK_NEQ: r = c == 0; break;
    default: r = c != 0; break;
  }
  int_result(res, r);
}

namespace {

int op_not(int, RES *res) {
  RES a;
  get_nval(&a);
  int_result(res, !is_not_zero(&a));
  return 0;
}

int op_logic(int token, RES *res) {
  RES a, b;
  get_nval(&a);
  get_nval(&b);
  bool x = is_not_zero(&a), y = is_not_zero(&b);
  bool r = token == SK_AND ? (x && y) : token == SK_OR ? (x || y) : (x != y);
  int_result(res, r);
  return 0;
}

// ---- functions ------------------------------------------------------------------

int fn_abs(int, RES *res) {
  DECNUM a, r;
  get_real(&a);
  if (math_sign(&a) < 0) math_neg(&a, &r); else r = a;
  real_result(res, r);
  return 0;
}

int fn_sgn(int, RES *res) {
  DECNUM a;
  get_real(&a);
  int_result(res, math_sign(&a));
  return 0;
}

int fn_int(int, RES *res) {
  DECNUM a, r;
  get_real(&a);
  floor_value(a, &r);
  real_result(res, r);
  return 0;
}

int fn_fract(int, RES *res) {
  DECNUM a, f, r;
  get_real(&a);
  floor_value(a, &f);
  int rc = math_sub(&a, &f, &r);
  real_result(res, r);
  chk_math(rc);
  return 0;
}

// SQR, EXP, LOG and LGT (`stored`: see double_result).
int square_root(const DECNUM &a, DECNUM *out, bool stored = false) {
  if (sign_of(a) < 0) return -E_SQR_NEGATIVE;
  return double_result(std::sqrt(to_double(a)), out, stored);
}

int exponential(const DECNUM &a, DECNUM *out, bool stored = false) {
  return double_result(std::exp(to_double(a)), out, stored);
}

int logarithm(int token, const DECNUM &a, DECNUM *out, bool stored = false) {
  const int s = sign_of(a);
  if (s < 0) return -E_LOG_NEGATIVE;
  if (s == 0) {
    *out = neg_largest();
    return E_LOG_ZERO;
  }
  const double x = to_double(a);
  return double_result(token == SK_LOG ? std::log(x) : std::log10(x), out, stored);
}

// SQR, EXP, LOG and LGT through real_function.
int fn_real(int token, RES *res) {
  DECNUM a[2]{}, r;  // real_function's arguments: one here
  get_real(&a[0]);
  function_result(res, r, real_function(token, a, &r));
  return 0;
}

int fn_pi(int, RES *res) {
  DECNUM r;
  function_result(res, r, double_result(3.14159265358979323846, &r));
  return 0;
}

int fn_rnd(int, RES *res) {
  static const DECNUM divisor = [] {
    DECNUM d;
    math_from_long(32767, &d);
    return d;
  }();
  DECNUM v, r;
  math_from_long(rnd_next(), &v);
  math_div(&v, &divisor, &r);
  real_result(res, r);
  return 0;
}

// MAX and MIN: a count word, then the arguments.
int fn_maxmin(int token, RES *res) {
  // Evaluation reads its item in place (eval.h).
  int n = *zd.line++;
  if (n < 1) raise_error(E_PARAM_COUNT);
  RES best;
  get_nval(&best);
  for (int i = 1; i < n; ++i) {
    RES x;
    get_nval(&x);
    int c;
    if (x.type == R_INTEGER && best.type == R_INTEGER) {
      c = x.v.i < best.v.i ? -1 : x.v.i > best.v.i;
    } else {
      RES a = x, b = best;
      to_real(&a);
      to_real(&b);
      c = math_cmp(&a.v.d, &b.v.d);
    }
    if (token == SK_MAX ? c > 0 : c < 0) best = x;
  }
  to_real(&best);
  real_result(res, best.v.d);
  return 0;
}

// PROUND(x, n): x rounded to a multiple of 10^n.
int fn_pround(int, RES *res) {
  // Evaluation reads its item in place (eval.h).
  if (*zd.line++ != 2) raise_error(E_PARAM_COUNT);
  DECNUM x;
  get_real(&x);
  int32_t n = get_int();
  DECNUM r;
  if (n <= 0) {
    math_round(&x, n < -1000 ? 1000 : -n, &r);
    real_result(res, r);
    return 0;
  }
  DECNUM p, q;
  int rc = math_from_double(std::pow(10.0, n), &p);
  if (rc) {
    real_result(res, x);
    chk_math(rc);
    return 0;
  }
  rc = math_div(&x, &p, &q);
  math_round(&q, 0, &q);
  int rc2 = math_mul(&q, &p, &r);
  real_result(res, r);
  chk_math(rc ? rc : rc2);
  return 0;
}

// DROUND(x, n): x rounded to n significant digits.
int fn_dround(int, RES *res) {
  // Evaluation reads its item in place (eval.h).
  if (*zd.line++ != 2) raise_error(E_PARAM_COUNT);
  DECNUM x;
  get_real(&x);
  int32_t n = get_int();
  if (n <= 0) {
    real_result(res, dec_zero);
    return 0;
  }
  DECNUM r = x;
  int rc = math_precision(&r, n > 40 ? 40 : n);
  if (rc) {
    math_max(&r);
    if (math_sign(&x) < 0) math_neg(&r, &r);
  }
  real_result(res, r);
  chk_math(rc);
  return 0;
}

int fn_32767(int, RES *res) {
  int_result(res, 32767);
  return 0;
}

int fn_revision(int, RES *res) {
  real_result(res, dec_zero);
  return 0;
}

int fn_taskid(int, RES *res) {
  int_result(res, zd.taskid);
  return 0;
}

// RES: the last numeric result of the command level.
int fn_res(int, RES *res) {
  RES r = last_result;
  switch (r.type) {
    case R_INTEGER:
    case R_DINTEGER:
      int_result(res, r.v.i);
      return 0;
    case R_REAL:
    case R_SHORT:
      real_result(res, r.v.d);
      return 0;
  }
  int_result(res, 0);
  return 0;
}

int fn_unsupported(int, RES *) {
  raise_error(E_UNKNOWN_KEYWORD);
}

// ---- statements -----------------------------------------------------------------

// True when the statement has no operand item (only the line's end or a
// trailing comment follows).
bool no_operand() {
  Operands in("operands");
  return !in.more() || in.at(SK_EOL);
}

int32_t int_operand() {
  RES r;
  xpxa_ref(&r);
  return res_to_int32(r);
}

int randomize_stmt(int) {
  if (no_operand()) {
    rnd_seed(static_cast<uint32_t>(std::time(nullptr)));
    return 0;
  }
  rnd_seed(static_cast<uint32_t>(int_operand()));
  return 0;
}

int standard_stmt(int) { return math_stmt_standard(); }
int fixed_stmt(int) { return math_stmt_fixed(int_operand()); }
int float_stmt(int) { return math_stmt_float(int_operand()); }
int default_on_stmt(int) { return math_stmt_default_on(); }
int default_off_stmt(int) { return math_stmt_default_off(); }

const SkwExecBind operator_ops[] = {
    {SK_UMINUS, op_uminus},
    {SK_PLUS, op_arith},
    {SK_MINUS, op_arith},
    {SK_MULT, op_arith},
    {SK_DIVIDE, op_arith},
    {SK_POW, op_pow},
    {SK_IDIV, op_idiv},
    {SK_MOD, op_mod},
    {SK_NLT, op_ncompare},
    {SK_NLE, op_ncompare},
    {SK_NGT, op_ncompare},
    {SK_NGE, op_ncompare},
    {SK_NEQ, op_ncompare},
    {SK_NNE, op_ncompare},
    {SK_NOT, op_not},
    {SK_AND, op_logic},
    {SK_OR, op_logic},
    {SK_EXOR, op_logic},
    {SK_ABS, fn_abs},
    {SK_SGN, fn_sgn},
    {SK_INT, fn_int},
    {SK_FRACT, fn_fract},
    {SK_SQR, fn_real},
    {SK_EXP, fn_real},
    {SK_LOG, fn_real},
    {SK_LGT, fn_real},
    {SK_PI, fn_pi},
    {SK_RND, fn_rnd},
    {SK_MAX, fn_maxmin},
    {SK_MIN, fn_maxmin},
    {SK_PROUND, fn_pround},
    {SK_DROUND, fn_dround},
    {SK_AVAIL, fn_32767},
    {SK_HOLE, fn_32767},
    {SK_REVISION, fn_revision},
    {SK_TASKID, fn_taskid},
    {SK_USRID, fn_taskid},
    {SK_RES, fn_res},
    {SK_AREADS, fn_unsupported},
    {SK_AOVFL, fn_unsupported},
};

const KwExecBind statement_ops[] = {
    {TK_RANDOMIZE, randomize_stmt},
    {TK_STANDARD, standard_stmt},
    {TK_FIXED, fixed_stmt},
    {TK_FLOAT, float_stmt},
    {TK_DEFAULT_ON, default_on_stmt},
    {TK_DEFAULT_OFF, default_off_stmt},
};

}  // namespace

int real_function(int token, const DECNUM *args, DECNUM *out) {
  switch (token) {
    case SK_POW: return power(args[0], args[1], out);
    case SK_SQR: return square_root(args[0], out);
    case SK_EXP: return exponential(args[0], out);
    case SK_LOG:
    case SK_LGT: return logarithm(token, args[0], out);
  }
  return trig_function(token, args, out);
}

namespace {
int power_fn(int, const DECNUM *args, DECNUM *out) { return power(args[0], args[1], out); }
int sqr_fn(int, const DECNUM *args, DECNUM *out) { return square_root(args[0], out); }
int exp_fn(int, const DECNUM *args, DECNUM *out) { return exponential(args[0], out); }
int log_fn(int token, const DECNUM *args, DECNUM *out) { return logarithm(token, args[0], out); }
int power_store_fn(int, const DECNUM *args, DECNUM *out) { return power(args[0], args[1], out, true); }
int sqr_store_fn(int, const DECNUM *args, DECNUM *out) { return square_root(args[0], out, true); }
int exp_store_fn(int, const DECNUM *args, DECNUM *out) { return exponential(args[0], out, true); }
int log_store_fn(int token, const DECNUM *args, DECNUM *out) { return logarithm(token, args[0], out, true); }
}  // namespace

bool log_whole_stored(const DECNUM *a, DECNUM *out) {
  // logarithm's path for a positive whole number of at most seven digit
  // bytes (exact_to_double's first case), its result taken only where
  // double_result's one-step rounding gives it.
  const RealWords w = real_words(a);
  const unsigned sign = (w.head >> 16) & 0xFF, count = w.head >> 24;
  const int exponent = static_cast<int16_t>(w.head & 0xFFFF);
  if (sign != DEC_POSITIVE || count == 0 || exponent < 1 || exponent > 7 || (w.key << (8 * exponent)) != 0)
    return false;
  const uint64_t bytes = w.key >> (64 - 8 * exponent);
  const double x = static_cast<double>(decbin_detail::digit_bytes_value(bytes, static_cast<unsigned>(exponent)));
  return dec_from_double_round(std::log(x), REAL_DIGITS, out);
}

namespace {
inline bool log_int_value(int64_t a, DECNUM *out) {
  // log_whole_stored's x: the decimal of a positive a below 10^14 has at
  // most seven digit bytes, all before the point, whose value is a.
  if (a <= 0) return false;
  return dec_from_double_round14(std::log(static_cast<double>(a)), out);
}

// log_int_stored as the decoded lines call it.
bool log_int_line(int, int64_t a, DECNUM *out) { return log_int_value(a, out); }
}  // namespace

bool log_int_stored(int64_t a, DECNUM *out) { return log_int_value(a, out); }

RealFunction real_function_of(int token, int *nargs, bool stored) {
  *nargs = 1;
  switch (token) {
    case SK_POW: *nargs = 2; return stored ? power_store_fn : power_fn;
    case SK_SQR: return stored ? sqr_store_fn : sqr_fn;
    case SK_EXP: return stored ? exp_store_fn : exp_fn;
    case SK_LOG: case SK_LGT: return stored ? log_store_fn : log_fn;
    case SK_SIN: case SK_COS: case SK_TAN: return trig_forward_function;
    case SK_ASN: case SK_ACS: case SK_ATN: return trig_function;
  }
  *nargs = 0;
  return nullptr;
}

void install_numfuncs(AreaInstaller &a) {
  a.operations(operator_ops);
  line_value_ops.arith = arith_values;
  line_value_ops.ncompare = ncompare_values;
  line_value_ops.real_fn_of = real_function_of;
  line_value_ops.log_whole = [](int, const DECNUM *a, DECNUM *out) { return log_whole_stored(a, out); };
  line_value_ops.log_int = log_int_line;
  a.statements(statement_ops);
}
