// Prerun, SUB and FN calls, call environments, on BASIC program text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kernel/src/calls.h"
#include "kernel/src/exec.h"
#include "kernel/src/hooks.h"
#include "kernel/src/segment.h"
#include "kernel/src/zd.h"
#include "parser/src/compile.h"
#include "parser/src/parser.h"
#include "tests/support/basic_harness.h"
#include "tests/support/zdasm.h"

namespace {

using Case = RunCase;

// Carries one table row per test and no state of its own; the interpreter state belongs to the
// BasicProgram that each test body creates.
class CallTest : public ::testing::TestWithParam<Case> {};

TEST_P(CallTest, Runs) {
  const Case &c = GetParam();
  BasicProgram r;
  check_run_case(r, c);
  // A run that ends normally must have left every SUB and FN, so no environment may remain. Rows
  // that expect an error are exempt, because an error keeps the levels it happened in.
  if (!c.error) {
    EXPECT_EQ(zd.env, nullptr);
  }
}

// Each row gives a name, a program, the expected ERRN and a variable with its final value; a null
// variable checks the error alone. ByReference ends with A=2, while A+0 passes a temporary and
// leaves A=1. In RecursionKeepsLocals the levels hold L=30, 20, 10 and 0, and adding them on the
// way back gives 60; shared locals would give another sum. FnIntermediatesSurvive needs 3 to
// outlive the call: 3*4+11 = 23. OnCall picks the second SUB, whose COM Y is the main program's X.
const Case call_cases[] = {
    {"ByReference", "10 A=1\n20 CALL Inc(A)\n30 END\n100 SUB Inc(X)\n110 X=X+1\n120 SUBEND\n", 0, "A", 2},
    {"ByValueExpression", "10 A=1\n20 CALL Inc(A+0)\n30 END\n100 SUB Inc(X)\n110 X=X+1\n120 SUBEND\n", 0, "A", 1},
    {"ConstantByValue", "10 CALL Set(5,B)\n20 END\n100 SUB Set(X,Y)\n110 Y=X*2\n120 X=0\n130 SUBEND\n", 0, "B", 10},
    {"ElementByReference",
     "10 DIM A(5)\n20 CALL Inc(A(3))\n30 CALL Inc(A(3))\n40 END\n100 SUB Inc(X)\n110 X=X+1\n120 SUBEND\n", 0, "A(3)",
     2},
    {"WholeArray",
     "10 DIM A(3)\n20 CALL Fill(A(*))\n30 END\n100 SUB Fill(B(*))\n110 FOR I=0 TO 3\n120 B(I)=I*10\n130 NEXT "
     "I\n140 SUBEND\n",
     0, "A(3)", 30},
    {"IntegerFormalByValue",
     "10 CALL Half(7,R)\n20 END\n100 SUB Half(INTEGER N, REAL Q)\n110 Q=N/2\n120 SUBEND\n", 0, "R", 3.5},
    {"IntegerFormalRounds", "10 CALL Get(2.5,R)\n20 END\n100 SUB Get(INTEGER N, REAL Q)\n110 Q=N\n120 SUBEND\n", 0, "R",
     3},
    {"TypeMismatchByReference",
     "10 INTEGER K\n20 CALL S(K)\n30 END\n100 SUB S(X)\n110 SUBEND\n", 8, nullptr, 0},
    {"NumericPassesAnyType",
     "10 INTEGER K\n20 K=4\n30 CALL S(K)\n40 END\n100 SUB S(NUMERIC X)\n110 X=X*3\n120 SUBEND\n", 0, "K", 12},
    {"ScalarAgainstArray", "10 CALL S(A)\n20 END\n100 SUB S(B(*))\n110 SUBEND\n", 8, nullptr, 0},
    {"StringAgainstNumber", "10 CALL S(\"X\")\n20 END\n100 SUB S(B)\n110 SUBEND\n", 8, nullptr, 0},
    {"TooManyArguments", "10 CALL S(1,2)\n20 END\n100 SUB S(X)\n110 SUBEND\n", 9, nullptr, 0},
    {"TooFewArguments", "10 CALL S\n20 END\n100 SUB S(X)\n110 SUBEND\n", 9, nullptr, 0},
    {"UndefinedSub", "10 CALL Nowhere(1)\n20 END\n", 7, nullptr, 0},
    {"SubexitReturnsEarly",
     "10 CALL S(A)\n20 END\n100 SUB S(X)\n110 X=1\n120 SUBEXIT\n130 X=2\n140 SUBEND\n", 0, "A", 1},
    {"SubendWithoutCall", "10 SUBEND\n20 END\n", 6, nullptr, 0},
    {"LocalsAreFresh",
     "10 CALL S(A)\n20 CALL S(A)\n30 END\n100 SUB S(X)\n110 L=L+1\n120 X=X+L\n130 SUBEND\n", 0, "A", 2},
    {"CallerLoopsSurvive",
     "10 FOR I=1 TO 3\n20 CALL S(N)\n30 NEXT I\n40 END\n100 SUB S(X)\n110 FOR I=1 TO 2\n120 X=X+1\n130 NEXT "
     "I\n140 SUBEND\n",
     0, "N", 6},
    {"GosubInsideSubIsLocal",
     "10 GOSUB 50\n20 END\n50 CALL S(N)\n60 RETURN\n100 SUB S(X)\n110 RETURN\n120 SUBEND\n", 4, nullptr, 0},
    // Recursion: each level has its own N; the outer levels' values survive.
    {"RecursiveFactorial",
     "10 CALL Fact(5,R)\n20 END\n100 SUB Fact(N,F)\n110 IF N>1 THEN 130\n120 F=1\n125 SUBEXIT\n130 CALL "
     "Fact(N-1,F)\n140 F=F*N\n150 SUBEND\n",
     0, "R", 120},
    {"RecursionKeepsLocals",
     "10 CALL Down(3,S)\n20 END\n100 SUB Down(N,T)\n110 L=N*10\n120 IF N>0 THEN CALL Down(N-1,T)\n130 T=T+L\n140 "
     "SUBEND\n",
     0, "S", 60},
    {"OnCall", "5 COM X\n10 ON 2 CALL A,B\n20 END\n100 SUB A\n110 SUBEND\n200 SUB B\n210 COM Y\n220 Y=5\n230 SUBEND\n",
     0, "X", 5},
    {"ErrorInSubPrerun", "10 CALL S(1)\n20 END\n100 SUB S(X)\n110 DIM A(0:-1)\n120 SUBEND\n", 15, nullptr, 0},
    {"RedeclaredFormal", "10 CALL S(1)\n20 END\n100 SUB S(X)\n110 DIM X\n120 SUBEND\n", 12, nullptr, 0},
    // Multi-line FN
    {"MultiLineFn", "10 Y=FNTwice(4)+1\n20 END\n100 DEF FNTwice(X)\n110 RETURN X*2\n120 FNEND\n", 0, "Y", 9},
    {"MultiLineFnInLoop",
     "10 FOR I=1 TO 4\n20 S=S+FNSq(I)\n30 NEXT I\n40 END\n100 DEF FNSq(X)\n110 RETURN X*X\n120 FNEND\n", 0, "S", 30},
    {"RecursiveFn",
     "10 Y=FNFact(6)\n20 END\n100 DEF FNFact(N)\n110 IF N<2 THEN RETURN 1\n120 RETURN N*FNFact(N-1)\n130 FNEND\n", 0, "Y",
     720},
    {"FnIntermediatesSurvive",
     "10 Y=(1+2)*FNId(4)+(5+6)\n20 END\n100 DEF FNId(X)\n110 Z=(7+8)*(9+1)\n120 RETURN X\n130 FNEND\n", 0, "Y", 23},
    {"FnReturnsShort",
     "10 Y=FNS(1)\n20 END\n100 DEF FNS(X)\n110 SHORT Q\n120 Q=2.5\n130 RETURN Q\n140 FNEND\n", 0, "Y", 2.5},
    {"FnReturnsDinteger",
     "10 Y=FND(1)\n20 END\n100 DEF FND(X)\n110 DINTEGER Q\n120 Q=77\n130 RETURN Q\n140 FNEND\n", 0, "Y", 77},
    {"FnByReference", "10 A=1\n20 Y=FNBump(A)\n30 END\n100 DEF FNBump(X)\n110 X=X+5\n120 RETURN 0\n130 FNEND\n", 0,
     "A", 6},
    {"ReturnOutsideFn", "10 RETURN 5\n20 END\n", 4, nullptr, 0},
    {"SubendInsideFn", "10 Y=FNF(1)\n20 END\n100 DEF FNF(X)\n110 SUBEND\n120 FNEND\n", 6, nullptr, 0},
    {"FnArgumentCount", "10 Y=FNF(1,2)\n20 END\n100 DEF FNF(X)\n110 RETURN X\n120 FNEND\n", 9, nullptr, 0},
    {"UndefinedFn", "10 Y=FNMissing(1)\n20 END\n", 7, nullptr, 0},
    {"FnStringReturnedForNumber", "10 Y=FNF(1)\n20 END\n100 DEF FNF(X)\n110 RETURN \"A\"\n120 FNEND\n", 11, nullptr, 0},
    // Single-line DEF FN
    {"SingleLineFn", "10 DEF FNAdd(A,B)=A+B\n20 Y=FNAdd(2,3)*2\n30 END\n", 0, "Y", 10},
    {"SingleLineFnKeepsCallerVariable", "10 DEF FNSq(X)=X*X\n20 X=3\n30 Y=FNSq(5)+X\n40 END\n", 0, "Y", 28},
    {"SingleLineFnNested", "10 DEF FNA(X)=X+1\n20 DEF FNB(X)=FNA(X)*2\n30 Y=FNB(3)\n40 END\n", 0, "Y", 8},
    // Single-line DEF FN parameters are passed by value, converted to the
    // formal's type.
    {"SingleLineFnIntegerArgument", "10 DEF FNF(X)=X+0.5\n20 INTEGER I\n30 I=4\n40 Y=FNF(I)\n50 END\n", 0, "Y", 4.5},
    {"SingleLineFnIntegerFormalRounds", "10 DEF FNH(INTEGER N)=N*10\n20 A=2.5\n30 Y=FNH(A)\n40 END\n", 0, "Y", 30},
    {"SingleLineFnSameNameArgument", "10 DEF FNF(X)=X*2\n20 X=3\n30 Y=FNF(X)+X\n40 END\n", 0, "Y", 9},
    {"SingleLineFnElementArgument", "10 DEF FNF(X)=X+1\n20 DIM A(3)\n30 A(2)=7\n40 Y=FNF(A(2))\n50 END\n", 0, "Y",
     8},
    {"SingleLineFnRecursion", "10 DEF FNR(X)=FNR(X-1)\n20 Y=FNR(3)\n30 END\n", 48, nullptr, 0},
    {"SingleLineFnArgumentCount", "10 DEF FNA(X)=X\n20 Y=FNA(1,2)\n30 END\n", 9, nullptr, 0},
    {"SingleLineFnRedefined", "10 DEF FNA(X)=X\n20 DEF FNA(X)=X\n30 END\n", 12, nullptr, 0},
    // Declarations and OPTION BASE
    {"OptionBase", "10 OPTION BASE 1\n20 DIM A(3)\n30 A(1)=7\n40 END\n", 0, "A(1)", 7},
    {"OptionBaseTwice", "10 OPTION BASE 1\n20 OPTION BASE 0\n30 END\n", 14, nullptr, 0},
    {"OptionBaseAfterCom", "10 COM X\n20 OPTION BASE 1\n30 END\n", 14, nullptr, 0},
    {"RedeclaredVariable", "10 DIM A(3)\n20 DIM A(4)\n30 END\n", 12, nullptr, 0},
    {"BadBoundsMain", "10 DIM A(5:1)\n20 END\n", 16, nullptr, 0},
    {"DuplicateLabel", "10 L1: N=1\n20 L1: N=2\n30 END\n", 12, nullptr, 0},
    {"IntegerDeclaration", "10 INTEGER K\n20 K=2.5\n30 END\n", 0, "K", 3},
    {"SubCom", "10 COM A,B$\n20 A=5\n30 CALL S\n40 END\n100 SUB S\n110 COM X,Y$\n120 X=X+1\n130 SUBEND\n", 0, "A", 6},
    {"SubComMismatch", "10 COM A\n20 CALL S\n30 END\n100 SUB S\n110 COM X$\n120 SUBEND\n", 47, nullptr, 0},
    {"SubComBeyondMain", "10 COM A\n20 CALL S\n30 END\n100 SUB S\n110 COM X,Y\n120 SUBEND\n", 47, nullptr, 0},
};

// gtest wants parameter names that are distinct within an instantiation and made of letters,
// digits and underscores, so a new row's name should keep to that.
INSTANTIATE_TEST_SUITE_P(Calls, CallTest, ::testing::ValuesIn(call_cases), run_case_name);

TEST(Calls, StringsByReferenceAndByValue) {
  BasicProgram r;
  // The SUB assigns to both formals, so what the caller sees afterwards shows how each actual was
  // passed.
  ASSERT_EQ(r.enter("10 DIM A$[10],B$[10]\n20 A$=\"HELLO\"\n30 B$=\"WORLD\"\n40 CALL S(A$,B$[2,3])\n"
                    "50 END\n100 SUB S(X$,Y$)\n110 X$=\"BYE\"\n120 Y$=\"ZZ\"\n130 SUBEND\n"),
            "");
  r.run();
  EXPECT_EQ(r.error(), 0) << r.message();
  EXPECT_EQ(r.str("A$"), "BYE");    // the whole variable: by reference
  EXPECT_EQ(r.str("B$"), "WORLD");  // a substring: a copy
}

TEST(Calls, SingleLineStringFnTakesACopy) {
  BasicProgram r;
  // One argument is a plain variable and the other an array element. The first call's result has
  // to survive the second call before the two are joined into six characters, while the arguments
  // are limited to four.
  ASSERT_EQ(r.enter("10 DEF FNE$(S$)=S$&\"!\"\n20 DIM A$[4],B$(2)[4]\n30 A$=\"AB\"\n40 B$(1)=\"CD\"\n"
                    "50 C$=FNE$(A$)&FNE$(B$(1))\n60 END\n"),
            "");
  r.run();
  EXPECT_EQ(r.error(), 0) << r.message();
  EXPECT_EQ(r.str("C$"), "AB!CD!");  // longer than either argument's maximum length
  EXPECT_EQ(r.str("A$"), "AB");
}

// RETURN expr run while the FN is paused (not as a line of the FN's own
// loop, under a statement point of its own) still ends the FN, through the
// FN's return point.  RETURN cannot be typed at the prompt, so the pause
// runs a compiled program line itself.
std::vector<uint16_t> paused_line;
// Serves as the pause hook, so it runs with the FN's level active. It compiles a RETURN, then
// executes it under a recovery point of its own. The codes 999 and 998 mark the two ways this can
// go wrong: the line did not compile as needed, or control came back here.
int run_return_at_pause() {
  CompiledLine c;
  // Compiling against the current segment makes X the FN's formal. A line that brought new symbols
  // is refused, because its words would refer to entries the segment's table does not have yet.
  if (compile_text(PM_TEXT, "1 RETURN X", 10, false, zd.cur_segment, 0, &c) != 0 || c.nnewsym) return 999;
  // The words are copied to a file-scope vector because zd.line and zd.thisline will point into
  // them, and RETURN leaves this function without returning from it. Storage local to this frame
  // would be gone by then.
  paused_line.assign(c.words, c.words + c.nwords);
  RecoveryPoint prompt{"test prompt", 0};
  RecoveryPoint *saved = zd.stmt_jmp;
  // This makes the prompt's point the innermost statement point. A RETURN that simply went to that
  // point would end up back in this function, not at the FN's caller.
  zd.stmt_jmp = &prompt;
  int value = 0;
  guarded(prompt, value, [] {
    uint16_t *l = paused_line.data();
    int at = stmt_index(l);
    // The operands begin one word after the statement word, so zd.line must point there before
    // exec_stmt is given the statement word itself.
    zd.line = l + at + 1;
    zd.thisline = l;
    exec_stmt(l[at]);
  });
  zd.stmt_jmp = saved;
  return 998;  // not reached: RETURN leaves the pause
}

TEST(Calls, ReturnRunWhileFnPaused) {
  BasicProgram r;
  ASSERT_EQ(r.enter("10 Y=FNF(7)+1\n20 END\n100 DEF FNF(X)\n110 Z=1\n120 RETURN 5\n130 FNEND\n"), "");
  zd.pause_line = 110;
  zd_hooks.pause = run_return_at_pause;
  r.run();
  EXPECT_EQ(r.error(), 0) << r.message();
  // The paused RETURN X yields 7, and 7+1 = 8. Had the FN carried on to its own RETURN 5, Y would
  // be 6.
  EXPECT_EQ(r.num("Y"), 8);
  EXPECT_EQ(zd.env, nullptr);
}

// Put in front of programs that need user types. Its lines take numbers 10 to 60, so the text that
// follows starts at 100 to keep from colliding with them. Derived has the Id of Base plus an
// Amount of its own.
const char *utypes =
    "10 TYPE Base\n20 INTEGER Id\n30 END TYPE\n40 TYPE Derived EXTENDS Base\n50 REAL Amount\n60 END TYPE\n";

TEST(Calls, UserTypeArguments) {
  // A user-type variable, an element of an array of instances and a whole
  // array, to STRUCT, " AS " and array formals of SUBs and multi-line FNs.
  BasicProgram r;
  // Putid stores 7 in D.Id and 9 in X(2).Id, which shows that the instances are passed by
  // reference. Fill then sets X(3).Id to 9+24 = 33, and K becomes 7+9 = 16. Copy moves D's base
  // part into X(1), then changes only W, a new instance made from T; if W shared T's storage, E
  // would read 99 instead of 7.
  ASSERT_EQ(r.enter(std::string(utypes) +
                    "100 NEW D AS Derived\n110 DIM X(1:3) AS Base\n120 CALL Putid(D,7)\n130 CALL Putid(X(2),9)\n"
                    "140 CALL Fill(X(*))\n150 K=FNGetid(D)+FNGetid(X(2))\n160 A=D.Id\n170 B=X(2).Id\n180 C=X(3).Id\n"
                    "190 CALL Copy(X(1),D)\n200 E=X(1).Id\n210 F=X(2).Id\n220 END\n"
                    "300 SUB Putid(STRUCT P,N)\n310 P.Id=N\n320 SUBEND\n"
                    "400 SUB Fill(Q(*) AS Base)\n410 Q(3).Id=Q(2).Id+24\n420 SUBEND\n"
                    "500 DEF FNGetid(P AS Base)\n510 RETURN P.Id\n520 FNEND\n"
                    "600 SUB Copy(STRUCT T,U AS Derived)\n610 STRUCT T=STRUCT U\n620 NEW W=T\n630 W.Id=99\n"
                    "640 SUBEND\n"),
            "");
  r.run();
  // Stops the test here on an error, since the values below mean nothing if the program ended
  // early.
  ASSERT_EQ(r.error(), 0) << r.message();
  EXPECT_EQ(r.num("A"), 7);
  EXPECT_EQ(r.num("B"), 9);
  EXPECT_EQ(r.num("C"), 33);
  EXPECT_EQ(r.num("K"), 16);
  EXPECT_EQ(r.num("E"), 7);  // the base part of D, copied into the element
  EXPECT_EQ(r.num("F"), 9);  // a copy made in the SUB is its own
}

// Every row passes an actual that its formal cannot take. A Base is refused where Derived is
// wanted, the reverse of passing D to a Base formal, which works. NoInstance passes C, which the
// program never creates. A mismatch gives error 8, but a formal naming an undefined type gives 900
// instead. No row has a variable to check.
const Case utype_argument_errors[] = {
    {"BaseToDerivedFormal", "100 NEW B AS Base\n110 CALL S(B)\n120 END\n200 SUB S(P AS Derived)\n210 SUBEND\n", 8,
     nullptr, 0},
    {"NumberToStructFormal", "100 A=1\n110 CALL S(A)\n120 END\n200 SUB S(STRUCT P)\n210 SUBEND\n", 8, nullptr, 0},
    {"ArrayToInstanceFormal", "100 DIM X(2) AS Base\n110 CALL S(X(*))\n120 END\n200 SUB S(STRUCT P)\n210 SUBEND\n",
     8, nullptr, 0},
    {"InstanceToArrayFormal", "100 NEW B AS Base\n110 CALL S(B)\n120 END\n200 SUB S(STRUCT P(*))\n210 SUBEND\n", 8,
     nullptr, 0},
    {"InstanceToNumericFormal", "100 NEW B AS Base\n110 CALL S(B)\n120 END\n200 SUB S(X)\n210 SUBEND\n", 8, nullptr,
     0},
    {"NoInstance", "100 DIM X(2) AS Base\n105 NEW B AS Base\n110 CALL S(C)\n120 END\n200 SUB S(STRUCT P)\n210 SUBEND\n",
     8, nullptr, 0},
    {"UndefinedFormalType", "100 NEW B AS Base\n110 CALL S(B)\n120 END\n200 SUB S(P AS Other)\n210 SUBEND\n", 900,
     nullptr, 0},
};

// Kept apart from CallTest because its body puts the type declarations before each program. All
// its rows end in an error, so there is no check for a leftover environment.
class UtypeArgumentErrors : public ::testing::TestWithParam<Case> {};

TEST_P(UtypeArgumentErrors, Raise) {
  BasicProgram r;
  check_run_case(r, GetParam(), utypes);
}

INSTANTIATE_TEST_SUITE_P(Calls, UtypeArgumentErrors, ::testing::ValuesIn(utype_argument_errors), run_case_name);

// File-number formals: "#n" of the SUB takes the caller's open-file slot of
// the actual "#" operand for the SUB's level only.
int slots_seen[2];
// Derives the slot from the file number, so a slot seen later tells which actual it came from: #3
// gives 13 and #7 gives 17. No file has to be open.
int stub_file_slot(int n, int *slot) {
  *slot = 10 + n;
  return 0;
}
// Has to run while the SUB is paused, because the map it reads belongs to the current level. The
// map is indexed by file number less one, so entries 0 and 4 are the formals #1 and #5. The slots
// go into globals for the test to compare after the run.
int look_at_file_map() {
  slots_seen[0] = level_fno_map()[0].slot;
  slots_seen[1] = level_fno_map()[4].slot;
  return 0;
}

TEST(Calls, FileNumberFormals) {
  BasicProgram r;
  // An ordinary argument sits between the two file numbers, so the call has to match both sorts by
  // position. The formals' numbers differ from the actuals', which shows that slots are carried
  // over and not numbers.
  ASSERT_EQ(r.enter("10 CALL S(#3,2,#7)\n20 END\n100 SUB S(#1,X,#5)\n110 Y=X\n120 SUBEND\n"), "");
  zd_hooks.file_slot = stub_file_slot;
  zd_hooks.pause = look_at_file_map;
  zd.pause_line = 110;
  r.run();
  EXPECT_EQ(r.error(), 0) << r.message();
  EXPECT_EQ(slots_seen[0], 13);
  EXPECT_EQ(slots_seen[1], 17);
  EXPECT_EQ(level_fno_map()[0].slot, -1);  // the main level's map is restored
}

TEST(Calls, FileNumberFormalNeedsAFileNumber) {
  BasicProgram r;
  // The actual is a plain 3 with no "#". It is a number and not a file operand, so it fails as a
  // type mismatch like any other.
  ASSERT_EQ(r.enter("10 CALL S(3)\n20 END\n100 SUB S(#1)\n110 SUBEND\n"), "");
  r.run();
  EXPECT_EQ(r.error(), 8) << r.message();
}

TEST(Calls, StringArrayElementByReference) {
  BasicProgram r;
  ASSERT_EQ(r.enter("10 DIM A$(3)[8]\n20 CALL S(A$(2))\n30 B$=A$(2)\n40 END\n"
                    "100 SUB S(X$)\n110 X$=\"SET\"\n120 SUBEND\n"),
            "");
  r.run();
  EXPECT_EQ(r.error(), 0) << r.message();
  EXPECT_EQ(r.str("B$"), "SET");
}

TEST(Calls, StringFn) {
  BasicProgram r;
  // L$ is local to the FN, so its text must outlive the FN's level to be joined with "!" in the
  // caller. "AB" is doubled to "ABAB" before the join.
  ASSERT_EQ(r.enter("10 A$=FNG$(\"AB\")&\"!\"\n20 END\n100 DEF FNG$(X$)\n110 L$=X$&X$\n120 RETURN L$\n"
                    "130 FNEND\n"),
            "");
  r.run();
  EXPECT_EQ(r.error(), 0) << r.message();
  EXPECT_EQ(r.str("A$"), "ABAB!");
}

TEST(Calls, ErrorInSubNamesTheSegment) {
  BasicProgram r;
  ASSERT_EQ(r.enter("10 CALL Work(1)\n20 END\n100 SUB Work(X)\n110 GOTO 999\n120 SUBEND\n"), "");
  r.run();
  EXPECT_EQ(r.error(), 3);
  // The segment's name follows the line number, since a line number alone would not tell which
  // program unit it belongs to.
  EXPECT_EQ(r.message(), "ERROR 3 IN LINE 110 (Work)");
}

TEST(Calls, TooManyParametersForTheSaveArea) {
  // 100 arguments exceed the save list (99 entries): error 9, no overrun.
  // The line compiler allows fewer symbols per line, so the lines are
  // assembled.
  BasicProgram r;
  // Drops the segment that came with the fresh interpreter, so that the assembled main program and
  // FN make up the whole program.
  free_segments();
  ProgAsm main;
  uint16_t fn = main.named("Big", INFO_LNFUN), y = main.var("Y"), one = main.num("1");
  // Spells out Y=Big(...): the function symbol, the argument count, then the operands. The call's
  // result is taken from tmp(0) and assigned to Y. The count word must equal the number of
  // operands pushed below.
  Words call{TK_IMPLIED_LET, SK_FN, fn, 100};
  // The same constant is used for every argument, so the count is the only unusual thing about the
  // call.
  for (int i = 0; i < 100; ++i) call.push_back(one);
  call.insert(call.end(), {SK_NASSIGN, y, tmp(0), SK_EOL});
  main.line(10, call);
  main.line(20, TK_END);
  ProgAsm sub;
  uint16_t sfn = sub.named("Big", INFO_LNFUN);
  // The header also declares 100 parameters. Actuals and formals therefore agree in number, and
  // error 9 has to come from the save list's limit, not from a count mismatch.
  Words hdr{TK_DEF_FN, sfn, 100};
  for (int i = 0; i < 100; ++i) {
    // Each parameter gets a name of its own, P0 to P99, so that none is a redeclaration. The
    // longest takes four bytes with its terminator and fits the buffer.
    char name[8];
    std::snprintf(name, sizeof name, "P%d", i);
    hdr.push_back(sub.var(name));
  }
  sub.line(100, hdr);
  sub.line(110, TK_FNEND);
  r.run();
  EXPECT_EQ(r.error(), 9);
}

TEST(Calls, ComCarriedAcrossProgramChange) {
  BasicProgram r;
  ASSERT_EQ(r.enter("10 COM A,B$,INTEGER K\n20 A=1.5\n30 B$=\"KEPT\"\n40 K=9\n50 END\n"), "");
  r.run();
  ASSERT_EQ(r.error(), 0) << r.message();
  // The clear of a LOAD keeps the COM area; the next program declares the
  // same COM variables in the same order.
  sys_call(TC_SCRATCHP_LOAD);
  // Gives the next program an empty segment for its lines to be appended to.
  zd__new_segment();
  ASSERT_EQ(r.enter("10 COM X,Y$,INTEGER M\n20 END\n"), "");
  // An ordinary run() would clear first and lose the values kept from the first program.
  r.run_after_load();
  EXPECT_EQ(r.error(), 0) << r.message();
  // Values are matched by position and not by name: X takes over A, Y$ takes over B$ and M takes
  // over K.
  EXPECT_EQ(r.num("X"), 1.5);
  EXPECT_EQ(r.str("Y$"), "KEPT");
  EXPECT_EQ(r.num("M"), 9);
}

TEST(Calls, ComTypeChangeDiscardsOldValues) {
  BasicProgram r;
  ASSERT_EQ(r.enter("10 COM A,B\n20 A=1\n30 B=2\n40 END\n"), "");
  r.run();
  ASSERT_EQ(r.error(), 0);
  sys_call(TC_SCRATCHP_LOAD);
  zd__new_segment();
  // The first COM item changes from REAL to INTEGER. B keeps its name, type and position, yet it
  // also reads 0 below, so a mismatch drops the values after it as well.
  ASSERT_EQ(r.enter("10 COM INTEGER X\n20 COM B\n30 END\n"), "");
  r.run_after_load();
  EXPECT_EQ(r.error(), 0) << r.message();
  EXPECT_EQ(r.num("X"), 0);
  EXPECT_EQ(r.num("B"), 0);
}

TEST(Calls, EnvironmentsAreReleasedAfterAnError) {
  BasicProgram r;
  // A calls B, and B fails on a GOTO to a line that does not exist. Two levels are therefore
  // active when the error stops the run.
  ASSERT_EQ(r.enter("10 CALL A\n20 END\n100 SUB A\n110 CALL B\n120 SUBEND\n200 SUB B\n210 GOTO 999\n220 SUBEND\n"), "");
  r.run();
  EXPECT_EQ(r.error(), 3);
  EXPECT_EQ(env_depth(), 2);  // TC_ERROR releases nothing; RUN does
  // Releases level 1 and those above it, which covers both A and B and leaves just the main
  // program.
  release_levels(1);
  EXPECT_EQ(env_depth(), 0);
}

}  // namespace
