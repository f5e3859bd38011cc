// Multiplication and division as the library computed them before their
// faster forms, kept unchanged (with the packed-digit helpers they use) as a
// second reference beside the digit-by-digit one: the differential test
// requires the library's forms to give the same bytes and codes.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "math/src/decnum.h"

namespace prev_arith {

inline uint64_t digit_key(const DECNUM* d) {
  uint64_t w0;
  uint32_t w1;
  std::memcpy(&w0, d, 8);
  std::memcpy(&w1, reinterpret_cast<const unsigned char*>(d) + 8, 4);
  return __builtin_bswap64(w0 >> 32 | static_cast<uint64_t>(w1) << 32);
}

constexpr uint64_t kBias = 0x9C9C9C9C9C9C9C9CULL;
constexpr uint64_t kTop = 0x8080808080808080ULL;

inline uint64_t load_be(const uint8_t* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  return __builtin_bswap64(x);
}

inline void store_be(uint8_t* p, uint64_t x) {
  x = __builtin_bswap64(x);
  std::memcpy(p, &x, 8);
}

// Writes a whole value: head word and packed digits.
inline void put(DECNUM* out, int exponent, uint8_t sign, int count, uint64_t digits) {
  const uint32_t head = static_cast<uint16_t>(exponent) | uint32_t{sign} << 16 | static_cast<uint32_t>(count) << 24;
  const uint64_t le = __builtin_bswap64(digits);
  const uint64_t w0 = head | le << 32;
  const uint32_t w1 = static_cast<uint32_t>(le >> 32);
  std::memcpy(out, &w0, 8);
  std::memcpy(reinterpret_cast<unsigned char*>(out) + 8, &w1, 4);
}

// Writes non-zero packed digits r; an exponent out of range is set to the
// limit (the digits stay) and reported.
inline int put_in_range(DECNUM* out, int exponent, uint8_t sign, uint64_t r) {
  const int count = 8 - (__builtin_ctzll(r) >> 3);
  if (exponent > DEC_MAX_EXPONENT) {
    put(out, DEC_MAX_EXPONENT, sign, count, r);
    return DEC_OVERFLOW;
  }
  if (exponent < DEC_MIN_EXPONENT) {
    put(out, DEC_MIN_EXPONENT, sign, count, r);
    return DEC_UNDERFLOW;
  }
  put(out, exponent, sign, count, r);
  return DEC_OK;
}

// a + b digit by digit (bytes 0..99); *carry receives the carry out of d1.
inline uint64_t add100(uint64_t a, uint64_t b, unsigned* carry) {
  const unsigned __int128 t = static_cast<unsigned __int128>(a) + b + kBias;
  *carry = static_cast<unsigned>(t >> 64);
  uint64_t r = static_cast<uint64_t>(t);
  return r - ((r & kTop) >> 7) * 0x9C;
}

// a - b - borrow_in (borrow into the last byte); a >= b + borrow_in.
inline uint64_t sub100(uint64_t a, uint64_t b, unsigned borrow_in) {
  uint64_t r = a - b - borrow_in;
  return r - ((r & kTop) >> 7) * 0x9C;
}

// The normaliser on the packed form (see dec_normalize).
inline int finish(uint64_t r, unsigned guard, unsigned carry, int exponent, uint8_t sign, DECNUM* out) {
  if (carry) {
    guard = static_cast<unsigned>(r & 0xFF);
    r = (r >> 8) | static_cast<uint64_t>(carry) << 56;
    ++exponent;
  } else if (r == 0) {
    if (guard == 0) {
      *out = dec_zero;
      return DEC_OK;
    }
    r = static_cast<uint64_t>(guard) << 56;
    guard = 0;
    exponent -= 8;
  } else {
    const int z = __builtin_clzll(r) >> 3;
    if (z) {
      r = (r << (8 * z)) | (static_cast<uint64_t>(guard) << (8 * z - 8));
      guard = 0;
      exponent -= z;
    }
  }
  if (guard >= 50) {
    unsigned c;
    r = add100(r, 1, &c);
    if (c) {
      r = 1ULL << 56;
      ++exponent;
    }
  }
  return put_in_range(out, exponent, sign, r);
}

// Base-100 digits of v < 10^8 as 4 bytes, most significant first, in the
// low 32 bits of the result.
inline uint32_t pack4(uint32_t v) {
  const uint32_t hi = v / 10000, lo = v % 10000;
  return (hi / 100) << 24 | (hi % 100) << 16 | (lo / 100) << 8 | (lo % 100);
}

inline int decmul(const DECNUM* a, const DECNUM* b, DECNUM* result) {
  if (a->sign == DEC_NULL || b->sign == DEC_NULL) {
    *result = dec_null;
    return DEC_OK;
  }
  if (a->ndigits == 0 || b->ndigits == 0) {
    *result = dec_zero;
    return DEC_OK;
  }
  // Schoolbook product over base-100 digits, leaving out the partial
  // products a(i) * b(j) at position i + j >= 9, computed on base-10^4 limbs
  // A(I) = a(2I) * 100 + a(2I+1): limb pairs with I + J <= 3 lie wholly at
  // positions <= 8; of those with I + J = 4 only a(2I) * b(2J) (position 8)
  // counts; the rest lie wholly beyond.  With position 8 as the units,
  // T = c3 * 10^12 + c2 * 10^8 + c1 * 10^4 + c0.
  const uint64_t ax = digit_key(a), bx = digit_key(b);
  constexpr uint64_t kLanes = 0x00FF00FF00FF00FFULL;
  const uint64_t la = ((ax >> 8) & kLanes) * 100 + (ax & kLanes);
  const uint64_t lb = ((bx >> 8) & kLanes) * 100 + (bx & kLanes);
  const uint32_t A0 = static_cast<uint32_t>(la >> 48), A1 = static_cast<uint32_t>(la >> 32) & 0xFFFF,
                 A2 = static_cast<uint32_t>(la >> 16) & 0xFFFF, A3 = static_cast<uint32_t>(la) & 0xFFFF;
  const uint32_t B0 = static_cast<uint32_t>(lb >> 48), B1 = static_cast<uint32_t>(lb >> 32) & 0xFFFF,
                 B2 = static_cast<uint32_t>(lb >> 16) & 0xFFFF, B3 = static_cast<uint32_t>(lb) & 0xFFFF;
  // Every limb product is below 10^8, so the sums fit 32 bits.
  uint32_t c3 = A0 * B0;
  uint32_t c2 = A0 * B1 + A1 * B0;
  uint32_t c1 = A0 * B2 + A1 * B1 + A2 * B0;
  uint32_t c0 = A0 * B3 + A1 * B2 + A2 * B1 + A3 * B0 + uint32_t{a->digits[2]} * b->digits[6] +
                uint32_t{a->digits[4]} * b->digits[4] + uint32_t{a->digits[6]} * b->digits[2];
  c1 += c0 / 10000;
  c0 %= 10000;
  c2 += c1 / 10000;
  c1 %= 10000;
  c3 += c2 / 10000;
  c2 %= 10000;
  // c3 < 10^8 holds the top carry and positions 0..2; c2, c1, c0 two
  // positions each, the last of c0 being the guard byte.
  const uint32_t c3h = c3 / 10000, c3l = c3 % 10000;
  const unsigned carry = c3h / 100;
  const uint64_t r = uint64_t{c3h % 100} << 56 | uint64_t{c3l / 100} << 48 | uint64_t{c3l % 100} << 40 |
                     uint64_t{c2 / 100} << 32 | uint64_t{c2 % 100} << 24 | uint64_t{c1 / 100} << 16 |
                     uint64_t{c1 % 100} << 8 | uint64_t{c0 / 100};
  const unsigned guard = static_cast<unsigned>(c0 % 100);
  // The product of two mantissas 0.a * 0.b has its first byte in the top
  // carry; without one the result's exponent is one lower.
  return finish(r, guard, carry, a->exponent + b->exponent - 1, a->sign == b->sign ? DEC_POSITIVE : DEC_NEGATIVE,
                result);
}

constexpr uint64_t kPow100[10] = {1ULL,
                                  100ULL,
                                  10000ULL,
                                  1000000ULL,
                                  100000000ULL,
                                  10000000000ULL,
                                  1000000000000ULL,
                                  100000000000000ULL,
                                  10000000000000000ULL,
                                  1000000000000000000ULL};

// The 8 digit bytes as one binary integer (< 10^16).
inline uint64_t digits_value(const DECNUM* d) {
  const uint64_t x = digit_key(d);
  constexpr uint64_t kLanes = 0x00FF00FF00FF00FFULL;
  const uint64_t l = ((x >> 8) & kLanes) * 100 + (x & kLanes);  // base-10^4 limbs
  return (((l >> 48) * 10000 + ((l >> 32) & 0xFFFF)) * 10000 + ((l >> 16) & 0xFFFF)) * 10000 + (l & 0xFFFF);
}

// v < 10^16 as 8 packed base-100 digits.
inline uint64_t pack8(uint64_t v) {
  return static_cast<uint64_t>(pack4(static_cast<uint32_t>(v / 100000000))) << 32 |
         pack4(static_cast<uint32_t>(v % 100000000));
}

// n / d and n % d where the quotient fits 64 bits.
inline uint64_t div128(unsigned __int128 n, uint64_t d, uint64_t* rem) {
#if defined(__x86_64__)
  uint64_t q, r;
  __asm__("divq %4" : "=a"(q), "=d"(r) : "a"(static_cast<uint64_t>(n)), "d"(static_cast<uint64_t>(n >> 64)), "r"(d));
  *rem = r;
  return q;
#else
  *rem = static_cast<uint64_t>(n % d);
  return static_cast<uint64_t>(n / d);
#endif
}

inline int decdiv(const DECNUM* a, const DECNUM* b, DECNUM* result) {
  if (a->sign == DEC_NULL || b->sign == DEC_NULL) {
    *result = dec_null;
    return DEC_OK;
  }
  if (b->ndigits == 0) {
    *result = dec_zero;
    return DEC_DIVZERO;
  }
  if (a->ndigits == 0) {
    *result = dec_zero;
    return DEC_OK;
  }
  const uint8_t sign = a->sign == b->sign ? DEC_POSITIVE : DEC_NEGATIVE;
  int exponent = a->exponent - b->exponent + 1;
  const int nb = b->ndigits;
  const uint8_t* bd = b->digits;
  const int top = bd[0] * 100 + (nb > 1 ? bd[1] : 0);
  // num / top by a multiplication: num < 2^20 and top < 2^14, so the
  // rounded-up reciprocal with 40 fraction bits gives the exact quotient.
  const uint64_t recip = ((1ULL << 40) + static_cast<uint64_t>(top) - 1) / static_cast<uint64_t>(top);
  // prefix[m]: the divisor's first m digits as an integer.
  // Only prefixes up to nb are used (nuse never exceeds nb).
  uint64_t prefix[9];
  prefix[0] = 0;
  for (int m = 1; m <= nb; ++m) prefix[m] = prefix[m - 1] * 100 + bd[m - 1];

  // Exact steps 0..K.
  const int K = 9 - nb < 7 ? 9 - nb : 7;
  const unsigned __int128 r0 = static_cast<unsigned __int128>(digits_value(a)) * 10000;
  uint64_t rest;
  const uint64_t qk = div128(r0, prefix[nb] * kPow100[10 - K - nb], &rest);
  uint64_t qdigits = pack8(qk * kPow100[7 - K]);  // q0..qK from the top byte
  // The remaining steps on S = R * 100^(k - 2), which puts the remainder
  // digits at positions k - 1, k, k + 1 at S / 100^6 and makes the weight of
  // the last divisor digit used 100^(8 - nuse) whatever k is; S < 2 * 100^9.
  int64_t S = static_cast<int64_t>(rest * kPow100[K - 1]);
  unsigned q8 = 0;
  for (int k = K + 1; k <= 8; ++k) {
    // x holds the remainder digits at positions k - 2 (above 99 only when
    // S >= 10^18), k - 1, k and k + 1.
    const uint32_t x = static_cast<uint32_t>(static_cast<uint64_t>(S) / 1000000000000ULL);
    const uint32_t x100 = x / 100;
    const uint32_t top = x100 % 10000;  // r_prev * 100 + r_k
    const bool wide = top >= 100;       // r_prev != 0
    const int L = wide ? k - 1 : k;
    const int num = static_cast<int>(wide ? (top + 1) * 100 : (k < 8 ? x - x100 / 100 * 10000 : top * 100) + 1);
    int est = static_cast<int>((static_cast<uint64_t>(num) * recip) >> 40);
    if (est > 99) est = 99;
    if (est != 0) {
      int nuse = 9 - L;
      uint64_t borrow = 0;
      if (nuse < nb) {
        borrow = static_cast<uint64_t>(bd[nuse] * est / 100);
      } else {
        nuse = nb;
      }
      const int64_t step = static_cast<int64_t>(prefix[nuse] * kPow100[8 - nuse]);
      S -= static_cast<int64_t>(static_cast<uint64_t>(est) * prefix[nuse] + borrow) * static_cast<int64_t>(kPow100[8 - nuse]);
      // Add the divisor back while the remainder is negative (the first
      // time without a branch).
      const int negative = S < 0;
      est -= negative;
      S += negative ? step : 0;
      while (S < 0) {
        --est;
        S += step;
      }
    }
    if (k < 8) {
      qdigits |= static_cast<uint64_t>(est) << (56 - 8 * k);
      S *= 100;
    } else {
      q8 = static_cast<unsigned>(est);
    }
  }
  // After step 8, S = R * 100^6: the remainder digit at position 8.
  const int rem8 = static_cast<int>(static_cast<uint64_t>(S) / 100000000000000ULL % 100);
  uint64_t r;
  unsigned guard;
  if ((qdigits >> 56) == 0) {
    // q0 = 0: the digits are q1..q8 and the guard is estimated from the
    // remainder digit at position 8 and the divisor's first digit.
    exponent -= 1;
    r = qdigits << 8 | q8;
    const int g = rem8 * 100 / bd[0];
    guard = static_cast<unsigned>(g > 99 ? 99 : g);
  } else {
    r = qdigits;
    guard = q8;
  }
  return finish(r, guard, 0, exponent, sign, result);
}

// pack8 as the library computes it by then (halves of 8 decimal digits,
// quarters of 4, then the digit pairs of two quarters at once), which
// damaged operands show apart from the form above: their values pass 10^16.
inline uint64_t pairs100(uint64_t x) {
  const uint64_t t = ((x * 10486) >> 20) & 0x0000007F0000007FULL;
  return t << 8 | (x - t * 100);
}
inline uint64_t pack8_quarters(uint64_t v) {
  const uint64_t hi = v / 100000000, lo = v - hi * 100000000;
  const uint64_t h1 = (hi * 109951163) >> 40, l1 = (lo * 109951163) >> 40;
  const uint64_t ph = pairs100(h1 << 32 | (hi - h1 * 10000));
  const uint64_t pl = pairs100(l1 << 32 | (lo - l1 * 10000));
  return (((ph >> 16) | ph) & 0xFFFFFFFFULL) << 32 | (((pl >> 16) | pl) & 0xFFFFFFFFULL);
}

// The product with the short forms it gained later (operands of at most 4
// digit bytes each, or one operand of a single byte) ahead of the limb
// schoolbook above, as the library computed it before the binary product of
// 8-digit halves; like it, it reads all 8 digit bytes whatever the count
// says, so values with damaged digit bytes give what they always did.
inline int decmul_short_forms(const DECNUM* a, const DECNUM* b, DECNUM* result) {
  if (a->sign == DEC_NULL || b->sign == DEC_NULL || a->ndigits == 0 || b->ndigits == 0) {
    return prev_arith::decmul(a, b, result);
  }
  const uint64_t ax = digit_key(a), bx = digit_key(b);
  const int exponent = a->exponent + b->exponent - 1;
  const uint8_t sign = a->sign == b->sign ? DEC_POSITIVE : DEC_NEGATIVE;
  if ((((ax | bx) & 0xFFFFFFFFULL) == 0 || (ax << 8) == 0 || (bx << 8) == 0) && (ax >> 56) != 0 && (bx >> 56) != 0) {
    if (((ax | bx) & 0xFFFFFFFFULL) == 0) {
      constexpr uint64_t kPairs = 0x00FF00FFULL;
      const uint64_t la4 = ((ax >> 40) & kPairs) * 100 + ((ax >> 32) & kPairs);
      const uint64_t lb4 = ((bx >> 40) & kPairs) * 100 + ((bx >> 32) & kPairs);
      const uint64_t p = ((la4 >> 16) * 10000 + (la4 & 0xFFFF)) * ((lb4 >> 16) * 10000 + (lb4 & 0xFFFF));
      const uint64_t r = pack8_quarters(p);
      return (r >> 56) != 0 ? put_in_range(result, exponent + 1, sign, r) : put_in_range(result, exponent, sign, r << 8);
    }
    const bool b_short = (bx << 8) == 0;
    DECNUM other = b_short ? *a : *b;
    const uint64_t p = digits_value(&other) * ((b_short ? bx : ax) >> 56);
    if (p >= 10000000000000000ULL) {
      uint64_t m = p / 100;
      m += p - m * 100 >= 50;
      if (m == 10000000000000000ULL) return put_in_range(result, exponent + 2, sign, 1ULL << 56);
      return put_in_range(result, exponent + 1, sign, pack8_quarters(m));
    }
    return put_in_range(result, exponent, sign, pack8_quarters(p));
  }
  return prev_arith::decmul(a, b, result);
}

// The division unrolled for each divisor length, with one 128/64 division
// for the exact steps and the guard estimate by a reciprocal, as it was
// before a one-digit divisor divided by a multiplication: a second
// reference for the division, on the same helpers as above.
namespace unrolled {

inline uint64_t key_value(uint64_t x) {
  constexpr uint64_t kLanes = 0x00FF00FF00FF00FFULL;
  const uint64_t l = ((x >> 8) & kLanes) * 100 + (x & kLanes);  // base-10^4 limbs
  return (((l >> 48) * 10000 + ((l >> 32) & 0xFFFF)) * 10000 + ((l >> 16) & 0xFFFF)) * 10000 + (l & 0xFFFF);
}

// kInv100[d] = ceil(2^32 / d): x * kInv100[d] >> 32 is x / d for x * d < 2^32.
constexpr auto kInv100 = [] {
  struct {
    uint64_t v[100];
  } t{};
  for (uint64_t d = 1; d < 100; ++d) t.v[d] = ((1ULL << 32) + d - 1) / d;
  return t;
}();

inline unsigned div_digit(unsigned x, unsigned d) { return static_cast<unsigned>((x * kInv100.v[d]) >> 32); }

// Selects a when c is set, else b, without a branch (a conditional move on
// x86-64, which the compiler would often turn into a jump).
inline uint64_t pick(bool c, uint64_t a, uint64_t b) {
  return __builtin_expect_with_probability(c, 1, 0.5) ? a : b;
}

inline uint64_t pairs100(uint64_t x) {
  const uint64_t t = ((x * 10486) >> 20) & 0x0000007F0000007FULL;
  return t << 8 | (x - t * 100);
}

inline uint64_t pack8(uint64_t v) {
  const uint64_t hi = v / 100000000, lo = v - hi * 100000000;
  const uint64_t h1 = (hi * 109951163) >> 40, l1 = (lo * 109951163) >> 40;
  const uint64_t ph = pairs100(h1 << 32 | (hi - h1 * 10000));
  const uint64_t pl = pairs100(l1 << 32 | (lo - l1 * 10000));
  return (((ph >> 16) | ph) & 0xFFFFFFFFULL) << 32 | (((pl >> 16) | pl) & 0xFFFFFFFFULL);
}

inline int finish_value(uint64_t m, int exponent, uint8_t sign, DECNUM* out) {
  if (m == 10000000000000000ULL) {
    m = 100000000000000ULL;
    ++exponent;
  }
  return put_in_range(out, exponent, sign, pack8(m));
}

inline int finish_digits(uint64_t r, unsigned guard, int exponent, uint8_t sign, DECNUM* out) {
  if ((r >> 56) == 0) return finish(r, guard, 0, exponent, sign, out);  // an operand not normalised
  unsigned c;
  r = add100(r, guard >= 50, &c);
  if (c) {
    r = 1ULL << 56;
    ++exponent;
  }
  return put_in_range(out, exponent, sign, r);
}

inline int finish_quotient(uint64_t r, unsigned q8, unsigned g, int exponent, uint8_t sign, DECNUM* out) {
  const bool q0 = (r >> 56) != 0;
  return finish_digits(pick(q0, r, r << 8 | q8), static_cast<unsigned>(pick(q0, q8, g)), exponent - !q0, sign, out);
}

template <int NB>
inline int div_digits(uint64_t av, uint64_t bx, int exponent, uint8_t sign, DECNUM* result) {
  constexpr int K = 9 - NB;  // the last exact step
  const unsigned bd0 = static_cast<unsigned>(bx >> 56);
  const unsigned top = bd0 * 100 + static_cast<unsigned>((bx >> 48) & 0xFF);
  // num / top by a multiplication: num < 2^20 and top < 2^14, so the
  // rounded-up reciprocal with 40 fraction bits gives the exact quotient.
  const uint64_t recip = ((1ULL << 40) + top - 1) / top, recip100 = recip * 100;
  // Exact steps 0..K: a * 100^(9 - nb) / b (both scaled by 100^(7 - nb)
  // from the remainder's units) has K + 1 digits.  The quotient digits are
  // gathered as one binary integer q.
  const uint64_t bv = key_value(bx);
  uint64_t rest;
  const uint64_t qk = div128(static_cast<unsigned __int128>(av) * kPow100[9 - NB], bv, &rest);
  uint64_t qdigits = pack8(qk * kPow100[NB - 2]);  // q0..qK from the top byte
  // Nothing left over: every later estimate is 0 (1 / top), and so are
  // the digits and the remainder digit at position 8.
  if (rest == 0) return finish_quotient(qdigits, 0, 0, exponent, sign, result);
  unsigned q8 = 0;
  // prefix[m]: the divisor's first m digits as an integer (zeros past its
  // length), for the m = 9 - k (narrow) or 10 - k (wide: the remainder
  // digit at k - 1 is not 0) digits step k subtracts; prefix[m + 1] % 100 is
  // the first digit cut off, whose product with the estimate gives the
  // borrow.
  uint64_t prefix[NB + 2];
  prefix[1] = bd0;
  for (int m = 2; m <= NB; ++m) prefix[m] = prefix[m - 1] * 100 + ((bx >> (64 - 8 * m)) & 0xFF);
  prefix[NB + 1] = prefix[NB] * 100;
  // The steps on S = R * 100^(k - 2), which puts the remainder digits at
  // positions k - 1, k, k + 1 at S / 100^6 and makes the weight of the last
  // divisor digit used 100^(8 - m) whatever k is; S < 2 * 100^9.  Each step
  // but the last leaves S at the next step's scale (times 100): 100 * S may
  // pass 2^63 before the subtraction, where unsigned arithmetic still gives
  // the exact difference, which fits.
  int64_t S = static_cast<int64_t>(rest * 100);
  const auto step = [&]<int k>() {
    constexpr bool last = k == 8;
    // Weights of the last digit used, narrow and wide, at the scale the
    // step leaves S in.
    constexpr uint64_t wn = kPow100[last ? 7 : k], ww = kPow100[last ? 6 : k - 1];
    const uint64_t pn = prefix[9 - k], pw = prefix[10 - k];
    const uint64_t stepn = pn * wn, stepw = pw * ww;
    const uint64_t cutn = (pw - pn * 100) * 5243, cutw = (prefix[11 - k] - pw * 100) * 5243;
    // Position k - 2 is not looked at (S >= 10^18 only when it is not 0,
    // which is rare).
    const uint64_t u = static_cast<uint64_t>(S);
    const uint64_t s1 = __builtin_expect(u >= kPow100[9], 0) ? u - kPow100[9] : u;
    const bool wide = s1 >= kPow100[8];
    // Remainder digits k - 1 .. k + 1 and k - 1 .. k; the wide estimate
    // is (t14 + 1) * 100 / top.
    const uint64_t t12 = s1 / kPow100[6], t14 = s1 / kPow100[7];
    const uint64_t estw = ((t14 + 1) * recip100) >> 40;
    const uint64_t estn = ((last ? t14 * 100 + 1 : t12 + 1) * recip) >> 40;
    uint64_t est = pick(wide, estw, estn);
    est = pick(est > 99, 99, est);
    // est * cut / 100 as (est * cut * 5243) >> 19, exact below 43699.
    const uint64_t borrow = (est * pick(wide, cutw, cutn)) >> 19;
    const uint64_t stepv = pick(wide, stepw, stepn);
    int64_t t = static_cast<int64_t>((last ? u : u * 100) - est * stepv - borrow * pick(wide, ww, wn));
    // Add the divisor back while the remainder is negative (the first
    // time without a branch).
    const bool negative = t < 0;
    est -= negative;
    t += static_cast<int64_t>(pick(negative, stepv, 0));
    while (t < 0) {
      --est;
      t += static_cast<int64_t>(stepv);
    }
    if constexpr (last) {
      q8 = static_cast<unsigned>(est);
    } else {
      qdigits |= est << (56 - 8 * k);
    }
    S = t;
  };
  [&]<int... I>(std::integer_sequence<int, I...>) {
    (step.template operator()<K + 1 + I>(), ...);
  }(std::make_integer_sequence<int, 8 - K>{});
  // After step 8, S = R * 100^6: the remainder digit at position 8 gives
  // the guard estimate with the divisor's first digit.
  const unsigned rem8 = static_cast<unsigned>(static_cast<uint64_t>(S) / kPow100[7] % 100);
  return finish_quotient(qdigits, q8, div_digit(rem8 * 100, bd0), exponent, sign, result);
}

inline int decdiv(const DECNUM* a, const DECNUM* b, DECNUM* result) {
  if (a->sign == DEC_NULL || b->sign == DEC_NULL) {
    *result = dec_null;
    return DEC_OK;
  }
  if (b->ndigits == 0) {
    *result = dec_zero;
    return DEC_DIVZERO;
  }
  if (a->ndigits == 0) {
    *result = dec_zero;
    return DEC_OK;
  }
  const uint8_t sign = a->sign == b->sign ? DEC_POSITIVE : DEC_NEGATIVE;
  int exponent = a->exponent - b->exponent + 1;
  int nb = b->ndigits < 8 ? b->ndigits : 8;
  // The divisor's digits past its count are taken as zeros.
  uint64_t bx = digit_key(b) & (~0ULL << (64 - 8 * nb));
  if ((bx >> 56) == 0) {
    // A divisor that is not normalised: its leading zero bytes shifted out.
    if (bx == 0) {
      *result = dec_zero;
      return DEC_DIVZERO;
    }
    const int z = __builtin_clzll(bx) >> 3;
    bx <<= 8 * z;
    exponent += z;
    nb -= z;
  }
  const uint64_t av = key_value(digit_key(a));
  switch (nb) {
    case 1: {
      // q0..q8 = a * 100 / d1; the remainder digit at position 8 over d1
      // is the guard estimate.
      const unsigned bd0 = static_cast<unsigned>(bx >> 56);
      const uint64_t n = av * 100;
      const uint64_t q = n / bd0;
      const unsigned g = div_digit(static_cast<unsigned>(n - q * bd0) * 100, bd0);
      if (q >= 10000000000000000ULL) {
        const uint64_t q100 = q / 100;
        return finish_value(q100 + (q - q100 * 100 >= 50), exponent, sign, result);
      }
      return finish_digits(pack8(q), g, exponent - 1, sign, result);
    }
    default: {
      using Divide = int (*)(uint64_t, uint64_t, int, uint8_t, DECNUM*);
      static constexpr Divide kByLength[9] = {nullptr,         nullptr,         div_digits<2>,
                                              div_digits<3>,   div_digits<4>,   div_digits<5>,
                                              div_digits<6>,   div_digits<7>,   div_digits<8>};
      return kByLength[nb](av, bx, exponent, sign, result);
    }
  }
}

}  // namespace unrolled

}  // namespace prev_arith
