// The exact binary short cut for integer-valued decimals against the
// decimal operations: wherever the short cut answers, its result is the
// decimal operation's, byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "kernel/src/decint.h"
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

}  // namespace
