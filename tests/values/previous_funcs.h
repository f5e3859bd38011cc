// The numeric functions of REAL arguments as they were computed before the
// faster routines (kept as the reference of the differential test): the
// executors' bodies with their operands as arguments and their results and
// errors returned as realfn.h's routines return them.
#pragma once

#include <cmath>
#include <cstdint>

#include "base/errnum.h"
#include "base/keywords.h"
#include "math/src/mathlayer.h"

namespace previous {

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

// y as a REAL of 14 digits; conversion errors through chk_math.
inline int trig_result(double y, DECNUM *d) {
  if (y == 0) y = 0;  // no negative zero
  int rc = math_from_double(y, d);
  math_precision(d, REAL_DIGITS);
  return rc;
}

// ---- the argument as a decimal ------------------------------------------------

// |x| = m * 10^e with m < 10^16 (m = 0 for zero).
struct Decimal {
  uint64_t m = 0;
  int e = 0;
  bool neg = false;
};

inline Decimal decimal_arg(const DECNUM &a) {
  Decimal d;
  int neg = 0;
  math_to_decimal(&a, &d.m, &d.e, &neg);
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

inline uint64_t pow10_mod(int e, uint64_t mod) {
  uint64_t r = 1 % mod;
  for (int i = 0; i < e; ++i) r = r * 10 % mod;
  return r;
}

inline Reduced reduce_units(const Decimal &x, const Mode &md) {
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
inline uint32_t two_over_pi_word(int i) {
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

inline Big big_mul(const Big &a, const Big &b) {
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
inline Big two_over_pi_slice(int lo, int hi) {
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
inline const SmallFactors &small_factors() {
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

inline Reduced reduce_radians(const Decimal &x) {
  using u128 = unsigned __int128;
  Reduced out;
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
  int q = int(p.bits64(point) & 3);
  u128 frac = u128(p.bits64(point - 64)) << 64 | p.bits64(point - FRAC_BITS);
  bool negative = false;
  if (frac >> 127) {
    // Past half a quadrant: measure from the next quadrant, backwards.
    frac = u128(0) - frac;
    q += 1;
    negative = true;
  }
  out.q = q & 3;
  out.exact_zero = frac == 0;
  // frac * 2^-128 as a double and the rest, times pi/2.
  static_assert(FRAC_BITS == 128, "the fraction is two 64-bit words");
  const uint64_t top = uint64_t(frac >> 64), low = uint64_t(frac);
  double f_hi = double(top);
  // The fraction is at most 2^127 here, so f_hi is at most 2^63: what the
  // rounding of the top word to 53 bits cut off, exactly, and the low word.
  const int64_t cut = int64_t(top - uint64_t(f_hi));
  double f_lo = double(cut) + double(low) * 0x1p-64;
  f_hi *= 0x1p-64;
  f_lo *= 0x1p-64;
  double h = f_hi * PIO2_HI;
  double l = std::fma(f_hi, PIO2_HI, -h) + f_hi * PIO2_LO + f_lo * PIO2_HI;
  out.hi = h + l;
  out.lo = l - (out.hi - h);
  if (negative) {
    out.hi = -out.hi;
    out.lo = -out.lo;
  }
  return out;
}

// ---- the forward functions ----------------------------------------------------------

// ---- the forward functions ----------------------------------------------------------

inline int forward(int token, int mode, const DECNUM &a, DECNUM *out) {
  const Mode &md = modes[mode];
  const Decimal x = decimal_arg(a);
  Reduced r;
  if (x.m == 0) {
    r.exact_zero = true;
  } else if (mode != 0) {
    r = reduce_units(x, md);
  } else {
    double v = scaled_double(x.m, -x.e);
    if (v < 0.78 || x.e < -16) r.hi = v;  // inside the first eighth of a turn
    else r = reduce_radians(x);
  }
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
    const bool sine = (token == SK_SIN) == (r.q % 2 == 0);
    const double h2 = r.hi * r.hi;
    if (sine) y = std::sin(r.hi) + (1 - h2 / 2 + h2 * h2 / 24) * r.lo;
    else y = std::cos(r.hi) - r.hi * (1 - h2 / 6) * r.lo;
    const bool negate = token == SK_SIN ? r.q >= 2 : r.q == 1 || r.q == 2;
    if (negate) y = -y;
  }
  if (x.neg && token != SK_COS) y = -y;
  return trig_result(y, out);
}

inline int inverse(int token, int mode, const DECNUM &a, DECNUM *out) {
  const Mode &m = modes[mode];
  double x = 0;
  math_to_double(&a, &x);
  double y;
  if (token == SK_ATN) {
    y = std::atan(x);
  } else {
    if (std::fabs(x) - 1 > EPS) return -E_ASN_ACS_RANGE;
    if (std::fabs(x) < 0.5) {
      y = token == SK_ASN ? std::asin(x) : std::acos(x);
    } else {
      DECNUM abs_a, rest;
      if (math_sign(&a) < 0) math_neg(&a, &abs_a);
      else abs_a = a;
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

inline int trig(int token, int mode, const DECNUM &a, DECNUM *out) {
  if (token == SK_SIN || token == SK_COS || token == SK_TAN) return forward(token, mode, a, out);
  return inverse(token, mode, a, out);
}

// ---- SQR, EXP, LOG, LGT and ^ ----------------------------------------------------

inline double to_double(const DECNUM &d) {
  double x = 0;
  math_to_double(&d, &x);
  return x;
}

inline int power(const DECNUM &a, const DECNUM &b, DECNUM *out) {
  if (dec_is_zero(&a) && math_sign(&b) < 0) {
    math_max(out);
    return E_ZERO_NEGATIVE_POWER;
  }
  if (math_sign(&a) < 0) {
    DECNUM t;
    math_trunc(&b, 0, &t);
    if (math_cmp(&t, &b) != 0) return -E_NEGATIVE_FRACTIONAL_POWER;
  }
  return math_from_double(std::pow(to_double(a), to_double(b)), out);
}

inline int real_function(int token, const DECNUM &a, DECNUM *out) {
  switch (token) {
    case SK_SQR:
      if (math_sign(&a) < 0) return -E_SQR_NEGATIVE;
      return math_from_double(std::sqrt(to_double(a)), out);
    case SK_EXP:
      return math_from_double(std::exp(to_double(a)), out);
    default: {
      int s = math_sign(&a);
      if (s < 0) return -E_LOG_NEGATIVE;
      if (s == 0) {
        math_max(out);
        math_neg(out, out);
        return E_LOG_ZERO;
      }
      double x = to_double(a);
      return math_from_double(token == SK_LOG ? std::log(x) : std::log10(x), out);
    }
  }
}

}  // namespace previous
