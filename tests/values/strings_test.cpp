// String values, substrings, string assignment and string functions, run
// as BASIC program text in-process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <ctime>
#include <iterator>

#include "kernel/src/decoded/linecache.h"
#include "kernel/src/zd.h"
#include "tests/values/eval_support.h"

namespace {

// Substring assignment and reading on A$ = "ABCDE" with maximum length 10.
struct SubstrCase {
  const char *stmt;
  const char *a;  // A$ afterwards (null: unchanged check skipped)
  // What run() must return; 0 means the statement succeeded.
  int error;
};

// A target with only a start replaces everything from there on, so A$[3] = "X" leaves ABX, and
// error 18 follows if the result would exceed 10 characters. A target with an end or a length
// keeps its width: XYZ into [2,3] is cut to XY, and Q into [4;4] is padded with three blanks. A
// start may be at most one past the current length, 6 here. An end one before the start, as in
// [3,2], is an empty range that changes nothing, but [3,1] is an error. In the last two rows
// source and target overlap, and the source must act as if read before the store.
const SubstrCase substr_cases[] = {
    {"A$[3] = \"X\"", "ABX", 0},
    {"A$[2,3] = \"XYZ\"", "AXYDE", 0},
    {"A$[4;4] = \"Q\"", "ABCQ   ", 0},
    {"A$[6] = \"FG\"", "ABCDEFG", 0},
    {"A$[1] = \"\"", "", 0},
    {"A$[2;0] = \"Z\"", "ABCDE", 0},
    {"A$[3,2] = \"Z\"", "ABCDE", 0},
    {"A$[1;10] = \"0123456789X\"", "0123456789", 0},
    {"A$[7] = \"X\"", nullptr, 18},
    {"A$[0] = \"X\"", nullptr, 18},
    {"A$[3] = \"123456789\"", nullptr, 18},
    {"A$[3,1] = \"X\"", nullptr, 18},
    {"A$[8;4] = \"X\"", nullptr, 18},
    {"A$ = \"12345678901\"", nullptr, 18},
    {"A$ = \"1234567890\"", "1234567890", 0},
    {"A$ = A$[2]", "BCDE", 0},
    {"A$[2] = A$", "AABCDE", 0},
    {"A$[2,4] = A$[3]", "ACDEE", 0},
};

// Every row gets a fresh program, so no row sees the A$ an earlier one changed.
TEST(Substrings, AssignmentTable) {
  for (const SubstrCase &c : substr_cases) {
    BasicProgram p(std::string("10 DIM A$[10]\n20 A$ = \"ABCDE\"\n30 ") + c.stmt + "\n");
    ASSERT_TRUE(p.ok()) << p.syntax;
    EXPECT_EQ(p.run(), c.error) << c.stmt;
    if (c.a) {
      EXPECT_EQ(p.value("A$"), c.a) << c.stmt;
    }
  }
}

// Concatenation onto the variable it is assigned to (appended in place)
// and its neighbours that are not, on A$ = "ABCDE" with maximum length 10.
const SubstrCase concat_cases[] = {
    {"A$ = A$ & \"FG\"", "ABCDEFG", 0},
    {"A$ = A$ & A$", "ABCDEABCDE", 0},
    {"A$ = A$ & A$[2,3]", "ABCDEBC", 0},
    {"A$ = A$ & \"\"", "ABCDE", 0},
    {"A$ = A$ & \"123456\"", nullptr, 18},
    {"A$ = A$ & \"12345\"", "ABCDE12345", 0},
    {"A$ = \"X\" & A$", "XABCDE", 0},
    {"A$ = A$ & B$ & \"Z\"", "ABCDEyZ", 0},
    {"B$ = A$ & \"Q\"", "ABCDE", 18},
    {"A$[2] = A$ & \"Q\"", "AABCDEQ", 0},
    {"A$ = A$[2] & \"Q\"", "BCDEQ", 0},
    {"IF A$ & \"Q\" = \"ABCDEQ\" THEN A$ = A$ & \"!\"", "ABCDE!", 0},
};

// B$ holds at most 4 characters and starts as "y", so storing the six characters of A$ & "Q" in it
// is error 18 while A$ stays as it was.
TEST(Concatenation, OntoTheAssignedVariableTable) {
  for (const SubstrCase &c : concat_cases) {
    BasicProgram p(std::string("10 DIM A$[10], B$[4]\n20 A$ = \"ABCDE\"\n25 B$ = \"y\"\n30 ") + c.stmt + "\n");
    ASSERT_TRUE(p.ok()) << p.syntax;
    EXPECT_EQ(p.run(), c.error) << c.stmt;
    // A null value is not skipped here: it means the refused assignment must have left ABCDE in
    // place.
    EXPECT_EQ(p.value("A$"), c.a ? c.a : "ABCDE") << c.stmt;
  }
}

TEST(Concatenation, AppendedInALoopUntilItNoLongerFits) {
  BasicProgram p(
      "10 DIM A$[40]\n"
      "30 FOR I = 1 TO 50\n"
      "40 A$ = A$ & CHR$(65 + (I - 1) MOD 26)\n"
      "50 NEXT I\n");
  ASSERT_TRUE(p.ok()) << p.syntax;
  EXPECT_EQ(p.run(), 18);
  EXPECT_EQ(p.value("I"), "41") << "the 41st character does not fit";
  EXPECT_EQ(p.value("A$"), "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMN") << "unchanged by the refused append";
}

// The string lines of a loop run in the string assignments' decoded form
// (a substring target is left to the operations), with the values the
// operations give.
TEST(Concatenation, StringLinesRunDecoded) {
  BasicProgram p(
      "10 DIM A$[40], B$[10], C$[40]\n"
      "20 FOR I = 1 TO 3\n"
      "30 A$ = \"\"\n"
      "40 A$ = A$ & CHR$(64 + I) & \"-\"\n"
      "50 B$ = A$[1,2] & \"x\"\n"
      "60 C$ = B$ & A$ & C$[1,3]\n"
      "70 A$ = B$\n"
      "80 A$[2] = \"y\"\n"
      "90 NEXT I\n");
  ASSERT_TRUE(p.ok()) << p.syntax;
  EXPECT_EQ(p.run(), 0);
  EXPECT_EQ(p.value("A$"), "Cy");
  EXPECT_EQ(p.value("C$"), "C-xC-B-x");
  EXPECT_EQ(line_cache_stats(zd.root_segment).strings, 5);
}

// Reading clips an end that lies past the current length but within the maximum of 10: [4,9]
// yields DE, while [4,11] is error 18. A start one past the length reads as empty, and one further
// is an error.
const ExprCase substr_read_cases[] = {
    {"A$[4,9]", "DE", 0},
    {"A$[2]", "BCDE", 0},
    {"A$[6]", "", 0},
    {"A$[2;2]", "BC", 0},
    {"A$[5;3]", "E", 0},
    {"A$[3,3]", "C", 0},
    {"A$[7]", nullptr, 18},
    {"A$[4,11]", nullptr, 18},
    {"A$[2;-1]", nullptr, 18},
};

TEST(Substrings, ReadingTable) {
  for (const ExprCase &c : substr_read_cases) {
    if (!c.value && !c.error) continue;
    EvalResult r = eval_expr(c.expr, true, "10 DIM A$[10]\n20 A$ = \"ABCDE\"\n");
    ASSERT_EQ(r.syntax, "") << c.expr;
    EXPECT_EQ(r.error, c.error) << c.expr;
    if (c.value) {
      EXPECT_EQ(r.value, c.value) << c.expr;
    }
  }
}

// Subscripts come first and the substring brackets after them. Storing AB in the three characters
// of N$(2)[2;3] pads with a blank, turning HELLO into "HAB O". N$(1) is never assigned and has
// length 0. The maximum length applies to each element, so five characters in an element of 4 are
// error 18.
TEST(Substrings, ElementsOfStringArrays) {
  BasicProgram p(
      "10 DIM N$(1:3)[6]\n"
      "20 N$(2) = \"HELLO\"\n"
      "30 N$(2)[2;3] = \"AB\"\n"
      "40 N$(3) = N$(2)[1,2] & \"!\"\n"
      "50 L = LEN(N$(1))\n");
  ASSERT_TRUE(p.ok()) << p.syntax;
  EXPECT_EQ(p.run(), 0);
  EXPECT_EQ(p.value("N$", {2}), "HAB O");
  EXPECT_EQ(p.value("N$", {3}), "HA!");
  EXPECT_EQ(p.value("L"), "0");
  BasicProgram longer("10 DIM N$(3)[4]\n20 N$(1) = \"ABCDE\"\n");
  EXPECT_EQ(longer.run(), 18);
}

// The longest string is 32767 bytes: RPT$("AB", 16384) would need 32768 and fails with 18, while
// 32767 copies of A succeed until one more byte is joined on. CHR$ takes its argument modulo 256,
// so 321 gives 65, the letter A. Case conversion also maps bytes above 127, pairing 200 with 161,
// and leaves 250 unchanged.
const ExprCase string_function_cases[] = {
    {"\"AB\" & \"CD\"", "ABCD", 0},
    {"\"\" & \"\"", "", 0},
    {"TRIM$(\"  A B  \")", "A B", 0},
    {"TRIM$(\"   \")", "", 0},
    {"RPT$(\"AB\", 3)", "ABABAB", 0},
    {"RPT$(\"AB\", 0)", "", 0},
    {"RPT$(\"AB\", -1)", nullptr, 33},
    {"RPT$(\"AB\", 16384)", nullptr, 18},
    {"RPT$(\"A\", 32767)", nullptr, 0},
    {"RPT$(\"A\", 32767) & \"B\"", nullptr, 18},
    {"RIGHT$(\"ABCDE\", 2)", "DE", 0},
    {"RIGHT$(\"ABCDE\", 9)", "ABCDE", 0},
    {"RIGHT$(\"ABCDE\", 0)", "", 0},
    {"RIGHT$(\"ABCDE\", -1)", nullptr, 33},
    {"VAL$(12.5)", "12.5", 0},
    {"VAL$(-0.5)", "-.5", 0},
    {"VAL$(1E+15)", "1E+15", 0},
    {"CHR$(65)", "A", 0},
    {"CHR$(321)", "A", 0},
    {"UPC$(\"abc-xyz\")", "ABC-XYZ", 0},
    {"LWC$(\"ABC-XYZ\")", "abc-xyz", 0},
    {"UPC$(CHR$(200))", "\xA1", 0},
    {"LWC$(CHR$(161))", "\xC8", 0},
    {"UPC$(CHR$(241)) & LWC$(CHR$(177))", "\xF0\xB2", 0},
    {"UPC$(CHR$(250))", "\xFA", 0},
    {"REVISION$", "A.06.31", 0},
    {"SYSID$(\"s\")", "WIN32", 0},
    {"SYSID$(\"r\")", "4.0", 0},
    {"SYSID$(\"v\")", "BUILD", 0},
    {"SYSID$(\"m\")", "Wintel", 0},
    {"SYSID$(\"x\")", nullptr, 19},
    {"DATE$(\"\")", nullptr, 19},
    {"DATE$(RPT$(\"%Y\", 128))", nullptr, 19},
    {"TIME$(\"[%%]\")", "[%]", 0},
};

// The true marks expressions that yield strings; the numeric table below leaves it out.
TEST(StringFunctions, Table) { check_cases(string_function_cases, std::size(string_function_cases), true); }

// VAL skips blanks inside the number and stops at the first character that cannot continue it: "1
// 2.5E 1x" is read as 12.5E1, or 125. An exponent without digits is dropped, but text without a
// leading number, or a value out of range, is error 32. Comparisons yield 1 or 0, a prefix sorts
// before the longer string, and bytes above 127 sort after the letters.
const ExprCase string_number_cases[] = {
    {"LEN(\"ABC\")", "3", 0},
    {"LEN(\"\")", "0", 0},
    {"POS(\"ABCABC\", \"CA\")", "3", 0},
    {"POS(\"ABC\", \"\")", "0", 0},
    {"POS(\"ABC\", \"D\")", "0", 0},
    {"POS(\"AB\", \"ABC\")", "0", 0},
    {"POS(\"ABC\", \"C\")", "3", 0},
    {"NUM(\"A\")", "65", 0},
    {"NUM(CHR$(255))", "255", 0},
    {"NUM(\"\")", nullptr, 33},
    {"VAL(\"1 2.5E 1x\")", "125", 0},
    {"VAL(\"  -3.5\")", "-3.5", 0},
    {"VAL(\"+.5\")", "0.5", 0},
    {"VAL(\"12E\")", "12", 0},
    {"VAL(\"12E+\")", "12", 0},
    {"VAL(\"1E-2\")", "0.01", 0},
    {"VAL(\"7 apples\")", "7", 0},
    {"VAL(\"1.23456789012345678\")", "1.2345678901235", 0},
    {"VAL(\"x\")", nullptr, 32},
    {"VAL(\"\")", nullptr, 32},
    {"VAL(\"-\")", nullptr, 32},
    {"VAL(\".\")", nullptr, 32},
    {"VAL(\"1E999\")", nullptr, 32},
    {"\"AB\" < \"ABC\"", "1", 0},
    {"\"B\" > \"ABC\"", "1", 0},
    {"\"ABC\" = \"ABC\"", "1", 0},
    {"\"ABC\" <> \"ABD\"", "1", 0},
    {"\"ABC\" <= \"AB\"", "0", 0},
    {"\"\" >= \"\"", "1", 0},
    {"CHR$(200) > \"Z\"", "1", 0},
    {"LEX(\"AB\", \"ABC\") < 0", "1", 0},
};

TEST(StringFunctions, NumericResults) { check_cases(string_number_cases, std::size(string_number_cases)); }

// 16383 pairs make 32766 bytes, and the C fills the last one allowed.
TEST(StringFunctions, LongResultsAndConcatenation) {
  EvalResult r = eval_expr("RPT$(\"AB\", 16383) & \"C\"", true);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.value.size(), 32767u);
  EXPECT_EQ(r.value.substr(32764), "ABC");
}

TEST(StringFunctions, SysidAndDates) {
  char host[256] = {};
  // One byte less than the zeroed buffer is offered, so the name stays terminated even if it is
  // cut.
  gethostname(host, sizeof host - 1);
  std::string h(host);
  // SYSID$ gives at most 20 characters of the host name.
  if (h.size() > 20) h.resize(20);
  EXPECT_EQ(eval_expr("SYSID$", true).value, h);
  EXPECT_EQ(eval_expr("SYSID$(\"n\")", true).value, h);
  EXPECT_EQ(eval_expr("SYSID$(\"\")", true).value, "WIN32 " + h + " 4.0 BUILD Wintel");
  EXPECT_EQ(eval_expr("SYSID$(\"a\")", true).value, "WIN32 " + h + " 4.0 BUILD Wintel");
  // DATE$ and TIME$ in the default formats: "%m/%d/%y" and "%H:%M:%S".
  std::time_t now = std::time(nullptr);
  std::tm tm;
  localtime_r(&now, &tm);
  char year[8];
  std::strftime(year, sizeof year, "%Y", &tm);
  std::string d = eval_expr("DATE$", true).value;
  // The clock moves on between calls, so only the length and the separators are checked; the
  // ASSERT guards the indexing below.
  ASSERT_EQ(d.size(), 8u);
  EXPECT_EQ(d[2], '/');
  EXPECT_EQ(d[5], '/');
  std::string t = eval_expr("TIME$", true).value;
  ASSERT_EQ(t.size(), 8u);
  EXPECT_EQ(t[2], ':');
  // Comparing just the first two digits of the year keeps the check steady when a new year begins
  // between the two clock readings.
  EXPECT_EQ(eval_expr("DATE$(\"%Y\")", true).value.substr(0, 2), std::string(year).substr(0, 2));
}

}  // namespace
