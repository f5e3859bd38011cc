// Arithmetic layer: error mapping, substitutes, stores, number formats.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "helpers.h"

namespace {

// Carries the error number from the raise hook to the test that catches it. As a type of its own
// it cannot be mistaken for a standard exception.
struct Raised {
  int error;
};

// Throwing means control does not return to the code that raised, so a test can check that nothing
// after that point ran. A raise that a test does not catch fails that test.
void throwing_hook(int error) { throw Raised{error}; }

// Every test starts from the start-up state and a hook that throws.
class MathLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    math_reset_state();
    math_set_raise_hook(throwing_hook);
  }
  // gtest also runs this after a failed test body, so neither a changed DEFAULT or format setting
  // nor the throwing hook carries over to the next test.
  void TearDown() override {
    math_reset_state();
    math_set_raise_hook(nullptr);
  }
};

// Formats with an explicit word, independent of the current format setting. The std::string is
// built before buf goes out of scope, so the result does not point into it.
std::string fmt(const char* value, int word) {
  DECNUM d = D(value);
  char buf[NFORMAT_SIZE];
  return nformat_word(&d, word, buf);
}

}  // namespace

// The operations return their error number and do not raise it themselves: the throwing hook is
// installed, yet 23 and 31 come back as return values. The result is filled in on an error too.
// Overflow gives the limit value with the sign of the true result (-1e120 * 1e10 is -1e130, so the
// negative limit), while underflow and division by zero give 0. In the 1.001e-128 - 1e-128 case
// both operands fit, but the difference, 1e-131, is too small.
TEST_F(MathLayer, ArithmeticErrorsAndSubstitutes) {
  struct Case {
    char op;
    const char* a;
    const char* b;
    int error;
    const char* result;
  } cases[] = {
      {'*', "-1e120", "1e10", 23, "-9.9999999999999E+125"},
      {'*', "1e120", "1e10", 23, "9.9999999999999E+125"},
      {'*', "-1e120", "-1e10", 23, "9.9999999999999E+125"},
      {'*', "1e-120", "1e-20", 23, "0"},
      {'/', "1", "0", 31, "0"},
      {'/', "-1", "0", 31, "0"},
      {'/', "1e120", "1e-10", 23, "9.9999999999999E+125"},
      {'/', "-1e120", "1e-10", 23, "-9.9999999999999E+125"},
      {'/', "1e-120", "1e20", 23, "0"},
      {'+', "9e125", "9e125", 23, "9.9999999999999E+125"},
      {'+', "-9e125", "-9e125", 23, "-9.9999999999999E+125"},
      {'-', "-9e125", "9e125", 23, "-9.9999999999999E+125"},
      {'-', "9e125", "-9e125", 23, "9.9999999999999E+125"},
      {'-', "1.001e-128", "1e-128", 23, "0"},
      {'+', "1.5", "2.25", 0, "3.75"},
      {'-', "1.5", "2.25", 0, "-0.75"},
      {'*', "1.5", "2.25", 0, "3.375"},
      {'/', "1.5", "2.5", 0, "0.6"},
  };
  for (const auto& c : cases) {
    DECNUM a = D(c.a), b = D(c.b), r;
    int e = 0;
    switch (c.op) {
      case '+': e = math_add(&a, &b, &r); break;
      case '-': e = math_sub(&a, &b, &r); break;
      case '*': e = math_mul(&a, &b, &r); break;
      case '/': e = math_div(&a, &b, &r); break;
    }
    EXPECT_EQ(e, c.error) << c.a << c.op << c.b;
    EXPECT_EQ(txt(r), c.result) << c.a << c.op << c.b;
    // Substitutes must be canonical as well. A zero with a leftover sign or exponent, or stale
    // bytes after the last digit, might not show in the text compared above.
    EXPECT_TRUE(normalised(r));
  }
}

TEST_F(MathLayer, ChkMathAndDefaultOn) {
  DECNUM one = dec_one, zero = dec_zero, r;
  try {
    // math_div only returns 31; chk_math turns it into a raise through the hook. FAIL below is
    // reached only if chk_math returns instead of throwing.
    chk_math(math_div(&one, &zero, &r));
    FAIL() << "error 31 not raised";
  } catch (const Raised& x) {
    EXPECT_EQ(x.error, 31);
  }
  EXPECT_EQ(chk_math(0), 0);
  EXPECT_EQ(math_stmt_default_on(), 0);
  EXPECT_EQ(math_get_default(), 1);
  // Under DEFAULT ON the statement continues with the substitute.
  EXPECT_EQ(chk_math(math_div(&one, &zero, &r)), 31);
  EXPECT_EQ(txt(r), "0");
  EXPECT_EQ(math_stmt_default_off(), 0);
  // Turning DEFAULT off must bring the raise back, so the same kind of call that has just returned
  // its error now throws.
  EXPECT_THROW(chk_math(23), Raised);
  // Without a hook the error comes back to the caller.
  math_set_raise_hook(nullptr);
  EXPECT_EQ(chk_math(23), 23);
}

// A REAL store keeps 14 significant digits and a SHORT store 6, both rounding half up on decimal
// digits. For example, 1234567.5 as SHORT keeps 123456, the next digit 7 rounds it up, and 1234570
// is stored. In 999999.5 the carry runs through all six digits and gives 1000000.
TEST_F(MathLayer, StoreRealAndShort) {
  struct Case {
    const char* value;
    bool is_short;
    const char* stored;
  } cases[] = {
      {"1234567.5", true, "1234570"},
      {"0.0001234565", true, "0.000123457"},
      {"-1234567.5", true, "-1234570"},
      {"0.1234565", true, "0.123457"},
      {"999999.5", true, "1000000"},
      {"123456.4", true, "123456"},
      {"0.3333333333333333", false, "0.33333333333333"},
      {"0.6666666666666667", false, "0.66666666666667"},
      {"1.42857142857143", false, "1.4285714285714"},
      {"123456789012345.5", false, "123456789012350"},
      {"99999999999999.5", false, "100000000000000"},
      {"12", false, "12"},
      {"0", false, "0"},
  };
  for (const auto& c : cases) {
    DECNUM d = D(c.value), cell;
    EXPECT_EQ(c.is_short ? store_short(&d, &cell) : store_real(&d, &cell), 0) << c.value;
    EXPECT_EQ(txt(cell), c.stored) << c.value;
    EXPECT_TRUE(normalised(cell));
  }
  // Sixteen nines: the rounding carries the exponent past 63.
  for (const char* v : {"9.999999999999999E+125", "-9.999999999999999E+125"}) {
    const bool neg = v[0] == '-';
    // The cell starts at 1 so that a write made before the raise would show. Both failing stores
    // must leave it alone.
    DECNUM d = D(v), cell = dec_one;
    try {
      store_real(&d, &cell);
      FAIL() << "error 22 not raised";
    } catch (const Raised& x) {
      EXPECT_EQ(x.error, 22);
    }
    EXPECT_EQ(txt(cell), "1") << "the cell keeps its value when the error is raised";
    try {
      store_short(&d, &cell);
      FAIL() << "error 21 not raised";
    } catch (const Raised& x) {
      EXPECT_EQ(x.error, 21);
    }
    // With DEFAULT ON the same stores write the limit for their own precision, 14 nines for REAL
    // and 6 for SHORT, with the sign of the value. They return 0, unlike chk_math, which returns
    // the error number even when it does not raise.
    math_stmt_default_on();
    EXPECT_EQ(store_real(&d, &cell), 0);
    EXPECT_EQ(txt(cell), neg ? "-9.9999999999999E+125" : "9.9999999999999E+125");
    EXPECT_EQ(store_short(&d, &cell), 0);
    EXPECT_EQ(txt(cell), neg ? "-9.99999E+125" : "9.99999E+125");
    math_stmt_default_off();
  }
  // Heap words: three 32-bit words, any alignment.
  uint32_t words[4] = {0, 0, 0, 0xDEADBEEF};
  DECNUM d = D("2.5");
  EXPECT_EQ(store_real(&d, words), 0);
  DECNUM back;
  // The cell is an array of words, not a DECNUM object, so its bytes are copied out instead of
  // being read through a cast pointer.
  std::memcpy(&back, words, sizeof back);
  EXPECT_EQ(txt(back), "2.5");
  // The fourth word lies directly behind the cell; a store that wrote more than three words would
  // change it.
  EXPECT_EQ(words[3], 0xDEADBEEFu);
}

// math_precision changes its argument in place and counts from the first significant digit:
// -0.0996 at 2 digits carries from 99 to 100 and becomes -0.1. math_round and math_trunc write to
// r and count decimals. Rounding takes halves away from zero (-2.5 to -3), truncation goes towards
// zero (-7.9 to -7).
TEST_F(MathLayer, PrecisionRoundRuncSign) {
  DECNUM d = D("123.456789");
  EXPECT_EQ(math_precision(&d, 4), 0);
  EXPECT_EQ(txt(d), "123.5");
  d = D("-0.0996");
  EXPECT_EQ(math_precision(&d, 2), 0);
  EXPECT_EQ(txt(d), "-0.1");
  DECNUM r;
  d = D("-2.5");
  EXPECT_EQ(math_round(&d, 0, &r), 0);
  EXPECT_EQ(txt(r), "-3");
  d = D("-0.0049");
  EXPECT_EQ(math_round(&d, 2, &r), 0);
  // raw is used here because it tells a canonical zero from one that kept the minus sign of
  // -0.0049.
  EXPECT_EQ(raw(r), "0");
  d = D("-7.9");
  EXPECT_EQ(math_trunc(&d, 0, &r), 0);
  EXPECT_EQ(txt(r), "-7");
  EXPECT_EQ(math_sign(&d), -1);
  EXPECT_EQ(math_sign(&dec_zero), 0);
  EXPECT_EQ(math_sign(&dec_one), 1);
  math_neg(&d, &r);
  EXPECT_EQ(txt(r), "7.9");
  math_neg(&dec_zero, &r);
  EXPECT_EQ(raw(r), "0");
  // d is still -7.9, since the calls above wrote to r, and r is now zero.
  EXPECT_EQ(math_cmp(&d, &r), -1);
  math_zero(&r);
  EXPECT_EQ(raw(r), "0");
  math_one(&r);
  EXPECT_EQ(txt(r), "1");
  math_max(&r);
  EXPECT_EQ(txt(r), "9.9999999999999E+125");
}

// Conversion to a long drops the fraction, so 123.99 gives 123 and -0.5 gives 0. A value outside
// the 32-bit range returns 20 and still stores the nearer limit: 2147483648 is one too high and
// gives INT32_MAX.
TEST_F(MathLayer, Longs) {
  DECNUM d;
  math_from_long(INT32_MIN, &d);
  EXPECT_EQ(txt(d), "-2147483648");
  math_from_long(-5, &d);
  EXPECT_EQ(txt(d), "-5");
  struct Case {
    const char* value;
    int error;
    int32_t i;
  } cases[] = {
      {"2147483647", 0, INT32_MAX},  {"-2147483648", 0, INT32_MIN}, {"2147483648", 20, INT32_MAX},
      {"-2147483649", 20, INT32_MIN}, {"-9e125", 20, INT32_MIN},     {"-0.5", 0, 0},
      {"123.99", 0, 123},
  };
  for (const auto& c : cases) {
    DECNUM v = D(c.value);
    // Starts at a value that no case expects, so a conversion that leaves i unset is noticed.
    int32_t i = 7;
    EXPECT_EQ(math_to_long(&v, &i), c.error) << c.value;
    EXPECT_EQ(i, c.i) << c.value;
  }
}

TEST_F(MathLayer, Doubles) {
  struct Case {
    double x;
    int error;
    const char* result;
  } cases[] = {
      {0.1, 0, "0.1"},
      {-1234.5678, 0, "-1234.5678"},
      {1e126, 23, "9.9999999999999E+125"},
      {-1e126, 23, "-9.9999999999999E+125"},
      {1e-200, 23, "0"},
      {NAN, 23, "0"},
      // An infinity is an overflow: the limit value with its sign.
      {INFINITY, 23, "9.9999999999999E+125"},
      {-INFINITY, 23, "-9.9999999999999E+125"},
  };
  for (const auto& c : cases) {
    DECNUM d;
    EXPECT_EQ(math_from_double(c.x, &d), c.error) << c.x;
    EXPECT_EQ(txt(d), c.result) << c.x;
  }
  // The way back is compared for exact equality, not closeness. The sixteen-digit third must equal
  // the double of its 14-digit rounding, so the extra digits may not reach the double.
  struct Back {
    const char* value;
    double x;
  } backs[] = {
      {"0.1", 0.1}, {"-2.5", -2.5}, {"1e100", 1e100}, {"0.3333333333333333", 0.33333333333333}, {"0", 0.0},
      {"9.9999999999999E125", 9.9999999999999e125}, {"1e-130", 1e-130},
  };
  for (const auto& c : backs) {
    DECNUM d = D(c.value);
    double x = -1;
    EXPECT_EQ(math_to_double(&d, &x), 0);
    EXPECT_EQ(x, c.x) << c.value;
  }
}

// Text that is not a number gives 32 and 0. A number out of range gives 23 with the limit or 0, as
// in arithmetic. 1e1000 belongs to the first group although 1e200 belongs to the second.
TEST_F(MathLayer, FromStr) {
  struct Case {
    const char* text;
    int error;
    const char* result;
  } cases[] = {
      {"12.5", 0, "12.5"},
      {" -3 ", 0, "-3"},
      {"0.005", 0, "0.005"},
      {"5E-3", 0, "0.005"},
      {"0.00005", 0, "0.00005"},
      {"1.2.3", 32, "0"},
      {"12x", 32, "0"},
      {"1e1000", 32, "0"},
      // No number at all (READ of an empty DATA item, an empty INPUT).
      {"", 32, "0"},
      {"   ", 32, "0"},
      {"1e-200", 23, "0"},
      {"1e200", 23, "9.9999999999999E+125"},
      {"-1e200", 23, "-9.9999999999999E+125"},
  };
  for (const auto& c : cases) {
    // Starts at 1 so that the expected 0 proves the error path wrote a result.
    DECNUM d = dec_one;
    EXPECT_EQ(math_from_str(c.text, static_cast<int>(std::strlen(c.text)), &d), c.error) << '"' << c.text << '"';
    EXPECT_EQ(txt(d), c.result) << '"' << c.text << '"';
  }
}

// n is the number of significant digits kept, and it also decides when the E form starts. At 14,
// 99999999999999 is still written out, but 1e14 needs 15 digits and becomes 1E+14. Small values
// stay plain while their decimals fit: 0.00012345678901 has exactly 14. An n of 0 gives an empty
// string.
TEST_F(MathLayer, ToStr) {
  struct Case {
    const char* value;
    int n;
    const char* text;
  } cases[] = {
      {"0", 14, "0"},
      {"12.5", 14, "12.5"},
      {"-12.5", 14, "-12.5"},
      {"100", 14, "100"},
      {"0.001", 14, "0.001"},
      {"1e15", 14, "1E+15"},
      {"1.5e15", 14, "1.5E+15"},
      {"1e14", 14, "1E+14"},
      {"99999999999999", 14, "99999999999999"},
      {"123456789012345678", 14, "1.2345678901235E+17"},
      {"0.000123456789012345", 14, "1.2345678901235E-04"},
      {"0.00012345678901", 14, "0.00012345678901"},
      {"-1e-100", 14, "-1E-100"},
      {"2.675", 3, "2.68"},
      {"9.9999999999999E125", 14, "9.9999999999999E+125"},
      {"9.999999999999999E125", 14, "9.9999999999999E+125"},  // rounding would overflow: truncated
      {"5", 0, ""},
  };
  for (const auto& c : cases) {
    DECNUM d = D(c.value);
    char buf[MATH_STR_SIZE];
    math_to_str(&d, c.n, buf);
    EXPECT_STREQ(buf, c.text) << c.value;
  }
}

TEST_F(MathLayer, ToAscAndStored) {
  DECNUM d = D("3.14159");
  char buf[32];
  math_to_asc(&d, buf, 10, 2);
  EXPECT_STREQ(buf, "3.14");
  // buf still holds 3.14 from the call before, so the empty string shows that this call cleared
  // it.
  math_to_asc(&d, buf, 0, 2);
  EXPECT_STREQ(buf, "");
  unsigned char b[8];
  EXPECT_EQ(math_to_stored(&d, b, 8), 0);
  DECNUM back;
  EXPECT_EQ(math_from_stored(b, 8, &back), 0);
  EXPECT_EQ(txt(back), "3.14159");
  unsigned char z[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  // A refused input returns 204 and also sets the result to zero; back held 3.14159 until here.
  EXPECT_EQ(math_from_stored(z, 8, &back), 204);
  EXPECT_EQ(raw(back), "0");
  unsigned char bad[4] = {193, 150, 0, 0};
  EXPECT_EQ(math_from_stored(bad, 4, &back), 204);
  EXPECT_EQ(raw(back), "0");
  DECNUM neg_max = dec_largest;
  neg_max.sign = DEC_NEGATIVE;
  EXPECT_EQ(math_to_stored(&neg_max, b, 8), 0);
  EXPECT_EQ(math_from_stored(b, 8, &back), 0);
  EXPECT_EQ(txt(back), "-9.9999999999999E+125");
}

// Non-negative numbers get a leading space in place of the sign, and no zero stands before the
// point: 0.5 is " .5". The number added to NFMT_FLOAT or NFMT_FIXED is the count of decimals.
// Rounding can move the exponent: -0.000999 with one decimal goes from 9.99E-04 to 1.0E-03. FIXED
// falls back to the E form when the number gets too long, as 12345678901234 does with 14 decimals
// but not with 13.
TEST_F(MathLayer, NumberFormats) {
  struct Case {
    const char* value;
    int word;
    const char* text;
  } cases[] = {
      {"0.5", NFMT_STANDARD, " .5"},
      {"-0.5", NFMT_STANDARD, "-.5"},
      {"1e15", NFMT_STANDARD, " 1E+15"},
      {"123456789012345678", NFMT_STANDARD, " 1.2345678901235E+17"},
      {"0", NFMT_STANDARD, " 0"},
      {"-12.25", NFMT_STANDARD, "-12.25"},
      {"99999999999999", NFMT_STANDARD, " 99999999999999"},
      {"100000000000000", NFMT_STANDARD, " 1E+14"},
      {"1e-14", NFMT_STANDARD, " .00000000000001"},
      {"1e-15", NFMT_STANDARD, " 1E-15"},
      {"-1.5e-20", NFMT_STANDARD, "-1.5E-20"},
      {"0.3333333333333333", NFMT_STANDARD, " .33333333333333"},
      {"9.9999999999999E125", NFMT_STANDARD, " 9.9999999999999E+125"},
      {"1234", NFMT_FLOAT + 2, " 1.23E+03"},
      {"0", NFMT_FLOAT + 2, " 0.00E+00"},
      {"-0.000999", NFMT_FLOAT + 1, "-1.0E-03"},
      {"5", NFMT_FLOAT + 0, " 5E+00"},
      {"1e100", NFMT_FLOAT + 3, " 1.000E+100"},
      {"3.14159", NFMT_FIXED + 2, " 3.14"},
      {"-3.14159", NFMT_FIXED + 2, "-3.14"},
      {"0.5", NFMT_FIXED + 2, " .50"},
      {"0", NFMT_FIXED + 2, " 0.00"},
      {"2.5", NFMT_FIXED + 0, " 3"},
      {"1234567890123456", NFMT_FIXED + 14, " 1.2345678901235E+15"},
      {"12345678901234", NFMT_FIXED + 13, " 12345678901234.0000000000000"},
      {"12345678901234", NFMT_FIXED + 14, " 1.2345678901234E+13"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt(c.value, c.word), c.text) << c.value << " format " << c.word;
  // nformat uses the current format word.
  DECNUM d = D("1234");
  char buf[NFORMAT_SIZE];
  // nformat takes no word, so its output changes only through these statements; the order of
  // statement and check matters.
  EXPECT_EQ(math_stmt_float(2), 0);
  EXPECT_STREQ(nformat(&d, buf), " 1.23E+03");
  EXPECT_EQ(math_stmt_fixed(1), 0);
  EXPECT_STREQ(nformat(&d, buf), " 1234.0");
  EXPECT_EQ(math_stmt_standard(), 0);
  EXPECT_STREQ(nformat(&d, buf), " 1234");
}

// FIXED accepts 0 to 14 and FLOAT 0 to 13; anything else returns 19 without calling the hook. The
// count sits in the low part of the word, so FIXED 14 is 0x100 + 14 = 0x10E.
TEST_F(MathLayer, FormatStatementsCheckTheirRange) {
  struct Case {
    int (*stmt)(int32_t);
    int32_t n;
    int error;
    // A negative entry means that the statement is refused and the previous format must stay.
    int word;
  } cases[] = {
      {math_stmt_fixed, 0, 0, 0x100},   {math_stmt_fixed, 14, 0, 0x10E}, {math_stmt_fixed, 15, 19, -1},
      {math_stmt_fixed, -1, 19, -1},    {math_stmt_float, 0, 0, 0x200},  {math_stmt_float, 13, 0, 0x20D},
      {math_stmt_float, 14, 19, -1},    {math_stmt_float, -1, 19, -1},   {math_stmt_float, INT32_MIN, 19, -1},
  };
  for (const auto& c : cases) {
    // Set again for each case to a word that no accepted case produces, so both a missing change
    // and an unwanted one are seen.
    math_set_format(0x123);
    EXPECT_EQ(c.stmt(c.n), c.error) << c.n;
    EXPECT_EQ(math_get_format(), c.word < 0 ? 0x123 : c.word) << c.n;
  }
  math_stmt_default_on();
  math_stmt_fixed(3);
  math_reset_state();
  EXPECT_EQ(math_get_format(), 0);
  EXPECT_EQ(math_get_default(), 0);
}

// These errors end the process, so each statement runs in a child process whose error output is
// matched against the pattern. The patterns are regular expressions, hence the escaped
// parentheses, and the line number is left open.
TEST(MathLayerDeathTest, FatalOnNullAndIllegalFormat) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DECNUM r;
  EXPECT_DEATH(math_add(&dec_null, &dec_one, &r), "fatal math error cc #-2\nfile = math/src/math, line = [0-9]+\n");
  EXPECT_DEATH(math_cmp(&dec_one, &dec_null), "fatal math error cc #-2");
  EXPECT_DEATH(math_round(&dec_one, -1, &r), "fatal math error cc #-1\n");
  char buf[NFORMAT_SIZE];
  EXPECT_DEATH(nformat_word(&dec_one, 0x300, buf), "nformat\\(\\): Illegal numeric format");
  // 0x10F is FIXED with 15 decimals, one above the limit. math_stmt_fixed answers that count with
  // error 19, but a word handed directly to nformat_word is fatal.
  EXPECT_DEATH(nformat_word(&dec_one, 0x10F, buf), "nformat\\(\\): Illegal numeric format");
}
