// End to end: the values program (values_program.h) typed into the built
// zandcore and run, and statements typed at the prompt; standard output
// compared exactly.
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

}  // namespace
