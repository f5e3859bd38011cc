// End to end: the tool statements and functions in programs typed into the
// built zandcore, their output compared exactly; keys for ACCEPT and KBCODE
// come from the redirected input after RUN.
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

TEST(Tools, BitFunctions) {
  ZandInstall inst;
  RunResult r = run(inst,
                    "20 PRINT BIT(5,2);BIT(5,1);BIT(-1,31)\n"
                    "30 PRINT ROTATE(1,1);ROTATE(1,-1);ROTATE(3,33);ROTATE(-2,32)\n"
                    "40 PRINT SHIFT(-1,1);SHIFT(1,-31);SHIFT(-8,-1);SHIFT(5,0)\n"
                    "50 PRINT BINIOR(12,3);BINEOR(12,5);BINAND(12,5);BINCMP(0);BINCMP(-1)\n"
                    "60 PRINT BIT(5,32)\n"
                    "70 PRINT BIT(5,-1)\n"
                    "80 PRINT BINAND(1)\n"
                    "90 PRINT BINCMP(1,2)\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            " 1  0  1 \n"
            "-2147483648  2 -2147483647 -2 \n"
            " 2147483647 -2147483648 -16  5 \n"
            " 15  9  4 -1  0 \n"
            "E 19 \nE 19 \nE 9 \nE 9 \n");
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

TEST(Tools, SettingsStatements) {
  ZandInstall inst;
  RunResult r = run(inst,
                    "20 SOFTKEYSET 0\n"
                    "30 SOFTKEYSET 4\n"
                    "40 SOFTKEYSET -3\n"
                    "50 SOFTKEYSET 2\n"
                    "60 SOFTKEYSET ON\n"
                    "70 SOFTKEYSET OFF\n"
                    "80 TYPEAHEAD 3\n"
                    "90 TYPEAHEAD -1\n"
                    "100 TYPEAHEAD 2\n"
                    "110 TYPEAHEAD CLEAR\n"
                    "120 PRINT TYPEAHEAD\n"
                    "130 XTRACE -2\n"
                    "140 XTRACE -1\n"
                    "150 XTRACE\n"
                    "160 REFRESH OFF\n"
                    "170 REFRESH ON\n"
                    "180 REFRESH\n"
                    "190 PRINT \"done\"\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "E 19 \nE 19 \nE 19 \nE 19 \n 0 \nE 19 \ndone\n");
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

TEST(Tools, PopupBoxWithoutAScreen) {
  ZandInstall inst;
  RunResult r = run(inst,
                    "20 POPUP BOX \"[T][a][OK|No]\",B\n"
                    "30 PRINT B\n"
                    "40 B=2\n"
                    "50 POPUP BOX 5,10,\"[T][a][OK|No]\",B\n"
                    "60 PRINT B\n"
                    "70 POPUP BOX \"\",B\n"
                    "80 B=3\n"
                    "90 POPUP BOX \"[T][a][OK|No]\",B\n"
                    "100 POPUP BOX \"[T][a][OK]x\"\n"
                    "110 POPUP BOX \"[T][\"&RPT$(\"a|\",20)&\"a][OK]\"\n"
                    "120 POPUP BOX \"[T][a][1|2|3|4|5|6]\"\n"
                    "130 POPUP BOX \"[T][a][OK]\"\n"
                    "140 PRINT \"done\"\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, " 1 \n 2 \nE 870 \nE 873 \nE 870 \nE 871 \nE 872 \ndone\n");
}

TEST(Tools, AcceptAndKbcodeReadKeys) {
  ZandInstall inst;
  std::string long_line(300, 'x');
  RunResult r = run(inst,
                    "20 DIM B$[300]\n"
                    "30 ACCEPT B$\n"
                    "40 PRINT \"[\";B$;\"]\"\n"
                    "50 ACCEPT B$\n"
                    "60 PRINT \"[\";B$;\"]\"\n"
                    "70 ACCEPT B$\n"
                    "80 PRINT LEN(B$)\n"
                    "90 PRINT KBCODE;KBCODE;KBCODE\n",
                    "abc\n:#8\ncd\n" + long_line + "\n:KEY_UP\nx\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[abc]\n[cd]\n 255 \n 259  120  13 \n");
}

}  // namespace
