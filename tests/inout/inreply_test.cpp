// The INPUT reply: splitting into values and reading numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/src/inreply.h"
#include "math/src/mathlayer.h"

namespace {

// The values of a reply as "text" or "<q>text" for quoted ones, then
// "error 38" when the splitter refused the rest.
std::vector<std::string> split(const char *reply) {
  std::vector<std::string> out;
  int32_t len = int32_t(std::strlen(reply)), pos = 0;
  // The body runs before the condition, so an empty reply still gives one empty value. For "1,"
  // the comma goes with the 1, pos reaches len, and no second, empty value follows.
  do {
    int32_t start, n;
    bool quoted;
    if (int rc = reply_value(reply, len, &pos, &start, &n, &quoted)) {
      out.push_back("error " + std::to_string(rc));
      // A refusal uses up the whole reply, so a loop on pos < len would end here too.
      EXPECT_EQ(pos, len);
      break;
    }
    out.push_back((quoted ? "<q>" : "") + std::string(reply + start, size_t(n)));
  } while (pos < len);
  return out;
}

// Blanks around a value are dropped and a comma inside quotes does not split. Quotes count only at
// the start of a value: say "hi" keeps its own, while text after a closing quote gives 38.
TEST(InputReply, Values) {
  struct Case {
    const char *reply;
    std::vector<std::string> values;
  } cases[] = {
      {"1, 2", {"1", "2"}},
      {"1", {"1"}},
      {"", {""}},
      {"   ", {""}},
      {"  \"x, y\"  ", {"<q>x, y"}},
      {"\"x, y\"  ,3", {"<q>x, y", "3"}},
      {"\"\"", {"<q>"}},
      {"a  ,  b  ", {"a", "b"}},
      {"1,,3", {"1", "", "3"}},
      {"1,", {"1"}},
      {",", {""}},
      {"\"x", {"error 38"}},
      {"\"x\"y", {"error 38"}},
      {"1,\"x", {"1", "error 38"}},
      {"say \"hi\"", {"say \"hi\""}},
  };
  for (const Case &c : cases) EXPECT_EQ(split(c.reply), c.values) << c.reply;
}

// 38 is for text that is not a number, expressions and PI included; 23 is for a well-formed number
// whose exponent is out of range. With a zero mantissa the large exponent does no harm: 0E99999 is
// 0.
TEST(InputReply, Numbers) {
  struct Case {
    const char *text;
    int rc;
    const char *value;
  } cases[] = {
      {"5", 0, "5"},         {"-12.5", 0, "-12.5"},  {"+ 7", 0, "7"},        {" .5 ", 0, "0.5"},
      {"5.", 0, "5"},        {"1E3", 0, "1000"},     {"1.5e-2", 0, "0.015"}, {"- 2E+1", 0, "-20"},
      {"0E99999", 0, "0"},   {"1E0003", 0, "1000"},
      {"abc", 38, nullptr},  {"", 38, nullptr},      {"-", 38, nullptr},     {".", 38, nullptr},
      {"1 2", 38, nullptr},  {"1+2", 38, nullptr},   {"2*3", 38, nullptr},   {"(5)", 38, nullptr},
      {"1E", 38, nullptr},   {"1E+", 38, nullptr},   {"E5", 38, nullptr},    {"5x", 38, nullptr},
      {"1.2.3", 38, nullptr}, {"--5", 38, nullptr},  {"PI", 38, nullptr},
      {"1E200", 23, nullptr}, {"1E99999", 23, nullptr}, {"1E-99999", 23, nullptr},
  };
  for (const Case &c : cases) {
    DECNUM d;
    EXPECT_EQ(reply_number(c.text, int32_t(std::strlen(c.text)), &d), c.rc) << c.text;
    // Refused texts have a null value here, so d is read only when a number is expected.
    if (c.value) {
      char buf[MATH_STR_SIZE];
      math_to_str(&d, 14, buf);
      EXPECT_STREQ(buf, c.value) << c.text;
    }
  }
  // A mantissa longer than any constant is refused, not cut.
  std::string many(100, '1');
  DECNUM d;
  EXPECT_EQ(reply_number(many.data(), int32_t(many.size()), &d), 38);
}

}  // namespace
