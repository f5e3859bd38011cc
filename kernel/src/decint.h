// Exact binary arithmetic on integer-valued decimals.  A decimal whose
// value is an integer below 10^16 in magnitude (at most eight base-100
// digits, all before the point) is read into a 64-bit integer, the
// operation done in binary, and the result written back in the decimal's
// normalised form.  The decimal operations give exactly the same number for
// such operands whenever the exact result is itself below 10^16 (it then
// needs no rounding), which is the only case the callers take this way.
#pragma once

#include <cstdint>

#include "math/src/decnum.h"

// Integers below this magnitude fit eight base-100 digits exactly.
inline constexpr int64_t DECINT_LIMIT = 10000000000000000LL;

// The value of d when it is a canonical zero or an integer below
// DECINT_LIMIT in magnitude; false for anything else (fractions, larger
// values, null, a zero in another form).
inline bool decint_get(const DECNUM &d, int64_t *out) {
  const int n = d.ndigits;
  if (n == 0) {
    *out = 0;
    return dec_head(&d) == 0x00010000u;
  }
  const int e = d.exponent;
  if (n > e || e > DEC_MAX_DIGITS || d.sign > DEC_POSITIVE) return false;
  int64_t v = 0;
  for (int i = 0; i < n; ++i) v = v * 100 + d.digits[i];
  for (int i = n; i < e; ++i) v *= 100;
  *out = d.sign == DEC_NEGATIVE ? -v : v;
  return true;
}

// The normalised decimal of v, |v| < DECINT_LIMIT.
inline void decint_put(int64_t v, DECNUM *out) {
  DECNUM r{};
  if (v == 0) {
    r.sign = DEC_POSITIVE;
    *out = r;
    return;
  }
  uint64_t u = v < 0 ? static_cast<uint64_t>(-v) : static_cast<uint64_t>(v);
  uint8_t low_first[8];
  int n = 0;
  while (u) {
    low_first[n++] = static_cast<uint8_t>(u % 100);
    u /= 100;
  }
  int low = 0;
  while (low_first[low] == 0) ++low;
  r.exponent = static_cast<int16_t>(n);
  r.sign = v < 0 ? DEC_NEGATIVE : DEC_POSITIVE;
  r.ndigits = static_cast<uint8_t>(n - low);
  for (int j = 0; j < n - low; ++j) r.digits[j] = low_first[n - 1 - j];
  *out = r;
}

// a op b for op '+', '-', '*', '/' when both are small integers and the
// exact result is one too (a quotient only when it divides exactly);
// false otherwise, leaving *out unchanged.
inline bool decint_arith(char op, const DECNUM &a, const DECNUM &b, DECNUM *out) {
  int64_t x, y, r;
  if (!decint_get(a, &x) || !decint_get(b, &y)) return false;
  switch (op) {
    case '+': r = x + y; break;
    case '-': r = x - y; break;
    case '*':
      if (__builtin_mul_overflow(x, y, &r)) return false;
      break;
    default:
      if (y == 0 || x % y != 0) return false;
      r = x / y;
      break;
  }
  if (r <= -DECINT_LIMIT || r >= DECINT_LIMIT) return false;
  decint_put(r, out);
  return true;
}
