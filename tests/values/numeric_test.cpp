// Numeric values and assignment, numeric operators and built-in numeric
// functions, run as BASIC program text in-process.
#include <gtest/gtest.h>

#include <iterator>

#include "tests/values/eval_support.h"

namespace {

TEST(NumericAssignment, RoundingIntoIntegerAndShortTargets) {
  BasicProgram p(
      "10 INTEGER I, J, K, L\n"
      "15 SHORT S, T\n"
      "16 DINTEGER D\n"
      "20 I = 2.5\n"
      "30 J = -2.5\n"
      "40 K = 2.4999\n"
      "50 S = 1234567\n"
      "60 T = 0.1234565\n"
      "70 D = -7.5\n"
      "80 R = S + 0\n"
      "90 L = 2147483647\n");
  ASSERT_TRUE(p.ok()) << p.syntax;
  EXPECT_EQ(p.run(), 0);
  // Halves are rounded away from zero, also for negative values and DINTEGER: -2.5 gives -3 and
  // -7.5 gives -8.
  EXPECT_EQ(p.value("I"), "3");
  EXPECT_EQ(p.value("J"), "-3");
  EXPECT_EQ(p.value("K"), "2");
  EXPECT_EQ(p.value("S"), "1234570");
  // The 6 digits of a SHORT are counted from the first nonzero one, so the seventh, a 5, rounds
  // 0.1234565 up.
  EXPECT_EQ(p.value("T"), "0.123457");
  EXPECT_EQ(p.value("D"), "-8");
  // A SHORT in an expression carries its 6-digit value.
  EXPECT_EQ(p.value("R"), "1234570");
  EXPECT_EQ(p.value("L"), "2147483647");
}

TEST(NumericAssignment, IntegerOverflowStoresTheLimit) {
  const char *body =
      "10 INTEGER I, J\n"
      "20 I = 2147483647.5\n"
      "30 J = -2147483649\n"
      "40 Z = 1\n";
  {
    BasicProgram p(body);
    ASSERT_TRUE(p.ok()) << p.syntax;
    EXPECT_EQ(p.run(), 20);
    EXPECT_EQ(p.value("I"), "2147483647");
    EXPECT_EQ(p.value("Z"), "<none>");
  }
  {
    BasicProgram p(std::string("5 DEFAULT ON\n") + body);
    ASSERT_TRUE(p.ok()) << p.syntax;
    EXPECT_EQ(p.run(), 0);
    EXPECT_EQ(p.value("I"), "2147483647");
    EXPECT_EQ(p.value("J"), "-2147483648");
    EXPECT_EQ(p.value("Z"), "1");
  }
}

TEST(NumericAssignment, RealAndShortOverflow) {
  const char *body =
      "10 SHORT S\n"
      "20 R = 9.99999999999E+125 + 9.99E+113\n"
      "30 S = 9.99999999999E+125\n";
  {
    BasicProgram p(body);
    ASSERT_TRUE(p.ok()) << p.syntax;
    EXPECT_EQ(p.run(), 22);
  }
  {
    // The value is a valid REAL, but rounding its seven digits to six carries it into E+126, so
    // the SHORT overflows with an error number of its own.
    BasicProgram p("10 SHORT S\n20 S = 9.999995E+125\n");
    ASSERT_TRUE(p.ok()) << p.syntax;
    EXPECT_EQ(p.run(), 21);
  }
  {
    BasicProgram p(std::string("5 DEFAULT ON\n") + body);
    ASSERT_TRUE(p.ok()) << p.syntax;
    EXPECT_EQ(p.run(), 0);
    // The substitutes are the largest values of the two types, with 14 digits for REAL and 6 for
    // SHORT.
    EXPECT_EQ(p.value("R"), "9.9999999999999E+125");
    EXPECT_EQ(p.value("S"), "9.99999E+125");
  }
}

TEST(NumericAssignment, ElementsAndSubscriptErrors) {
  BasicProgram p(
      "10 DIM A(3), M(1:2, 0:2)\n"
      "20 A(2) = 5\n"
      "30 M(2, 1) = A(2) * 2\n"
      "40 M(1, 0) = M(2, 1) + 1\n");
  ASSERT_TRUE(p.ok()) << p.syntax;
  EXPECT_EQ(p.run(), 0);
  EXPECT_EQ(p.value("A", {2}), "5");
  EXPECT_EQ(p.value("M", {2, 1}), "10");
  EXPECT_EQ(p.value("M", {1, 0}), "11");

  BasicProgram wrong_count("10 DIM A(3)\n20 A(1, 2) = 1\n");
  ASSERT_TRUE(wrong_count.ok()) << wrong_count.syntax;
  // A wrong number of subscripts is error 16; the right number with a value out of range is 17.
  EXPECT_EQ(wrong_count.run(), 16);
  BasicProgram outside("10 DIM A(3)\n20 A(4) = 1\n");
  EXPECT_EQ(outside.run(), 17);
  BasicProgram below("10 DIM M(1:2, 0:2)\n20 X = M(0, 0)\n");
  // The first subscript starts at 1 here, so 0 is too low. Reading an element checks its bounds
  // just as storing does.
  EXPECT_EQ(below.run(), 17);
}

// The operators: values, error numbers, and the DEFAULT ON substitutes.
const ExprCase operator_cases[] = {
    {"1 + 2", "3", 0},
    {"2147483647 + 1", "2147483648", 0},
    {"0.1 + 0.2", "0.3", 0},
    {"5 - 7", "-2", 0},
    {"-3 * 4", "-12", 0},
    {"1 / 3", "0.33333333333333", 0},
    {"1 / 0", nullptr, 31},
    {"9E+125 * 10", nullptr, 23},
    {"-(2)", "-2", 0},
    {"2 ^ 10", "1024", 0},
    {"(-2) ^ 3", "-8", 0},
    {"2 ^ 0.5", "1.4142135623731", 0},
    {"(-8) ^ (1 / 3)", nullptr, 27},
    {"0 ^ -1", nullptr, 26},
    {"0 ^ 0", "1", 0},
    {"10 ^ 200", nullptr, 23},
    {"7 DIV 2", "3", 0},
    {"-7 DIV 2", "-3", 0},
    {"7 DIV -2", "-3", 0},
    {"-7 DIV -2", "3", 0},
    {"7 DIV 0", nullptr, 31},
    {"7 MOD 3", "1", 0},
    {"-7 MOD 3", "2", 0},
    {"7 MOD -3", "-2", 0},
    {"-7 MOD -3", "-1", 0},
    {"6 MOD 3", "0", 0},
    {"-6 MOD 3", "0", 0},
    {"5.5 MOD 2", "1.5", 0},
    {"-5.5 MOD 2", "0.5", 0},
    {"7 MOD 0", nullptr, 31},
    {"1 < 2", "1", 0},
    {"2 < 1", "0", 0},
    {"2 <= 2", "1", 0},
    {"3 > 2.5", "1", 0},
    {"2 >= 3", "0", 0},
    {"0.5 = 1 / 2", "1", 0},
    {"1 <> 1", "0", 0},
    {"NOT 0.0", "1", 0},
    {"NOT 3", "0", 0},
    {"2 AND 0", "0", 0},
    {"2 AND -1", "1", 0},
    {"0 OR 0.5", "1", 0},
    {"0 OR 0", "0", 0},
    {"1 EXOR 1", "0", 0},
    {"1 EXOR 0", "1", 0},
    {"1 + 2 * 3 ^ 2", "19", 0},
    {"(1 + 2) * 3", "9", 0},
    {"1 < 2 AND 3 < 2 OR 1", "1", 0},
};

// DIV cuts towards zero while MOD takes the sign of the divisor, so the two do not belong together
// for operands of mixed sign: -7 MOD 3 is 2, though -7 DIV 2 is -3 and not -4. The table holds
// both sign combinations for this reason.
TEST(NumericOperators, Table) { check_cases(operator_cases, std::size(operator_cases)); }

// Division, DIV and MOD by zero yield 0, while an overflow yields the largest REAL with the sign
// of the true result. Zero to a negative power counts as the latter.
const ExprCase default_on_operator_cases[] = {
    {"1 / 0", "0", 0},
    {"9E+125 * 10", "9.9999999999999E+125", 0},
    {"-9E+125 * 10", "-9.9999999999999E+125", 0},
    {"0 ^ -1", "9.9999999999999E+125", 0},
    {"7 MOD 0", "0", 0},
    {"7 DIV 0", "0", 0},
    // The domain errors are raised whatever DEFAULT says.
    {"(-8) ^ 0.5", nullptr, 27},
};

TEST(NumericOperators, DefaultOnSubstitutes) {
  check_cases(default_on_operator_cases, std::size(default_on_operator_cases), false, "5 DEFAULT ON\n");
}

TEST(NumericOperators, MixedIntegerOperands) {
  BasicProgram p(
      "10 INTEGER I, J, K, L\n"
      "20 I = 2147483647\n"
      "30 J = -2\n"
      "40 A = I + I\n"
      "50 B = I * J\n"
      "60 C = J ^ 2\n"
      "70 D = I MOD 10\n"
      "80 E = I DIV J\n"
      "90 F = J < I\n"
      "100 K = -2147483647 - 1\n"
      "110 G = K DIV -1\n"
      "120 H = K MOD -1\n"
      "130 L = -7\n"
      "140 M = L MOD 3 + L DIV 2\n"
      "150 N = 7 MOD J + L MOD J\n");
  ASSERT_TRUE(p.ok()) << p.syntax;
  EXPECT_EQ(p.run(), 0);
  // The sum of two INTEGER values is not confined to their range: A is an undeclared variable and
  // takes 4294967294 without error.
  EXPECT_EQ(p.value("A"), "4294967294");
  EXPECT_EQ(p.value("B"), "-4294967294");
  EXPECT_EQ(p.value("C"), "4");
  EXPECT_EQ(p.value("D"), "7");
  // The quotient is -1073741823.5, cut towards zero.
  EXPECT_EQ(p.value("E"), "-1073741823");
  EXPECT_EQ(p.value("F"), "1");
  EXPECT_EQ(p.value("K"), "-2147483648");
  // The lowest INTEGER divided by -1 is one above the highest, so the result must leave the 32-bit
  // range. In C++ both this division and its remainder are undefined in 32-bit arithmetic, which
  // is why K MOD -1 is checked too.
  EXPECT_EQ(p.value("G"), "2147483648");
  EXPECT_EQ(p.value("H"), "0");
  // -7 MOD 3 is 2 and -7 DIV 2 is -3.
  EXPECT_EQ(p.value("M"), "-1");
  // Both remainders take the sign of the divisor -2, so each is -1.
  EXPECT_EQ(p.value("N"), "-2");
}

// INT goes down to the next whole number and FRACT is what remains above it, so FRACT(-2.5) is
// -2.5 + 3 = 0.5. PROUND rounds at a power of ten, DROUND to a number of significant digits:
// PROUND(1250, 2) is 1300 and DROUND(123456, 2) is 120000. A wrong number of arguments is error 9
// when the expression is evaluated.
const ExprCase function_cases[] = {
    {"ABS(-2.5)", "2.5", 0},
    {"ABS(3)", "3", 0},
    {"SGN(-0.1)", "-1", 0},
    {"SGN(0)", "0", 0},
    {"SGN(7)", "1", 0},
    {"INT(2.5)", "2", 0},
    {"INT(-2.5)", "-3", 0},
    {"INT(-3)", "-3", 0},
    {"FRACT(-2.5)", "0.5", 0},
    {"FRACT(2.75)", "0.75", 0},
    {"SQR(16)", "4", 0},
    {"SQR(2)", "1.4142135623731", 0},
    {"SQR(0)", "0", 0},
    {"SQR(-1)", nullptr, 30},
    {"EXP(0)", "1", 0},
    {"EXP(1)", "2.7182818284591", 0},
    {"EXP(1000)", nullptr, 23},
    {"LOG(1)", "0", 0},
    {"LOG(EXP(2))", "2", 0},
    {"LGT(1000)", "3", 0},
    {"LGT(0.01)", "-2", 0},
    {"LOG(0)", nullptr, 29},
    {"LGT(0)", nullptr, 29},
    {"LOG(-1)", nullptr, 28},
    {"LGT(-1)", nullptr, 28},
    {"PI", "3.1415926535898", 0},
    {"MAX(1, 3, 3, 2)", "3", 0},
    {"MAX(-1)", "-1", 0},
    {"MIN(4, -2.5, 7)", "-2.5", 0},
    {"MIN(5)", "5", 0},
    {"PROUND(1234.5, 2)", "1200", 0},
    {"PROUND(1.25, -1)", "1.3", 0},
    {"PROUND(-1.25, -1)", "-1.3", 0},
    {"PROUND(1250, 2)", "1300", 0},
    {"PROUND(17, 0)", "17", 0},
    {"PROUND(1, 2, 3)", nullptr, 9},
    {"PROUND(1)", nullptr, 9},
    {"DROUND(123456, 2)", "120000", 0},
    {"DROUND(-0.0123456, 3)", "-0.0123", 0},
    {"DROUND(5.5, 1)", "6", 0},
    {"DROUND(123, -1)", "0", 0},
    {"DROUND(1)", nullptr, 9},
    {"DROUND(9.99999999999E+125, 2)", nullptr, 23},
    {"AVAIL", "32767", 0},
    {"HOLE", "32767", 0},
    {"REVISION", "0", 0},
    {"AOVFL", nullptr, 1004},
};

TEST(NumericFunctions, Table) { check_cases(function_cases, std::size(function_cases)); }

// The logarithm of zero becomes the negative of the largest REAL, and overflows become the largest
// REAL. The root and logarithm of a negative number have no substitute and still raise their
// errors.
const ExprCase default_on_function_cases[] = {
    {"LOG(0)", "-9.9999999999999E+125", 0},
    {"LGT(0)", "-9.9999999999999E+125", 0},
    {"EXP(1000)", "9.9999999999999E+125", 0},
    {"DROUND(9.99999999999E+125, 2)", "9.9999999999999E+125", 0},
    {"SQR(-1)", nullptr, 30},
    {"LOG(-1)", nullptr, 28},
};

TEST(NumericFunctions, DefaultOn) {
  check_cases(default_on_function_cases, std::size(default_on_function_cases), false, "5 DEFAULT ON\n");
}

TEST(NumericFunctions, DefaultOffAgainRaises) {
  EvalResult r = eval_expr("1 / 0", false, "5 DEFAULT ON\n6 DEFAULT OFF\n");
  EXPECT_EQ(r.error, 31);
}

TEST(NumericFunctions, RndIsReproducibleAfterRandomize) {
  std::string prog = "10 DIM R(20)\n20 RANDOMIZE 17\n";
  for (int i = 1; i <= 20; ++i) prog += std::to_string(20 + i) + " R(" + std::to_string(i) + ") = RND\n";
  prog += "60 RANDOMIZE 17\n70 X = RND\n";
  BasicProgram p(prog);
  ASSERT_TRUE(p.ok()) << p.syntax;
  // The checks below need a complete run: std::stod throws on text that is no number.
  ASSERT_EQ(p.run(), 0);
  // The generator is the project's own: the first values after seed 17 are
  // fixed on every platform.
  EXPECT_EQ(p.value("R", {1}), p.value("X"));
  // Guards against a generator that returns one constant value, which would pass both the seed
  // comparison and the range checks.
  bool differ = false;
  for (int i = 1; i <= 20; ++i) {
    double v = std::stod(p.value("R", {i}));
    EXPECT_GE(v, 0.0);
    EXPECT_LE(v, 1.0);
    if (p.value("R", {i}) != p.value("R", {1})) differ = true;
  }
  EXPECT_TRUE(differ);
}

}  // namespace
