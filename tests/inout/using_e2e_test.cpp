// End to end: PRINT USING and DISP USING in programs typed into the built
// zandcore, their output compared byte for byte on standard output (the
// printer's line ends are CR LF).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/zandrun.h"

namespace {

struct Case {
  const char *lines;     // statements, one per program line ("\n" between)
  const char *expected;  // their output
};

// Runs the cases as one program: each statement on its own line, an error
// printed as "ERROR n" by an ON ERROR GOSUB that returns to the next line.
// Q$ holds a double quote, for the literals of string images.  `setup` and
// `tail` are program lines of their own (with numbers).
void run_cases(const std::vector<Case> &cases, const std::string &setup = "", const std::string &tail = "") {
  std::string program = "10 PRINTER IS STDOUT\n20 ON ERROR GOSUB 9000\n25 Q$=CHR$(34)\n" + setup;
  std::string expected;
  int line = 1000;
  for (const Case &c : cases) {
    std::string s = c.lines;
    size_t from = 0;
    for (;;) {
      size_t nl = s.find('\n', from);
      program += std::to_string(line) + " " + s.substr(from, nl - from) + "\n";
      line += 10;
      if (nl == std::string::npos) break;
      from = nl + 1;
    }
    expected += c.expected;
  }
  program += tail + "8999 END\n9000 PRINT \"ERROR\";ERRN\n9010 RETURN\n";
  ZandInstall inst;
  RunResult r = inst.run({"-q"}, program + "RUN\nQQUIT\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected) << program;
}

TEST(PrintUsing, NumericFields) {
  run_cases({
      {"PRINT USING \"DDD.DD\";3.14159", "  3.14\r\n"},
      {"PRINT USING \"DDD.DD\";-3.14159", " -3.14\r\n"},
      {"PRINT USING \"DDD.DD\";12345", "$$$$$$\r\n"},
      {"PRINT USING \"ZZZ\";5", "005\r\n"},
      {"PRINT USING \"***\";5", "**5\r\n"},
      {"PRINT USING \"DDD\";0.4", "  0\r\n"},
      {"PRINT USING \"SDD.D\";2.5", "+ 2.5\r\n"},
      {"PRINT USING \"DD.DM\";-2.5", " 2.5-\r\n"},
      {"PRINT USING \"DCDDDCDDD\";1234567", "1,234,567\r\n"},
      {"PRINT USING \"DDDPDDDRDD\";1234.5", "  1.234,50\r\n"},
      {"PRINT USING \"DD\";-12", "$$\r\n"},
      {"PRINT USING \"DDDCDDD\";-1234", " -1,234\r\n"},
      {"PRINT USING \"ZZZCZZZ\";1234", "001,234\r\n"},
      {"PRINT USING \"DDD\";999.5", "$$$\r\n"},
      {"PRINT USING \"D.DD\";0.125", "0.13\r\n"},
      {"PRINT USING \"D.DD\";-0.125", "-.13\r\n"},
      {"I=-7\nPRINT USING Q$&\"n=\"&Q$&\"DD\";I", "n=-7\r\n"},
      {"S=2.5\nPRINT USING \"DD.DD\";S", " 2.50\r\n"},
  });
}

TEST(PrintUsing, StringAndCompactFields) {
  run_cases({
      {"PRINT USING \"5A\";\"ABCDEFG\"", "ABCDE\r\n"},
      {"PRINT USING \"5A\";\"AB\"", "AB   \r\n"},
      {"PRINT USING \"K\";\"AB\"", "AB\r\n"},
      {"PRINT USING \"K\";0.5", ".5\r\n"},
      {"PRINT USING \"K,X,K\";-12,\"s\"", "-12 s\r\n"},
      {"A$=\"word\"\nPRINT USING Q$&\"<\"&Q$&\"6A\"&Q$&\">\"&Q$;A$[2,3]", "<or    >\r\n"},
      {"FIXED 2\nPRINT USING \"K\";3\nSTANDARD", "3.00\r\n"},
  });
}

TEST(PrintUsing, ListsGroupsSeparatorsAndFlags) {
  run_cases(
      {
          {"PRINT USING \"DD\";1,2,3", " 1 2 3\r\n"},
          {"PRINT USING \"DD,X,DD\";1,2,3", " 1  2 3 \r\n"},
          {"PRINT USING \"3(DD,X)\";1,2,3", " 1  2  3 \r\n"},
          {"PRINT USING \"2(2(D),X)\";1,2,3,4", "12 34 \r\n"},
          {"PRINT USING \"DD/DD\";1,2", " 1\r\n 2\r\n"},
          {"PRINT USING \"DD,2/\";1", " 1\r\n\r\n\r\n"},
          {"PRINT USING \"#,DD\";5\nPRINT \"|\"", " 5|\r\n"},
          {"PRINT USING \"DD-\";6\nPRINT \"|\"", " 6\n|\r\n"},
          {"PRINT USING \"DD+\";7\nPRINT \"|\"", " 7\r|\r\n"},
          {"PRINT USING Q$&\"a\"&Q$&\",DD,\"&Q$&\"b\"&Q$&\",DD\";1", "a 1b\r\n"},
          {"PRINT USING \"DD\";", "\r\n"},
          {"PRINT USING Q$&\"title\"&Q$", "title\r\n"},
          {"PRINT USING \"DDDD\";A(*)", "   1  22 333\r\n"},
          {"PRINT USING \"DDDD,X\";A(*),5", "   1   22  333    5 \r\n"},
          {"PRINT USING \"3A,X\";N$(*)", "ab  cde fg  \r\n"},
          {"PRINT USING 8000;12.5,\"abc\"", "Amount:  12.50 abc\r\n"},
          {"PRINT USING Fmt;7", "[ 7]\r\n"},
          {"PRINT USING 8000", "Amount: \r\n"},
      },
      "30 OPTION BASE 1\n40 DIM A(3),N$(3)[5]\n50 A(1)=1\n60 A(2)=22\n70 A(3)=333\n"
      "80 N$(1)=\"ab\"\n90 N$(2)=\"cdefg\"\n95 N$(3)=\"fg\"\n",
      "8000 IMAGE \"Amount: \",DDD.DD,X,3A\n8010 Fmt: IMAGE \"[\"DD\"]\"\n");
}

TEST(PrintUsing, Errors) {
  run_cases(
      {
          {"PRINT USING \"\";1", "ERROR 35 \r\n"},
          {"PRINT USING \"E\";1", "ERROR 35 \r\n"},
          {"PRINT USING \"DQ\";1", "ERROR 35 \r\n"},
          {"PRINT USING \"5#\";1", "ERROR 35 \r\n"},
          {"PRINT USING Q$&\"ab\";1", "ERROR 35 \r\n"},  // an unclosed quote
          {"PRINT USING \"3(DD\";1", "ERROR 35 \r\n"},
          {"PRINT USING \"32768D\";1", "ERROR 35 \r\n"},
          {"PRINT USING RPT$(\"1(\",17)&\"D\"&RPT$(\")\",17);1", "ERROR 35 \r\n"},
          {"PRINT USING RPT$(\"1(\",16)&\"D\"&RPT$(\")\",16);1", "1\r\n"},
          {"PRINT USING \"DD\";\"A\"", "ERROR 100 \r\n"},
          {"PRINT USING \"AA\";5", "ERROR 101 \r\n"},
          {"PRINT USING \"400D\";1", "ERROR 102 \r\n"},
          {"PRINT USING \"#\";5", "ERROR 103 \r\n"},
          {"PRINT USING \"DD,X\";1,\"A\"", " 1 ERROR 100 \r\n"},
          {"PRINT USING 9010;5", "ERROR 34 \r\n"},
          {"PRINT USING 8990;5", "ERROR 3 \r\n"},
      });
}

// A statement run again formats by the image it has then: a changed one
// (of the same length too), a bad one, and the first one again.
TEST(PrintUsing, AStatementRunAgainTakesItsImageAnew) {
  run_cases({{"FOR I=1 TO 6\nREAD F$\nPRINT USING F$;I*1.5\nNEXT I",
              "  1.50\r\n 3.0\r\n   5\r\nERROR 35 \r\n  7.50\r\n  9.00\r\n"}},
            "", "7000 DATA \"DDD.DD\",\"DD.D\",\"DDDD\",\"DQ\",\"DDD.DD\",\"DDD.DD\"\n");
}

// Text before a value goes out before the value is taken: before an
// error of the value's expression, or of its type, at the point where it
// stands, after values read from variables and arrays.
TEST(PrintUsing, TextBeforeAValueGoesOutFirst) {
  run_cases({
      {"PRINT USING Q$&\"a\"&Q$&\",DD\";S$", "aERROR 100 \r\n"},
      {"PRINT USING Q$&\"a\"&Q$&\",DD,\"&Q$&\"b\"&Q$&\",DD\";X,S$", "a 5bERROR 100 \r\n"},
      {"PRINT USING Q$&\"a\"&Q$&\",DD\";A(7)", "aERROR 17 \r\n"},
      {"PRINT USING Q$&\"a\"&Q$&\",DD,\"&Q$&\"b\"&Q$&\",DD\";X,X/0", "a 5bERROR 31 \r\n"},
      {"PRINT USING Q$&\"a\"&Q$&\",DD,\"&Q$&\"b\"&Q$&\",DD\";X,A(9)", "a 5bERROR 17 \r\n"},
      {"PRINT USING Q$&\"a\"&Q$&\",DD,\"&Q$&\"b\"&Q$&\",DD\";X", "a 5b\r\n"},
      {"PRINT USING Q$&\"a\"&Q$&\",DD\";Q9", "a 0\r\n"},
      {"PRINT USING Q$&\"a\"&Q$&\",2(DD)\";A(*)", "a 1 2a 3 0\r\n"},
  },
  "30 DIM A(3)\n40 X=5\n50 S$=\"s\"\n60 A(0)=1\n70 A(1)=2\n80 A(2)=3\n");
}

// Values read straight from numeric variables of every kind, a FOR
// counter among them, as the evaluator reads them.
TEST(PrintUsing, ValuesOfVariables) {
  run_cases({
      {"PRINT USING \"SDDDDD.DD,X,DDDDDDD\";R,K", "-   12.35   -7654\r\n"},
      {"PRINT USING \"DDDDDDDDDDD,X,D.DDDDDDDD\";L,H", " 2000000000 0.33333300\r\n"},
      {"PRINT USING \"DD.D,DD.D\";R;K;", "$$$$$$$$\r\n"},
      {"PRINT USING \"DD.D\";A(*)", " 0.5 1.5 2.5\r\n"},
      {"FOR I=1 TO 3\nPRINT USING \"\"&Q$&\"i\"&Q$&\",DD.D\";I\nI=I+0.5\nNEXT I", "i 1.0\r\ni 2.5\r\n"},
  },
  "30 INTEGER K\n35 DINTEGER L\n40 SHORT H\n45 DIM A(2)\n50 R=-12.345\n55 K=-7654\n60 L=2000000000\n"
  "65 H=1/3\n70 A(0)=0.5\n75 A(1)=1.5\n80 A(2)=2.5\n");
}

// Statements taking turns with IMAGE lines (of the same length) and a
// string image each format by their own.
TEST(PrintUsing, ImageLinesAndStringsTakingTurns) {
  run_cases({{"FOR I=1 TO 2\nPRINT USING 7100;I\nPRINT USING 7110;I\nPRINT USING \"DD.D\";I\n"
              "PRINT USING 7100;I\nPRINT USING 7120;I\nNEXT I",
              "a 1.0\r\nb 1.0\r\n 1.0\r\na 1.0\r\nc1\r\n"
              "a 2.0\r\nb 2.0\r\n 2.0\r\na 2.0\r\nc2\r\n"}},
            "", "7100 IMAGE \"a\",DD.D\n7110 IMAGE \"b\",DD.D\n7120 IMAGE \"c\",D\n");
}

// DISP USING writes to the screen; the PRINT ALL device gets a copy.
TEST(PrintUsing, DispUsingToTheScreen) {
  run_cases({
      {"PRINT ALL IS STDOUT\nDISP USING \"DD.D\";2.25\nPRINT ALL IS 8", " 2.3\r\n"},
  });
}

}  // namespace
