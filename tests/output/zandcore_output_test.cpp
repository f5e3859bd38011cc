// End to end: programs typed into the built zandcore in a temporary
// installation (zand.rc with volumes and printers), their output compared
// exactly on standard output and in the printer files.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/zandrun.h"

namespace {

class ZandcoreOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    inst.write("data/.keep", "");
    inst.write("home/zand.rc", "VOLUME DATA " + inst.path("data") + "\nMSI DATA\n" +
                                   "PRINTER 7 FILE " + inst.path("printer.out") + "\n" +
                                   "PRINTER 6 PIPE 'sort >" + inst.path("sorted.out") + "'\n");
  }
  // Types the program and RUN; skips while zandcore has no command loop.
  RunResult run(const std::string &program) {
    RunResult r = inst.run({"-q"}, program + "RUN\n");
    if (r.err.find("no command loop in this build") != std::string::npos) skipped = true;
    return r;
  }
  ZandInstall inst;
  bool skipped = false;
};

#define SKIP_WITHOUT_COMMAND_LOOP() \
  if (skipped) GTEST_SKIP() << "zandcore has no command loop yet"

TEST_F(ZandcoreOutput, PrintListsOnStandardOutput) {
  RunResult r = run(
      "10 PRINTER IS STDOUT\n"
      "20 PRINT 1,2\n"
      "30 PRINT \"A\";\n"
      "40 PRINT \"B\"\n"
      "50 PRINT TAB(5);\"X\";SPA(3);\"Y\"\n"
      "60 PRINT -2.5;123456789\n"
      "70 PRINT\n"
      "80 PRINT \"L\";LIN(1);\"M\"\n"
      "90 PRINT ,\"Z\"\n"
      "100 PRINT PAGE;\n"
      "110 END\n");
  SKIP_WITHOUT_COMMAND_LOOP();
  EXPECT_EQ(r.out, " 1                   2 \r\n"
                   "AB\r\n"
                   "    X   Y\r\n"
                   "-2.5  123456789 \r\n"
                   "\r\n"
                   "L\r\nM\r\n" +
                       std::string(20, ' ') + "Z\r\n\f")
      << r.err;
}

TEST_F(ZandcoreOutput, FileAndPipePrinters) {
  RunResult r = run(
      "10 PRINTER IS 7,WIDTH 20\n"
      "20 PRINT \"1234567890123456789012345\"\n"
      "30 PRINTER IS 6\n"
      "40 PRINT \"pear\"\n"
      "50 PRINT \"apple\"\n"
      "60 PRINTER IS \"|sort -r >" + inst.path("reversed.out") + "\"\n" +
      "70 PRINT \"a\"\n"
      "80 PRINT \"b\"\n"
      "90 PRINTER IS \"LIST\"\n"
      "100 PRINT \"spooled\";\n"
      "110 END\n");
  SKIP_WITHOUT_COMMAND_LOOP();
  EXPECT_EQ(inst.read("printer.out"), "12345678901234567890\r\n12345\r\n") << r.err;
  EXPECT_EQ(inst.read("sorted.out"), "apple\r\npear\r\n");
  EXPECT_EQ(inst.read("reversed.out"), "b\r\na\r\n");
  EXPECT_EQ(inst.read("data/LIST.DATA"), "spooled");
}

TEST_F(ZandcoreOutput, PrintAllAndSystemPrinter) {
  RunResult r = run(
      "10 PRINT ALL IS STDOUT\n"
      "20 DISP \"copied\"\n"
      "30 SYSTEM PRINTER IS 7\n"
      "40 LIST\n"
      "50 END\n");
  SKIP_WITHOUT_COMMAND_LOOP();
  EXPECT_EQ(r.out.substr(0, 8), "copied\r\n") << r.err;
  EXPECT_NE(inst.read("printer.out").find("20 DISP \"copied\""), std::string::npos);
}

TEST_F(ZandcoreOutput, ErrorTexts) {
  RunResult r = run(
      "10 PRINTER IS STDOUT\n"
      "20 PRINT ERRMSG$(19)\n"
      "30 PRINT ERRMSG$(133)\n"
      "40 PRINT ERRMSG$(44)\n"
      "50 PRINT \"[\";ERRMSG$(0);\"]\"\n"
      "60 END\n");
  SKIP_WITHOUT_COMMAND_LOOP();
  EXPECT_EQ(r.out, "Improper value\r\n"
                   "Printer process terminated (broken pipe)\r\n"
                   "(ERR44): Message catalog not found\r\n"
                   "[]\r\n")
      << r.err;
}

}  // namespace
