// Assignment into members of user types and reading them: the target
// type's rounding, substrings of string members, members in expressions.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/basic_harness.h"

namespace {

// Uses line numbers 10 to 60; the tests append theirs from 100 on. R has one member of each kind
// under test: INTEGER, SHORT and a string of at most 8 characters.
const char *types =
    "10 TYPE Rec\n"
    "20 INTEGER Count\n"
    "30 SHORT Ratio\n"
    "40 DIM Name$[8]\n"
    "50 END TYPE\n"
    "60 NEW R AS Rec\n";

TEST(Members, AssignmentRoundsToTheMemberType) {
  BasicProgram p(std::string(types) +
                 "100 R.Count = 2.5\n"
                 "110 R.Ratio = 1234567\n"
                 "120 A = R.Count * 2\n"
                 "130 B = R.Ratio + 0\n"
                 "140 R.Count = R.Count - 5.5\n"
                 "150 C = R.Count\n");
  ASSERT_TRUE(p.ok()) << p.syntax;
  EXPECT_EQ(p.run(), 0);
  // R.Count holds 3 after the assignment of 2.5, so doubling gives 6 and not 5. Later 3 - 5.5 =
  // -2.5 is rounded to -3.
  EXPECT_EQ(p.value("A"), "6");
  EXPECT_EQ(p.value("B"), "1234570");
  EXPECT_EQ(p.value("C"), "-3");
}

TEST(Members, StringMembersAndSubstrings) {
  BasicProgram p(std::string(types) +
                 "100 R.Name$ = \"ABCDE\"\n"
                 "110 R.Name$[2,3] = \"xyz\"\n"
                 "120 S$ = R.Name$ & \"!\"\n"
                 "130 L = LEN(R.Name$)\n"
                 "140 T$ = R.Name$[4]\n");
  ASSERT_TRUE(p.ok()) << p.syntax;
  EXPECT_EQ(p.run(), 0);
  // [2,3] names positions 2 to 3, so only "xy" of "xyz" is stored and the length stays 5. [4]
  // reaches from position 4 to the end.
  EXPECT_EQ(p.value("S$"), "AxyDE!");
  EXPECT_EQ(p.value("L"), "5");
  EXPECT_EQ(p.value("T$"), "DE");
  BasicProgram too_long(std::string(types) + "100 R.Name$ = \"123456789\"\n");
  ASSERT_TRUE(too_long.ok()) << too_long.syntax;
  // Nine characters do not fit the declared 8, which is found only at run time.
  EXPECT_EQ(too_long.run(), 18);
}

TEST(Members, FunctionsAndLoopsOverMembers) {
  BasicProgram p(std::string(types) +
                 "100 FOR I = 1 TO 3\n"
                 "110 R.Count = R.Count + I * I\n"
                 "120 NEXT I\n"
                 "130 M = MAX(R.Count, 3, -R.Count)\n"
                 "140 R.Ratio = SQR(R.Count + 2)\n"
                 "150 Q = R.Ratio\n");
  ASSERT_TRUE(p.ok()) << p.syntax;
  EXPECT_EQ(p.run(), 0);
  // R.Count starts at 0 and gathers 1 + 4 + 9 = 14; the square root of 14 + 2 is then 4.
  EXPECT_EQ(p.value("M"), "14");
  EXPECT_EQ(p.value("Q"), "4");
}

}  // namespace
