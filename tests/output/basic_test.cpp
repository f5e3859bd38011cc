// BASIC program text through the line compiler and the execution loop: the
// output statements writing to standard output, file and pipe printers.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <string>

#include "base/msgtab.h"
#include "kernel/src/zd.h"
#include "kernel/src/lineentry.h"
#include "tests/output/devfixture.h"
#include "tests/support/basic_harness.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/program_text.h"

namespace {

class BasicTest : public DeviceTest {
 protected:
  void SetUp() override {
    kernel_reset();
    DeviceTest::SetUp();
  }

  // Stores the program's lines, runs it and ends as the process does at its
  // end (every printer flushed and closed).  Returns what reached standard
  // output; the run's error is in zd.ERRN.
  std::string run(const std::string &program) {
    std::string out = run_only(program);
    reset_device();
    return out;
  }

  // The same without the process end: only what the run's own ending does.
  std::string run_only(const std::string &program) {
    if (!store_program_lines(program)) return "";
    testing::internal::CaptureStdout();
    run_program();
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(BasicTest, PrintToStandardOutput) {
  std::string out = run(
      "10 PRINTER IS STDOUT\n"
      "20 PRINT 1,2\n"
      "30 PRINT \"A\";\n"
      "40 PRINT \"B\"\n"
      "50 PRINT TAB(5);\"X\";SPA(3);\"Y\"\n"
      "60 PRINT 0-2.5;123456789;0.001\n"
      "70 PRINT\n"
      "80 PRINT \"L\";LIN(1);\"M\"\n"
      "90 PRINT PAGE;\n"
      "100 PRINT 12345678901234567890\n"
      "120 PRINT \"string\",\"string\";\"string\"\n"
      "130 END\n");
  EXPECT_EQ(zd.ERRN, 0) << zd.ERRM;
  EXPECT_EQ(out, " 1                   2 \r\n"
                 "AB\r\n"
                 "    X   Y\r\n"
                 "-2.5  123456789  .001 \r\n"
                 "\r\n"
                 "L\r\nM\r\n"
                 "\f"
                 " 1.23456789012E+19 \r\n"  // constants keep 12 digits
                 "string              stringstring\r\n");
}

TEST_F(BasicTest, FilePrinterWithWidth) {
  run("10 PRINTER IS 7,WIDTH 20\n"
      "20 PRINT \"1234567890123456789012345\"\n"
      "30 PRINT 1,2,3\n"
      "40 END\n");
  EXPECT_EQ(zd.ERRN, 0) << zd.ERRM;
  // A zone pad that exactly fills the width is written; the next number
  // does not fit and starts a new line.
  const std::string pad(17, ' ');
  EXPECT_EQ(file_out(), "12345678901234567890\r\n12345\r\n"
                        " 1 " + pad + "\r\n 2 " + pad + "\r\n 3 \r\n");
}

TEST_F(BasicTest, PipePrinter) {
  run("10 PRINTER IS \"|sort >" + dir.file("sorted") + "\"\n" +
      "20 PRINT \"pear\"\n"
      "30 PRINT \"apple\"\n"
      "40 PRINT \"fig\"\n"
      "50 END\n");
  EXPECT_EQ(zd.ERRN, 0) << zd.ERRM;
  EXPECT_EQ(TempDir::read(dir.file("sorted")), "apple\r\nfig\r\npear\r\n");
}

TEST_F(BasicTest, PrintAllIsAndSystemPrinterIs) {
  std::string out = run(
      "10 PRINT ALL IS STDOUT\n"
      "20 DISP \"shown and copied\"\n"
      "30 LDISP \"a line\"\n"
      "40 SYSTEM PRINTER IS 7\n"
      "50 PRINT \"to the screen, copied\"\n"
      "60 END\n");
  EXPECT_EQ(zd.ERRN, 0) << zd.ERRM;
  EXPECT_EQ(out, "shown and copied\r\na line\r\nto the screen, copied\r\n");
  EXPECT_EQ(dev_system_printer, SC_CRT);  // program end returned it to the screen
}

TEST_F(BasicTest, ErrorTexts) {
  const int numbers[] = {1, 19, 44, 53, 120, 133, 134, 320, 905, 1004, 1005, 1006, 0};
  std::string program = "10 PRINTER IS STDOUT\n";
  std::string expected;
  int no = 20;
  for (int n : numbers) {
    program += std::to_string(no) + " PRINT ERRMSG$(" + std::to_string(n) + ")\n";
    no += 10;
    char buf[256];
    errmsg_func(n, buf, sizeof buf);
    expected += std::string(buf) + "\r\n";
  }
  program += std::to_string(no) + " END\n";
  std::string out = run(program);
  EXPECT_EQ(zd.ERRN, 0) << zd.ERRM;
  EXPECT_EQ(out, expected);
  EXPECT_NE(out.find("Improper value\r\n"), std::string::npos);
  EXPECT_NE(out.find("(ERR44): Message catalog not found\r\n"), std::string::npos);
}

TEST_F(BasicTest, PrinterErrorsStopTheRun) {
  const struct {
    const char *line;
    int error;
  } cases[] = {
      {"10 PRINTER IS 10", 132},
      {"10 PRINTER IS 100", 130},
      {"10 PRINTER IS 7,WIDTH 19", 19},
      {"10 PRINT TAB(0-1)", 19},
      {"10 MSI \"NOPE\"", 77},
      {"10 CRTCOLS=79", 881},
      {"10 READ LABEL ON \",NOPE\" TO A$", 77},
      {"10 READ LABEL ON \"A,B\" TO A$", 77},
      {"10 READ LABEL ON \",\" TO A$", 52},
      {"10 DISP SPA(0-1)", 19},
  };
  for (const auto &c : cases) {
    kernel_reset();
    run(c.line);
    EXPECT_EQ(zd.ERRN, c.error) << c.line;
    EXPECT_EQ(dev_printer_is, SC_CRT) << c.line;
  }
}

TEST_F(BasicTest, DisplayListsTakeTheOutputListWords) {
  // The screen output is copied to the PRINT ALL device, which shows each
  // request as the screen gets it.
  std::string out = run(
      "10 PRINT ALL IS STDOUT\n"
      "20 DISP TAB(3);\"x\";SPA(2);\"y\"\n"
      "30 LDISP \"a\";LIN(1);\"b\",\"c\"\n"
      "40 DISP 1;TAB(6);2\n"
      "50 LDISP PAGE;\n"
      "60 END\n");
  EXPECT_EQ(zd.ERRN, 0) << zd.ERRM;
  EXPECT_EQ(out, "  x  y\r\n"
                 "a\r\nb                   c\r\n"
                 " 1    2 \r\n"
                 "\f");
  ASSERT_GE(screen_calls().size(), 3u);
  EXPECT_EQ(screen_calls()[0].control, OUT_TAB);
  EXPECT_EQ(screen_calls()[0].display, 1);
  EXPECT_EQ(screen_calls()[0].length, 3);
}

// Declarations need the prerun's allocation: run through BasicProgram.
TEST_F(BasicTest, ReadLabel) {
  BasicProgram p(
      "10 PRINTER IS STDOUT\n"
      "20 OPTION BASE 1\n"
      "30 DIM L$(3)[9],V$[8]\n"
      "40 READ LABEL TO A$\n"
      "50 READ LABEL ON \", WORK \" TO B$\n"
      "60 READ LABEL TO L$(*)\n"
      "70 V$=\"12345678\"\n"
      "80 READ LABEL ON \"WORK\" TO V$[3,4]\n"
      "90 PRINT A$;\" \";B$;\" \";L$(1);\" \";L$(2);\"|\";L$(3);\"| \";V$\n"
      "100 MSI \"WORK\"\n"
      "110 READ LABEL TO L$(*)\n"
      "120 READ LABEL TO A$\n"
      "130 PRINT A$;\" \";L$(1);\" \";L$(2)\n");
  ASSERT_TRUE(p.ok()) << p.syntax;
  testing::internal::CaptureStdout();
  int error = p.run();
  reset_device();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(error, 0) << zd.ERRM;
  EXPECT_EQ(out, "MAIN WORK MAIN* WORK|| 12WO5678\r\n"
                 "WORK MAIN WORK*\r\n");
  EXPECT_EQ(p.list(80), "80 READ LABEL ON \"WORK\" TO V$[3,4]");

  // A name longer than the elements: error 18.
  BasicProgram q("10 DIM S$(2)[4]\n20 READ LABEL TO S$(*)\n");
  ASSERT_TRUE(q.ok()) << q.syntax;
  EXPECT_EQ(q.run(), 18);
}

// Every program end flushes and closes the printers, so the last output
// without a line end reaches the pipe printer's command and no command
// outlives the run; an error ending releases nothing.
TEST_F(BasicTest, ProgramEndClosesThePrinters) {
  const char *const endings[] = {"END", "STOP"};
  for (const char *ending : endings) {
    kernel_reset();
    std::filesystem::remove(dir.file("pipe.out"));
    run_only(std::string("10 PRINTER IS 6\n20 PRINT \"X\";\n30 ") + ending + "\n");
    EXPECT_EQ(zd.ERRN, 0) << zd.ERRM;
    EXPECT_EQ(TempDir::read(dir.file("pipe.out")), "X") << ending;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << ending;
    EXPECT_EQ(errno, ECHILD) << ending;
    EXPECT_EQ(dev_printer_is, SC_CRT) << ending;
    for (int i = 0; i < MAX_PSTATUS; ++i) EXPECT_EQ(pstatus[i].in_use, 0) << ending;
  }

  kernel_reset();
  std::filesystem::remove(dir.file("pipe.out"));
  run_only("10 PRINTER IS 6\n20 PRINT \"Y\";\n30 A=SQR(0-1)\n");
  EXPECT_EQ(zd.ERRN, 30);
  EXPECT_EQ(dev_printer_is, 6);  // still assigned, the text still buffered
  reset_device();
  EXPECT_EQ(TempDir::read(dir.file("pipe.out")), "Y");
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

}  // namespace
