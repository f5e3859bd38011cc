// End to end: the values program (values_program.h) typed into the built
// zandcore and run, and statements typed at the prompt; standard output
// compared exactly (with the printers' CR LF).  The program cases of the
// folders operands and decoded (tests/support/programs.h) run the same way.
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
