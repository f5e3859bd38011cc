// Trigonometric functions and the angle modes RAD, DEG and GRAD.
//
// The forward functions reduce the argument by its magnitude and restore
// the sign afterwards (SIN and TAN are odd, COS is even).  The reduction is
// exact: the argument is the decimal m * 10^e that the DECNUM holds, so in
// DEG and GRAD it is reduced to a quadrant and an angle of at most half a
// quadrant in integer arithmetic, and in RAD it is multiplied by 2/pi with
// enough bits of 2/pi that the quadrant and the remaining angle come out to
// 128 bits whatever the argument's size.  The remaining angle then goes to
// the C library's functions as a double with a correction term.  Results
// whose true value is 0 or 1 (a whole quadrant in DEG or GRAD, TAN of half a
// quadrant) come out exactly; every other result is the function of the
// argument itself, however small, never 0 because it is small.
//
// The inverse functions are computed in doubles by the C library, ASN and
// ACS near 1 from 1 - |x| taken exactly from the decimal.  Results
// pass through math_from_double and are rounded to 14 digits.
#include <cmath>
#include <cstdint>
#include <iterator>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kernel/src/area.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "base/keywords.h"
#include "kernel/src/decoded/linecache.h"
#include "kernel/src/realfn.h"
#include "kernel/src/subsys.h"
#include "kernel/src/values.h"
#include "kernel/src/zd.h"
#include "math/src/bits.h"
#include "math/src/mathlayer.h"

namespace {

constexpr double EPS = 2.220446049250313e-16;

// pi/2 and the radians of one unit of DEG and GRAD, each as a double and
// the rest that the double lacks.
constexpr double PIO2_HI = 1.5707963267948966, PIO2_LO = 6.123233995736766e-17;
constexpr double DEG_HI = 0.017453292519943295, DEG_LO = 2.9486522708701687e-19;
constexpr double GRAD_HI = 0.015707963267948967, GRAD_LO = -7.754553812077691e-19;

struct Mode {
  int full, quarter;  // DEG and GRAD: units in a turn and in a quarter turn
  double to_rad_hi, to_rad_lo;
  double factor;      // radians to the mode
};
constexpr Mode modes[3] = {
    {0, 0, 1, 0, 1},
    {360, 90, DEG_HI, DEG_LO, 57.29577951308232},
    {400, 100, GRAD_HI, GRAD_LO, 63.66197723675813},
};

// y as a REAL of 14 digits; the conversion's error for chk_math.
int trig_result(double y, DECNUM *out) {
  if (y == 0) y = 0;  // no negative zero
  // The one-step rounding first, as math_from_double_precision starts.
  if (dec_from_double_round(y, REAL_DIGITS, out)) return 0;
  return math_from_double_precision(y, REAL_DIGITS, out);
}

// ---- the argument as a decimal ------------------------------------------------

// |x| = m * 10^e with m < 10^16 (m = 0 for zero).
struct Decimal {
  uint64_t m = 0;
  int e = 0;
  bool neg = false;
};

Decimal decimal_arg(const DECNUM *a) {
  Decimal d;
  int neg = 0;
  math_to_decimal(a, &d.m, &d.e, &neg);
  d.neg = neg != 0;
  return d;
}

// m * 10^-k as the nearest double.
inline double scaled_double(uint64_t m, int k) { return dec_scaled_to_double(m, -k); }

// ---- exact reduction in DEG and GRAD ------------------------------------------

// A reduced argument: |x| = q quarter turns (mod 4) + the angle a (radians,
// as hi + lo) with |a| at most an eighth of a turn.
struct Reduced {
  int q = 0;
  double hi = 0, lo = 0;
  bool exact_zero = false;  // a is exactly 0
  bool half = false;        // |a| is exactly half a quadrant
};

uint64_t pow10_mod(int e, uint64_t mod) {
  uint64_t r = 1 % mod;
  for (int i = 0; i < e; ++i) r = r * 10 % mod;
  return r;
}

Reduced reduce_units(const Decimal &x, const Mode &md) {
  using u128 = unsigned __int128;
  Reduced out;
  u128 angle;       // |x| mod a turn, in units of 10^-k
  int k = 0;
  u128 quarter;     // a quarter turn in the same units
  if (x.e >= 0) {
    angle = u128(x.m % uint64_t(md.full)) * pow10_mod(x.e, uint64_t(md.full)) % uint64_t(md.full);
    quarter = u128(md.quarter);
  } else {
    k = -x.e;
    if (k > 18) {
      // Below 1: already inside the first quadrant.
      angle = x.m;
      quarter = ~u128(0);
    } else {
      u128 p10 = 1;
      for (int i = 0; i < k; ++i) p10 *= 10;
      angle = u128(x.m) % (p10 * u128(md.full));
      quarter = p10 * u128(md.quarter);
    }
  }
  u128 q = quarter == ~u128(0) ? 0 : angle / quarter;
  u128 rest = angle - q * quarter;
  uint64_t units;
  bool negative = false;
  if (quarter != ~u128(0) && rest * 2 > quarter) {
    // Past half a quadrant: measure from the next quadrant, backwards.
    q += 1;
    units = uint64_t(quarter - rest);
    negative = true;
  } else {
    units = uint64_t(rest);
  }
  out.q = int(q & 3);
  out.exact_zero = units == 0;
  out.half = quarter != ~u128(0) && u128(units) * 2 == quarter;
  double v = scaled_double(units, k);
  out.hi = v * md.to_rad_hi;
  out.lo = std::fma(v, md.to_rad_hi, -out.hi) + v * md.to_rad_lo;
  if (negative) {
    out.hi = -out.hi;
    out.lo = -out.lo;
  }
  return out;
}

// ---- exact reduction in RAD ------------------------------------------------------

// 2/pi in binary: bits 1 to 640 after the point, most significant first.
constexpr uint32_t TWO_OVER_PI[20] = {
    0xA2F9836E, 0x4E441529, 0xFC2757D1, 0xF534DDC0, 0xDB629599,
    0x3C439041, 0xFE5163AB, 0xDEBBC561, 0xB7246E3A, 0x424DD2E0,
    0x06492EEA, 0x09D1921C, 0xFE1DEB1C, 0xB129A73E, 0xE88235F5,
    0x2EBB4484, 0xE99C7026, 0xB45F7E41, 0x3991D639, 0x835339F4,
};
constexpr int TWO_OVER_PI_BITS = 640;
constexpr int FRAC_BITS = 128;  // bits of the reduced fraction

// The 32 bits of 2/pi from bit i (1-based, after the point) on; bits
// outside the table are 0.
uint32_t two_over_pi_word(int i) {
  auto word = [](int w) { return w >= 0 && w < 20 ? TWO_OVER_PI[w] : 0u; };
  int at = i - 1;
  int w = at >= 0 ? at / 32 : -((31 - at) / 32);
  int shift = at - 32 * w;
  uint64_t pair = uint64_t(word(w)) << 32 | word(w + 1);
  return uint32_t(pair >> (32 - shift));
}

// An unsigned integer of up to 48 32-bit words, least significant first.
struct Big {
  uint32_t w[48];  // words from n on are undefined
  int n = 0;

  void set(uint64_t v) {
    w[0] = uint32_t(v);
    w[1] = uint32_t(v >> 32);
    n = w[1] ? 2 : w[0] ? 1 : 0;
  }
  void mul_small(uint32_t f) {
    uint64_t carry = 0;
    for (int i = 0; i < n; ++i) {
      uint64_t t = uint64_t(w[i]) * f + carry;
      w[i] = uint32_t(t);
      carry = t >> 32;
    }
    if (carry) w[n++] = uint32_t(carry);
  }
  int bits() const {
    if (n == 0) return 0;
    int b = 32 * (n - 1);
    for (uint32_t top = w[n - 1]; top; top >>= 1) ++b;
    return b;
  }
  uint32_t word(int i) const { return i >= 0 && i < n ? w[i] : 0; }
  // The 64 bits from bit `pos` up (pos may be negative: bits below 0 are 0).
  uint64_t bits64(int pos) const {
    int i = pos >= 0 ? pos / 32 : -((31 - pos) / 32);
    int shift = pos - 32 * i;
    using u128 = unsigned __int128;
    u128 v = u128(word(i + 2)) << 64 | uint64_t(word(i + 1)) << 32 | word(i);
    return uint64_t(v >> shift);
  }
};

Big big_mul(const Big &a, const Big &b) {
  Big r;
  r.n = a.n + b.n;
  for (int i = 0; i < r.n; ++i) r.w[i] = 0;
  for (int i = 0; i < a.n; ++i) {
    uint64_t carry = 0;
    for (int j = 0; j < b.n; ++j) {
      uint64_t t = uint64_t(a.w[i]) * b.w[j] + r.w[i + j] + carry;
      r.w[i + j] = uint32_t(t);
      carry = t >> 32;
    }
    r.w[i + b.n] = uint32_t(carry);
  }
  while (r.n > 0 && r.w[r.n - 1] == 0) --r.n;
  return r;
}

// The bits lo..hi (inclusive, 1-based after the point) of 2/pi as an
// integer whose lowest bit is bit hi.
Big two_over_pi_slice(int lo, int hi) {
  Big c;
  for (int start = hi - 31; start + 31 >= lo; start -= 32) {
    uint32_t v = two_over_pi_word(start);
    if (start < lo) v &= 0xFFFFFFFFu >> (lo - start);
    c.w[c.n++] = v;
  }
  while (c.n > 0 && c.w[c.n - 1] == 0) --c.n;
  return c;
}

// Binary point of the RAD reduction of an argument below 1e16 with a
// fraction: m * floor(2/pi * 2^L / 10^k) for k digits after the point.
constexpr int SMALL_POINT = 256;
struct SmallFactors {
  Big by_digits[17];
};
const SmallFactors &small_factors() {
  static const SmallFactors f = [] {
    SmallFactors t;
    Big c = two_over_pi_slice(1, SMALL_POINT);
    for (int k = 0; k <= 16; ++k) {
      t.by_digits[k] = c;
      // c /= 10 for the next k.
      uint64_t rem = 0;
      for (int i = c.n - 1; i >= 0; --i) {
        uint64_t cur = rem << 32 | c.w[i];
        c.w[i] = uint32_t(cur / 10);
        rem = cur % 10;
      }
      while (c.n > 0 && c.w[c.n - 1] == 0) --c.n;
    }
    return t;
  }();
  return f;
}

// 2/pi in 64-bit words, most significant first, after two zero words
// (the bits before the point) and before one (the bits past the table).
struct TwoOverPi64 {
  uint64_t w[TWO_OVER_PI_BITS / 64 + 3];
};
constexpr TwoOverPi64 two_over_pi_words = [] {
  TwoOverPi64 t{};
  for (int i = 0; i < TWO_OVER_PI_BITS / 64; ++i)
    t.w[2 + i] = uint64_t(TWO_OVER_PI[2 * i]) << 32 | TWO_OVER_PI[2 * i + 1];
  return t;
}();

// The 64 bits of 2/pi from bit i (1-based, after the point; -127 <= i <=
// TWO_OVER_PI_BITS - 63) on, as two_over_pi_word gives them.
constexpr uint64_t two_over_pi_64(int i) {
  const int j = i - 1 + 128;
  const int idx = j / 64, sh = j % 64;
  const uint64_t *w = two_over_pi_words.w;
  return sh ? w[idx] << sh | w[idx + 1] >> (64 - sh) : w[idx];
}

// reduce_product_64's four factor words for an argument N * 2^e with e at
// most 2 (bits 1 to hi of 2/pi, none cut at the top), by hi = e + FRAC_BITS
// + the bits of N, from FRAC_BITS + 1 to FRAC_BITS + 66.
constexpr int LOW_HI_MIN = FRAC_BITS + 1, LOW_HI_MAX = FRAC_BITS + 66;
struct LowFactors {
  uint64_t c[LOW_HI_MAX - LOW_HI_MIN + 1][4];
};
constexpr LowFactors low_factors = [] {
  LowFactors t{};
  for (int hi = LOW_HI_MIN; hi <= LOW_HI_MAX; ++hi) {
    for (int k = 0; k < 4; ++k) {
      const int from = hi - 64 * k - 63;
      const uint64_t v = two_over_pi_64(from);
      t.c[hi - LOW_HI_MIN][k] = from >= 1 ? v : 1 - from >= 64 ? 0 : v & (~0ULL >> (1 - from));
    }
  }
  return t;
}();

// The small factors of one digit count as four 64-bit words, least
// significant first.
struct SmallWords {
  uint64_t w[17][4];
};
const SmallWords &small_words() {
  static const SmallWords f = [] {
    SmallWords t{};
    for (int k = 0; k <= 16; ++k) {
      const Big &b = small_factors().by_digits[k];
      for (int i = 0; i < b.n; ++i) t.w[k][i / 2] |= uint64_t(b.w[i]) << (32 * (i % 2));
    }
    return t;
  }();
  return f;
}

// a times the factor c3..c0 (least significant first, kept in registers:
// the product's words are named, not indexed); q: the two bits above the
// binary point, sh (0..64) above bit 128 of the product, frac: the 128
// bits below it.
inline void product_bits(uint64_t a, uint64_t c0, uint64_t c1, uint64_t c2, uint64_t c3, int sh, int *q,
                         unsigned __int128 *frac) {
  using u128 = unsigned __int128;
  u128 t = u128(a) * c0;
  const uint64_t w0 = uint64_t(t);
  t = u128(a) * c1 + uint64_t(t >> 64);
  const uint64_t w1 = uint64_t(t);
  t = u128(a) * c2 + uint64_t(t >> 64);
  const uint64_t w2 = uint64_t(t);
  t = u128(a) * c3 + uint64_t(t >> 64);
  const uint64_t w3 = uint64_t(t), w4 = uint64_t(t >> 64);
  uint64_t f_lo, f_hi, above;
  if (sh == 0) {
    f_lo = w2;
    f_hi = w3;
    above = w4;
  } else if (sh == 64) {
    f_lo = w1;
    f_hi = w2;
    above = w3;
  } else {
    f_lo = w0 >> sh | w1 << (64 - sh);
    f_hi = w1 >> sh | w2 << (64 - sh);
    above = w2 >> sh | w3 << (64 - sh);
  }
  *q = int(above & 3);
  *frac = u128(f_hi) << 64 | f_lo;
}

// reduce_radians' product |x| * 2/pi, its binary point and the bits below
// it when |x| = N * 2^e (e >= 0) or m / 10^k has a 64-bit N or m: the same
// factors as there, multiplied in 64-bit words (kept in registers: the
// product's words are named, not indexed).  False when N is wider.
inline bool reduce_product_64(const Decimal &x, int *q, unsigned __int128 *frac) {
  uint64_t a, c0, c1, c2, c3;
  int sh;  // the binary point's distance above bit 128 of the product (1..64), 0 for m / 10^k
  if (x.e >= 0) {
    a = x.m;
    for (int i = 0; i < x.e; ++i)
      if (__builtin_mul_overflow(a, uint64_t(5), &a)) return false;
    sh = top_bit64(a) + 1;
    const int hi = x.e + FRAC_BITS + sh;
    const int lo = x.e - 1 > 1 ? x.e - 1 : 1;
    if (x.e <= 2) {
      // Bits 1..hi: the words from the table.
      const uint64_t *c = low_factors.c[hi - LOW_HI_MIN];
      c0 = c[0];
      c1 = c[1];
      c2 = c[2];
      c3 = c[3];
    } else {
      // Bits lo..hi of 2/pi, bit hi the lowest: at most 194 bits in four
      // words, least significant first.
      auto word = [hi, lo](int k) {
        const int from = hi - 64 * k - 63;
        const uint64_t v = two_over_pi_64(from);
        return from >= lo ? v : lo - from >= 64 ? 0 : v & (~0ULL >> (lo - from));
      };
      c0 = word(0);
      c1 = word(1);
      c2 = word(2);
      c3 = word(3);
    }
  } else {
    // The point at bit SMALL_POINT = 256.
    static_assert(SMALL_POINT == 256, "the small factors' point is the top of four words");
    const uint64_t *c = small_words().w[-x.e];
    a = x.m;
    c0 = c[0];
    c1 = c[1];
    c2 = c[2];
    c3 = c[3];
    sh = 0;
  }
  product_bits(a, c0, c1, c2, c3, sh, q, frac);
  return true;
}

// reduce_radians' product for any argument, in 32-bit words.
void reduce_product_big(const Decimal &x, int *q, unsigned __int128 *frac) {
  using u128 = unsigned __int128;
  // P holds |x| * 2/pi with its binary point at bit `point`.
  Big p;
  int point;
  if (x.e >= 0) {
    // |x| = N * 2^e with N = m * 5^e.  Bits of 2/pi at or above 2^-(e-2)
    // add multiples of 4 quarter turns and are left out.
    Big n;
    n.set(x.m);
    for (int i = 0; i < x.e; ++i) n.mul_small(5);
    int hi = x.e + FRAC_BITS + n.bits();
    int lo = x.e - 1 > 1 ? x.e - 1 : 1;
    p = big_mul(n, two_over_pi_slice(lo, hi));
    point = hi - x.e;
  } else {
    // |x| = m / 10^k, k at most 16 here (|x| is at least 0.78).  The
    // factors' truncation costs less than m units of 2^-256.
    Big m;
    m.set(x.m);
    p = big_mul(m, small_factors().by_digits[-x.e]);
    point = SMALL_POINT;
  }
  static_assert(TWO_OVER_PI_BITS >= 126 + FRAC_BITS + 347, "2/pi has bits enough for the largest REAL");
  *q = int(p.bits64(point) & 3);
  *frac = u128(p.bits64(point - 64)) << 64 | p.bits64(point - FRAC_BITS);
}

// reduce_radians' product for a whole number v from 1 to 2^64 - 1, which
// reduce_product_64 and reduce_product_big give for any decimal m * 10^e
// of that value: with N = m * 5^e, the factor's bits lo..hi and the point
// at hi - e there, and v * (bits 1..hi) with the point at hi here, the
// products differ by a shift of e and by the bits of 2/pi above 2^-(e-2)
// times v, whole multiples of four quarter turns.
//
// The factor C, bits 1 to 128 + sh of 2/pi for v of sh bits (below 2^(128
// + sh)), is taken shifted up by 64 - sh (below 2^192: three words): the
// bits of v * C from bit sh up (its point at 128 + sh) are those of v * C *
// 2^(64 - sh) from bit 64 up, so the fraction is the product's second and
// third words and the quadrant the low bits of its fourth, with no shift
// of the product by sh.
struct WholeFactors {
  uint64_t c[64][3];  // by sh - 1, least significant word first
};
constexpr WholeFactors whole_factors = [] {
  WholeFactors t{};
  for (int sh = 1; sh <= 64; ++sh) {
    const uint64_t *c = low_factors.c[FRAC_BITS + sh - LOW_HI_MIN];
    const int up = 64 - sh;
    t.c[sh - 1][0] = up == 0 ? c[0] : c[0] << up;
    t.c[sh - 1][1] = up == 0 ? c[1] : c[1] << up | c[0] >> sh;
    t.c[sh - 1][2] = up == 0 ? c[2] : c[2] << up | c[1] >> sh;
  }
  return t;
}();
constexpr bool whole_factors_fit() {
  // The words shifted out at the top (c2's top sh bits, and c3) are 0.
  for (int sh = 1; sh <= 64; ++sh) {
    const uint64_t *c = low_factors.c[FRAC_BITS + sh - LOW_HI_MIN];
    if (c[3] != 0 || (sh < 64 && c[2] >> sh != 0)) return false;
  }
  return true;
}
static_assert(whole_factors_fit(), "a whole number's factor shifted up fits three words");

inline void reduce_whole_product(uint64_t v, int *q, unsigned __int128 *frac) {
  using u128 = unsigned __int128;
  const uint64_t *c = whole_factors.c[top_bit64(v)];
  u128 t = u128(v) * c[0];
  t = u128(v) * c[1] + uint64_t(t >> 64);
  const uint64_t w1 = uint64_t(t);
  t = u128(v) * c[2] + uint64_t(t >> 64);
  *q = int(uint64_t(t >> 64) & 3);
  *frac = u128(uint64_t(t)) << 64 | w1;
}

// std::fma(a, b, c), a * b + c rounded once: in line where the CPU has the
// instruction (the library's routine is a call through the dynamic linker
// to that same instruction), the routine elsewhere.  The operation is
// exact by definition, so both give the same value.
// kCpuFma: the caller has found the instruction there (cpu_fma).
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__FMA__)
#define ZAND_TRIG_CPU_FMA 1
const bool cpu_fma = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("fma") != 0;
}();
#endif
template <bool kCpuFma = false>
inline double fused_multiply_add(double a, double b, double c) {
#ifdef ZAND_TRIG_CPU_FMA
  if (kCpuFma || __builtin_expect(cpu_fma, 1)) {
    __asm__("vfmadd231sd %2, %1, %0" : "+x"(c) : "x"(a), "x"(b));
    return c;
  }
#endif
  return std::fma(a, b, c);
}

// Keeps x computed where it stands: a term the library's routine does not
// need is found while the arguments are made ready, not after the call.
inline void computed_here(double &x) {
#if defined(__GNUC__) && defined(__x86_64__)
  __asm__("" : "+x"(x));
#else
  (void)x;
#endif
}

// x with its sign flipped where flip is 1 (what -x gives), without a branch
// (an exclusive or of the sign bit, in the vector register x is in).
inline double negated_if(double x, bool flip) {
#if defined(__SSE2__)
  static constexpr double signs[2] = {0.0, -0.0};
  return _mm_cvtsd_f64(_mm_xor_pd(_mm_set_sd(x), _mm_load_sd(&signs[flip])));
#else
  return flip ? -x : x;
#endif
}

// x with its sign bit flipped where that of `sign` (0.0 or -0.0) is set.
inline double sign_of(double x, double sign) {
#if defined(__SSE2__)
  return _mm_cvtsd_f64(_mm_xor_pd(_mm_set_sd(x), _mm_set_sd(sign)));
#else
  return std::signbit(sign) ? -x : x;
#endif
}

// double(v) for any 64-bit v, correctly rounded as the conversion rounds
// it: the halves are exact and their sum is rounded once.  No branch on the
// top bit (the conversion of an unsigned takes one, which no predictor
// guesses for the low word of a fraction).
inline double to_double(uint64_t v) {
  return static_cast<double>(static_cast<int64_t>(v >> 32)) * 0x1p32 +
         static_cast<double>(static_cast<int64_t>(v & 0xFFFFFFFFu));
}

// The reduced angle of the quadrant q and the fraction frac * 2^-128 of a
// quadrant past it.  Past half a quadrant it is measured from the next
// quadrant, backwards: chosen without a branch, as the fraction's top bit
// is as likely either way.
template <bool kCpuFma = false>
inline Reduced reduced_angle(int q, unsigned __int128 frac) {
  using u128 = unsigned __int128;
  Reduced out;
  // -frac = ~frac + 1: both words flipped by the top bit's mask (0 or all
  // ones) and its last bit added, with the carry.
  const uint64_t mask = uint64_t(int64_t(uint64_t(frac >> 64)) >> 63);
  const bool negative = mask & 1;
  uint64_t top = uint64_t(frac >> 64) ^ mask, low = uint64_t(frac) ^ mask;
  top += __builtin_add_overflow(low, uint64_t{negative}, &low);
  frac = u128(top) << 64 | low;
  q += negative;
  out.q = q & 3;
  out.exact_zero = frac == 0;
  // frac * 2^-128 as a double and the rest, times pi/2.
  static_assert(FRAC_BITS == 128, "the fraction is two 64-bit words");
  const double f_hi = double(top);
  // The fraction is at most 2^127 here, so f_hi is at most 2^63: what the
  // rounding of the top word to 53 bits cut off, exactly, and the low word.
  const int64_t cut = int64_t(top - uint64_t(f_hi));
  const double f_lo = double(cut) + to_double(low) * 0x1p-64;
  // f_hi and f_lo are the fraction's parts times 2^64; the constants carry
  // the 2^-64 instead.  Scaling by a power of two is exact (the products
  // stay far above the subnormals), so every product and sum is the one
  // of the scaled parts, one multiplication sooner.
  constexpr double PIO2_HI_64 = PIO2_HI * 0x1p-64, PIO2_LO_64 = PIO2_LO * 0x1p-64;
  double h = f_hi * PIO2_HI_64;
  double l = fused_multiply_add<kCpuFma>(f_hi, PIO2_HI_64, -h) + f_hi * PIO2_LO_64 + f_lo * PIO2_HI_64;
  out.hi = h + l;
  out.lo = l - (out.hi - h);
  out.hi = negated_if(out.hi, negative);
  out.lo = negated_if(out.lo, negative);
  return out;
}

Reduced reduce_radians(const Decimal &x) {
  int q;
  unsigned __int128 frac;
  if (!reduce_product_64(x, &q, &frac)) reduce_product_big(x, &q, &frac);
  return reduced_angle(q, frac);
}


// ---- the forward functions ----------------------------------------------------------

// What sin_cos_value's library call takes and what is done with its
// result, all found from the reduced angle before the call.
struct SinCosCall {
  bool sine;  // SIN's routine, else COS's
  double hi;  // the routine's argument
  double c;   // the term added to its result
  double sign;  // 0.0, or -0.0 where the sum's sign is flipped
};

// SIN or COS (token) of the reduced angle r of a positive argument, its
// sign flipped where `flip` is set, before the library's routine.
inline SinCosCall sin_cos_call(int token, const Reduced &r, bool flip) {
  // COS is SIN a quadrant on, so the quadrant of that SIN picks the
  // library's function (SIN in even quadrants) and the sign (negative in
  // quadrants 2 and 3).  The correction term lo is below 2^-52 of hi, so
  // its factor (the derivative) needs only a few digits: a short series.
  // It and the sign are computed before the library's routine is called
  // rather than after it returns (COS's term is subtracted: its negation
  // added, the same operation).
  const unsigned quadrant = static_cast<unsigned>(r.q) + (token != SK_SIN);
  const bool sine = quadrant % 2 == 0;
  const bool negate = (quadrant >> 1) & 1;
  const double h2 = r.hi * r.hi;
  return {sine, r.hi, sine ? (1 - h2 / 2 + h2 * h2 / 24) * r.lo : -(r.hi * (1 - h2 / 6) * r.lo),
          negated_if(0.0, negate != flip)};
}

inline double sin_cos_result(bool sine, double hi, double c, double sign) {
  computed_here(c);
  computed_here(sign);
  return sign_of((sine ? std::sin(hi) : std::cos(hi)) + c, sign);
}

inline double sin_cos_value(int token, const Reduced &r, bool flip = false) {
  const SinCosCall k = sin_cos_call(token, r, flip);
  return sin_cos_result(k.sine, k.hi, k.c, k.sign);
}

// SIN, COS or TAN of the reduced angle r of an argument of sign neg.
inline int forward_value(int token, int mode, const Reduced &r, bool neg, DECNUM *out) {
  double y;
  if (token == SK_TAN) {
    const bool odd = r.q & 1;
    // At an odd multiple of the quarter turn (within the tolerance at the
    // reduced angle): the largest value and error 24.
    if (odd && (r.exact_zero || (mode == 0 && std::fabs(r.hi) < EPS))) {
      math_max(out);
      return E_TAN_POLE;
    }
    double t;
    if (r.half) {
      t = r.hi < 0 ? -1 : 1;
    } else {
      t = std::tan(r.hi);
      t += r.lo * (1 + t * t);
    }
    y = odd ? -1 / t : t;
  } else {
    y = sin_cos_value(token, r);
  }
  if (neg && token != SK_COS) y = -y;
  return trig_result(y, out);
}

// A whole number's value v (1 to 2^64 - 1) of sign neg in RAD.
inline int forward_whole(int token, uint64_t v, bool neg, DECNUM *out) {
  int q;
  unsigned __int128 frac;
  reduce_whole_product(v, &q, &frac);
  return forward_value(token, 0, reduced_angle(q, frac), neg, out);
}

int trig_forward(int token, int mode, const DECNUM *a, DECNUM *out) {
  const Mode &md = modes[mode];
  uint64_t whole;
  bool neg;
  if (mode == 0 && real_whole_value(a, &whole, &neg) && whole != 0) return forward_whole(token, whole, neg, out);
  const Decimal x = decimal_arg(a);
  Reduced r;
  if (x.m == 0) {
    r.exact_zero = true;
  } else if (mode != 0) {
    r = reduce_units(x, md);
  } else if (x.e >= 0) {
    r = reduce_radians(x);  // a whole number, at least 1
  } else {
    double v = scaled_double(x.m, -x.e);
    if (v < 0.78 || x.e < -16) r.hi = v;  // inside the first eighth of a turn
    else r = reduce_radians(x);
  }
  return forward_value(token, mode, r, x.neg, out);
}

int trig_inverse(int token, int mode, const DECNUM *a, DECNUM *out) {
  const Mode &m = modes[mode];
  double x = 0;
  math_to_double(a, &x);
  // A result is 0 only where the C library gives exactly 0 (ASN(0), ATN(0),
  // ACS(1)): ASN and ATN of a tiny argument are the argument.
  double y;
  if (token == SK_ATN) {
    y = std::atan(x);
  } else {
    if (std::fabs(x) - 1 > EPS) return -E_ASN_ACS_RANGE;
    if (std::fabs(x) < 0.5) {
      y = token == SK_ASN ? std::asin(x) : std::acos(x);
    } else {
      // Near 1 the double of the argument has lost the digits of 1 - |x|
      // that the result depends on: take 1 - |x| from the decimal, exactly,
      // and ACS(|x|) = 2 ASN(SQR((1 - |x|) / 2)).  Within the tolerance
      // above 1 the argument counts as 1.
      DECNUM abs_a, rest;
      if (math_sign(a) < 0) math_neg(a, &abs_a);
      else abs_a = *a;
      DECNUM one;
      math_one(&one);
      math_sub(&one, &abs_a, &rest);
      double d = 0;
      math_to_double(&rest, &d);
      if (d < 0) d = 0;
      double acs_abs = 2 * std::asin(std::sqrt(d / 2));
      if (token == SK_ACS) y = x < 0 ? 2 * PIO2_HI - acs_abs + 2 * PIO2_LO : acs_abs;
      else y = std::copysign(PIO2_HI - acs_abs + PIO2_LO, x);
    }
  }
  y *= m.factor;
  return trig_result(y, out);
}

// The angle mode belongs to the call level: a SUB or FN starts in RAD and
// the caller's mode comes back at its return.
int angle_mode() {
  if (zd.angle_mode < 0 || zd.angle_mode > 2) ZD_FAIL("trig: Illegal trig_mode");
  return zd.angle_mode;
}

int fn_trig(int token, RES *res) {
  const int mode = angle_mode();
  DECNUM a, r;
  get_real(&a);
  const int rc = trig_value(token, mode, &a, &r);
  if (rc < 0) raise_error(-rc);
  res->type = R_REAL;
  res->id = 0;
  res->v.d = r;
  if (rc) chk_math(rc);
  return 0;
}

int rad_stmt(int) {
  zd.angle_mode = 0;
  return 0;
}
int deg_stmt(int) {
  zd.angle_mode = 1;
  return 0;
}
int grad_stmt(int) {
  zd.angle_mode = 2;
  return 0;
}

// Program end: back to RAD.
int number_reset(int) {
  zd.angle_mode = 0;
  return 0;
}

const SkwExecBind trig_ops[] = {
    {SK_SIN, fn_trig}, {SK_COS, fn_trig}, {SK_TAN, fn_trig},
    {SK_ASN, fn_trig}, {SK_ACS, fn_trig}, {SK_ATN, fn_trig},
};

const KwExecBind mode_ops[] = {
    {TK_RAD, rad_stmt},
    {TK_DEG, deg_stmt},
    {TK_GRAD, grad_stmt},
};

}  // namespace

int trig_value(int token, int mode, const DECNUM *a, DECNUM *out) {
  if (token == SK_SIN || token == SK_COS || token == SK_TAN) return trig_forward(token, mode, a, out);
  return trig_inverse(token, mode, a, out);
}

int trig_function(int token, const DECNUM *a, DECNUM *out) { return trig_value(token, angle_mode(), a, out); }

int trig_forward_function(int token, const DECNUM *a, DECNUM *out) {
  // A whole number in RAD straight to its reduction.
  uint64_t whole;
  bool neg;
  if (zd.angle_mode == 0 && real_whole_value(a, &whole, &neg) && whole != 0)
    return forward_whole(token, whole, neg, out);
  return trig_forward(token, angle_mode(), a, out);
}

namespace {
// trig_whole_stored of the whole number of magnitude `whole` (not 0) and
// sign `neg` in RAD.
template <bool kCpuFma>
inline bool trig_whole_steps(int token, uint64_t whole, bool neg, DECNUM *out) {
  int q;
  unsigned __int128 frac;
  reduce_whole_product(whole, &q, &frac);
  // The argument's sign flips the value's with the quadrant's (SIN is odd,
  // COS even): one flip of the sign bit for both, the same value.
  const SinCosCall k = sin_cos_call(token, reduced_angle<kCpuFma>(q, frac), neg && token != SK_COS);
  return dec_from_double_round14(sin_cos_result(k.sine, k.hi, k.c, k.sign), out);
}
// The steps with the library's fused multiply-add, apart: with the CPU's
// instruction known (the common case) the steps call nothing before SIN's
// or COS's routine, and keep fewer values in saved registers.
[[gnu::noinline]] bool trig_whole_library_fma(int token, uint64_t whole, bool neg, DECNUM *out) {
  return trig_whole_steps<false>(token, whole, neg, out);
}
bool trig_whole_value(int token, uint64_t whole, bool neg, DECNUM *out) {
#ifdef ZAND_TRIG_CPU_FMA
  if (__builtin_expect(cpu_fma, 1)) return trig_whole_steps<true>(token, whole, neg, out);
#endif
  return trig_whole_library_fma(token, whole, neg, out);
}
}  // namespace

bool trig_whole_stored(int token, const DECNUM *a, DECNUM *out) {
  // trig_forward_function's path for a whole number in RAD, its result
  // taken only where trig_result's one-step rounding gives it.
  uint64_t whole;
  bool neg;
  if (zd.angle_mode != 0 || !real_whole_value(a, &whole, &neg) || whole == 0) return false;
  return trig_whole_value(token, whole, neg, out);
}

[[gnu::flatten]] bool trig_int_stored(int token, int64_t a, DECNUM *out) {
  // real_whole_value of a's decimal gives its magnitude and sign.
  if (zd.angle_mode != 0 || a == 0) return false;
  return trig_whole_value(token, a < 0 ? 0 - static_cast<uint64_t>(a) : static_cast<uint64_t>(a), a < 0, out);
}

void install_trig(AreaInstaller &a) {
  line_value_ops.trig_whole = trig_whole_stored;
  line_value_ops.trig_int = trig_int_stored;
  a.operations(trig_ops);
  a.statements(mode_ops);
  a.routine(ZR_NUMBER_RESET, number_reset);
}
