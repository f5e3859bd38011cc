// The order of a sum against a constant, decided in doubles where that
// provably gives the decimal routines' answer.
//
// dec_sum_order(a, b, minus, c) is the order dec_compare(s, k) gives for the
// sum s that decadd(a, b, &s) (decsub where minus) writes and the value k
// whose double c is (dec_sum_bound's): -1 or 1, or 0 where it is not decided
// here, and the caller takes the decimal path.  It decides only where a, b
// and k are values of digit bytes 0 .. 99 and exponent -40 .. 40, non-zero
// with d1 not 0 or zeros of no digit bytes (decadd gives the other operand
// for a zero, and dec_compare orders those by value), and the doubles'
// difference is far from zero; where it decides, decadd gives no error and
// no null.  It never decides equality.
//
// Why the answer is the decimal one.  Let u = 2^-53, M = max(|a|, |b|).
//  - The decimal sum.  With L the operand of larger magnitude (exponent el,
//    so |L| >= 100^(el-1)), decadd adds the other aligned to L's digits and
//    one guard byte (weight 100^(el-9)), the bytes below it dropped, then
//    rounds the guard byte away (half up, at most 50 * 100^(el-8)), a carry
//    out of the top byte first dropping the old guard byte too (less than
//    100^(el-8)).  So |s - (a +- b)| < 0.52 * 100^(el-7) <= 0.52e-12 * M.
//    Exponents of -40 .. 40 keep s within -64 .. 63: no overflow, no
//    underflow.
//  - The doubles.  A value's first four digit bytes make an integer below
//    10^8 (exact in a double), times 100^(e-4) from a table of correctly
//    rounded literals, the product rounded: the bytes dropped are less than
//    one unit of the fourth, at most 100^-3 of the value (d1 >= 1), so
//    |x - v| < (1e-6 + 2.1u) |v| for each of a, b and k.
//  - The doubles' sum and difference: one rounding each (u relative).
//  Adding it up, s - k = (xa +- xb - c) + err with
//  |err| < 1.000002e-6 (|a| + |b| + |k|), and the computed difference d is
//  that of the doubles within u.  Where |d| > 2^-18 (|xa| + |xb| + |c|)
//  (2^-18 > 3.8e-6: the bound with more than a factor of three to spare,
//  the doubles' own roundings and |v| > |x| included), s - k has d's sign.
#pragma once

#include <cstdint>
#include <cstring>

#include "math/src/decnum.h"

namespace dec_sum_detail {

// 100^(e-4) for e = -40 .. 40.
inline constexpr double kPow100[81] = {
    1e-88, 1e-86, 1e-84, 1e-82, 1e-80, 1e-78, 1e-76, 1e-74, 1e-72, 1e-70,
    1e-68, 1e-66, 1e-64, 1e-62, 1e-60, 1e-58, 1e-56, 1e-54, 1e-52, 1e-50,
    1e-48, 1e-46, 1e-44, 1e-42, 1e-40, 1e-38, 1e-36, 1e-34, 1e-32, 1e-30,
    1e-28, 1e-26, 1e-24, 1e-22, 1e-20, 1e-18, 1e-16, 1e-14, 1e-12, 1e-10,
    1e-8,  1e-6,  1e-4,  1e-2,  1e0,   1e2,   1e4,   1e6,   1e8,   1e10,
    1e12,  1e14,  1e16,  1e18,  1e20,  1e22,  1e24,  1e26,  1e28,  1e30,
    1e32,  1e34,  1e36,  1e38,  1e40,  1e42,  1e44,  1e46,  1e48,  1e50,
    1e52,  1e54,  1e56,  1e58,  1e60,  1e62,  1e64,  1e66,  1e68,  1e70,
    1e72,
};
inline constexpr int kExpLimit = 40;

// A value's words as its stores write them (so that one just written is
// read from them): the head, d1 .. d4 (d1 lowest), and all eight digit
// bytes.
struct Words {
  uint32_t head, hi;
  uint64_t q;
};
[[gnu::always_inline]] inline Words words(const DECNUM* d) {
  uint32_t head, hi, lo;
  std::memcpy(&head, d, 4);
  std::memcpy(&hi, reinterpret_cast<const unsigned char*>(d) + 4, 4);
  std::memcpy(&lo, reinterpret_cast<const unsigned char*>(d) + 8, 4);
  return Words{head, hi, hi | uint64_t{lo} << 32};
}
// Whether the signs are 0 or 1 and every digit byte is 0 .. 99, of both
// values at once (a byte of 128 or more shows in q; one of 100 .. 127
// carries into bit 7 when 28 is added, and a carry out of a byte needs one
// of 228 or more).
[[gnu::always_inline]] inline bool signs_and_bytes(const Words& x, const Words& y) {
  constexpr uint64_t k28 = 0x1C1C1C1C1C1C1C1CULL, kTops = 0x8080808080808080ULL;
  return ((x.head | y.head) & 0x00FE0000u) == 0 && ((x.q | (x.q + k28) | y.q | (y.q + k28)) & kTops) == 0;
}
// Whether a value of such signs and bytes is one the doubles stand for: of
// exponent -40 .. 40, non-zero with d1 not 0 or a zero of no digit bytes.
[[gnu::always_inline]] inline bool in_range(const Words& x) {
  const unsigned count = x.head >> 24;
  if (static_cast<unsigned>(static_cast<int16_t>(x.head & 0xFFFF) + kExpLimit) > 2 * kExpLimit) return false;
  if (__builtin_expect(count - 1 > 7u || (x.hi & 0xFF) == 0, 0)) return count == 0 && x.q == 0;
  return true;
}
// The double of such a value (see above; a zero's digit bytes give 0).
[[gnu::always_inline]] inline double near_double(const Words& x) {
  // d1 d2 d3 d4 to binary: the pairs d1 d2 and d3 d4, then the four.
  const uint32_t t = (x.hi & 0x00FF00FF) * 100 + (x.hi >> 8 & 0x00FF00FF);
  const int32_t whole = static_cast<int32_t>((t & 0xFFFF) * 10000 + (t >> 16));
  const bool positive = (x.head >> 16 & 0xFF) == DEC_POSITIVE;
  return static_cast<double>(positive ? whole : -whole) * kPow100[static_cast<int16_t>(x.head & 0xFFFF) + kExpLimit];
}

}  // namespace dec_sum_detail

// The double c of constant k for dec_sum_order: false where k is not one
// it decides on.
inline bool dec_sum_bound(const DECNUM* k, double* c) {
  using namespace dec_sum_detail;
  const Words x = words(k);
  if (!signs_and_bytes(x, x) || !in_range(x)) return false;
  *c = near_double(x);
  return true;
}

[[gnu::always_inline]] inline int dec_sum_order(const DECNUM* a, const DECNUM* b, bool minus, double c) {
  using namespace dec_sum_detail;
  const Words x = words(a), y = words(b);
  if (!signs_and_bytes(x, y) || !in_range(x) || !in_range(y)) return 0;
  const double xa = near_double(x), xb = near_double(y);
  const double d = (minus ? xa - xb : xa + xb) - c;
  const double margin = (__builtin_fabs(xa) + __builtin_fabs(xb) + __builtin_fabs(c)) * 0x1p-18;
  if (d > margin) return 1;
  if (d < -margin) return -1;
  return 0;
}
