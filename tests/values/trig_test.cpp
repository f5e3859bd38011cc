// Trigonometric functions in the three angle modes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string>

#include "tests/values/eval_support.h"

namespace {

const ExprCase rad_cases[] = {
    {"SIN(0)", "0", 0},
    {"SIN(PI / 2)", "1", 0},
    {"COS(0)", "1", 0},
    {"COS(PI)", "-1", 0},
    {"TAN(PI / 4)", "1", 0},
    {"SIN(-PI / 2)", "-1", 0},
    {"ATN(1)", "0.78539816339745", 0},
    {"ASN(1)", "1.5707963267949", 0},
    {"ACS(-1)", "3.1415926535898", 0},
    {"ACS(1)", "0", 0},
    {"ASN(1.0000001)", nullptr, 25},
    {"ACS(-2)", nullptr, 25},
};

const ExprCase deg_cases[] = {
    {"SIN(30)", "0.5", 0},
    {"SIN(390)", "0.5", 0},
    {"SIN(-30)", "-0.5", 0},
    {"COS(90)", "0", 0},
    {"COS(60)", "0.5", 0},
    {"TAN(45)", "1", 0},
    {"TAN(90)", nullptr, 24},
    {"TAN(270)", nullptr, 24},
    {"TAN(-90)", nullptr, 24},
    {"TAN(450)", nullptr, 24},
    {"ATN(1)", "45", 0},
    {"ASN(1)", "90", 0},
    {"ASN(0.5)", "30", 0},
    {"ACS(0)", "90", 0},
    {"ASN(1.0000001)", nullptr, 25},
};

const ExprCase grad_cases[] = {
    {"SIN(100)", "1", 0},
    {"COS(200)", "-1", 0},
    {"TAN(50)", "1", 0},
    {"TAN(100)", nullptr, 24},
    {"ACS(0)", "100", 0},
    {"ATN(1)", "50", 0},
};

TEST(Trig, Radians) {
  check_cases(rad_cases, std::size(rad_cases));
  // PI is not exact: SIN(PI) is a small non-zero value above the tolerance
  // (the argument reaches the C library as the 14-digit text of PI).
  EvalResult r = eval_expr("SIN(PI)");
  EXPECT_EQ(r.error, 0);
  EXPECT_NE(r.value, "0");
  double v = std::stod(r.value);
  EXPECT_LT(std::abs(v), 1e-14);
  EXPECT_GT(std::abs(v), 1e-15);
}
TEST(Trig, Degrees) { check_cases(deg_cases, std::size(deg_cases), false, "5 DEG\n"); }
TEST(Trig, Grads) { check_cases(grad_cases, std::size(grad_cases), false, "5 GRAD\n"); }

TEST(Trig, TanUnderDefaultOnGivesTheLargestValue) {
  EvalResult r = eval_expr("TAN(90)", false, "4 DEFAULT ON\n5 DEG\n");
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.value, "9.9999999999999E+125");
  // ASN's domain error is raised whatever DEFAULT says.
  EXPECT_EQ(eval_expr("ASN(2)", false, "4 DEFAULT ON\n").error, 25);
}

TEST(Trig, ModesSwitchWithinAProgram) {
  BasicProgram p(
      "10 DEG\n"
      "20 A = SIN(90)\n"
      "30 RAD\n"
      "40 B = SIN(90)\n"
      "50 GRAD\n"
      "60 C = SIN(300)\n");
  ASSERT_TRUE(p.ok()) << p.syntax;
  EXPECT_EQ(p.run(), 0);
  EXPECT_EQ(p.value("A"), "1");
  EXPECT_EQ(p.value("B"), "0.89399666360056");
  EXPECT_EQ(p.value("C"), "-1");
  // A new run starts in RAD again.
  BasicProgram q("10 A = COS(PI)\n");
  EXPECT_EQ(q.run(), 0);
  EXPECT_EQ(q.value("A"), "-1");
}

// Against reference values computed at high precision from the decimal
// argument (trig_reference.py): tiny, negative, huge arguments and exact
// multiples of the quarter turn in all three modes.  Exact values (0, 1,
// 0.5, a whole number of degrees) must come out exactly; every other result
// within one unit of its 14th digit.
struct ReferenceCase {
  int mode;
  const char *expr;
  const char *value;
  bool exact;
  int error;
};

const ReferenceCase reference_cases[] = {
#include "tests/values/trig_reference.inc"
};

TEST(Trig, MatchesTheReferenceValues) {
  static const char *const prefixes[] = {"", "5 DEG\n", "5 GRAD\n"};
  int checked = 0;
  for (const ReferenceCase &c : reference_cases) {
    const std::string where = std::string(prefixes[c.mode]) + c.expr;
    EvalResult r = eval_expr(c.expr, false, prefixes[c.mode]);
    ASSERT_EQ(r.syntax, "") << where;
    ASSERT_EQ(r.error, c.error) << where;
    if (!c.value) continue;
    ++checked;
    if (c.exact) {
      EXPECT_EQ(r.value, c.value) << where;
      continue;
    }
    long double got = std::strtold(r.value.c_str(), nullptr), want = std::strtold(c.value, nullptr);
    ASSERT_NE(want, 0) << where;
    // One unit of the 14th significant digit of the reference.
    long double unit = std::pow(10.0L, std::floor(std::log10(std::fabs(want))) - 13);
    EXPECT_LE(std::fabs(got - want), unit * 1.01L) << where << " = " << r.value << ", reference " << c.value;
  }
  EXPECT_GT(checked, 800);
}

}  // namespace
