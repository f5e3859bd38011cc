// Differential test of the numeric functions: every routine of realfn.h
// against the routines it replaced (previous_funcs.h) on random arguments
// of every kind (all exponents, signs and lengths, integers, 14- and 6-digit
// values, near multiples of the quarter turn, huge and tiny values, error
// cases); any difference in the result's bytes or the error fails.
//
// Arguments per function: 40000 by default, or ZAND_DIFF_COUNT when set
// (the long run: ZAND_DIFF_COUNT=2000000 values_tests
// --gtest_filter='FuncsDifferential*').
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "math/src/decint.h"
#include "base/keywords.h"
#include "kernel/src/realfn.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"
#include "tests/values/previous_funcs.h"

namespace {

long count(long n) {
  const char *env = std::getenv("ZAND_DIFF_COUNT");
  return env ? std::atol(env) : n;
}

std::string show(const DECNUM &d) {
  if (d.sign == DEC_NULL) return "null";
  char buf[MATH_STR_SIZE];
  math_to_str(&d, 16, buf);
  char raw[80];
  std::snprintf(raw, sizeof raw, " [%d/%d/%d: %d %d %d %d %d %d %d %d]", d.exponent, d.sign, d.ndigits, d.digits[0],
                d.digits[1], d.digits[2], d.digits[3], d.digits[4], d.digits[5], d.digits[6], d.digits[7]);
  return std::string(buf) + raw;
}

DECNUM parse(const char *text) {
  DECNUM d;
  deccvasc(text, static_cast<int>(std::strlen(text)), &d);
  return d;
}

DECNUM integer(int64_t v) { return parse(std::to_string(v).c_str()); }

class Args {
 public:
  explicit Args(uint64_t seed) : rng_(seed) {}

  uint64_t below(uint64_t n) { return rng_() % n; }

  // A normalised decimal of `nd` digit bytes, exponent e, sign neg.
  DECNUM make(int e, int nd, bool neg) {
    DECNUM d{};
    d.exponent = static_cast<int16_t>(e);
    d.sign = neg ? DEC_NEGATIVE : DEC_POSITIVE;
    d.ndigits = static_cast<uint8_t>(nd);
    for (int i = 0; i < nd; ++i) d.digits[i] = static_cast<uint8_t>(below(100));
    if (d.digits[0] == 0) d.digits[0] = static_cast<uint8_t>(1 + below(99));
    if (d.digits[nd - 1] == 0) d.digits[nd - 1] = static_cast<uint8_t>(1 + below(99));
    return d;
  }

  // One argument of a kind picked at random.
  DECNUM any() {
    const bool neg = below(2);
    switch (below(12)) {
      case 0:  // any exponent
        return make(static_cast<int>(below(128)) - 64, 1 + static_cast<int>(below(8)), neg);
      case 1:  // near 1
        return make(static_cast<int>(below(5)) - 2, 1 + static_cast<int>(below(8)), neg);
      case 2: {  // integers of every length
        const int digits = 1 + static_cast<int>(below(16));
        int64_t lim = 1;
        for (int i = 0; i < digits; ++i) lim *= 10;
        DECNUM d;
        d = integer(static_cast<int64_t>(below(static_cast<uint64_t>(lim))) * (neg ? -1 : 1));
        return d;
      }
      case 3: {  // small integers
        DECNUM d;
        d = integer(static_cast<int64_t>(below(2000)) - 1000);
        return d;
      }
      case 4: {  // a REAL of 14 digits or a SHORT of 6
        DECNUM d = make(static_cast<int>(below(40)) - 20, 8, neg);
        math_precision(&d, below(2) ? REAL_DIGITS : SHORT_DIGITS);
        return d;
      }
      case 5:  // huge and tiny
        return make(below(2) ? 60 + static_cast<int>(below(4)) : -64 + static_cast<int>(below(4)),
                    1 + static_cast<int>(below(8)), neg);
      case 6: {  // near a multiple of the quarter turn (and the eighth)
        static const DECNUM eighth = parse("0.7853981633974483");
        DECNUM k, d;
        int64_t m = static_cast<int64_t>(below(2) ? below(1000) : below(uint64_t(1) << (1 + below(50))));
        k = integer(m);
        math_mul(&k, &eighth, &d);
        if (d.ndigits > 0) {
          // A few units off in the last digit byte, or exact.
          const int last = d.ndigits - 1;
          const int v = d.digits[last] + static_cast<int>(below(7)) - 3;
          if (v > 0 && v < 100) d.digits[last] = static_cast<uint8_t>(v);
        }
        if (neg) math_neg(&d, &d);
        return d;
      }
      case 7: {  // whole and half quadrants of DEG and GRAD and their neighbours
        static const int units[] = {45, 50, 90, 100, 30, 60, 15};
        DECNUM d;
        int64_t v = static_cast<int64_t>(below(100000)) * units[below(7)];
        d = integer(neg ? -v : v);
        if (below(3) == 0) {
          DECNUM t = make(-static_cast<int>(below(8)), 1 + static_cast<int>(below(8)), below(2));
          math_add(&d, &t, &d);
        }
        return d;
      }
      case 8: {  // 1 - tiny, 1 + tiny (ASN, ACS, LOG)
        DECNUM t = make(-static_cast<int>(below(8)), 1 + static_cast<int>(below(8)), below(2)), d;
        math_add(&dec_one, &t, &d);
        if (neg) math_neg(&d, &d);
        return d;
      }
      case 9:
        return dec_zero;
      case 10: {  // doubles' neighbourhood: a value from a double
        DECNUM d;
        const double x = std::ldexp(static_cast<double>(rng_() >> 11), static_cast<int>(below(200)) - 150);
        math_from_double(neg ? -x : x, &d);
        return d;
      }
      default:  // moderate range
        return make(static_cast<int>(below(20)) - 10, 1 + static_cast<int>(below(8)), neg);
    }
  }

  // An exponent for the power operator.
  DECNUM exponent() {
    DECNUM d;
    switch (below(6)) {
      case 0:
      case 1:
        d = integer(static_cast<int64_t>(below(24)) - 4);
        return d;
      case 2:
        d = integer(static_cast<int64_t>(below(400)) - 200);
        return d;
      case 3: {  // halves and tenths
        DECNUM n, ten;
        n = integer(static_cast<int64_t>(below(100)) - 50);
        ten = integer(below(2) ? 2 : 10);
        math_div(&n, &ten, &d);
        return d;
      }
      case 4:
        return make(static_cast<int>(below(4)) - 2, 1 + static_cast<int>(below(8)), below(2));
      default:
        return any();
    }
  }

 private:
  std::mt19937_64 rng_;
};

// Compares one result of each; returns false (after a failure message)
// when they differ.
bool same(const char *what, const DECNUM *args, int nargs, int rc_old, const DECNUM &old, int rc_new,
          const DECNUM &now) {
  if (rc_old == rc_new && (rc_old < 0 || std::memcmp(&old, &now, sizeof old) == 0)) return true;
  std::string a = show(args[0]);
  if (nargs == 2) a += " ^ ";
  if (nargs == 2) a += show(args[1]);
  ADD_FAILURE() << what << "(" << a << "): was " << rc_old << " " << show(old) << ", now " << rc_new << " "
                << show(now);
  return false;
}

TEST(FuncsDifferential, Trigonometric) {
  const int tokens[] = {SK_SIN, SK_COS, SK_TAN, SK_ASN, SK_ACS, SK_ATN};
  const char *names[] = {"SIN", "COS", "TAN", "ASN", "ACS", "ATN"};
  Args gen(31);
  const long n = count(40000);
  for (int mode = 0; mode < 3; ++mode) {
    for (int t = 0; t < 6; ++t) {
      int failures = 0;
      for (long i = 0; i < n && failures < 10; ++i) {
        const DECNUM a = gen.any();
        DECNUM old{}, now{};
        const int rc_old = previous::trig(tokens[t], mode, a, &old);
        const int rc_new = trig_value(tokens[t], mode, &a, &now);
        const std::string what = std::string(names[t]) + " mode " + std::to_string(mode);
        if (!same(what.c_str(), &a, 1, rc_old, old, rc_new, now)) ++failures;
      }
    }
  }
}

TEST(FuncsDifferential, SqrExpLog) {
  const int tokens[] = {SK_SQR, SK_EXP, SK_LOG, SK_LGT};
  const char *names[] = {"SQR", "EXP", "LOG", "LGT"};
  Args gen(32);
  const long n = count(40000);
  for (int t = 0; t < 4; ++t) {
    int failures = 0;
    for (long i = 0; i < n && failures < 10; ++i) {
      const DECNUM a = gen.any();
      DECNUM old{}, now{};
      const int rc_old = previous::real_function(tokens[t], a, &old);
      const int rc_new = real_function(tokens[t], &a, &now);
      if (!same(names[t], &a, 1, rc_old, old, rc_new, now)) ++failures;
    }
  }
}

TEST(FuncsDifferential, Power) {
  Args gen(33);
  const long n = count(40000) * 4;
  int failures = 0;
  for (long i = 0; i < n && failures < 10; ++i) {
    DECNUM args[2] = {gen.any(), gen.exponent()};
    DECNUM old{}, now{};
    const int rc_old = previous::power(args[0], args[1], &old);
    const int rc_new = real_function(SK_POW, args, &now);
    if (!same("POW", args, 2, rc_old, old, rc_new, now)) ++failures;
  }
}

// Fixed cases the random ones may miss: exact powers at the edges of the
// binary and decimal ranges, zero, one and the largest value.
TEST(FuncsDifferential, PowerEdges) {
  const char *bases[] = {"0", "1", "-1", "2", "-2", "3", "10", "-10", "0.5", "94906265", "94906266", "-94906267",
                         "2097152", "2097151", "99999999999999", "9999999999999999", "1E15", "-1E15", "316227766",
                         "31622776", "31622777", "9.9999999999999E125", "1E-64", "4294967296", "65536", "7"};
  const int exps[] = {0, 1, 2, 3, 4, 5, 7, 8, 15, 16, 31, 32, 53, 63, 64, 100, -1, -2, -3};
  int failures = 0;
  for (const char *b : bases) {
    for (int e : exps) {
      DECNUM args[2] = {parse(b), dec_zero};
      args[1] = integer(e);
      DECNUM old{}, now{};
      const int rc_old = previous::power(args[0], args[1], &old);
      const int rc_new = real_function(SK_POW, args, &now);
      if (!same("POW", args, 2, rc_old, old, rc_new, now) && ++failures >= 10) return;
    }
  }
}

// Whole numbers in RAD (the binary reduction of a whole number's digits):
// every number from 1 up, every bit length and its neighbours, the whole
// numbers nearest to multiples of the quarter turn, numbers with trailing
// zeros (base-100 and decimal), both signs, and the same values in
// non-canonical digit bytes (a leading zero byte, zero bytes past the
// count, bytes of 100 and more), which the routines read as their value.
TEST(FuncsDifferential, WholeNumbersInRadians) {
  const int tokens[] = {SK_SIN, SK_COS, SK_TAN};
  const char *names[] = {"SIN", "COS", "TAN"};
  std::vector<int64_t> values;
  const long n = count(40000) / 4;
  for (int64_t v = 1; v <= n; ++v) values.push_back(v);
  for (int b = 1; b < 54; ++b)
    for (int64_t d = -2; d <= 2; ++d) values.push_back((int64_t{1} << b) + d);
  for (int64_t p = 10; p <= 1000000000000000LL; p *= 10)
    for (int64_t d = 1; d < 100; d += 7) values.push_back(d * p);
  values.push_back(9999999999999999LL);
  Args gen(40);
  for (long i = 0; i < n; ++i) {
    // Nearest whole numbers to k pi / 2 and k pi / 4, and random lengths.
    const double k = static_cast<double>(gen.below(uint64_t{1} << (1 + gen.below(50))));
    values.push_back(static_cast<int64_t>(std::llround(k * 1.5707963267948966)) +
                     static_cast<int64_t>(gen.below(3)) - 1);
    values.push_back(static_cast<int64_t>(std::llround(k * 0.7853981633974483)));
    const int digits = 1 + static_cast<int>(gen.below(16));
    int64_t lim = 1;
    for (int d = 0; d < digits; ++d) lim *= 10;
    values.push_back(1 + static_cast<int64_t>(gen.below(static_cast<uint64_t>(lim - 1))));
  }
  int failures = 0;
  auto check = [&](const DECNUM &a) {
    for (int t = 0; t < 3; ++t) {
      DECNUM old{}, now{};
      const int rc_old = previous::trig(tokens[t], 0, a, &old);
      const int rc_new = trig_value(tokens[t], 0, &a, &now);
      if (!same(names[t], &a, 1, rc_old, old, rc_new, now)) ++failures;
      int nargs = 0;
      const int rc_fn = real_function_of(tokens[t], &nargs, false)(tokens[t], &a, &now);
      if (!same(names[t], &a, 1, rc_old, old, rc_fn, now)) ++failures;
    }
  };
  for (size_t i = 0; i < values.size() && failures < 10; ++i) {
    for (int sign = 0; sign < 2; ++sign) {
      DECNUM a = integer(sign ? -values[i] : values[i]);
      check(a);
      if (a.ndigits < 8 && a.exponent < 8) {
        // A leading zero byte, and the count raised over trailing zero bytes.
        DECNUM b = a;
        std::memmove(b.digits + 1, b.digits, 7);
        b.digits[0] = 0;
        ++b.ndigits;
        ++b.exponent;
        check(b);
        b = a;
        b.ndigits = static_cast<uint8_t>(b.exponent);
        check(b);
      }
    }
    // Digit bytes of 100 to 255.
    DECNUM c = integer(values[i]);
    if (c.ndigits == 0) continue;
    c.digits[gen.below(c.ndigits)] = static_cast<uint8_t>(100 + gen.below(156));
    check(c);
  }
}

// Decimals of every length whose exponent puts their value within 10^22
// either way of a whole mantissa (the ones converted to doubles in one
// operation) and their neighbours outside those bounds: 14 digits or fewer,
// 15 and 16 (which the conversion rounds), SHORT's 6, and digit bytes of
// 100 to 255, a leading zero byte or a byte past the count (SQR to LGT),
// into SQR, EXP, LOG, LGT and ^, returned and stored into a REAL.
TEST(FuncsDifferential, ShortDecimalsToDoubles) {
  const int tokens[] = {SK_SQR, SK_EXP, SK_LOG, SK_LGT, SK_POW};
  const char *names[] = {"SQR", "EXP", "LOG", "LGT", "POW"};
  Args gen(41);
  int failures = 0;
  for (long i = 0; i < count(40000) * 4 && failures < 10; ++i) {
    const int nd = 1 + static_cast<int>(gen.below(8));
    DECNUM a = gen.make(static_cast<int>(gen.below(27)) - 13 + nd, nd, gen.below(2));
    if (i % 4 == 1) math_precision(&a, SHORT_DIGITS);
    if (i % 4 == 2) a.digits[0] = static_cast<uint8_t>(1 + gen.below(9));  // 13 digits in 7 bytes or 15 in 8
    const int t = static_cast<int>(gen.below(5));
    // Damaged digit bytes (not for ^: its whole-number powers read the
    // digits in the count alone, the previous routine all eight).
    if (i % 8 == 3 && t < 4) a.digits[gen.below(a.ndigits)] = static_cast<uint8_t>(100 + gen.below(156));
    if (i % 8 == 7 && t < 4) a.digits[0] = 0;
    if (i % 8 == 5 && t < 4 && nd < 8) a.digits[nd + gen.below(8 - nd)] = static_cast<uint8_t>(1 + gen.below(255));
    DECNUM args[2] = {a, gen.below(2) ? gen.exponent() : a};
    if (t == 4 && gen.below(2)) std::swap(args[0], args[1]);
    DECNUM old{}, now{}, stored{};
    const int rc_old =
        t == 4 ? previous::power(args[0], args[1], &old) : previous::real_function(tokens[t], args[0], &old);
    const int rc_new = real_function(tokens[t], args, &now);
    if (!same(names[t], args, t == 4 ? 2 : 1, rc_old, old, rc_new, now)) ++failures;
    int nargs = 0;
    const int rc_stored = real_function_of(tokens[t], &nargs, true)(tokens[t], args, &stored);
    DECNUM rounded = old;
    if (rc_old >= 0) math_precision(&rounded, REAL_DIGITS);
    if (rc_stored >= 0) math_precision(&stored, REAL_DIGITS);
    if (!same(names[t], args, t == 4 ? 2 : 1, rc_old, rounded, rc_stored, stored)) ++failures;
  }
}

// The whole-number reading of the functions' arguments against decint_get
// (the reading of ^'s whole powers before): random heads (counts, exponents
// and signs around the bounds, null) and digit bytes of any value, in the
// count and past it.
TEST(FuncsDifferential, WholeValueReadsAsDecintGet) {
  std::mt19937_64 rng(42);
  int failures = 0;
  for (long i = 0; i < count(40000) * 4 && failures < 10; ++i) {
    DECNUM d{};
    d.ndigits = static_cast<uint8_t>(rng() % 10);
    d.exponent = static_cast<int16_t>(static_cast<int>(rng() % 14) - 3);
    const uint8_t signs[] = {DEC_POSITIVE, DEC_NEGATIVE, DEC_NULL, 2};
    d.sign = signs[rng() % 4];
    for (uint8_t &b : d.digits) b = static_cast<uint8_t>(rng() % 4 == 0 ? rng() % 256 : rng() % 100);
    if (rng() % 2) d.digits[0] = 0;
    uint64_t v = 0;
    bool neg = false;
    int64_t old = 0;
    const bool now = real_whole_value(&d, &v, &neg);
    const bool was = d.ndigits != 0 && decint_get(d, &old);
    const int64_t value = neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    if (now != was || (now && value != old)) {
      ++failures;
      ADD_FAILURE() << show(d) << ": was " << was << " " << old << ", now " << now << " " << value;
    }
  }
}

// ---- doubles to decimals ------------------------------------------------------

// A double's 15-digit decimal as the text route gives it: the correctly
// rounded 15-digit text, read back.
DECNUM text_route(double x) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14);
  DECNUM d;
  deccvasc(buf, static_cast<int>(r.ptr - buf), &d);
  return d;
}

// Doubles of every kind: any exponent, the range the functions' results
// take, ties at the 15th digit and the nearest doubles to decimals.
class Doubles {
 public:
  explicit Doubles(uint64_t seed) : rng_(seed) {}
  double next() {
    const bool neg = rng_() & 1;
    double x;
    switch (rng_() % 5) {
      case 0: {
        const uint64_t bits = (rng_() & ((1ULL << 52) - 1)) | (1 + rng_() % 2046) << 52;
        std::memcpy(&x, &bits, 8);
        break;
      }
      case 1:
        x = std::ldexp(static_cast<double>(rng_() >> 11), -static_cast<int>(rng_() % 80));
        break;
      case 2: {
        // n + odd / 2^j with 16 digits in all: a tie at the 15th.
        const int j = 1 + static_cast<int>(rng_() % 15);
        uint64_t lim = 1;
        for (int i = 0; i < 16 - j; ++i) lim *= 10;
        const uint64_t n = lim / 10 + rng_() % (lim - lim / 10);
        const uint64_t odd = (rng_() % (1ULL << (j - 1))) * 2 + 1;
        x = std::ldexp(static_cast<double>((n << j) + odd), -j);
        break;
      }
      case 3: {
        // The nearest double to a decimal of 15 to 17 digits.
        char text[40];
        std::snprintf(text, sizeof text, "%llu.%llue%d", static_cast<unsigned long long>(1 + rng_() % 9),
                      static_cast<unsigned long long>(rng_() % 10000000000000000ULL),
                      static_cast<int>(rng_() % 40) - 20);
        x = std::strtod(text, nullptr);
        break;
      }
      default:
        x = std::ldexp(static_cast<double>(rng_() >> 11), static_cast<int>(rng_() % 200) - 150);
        break;
    }
    return neg ? -x : x;
  }

 private:
  std::mt19937_64 rng_;
};

TEST(FuncsDifferential, DoubleToDecimal) {
  Doubles gen(35);
  int failures = 0;
  for (long i = 0; i < count(40000) * 10 && failures < 10; ++i) {
    const double x = gen.next();
    const double ax = std::fabs(x);
    if (!(ax > 1e-120 && ax < 1e120)) continue;  // the range where both are exact
    DECNUM now;
    const int rc = math_from_double(x, &now);
    const DECNUM old = text_route(x);
    if (rc != 0 || std::memcmp(&old, &now, sizeof old) != 0) {
      ++failures;
      ADD_FAILURE() << std::hexfloat << x << ": was " << show(old) << ", now " << rc << " " << show(now);
    }
  }
}

// The conversion to 15 digits and the rounding to fewer in one step, as
// the two steps give them, on the same doubles and on doubles whose 15th
// digit is a 5 (the rounding of a tie at 14 digits), near every exponent.
TEST(FuncsDifferential, DoubleToDecimalRounded) {
  Doubles gen(36);
  std::mt19937_64 rng(37);
  int failures = 0;
  for (long i = 0; i < count(40000) * 10 && failures < 10; ++i) {
    double x = gen.next();
    if (i % 3 == 0) {
      char text[40];
      std::snprintf(text, sizeof text, "%llu.%013llu5e%d", static_cast<unsigned long long>(1 + rng() % 9),
                    static_cast<unsigned long long>(rng() % 10000000000000ULL), static_cast<int>(rng() % 280) - 140);
      x = std::strtod(text, nullptr) * (rng() % 2 ? -1 : 1);
    }
    const int n = i % 4 == 0 ? 1 + static_cast<int>(rng() % 15) : i % 4 == 1 ? SHORT_DIGITS : REAL_DIGITS;
    DECNUM old, now;
    const int rc_old = math_from_double(x, &old);
    math_precision(&old, n);
    const int rc_new = math_from_double_precision(x, n, &now);
    if (rc_old != rc_new || std::memcmp(&old, &now, sizeof old) != 0) {
      ++failures;
      ADD_FAILURE() << std::hexfloat << x << " to " << n << ": was " << rc_old << " " << show(old) << ", now "
                    << rc_new << " " << show(now);
    }
  }
}

// A function's result as the decoded line stores it into a REAL variable:
// a value of at most 7 digit bytes as it is, a longer one rounded to 14
// digits when that stays in range (true); any other, and the null value,
// goes to the general assignment unrounded (false).
bool real_store(const DECNUM &v, DECNUM *out) {
  *out = v;
  if (v.sign == DEC_NULL) return false;
  return v.ndigits <= 7 || math_precision(out, REAL_DIGITS) == 0;
}

// An argument whose SQR, EXP or LOG comes out near a 15-digit decimal
// ending in 5 (a tie at the 14th digit when stored): the inverse function
// of such a decimal, or the square for SQR.
DECNUM tie_argument(int token, Args &gen) {
  char text[40];
  const int e = token == SK_EXP ? static_cast<int>(gen.below(5)) - 2 : static_cast<int>(gen.below(200)) - 100;
  std::snprintf(text, sizeof text, "%llu.%013llu5e%d", static_cast<unsigned long long>(1 + gen.below(9)),
                static_cast<unsigned long long>(gen.below(10000000000000ULL)), e);
  const double y = std::strtod(text, nullptr);
  DECNUM d;
  switch (token) {
    case SK_SQR: math_from_double(y * y, &d); break;
    case SK_EXP: math_from_double(std::log(y), &d); break;
    case SK_LOG: math_from_double(std::exp(y / std::pow(10.0, e) * (gen.below(2) ? 1 : -1)), &d); break;
    default: math_from_double(std::pow(10.0, y / std::pow(10.0, e) * (gen.below(2) ? 1 : -1)), &d); break;
  }
  return d;
}

// The routines for a result stored straight into a REAL variable against
// the previous routines' results stored as before: the same error, the
// same path through the store and the same stored bytes (DEFAULT ON's
// substitutes and the values that go to the general assignment included),
// on arguments of every kind and on ties at the 14th digit.
TEST(FuncsDifferential, StoredIntoReal) {
  const int tokens[] = {SK_SQR, SK_EXP, SK_LOG, SK_LGT, SK_POW, SK_SIN, SK_ATN};
  const char *names[] = {"SQR", "EXP", "LOG", "LGT", "POW", "SIN", "ATN"};
  Args gen(38);
  const long n = count(40000);
  for (int t = 0; t < 7; ++t) {
    int nargs = 0;
    const RealFunction fn = real_function_of(tokens[t], &nargs, true);
    ASSERT_NE(fn, nullptr);
    int failures = 0;
    for (long i = 0; i < n && failures < 10; ++i) {
      DECNUM args[2] = {i % 3 == 0 && nargs == 1 && t < 4 ? tie_argument(tokens[t], gen) : gen.any(),
                        gen.exponent()};
      DECNUM old{}, now{};
      const int rc_old = tokens[t] == SK_POW ? previous::power(args[0], args[1], &old)
                         : t < 4             ? previous::real_function(tokens[t], args[0], &old)
                                             : previous::trig(tokens[t], 0, args[0], &old);
      const int rc_new = fn(tokens[t], args, &now);
      DECNUM stored_old, stored_now;
      bool fast_old = false, fast_now = false;
      if (rc_old >= 0) fast_old = real_store(old, &stored_old);
      if (rc_new >= 0) fast_now = real_store(now, &stored_now);
      if (rc_old == rc_new && fast_old == fast_now &&
          (rc_old < 0 || std::memcmp(&stored_old, &stored_now, sizeof stored_old) == 0))
        continue;
      ++failures;
      ADD_FAILURE() << names[t] << "(" << show(args[0]) << (nargs == 2 ? ", " + show(args[1]) : "") << "): was "
                    << rc_old << " " << fast_old << " " << show(stored_old) << ", now " << rc_new << " " << fast_now
                    << " " << show(stored_now);
    }
  }
}

// Values the store keeps unrounded (math_fits_real) are the ones rounding
// to 14 digits leaves as they are: decimals of every length and exponent
// whose last digit byte ends in a zero digit or not, with one or two digits
// in the first byte, and the results of the functions stored into REALs.
TEST(FuncsDifferential, FitsRealLeavesTheRoundingUnchanged) {
  Args gen(39);
  long kept = 0;
  int failures = 0;
  for (long i = 0; i < count(40000) * 4 && failures < 10; ++i) {
    DECNUM d = i % 4 == 3 ? gen.any() : gen.make(static_cast<int>(gen.below(128)) - 64, 1 + static_cast<int>(gen.below(8)), gen.below(2));
    if (i % 4 == 1) d.digits[d.ndigits - 1] = static_cast<uint8_t>(10 * (1 + gen.below(9)));
    if (i % 4 == 2) d.digits[0] = static_cast<uint8_t>(1 + gen.below(9));
    if (i % 4 == 3) {
      int nargs = 0;
      const int tokens[] = {SK_SQR, SK_EXP, SK_LOG, SK_LGT, SK_SIN};
      const int t = tokens[gen.below(5)];
      const DECNUM a = d;
      if (real_function_of(t, &nargs, true)(t, &a, &d) != 0) continue;
    }
    if (!math_fits_real(&d)) continue;
    ++kept;
    DECNUM r = d;
    const int rc = math_precision(&r, REAL_DIGITS);
    if (rc != 0 || std::memcmp(&r, &d, sizeof r) != 0) {
      ++failures;
      ADD_FAILURE() << show(d) << " kept unrounded, rounds to " << rc << " " << show(r);
    }
  }
  EXPECT_GT(kept, count(40000));
}

// Every whole power of the bases -1000 to 1000 up to 10^16, and squares
// and cubes of random integers of every length: the powers computed by
// multiplication against the general path.
TEST(FuncsDifferential, WholePowers) {
  int failures = 0;
  auto check = [&](int64_t base, int e) {
    DECNUM args[2] = {integer(base), integer(e)};
    DECNUM old{}, now{};
    const int rc_old = previous::power(args[0], args[1], &old);
    const int rc_new = real_function(SK_POW, args, &now);
    if (!same("POW", args, 2, rc_old, old, rc_new, now)) ++failures;
  };
  for (int64_t base = -1000; base <= 1000 && failures < 10; ++base) {
    long double p = 1;
    for (int e = 0; e <= 70 && failures < 10; ++e, p *= static_cast<long double>(base)) {
      if (p > 1e16L || p < -1e16L) break;
      check(base, e);
    }
  }
  Args gen(34);
  for (long i = 0; i < count(40000) * 4 && failures < 10; ++i) {
    const int digits = 1 + static_cast<int>(gen.below(15));
    int64_t lim = 1;
    for (int d = 0; d < digits; ++d) lim *= 10;
    const int64_t base = static_cast<int64_t>(gen.below(static_cast<uint64_t>(lim))) * (gen.below(2) ? -1 : 1);
    check(base, 2 + static_cast<int>(gen.below(2)));
  }
}

}  // namespace

namespace {

// What store_dec keeps in a REAL variable for v: the value itself when it
// has at most 14 digits, else its rounding to 14 when that stays in range;
// false where the general assignment takes it.
bool store_dec_value(const DECNUM &v, DECNUM *out) {
  *out = v;
  if (v.sign == DEC_NULL) return false;
  return math_fits_real(out) || math_precision_real(out) == 0;
}

// A whole number of `digits` digits (at most 18) in any of the forms
// real_whole_value reads: normalised, with zero digit bytes after the
// last non-zero one, or a leading zero byte.
DECNUM whole_form(Args &gen, int digits, bool neg) {
  uint64_t lim = 1;
  for (int d = 0; d < digits; ++d) lim *= 10;
  const uint64_t v = lim / 10 + gen.below(lim - lim / 10);
  std::string text = std::to_string(v);
  if (neg) text.insert(text.begin(), '-');
  DECNUM d = parse(text.c_str());
  const int room = 8 - d.ndigits;
  if (room > 0 && d.exponent > d.ndigits && gen.below(2)) {
    // Zero bytes counted after the last digit.
    const int extra = 1 + static_cast<int>(gen.below(std::min(room, d.exponent - d.ndigits)));
    for (int i = 0; i < extra; ++i) d.digits[d.ndigits + i] = 0;
    d.ndigits = static_cast<uint8_t>(d.ndigits + extra);
  } else if (room > 0 && d.exponent < 8 && gen.below(2)) {
    // A leading zero byte.
    std::memmove(d.digits + 1, d.digits, d.ndigits);
    d.digits[0] = 0;
    d.ndigits = static_cast<uint8_t>(d.ndigits + 1);
    d.exponent = static_cast<int16_t>(d.exponent + 1);
  }
  return d;
}

}  // namespace

// The square a decoded V = X^2 into a REAL variable computes in binary
// against the power's routine for a REAL store and store_dec's rounding:
// whole numbers of every length and form (ties at the 14th digit of a
// 15-digit square included, and the limits), the same stored bytes where it
// takes a value; it declines every value the routine gives no exact square
// of 15 digits or fewer for (fractions, larger numbers, null, zero forms).
TEST(FuncsDifferential, SquareStoredIntoReal) {
  int nargs = 0;
  const RealFunction pow_stored = real_function_of(SK_POW, &nargs, true);
  ASSERT_EQ(nargs, 2);
  const DECNUM two = integer(2);
  int failures = 0;
  long taken = 0, ties = 0;
  auto check = [&](const DECNUM &a) {
    DECNUM now{}, old{}, stored{};
    const bool fast = real_square_stored(&a, &now);
    if (!fast) {
      uint64_t m = 0;
      bool neg = false;
      if (real_whole_value(&a, &m, &neg) && m <= 31622776) {
        ++failures;
        ADD_FAILURE() << show(a) << " declined";
      }
      return;
    }
    ++taken;
    const DECNUM args[2] = {a, two};
    const int rc = pow_stored(SK_POW, args, &old);
    const bool kept = rc == 0 && store_dec_value(old, &stored);
    if (rc == 0 && old.ndigits == 8 && old.digits[7] % 10 == 5) ++ties;
    if (kept && std::memcmp(&stored, &now, sizeof now) == 0) return;
    ++failures;
    ADD_FAILURE() << show(a) << "^2: was " << rc << " " << kept << " " << show(stored) << ", now " << show(now);
  };
  for (int64_t v = -2000; v <= 2000 && failures < 10; ++v) check(integer(v));
  for (int64_t v : {9999999LL, 10000000LL, 10000001LL, 31622775LL, 31622776LL, 31622777LL, 99999999LL,
                    10000005LL, 31622765LL, 14142135LL})
    for (int64_t s : {1, -1}) check(integer(s * v));
  Args gen(40);
  for (long i = 0; i < count(40000) * 4 && failures < 10; ++i) {
    const int kind = static_cast<int>(gen.below(4));
    if (kind == 3) {
      check(gen.any());
    } else {
      // Whole numbers of every length, the 8-digit ones ending in 5 often
      // (their squares tie at the 14th digit).
      const int digits = kind == 2 ? 8 : 1 + static_cast<int>(gen.below(18));
      DECNUM a = whole_form(gen, digits, gen.below(2));
      if (kind == 2 && a.ndigits == 4 && a.exponent == 4) a.digits[3] = static_cast<uint8_t>(a.digits[3] / 10 * 10 + 5);
      check(a);
    }
  }
  check(dec_null);
  check(parse("0"));
  check(parse("0.5"));
  check(parse("12.25"));
  EXPECT_GT(taken, count(40000));
  EXPECT_GT(ties, 100);
}

// The one-step rounding of doubles to 14 digits where the 14 digits carry
// to the next power of ten, or fall just short of it, and at both ends of
// the range, at every exponent parity, against the 15-digit conversion
// and its rounding.
TEST(FuncsDifferential, DoubleToDecimalRoundedCarries) {
  const char *mantissas[] = {"9.99999999999995", "9.999999999999949", "9.9999999999999", "1.00000000000005",
                             "1.000000000000049", "4.99999999999995", "5.00000000000005", "9.99999999999999"};
  int failures = 0;
  for (const char *m : mantissas) {
    for (int e = -140; e <= 140 && failures < 10; ++e) {
      char text[40];
      std::snprintf(text, sizeof text, "%se%d", m, e);
      for (double sign : {1.0, -1.0}) {
        const double base = std::strtod(text, nullptr) * sign;
        for (double x : {base, std::nextafter(base, 0.0), std::nextafter(base, 2 * base)}) {
          DECNUM old, now;
          const int rc_old = math_from_double(x, &old);
          math_precision(&old, REAL_DIGITS);
          const int rc_new = math_from_double_precision(x, REAL_DIGITS, &now);
          if (rc_old == rc_new && std::memcmp(&old, &now, sizeof old) == 0) continue;
          ++failures;
          ADD_FAILURE() << std::hexfloat << x << ": was " << rc_old << " " << show(old) << ", now " << rc_new << " "
                        << show(now);
        }
      }
    }
  }
}

// The decoded V = LOG(X), SIN(X) and COS(X) of a whole X into a REAL
// variable against the routines for a REAL store and store_dec: whole
// numbers of every length and form (digit bytes of 100 and more too), both
// signs, and any other argument; where the fast routine takes a value the
// routine's result is the same stored bytes without error, where it
// declines *out stays as it was; it takes every positive whole number of
// at most seven digit bytes (LOG) and every non-zero one (SIN, COS) in
// RAD, and none in DEG or GRAD.
TEST(FuncsDifferential, WholeFunctionsStoredIntoReal) {
  const int tokens[] = {SK_LOG, SK_SIN, SK_COS};
  const char *names[] = {"LOG", "SIN", "COS"};
  DECNUM marker = integer(777);
  int failures = 0;
  long taken = 0;
  auto check = [&](const DECNUM &a) {
    for (int t = 0; t < 3; ++t) {
      for (int mode = 0; mode < 3; ++mode) {
        zd.angle_mode = mode;
        DECNUM now = marker, old{}, stored{};
        const bool fast = tokens[t] == SK_LOG ? log_whole_stored(&a, &now) : trig_whole_stored(tokens[t], &a, &now);
        uint64_t m = 0;
        bool neg = false;
        const bool whole = real_whole_value(&a, &m, &neg) && m != 0;
        const bool trig = tokens[t] != SK_LOG;
        const bool expected = trig ? whole && mode == 0 : whole && !neg && m != 1 && a.exponent <= 7;
        if (!fast || (trig && mode != 0)) {
          if (fast || expected || std::memcmp(&now, &marker, sizeof now) != 0) {
            ++failures;
            ADD_FAILURE() << names[t] << " mode " << mode << "(" << show(a) << ") declined, out " << show(now);
          }
          continue;
        }
        ++taken;
        int nargs = 0;
        const int rc = real_function_of(tokens[t], &nargs, true)(tokens[t], &a, &old);
        const bool kept = rc == 0 && store_dec_value(old, &stored);
        if (kept && std::memcmp(&stored, &now, sizeof now) == 0) continue;
        ++failures;
        ADD_FAILURE() << names[t] << " mode " << mode << "(" << show(a) << "): was " << rc << " " << kept << " "
                      << show(stored) << ", now " << show(now);
      }
    }
  };
  for (int64_t v = -3000; v <= 3000 && failures < 10; ++v) check(integer(v));
  for (int64_t v : {99999999999999LL, 100000000000000LL, 9999999999999999LL, 4294967296LL, 9007199254740993LL})
    for (int64_t s : {1, -1}) check(integer(s * v));
  Args gen(41);
  for (long i = 0; i < count(40000) * 4 && failures < 10; ++i) {
    const int kind = static_cast<int>(gen.below(4));
    if (kind == 3) {
      check(gen.any());
      continue;
    }
    DECNUM a = whole_form(gen, 1 + static_cast<int>(gen.below(18)), gen.below(2));
    if (kind == 2 && a.ndigits > 0) a.digits[gen.below(a.ndigits)] = static_cast<uint8_t>(100 + gen.below(156));
    check(a);
  }
  for (const char *text : {"0", "0.5", "1.5", "-0.5", "1E20", "1E-20", "1E63", "-1E63"}) check(parse(text));
  check(dec_null);
  zd.angle_mode = 0;
  EXPECT_GT(taken, count(40000));
}

// The same of a whole X kept in binary (a loop's variable, given as its
// integer): log_int_stored and trig_int_stored give what log_whole_stored
// and trig_whole_stored give for its decimal (decint_put's), taken or
// declined alike, in every angle mode; and the square of such an X what
// real_square_stored gives.  Every integer from -3000 to 3000, the edges
// of seven digit bytes, 2^53 and its neighbours, and random ones below
// 10^14 in magnitude.
TEST(FuncsDifferential, IntegerArgumentsGiveTheirDecimalsResults) {
  int failures = 0;
  auto check = [&](int64_t v) {
    DECNUM a;
    decint_put(v, &a);
    const uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    DECNUM by_dec = integer(777), by_int = integer(777);
    bool ok = real_square_stored(&a, &by_dec) == real_square_whole(m, &by_int) &&
              std::memcmp(&by_dec, &by_int, sizeof a) == 0;
    for (int token : {SK_LOG, SK_SIN, SK_COS}) {
      for (int mode = 0; mode < 3; ++mode) {
        zd.angle_mode = mode;
        by_dec = by_int = integer(777);
        const bool d = token == SK_LOG ? log_whole_stored(&a, &by_dec) : trig_whole_stored(token, &a, &by_dec);
        const bool i = token == SK_LOG ? log_int_stored(v, &by_int) : trig_int_stored(token, v, &by_int);
        ok = ok && d == i && std::memcmp(&by_dec, &by_int, sizeof a) == 0;
      }
    }
    zd.angle_mode = 0;
    if (!ok && ++failures <= 10) ADD_FAILURE() << v;
  };
  for (int64_t v = -3000; v <= 3000; ++v) check(v);
  for (int64_t v : {99LL, 100LL, 9999999LL, 10000000LL, 31622776LL, 31622777LL, 99999999999999LL,
                    9007199254740991LL % 100000000000000LL, 4503599627370496LL % 100000000000000LL})
    for (int64_t s : {1, -1}) check(s * v);
  std::mt19937_64 gen(43);
  for (long i = 0; i < count(40000); ++i) {
    const int64_t v = static_cast<int64_t>(gen() % 199999999999999ULL) - 99999999999999LL;
    check(i % 2 ? v : v % 100000000);
  }
  EXPECT_EQ(failures, 0);
}

// The decimal of a positive whole number that a square is written as,
// against decint_put's: every number to 100,000, the powers of 10 and
// their neighbours (each count of leading and trailing zero bytes), and
// random ones of every length below 10^16.
TEST(FuncsDifferential, PositiveWholeWrittenAsDecintPutWritesIt) {
  int failures = 0;
  auto check = [&](uint64_t v) {
    DECNUM want, got = integer(777);
    decint_put(static_cast<int64_t>(v), &want);
    put_positive_whole(v, &got);
    if (std::memcmp(&want, &got, sizeof got) != 0 && ++failures <= 10)
      ADD_FAILURE() << v << ": " << show(want) << ", now " << show(got);
  };
  for (uint64_t v = 1; v <= 100000; ++v) check(v);
  for (uint64_t p = 10; p < 10000000000000000ULL; p *= 10)
    for (uint64_t v : {p - 1, p, p + 1, 2 * p, 99 * (p / 10)})
      if (v < 10000000000000000ULL) check(v);
  check(9999999999999999ULL);
  std::mt19937_64 gen(45);
  for (long i = 0; i < count(40000); ++i) {
    uint64_t lim = 1;
    for (int d = 1 + static_cast<int>(gen() % 16); d > 0; --d) lim *= 10;
    check(1 + gen() % (lim - 1));
  }
  EXPECT_EQ(failures, 0);
}

// SIN and COS of a loop's whole variable given as its integer, stored into
// a REAL variable, against the routines they replaced and the store's
// rounding: every whole number from 1 to 2,000,000 (a loop's counts), both
// signs of some, and random ones of every bit length below 10^16 with the
// whole numbers nearest to multiples of the quarter turn.
TEST(FuncsDifferential, LoopIntegersSinCos) {
  zd.angle_mode = 0;
  int failures = 0;
  auto check = [&](int64_t v, int token) {
    DECNUM a, old{}, stored{}, now = integer(777);
    decint_put(v, &a);
    const int rc = previous::trig(token, 0, a, &old);
    const bool kept = rc == 0 && store_dec_value(old, &stored);
    const bool fast = trig_int_stored(token, v, &now);
    if (fast == kept && (!fast || std::memcmp(&stored, &now, sizeof now) == 0)) return;
    if (++failures <= 10)
      ADD_FAILURE() << (token == SK_SIN ? "SIN(" : "COS(") << v << "): was " << rc << " " << kept << " "
                    << show(stored) << ", now " << fast << " " << show(now);
  };
  for (int64_t v = 1; v <= 2000000 && failures < 10; ++v) {
    check(v, v % 2 ? SK_SIN : SK_COS);
    if (v % 7 == 0) check(-v, v % 3 ? SK_SIN : SK_COS);
  }
  std::mt19937_64 gen(44);
  for (long i = 0; i < count(40000) && failures < 10; ++i) {
    const int bits = 1 + static_cast<int>(gen() % 53);
    int64_t v = static_cast<int64_t>(gen() % (uint64_t{1} << bits)) + 1;
    if (i % 3 == 0) v = std::llround(static_cast<double>(v) * 1.5707963267948966) + static_cast<int64_t>(gen() % 3) - 1;
    if (v < 1 || v > 9999999999999999LL) continue;
    for (int token : {SK_SIN, SK_COS}) check(i % 2 ? v : -v, token);
  }
  EXPECT_EQ(failures, 0);
}

// Doubles that are exactly half way between two 15-digit decimals (16
// digits, the last a 5: j * 5^e / 10^e = j / 2^e for odd j), at every
// exponent where the one-step rounding finds the 15 digits by a product,
// and their neighbours, rounded to 14, 15 and 6 digits, against the
// 15-digit conversion and its rounding.
TEST(FuncsDifferential, DoubleToDecimalRoundedTies) {
  std::mt19937_64 rng(42);
  int failures = 0;
  long ties = 0;
  for (int e = 1; e <= 22; ++e) {
    uint64_t p5 = 1;
    for (int i = 0; i < e; ++i) p5 *= 5;
    const uint64_t lo = (1000000000000000ULL + p5 - 1) / p5, hi = 9999999999999999ULL / p5;
    if (lo > hi) continue;
    for (int i = 0; i < 2000 && failures < 10; ++i) {
      const uint64_t j = (lo + rng() % (hi - lo + 1)) | 1;
      if (j > hi) continue;
      ++ties;
      for (double sign : {1.0, -1.0}) {
        const double base = std::ldexp(static_cast<double>(j), -e) * sign;
        for (double x : {base, std::nextafter(base, 0.0), std::nextafter(base, 2 * base)}) {
          for (int n : {REAL_DIGITS, 15, SHORT_DIGITS}) {
            DECNUM old, now;
            const int rc_old = math_from_double(x, &old);
            math_precision(&old, n);
            const int rc_new = math_from_double_precision(x, n, &now);
            if (rc_old == rc_new && std::memcmp(&old, &now, sizeof old) == 0) continue;
            ++failures;
            ADD_FAILURE() << std::hexfloat << x << " to " << n << ": was " << rc_old << " " << show(old) << ", now "
                          << rc_new << " " << show(now);
          }
        }
      }
    }
  }
  EXPECT_GT(ties, 20000);
}
