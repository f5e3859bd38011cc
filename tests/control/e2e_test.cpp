// End to end: COM carried across a LOAD of stored programs, in programs
// typed into the built zandcore; standard output compared exactly.  The
// other control-flow, call, COM and user-type programs are cases of the
// folders loops, block_errors, calls, com, types and types_alone
// (tests/support/programs.h).
#include <gtest/gtest.h>

#include <string>

#include "tests/support/zandrun.h"

namespace {

// COM values survive a LOAD of a stored program (run from its start by the
// running program, or from a line); the first COM variable that differs
// gives the old area up, for it and all later ones; a longer COM list
// keeps the old values and adds new ones, a shorter one keeps its part.
TEST(ComEndToEnd, CarriedAcrossLoad) {
  ZandInstall inst;
  inst.program_volume();
  RunResult r = inst.type(
      "10 COM X,Y$,INTEGER M,Z(2)\n20 PRINT \"SAME\";X;Y$;M;Z(2)\n30 END\n"
      "40 PRINT \"FROM 40\";X;Y$\n50 END\nSTORE \"SAME\"\nSCRATCH\n"
      "10 COM INTEGER X,Y$\n20 PRINT \"OTHER\";X;Y$;\"|\"\n30 END\nSTORE \"OTHER\"\nSCRATCH\n"
      "10 COM X,Y$,INTEGER M,Z(2),W\n20 PRINT \"MORE\";X;W\n30 LOAD \"FEWER\"\nSTORE \"MORE\"\nSCRATCH\n"
      "10 COM Q\n20 PRINT \"FEWER\";Q\n30 END\nSTORE \"FEWER\"\nSCRATCH\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.out, "");
  const std::string first =
      "10 COM A,B$,INTEGER K,C(2)\n20 A=1.5\n30 B$=\"KEPT\"\n40 K=9\n50 C(2)=-4\n60 PRINT \"FIRST\"\n";
  const std::string again = "SCRATCH\n" + kStdout + first;
  r = inst.type(first + "70 LOAD \"SAME\"\n80 PRINT \"NOT HERE\"\nRUN\n" + again + "70 LOAD \"SAME\",40\nRUN\n" +
                again + "70 LOAD \"OTHER\"\nRUN\n" + again + "70 LOAD \"MORE\"\nRUN\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "FIRST\nSAME 1.5 KEPT 9 -4 \n"
            "FIRST\nFROM 40 1.5 KEPT\n"
            "FIRST\nOTHER 0 |\n"
            "FIRST\nMORE 1.5  0 \nFEWER 1.5 \n");
}

}  // namespace
