// Every statement layout runs: the list of layouts is walked, and for each
// a program that uses it is typed into the built zandcore, listed and run;
// it lists back as typed and runs to its end or stops with the error that
// its statement gives there.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/keywords.h"
#include "parser/src/layouts.h"
#include "tests/support/zandrun.h"

namespace {

// Typed: the program's lines, then the commands, RUN and the replies.  The
// output is the listing that LIST gives of the lines (as typed), then what
// is printed.
struct LayoutProgram {
  const char *lines;
  const char *output;
  const char *replies = "";
  const char *commands = "LIST\n";  // other commands: their output is all
};

// One program per layout of layouts.def.
const std::map<std::string, LayoutProgram> runs = {
    {"NONE", {"10 BEEP\n999 END\n", ""}},
    {"ITEMS", {"10 WAIT 0\n999 END\n", ""}},
    {"REFS", {"10 READ A,B$\n20 DATA 1,\"x\"\n999 END\n", ""}},
    {"COMMENT", {"10 REM a note\n20 ! another\n999 END\n", ""}},
    {"DATA", {"10 DATA 1,\"two\"\n20 READ A\n999 END\n", ""}},
    {"DECL", {"10 INTEGER I(3),J\n20 DIM A$[10],B(1:2)\n999 END\n", ""}},
    {"OPTION_BASE", {"10 OPTION BASE 1\n20 DIM A(2)\n999 END\n", ""}},
    {"LET", {"10 LET A=1\n20 B=A+1\n999 END\n", ""}},
    {"FOR", {"10 FOR I=1 TO 3 STEP 2\n20 NEXT I\n999 END\n", ""}},
    {"NEXT", {"10 FOR I=1 TO 2\n20 NEXT I\n30 PRINT I\n999 END\n", " 3 \n"}},
    {"IF", {"10 IF 1>0 THEN 30\n20 STOP\n30 IF 1 THEN A=2\n999 END\n", ""}},
    {"LREF", {"10 GOSUB 30\n20 GOTO 40\n30 RETURN\n40 END\n", ""}},
    {"OPT_LREF", {"10 PRINT 1\n20 PRINT 2\n30 END\n", "10 PRINT 1\n20 PRINT 2\n30 END\n 2 \n", "", "LIST\nRUN 20\n"}},
    {"LREF_LIST", {"10 PRINT 1\n20 PRINT 2\n30 PRINT 3\n999 END\n", "10 PRINT 1\n30 PRINT 3\n999 END\n 1 \n 3 \n", "", "DEL 20\nLIST\n"}},
    {"NUM_LIST", {"10 FOR I=1 TO 2\n20 PRINT I\n30 NEXT I\n999 END\n", "100 FOR I=1 TO 2\n105  PRINT I\n110 NEXT I\n115 END\n 1 \n 2 \n", "", "REN 100,5\nINDENT 2,4\nLIST\n"}},
    {"LIST", {"10 PRINT 1\n20 PRINT 2\n30 PRINT 3\n999 END\n", "20 PRINT 2\n30 PRINT 3\n999 END\n10 PRINT 1\n20 PRINT 2\n 1 \n 2 \n 3 \n", "", "LIST 20\nLIST 10;2\n"}},
    {"ON", {"10 ON 2 GOTO 20,30\n20 STOP\n30 END\n", ""}},
    {"BRANCH", {"10 ON ERROR GOTO 30\n20 A=1/0\n30 END\n", ""}},
    {"CALL", {"10 CALL Sub(1)\n20 END\n30 SUB Sub(X)\n40 SUBEND\n", ""}},
    {"SUB", {"10 DEF FNTwice(X)=2*X\n20 A=FNTwice(3)\n999 END\n", ""}},
    {"RETURN", {"10 GOSUB 30\n20 STOP\n30 RETURN\n999 END\n", ""}},
    {"DB", {"10 DBCLOSE (B$,1,S(*))\n999 END\n", "ERROR 999 IN LINE 10\n"}},
    {"USING", {"10 PACK USING 20;A$\n20 IMAGE 3A\n999 END\n", "ERROR 200 IN LINE 10\n"}},
    {"COND", {"10 WHILE A<2\n20 A=A+1\n30 END WHILE\n999 END\n", ""}},
    {"CASE", {"10 SELECT 2\n20 CASE 1,3 TO 5\n30 CASE ELSE\n40 END SELECT\n999 END\n", ""}},
    {"TYPE", {"10 TYPE Point\n20 REAL X\n30 END TYPE\n999 END\n", ""}},
    {"DEL_SUB", {"10 DEL SUB Nothing\n999 END\n", "ERROR 7 IN LINE 10\n"}},
    {"TRACE_VARS", {"10 TRACE VARIABLES A,B$\n999 END\n", ""}},
    {"RESTORE", {"10 RESTORE 30\n20 READ A\n30 DATA 5\n999 END\n", ""}},
    {"REDIM", {"10 DIM A(5)\n20 REDIM A(1:3)\n999 END\n", ""}},
    {"ASSIGN_NO", {"10 ASSIGN #1 TO *\n999 END\n", ""}},
    {"ASSIGN_TO", {"10 ASSIGN * TO #2\n999 END\n", ""}},
    {"MAT", {"10 DIM A(2),B(2)\n20 MAT A=CON\n30 MAT B=A+A\n999 END\n", ""}},
    {"NEW", {"10 TYPE Point\n20 REAL X\n30 END TYPE\n40 NEW P AS Point\n999 END\n", ""}},
    {"TRACE_PAUSE", {"10 TRACE PAUSE\n999 END\n", "999 END\n"}},
    {"PRINT", {"10 PRINT A;\"x\",,B\n999 END\n", " 0 x                                     0 \n"}},
    {"IMAGE", {"10 IMAGE 3(DD.DD,X),\"x\",5A\n999 END\n", ""}},
    {"FILE_IO", {"10 READ #1;A\n999 END\n", "ERROR 51 IN LINE 10\n"}},
    {"ITEM_REF", {"10 LOCK #1,S\n999 END\n", ""}},
    {"NAME_LREFS", {"10 LINK \"NOSUCH\",100\n999 END\n", "ERROR 56 IN LINE 10\n"}},
    {"INPUT", {"10 INPUT \"Name\";A$\n20 PRINT A$\n999 END\n", "Smith\n", "Smith\n"}},
    // The cursor ends on the last row: a typed line after a program that left
    // it higher up is read with the screen text behind it.
    {"CURSOR", {"10 CURSOR (1,2),(,3),(1,24)\n999 END\n", ""}},
    {"DLL_CALL", {"10 CALL DLL Lib,\"Fn\",A\n999 END\n", "ERROR 602 IN LINE 10\n"}},
    {"DLL_LOAD", {"10 LOAD DLL Lib,\"nosuch\",1000\n999 END\n", "ERROR 56 IN LINE 10\n"}},
    {"SUBNAME", {"10 DEL DLL Lib\n999 END\n", ""}},
    {"DATASET", {"10 IN DATA SET S$ FREE\n999 END\n", "ERROR 211 IN LINE 10\n"}},
    {"USE_LIST", {"10 IN DATA SET LIST A,SKP 1,B$\n999 END\n", ""}},
    {"DLG", {"10 DLG DRAW \"main\";S\n999 END\n", ""}},
    {"READ_LABEL", {"10 READ LABEL TO V$\n999 END\n", ""}},
    {"DLG_CALL", {"10 DLG CALL FUNCTION \"F\";S\n999 END\n", ""}},
    {"XPACK", {"10 B=1\n20 C$=\"b\"\n30 XPACK A$ FROM B,C$\n40 XUNPACK A$\n999 END\n", ""}},
    {"REPORT", {"10 REPORT HEADER WITH 2 LINES USING \"K\";A\n999 END\n", "ERROR 252 IN LINE 10\n"}},
    {"TOTALS", {"10 TOTALS ON A\n999 END\n", ""}},
};

TEST(LayoutRun, EveryLayoutListsAndRuns) {
  keywords_init();
  for (int l = 0; l < LAYOUT_COUNT; ++l) {
    std::string name = layout_row(l).name;
    SCOPED_TRACE(name);
    auto it = runs.find(name);
    ASSERT_NE(it, runs.end()) << "no program for a layout of the list";
    ZandInstall inst;
    const LayoutProgram &run = it->second;
    RunResult r = inst.type(std::string(run.lines) + run.commands + "RUN\n" + run.replies);
    EXPECT_EQ(r.status, 0) << r.err;
    bool listed = std::string(run.commands) == "LIST\n";
    EXPECT_EQ(r.out, (listed ? std::string(run.lines) : "") + run.output) << run.lines;
  }
  EXPECT_EQ(runs.size(), size_t(LAYOUT_COUNT));
}

}  // namespace
