// The exact binary short cuts (integer-valued decimals, short decimals as
// scaled integers) against the decimal operations: wherever a short cut
// answers, its result is the decimal operation's, byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "math/src/decint.h"
#include "kernel/src/realfn.h"
#include "math/src/mathlayer.h"

namespace {

// The decimal of an integer below 10^16 by way of the decimal operations
// (the short cut's own writer is what is under test).
DECNUM decimal_of(int64_t v) {
  DECNUM hi, lo, scale, t, r;
  math_from_long(static_cast<int32_t>(v / 100000000), &hi);
  math_from_long(static_cast<int32_t>(v % 100000000), &lo);
  math_from_long(100000000, &scale);
  math_mul(&hi, &scale, &t);
  math_add(&t, &lo, &r);
  return r;
}

int64_t random_operand(std::mt19937_64 &g) {
  // Every size from one digit to sixteen, both signs, and the edges.
  static const int64_t edges[] = {0, 1, -1, 99, 100, 9999999999999999LL, -9999999999999999LL,
                                  5000000000000000LL, 2147483647, -2147483648LL, 4294967296LL};
  uint64_t pick = g() % 16;
  if (pick == 0) return edges[g() % std::size(edges)];
  int digits = 1 + static_cast<int>(g() % 16);
  int64_t limit = 1;
  for (int i = 0; i < digits; ++i) limit *= 10;
  int64_t v = static_cast<int64_t>(g() % static_cast<uint64_t>(limit));
  if (pick < 4) v -= v % 1000;  // trailing zero digits
  return (g() & 1) ? -v : v;
}

TEST(DecimalIntegers, ReadAndWrittenAsTheDecimalOperationsDo) {
  std::mt19937_64 g(31);
  for (int i = 0; i < 200000; ++i) {
    int64_t v = random_operand(g);
    DECNUM d = decimal_of(v), w;
    int64_t back = 7;
    ASSERT_TRUE(decint_get(d, &back)) << v;
    EXPECT_EQ(back, v);
    decint_put(v, &w);
    ASSERT_EQ(std::memcmp(&d, &w, sizeof d), 0) << v;
  }
}

TEST(DecimalIntegers, NonIntegersAndLargeValuesAreLeftToTheDecimalOperations) {
  const char *texts[] = {"0.5", "-1.25", "10000000000000000", "1E20", "123456789.5", "-0.000001"};
  for (const char *t : texts) {
    DECNUM d;
    ASSERT_EQ(math_from_str(t, static_cast<int>(std::strlen(t)), &d), 0) << t;
    int64_t v;
    EXPECT_FALSE(decint_get(d, &v)) << t;
  }
  int64_t v;
  EXPECT_FALSE(decint_get(dec_null, &v));
}

TEST(DecimalIntegers, OperationsGiveTheDecimalResultExactly) {
  std::mt19937_64 g(3131);
  int taken[4] = {};
  const char ops[] = {'+', '-', '*', '/'};
  for (int i = 0; i < 400000; ++i) {
    int64_t x = random_operand(g), y = random_operand(g);
    if (i % 4 == 3 && y != 0 && (g() & 1)) {
      // Quotients that come out even, often enough to matter.
      int64_t q = random_operand(g) % 100000000;
      if (!__builtin_mul_overflow(q, y, &x) && (x <= -DECINT_LIMIT || x >= DECINT_LIMIT)) x = q;
    }
    DECNUM a = decimal_of(x), b = decimal_of(y);
    for (int k = 0; k < 4; ++k) {
      DECNUM fast;
      std::memset(&fast, 0xEE, sizeof fast);
      if (!decint_arith(ops[k], a, b, &fast)) continue;
      ++taken[k];
      DECNUM slow;
      int rc = k == 0 ? math_add(&a, &b, &slow)
               : k == 1 ? math_sub(&a, &b, &slow)
               : k == 2 ? math_mul(&a, &b, &slow)
                        : math_div(&a, &b, &slow);
      ASSERT_EQ(rc, 0) << x << ops[k] << y;
      ASSERT_EQ(std::memcmp(&fast, &slow, sizeof fast), 0) << x << ops[k] << y;
    }
  }
  for (int k = 0; k < 4; ++k) EXPECT_GT(taken[k], 10000) << ops[k];
}

// A random canonical decimal: every length, sign and exponent, mostly
// short ones near `near` (so that sums, products and quotients of two of
// them often have the short form), sometimes anywhere in range.
DECNUM random_decimal(std::mt19937_64 &g, int near) {
  DECNUM d{};
  if (g() % 64 == 0) return dec_zero;
  const int wide = static_cast<int>(g() % 8);
  const int n = wide == 0 ? 1 + static_cast<int>(g() % 8) : 1 + static_cast<int>(g() % (1 + g() % 5));
  for (int i = 0; i < n; ++i) d.digits[i] = static_cast<uint8_t>(g() % 100);
  if (d.digits[0] == 0) d.digits[0] = static_cast<uint8_t>(1 + g() % 99);
  if (d.digits[n - 1] == 0) d.digits[n - 1] = static_cast<uint8_t>(1 + g() % 99);
  if (g() % 4 == 0) d.digits[n - 1] = static_cast<uint8_t>((g() % 2 ? 50 : 25) * (1 + g() % 1));
  d.ndigits = static_cast<uint8_t>(n);
  d.sign = g() % 2 ? DEC_POSITIVE : DEC_NEGATIVE;
  int e = wide == 1 ? DEC_MIN_EXPONENT + static_cast<int>(g() % 128) : near + static_cast<int>(g() % 7) - 3;
  if (e > DEC_MAX_EXPONENT) e = DEC_MAX_EXPONENT;
  if (e < DEC_MIN_EXPONENT) e = DEC_MIN_EXPONENT;
  d.exponent = static_cast<int16_t>(e);
  return d;
}

// Exponents near the middle of the range, near zero, and near both ends.
int random_near(std::mt19937_64 &g) {
  static const int nears[] = {0, 1, 2, 5, -1, -3, 30, DEC_MAX_EXPONENT - 2, DEC_MIN_EXPONENT + 4, 32, -33};
  return nears[g() % std::size(nears)];
}

TEST(ScaledDecimals, ReadAndWrittenBackUnchanged) {
  std::mt19937_64 g(2031);
  for (int i = 0; i < 300000; ++i) {
    const DECNUM d = random_decimal(g, random_near(g));
    DecBin v;
    ASSERT_TRUE(decbin_get(d, &v));
    DECNUM w;
    std::memset(&w, 0xEE, sizeof w);
    ASSERT_TRUE(decbin_put(v, &w));
    ASSERT_EQ(std::memcmp(&d, &w, sizeof d), 0);
  }
  // Not canonical, or not a number: left to the decimal routines.
  DECNUM bad[5];
  bad[0] = dec_null;
  bad[1] = dec_one;
  bad[1].digits[1] = 7;  // a digit after the last
  bad[2] = dec_one;
  bad[2].digits[0] = 100;  // not a base-100 digit
  bad[3] = DECNUM{2, DEC_POSITIVE, 2, {0, 5, 0, 0, 0, 0, 0, 0}};   // first digit zero
  bad[4] = DECNUM{3, DEC_POSITIVE, 0, {0, 0, 0, 0, 0, 0, 0, 0}};   // a zero of another form
  for (const DECNUM &d : bad) {
    DecBin v;
    EXPECT_FALSE(decbin_get(d, &v));
  }
}

// Every short cut against its decimal routine on random operands (and
// quotients made to come out even): the same bytes, and no error, whenever
// the short cut answers; and it answers often for each operation.
TEST(ScaledDecimals, OperationsGiveTheDecimalResultExactly) {
  std::mt19937_64 g(313131);
  long taken[5] = {};
  const char ops[] = {'+', '-', '*', '/'};
  for (int i = 0; i < 1500000; ++i) {
    const int near = random_near(g);
    DECNUM a = random_decimal(g, near), b = random_decimal(g, g() % 2 ? near : random_near(g));
    if (i % 3 == 0) {
      // a = q * b for a short q: a quotient that comes out even.
      DECNUM q = random_decimal(g, static_cast<int>(g() % 5) - 2), t;
      if (math_mul(&q, &b, &t) == 0) a = t;
    }
    DecBin x, y;
    ASSERT_TRUE(decbin_get(a, &x) && decbin_get(b, &y));
    for (int k = 0; k < 4; ++k) {
      DECNUM fast;
      std::memset(&fast, 0xEE, sizeof fast);
      if (!decbin_arith(ops[k], a, b, &fast)) continue;
      ++taken[k];
      DECNUM slow;
      const int rc = k == 0 ? math_add(&a, &b, &slow)
                     : k == 1 ? math_sub(&a, &b, &slow)
                     : k == 2 ? math_mul(&a, &b, &slow)
                              : math_div(&a, &b, &slow);
      ASSERT_EQ(rc, 0) << i << ops[k];
      ASSERT_EQ(std::memcmp(&fast, &slow, sizeof fast), 0) << i << ops[k];
    }
    const int c = decbin_cmp(x, y);
    if (c != 0) ++taken[4];
    ASSERT_EQ(c, math_cmp(&a, &b)) << i;
  }
  for (int k = 0; k < 5; ++k) EXPECT_GT(taken[k], 100000) << k;
}

// Division by a power of two (2, 4, ..., 2^40, as themselves or scaled by
// powers of 100, both signs), which takes a mask and a shift: wherever it
// answers, the decimal division's bytes; and it answers for the quotients
// that come out even within two more digits (odd dividends halved).
TEST(ScaledDecimals, DivisionByPowersOfTwoGivesTheDecimalResult) {
  std::mt19937_64 g(2222);
  long taken = 0;
  for (int i = 0; i < 600000; ++i) {
    const int near = random_near(g);
    const DECNUM a = random_decimal(g, near);
    int64_t two = int64_t{1} << (1 + g() % 40);
    if (g() % 4 == 0) two = -two;
    const DecBin bd{two, static_cast<int32_t>(g() % 5) - 2};
    DECNUM b;
    ASSERT_TRUE(decbin_put(bd, &b));
    DECNUM fast, slow;
    std::memset(&fast, 0xEE, sizeof fast);
    if (!decbin_arith('/', a, b, &fast)) continue;
    ++taken;
    ASSERT_EQ(math_div(&a, &b, &slow), 0) << i;
    ASSERT_EQ(std::memcmp(&fast, &slow, sizeof fast), 0) << i;
  }
  EXPECT_GT(taken, 50000);
  // An odd number halved, in both signs, and one that needs more digits.
  const auto half = [](int64_t c, DecBin *r) { return decbin_div(DecBin{c, 0}, DecBin{2, 0}, r); };
  DecBin r;
  ASSERT_TRUE(half(12345, &r));
  EXPECT_EQ(r.c, 617250);
  EXPECT_EQ(r.q, -1);
  ASSERT_TRUE(half(-7, &r));
  EXPECT_EQ(r.c, -350);
  EXPECT_EQ(r.q, -1);
  EXPECT_FALSE(decbin_div(DecBin{1, 0}, DecBin{int64_t{1} << 20, 0}, &r));
}

// decbin_div's shortcuts (a value by itself or its negative, the divisors
// of 100^2 as multipliers) against the scaling loop they stand for: the
// same quotient and power, and a decline wherever it declines; where they
// answer, the decimal division's bytes.  Dividends of every length, those
// around the largest the loop can scale by 100^2, both signs, powers near
// both ends.
TEST(ScaledDecimals, DivisionShortcutsGiveTheScaledQuotient) {
  std::mt19937_64 g(5150);
  static const int64_t divisors[] = {5, 10, 20, 25, 40, 50, 2, 4, 8, 16, 1, 3, 7, 125, 1250};
  static const int64_t edges[] = {1,
                                  7,
                                  99,
                                  101,
                                  12345,
                                  99999999999999,
                                  100000000000001,
                                  922337203685477,
                                  922337203685479,
                                  999999999999999,
                                  1000000000000001,
                                  4611686018427389,
                                  9999999999999999};
  long taken = 0, shortcut = 0;
  for (int i = 0; i < 400000; ++i) {
    DecBin a, b;
    if (i % 2) {
      a.c = edges[g() % std::size(edges)];
    } else {
      const int digits = 1 + static_cast<int>(g() % 16);
      a.c = static_cast<int64_t>(g() % static_cast<uint64_t>(decbin_detail::kPow100[(digits + 1) / 2]));
    }
    if (g() % 2) a.c = -a.c;
    a.q = static_cast<int32_t>(g() % 2 ? g() % 5 : g() % (DEC_MAX_EXPONENT - DEC_MIN_EXPONENT)) +
          (g() % 2 ? -2 : DEC_MIN_EXPONENT - 1);
    b.c = i % 7 == 0 ? a.c : i % 7 == 1 ? -a.c : divisors[g() % std::size(divisors)];
    if (i % 7 > 1 && g() % 2) b.c = -b.c;
    b.q = static_cast<int32_t>(g() % 5) - 2;
    DecBin fast{7, 7}, slow{7, 7};
    const bool ok = decbin_div(a, b, &fast);
    const bool ref = b.c != 0 && (a.c == 0 ? (slow = DecBin{0, 0}, true) : decbin_detail::div_scaled(a, b, &slow));
    ASSERT_EQ(ok, ref) << i << ' ' << a.c << '/' << b.c;
    if (!ok) continue;
    ++taken;
    const uint64_t d = decbin_detail::magnitude(b.c);
    if (a.c == b.c || a.c == -b.c || (d == 5 || d == 10 || d == 20 || d == 25 || d == 40 || d == 50)) ++shortcut;
    ASSERT_EQ(fast.c, slow.c) << i << ' ' << a.c << '/' << b.c;
    ASSERT_EQ(fast.q, slow.q) << i << ' ' << a.c << '/' << b.c;
    DECNUM x, y, r, z;
    if (!decbin_put(a, &x) || !decbin_put(b, &y) || !decbin_put(fast, &r)) continue;
    ASSERT_EQ(math_div(&x, &y, &z), 0) << i;
    ASSERT_EQ(std::memcmp(&r, &z, sizeof r), 0) << i << ' ' << a.c << '/' << b.c;
  }
  EXPECT_GT(taken, 100000);
  EXPECT_GT(shortcut, 50000);
  // By 40: a quotient of two more digits, 16 in all, and past 16.
  DecBin r;
  ASSERT_TRUE(decbin_div(DecBin{-39999999999999, 0}, DecBin{40, 0}, &r));
  EXPECT_EQ(r.c, -9999999999999750);
  EXPECT_EQ(r.q, -2);
  EXPECT_FALSE(decbin_div(DecBin{40000000000001, 0}, DecBin{40, 0}, &r));
  EXPECT_FALSE(decbin_div(DecBin{1000000000000001, 0}, DecBin{40, 0}, &r));
}

// Sums of operands one power of 100 apart at the edge of 16 digits, both
// signs and both orders: the decimal addition's bytes where the sum has
// 16 digits or fewer, a decline past them.
TEST(ScaledDecimals, SumsOnePowerApartAtSixteenDigits) {
  struct Case {
    DecBin hi, lo;
    bool fits;
  };
  const Case cases[] = {
      {{99999999999999, 0}, {99, -1}, true},    {{99999999999999, 0}, {100, -1}, false},
      {{-99999999999999, 0}, {-99, -1}, true},  {{-99999999999999, 0}, {-101, -1}, false},
      {{100000000000000, 0}, {-1, -1}, true},   {{5, 3}, {-250, 2}, true},
      {{1, DEC_MAX_EXPONENT - 8}, {5, DEC_MAX_EXPONENT - 9}, true},
      {{3, DEC_MIN_EXPONENT}, {7, DEC_MIN_EXPONENT - 1}, true}};
  for (const Case &t : cases) {
    for (const bool swap : {false, true}) {
      const DecBin &a = swap ? t.lo : t.hi, &b = swap ? t.hi : t.lo;
      DecBin r{0, 0};
      ASSERT_EQ(decbin_add(a, b, &r), t.fits) << a.c << '+' << b.c;
      if (!t.fits) continue;
      DECNUM x, y, fast, slow;
      ASSERT_TRUE(decbin_put(a, &x) && decbin_put(b, &y));
      if (!decbin_put(r, &fast)) continue;
      ASSERT_EQ(math_add(&x, &y, &slow), 0);
      EXPECT_EQ(std::memcmp(&fast, &slow, sizeof fast), 0) << a.c << '+' << b.c;
    }
  }
}

// An INTEGER store of a scaled value against the store's rounding and
// conversion: wherever the short cut answers, the same value and no error;
// it answers for every whole number in range, and for nothing else.
TEST(ScaledDecimals, IntegerStoreGivesTheRoundedConversionExactly) {
  std::mt19937_64 g(4343);
  long taken = 0, whole = 0;
  for (int i = 0; i < 600000; ++i) {
    // Mostly near the INTEGER range (exponents 0 to 6), sometimes anywhere;
    // some at the range's edges and just past them.
    DECNUM d;
    if (i % 8 == 0) {
      static const int64_t edges[] = {2147483647LL, -2147483647LL, -2147483648LL, 2147483648LL, -2147483649LL,
                                      4294967296LL, 0, 1, -1, 100, 2147483600LL, -2147483600LL};
      decint_put(edges[g() % std::size(edges)] * (g() % 4 == 0 ? 100 : 1), &d);
    } else {
      d = random_decimal(g, g() % 4 ? static_cast<int>(g() % 7) : random_near(g));
    }
    DecBin v;
    ASSERT_TRUE(decbin_get(d, &v));
    DECNUM r;
    math_round(&d, 0, &r);
    int32_t slow = 0;
    const int rc = math_to_long(&r, &slow);
    const bool in_range = rc == 0 && math_cmp(&r, &d) == 0;
    if (in_range) ++whole;
    int32_t fast = 7;
    const bool ok = decbin_int32(v, &fast);
    ASSERT_EQ(ok, in_range) << i;
    if (!ok) continue;
    ++taken;
    ASSERT_EQ(fast, slow) << i;
  }
  EXPECT_GT(taken, 100000);
  EXPECT_EQ(taken, whole);
}


// ---- INT, ABS, SGN, DIV and MOD ------------------------------------------------

// The errors the decimal routines raise, recorded (the layer's hook).
int raised = 0;
void record_raise(int e) { raised = e; }

class ExactFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    math_reset_state();
    math_set_raise_hook(record_raise);
    raised = 0;
  }
  void TearDown() override { math_set_raise_hook(nullptr); }
};

// The decimal of a scaled value made by a short cut (it must have one).
DECNUM put(const DecBin &v) {
  DECNUM d;
  std::memset(&d, 0xEE, sizeof d);
  EXPECT_TRUE(decbin_put(v, &d));
  return d;
}

// A dividend whose quotient by b is near an integer: k * b moved by a unit
// of one of its last digits (or not at all), when that has the short form.
bool near_multiple(std::mt19937_64 &g, const DECNUM &b, DECNUM *a) {
  DECNUM k, t;
  int64_t kv = static_cast<int64_t>(g() % (g() % 2 ? 1000 : 10000000000ULL));
  if (g() & 1) kv = -kv;
  decint_put(kv, &k);
  if (math_mul(&k, &b, &t) != 0) return false;
  if (g() % 4 && !dec_is_zero(&t)) {
    DECNUM u = dec_one, s;
    u.exponent = static_cast<int16_t>(t.exponent - t.ndigits - static_cast<int>(g() % 3) + 1);
    u.digits[0] = static_cast<uint8_t>(1 + g() % (g() % 2 ? 2 : 99));
    if (u.exponent < DEC_MIN_EXPONENT) return false;
    if ((g() & 1 ? math_add(&t, &u, &s) : math_sub(&t, &u, &s)) != 0) return false;
    t = s;
  }
  DecBin x;
  if (!decbin_get(t, &x)) return false;
  *a = t;
  return true;
}

// INT, ABS and SGN of random decimals of every length, sign and exponent:
// the decimal routines' value byte for byte, INT and ABS for every value.
TEST_F(ExactFunctions, IntAbsSgnGiveTheDecimalRoutinesValue) {
  std::mt19937_64 g(5151);
  for (int i = 0; i < 400000; ++i) {
    const DECNUM a = random_decimal(g, i % 2 ? static_cast<int>(g() % 11) - 5 : random_near(g));
    DecBin x, r;
    ASSERT_TRUE(decbin_get(a, &x));
    DECNUM slow;
    floor_value(a, &slow);
    ASSERT_EQ(raised, 0);
    ASSERT_TRUE(decbin_floor(x, &r)) << i;
    DECNUM fast = put(r);
    ASSERT_EQ(std::memcmp(&fast, &slow, sizeof fast), 0) << i;
    if (math_sign(&a) < 0) math_neg(&a, &slow); else slow = a;
    fast = put(decbin_abs(x));
    ASSERT_EQ(std::memcmp(&fast, &slow, sizeof fast), 0) << i;
    ASSERT_EQ(decbin_sgn(x), math_sign(&a)) << i;
  }
}

// DIV, INT(a / b) and MOD against idiv_value, floor_value of the decimal
// quotient and mod_value: random operands of every length, sign and
// exponent, and dividends near a multiple of the divisor (where a rounded
// quotient can land on the next integer); wherever a short cut answers,
// the same bytes and no error, and each answers often.
TEST_F(ExactFunctions, DivAndModGiveTheDecimalRoutinesValue) {
  std::mt19937_64 g(6161);
  long taken[3] = {}, near_taken[2] = {};
  for (int i = 0; i < 1500000; ++i) {
    const int near = random_near(g);
    DECNUM a = random_decimal(g, i % 3 ? static_cast<int>(g() % 9) - 2 : near);
    const DECNUM b = random_decimal(g, i % 3 ? static_cast<int>(g() % 7) - 3 : g() % 2 ? near : random_near(g));
    const bool close = i % 2 == 0 && near_multiple(g, b, &a);
    DecBin x, y, r;
    ASSERT_TRUE(decbin_get(a, &x) && decbin_get(b, &y));
    if (decbin_idiv(x, y, &r)) {
      ++taken[0];
      if (close) ++near_taken[0];
      DECNUM slow, fast = put(r);
      idiv_value(a, b, &slow);
      ASSERT_EQ(raised, 0) << i;
      ASSERT_EQ(std::memcmp(&fast, &slow, sizeof fast), 0) << i;
    }
    if (decbin_floor_div(x, y, &r)) {
      ++taken[1];
      if (close) ++near_taken[1];
      DECNUM q, slow, fast = put(r);
      const int rc = math_div(&a, &b, &q);
      ASSERT_EQ(rc, 0) << i;
      floor_value(q, &slow);
      ASSERT_EQ(raised, 0) << i;
      ASSERT_EQ(std::memcmp(&fast, &slow, sizeof fast), 0) << i;
    }
    if (decbin_mod(x, y, &r)) {
      ++taken[2];
      DECNUM slow, fast = put(r);
      mod_value(a, b, &slow);
      ASSERT_EQ(raised, 0) << i;
      ASSERT_EQ(std::memcmp(&fast, &slow, sizeof fast), 0) << i;
    }
    raised = 0;
  }
  for (long t : taken) EXPECT_GT(t, 300000);
  for (long t : near_taken) EXPECT_GT(t, 50000);
}

// A zero divisor is left to the decimal routines (error 31).
TEST_F(ExactFunctions, ZeroDivisorIsLeftToTheDecimalRoutines) {
  DecBin r;
  const DecBin seven{7, 0}, zero{0, 0};
  EXPECT_FALSE(decbin_idiv(seven, zero, &r));
  EXPECT_FALSE(decbin_floor_div(seven, zero, &r));
  EXPECT_FALSE(decbin_mod(seven, zero, &r));
  DECNUM d7, out;
  decint_put(7, &d7);
  idiv_value(d7, dec_zero, &out);
  EXPECT_EQ(raised, MATH_ERR_DIVZERO);
}

// INTEGER operands (the executors' integer paths): DIV and MOD of any two
// 32-bit values answer, with the integer quotient and floored remainder.
TEST_F(ExactFunctions, IntegerOperandsGiveTheIntegerValues) {
  std::mt19937_64 g(7171);
  for (int i = 0; i < 300000; ++i) {
    static const int32_t edges[] = {INT32_MIN, INT32_MAX, -1, 1, 0, 2, -2, 7, -7, 46341};
    const int32_t x = i % 5 == 0 ? edges[g() % std::size(edges)] : static_cast<int32_t>(g() >> (g() % 32 + 32));
    const int32_t y = i % 7 == 0 ? edges[g() % std::size(edges)] : static_cast<int32_t>(g() >> (g() % 32 + 32));
    if (y == 0) continue;
    DecBin r;
    ASSERT_TRUE(decbin_idiv(DecBin{x, 0}, DecBin{y, 0}, &r)) << x << " DIV " << y;
    EXPECT_EQ(r.c, int64_t{x} / y);
    EXPECT_EQ(r.q, 0);
    ASSERT_TRUE(decbin_mod(DecBin{x, 0}, DecBin{y, 0}, &r)) << x << " MOD " << y;
    int64_t m = int64_t{x} % y;
    if (m != 0 && (m < 0) != (y < 0)) m += y;
    EXPECT_EQ(r.c == 0 ? 0 : r.c, m);
  }
}

}  // namespace

