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

// Operands read straight from the symbol table and heap stay right after
// what moves or rebinds storage: a line edited while the program is
// stopped, a SUB loaded into the program, COM rebinding by a SUB, heap
// moves from growing strings, and recursion levels (outputs as the general
// variable lookup gives them).
struct OperandCase {
  const char *name;
  const char *typed;  // @P: the printers back to standard output
  const char *out;
};

const OperandCase operand_cases[] = {
    {"EditWhileStoppedThenCont",
     "10 A=1\n20 A=A+1\n30 STOP\n40 PRINT A;B\n50 END\nRUN\n@P25 B=A*10\nCONT\n@PPRINT A;B\nGOTO 25\n@PPRINT A;B\n",
     "ERROR 5\n 2  0 \n 0  0 \n"},
    {"LoadSubThenRun",
     "10 REM lib\n100 SUB Two(X)\n110 Y=X*2\n120 X=Y+1\n130 SUBEND\nSTORE \"LIB\"\nSCRATCH\n10 A=5\n20 CALL Two(A)\n30 PRINT A;Y\n40 END\nRUN\n@PLOAD SUB \"LIB\";1\nRUN\n@P",
     "ERROR 7 IN LINE 20\n 11  0 \n"},
    {"ComRebinding",
     "10 COM A,B$\n20 A=5\n25 B$=\"x\"\n30 CALL S\n35 CALL S\n40 PRINT A;B$;X\n50 END\n100 SUB S\n110 COM X,Y$\n120 X=X+1\n125 Y$=Y$&\"y\"\n130 SUBEND\nRUN\n@PRUN\n",
     " 7 xyy 0 \n 7 xyy 0 \n"},
    {"StringGrowthMovesTheHeap",
     "10 DIM A$[300],B$[300],C$[900]\n20 FOR I=1 TO 250\n30 A$=A$&CHR$(65+I MOD 26)\n40 B$=A$[I]&B$\n45 C$=A$&B$&A$\n50 N=N+LEN(B$)+LEN(C$)\n60 NEXT I\n70 PRINT N;LEN(A$);B$[1,9];C$[1,3]\n75 DIM D(1:9)\n80 REDIM D(1:5)\n90 D(3)=N\n95 PRINT D(3)+I\nRUN\n@P",
     " 125500  250 QPONMLKJIBCD\n 125751 \nERROR 5 IN LINE 95\n"},
    {"RecursionLevels",
     "10 CALL Fact(6,R)\n20 PRINT R;N\n30 END\n100 SUB Fact(N,F)\n110 IF N>1 THEN 130\n120 F=1\n125 SUBEXIT\n130 CALL Fact(N-1,G)\n140 F=N*G\n150 PRINT N;F;G\n160 SUBEND\nRUN\n@P",
     " 2  2  1 \n 3  6  2 \n 4  24  6 \n 5  120  24 \n 6  720  120 \n 720  0 \n"},
};

TEST(ValuesEndToEnd, OperandsAfterEditsRebindingHeapMovesAndRecursion) {
  for (const OperandCase &c : operand_cases) {
    ZandInstall inst;
    std::string typed = c.typed;
    for (size_t at; (at = typed.find("@P")) != std::string::npos;) typed.replace(at, 2, kStdout);
    RunResult r = inst.type(typed);
    EXPECT_EQ(r.out, c.out) << c.name << "\n" << r.err;
  }
}

// Lines run from their decoded form (operations and operands resolved once)
// print exactly what they print from their words: errors raised inside an
// assignment and taken by ON ERROR, FN calls (their formals rebind the
// symbols the loop's lines use, a multi-line FN runs lines of its own),
// INTEGER, SHORT and DINTEGER targets with their rounding and overflow, a
// program paused and continued, a SUB whose formals share the caller's
// names, lines after a SUB called by IF ... THEN, a multi-line FN in an IF
// condition and a GOSUB's RETURN, and string operations, functions and
// IF ... THEN statement; the
// numeric functions of variables and of earlier results into REAL, SHORT
// and INTEGER targets, with their errors and DEFAULT ON's substitutes, and
// into REAL targets at the range's edges (a result that rounds past the
// largest value at 14 digits, overflow, underflow, ties at the 14th digit).
struct DecodedCase {
  const char *name;
  const char *typed;
  const char *out;
};

const DecodedCase decoded_cases[] = {
    {"NumericFunctionsAndTheirErrors",
     "10 INTEGER N\n15 SHORT S\n20 ON ERROR GOTO 200\n"
     "30 DATA 1,2.5,-3,1E-7,123456.789,.5,1E22,-7,1234567890123,3.14159265359,0,-.25\n40 FOR I=1 TO 12\n"
     "50 READ X\n60 A=SIN(X)\n70 B=COS(X)\n80 C=TAN(X)\n90 D=ATN(X)\n100 E=EXP(X/10)\n110 F=X^2\n"
     "115 G=X^3\n120 N=SQR(ABS(X))\n130 S=LOG(ABS(X)+1)\n140 H=LOG(X)\n150 PRINT A;B;C;D\n"
     "160 PRINT E;F;G;N;S;H\n170 NEXT I\n180 DEFAULT ON\n185 H=LOG(0)\n186 G=10^400\n187 PRINT H;G\n"
     "190 END\n200 PRINT \"ERR\";ERRN;ERRL\n210 GOTO 170\nRUN\n",
     " .8414709848079  .54030230586814  1.5574077246549  .78539816339745 \n"
     " 1.1051709180757  1  1  1  .693147  0 \n"
     " .59847214410396 -.80114361554693 -.74702229723866  1.1902899496825 \n"
     " 1.2840254166877  6.25  15.625  2  1.25276  .91629073187416 \nERR 28  140 \n"
     " .0000001  1  .0000001  .0000001 \n"
     " 1.00000001  .00000000000001  1E-21  0  .0000001 -16.118095650958 \nERR 23  100 \n"
     " .4794255386042  .87758256189037  .54630248984379  .46364760900081 \n"
     " 1.051271096376  .25  .125  1  .405465 -.69314718055995 \nERR 23  100 \nERR 28  140 \nERR 23  100 \n"
     "-2.0676153735662E-13 -1  2.0676153735662E-13  1.2626272556789 \n"
     " 1.3691077706249  9.8696044010907  31.006276680306  2  1.42108  1.1447298858495 \nERR 29  140 \n"
     "ERR 28  140 \n-9.9999999999999E+125  9.9999999999999E+125 \n"},
    {"FunctionsStoredIntoRealAtTheEdges",
     "10 DEFAULT ON\n20 A=EXP(1000)\n30 B=EXP(-1000)\n40 C=-2^5000\n50 D=LGT(0)\n60 E=9.999999999999996E62^2\n"
     "70 PRINT A;B;C;D;E\n80 F=EXP(289.7)\n90 G=LOG(2)\n100 H=LGT(3)\n110 I=EXP(1)\n120 J=SQR(2)\n"
     "130 PRINT F;G;H;I;J\n140 DEFAULT OFF\n150 ON ERROR GOTO 200\n160 A=EXP(1000)\n170 E=9.999999999999996E62^2\n"
     "180 PRINT A;E\n190 END\n200 PRINT \"ERR\";ERRN;ERRL\n210 IF ERRL=160 THEN 170\n220 GOTO 180\nRUN\n",
     " 9.9999999999999E+125  0 -9.9999999999999E+125 -9.9999999999999E+125  9.9999999999999E+125 \n"
     " 6.5329811842401E+125  .69314718055995  .47712125471966  2.7182818284591  1.4142135623731 \n"
     "ERR 23  160 \nERR 23  170 \n 9.9999999999999E+125  9.9999999999999E+125 \n"},
    {"ErrorsTakenByOnError",
     "10 ON ERROR GOTO 100\n20 A=1\n30 FOR I=1 TO 5\n40 A=A*1E30\n50 B=1/(3-I)\n60 PRINT I;B;A\n70 NEXT I\n"
     "80 PRINT A\n90 END\n100 PRINT \"ERR\";ERRN;ERRL\n110 GOTO 70\nRUN\n",
     " 1  .5  1E+30 \n 2  1  1E+60 \nERR 31  50 \n 4 -1  1E+120 \nERR 23  40 \n 1E+120 \n"},
    {"LinesAfterCallsFunctionsAndReturns",
     "10 FOR I=1 TO 3\n20 IF I=2 THEN CALL S(I)\n30 IF FNB(I)>3 THEN PRINT \"BIG\";I\n40 GOSUB 90\n50 X=X+I\n"
     "60 NEXT I\n70 PRINT X;Q\n80 END\n90 Q=Q+1\n95 RETURN\n100 DEF FNB(K)\n110 L=K*K\n120 RETURN L\n130 FNEND\n"
     "200 SUB S(Q)\n210 PRINT \"S\";Q\n220 SUBEND\nRUN\n",
     "S 2 \nBIG 2 \nBIG 3 \n 6  3 \n"},
    {"FnCallsRebindTheLoopsSymbols",
     "10 DEF FNA(K)=K*2+1\n20 K=3\n30 FOR I=1 TO 3\n40 K=K+FNA(I)\n45 J=FNB(K)\n50 PRINT K;J;I\n60 NEXT I\n"
     "70 END\n100 DEF FNB(K)\n110 L=K*K\n120 K=L-1\n130 RETURN K\n140 FNEND\nRUN\n",
     " 35  35  1 \n 1599  1599  2 \n 2579235  2579235  3 \n"},
    {"IntegerShortAndDintegerTargets",
     "10 INTEGER N\n15 SHORT S\n16 DINTEGER D\n20 S=1/3\n30 N=2.5\n35 D=N*1000000\n40 R=S*3\n50 PRINT N;S;R;D\n"
     "60 N=N+1.5\n70 IF N<10 THEN 60\n80 PRINT N\n90 IF N>5 THEN PRINT \"BIG\"\n100 IF N<5 THEN PRINT \"SMALL\"\n"
     "110 N=32767*2\n120 PRINT N\n130 N=2147483647\n140 N=N+1\n150 PRINT N\nRUN\n",
     " 3  .333333  .999999  3000000 \n 11 \nBIG\n 65534 \nERROR 20 IN LINE 140\n"},
    {"PausedAndContinued",
     "10 A=0\n20 A=A+1\n30 IF A<3 THEN 20\n40 PAUSE\n50 PRINT A;B\n60 B=B+A\n70 IF A<6 THEN 20\n80 END\nRUN\n"
     "CONT\nCONT\nCONT\nCONT\n",
     " 3  0 \n 4  3 \n 5  7 \n 6  12 \n"},
    {"SubFormalsShareTheCallersNames",
     "10 FOR I=1 TO 3\n20 X=Q+I\n30 Q=X*2\n40 PRINT X;Q;Z\n50 NEXT I\n60 CALL S(X)\n70 PRINT X;Q\n80 END\n"
     "100 SUB S(Q)\n110 X=Q+1\n120 Q=X*3\n125 PRINT \"S\";X;Q\n130 SUBEND\nRUN\n",
     " 1  2  0 \n 4  8  0 \n 11  22  0 \nS 12  36 \n 36  22 \n"},
    {"StringsFunctionsAndThenStatements",
     "10 A$=\"AB\"\n20 B$=A$&\"CD\"\n30 IF B$=\"ABCD\" THEN PRINT \"EQ\";LEN(B$);POS(B$,\"C\")\n40 C$=B$[2,3]\n"
     "50 PRINT C$;A$<B$;-A;2^3;7 MOD 3;INT(-2.5)\n60 X=SIN(0)+LOG(1)+ABS(-3)+SQR(16)\n70 PRINT X\n80 Y=X/0\nRUN\n",
     "EQ 4  3 \nBC 1  0  8  1 -3 \n 7 \nERROR 31 IN LINE 80\n"},
    {"ForNextOfEachType",
     "10 SHORT S\n15 INTEGER J\n20 FOR S=0 TO 1 STEP 0.3\n30 PRINT S;\n40 NEXT S\n50 FOR X=1E13 TO 1E13+2 STEP 0.5\n"
     "55 N=N+1\n56 IF N>8 THEN 70\n60 PRINT X-1E13;\n70 NEXT X\n75 PRINT N\n80 FOR J=3 TO 1 STEP -1\n90 FOR X=1 TO 2\n"
     "100 X=X+0.5\n110 PRINT J;X;\n120 NEXT X\n130 NEXT J\n140 PRINT\n150 NEXT J\nRUN\n",
     " 0  .3  .6  .9  0  1  2  3 \n 3  1.5  2  1.5  1  1.5 \nERROR 6 IN LINE 150\n"},
    {"ArrayElementsDeclaredAutoAndRedimensioned",
     "10 DIM A(5),B$(3)[4]\n20 FOR I=1 TO 5\n30 A(I)=I*I\n35 C(I)=A(I)+1\n40 NEXT I\n50 B$(2)=\"XY\"&B$(1)\n"
     "60 PRINT A(5);C(5);B$(2);LEN(B$(3))\n70 REDIM A(3)\n80 S=0\n90 FOR I=1 TO 4\n100 S=S+A(I)\n110 NEXT I\nRUN\n"
     "PRINT S\n",
     " 25  26 XY 0 \nERROR 17 IN LINE 100\n 14 \n"},
    {"ElementsOfTwoDimensionsRoundedSubscriptsAndArraysPassedToASub",
     "10 INTEGER K(3)\n20 DIM M(2,3),V(4)\n30 FOR I=1 TO 2\n40 FOR J=1 TO 3\n50 M(I,J)=I*10+J\n60 K(J)=M(I,J)+0.6\n"
     "70 NEXT J\n80 NEXT I\n90 V(2.5)=7\n95 V(1.4)=K(3)\n100 PRINT M(2,3);K(1);K(3);V(3);V(1);M(1,J-1)\n"
     "110 CALL S(V(*),M(*))\n120 PRINT V(4)\n130 X=V(I*3)\n140 END\n200 SUB S(A(*),B(*))\n210 A(4)=B(2,2)+A(3)\n"
     "220 SUBEND\nRUN\n",
     " 23  22  24  7  24  13 \n 29 \nERROR 17 IN LINE 130\n"},    {"WholeNumbersIntoTheFunctions",
     "10 DATA 1,7,355,-22,52163,103993,1000000,99999999,4294967296,-1E15,1234567890123456,9999999999999999\n"
     "20 FOR I=1 TO 12\n30 READ K\n40 A=SIN(K)\n50 B=COS(K)\n60 C=TAN(K)\n70 D=LOG(ABS(K))\n80 E=K^2\n"
     "90 PRINT A;B;C;D;E\n100 PRINT SIN(K)-A;LGT(ABS(K));SQR(ABS(K))\n110 NEXT I\n120 END\nRUN\n",
     " .8414709848079  .54030230586814  1.5574077246549  0  1 \n 0  0  1 \n"
     " .65698659871879  .75390225434331  .87144798272432  1.9459101490553  49 \n"
     " 0  .84509804001426  2.6457513110646 \n"
     "-3.0144353359489E-05 -.99999999954566  3.0144353373184E-05  5.8721177894754  126025 \n"
     " 0  2.5502283530551  18.841443681417 \n"
     " 8.8513092904039E-03 -.99996082639464 -8.8516560416845E-03  3.0910424533583  484 \n"
     " 0  1.3424226808222  4.6904157598234 \n"
     "-4.420190533129E-03  .99999023091011 -4.4202337147895E-03  10.862128710284  2720978569 \n"
     " 0  4.7173625605992  228.39220652203 \n"
     "-1.9129335778424E-05  .99999999981703 -1.9129335781924E-05  11.552078868166  10814544049 \n"
     " 0  5.0170041069556  322.47945671004 \n"
     "-.34999350217129  .93675212753315 -.3736244539876  13.815510557964  1000000000000 \n 0  6  1000 \n"
     " .80914472358877  .58760940793051  1.3770111789709  18.420680733952  9.9999998E+15 \n"
     " 0  7.9999999956571  9999.99995 \n"
     "-.46198657951384 -.88688691519782  .52090810180776  22.180709777918  1.844674407371E+19 \n"
     " 0  9.6329598612474  65536 \n"
     "-.85827279317024 -.51319373778697  1.6724147821276  34.538776394911  1E+30 \n"
     " 0  15  31622776.601684 \n"
     "-.38991101622694  .92085253945726 -.4234239463104  34.749497417226  1.524157875324E+30 \n"
     " 0  15.091514977213  35136418.288202 \n"
     " .77968800660698 -.62616819813309 -1.2451734357184  36.841361487905  1E+32 \n 0  16  100000000 \n"},
};

TEST(ValuesEndToEnd, DecodedLinesRunAsTheirWords) {
  for (const DecodedCase &c : decoded_cases) {
    ZandInstall inst;
    RunResult r = inst.type(c.typed);
    EXPECT_EQ(r.out, c.out) << c.name << "\n" << r.err;
  }
}

// Assignments and IF conditions of arithmetic chains on decoded lines:
// fractions and integers computed exactly, mixed INTEGER, SHORT and
// DINTEGER operands and targets, results of 15 and 16 digits rounded into
// the variable, values near both ends of the range, a comparison's value in
// arithmetic, overflow (23) and division by zero (31) with their errors and,
// under DEFAULT ON, their substitutes.
TEST(ValuesEndToEnd, ArithmeticChainsGiveTheDecimalResults) {
  ZandInstall inst;
  RunResult r = inst.run({"-q"},
                         "PRINTER IS STDOUT\n"
                         "10 INTEGER I,J\n15 SHORT S\n16 DINTEGER D\n20 K=7\n"
                         "30 A=K/2*3+4-5\n40 B=K/4-K/8+K*0.125\n50 C=0.1+0.2-0.3\n60 E=1/3*3\n"
                         "70 F=K/K*K+K-K\n80 I=K/2+0.25\n90 J=2147483647\n100 G=J+J-J*2\n110 S=K/3+1\n"
                         "120 D=-K/2*3\n130 H=123456789012345*10-1\n140 L=99999999999999.9+0.1\n"
                         "150 M=1E120*1E5/1E3\n160 N=-0.000000000000000000000001*1.5-2.5E-24\n"
                         "170 P=12.34*5.6/7-1E-10\n180 Q=(K>3)+(K<3)*2+1\n"
                         "190 PRINT A;B;C;E;F;I;J;G;S;D;H;L;M;N;P;Q\n"
                         "200 IF K/2>3.4 THEN 220\n210 PRINT \"no\"\n220 IF K*0.5-3.5 THEN PRINT \"zero?\"\n"
                         "230 IF 0.1+0.2=0.3 THEN PRINT \"eq\"\n240 R=1E125*100\n250 PRINT R\n260 END\nRUN\n"
                         "10 A=5\n20 B=0\n30 C=A/B+1\n40 PRINT C\n50 END\nRUN\n"
                         "10 DEFAULT ON\n20 A=1E125*1E5+1\n30 B=5/0-1\n35 C=1E-125*1E-5*2\n40 PRINT A;B;C\n"
                         "50 X=0.5\n60 FOR I=1 TO 5\n70 X=X*X-0.25+X/4\n80 Y=X*2+Y\n90 NEXT I\n100 PRINT X;Y\n"
                         "110 END\nRUN\n");
  EXPECT_EQ(r.out,
            " 9.5  1.75  0  1  7  4  2147483647  0  3.33333 -11  1.23456789012E+15  1E+14  1E+122 -4E-24 "
            " 9.8719999999  2 \r\n"
            "eq\r\n"
            "ERROR 23 IN LINE 240\n"
            "ERROR 31 IN LINE 30\n"
            " 9.9999999999999E+125 -1  2E-130 \r\n"
            "-.25061165145155 -1.6715742121362 \r\n")
      << r.err;
}

// Lines of one +, - or * of REAL and SHORT values, and IF conditions of
// one comparison of them, run straight in decimal: products and sums of
// 14-digit values rounded into REAL, SHORT and INTEGER targets, equality
// and order of REAL and SHORT values, overflow and underflow (23) with
// their errors and, under DEFAULT ON, their substitutes.
TEST(ValuesEndToEnd, OneOperationLinesGiveTheChainsResults) {
  ZandInstall inst;
  RunResult r = inst.run({"-q"},
                         "PRINTER IS STDOUT\n"
                         "10 SHORT S\n15 INTEGER N\n30 X=1/3\n40 Y=2/3\n50 A=X*Y\n60 B=X+Y\n70 C=X-Y\n80 D=X*7\n"
                         "90 E=X+1E-20\n100 S=X*Y\n110 N=X*123456\n120 F=S*S\n130 G=S+X\n"
                         "135 H=12345678.901234-12345678.901233\n140 PRINT A;B;C;D;E;S;N;F;G;H\n"
                         "150 IF X<Y THEN PRINT \"LT\"\n160 IF S=X THEN PRINT \"EQ\"\n"
                         "165 IF S<>0.222222 THEN PRINT \"NE\"\n175 IF A>0.2222222 THEN PRINT \"GT\"\n"
                         "176 IF H=1E-6 THEN PRINT \"H\"\n180 ON ERROR GOTO 300\n190 P=1E100\n200 Q=P*P\n210 PRINT Q\n"
                         "220 R=1E-100\n230 Q=R*R\n240 PRINT Q\n250 DEFAULT ON\n260 Q=P*P\n265 Q=-P*P\n270 PRINT Q;R*R\n"
                         "280 END\n300 PRINT \"ERR\";ERRN;ERRL\n310 IF ERRL=200 THEN 220\n320 GOTO 250\nRUN\n");
  EXPECT_EQ(r.out,
            " .22222222222222  1 -.33333333333334  2.3333333333333  .33333333333333  .222222  41152  .049382617284 "
            " .55555533333333  0 \r\n"
            "LT\r\nGT\r\nERR 23  200 \r\nERR 23  230 \r\n-9.9999999999999E+125  0 \r\n")
      << r.err;
}

// V=V+c and V=V-c of a REAL V and a whole constant: values whose last
// digit alone changes, and those carried or borrowed across it (99, 100,
// 1 to 0 to -1), fractions, 14 digits, out of the 14 digits' range, a
// constant of 99, SHORT and INTEGER targets.
TEST(ValuesEndToEnd, SteppedVariablesGiveTheDecimalResults) {
  ZandInstall inst;
  RunResult r = inst.run({"-q"},
                         "PRINTER IS STDOUT\n"
                         "10 DATA 97,98,99,1,0,-1,1.5,0.5,199,9901,99999999999998,99999999999999,1E20,-5,"
                         "12345678901299,100,2\n"
                         "20 SHORT S\n25 INTEGER J\n30 FOR I=1 TO 17\n40 READ V\n50 K=V\n60 K=K+1\n70 A=K\n"
                         "80 K=V\n90 K=K-1\n100 B=K\n110 K=V\n120 K=K+98\n130 C=K\n140 K=V\n150 K=K-98\n"
                         "160 D=K\n170 K=V\n180 K=K+99\n190 S=V\n200 S=S+1\n205 J=I\n206 J=J+1\n"
                         "210 PRINT A;B;C;D;K;S;J\n220 NEXT I\n230 END\nRUN\n");
  EXPECT_EQ(r.out,
            " 98  96  195 -1  196  98  2 \r\n"
            " 99  97  196  0  197  99  3 \r\n"
            " 100  98  197  1  198  100  4 \r\n"
            " 2  0  99 -97  100  2  5 \r\n"
            " 1 -1  98 -98  99  1  6 \r\n"
            " 0 -2  97 -99  98  0  7 \r\n"
            " 2.5  .5  99.5 -96.5  100.5  2.5  8 \r\n"
            " 1.5 -.5  98.5 -97.5  99.5  1.5  9 \r\n"
            " 200  198  297  101  298  200  10 \r\n"
            " 9902  9900  9999  9803  10000  9902  11 \r\n"
            " 99999999999999  99999999999997  1.000000000001E+14  99999999999900  1.000000000001E+14  1E+14  12 \r\n"
            " 1E+14  99999999999998  1.000000000001E+14  99999999999901  1.000000000001E+14  1E+14  13 \r\n"
            " 1E+20  1E+20  1E+20  1E+20  1E+20  1E+20  14 \r\n"
            "-4 -6  93 -103  94 -4  15 \r\n"
            " 12345678901300  12345678901298  12345678901397  12345678901201  12345678901398  12345700000000  16 \r\n"
            " 101  99  198  2  199  101  17 \r\n"
            " 3  1  100 -96  101  3  18 \r\n")
      << r.err;
}

// Stores into numeric array elements on decoded lines: REAL constants and
// variables into REAL elements, whole and rounded REAL subscripts, SHORT
// and INTEGER elements rounded, a subscript out of bounds (17).
TEST(ValuesEndToEnd, ElementStoresGiveTheGeneralStoresResults) {
  ZandInstall inst;
  RunResult r = inst.run({"-q"},
                         "PRINTER IS STDOUT\n"
                         "10 DIM M(5),N(2,3)\n15 SHORT S(3)\n16 INTEGER I(3)\n20 A=1/3+1\n"
                         "30 FOR L=1 TO 5\n40 M(L)=A\n50 NEXT L\n60 L=2.5\n70 M(L)=7\n80 L=1.49\n90 M(L)=-0.5\n"
                         "100 B=3\n110 N(B-1,B)=A\n115 S(B)=A\n116 I(B)=A\n117 S(1)=2.5E-3\n118 I(2)=-7\n"
                         "120 PRINT M(1);M(2);M(3);M(4);M(5);N(2,3);S(3);I(3);S(1);I(2)\n"
                         "125 PRINT M(2)-1\n130 L=6\n140 M(L)=1\n150 END\nRUN\n");
  EXPECT_EQ(r.out,
            "-.5  1.3333333333333  7  1.3333333333333  1.3333333333333  1.3333333333333  1.33333  1  .0025 -7 \r\n"
            " .3333333333333 \r\n"
            "ERROR 17 IN LINE 140\n")
      << r.err;
}

}  // namespace
