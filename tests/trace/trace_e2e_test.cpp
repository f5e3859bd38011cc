// End to end: the execution trace.  Programs typed into the built zandcore
// with SYSTEM PRINTER IS STDOUT; the trace lines of branches, assignments
// and pauses compared exactly, and -trace's listing of every line on
// standard error.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/zandrun.h"

namespace {

struct Case {
  const char *name;
  const char *typed;  // typed lines (kStdout comes first; program ends need it again)
  const char *output;
};

class Trace : public testing::TestWithParam<Case> {};

TEST_P(Trace, WritesExactly) {
  ZandInstall inst;
  RunResult r = inst.type(GetParam().typed);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, GetParam().output) << GetParam().typed;
}

std::string case_name(const testing::TestParamInfo<Case> &i) { return i.param.name; }

const Case cases[] = {
    // GOTO, GOSUB and RETURN, CALL and SUBEND; a typed GOTO comes from the
    // keyboard.
    {"Branches",
     "10 TRACE\n20 GOTO 40\n30 PRINT \"no\"\n40 GOSUB 100\n50 CALL Sub1\n60 A=1\n90 END\n100 RETURN\n"
     "200 SUB Sub1\n210 SUBEND\nRUN\n" "SYSTEM PRINTER IS STDOUT\nGOTO 90\n",
     "TRACE--FROM 20 TO 40\nTRACE--FROM 40 TO 100\nTRACE--FROM 100 TO 50\nTRACE--FROM 50 TO 200\n"
     "TRACE--FROM 210 TO 60\nTRACE--FROM KEYBOARD TO 90\n"},
    // Scalars with 14 digits, elements, substrings, a string of 200
    // characters, a typed assignment; nothing after NORMAL.
    {"Assignments",
     "10 DIM D$(3),B$[200],C$[10]\n20 INTEGER K(2,2)\n30 TRACE ALL VARIABLES\n40 A=2/3\n50 D$(2)=\"x\"\n"
     "60 K(1,2)=7\n70 C$=\"abcdef\"\n80 C$[2,3]=\"ZZ\"\n90 B$=RPT$(\"b\",200)\n100 GOSUB 200\n110 NORMAL\n"
     "120 A=1\n130 END\n200 RETURN\nRUN\n" "SYSTEM PRINTER IS STDOUT\nTRACE ALL\nA=5\n",
     "TRACE--LINE 40 A = 0.66666666666667\nTRACE--LINE 50 D$(2) = \"x\"\nTRACE--LINE 60 K(1,2) = 7\n"
     "TRACE--LINE 70 C$ = \"abcdef\"\nTRACE--LINE 80 C$[2,3] = \"ZZ\"\nTRACE--LINE 90 B$ CHANGED VALUE\n"
     "TRACE--KEYBOARD A = 5\n"},
    // Only the listed names; a SUB's own variable with the same id is not
    // the listed one.
    {"ListedVariables",
     "10 TRACE VARIABLES A\n20 A=1\n30 B=2\n40 CALL Sub2\n50 A=3\n60 END\n300 SUB Sub2\n310 A=5\n320 SUBEND\nRUN\n",
     "TRACE--LINE 20 A = 1\nTRACE--LINE 50 A = 3\n"},
    // A REAL variable stepped by a whole constant, on its last digit and
    // across it.
    {"SteppedVariable",
     "10 TRACE VARIABLES K\n20 K=5\n30 K=K+1\n40 K=K-2\n50 K=K+98\n60 K=K-1\n70 END\nRUN\n",
     "TRACE--LINE 20 K = 5\nTRACE--LINE 30 K = 6\nTRACE--LINE 40 K = 4\nTRACE--LINE 50 K = 102\n"
     "TRACE--LINE 60 K = 101\n"},
    // The third run of line 20 halts before it, with the line listed; CONT
    // goes on (and halts there again).
    {"PauseAtALine",
     "10 I=0\n20 I=I+1\n30 IF I<10 THEN GOTO 20\n40 END\nTRACE PAUSE 20,3\nRUN\n"
     "SYSTEM PRINTER IS STDOUT\nPRINT I\nCONT\nSYSTEM PRINTER IS STDOUT\nPRINT I\n"
     "TRACE PAUSE 20,0\n",
     "20 I=I+1\n 2 \n20 I=I+1\n 3 \nERROR 19\n"},
    {"PauseAlone", "10 TRACE PAUSE\n20 PRINT 1\n30 END\nRUN\nCONT\n", "20 PRINT 1\n 1 \n"},
};

INSTANTIATE_TEST_SUITE_P(Statements, Trace, testing::ValuesIn(cases), case_name);

TEST(TraceOption, ListsEveryLineOnStandardError) {
  ZandInstall inst;
  RunResult r = inst.type("10 A=1\n20 PRINT A\n30 END\nRUN\n", {"-q", "-trace"});
  EXPECT_EQ(r.out, " 1 \n");
  EXPECT_NE(r.err.find("10 A=1\n20 PRINT A\n30 END\n"), std::string::npos) << r.err;
}

}  // namespace
