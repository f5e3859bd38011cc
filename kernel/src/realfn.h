// The numeric functions of REAL arguments as computations on decimals: SIN,
// COS, TAN, ASN, ACS, ATN, SQR, EXP, LOG, LGT and the power operator.  The
// functions' executors (which read their operands from the item's words)
// and the decoded lines (which read them from resolved operands) share
// them, so both give the same results and errors.
//
// Each returns 0, a positive error number that goes through chk_math (*out
// then holds the substitute value that DEFAULT ON keeps), or a negative
// error number whose error is raised whatever DEFAULT says (*out is then
// undefined).
#pragma once

#include <cstdint>
#include <cstring>

#include "math/src/bits.h"
#include "math/src/decint.h"
#include "math/src/decnum.h"
#include "math/src/mathlayer.h"

// A decimal's head word and its eight digit bytes (the first in the top
// byte), read as the 8-byte word at offset 0 and the 4-byte word at offset
// 8, the way a structure copy writes it: a load across those two stores
// would wait for both to reach the cache.
struct RealWords {
  uint32_t head;
  uint64_t key;
};
inline RealWords real_words(const DECNUM *d) {
  uint64_t w0;
  uint32_t w1;
  std::memcpy(&w0, d, 8);
  std::memcpy(&w1, reinterpret_cast<const unsigned char *>(d) + 8, 4);
  return {static_cast<uint32_t>(w0), __builtin_bswap64(w0 >> 32 | uint64_t{w1} << 32)};
}

// The value of a whole number of 1 to 8 digit bytes, all before the point,
// from the digit bytes in the count as decint_get and math_to_decimal read
// them (any byte values): its magnitude in *v (below 2^64, 0 when every
// byte is) and its sign in *neg; false for anything else (no digit byte,
// null, a digit after the point, a value of more than eight bytes).
inline bool real_whole_value(const DECNUM *a, uint64_t *v, bool *neg) {
  const RealWords w = real_words(a);
  const unsigned n = w.head >> 24, sign = (w.head >> 16) & 0xFF;
  const int e = static_cast<int16_t>(w.head & 0xFFFF);
  if (n - 1 >= 8 || e < static_cast<int>(n) || e > 8 || sign > DEC_POSITIVE) return false;
  const uint64_t digits = decbin_detail::digit_bytes_value(w.key >> (64 - 8 * n), n);
  *v = e == static_cast<int>(n) ? digits : digits * decbin_detail::kPow100[e - n];
  *neg = sign == DEC_NEGATIVE;
  return true;
}

// decint_put of a v from 1 to DECINT_LIMIT - 1, from the digit bytes in
// memory order (the first in the low byte), where the leading zero bytes
// are the low ones and the trailing ones, with those shifted out, the top
// ones.
inline void put_positive_whole(uint64_t v, DECNUM *out) {
#ifdef ZAND_DECINT_SSE2
  const uint64_t hi = v / 100000000;
  const uint64_t le = decbin_detail::halves_to_bytes_le(hi, v - hi * 100000000);
#else
  const uint64_t le = __builtin_bswap64(decbin_detail::binary_to_bytes(v));
#endif
  const unsigned lead = static_cast<unsigned>(__builtin_ctzll(le)) & ~7u;  // the leading zero bytes' bits
  const uint64_t digits = le >> lead;
  const uint32_t head = dec_head(static_cast<int>(8 - (lead >> 3)), DEC_POSITIVE,
                                 8 - (static_cast<unsigned>(leading_zeros64(digits)) >> 3));
  dec_store_words(out, head | digits << 32, static_cast<uint32_t>(digits >> 32));
}

// The value a REAL variable holds after V = a^2 of a whole a below 10^7.5
// in magnitude (the power's exact square, then the store's rounding to 14
// digits), computed in binary: the square, rounded half up to 14 digits
// when it has 15.  False, *out unchanged, for any other a.
// The same of a whole a of magnitude m (not 0, which has no digit byte:
// the power's routine squares it).
inline bool real_square_whole(uint64_t m, DECNUM *out) {
  constexpr uint64_t BASE_LIMIT = 31622776;  // the largest whole number whose square is below 10^15
  if (m - 1 >= BASE_LIMIT) return false;
  uint64_t r = m * m;
  if (r >= 100000000000000ULL) r = (r + 5) / 10 * 10;
  put_positive_whole(r, out);
  return true;
}
inline bool real_square_stored(const DECNUM *a, DECNUM *out) {
  uint64_t m;
  bool neg;
  return real_whole_value(a, &m, &neg) && real_square_whole(m, out);
}

// SIN, COS, TAN (token SK_SIN, SK_COS, SK_TAN) and ASN, ACS, ATN of a in
// the angle mode `mode` (0 RAD, 1 DEG, 2 GRAD).
int trig_value(int token, int mode, const DECNUM *a, DECNUM *out);
// The same in the current angle mode.
int trig_function(int token, const DECNUM *a, DECNUM *out);
// SIN, COS and TAN alone in the current angle mode.
int trig_forward_function(int token, const DECNUM *a, DECNUM *out);

// The value a REAL variable holds after V = LOG(a) (log_whole_stored) or
// V = SIN(a), COS(a) (token SK_SIN, SK_COS: trig_whole_stored) of a whole
// a, where the function's routine for a stored result (real_function_of)
// gives it without error, already rounded to 14 digits (the store keeps it
// as it is): true with that value; false, *out unchanged, for any other a
// (or angle mode) and result, which the routine then decides.  The same
// steps with nothing else around them; a is read through memcpy alone and
// before *out is written (out may be a, or point into the cells as a does).
bool log_whole_stored(const DECNUM *a, DECNUM *out);
bool trig_whole_stored(int token, const DECNUM *a, DECNUM *out);
// The same of the whole number a below 10^14 in magnitude, given as its
// integer: the value the routines give for its decimal (decint_put's).
bool log_int_stored(int64_t a, DECNUM *out);
bool trig_int_stored(int token, int64_t a, DECNUM *out);

// The function `token` of its arguments args[0] (and args[1] for SK_POW:
// args[0] ^ args[1]); the trigonometric functions in the current angle mode.
int real_function(int token, const DECNUM *args, DECNUM *out);

// The routine that computes the function `token` as real_function does
// (the same arguments) and its number of arguments in *nargs (1, or 2 for
// SK_POW); null for any other token.  With `stored`, for a result stored
// straight into a REAL variable: a result without error may come out
// already rounded to the 14 digits the store keeps (the same value the
// store would make of real_function's), any other is real_function's.
using RealFunction = int (*)(int token, const DECNUM *args, DECNUM *out);
RealFunction real_function_of(int token, int *nargs, bool stored = false);

// ---- INT, DIV and MOD of REAL values ------------------------------------------
//
// The decimal routines of the functions and operators whose values the
// decoded lines also compute in binary (decint.h) where that gives the same
// value: the executors and the decoded lines call these for every other
// case.  Errors go through chk_math; *out holds the value DEFAULT ON keeps.

// INT: the largest integer not above a.
inline void floor_value(const DECNUM &a, DECNUM *out) {
  math_trunc(&a, 0, out);
  if (math_cmp(out, &a) > 0) chk_math(math_sub(out, &dec_one, out));
}

// a DIV b: the decimal quotient truncated to an integer.
inline void idiv_value(const DECNUM &a, const DECNUM &b, DECNUM *out) {
  DECNUM q;
  const int rc = math_div(&a, &b, &q);
  math_trunc(&q, 0, out);
  chk_math(rc);
}

// a MOD b: the floored remainder, with the sign of b.
inline void mod_value(const DECNUM &a, const DECNUM &b, DECNUM *out) {
  if (dec_is_zero(&b)) {
    *out = dec_zero;
    chk_math(MATH_ERR_DIVZERO);
    return;
  }
  const int sa = math_sign(&a), sb = math_sign(&b);
  DECNUM aa, ab, q, t, r;
  if (sa < 0) math_neg(&a, &aa); else aa = a;
  if (sb < 0) math_neg(&b, &ab); else ab = b;
  chk_math(math_div(&aa, &ab, &q));
  math_trunc(&q, 0, &q);
  chk_math(math_mul(&q, &ab, &t));
  chk_math(math_sub(&aa, &t, &r));
  // A quotient rounded up to the next integer leaves a negative rest, one
  // rounded down a rest of |b| or more: bring it into [0, |b|).
  if (math_sign(&r) < 0) chk_math(math_add(&r, &ab, &r));
  else if (math_cmp(&r, &ab) >= 0) chk_math(math_sub(&r, &ab, &r));
  if (dec_is_zero(&r)) {
    *out = dec_zero;
    return;
  }
  if (sa < 0 && sb > 0) {
    chk_math(math_sub(&ab, &r, out));
  } else if (sa > 0 && sb < 0) {
    chk_math(math_sub(&ab, &r, out));
    math_neg(out, out);
  } else if (sa < 0 && sb < 0) {
    math_neg(&r, out);
  } else {
    *out = r;
  }
}
