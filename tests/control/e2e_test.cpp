// End to end: control flow, SUB and FN calls, COM and user types in BASIC
// programs typed into the built zandcore and run; standard output compared
// exactly (printers end their lines with CR LF, error reports with LF; the
// checks compare plain lines).
#include <gtest/gtest.h>

#include <string>

#include "tests/support/zandrun.h"

namespace {

// Types the lines at the prompt, output to standard output, and leaves
// with QQUIT.  Every program end returns the printers to the screen: lines
// typed after one start with kStdout again to go on capturing.
RunResult type(const ZandInstall &inst, const std::string &lines) { return inst.type(lines); }

struct Case {
  const char *name;
  const char *program;  // typed, then RUN
  const char *output;
};

class Program : public testing::TestWithParam<Case> {};

TEST_P(Program, PrintsExactly) {
  ZandInstall inst;
  RunResult r = type(inst, std::string(GetParam().program) + "RUN\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, GetParam().output) << GetParam().program;
}

std::string case_name(const testing::TestParamInfo<Case> &i) { return i.param.name; }

// ---- loops and blocks -------------------------------------------------------------

const Case loops[] = {
    {"ForEveryNumericType",
     "10 INTEGER I\n20 DINTEGER D\n30 SHORT S\n40 FOR I=1 TO 3\n50 PRINT I;\n60 NEXT I\n"
     "70 FOR D=3 TO 1 STEP -1\n80 PRINT D;\n90 NEXT D\n100 FOR S=0.5 TO 1.5 STEP 0.5\n110 PRINT S;\n120 NEXT S\n"
     "130 FOR X=1 TO 0 STEP -0.25\n140 PRINT X;\n150 NEXT X\n160 PRINT\n170 PRINT I;D;S;X\n180 END\n",
     " 1  2  3  3  2  1  .5  1  1.5  1  .75  .5  .25  0 \n 4  0  2 -.25 \n"},
    // A loop that must not run continues after its NEXT with the start value.
    {"ForZeroTrip",
     "10 FOR I=1 TO 0\n20 PRINT \"NO\"\n30 NEXT I\n40 FOR J=1 TO 5 STEP -1\n50 PRINT \"NO\"\n60 NEXT J\n"
     "70 PRINT \"AFTER\";I;J\n80 END\n",
     "AFTER 1  1 \n"},
    {"ForStepZeroRunsOnce", "10 FOR I=1 TO 3 STEP 0\n20 PRINT \"BODY\";I\n30 NEXT I\n40 PRINT \"END\";I\n50 END\n",
     "BODY 1 \nEND 1 \n"},
    // Limit and step are taken once, before the start value is assigned.
    {"ForLimitAndStepTakenOnce",
     "10 L=3\n20 S=1\n30 I=2\n40 FOR I=1 TO L+I STEP S\n50 L=100\n60 S=50\n70 PRINT I;\n80 NEXT I\n90 PRINT\n"
     "100 END\n",
     " 1  2  3  4  5 \n"},
    // INTEGER loops add in 64 bits: the loop up to the largest INTEGER ends.
    {"IntegerForToTheLargestValue",
     "10 INTEGER I,N\n20 FOR I=2147483645 TO 2147483647\n30 N=N+1\n40 NEXT I\n50 PRINT N;I\n60 END\n",
     " 3  2147483647 \n"},
    // REAL steps add exactly in decimal; an INTEGER loop rounds its step.
    {"DecimalAndIntegerSteps",
     "10 FOR X=0 TO 1 STEP 0.1\n20 N=N+1\n30 NEXT X\n40 PRINT N;X\n50 INTEGER I\n60 FOR I=1 TO 10 STEP 2.5\n"
     "70 PRINT I;\n80 NEXT I\n90 PRINT\n100 FOR I=-2147483647 TO -2147483648 STEP -1\n110 K=K+1\n120 NEXT I\n"
     "130 PRINT K;I\n140 END\n",
     " 11  1.1 \n 1  4  7  10 \n 2 -2147483648 \n"},
    // REAL loops of whole numbers: across zero both ways, a variable set to
    // a fraction and back inside the body, a fractional limit, steps too
    // large for the binary count, nested loops.
    {"WholeNumberRealLoops",
     "10 FOR X=-3 TO 3\n20 PRINT X;\n30 NEXT X\n40 PRINT X\n50 FOR X=5 TO -5 STEP -3\n60 PRINT X;\n70 NEXT X\n"
     "80 PRINT X\n90 FOR X=1 TO 10\n100 IF X=3 THEN X=6.5\n110 IF X=8.5 THEN X=9\n120 PRINT X;\n130 NEXT X\n"
     "140 PRINT X\n150 FOR X=1 TO 9.5 STEP 4\n160 PRINT X;\n170 NEXT X\n180 PRINT X\n"
     "190 FOR X=0 TO 1E15 STEP 3E14\n200 PRINT X;\n210 NEXT X\n220 PRINT X\n230 FOR X=2 TO 200000 STEP 99999\n"
     "240 PRINT X;\n250 NEXT X\n260 PRINT X\n270 FOR X=1 TO 3\n280 FOR Y=X TO 1 STEP -1\n290 PRINT X*10+Y;\n"
     "300 NEXT Y\n310 NEXT X\n320 PRINT X;Y\n330 END\n",
     "-3 -2 -1  0  1  2  3  4 \n 5  2 -1 -4 -7 \n 1  2  6.5  7.5  9  10  11 \n 1  5  9  13 \n"
     " 0  3E+14  6E+14  9E+14  1.2E+15 \n 2  100001  200000  299999 \n 11  22  21  33  32  31  4  0 \n"},
    // Past 14 digits the sum rounds: the variable stays at 1E+14.
    {"WholeNumberRealLoopAtFourteenDigits",
     "10 A=1E14\n20 A=A-3\n30 FOR X=A TO A+6\n40 PRINT X-A;\n50 N=N+1\n60 IF N=6 THEN 80\n70 NEXT X\n"
     "80 PRINT X-A\n90 FOR X=-A TO -A-6 STEP -2\n100 PRINT X+A;\n110 M=M+1\n120 IF M=4 THEN 140\n130 NEXT X\n"
     "140 PRINT X+A\n150 END\n",
     " 0  1  2  3  3  3  3 \n 0 -2 -3 -3 -3 \n"},
    // Start, limit and step computed; an INTEGER loop rounds them; nested
    // GOSUBs from a loop, a GOTO, loops whose start is the outer variable,
    // and a RETURN with no GOSUB left.
    {"ComputedLoopsGosubsAndGoto",
     "10 N=4\n20 FOR I=N-2 TO N*2 STEP N/2\n30 PRINT I;\n40 NEXT I\n50 PRINT I\n60 INTEGER J\n"
     "70 FOR J=N/8 TO N+0.6 STEP N-2.5\n80 PRINT J;\n90 NEXT J\n100 PRINT J\n110 FOR K=N TO 1 STEP -N/4\n"
     "120 GOSUB 500\n130 NEXT K\n140 PRINT D\n150 GOTO 170\n160 PRINT \"NO\"\n170 FOR L=1 TO N\n"
     "180 FOR L2=L TO N STEP 2\n190 C=C+1\n200 NEXT L2\n210 NEXT L\n220 PRINT C;L;L2\n230 RETURN\n500 D=D+1\n"
     "510 IF D<3 THEN GOSUB 500\n520 PRINT \"D\";D;\n530 RETURN\n",
     " 2  4  6  8  10 \n 1  3  5  7 \nD 3 D 3 D 3 D 4 D 5 D 6  6 \n 6  5  6 \nERROR 4 IN LINE 230\n"},
    {"GosubsAThousandDeep",
     "10 GOSUB 100\n20 PRINT \"BACK\";D;M\n30 END\n100 D=D+1\n110 IF D>M THEN M=D\n120 IF D<1000 THEN GOSUB 100\n"
     "130 D=D-1\n140 RETURN\n",
     "BACK 0  1000 \n"},
    {"ControlVariableChangedInTheBody",
     "10 FOR I=1 TO 5\n20 I=I+1\n30 PRINT I;\n40 NEXT I\n50 PRINT\n60 END\n", " 2  4  6 \n"},
    // A NEXT of the outer loop frees the inner loop left by GOTO.
    {"NextFreesALoopLeftByGoto",
     "10 FOR I=1 TO 3\n20 FOR J=1 TO 3\n30 IF J=2 THEN 50\n40 NEXT J\n50 NEXT I\n60 PRINT I;J\n70 END\n",
     " 4  2 \n"},
    {"WhileRepeatAndLoop",
     "10 WHILE W<3\n20 W=W+1\n30 PRINT \"W\";W;\n40 END WHILE\n50 WHILE 0\n60 PRINT \"NO\"\n70 END WHILE\n"
     "80 REPEAT\n90 R=R+1\n100 PRINT \"R\";R;\n110 UNTIL 1\n120 LOOP\n130 L=L+1\n140 EXIT IF L=3\n"
     "150 PRINT \"L\";L;\n160 END LOOP\n170 PRINT\n180 END\n",
     "W 1 W 2 W 3 R 1 L 1 L 2 \n"},
    {"NestedBlocks",
     "10 WHILE I<2\n20 I=I+1\n30 J=0\n40 LOOP\n50 J=J+1\n60 IF J=2 THEN\n70 PRINT \"I\";I;\"J\";J\n80 ELSE\n"
     "90 REPEAT\n100 K=K+1\n110 UNTIL K MOD 3=0\n120 END IF\n130 EXIT IF J=2\n140 END LOOP\n150 END WHILE\n"
     "160 PRINT \"K\";K\n170 END\n",
     "I 1 J 2 \nI 2 J 2 \nK 6 \n"},
    {"SelectCase",
     "10 FOR V=-1 TO 7 STEP 2\n20 SELECT V\n30 CASE < 0\n40 PRINT \"NEG\";\n50 CASE 1,3\n60 PRINT \"ODD\";\n"
     "70 CASE 4 TO 5\n80 PRINT \"MID\";\n90 CASE ELSE\n100 PRINT \"ELSE\";\n110 END SELECT\n120 NEXT V\n"
     "130 SELECT \"PEAR\"\n140 CASE \"APPLE\"\n150 PRINT \"A\"\n160 CASE \"M\" TO \"Q\"\n170 PRINT \" M-Q\"\n"
     "180 END SELECT\n190 SELECT 2.6\n200 CASE 3\n210 PRINT \"ROUNDED\"\n220 END SELECT\n230 END\n",
     "NEGODDODDMIDELSE M-Q\nROUNDED\n"},
    {"GosubAndOnGotoGosub",
     "10 FOR K=1 TO 3\n20 ON K GOSUB 100,200,300\n30 NEXT K\n35 PRINT\n40 ON 2.5 GOTO 50,60,70\n50 PRINT \"ONE\"\n"
     "60 PRINT \"TWO\"\n70 PRINT \"THREE\"\n80 END\n100 PRINT \"A\";\n110 RETURN\n200 PRINT \"B\";\n"
     "210 GOSUB 300\n220 RETURN\n300 PRINT \"C\";\n310 RETURN\n",
     "ABCC\nTHREE\n"},
    {"OnCallAndOnGosubToLabels",
     "10 FOR K=1 TO 2\n20 ON K CALL A,B\n30 ON K GOSUB One,Two\n40 NEXT K\n50 END\n60 One: PRINT \"ONE\"\n"
     "70 RETURN\n80 Two: PRINT \"TWO\"\n90 RETURN\n100 SUB A\n110 PRINT \"SUB A\"\n120 SUBEND\n200 SUB B\n"
     "210 PRINT \"SUB B\"\n220 SUBEND\n",
     "SUB A\nONE\nSUB B\nTWO\n"},
    // RETURN frees the loops opened inside the subroutine.
    {"ReturnFromInsideALoop",
     "10 FOR I=1 TO 2\n20 GOSUB 100\n30 NEXT I\n40 PRINT \"G\";G\n50 END\n100 FOR K=1 TO 3\n110 G=G+1\n"
     "120 IF K=2 THEN RETURN\n130 NEXT K\n140 RETURN\n",
     "G 4 \n"},
};

INSTANTIATE_TEST_SUITE_P(Loops, Program, testing::ValuesIn(loops), case_name);

// ---- the errors of blocks and branches, as the run reports them --------------------

const Case block_errors[] = {
    {"ZeroTripWithoutNext", "10 PRINT \"A\"\n20 FOR I=1 TO 0\n30 PRINT \"NO\"\n40 END\n", "A\nERROR 6 IN LINE 20\n"},
    {"NextWithoutFor", "10 FOR I=1 TO 2\n20 NEXT J\n30 END\n", "ERROR 6 IN LINE 20\n"},
    {"WhileWithoutEndWhile", "10 WHILE 1\n20 PRINT \"NO\"\n30 END\n", "ERROR 152 IN LINE 10\n"},
    {"RepeatWithoutUntil", "10 REPEAT\n20 END\n", "ERROR 152 IN LINE 10\n"},
    {"LoopWithoutEndLoop", "10 LOOP\n20 END\n", "ERROR 152 IN LINE 10\n"},
    {"BlockIfWithoutEndIf", "10 IF 0 THEN\n20 PRINT \"NO\"\n30 END\n", "ERROR 152 IN LINE 10\n"},
    {"SelectWithoutEndSelect", "10 SELECT 1\n20 PRINT 1\n30 END\n", "ERROR 152 IN LINE 10\n"},
    {"ExitIfWithoutEndLoop", "10 EXIT IF 1\n20 END\n", "ERROR 152 IN LINE 10\n"},
    {"EndWhileWithoutWhile", "10 PRINT \"A\"\n20 END WHILE\n30 END\n", "A\nERROR 153 IN LINE 20\n"},
    {"UntilWithoutRepeat", "10 UNTIL 1\n20 END\n", "ERROR 153 IN LINE 10\n"},
    {"EndLoopWithoutLoop", "10 END LOOP\n20 END\n", "ERROR 153 IN LINE 10\n"},
    {"ExitIfOutsideItsLoop", "10 EXIT IF 1\n20 END LOOP\n30 END\n", "ERROR 153 IN LINE 10\n"},
    {"StringSelectAgainstNumberCase", "10 A$=\"X\"\n20 SELECT A$\n30 CASE 1\n40 END SELECT\n50 END\n",
     "ERROR 150 IN LINE 20\n"},
    {"NumberSelectAgainstStringCase", "10 SELECT 1\n20 CASE \"A\"\n30 END SELECT\n40 END\n",
     "ERROR 150 IN LINE 10\n"},
    {"OnGotoBelowRange", "10 ON 0 GOTO 20\n20 END\n", "ERROR 19 IN LINE 10\n"},
    {"OnGosubAboveRange", "10 K=3\n20 ON K GOSUB 100,200\n30 END\n100 RETURN\n200 RETURN\n",
     "ERROR 19 IN LINE 20\n"},
    {"OnCallAboveRange", "10 ON 2 CALL S\n20 END\n100 SUB S\n110 SUBEND\n", "ERROR 19 IN LINE 10\n"},
    {"ReturnWithoutGosub", "10 RETURN\n20 END\n", "ERROR 4 IN LINE 10\n"},
    {"GotoMissingLine", "10 GOTO 99\n20 END\n", "ERROR 3 IN LINE 10\n"},
    // Inside a SUB the report names the segment.
    {"BlockErrorInsideASub", "10 CALL S\n20 END\n100 SUB S\n110 WHILE 1\n120 SUBEND\n",
     "ERROR 152 IN LINE 110 (SUB S)\n"},
    {"BlockErrorInsideAnFn", "10 X=FNF(1)\n20 END\n100 DEF FNF(X)\n110 NEXT X\n120 FNEND\n",
     "ERROR 6 IN LINE 110 (FN  F)\n"},
    {"SubendWithoutCall", "10 SUBEND\n20 END\n", "ERROR 6 IN LINE 10\n"},
    {"SubexitInsideAnFn", "10 X=FNF(1)\n20 END\n100 DEF FNF(X)\n110 SUBEXIT\n120 FNEND\n",
     "ERROR 6 IN LINE 110 (FN  F)\n"},
    {"ProgramWithoutEnd", "10 PRINT \"A\"\n", "A\nERROR 5 IN LINE 10\n"},
    // A GOSUB that never returns fills the block stack: error 2, and the
    // next run starts with an empty stack again.
    {"EndlessGosub", "10 GOSUB 10\n", "ERROR 2 IN LINE 10\n"},
    {"EndlessWhileReentry", "10 WHILE 1\n20 GOTO 10\n30 END WHILE\n", "ERROR 2 IN LINE 10\n"},
};

INSTANTIATE_TEST_SUITE_P(BlockErrors, Program, testing::ValuesIn(block_errors), case_name);

// ---- SUB and FN calls -------------------------------------------------------------------

const Case calls[] = {
    // A variable or an element is passed by reference; an expression and a
    // constant by value.
    {"ByReferenceAndByValue",
     "10 DIM A(3)\n20 X=1\n30 A(2)=7\n40 CALL Bump(X,X+0,5)\n50 CALL Bump(A(2),A(2)+0,1)\n60 PRINT X;A(2)\n"
     "70 END\n100 SUB Bump(P,Q,N)\n110 P=P+N\n120 Q=Q+N\n130 N=0\n140 SUBEND\n",
     " 6  8 \n"},
    // Formal types: values are converted (INTEGER rounds); NUMERIC takes
    // the actual's type; a reference needs the same type.
    {"FormalTypes",
     "10 INTEGER K\n20 K=4\n30 CALL Conv(2.5,R,K)\n40 PRINT R;K\n50 CALL Ref(K)\n60 END\n"
     "100 SUB Conv(INTEGER N, REAL Q, NUMERIC Z)\n110 Q=N/2\n120 Z=Z*3\n130 SUBEND\n200 SUB Ref(X)\n210 SUBEND\n",
     " 1.5  12 \nERROR 8 IN LINE 50\n"},
    {"WholeArrays",
     "10 DIM A(3)\n20 CALL Fill(A(*))\n30 PRINT A(0);A(1);A(2);A(3)\n40 CALL Fill(A)\n50 END\n"
     "100 SUB Fill(B(*))\n110 FOR I=0 TO 3\n120 B(I)=I*I\n130 NEXT I\n140 SUBEND\n",
     " 0  1  4  9 \nERROR 8 IN LINE 40\n"},
    // The whole string variable is a reference; a substring is a copy; an
    // element of a string array is a reference.
    {"StringParameters",
     "10 DIM S$[10],T$[10],U$(2)[6]\n20 S$=\"HELLO\"\n30 T$=\"WORLD\"\n40 CALL Str(S$,T$[2,3],U$(1))\n"
     "50 PRINT S$;\" \";T$;\" \";U$(1)\n60 END\n100 SUB Str(A$,B$,C$)\n110 A$=\"BYE\"\n120 B$=\"ZZ\"\n"
     "130 C$=\"SET\"\n140 SUBEND\n",
     "BYE WORLD SET\n"},
    {"SubexitLeavesEarly",
     "10 CALL Early(E)\n20 PRINT \"E\";E\n30 END\n100 SUB Early(R)\n110 R=1\n120 SUBEXIT\n130 R=2\n140 SUBEND\n",
     "E 1 \n"},
    // Each level has its own locals; the outer levels' values are intact
    // after the inner calls return.
    {"RecursionKeepsLocalsPerLevel",
     "10 CALL Down(3)\n20 END\n100 SUB Down(N)\n110 DIM A(5)\n120 L=N*10\n130 A(N)=N\n"
     "140 IF N>1 THEN CALL Down(N-1)\n150 PRINT \"N\";N;\"L\";L;\"A\";A(N);A(N-1)\n160 SUBEND\n",
     "N 1 L 10 A 1  0 \nN 2 L 20 A 2  0 \nN 3 L 30 A 3  0 \n"},
    // The caller's loops and GOSUBs are its own: a SUB's NEXT and RETURN do
    // not see them.
    {"CallerBlocksAreHidden",
     "10 FOR I=1 TO 2\n20 CALL S(N)\n30 NEXT I\n40 PRINT I;N\n50 GOSUB 70\n60 END\n70 CALL R\n80 RETURN\n"
     "100 SUB S(X)\n110 FOR I=1 TO 3\n120 X=X+1\n130 NEXT I\n140 SUBEND\n200 SUB R\n210 RETURN\n220 SUBEND\n",
     " 3  6 \nERROR 4 IN LINE 210 (SUB R)\n"},
    // A SUB or FN has its own DATA position and starts in RAD; the caller's
    // come back at the return.
    {"DataAndAngleModePerLevel",
     "10 DATA 1,2\n20 READ A\n30 DEG\n40 CALL T\n50 READ B\n60 PRINT \"MAIN\";A;B;SIN(30);FNG(1)\n70 END\n"
     "100 SUB T\n110 DATA 7,8\n120 READ X,Y\n130 PRINT \"SUB\";X;Y;SIN(30)\n140 GRAD\n150 SUBEND\n"
     "200 DEF FNG(X)\n210 RETURN COS(0)+ACS(-1)\n220 FNEND\n",
     "SUB 7  8 -.98803162409286 \nMAIN 1  2  .5  4.1415926535898 \n"},
    {"ArgumentErrors",
     "10 ON ERROR GOSUB 90\n20 CALL S(1,2)\n30 CALL S\n40 CALL Nowhere\n50 CALL S(\"A\")\n60 X=FNF(1,2)\n"
     "70 END\n90 PRINT ERRM$\n95 RETURN\n100 SUB S(X)\n110 SUBEND\n200 DEF FNF(X)\n210 RETURN X\n220 FNEND\n",
     "ERROR 9 IN LINE 20\nERROR 9 IN LINE 30\nERROR 7 IN LINE 40\nERROR 8 IN LINE 50\nERROR 9 IN LINE 60\n"},
    // Multi-line FNs inside expressions: the operands around the reference
    // survive the FN's own lines, loops and RETURN.
    {"MultiLineFnInExpressions",
     "10 PRINT (1+2)*FNSq(3)+FNSq(4)*2+(5+6)\n20 PRINT FNFact(6);FNCat$(\"AB\")&\"!\";FNLoop(4)\n30 END\n"
     "100 DEF FNSq(X)\n110 Z=(7+8)*(9+1)\n120 RETURN X*X\n130 FNEND\n200 DEF FNFact(N)\n"
     "210 IF N<2 THEN RETURN 1\n220 RETURN N*FNFact(N-1)\n230 FNEND\n300 DEF FNCat$(A$)\n310 B$=A$&\"-\"&A$\n"
     "320 RETURN B$\n330 FNEND\n400 DEF FNLoop(N)\n410 FOR Q=1 TO N\n420 WHILE W<Q\n430 W=W+1\n440 T=T+W\n"
     "450 IF T>5 THEN RETURN T*100\n460 END WHILE\n470 NEXT Q\n480 RETURN T\n490 FNEND\n",
     " 70 \n 720 AB-AB! 600 \n"},
    {"FnReturnsShortAndDinteger",
     "10 PRINT FNS(1)+FND(1)\n20 END\n100 DEF FNS(X)\n110 SHORT Q\n120 Q=2.5\n130 RETURN Q\n140 FNEND\n"
     "200 DEF FND(X)\n210 DINTEGER Q\n220 Q=77\n230 RETURN Q\n240 FNEND\n",
     " 79.5 \n"},
    // RETURN expr outside an FN; a value of the wrong kind fails in the
    // FN's line.
    {"ReturnOutsideAnFn", "10 RETURN 5\n20 END\n", "ERROR 4 IN LINE 10\n"},
    {"FnReturnsAString", "10 X=FNF(1)\n20 END\n100 DEF FNF(X)\n110 RETURN \"A\"\n120 FNEND\n",
     "ERROR 11 IN LINE 110 (FN  F)\n"},
    {"StringFnReturnsANumber", "10 X$=FNG$(1)\n20 END\n100 DEF FNG$(X)\n110 RETURN 1\n120 FNEND\n",
     "ERROR 10 IN LINE 110 (FN$ G)\n"},
    // Single-line DEF FN: parameters by value, the caller's variable of the
    // same name kept; a recursive use is error 48.
    {"SingleLineDefFn",
     "10 DEF FNAdd(A,B)=A+B\n20 DEF FNTwice(X)=FNAdd(X,X)\n30 X=3\n40 PRINT FNTwice(5)+X;X\n"
     "50 DEF FNR(X)=FNR(X-1)\n60 PRINT FNR(3)\n70 END\n",
     " 13  3 \nERROR 48 IN LINE 60\n"},
    // A recursion that never ends is memory overflow, also through a
    // single-line DEF FN inside the FN.
    {"EndlessSubRecursion", "10 CALL S\n20 END\n100 SUB S\n110 CALL S\n120 SUBEND\n",
     "ERROR 2 IN LINE 110 (SUB S)\n"},
    {"EndlessFnRecursion", "10 X=FNA(1)\n20 END\n100 DEF FNA(X)\n110 RETURN FNA(X)\n120 FNEND\n",
     "ERROR 2 IN LINE 110 (FN  A)\n"},
    {"EndlessRecursionThroughDefFn",
     "10 X=FNB(1)\n20 END\n100 DEF FNB(X)\n110 DEF FNC(Y)=FNB(Y)\n120 RETURN FNC(X)\n130 FNEND\n",
     "ERROR 2 IN LINE 120 (FN  B)\n"},
};

INSTANTIATE_TEST_SUITE_P(Calls, Program, testing::ValuesIn(calls), case_name);

// ---- COM ------------------------------------------------------------------------------

const Case com[] = {
    {"SubSharesTheMainCom",
     "10 COM A,B$,INTEGER K\n20 A=1.5\n30 B$=\"KEPT\"\n40 K=9\n50 CALL S\n60 PRINT A;B$;K\n70 END\n"
     "100 SUB S\n110 COM X,Y$,INTEGER Z\n120 X=X*2\n130 Y$=Y$&\"!\"\n140 Z=Z+1\n150 SUBEND\n",
     " 3 KEPT! 10 \n"},
    {"SubComOfAnotherType", "10 COM A\n20 CALL S\n30 END\n100 SUB S\n110 COM X$\n120 SUBEND\n",
     "ERROR 47 IN LINE 110 (SUB S)\n"},
    {"SubComBeyondTheMainCom", "10 COM A\n20 CALL S\n30 END\n100 SUB S\n110 COM X,Y\n120 SUBEND\n",
     "ERROR 47 IN LINE 110 (SUB S)\n"},
    {"SubComWithoutMainCom", "10 CALL S\n20 END\n100 SUB S\n110 COM X\n120 SUBEND\n",
     "ERROR 47 IN LINE 110 (SUB S)\n"},
};

INSTANTIATE_TEST_SUITE_P(Com, Program, testing::ValuesIn(com), case_name);

// COM values survive a LOAD of a stored program (run from its start by the
// running program, or from a line); the first COM variable that differs
// gives the old area up, for it and all later ones; a longer COM list
// keeps the old values and adds new ones, a shorter one keeps its part.
TEST(ComEndToEnd, CarriedAcrossLoad) {
  ZandInstall inst;
  inst.program_volume();
  RunResult r = type(inst,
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
  r = type(inst, first + "70 LOAD \"SAME\"\n80 PRINT \"NOT HERE\"\nRUN\n" + again + "70 LOAD \"SAME\",40\nRUN\n" +
                     again + "70 LOAD \"OTHER\"\nRUN\n" + again + "70 LOAD \"MORE\"\nRUN\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "FIRST\nSAME 1.5 KEPT 9 -4 \n"
            "FIRST\nFROM 40 1.5 KEPT\n"
            "FIRST\nOTHER 0 |\n"
            "FIRST\nMORE 1.5  0 \nFEWER 1.5 \n");
}

// A program end inside a multi-line FN called from a single-line one
// leaves both: the single-line FN's formal has the caller's value again
// and the FN may be used at once (it is no longer taken for a recursion).
TEST(FnEndToEnd, StopInsideANestedFnLeavesTheFormalsAndTheFn) {
  ZandInstall inst;
  RunResult r = type(inst,
                     "10 DEF FNA(X) = X * 10 + FNB(X)\n20 X = 5\n30 PRINT FNA(1)\n40 END\n"
                     "100 DEF FNB(Y)\n110 IF Y = 1 THEN STOP\n120 RETURN Y\n130 FNEND\nRUN\n" +
                         kStdout + "PRINT X\nPRINT FNA(2)\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, " 5 \n 22 \n");
}

// ---- user types -------------------------------------------------------------------------

const char *kShapes =
    "10 TYPE Shape\n20 INTEGER Id\n30 DIM Name$[12]\n40 END TYPE\n50 TYPE Circle EXTENDS Shape\n60 REAL R\n"
    "70 END TYPE\n";

const Case types[] = {
    {"MembersIsAAndTypeof",
     "80 NEW C AS Circle\n90 NEW S AS Shape\n100 C.Id=7\n110 C.Name$=\"ring\"\n120 C.R=1.5\n"
     "130 PRINT TYPEOF$(C);\" \";TYPEOF$(S)\n140 PRINT C IS A Shape;C IS A Circle;S IS A Circle;S IS A Shape\n"
     "150 PRINT C.Id;C.Name$;C.R;S.Id;S.Name$;\"|\"\n160 END\n",
     "Circle Shape\n 1  1  0  1 \n 7 ring 1.5  0 |\n"},
    // NEW a = b copies; a SUB takes an instance of a derived type by
    // reference.
    {"CopiesAndParameters",
     "80 NEW C AS Circle\n90 C.Id=7\n100 NEW D=C\n110 D.Id=8\n120 CALL Show(C)\n130 PRINT C.Id;D.Id;TYPEOF$(D)\n"
     "140 END\n200 SUB Show(Q AS Shape)\n210 PRINT \"SUB\";Q.Id;TYPEOF$(Q)\n220 Q.Id=Q.Id+100\n230 SUBEND\n",
     "SUB 7 Circle\n 107  8 Circle\n"},
    {"ArraysOfInstances",
     "80 DIM X(1:3) AS Circle\n90 FOR I=1 TO 3\n100 X(I).Id=I*11\n110 X(I).R=I/2\n120 NEXT I\n"
     "130 PRINT X(2).Id;X(3).R;TYPEOF$(X(1));X(1) IS A Shape\n140 END\n",
     " 22  1.5 Circle 1 \n"},
    {"InstanceErrors",
     "80 ON ERROR GOSUB 180\n90 NEW C AS Circle\n100 NEW C AS Circle\n110 PRINT TYPEOF$(S)\n120 NEW D=S\n"
     "130 NEW S AS Shape\n140 NEW S=C\n150 CALL Take(S)\n160 CALL Other(C)\n170 END\n180 PRINT ERRM$\n"
     "190 RETURN\n200 SUB Take(Q AS Circle)\n210 SUBEND\n300 SUB Other(Q AS Square)\n310 SUBEND\n",
     "ERROR 12 IN LINE 100\nERROR 13 IN LINE 110\nERROR 13 IN LINE 120\nERROR 12 IN LINE 140\n"
     "ERROR 8 IN LINE 150\nERROR 900 IN LINE 160\n"},
};

class UserTypes : public testing::TestWithParam<Case> {};

TEST_P(UserTypes, PrintExactly) {
  ZandInstall inst;
  RunResult r = type(inst, std::string(kShapes) + GetParam().program + "RUN\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(Types, UserTypes, testing::ValuesIn(types), case_name);

const Case types_alone[] = {
    // A and Q share a hash chain; a type of a SUB's own level.
    {"MembersOfOneChainAndALocalType",
     "10 TYPE T\n20 REAL A,Q\n30 DIM S$[3],V(2)\n40 END TYPE\n50 NEW X AS T\n60 X.A=1\n70 X.Q=2\n80 X.S$=\"ABC\"\n"
     "90 X.V(2)=9\n100 PRINT X.A;X.Q;X.S$;X.V(2)\n110 CALL Sub(X)\n120 END\n200 SUB Sub(STRUCT P)\n210 TYPE L\n"
     "220 INTEGER Z\n230 END TYPE\n240 NEW Y AS L\n250 Y.Z=P.Q*10\n260 PRINT TYPEOF$(Y);Y.Z;TYPEOF$(P)\n"
     "270 SUBEND\n",
     " 1  2 ABC 9 \nL 20 T\n"},
    {"EmptyType", "10 TYPE T\n20 END TYPE\n30 END\n", "ERROR 903 IN LINE 20\n"},
    {"StatementInAType", "10 TYPE T\n20 PRINT 1\n30 END TYPE\n40 END\n", "ERROR 902 IN LINE 20\n"},
    {"NestedType", "10 TYPE T\n20 TYPE U\n30 INTEGER X\n40 END TYPE\n50 END\n", "ERROR 901 IN LINE 20\n"},
    {"TypeDeclaredTwice", "10 TYPE T\n20 INTEGER X\n30 END TYPE\n40 TYPE T\n50 INTEGER Y\n60 END TYPE\n70 END\n",
     "ERROR 12 IN LINE 40\n"},
};

INSTANTIATE_TEST_SUITE_P(TypesAlone, Program, testing::ValuesIn(types_alone), case_name);

}  // namespace
