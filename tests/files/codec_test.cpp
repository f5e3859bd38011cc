// Item codecs: the stored REAL and SHORT forms of data files, item words,
// PACK fields and XPACK text, checked against bytes worked out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/src/dataio.h"
#include "kernel/src/packcodec.h"
#include "math/src/mathlayer.h"

namespace {

DECNUM num(const char *text) {
  DECNUM d;
  EXPECT_EQ(math_from_str(text, int(std::strlen(text)), &d), 0) << text;
  return d;
}

// Prints bytes in memory order, two capital digits each, so the expected strings read as the
// buffer lies.
std::string hex(const uint8_t *b, int n) {
  std::string s;
  char t[4];
  for (int i = 0; i < n; ++i) {
    std::snprintf(t, sizeof t, "%02X", b[i]);
    s += t;
  }
  return s;
}

// Decimals are compared as text of 14 significant digits.
std::string text_of(const DECNUM &d) {
  char buf[MATH_STR_SIZE];
  math_to_str(&d, 14, buf);
  return buf;
}

// A REAL begins with a 16-bit word, high byte first: exponent * 64 + 1A hex, or 1B when negative,
// then 12 decimal digits, two to a byte. 150 is 1.5E2, so 2 * 64 + 26 = 154 = 009A. A SHORT has
// one byte, exponent * 2 plus 1 when negative, then six digits: 150 gives 04 and 0.015 gives -4 =
// FC.
TEST(StoredDecimals, RealAndShortBytes) {
  struct Case {
    const char *value, *real, *shrt;
  } cases[] = {
      {"1.5", "001A150000000000", "00150000"},
      {"-1.5", "001B150000000000", "01150000"},
      {"150", "009A150000000000", "04150000"},
      {"0.015", "FF9A150000000000", "FC150000"},
      {"0", "001A000000000000", "00000000"},
      {"123456789012.5", "02DA123456789013", "16123457"},  // rounded to 12 and 6 digits
      {"-9.99999999999999E125", "1F5B999999999999", ""},    // cut at the largest exponent
      {"1E-100", "E71A100000000000", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    DECNUM d = num(c.value);
    uint8_t r[8], s[4];
    ASSERT_EQ(real_to_stored(&d, r), 0);
    EXPECT_EQ(hex(r, 8), c.real);
    int e = short_to_stored(&d, s);
    // An empty shrt marks a value whose exponent does not fit a SHORT. s is not initialised, so
    // the zeros expected below must come from short_to_stored even though it fails.
    if (c.shrt[0]) {
      ASSERT_EQ(e, 0);
      EXPECT_EQ(hex(s, 4), c.shrt);
    } else {
      EXPECT_EQ(e, 21);  // a SHORT exponent beyond -64..63
      EXPECT_EQ(hex(s, 4), "00000000");
    }
  }
}

TEST(StoredDecimals, ReadBack) {
  // No value has more than 12 digits, so storing rounds nothing and the text must match exactly.
  for (const char *v : {"1.5", "-1.5", "150", "0.015", "0", "123456789012", "-1E-100", "9.99999999999E125"}) {
    SCOPED_TRACE(v);
    DECNUM d = num(v), back;
    uint8_t r[8];
    real_to_stored(&d, r);
    ASSERT_EQ(stored_to_real(r, &back), 0);
    EXPECT_EQ(text_of(back), text_of(d));
  }
  DECNUM back;
  // The first word is a valid REAL head; the error comes from the half-byte A among the digits,
  // where only 0 to 9 may stand. bad_short does the same with F.
  const uint8_t bad_real[8] = {0x00, 0x1A, 0x1A, 0, 0, 0, 0, 0};
  EXPECT_EQ(stored_to_real(bad_real, &back), 32);
  const uint8_t bad_short[4] = {0x00, 0x15, 0x0F, 0};
  EXPECT_EQ(stored_to_short(bad_short, &back), 32);
  const uint8_t s125[4] = {0x00, 0x12, 0x50, 0x00};
  ASSERT_EQ(stored_to_short(s125, &back), 0);
  EXPECT_EQ(text_of(back), "1.25");
}

// The low half-byte separates the kinds: in a SHORT it is a decimal digit, 0 to 9, while the other
// known words here end in A, B, C or E. FF9B is thus the head of a negative REAL with exponent -2,
// and FD99 the start of the SHORT -0.099. 004E ends like the EOR word 001E but matches no known
// mark.
TEST(ItemWords, Classify) {
  struct Case {
    unsigned word;
    int kind;
  } cases[] = {{0x000A, ITEM_INTEGER}, {0x002A, ITEM_DINTEGER}, {0x001A, ITEM_REAL}, {0xFF9B, ITEM_REAL},
               {0x003C, ITEM_WHOLE},   {0x001C, ITEM_FIRST},    {0x000C, ITEM_MIDDLE}, {0x002C, ITEM_LAST},
               {0x001E, ITEM_EOR},     {0x003E, ITEM_EOF},      {0x0012, ITEM_SHORT}, {0xFD99, ITEM_SHORT},
               {0x0000, ITEM_SHORT},   {0x004E, ITEM_UNKNOWN}};
  for (const Case &c : cases) EXPECT_EQ(classify_item(c.word), c.kind) << std::hex << c.word;
}

// PACK fields are binary, low byte first: two's complement integers, and IEEE double and float for
// REAL and SHORT, so 1.5 is 3FF8... and 3FC00000 read backwards. 40000 exceeds 32767 and gives 20.
// 1E40 and 1E-40 lie outside the normal float range and give 21, while zero is accepted.
TEST(PackFields, NumbersAndErrors) {
  struct Case {
    int type;
    const char *value;
    int error;
    const char *bytes;
  } cases[] = {
      {ITEM_INTEGER, "1", 0, "0100"},
      {ITEM_INTEGER, "-2", 0, "FEFF"},
      {ITEM_INTEGER, "40000", 20, ""},
      {ITEM_DINTEGER, "-1", 0, "FFFFFFFF"},
      {ITEM_REAL, "1.5", 0, "000000000000F83F"},
      {ITEM_SHORT, "1.5", 0, "0000C03F"},
      {ITEM_SHORT, "1E40", 21, ""},
      {ITEM_SHORT, "1E-40", 21, ""},
      {ITEM_SHORT, "0", 0, "00000000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    IoNumber n{};
    n.type = c.type;
    DECNUM d = num(c.value);
    // Integer types travel in n.i and the others in n.d. 40000 still fits n.i, so it is
    // pack_number that must refuse it.
    if (c.type == ITEM_INTEGER || c.type == ITEM_DINTEGER) math_to_long(&d, &n.i);
    else n.d = d;
    uint8_t out[8];
    ASSERT_EQ(pack_number(&n, out), c.error);
    if (c.error) continue;
    EXPECT_EQ(hex(out, pack_width(c.type)), c.bytes);
    IoNumber back{};
    back.type = c.type;
    ASSERT_EQ(unpack_number(out, &back), 0);
    if (c.type == ITEM_INTEGER || c.type == ITEM_DINTEGER) {
      EXPECT_EQ(back.i, n.i);
    } else {
      DECNUM r = back.d;
      // A float carries only about seven decimal digits, so the value read back is rounded to six
      // before comparing; a double is rounded to 14.
      math_precision(&r, c.type == ITEM_SHORT ? 6 : 14);
      EXPECT_EQ(text_of(r), text_of(d));
    }
  }
  // Not-finite doubles are 23.
  const uint8_t nan[8] = {0, 0, 0, 0, 0, 0, 0xF8, 0x7F};
  IoNumber n{};
  n.type = ITEM_REAL;
  EXPECT_EQ(unpack_number(nan, &n), 23);
}

// An item is the type letter, name, ~element~length~ and the value. The first two take 9
// characters each, so len is 18; the third would need 24, and 18 + 24 = 42 exceeds the 40 of the
// buffer.
TEST(XpackText, WritesAndReadsItems) {
  char text[40];
  int32_t len = 0;
  ASSERT_EQ(xpack_append(text, sizeof text, &len, 'X', "S", 1, 0, "AB", 2), 0);
  ASSERT_EQ(xpack_append(text, sizeof text, &len, 'N', "K", 1, 0, "42", 2), 0);
  EXPECT_EQ(std::string(text, size_t(len)), "XS~0~2~ABNK~0~2~42");
  // An item that does not leave room for the end mark fails, unchanged.
  int32_t full = len;
  EXPECT_EQ(xpack_append(text, sizeof text, &len, 'X', "Long", 4, 3, "abcdefghijklm", 13), 202);
  EXPECT_EQ(len, full);

  // The lower-case nk must come back as type N and name K. pos carries the reading place from one
  // call to the next, and the $ makes the last call return 1, the normal end as opposed to an
  // error.
  const std::string t = "XS~0~2~ABnk~3~2~42$";
  int32_t pos = 0;
  XItem it;
  ASSERT_EQ(xunpack_next(t.data(), int32_t(t.size()), &pos, &it), 0);
  EXPECT_EQ(it.type, 'X');
  EXPECT_EQ(std::string(it.name), "S");
  // The value is taken by its length vlen, not as a terminated string.
  EXPECT_EQ(std::string(it.value, size_t(it.vlen)), "AB");
  ASSERT_EQ(xunpack_next(t.data(), int32_t(t.size()), &pos, &it), 0);
  EXPECT_EQ(it.type, 'N');
  EXPECT_EQ(std::string(it.name), "K");
  EXPECT_EQ(it.element, 3);
  EXPECT_EQ(xunpack_next(t.data(), int32_t(t.size()), &pos, &it), 1);
}

TEST(XpackText, MalformedItems) {
  const char *bad[] = {
      "",                          // no end mark
      "XS~0~2~AB",                 // the text ends after the value
      "NK~0~2~77",                 // the value reaches the end of the text
      "QS~0~1~A$",                 // unknown type letter
      "X1~0~1~A$",                 // name not beginning with a letter
      "XAbcdefghijklmnop~0~1~A$",  // 16 characters
      "XS0~1~A$",                  // no "~" after the element
      "XS~~1~A$",                  // no element number
      "XS~0~99999999999~A$",       // a count beyond nine digits
  };
  for (const char *b : bad) {
    int32_t pos = 0;
    XItem it;
    EXPECT_EQ(xunpack_next(b, int32_t(std::strlen(b)), &pos, &it), 204) << b;
  }
  // One character after the value is enough.
  const std::string ok = "NK~0~2~77$";
  int32_t pos = 0;
  XItem it;
  EXPECT_EQ(xunpack_next(ok.data(), int32_t(ok.size()), &pos, &it), 0);
  // A name of 15 characters is read.
  const std::string fifteen = "XAbcdefghijklmno~0~1~A$";
  pos = 0;
  EXPECT_EQ(xunpack_next(fifteen.data(), int32_t(fifteen.size()), &pos, &it), 0);
  // Only the first letter of a name is raised to a capital; the rest keeps its case.
  EXPECT_EQ(std::string(it.name), "Abcdefghijklmno");
}

// Spaces are skipped even between digits, and an exponent letter without digits counts as exponent
// 0, so 7E is 7. Text that is no number gives 32, but 1E999 is well formed and merely too large,
// hence 204. Surplus digits are rounded to 14.
TEST(XpackText, Numbers) {
  struct Case {
    const char *text;
    int error;
    const char *value;
  } cases[] = {{"42", 0, "42"},          {" - 1 . 5 ", 0, "-1.5"}, {"2.5e3", 0, "2500"}, {"7E", 0, "7"},
               {"1E+2", 0, "100"},       {".", 32, ""},            {"", 32, ""},         {"1X", 32, ""},
               {"1E999", 204, ""},       {"1.23456789012345678", 0, "1.2345678901235"}};
  for (const Case &c : cases) {
    DECNUM d;
    EXPECT_EQ(xunpack_number(c.text, int32_t(std::strlen(c.text)), &d), c.error) << c.text;
    if (!c.error) {
      EXPECT_EQ(text_of(d), c.value) << c.text;
    }
  }
}

}  // namespace
