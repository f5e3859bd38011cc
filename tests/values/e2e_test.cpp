// End to end: the values program (values_program.h) typed into the built
// zandcore and run, and statements typed at the prompt; standard output
// compared exactly (with the printers' CR LF).  The program cases of the
// folders operands, decoded and chains (tests/support/programs.h) run the
// same way.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/zandrun.h"
#include "tests/values/values_program.h"

namespace {

TEST(ValuesEndToEnd, TypedProgramRuns) {
  ZandInstall inst;
  std::string expected = values_program::output();
  RunResult r = inst.run({"-q"}, values_program::text() + "RUN\n");
  EXPECT_EQ(r.out, expected) << r.err;
}

// Statements typed at the prompt: the values of typed expressions, RES
// after a typed LET, the angle mode and an undeclared array for MAT.
TEST(ValuesEndToEnd, TypedStatements) {
  ZandInstall inst;
  RunResult r = inst.run({"-q"},
                         "PRINTER IS STDOUT\n"
                         "PRINT 7 MOD -3; UPC$(\"x\") & VAL$(2 ^ 0.5)\n"
                         "A = 2.5\n"
                         "PRINT RES\n"
                         "DEG\n"
                         "PRINT SIN(30); ACS(-1)\n"
                         "MAT B = CON\n"
                         "PRINT SUM(B); ROW(B)\n");
  EXPECT_EQ(r.out, "-2 X1.4142135623731\r\n 2.5 \r\n .5  180 \r\n 11  11 \r\n") << r.err;
}

// Trigonometry of tiny, negative and huge arguments typed at the prompt: a
// tiny result is the argument itself, not 0; whole quadrants in DEG are
// exact; a huge argument is reduced exactly (SIN(1E22) to 14 digits).
TEST(ValuesEndToEnd, TrigOfTinyNegativeAndHugeArguments) {
  ZandInstall inst;
  RunResult r = inst.type(
      "PRINT ATN(9E-20); SIN(2E-38); TAN(9E-30); SIN(-9E-20); COS(-9E-20)\n"
      "PRINT SIN(PI); ACS(0.999999999999); SIN(1E22)\n"
      "DEG\n"
      "PRINT COS(90); SIN(180); TAN(45); SIN(-30); SIN(9E20); ATN(-9E-20)\n"
      "PRINT TAN(-90)\n");
  EXPECT_EQ(r.out,
            " 9E-20  2E-38  9E-30 -9E-20  1 \n"
            " 3.2384626433833E-15  1.4142135623732E-06 -.85220084976719 \n"
            " 0  0  1 -.5  0 -5.1566201561774E-18 \n"
            "ERROR 24\n")
      << r.err;
}

}  // namespace
