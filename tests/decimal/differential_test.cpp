// The library's packed implementation against the plain digit-by-digit
// transcription of the same algorithms (reference.h): identical results,
// return codes and bytes on many random operands, with digit patterns that
// drive carries, borrows and the guard byte (0, 1, 49, 50, 98, 99).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "helpers.h"
#include "math/src/decsumcmp.h"
#include "previous.h"
#include "previous_arith.h"
#include "reference.h"

namespace {

// Operands per operation: n, or ZAND_DIFF_COUNT when set (the long run,
// which tools/test.sh makes on the release build, takes 10000000:
// ZAND_DIFF_COUNT=10000000 decimal_tests --gtest_filter='Differential*').
int count(int n) {
  const char* env = std::getenv("ZAND_DIFF_COUNT");
  if (env && *env) return std::atoi(env);
  return n;
}

// A count that the sanitizer build takes a tenth of.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kSanitizerShare = 10;
#else
constexpr int kSanitizerShare = 1;
#endif

class Gen {
 public:
  explicit Gen(uint64_t seed) : rng_(seed) {}

  DECNUM value() {
    DECNUM d = dec_zero;
    const unsigned kind = next(100);
    if (kind < 3) return dec_zero;
    if (kind < 4) return dec_null;
    const int n = 1 + static_cast<int>(next(8));
    for (int i = 0; i < n; ++i) d.digits[i] = digit();
    if (d.digits[0] == 0) d.digits[0] = 1 + static_cast<uint8_t>(next(99));
    if (d.digits[n - 1] == 0) d.digits[n - 1] = 1 + static_cast<uint8_t>(next(99));
    d.ndigits = static_cast<uint8_t>(n);
    d.sign = next(2) ? DEC_POSITIVE : DEC_NEGATIVE;
    const unsigned e = next(10);
    d.exponent = static_cast<int16_t>(e < 6 ? static_cast<int>(next(9)) - 4
                                            : (e < 8 ? static_cast<int>(next(128)) - 64
                                                     : (e < 9 ? 63 - static_cast<int>(next(3)) : -64 + static_cast<int>(next(3)))));
    return d;
  }

  // A second operand near the first: same exponent or a few bytes away,
  // often sharing leading digits, for cancellation and alignment cases.
  DECNUM near(const DECNUM& a) {
    DECNUM b = value();
    if (a.sign == DEC_NULL || a.ndigits == 0 || b.sign == DEC_NULL || b.ndigits == 0) return b;
    int e = a.exponent + static_cast<int>(next(19)) - 9;
    if (e > 63) e = 63;
    if (e < -64) e = -64;
    b.exponent = static_cast<int16_t>(e);
    if (next(2)) {
      const int keep = static_cast<int>(next(8));
      for (int i = 0; i < keep && i < a.ndigits; ++i) b.digits[i] = a.digits[i];
      int n = 8;
      while (n > 0 && b.digits[n - 1] == 0) --n;
      if (n == 0 || b.digits[0] == 0) return a;
      for (int i = n; i < 8; ++i) b.digits[i] = 0;
      b.ndigits = static_cast<uint8_t>(n);
    }
    return b;
  }

 private:
  unsigned next(unsigned n) { return static_cast<unsigned>(rng_() % n); }
  uint8_t digit() {
    static const uint8_t special[] = {0, 1, 49, 50, 98, 99, 99, 99, 0, 50};
    return next(3) ? special[next(10)] : static_cast<uint8_t>(next(100));
  }
  std::mt19937_64 rng_;
};

bool same(const DECNUM& x, const DECNUM& y) { return std::memcmp(&x, &y, sizeof x) == 0; }

// The operations with the REAL store's rounding in one step against the
// operation and then dec_round_14, also in place: "" or what differs.
std::string rounded_mismatch(const DECNUM& a, const DECNUM& b) {
  struct {
    const char* name;
    int (*op)(const DECNUM*, const DECNUM*, DECNUM*);
    int (*rounded)(const DECNUM*, const DECNUM*, DECNUM*);
  } ops[] = {{"+", decadd, decadd_round_14}, {"-", decsub, decsub_round_14}, {"*", decmul, decmul_round_14}};
  for (const auto& o : ops) {
    DECNUM two, one, in_a = a, in_b = b;
    int c2 = o.op(&a, &b, &two);
    if (c2 == 0) c2 = dec_round_14(&two);
    const int c1 = o.rounded(&a, &b, &one);
    const int ca = o.rounded(&in_a, &b, &in_a), cb = o.rounded(&a, &in_b, &in_b);
    if (c1 != c2 || !same(one, two) || ca != c2 || !same(in_a, two) || cb != c2 || !same(in_b, two))
      return raw(a) + " " + o.name + " " + raw(b) + " rounded to 14: " + raw(one) + " rc " + std::to_string(c1) +
             ", two steps " + raw(two) + " rc " + std::to_string(c2);
  }
  return "";
}

// The library's routine and the digit-by-digit one on a and b: a failure
// (and one more in *bad) where their results or codes differ; the library's
// code.
struct RefOp {
  const char* name;
  int (*lib)(const DECNUM*, const DECNUM*, DECNUM*);
  int (*plain)(const DECNUM*, const DECNUM*, DECNUM*);
};
int expect_as_reference(const RefOp& op, const DECNUM& a, const DECNUM& b, DECNUM* r1, int* bad) {
  DECNUM r2;
  const int c1 = op.lib(&a, &b, r1), c2 = op.plain(&a, &b, &r2);
  if (c1 != c2 || !same(*r1, r2)) {
    ++*bad;
    ADD_FAILURE() << raw(a) << " " << op.name << " " << raw(b) << ": " << raw(*r1) << " rc " << c1
                  << ", digit by digit " << raw(r2) << " rc " << c2;
  }
  return c1;
}

}  // namespace

TEST(Differential, ArithmeticMatchesTheDigitByDigitAlgorithm) {
  Gen g(42);
  int bad = 0;
  for (int i = 0, total = count(300000); i < total && bad < 20; ++i) {
    const DECNUM a = g.value();
    const DECNUM b = (i & 1) ? g.near(a) : g.value();
    const RefOp ops[] = {{"add", decadd, ref::decadd}, {"sub", decsub, ref::decsub}, {"mul", decmul, ref::decmul},
                         {"div", decdiv, ref::decdiv}};
    for (const auto& op : ops) {
      DECNUM r1;
      const int c1 = expect_as_reference(op, a, b, &r1, &bad);
      if (c1 == 0) {
        EXPECT_TRUE(normalised(r1)) << raw(a) << " " << op.name << " " << raw(b);
      }
    }
    const std::string rounded = rounded_mismatch(a, b);
    if (!rounded.empty()) {
      ++bad;
      ADD_FAILURE() << rounded;
    }
    // The comparison (the decoded lines' in line form) orders as the
    // digit-by-digit difference's sign.
    {
      DECNUM diff;
      ref::decsub(&a, &b, &diff);
      const int want = a.sign == DEC_NULL || b.sign == DEC_NULL ? DEC_NULLARG
                       : diff.ndigits == 0                     ? 0
                       : diff.sign == DEC_POSITIVE             ? 1
                                                               : -1;
      if (dec_compare(&a, &b) != want || deccmp(&a, &b) != want) {
        ++bad;
        ADD_FAILURE() << raw(a) << " compared with " << raw(b) << ": " << dec_compare(&a, &b) << ", difference "
                      << raw(diff);
      }
    }
    // In place: the result may be an operand.
    DECNUM x = a, r;
    decadd(&x, &b, &x);
    decadd(&a, &b, &r);
    EXPECT_TRUE(same(x, r));
  }
}

// Squares (two operands of the same digits, which the product takes
// through its shared terms), with either exponent and sign, rounded to 14
// digits in one step or two: the digit-by-digit product's result.
TEST(Differential, SquaresMatchTheDigitByDigitAlgorithm) {
  Gen g(11);
  int bad = 0;
  for (int i = 0, total = count(300000); i < total && bad < 20; ++i) {
    const DECNUM a = g.value();
    DECNUM b = a;
    if (i & 1) b.sign = b.sign == DEC_POSITIVE ? DEC_NEGATIVE : b.sign == DEC_NEGATIVE ? DEC_POSITIVE : b.sign;
    if (i & 2) b.exponent = static_cast<int16_t>(static_cast<int>(i % 128) - 64);
    DECNUM r1, r2, in_place = a;
    const int c1 = decmul(&a, &b, &r1), c2 = ref::decmul(&a, &b, &r2);
    const int c3 = decmul(&in_place, &in_place, &in_place);
    DECNUM sq;
    const int c5 = ref::decmul(&a, &a, &sq);
    if (c1 != c2 || !same(r1, r2) || c3 != c5 || !same(in_place, sq)) {
      ++bad;
      ADD_FAILURE() << raw(a) << " * " << raw(b) << ": " << raw(r1) << " rc " << c1 << ", digit by digit " << raw(r2)
                    << " rc " << c2;
    }
    const std::string rounded = rounded_mismatch(a, b);
    if (!rounded.empty()) {
      ++bad;
      ADD_FAILURE() << rounded;
    }
  }
}

// Operands on the edges of the packed paths, every pair with both signs at
// and near both exponent limits: doubling (2 * X) with and without a carry
// into a ninth byte, squares and products just below and above the carry
// and the 15/16-digit boundary (sqrt(0.1), sqrt(0.5), 0.0999...), rounding
// carries to 1 0 ... 0, sums and differences that cancel to zero or carry;
// the same bytes and return codes as digit by digit, in one step or two.
TEST(Differential, EdgeOperandsMatchTheDigitByDigitAlgorithm) {
  static const uint8_t kDigits[][8] = {
      {2},
      {1},
      {10},
      {50},
      {99, 99, 99, 99, 99, 99, 99, 99},
      {99, 99, 99, 99, 99, 99, 99, 50},
      {99, 99, 99, 99, 99, 99, 99, 49},
      {99, 99, 99, 99, 99, 99, 99},
      {9, 99, 99, 99, 99, 99, 99, 99},
      {9, 99, 99, 99, 99, 99, 99, 95},
      {49, 99, 99, 99, 99, 99, 99, 99},
      {50, 0, 0, 0, 0, 0, 0, 50},
      {1, 0, 0, 0, 0, 0, 0, 1},
      {31, 62, 27, 76, 60, 16, 83, 79},
      {31, 62, 27, 76, 60, 16, 83, 80},
      {70, 71, 6, 78, 11, 86, 54, 75},
      {70, 71, 6, 78, 11, 86, 54, 76},
      {3, 16, 22, 77, 66, 1, 68, 38},
      {14, 14, 21, 35, 62, 37, 30, 95},
  };
  static const int kExponents[] = {-64, -63, -32, -1, 0, 1, 2, 32, 62, 63};
  auto make = [](const uint8_t* digits, int exponent, uint8_t sign) {
    DECNUM d = dec_zero;
    std::memcpy(d.digits, digits, 8);
    int n = 8;
    while (n > 0 && d.digits[n - 1] == 0) --n;
    d.ndigits = static_cast<uint8_t>(n);
    d.exponent = static_cast<int16_t>(exponent);
    d.sign = sign;
    return d;
  };
  const RefOp ops[] = {{"add", decadd, ref::decadd}, {"sub", decsub, ref::decsub}, {"mul", decmul, ref::decmul}};
  int bad = 0;
  for (const auto& x : kDigits)
    for (const auto& y : kDigits)
      for (const int ex : kExponents)
        for (const int ey : kExponents)
          for (int signs = 0; signs < 4 && bad < 20; ++signs) {
            const DECNUM a = make(x, ex, signs & 1 ? DEC_NEGATIVE : DEC_POSITIVE);
            // Also b at a's exponent less 0..1, the alignments of most sums.
            const int eb = (ey == 2 || ey == -32) ? ex - (ey == 2) : ey;
            const DECNUM b = make(y, eb, signs & 2 ? DEC_NEGATIVE : DEC_POSITIVE);
            if (b.exponent < DEC_MIN_EXPONENT) continue;
            for (const auto& op : ops) {
              DECNUM r1;
              expect_as_reference(op, a, b, &r1, &bad);
            }
            const std::string rounded = rounded_mismatch(a, b);
            if (!rounded.empty()) {
              ++bad;
              ADD_FAILURE() << rounded;
            }
          }
}

TEST(Differential, StoredFormMatchesTheDigitByDigitAlgorithm) {
  Gen g(7);
  int bad = 0;
  for (int i = 0, total = count(200000); i < total && bad < 20; ++i) {
    const DECNUM a = g.value();
    const int n = 1 + i % 12;
    unsigned char s1[12], s2[12];
    const int c1 = dec_to_stored(&a, s1, n), c2 = ref::dec_to_stored(&a, s2, n);
    if (c1 != c2 || std::memcmp(s1, s2, n) != 0) {
      ++bad;
      ADD_FAILURE() << "to_stored " << raw(a) << " n=" << n;
      continue;
    }
    DECNUM b1, b2;
    const int d1 = dec_from_stored(s1, n, &b1), d2 = ref::dec_from_stored(s1, n, &b2);
    if (d1 != d2 || !same(b1, b2)) {
      ++bad;
      ADD_FAILURE() << "from_stored of " << raw(a) << " n=" << n << ": " << raw(b1) << " vs " << raw(b2);
    }
    // Arbitrary bytes, damaged forms included.
    unsigned char junk[12];
    for (auto& c : junk) c = static_cast<unsigned char>(i * 37 + (&c - junk) * 101);
    const int j1 = dec_from_stored(junk, n, &b1), j2 = ref::dec_from_stored(junk, n, &b2);
    if (j1 != j2 || !same(b1, b2)) {
      ++bad;
      ADD_FAILURE() << "from_stored of arbitrary bytes, n=" << n;
    }
  }
}

// The stored form against its previous packed form, on damaged input too:
// valid forms with one byte set to a value at or past a digit's limits,
// random bytes, and values that are not normalised (any digit bytes, count
// and sign byte).
TEST(Differential, StoredFormMatchesThePreviousForm) {
  Gen g(8);
  std::mt19937_64 rng(9);
  int bad = 0;
  static const unsigned char edge[] = {0, 1, 49, 50, 98, 99, 100, 127, 128, 155, 156, 200, 227, 228, 255};
  for (int i = 0, total = count(200000); i < total && bad < 20; ++i) {
    const int n = i % 4 ? 8 : 1 + static_cast<int>(rng() % 12);
    DECNUM a = g.value();
    if (i % 5 == 0) {
      for (auto& c : a.digits) c = rng() % 4 ? static_cast<uint8_t>(rng() % 100) : edge[rng() % std::size(edge)];
      a.ndigits = static_cast<uint8_t>(rng() % 10);
      static const uint8_t signs[] = {DEC_POSITIVE, DEC_NEGATIVE, DEC_NULL, 2};
      a.sign = signs[rng() % 4];
    }
    unsigned char s1[12], s2[12];
    const int c1 = dec_to_stored(&a, s1, n), c2 = prev::stored::dec_to_stored(&a, s2, n);
    if (c1 != c2 || std::memcmp(s1, s2, n) != 0) {
      ++bad;
      ADD_FAILURE() << "to_stored " << raw(a) << " n=" << n;
      continue;
    }
    // The form itself, one byte of it damaged, or random bytes.
    const unsigned kind = static_cast<unsigned>(rng() % 3);
    if (kind == 1) s1[rng() % n] = edge[rng() % std::size(edge)];
    if (kind == 2) {
      for (auto& c : s1) c = static_cast<unsigned char>(rng());
      if (rng() % 2) s1[0] = static_cast<unsigned char>(rng() % 2 ? 0 : 255);
    }
    DECNUM b1, b2;
    std::memset(&b1, 0x5A, sizeof b1);
    std::memset(&b2, 0x5A, sizeof b2);
    const int d1 = dec_from_stored(s1, n, &b1), d2 = prev::stored::dec_from_stored(s1, n, &b2);
    if (d1 != d2 || !same(b1, b2)) {
      ++bad;
      ADD_FAILURE() << "from_stored n=" << n << " kind " << kind << ": " << raw(b1) << " rc " << d1 << " vs "
                    << raw(b2) << " rc " << d2;
    }
  }
}

// Multiplication and division against the library's previous packed forms
// as well as the digit-by-digit algorithm, with the operands rounded to the
// 14- and 6-digit stores as often as left whole.
TEST(Differential, MultiplyAndDivideMatchThePreviousForms) {
  Gen g(314);
  int bad = 0;
  for (int i = 0, total = count(1000000 / kSanitizerShare); i < total && bad < 20; ++i) {
    DECNUM a = g.value();
    DECNUM b = (i & 1) ? g.near(a) : g.value();
    const int store = i % 3;
    if (store && a.sign != DEC_NULL) math_precision(&a, store == 1 ? REAL_DIGITS : SHORT_DIGITS);
    if (store && b.sign != DEC_NULL) math_precision(&b, (i / 3) & 1 ? REAL_DIGITS : SHORT_DIGITS);
    if (i % 8 == 7) {
      // A dividend that b divides exactly: b times a value of a few digits.
      DECNUM c = g.value();
      if (c.sign != DEC_NULL && c.ndigits > 3) c.ndigits = 3;
      for (int j = c.ndigits; j < 8; ++j) c.digits[j] = 0;
      if (c.ndigits && c.digits[c.ndigits - 1] == 0) c.digits[c.ndigits - 1] = 7;
      decmul(&b, &c, &a);
    }
    struct {
      const char* name;
      int (*lib)(const DECNUM*, const DECNUM*, DECNUM*);
      int (*before)(const DECNUM*, const DECNUM*, DECNUM*);
      int (*plain)(const DECNUM*, const DECNUM*, DECNUM*);
    } ops[] = {{"mul", decmul, prev_arith::decmul, ref::decmul}, {"div", decdiv, prev_arith::decdiv, ref::decdiv}};
    for (const auto& op : ops) {
      DECNUM r1, r2, r3;
      const int c1 = op.lib(&a, &b, &r1), c2 = op.before(&a, &b, &r2), c3 = op.plain(&a, &b, &r3);
      if (c1 != c2 || !same(r1, r2) || c1 != c3 || !same(r1, r3)) {
        ++bad;
        ADD_FAILURE() << raw(a) << " " << op.name << " " << raw(b) << ": " << raw(r1) << " rc " << c1
                      << ", before " << raw(r2) << " rc " << c2 << ", digit by digit " << raw(r3) << " rc " << c3;
      }
    }
    DECNUM r1, r4;
    const int c1 = decdiv(&a, &b, &r1), c4 = prev_arith::unrolled::decdiv(&a, &b, &r4);
    if (c1 != c4 || !same(r1, r4)) {
      ++bad;
      ADD_FAILURE() << raw(a) << " div " << raw(b) << ": " << raw(r1) << " rc " << c1 << ", unrolled " << raw(r4)
                    << " rc " << c4;
    }
  }
}

// Products with a short operand (at most 4 digits each, or one of a single
// digit) against the digit-by-digit algorithm, with the digits that drive
// a carry out of the first byte and the rounding at position 7 (99s, 50s)
// and the exponents at both limits.
TEST(Differential, ShortProductsMatchTheDigitByDigitAlgorithm) {
  std::mt19937_64 rng(2718);
  auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
  static const uint8_t kDigits[] = {99, 99, 98, 1, 0, 50, 49, 51, 10, 9};
  auto make = [&](int n) {
    DECNUM d = dec_zero;
    for (int i = 0; i < n; ++i) d.digits[i] = pick(3) ? kDigits[pick(10)] : static_cast<uint8_t>(pick(100));
    if (d.digits[0] == 0) d.digits[0] = 1 + static_cast<uint8_t>(pick(99));
    if (d.digits[n - 1] == 0) d.digits[n - 1] = 99;
    d.ndigits = static_cast<uint8_t>(n);
    d.sign = pick(2) ? DEC_POSITIVE : DEC_NEGATIVE;
    const unsigned e = pick(4);
    d.exponent = static_cast<int16_t>(e == 0 ? 32 + static_cast<int>(pick(32)) : (e == 1 ? -64 + static_cast<int>(pick(32)) : static_cast<int>(pick(9)) - 4));
    return d;
  };
  int bad = 0;
  for (int i = 0, total = count(400000); i < total && bad < 20; ++i) {
    const bool single = i & 1;
    const DECNUM a = make(single ? 1 : 1 + static_cast<int>(pick(4)));
    const DECNUM b = make(single ? 1 + static_cast<int>(pick(8)) : 1 + static_cast<int>(pick(4)));
    for (int swap = 0; swap < 2; ++swap) {
      const DECNUM& x = swap ? b : a;
      const DECNUM& y = swap ? a : b;
      DECNUM r1, r2;
      const int c1 = decmul(&x, &y, &r1), c2 = ref::decmul(&x, &y, &r2);
      if (c1 != c2 || !same(r1, r2)) {
        ++bad;
        ADD_FAILURE() << raw(x) << " * " << raw(y) << ": " << raw(r1) << " rc " << c1 << ", digit by digit " << raw(r2)
                      << " rc " << c2;
      }
    }
  }
}

// Products against the previous form on every operand length, sign and
// exponent (both limits, so overflow and underflow), digits that drive carries
// and ties (99s, 50s, 49s), pairs whose 16-digit mantissas multiply to just
// below or above 10^30 (where the carry into a ninth byte and the rounding
// carry out of the first meet), and damaged values: digit bytes
// above 99, a first byte of 0, bytes past the count, no digits under a count;
// the same bytes and return codes.
TEST(Differential, ProductsMatchThePreviousFormOnAnyDigitBytes) {
  std::mt19937_64 rng(1618);
  auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
  static const uint8_t kDigits[] = {99, 99, 99, 98, 0, 1, 49, 50, 51, 9, 10};
  auto digit = [&] { return pick(3) ? kDigits[pick(11)] : static_cast<uint8_t>(pick(100)); };
  auto exponent = [&] {
    const unsigned e = pick(6);
    return static_cast<int16_t>(e < 2 ? static_cast<int>(pick(9)) - 4
                                      : (e < 4 ? static_cast<int>(pick(128)) - 64
                                               : (e < 5 ? 63 - static_cast<int>(pick(33)) : -64 + static_cast<int>(pick(33)))));
  };
  auto make = [&] {
    DECNUM d = dec_zero;
    const int n = 1 + static_cast<int>(pick(8));
    for (int i = 0; i < n; ++i) d.digits[i] = digit();
    if (d.digits[0] == 0) d.digits[0] = static_cast<uint8_t>(1 + pick(99));
    if (d.digits[n - 1] == 0) d.digits[n - 1] = static_cast<uint8_t>(1 + pick(99));
    d.ndigits = static_cast<uint8_t>(n);
    d.sign = pick(2) ? DEC_POSITIVE : DEC_NEGATIVE;
    d.exponent = exponent();
    return d;
  };
  // The 16-digit mantissa m as 8 digit bytes (m >= 10^14 keeps d1 != 0).
  auto from_mantissa = [&](uint64_t m) {
    DECNUM d = dec_zero;
    for (int i = 7; i >= 0; --i, m /= 100) d.digits[i] = static_cast<uint8_t>(m % 100);
    int n = 8;
    while (n > 0 && d.digits[n - 1] == 0) --n;
    d.ndigits = static_cast<uint8_t>(n);
    d.sign = pick(2) ? DEC_POSITIVE : DEC_NEGATIVE;
    d.exponent = exponent();
    return d;
  };
  auto damage = [&](DECNUM& d) {
    switch (pick(5)) {
      case 0: d.digits[pick(8)] = static_cast<uint8_t>(100 + pick(156)); break;
      case 1: d.digits[0] = 0; break;
      case 2: for (int i = d.ndigits; i < 8; ++i) d.digits[i] = static_cast<uint8_t>(pick(256)); break;
      case 3: std::memset(d.digits, 0, 8); break;
      default: d.ndigits = static_cast<uint8_t>(pick(256)); break;
    }
  };
  int bad = 0;
  for (int i = 0, total = count(1000000 / kSanitizerShare); i < total && bad < 20; ++i) {
    DECNUM a = make(), b = make();
    const unsigned kind = pick(8);
    if (kind == 0) {
      // Mantissas whose product is within a few b of 10^30, where T, the
      // sum of the partial products kept, is near 100^9 (b just above 10^14
      // makes the steps finest).
      const uint64_t bm = pick(2) ? 100000000000001ULL + pick(1000000)
                                  : 100000000000000ULL * (1 + pick(99)) + rng() % 100000000000000ULL;
      const unsigned __int128 target = static_cast<unsigned __int128>(1000000000000000ULL) * 1000000000000000ULL;
      uint64_t am = static_cast<uint64_t>(target / bm) + pick(5) - 2;
      if (am >= 10000000000000000ULL) am = 9999999999999999ULL;
      a = from_mantissa(am);
      b = from_mantissa(bm);
    } else if (kind == 1) {
      a = from_mantissa(9999999999999999ULL - pick(1000));
      b = from_mantissa(pick(2) ? 9999999999999999ULL - pick(1000) : 100000000000000ULL + pick(1000));
    } else if (kind == 2) {
      damage(pick(2) ? a : b);
    } else if (kind == 3) {
      math_precision(&a, pick(2) ? REAL_DIGITS : SHORT_DIGITS);
      math_precision(&b, pick(2) ? REAL_DIGITS : SHORT_DIGITS);
    } else if (kind == 4) {
      // Products just below 1 0 ... 0 in 16 digits, which the 14-digit
      // rounding carries out of the first byte, at the largest exponent
      // (the rounding then overflows) and below it.
      a = from_mantissa(9999999999999999ULL - pick(64));
      b = from_mantissa(100000000000000ULL + pick(64));
      a.exponent = static_cast<int16_t>(63 - static_cast<int>(pick(2)));
      b.exponent = static_cast<int16_t>(1 - static_cast<int>(pick(2)));
    }
    if (pick(64) == 0) (pick(2) ? a : b) = pick(2) ? dec_null : dec_zero;
    for (int swap = 0; swap < 2; ++swap) {
      const DECNUM& x = swap ? b : a;
      const DECNUM& y = swap ? a : b;
      DECNUM r1, r2;
      const int c1 = decmul(&x, &y, &r1), c2 = prev_arith::decmul_short_forms(&x, &y, &r2);
      if (c1 != c2 || !same(r1, r2)) {
        ++bad;
        ADD_FAILURE() << raw(x) << " * " << raw(y) << ": " << raw(r1) << " rc " << c1 << ", before " << raw(r2)
                      << " rc " << c2;
      }
      // In place: the result may be an operand.
      DECNUM z = x;
      if (decmul(&z, &y, &z) != c1 || !same(z, r1)) {
        ++bad;
        ADD_FAILURE() << raw(x) << " * " << raw(y) << " in place";
      }
      // The operations with the REAL store's rounding in one step, on
      // these digit bytes too.
      const std::string rounded = rounded_mismatch(x, y);
      if (!rounded.empty()) {
        ++bad;
        ADD_FAILURE() << rounded;
      }
    }
  }
}

// The operations with the REAL store's rounding in one step against the
// digit-by-digit operation and then the general 14-digit rounding, on the
// operands of REAL arithmetic: 14-digit REALs and the 16-digit unrounded
// results between them, of either sign, mostly of magnitudes 1E-20 to 16,
// also at both exponent limits; short operands (1 to 4 digit bytes, a
// single digit), zeros and nulls; second operands that share the first's
// leading digits (sums that cancel, to zero too) or lie 0 to 9 bytes
// below it; products whose 16 digits round up to 1 0 ... 0, products near
// the carry into a ninth byte and near 15 and 16 digits.
TEST(Differential, RoundedFormsMatchTheDigitByDigitAlgorithmOnRealOperands) {
  std::mt19937_64 rng(3141);
  auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
  static const uint8_t kDigits[] = {99, 99, 0, 1, 49, 50, 51, 9, 10, 95};
  auto make = [&] {
    DECNUM d = dec_zero;
    const unsigned kind = pick(16);
    if (kind == 0) return pick(4) ? dec_zero : dec_null;
    const int n = kind < 4 ? 1 + static_cast<int>(pick(4)) : 8;
    for (int i = 0; i < n; ++i) d.digits[i] = pick(3) ? kDigits[pick(10)] : static_cast<uint8_t>(pick(100));
    if (pick(3) == 0) d.digits[0] = static_cast<uint8_t>(1 + pick(9));  // 15 or 16 digits
    if (d.digits[0] == 0) d.digits[0] = static_cast<uint8_t>(1 + pick(99));
    int count = n;
    while (d.digits[count - 1] == 0) --count;
    d.ndigits = static_cast<uint8_t>(count);
    d.sign = pick(2) ? DEC_POSITIVE : DEC_NEGATIVE;
    const unsigned e = pick(16);
    d.exponent = static_cast<int16_t>(e < 12   ? static_cast<int>(pick(12)) - 10
                                      : e < 14 ? 63 - static_cast<int>(pick(2))
                                               : -64 + static_cast<int>(pick(2)));
    if (kind >= 4 && pick(2)) math_precision(&d, REAL_DIGITS);
    return d;
  };
  struct Op {
    const char* name;
    int (*rounded)(const DECNUM*, const DECNUM*, DECNUM*);
    int (*lib)(const DECNUM*, const DECNUM*, DECNUM*);
    int (*plain)(const DECNUM*, const DECNUM*, DECNUM*);
  };
  const Op ops[] = {{"*", decmul_round_14, decmul, ref::decmul},
                    {"+", decadd_round_14, decadd, ref::decadd},
                    {"-", decsub_round_14, decsub, ref::decsub}};
  int bad = 0;
  for (int i = 0, total = count(500000 / kSanitizerShare); i < total && bad < 20; ++i) {
    DECNUM a = make(), b = make();
    const unsigned kind = pick(8);
    if (kind < 3 && a.sign != DEC_NULL && a.ndigits && b.sign != DEC_NULL && b.ndigits) {
      // Near a: its leading digits (or all of them, for a zero sum or
      // difference), 0 to 9 bytes below it.
      const int keep = kind == 0 ? 8 : static_cast<int>(pick(8));
      for (int j = 0; j < keep; ++j) b.digits[j] = a.digits[j];
      int count = 8;
      while (count > 0 && b.digits[count - 1] == 0) --count;
      b.ndigits = static_cast<uint8_t>(count);
      const int e = kind == 0 ? a.exponent : a.exponent - static_cast<int>(pick(10));
      b.exponent = static_cast<int16_t>(e < DEC_MIN_EXPONENT ? DEC_MIN_EXPONENT : e);
    } else if (kind == 3) {
      // 9 99 ... or 99 99 ... times 1 0 ... 0 plus a little: 16 digits that
      // round up to a new first byte.
      static const uint8_t kNines[2][8] = {{9, 99, 99, 99, 99, 99, 99, 99}, {99, 99, 99, 99, 99, 99, 99, 99}};
      DECNUM* both[] = {&a, &b};
      for (int j = 0; j < 2; ++j) {
        if (both[j]->sign == DEC_NULL || both[j]->ndigits == 0) continue;
        std::memcpy(both[j]->digits, kNines[pick(2)], 8);
        both[j]->digits[7] = static_cast<uint8_t>(99 - pick(j == 0 ? 60 : 2));
        both[j]->ndigits = 8;
      }
    } else if (kind == 4 && a.sign != DEC_NULL && b.sign != DEC_NULL) {
      // Mantissas (as 16-digit integers) whose product is within a few b
      // of 10^29, 10^30 or 10^31: the products whose carry into a ninth
      // byte or whose count of 15 or 16 digits the partial products below
      // the first eight digits decide.
      static const unsigned __int128 kTargets[] = {
          static_cast<unsigned __int128>(100000000000000ULL) * 1000000000000000ULL,
          static_cast<unsigned __int128>(1000000000000000ULL) * 1000000000000000ULL,
          static_cast<unsigned __int128>(10000000000000000ULL) * 1000000000000000ULL};
      const unsigned __int128 target = kTargets[pick(3)];
      const uint64_t bm = 100000000000000ULL + rng() % 9900000000000000ULL;
      uint64_t am = static_cast<uint64_t>(target / bm) + pick(7) - 3;
      if (am >= 10000000000000000ULL) am = 9999999999999999ULL;
      if (am < 100000000000000ULL) am = 100000000000000ULL;
      const uint64_t ms[] = {am, bm};
      DECNUM* both[] = {&a, &b};
      for (int j = 0; j < 2; ++j) {
        uint64_t m = ms[j];
        for (int i = 7; i >= 0; --i, m /= 100) both[j]->digits[i] = static_cast<uint8_t>(m % 100);
        int count = 8;
        while (both[j]->digits[count - 1] == 0) --count;
        both[j]->ndigits = static_cast<uint8_t>(count);
        if (both[j]->ndigits == 0) *both[j] = dec_one;
      }
    }
    for (const auto& op : ops) {
      for (int swap = 0; swap < 2; ++swap) {
        const DECNUM& x = swap ? b : a;
        const DECNUM& y = swap ? a : b;
        DECNUM r1, r2;
        const int c1 = op.rounded(&x, &y, &r1);
        int c2 = op.plain(&x, &y, &r2);
        if (c2 == 0) c2 = dec_round_significant(&r2, 14);
        DECNUM p1, p2;
        const int d1 = op.lib(&x, &y, &p1), d2 = op.plain(&x, &y, &p2);
        if (c1 != c2 || !same(r1, r2) || d1 != d2 || !same(p1, p2)) {
          ++bad;
          ADD_FAILURE() << raw(x) << " " << op.name << " " << raw(y) << ": rounded " << raw(r1) << " rc " << c1
                        << ", digit by digit then rounded " << raw(r2) << " rc " << c2 << "; unrounded " << raw(p1)
                        << " rc " << d1 << ", digit by digit " << raw(p2) << " rc " << d2;
        }
      }
    }
  }
}

// The products' shortcuts (the rounded product's, and 2 * X's) take only
// operands of sign 0 or 1 and a digit count of 1 to 8: every other head (a
// count of 0 over digits, 9 or more, a sign byte of neither sign nor null)
// gives the bytes and return code of the previous form, and rounded, those
// of decmul and then dec_round_14, as do the heads at the shortcuts' edges;
// both operands take every head, with digits of 2 (doubled), of 8 bytes
// and damaged ones, at the exponent limits too.
TEST(Differential, ProductsOfEveryHeadMatchThePreviousForm) {
  static const uint8_t kCounts[] = {0, 1, 4, 5, 7, 8, 9, 16, 255};
  static const uint8_t kSigns[] = {DEC_NEGATIVE, DEC_POSITIVE, 2, 0x80, 0xFE, DEC_NULL};
  static const uint8_t kDigits[][8] = {
      {31, 62, 27, 76, 60, 16, 83, 79}, {2}, {9, 99, 99, 99, 99, 99, 99, 95}, {50, 1}, {2, 0, 0, 0, 0, 0, 0, 1},
      {120, 3}, {0, 2}};
  static const int kExponents[][2] = {{1, -1}, {0, 63}, {63, 1}, {-64, 0}};
  auto make = [](const uint8_t* digits, uint8_t count, uint8_t sign, int exponent) {
    DECNUM d = dec_zero;
    std::memcpy(d.digits, digits, 8);
    d.ndigits = count;
    d.sign = sign;
    d.exponent = static_cast<int16_t>(exponent);
    return d;
  };
  int bad = 0;
  for (const auto& x : kDigits)
    for (const auto& y : kDigits)
      for (const auto& e : kExponents)
        for (const uint8_t na : kCounts)
          for (const uint8_t nb : kCounts)
            for (const uint8_t sa : kSigns)
              for (const uint8_t sb : kSigns) {
                if (bad >= 20) return;
                const DECNUM a = make(x, na, sa, e[0]), b = make(y, nb, sb, e[1]);
                DECNUM p1, p2, one, two;
                const int d1 = decmul(&a, &b, &p1), d2 = prev_arith::decmul_short_forms(&a, &b, &p2);
                const int c1 = decmul_round_14(&a, &b, &one);
                int c2 = decmul(&a, &b, &two);
                if (c2 == 0) c2 = dec_round_14(&two);
                if (d1 != d2 || !same(p1, p2) || c1 != c2 || !same(one, two)) {
                  ++bad;
                  ADD_FAILURE() << raw(a) << " (count " << int{na} << ", sign " << int{sa} << ") * " << raw(b)
                                << " (count " << int{nb} << ", sign " << int{sb} << "): " << raw(p1) << " rc " << d1
                                << ", before " << raw(p2) << " rc " << d2 << "; rounded " << raw(one) << " rc " << c1
                                << ", two steps " << raw(two) << " rc " << c2;
                }
              }
}

// Division with divisors and dividends made of 99s, 98s, 01s and 50s, and
// dividends that are the divisor with its last digits changed: capped
// estimates, several add-backs, cut-off divisor digits and the guard
// estimate all occur.
TEST(Differential, DivisionOnAdversarialDigits) {
  std::mt19937_64 rng(99);
  auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
  static const uint8_t kDigits[] = {99, 99, 99, 98, 1, 0, 50, 49, 51, 10};
  auto make = [&]() {
    DECNUM d = dec_zero;
    const int n = 1 + static_cast<int>(pick(8));
    for (int i = 0; i < n; ++i) d.digits[i] = pick(4) ? kDigits[pick(10)] : static_cast<uint8_t>(pick(100));
    if (d.digits[0] == 0) d.digits[0] = 99;
    if (d.digits[n - 1] == 0) d.digits[n - 1] = 1;
    d.ndigits = static_cast<uint8_t>(n);
    d.sign = pick(2) ? DEC_POSITIVE : DEC_NEGATIVE;
    d.exponent = static_cast<int16_t>(static_cast<int>(pick(5)) - 2);
    return d;
  };
  int bad = 0;
  for (int i = 0, total = count(400000); i < total && bad < 20; ++i) {
    DECNUM b = make();
    DECNUM a = make();
    if (i % 4 == 1) {
      // A divisor of one digit, the dividend's digits in every pattern.
      for (int j = 1; j < 8; ++j) b.digits[j] = 0;
      b.ndigits = 1;
    }
    if (i % 3 == 0) {
      a = b;  // the divisor with its tail changed
      const int from = static_cast<int>(pick(8));
      for (int j = from; j < 8; ++j) a.digits[j] = j < b.ndigits || pick(2) ? kDigits[pick(10)] : 0;
      int n = 8;
      while (n > 0 && a.digits[n - 1] == 0) --n;
      if (n == 0 || a.digits[0] == 0) continue;
      a.ndigits = static_cast<uint8_t>(n);
    }
    if (i % 5 == 2) {
      // Bytes past the counts that no normalised value has: the dividend
      // reads all eight, the divisor none past its count.
      for (int j = a.ndigits; j < 8; ++j) a.digits[j] = static_cast<uint8_t>(pick(100));
      for (int j = b.ndigits; j < 8; ++j) b.digits[j] = static_cast<uint8_t>(pick(100));
    }
    DECNUM r1, r2, r3, r4;
    const int c1 = decdiv(&a, &b, &r1), c2 = ref::decdiv(&a, &b, &r2), c3 = prev_arith::decdiv(&a, &b, &r3),
              c4 = prev_arith::unrolled::decdiv(&a, &b, &r4);
    if (c1 != c2 || !same(r1, r2) || c1 != c3 || !same(r1, r3) || c1 != c4 || !same(r1, r4)) {
      ++bad;
      ADD_FAILURE() << raw(a) << " / " << raw(b) << ": " << raw(r1) << ", digit by digit " << raw(r2) << ", before "
                    << raw(r3) << ", unrolled " << raw(r4);
    }
    // Digit bytes of any value (damaged memory): the same bytes as the
    // unrolled form, whose arithmetic the library keeps.  (The divisor's
    // first byte stays below 100: the unrolled form's tables end there.)
    DECNUM x = a, y = b;
    for (int j = 0; j < 8; ++j) {
      if (pick(4) == 0) x.digits[j] = static_cast<uint8_t>(pick(256));
      if (pick(4) == 0) y.digits[j] = static_cast<uint8_t>(j == 0 ? 1 + pick(99) : pick(256));
    }
    const int d1 = decdiv(&x, &y, &r1), d4 = prev_arith::unrolled::decdiv(&x, &y, &r4);
    if (d1 != d4 || !same(r1, r4)) {
      ++bad;
      ADD_FAILURE() << "damaged " << raw(x) << " / " << raw(y) << ": " << raw(r1) << ", unrolled " << raw(r4);
    }
  }
}

// Divisions whose exact remainder lies near the points where the long
// division's cut-off steps may stop agreeing with exact division: a
// remainder near 0, near the divisor, near half the first divisor digit at
// the guard position, and quotients whose last digits are small (the steps
// that may be narrow).  Dividends are drawn until the remainder of
// A * 10^16 / B (B the divisor's 8 digit bytes as an integer) falls within
// a window of one such point; the result must be the digit-by-digit
// algorithm's.
TEST(Differential, DivisionNearTheExactBounds) {
  std::mt19937_64 rng(2026);
  constexpr uint64_t kW = 100000000000000ULL;  // remainder position 8
  auto digit = [&](bool low) {
    static const uint8_t kDigits[] = {0, 1, 1, 2, 3, 99, 98, 50, 49, 10, 11, 12};
    return low ? kDigits[rng() % 12] : static_cast<uint8_t>(rng() % 100);
  };
  // A divisor of 2 to 8 digit bytes, its first byte mostly from 10 up; the
  // caller sets the last byte.
  auto divisor = [&]() {
    DECNUM b = dec_zero;
    const int nb = 2 + static_cast<int>(rng() % 7);
    const bool low = rng() % 2;
    for (int j = 0; j < nb; ++j) b.digits[j] = digit(low);
    b.digits[0] = static_cast<uint8_t>(rng() % 4 == 0 ? 1 + rng() % 99 : 10 + rng() % 90);
    b.ndigits = static_cast<uint8_t>(nb);
    b.sign = rng() % 2 ? DEC_POSITIVE : DEC_NEGATIVE;
    b.exponent = static_cast<int16_t>(static_cast<int>(rng() % 5) - 2);
    return b;
  };
  int bad = 0, hits = 0;
  auto check = [&](const DECNUM& a, const DECNUM& b) {
    ++hits;
    DECNUM r1, r2;
    const int c1 = decdiv(&a, &b, &r1), c2 = ref::decdiv(&a, &b, &r2);
    if (c1 != c2 || !same(r1, r2)) {
      ++bad;
      ADD_FAILURE() << raw(a) << " / " << raw(b) << ": " << raw(r1) << ", digit by digit " << raw(r2);
    }
  };
  for (int i = 0, total = count(400000) / kSanitizerShare; i < total && bad < 20; ++i) {
    DECNUM b = divisor();
    const int nb = b.ndigits;
    if (b.digits[nb - 1] == 0) b.digits[nb - 1] = 1;
    unsigned __int128 bv = 0;
    for (int j = 0; j < 8; ++j) bv = bv * 100 + b.digits[j];
    // The points to come near: 0, the divisor, half its first digit at
    // position 8, each with the few units of position 8 the bounds allow.
    const unsigned __int128 points[] = {0, bv, static_cast<unsigned __int128>((b.digits[0] + 1) / 2) * kW};
    for (int tries = 0; tries < 200; ++tries) {
      DECNUM a = dec_zero;
      const int na = 1 + static_cast<int>(rng() % 8);
      for (int j = 0; j < na; ++j) a.digits[j] = digit(rng() % 2);
      if (a.digits[0] == 0) a.digits[0] = static_cast<uint8_t>(1 + rng() % 99);
      if (a.digits[na - 1] == 0) a.digits[na - 1] = 1;
      a.ndigits = static_cast<uint8_t>(na);
      a.sign = rng() % 2 ? DEC_POSITIVE : DEC_NEGATIVE;
      a.exponent = static_cast<int16_t>(static_cast<int>(rng() % 5) - 2);
      unsigned __int128 av = 0;
      for (int j = 0; j < 8; ++j) av = av * 100 + a.digits[j];
      const unsigned __int128 rest = av * 10000000000000000ULL % bv;
      const unsigned __int128 window = 4 * kW;
      bool near = false;
      for (const auto p : points) near = near || (rest + window >= p && rest <= p + window);
      if (!near) continue;
      check(a, b);
      break;
    }
  }
  EXPECT_GT(hits, count(400000) / kSanitizerShare / 4);

  // Remainders set directly: for a divisor B of nb digits whose last digit
  // is prime to 10, the quotient's last nb digits that make
  // Q * B + R a multiple of 100^nb come from B's inverse modulo 100^nb, and
  // the dividend is (Q * B + R) / 100^nb.  R is placed within a few units of
  // position 8 (100^(nb-1)) from each point, down to single units.
  for (int i = 0, total = count(400000) / kSanitizerShare; i < total && bad < 20; ++i) {
    DECNUM b = divisor();
    const int nb = b.ndigits;
    static const uint8_t kOdd[] = {1, 3, 7, 9};
    b.digits[nb - 1] = static_cast<uint8_t>(b.digits[nb - 1] / 10 * 10 + kOdd[rng() % 4]);
    unsigned __int128 bs = 0, m = 1;
    for (int j = 0; j < nb; ++j) {
      bs = bs * 100 + b.digits[j];
      m *= 100;
    }
    // B's inverse modulo 100^nb by Newton's iteration from the inverse of
    // its last decimal digit modulo 10.
    static const unsigned kInv10[10] = {0, 1, 0, 7, 0, 0, 0, 3, 0, 9};
    unsigned __int128 inv = kInv10[b.digits[nb - 1] % 10];
    for (int k = 0; k < 6; ++k) inv = inv * ((2 + m - bs % m * inv % m) % m) % m;
    const unsigned __int128 unit = m / 100;  // position 8 in B's own units
    const unsigned __int128 points[] = {0, bs, static_cast<unsigned __int128>((b.digits[0] + 1) / 2) * unit};
    const unsigned __int128 p = points[rng() % 3];
    const unsigned __int128 span = unit * (1 + rng() % 4) / (rng() % 2 ? 1 : 100);
    const unsigned __int128 off = span == 0 ? 0 : static_cast<unsigned __int128>(rng()) % (2 * span + 1);
    if (p + off < span) continue;
    const unsigned __int128 r = p + off - span;
    if (r >= bs) continue;
    const unsigned __int128 qlow = (m - r % m) % m * inv % m;
    // A dividend of about the size wanted: Q = Qhigh * 100^nb + qlow.
    const unsigned __int128 target = 100000000000000ULL + static_cast<unsigned __int128>(rng()) % 9900000000000000ULL;
    const unsigned __int128 q = target / bs * m + qlow;
    const unsigned __int128 n = q * bs + r;
    if (n % m != 0) {
      ADD_FAILURE() << "inverse";
      break;
    }
    unsigned __int128 av = n / m;
    if (av < 100000000000000ULL || av >= 10000000000000000ULL) continue;
    DECNUM a = dec_zero;
    for (int j = 7; j >= 0; --j) {
      a.digits[j] = static_cast<uint8_t>(av % 100);
      av /= 100;
    }
    if (a.digits[0] == 0) continue;
    int na = 8;
    while (a.digits[na - 1] == 0) --na;
    a.ndigits = static_cast<uint8_t>(na);
    a.sign = rng() % 2 ? DEC_POSITIVE : DEC_NEGATIVE;
    check(a, b);
  }
}

TEST(Differential, RoundingMatchesTheDigitByDigitAlgorithm) {
  Gen g(5);
  int bad = 0;
  for (int i = 0, total = count(300000); i < total && bad < 20; ++i) {
    const DECNUM a = g.value();
    const int n = i % 20;
    DECNUM r1 = a, r2 = a, t1 = a, t2 = a;
    const int c1 = dec_round_places(&r1, n), c2 = ref::dec_round_places(&r2, n);
    const int d1 = dec_trunc_places(&t1, n), d2 = ref::dec_trunc_places(&t2, n);
    if (c1 != c2 || !same(r1, r2) || d1 != d2 || !same(t1, t2)) {
      ++bad;
      ADD_FAILURE() << raw(a) << " places " << n << ": round " << raw(r1) << " vs " << raw(r2) << ", trunc "
                    << raw(t1) << " vs " << raw(t2);
    }
    // Significant digits, as the REAL and SHORT stores round.
    if (a.sign != DEC_NULL && a.ndigits) {
      DECNUM m = a, e = a;
      e.exponent = 0;
      e.sign = DEC_POSITIVE;
      const int places = (a.digits[0] < 10 ? 1 : 0) + 1 + static_cast<int>(i % 16);
      ref::dec_round_places(&e, places);
      m.exponent = 0;
      m.sign = DEC_POSITIVE;
      dec_round_places(&m, places);
      if (!same(m, e)) {
        ++bad;
        ADD_FAILURE() << raw(a) << " to " << places << " places at exponent 0";
      }
    }
  }
}

// math_precision as written out step by step: exponent 0 and sign positive,
// round to n places (n + 1 when d1 < 10), exponent and sign back, the largest
// value cut to n digits when the exponent passes 63.
namespace {
int plain_precision(DECNUM* d, int n) {
  if (d->ndigits == 0) return 0;
  const int e = d->exponent;
  const uint8_t s = d->sign;
  d->exponent = 0;
  d->sign = DEC_POSITIVE;
  ref::dec_round_places(d, d->digits[0] < 10 ? n + 1 : n);
  if (d->ndigits == 0) {
    *d = dec_zero;
    return 0;
  }
  const int ne = d->exponent + e;
  if (ne > 63) {
    *d = dec_largest;
    d->exponent = 0;
    ref::dec_trunc_places(d, n);
    d->exponent = 63;
    d->sign = s;
    return 23;
  }
  d->exponent = static_cast<int16_t>(ne);
  d->sign = s;
  return 0;
}
}  // namespace

TEST(Differential, PrecisionMatchesTheStepByStepAlgorithm) {
  Gen g(11);
  int bad = 0;
  for (int i = 0, total = count(300000); i < total && bad < 20; ++i) {
    const DECNUM a = g.value();
    if (a.sign == DEC_NULL) continue;
    const int n = 1 + i % 16;
    DECNUM x = a, y = a;
    const int c1 = math_precision(&x, n), c2 = plain_precision(&y, n);
    if (c1 != c2 || !same(x, y)) {
      ++bad;
      ADD_FAILURE() << raw(a) << " to " << n << " digits: " << raw(x) << " vs " << raw(y);
    }
  }
}

// The in-line 14-digit rounding of the REAL stores against the general
// routine: every length, exponent (both limits) and sign, null and zero,
// digits that make ties and runs of 99s, a first byte of one or two decimal
// digits, and values not normalised; the same bytes and return code.
TEST(Differential, RealStoreRoundingMatchesTheGeneralRounding) {
  std::mt19937_64 rng(1414);
  auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
  static const uint8_t kDigits[] = {99, 99, 99, 0, 1, 4, 5, 9, 10, 49, 50, 51, 90, 94, 95, 96};
  auto digit = [&] { return pick(3) ? kDigits[pick(16)] : static_cast<uint8_t>(pick(100)); };
  int bad = 0;
  auto check = [&](const DECNUM& a) {
    DECNUM x = a, y = a;
    const int c1 = dec_round_14(&x), c2 = dec_round_significant(&y, 14);
    if (c1 != c2 || !same(x, y)) {
      ++bad;
      ADD_FAILURE() << raw(a) << ": " << raw(x) << " rc " << c1 << ", general " << raw(y) << " rc " << c2;
    }
  };
  for (int i = 0, total = count(2000000 / kSanitizerShare); i < total && bad < 20; ++i) {
    DECNUM d = dec_zero;
    const int n = pick(2) ? 8 : static_cast<int>(pick(9));  // 8 digit bytes, the ones rounded, half the time
    for (int j = 0; j < n; ++j) d.digits[j] = digit();
    if (pick(16) && n) {
      // Normalised, mostly: a first byte of one or two decimal digits.
      if (d.digits[0] == 0) d.digits[0] = static_cast<uint8_t>(1 + pick(99));
      if (d.digits[n - 1] == 0) d.digits[n - 1] = static_cast<uint8_t>(1 + pick(99));
    }
    if (pick(4) == 0 && n) d.digits[0] = static_cast<uint8_t>(1 + pick(9));
    d.ndigits = static_cast<uint8_t>(n);
    const unsigned kind = pick(64);
    d.sign = kind == 0 ? DEC_NULL : (pick(2) ? DEC_POSITIVE : DEC_NEGATIVE);
    const unsigned e = pick(8);
    d.exponent = static_cast<int16_t>(e < 3 ? static_cast<int>(pick(9)) - 4
                                            : (e < 5 ? static_cast<int>(pick(128)) - 64
                                                     : (e < 7 ? 63 - static_cast<int>(pick(2)) : -64 + static_cast<int>(pick(2)))));
    check(d);
  }
  // Every first and last byte around runs of 99s and of other digits, at
  // the largest exponent and below it.
  for (int first = 1; first < 100; ++first) {
    for (int last = 0; last < 100; ++last) {
      for (const uint8_t mid : {uint8_t{99}, uint8_t{0}, uint8_t{50}}) {
        for (const int exponent : {63, 0, -64}) {
          DECNUM d = dec_zero;
          d.digits[0] = static_cast<uint8_t>(first);
          for (int j = 1; j < 7; ++j) d.digits[j] = mid;
          d.digits[7] = static_cast<uint8_t>(last);
          d.ndigits = 8;
          while (d.ndigits > 1 && d.digits[d.ndigits - 1] == 0) --d.ndigits;
          d.exponent = static_cast<int16_t>(exponent);
          d.sign = last & 1 ? DEC_NEGATIVE : DEC_POSITIVE;
          check(d);
        }
      }
    }
  }
}

namespace {

bool same_double(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

// Doubles of every kind: any bit pattern, the DECNUM range, values next to
// converted decimals, exact integers, and 16-digit values ending in 5 that
// lie exactly half-way between two 15-digit ones.
class DoubleGen {
 public:
  explicit DoubleGen(uint64_t seed) : rng_(seed), dec_(seed + 1) {}
  double next() {
    const unsigned kind = static_cast<unsigned>(rng_() % 12);
    double x;
    switch (kind) {
      case 8: {
        // A power of ten (the double nearest it) and its neighbours.
        char text[16];
        std::snprintf(text, sizeof text, "1e%d", static_cast<int>(rng_() % 300) - 150);
        x = std::strtod(text, nullptr);
        const int steps = static_cast<int>(rng_() % 7) - 3;
        for (int i = 0; i < steps; ++i) x = std::nextafter(x, INFINITY);
        for (int i = 0; i > steps; --i) x = std::nextafter(x, -INFINITY);
        return rng_() & 1 ? -x : x;
      }
      case 9: {
        // A subnormal.
        const uint64_t bits = (rng_() >> (12 + rng_() % 52)) | 1 | (rng_() & 1) << 63;
        std::memcpy(&x, &bits, 8);
        return x;
      }
      case 10: {
        // The double nearest a decimal of 15 or 7 digits ending in 5 (a tie
        // of the 14- or 6-digit rounding), at any exponent.
        char text[48];
        const bool seven = rng_() & 1;
        std::snprintf(text, sizeof text, seven ? "%llu.%05llu5e%d" : "%llu.%013llu5e%d",
                      static_cast<unsigned long long>(1 + rng_() % 9),
                      static_cast<unsigned long long>(rng_() % (seven ? 100000ULL : 10000000000000ULL)),
                      static_cast<int>(rng_() % 300) - 150);
        x = std::strtod(text, nullptr);
        return rng_() & 1 ? -x : x;
      }
      case 11: {
        // A run of nines then 4, 5 or 6: the roundings that carry into a
        // new first digit, at any exponent.
        char text[48] = "9.";
        const int nines = 4 + static_cast<int>(rng_() % 14);
        for (int i = 0; i < nines; ++i) text[2 + i] = '9';
        std::snprintf(text + 2 + nines, sizeof text - 2 - nines, "%de%d", 4 + static_cast<int>(rng_() % 3),
                      static_cast<int>(rng_() % 300) - 150);
        x = std::strtod(text, nullptr);
        return rng_() & 1 ? -x : x;
      }
      case 0: {
        const uint64_t bits = rng_();
        std::memcpy(&x, &bits, 8);
        if (!std::isfinite(x)) x = 1;
        return x;
      }
      case 1:
      case 2: {
        // Mantissa and exponent inside the DECNUM range and a little past it.
        const double m = 1 + static_cast<double>(rng_() >> 11) * 0x1p-53 * 9;
        return (rng_() & 1 ? -1 : 1) * m * std::pow(10.0, static_cast<int>(rng_() % 280) - 140);
      }
      case 3:
      case 4: {
        DECNUM d = dec_.value();
        if (d.sign == DEC_NULL) d = dec_one;
        double v = dec_to_double(&d, 16);
        const int steps = static_cast<int>(rng_() % 7) - 3;
        for (int i = 0; i < steps; ++i) v = std::nextafter(v, INFINITY);
        for (int i = 0; i > steps; --i) v = std::nextafter(v, -INFINITY);
        return v;
      }
      case 5:
        return static_cast<double>(static_cast<int64_t>(rng_() >> (rng_() % 64)));
      default: {
        // t / 2^j with 16 significant digits, the last a 5: t = m16 / 5^j.
        const int j = 1 + static_cast<int>(rng_() % 6);
        uint64_t p5 = 1;
        for (int i = 0; i < j; ++i) p5 *= 5;
        uint64_t m16 = 1000000000000000ULL + rng_() % 8000000000000000ULL;
        m16 = m16 / (10 * p5) * (10 * p5) + 5 * p5;  // ends in 5, a multiple of 5^j
        const double v = std::ldexp(static_cast<double>(m16 / p5), -j);
        return rng_() & 1 ? v : std::ldexp(static_cast<double>(m16), 0);
      }
    }
  }

 private:
  std::mt19937_64 rng_;
  Gen dec_;
};

}  // namespace

// Decimal to double without text: the same double as reading the 14-digit
// text back, for every value and the 14- and 6-digit stored forms; the
// scaled conversion the angle reduction uses against its text route.
TEST(Differential, DecimalToDoubleMatchesTheTextRoute) {
  Gen g(2024);
  std::mt19937_64 rng(3);
  int bad = 0;
  const int n = count(400000);
  for (int i = 0; i < n && bad < 20; ++i) {
    DECNUM a = g.value();
    if (a.sign == DEC_NULL) continue;
    if (i % 3 == 1) math_precision(&a, REAL_DIGITS);
    if (i % 3 == 2) math_precision(&a, SHORT_DIGITS);
    double x1 = 0;
    math_to_double(&a, &x1);
    const double x2 = prev::to_double(&a);
    if (!same_double(x1, x2)) {
      ++bad;
      ADD_FAILURE() << raw(a) << ": " << x1 << " vs " << x2;
    }
    const uint64_t m = rng() >> (rng() % 64);
    const int k = static_cast<int>(rng() % 340) - 170;
    const double s1 = dec_scaled_to_double(m, -k), s2 = prev::scaled_double(m, k);
    if (!same_double(s1, s2)) {
      ++bad;
      ADD_FAILURE() << m << "e" << -k << ": " << s1 << " vs " << s2;
    }
  }
}

// Double to decimal without text: the same bytes and codes as the
// std::to_chars route; and the one-step rounding to 14, 6 and any other
// count of digits, the same as that route's value rounded by
// dec_round_significant (false, the result untouched, exactly where zero,
// an infinity or a NaN is converted or either step leaves the range).
TEST(Differential, DoubleToDecimalMatchesTheTextRoute) {
  DoubleGen g(77);
  int bad = 0;
  const int n = count(400000);
  const double special[] = {0.0, -0.0, INFINITY, -INFINITY, NAN, 5e-324, -5e-324, 2.2250738585072014e-308,
                            1.7976931348623157e308, 1e-130, 1e-129, 9.99999999999999e125, 1e126, 1e127,
                            0.5, 999999999999999.5, 99999999999999.95, 123456789012345.5, 9.9999999999999e-129,
                            9.99999999999995e-129, 9.999995e-129, 9.99999999999995e125, 9.999995e125,
                            9.999999999999995e125, 1e-13, 1e-14, 1e14, 1e15, 99999999999999.5, 0.999999999999995};
  const DECNUM untouched = {7, DEC_POSITIVE, 1, {7, 0, 0, 0, 0, 0, 0, 0}};
  for (int i = 0; i < n + static_cast<int>(std::size(special)) && bad < 20; ++i) {
    const double x = i < static_cast<int>(std::size(special)) ? special[i] : g.next();
    char t[40];
    std::snprintf(t, sizeof t, "%.17g", x);
    DECNUM d1, d2;
    const int c1 = dec_from_double(x, &d1), c2 = prev::dec_from_double(x, &d2);
    if (c1 != c2 || !same(d1, d2)) {
      ++bad;
      ADD_FAILURE() << t << ": " << raw(d1) << " rc " << c1 << " vs " << raw(d2) << " rc " << c2;
    }
    const int digits[] = {REAL_DIGITS, SHORT_DIGITS, 1 + i % 15};
    for (const int nd : digits) {
      DECNUM r1 = untouched, r2 = d2, r3 = untouched;
      const bool ok1 = dec_from_double_round(x, nd, &r1);
      const bool ok2 = std::isfinite(x) && x != 0 && c2 == DEC_OK && dec_round_significant(&r2, nd) == DEC_OK;
      // REAL's own entry gives the same.
      const bool ok3 = nd == REAL_DIGITS ? dec_from_double_round14(x, &r3) : ok1;
      if (nd == REAL_DIGITS && (ok3 != ok1 || !same(r3, r1))) {
        ++bad;
        ADD_FAILURE() << t << " to 14 digits by dec_from_double_round14: " << ok3 << " " << raw(r3);
      }
      if (ok1 != ok2 || !same(r1, ok2 ? r2 : untouched)) {
        ++bad;
        ADD_FAILURE() << t << " to " << nd << " digits: " << ok1 << " " << raw(r1) << " vs " << ok2 << " "
                      << raw(r2);
      }
    }
  }
}

// The REAL rounding of doubles of magnitudes from 10^-14 to 10^15, the
// ones the REAL functions give most (their own route through a table of
// binary exponents), against the text route rounded by dec_round_significant:
// every binary exponent of that range and a few past either end, with
// mantissas at and beside the powers of ten and the binade edges, ties and
// near-ties of the 14-digit rounding, nines that carry into a new first
// digit, short decimals (trailing zero digit bytes) and both point parities.
TEST(Differential, DoubleToRealDigitsMatchesTheTextRouteAtCommonMagnitudes) {
  std::mt19937_64 rng(2024);
  int bad = 0;
  const DECNUM untouched = {7, DEC_POSITIVE, 1, {7, 0, 0, 0, 0, 0, 0, 0}};
  auto check = [&](double x) {
    for (const double v : {x, -x}) {
      DECNUM r1 = untouched, r2;
      const int c2 = prev::dec_from_double(v, &r2);
      DECNUM r3 = untouched;
      const bool ok1 = dec_from_double_round(v, REAL_DIGITS, &r1);
      const bool ok2 = std::isfinite(v) && v != 0 && c2 == DEC_OK && dec_round_significant(&r2, REAL_DIGITS) == DEC_OK;
      const bool ok3 = dec_from_double_round14(v, &r3);
      if ((ok1 != ok2 || !same(r1, ok2 ? r2 : untouched) || ok3 != ok1 || !same(r3, r1)) && ++bad <= 20) {
        char t[40];
        std::snprintf(t, sizeof t, "%.17g", v);
        ADD_FAILURE() << t << ": " << ok1 << " " << raw(r1) << " vs " << ok2 << " " << raw(r2);
      }
    }
  };
  auto from_bits = [](uint64_t b) {
    double x;
    std::memcpy(&x, &b, 8);
    return x;
  };
  auto nudged = [&](double x, int steps) {
    for (; steps > 0; --steps) x = std::nextafter(x, INFINITY);
    for (; steps < 0; ++steps) x = std::nextafter(x, 0.0);
    return x;
  };
  const int per = count(4000);
  for (uint64_t biased = 985; biased <= 1076; ++biased) {
    for (const uint64_t m : {0ULL, 1ULL, (1ULL << 52) - 1, 1ULL << 51}) check(from_bits(biased << 52 | m));
    for (int i = 0; i < per; ++i) check(from_bits(biased << 52 | rng() >> 12));
  }
  char text[64];
  for (int e = -16; e <= 16; ++e) {
    std::snprintf(text, sizeof text, "1e%d", e);
    for (int s = -3; s <= 3; ++s) check(nudged(std::strtod(text, nullptr), s));
    for (int i = 0; i < per / 4; ++i) {
      // 15 digits ending in 5 (the 14-digit rounding's tie) and beside it.
      std::snprintf(text, sizeof text, "%llu.%013llu5e%d", static_cast<unsigned long long>(1 + rng() % 9),
                    static_cast<unsigned long long>(rng() % 10000000000000ULL), e);
      check(nudged(std::strtod(text, nullptr), static_cast<int>(rng() % 5) - 2));
      // Nines then a digit: the roundings that carry into a new first digit.
      const int nines = 11 + static_cast<int>(rng() % 6);
      std::snprintf(text, sizeof text, "9.%.*s%de%d", nines, "9999999999999999", static_cast<int>(rng() % 10), e);
      check(nudged(std::strtod(text, nullptr), static_cast<int>(rng() % 7) - 3));
      // A short decimal: fewer digit bytes than the 14 digits fill; and
      // beside it, where the 14 digits round up to a whole multiple of 10^6
      // or 10^7 from just below it.
      std::snprintf(text, sizeof text, "%llue%d", static_cast<unsigned long long>(rng() % 100000000), e - 4);
      check(std::strtod(text, nullptr));
      check(nudged(std::strtod(text, nullptr), static_cast<int>(rng() % 5) - 2));
    }
  }
  // Exact halves at the 15th digit: x = k + j / 2^(q + 1) (j odd) from
  // 10^(14 - q) up, whose 15 digits end in a half, and their neighbours.
  // Which of the two 15-digit values the first rounding takes changes the
  // 14 digits only where the half follows a 4, which from 10^14 up (q = 0)
  // any whole k ending in 4 gives.
  for (int q = 0; q <= 9; ++q) {
    const double lo = std::pow(10.0, 14 - q);
    for (int i = 0; i < per / 4; ++i) {
      double k = std::floor(lo * (1 + static_cast<double>(rng() % 100000) / 100000 * (q == 0 ? 0.45 : 9)));
      if (i % 2 == 0) k = std::floor(k / 10) * 10 + 4;
      const double j = static_cast<double>((rng() % (uint64_t{1} << q)) * 2 + 1);
      const double x = k + j / std::ldexp(1.0, q + 1);
      for (int s = -1; s <= 1; ++s) check(nudged(x, s));
    }
  }
}

namespace {

// Number texts of every shape and damage: blanks, signs, leading zeros,
// long digit runs, points, zeros after the point, exponents of every
// length, characters that end or spoil a number, cut at any length.
std::string number_text(std::mt19937_64& rng) {
  auto below = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
  std::string t;
  auto digits = [&](unsigned n) {
    for (unsigned i = 0; i < n; ++i) t += static_cast<char>('0' + (below(4) ? below(10) : below(2) * 9));
  };
  if (below(8) == 0) t.append(below(4), ' ');
  const unsigned s = below(6);
  if (s == 0) t += '-';
  if (s == 1) t += '+';
  if (below(4) == 0) t.append(below(6), '0');
  digits(below(4) ? below(12) : below(26));
  if (below(3)) {
    t += '.';
    if (below(3) == 0) t.append(below(22), '0');
    digits(below(4) ? below(12) : below(26));
  }
  if (below(3) == 0) {
    t += below(2) ? 'E' : 'e';
    const unsigned es = below(4);
    if (es == 0) t += '-';
    if (es == 1) t += '+';
    if (below(4) == 0) t.append(below(3), '0');
    digits(below(6));
  }
  if (below(8) == 0) t.append(below(3), ' ');
  if (below(6) == 0) {
    static const char junk[] = " .+-eE09aZ\t,x\x80:/";
    const char c = junk[below(sizeof junk - 1)];
    t.insert(t.begin() + below(static_cast<unsigned>(t.size()) + 1), c);
  }
  return t;
}

}  // namespace

// Text to decimal against its previous form: the same value bytes and
// codes for every text, malformed ones included, and for the texts the
// library writes of any value.
TEST(Differential, TextToDecimalMatchesThePreviousForm) {
  Gen g(11);
  std::mt19937_64 rng(12);
  int bad = 0;
  for (int i = 0, total = count(400000); i < total && bad < 20; ++i) {
    std::string t;
    if (i % 4 == 0) {
      DECNUM a = g.value();
      if (a.sign == DEC_NULL) a = dec_one;
      char buf[MATH_STR_SIZE];
      math_to_str(&a, i % 8 ? 16 : REAL_DIGITS, buf);
      t = buf;
    } else if (i % 16 == 1) {
      t.resize(rng() % 24);
      for (auto& c : t) c = static_cast<char>(" 0123456789.eE+-x:/"[rng() % 19]);
    } else {
      t = number_text(rng);
    }
    int length = static_cast<int>(t.size());
    if (i % 8 == 3 && length) length = static_cast<int>(rng() % length);
    DECNUM r1, r2;
    std::memset(&r1, 0x5A, sizeof r1);
    std::memset(&r2, 0x5A, sizeof r2);
    const int c1 = deccvasc(t.data(), length, &r1), c2 = prev::text::deccvasc(t.data(), length, &r2);
    if (c1 != c2 || !same(r1, r2)) {
      ++bad;
      ADD_FAILURE() << "\"" << t.substr(0, length) << "\": " << raw(r1) << " rc " << c1 << " vs " << raw(r2) << " rc "
                    << c2;
    }
  }
}

namespace {

// dec_sum_order of a and b (a - b where minus) against k, checked against
// decadd or decsub and dec_compare: where it decides, the same order and
// no error; the count of decisions in *decided, of failures in *bad.
int expect_sum_order(const DECNUM& a, const DECNUM& b, bool minus, const DECNUM& k, int* decided, int* bad) {
  double c;
  if (!dec_sum_bound(&k, &c)) return 0;
  const int quick = dec_sum_order(&a, &b, minus, c);
  if (quick == 0) return 0;
  ++*decided;
  DECNUM s;
  const int rc = minus ? decsub(&a, &b, &s) : decadd(&a, &b, &s);
  const int exact = rc != DEC_OK ? rc : dec_compare(&s, &k);
  if (exact != quick && ++*bad <= 20)
    ADD_FAILURE() << raw(a) << (minus ? " - " : " + ") << raw(b) << " against " << raw(k) << ": " << quick
                  << ", the decimal sum " << raw(s) << " rc " << rc << " gives " << exact;
  return quick;
}

// Values around the decimal sum s: s itself, one, two and fifty units of
// its last digit byte above and below it, and s times factors on both
// sides of the routine's margin and well outside it.
std::vector<DECNUM> around(const DECNUM& s) {
  std::vector<DECNUM> ks{s};
  if (s.sign == DEC_NULL || s.ndigits == 0) return ks;
  for (const uint8_t m : {1, 2, 50}) {
    DECNUM unit = dec_zero, k;
    unit.digits[0] = m;
    unit.ndigits = 1;
    unit.exponent = static_cast<int16_t>(s.exponent - 7);
    if (unit.exponent < DEC_MIN_EXPONENT) continue;
    if (decadd(&s, &unit, &k) == DEC_OK) ks.push_back(k);
    if (decsub(&s, &unit, &k) == DEC_OK) ks.push_back(k);
  }
  for (const char* f : {"1.000001", "0.999999", "1.000004", "0.999996", "1.00001", "0.99999", "1.001", "0.5", "2"}) {
    DECNUM k;
    const DECNUM factor = D(f);
    if (decmul(&s, &factor, &k) == DEC_OK) ks.push_back(k);
  }
  return ks;
}

}  // namespace

TEST(Differential, SumOrderDecidesAsTheDecimalSumAndComparison) {
  Gen g(7);
  int decided = 0, bad = 0, tried = 0;
  for (int i = 0; i < count(60000) / kSanitizerShare && bad < 20; ++i) {
    const DECNUM a = g.value();
    const DECNUM b = i % 3 ? g.near(a) : g.value();
    for (const bool minus : {false, true}) {
      DECNUM s;
      if ((minus ? decsub(&a, &b, &s) : decadd(&a, &b, &s)) != DEC_OK) s = g.value();
      for (const DECNUM& k : around(s)) {
        ++tried;
        expect_sum_order(a, b, minus, k, &decided, &bad);
      }
      expect_sum_order(a, b, minus, g.value(), &decided, &bad);
    }
  }
  // Most operands the generator makes are in the routine's range.
  EXPECT_GT(decided, tried / 8);
}

TEST(Differential, SumOrderOfEdgeOperands) {
  struct Case {
    const char *a, *b;
    bool minus;
    const char* k;
    int order;  // -1, 1, or 0: left to the decimal path
  } cases[] = {
      {"2", "2", false, "4", 0},
      {"2", "2", false, "3", 1},
      {"1.5", "1.5", false, "4", -1},
      {"2.0000000000001", "2", false, "4", 0},
      {"1.9999999999999", "2", false, "4", 0},
      {"4.0000000000003", "0", false, "4", 0},
      {"4.1", "0", false, "4", 1},
      {"0", "3.9", false, "4", -1},
      {"0", "0", false, "4", -1},
      {"0", "0", false, "0", 0},
      {"-2.0000000000003", "6", false, "4", 0},
      {"-2", "6.5", false, "4", 1},
      {"6", "2.0000000000003", true, "4", 0},
      {"6", "2.5", true, "4", -1},
      {"-1", "-5", true, "4", 0},
      {"-1", "-5.1", true, "4", 1},
      {"3.9999999999999", "9.9999999999999E-14", false, "4", 0},
      {"3.999999999999999", "9.9999999999999E-16", false, "4", 0},
      {"4E+30", "-4E+30", false, "4", 0},
      {"1E-13", "3.9999999999997", false, "0", 1},
      {"1E-13", "-3.9999999999997", false, "0", -1},
      {"4E+79", "1", false, "4", 1},
      {"4E+80", "1", false, "4", 0},
      {"1", "4E-82", false, "4", -1},
      {"1", "4E-83", false, "4", 0},
      {"1", "2", false, "4E+80", 0},
      {"1", "2", false, "4E+79", -1},
  };
  int decided = 0, bad = 0;
  for (const Case& c : cases) {
    const DECNUM a = D(c.a), b = D(c.b), k = D(c.k);
    EXPECT_EQ(expect_sum_order(a, b, c.minus, k, &decided, &bad), c.order)
        << c.a << (c.minus ? " - " : " + ") << c.b << " against " << c.k;
  }
  // Nulls, zeros of other forms, and values not normalised or of digit
  // bytes over 99 (also the binary cell's head): always the decimal path.
  DECNUM neg_zero = dec_zero, zero_digits = dec_zero, lead_zero = D("12.34"), count_over = D("12.34"),
         byte_100 = D("12.34"), byte_128 = D("12.34"), byte_240 = D("12.34"), bin_head = dec_zero;
  neg_zero.sign = DEC_NEGATIVE;
  zero_digits.digits[3] = 7;
  lead_zero.digits[0] = 0;
  count_over.ndigits = 9;
  byte_100.digits[7] = 100;
  byte_128.digits[2] = 128;
  byte_240.digits[0] = 240;
  const uint32_t head = 0xFFB10000u;
  std::memcpy(&bin_head, &head, sizeof head);
  bin_head.digits[0] = 4;
  const DECNUM four = D("4"), one = D("1");
  for (const DECNUM& v : {dec_null, zero_digits, lead_zero, count_over, byte_100, byte_128, byte_240, bin_head}) {
    double c;
    EXPECT_FALSE(dec_sum_bound(&v, &c)) << raw(v);
    EXPECT_EQ(dec_sum_order(&v, &one, false, 4.0), 0) << raw(v);
    EXPECT_EQ(dec_sum_order(&one, &v, true, 4.0), 0) << raw(v);
  }
  // A negative zero is a zero of no digit bytes: by value.
  EXPECT_EQ(expect_sum_order(neg_zero, one, false, four, &decided, &bad), -1);
  EXPECT_EQ(expect_sum_order(four, one, false, neg_zero, &decided, &bad), 1);
}
