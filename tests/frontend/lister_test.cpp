// The lister's protected, abandoned and converted forms, and its behaviour
// on damaged lines.
#include <gtest/gtest.h>

#include <random>

#include "parse_support.h"

namespace {

TEST(Lister, ProtectedLines) {
  TestSegment s;
  auto w = s.compile("10 PRINT \"secret\"");
  s.seg.flags = SEG_SECURED;
  EXPECT_EQ(s.list(w), "10* PROTECTED");
  EXPECT_EQ(s.list(w, LIST_NO_NUMBER), "* PROTECTED");
  EXPECT_EQ(s.list(w, LIST_PROTECTED), "10 PRINT \"secret\"");
  s.seg.flags = SEG_SECURED | SEG_PASSWORD_OK;
  EXPECT_EQ(s.list(w), "10 PRINT \"secret\"");
}

TEST(Lister, AbandonedLines) {
  TestSegment s;
  // An extension statement of a group the lister does not know.
  std::vector<uint16_t> drom = {30, 4, 0x0932, uint16_t(0x8000 | (6 << 10) | 1)};
  EXPECT_EQ(s.list(drom), "30* MISSING DROM");
  // A token without row.
  std::vector<uint16_t> unknown = {40, 3, 0x0001};
  EXPECT_EQ(s.list(unknown), "40* ERROR 1004");
  // A word after the statement that is not a literal.
  std::vector<uint16_t> trailing = {50, 4, TK_BEEP, 0x1234};
  EXPECT_EQ(s.list(trailing), "50* ERROR 1004");
  // A line that ends inside its operands.
  std::vector<uint16_t> cut = {60, 4, TK_IMPLIED_LET, SK_NASSIGN};
  EXPECT_EQ(s.list(cut), "60* ERROR 1004");
}

TEST(Lister, ConvertsTheCharacterSet) {
  TestSegment s;
  std::string text = "10 PRINT \"\xC0\"";  // ISO 8859-1 A grave
  auto w = s.compile(text);
  ASSERT_FALSE(w.empty());
  s.seg.charset = 1;
  EXPECT_EQ(s.list(w), "10 PRINT \"\xA1\"");  // TAVEK8 161
  EXPECT_EQ(s.list(w, LIST_NO_CHARSET), text);
}

// Damaged code from a program file never stops the lister.
TEST(Lister, SurvivesRandomWords) {
  TestSegment s;
  s.compile("10 A=B+C$[1]");
  std::mt19937 rng(12345);
  std::vector<uint16_t> pool = {SK_NASSIGN, SK_PLUS, SK_EOL, SK_COMMA, SK_NELEM, SK_FN, 0x093A, 0x0932,
                                0xFF05, 0x8000, 0x8003, tmp_word(0), tmp_word(3), TK_PRINT, TK_FOR, 0};
  for (int i = 0; i < 20000; ++i) {
    std::vector<uint16_t> w(3 + rng() % 20);
    for (auto &x : w) x = rng() % 3 ? pool[rng() % pool.size()] : uint16_t(rng());
    w[0] = uint16_t(1 + rng() % 100);
    w[1] = uint16_t(w.size() | (rng() % 256) << 8);
    std::string out = s.list(w);
    EXPECT_FALSE(out.empty());
  }
}

}  // namespace
