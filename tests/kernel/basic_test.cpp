// The statements served beside the execution loop, on BASIC program text
// compiled by the line compiler: values are printed to standard output.
#include <gtest/gtest.h>

#include <string>

#include "kernel/src/devices.h"
#include "kernel/src/zd.h"
#include "kernel/src/lineentry.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/program_text.h"

namespace {

// Feeds BASIC source through the line compiler, runs it and checks two results: the text printed
// and the error left in zd. Each test starts from an empty kernel through SetUp. The helper run
// stores the lines, captures standard output around the run and hands the text back. It does not
// reset the kernel, so a test that runs a second program calls kernel_reset itself in between.
class BasicText : public ::testing::Test {
 protected:
  void SetUp() override { kernel_reset(); }

  // Stores the lines, runs the program and returns its standard output;
  // the run's error is left in zd.ERRN and zd.ERRM.
  std::string run(const std::string &program) {
    if (!store_program_lines("1 PRINTER IS STDOUT\n" + program)) return "";
    testing::internal::CaptureStdout();
    run_program();
    reset_device();
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(BasicText, LetAndIf) {
  std::string out = run(
      "10 INTEGER I\n"
      "20 LET I=I+1\n"
      "30 IF I<5 THEN 20\n"
      "40 IF I=5 THEN PRINT \"five\"\n"
      "50 IF I<5 THEN PRINT \"never\"\n"
      "60 X=2.5\n"
      "70 PRINT I;X\n"
      "80 END\n");
  EXPECT_EQ(zd.ERRN, 0) << zd.ERRM;
  EXPECT_EQ(out, "five\r\n 5  2.5 \r\n");
}

TEST_F(BasicText, DataReadRestore) {
  // The blanks around the bare 2 are dropped, while the quotes keep the comma inside the third
  // item. RESTORE 90 passes over the 99, so C reads 7.
  std::string out = run(
      "10 DIM S$[20]\n"
      "20 READ A,B,S$\n"
      "30 PRINT A;B;S$\n"
      "40 RESTORE 90\n"
      "50 READ C\n"
      "60 PRINT C\n"
      "70 DATA 1.5, 2 ,\"x, y\"\n"
      "80 DATA 99\n"
      "90 DATA 7\n"
      "100 END\n");
  EXPECT_EQ(zd.ERRN, 0) << zd.ERRM;
  EXPECT_EQ(out, " 1.5  2 x, y\r\n 7 \r\n");
}

TEST_F(BasicText, ReadErrors) {
  run("10 READ A\n20 DATA \"Q\"\n30 END\n");
  EXPECT_EQ(zd.ERRN, 32);
  EXPECT_STREQ(zd.ERRM, "ERROR 32 IN LINE 10");
  kernel_reset();
  run("10 READ A,B\n20 DATA 1\n30 END\n");
  EXPECT_EQ(zd.ERRN, 36);
  kernel_reset();
  run("10 RESTORE 50\n20 END\n");
  EXPECT_EQ(zd.ERRN, 3);
}

TEST_F(BasicText, Redim) {
  std::string out = run(
      "10 REDIM A(1:2,0:3)\n"
      "20 PRINT \"no\"\n"
      "30 END\n");
  EXPECT_EQ(zd.ERRN, 13) << zd.ERRM;  // A was never dimensioned
  EXPECT_EQ(out, "");
}

TEST_F(BasicText, ErrorFunctions) {
  std::string out = run(
      "10 READ A\n"
      "20 END\n");
  ASSERT_EQ(zd.ERRN, 36);
  // The error of the last run stays for the functions.
  kernel_reset();
  // The reset has cleared error 36, so ERRN and ERRL print 0 and ERRM$ prints nothing.
  out = run(
      "10 PRINT ERRN;ERRL;ERRM$\n"
      "20 END\n");
  EXPECT_EQ(zd.ERRN, 0) << zd.ERRM;
  EXPECT_EQ(out, " 0  0 \r\n");
}

TEST_F(BasicText, ProgramWithoutEnd) {
  std::string out = run("10 PRINT \"a\"\n");
  EXPECT_EQ(zd.ERRN, 5);
  EXPECT_EQ(out, "a\r\n");
  EXPECT_EQ(last_screen, "ERROR 5 IN LINE 10\n");
}

TEST_F(BasicText, TypeDefinitionsAreSkipped) {
  std::string out = run(
      "10 TYPE T\n"
      "20 PRINT \"inside\"\n"
      "30 END TYPE\n"
      "40 PRINT \"after\"\n"
      "50 END\n");
  EXPECT_EQ(zd.ERRN, 0) << zd.ERRM;
  EXPECT_EQ(out, "after\r\n");
}

TEST_F(BasicText, CommandPipesAndStatements) {
  std::string out = run(
      "10 DIM R$[40]\n"
      "20 INTEGER S\n"
      "30 COMMAND \"!printf abc; exit 4\",R$,S\n"
      "40 PRINT R$;S\n"
      "50 COMMAND \"PRINT 12\"\n"
      "60 COMMAND \"!echo piped\"\n"
      "70 END\n");
  EXPECT_EQ(zd.ERRN, 0) << zd.ERRM;
  // The first 14 characters are the two printed lines, 8 for "abc 4 " and 6 for " 12 ", each with
  // its CR LF. S holds the exit status 4.
  EXPECT_EQ(out.substr(0, 14), "abc 4 \r\n 12 \r\n");
  EXPECT_NE(out.find("piped", 14), std::string::npos) << out;  // the pipe's output at select code -4
}

TEST_F(BasicText, ScratchVKeepsTheProgram) {
  std::string out = run(
      "10 A=5\n"
      "20 SCRATCH V\n"
      "30 PRINT A\n"
      "40 END\n");
  EXPECT_EQ(zd.ERRN, 0) << zd.ERRM;
  EXPECT_EQ(out, " 0 \r\n");
}

}  // namespace
