// End to end: reports printed by programs typed into the built zandcore,
// through PRINTER IS STDOUT, compared byte for byte (the printer's line
// ends are CR LF; page geometry shows as bare CR and LF).
#include <gtest/gtest.h>

#include <string>

#include "tests/support/zandrun.h"

namespace {

// Runs `program` (numbered lines; errors print "ERROR n l" through an ON
// ERROR GOSUB at 900 that returns to the next line), then `typed` lines.
std::string run_program(const std::string &program, const std::string &typed = "") {
  ZandInstall inst;
  std::string text = "1 PRINTER IS STDOUT\n2 ON ERROR GOSUB 900\n" + program +
                     "900 PRINT \"ERROR\";ERRN;ERRL\n910 RETURN\nRUN\n" + typed + "QQUIT\n";
  RunResult r = inst.run({"-q"}, text);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

std::string lines(const std::string &program, const std::string &typed = "") {
  return plain_lines(run_program(program, typed));
}

// A two-level report over I = 1..4 with X = (I+1) DIV 2: a break at every
// second detail, its header and trailer sections, totals per group.
const char *kBreaks =
    "10 BEGIN REPORT 100\n20 FOR I=1 TO 4\n30 X=(I+1) DIV 2\n40 DETAIL LINE 1 USING \"DD\";I\n50 NEXT I\n"
    "60 END REPORT\n70 END\n"
    "100 REPORT HEADER\n110 PAGE LENGTH 0\n120 BREAK 1 WHEN X CHANGES\n130 HEADER 1 USING 500;X\n135 TOTALS ON I\n"
    "150 TRAILER 1\n160 PRINT USING 510;TOTAL(1,1)\n170 END REPORT DESCRIPTION\n"
    "500 IMAGE \"H\",D\n510 IMAGE \"T\",D\n";

TEST(Report, BreaksAndTotals) {
  EXPECT_EQ(lines(kBreaks), "H1\n 1\n 2\nT3\nH2\n 3\n 4\nT7\n");
}

TEST(Report, TrailerFunctions) {
  std::string out = lines(
      "10 BEGIN REPORT 100\n20 FOR I=1 TO 5\n30 X=(I+1) DIV 2\n31 S$=CHR$(64+X)\n40 DETAIL LINE 1\n50 NEXT I\n"
      "55 PRINT OLDCV$(1)\n56 PRINT OLDCV(2)\n57 PRINT OLDCV(3)\n58 PRINT TOTAL(3,1)\n59 PRINT TOTAL(1,3)\n"
      "60 PRINT NUMBREAK(10)\n61 PRINT TOTAL(1)\n62 END REPORT\n65 PRINT LAST BREAK\n66 PRINT RWINFO(4)\n"
      "67 PRINT RWINFO(13)\n70 END\n"
      "100 REPORT HEADER\n110 PAGE LENGTH 0\n120 BREAK 1 WHEN X CHANGES\n125 BREAK 2 WHEN S$ CHANGES\n"
      "130 HEADER 1\n135 TOTALS ON I, 0\n150 TRAILER 1\n"
      "160 PRINT TOTAL(1,1);AVG(1,1);AVG(1,2);NUMBREAK(1);NUMDETAIL(1);NUMDETAIL(0);OLDCV(1);OLDCV$(2);"
      "LAST BREAK;NUMLINE\n"
      "170 END REPORT DESCRIPTION\n");
  EXPECT_EQ(out,
            " 3  1.5  0  1  2  2  1 A 1  0 \n"
            " 7  3.5  0  2  2  4  2 B 1  1 \n"
            "ERROR 269  55 \nERROR 269  56 \nERROR 268  57 \nERROR 265  58 \nERROR 266  59 \n"
            "ERROR 264  60 \nERROR 9  61 \n"
            " 5  5  0  3  1  5  3 C 10  9 \n"
            "ERROR 257  65 \n-1 \nERROR 255  67 \n");
}

TEST(Report, AverageOfAnEmptyTotalIsZero) {
  std::string out = lines(
      "10 BEGIN REPORT 100\n20 TRIGGER BREAK 1\n30 PRINT AVG(1,1);TOTAL(1,1);NUMDETAIL(1);NUMBREAK(1)\n"
      "40 DETAIL LINE 0\n45 PRINT NUMDETAIL(0);TOTAL(1,1)\n50 STOP REPORT\n60 END\n"
      "100 REPORT HEADER\n110 PAGE LENGTH 0\n130 HEADER 1\n135 TOTALS ON 5\n170 END REPORT DESCRIPTION\n");
  EXPECT_EQ(out, " 0  0  0  1 \n 0  0 \n");
}

// The default page: 66 lines, two blank lines at the top and bottom.
TEST(Report, DefaultPage) {
  std::string out = run_program(
      "10 BEGIN REPORT 100\n20 FOR I=1 TO 3\n40 DETAIL LINE 1 USING \"D\";I\n50 NEXT I\n60 END REPORT\n70 END\n"
      "100 REPORT HEADER\n110 PRINT \"HD\"\n170 END REPORT DESCRIPTION\n");
  EXPECT_EQ(out, "\r\n\nHD\r\n1\r\n2\r\n3\r\n\r" + std::string(58, '\n') + "\r\n\n");
}

TEST(Report, FormFeedEndsThePage) {
  std::string out = run_program(
      "10 BEGIN REPORT 100\n20 FOR I=1 TO 5\n40 DETAIL LINE 1 USING \"D\";I\n50 NEXT I\n60 END REPORT\n70 END\n"
      "100 REPORT HEADER\n105 PAGE LENGTH 10;1\n106 PAGE HEADER\n107 PRINT \"PH\";NUMPAGE\n"
      "108 PAGE TRAILER\n109 PRINT \"PT\"\n170 END REPORT DESCRIPTION\n");
  EXPECT_EQ(out,
            "\r\n\nPH 1 \r\n1\r\n2\r\n3\r\n4\r\nPT\r\n\f"
            "\r\n\nPH 2 \r\n5\r\n\r\n\n\nPT\r\n\f");
}

TEST(Report, PageHeaderAndTrailer) {
  std::string out = lines(
      "10 BEGIN REPORT 100\n20 FOR I=1 TO 8\n40 DETAIL LINE 1 USING \"D\";I\n50 NEXT I\n60 END REPORT\n70 END\n"
      "100 REPORT HEADER\n105 PAGE LENGTH 10,1,1\n106 PAGE HEADER\n107 PRINT \"PH\";NUMPAGE;RWINFO(12)\n"
      "108 PAGE TRAILER\n109 PRINT \"PT\";RWINFO(6)\n170 END REPORT DESCRIPTION\n");
  EXPECT_EQ(out,
            "\nPH 1  1 \n1\n2\n3\n4\n5\n6\nPT 1 \n\n"
            "\nPH 2  0 \n7\n8\n\n\n\n\nPT 0 \n\n");
}

TEST(Report, TriggersAndNumpage) {
  std::string out = lines(
      "10 BEGIN REPORT 100\n20 FOR I=1 TO 4\n30 X=(I+1) DIV 2\n40 DETAIL LINE 1 USING \"D\";I\n"
      "45 IF I=2 THEN TRIGGER BREAK 1\n46 IF I=3 THEN DETAIL LINE 0 USING 500\n50 NEXT I\n"
      "55 PRINT NUMDETAIL(0);TOTAL(0,1)\n56 NUMPAGE=7\n57 PRINT NUMPAGE\n58 TRIGGER PAGE BREAK\n"
      "59 PRINT NUMPAGE\n60 TRIGGER BREAK 0\n61 STOP REPORT\n65 PRINT \"AFTER\"\n66 STOP REPORT\n70 END\n"
      "100 REPORT HEADER\n101 GRAND TOTALS ON I\n110 PAGE LENGTH 0\n120 BREAK 1 WHEN X CHANGES\n"
      "130 HEADER 1\n140 PRINT \"H\";X\n150 TRAILER 1\n160 PRINT \"T\";TOTAL(0,1)\n"
      "165 REPORT EXIT 1\n166 PRINT \"EXIT\"\n170 END REPORT DESCRIPTION\n500 IMAGE \"Z\"\n");
  EXPECT_EQ(out,
            "H 1 \n1\n2\nT 3 \nH 1 \nT 3 \nH 2 \n3\nZ\n4\n 4  10 \n 7 \n 7 \nERROR 264  60 \nEXIT\nAFTER\n");
}

TEST(Report, StopReportWithoutExitAndExitConditionFalse) {
  const std::string body =
      "10 BEGIN REPORT 100\n20 DETAIL LINE 1 USING \"D\";1\n30 STOP REPORT\n40 PRINT RWINFO(0)\n50 END\n"
      "100 REPORT HEADER\n110 PAGE LENGTH 0\n150 TRAILER 1\n160 PRINT \"T\"\n";
  EXPECT_EQ(lines(body + "170 END REPORT DESCRIPTION\n"), "1\n-1 \n");
  EXPECT_EQ(lines(body + "165 REPORT EXIT 0\n166 PRINT \"EXIT\"\n170 END REPORT DESCRIPTION\n"), "1\n-1 \n");
}

// END REPORT inside a trailer: the report ends after that section (the
// trailers below and the report trailer still print), and execution goes
// on after the END REPORT line.
TEST(Report, EndReportInATrailer) {
  std::string out = lines(
      "10 BEGIN REPORT 100\n20 FOR I=1 TO 6\n30 X=(I+1) DIV 2\n40 DETAIL LINE 1 USING \"D\";I\n50 NEXT I\n"
      "60 PRINT \"NOT HERE\"\n70 END\n"
      "100 REPORT HEADER\n110 PAGE LENGTH 0\n120 BREAK 1 WHEN X CHANGES\n130 HEADER 1\n140 PRINT \"H\";X\n"
      "150 TRAILER 1\n160 PRINT \"T\";X\n161 IF X=3 THEN END REPORT\n162 IF RWINFO(0)=-1 THEN 175\n"
      "163 REPORT TRAILER\n164 PRINT \"RT\"\n170 END REPORT DESCRIPTION\n175 PRINT \"CONTINUED\";I\n176 END\n");
  EXPECT_EQ(out, "H 1 \n1\n2\nT 2 \nH 2 \n3\n4\nT 3 \nRT\nCONTINUED 5 \n");
}

TEST(Report, SuppressionAndDetailCondition) {
  const std::string head =
      "10 BEGIN REPORT 100\n20 FOR I=1 TO 6\n30 X=(I+1) DIV 2\n40 DETAIL LINE 1 USING \"D\";I\n50 NEXT I\n"
      "55 PRINT \"SUM\";TOTAL(1,1);NUMDETAIL(0)\n60 END REPORT\n70 END\n100 REPORT HEADER\n";
  const std::string tail =
      "120 BREAK 1 WHEN X CHANGES\n130 HEADER 1\n135 TOTALS ON I\n140 PRINT \"H\";X\n150 TRAILER 1\n"
      "160 PRINT \"T\";X\n170 END REPORT DESCRIPTION\n";
  // PRINT DETAIL IF: the second detail is not printed but still counted.
  EXPECT_EQ(lines(head + "110 PAGE LENGTH 0\n115 PRINT DETAIL IF I<>2\n" + tail),
            "H 1 \n1\nT 2 \nH 2 \n3\n4\nT 3 \nH 3 \n5\n6\nSUM 11  6 \nT 3 \n");
  // SUPPRESS PRINT AT 1: no details, no sections of level 1.
  EXPECT_EQ(lines(head + "110 PAGE LENGTH 0\n115 SUPPRESS PRINT AT 1\n" + tail), "SUM 11  6 \n");
  // SUPPRESS PRINT FOR 1 PAGES: the first page (six lines) is counted but
  // not printed.
  EXPECT_EQ(lines(head + "110 PAGE LENGTH 8,1,1\n115 SUPPRESS PRINT FOR 1 PAGES\n" + tail),
            "\n4\nT 3 \nH 3 \n5\n6\nSUM 11  6 \n\n\nT 3 \n\n\n\n\n\n\n");
}

TEST(Report, LeftMargin) {
  const std::string head =
      "10 BEGIN REPORT 100\n20 DETAIL LINE 1 USING \"D\";1\n30 END REPORT\n40 PRINT \"X\"\n50 END\n"
      "100 REPORT HEADER\n110 PAGE LENGTH 0\n";
  EXPECT_EQ(lines(head + "115 LEFT MARGIN 3\n170 END REPORT DESCRIPTION\n"), "  1\nX\n");
  EXPECT_EQ(lines(head + "115 LEFT MARGIN 0\n170 END REPORT DESCRIPTION\n"),
            "ERROR 261  115 \nERROR 257  20 \nERROR 257  30 \nX\n");
  EXPECT_EQ(lines(head + "115 LEFT MARGIN 200\n170 END REPORT DESCRIPTION\n"),
            "ERROR 261  115 \nERROR 257  20 \nERROR 257  30 \nX\n");
}

TEST(Report, PauseAfterWaitsForALine) {
  std::string out = lines(
      "10 BEGIN REPORT 100\n20 FOR I=1 TO 5\n40 DETAIL LINE 1 USING \"D\";I\n50 NEXT I\n60 END REPORT\n"
      "65 INPUT A$\n66 PRINT A$\n70 END\n"
      "100 REPORT HEADER\n110 PAGE LENGTH 6,1,1\n111 PAUSE AFTER 1 PAGES\n170 END REPORT DESCRIPTION\n",
      "\n\nLAST\n");
  // Two pages, each followed by a wait that takes one typed line; the
  // third typed line is the INPUT's reply.
  EXPECT_EQ(out, "\n1\n2\n3\n4\n\n\n5\n\n\n\n\nLAST\n");
}

TEST(Report, SectionsMayNotRecurse) {
  std::string out = lines(
      "10 BEGIN REPORT 100\n20 DETAIL LINE 1\n30 PRINT \"NEXT\"\n70 END\n"
      "100 REPORT HEADER\n110 PAGE LENGTH 7,1,1\n130 PAGE HEADER\n140 PRINT \"PH\"\n141 GOSUB 500\n"
      "170 END REPORT DESCRIPTION\n500 FOR J=1 TO 6\n510 DETAIL LINE 1 USING \"D\";J\n520 NEXT J\n530 RETURN\n");
  EXPECT_EQ(out, "\nPH\n1\n2\n3\n4\n\n\nERROR 271  20 \nNEXT\n");
}

TEST(Report, ReportOfASubEndsAtItsReturn) {
  std::string out = lines(
      "10 CALL S\n20 PRINT RWINFO(0)\n30 DETAIL LINE 1\n40 END\n"
      "1000 SUB S\n1010 BEGIN REPORT 1100\n1020 DETAIL LINE 1 USING \"D\";7\n1025 PRINT RWINFO(0);RWINFO(12)\n"
      "1030 SUBEND\n1100 REPORT HEADER\n1105 PAGE LENGTH 0\n1110 PRINT \"IN SUB\";RWINFO(12)\n"
      "1130 END REPORT DESCRIPTION\n");
  EXPECT_EQ(out, "IN SUB 1 \n7\n 0  0 \n-1 \nERROR 257  30 \n");
}

TEST(Report, OtherEnvironmentAndPrinterIs) {
  std::string out = lines(
      "10 BEGIN REPORT 100\n20 CALL S\n25 PRINTER IS STDOUT\n30 STOP REPORT\n40 PRINTER IS STDOUT\n45 PRINT \"OK\"\n"
      "50 END\n100 REPORT HEADER\n170 END REPORT DESCRIPTION\n"
      "1000 SUB S\n1005 ON ERROR GOSUB 1100\n1010 DETAIL LINE 1\n1020 PRINT NUMPAGE\n1030 SUBEND\n"
      "1100 PRINT \"SUB ERROR\";ERRN\n1110 RETURN\n");
  // Functions only need an active report; statements need its level.
  EXPECT_EQ(out, "SUB ERROR 257 \n 0 \nERROR 270  25 \nOK\n");
}

// A line the report needs may not be replaced or deleted while the
// program is paused; other lines of the description may.
TEST(Report, BusyLinesWhilePaused) {
  std::string out = lines(
      "10 BEGIN REPORT 100\n20 PAUSE\n30 DETAIL LINE 1\n40 END REPORT\n50 PRINT \"DONE\"\n60 END\n"
      "100 REPORT HEADER\n105 PAGE LENGTH 0\n110 PRINT \"RH\"\n115 BREAK 1 WHEN X CHANGES\n120 HEADER 1\n"
      "125 TOTALS ON X\n130 PRINT \"H\"\n170 END REPORT DESCRIPTION\n",
      "120 REM\n125 REM\n115 REM\nDEL 100\n130 PRINT \"HH\"\nCONT\n");
  EXPECT_EQ(out, "ERROR 42\nERROR 42\nERROR 42\nERROR 42\nRH\nHH\nDONE\n");
}

// Errors of the description, each raised by BEGIN REPORT at the line that
// causes it (a refused BEGIN REPORT leaves an active report alone).
TEST(Report, DescriptionErrors) {
  struct Case {
    const char *description;  // lines 110.. of the description
    const char *expected;
  } cases[] = {
      {"110 PAGE LENGTH 10, 4, 4\n", "ERROR 258  170 \n"},
      {"110 PAGE LENGTH 6, 4, 4\n", "ERROR 254  110 \n"},
      {"110 PAGE LENGTH -1\n", "ERROR 255  110 \n"},
      {"110 PAGE LENGTH 10,-1\n", "ERROR 254  110 \n"},
      {"110 PAGE LENGTH 0\n115 PAGE LENGTH 20\n", "OK\n"},
      {"110 PAGE LENGTH 30\n115 PAGE LENGTH 20\n", "ERROR 253  115 \n"},
      {"110 GRAND TOTALS ON 1\n115 TOTALS ON 1\n", "ERROR 256  115 \n"},
      {"110 HEADER 0\n115 TOTALS ON 1\n", "OK\n"},
      {"110 HEADER 1\n115 GRAND TOTALS ON 1\n", "ERROR 256  115 \n"},
      {"110 HEADER 2\n115 HEADER 2\n", "ERROR 253  115 \n"},
      {"110 HEADER 10\n", "ERROR 264  110 \n"},
      {"110 TRAILER -1\n", "ERROR 264  110 \n"},
      {"110 PAGE HEADER\n115 PAGE HEADER\n", "ERROR 253  115 \n"},
      {"110 PAGE TRAILER WITH -1 LINES\n", "ERROR 267  110 \n"},
      {"110 BREAK 1 WHEN X CHANGES\n115 BREAK 1 WHEN Y CHANGES\n", "ERROR 253  115 \n"},
      {"110 BREAK 0 WHEN X CHANGES\n115 BREAK 0 WHEN Y CHANGES\n", "OK\n"},
      {"110 BREAK 1 WHEN X CHANGES BY 0\n", "ERROR 255  110 \n"},
      {"110 BREAK 12 WHEN X CHANGES\n", "ERROR 264  110 \n"},
      {"110 SUPPRESS PRINT AT 10\n", "ERROR 264  110 \n"},
      {"110 PAUSE AFTER -1 PAGES\n", "ERROR 255  110 \n"},
      {"110 PRINT DETAIL IF 1\n115 PRINT DETAIL IF 0\n", "ERROR 253  115 \n"},
      {"110 DETAIL LINE 1\n", "ERROR 263  110 \n"},
      {"110 REPORT HEADER\n", "ERROR 253  110 \n"},
  };
  for (const Case &c : cases) {
    std::string out = lines(std::string("10 BEGIN REPORT 100\n20 PRINT \"OK\"\n30 STOP REPORT\n40 END\n") +
                            "100 REPORT HEADER\n" + c.description + "170 END REPORT DESCRIPTION\n");
    EXPECT_EQ(out, std::string(c.expected) + (std::string(c.expected) == "OK\n" ? "" : "OK\n")) << c.description;
  }
}

TEST(Report, BeginReportErrors) {
  std::string out = lines(
      "10 BEGIN REPORT 300\n20 BEGIN REPORT 40\n30 BEGIN REPORT 100\n35 BEGIN REPORT 200\n36 BEGIN REPORT 40\n"
      "37 PRINT RWINFO(0)\n38 STOP REPORT\n39 BEGIN REPORT 200\n40 PRINT RWINFO(0)\n50 END REPORT DESCRIPTION\n"
      "60 PRINT \"END\"\n70 END\n"
      "100 REPORT HEADER\n170 END REPORT DESCRIPTION\n200 REPORT HEADER\n210 PRINT \"X\"\n");
  // 3: no such line; 250: not a REPORT HEADER; 251: already active (the
  // active report stays); 252: no END REPORT DESCRIPTION (the report is
  // shut down; the walk ends at the last line); 259: a section statement outside a section.
  EXPECT_EQ(out,
            "ERROR 3  10 \nERROR 250  20 \nERROR 251  35 \nERROR 250  36 \n 0 \nERROR 252  910 \n-1 \n"
            "ERROR 259  50 \nEND\n");
}

// A program that runs into a description without BEGIN REPORT goes on
// after its END REPORT DESCRIPTION.
TEST(Report, DescriptionIsSkippedInNormalFlow) {
  EXPECT_EQ(lines("10 PRINT \"A\"\n100 REPORT HEADER\n110 PRINT \"NO\"\n120 HEADER 1\n130 PRINT \"NO\"\n"
                  "170 END REPORT DESCRIPTION\n180 PRINT \"B\"\n190 END\n"),
            "A\nB\n");
}

TEST(Report, BreakControlsOfEveryType) {
  std::string out = lines(
      "10 BEGIN REPORT 100\n15 DIM S$[2]\n20 FOR I=1 TO 6\n30 S$=CHR$(64+(I+1) DIV 2)\n35 R=I/4\n"
      "40 DETAIL LINE 1\n50 NEXT I\n60 END\n"
      "100 REPORT HEADER\n110 PAGE LENGTH 0\n120 BREAK 1 WHEN S$ CHANGES\n125 BREAK 2 WHEN R CHANGES BY 0.5\n"
      "130 HEADER 1\n140 PRINT \"H1 \";S$;OLDCV$(1)\n150 HEADER 2\n160 PRINT \"H2\";OLDCV(2)\n"
      "170 END REPORT DESCRIPTION\n");
  EXPECT_EQ(out,
            "H1 AA\nH2 .25 \nH2 .5 \nH1 BB\nH2 .75 \nH2 1 \nH1 CC\nH2 1.25 \nH2 1.5 \n");
  // A control without a maximum length keeps 18 characters.
  EXPECT_EQ(lines("10 BEGIN REPORT 100\n20 B$=\"ABC\"\n30 DETAIL LINE 1\n35 PRINT OLDCV$(1)\n40 B$=\"ABCDEFGHIJ\"\n"
                  "50 DETAIL LINE 1\n60 END\n100 REPORT HEADER\n110 PAGE LENGTH 0\n120 BREAK 1 WHEN B$&B$ CHANGES\n"
                  "170 END REPORT DESCRIPTION\n"),
            "ABCABC\nERROR 262  50 \n");
}

// The section and break statements list back as typed.
TEST(Report, ListingRoundTrips) {
  const std::string program =
      "10 BEGIN REPORT 100\n"
      "100 REPORT HEADER\n"
      "105 REPORT HEADER WITH 2 LINES USING \"K\";X\n"
      "110 REPORT TRAILER WITH 2 LINES\n"
      "115 PAGE HEADER USING 500;X,Y\n"
      "120 PAGE TRAILER USING \"DD\";X\n"
      "125 HEADER 1 WITH N+1 LINES USING \"K\";X\n"
      "130 TRAILER 2 USING 500\n"
      "135 DETAIL LINE 1 WITH 2 LINES\n"
      "140 DETAIL LINE L USING \"K\";A$\n"
      "145 BREAK 1 WHEN X CHANGES\n"
      "150 BREAK 2 WHEN X CHANGES BY 3\n"
      "155 REPORT EXIT X>1 WITH 3 LINES USING \"K\"\n"
      "160 TOTALS ON A,B*2\n"
      "165 GRAND TOTALS ON A\n"
      "170 PAUSE AFTER 3 PAGES\n"
      "175 SUPPRESS PRINT FOR 2 PAGES\n"
      "180 PAGE LENGTH 10,1,1;1\n"
      "185 IF I=3 THEN DETAIL LINE 0\n"
      "500 IMAGE K\n";
  ZandInstall inst;
  RunResult r = inst.type(program + "LIST\n");
  EXPECT_EQ(r.out, program);
  EXPECT_EQ(r.err, "");
}

}  // namespace
