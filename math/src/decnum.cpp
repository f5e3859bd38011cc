// Decimal library: see decnum.h.
#include "math/src/decnum.h"
#include "math/src/decint.h"
#include "math/src/bits.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

// SSE2 where the compiler offers it (every x86-64); a portable form of the
// same operations elsewhere, or when ZAND_NO_SIMD asks for it (the tests
// build the portable form once too).
#if defined(__SSE2__) && !defined(ZAND_NO_SIMD)
#define ZAND_DECNUM_SSE2 1
#include <emmintrin.h>
#endif

const DECNUM dec_zero = {0, DEC_POSITIVE, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const DECNUM dec_one = {1, DEC_POSITIVE, 1, {1, 0, 0, 0, 0, 0, 0, 0}};
const DECNUM dec_largest = {63, DEC_POSITIVE, 7, {99, 99, 99, 99, 99, 99, 99, 0}};
const DECNUM dec_null = {0, DEC_NULL, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const DECNUM dec_int_min = {5, DEC_NEGATIVE, 5, {21, 47, 48, 36, 48, 0, 0, 0}};
const DECNUM dec_int_max = {5, DEC_POSITIVE, 5, {21, 47, 48, 36, 47, 0, 0, 0}};

namespace {

// A DECNUM is read and written as an 8-byte word at offset 0 and a 4-byte
// word at offset 8, the way a structure copy moves it, so that a value just
// written is read back from the store buffer without a stall.

// The 8 digit bytes as one big-endian number (d1 in the top byte):
// comparing two of them compares the digit strings.
inline uint64_t digit_key(const DECNUM* d) {
  uint64_t w0;
  uint32_t w1;
  std::memcpy(&w0, d, 8);
  std::memcpy(&w1, reinterpret_cast<const unsigned char*>(d) + 8, 4);
  return __builtin_bswap64(w0 >> 32 | static_cast<uint64_t>(w1) << 32);
}

inline int floor_half(int x) { return x >= 0 ? x / 2 : -((1 - x) / 2); }

// Decimal point position of a value: 2 * exponent, less 1 when d1 < 10.
inline int point_of(const DECNUM* d) {
  if (d->ndigits == 0) return 2 * d->exponent;
  return 2 * d->exponent - (d->digits[0] < 10 ? 1 : 0);
}

// Number of decimal digits of a value (the leading zero of d1 < 10 excluded).
inline int decimal_digits(const DECNUM* d) {
  if (d->ndigits == 0) return 0;
  return 2 * d->ndigits - (d->digits[0] < 10 ? 1 : 0);
}

// Count of significant bytes among the first n: the last non-zero one.
inline int last_nonzero(const uint8_t* g, int n) {
  while (n > 0 && g[n - 1] == 0) --n;
  return n;
}

inline void set_canonical_zero(DECNUM* d) { *d = dec_zero; }

}  // namespace

// ---- packed digits ------------------------------------------------------------
//
// The hot paths work on the 8 digit bytes as one big-endian 64-bit word (d1
// in the top byte), plus the guard byte and a carry digit apart.  Base-100
// carries and borrows ride on the machine's binary ones: adding 156 (0x9C)
// to every byte makes a byte sum of 100 or more carry out of its byte; the
// bytes that did not carry are then the ones with the top bit set, and get
// the 156 taken off again.  A subtraction that wraps a byte likewise leaves
// the top bit set (156..255) and is corrected by taking off 156.

namespace {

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

// Writes a whole value of count digit bytes le in memory order (d1 in the
// low byte).
inline void put_le(DECNUM* out, int exponent, uint8_t sign, uint32_t count, uint64_t le) {
  dec_store_words(out, dec_head(exponent, sign, count) | le << 32, static_cast<uint32_t>(le >> 32));
}

// Writes a whole value: head word and packed digits (d1 in the top byte).
inline void put(DECNUM* out, int exponent, uint8_t sign, int count, uint64_t digits) {
  put_le(out, exponent, sign, static_cast<uint32_t>(count), __builtin_bswap64(digits));
}

// Writes non-zero packed digits r; an exponent out of range is set to the
// limit (the digits stay) and reported.
[[gnu::always_inline]] inline int put_in_range(DECNUM* out, int exponent, uint8_t sign, uint64_t r) {
  const int count = 8 - (__builtin_ctzll(r) >> 3);
  if (__builtin_expect(static_cast<unsigned>(exponent - DEC_MIN_EXPONENT) <= DEC_MAX_EXPONENT - DEC_MIN_EXPONENT, 1)) {
    put(out, exponent, sign, count, r);
    return DEC_OK;
  }
  const bool over = exponent > DEC_MAX_EXPONENT;
  put(out, over ? DEC_MAX_EXPONENT : DEC_MIN_EXPONENT, sign, count, r);
  return over ? DEC_OVERFLOW : DEC_UNDERFLOW;
}

// a + b digit by digit (bytes 0..99); *carry receives the carry out of d1.
inline uint64_t add100(uint64_t a, uint64_t b, unsigned* carry) {
  if (__builtin_constant_p(b) && b <= ~kBias) {
    // (A constant b, a rounding's one: b + kBias fits, one addition.)
    uint64_t r;
    *carry = __builtin_add_overflow(a, b + kBias, &r);
    return r - ((r & kTop) >> 7) * 0x9C;
  }
  // The carry out of a + b + kBias, in two additions.
  uint64_t s, r;
  const unsigned c1 = __builtin_add_overflow(a, b, &s);
  *carry = c1 + __builtin_add_overflow(s, kBias, &r);
  return r - ((r & kTop) >> 7) * 0x9C;
}

// a - b - borrow_in (borrow into the last byte); a >= b + borrow_in.
inline uint64_t sub100(uint64_t a, uint64_t b, unsigned borrow_in) {
  uint64_t r = a - b - borrow_in;
  return r - ((r & kTop) >> 7) * 0x9C;
}

// The normaliser on the packed form (see dec_normalize); kRound14: the
// value then rounded by dec_round_14 when it is in range.
template <bool kRound14 = false>
[[gnu::always_inline]] inline int finish(uint64_t r, unsigned guard, unsigned carry, int exponent, uint8_t sign,
                                         DECNUM* out) {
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
  } else if ((r >> 56) == 0) {
    const int z = leading_zeros64(r) >> 3;
    r = (r << (8 * z)) | (static_cast<uint64_t>(guard) << (8 * z - 8));
    guard = 0;
    exponent -= z;
  }
  if (guard >= 50) {
    unsigned c;
    r = add100(r, 1, &c);
    if (c) {
      r = 1ULL << 56;
      ++exponent;
    }
  }
  if (kRound14 && (r & 0xFF) != 0 &&
      static_cast<unsigned>(exponent - DEC_MIN_EXPONENT) <= DEC_MAX_EXPONENT - DEC_MIN_EXPONENT) {
    // Eight digit bytes (fewer keep 14 digits or less): rounded before
    // they are written; past the largest exponent, unrounded, as
    // dec_round_14 leaves them.
    if ((r >> 56) == 0) {  // from operands not normalised: the two steps
      put(out, exponent, sign, 8, r);
      return dec_round_14(out);
    }
    uint64_t x = r;
    int e = exponent;
    if (!dec_round_14_packed(&x, &e)) {
      put(out, exponent, sign, 8, r);
      return DEC_OVERFLOW;
    }
    put(out, e, sign, 8 - (__builtin_ctzll(x) >> 3), x);
    return DEC_OK;
  }
  return put_in_range(out, exponent, sign, r);
}

// a + b where b's sign is taken as bsign (decsub passes it flipped);
// kRound14: the sum then rounded by dec_round_14 when it is in range.
template <bool kRound14>
inline int add_signed(const DECNUM* a, const DECNUM* b, uint8_t bsign, DECNUM* result) {
  if (a->sign == DEC_NULL || b->sign == DEC_NULL) {
    *result = dec_null;
    return DEC_OK;
  }
  if (a->ndigits == 0) {
    if (b->ndigits) {
      put(result, b->exponent, bsign, b->ndigits, digit_key(b));
    } else {
      *result = *b;
    }
    return kRound14 ? dec_round_14(result) : DEC_OK;
  }
  if (b->ndigits == 0) {
    *result = *a;
    return kRound14 ? dec_round_14(result) : DEC_OK;
  }
  const uint64_t ax = digit_key(a), bx = digit_key(b);
  const int ea = a->exponent, eb = b->exponent;
  const uint8_t as = a->sign;
  // L is the operand of larger magnitude, S the other.
  const bool swap = ea < eb || (ea == eb && ax < bx);
  const uint64_t lx = swap ? bx : ax, sx = swap ? ax : bx;
  const int el = swap ? eb : ea;
  const uint8_t ls = swap ? bsign : as, ss = swap ? as : bsign;
  const int k = el - (swap ? ea : eb);
  if (k >= 9) {
    put(result, el, ls, swap ? b->ndigits : a->ndigits, lx);
    return kRound14 ? dec_round_14(result) : DEC_OK;
  }
  // S at an offset of k bytes: its byte 8 - k is the guard byte, the bytes
  // after it are not used.
  const uint64_t sm = k == 0 ? sx : (k < 8 ? sx >> (8 * k) : 0);
  const unsigned g = k == 0 ? 0 : static_cast<unsigned>(sx >> (8 * k - 8)) & 0xFF;
  if (ls == ss) {
    unsigned c;
    const uint64_t r = add100(lx, sm, &c);
    return finish<kRound14>(r, g, c, el, ls, result);
  }
  const unsigned borrow = g != 0;
  return finish<kRound14>(sub100(lx, sm, borrow), borrow ? 100 - g : 0, 0, el, ls, result);
}

// 16 decimal digit characters to 8 packed base-100 digits.
inline uint64_t pack_pairs(const char* c) {
  uint64_t x, y;
  std::memcpy(&x, c, 8);
  std::memcpy(&y, c + 8, 8);
  x -= 0x3030303030303030ULL;
  y -= 0x3030303030303030ULL;
  constexpr uint64_t kLow = 0x00FF00FF00FF00FFULL;
  // 16-bit lanes: tens digit * 10 + units digit, first pair in lane 0.
  x = (x & kLow) * 10 + ((x >> 8) & kLow);
  y = (y & kLow) * 10 + ((y >> 8) & kLow);
  // Lanes to bytes.
  x = (x | (x >> 8)) & 0x0000FFFF0000FFFFULL;
  x = (x | (x >> 16)) & 0xFFFFFFFFULL;
  y = (y | (y >> 8)) & 0x0000FFFF0000FFFFULL;
  y = (y | (y >> 16)) & 0xFFFFFFFFULL;
  return __builtin_bswap64(x | y << 32);
}

}  // namespace

void dec_from_work(const DECWORK* w, DECNUM* d) {
  d->exponent = static_cast<int16_t>(w->exponent);
  d->sign = w->sign;
  d->ndigits = w->ndigits;
  std::memcpy(d->digits, w->digits, 8);
}

int dec_normalize(DECWORK* w, int carry) {
  DECNUM t;
  const int rc = finish(load_be(w->digits), w->digits[8], carry > 0 ? static_cast<unsigned>(carry) : 0, w->exponent,
                        w->sign, &t);
  w->exponent = t.exponent;
  w->sign = t.sign;
  w->ndigits = t.ndigits;
  std::memcpy(w->digits, t.digits, 8);
  w->digits[8] = 0;
  return rc;
}

int deccmp(const DECNUM* a, const DECNUM* b) { return dec_compare(a, b); }

int dec_negate(DECNUM* d) {
  if (d->sign != DEC_NULL && d->ndigits != 0) d->sign = d->sign == DEC_POSITIVE ? DEC_NEGATIVE : DEC_POSITIVE;
  return DEC_OK;
}

namespace {
// The sign of -b (a null stays null).
inline uint8_t flipped_sign(const DECNUM* b) {
  return b->sign == DEC_POSITIVE ? DEC_NEGATIVE : (b->sign == DEC_NEGATIVE ? DEC_POSITIVE : b->sign);
}
}  // namespace

int decadd(const DECNUM* a, const DECNUM* b, DECNUM* result) { return add_signed<false>(a, b, b->sign, result); }

int decsub(const DECNUM* a, const DECNUM* b, DECNUM* result) { return add_signed<false>(a, b, flipped_sign(b), result); }

int decadd_round_14(const DECNUM* a, const DECNUM* b, DECNUM* result) {
  return add_signed<true>(a, b, b->sign, result);
}

int decsub_round_14(const DECNUM* a, const DECNUM* b, DECNUM* result) {
  return add_signed<true>(a, b, flipped_sign(b), result);
}

namespace {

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

// Packed digits (d1 in the top byte) as one binary integer (< 10^16).
inline uint64_t key_value(uint64_t x) {
  constexpr uint64_t kLanes = 0x00FF00FF00FF00FFULL;
  const uint64_t l = ((x >> 8) & kLanes) * 100 + (x & kLanes);  // base-10^4 limbs
  return (((l >> 48) * 10000 + ((l >> 32) & 0xFFFF)) * 10000 + ((l >> 16) & 0xFFFF)) * 10000 + (l & 0xFFFF);
}

// The 8 digit bytes as one binary integer.
inline uint64_t digits_value(const DECNUM* d) { return key_value(digit_key(d)); }

// kInv100[d] = ceil(2^32 / d): x * kInv100[d] >> 32 is x / d for x * d < 2^32.
// (Every byte value has its entry: a divisor's first byte from damaged
// memory may be above 99.)
constexpr auto kInv100 = [] {
  struct {
    uint64_t v[256];
  } t{};
  for (uint64_t d = 1; d < 256; ++d) t.v[d] = ((1ULL << 32) + d - 1) / d;
  return t;
}();

// x / d for a digit d (1..99) and x < 10^4.
inline unsigned div_digit(unsigned x, unsigned d) { return static_cast<unsigned>((x * kInv100.v[d]) >> 32); }

// Selects a when c is set, else b, without a branch (a conditional move on
// x86-64, which the compiler would often turn into a jump).
inline uint64_t pick(bool c, uint64_t a, uint64_t b) {
  return __builtin_expect_with_probability(c, 1, 0.5) ? a : b;
}

// Two numbers below 10^4 in the 32-bit halves of x as two base-100 digit
// bytes each: the digit pair of a half in its low 16 bits, most significant
// first.  x * 10486 >> 20 is x / 100 for x < 10^4 and stays in its half.
inline uint64_t pairs100(uint64_t x) {
  const uint64_t t = ((x * 10486) >> 20) & 0x0000007F0000007FULL;
  return t << 8 | (x - t * 100);
}

// v < 10^16 as 8 packed base-100 digits: halves of 8 decimal digits, then
// quarters of 4 (x * 109951163 >> 40 is x / 10^4 for x < 10^8), then the
// digit pairs of two quarters at once.
inline uint64_t pack8(uint64_t v) {
  const uint64_t hi = v / 100000000, lo = v - hi * 100000000;
  const uint64_t h1 = (hi * 109951163) >> 40, l1 = (lo * 109951163) >> 40;
  const uint64_t ph = pairs100(h1 << 32 | (hi - h1 * 10000));
  const uint64_t pl = pairs100(l1 << 32 | (lo - l1 * 10000));
  return (((ph >> 16) | ph) & 0xFFFFFFFFULL) << 32 | (((pl >> 16) | pl) & 0xFFFFFFFFULL);
}

// pack8 (v < 10^16) with the digit bytes in memory order (d1 in the low
// byte), with SSE2 as decint.h splits it; pack8_le of hi * 10^8 + lo (hi,
// lo < 10^8).
inline uint64_t pack8_le_halves(uint64_t hi, uint64_t lo) {
#ifdef ZAND_DECNUM_SSE2
  return decbin_detail::halves_to_bytes_le(hi, lo);
#else
  return __builtin_bswap64(pack8(hi * 100000000 + lo));
#endif
}

inline uint64_t pack8_le(uint64_t v) {
  const uint64_t hi = v / 100000000;
  return pack8_le_halves(hi, v - hi * 100000000);
}

// Writes a value of non-zero digits le (memory order, pack8_le) at an
// exponent already in range.
inline void put_le(DECNUM* out, int exponent, uint8_t sign, uint64_t le) {
  // The zero bytes at the top counted from the bottom of the reversed
  // word: a trailing-zero count, which takes fewer cycles than a leading one
  // where the CPU has only the older scan instructions.
  put_le(out, exponent, sign, 8 - (__builtin_ctzll(__builtin_bswap64(le)) >> 3), le);
}

// n / d and n % d where the quotient fits 64 bits.
// (The portable build takes the compiler's form, as other CPUs do.)
inline uint64_t div128(unsigned __int128 n, uint64_t d, uint64_t* rem) {
#if defined(__x86_64__) && !defined(ZAND_NO_SIMD)
  uint64_t q, r;
  __asm__("divq %4" : "=a"(q), "=d"(r) : "a"(static_cast<uint64_t>(n)), "d"(static_cast<uint64_t>(n >> 64)), "r"(d));
  *rem = r;
  return q;
#else
  *rem = static_cast<uint64_t>(n % d);
  return static_cast<uint64_t>(n / d);
#endif
}


// Writes the non-zero digit value m (< 10^16, or exactly 10^16 after a
// rounding carry out of the first byte, which becomes 1 0 ... 0 one
// exponent higher) with the range checks of put_in_range.
inline int finish_value(uint64_t m, int exponent, uint8_t sign, DECNUM* out) {
  if (m == 10000000000000000ULL) {
    m = 100000000000000ULL;
    ++exponent;
  }
  // (A larger m, from a damaged dividend, keeps the bytes pack8 makes of it.)
  if (__builtin_expect(m < 10000000000000000ULL && static_cast<unsigned>(exponent - DEC_MIN_EXPONENT) <=
                                                       static_cast<unsigned>(DEC_MAX_EXPONENT - DEC_MIN_EXPONENT),
                       1)) {
    put_le(out, exponent, sign, pack8_le(m));
    return DEC_OK;
  }
  return put_in_range(out, exponent, sign, pack8(m));
}

// finish() for digits r whose first byte is not 0, without a carry, and a
// guard below 100: the rounding is taken without a branch on the guard.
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

}  // namespace

namespace {

// The base-100 limb schoolbook product the library has long used, kept for
// operands whose digit bytes are not those of a normalised value (a byte
// above 99, a first byte of 0), so that even such values give the bytes
// they always did.  It leaves out the partial products a(i) * b(j) at
// position i + j >= 9, computed on base-10^4 limbs A(I) = a(2I) * 100 +
// a(2I+1): limb pairs with I + J <= 3 lie wholly at positions <= 8; of those
// with I + J = 4 only a(2I) * b(2J) (position 8) counts; the rest lie wholly
// beyond.  With position 8 as the units, T = c3 * 10^12 + c2 * 10^8 + c1 *
// 10^4 + c0.
__attribute__((noinline, cold)) int mul_limbs(const DECNUM* a, const DECNUM* b, DECNUM* result) {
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

// The 8 digit bytes in memory order (d1 in the low byte), read as
// digit_key reads them.
inline uint64_t digit_word(const DECNUM* d) {
  uint64_t w0;
  uint32_t w1;
  std::memcpy(&w0, d, 8);
  std::memcpy(&w1, reinterpret_cast<const unsigned char*>(d) + 8, 4);
  return w0 >> 32 | static_cast<uint64_t>(w1) << 32;
}

// Whether every digit byte of x (memory order) is 0..99 and the first is
// not 0: adding 28 to the low 7 bits of a byte sets its top bit from 100 on,
// and taking 1 off the first byte (29 added instead) turns a 0 into 255.
inline bool normalised_digits(uint64_t x) {
  const uint64_t t = x - 1;
  return ((((t & 0x7F7F7F7F7F7F7F7FULL) + 0x1C1C1C1C1C1C1C1DULL) | t) & kTop) == 0;
}

// c ? a : b by a conditional move: the compiler turns the selects of the
// product's carry, which no branch predicts, into jumps.
inline uint64_t select(bool c, uint64_t a, uint64_t b) {
#if defined(__x86_64__)
  __asm__("test %1, %1\n\tcmovne %2, %0" : "+r"(b) : "r"(c), "r"(a) : "cc");
  return b;
#else
  return c ? a : b;
#endif
}

// put_in_range() for the digit bytes le (memory order, first byte not 0)
// of a product; put_product for its digit value m (< 10^16).
inline int put_product_le(uint64_t le, int exponent, uint8_t sign, DECNUM* out) {
  const int count = ((leading_zeros64(le) ^ 63) + 8) >> 3;
  int rc = DEC_OK;
  if (__builtin_expect(static_cast<unsigned>(exponent - DEC_MIN_EXPONENT) > DEC_MAX_EXPONENT - DEC_MIN_EXPONENT, 0)) {
    rc = exponent > DEC_MAX_EXPONENT ? DEC_OVERFLOW : DEC_UNDERFLOW;
    exponent = exponent > DEC_MAX_EXPONENT ? DEC_MAX_EXPONENT : DEC_MIN_EXPONENT;
  }
  put_le(out, exponent, sign, static_cast<uint32_t>(count), le);
  return rc;
}

inline int put_product(uint64_t m, int exponent, uint8_t sign, DECNUM* out) {
  return put_product_le(pack8_le(m), exponent, sign, out);
}

}  // namespace

// The library's product is T, the base-100 schoolbook sum of the partial
// products a(i) * b(j) at positions i + j <= 8 (position 8 as the units, the
// others left out), rounded to 8 digit bytes: T / 100 rounded half up by its
// last byte (the guard) when T < 100^9, else, with a carry into a ninth byte
// in front, T / 100^2 rounded by its second-last byte.  With the operands'
// 8-digit halves Ah, Al, Bh, Bl (A = Ah * 10^8 + Al) and base-10^4 limbs
// A0..A3 (Ah = A0 * 10^4 + A1), T = Ah * Bh * 10^4 + low / 10^4, where
//   low = Ah * Bl + Al * Bh - A1 * B3 - A3 * B1 + (a2 * b6 + a4 * b4 + a6 * b2) * 10^4
// is the cross products less their two partial products that lie wholly
// past position 8, and the three single-digit products at position 8: a
// multiple of 10^4 below 2^55.
//
// kRound14: the product then rounded by dec_round_14 (decmul_round_14).
// The two steps, for the products other than the general one.
[[gnu::noinline]] static int mul_then_round_14(const DECNUM* a, const DECNUM* b, DECNUM* result) {
  const int rc = decmul(a, b, result);
  return rc ? rc : dec_round_14(result);
}

#if ZAND_DECNUM_SSE2
using DigitPair = __m128i;
// The digit words da (low half) and db side by side in a vector.
inline DigitPair digit_pair(uint64_t da, uint64_t db) {
  return _mm_unpacklo_epi64(_mm_cvtsi64_si128(static_cast<long long>(da)),
                            _mm_cvtsi64_si128(static_cast<long long>(db)));
}
// normalised_digits of both words at once: the first byte less 1 at most
// 98, the others at most 99 (unsigned saturating subtraction leaves 0).
inline bool normalised_pair(DigitPair xy) {
  const __m128i limit = _mm_set1_epi64x(0x6363636363636362LL);
  const __m128i v = _mm_subs_epu8(_mm_sub_epi8(xy, _mm_set1_epi64x(1)), limit);
  return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xFFFF;
}
#else
struct DigitPair {};
inline DigitPair digit_pair(uint64_t, uint64_t) { return {}; }
#endif

// The general product of mul_value of the digit words da, db (memory order,
// both normalised; side by side in xy with SSE2); kSquare: da == db, whose
// shared terms are made once.
template <bool kRound14, bool kSquare>
[[gnu::always_inline]] static inline int mul_digits([[maybe_unused]] DigitPair xy, uint64_t da, uint64_t db,
                                                    int exponent, uint8_t sign, DECNUM* result) {
  constexpr uint64_t kLanes = 0x00FF00FF00FF00FFULL;
  // The even digits a0 a2 a4 a6 in 16-bit lanes (a0 in the low one), then
  // the limbs A0..A3, then the halves Ah (low 32 bits) and Al.
  const uint64_t ea = da & kLanes, eb = kSquare ? ea : db & kLanes;
#if ZAND_DECNUM_SSE2
  // The same limbs and halves in the vector unit, both operands at once:
  // bytes to 16-bit lanes, then pairs of lanes times (100, 1) and
  // (10000, 1) summed (no lane passes 2^15); the two partial products past
  // position 8, A1 * B3 + A3 * B1, as one more such sum.
  uint64_t wa, wb, past;
  {
    const __m128i zero = _mm_setzero_si128();
    const __m128i by100 = _mm_set1_epi32(0x00010064), by10000 = _mm_set1_epi32(0x00012710);
    const __m128i l16 = kSquare ? _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(xy, zero), by100), zero)
                                : _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(xy, zero), by100),
                                                  _mm_madd_epi16(_mm_unpackhi_epi8(xy, zero), by100));
    const __m128i w = _mm_madd_epi16(l16, by10000);
    wa = static_cast<uint64_t>(_mm_cvtsi128_si64(w));
    wb = kSquare ? wa : static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(w, w)));
    const __m128i a13 = _mm_shufflelo_epi16(l16, _MM_SHUFFLE(3, 3, 3, 1));
    const __m128i b31 = _mm_shufflelo_epi16(kSquare ? l16 : _mm_unpackhi_epi64(l16, l16), _MM_SHUFFLE(1, 1, 1, 3));
    past = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_madd_epi16(a13, b31)));
  }
  const uint64_t ah = wa & 0xFFFFFFFFULL, al = wa >> 32, bh = wb & 0xFFFFFFFFULL, bl = wb >> 32;
  const uint64_t high = ah * bh;
  // (For a square, the two pairs of cross products are each one product twice.)
  const uint64_t cross = kSquare ? 2 * (ah * al) - past : ah * bl + al * bh - past;
#else
  constexpr uint64_t kHalves = 0x0000FFFF0000FFFFULL;
  const uint64_t la = ea * 100 + ((da >> 8) & kLanes), lb = kSquare ? la : eb * 100 + ((db >> 8) & kLanes);
  const uint64_t wa = (la & kHalves) * 10000 + ((la >> 16) & kHalves);
  const uint64_t wb = kSquare ? wa : (lb & kHalves) * 10000 + ((lb >> 16) & kHalves);
  const uint64_t ah = wa & 0xFFFFFFFFULL, al = wa >> 32, bh = wb & 0xFFFFFFFFULL, bl = wb >> 32;
  const uint64_t high = ah * bh;
  // (For a square, the two pairs of cross products are each one product twice.)
  const uint64_t cross = kSquare ? 2 * (ah * al - ((la >> 16) & 0xFFFF) * (la >> 48))
                                 : ah * bl + al * bh - ((la >> 16) & 0xFFFF) * (lb >> 48) - (la >> 48) * ((lb >> 16) & 0xFFFF);
#endif
  // The lane product of the even digits has a2 * b6 + a4 * b4 + a6 * b2 in
  // its fifth lane, the low one of its high word (no lane sum reaches 2^16).
  const uint64_t s3 = static_cast<uint64_t>((static_cast<unsigned __int128>(ea) * eb) >> 64) & 0xFFFF;
  const uint64_t low = cross + s3 * 10000;
  // T rounded by its guard, u = (T + 50) / 100, has 16 decimal digits at
  // most unless there is a carry into a ninth byte or the rounding carries
  // out of the first; either way the digits are T / 100^2 rounded by its last
  // byte, (T + 5000) / 10^4, one exponent up (1 0 ... 0 for the rounding
  // carry, where T is just below 10^18).
  //
  // The carry into a ninth byte (u from 10^16) and the count of 15 or 16
  // digits (u or the carried digits from 10^15) follow from high alone but
  // within kNear below 10^14, 10^13 and 10^15: what the rounded low half
  // adds to high * 100 and to high, (low + 500000) / 10^6 and (low +
  // 50000000) / 10^8, is below 3.7 * 10^10 and 3.7 * 10^8.  There the
  // product takes one division less, and without the carry, the two
  // roundings of decmul_round_14 one division: by nested floors,
  // ((T + 50) / 100 + 50) / 100 is (T + 5050) / 10^4 and ((T + 50) / 100
  // + 5) / 10 is (T + 550) / 1000.  Near the bounds, u decides.
  constexpr uint64_t kNear = 400000000;
  constexpr uint64_t k13 = 10000000000000ULL, k14 = 100000000000000ULL, k15 = 1000000000000000ULL;
  if (!kRound14) {
    if (high >= k14) return put_product(high + (low + 50000000) / 100000000, exponent + 1, sign, result);
    if (high < k14 - kNear) return put_product(high * 100 + (low + 500000) / 1000000, exponent, sign, result);
  } else {
    const bool carried = high >= k14;
    const int e = exponent + carried;
    if (__builtin_expect(static_cast<unsigned>(e - DEC_MIN_EXPONENT) <= DEC_MAX_EXPONENT - DEC_MIN_EXPONENT, 1)) {
      if (!carried) {
        if (high >= k13) {
          // 16 digits: the 14 as 8 bytes have a first byte of 0; one byte
          // on, they are those of q * 100.
          if (high < k14 - kNear)
            return put_product_le(pack8_le(high + (low + 50500000) / 100000000) >> 8, e, sign, result);
        } else if (high < k13 - kNear) {
          return put_product((high * 10 + (low + 5500000) / 10000000) * 10, e, sign, result);
        }
      } else {
        const uint64_t mc = high + (low + 50000000) / 100000000;
        if (high >= k15) {
          const uint64_t q = (mc + 50) / 100;
          if (__builtin_expect(q != k14, 1)) return put_product_le(pack8_le(q) >> 8, e, sign, result);
        } else if (high < k15 - kNear) {
          return put_product((mc + 5) / 10 * 10, e, sign, result);
        }
      }
    }
  }
  const uint64_t u = high * 100 + (low + 500000) / 1000000;
  const bool carry = u >= 10000000000000000ULL;
  const uint64_t m = select(carry, high + (low + 50000000) / 100000000, u);
  if (kRound14) {
    // dec_round_14 on the digit value: 16 decimal digits (a first byte of
    // two) lose the last two, rounded half up, with a carry out of the
    // first byte giving 1 0 ... 0 one exponent up; 15 lose the last one
    // (a carry then only makes the first byte 10).  Out of range before
    // the rounding, the product's error; past the largest exponent after
    // it, the product unrounded and DEC_OVERFLOW, as the two steps give.
    int e = exponent + carry;
    if (__builtin_expect(static_cast<unsigned>(e - DEC_MIN_EXPONENT) <= DEC_MAX_EXPONENT - DEC_MIN_EXPONENT, 1)) {
      if (m >= 1000000000000000ULL) {
        // The 14 digits q as 8 bytes have a first byte of 0: one byte on,
        // they are the bytes of q * 100.
        const uint64_t q = (m + 50) / 100;
        if (__builtin_expect(q == 100000000000000ULL, 0)) {
          if (++e > DEC_MAX_EXPONENT) {
            put_product(m, e - 1, sign, result);
            return DEC_OVERFLOW;
          }
          return put_product(100000000000000ULL, e, sign, result);
        }
        return put_product_le(pack8_le(q) >> 8, e, sign, result);
      }
      return put_product((m + 5) / 10 * 10, e, sign, result);
    }
  }
  return put_product(m, exponent + carry, sign, result);
}

// Whether both operands' digit bytes are normalised (xy: their pair).
[[gnu::always_inline]] static inline bool normalised_operands(const DigitPair& xy, uint64_t da, uint64_t db) {
#if ZAND_DECNUM_SSE2
  (void)da;
  (void)db;
  return normalised_pair(xy);
#else
  (void)xy;
  return normalised_digits(da) && normalised_digits(db);
#endif
}

// The general product of normalised digit bytes da and db (xy their pair),
// a square by its own steps.
template <bool kRound14>
[[gnu::always_inline]] static inline int general_product(const DigitPair& xy, uint64_t da, uint64_t db, int exponent,
                                                         uint8_t sign, DECNUM* result) {
  if (da == db) return mul_digits<kRound14, true>(xy, da, da, exponent, sign, result);
  return mul_digits<kRound14, false>(xy, da, db, exponent, sign, result);
}

// A product's exponent and sign from its operands' head words (the low
// words of dec_load_words), of signs 0 or 1 (plain_heads).
[[gnu::always_inline]] static inline int product_exponent(uint64_t wa, uint64_t wb) {
  return static_cast<int16_t>(wa) + static_cast<int16_t>(wb) - 1;
}
[[gnu::always_inline]] static inline uint8_t product_sign(uint64_t wa, uint64_t wb) {
  return ((wa ^ wb) >> 16) & 1 ? DEC_NEGATIVE : DEC_POSITIVE;
}

// Whether the head words ha and hb (dec_head) both have a sign of 0 or 1
// and a digit count of 1 to 8: their sign and count bytes side by side,
// with 1 taken off each count, all within 0..1 and 0..7.  (A count of 0
// wraps its byte to 255, whatever it borrows from the byte above.)
static inline bool plain_heads(uint32_t ha, uint32_t hb) {
  const uint32_t t = (ha >> 16) | (hb & 0xFFFF0000u);
  return ((t - 0x01000100u) & 0xF8FEF8FEu) == 0;
}

// Twice the normalised digit bytes d (memory order), the product's digits:
// each byte doubled stays in its byte, and adding 156 to every byte
// carries the bytes of 100 or more on.  The first byte (2 to 198) takes
// the top carry, which finish() moves into a byte of its own.
[[gnu::always_inline]] static inline int put_twice(uint64_t d, int exponent, uint8_t sign, DECNUM* result) {
  const uint64_t x = __builtin_bswap64(d);
  uint64_t r;
  const unsigned c = __builtin_add_overflow(x << 1, kBias, &r);
  r -= ((r & kTop) >> 7) * 0x9C;
  return c ? finish(r, 0, c, exponent, sign, result) : put_in_range(result, exponent, sign, r);
}

// The product of any operands: nulls, zeros, the short forms, digits not
// normalised, then the general product.
template <bool kRound14>
[[gnu::always_inline]] static inline int mul_value(const DECNUM* a, const DECNUM* b, DECNUM* result) {
  // (A null or zero product, which dec_round_14 leaves, is that of decmul.)
  if (a->sign == DEC_NULL || b->sign == DEC_NULL) {
    *result = dec_null;
    return DEC_OK;
  }
  if (a->ndigits == 0 || b->ndigits == 0) {
    set_canonical_zero(result);
    return DEC_OK;
  }
  // The digit bytes in memory order (d1 in the low byte).
  const uint64_t da = digit_word(a), db = digit_word(b);
  const int exponent = a->exponent + b->exponent - 1;
  const uint8_t sign = a->sign == b->sign ? DEC_POSITIVE : DEC_NEGATIVE;
  // The short forms, tested as a whole and marked unlikely, leave the
  // general product its code layout.
  // (Each short form has an operand of 4 digit bytes at most: one test of
  // that passes the general product.)
  if (__builtin_expect((da >> 32) == 0 || (db >> 32) == 0, 0)) {
    // Twice digits 0..99 (2 * X, the commonest), exact as every short form.
    if (!kRound14 && (da == 2 || db == 2) && normalised_digits(da == 2 ? db : da))
      return put_twice(da == 2 ? db : da, exponent, sign, result);
  }
  if (__builtin_expect((da >> 32) == 0 || (db >> 32) == 0, 0) &&
      (((da | db) >> 32) == 0 || (da >> 8) == 0 || (db >> 8) == 0) && (da & 0xFF) != 0 && (db & 0xFF) != 0) {
    if (kRound14) return mul_then_round_14(a, b, result);
    const uint64_t ax = __builtin_bswap64(da), bx = __builtin_bswap64(db);
    // Operands of at most 4 digits (most amounts and counts) leave out no
    // partial product and have no guard digit: with their first 4 digits as
    // integers, the product is their binary product, the top carry and
    // positions 0..6.
    if (((ax | bx) & 0xFFFFFFFFULL) == 0) {
      constexpr uint64_t kPairs = 0x00FF00FFULL;
      const uint64_t la4 = ((ax >> 40) & kPairs) * 100 + ((ax >> 32) & kPairs);
      const uint64_t lb4 = ((bx >> 40) & kPairs) * 100 + ((bx >> 32) & kPairs);
      const uint64_t r = pack8(((la4 >> 16) * 10000 + (la4 & 0xFFFF)) * ((lb4 >> 16) * 10000 + (lb4 & 0xFFFF)));
      return (r >> 56) != 0 ? put_in_range(result, exponent + 1, sign, r) : put_in_range(result, exponent, sign, r << 8);
    }
    // One operand of a single digit d (2, 0.5, 100, ...) leaves nothing out
    // either: the product is the other's digit value times d, the top carry
    // and positions 0..7 (the guard, position 8, is 0); with a carry, the
    // eight digits from it are rounded by position 7.
    const bool b_short = (bx << 8) == 0;
    if (b_short || (ax << 8) == 0) {
      const uint64_t p = key_value(b_short ? ax : bx) * ((b_short ? bx : ax) >> 56);
      if (p >= 10000000000000000ULL) {
        const uint64_t m = p / 100;
        return finish_value(m + (p - m * 100 >= 50), exponent + 1, sign, result);
      }
      return finish_value(p, exponent, sign, result);
    }
  }
  const DigitPair xy = digit_pair(da, db);
  if (__builtin_expect(!normalised_operands(xy, da, db), 0))
    return kRound14 ? mul_then_round_14(a, b, result) : mul_limbs(a, b, result);
  return general_product<kRound14>(xy, da, db, exponent, sign, result);
}

[[gnu::noinline]] static int mul_other_rounded(const DECNUM* a, const DECNUM* b, DECNUM* result) {
  return mul_value<true>(a, b, result);
}

// decmul_round_14: two normalised operands of non-null sign and 1 to 8
// digit bytes go straight to the general product, rounded, without the
// tests of the short forms (those of decmul, for an operand of 4 digit
// bytes or fewer, give the general product's digits, which the two steps
// would then round the same way); everything else mul_value.
[[gnu::always_inline]] static inline int mul_rounded(const DECNUM* a, const DECNUM* b, DECNUM* result) {
  constexpr bool kRound14 = true;
  uint64_t wa, wb;
  uint32_t ta, tb;
  dec_load_words(a, &wa, &ta);
  dec_load_words(b, &wb, &tb);
  const uint64_t da = wa >> 32 | uint64_t{ta} << 32, db = wb >> 32 | uint64_t{tb} << 32;
  const DigitPair xy = digit_pair(da, db);
  if (__builtin_expect(!plain_heads(static_cast<uint32_t>(wa), static_cast<uint32_t>(wb)) ||
                           !normalised_operands(xy, da, db),
                       0))
    return mul_other_rounded(a, b, result);
  return general_product<kRound14>(xy, da, db, product_exponent(wa, wb), product_sign(wa, wb), result);
}

[[gnu::noinline]] static int mul_other(const DECNUM* a, const DECNUM* b, DECNUM* result) {
  return mul_value<false>(a, b, result);
}

// decmul: a first operand of the one digit 2 (2 * X, at any exponent) and a
// second of sign 0 or 1, 1 to 8 digit bytes, normalised: twice its digits
// as mul_value makes them, before the registers the general product needs
// are saved; everything else mul_value.
int decmul(const DECNUM* a, const DECNUM* b, DECNUM* result) {
  uint64_t wa, wb;
  uint32_t ta, tb;
  dec_load_words(a, &wa, &ta);
  if ((wa >> 24) != (2ULL << 8 | 1) || ta != 0) return mul_other(a, b, result);
  dec_load_words(b, &wb, &tb);
  const uint64_t db = wb >> 32 | uint64_t{tb} << 32;
  if (!plain_heads(static_cast<uint32_t>(wa), static_cast<uint32_t>(wb)) || !normalised_digits(db))
    return mul_other(a, b, result);
  return put_twice(db, product_exponent(wa, wb), product_sign(wa, wb), result);
}

int decmul_round_14(const DECNUM* a, const DECNUM* b, DECNUM* result) { return mul_rounded(a, b, result); }


// Base-100 long division of the procedure the library has always used:
// nine quotient digits q0..q8, digit q(k) aligning the divisor's first digit
// with remainder position k (the remainder has positions 0..9: a's digits,
// then zeros).  Each digit is estimated from the remainder's leading digits
// and the divisor's top, the estimate times the divisor's first 9 - L digits
// (and a borrow for the first digit cut off) is subtracted, and the divisor
// is added back while the remainder is negative.
//
// The remainder is kept as one binary integer R = sum rem[p] * 100^(9 - p):
// subtracting digit by digit with base-100 borrows is the same as
// subtracting the integers, and a borrow out of position 0 is R < 0.
//
// While no divisor digit is cut off (k <= 9 - nb) and two remainder digits
// feed the estimate (k <= 7), each estimate is at least the true quotient
// digit and the subtraction exact, so those steps are exact long division:
// one division gives their digits and remainder.  A one-digit divisor is
// never cut off and leaves position 9 at zero, so all nine steps are exact
// and the guard estimate is the next exact digit.  With longer divisors the
// steps after the exact ones follow the procedure one by one, unrolled for
// each divisor length, without branches on the data.

namespace {


// n / d for a first digit d (1..99, or any byte value) and n < 2^62 (a
// dividend's 8 bytes, whatever they hold, times 100) by a multiplication:
// with l = ceil(log2 d), m = floor(2^(62 + l) / d) + 1 (below 2^63 + 2)
// gives n / d as n * m >> (62 + l) for every n < 2^62, which is the high
// word of 4n * m shifted right by l.
constexpr auto kByDigit = [] {
  struct {
    uint64_t m[256];
    unsigned shift[256];
  } t{};
  for (unsigned d = 1; d < 256; ++d) {
    unsigned l = 0;
    while ((1u << l) < d) ++l;
    t.m[d] = static_cast<uint64_t>((static_cast<unsigned __int128>(1) << (62 + l)) / d) + 1;
    t.shift[d] = l;
  }
  return t;
}();

inline uint64_t div_by_digit(uint64_t n, unsigned d) {
  return static_cast<uint64_t>((static_cast<unsigned __int128>(n << 2) * kByDigit.m[d]) >> 64) >> kByDigit.shift[d];
}

// Writes the quotient digits q0..q8 (r holds q0..q7 packed, q8 apart):
// q0..q7 rounded by q8, or, when q0 = 0, q1..q8 rounded by the guard g.
inline int finish_quotient(uint64_t r, unsigned q8, unsigned g, int exponent, uint8_t sign, DECNUM* out) {
  const bool q0 = (r >> 56) != 0;
  return finish_digits(pick(q0, r, r << 8 | q8), static_cast<unsigned>(pick(q0, q8, g)), exponent - !q0, sign, out);
}

// The division by a divisor of NB >= 2 digits (bx packed, zeros past them).
template <int NB>
int div_digits(uint64_t av, uint64_t bx, int exponent, uint8_t sign, DECNUM* result) {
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

// The same quotient from one exact division, where the procedure's steps
// past the exact ones are sure to give exact long division's digits.
//
// In units where the divisor is B = its 8 digit bytes as an integer (zeros
// past its length), remainder position 8 is worth W = 10^14 and position 9
// w = 10^12; exact division gives q = A * 100^8 / B with remainder R.  A cut
// step k (one of the last nb - 1) subtracts its digit times the divisor's
// digits up to position 9 (wide) or 8 (narrow) and the first cut-off digit's
// product with the estimate as a borrow, so it takes off d(k) less than exact
// division, with
//   -(est - q) * 0.99 * u < d(k) < min(q, 0.99 + q / 100) * u
// for its digit q, its estimate est and u = w (wide) or W (narrow).  For a
// first divisor digit b1 >= 10 the estimate is at most one above the digit.
// A narrow step follows a remainder below one unit of the position before
// it, so its digit q has q * b1 < 122; a narrow step of digit 0 takes off
// nothing at all (its estimate is at most 1, and 1 times a digit is no
// borrow).  Let n be the number of cut steps whose digit lies in 1 .. 121 /
// b1 (the ones that may be narrow): the procedure's remainder then stays
// within [R - Lo, R + Up] of exact division's, Up = 2Wn + 16w and Lo = Wn +
// 8w, and every step gives exact division's digit while R >= Lo and R + Up
// + W <= B (at the last step the digit one higher leaves less than the
// divisor, and each earlier step's remainder lies further inside its
// range).  The guard, for a quotient without q0, comes from the final
// remainder's digit at position 8 over b1: it is at least 50 from R >=
// ceil(b1 / 2) * W on, which the bounds must settle too.
//
// Returns false, having written nothing, where this does not apply: a first
// divisor digit below 10, an operand's digit byte above 99 (the procedure
// reads every dividend byte), or bounds that leave the digits open.
//
// kNarrowLimit[b1] = 121 / b1: the largest digit a narrow step can have.
constexpr auto kNarrowLimit = [] {
  struct {
    uint8_t v[100];
  } t{};
  for (unsigned d = 1; d < 100; ++d) t.v[d] = static_cast<uint8_t>(121 / d);
  return t;
}();

inline bool div_exact(const DECNUM* a, uint64_t av, uint64_t bx, int nb, int exponent, uint8_t sign, DECNUM* result,
                      int* rc) {
  constexpr uint64_t W = kPow100[7], w = kPow100[6], kOnes = 0x0101010101010101ULL;
  const unsigned b1 = static_cast<unsigned>(bx >> 56);
  // Every byte of the divisor's key below 100 (the first one was not 0).
  if (b1 < 10 || ((((bx & 0x7F7F7F7F7F7F7F7FULL) + 0x1C1C1C1C1C1C1C1CULL) | bx) & kTop) != 0 ||
      !normalised_digits(digit_word(a)))
    return false;
  const uint64_t bv = key_value(bx);
  uint64_t rest;
  const uint64_t q = div128(static_cast<unsigned __int128>(av) * kPow100[8], bv, &rest);
  // q's digits q1..q8 packed, q0 apart; the cut steps' digits are the last
  // nb - 1.
  const uint64_t q0 = q / kPow100[8];
  const uint64_t digits = __builtin_bswap64(pack8_le(q - q0 * kPow100[8]));
  const uint64_t cut_bytes = (1ULL << (8 * (nb - 1))) - 1;
  const uint64_t cut = digits & cut_bytes;
  // Bytes of cut in 1 .. limit: those at most limit less those at most 0
  // (0x80 + c - byte keeps the top bit set exactly while byte <= c; no
  // byte is above 99, so nothing borrows across bytes).
  const uint64_t lanes = kTop & cut_bytes;
  const uint64_t at_most_limit = ((0x80 + kNarrowLimit.v[b1]) * kOnes - cut) & lanes;
  const uint64_t zero = (0x80 * kOnes - cut) & lanes;
  const uint64_t n = (((at_most_limit >> 7) * kOnes) >> 56) - (((zero >> 7) * kOnes) >> 56);
  const uint64_t up = 2 * W * n + 16 * w, lo = W * n + 8 * w;
  // Without q0 the guard is at least 50 from g on.
  const uint64_t g = (b1 + 1) / 2 * W;
  const bool guard_open = q0 == 0 && rest + up >= g && rest < g + lo;
  // Where the exact steps left nothing, every later estimate is 0 and the
  // digits are exact whatever the bounds say.
  if ((rest < lo || rest + up + W > bv || guard_open) && (rest | cut) != 0) return false;
  *rc = finish_quotient(q0 << 56 | digits >> 8, static_cast<unsigned>(digits & 0xFF), rest >= g + lo ? 50 : 0, exponent,
                        sign, result);
  return true;
}

}  // namespace

int decdiv(const DECNUM* a, const DECNUM* b, DECNUM* result) {
  if (a->sign == DEC_NULL || b->sign == DEC_NULL) {
    *result = dec_null;
    return DEC_OK;
  }
  if (b->ndigits == 0) {
    set_canonical_zero(result);
    return DEC_DIVZERO;
  }
  if (a->ndigits == 0) {
    set_canonical_zero(result);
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
      set_canonical_zero(result);
      return DEC_DIVZERO;
    }
    const int z = leading_zeros64(bx) >> 3;
    bx <<= 8 * z;
    exponent += z;
    nb -= z;
  }
  const uint64_t av = digits_value(a);
  switch (nb) {
    case 1: {
      // q0..q8 = a * 100 / d1; the remainder digit at position 8 over d1
      // is the guard estimate.
      const unsigned bd0 = static_cast<unsigned>(bx >> 56);
      const uint64_t n = av * 100;
      const uint64_t q = div_by_digit(n, bd0);
      const unsigned g = div_digit(static_cast<unsigned>(n - q * bd0) * 100, bd0);
      if (__builtin_expect(av >= kPow100[7], 1)) {
        // A normalised dividend (q has 15 digits or more): q0..q7 rounded by
        // q8 when q0 is not 0, else q1..q8 rounded by the guard, chosen
        // without a branch and rounded in binary; a carry out of the first
        // byte is the value 10^16.
        const bool q0 = q >= 10000000000000000ULL;
        const uint64_t q100 = q / 100;
        const uint64_t m = pick(q0, q100, q) + static_cast<uint64_t>(pick(q0, q - q100 * 100 >= 50, g >= 50));
        return finish_value(m, exponent - !q0, sign, result);
      }
      if (q >= 10000000000000000ULL) {
        const uint64_t q100 = q / 100;
        return finish_value(q100 + (q - q100 * 100 >= 50), exponent, sign, result);
      }
      return finish_digits(pack8(q), g, exponent - 1, sign, result);
    }
    default: {
      int rc;
      if (div_exact(a, av, bx, nb, exponent, sign, result, &rc)) return rc;
      using Divide = int (*)(uint64_t, uint64_t, int, uint8_t, DECNUM*);
      static constexpr Divide kByLength[9] = {nullptr,         nullptr,         div_digits<2>,
                                              div_digits<3>,   div_digits<4>,   div_digits<5>,
                                              div_digits<6>,   div_digits<7>,   div_digits<8>};
      return kByLength[nb](av, bx, exponent, sign, result);
    }
  }
}

namespace {

// Rounds the packed digits x at byte p, half away from zero: with odd set,
// byte p keeps its tens digit; otherwise bytes from p on are dropped.
// *carry_out is set when the carry leaves d1 (x is then 1 followed by zeros).
inline uint64_t round_at(uint64_t x, int p, bool odd, unsigned* carry_out) {
  const int shift = 56 - 8 * p;  // byte p
  const unsigned byte = static_cast<unsigned>(x >> shift) & 0xFF;
  unsigned carry;
  if (odd) {
    unsigned v = byte + 5;
    carry = v >= 100;
    if (carry) v -= 100;
    x = (p ? x & ~0ULL << (shift + 8) : 0) | static_cast<uint64_t>(v / 10 * 10) << shift;
  } else {
    carry = byte >= 50;
    x = p ? x & ~0ULL << (shift + 8) : 0;
  }
  if (carry && p > 0) x = add100(x, 1ULL << (shift + 8), &carry);
  if (carry) x = 1ULL << 56;  // every kept byte was 99
  *carry_out = carry;
  return x;
}

}  // namespace

int dec_round_places(DECNUM* d, int n) {
  if (n < 0) return DEC_NEGARG;
  if (d->sign == DEC_NULL) return DEC_OK;
  const int p = d->exponent + n / 2;  // the byte holding the n-th place
  if (p >= d->ndigits) return DEC_OK;
  if (p < 0) {
    set_canonical_zero(d);
    return DEC_OK;
  }
  unsigned carry;
  const uint64_t x = round_at(digit_key(d), p, n & 1, &carry);
  int exponent = d->exponent;
  int rc = DEC_OK;
  if (carry) {
    if (exponent >= DEC_MAX_EXPONENT) {
      rc = DEC_OVERFLOW;
    } else {
      ++exponent;
    }
  }
  if (x == 0) {
    set_canonical_zero(d);
    return DEC_OK;
  }
  put(d, exponent, d->sign, 8 - (__builtin_ctzll(x) >> 3), x);
  return rc;
}

int dec_round_significant(DECNUM* d, int n) {
  if (d->sign == DEC_NULL || d->ndigits == 0 || n < 0) return DEC_OK;
  // Places of the mantissa 0.d1 d2 ...: one more when d1 < 10 (its first
  // decimal digit is a leading zero).
  const int places = d->digits[0] < 10 ? n + 1 : n;
  const int p = places / 2;
  if (p >= d->ndigits) return DEC_OK;
  unsigned carry;
  const uint64_t x = round_at(digit_key(d), p, places & 1, &carry);
  if (x == 0) {
    set_canonical_zero(d);
    return DEC_OK;
  }
  const int exponent = d->exponent + static_cast<int>(carry);
  if (exponent > DEC_MAX_EXPONENT) return DEC_OVERFLOW;
  put(d, exponent, d->sign, 8 - (__builtin_ctzll(x) >> 3), x);
  return DEC_OK;
}

int dec_round_14_other(DECNUM* d) {
  // Up to 7 digit bytes (null and zero too) have 14 digits at most.
  return d->ndigits < 8 ? DEC_OK : dec_round_significant(d, 14);
}

int dec_trunc_places(DECNUM* d, int n) {
  if (n < 0) return DEC_NEGARG;
  if (d->sign == DEC_NULL) return DEC_OK;
  const int cnt = d->ndigits;
  const int p = d->exponent + n / 2;
  if (p >= cnt) return DEC_OK;
  if (p < 0) {
    set_canonical_zero(d);
    return DEC_OK;
  }
  uint8_t* g = d->digits;
  int keep = p;
  if (n & 1) {
    g[p] = static_cast<uint8_t>(g[p] / 10 * 10);
    keep = p + 1;
  }
  for (int i = keep; i < 8; ++i) g[i] = 0;
  keep = last_nonzero(g, keep);
  if (keep == 0) {
    set_canonical_zero(d);
    return DEC_OK;
  }
  d->ndigits = static_cast<uint8_t>(keep);
  return DEC_OK;
}

// ---- digit texts ------------------------------------------------------------

namespace {
thread_local char cvt_buffer[DEC_CVT_MAX + 1];

// Writes m decimal digits of d (the leading zero of d1 < 10 skipped, "0"
// beyond the stored digits) and a terminator.  The first 16 bytes of out are
// written with one store, the terminator included when m < 16, so that a
// reader loading them at once is not stalled.
void emit_digits(const DECNUM* d, int m, char* out) {
#if ZAND_DECNUM_SSE2
  // Each digit byte b gives b / 10 and b % 10 ((b * 6554) >> 16 is b / 10
  // for b < 100).
  const __m128i bytes = _mm_cvtsi64_si128(static_cast<long long>(__builtin_bswap64(digit_key(d))));
  const __m128i v = _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
  const __m128i tens = _mm_mulhi_epu16(v, _mm_set1_epi16(6554));
  const __m128i units = _mm_sub_epi16(v, _mm_mullo_epi16(tens, _mm_set1_epi16(10)));
  __m128i chars = _mm_add_epi8(_mm_or_si128(tens, _mm_slli_epi16(units, 8)), _mm_set1_epi8('0'));
  if (d->ndigits && d->digits[0] < 10) {
    // Drop the leading zero; a "0" comes in at the end.
    chars = _mm_or_si128(_mm_srli_si128(chars, 1), _mm_set_epi8('0', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  }
  if (m < 16) {
    const __m128i index = _mm_set_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    chars = _mm_and_si128(chars, _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(m)), index));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chars);
    return;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chars);
#else
  char chars[16];
  const uint64_t key = digit_key(d);
  for (int i = 0; i < 8; ++i) {
    const unsigned b = static_cast<unsigned>(key >> (56 - 8 * i)) & 0xFF;
    chars[2 * i] = static_cast<char>('0' + b / 10);
    chars[2 * i + 1] = static_cast<char>('0' + b % 10);
  }
  if (d->ndigits && d->digits[0] < 10) {
    // Drop the leading zero; a "0" comes in at the end.
    std::memmove(chars, chars + 1, 15);
    chars[15] = '0';
  }
  if (m < 16) {
    std::memset(chars + m, 0, 16 - static_cast<size_t>(m));
    std::memcpy(out, chars, 16);
    return;
  }
  std::memcpy(out, chars, 16);
#endif
  if (m > 16) std::memset(out + 16, '0', m - 16);
  out[m] = '\0';
}
}  // namespace

const char* dec_cvt(const DECNUM* d, int n, bool fixed, int* decpt, int* neg, char* buf) {
  buf[0] = '\0';
  *decpt = 0;
  *neg = 0;
  if (d->sign == DEC_NULL) return buf;
  *neg = d->sign == DEC_NEGATIVE && d->ndigits != 0;
  DECNUM v = *d;
  int p = point_of(&v);
  *decpt = p;
  int m = fixed ? n + p : n;
  if (m < 0) return buf;
  if (decimal_digits(&v) > m) {
    // Add half a unit of the m-th digit, 5 * 10^e, rounding half away from zero.
    const int e = p - m - 1;
    DECNUM h = dec_zero;
    h.sign = v.sign;
    h.ndigits = 1;
    if ((e & 1) == 0) {
      h.digits[0] = 5;
      h.exponent = static_cast<int16_t>((e + 2) / 2);
    } else {
      h.digits[0] = 50;
      h.exponent = static_cast<int16_t>((e + 1) / 2);
    }
    if (decadd(&v, &h, &v) != DEC_OK) return buf;
    p = point_of(&v);
    *decpt = p;
    if (fixed) m = n + p;
    if (m < 0) return buf;
  }
  if (m > DEC_CVT_MAX) m = DEC_CVT_MAX;
  emit_digits(&v, m, buf);
  return buf;
}

const char* dececvt(const DECNUM* d, int n, int* decpt, int* neg) {
  return dec_cvt(d, n, false, decpt, neg, cvt_buffer);
}

const char* decfcvt(const DECNUM* d, int n, int* decpt, int* neg) {
  return dec_cvt(d, n, true, decpt, neg, cvt_buffer);
}

int dectoasc(const DECNUM* d, char* buffer, int width, int places) {
  if (width <= 0) return DEC_OK;
  std::memset(buffer, ' ', width);
  if (d->sign == DEC_NULL) return DEC_OK;
  if (places < 0) places = 0;
  if (places > 14) places = 14;
  char digits[DEC_CVT_MAX + 1];
  int p = 0, neg = 0;
  for (int pl = places;; --pl) {
    dec_cvt(d, pl, true, &p, &neg, digits);
    const int need = neg + (p > 0 ? p : 1) + (pl > 0 ? pl + 1 : 0);
    if (need <= width) {
      int pos = 0;
      auto put = [&](char c) {
        if (pos < width) buffer[pos++] = c;
      };
      const int m = static_cast<int>(std::strlen(digits));
      if (neg) put('-');
      int i = 0;
      if (p <= 0) {
        put('0');
      } else {
        for (; i < p; ++i) put(i < m ? digits[i] : '0');
      }
      if (pl > 0) {
        put('.');
        int z = p < 0 ? (-p < pl ? -p : pl) : 0;
        for (int j = 0; j < z; ++j) put('0');
        for (; i < m; ++i) put(digits[i]);
      }
      return DEC_OK;
    }
    if (pl == 0) break;
  }
  // Exponent form: mantissa from the left, "e", "-" and the decimal exponent
  // after it.  Built again when rounding the mantissa moves the point.
  neg = d->sign == DEC_NEGATIVE && d->ndigits != 0;
  p = point_of(d);
  for (int attempt = 0; attempt < 3; ++attempt) {
    char tail[8];
    int tl = 0;
    const int ex = p - 1;
    tail[tl++] = 'e';
    if (p < 1) tail[tl++] = '-';
    auto r = std::to_chars(tail + tl, tail + sizeof tail, ex < 0 ? -ex : ex);
    tl = static_cast<int>(r.ptr - tail);
    const int avail = width - tl - neg;
    if (avail < 1) break;
    const int ndig = avail >= 3 ? avail - 1 : 1;
    int p2 = 0, neg2 = 0;
    dec_cvt(d, ndig, false, &p2, &neg2, digits);
    if (digits[0] == '\0') break;
    if (p2 != p) {
      p = p2;
      continue;
    }
    int len = ndig;
    while (len > 1 && digits[len - 1] == '0') --len;
    std::memset(buffer, ' ', width);
    int pos = 0;
    if (neg) buffer[pos++] = '-';
    buffer[pos++] = digits[0];
    if (len > 1) {
      buffer[pos++] = '.';
      std::memcpy(buffer + pos, digits + 1, len - 1);
      pos += len - 1;
    }
    std::memcpy(buffer + pos, tail, tl);
    return DEC_OK;
  }
  // Not even the exponent form fits.
  if (p - 1 >= -1) {
    std::memset(buffer, '*', width);
  } else {
    std::memset(buffer, ' ', width);
    buffer[0] = '0';
  }
  return DEC_OK;
}

// ---- parsing and conversions ---------------------------------------------------

namespace {

constexpr uint64_t kPow10[20] = {1ULL,
                                 10ULL,
                                 100ULL,
                                 1000ULL,
                                 10000ULL,
                                 100000ULL,
                                 1000000ULL,
                                 10000000ULL,
                                 100000000ULL,
                                 1000000000ULL,
                                 10000000000ULL,
                                 100000000000ULL,
                                 1000000000000ULL,
                                 10000000000000ULL,
                                 100000000000000ULL,
                                 1000000000000000ULL,
                                 10000000000000000ULL,
                                 100000000000000000ULL,
                                 1000000000000000000ULL,
                                 10000000000000000000ULL};

// The number of 8 digits (characters '0' to '9'), the first in the low
// byte, less '0' each: the digit pairs side by side, then the quarters, then
// the halves.
inline uint64_t eight_digits(uint64_t v) {
  v = v * 10 + (v >> 8);
  return (((v & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
          (((v >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
         32;
}

// The run of digits from text[i] (before length): returns its end, and m
// times ten per digit plus the digits in *m.  Eight characters at a time:
// less '0', a byte from 10 up (or that wrapped) ends the run; the borrows
// and carries that such a byte causes reach only the bytes after it.  The
// last 3 to 7 characters of a text of 8 or more come from its last 8,
// shifted so that zero bytes (which end the run) stand for those past its
// end; fewer one by one.
inline int digit_run(const char* text, int i, int length, uint64_t* m) {
  uint64_t acc = *m;
  while (i <= length - 3) {
    uint64_t x;
    if (i <= length - 8) {
      std::memcpy(&x, text + i, 8);
    } else if (length >= 8) {
      std::memcpy(&x, text + length - 8, 8);
      x >>= 8 * (i - length + 8);
    } else {
      break;
    }
    const uint64_t v = x - 0x3030303030303030ULL;
    const uint64_t stop = ((v + 0x7676767676767676ULL) | v) & kTop;
    if (!stop) {
      acc = acc * 100000000 + eight_digits(v);
      i += 8;
      continue;
    }
    const int run = __builtin_ctzll(stop) >> 3;
    if (run) acc = acc * kPow10[run] + eight_digits(v << (64 - 8 * run));
    *m = acc;
    return i + run;
  }
  for (unsigned d; i < length && (d = static_cast<unsigned>(text[i] - '0')) < 10; ++i) acc = acc * 10 + d;
  *m = acc;
  return i;
}

// deccvasc for every text: the digits as characters, packed at the end.
__attribute__((noinline)) int deccvasc_general(const char* text, int length, DECNUM* result) {
  *result = dec_null;
  int i = 0;
  while (i < length && text[i] == ' ') ++i;
  if (i >= length) return DEC_OK;
  bool neg = false;
  if (text[i] == '+' || text[i] == '-') {
    neg = text[i] == '-';
    ++i;
  }
  // Significant decimal digits (up to 18 kept), as characters after one
  // '0' of padding; p is the decimal point position: value = 0.D1 D2 ... * 10^p.
  char dig[24];
  std::memset(dig, '0', sizeof dig);
  int nd = 0;
  int p = 0;
  bool any_digit = false;
  auto is_digit = [](char c) { return static_cast<unsigned>(c - '0') < 10; };
  auto take = [&](int from, int to) {
    const int n = to - from < 18 - nd ? to - from : 18 - nd;
    std::memcpy(dig + 1 + nd, text + from, n);
    nd += n;
  };
  // Integer part: leading zeros, then a run of digits.
  int j = i;
  while (j < length && text[j] == '0') ++j;
  any_digit = j > i;
  i = j;
  while (j < length && is_digit(text[j])) ++j;
  if (j > i) {
    any_digit = true;
    take(i, j);
    p = j - i;
    i = j;
  }
  if (i < length && text[i] == '.') {
    ++i;
    j = i;
    if (nd == 0) {
      // Zeros after the point before the first significant digit.
      while (j < length && text[j] == '0') ++j;
      if (j > i) any_digit = true;
      p -= j - i;
      i = j;
    }
    while (j < length && is_digit(text[j])) ++j;
    if (j > i) {
      any_digit = true;
      take(i, j);
      i = j;
    }
    if (i < length && text[i] == '.') return DEC_BADTEXT;
  }
  if (!any_digit) return DEC_BADTEXT;
  if (i < length && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
      eneg = text[i] == '-';
      ++i;
    }
    int ev = 0;
    bool edigit = false;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
      edigit = true;
      ev = ev * 10 + (text[i] - '0');
      if (ev >= 1000) return DEC_BIGEXP;
    }
    if (!edigit) return DEC_BADTEXT;
    p += eneg ? -ev : ev;
  }
  if (i < length && text[i] != ' ') return DEC_BADTEXT;
  if (nd == 0) {
    *result = dec_zero;
    return DEC_OK;
  }
  // Base-100 exponent floor((p + 1) / 2); an odd point position puts the
  // first digit alone in the low half of the first byte (the padding '0'
  // becomes its high half).  The 18 characters make 8 digit bytes and the
  // guard byte.
  const char* q = dig + ((p & 1) ? 0 : 1);
  const uint64_t r = pack_pairs(q);
  const unsigned guard = static_cast<unsigned>((q[16] - '0') * 10 + (q[17] - '0'));
  const int rc = finish(r, guard, 0, floor_half(p + 1), neg ? DEC_NEGATIVE : DEC_POSITIVE, result);
  if (result->ndigits == 0) *result = dec_zero;
  return rc;
}

}  // namespace

// The common texts (a sign, digits, a point and an exponent, nothing else,
// at most 18 significant digits and an exponent below 1000) in one pass that
// gathers the digits into an integer; every other text, blanks and errors
// included, by deccvasc_general, which gives the same result for these.
int deccvasc(const char* text, int length, DECNUM* result) {
  if (length <= 0) return deccvasc_general(text, length, result);
  int i = 0;
  bool neg = false;
  if (text[0] == '-' || text[0] == '+') {
    neg = text[0] == '-';
    i = 1;
  }
  auto digit = [&](int at) { return static_cast<unsigned>(text[at] - '0'); };
  // Significant digits in m, nd of them; p is the decimal point position
  // (value = 0.D1 D2 ... * 10^p).
  uint64_t m = 0;
  const int lead = i;
  while (i < length && text[i] == '0') ++i;
  bool any_digit = i > lead;
  const int first = i;
  i = digit_run(text, i, length, &m);
  int nd = i - first;
  int p = nd;
  if (i < length && text[i] == '.') {
    ++i;
    if (nd == 0) {
      const int z = i;
      while (i < length && text[i] == '0') ++i;
      any_digit |= i > z;
      p = z - i;
    }
    const int from = i;
    i = digit_run(text, i, length, &m);
    nd += i - from;
    if (i < length && text[i] == '.') return deccvasc_general(text, length, result);
  }
  if (nd > 18 || !(any_digit || nd)) return deccvasc_general(text, length, result);
  if (i < length && (text[i] | 0x20) == 'e') {
    ++i;
    bool eneg = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
      eneg = text[i] == '-';
      ++i;
    }
    const int from = i;
    int ev = 0;
    for (unsigned d; i < length && (d = digit(i)) < 10 && i - from < 3; ++i) ev = ev * 10 + static_cast<int>(d);
    if (i == from || i < length) return deccvasc_general(text, length, result);
    p += eneg ? -ev : ev;
  }
  if (i < length) return deccvasc_general(text, length, result);
  if (nd == 0) {
    *result = dec_zero;
    return DEC_OK;
  }
  // The first 18 digits (the first 17 when the point position is odd: the
  // first byte then holds a leading zero and D1) as a number whose last two
  // digits are the guard byte, rounded off: the digits times a power of ten
  // when the guard is 0.
  const int scale = 18 - nd - (p & 1);
  uint64_t v;
  if (__builtin_expect(scale >= 2, 1)) {
    v = m * kPow10[scale - 2];
  } else {
    const uint64_t w = scale >= 0 ? m * kPow10[scale] : m / 10;
    v = (w + 50) / 100;
  }
  int exponent = (p + 1) >> 1;
  if (v == 10000000000000000ULL) {  // the rounding carried out of the first byte
    v = 100000000000000ULL;
    ++exponent;
  }
  const uint8_t sign = neg ? DEC_NEGATIVE : DEC_POSITIVE;
  if (__builtin_expect(static_cast<unsigned>(exponent - DEC_MIN_EXPONENT) <=
                           static_cast<unsigned>(DEC_MAX_EXPONENT - DEC_MIN_EXPONENT),
                       1)) {
    put_le(result, exponent, sign, pack8_le(v));
    return DEC_OK;
  }
  return put_in_range(result, exponent, sign, pack8(v));
}

int dec_from_long(int32_t i, DECNUM* result) {
  if (i == INT32_MIN) {
    *result = dec_null;
    return DEC_OK;
  }
  *result = dec_zero;
  if (i == 0) return DEC_OK;
  uint32_t u = i < 0 ? static_cast<uint32_t>(-i) : static_cast<uint32_t>(i);
  uint8_t tmp[5];
  int n = 0;
  while (u) {
    tmp[n++] = static_cast<uint8_t>(u % 100);
    u /= 100;
  }
  result->exponent = static_cast<int16_t>(n);
  result->sign = i < 0 ? DEC_NEGATIVE : DEC_POSITIVE;
  int low = 0;
  while (tmp[low] == 0) ++low;
  for (int j = 0; j < n - low; ++j) result->digits[j] = tmp[n - 1 - j];
  result->ndigits = static_cast<uint8_t>(n - low);
  return DEC_OK;
}

int dec_to_long(const DECNUM* d, int32_t* result) {
  if (d->sign == DEC_NULL) {
    *result = INT32_MIN;
    return DEC_OK;
  }
  *result = 0;
  if (d->ndigits == 0 || d->exponent <= 0) return DEC_OK;
  const bool neg = d->sign == DEC_NEGATIVE;
  if (d->exponent > 5) {
    *result = neg ? INT32_MIN : INT32_MAX;
    return DEC_OVERFLOW;
  }
  int64_t v = 0;
  for (int j = 0; j < d->exponent; ++j) v = v * 100 + (j < d->ndigits ? d->digits[j] : 0);
  if (neg) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) {
    *result = neg ? INT32_MIN : INT32_MAX;
    return DEC_OVERFLOW;
  }
  *result = static_cast<int32_t>(v);
  return DEC_OK;
}

// ---- doubles -------------------------------------------------------------------
//
// Both directions multiply by a power of five held to 128 bits and round the
// 192-bit product.  The table holds floor(5^n / 2^s) for each n, scaled to
// have its top bit set, so the true product lies in [X, X + w) for a 64-bit
// multiplier w (exactly X where the power fits 128 bits).  When both ends of
// that interval round to the same result, that is the correctly rounded
// result whatever the tie rule; when they do not (a result at or next to a
// rounding boundary, a few in 2^60 of all operands, exact ties included),
// the conversion goes through the decimal text and the C++ library's
// correctly rounding text routines instead.

namespace {

struct Pow5 {
  uint64_t hi, lo;  // floor(5^n / 2^bexp), top bit set
  int bexp;
};

constexpr int kPow5Min = -160, kPow5Max = 160;

// A multi-word unsigned number for building the table at compile time.
struct BigWords {
  uint32_t w[24] = {};  // least significant first
  int n = 0;
  constexpr int bits() const {
    if (n == 0) return 0;
    int b = 32 * (n - 1);
    for (uint32_t t = w[n - 1]; t; t >>= 1) ++b;
    return b;
  }
  constexpr uint32_t word(int i) const { return i >= 0 && i < n ? w[i] : 0; }
  // The 64 bits from bit pos up.
  constexpr uint64_t bits64(int pos) const {
    const int i = pos >> 5, sh = pos & 31;
    const unsigned __int128 v = static_cast<unsigned __int128>(word(i + 2)) << 64 |
                                static_cast<uint64_t>(word(i + 1)) << 32 | word(i);
    return static_cast<uint64_t>(v >> sh);
  }
  constexpr Pow5 top128() const {
    const int b = bits();
    Pow5 p{};
    if (b >= 128) {
      p.hi = bits64(b - 64);
      p.lo = bits64(b - 128);
      p.bexp = b - 128;
    } else {
      // Shifted up: exact.
      const unsigned __int128 v = static_cast<unsigned __int128>(bits64(64)) << 64 | bits64(0);
      const unsigned __int128 t = v << (128 - b);
      p.hi = static_cast<uint64_t>(t >> 64);
      p.lo = static_cast<uint64_t>(t);
      p.bexp = b - 128;
    }
    return p;
  }
};

struct Pow5Table {
  Pow5 p[kPow5Max - kPow5Min + 1];
};

constexpr Pow5Table make_pow5() {
  Pow5Table t{};
  BigWords big;
  big.w[0] = 1;
  big.n = 1;
  for (int n = 0; n <= kPow5Max; ++n) {
    t.p[n - kPow5Min] = big.top128();
    uint64_t carry = 0;
    for (int i = 0; i < big.n; ++i) {
      const uint64_t v = static_cast<uint64_t>(big.w[i]) * 5 + carry;
      big.w[i] = static_cast<uint32_t>(v);
      carry = v >> 32;
    }
    if (carry) big.w[big.n++] = static_cast<uint32_t>(carry);
  }
  // floor(2^736 / 5^n) by repeated division by 5 (the floor of a floor
  // divided by an integer is the floor of the quotient).
  BigWords r;
  r.n = 24;
  r.w[23] = 1;
  for (int n = 1; n <= -kPow5Min; ++n) {
    uint64_t rem = 0;
    for (int i = r.n - 1; i >= 0; --i) {
      const uint64_t cur = rem << 32 | r.w[i];
      r.w[i] = static_cast<uint32_t>(cur / 5);
      rem = cur % 5;
    }
    while (r.n > 0 && r.w[r.n - 1] == 0) --r.n;
    Pow5 p = r.top128();
    p.bexp -= 736;
    t.p[-n - kPow5Min] = p;
  }
  return t;
}

constexpr Pow5Table kPow5 = make_pow5();
static_assert(kPow5.p[0 - kPow5Min].hi == 1ULL << 63 && kPow5.p[0 - kPow5Min].lo == 0 &&
                  kPow5.p[0 - kPow5Min].bexp == -127,
              "5^0 is 2^127 * 2^-127");
static_assert(kPow5.p[1 - kPow5Min].hi == 5ULL << 61 && kPow5.p[1 - kPow5Min].bexp == -125, "5^1");

// The 192-bit product w * (hi:lo) as x2:x1:x0.
struct Prod192 {
  uint64_t x2, x1, x0;
};
inline Prod192 mul192(uint64_t w, const Pow5& p) {
  const unsigned __int128 l = static_cast<unsigned __int128>(w) * p.lo;
  const unsigned __int128 h = static_cast<unsigned __int128>(w) * p.hi;
  const unsigned __int128 mid = (l >> 64) + static_cast<uint64_t>(h);
  return {static_cast<uint64_t>(h >> 64) + static_cast<uint64_t>(mid >> 64), static_cast<uint64_t>(mid),
          static_cast<uint64_t>(l)};
}

// Rounds the value of [X, X + w] at bit 128 + sh (1 <= sh <= 63) to an
// integer: true with *r when every point of the interval rounds to the
// same integer and none is a tie.
inline bool round_interval(const Prod192& x, uint64_t w, int sh, uint64_t* r) {
  const uint64_t half = 1ULL << (sh - 1), low_mask = (1ULL << sh) - 1;
  // Lower end plus a half: a tie there shows as zero bits below the point.
  const unsigned __int128 a = static_cast<unsigned __int128>(x.x2) + half;
  if ((static_cast<uint64_t>(a) & low_mask) == 0 && x.x1 == 0 && x.x0 == 0) return false;
  // Upper end: X + w.
  const uint64_t b0 = x.x0 + w;
  const uint64_t c0 = b0 < w;
  const uint64_t b1 = x.x1 + c0;
  const uint64_t c1 = c0 && b1 == 0;
  const unsigned __int128 b = static_cast<unsigned __int128>(x.x2) + c1 + half;
  const uint64_t rl = static_cast<uint64_t>(a >> sh), rh = static_cast<uint64_t>(b >> sh);
  if (rl != rh) return false;
  *r = rl;
  return true;
}


constexpr double kExactPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

double scaled_by_text(uint64_t m, int e) {
  char text[48];
  char* end = std::to_chars(text, text + 24, m).ptr;
  *end++ = 'e';
  end = std::to_chars(end, text + sizeof text, e).ptr;
  double v = 0;
  std::from_chars(text, end, v);
  return v;
}

// 15 significant digits of x > 0, correctly rounded: *digits in
// [10^14, 10^15) and the decimal point position (x ~ 0.digits * 10^point).
void digits15_by_text(double x, uint64_t* digits, int* point) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14);
  *r.ptr = '\0';
  const char* e = std::strchr(buf, 'e');
  int e10 = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), r.ptr, e10);
  uint64_t v = static_cast<uint64_t>(buf[0] - '0');
  for (int j = 1; j < 15; ++j) v = v * 10 + static_cast<uint64_t>(buf[j + 1] - '0');
  *digits = v;
  *point = e10 + 1;
}

// 5^q for q = 0..27 (5^27 < 2^63).
constexpr auto kPow5Word = [] {
  struct {
    uint64_t v[28];
  } t{};
  t.v[0] = 1;
  for (int q = 1; q < 28; ++q) t.v[q] = t.v[q - 1] * 5;
  return t;
}();

// The binary form of the smallest double from 10^j up, for j = -12..14:
// doubles above zero compare as their binary forms do.
constexpr auto kPow10Floor = [] {
  struct {
    uint64_t v[27];
  } t{};
  for (int j = -12; j <= 14; ++j) {
    // 10^j = F * 2^-s with the smallest F = ceil(10^j * 2^s) from 2^52 up.
    unsigned __int128 num = 1, den = 1;
    for (int i = 0; i < (j < 0 ? -j : j); ++i) (j < 0 ? den : num) *= 10;
    int s = -80;
    uint64_t f = 0;
    for (; s < 128; ++s) {
      const unsigned __int128 a = s >= 0 ? num << s : num, b = s >= 0 ? den : den << -s;
      const unsigned __int128 c = (a + b - 1) / b;
      if (c >= (static_cast<unsigned __int128>(1) << 52)) {
        f = static_cast<uint64_t>(c);
        break;
      }
    }
    if (f == 1ULL << 53) {
      f = 1ULL << 52;
      --s;
    }
    t.v[j + 12] = static_cast<uint64_t>(1075 - s) << 52 | (f - (1ULL << 52));
  }
  return t;
}();
static_assert(kPow10Floor.v[12] == 0x3FF0000000000000ULL && kPow10Floor.v[13] == 0x4024000000000000ULL &&
                  kPow10Floor.v[11] == 0x3FB999999999999AULL && kPow10Floor.v[26] == 0x42D6BCC41E900000ULL,
              "1, 10, 0.1 (the double above a tenth) and 1e14");

// digits15 of x = f * 2^k (2^52 <= f < 2^53, k < 0; bits its binary form)
// with floor(log10(x)) E or E + 1, from about 10^-13 up to 10^14: E + 1
// when x reaches 10^(E + 1); then x * 10^Q * 2^60 for Q = 14 - E is the
// exact integer f * 5^Q * 2^(Q + 60 + k), one 64 by 64-bit product (x * 10^Q
// is below 10^15, so the multiplier stays below 2^61): its bits from 60 up
// are x * 10^Q's integer part, of 15 digits, the 60 below its fraction.
// *digits is in [10^14, 10^15], 10^15 after a rounding carry (the caller
// moves the point).  False outside that range and on a tie (the general
// path decides those).
inline bool digits15_exact(uint64_t bits, uint64_t f, int k, int E, uint64_t* digits, int* point) {
  using u128 = unsigned __int128;
  if (static_cast<unsigned>(13 - E) > 26 || k - E + 73 < 0) return false;
  // Both multipliers are read while x is compared with 10^(E + 1) (the one
  // not taken may wrap; its shift stays below 62).
  const int Q0 = 14 - E;
  const uint64_t m0 = kPow5Word.v[Q0] << (Q0 + 60 + k), m1 = kPow5Word.v[Q0 - 1] << (Q0 + 59 + k);
  const bool up = bits >= kPow10Floor.v[E + 13];
  const int Q = Q0 - up;
  const u128 p = static_cast<u128>(f) * select(up, m1, m0);
  const uint64_t t = static_cast<uint64_t>(p >> 60);
  const uint64_t rest = static_cast<uint64_t>(p) & ((1ULL << 60) - 1);
  if (rest == 1ULL << 59) return false;
  *digits = t + (rest > 1ULL << 59);
  *point = 15 - Q;
  return true;
}

// digits15 where digits15_exact does not reach: x = f * 2^k times a power
// of five held to 128 bits, or the text route for a subnormal, a rounding
// boundary or a tie.  Out of line: the common doubles do not come here.
__attribute__((noinline)) void digits15_general(double x, uint64_t* digits, int* point) {
  uint64_t bits;
  std::memcpy(&bits, &x, 8);
  const int biased = static_cast<int>(bits >> 52) & 0x7FF;
  if (biased != 0) {  // a subnormal is far below the smallest DECNUM: the text route
    // x = f * 2^k with 2^52 <= f < 2^53; floor(log10(x)) is E or E + 1.
    const uint64_t f = (bits & ((1ULL << 52) - 1)) | 1ULL << 52;
    const int k = biased - 1075;
    const int E = static_cast<int>((static_cast<int64_t>(k + 52) * 78913) >> 18);
    for (int q = E - 14; q <= E - 13; ++q) {
      // y = x / 10^q = f * 5^-q * 2^(k - q), between 10^14 and 10^16.
      if (-q < kPow5Min || -q > kPow5Max) break;
      const Pow5& p = kPow5.p[-q - kPow5Min];
      const uint64_t w = f << 11;
      const Prod192 x3 = mul192(w, p);
      // y = X * 2^(bexp + k - q - 11): the units bit of y is bit 128 + sh of X.
      const int sh = -(p.bexp + k - q - 11) - 128;
      if (sh < 1 || sh > 63) break;
      if ((x3.x2 >> sh) >= 1000000000000000ULL) continue;  // ten times too large: next q
      uint64_t r;
      if (!round_interval(x3, w, sh, &r)) break;
      *digits = r;
      *point = q + 15;
      return;
    }
  }
  digits15_by_text(x, digits, point);
}

// 15 significant digits of x > 0 (bits: its binary form), correctly
// rounded, and the decimal point position (x ~ 0.digits * 10^point):
// *digits in [10^14, 10^15], where 10^15 (a rounding carry) stands for
// 10^14 at the next point position.  False where digits15_exact does not
// decide: digits15_general does.
inline bool digits15_fast(uint64_t bits, uint64_t* digits, int* point) {
  const int biased = static_cast<int>(bits >> 52);
  // x = f * 2^k with 2^52 <= f < 2^53 (a subnormal fails the range test).
  const uint64_t f = (bits & ((1ULL << 52) - 1)) | 1ULL << 52;
  const int k = biased - 1075;
  // floor(log10(x)) is E or E + 1.
  const int E = static_cast<int>((static_cast<int64_t>(k + 52) * 78913) >> 18);
  return digits15_exact(bits, f, k, E, digits, point);
}

}  // namespace

double dec_scaled_to_double(uint64_t m, int e) {
  if (m == 0) return 0;
  // Exact operands: one correctly rounded operation.
  if (m < (1ULL << 53)) {
    if (e >= 0 && e <= 22) return static_cast<double>(m) * kExactPow10[e];
    if (e < 0 && e >= -22) return static_cast<double>(m) / kExactPow10[-e];
  }
  if (e < kPow5Min || e > kPow5Max) return scaled_by_text(m, e);
  const int lz = leading_zeros64(m);
  const uint64_t w = m << lz;
  const Pow5& p = kPow5.p[e - kPow5Min];
  const Prod192 x = mul192(w, p);
  // Value = X * 2^(bexp + e - lz), X from 2^190 up; 53 bits from the top.
  const int sh = (x.x2 >> 63) ? 11 : 10;
  uint64_t r;
  if (!round_interval(x, w, sh, &r)) return scaled_by_text(m, e);
  int e2 = p.bexp + e - lz + 128 + sh;
  if (r == 1ULL << 53) {
    r >>= 1;
    ++e2;
  }
  const int biased = e2 + 52 + 1023;
  if (biased < 1 || biased > 2046) return scaled_by_text(m, e);
  const uint64_t bits = static_cast<uint64_t>(biased) << 52 | (r & ((1ULL << 52) - 1));
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

double dec_to_double(const DECNUM* d, int n) {
  if (d->ndigits == 0) return 0;
  // |d| = M * 10^(2 * exponent - 16) with M of 16 digits, or 15 when d1 < 10.
  uint64_t m = digits_value(d);
  const bool wide = d->digits[0] >= 10;
  int e = 2 * d->exponent - 16;
  const int drop = (wide ? 16 : 15) - n;
  if (drop > 0) {
    const uint64_t p = kPow10[drop];
    // The common drops by constants (a multiplication, not a division).
    const uint64_t up = drop == 1 ? (m + 5) / 10 : drop == 2 ? (m + 50) / 100 : (m + p / 2) / p;
    // A carry out of a 16-digit mantissa at the largest exponent passes it:
    // the digits are cut instead.
    m = wide && d->exponent >= DEC_MAX_EXPONENT && up == kPow10[n] ? m / p : up;
    e += drop;
  }
  const double v = dec_scaled_to_double(m, e);
  return d->sign == DEC_NEGATIVE ? -v : v;
}

namespace {

// dec_from_double_round's rare cases, out of line so that the common one
// saves no registers: the 15 digits from digits15_general.
__attribute__((noinline)) bool from_double_round_general(double x, int n, DECNUM* result);

}  // namespace

namespace {

// dec_from_double's value from its 15 digits (digits15).
inline int from_digits15(uint64_t v, int point, uint8_t sign, DECNUM* result) {
  if (v == kPow10[15]) {
    v = kPow10[14];
    ++point;
  }
  // Placed after the point position's parity: a leading zero digit when
  // the position is odd.
  const uint64_t w = (point & 1) ? v : v * 10;
  const int exponent = (point + 1) >> 1;
  if (__builtin_expect(static_cast<unsigned>(exponent - DEC_MIN_EXPONENT) <=
                           static_cast<unsigned>(DEC_MAX_EXPONENT - DEC_MIN_EXPONENT),
                       1)) {
    put_le(result, exponent, sign, pack8_le(w));
    return DEC_OK;
  }
  return put_in_range(result, exponent, sign, pack8(w));
}

// dec_from_double_round's value from the 15 digits (digits15), rounded to
// N digits (0: to n).
template <int N>
inline bool round_digits15(uint64_t v, int point, int n, uint8_t sign, DECNUM* result) {
  if (N) n = N;
  // The 15 digits' exponent (after their rounding carry) must be in range.
  const int first = (point + 1 + (v == kPow10[15])) >> 1;
  // The 15 digits rounded to n, half away from zero, as dec_round_significant
  // rounds the mantissa; a carry to 10^n (10^15 included) moves the point.
  const uint64_t p = kPow10[15 - n];
  v = (v + p / 2) / p;
  if (v == kPow10[n]) {
    v = kPow10[n - 1];
    ++point;
  }
  const int exponent = (point + 1) >> 1;
  if (first < DEC_MIN_EXPONENT || exponent > DEC_MAX_EXPONENT) return false;
  // 16 digit places: a leading zero digit when the point position is odd.
  put_le(result, exponent, sign, pack8_le(v * ((point & 1) ? p : p * 10)));
  return true;
}

__attribute__((noinline)) int from_double_general(double x, DECNUM* result) {
  uint64_t v;
  int point;
  digits15_general(std::fabs(x), &v, &point);
  return from_digits15(v, point, std::signbit(x) ? DEC_NEGATIVE : DEC_POSITIVE, result);
}

bool from_double_round_general(double x, int n, DECNUM* result) {
  uint64_t v;
  int point;
  digits15_general(std::fabs(x), &v, &point);
  return round_digits15<0>(v, point, n, std::signbit(x) ? DEC_NEGATIVE : DEC_POSITIVE, result);
}

// dec_from_double_round of a normal x to N digits (0: to n).
template <int N>
inline bool from_double_round(uint64_t bits, double x, int n, DECNUM* result) {
  uint64_t v;
  int point;
  if (!digits15_fast(bits & ~(1ULL << 63), &v, &point)) return from_double_round_general(x, n, result);
  return round_digits15<N>(v, point, n, (bits >> 63) ? DEC_NEGATIVE : DEC_POSITIVE, result);
}

// digits15_exact's factors for each binary exponent it covers, found from
// the biased exponent alone: x's E, both multipliers (the one for x below
// 10^(E + 1) and the one for x from there up, each as digits15_exact
// computes it, wrapped or not) and the binary form of 10^(E + 1)'s double
// that picks between them.  An exponent outside its range has none.
struct Digits15Factors {
  uint64_t m0, m1, next;
  int32_t E;
  int32_t covered;
};
constexpr int kFactorsFirst = 992, kFactorsCount = 78;  // biased exponents 992..1069
constexpr auto kDigits15Factors = [] {
  struct {
    Digits15Factors f[kFactorsCount + 2];  // and the exponent on either side
  } t{};
  for (int i = 0; i < kFactorsCount + 2; ++i) {
    const int k = kFactorsFirst - 1 + i - 1075;
    const int E = static_cast<int>((static_cast<int64_t>(k + 52) * 78913) >> 18);
    if (static_cast<unsigned>(13 - E) > 26 || k - E + 73 < 0) continue;
    const int Q0 = 14 - E;
    t.f[i] = {kPow5Word.v[Q0] << (Q0 + 60 + k), kPow5Word.v[Q0 - 1] << (Q0 + 59 + k), kPow10Floor.v[E + 13], E, 1};
  }
  return t;
}();
constexpr bool every_factor_covered() {
  for (int i = 1; i <= kFactorsCount; ++i)
    if (!kDigits15Factors.f[i].covered) return false;
  return !kDigits15Factors.f[0].covered && !kDigits15Factors.f[kFactorsCount + 1].covered;
}
static_assert(every_factor_covered(), "the table spans exactly the exponents digits15_exact covers");

// from_double_round14's steps for each binary exponent of the table and
// each of its two rows (`up`: x from 10^(E + 1) up), with the point
// position point = E + 1 + up that the 15 digits then have.  The row's
// multiplier is digits15_exact's for Q - 1, Q = 14 - E - up: with f shifted
// 4 bits up the product is z * 2^64 for z = x * 10^(Q - 1), a tenth of the
// 15-digit value y = x * 10^Q, exactly.  The 14 digits, the 15 rounded to
// nearest and then half away from zero, are floor((y + 5.5) / 10) =
// floor(z + 0.55) wherever y is not a tie; at a tie the 15 digits' rounding
// either way gives that too unless y's last digit and fraction are 4.5,
// which would make z's fraction 0.45, not a binary fraction.  So the 14
// digits r are the product's high word plus 1 where the low word is 0.45 *
// 2^64 or more, a tie or not, from 10^13 up; r = 10^14 (a rounding carry)
// takes the general steps, as does every x of a row without such a
// multiplier (0, which makes r = 0: Q = 0, where z is not exact, or a row
// no x reaches).  Then the head word of the result (its exponent, the
// positive sign, one digit byte), the scale of r to the 16 digit places, w
// = r * scale (10 for an odd point: a leading zero digit; 100 for an even
// one), and the split of w into the halves of 8 decimal digits that
// halves_to_bytes_le_parallel takes, hi = w / 10^8 = r / divisor (10^7 or
// 10^6) and lo = w - hi * 10^8, where hi comes from x alone, beside r: the
// high word of f4 * hi_m shifted right by kHiShift, for hi_m the row's
// multiplier times 2^kHiShift / divisor, rounded up.  That is z / divisor
// or at most 2^-36 above it, whose whole part is floor(r / divisor) or
// one less: never more, as a z that close below a multiple of the divisor
// rounds up to it.  One less makes lo 10^8 or more: the general steps.  An
// exponent's steps are one entry (a cache line), each field indexed by
// up.
struct Round14Entry {
  // x picks its row with up = (bits << 12) >= thr: the mantissa of 10^(E +
  // 1)'s double where it has x's exponent, else 0 (below it: every x of
  // the exponent is past it) or all ones (above it: none is; the low 12
  // bits of bits << 12 are 0).
  uint64_t thr;
  uint64_t m[2], hi_m[2];
  uint32_t head[2], scale[2];
  uint64_t pad;
};
static_assert(sizeof(Round14Entry) == 64, "an entry is one cache line");
constexpr int kHiShift = 29;
struct Round14Table {
  alignas(64) Round14Entry e[kFactorsCount];
};
constexpr auto kRound14 = [] {
  using u128 = unsigned __int128;
  Round14Table t{};
  for (int i = 0; i < kFactorsCount; ++i) {
    const Digits15Factors& c = kDigits15Factors.f[i + 1];
    const int biased = kFactorsFirst + i, next_biased = static_cast<int>(c.next >> 52);
    const int k = biased - 1075;
    Round14Entry& e = t.e[i];
    e.thr = next_biased == biased ? c.next << 12 : next_biased < biased ? 0 : ~0ULL;
    for (int up = 0; up <= 1; ++up) {
      const int point = c.E + 1 + up, q = 13 - c.E - up, shift = q + 60 + k;
      const bool reached = up ? e.thr != ~0ULL : e.thr != 0;
      if (reached && q >= 0 && shift >= 0) e.m[up] = kPow5Word.v[q] << shift;
      const uint64_t divisor = (point & 1) ? 10000000 : 1000000;
      e.hi_m[up] = static_cast<uint64_t>(((u128{e.m[up]} << kHiShift) + divisor - 1) / divisor);
      e.head[up] = dec_head((point + 1) >> 1, DEC_POSITIVE, 1);
      e.scale[up] = (point & 1) ? 10u : 100u;
    }
  }
  return t;
}();
constexpr bool round14_rows_exact() {
  using u128 = unsigned __int128;
  for (int i = 0; i < kFactorsCount; ++i) {
    const Round14Entry& e = kRound14.e[i];
    const int k = kFactorsFirst + i - 1075;
    for (int up = 0; up <= 1; ++up) {
      const int exponent = static_cast<int16_t>(e.head[up] & 0xFFFF);
      if (exponent < DEC_MIN_EXPONENT || exponent > DEC_MAX_EXPONENT) return false;
      if (e.m[up] == 0) continue;
      // hi_m fits 64 bits and is the multiplier's quotient rounded up; f4 *
      // hi_m then exceeds z / divisor * 2^(64 + kHiShift) by less than f4 <
      // 2^57, which is 2^-36 of the unit of hi: times the divisor, below the
      // 0.55 that a rounding up adds.
      const uint64_t divisor = e.scale[up] == 10 ? 10000000 : 1000000;
      const u128 scaled = u128{e.m[up]} << kHiShift, hm = u128{e.hi_m[up]} * divisor;
      if ((((scaled + divisor - 1) / divisor) >> 64) != 0 || hm < scaled || hm - scaled >= divisor) return false;
      if (kHiShift != 29 || u128{divisor} * 20 * (u128{1} << 57) >= u128{11} << 93) return false;
      // The multiplier is 5^(Q - 1) * 2^(Q - 1 + 60 + k) for the Q of the
      // row's point position, and the product stays below 2^128.
      const int E = kDigits15Factors.f[i + 1].E, q = 13 - E - up;
      if (q < 0 || q > 27 || (u128{e.m[up]} >> (q + 60 + k)) != kPow5Word.v[q] || e.m[up] >> 61) return false;
    }
  }
  // A row that is reached has its multiplier but for Q = 0 (x from 10^14
  // up): that one row alone takes the general steps.
  int general = 0;
  for (const Round14Entry& e : kRound14.e)
    general += (e.thr != 0 && e.m[0] == 0) + (e.thr != ~0ULL && e.m[1] == 0);
  return general == 1;
}
static_assert(round14_rows_exact(), "the rows' multipliers are exact and the exponents in range");

// 0.45 * 2^64 rounded up (it is not a whole number): the low word of z *
// 2^64 reaches it exactly where z's fraction reaches 0.45.
constexpr uint64_t kFraction45 = static_cast<uint64_t>((static_cast<unsigned __int128>(9) << 62) / 5) + 1;

// dec_from_double_round(x, 14) for x of a biased exponent in the table
// (bits its binary form, at its entry), as round_digits15 rounds the 15
// digits (see Round14Entry).
inline bool from_double_round14(uint64_t bits, unsigned at, double x, DECNUM* result) {
  const Round14Entry& e = kRound14.e[at];
  const uint64_t mantissa = bits << 12;
  const bool up = mantissa >= e.thr;
  // Each field of both rows read and the row's picked, before the
  // products (which wait for no second read, and leave fewer values to
  // keep through them).
  const uint64_t m = select(up, e.m[1], e.m[0]), hi_m = select(up, e.hi_m[1], e.hi_m[0]);
  const uint64_t head = select(up, e.head[1], e.head[0]) ^ (bits >> 63) << 16;  // DEC_POSITIVE ^ DEC_NEGATIVE
  const uint64_t scale = select(up, e.scale[1], e.scale[0]);
  const uint64_t f4 = mantissa >> 8 | 1ULL << 56;
  const unsigned __int128 p = static_cast<unsigned __int128>(f4) * m;
  const uint64_t r = static_cast<uint64_t>(p >> 64) + (static_cast<uint64_t>(p) >= kFraction45);
  if (__builtin_expect(r - 1 >= 100000000000000ULL - 1, 0)) return from_double_round_general(x, 14, result);
  const uint64_t hi = static_cast<uint64_t>((static_cast<unsigned __int128>(f4) * hi_m) >> 64) >> kHiShift;
  const uint64_t lo = r * scale - hi * 100000000;
  if (__builtin_expect(lo >= 100000000, 0)) return from_double_round_general(x, 14, result);
  const uint64_t le = decbin_detail::halves_to_bytes_le_parallel(hi, lo);
  // The zero bytes after the last digit: those at le's top.
  const uint64_t zero_bytes = static_cast<uint64_t>(__builtin_ctzll(__builtin_bswap64(le)) >> 3);
  dec_store_words(result, (head + ((7 - zero_bytes) << 24)) | le << 32, static_cast<uint32_t>(le >> 32));
  return true;
}

__attribute__((noinline)) bool from_double_round_other(uint64_t bits, double x, int n, DECNUM* result) {
  if (n == 6) return from_double_round<6>(bits, x, n, result);
  return from_double_round<0>(bits, x, n, result);
}

}  // namespace

int dec_from_double(double x, DECNUM* result) {
  uint64_t bits;
  std::memcpy(&bits, &x, 8);
  if (__builtin_expect(((bits >> 52) & 0x7FF) == 0x7FF, 0)) {
    if (bits << 12) {  // NaN
      *result = dec_null;
      return DEC_OK;
    }
    *result = dec_largest;
    result->sign = (bits >> 63) ? DEC_NEGATIVE : DEC_POSITIVE;
    return DEC_OVERFLOW;
  }
  if (__builtin_expect((bits << 1) == 0, 0)) {
    *result = dec_zero;
    return DEC_OK;
  }
  uint64_t v;
  int point;
  if (!digits15_fast(bits & ~(1ULL << 63), &v, &point)) return from_double_general(x, result);
  return from_digits15(v, point, (bits >> 63) ? DEC_NEGATIVE : DEC_POSITIVE, result);
}

bool dec_from_double_round(double x, int n, DECNUM* result) {
  uint64_t bits;
  std::memcpy(&bits, &x, 8);
  const unsigned biased = static_cast<unsigned>(bits >> 52) & 0x7FF;
  // REAL's 14 digits of the commonest magnitudes in line, the others, the
  // short 6 and other counts out of line.
  if (__builtin_expect(n == 14 && biased - kFactorsFirst < static_cast<unsigned>(kFactorsCount), 1))
    return from_double_round14(bits, biased - kFactorsFirst, x, result);
  // Zero and subnormals (far below the smallest DECNUM), infinities, NaNs.
  if (biased - 1 >= 0x7FE) return false;
  if (n == 14) return from_double_round_general(x, 14, result);
  if (n < 1 || n > 15) return false;
  return from_double_round_other(bits, x, n, result);
}

bool dec_from_double_round14(double x, DECNUM* result) {
  uint64_t bits;
  std::memcpy(&bits, &x, 8);
  const unsigned biased = static_cast<unsigned>(bits >> 52) & 0x7FF;
  if (__builtin_expect(biased - kFactorsFirst < static_cast<unsigned>(kFactorsCount), 1))
    return from_double_round14(bits, biased - kFactorsFirst, x, result);
  return biased - 1 < 0x7FE && from_double_round_general(x, 14, result);
}

// ---- stored form ---------------------------------------------------------------

namespace {

// 100-complement of the digit bytes of a packed word for a negative stored
// value: the last non-zero byte becomes 100 - d, the bytes above it 99 - d,
// the zero bytes after it stay 0.  No byte borrows, so one subtraction does
// all.  The same operation turns a stored negative form back.
inline uint64_t complement100(uint64_t x) {
  const int tz = __builtin_ctzll(x | 1ULL << 63) & ~7;
  const uint64_t m = (0x6363636363636363ULL & (~0ULL << tz)) + (1ULL << tz);
  return x ? m - x : 0;
}

// Any byte above 99 in a word.
inline bool bad_digit_byte(uint64_t x) { return (((x & 0x7F7F7F7F7F7F7F7FULL) + 0x1C1C1C1C1C1C1C1CULL) | x) & kTop; }


__attribute__((noinline)) int to_stored_general(const DECNUM* d, unsigned char* bytes, int n) {
  if (n <= 0) return DEC_OK;
  if (d->sign == DEC_NULL) {
    std::memset(bytes, 0, n);
    return DEC_OK;
  }
  const int ndig = n - 1;                 // digit bytes in the stored form
  const int nkeep = ndig < 8 ? ndig : 8;  // of which hold digits
  uint64_t x = digit_key(d);
  int e = d->exponent;
  int rc = DEC_OK;
  if (nkeep < 8) {
    const uint64_t keep_mask = nkeep ? ~0ULL << (64 - 8 * nkeep) : 0;
    if (d->ndigits > ndig && d->digits[ndig] >= 50) {
      // Round the kept digits up; a carry out of d1 moves to the next exponent.
      unsigned c = 1;
      uint64_t up = 0;
      if (nkeep) up = add100(x & keep_mask, 1ULL << (64 - 8 * nkeep), &c);
      if (!c) {
        x = up;
      } else if (e >= DEC_MAX_EXPONENT) {
        x &= keep_mask;  // no larger exponent: keep the truncated digits
        rc = DEC_OVERFLOW;
      } else {
        x = nkeep ? 1ULL << 56 : 0;
        ++e;
      }
    } else {
      x &= keep_mask;
    }
  }
  const bool neg = d->sign == DEC_NEGATIVE && d->ndigits != 0;
  const int b0 = (e + 192) & 0xFF;
  const uint64_t cx = complement100(x);
  x = neg ? cx : x;
  if (n == 8) {
    // Exponent byte then the first seven digit bytes, in one store.
    const uint64_t word = static_cast<uint64_t>(neg ? 255 - b0 : b0) | __builtin_bswap64(x) << 8;
    std::memcpy(bytes, &word, 8);
    return rc;
  }
  bytes[0] = static_cast<unsigned char>(neg ? 255 - b0 : b0);
  unsigned char g[8];
  store_be(g, x);
  std::memcpy(bytes + 1, g, nkeep);
  if (ndig > 8) std::memset(bytes + 9, 0, ndig - 8);
  return rc;
}

__attribute__((noinline)) int from_stored_general(const unsigned char* bytes, int n, DECNUM* result) {
  if (n <= 0) {
    *result = dec_null;
    return DEC_OK;
  }
  uint64_t x;  // digit bytes, packed
  int b0;
  if (n == 8) {
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    if (word == 0) {
      *result = dec_null;
      return DEC_OK;
    }
    b0 = static_cast<int>(word & 0xFF);
    x = __builtin_bswap64(word >> 8);
  } else {
    bool all_zero = true;
    for (int j = 0; j < n; ++j) {
      if (bytes[j] != 0) {
        all_zero = false;
        break;
      }
    }
    if (all_zero) {
      *result = dec_null;
      return DEC_OK;
    }
    b0 = bytes[0];
    unsigned char g[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(g, bytes + 1, n - 1 < 8 ? n - 1 : 8);
    x = load_be(g);
  }
  if (bad_digit_byte(x)) {
    *result = dec_null;
    return DEC_BADTEXT;
  }
  const bool neg = b0 < 128;
  const uint64_t cx = complement100(x);
  x = neg ? cx : x;
  if (x == 0) {
    *result = dec_zero;
    return DEC_OK;
  }
  if ((x >> 56) == 0) {
    *result = dec_null;
    return DEC_BADTEXT;
  }
  put(result, neg ? 63 - b0 : b0 - 192, neg ? DEC_NEGATIVE : DEC_POSITIVE, 8 - (__builtin_ctzll(x) >> 3), x);
  return DEC_OK;
}

// complement100 on digit bytes in memory order (d1 in the low byte) whose
// top byte is 0, with z = __builtin_clzll(le) & 56 (le != 0): 99 in the
// bytes below the last non-zero one and 100 in it, less le.  The word of
// 99s with 100 in the top byte, shifted down by the z bits of zero bytes
// above the last digit, puts the 100 there.
inline uint64_t complement100_le(uint64_t le, int z) { return (0x6463636363636363ULL >> z) - le; }

// a when the mask is all ones, b when it is 0, without a branch.
inline uint64_t select_mask(uint64_t mask, uint64_t a, uint64_t b) { return b ^ ((a ^ b) & mask); }

// Any byte above 99 among digit bytes in memory order whose top byte is 0:
// a byte from 228 up carries into the next one, which can only add a
// report where there is one already.
inline bool bad_digit_le(uint64_t le) { return ((le + 0x1C1C1C1C1C1C1C1CULL) | le) & kTop; }

// The head word of a value stored with exponent byte b0: the exponent, the
// sign and a count of 8 digit bytes.
constexpr auto kStoredHead = [] {
  struct {
    uint32_t v[256];
  } t{};
  for (int b0 = 0; b0 < 256; ++b0) {
    const bool neg = b0 < 128;
    t.v[b0] = dec_head(neg ? 63 - b0 : b0 - 192, neg ? DEC_NEGATIVE : DEC_POSITIVE, 8);
  }
  return t;
}();

}  // namespace

// The 8-byte form of a value of at most 7 digit bytes, or 8 with d8 below 50
// (no rounding), in one word; the others by the general form.
int dec_to_stored(const DECNUM* d, unsigned char* bytes, int n) {
  if (__builtin_expect(n == 8 && d->sign != DEC_NULL && (d->ndigits < 8 || d->digits[7] < 50), 1)) {
    uint64_t le;
    std::memcpy(&le, d->digits, 8);
    le &= 0x00FFFFFFFFFFFFFFULL;
    const uint64_t neg = 0 - static_cast<uint64_t>(d->sign == DEC_NEGATIVE && d->ndigits != 0);
    const uint64_t b0 = static_cast<uint64_t>((d->exponent + 192) & 0xFF);
    // (In the digits' own order, so that bytes above 99 of a damaged value
    // borrow as they always did.)
    const uint64_t cx = __builtin_bswap64(complement100(__builtin_bswap64(le)));
    const uint64_t word = (b0 ^ (neg & 0xFF)) | select_mask(neg, cx, le) << 8;
    std::memcpy(bytes, &word, 8);
    return DEC_OK;
  }
  return to_stored_general(d, bytes, n);
}

// The 8-byte form of a value with a first digit byte from 1 to 99 and
// every digit byte below 100 from one word; the others (null, zero, damaged
// forms) by the general form.
int dec_from_stored(const unsigned char* bytes, int n, DECNUM* result) {
  if (__builtin_expect(n == 8, 1)) {
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    const uint64_t le = word >> 8;
    if (__builtin_expect(le != 0 && !bad_digit_le(le), 1)) {
      const int z = leading_zeros64(le) & 56;
      const uint64_t pos = static_cast<uint64_t>(static_cast<int64_t>(word << 56) >> 63);  // all ones for b0 >= 128
      const uint64_t x = select_mask(pos, le, complement100_le(le, z));
      if (__builtin_expect((x & 0xFF) != 0, 1)) {
        // The head with 8 digit bytes, less one per zero byte above the
        // last digit (z / 8 of them, at bit 24).
        dec_store_words(result, (kStoredHead.v[word & 0xFF] - (static_cast<uint32_t>(z) << 21)) | x << 32,
                        static_cast<uint32_t>(x >> 32));
        return DEC_OK;
      }
    }
    return from_stored_general(bytes, 8, result);
  }
  return from_stored_general(bytes, n, result);
}
