// End to end: the input statements in programs typed into the built
// zandcore; the replies are the lines of the redirected input after RUN,
// the values are printed back and compared exactly.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/zandrun.h"

namespace {

// Runs `program` (PRINTER IS STDOUT first) with `replies` after RUN.
RunResult run(const std::string &program, const std::string &replies, bool quit = true) {
  ZandInstall inst;
  RunResult r = inst.run({"-q"}, "10 PRINTER IS STDOUT\n" + program + "RUN\n" + replies + (quit ? "QQUIT\n" : ""));
  r.out = plain_lines(r.out);
  return r;
}

TEST(Input, ValuesFromReplies) {
  RunResult r = run(
      "20 OPTION BASE 1\n"
      "30 DIM A$[30],K(3)\n"
      "40 INPUT A,B\n50 PRINT A;B\n"
      "60 INPUT A,B\n70 PRINT A;B\n"
      "80 INPUT A$\n90 PRINT \"[\";A$;\"]\"\n"
      "100 INPUT A$\n110 PRINT \"[\";A$;\"]\"\n"
      "120 LINPUT A$\n130 PRINT \"[\";A$;\"]\"\n"
      "140 INPUT \"Name: \";A$\n150 PRINT \"[\";A$;\"]\"\n"
      "160 LINPUT \"Say: \";A$\n170 PRINT \"[\";A$;\"]\"\n"
      "180 INPUT K(*)\n190 PRINT K(1);K(2);K(3)\n"
      "200 INPUT A\n210 INPUT B\n220 PRINT A;B\n"
      "230 INPUT \"Two\",A,B$\n240 PRINT A;B$\n"
      "250 INPUT A,B\n260 PRINT A;B\n"
      "270 MAT INPUT K\n280 PRINT K(1);K(2);K(3)\n"
      "290 INPUT A$,B$\n300 PRINT \"[\";A$;\"][\";B$;\"]\"\n"
      "310 END\n",
      "1, 2\n"                      // 40: both values
      "3\n4\n"                      // 60: one per line
      "  \"x, y\"  \n"              // 80: quoted, with its comma
      "\n"                          // 100: empty: A$ keeps its value
      "say \"hi\", ok\n"            // 120: LINPUT keeps commas and quotes
      "Bob\n"                       // 140: after a ";" prompt
      "a, b\n"                      // 160: the prompt is no part of the line
      "1,2\n3\n"                    // 180: an array over two lines
      "7,8,9\n10\n"                 // 200, 210: the extra values are dropped
      "5\nfive\n"                   // 230
      ",6\n"                        // 250: an empty value keeps A
      "-1,+2.5E1,.5\n"              // 270: MAT INPUT
      "\"\",,\n");                  // 290: a quoted empty value empties A$
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            " 1  2 \n"
            " 3  4 \n"
            "[x, y]\n"
            "[x, y]\n"
            "[say \"hi\", ok]\n"
            "[Bob]\n"
            "[a, b]\n"
            " 1  2  3 \n"
            " 7  10 \n"
            " 5 five\n"
            " 5  6 \n"
            "-1  25  .5 \n"
            "[][five]\n");
}

TEST(Input, BadRepliesAreAskedAgain) {
  RunResult r = run(
      "20 INTEGER I\n30 DIM S$[3]\n"
      "40 N=1\n50 INPUT N\n60 PRINT N\n"
      "70 INPUT A$\n80 PRINT \"[\";A$;\"]\"\n"
      "90 INPUT A,B\n100 PRINT A;B\n"
      "110 INPUT I\n120 PRINT I\n"
      "130 INPUT S$\n140 PRINT S$\n"
      "150 INPUT N\n160 PRINT N\n"
      "170 PRINT ERRN\n"
      "180 END\n",
      "abc\n5\n"            // 50: not a number, then one
      "\"open\nok\n"        // 70: an unclosed quote, then a value
      "1,x\n2\n"            // 90: the first value taken, the second asked again
      "3000000000\n7\n"     // 110: INTEGER overflow
      "abcdef\nab\n"        // 130: too long for S$
      "2+3\n(4)\nPI\n\"6\"\n8\n");  // 150: expressions and a quoted number are refused
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, " 5 \n[ok]\n 1  2 \n 7 \nab\n 8 \n 0 \n");
}

// A reply longer than 160 characters is refused with its message, not cut
// to size: the wait goes on with the next line.  The end of redirected
// input ends the process with status 1; what was printed before stays
// printed.
TEST(Input, LongReplyRefusedAndEndOfInput) {
  const char *program = "20 PRINT \"before\"\n30 INPUT A$\n40 PRINT \"after \";A$\n50 END\n";
  RunResult r = run(program, std::string(200, 'x') + "\nok\n", false);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "before\nLINE TOO LONG\nafter ok\n");
  r = run(program, std::string(200, 'x') + "\n", false);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "before\nLINE TOO LONG\n");
  EXPECT_NE(r.err.find("unexpected EOF during input redirection"), std::string::npos) << r.err;
  // 160 characters are taken.
  r = run("20 DIM A$[200]\n30 INPUT A$\n40 PRINT LEN(A$)\n50 END\n", std::string(160, 'y') + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, " 160 \n");
}

// An ON KEY event while INPUT waits runs its handler, then INPUT goes on
// with the item it waited for; an INPUT in the handler is error 45 and
// leaves the waiting one intact.
TEST(Input, EventDuringInput) {
  RunResult r = run(
      "20 ON KEY #1 GOSUB 100\n"
      "30 INPUT A,B\n40 PRINT A;B\n50 END\n"
      "100 PRINT \"key\"\n"
      "110 ON ERROR GOTO 130\n"
      "120 INPUT C\n"
      "130 PRINT \"E\";ERRN\n"
      "140 OFF ERROR\n"
      "150 RETURN\n",
      "1\n:KEY#1\n2\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "key\nE 45 \n 1  2 \n");
  // LINPUT and an event CALL.
  r = run(
      "20 ON KEY #2 CALL Handler\n"
      "30 LINPUT A$\n40 PRINT \"[\";A$;\"]\"\n50 END\n"
      "100 SUB Handler\n110 PRINT \"call\"\n120 SUBEND\n",
      ":KEY#2\nx, \"y\"\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "call\n[x, \"y\"]\n");
}

// A break during the wait stops the run; CONT asks again (the INPUT runs
// again), and so does it after a GOTO event left the wait.
TEST(Input, BreakThenContAsksAgain) {
  RunResult r = run("20 INPUT A\n30 PRINT A\n40 END\n", ":BREAK\nCONT\n5\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, " 5 \n");
  r = run("20 ON KEY #1 GOTO 100\n30 INPUT A\n40 PRINT A\n50 END\n100 PRINT \"left\"\n110 INPUT B\n120 PRINT B\n130 END\n",
          ":KEY#1\n6\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "left\n 6 \n");
}

TEST(Input, EditLenterEnter) {
  RunResult r = run(
      "20 DIM A$[400],B$[20]\n"
      "30 A$=\"abc\"\n40 EDIT A$\n50 PRINT \"[\";A$;\"]\"\n"
      "60 A$=\"old\"\n70 EDIT \"Value: \";A$\n80 PRINT \"[\";A$;\"]\"\n"
      "90 A$=RPT$(\"z\",170)\n100 ON ERROR GOTO 120\n110 EDIT A$\n120 PRINT \"E\";ERRN\n130 OFF ERROR\n"
      "140 DISP \"hello, world\";\n150 LENTER B$\n160 PRINT \"[\";B$;\"]\"\n"
      "170 DISP \"4, 5\";\n180 ENTER X,Y\n190 PRINT X;Y\n"
      // Lines as long as the screen buffer holds them: no CRT width.
      "195 PRINTER IS 8,WIDTH -1\n196 PRINTER IS STDOUT\n"
      "200 DISP RPT$(\"q\",300);\n210 XLENTER A$\n220 PRINT LEN(A$)\n"
      "230 DISP RPT$(\"q\",170);\n240 ON ERROR GOTO 260\n250 LENTER A$\n260 PRINT \"E\";ERRN\n"
      "270 DISP \"x\";\n280 ON ERROR GOTO 300\n290 ENTER X\n300 PRINT \"E\";ERRN\n305 DISP\n"
      "310 END\n",
      "de\nX\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[abcde]\n[oldX]\nE 37 \n[hello, world]\n 4  5 \n 300 \nE 38 \nE 38 \n");
}

// The prompts go to the screen in display mode: the PRINT ALL device gets a
// copy.  "," ends the prompt's line, ";" leaves it open, no prompt is "?".
TEST(Input, PromptsOnTheScreen) {
  RunResult r = run(
      "20 PRINT ALL IS STDOUT\n"
      "30 INPUT \"First\",A\n40 INPUT \"Second: \";B\n50 INPUT C\n60 INPUT \"Two: \";D,E\n"
      "70 PRINT ALL IS 8\n80 PRINT A;B;C;D;E\n90 END\n",
      "1\n2\n3\n4\n5\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "First\nSecond: ?\nTwo: Two:  1  2  3  4  5 \n");
}

// PAUSE halts a program run from the prompt (CONT goes on); a program
// named on the command line waits for a line instead.
TEST(Input, Pause) {
  RunResult r = run("20 PRINT \"one\"\n30 PAUSE\n40 PRINT \"two\"\n50 END\n", "CONT\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "one\ntwo\n");
  ZandInstall inst;
  r = inst.run({"-q"}, "10 PRINTER IS STDOUT\n20 PRINT \"one\"\n30 PAUSE\n40 PRINT \"two\"\n50 END\nSTORE \"P\"\nQQUIT\n");
  ASSERT_EQ(r.status, 0) << r.err;
  r = inst.run({"-q", inst.path("P")}, "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(plain_lines(r.out), "one\ntwo\n");
}

}  // namespace
