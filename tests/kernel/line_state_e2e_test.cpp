// End to end: what error handling, the trace and events see of the line
// that was running, for programs whose lines run back to back from their
// decoded forms (the loop then keeps only part of the line state up to
// date).  Typed into the built zandcore; the same tests run again with
// ZAND_DECODE=off (*.plain) and must print the same.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/zandrun.h"

namespace {

struct Case {
  const char *name;
  const char *typed;  // typed after kStdout
  const char *output;
};

class LineState : public testing::TestWithParam<Case> {};

TEST_P(LineState, SeenExactly) {
  ZandInstall inst;
  RunResult r = inst.run({"-q"}, kStdout + GetParam().typed + "QQUIT\n", 60000);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(plain_lines(r.out), GetParam().output) << GetParam().typed;
}

std::string case_name(const testing::TestParamInfo<Case> &i) { return i.param.name; }

const Case cases[] = {
    // An error in each kind of decoded line: ERRL is its line, and the
    // handler's RETURN goes on at the line after it.
    {"ErrorInEachKindOfLine",
     "10 ON ERROR GOSUB 900\n20 DIM K(5)\n30 INTEGER N\n40 A=1\n50 B=0\n60 C=A/B\n70 N=50000*50000\n"
     "80 I=7\n90 X=K(I)\n100 IF A/B>1 THEN 120\n110 X=SQR(-1)\n120 NEXT J\n130 X=A+1\n"
     "140 IF X>A THEN 160\n150 PRINT \"NO\"\n160 PRINT \"END\";X\n170 END\n"
     "900 PRINT \"E\";ERRN;ERRL\n910 RETURN\nRUN\n",
     "E 31  60 \nE 20  70 \nE 17  90 \nE 31  100 \nE 30  110 \nE 6  120 \nEND 2 \n"},
    // Errors after jumps and loop steps: the line of the error, not the one
    // jumped from.
    {"ErrorAfterJumps",
     "10 ON ERROR GOSUB 900\n20 FOR I=1 TO 3\n30 X=10/(2-I)\n40 NEXT I\n50 I=0\n60 I=I+1\n70 GOSUB 200\n"
     "80 IF I<4 THEN 60\n90 GOTO 110\n100 PRINT \"NO\"\n110 PRINT \"END\";I\n120 END\n"
     "200 Y=1/(3-I)\n210 RETURN\n900 PRINT \"E\";ERRN;ERRL;I\n910 RETURN\nRUN\n",
     "E 31  30  2 \nE 31  200  3 \nEND 4 \n"},
    // An error in the line after a function's call, and one inside the
    // function (its own lines, where the caller's ON ERROR does not reach).
    {"ErrorInAFunction",
     "10 ON ERROR GOSUB 900\n20 A=FNF(1)\n30 B=1/(A-2)\n40 A=FNF(0)\n50 PRINT \"NO\"\n60 END\n"
     "900 PRINT \"E\";ERRN;ERRL\n910 RETURN\n1000 DEF FNF(K)\n1010 L=2/K\n1020 RETURN L\n1030 FNEND\nRUN\n",
     "E 31  30 \nERROR 31 IN LINE 1010 (FN  F)\n"},
    // The branch trace of jumps between decoded lines.
    {"BranchTrace",
     "10 TRACE\n20 I=0\n30 I=I+1\n40 IF I<3 THEN 30\n50 GOSUB 100\n60 GOTO 80\n70 PRINT \"NO\"\n"
     "80 FOR K=1 TO 2\n90 NEXT K\n95 END\n100 RETURN\nRUN\n",
     "TRACE--FROM 40 TO 30\nTRACE--FROM 40 TO 30\nTRACE--FROM 50 TO 100\nTRACE--FROM 100 TO 60\n"
     "TRACE--FROM 60 TO 80\n"},
    // The variable trace names the line of each store.
    {"VariableTrace",
     "10 TRACE VARIABLES I,X\n20 I=0\n30 I=I+1\n40 X=I*2\n50 IF I<2 THEN 30\n60 GOSUB 100\n70 END\n"
     "100 X=SQR(I)\n110 RETURN\nRUN\n",
     "TRACE--LINE 20 I = 0\nTRACE--LINE 30 I = 1\nTRACE--LINE 40 X = 2\nTRACE--LINE 30 I = 2\n"
     "TRACE--LINE 40 X = 4\nTRACE--LINE 100 X = 1.4142135623731\n"},
    // A timer event taken between decoded lines returns to the line after
    // the one it was taken at: I and J, stepped on two lines, stay together.
    {"EventReturnsToTheNextLine",
     "10 ON DELAY 100 GOSUB 100\n20 I=I+1\n30 J=J+1\n40 IF C<3 THEN 20\n50 OFF DELAY\n60 PRINT C;I-J\n70 END\n"
     "100 C=C+1\n110 D=I-J\n120 IF D<0 OR D>1 THEN PRINT \"AT\";D\n130 RETURN\nRUN\n",
     " 3  0 \n"},
    // A program changed between runs, and run again: the jumps go to the
    // new lines.
    {"ProgramEditedBetweenRuns",
     "10 I=0\n20 I=I+1\n30 IF I<3 THEN 20\n40 PRINT I\n50 END\nRUN\n" "PRINTER IS STDOUT\n"
     "30 IF I<5 THEN 20\n25 I=I+1\nRUN\n",
     " 3 \n 6 \n"},
};

INSTANTIATE_TEST_SUITE_P(DecodedLines, LineState, testing::ValuesIn(cases), case_name);

}  // namespace
