// BASIC program text through the line compiler and the execution loop: the
// output statements writing to standard output, file and pipe printers.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "kernel/src/msgtab.h"
#include "kernel/src/zd.h"
#include "parser/src/lineentry.h"
#include "tests/output/devfixture.h"
#include "tests/support/kernel_harness.h"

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
    std::istringstream in(program);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      if (syntax_and_store(line.data(), static_cast<int>(line.size()), 0) != 1) {
        ADD_FAILURE() << line << ": " << line_entry_message();
        return "";
      }
    }
    testing::internal::CaptureStdout();
    run_program();
    reset_device();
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
  };
  for (const auto &c : cases) {
    kernel_reset();
    run(c.line);
    EXPECT_EQ(zd.ERRN, c.error) << c.line;
    EXPECT_EQ(dev_printer_is, SC_CRT) << c.line;
  }
}

}  // namespace
