// Exact binary arithmetic on short decimals.  A decimal whose value is an
// integer below 10^16 in magnitude (at most eight base-100 digits, all
// before the point) is read into a 64-bit integer (decint_get, decint_put);
// a decimal of at most eight digits anywhere is read as such an integer
// scaled by a power of 100 (DecBin below).  The operation is done in binary
// and the result written back in the decimal's normalised form, only where
// the decimal operation gives exactly that number: where its exact result
// has the same short form and needs no rounding.
#pragma once

#include <cstdint>
#include <cstring>

#include "math/src/bits.h"
#include "math/src/decnum.h"

// SSE2 where the compiler offers it (every x86-64), unless ZAND_NO_SIMD
// asks for the portable form.
#if defined(__SSE2__) && !defined(ZAND_NO_SIMD)
#define ZAND_DECINT_SSE2 1
#include <emmintrin.h>
#endif

// Integers below this magnitude fit eight base-100 digits exactly.
inline constexpr int64_t DECINT_LIMIT = 10000000000000000LL;

// The value of d when it is a canonical zero or an integer below
// DECINT_LIMIT in magnitude; false for anything else (fractions, larger
// values, null, a zero in another form).
[[gnu::always_inline]] inline bool decint_get(const DECNUM &d, int64_t *out) {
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

// ---- short decimals as scaled binary integers -----------------------------------
//
// A decimal of at most eight base-100 digits is the integer c of its digits
// times a power of 100: value = c * 100^q, |c| < 10^16.  The decimal
// operations return the exact result whenever it has such a form with at
// most eight digits and its exponent is in range: the sum and difference
// keep every digit of the operands that can reach the result, and the
// product and quotient of the operands here (see each operation) have no
// digit cut off before the rounding.  In binary those results take a few
// instructions; each routine below answers false, leaving the operation to
// the decimal routine, whenever the exact result has no such form.

struct DecBin {
  int64_t c;  // the digits as an integer, |c| < DECINT_LIMIT
  int32_t q;  // the power of 100 of its last digit
};

namespace decbin_detail {

inline constexpr uint64_t kPow100[9] = {1ULL, 100ULL, 10000ULL, 1000000ULL, 100000000ULL, 10000000000ULL,
                                        1000000000000ULL, 100000000000000ULL, 10000000000000000ULL};
// |v| as an unsigned integer.
inline uint64_t magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

inline constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
inline constexpr uint64_t kHigh = 0x8080808080808080ULL;

// Base-100 digit bytes (the first in the top byte) as one binary integer:
// byte pairs into base-10^4 lanes, lane pairs into base-10^8 halves.
inline uint64_t bytes_to_binary(uint64_t x) {
  const uint64_t l = ((x >> 8) & 0x00FF00FF00FF00FFULL) * 100 + (x & 0x00FF00FF00FF00FFULL);
  const uint64_t h = ((l >> 16) & 0x0000FFFF0000FFFFULL) * 10000 + (l & 0x0000FFFF0000FFFFULL);
  return (h >> 32) * 100000000 + (h & 0xFFFFFFFFULL);
}

// bytes_to_binary of n digit bytes (x below 2^(8n)): four or fewer, the
// commonest whole numbers, without the step that joins the halves.
inline uint64_t digit_bytes_value(uint64_t x, unsigned n) {
  if (n > 4) return bytes_to_binary(x);
  const uint64_t l = ((x >> 8) & 0x00FF00FFULL) * 100 + (x & 0x00FF00FFULL);
  return (l >> 16) * 10000 + (l & 0xFFFFULL);
}

// Two numbers below 10^4 in the 32-bit lanes of w as four base-100 digit
// bytes, the upper lane's first (y * 10486 >> 20 is y / 100 for y < 10^4
// and stays inside its lane).
inline uint64_t quarters_to_bytes(uint64_t w) {
  const uint64_t tens = ((w * 10486) >> 20) & 0x0000007F0000007FULL;
  const uint64_t pairs = tens << 8 | (w - tens * 100);
  return ((pairs >> 16) | pairs) & 0xFFFFFFFFULL;
}

#ifdef ZAND_DECINT_SSE2
// hi * 10^8 + lo (hi, lo < 10^8) as eight base-100 digit bytes in memory
// order (the first in the low byte), in the vector unit: the halves side by
// side split into quarters of 4 decimal digits (x * 109951163 >> 40 is x /
// 10^4), the four quarters side by side into digit pairs (x * 5243 >> 19 is
// x / 100 for x < 10^4).
inline uint64_t halves_to_bytes_le(uint64_t hi, uint64_t lo) {
  const __m128i x = _mm_set_epi64x(static_cast<int64_t>(lo), static_cast<int64_t>(hi));
  const __m128i q = _mm_srli_epi64(_mm_mul_epu32(x, _mm_set1_epi32(109951163)), 40);
  const __m128i r = _mm_sub_epi32(x, _mm_mul_epu32(q, _mm_set1_epi32(10000)));
  // 16-bit lanes: the quarters, most significant first.
  const __m128i y = _mm_packs_epi32(_mm_or_si128(q, _mm_slli_epi64(r, 32)), _mm_setzero_si128());
  const __m128i d = _mm_srli_epi16(_mm_mulhi_epu16(y, _mm_set1_epi16(5243)), 3);
  // Each lane to d | (y - 100 d) << 8, that is (y << 8) - 25599 d (mod 2^16).
  const __m128i b = _mm_add_epi16(_mm_slli_epi16(y, 8), _mm_mullo_epi16(d, _mm_set1_epi16(-25599)));
  return static_cast<uint64_t>(_mm_cvtsi128_si64(b));
}
#endif

// hi * 10^8 + lo (hi, lo < 10^8) as eight base-100 digit bytes in memory
// order (the first in the low byte), as halves_to_bytes_le gives them, with
// a shorter chain of dependent steps: each half's quotients b_j = floor(x /
// 100^j), j = 1..3, come from independent multiplications by fixed-point
// reciprocals (exact below 10^8), and its digit pairs d_j = b_j - 100
// b_(j+1), placed at byte 3 - j, sum to B - 100 (B << 8) = B * -25599 (mod
// 2^32) for B the sum of the b_j << 8 (3 - j): one more multiplication.
// Only the low 8 (j + 1) bits of b_j reach B, and the sum of the d_j has no
// carry between bytes, each being below 100.
struct PairReciprocal {
  uint64_t m;  // ceil(2^s / 100^j)
  int s;
};
inline constexpr PairReciprocal kPairReciprocals[4] = {{1, 0}, {(1ULL << 34) / 100 + 1, 34},
                                                       {(1ULL << 40) / 10000 + 1, 40},
                                                       {(1ULL << 47) / 1000000 + 1, 47}};
inline constexpr bool pair_reciprocals_exact() {
  // x * m / 2^s exceeds x / 100^j by x * (m 100^j - 2^s) / (100^j 2^s),
  // less than 1 / 100^j (never reaching the next whole number) when x (m
  // 100^j - 2^s) < 2^s; and x * m stays below 2^64.
  uint64_t d = 1;
  for (int j = 1; j < 4; ++j) {
    d *= 100;
    const PairReciprocal &r = kPairReciprocals[j];
    const unsigned __int128 top = static_cast<unsigned __int128>(1) << r.s,
                            md = static_cast<unsigned __int128>(r.m) * d;
    if (md < top || 100000000 * (md - top) >= top || r.m > ~0ULL / 100000000) return false;
  }
  return true;
}
static_assert(pair_reciprocals_exact(), "each reciprocal gives its quotient exactly below 10^8");

// A half's B times -25599, in 32 bits: its four digit bytes.
inline uint32_t half_to_bytes_le(uint64_t x) {
  const auto term = [x](int j) {
    const PairReciprocal &r = kPairReciprocals[j];
    return static_cast<uint32_t>((x * r.m) >> r.s) << (8 * (3 - j));
  };
  return ((static_cast<uint32_t>(x) << 24) + term(1) + (term(2) + term(3))) * (0u - 25599u);
}
inline uint64_t halves_to_bytes_le_parallel(uint64_t hi, uint64_t lo) {
#ifdef ZAND_DECINT_SSE2
  // In the vector unit, the halves side by side (which leaves the integer
  // units to the work around it): the reciprocals fit 32 bits, so each
  // product is one 32 by 32-bit multiplication.
  static_assert(kPairReciprocals[1].m >> 32 == 0 && kPairReciprocals[2].m >> 32 == 0 &&
                    kPairReciprocals[3].m >> 32 == 0,
                "the reciprocals fit 32 bits");
  const __m128i x = _mm_set_epi64x(static_cast<int64_t>(lo), static_cast<int64_t>(hi));
  const auto b = [x](int j) {
    const PairReciprocal &r = kPairReciprocals[j];
    return _mm_srli_epi64(_mm_mul_epu32(x, _mm_set1_epi64x(static_cast<int64_t>(r.m))), r.s);
  };
  const __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(x, 24), _mm_slli_epi32(b(1), 16)),
                                    _mm_add_epi32(_mm_slli_epi32(b(2), 8), b(3)));
  const __m128i le = _mm_mul_epu32(sum, _mm_set1_epi64x(0xFFFF9C01));
  return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_shuffle_epi32(le, 0x08)));
#else
  return half_to_bytes_le(hi) | uint64_t{half_to_bytes_le(lo)} << 32;
#endif
}

// v < 10^16 as eight base-100 digit bytes, the first in the top byte: two
// halves below 10^8, each split into quarters below 10^4 (x * 109951163 >>
// 40 is x / 10^4 for x < 10^8); with SSE2 the splits in the vector unit,
// which leaves the integer units to the work around them.
inline uint64_t binary_to_bytes(uint64_t v) {
  const uint64_t hi = v / 100000000, lo = v % 100000000;
#ifdef ZAND_DECINT_SSE2
  return __builtin_bswap64(halves_to_bytes_le(hi, lo));
#else
  const uint64_t hq = (hi * 109951163) >> 40, lq = (lo * 109951163) >> 40;
  return quarters_to_bytes(hq << 32 | (hi - hq * 10000)) << 32 | quarters_to_bytes(lq << 32 | (lo - lq * 10000));
#endif
}

// Writes the decimal of non-zero digit bytes p (the first, not 0, in the
// top byte) as its two words (dec_store_words).
inline void put_bytes(DECNUM *out, int exponent, bool negative, uint64_t p) {
  const uint64_t digits = __builtin_bswap64(p);  // digits[0] in the low byte
  const uint32_t head = dec_head(exponent, negative ? DEC_NEGATIVE : DEC_POSITIVE,
                                 static_cast<unsigned>(8 - (__builtin_ctzll(p) >> 3)));
  dec_store_words(out, head | digits << 32, static_cast<uint32_t>(digits >> 32));
}

}  // namespace decbin_detail

// The normalised decimal of v, |v| < DECINT_LIMIT: its eight base-100
// digits put side by side in one word (most significant in the top byte),
// whose leading zero bytes give the exponent and trailing ones the count.
inline void decint_put(int64_t v, DECNUM *out) {
  if (v == 0) {
    *out = dec_zero;
    return;
  }
  const uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  const uint64_t key = decbin_detail::binary_to_bytes(u);
  const int lead = leading_zeros64(key) >> 3;
  decbin_detail::put_bytes(out, 8 - lead, v < 0, key << (8 * lead));
}

// A positive whole number's decimal (at most seven base-100 digits, all
// before the point, the units digit the last one) stepped by c (from -98
// to 98) when only its units digit changes: that digit plus c stays from 1
// to 99, so nothing carries out of its byte.  The decimal is read from
// `from` and its two words (dec_load_words) are given in *w0 and *w1.
// `checked`: the decimal is also checked to be normalised (digits 1-99
// first and last, every byte a base-100 digit, none after the last), as a
// variable's cell need not be; without it the caller knows it is (a
// decimal decint_put made).  False, nothing written, for any other decimal.
template <bool checked>
inline bool step_units_digit(const void *from, int32_t c, uint64_t *w0, uint32_t *w1) {
  using namespace decbin_detail;
  uint64_t h;
  uint32_t t;
  dec_load_words(from, &h, &t);
  const unsigned n = static_cast<unsigned>(h >> 24) & 0xFF, sign = static_cast<unsigned>(h >> 16) & 0xFF;
  if (n == 0 || n > 7 || static_cast<int16_t>(h & 0xFFFF) != static_cast<int>(n) || sign != DEC_POSITIVE)
    return false;
  const uint64_t key = h >> 32 | uint64_t{t} << 32;  // digits[0] in the low byte
  const unsigned digit = static_cast<unsigned>(key >> (8 * (n - 1))) & 0xFF;
  const int last = static_cast<int>(digit) + c;
  if ((checked && ((key >> (8 * n)) != 0 || (((((key & kLow7) + 0x1C1C1C1C1C1C1C1CULL) | key) & kHigh) != 0) ||
                   (key & 0xFF) == 0 || digit == 0)) ||
      last < 1 || last > 99)
    return false;
  const uint64_t stepped = key + (static_cast<uint64_t>(static_cast<int64_t>(c)) << (8 * (n - 1)));
  *w0 = (h & 0xFFFFFFFFULL) | stepped << 32;
  *w1 = static_cast<uint32_t>(stepped >> 32);
  return true;
}

// The scaled form of a canonical decimal (zero in the form of dec_zero;
// otherwise first and last digit non-zero, nothing after the last, every
// byte a base-100 digit); false for anything else, null included.
[[gnu::always_inline]] inline bool decbin_get(const DECNUM &d, DecBin *out) {
  using namespace decbin_detail;
  const unsigned n = d.ndigits;
  if (n == 0) {
    out->c = 0;
    out->q = 0;
    return dec_head(&d) == 0x00010000u;
  }
  if (n > 8 || d.sign > DEC_POSITIVE) return false;
  uint64_t key;
  std::memcpy(&key, d.digits, 8);
  key = __builtin_bswap64(key);
  const uint64_t x = key >> (64 - 8 * n);
  const uint64_t after = (key << (8 * n - 1)) << 1;
  if (((key >> 56) == 0) | ((x & 0xFF) == 0) | (after != 0) |
      (((((key & kLow7) + 0x1C1C1C1C1C1C1C1CULL) | key) & kHigh) != 0))
    return false;
  const int64_t c = static_cast<int64_t>(bytes_to_binary(x));
  out->c = d.sign == DEC_NEGATIVE ? -c : c;
  out->q = d.exponent - static_cast<int32_t>(n);
  return true;
}

// The normalised decimal of v (|v.c| < DECINT_LIMIT); false, leaving *out
// unchanged, when its exponent is out of range.
[[gnu::always_inline]] inline bool decbin_put(const DecBin &v, DECNUM *out) {
  using namespace decbin_detail;
  if (v.c == 0) {
    *out = dec_zero;
    return true;
  }
  const uint64_t u = v.c < 0 ? static_cast<uint64_t>(-v.c) : static_cast<uint64_t>(v.c);
  uint64_t p;
  if (u < 100000000) {
    // Four digits or fewer (the commonest values): the quarters of the
    // lower half alone, in the integer unit.
    const uint64_t hq = (u * 109951163) >> 40;
    p = quarters_to_bytes(hq << 32 | (u - hq * 10000));
  } else {
    p = binary_to_bytes(u);
  }
  const int lead = leading_zeros64(p) >> 3;
  p <<= 8 * lead;
  const int exponent = v.q + 8 - lead;
  if (exponent > DEC_MAX_EXPONENT || exponent < DEC_MIN_EXPONENT) return false;
  put_bytes(out, exponent, v.c < 0, p);
  return true;
}

// Whether an exact result c fits the form.
inline bool decbin_fits(int64_t c) { return c > -DECINT_LIMIT && c < DECINT_LIMIT; }

// a + b.
[[gnu::always_inline]] inline bool decbin_add(const DecBin &a, const DecBin &b, DecBin *r) {
  if (a.q == b.q) {
    // One power (two whole numbers, the commonest case): the sum of the
    // digit integers, which stays far inside 64 bits.
    const int64_t sum = a.c + b.c;
    if (!decbin_fits(sum)) return false;
    *r = DecBin{sum, a.q};
    return true;
  }
  if (b.c == 0) {
    *r = a;
    return true;
  }
  if (a.c == 0) {
    *r = b;
    return true;
  }
  // The operand of the higher power scaled to the other's: a shift of eight
  // or more digits makes a sum of more than eight.
  const bool a_high = a.q > b.q;
  const DecBin &hi = a_high ? a : b, &lo = a_high ? b : a;
  const int32_t k = hi.q - lo.q;
  int64_t scaled, sum;
  if (k == 1) {
    // One digit apart (a half and a whole number): |hi| * 100 + lo stays
    // far inside 64 bits.
    sum = hi.c * 100 + lo.c;
    if (!decbin_fits(sum)) return false;
    *r = DecBin{sum, lo.q};
    return true;
  }
  if (k >= 8 || __builtin_mul_overflow(hi.c, static_cast<int64_t>(decbin_detail::kPow100[k]), &scaled) ||
      __builtin_add_overflow(scaled, lo.c, &sum) || !decbin_fits(sum))
    return false;
  r->c = sum;
  r->q = lo.q;
  return true;
}

[[gnu::always_inline]] inline bool decbin_sub(const DecBin &a, const DecBin &b, DecBin *r) { return decbin_add(a, DecBin{-b.c, b.q}, r); }

// a * b when the product of the digit integers has at most eight digits
// (the operands then have at most nine digits together, so every partial
// product counts in the decimal routine).
inline bool decbin_mul(const DecBin &a, const DecBin &b, DecBin *r) {
  int64_t p;
  if (__builtin_mul_overflow(a.c, b.c, &p) || !decbin_fits(p)) return false;
  r->c = p;
  r->q = p == 0 ? 0 : a.q + b.q;
  return true;
}

namespace decbin_detail {

// The divisors d below 64 of 100^2 (none has a factor 100): the least j
// with d * m = 100^j and that m, so that a / d is a * m / 100^j exactly;
// m 0 for the other numbers.
struct ExactDivisor {
  uint16_t m;
  uint8_t j;
};
inline constexpr int kExactDivisors = 64;
inline constexpr auto kExactDivisor = [] {
  struct Table {
    ExactDivisor at[kExactDivisors];
  } t{};
  for (int d = 1; d < kExactDivisors; ++d) {
    const int j = d == 1 ? 0 : 100 % d == 0 ? 1 : 10000 % d == 0 ? 2 : -1;
    if (j >= 0) t.at[d] = ExactDivisor{static_cast<uint16_t>(static_cast<int>(kPow100[j]) / d), static_cast<uint8_t>(j)};
  }
  return t;
}();

// decbin_div of a non-zero a by a b of no exact divisor: the least k of 0,
// 1, 2 with b dividing a * 100^k (a * 100^2 must fit 64 bits).
inline bool div_scaled(const DecBin &a, const DecBin &b, DecBin *r) {
  int64_t x = a.c;
  // A power of two (K/2, K/4) divides by a mask and a shift, a cycle each
  // where a division takes tens: the same quotients.
  const bool two = b.c > 0 && (b.c & (b.c - 1)) == 0;
  const int64_t mask = b.c - 1;
  const int shift = __builtin_ctzll(static_cast<uint64_t>(b.c));
  for (int k = 0;; ++k) {
    if (two ? (x & mask) == 0 : x % b.c == 0) {
      const int64_t c = two ? x >> shift : x / b.c;
      if (!decbin_fits(c)) return false;
      r->c = c;
      r->q = a.q - b.q - k;
      return true;
    }
    if (k == 2 || __builtin_mul_overflow(x, int64_t{100}, &x)) return false;
  }
}

}  // namespace decbin_detail

// a / b when the quotient comes out even after scaling the dividend by at
// most 100^2; b zero is left to the decimal routine (error 31).
//
// A value divided by itself is 1 (-1 by its negative), and a divisor of
// 100^2 but a power of two (5, 10, 20, 25, 40, 50) is a multiplier: a / d is a * m
// with the power j lower, the factors 100 of the product then taken off
// while the power stays at or above the dividend's less j, which gives
// div_scaled's least k (a * 100^k divisible by d); a k of 2 for a dividend
// div_scaled cannot scale that far declines as there.
inline bool decbin_div(const DecBin &a, const DecBin &b, DecBin *r) {
  using namespace decbin_detail;
  if (b.c == 0) return false;
  if (a.c == 0) {
    *r = DecBin{0, 0};
    return true;
  }
  if (a.c == b.c || a.c == -b.c) {
    *r = DecBin{a.c == b.c ? 1 : -1, a.q - b.q};
    return true;
  }
  // A power of two takes div_scaled's mask and shift, fewer steps still.
  const uint64_t d = magnitude(b.c);
  if (d >= kExactDivisors || kExactDivisor.at[d].m == 0 || (d & (d - 1)) == 0) return div_scaled(a, b, r);
  // |a| * m stays below 10^16 * 1250, inside 64 bits unsigned.
  const ExactDivisor e = kExactDivisor.at[d];
  const uint64_t n = magnitude(a.c);
  uint64_t p = n * e.m, t;
  int k = e.j;
  if (k > 0 && (t = p / 100) * 100 == p) {
    p = t;
    --k;
    if (k > 0 && (t = p / 100) * 100 == p) {
      p = t;
      --k;
    }
  }
  if ((k == 2 && n > static_cast<uint64_t>(INT64_MAX) / 10000) || p >= static_cast<uint64_t>(DECINT_LIMIT))
    return false;
  r->c = (a.c < 0) != (b.c < 0) ? -static_cast<int64_t>(p) : static_cast<int64_t>(p);
  r->q = a.q - b.q - k;
  return true;
}

// The sign of a - b, exactly.
inline int decbin_cmp(const DecBin &a, const DecBin &b) {
  const int sa = (a.c > 0) - (a.c < 0), sb = (b.c > 0) - (b.c < 0);
  if (sa != sb || sa == 0) return sa > sb ? 1 : sa < sb ? -1 : 0;
  const bool a_high = a.q > b.q;
  const int32_t k = a_high ? a.q - b.q : b.q - a.q;
  // Eight or more digits apart, the higher power has the larger magnitude.
  if (k >= 8) return a_high ? sa : -sa;
  const __int128 x = static_cast<__int128>(a.c) * (a_high ? decbin_detail::kPow100[k] : 1);
  const __int128 y = static_cast<__int128>(b.c) * (a_high ? 1 : decbin_detail::kPow100[k]);
  return (x > y) - (x < y);
}

// ---- INT, ABS, SGN, DIV and MOD ------------------------------------------------
//
// Each gives the value the decimal routine gives (realfn.h: floor_value,
// idiv_value, mod_value; ABS and SGN by the sign), or answers false where
// that value may differ from the exact one or have no scaled form.

namespace decbin_detail {

// The magnitudes of a and b as integers of one scale: n = |a| / 100^s and
// m = |b| / 100^s for the lower power s of the two (*q), both below 2^63;
// false when a scaled one does not fit.
inline bool common_scale(const DecBin &a, const DecBin &b, uint64_t *n, uint64_t *m, int32_t *q) {
  uint64_t x = magnitude(a.c), y = magnitude(b.c);
  const int32_t k = a.q - b.q;
  if (k > 0) {
    if (k >= 9 || __builtin_mul_overflow(x, kPow100[k], &x)) return false;
    *q = b.q;
  } else if (k < 0) {
    if (k <= -9 || __builtin_mul_overflow(y, kPow100[-k], &y)) return false;
    *q = a.q;
  } else {
    *q = a.q;
  }
  if ((x | y) >> 63) return false;
  *n = x;
  *m = y;
  return true;
}

// The whole quotient k of |a| / |b| (b not zero) when the decimal quotient,
// rounded to its digits, lies on the same side of every integer as the
// exact one: an exact quotient below 10^12 is itself, and one that is not
// whole lies farther than 10^(D-14) from both integers around it (D the
// digit count of the integer above it), more than the rounding of a
// quotient below 10^D to fifteen digits or more moves it.  *exact: the
// quotient is whole.
inline bool whole_quotient(const DecBin &a, const DecBin &b, uint64_t *k, bool *exact) {
  uint64_t n, m;
  int32_t q;
  if (b.c == 0 || !common_scale(a, b, &n, &m, &q)) return false;
  const uint64_t w = n / m, r = n - w * m;
  if (w >= 1000000000000ULL) return false;
  *k = w;
  *exact = r == 0;
  if (r == 0) return true;
  int digits = 1;
  for (uint64_t above = w + 1; above >= 10; above /= 10) ++digits;
  static constexpr uint64_t kPow10[14] = {1ULL,           10ULL,           100ULL,           1000ULL,
                                          10000ULL,       100000ULL,       1000000ULL,       10000000ULL,
                                          100000000ULL,   1000000000ULL,   10000000000ULL,   100000000000ULL,
                                          1000000000000ULL, 10000000000000ULL};
  const uint64_t near = r < m - r ? r : m - r;
  return static_cast<unsigned __int128>(near) * kPow10[14 - digits] > m;
}

// Whether a result of power q has its decimal form for every digit count
// (as the chain requires of the values it makes).
inline bool power_in_range(int32_t q) {
  return q >= DEC_MIN_EXPONENT - 1 && q <= DEC_MAX_EXPONENT - 8;
}

}  // namespace decbin_detail

// INT(a): the largest integer not above a.
inline bool decbin_floor(const DecBin &a, DecBin *r) {
  if (a.q >= 0) {
    *r = a;
    return true;
  }
  if (a.q <= -8) {
    // |a| below 100^8 / 100^8: 0 or -1.
    *r = DecBin{a.c < 0 ? -1 : 0, 0};
    return true;
  }
  const int64_t d = static_cast<int64_t>(decbin_detail::kPow100[-a.q]);
  int64_t f = a.c / d;
  if (a.c % d != 0 && a.c < 0) --f;
  *r = DecBin{f, 0};
  return true;
}

// ABS(a).
inline DecBin decbin_abs(const DecBin &a) { return DecBin{a.c < 0 ? -a.c : a.c, a.q}; }

// SGN(a).
inline int decbin_sgn(const DecBin &a) { return (a.c > 0) - (a.c < 0); }

// a DIV b: the quotient truncated, where the decimal quotient does not
// round across an integer (b zero is left to the decimal routine).
inline bool decbin_idiv(const DecBin &a, const DecBin &b, DecBin *r) {
  uint64_t k;
  bool exact;
  if (!decbin_detail::whole_quotient(a, b, &k, &exact)) return false;
  const int64_t v = static_cast<int64_t>(k);
  *r = DecBin{(a.c < 0) != (b.c < 0) ? -v : v, 0};
  return true;
}

// INT(a / b): the quotient floored, on the same terms.
inline bool decbin_floor_div(const DecBin &a, const DecBin &b, DecBin *r) {
  uint64_t k;
  bool exact;
  if (!decbin_detail::whole_quotient(a, b, &k, &exact)) return false;
  const int64_t v = static_cast<int64_t>(k);
  *r = DecBin{(a.c < 0) != (b.c < 0) ? (exact ? -v : -v - 1) : v, 0};
  return true;
}

// a MOD b: the floored remainder, with the sign of b, where both scaled to
// the lower power stay below 10^14 (every step of the decimal routine is
// then exact) and the result has its decimal form.
inline bool decbin_mod(const DecBin &a, const DecBin &b, DecBin *r) {
  uint64_t n, m;
  int32_t q;
  if (b.c == 0 || !decbin_detail::common_scale(a, b, &n, &m, &q) || n >= 100000000000000ULL ||
      m >= 100000000000000ULL || !decbin_detail::power_in_range(q))
    return false;
  const uint64_t rest = n % m;
  if (rest == 0) {
    *r = DecBin{0, 0};
    return true;
  }
  const int64_t v = static_cast<int64_t>((a.c < 0) != (b.c < 0) ? m - rest : rest);
  *r = DecBin{b.c < 0 ? -v : v, q};
  return true;
}

// The INTEGER (32-bit) value of v when v is a whole number in that range:
// then rounding it to no decimals and converting it to an INTEGER, as an
// INTEGER store does, gives exactly this value, with no error.  False for
// a fraction (a negative power) or a value out of range.
inline bool decbin_int32(const DecBin &v, int32_t *out) {
  if (static_cast<uint32_t>(v.q) > 4) return false;
  int64_t x;
  if (__builtin_mul_overflow(v.c, static_cast<int64_t>(decbin_detail::kPow100[v.q]), &x) || x < INT32_MIN ||
      x > INT32_MAX)
    return false;
  *out = static_cast<int32_t>(x);
  return true;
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

// The same for any two decimals of the scaled form.
inline bool decbin_arith(char op, const DECNUM &a, const DECNUM &b, DECNUM *out) {
  DecBin x, y, r;
  if (!decbin_get(a, &x) || !decbin_get(b, &y)) return false;
  bool ok;
  switch (op) {
    case '+': ok = decbin_add(x, y, &r); break;
    case '-': ok = decbin_sub(x, y, &r); break;
    case '*': ok = decbin_mul(x, y, &r); break;
    default: ok = decbin_div(x, y, &r); break;
  }
  return ok && decbin_put(r, out);
}
