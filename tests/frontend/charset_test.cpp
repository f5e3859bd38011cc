// TAVEK8 / ISO 8859-1 conversion.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "base/charset.h"

namespace {

TEST(Charset, Names) {
  EXPECT_EQ(zd__charset_id("tavek8"), 0);
  EXPECT_EQ(zd__charset_id("QV-TAVEK8"), 0);
  EXPECT_EQ(zd__charset_id("iso-8859-1"), 1);
  EXPECT_EQ(zd__charset_id("Iso8859/1"), 1);
  EXPECT_EQ(zd__charset_id("UTF-8"), -1);
  EXPECT_EQ(zd__charset_id(""), -1);
  EXPECT_EQ(zd__charset_id(nullptr), -1);
}

TEST(Charset, RefusesUnknownIds) {
  char b[] = "AB";
  errno = 0;
  EXPECT_EQ(zd__charset_map(0, 2, b, 2), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(zd__charset_map(-1, 0, b, 2), -1);
  EXPECT_STREQ(b, "AB");
}

TEST(Charset, EqualIdsAndEmptyBuffers) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += char(c);
  std::string b = all;
  EXPECT_EQ(zd__charset_map(0, 0, b.data(), b.size()), 0);
  EXPECT_EQ(zd__charset_map(1, 1, b.data(), b.size()), 0);
  EXPECT_EQ(b, all);
  EXPECT_EQ(zd__charset_map(0, 1, b.data(), 0), 0);
}

unsigned char conv(int from, int to, unsigned char c) {
  char b = char(c);
  zd__charset_map(from, to, &b, 1);
  return static_cast<unsigned char>(b);
}

TEST(Charset, BothWays) {
  EXPECT_EQ(conv(0, 1, 161), 0xC0);
  EXPECT_EQ(conv(1, 0, 0xC0), 161);
  EXPECT_EQ(conv(1, 0, 0xA0), 32);   // no TAVEK8 code gives it
  EXPECT_EQ(conv(0, 1, 160), 32);
  EXPECT_EQ(conv(1, 0, 0xA3), 187);  // 175 and 187 both give 0xA3: the higher wins
  EXPECT_EQ(conv(0, 1, 175), 0xA3);
  EXPECT_EQ(conv(1, 0, 0x83), 190);  // below 160 but produced by a TAVEK8 code
  EXPECT_EQ(conv(1, 0, 0x84), 0x84);
  for (int c = 0; c < 160; ++c) EXPECT_EQ(conv(0, 1, c), c);
  // Every TAVEK8 code whose ISO code is 128 or more comes back, except 175.
  for (int c = 160; c < 256; ++c) {
    unsigned char v = conv(0, 1, c);
    if (v >= 128 && c != 175) {
      EXPECT_EQ(conv(1, 0, v), c) << c;
    }
  }
}

}  // namespace
