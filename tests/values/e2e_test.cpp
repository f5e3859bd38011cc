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

}  // namespace
