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
  // Types the program, RUN, then `after` (commands typed once the run has
  // ended), and leaves with QQUIT.
  RunResult run(const std::string &program, const std::string &after = "") {
    RunResult r = inst.run({"-q"}, program + "RUN\n" + after + "QQUIT\n");
    EXPECT_EQ(r.status, 0) << r.err;
    return r;
  }
  ZandInstall inst;
};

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
      "110 PRINT \"ab\",\"cd\";\"ef\",\n"
      "115 PRINT \"|\"\n"
      "120 PRINT \"twenty characters ok\",\"next\"\n"
      "130 PRINT \"x\";LIN(-2);\"y\";LIN(0);\"z\"\n"
      "140 PRINT TAB(3);\"t\";TAB(2);\"u\"\n"
      "150 PRINT 0.5;-0.25;1E20;7\n"
      "160 END\n");
  EXPECT_EQ(r.out, " 1                   2 \r\n"
                   "AB\r\n"
                   "    X   Y\r\n"
                   "-2.5  123456789 \r\n"
                   "\r\n"
                   "L\r\nM\r\n" +
                       std::string(20, ' ') + "Z\r\n"
                       "\f"
                       "ab                  cdef                |\r\n"
                       "twenty characters oknext\r\n"
                       "x\n\ny\rz\r\n"
                       "  t\r\n u\r\n"
                       " .5 -.25  1E+20  7 \r\n")
      << r.err;
}

TEST_F(ZandcoreOutput, FileAndPipePrinters) {
  RunResult r = run(
      "10 PRINTER IS 7,WIDTH 20\n"
      "20 PRINT \"1234567890123456789012345\"\n"
      "25 PRINT 1,2,3\n"
      "30 PRINTER IS 6\n"
      "40 PRINT \"pear\"\n"
      "50 PRINT \"apple\"\n"
      "60 PRINTER IS \"|sort -r >" + inst.path("reversed.out") + "\"\n" +
      "70 PRINT \"a\"\n"
      "80 PRINT \"b\"\n"
      "90 PRINTER IS \"LIST\"\n"
      "100 PRINT \"spooled\";\n"
      "110 END\n");
  // A zone pad that exactly fills the width is written; the next number
  // does not fit and starts a new line.
  const std::string pad(17, ' ');
  EXPECT_EQ(inst.read("printer.out"), "12345678901234567890\r\n12345\r\n"
                                      " 1 " + pad + "\r\n 2 " + pad + "\r\n 3 \r\n")
      << r.err;
  EXPECT_EQ(inst.read("sorted.out"), "apple\r\npear\r\n");
  EXPECT_EQ(inst.read("reversed.out"), "b\r\na\r\n");
  EXPECT_EQ(inst.read("data/LIST.DATA"), "spooled");
}

// The end of an interactive run flushes and closes the pipe printers: their
// commands have written everything and ended before the next typed command
// runs.
TEST_F(ZandcoreOutput, ProgramEndClosesPipePrinters) {
  RunResult r = run(
      "10 PRINTER IS \"|sort\"\n"
      "20 PRINT \"b\"\n"
      "30 PRINT \"a\"\n"
      "40 PRINTER IS \"|cat; echo ' ended'\"\n"
      "50 PRINT \"X\";\n"
      "60 END\n",
      // Another device's assignment leaves PRINTER IS as the run left it.
      "SYSTEM PRINTER IS STDOUT\n"
      "LIST 60\n");
  EXPECT_EQ(r.out, "a\r\nb\r\nX ended\n60 END\r\n") << r.err;
}

TEST_F(ZandcoreOutput, StoredProgramEndFlushesThePrinters) {
  // A program run from the command line ends the process at END.
  RunResult r = inst.run(
      {"-q"}, "10 PRINTER IS \"|cat; echo ' ended'\"\n20 PRINT \"last\";\n30 END\nSTORE \"P\"\nQQUIT\n");
  ASSERT_EQ(r.status, 0) << r.err;
  r = inst.run({"-q", inst.path("data/P")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "last ended\n");
  // A fatal stop releases nothing itself; the exit clean-up still closes
  // the printers.
  r = inst.run({"-q"}, "10 PRINTER IS \"|cat; echo ' ended'\"\n20 PRINT \"cut\";\n30 A=SQR(-1)\n"
                       "STORE \"E\"\nQQUIT\n");
  ASSERT_EQ(r.status, 0) << r.err;
  r = inst.run({"-q", inst.path("data/E")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "cut ended\n");
  EXPECT_NE(r.err.find("ERROR 30 IN LINE 30"), std::string::npos) << r.err;
}

TEST_F(ZandcoreOutput, PrintAllAndSystemPrinter) {
  RunResult r = run(
      "10 PRINT ALL IS STDOUT\n"
      "20 DISP \"copied\"\n"
      "25 DISP TAB(3);\"x\";SPA(2);1\n"
      "26 LDISP \"line\",\"mode\"\n"
      "27 PRINT \"printed\"\n"
      "30 SYSTEM PRINTER IS 7\n"
      "40 LIST\n"
      "50 END\n");
  EXPECT_EQ(r.out, "copied\r\n"
                   "  x   1 \r\n"
                   "line                mode\r\n"
                   "printed\r\n")
      << r.err;
  EXPECT_EQ(inst.read("printer.out"),
            "10 PRINT ALL IS STDOUT\r\n"
            "20 DISP \"copied\"\r\n"
            "25 DISP TAB(3);\"x\";SPA(2);1\r\n"
            "26 LDISP \"line\",\"mode\"\r\n"
            "27 PRINT \"printed\"\r\n"
            "30 SYSTEM PRINTER IS 7\r\n"
            "40 LIST\r\n"
            "50 END\r\n");
}

TEST_F(ZandcoreOutput, ErrorTexts) {
  struct Text {
    int number;
    const char *text;
  };
  const Text texts[] = {
      {0, ""},
      {1, "Unsupported statement"},
      {18, "Subscript out of range or substring too long"},
      {19, "Improper value"},
      {44, "(ERR44): Message catalog not found"},
      {52, "Improper volume label or mass storage specifier"},
      {53, "Improper file name"},
      {77, "Specified volume label not found"},
      {120, "Output field overflow"},
      {121, "Improper value in CURSOR statement"},
      {130, "Parameter for REQUEST or RELEASE out of range"},
      {132, "Referenced device missing or wrong type"},
      {133, "Printer process terminated (broken pipe)"},
      {134, "Unable to open printer (pipe or file open failed)"},
      {140, "Improper spool file type"},
      {143, "Expansion of spool file would cause medium overflow"},
      {170, "Operating system specific command failed"},
      {270, "PRINTER IS statement may not be executed while Report Writer is active"},
      {290, "Not allowed when form is active"},
      {881, "Improper screen dimension"},
      {905, "No such member variable"},
      {1004, "Keyword not recognized"},
      {1005, "Operating system resource table overflow"},
      {1006, "(ERR1006): Message catalog not found"},
      {9101, "ERROR %d IN LINE %d"},
      {10000, "No Error"},
      {10054, "Connection reset by peer"},
      {11004, "Valid name, no data record of requested type"},
  };
  std::string program = "10 PRINTER IS STDOUT\n";
  std::string expected;
  int line = 20;
  for (const Text &t : texts) {
    program += std::to_string(line) + " PRINT \"[\";ERRMSG$(" + std::to_string(t.number) + ");\"]\"\n";
    expected.append("[").append(t.text).append("]\r\n");
    line += 10;
  }
  RunResult r = run(program + std::to_string(line) + " END\n");
  EXPECT_EQ(r.out, expected) << r.err;
}

TEST_F(ZandcoreOutput, ErrorMessagesOfTheOutputStatements) {
  // ERRM$ and ERRN after a trapped error, and the message of an untrapped
  // one at the prompt.
  RunResult r = run(
      "10 ON ERROR GOSUB 100\n"
      "20 PRINTER IS 10\n"
      "30 PRINT TAB(-1)\n"
      "40 MSI \",NOWHERE\"\n"
      "50 PRINTER IS 7,WIDTH 265\n"
      "60 OFF ERROR\n"
      "70 PRINTER IS 100\n"
      "80 END\n"
      "100 PRINTER IS STDOUT\n"
      "110 PRINT ERRN;ERRM$\n"
      "120 RETURN\n",
      "PRINTER IS 5\n"
      "CURSOR (0,1)\n");
  EXPECT_EQ(r.out, " 132 ERROR 132 IN LINE 20\r\n"
                   " 19 ERROR 19 IN LINE 30\r\n"
                   " 77 ERROR 77 IN LINE 40\r\n"
                   " 19 ERROR 19 IN LINE 50\r\n"
                   "ERROR 130 IN LINE 70\n"
                   "ERROR 132\n"
                   "ERROR 121\n")
      << r.err;
}

}  // namespace

namespace {

// The print library is loaded when a print queue is first opened: the
// loader's list of what zandcore maps at start-up has no libcups in it.
TEST(ZandcoreStartUp, MapsNoPrintLibrary) {
  ZandInstall inst;
  inst.setenv("LD_TRACE_LOADED_OBJECTS=1");
  RunResult r = inst.run({"-q"}, "QQUIT\n");
  EXPECT_NE(r.out.find("libc.so"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.out.find("libcups"), std::string::npos) << r.out;
}

// A program that ends inside a screen line (PRINT "a";): under redirected
// input the next typed line starts on a line of its own, so QQUIT and the
// other commands after the run are read as typed.
TEST_F(ZandcoreOutput, TypedLineAfterAPartialScreenLine) {
  RunResult r = inst.run({"-q"}, "10 PRINT \"a\";\n20 END\nRUN\nPRINTER IS STDOUT\nPRINT 6*7\nQQUIT\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, " 42 \r\n") << r.err;
  EXPECT_EQ(r.err, "");
  r = inst.run({"-q"}, "10 DISP \"b\";\n20 END\nRUN\nQQUIT\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
}

// CURSOR (,y) moves only the line, as CURSOR (x) moves only the column; an
// INPUT's refused reply is copied to the PRINT ALL device with the rest.
TEST_F(ZandcoreOutput, CursorLineAloneAndImproperResponseOnPrintAll) {
  RunResult r = run(
      "10 PRINTER IS STDOUT\n20 CURSOR (7,2)\n30 CURSOR (,4)\n40 PRINT XPOS;YPOS\n"
      "50 CURSOR (5)\n60 PRINT XPOS;YPOS\n70 PRINT ALL IS STDOUT\n80 INPUT N\n90 PRINT ALL IS 8\n"
      "100 PRINT N\n110 END\n",
      "abc\n5\n");
  EXPECT_EQ(r.out, " 7  4 \r\n 5  4 \r\n?\r\nIMPROPER RESPONSE\r\n 5 \r\n") << r.err;
}

}  // namespace
