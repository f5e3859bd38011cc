// MAT statements and the array functions ROW, COL and SUM.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/basic_harness.h"

namespace {

// All elements of a one-dimensional array from `lo` to `hi`, joined by ",".
std::string row1(const BasicProgram &p, const std::string &name, int lo, int hi) {
  // value() answers an index outside the array's current bounds with "<bounds>", so a wrong size
  // shows up in the joined text instead of being skipped.
  std::string s;
  for (int i = lo; i <= hi; ++i) {
    if (i > lo) s += ',';
    s += p.value(name, {i});
  }
  return s;
}

// Rows are joined by ";" and the elements of a row by ",", both counted from 1, so the array needs
// lower bounds of 1. B from `setup` gives "1,2,3;4,-5,6.5".
std::string grid(const BasicProgram &p, const std::string &name, int rows, int cols) {
  std::string s;
  for (int r = 1; r <= rows; ++r) {
    if (r > 1) s += ";";
    for (int c = 1; c <= cols; ++c) {
      if (c > 1) s += ',';
      s += p.value(name, {r, c});
    }
  }
  return s;
}

// Takes line numbers 1 to 9, so the tests append their own lines from 10 on. C is 2 throughout,
// while B holds a value equal to 2, a negative one and a fraction, which makes the comparisons,
// ABS, INT and SQR give telling results. D, V and W differ in shape from A and serve the mismatch
// and sum cases.
const char *setup =
    "1 OPTION BASE 1\n"
    "2 DIM B(2, 3), C(2, 3), D(3, 2), V(5), W(3), A(2, 3)\n"
    "3 B(1, 1) = 1\n4 B(1, 2) = 2\n5 B(1, 3) = 3\n"
    "6 B(2, 1) = 4\n7 B(2, 2) = -5\n8 B(2, 3) = 6.5\n"
    "9 MAT C = (2)\n";

struct MatCase {
  const char *stmt;
  const char *a;  // A as a 2 x 3 grid afterwards, or null
  int error;
};

// A scalar operand stands in parentheses. In "MAT A = B = C" the first "=" assigns and the second
// compares, so only B(1, 2) = 2 yields 1. Error 16 marks shapes that do not fit: D is 3 x 2, and V
// and CSUM(B) have one dimension where A has two. SQR(B) fails on the element -5.
const MatCase elementwise[] = {
    {"MAT A = B", "1,2,3;4,-5,6.5", 0},
    {"MAT A = (10) - B", "9,8,7;6,15,3.5", 0},
    {"MAT A = B - (10)", "-9,-8,-7;-6,-15,-3.5", 0},
    {"MAT A = (2) * B", "2,4,6;8,-10,13", 0},
    {"MAT A = B / (2)", "0.5,1,1.5;2,-2.5,3.25", 0},
    {"MAT A = B + C", "3,4,5;6,-3,8.5", 0},
    {"MAT A = B - C", "-1,0,1;2,-7,4.5", 0},
    {"MAT A = B / C", "0.5,1,1.5;2,-2.5,3.25", 0},
    {"MAT A = B < C", "1,0,0;0,1,0", 0},
    {"MAT A = B >= C", "0,1,1;1,0,1", 0},
    {"MAT A = B = C", "0,1,0;0,0,0", 0},
    {"MAT A = B <> (2)", "1,0,1;1,1,1", 0},
    {"MAT A = ABS(B)", "1,2,3;4,5,6.5", 0},
    {"MAT A = INT(B)", "1,2,3;4,-5,6", 0},
    {"MAT A = CON", "1,1,1;1,1,1", 0},
    {"MAT A = ZER", "0,0,0;0,0,0", 0},
    {"MAT A = (7.25)", "7.25,7.25,7.25;7.25,7.25,7.25", 0},
    {"MAT A = B / (0)", nullptr, 31},
    {"MAT A = SQR(B)", nullptr, 30},
    {"MAT A = B + D", nullptr, 16},
    {"MAT A = B * C", nullptr, 1004},
    {"MAT A = IDN", nullptr, 1004},
    {"MAT A = TRN(B)", nullptr, 1004},
    {"MAT A = INV(B)", nullptr, 1004},
    {"MAT A = V", nullptr, 16},
    {"MAT A = CSUM(B)", nullptr, 16},
};

TEST(Mat, ElementwiseForms) {
  for (const MatCase &c : elementwise) {
    // Each case gets a new program, so values or bounds that one statement leaves in A cannot
    // reach the next case.
    BasicProgram p(std::string(setup) + "20 " + c.stmt + "\n");
    // The forms that end in error 1004 must pass here as well: they are accepted as syntax and
    // fail only when run.
    ASSERT_TRUE(p.ok()) << p.syntax;
    EXPECT_EQ(p.run(), c.error) << c.stmt;
    // After an error the contents of A are left open, so only the error number is checked.
    if (c.a) {
      EXPECT_EQ(grid(p, "A", 2, 3), c.a) << c.stmt;
    }
  }
}

TEST(Mat, DefaultOnKeepsSubstitutes) {
  BasicProgram p(std::string(setup) + "10 DEFAULT ON\n20 MAT A = B / (0)\n30 MAT A(1, 1) = 1\n");
  ASSERT_FALSE(p.ok());  // MAT A(1, 1) is no MAT form
  BasicProgram q(std::string(setup) + "10 DEFAULT ON\n20 MAT A = B / (0)\n");
  ASSERT_TRUE(q.ok()) << q.syntax;
  // With DEFAULT ON the division by zero that is error 31 in the table above yields 0 for each
  // element and the run ends normally.
  EXPECT_EQ(q.run(), 0);
  EXPECT_EQ(grid(q, "A", 2, 3), "0,0,0;0,0,0");
}

TEST(Mat, RedimensioningRule) {
  // The target takes the source's bounds when its space allows.
  BasicProgram p(
      "1 OPTION BASE 1\n"
      "2 DIM A(5), B(3)\n"
      "3 B(1) = 1\n4 B(2) = 2\n5 B(3) = 3\n"
      "6 MAT A = B\n"
      "7 R = ROW(A)\n"
      "8 S = SUM(A)\n");
  ASSERT_TRUE(p.ok()) << p.syntax;
  EXPECT_EQ(p.run(), 0);
  EXPECT_EQ(row1(p, "A", 1, 3), "1,2,3");
  // A was declared with 5 elements but now has B's 3, so index 4 is out of bounds, and ROW and SUM
  // see the new size: 3 and 1 + 2 + 3 = 6.
  EXPECT_EQ(p.value("A", {4}), "<bounds>");
  EXPECT_EQ(p.value("R"), "3");
  EXPECT_EQ(p.value("S"), "6");
  // No growing beyond the space, no change of the number of dimensions.
  BasicProgram grow("1 OPTION BASE 1\n2 DIM A(3), B(5)\n3 MAT A = B\n");
  EXPECT_EQ(grow.run(), 16);
  BasicProgram dims("1 OPTION BASE 1\n2 DIM A(3), B(2, 2)\n3 MAT A = B\n");
  EXPECT_EQ(dims.run(), 16);
  // Bounds other than 1 are taken over too.
  BasicProgram lower(
      "2 DIM A(10), B(-2:1)\n"
      "3 B(-2) = 7\n4 B(1) = 8\n"
      "5 MAT A = B\n");
  ASSERT_TRUE(lower.ok()) << lower.syntax;
  EXPECT_EQ(lower.run(), 0);
  // Without OPTION BASE 1, A(10) has room for 11 elements, enough for the 4 of B. B(-1) and B(0)
  // were never assigned and arrive as 0.
  EXPECT_EQ(row1(lower, "A", -2, 1), "7,0,0,8");
}

TEST(Mat, UndeclaredArraysAreDimensionedOnFirstUse) {
  // An undeclared source is a one-dimensional array of 11 zeros (0 to 10);
  // an undeclared target takes the source's number of dimensions.
  BasicProgram p("1 DIM M(2, 2)\n2 MAT A = B\n3 MAT C = M + (1)\n4 B(10) = 5\n5 X = SUM(A) + ROW(A) + SUM(C)\n");
  ASSERT_TRUE(p.ok()) << p.syntax;
  EXPECT_EQ(p.run(), 0);
  // SUM(A) is 0, ROW(A) is 11, and C has 3 x 3 ones because M runs from 0 to 2 in both dimensions:
  // 0 + 11 + 9 = 20. B(10) = 5 comes after the copy; if A shared B's storage, X would be 25.
  EXPECT_EQ(p.value("X"), "20");
  EXPECT_EQ(p.value("C", {2, 2}), "1");
}

TEST(Mat, ColumnAndRowSums) {
  BasicProgram p(std::string(setup) + "20 MAT W = CSUM(B)\n30 MAT V = RSUM(B)\n");
  ASSERT_TRUE(p.ok()) << p.syntax;
  EXPECT_EQ(p.run(), 0);
  // CSUM adds down each column, 1 + 4, 2 - 5 and 3 + 6.5; RSUM adds along each row, 1 + 2 + 3 and
  // 4 - 5 + 6.5.
  EXPECT_EQ(row1(p, "W", 1, 3), "5,-3,9.5");
  EXPECT_EQ(row1(p, "V", 1, 2), "6,5.5");
  // V was declared with 5 elements and shrinks to one for each row of B.
  EXPECT_EQ(p.value("V", {3}), "<bounds>");
  // CSUM needs a source with two dimensions, and V has one.
  BasicProgram wrong(std::string(setup) + "20 MAT W = CSUM(V)\n");
  EXPECT_EQ(wrong.run(), 16);
}

TEST(Mat, TargetTypesRoundAndOverflow) {
  BasicProgram p(
      "1 OPTION BASE 1\n"
      "2 DIM B(3)\n"
      "3 INTEGER I(3)\n"
      "4 SHORT S(3)\n"
      "5 B(1) = 2.5\n6 B(2) = -2.5\n7 B(3) = 1234567\n"
      "8 MAT I = B\n"
      "9 MAT S = B\n");
  ASSERT_TRUE(p.ok()) << p.syntax;
  EXPECT_EQ(p.run(), 0);
  // INTEGER rounds halves away from zero, so -2.5 becomes -3. SHORT keeps 6 significant digits, so
  // 1234567 becomes 1234570.
  EXPECT_EQ(row1(p, "I", 1, 3), "3,-3,1234567");
  EXPECT_EQ(row1(p, "S", 1, 3), "2.5,-2.5,1234570");
  BasicProgram big("1 DIM B(1)\n2 INTEGER I(1)\n3 MAT B = (3E+9)\n4 MAT I = B\n");
  // 3E+9 is fine in the REAL array B but lies above the INTEGER limit 2147483647, so the error
  // comes from the second MAT statement.
  EXPECT_EQ(big.run(), 20);
}

TEST(Mat, StringArrays) {
  BasicProgram p(
      "1 OPTION BASE 1\n"
      "2 DIM A$(3)[4], B$(2)[4], C$(2)[2]\n"
      "3 MAT A$ = (\"AB\")\n"
      "4 MAT B$ = ZER\n"
      "5 B$(1) = \"XY\"\n"
      "6 MAT A$ = B$\n");
  ASSERT_TRUE(p.ok()) << p.syntax;
  EXPECT_EQ(p.run(), 0);
  // ZER fills a string array with empty strings, so B$(2) adds nothing after the comma. A$ also
  // takes over B$'s two elements.
  EXPECT_EQ(row1(p, "A$", 1, 2), "XY,");
  EXPECT_EQ(p.value("A$", {3}), "<bounds>");
  BasicProgram too_long("1 DIM A$(3)[2]\n2 MAT A$ = (\"ABC\")\n");
  EXPECT_EQ(too_long.run(), 18);
  BasicProgram narrow("1 DIM A$(3)[4], C$(3)[2]\n2 MAT C$ = A$\n");
  // No element of A$ was assigned, yet the copy fails: the declared length 4 against 2 is enough.
  EXPECT_EQ(narrow.run(), 18);
  BasicProgram sum("1 DIM A$(3)[4]\n2 X = SUM(A$)\n");
  EXPECT_EQ(sum.run(), 11);
}

TEST(Mat, RowColAndSumFunctions) {
  BasicProgram p(
      "1 DIM M(1:4, 2:7), V(0:9), T(2, 3, 4)\n"
      "2 R = ROW(M)\n3 C = COL(M)\n"
      "4 R1 = ROW(V)\n5 C1 = COL(V)\n"
      "6 R3 = ROW(T)\n7 C3 = COL(T)\n"
      "8 MAT M = (0.5)\n"
      "9 S = SUM(M)\n");
  ASSERT_TRUE(p.ok()) << p.syntax;
  EXPECT_EQ(p.run(), 0);
  EXPECT_EQ(p.value("R"), "4");
  EXPECT_EQ(p.value("C"), "6");
  EXPECT_EQ(p.value("R1"), "10");
  EXPECT_EQ(p.value("C1"), "1");
  // ROW counts the elements of the next to last dimension and COL those of the last. T(2, 3, 4)
  // starts at 0, so these are 4 and 5; for the one-dimensional V, ROW gives its 10 elements and
  // COL gives 1.
  EXPECT_EQ(p.value("R3"), "4");
  EXPECT_EQ(p.value("C3"), "5");
  // M has 4 x 6 = 24 elements of 0.5.
  EXPECT_EQ(p.value("S"), "12");
}

TEST(Mat, MatReadFillsWholeArrays) {
  BasicProgram p(
      "1 OPTION BASE 1\n"
      "2 DIM A(2, 2), N$(2)\n"
      "3 MAT READ A, N$\n"
      "4 DATA 1, 2, 3, 4, \"X\", Y\n");
  ASSERT_TRUE(p.ok()) << p.syntax;
  EXPECT_EQ(p.run(), 0);
  // The last subscript runs fastest, and N$ goes on with the DATA item after those A used. Y is
  // read as a string without quotes.
  EXPECT_EQ(grid(p, "A", 2, 2), "1,2;3,4");
  EXPECT_EQ(row1(p, "N$", 1, 2), "X,Y");
}

TEST(Mat, ListsBackAsEntered) {
  const char *lines[] = {
      "10 MAT A=B",
      "20 MAT A=(10)-B",
      "30 MAT A=B/(X+1)",
      "40 MAT A=B<=C",
      "50 MAT A=B*C",
      "60 MAT A=CON",
      "70 MAT A$=ZER",
      "80 MAT A=CSUM(B)",
      "90 MAT A=SQR(B)",
      "100 MAT A$=(\"X\"&Y$)",
      "110 MAT PRINT A,B$;",
      "120 MAT READ A,N$",
      "130 MAT INPUT A",
  };
  std::string text;
  for (const char *l : lines) text += std::string(l) + "\n";
  BasicProgram p(text);
  ASSERT_TRUE(p.ok()) << p.syntax;
  for (const char *l : lines) {
    // std::stoi stops at the first character that is no digit, so it yields the line number at the
    // start of the text.
    int n = std::stoi(l);
    // The program is only listed, not run, so "MAT A=B*C" can stand here although running it gives
    // error 1004.
    EXPECT_EQ(p.list(n), l);
  }
  // "(*)" after a whole array of MAT PRINT is dropped in the listing.
  BasicProgram q("20 MAT PRINT A(*)\n");
  ASSERT_TRUE(q.ok()) << q.syntax;
  EXPECT_EQ(q.list(20), "20 MAT PRINT A");
}

TEST(Mat, RejectsMixedTypes) {
  const char *bad[] = {
      "10 MAT A = B$",
      "10 MAT A$ = B + C",
      "10 MAT A$ = CON",
      "10 MAT A = (\"X\")",
      "10 MAT A$ = (1)",
      "10 MAT A = (1) + B$",
      "10 MAT A = B +",
      "10 MAT A = CSUM(B$)",
  };
  for (const char *l : bad) {
    // One program per line, since a single bad line would hide that another one was accepted.
    // These are refused as syntax, unlike shape mismatches, which show only at run time.
    BasicProgram p(l);
    EXPECT_FALSE(p.ok()) << l;
  }
}

}  // namespace
