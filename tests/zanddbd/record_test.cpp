// Keys sort as their values, prefix ends, key patterns, byte swapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "srv/zanddbd/record.h"
#include "tests/zanddbd/shop.h"

using namespace zdb;

// Each list is ascending, so comparing neighbours is enough to prove the whole order. The
// comparison is strict: two values sharing one key fail too, and -0.0 must sort below 0.0.
TEST(Keys, NumbersSortAsValues) {
  const int32_t ints[] = {INT32_MIN, -70000, -1, 0, 1, 255, 256, 70000, INT32_MAX};
  const double reals[] = {-INFINITY, -1e300, -2.5, -1e-300, -0.0, 0.0, 1e-300, 2.5, 1e300, INFINITY};
  auto check = [](char type, const std::vector<std::string> &values, int32_t size) {
    for (size_t i = 1; i < values.size(); ++i) {
      // std::string compares bytes as unsigned, so a key must put its most significant byte first
      // and negatives below positives, though the elements arrive low byte first.
      std::string a = element_key(type, values[i - 1].data(), size, size);
      std::string b = element_key(type, values[i].data(), size, size);
      EXPECT_LT(a, b) << type << " at " << i;
      EXPECT_EQ(a.size(), size_t(size));
    }
  };
  std::vector<std::string> d, i16, l, s;
  for (int32_t v : ints) d.push_back(le32(v));
  for (int32_t v : {-32768, -300, -1, 0, 1, 300, 32767}) i16.push_back(le16(int16_t(v)));
  for (double v : reals) l.push_back(led(v)), s.push_back(lef(float(v)));
  // As floats -1e-300 and 1e-300 also round to -0.0 and 0.0, so ten values shrink to six; a repeat
  // left in would fail the strict comparison.
  s.erase(std::unique(s.begin(), s.end()), s.end());  // 1e300 and infinity are one float
  check('D', d, 4);
  check('I', i16, 2);
  check('L', l, 8);
  check('S', s, 4);
  // A key length below the element size keeps only the leading bytes.
  EXPECT_EQ(element_key('X', "ABCDEF", 6, 3), "ABC");
  EXPECT_EQ(element_key('B', "\xff\x00\x01", 3, 3), std::string("\xff\x00\x01", 3));
}

// A trailing 0xFF cannot be raised, so it is dropped and the byte before it goes up: A FF gives B.
// With no byte left to raise, the result is empty.
TEST(Keys, PrefixEnd) {
  struct Case {
    std::string prefix, end;
  } cases[] = {{"AB", "AC"}, {std::string("A\xff", 2), "B"}, {"\xff\xff", ""}, {"", ""},
               {std::string("\x00", 1), std::string("\x01", 1)}};
  for (const Case &c : cases) EXPECT_EQ(prefix_end(c.prefix), c.end) << c.prefix;
}

// Trailing blanks do not count in text or pattern, ? takes exactly one character, and the pattern
// must reach the text's end: A*B fails on AxxBxxC.
TEST(Keys, Patterns) {
  struct Case {
    const char *pattern, *text;
    bool fold, match;
  } cases[] = {
      {"SM*", "SMITH     ", false, true}, {"SM*", "SAM", false, false}, {"*TH", "SMITH   ", false, true},
      {"S?ITH", "SMITH", false, true},     {"S?ITH", "SMIITH", false, false}, {"*", "", false, true},
      {"", "", false, true},               {"", "A", false, false},           {"smith", "SMITH", false, false},
      {"smith", "SMITH", true, true},      {"S*I*H", "SMIXXTH", false, true}, {"BERN  ", "BERN", false, true},
      {"\xe9t\xe9", "\xc9T\xc9", true, true}, {"*A*B*C*", "xxAyyByyCzz", false, true}, {"A*B", "AxxBxxC", false, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(pattern_match(c.pattern, c.text, c.fold, 1), c.match) << c.pattern << " / " << c.text;
}

TEST(Keys, SwapRecordTurnsOnlyNumbers) {
  std::vector<std::string> errors;
  auto s = compile_schema(shop_schema(), "SHOP.zds", errors);
  ASSERT_TRUE(s);
  std::string rec = order(1, 2, "BOLT", 3, 4.5, 6.0f);
  std::string big = order(1, 2, "BOLT", 3, 4.5, 6.0f, true);
  swap_record(*s, s->sets[2], rec.data(), 4321);
  EXPECT_EQ(rec, big);
  // 1234 is the order the record was built in, so this call must change nothing; it does not undo
  // the swap.
  swap_record(*s, s->sets[2], rec.data(), 1234);
  EXPECT_EQ(rec, big);
  std::vector<std::string> keys = record_keys(*s, s->sets[0], customer(7, "SMITH", "BERN"));
  ASSERT_EQ(keys.size(), 3u);  // master key, NAME-NO, BY-CITY
  // The sign bit is flipped, so 7 becomes 80 00 00 07.
  EXPECT_EQ(keys[0], std::string("\x80\x00\x00\x07", 4));
  // The name keeps its blanks to 10 characters, so the number after it only decides between equal
  // names.
  EXPECT_EQ(keys[1], "SMITH     " + std::string("\x80\x00\x00\x07", 4));
  EXPECT_EQ(keys[2], "BERN    ");
}
