// The arithmetic-layer statements (STANDARD, FIXED, FLOAT, DEFAULT ON and
// OFF), RANDOMIZE, the process functions and the assignment trace.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/src/eval.h"
#include "kernel/src/exec.h"
#include "kernel/src/hooks.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"
#include "tests/values/eval_support.h"

namespace {

// Each prefix runs ahead of the expression, so a row shows the format as that statement left it
// for VAL$. The operand is a digit count that may be fractional: FIXED 2.4 acts as FIXED 2 and
// prints 1 as 1.00. FIXED 0 rounds 2.5 up to 3, and FIXED 15, FIXED -1 and FLOAT 14 end in error
// 19.
TEST(NumberFormats, StatementsSetTheFormatOfValStrings) {
  struct Case {
    const char *prefix;
    const char *expr;
    const char *value;
    int error;
  } cases[] = {
      {"", "VAL$(3.14159)", "3.14159", 0},
      {"5 FIXED 2\n", "VAL$(3.14159)", "3.14", 0},
      {"5 FIXED 2\n6 STANDARD\n", "VAL$(3.14159)", "3.14159", 0},
      {"5 FLOAT 2\n", "VAL$(1234)", "1.23E+03", 0},
      {"5 FIXED 0\n", "VAL$(2.5)", "3", 0},
      {"5 FIXED 2.4\n", "VAL$(1)", "1.00", 0},
      {"5 FIXED 15\n", "VAL$(1)", nullptr, 19},
      {"5 FIXED -1\n", "VAL$(1)", nullptr, 19},
      {"5 FLOAT 14\n", "VAL$(1)", nullptr, 19},
  };
  for (const Case &c : cases) {
    EvalResult r = eval_expr(c.expr, true, c.prefix);
    ASSERT_EQ(r.syntax, "") << c.prefix << c.expr;
    EXPECT_EQ(r.error, c.error) << c.prefix << c.expr;
    if (c.value) {
      EXPECT_EQ(r.value, c.value) << c.prefix << c.expr;
    }
  }
}

TEST(NumberFormats, DefaultOnAndOffSwitchTheFlag) {
  BasicProgram p("10 DEFAULT ON\n20 A = 1 / 0\n30 DEFAULT OFF\n40 B = 1\n");
  ASSERT_TRUE(p.ok()) << p.syntax;
  EXPECT_EQ(p.run(), 0);
  EXPECT_EQ(p.value("A"), "0");
  EXPECT_EQ(math_get_default(), 0);
}

// The kernel state is set by hand before each run of the same program: TASKID and USRID both read
// zd.taskid, and RES reads last_result. A numeric result comes back as -12, while a result of
// string type makes RES 0.
TEST(ProcessFunctions, TaskidResAndUnsupported) {
  BasicProgram p("10 T = TASKID\n20 U = USRID\n30 R = RES\n");
  ASSERT_TRUE(p.ok()) << p.syntax;
  zd.taskid = 4711;
  last_result = RES{};
  last_result.type = R_REAL;
  math_from_long(-12, &last_result.v.d);
  EXPECT_EQ(p.run(), 0);
  EXPECT_EQ(p.value("T"), "4711");
  EXPECT_EQ(p.value("U"), "4711");
  EXPECT_EQ(p.value("R"), "-12");
  last_result = RES{};
  last_result.type = R_STRING;
  EXPECT_EQ(p.run(), 0);
  EXPECT_EQ(p.value("R"), "0");
  EXPECT_EQ(eval_expr("AREAD$", true).error, 1004);
}

TEST(Randomize, WithoutArgumentSeedsFromTheClock) {
  // Two runs with the same seed agree; RANDOMIZE without a seed still runs.
  BasicProgram p("10 RANDOMIZE 3\n20 A = RND\n30 RANDOMIZE\n40 B = RND\n50 RANDOMIZE 3 ! again\n60 C = RND\n");
  ASSERT_TRUE(p.ok()) << p.syntax;
  EXPECT_EQ(p.run(), 0);
  EXPECT_EQ(p.value("A"), p.value("C"));
  double b = std::stod(p.value("B"));
  EXPECT_GE(b, 0.0);
  EXPECT_LE(b, 1.0);
}

std::vector<RES> traced;
void record_trace(const RES *r) { traced.push_back(*r); }

TEST(AssignmentTrace, OneCallPerAssignment) {
  BasicProgram p(
      "10 INTEGER I\n20 DIM A$[10], V(3)\n"
      "30 I = 1\n40 X = 2\n50 A$ = \"AB\"\n60 A$[2;2] = \"Z\"\n70 V(2) = 5\n80 MAT V = (1)\n");
  ASSERT_TRUE(p.ok()) << p.syntax;
  traced.clear();
  // Hooked only around the run and cleared before the first ASSERT, so a failed check cannot leave
  // later tests tracing.
  zd_hooks.trace_var = record_trace;
  EXPECT_EQ(p.run(), 0);
  zd_hooks.trace_var = nullptr;
  ASSERT_EQ(traced.size(), 6u);
  EXPECT_EQ(traced[0].type, R_INTEGER | R_POINTER);
  EXPECT_EQ(traced[1].type, R_REAL | R_POINTER);
  EXPECT_EQ(traced[2].type, R_STRING);
  EXPECT_EQ(traced[3].type, R_RSTRING);
  // Offsets count from zero, so the substring starting at character 2 has offset 1.
  EXPECT_EQ(traced[3].v.s.bofs, 1);
  EXPECT_EQ(traced[4].type, R_REAL | R_POINTER);
  EXPECT_EQ(traced[5].type, R_REAL | R_ARRAY);
  EXPECT_EQ(traced[5].v.a.count, 4);
  // The references name the variables they came from.
  for (const RES &r : traced) EXPECT_NE(r.id, 0u);
}

}  // namespace
