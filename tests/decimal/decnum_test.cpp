// Decimal library: representation, operations, conversions and stored form.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "helpers.h"

// Checks a base-100 decimal library with tables of text inputs and expected results. Most tests
// turn text into a DECNUM with D, call one library function, and compare either the printed value
// (txt) or the exact sign, exponent and digit bytes (raw). Return codes are checked as well as
// results, because a failing call can still write its output: an overflow, for example, leaves
// exponent 63. The later tests cover printing, integers and doubles, and finally the stored byte
// form, whose plain byte order must match numeric order. The tests keep no shared mutable state
// and can run in any order.
TEST(DecnumLayout, HeadWordAndConstants) {
  static_assert(offsetof(DECNUM, exponent) == 0);
  static_assert(offsetof(DECNUM, sign) == 2);
  static_assert(offsetof(DECNUM, ndigits) == 3);
  static_assert(offsetof(DECNUM, digits) == 4);
  // The head packs three fields into one word: exponent in the low 16 bits, sign in the next 8,
  // digit count in the top 8. Zero is therefore sign 1, exponent 0 and no digits, while 0x01010001
  // for one adds one digit byte and exponent 1.
  EXPECT_EQ(dec_head(&dec_zero), 0x00010000u);
  uint32_t word;
  // Reading the raw bytes gives the same number as dec_head only where the low half of a word
  // comes first in memory, since the exponent sits at offset 0.
  std::memcpy(&word, &dec_zero, 4);
  EXPECT_EQ(word, 0x00010000u) << "the head word is the first 32-bit word in memory";
  EXPECT_EQ(dec_head(&dec_one), 0x01010001u);
  EXPECT_EQ(txt(dec_one), "1");
  EXPECT_EQ(txt(dec_largest), "9.9999999999999E+125");
  EXPECT_EQ(raw(dec_int_min), "-5:21.47.48.36.48");
  EXPECT_EQ(txt(dec_int_max), "2147483647");
  DECNUM d;
  // Splits as 07, 00, 003F: seven digit bytes, sign 0, exponent 63.
  dec_set_head(&d, 0x0700003Fu);
  EXPECT_EQ(d.exponent, 63);
  EXPECT_EQ(d.sign, 0);
  EXPECT_EQ(d.ndigits, 7);
}

// The value is 0.d1d2... times 100 to the exponent, with two decimal digits in each byte. 125 is
// 0.0125 times 100 squared, so its raw form is +2:1.25. Trailing zero bytes are dropped, which is
// why 100, 1E2 and 1e+2 all become +2:1.
TEST(DecnumParse, Representation) {
  struct Case {
    const char* text;
    const char* raw;
  } cases[] = {
      {"12.5", "+1:12.50"},
      {"125", "+2:1.25"},
      {"12 ", "+1:12"},
      {"  -7", "-1:7"},
      {"+0.5", "+0:50"},
      {".5", "+0:50"},
      {"5.", "+1:5"},
      {"0", "0"},
      {"-0", "0"},
      {"000.000", "0"},
      {"100", "+2:1"},
      {"1E2", "+2:1"},
      {"1e+2", "+2:1"},
      {"0.05", "+0:5"},
      // Even negative point positions: the base-100 exponent is
      // floor((p + 1) / 2), so these keep their magnitude.
      {"0.005", "+-1:50"},
      {"5E-3", "+-1:50"},
      {"0.00005", "+-2:50"},
      {"0.0005", "+-1:5"},
      {"50E-6", "+-2:50"},
      {"1234567890123456", "+8:12.34.56.78.90.12.34.56"},
      // 18 significant digits are read, then rounded on the guard byte.
      {"12345678901234567", "+9:1.23.45.67.89.1.23.46"},
      {"1234567890123456789", "+10:1.23.45.67.89.1.23.46"},
      {"9999999999999999.4", "+8:99.99.99.99.99.99.99.99"},
      {"9999999999999999.5", "+9:1"},
      {"99999999999999999", "+9:10"},
      {"1e125", "+63:10"},
      {"9.999999999999999E125", "+63:99.99.99.99.99.99.99.99"},
      {"9.9999999999999999E125", "null"},
      {"1E-130", "+-64:1"},
  };
  // In the exponent rule p is the power of ten when the value is written 0.ddd: 0.005 is 0.5E-2,
  // so p is -2, the exponent floor(-1/2) = -1 and the digit byte 50. For 17 digits the ninth byte
  // is the guard: 12345678901234567 ends in 45 followed by 67, so the last kept byte becomes 46.
  // With 9999999999999999.5 the carry runs through all eight bytes and leaves a single 1 with the
  // exponent one higher.
  for (const auto& c : cases) EXPECT_EQ(raw(D(c.text)), c.raw) << c.text;
}

// An exponent of 1000 or more in size gets its own code, DEC_BIGEXP, whereas 1e999 is read and
// then found out of range. A space before the e is accepted, but a tab is not treated as a blank.
TEST(DecnumParse, Errors) {
  struct Case {
    const char* text;
    int rc;
  } cases[] = {
      {"1e1000", DEC_BIGEXP}, {"1e-1000", DEC_BIGEXP}, {"1.2.3", DEC_BADTEXT}, {"12x", DEC_BADTEXT},
      {"--1", DEC_BADTEXT},   {"+", DEC_BADTEXT},      {".", DEC_BADTEXT},     {"e5", DEC_BADTEXT},
      {"1e", DEC_BADTEXT},    {"1e+", DEC_BADTEXT},    {"1 e5", DEC_OK},       {"1e999", DEC_OVERFLOW},
      {"1e126", DEC_OVERFLOW}, {"1e-131", DEC_UNDERFLOW}, {"-1e126", DEC_OVERFLOW}, {"12\t", DEC_BADTEXT},
  };
  for (const auto& c : cases) {
    DECNUM d;
    // The text is passed with an explicit length, so the parser must not depend on a terminator.
    EXPECT_EQ(deccvasc(c.text, static_cast<int>(std::strlen(c.text)), &d), c.rc) << c.text;
  }
  DECNUM d;
  EXPECT_EQ(deccvasc("-1e126", 6, &d), DEC_OVERFLOW);
  EXPECT_EQ(d.sign, DEC_NEGATIVE) << "an overflowing text keeps its sign";
  EXPECT_EQ(d.exponent, 63);
  // Empty and blank texts give the null value; the length bounds the text.
  EXPECT_EQ(deccvasc("", 0, &d), 0);
  EXPECT_EQ(raw(d), "null");
  EXPECT_EQ(deccvasc("    ", 4, &d), 0);
  EXPECT_EQ(raw(d), "null");
  EXPECT_EQ(deccvasc("12345", 2, &d), 0);
  EXPECT_EQ(raw(d), "+1:12");
}

// Covers signs, zero against tiny values, and numbers differing only in the eighth digit byte. For
// negatives the order of magnitudes is reversed: -1.5 is below -1.25.
TEST(DecnumCompare, Table) {
  struct Case {
    const char* a;
    const char* b;
    int r;
  } cases[] = {
      {"0", "0", 0},       {"1", "0", 1},        {"0", "1", -1},         {"-1", "0", -1},
      {"0", "-1", 1},      {"1", "-1", 1},       {"-1", "1", -1},        {"1.5", "1.25", 1},
      {"-1.5", "-1.25", -1}, {"100", "99", 1},   {"-100", "-99", -1},    {"0.001", "0", 1},
      {"1e-130", "0", 1},  {"12.5", "12.5", 0},  {"1234567890123456", "1234567890123457", -1},
  };
  for (const auto& c : cases) {
    DECNUM a = D(c.a), b = D(c.b);
    EXPECT_EQ(deccmp(&a, &b), c.r) << c.a << " vs " << c.b;
  }
  DECNUM one = dec_one;
  // The return value carries both the order and the error, so a caller must rule out DEC_NULLARG
  // before reading it as an order. Null on either side gives the same code.
  EXPECT_EQ(deccmp(&dec_null, &one), DEC_NULLARG);
  EXPECT_EQ(deccmp(&one, &dec_null), DEC_NULLARG);
}

TEST(DecnumArith, AddSubTable) {
  struct Case {
    const char* a;
    const char* b;
    const char* sum;
    const char* diff;
  } cases[] = {
      {"1", "2", "3", "-1"},
      {"99", "1", "100", "98"},
      {"0.5", "0.5", "1", "0"},
      {"-2.5", "1", "-1.5", "-3.5"},
      {"1e20", "1", "1E+20", "1E+20"},
      {"123.45", "-123.45", "0", "246.9"},
      {"9999999999999999", "1", "1E+16", "9999999999999998"},
      {"0.1", "0.2", "0.3", "-0.1"},
      // Only the ninth working byte is kept: an operand eight bytes smaller
      // lands in the guard byte and rounds the last digit.
      {"1", "5e-15", "1.00000000000001", "0.999999999999995"},
      {"1", "5e-16", "1", "0.9999999999999995"},
  };
  // For 1 + 5e-15 the exponents are 1 and -7, so the small operand's byte 50 falls in the ninth
  // place and rounds the eighth up to 1. With 5e-16 that byte is 05 and the sum stays 1. The
  // differences keep the small operand because the leading 1 is borrowed away, which moves the
  // ninth byte into the eighth place.
  for (const auto& c : cases) {
    DECNUM a = D(c.a), b = D(c.b), r;
    EXPECT_EQ(decadd(&a, &b, &r), 0) << c.a << "+" << c.b;
    EXPECT_EQ(txt(r), c.sum) << c.a << "+" << c.b;
    EXPECT_TRUE(normalised(r));
    EXPECT_EQ(decsub(&a, &b, &r), 0);
    EXPECT_EQ(txt(r), c.diff) << c.a << "-" << c.b;
    EXPECT_TRUE(normalised(r));
  }
  // Nine or more base-100 places smaller: the larger operand unchanged.
  DECNUM big = D("12345678.9"), tiny = D("1e-10"), r;
  EXPECT_EQ(decadd(&big, &tiny, &r), 0);
  EXPECT_EQ(raw(r), raw(big));
  // With the smaller operand first, the result is the larger one with its sign turned.
  EXPECT_EQ(decsub(&tiny, &big, &r), 0);
  EXPECT_EQ(raw(r), "-4:12.34.56.78.90");
  // x - x is the canonical zero.
  DECNUM x = D("-3.75");
  EXPECT_EQ(decsub(&x, &x, &r), 0);
  // The head is compared, not the text, so that a leftover negative sign or exponent from -3.75
  // would show.
  EXPECT_EQ(dec_head(&r), 0x00010000u);
  // The result may be the same object as an operand.
  DECNUM y = D("2");
  // A function that wrote to the result before it had finished reading both operands would fail
  // here.
  EXPECT_EQ(decsub(&y, &y, &y), 0);
  EXPECT_EQ(raw(y), "0");
  y = D("2");
  EXPECT_EQ(decadd(&y, &y, &y), 0);
  EXPECT_EQ(raw(y), "+1:4");
  // Range.
  DECNUM m = dec_largest;
  EXPECT_EQ(decadd(&m, &m, &r), DEC_OVERFLOW);
  EXPECT_EQ(r.exponent, 63);
  DECNUM s1 = D("1.001e-128"), s2 = D("1e-128");
  // The true difference is 1e-131, which would need exponent -65. The smallest positive value is
  // 1e-130, so the call reports underflow and leaves the exponent at its limit, -64.
  EXPECT_EQ(decsub(&s1, &s2, &r), DEC_UNDERFLOW);
  EXPECT_EQ(r.exponent, -64);
  // Null in, null out.
  EXPECT_EQ(decadd(&dec_null, &s1, &r), 0);
  EXPECT_EQ(raw(r), "null");
  EXPECT_EQ(decsub(&s1, &dec_null, &r), 0);
  EXPECT_EQ(raw(r), "null");
}

// Quotients carry eight digit bytes, so the number of decimal digits depends on the first byte:
// 1/3 starts with 33 and shows 16 digits, 10/7 starts with a single 1 and shows 15.
TEST(DecnumArith, MulDivTable) {
  struct Case {
    const char* a;
    const char* b;
    const char* prod;
    const char* quot;
  } cases[] = {
      {"1", "3", "3", "0.3333333333333333"},
      {"2", "3", "6", "0.6666666666666667"},
      {"2", "101", "202", "0.0198019801980198"},
      {"10", "7", "70", "1.42857142857143"},
      {"0.5", "0.5", "0.25", "1"},
      {"-6", "4", "-24", "-1.5"},
      {"-6", "-4", "24", "1.5"},
      {"12345679", "9", "111111111", "1371742.11111111"},
      {"99999999", "99999999", "9999999800000001", "1"},
      {"1e100", "1e-100", "1", "1E+200"},
      {"0", "5", "0", "0"},
      {"7", "1", "7", "7"},
      {"1.5", "0.01", "0.015", "150"},
  };
  for (const auto& c : cases) {
    DECNUM a = D(c.a), b = D(c.b), r;
    const int mrc = decmul(&a, &b, &r);
    EXPECT_EQ(mrc, 0) << c.a << "*" << c.b;
    EXPECT_EQ(txt(r), c.prod) << c.a << "*" << c.b;
    EXPECT_TRUE(normalised(r));
    const int drc = decdiv(&a, &b, &r);
    // The text 1E+200 only marks the row whose quotient is out of range. It is never compared, and
    // the row leaves the loop before the success checks.
    if (std::string(c.quot) == "1E+200") {
      EXPECT_EQ(drc, DEC_OVERFLOW);
      continue;
    }
    EXPECT_EQ(drc, 0) << c.a << "/" << c.b;
    EXPECT_EQ(txt(r), c.quot) << c.a << "/" << c.b;
    EXPECT_TRUE(normalised(r));
  }
  DECNUM a = D("1"), b = D("3"), r;
  decdiv(&a, &b, &r);
  EXPECT_EQ(raw(r), "+0:33.33.33.33.33.33.33.33");
  a = D("2");
  b = D("101");
  decdiv(&a, &b, &r);
  EXPECT_EQ(raw(r), "+0:1.98.1.98.1.98.1.98");
  DECNUM z = dec_zero;
  // Division by zero still writes a result, a plain zero, so only the return code tells it apart
  // from a true zero quotient.
  EXPECT_EQ(decdiv(&a, &z, &r), DEC_DIVZERO);
  EXPECT_EQ(raw(r), "0");
  EXPECT_EQ(decmul(&a, &dec_null, &r), 0);
  EXPECT_EQ(raw(r), "null");
  EXPECT_EQ(decdiv(&dec_null, &z, &r), 0) << "null wins over division by zero";
  EXPECT_EQ(raw(r), "null");
  DECNUM big = D("1e120"), ten = D("1e10"), small = D("1e-120"), s20 = D("1e-20");
  EXPECT_EQ(decmul(&big, &ten, &r), DEC_OVERFLOW);
  EXPECT_EQ(decmul(&small, &s20, &r), DEC_UNDERFLOW);
  EXPECT_EQ(decdiv(&small, &big, &r), DEC_UNDERFLOW);
}

// A divisor whose first digit byte is 0 (no value the library writes, but
// bytes from damaged memory or a careless caller) divides as its normalised
// form; one with no non-zero digit is a division by zero.  Neither crashes.
TEST(DecnumArith, DivisorNotNormalised) {
  const DECNUM a = D("123.456789");
  for (const char* text : {"7", "0.5", "12.34", "98765432109876"}) {
    const DECNUM b = D(text);
    // The loop stops when the zero bytes and the digits together fill eight bytes. A seven-byte
    // divisor such as 98765432109876 is thus shifted once, and 7 is shifted up to seven times.
    for (int shift = 1; shift + b.ndigits <= 8; ++shift) {
      DECNUM odd = dec_zero;
      odd.sign = b.sign;
      // Each leading zero byte divides the fraction by 100, so raising the exponent by the same
      // count keeps the value: 7 as exponent 1 with digit 7 equals exponent 2 with digits 0, 7.
      odd.exponent = static_cast<int16_t>(b.exponent + shift);
      odd.ndigits = static_cast<uint8_t>(b.ndigits + shift);
      std::memcpy(odd.digits + shift, b.digits, b.ndigits);
      DECNUM r1, r2;
      EXPECT_EQ(decdiv(&a, &odd, &r1), decdiv(&a, &b, &r2)) << text << " shifted " << shift;
      EXPECT_EQ(raw(r1), raw(r2)) << text << " shifted " << shift;
    }
  }
  DECNUM zeros = dec_zero, r;
  // A digit count of 3 over zero bytes makes a value that does not look like zero from its head,
  // so the division has to look at the digits.
  zeros.ndigits = 3;
  EXPECT_EQ(decdiv(&a, &zeros, &r), DEC_DIVZERO);
  EXPECT_EQ(raw(r), "0");
}

// A divisor whose first byte is above 99 (damaged memory) divides without
// reading past the library's tables (the sanitizer build checks).
TEST(DecnumArith, DivisorFirstByteAbove99) {
  const DECNUM a = D("123.456789");
  for (int d = 100; d < 256; ++d) {
    for (int n = 1; n <= 8; ++n) {
      DECNUM b = dec_one;
      b.ndigits = static_cast<uint8_t>(n);
      b.digits[0] = static_cast<uint8_t>(d);
      // The later bytes fall by one from d and can also be above 99. The lowest is 100 - 7 = 93,
      // so the subtraction cannot wrap.
      for (int j = 1; j < n; ++j) b.digits[j] = static_cast<uint8_t>(d - j);
      DECNUM r;
      // Only the return code is checked, since such a divisor has no defined decimal value to
      // compare a quotient with.
      EXPECT_EQ(decdiv(&a, &b, &r), DEC_OK) << d << " " << n;
    }
  }
}

// Halves round away from zero, so -2.5 becomes -3. An odd number of places cuts inside a byte:
// 1299.96 is 12, 99, 96, and rounding to one place turns 96 into 100, which carries through 99 and
// leaves 13, that is 1300. Truncating clears only the last decimal digit and gives 1299.9.
TEST(DecnumRound, PlacesTable) {
  struct Case {
    const char* value;
    int places;
    const char* rounded;
    const char* truncated;
  } cases[] = {
      {"99.5", 0, "100", "99"},
      {"0.0005", 3, "0.001", "0"},
      {"0.00009", 2, "0", "0"},
      {"-2.5", 0, "-3", "-2"},
      {"2.5", 0, "3", "2"},
      {"2.45", 1, "2.5", "2.4"},
      {"-2.45", 1, "-2.5", "-2.4"},
      {"0.009", 2, "0.01", "0"},
      {"0.97", 1, "1", "0.9"},
      {"12.3449", 3, "12.345", "12.344"},
      {"123.456", 5, "123.456", "123.456"},
      {"1234.5", 0, "1235", "1234"},
      {"0.4", 0, "0", "0"},
      {"0", 2, "0", "0"},
      {"1299.96", 1, "1300", "1299.9"},
      {"19.99", 1, "20", "19.9"},
      {"99999999.99", 0, "100000000", "99999999"},
  };
  for (const auto& c : cases) {
    DECNUM d = D(c.value);
    EXPECT_EQ(dec_round_places(&d, c.places), 0) << c.value;
    EXPECT_EQ(txt(d), c.rounded) << c.value << " round " << c.places;
    EXPECT_TRUE(normalised(d)) << c.value;
    // Both functions change their argument in place, so the value is parsed again before
    // truncating.
    d = D(c.value);
    EXPECT_EQ(dec_trunc_places(&d, c.places), 0) << c.value;
    EXPECT_EQ(txt(d), c.truncated) << c.value << " trunc " << c.places;
    EXPECT_TRUE(normalised(d)) << c.value;
  }
  DECNUM d = D("99.5");
  dec_round_places(&d, 0);
  EXPECT_EQ(raw(d), "+2:1") << "the exponent grows from 1 to 2";
  EXPECT_EQ(dec_round_places(&d, -1), DEC_NEGARG);
  EXPECT_EQ(dec_trunc_places(&d, -1), DEC_NEGARG);
  // A value with exponent 63 has no fraction digits to round away.
  d = D("9.999999999999999E125");
  EXPECT_EQ(dec_round_places(&d, 0), 0);
  EXPECT_EQ(raw(d), "+63:99.99.99.99.99.99.99.99");
  // A carry out of d1 at exponent 63 (the guard rounding of 17 nines).
  EXPECT_EQ(deccvasc("99999999999999999e109", 21, &d), DEC_OVERFLOW);
  EXPECT_EQ(d.exponent, 63);
  d = dec_null;
  EXPECT_EQ(dec_round_places(&d, 2), 0);
  EXPECT_EQ(raw(d), "null");
}

// For dececvt n counts significant digits; for decfcvt it counts places after the point. The value
// reads as 0.DIGITS times ten to decpt, so 999 to two digits gives "10" with decpt 4, which is
// 1000. When decfcvt rounds everything away it returns an empty text and decpt is -n, or higher up
// a value from the number itself.
TEST(DecnumText, EcvtFcvt) {
  struct Case {
    const char* value;
    int n;
    bool fixed;
    const char* digits;
    int decpt;
    int neg;
  } cases[] = {
      {"12.5", 2, false, "13", 2, 0},
      {"12.5", 5, false, "12500", 2, 0},
      {"-12.5", 2, false, "13", 2, 1},
      {"0.125", 2, false, "13", 0, 0},
      {"0.00123", 1, false, "1", -2, 0},
      {"999", 2, false, "10", 4, 0},
      {"0", 3, false, "000", 0, 0},
      {"12.345", 1, true, "123", 2, 0},
      {"0.005", 2, true, "1", -1, 0},
      {"0.004", 2, true, "", -2, 0},
      {"99.96", 1, true, "1000", 3, 0},
      {"1e-10", 2, true, "", -9, 0},
  };
  for (const auto& c : cases) {
    DECNUM d = D(c.value);
    // 99 occurs in no row, so an output that is never written fails the comparison.
    int decpt = 99, neg = 99;
    const char* t = c.fixed ? decfcvt(&d, c.n, &decpt, &neg) : dececvt(&d, c.n, &decpt, &neg);
    EXPECT_STREQ(t, c.digits) << c.value << " " << c.n;
    EXPECT_EQ(decpt, c.decpt) << c.value << " " << c.n;
    EXPECT_EQ(neg, c.neg) << c.value;
  }
  int decpt, neg;
  EXPECT_STREQ(dececvt(&dec_null, 5, &decpt, &neg), "");
  DECNUM top = D("9.999999999999999E125");
  EXPECT_STREQ(dececvt(&top, 3, &decpt, &neg), "") << "the rounding overflows";
  // The text is capped: 126 integer digits and 200 places would need 326 characters, but 151 come
  // back.
  EXPECT_EQ(std::strlen(decfcvt(&dec_largest, 200, &decpt, &neg)), 151u);
}

// The field is left-aligned and filled with blanks. If the text is too wide, places are given up
// first, then the exponent form is tried, and stars are the last resort: 123456 in width 2 fails
// because even 1e5 needs three characters. A value that rounds to zero loses its minus sign.
TEST(DecnumText, Dectoasc) {
  struct Case {
    const char* value;
    int width;
    int places;
    const char* text;
  } cases[] = {
      {"3.14159", 8, 2, "3.14    "},
      {"-3.14159", 8, 2, "-3.14   "},
      {"0.5", 6, 2, "0.50  "},
      {"0.005", 6, 3, "0.005 "},
      {"0.0004", 6, 3, "0.000 "},
      {"123", 6, 2, "123.00"},
      {"123", 5, 2, "123.0"},      // one place fewer
      {"123.96", 4, 2, "124 "},    // no room for places: an integer
      {"1234567", 5, 0, "1.2e6"},  // exponent form
      {"1500000", 5, 0, "1.5e6"},
      {"1000000", 6, 0, "1e6   "},
      {"-1234567", 6, 0, "-1.2e6"},
      {"0", 4, 2, "0.00"},
      {"999999", 4, 0, "1e6 "},
      {"123456", 2, 0, "**"},
      {"-0.001", 1, 2, "0"},
  };
  for (const auto& c : cases) {
    DECNUM d = D(c.value);
    char buf[64];
    // The filler makes a write beyond the width visible, including a terminating zero byte.
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(dectoasc(&d, buf, c.width, c.places), 0);
    EXPECT_EQ(buf[c.width], '#') << "no terminator, nothing past the width";
    EXPECT_EQ(std::string(buf, c.width), c.text) << c.value << " w" << c.width << " p" << c.places;
  }
  char buf[8];
  dectoasc(&dec_null, buf, 4, 2);
  EXPECT_EQ(std::string(buf, 4), "    ");
}

// INT32_MIN stands for null in both directions, so the table of exact round trips stops at
// -INT32_MAX.
TEST(DecnumConvert, Long) {
  struct Case {
    int32_t i;
    const char* raw;
  } cases[] = {
      {0, "0"}, {1, "+1:1"}, {-1, "-1:1"}, {100, "+2:1"}, {12345, "+3:1.23.45"},
      {INT32_MAX, "+5:21.47.48.36.47"}, {-INT32_MAX, "-5:21.47.48.36.47"}, {1000000, "+4:1"},
  };
  for (const auto& c : cases) {
    DECNUM d;
    EXPECT_EQ(dec_from_long(c.i, &d), 0);
    EXPECT_EQ(raw(d), c.raw) << c.i;
    int32_t back = 7;
    EXPECT_EQ(dec_to_long(&d, &back), 0);
    EXPECT_EQ(back, c.i);
  }
  DECNUM d;
  dec_from_long(INT32_MIN, &d);
  EXPECT_EQ(raw(d), "null");
  int32_t i = 0;
  EXPECT_EQ(dec_to_long(&dec_null, &i), 0);
  EXPECT_EQ(i, INT32_MIN);
  struct Trunc {
    const char* value;
    int rc;
    int32_t i;
  } truncs[] = {
      {"2.9", 0, 2}, {"-2.9", 0, -2}, {"0.999", 0, 0}, {"2147483647.9", 0, INT32_MAX},
      {"-2147483648.5", 0, INT32_MIN}, {"2147483648", DEC_OVERFLOW, INT32_MAX},
      {"-2147483649", DEC_OVERFLOW, INT32_MIN}, {"1e20", DEC_OVERFLOW, INT32_MAX},
  };
  // Conversion cuts toward zero, and the range is tested after the cut: 2147483647.9 fits. Out of
  // range values give the nearest limit with DEC_OVERFLOW. Note that -2147483648.5 gives INT32_MIN
  // with code 0, the same answer as null.
  for (const auto& c : truncs) {
    DECNUM v = D(c.value);
    int32_t out = 7;
    EXPECT_EQ(dec_to_long(&v, &out), c.rc) << c.value;
    EXPECT_EQ(out, c.i) << c.value;
  }
}

// Doubles are taken to 15 significant digits, so 0.1 arrives as exactly 0.1 without its binary
// tail, and 1/3 has one digit fewer than the decimal division gives.
TEST(DecnumConvert, Double) {
  struct Case {
    double x;
    int rc;
    const char* text;
  } cases[] = {
      {0.0, 0, "0"},
      {-0.0, 0, "0"},
      {1.0, 0, "1"},
      {0.1, 0, "0.1"},
      {-2.5, 0, "-2.5"},
      {1.0 / 3.0, 0, "0.333333333333333"},
      {0.05, 0, "0.05"},
      {0.005, 0, "0.005"},
      {123456789012345678.0, 0, "1.23456789012346E+17"},
      {1e125, 0, "1E+125"},
      {1e126, DEC_OVERFLOW, nullptr},
      {-1e300, DEC_OVERFLOW, nullptr},
      {1e-131, DEC_UNDERFLOW, nullptr},
      {INFINITY, DEC_OVERFLOW, nullptr},
      {-INFINITY, DEC_OVERFLOW, nullptr},
  };
  for (const auto& c : cases) {
    DECNUM d;
    EXPECT_EQ(dec_from_double(c.x, &d), c.rc) << c.x;
    // Rows with no text are the failing ones, where only the return code is compared.
    if (c.text) {
      EXPECT_EQ(txt(d), c.text) << c.x;
      EXPECT_TRUE(normalised(d));
    }
  }
  DECNUM d;
  dec_from_double(-INFINITY, &d);
  EXPECT_EQ(d.sign, DEC_NEGATIVE);
  EXPECT_EQ(d.exponent, 63);
}

namespace {
std::vector<unsigned char> stored(const char* text, int n) {
  DECNUM d = D(text);
  std::vector<unsigned char> b(n);
  dec_to_stored(&d, b.data(), n);
  return b;
}
}  // namespace

// Byte 0 is 192 plus the exponent for zero and positive values and 63 minus the exponent for
// negatives, which puts all negatives below zero. Negative digits are complemented so that larger
// magnitudes sort lower: the last non-zero byte becomes 100 - d and those before it 99 - d. For
// -1.5 that gives 62, 98, 50.
TEST(DecnumStored, SortsByBytes) {
  const char* ordered[] = {"-9.9999999999999E125", "-1e20", "-1.5", "-1.25", "-1", "-0.5",
                           "0", "1", "1.25", "1.5", "2", "99", "100", "1e20", "9.9999999999999E125"};
  for (int n : {4, 8, 9, 12}) {
    for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
      // Vectors of unsigned char compare byte by byte from the front, as an index on the stored
      // form would.
      EXPECT_LT(stored(ordered[i], n), stored(ordered[i + 1], n)) << ordered[i] << " < " << ordered[i + 1] << " n=" << n;
    }
  }
  EXPECT_EQ(stored("0", 4), (std::vector<unsigned char>{192, 0, 0, 0}));
  EXPECT_EQ(stored("1.5", 4), (std::vector<unsigned char>{193, 1, 50, 0}));
  EXPECT_EQ(stored("-1.5", 4), (std::vector<unsigned char>{62, 98, 50, 0}));
  EXPECT_EQ(stored("-1", 4), (std::vector<unsigned char>{62, 99, 0, 0}));
  std::vector<unsigned char> z(8, 0);
  DECNUM d;
  // Null is stored as all zero bytes, so it sorts before any number.
  EXPECT_EQ(dec_to_stored(&dec_null, z.data(), 8), 0);
  EXPECT_EQ(z, std::vector<unsigned char>(8, 0));
  EXPECT_EQ(dec_from_stored(z.data(), 8, &d), 0);
  EXPECT_EQ(raw(d), "null");
}

TEST(DecnumStored, RoundTrip) {
  const char* values[] = {"0", "1", "-1", "1.5", "-1.5", "123456789012345.6", "-0.000123", "1e-130",
                          "-1e-130", "9.9999999999999E125", "-9.9999999999999E125", "-1e124", "-5e125",
                          "-9.999999999999999e125", "0.99"};
  for (const char* v : values) {
    DECNUM d = D(v), back;
    // One exponent byte and eight digit bytes hold a full DECNUM, so nothing is rounded at this
    // width.
    unsigned char b[9];
    EXPECT_EQ(dec_to_stored(&d, b, 9), 0) << v;
    EXPECT_EQ(dec_from_stored(b, 9, &back), 0) << v;
    EXPECT_EQ(raw(back), raw(d)) << v;
  }
}

// A width of n leaves n - 1 digit bytes, and the first byte that does not fit decides the
// rounding: 12.50 in two bytes sees 50 and becomes 13. The magnitude is rounded before negatives
// are complemented, so both signs give matching results. 9999.995 carries out of 99, 99, 99 and is
// stored as 1 with the exponent raised from 2 to 3.
TEST(DecnumStored, RoundsToWidth) {
  struct Case {
    const char* value;
    int n;
    const char* back;
  } cases[] = {
      {"1.23456", 4, "1.2346"},    // three digit bytes: 01 23 46 (rounded on 60)
      {"1.23456", 3, "1.23"},
      {"1.2345", 4, "1.2345"},
      {"9999.995", 4, "10000"},    // carry out of d1
      {"-9999.995", 4, "-10000"},
      {"-1.23456", 4, "-1.2346"},
      {"12.34", 2, "12"},
      {"12.50", 2, "13"},
  };
  for (const auto& c : cases) {
    DECNUM d = D(c.value), back;
    unsigned char b[16];
    dec_to_stored(&d, b, c.n);
    EXPECT_EQ(dec_from_stored(b, c.n, &back), 0);
    EXPECT_EQ(txt(back), c.back) << c.value << " n=" << c.n;
  }
}

// Negative values at exponent 63 store byte 0 = 0; they must not read back
// as null (only an all-zero form is null).
TEST(DecnumStored, NegativeAtLargestExponent) {
  DECNUM neg_max = dec_largest, back;
  neg_max.sign = DEC_NEGATIVE;
  unsigned char b[8];
  dec_to_stored(&neg_max, b, 8);
  // Exponent 63 gives 63 - 63 = 0, and each 99 except the last also becomes 0. The last one
  // becomes 100 - 99 = 1, and this single byte keeps the form distinct from null.
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(dec_from_stored(b, 8, &back), 0);
  EXPECT_EQ(raw(back), raw(neg_max));
  DECNUM v = D("-1e125");
  dec_to_stored(&v, b, 8);
  EXPECT_EQ(dec_from_stored(b, 8, &back), 0);
  EXPECT_EQ(txt(back), "-1E+125");
}

// A rounding carry at exponent 63 has no larger exponent to go to: the
// stored form keeps the truncated (all-99) digits instead of wrapping byte 0.
TEST(DecnumStored, CarryAtLargestExponentSaturates) {
  for (const char* v : {"9.999999999999999e125", "-9.999999999999999e125"}) {
    DECNUM d = D(v), back;
    unsigned char b[8];
    // The call reports overflow but still fills the buffer with a readable form, so a caller that
    // ignores the code stores a slightly smaller magnitude.
    EXPECT_EQ(dec_to_stored(&d, b, 8), DEC_OVERFLOW) << v;
    EXPECT_EQ(dec_from_stored(b, 8, &back), 0);
    EXPECT_EQ(back.exponent, 63) << v;
    EXPECT_EQ(back.sign, d.sign) << v;
    // Comparing from the colon leaves out the sign and exponent, which are checked above, so one
    // expected text serves both signs.
    EXPECT_EQ(raw(back).substr(raw(back).find(':')), ":99.99.99.99.99.99.99") << v;
  }
}

// The rows hold a digit byte of 100, a leading digit byte of 0, an out of range byte in a negative
// form, and one in the last position. Validation therefore has to cover the whole width, not just
// the first digits.
TEST(DecnumStored, DamagedFormsAreRejected) {
  const std::vector<std::vector<unsigned char>> bad = {
      {193, 100, 0, 0}, {193, 0, 5, 0}, {62, 200, 0, 0}, {255, 1, 2, 255},
  };
  for (const auto& b : bad) {
    DECNUM d;
    EXPECT_EQ(dec_from_stored(b.data(), static_cast<int>(b.size()), &d), DEC_BADTEXT);
    // A rejected form sets the output to null, so no half-decoded number is left behind.
    EXPECT_EQ(raw(d), "null");
  }
}
