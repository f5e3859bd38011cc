// End to end: the tool statements and functions in programs typed into the
// built zandcore where a test needs more than the program: a variable of
// the environment, the trace on standard error, a message catalogue made
// by gencat.  The others are the raw program cases of the folder tools
// (tests/support/programs.h).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/zandrun.h"

namespace {

// Runs `program` (with PRINTER IS STDOUT first and an ON ERROR GOSUB that
// prints "E n" and returns), then `input` after RUN.
RunResult run(ZandInstall &inst, const std::string &program, const std::string &input = "") {
  RunResult r = inst.run({"-q"}, "10 PRINTER IS STDOUT\n15 ON ERROR GOSUB 9000\n" + program +
                                     "8999 END\n9000 PRINT \"E\";ERRN\n9010 RETURN\nRUN\n" + input + "QQUIT\n");
  r.out = plain_lines(r.out);
  return r;
}

TEST(Tools, TextAndProcessFunctions) {
  ZandInstall inst;
  inst.setenv("ZD_TOOL_TEST=hello there");
  RunResult r = run(inst,
                    "20 PRINT SCAN(\"HELLO\",\"XL\");SCAN(\"\",\"A\");SCAN(\"AB\",\"\");SCAN(\"AB\",\"QB\")\n"
                    "30 PRINT DTH$(-1);\" \";DTO$(-1);\" \";DTH$(255);\" \";DTO$(8);\" \";DTH$(0)\n"
                    "40 PRINT \"[\";GETENV$(\"ZD_TOOL_TEST\");\"][\";GETENV$(\"ZD_NOT_SET_AT_ALL\");\"]\"\n"
                    "50 PRINT GETENV$(RPT$(\"A\",256))\n"
                    "60 PRINT PID>0;BACKGROUND;NO OPERATOR;DVP\n"
                    "70 ON KEY #3:\"HELLO\" GOSUB 9010\n"
                    "80 PRINT \"[\";KEYLABEL$(3);\"][\";KEYLABEL$(4);\"]\"\n"
                    "90 PRINT KEYLABEL$(25)\n"
                    "100 PRINT KEYLABEL$(0)\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            " 3  0  0  2 \n"
            "FFFFFFFF 37777777777 FF 10 0\n"
            "[hello there][]\n"
            "E 18 \n"
            " 1  1  1  1 \n"
            "[HELLO][]\n"
            "E 19 \nE 19 \n");
}

// XTRACE n sets the trace level n + 1: the assignments are traced on
// standard error until XTRACE alone ends the trace.
TEST(Tools, XtraceTurnsTheTraceOnAndOff) {
  ZandInstall inst;
  RunResult r = run(inst, "20 XTRACE 3\n30 X=1\n40 XTRACE\n50 Y=2\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("LET: 1"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("LET: 2"), std::string::npos) << r.err;
}

TEST(Tools, MessageCatalogue) {
  ZandInstall inst;
  inst.write("msgs.txt", "$set 1\n1 Hello world\n2 Second\n$set 3\n7 Seven\n");
  std::string cmd = "gencat '" + inst.path("msgs.cat") + "' '" + inst.path("msgs.txt") + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  RunResult r = run(inst,
                    "20 DIM A$[20],S$[5]\n"
                    "30 CATGETMSG 1;A$\n"
                    "40 CATOPEN \"msgs.cat,WORK\"\n"
                    "50 CATGETMSG 1;A$\n"
                    "60 PRINT A$\n"
                    "70 CATGETMSG 3,7;A$\n"
                    "80 PRINT A$\n"
                    "90 CATGETMSG 2,1;A$\n"
                    "100 PRINT \"[\";A$;\"]\"\n"
                    "110 CATGETMSG 0,1;A$\n"
                    "120 CATGETMSG 1,32768;A$\n"
                    "130 CATGETMSG 1,1;S$\n"
                    "140 CATCLOSE\n"
                    "150 CATGETMSG 1;A$\n"
                    "160 CATOPEN \"missing.cat,WORK\"\n"
                    "170 CATGETMSG 1;A$\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "E 51 \nHello world\nSeven\n[]\nE 19 \nE 19 \nE 18 \nE 51 \nE 56 \nE 51 \n");
}

}  // namespace
