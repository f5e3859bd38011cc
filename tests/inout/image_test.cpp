// The image scanner and the PRINT USING driver on their own: numeric fields
// value by value, the scanner's refusals, and the driver's walk over items,
// groups, separators and end flags with a list and an output of the test's.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/src/image.h"
#include "math/src/mathlayer.h"
#include "outhnd/outfe.h"

namespace {

DECNUM num(const char *text) {
  DECNUM d;
  EXPECT_EQ(math_from_str(text, int(std::strlen(text)), &d), 0) << text;
  return d;
}

std::string field(const char *image, const char *value) {
  ImageProgram p;
  int rc = p.compile(image, int32_t(std::strlen(image)));
  if (rc) return "error " + std::to_string(rc);
  char out[IMAGE_MAX_FIELD + 1];
  int w = p.format_number(num(value), out);
  return w < 0 ? "not numeric" : std::string(out, size_t(w));
}

struct NumCase {
  const char *image, *value, *out;
};

TEST(ImageNumeric, Fields) {
  const NumCase cases[] = {
      // digit positions and their fills
      {"DDD.DD", "3.14159", "  3.14"},
      {"DDD.DD", "-3.14159", " -3.14"},
      {"ZZZ", "5", "005"},
      {"***", "5", "**5"},
      {"DDD", "0.4", "  0"},
      {"ZZ.DD", "0.5", "00.50"},
      {"**.DD", "0.5", "*0.50"},
      {".DD", "0.5", ".50"},
      {"DDD", "0", "  0"},
      {"D.DD", "0.125", "0.13"},
      {"D.DD", "-0.125", "-.13"},
      {"DD.DD", "-0.5", "-0.50"},
      {"DD.DD", "-0.001", " 0.00"},  // rounds to zero: no minus
      {"DDD", "999.4", "999"},
      // rounding half away from zero, at most 14 decimals
      {"DD.D", "2.25", " 2.3"},
      {"DD.D", "-2.25", "-2.3"},
      {"D.16D", "0.5", "0.5000000000000000"},
      {"15D", "123456789012345", "123456789012350"},  // 14 digits
      // overflow: "$" over the whole width
      {"DDD.DD", "12345", "$$$$$$"},
      {"DD", "-12", "$$"},
      {"DDD", "999.5", "$$$"},
      {".DD", "-0.5", "$$$"},
      {"\"N=\"DD", "123", "$$$$"},
      // signs: S and M, leading or trailing, and the floating minus
      {"SDD.D", "2.5", "+ 2.5"},
      {"SDD.D", "-2.5", "- 2.5"},
      {"DD.DM", "-2.5", " 2.5-"},
      {"DD.DM", "2.5", " 2.5 "},
      {"MDD", "-12", "-12"},
      {"ZZZ", "-5", "0-5"},
      // separators: C and P after the first digit, the fill (or the
      // floating minus) before it; R as the point
      {"DCDDDCDDD", "1234567", "1,234,567"},
      {"DDDPDDDRDD", "1234.5", "  1.234,50"},
      {"DDDCDDD", "-1234", " -1,234"},
      {"ZZZCZZZ", "1234", "001,234"},
      {"ZZZCZZZ", "12", "0000012"},
      {"***C***", "12", "*****12"},
      {"DCDDD", "-123", " -123"},
      {"DDDCDDD", "5", "      5"},
      // literals and blanks inside the field
      {"\"$\"DDD.DD", "-5", "$ -5.00"},
      {"DDDX\"kg\"", "12", " 12 kg"},
      {"3\"ab\"DD", "7", "ab 7"},
      // repeat counts
      {"5D.2D", "12.345", "   12.35"},
      {"3Z", "7", "007"},
  };
  for (const NumCase &c : cases) EXPECT_EQ(field(c.image, c.value), c.out) << c.image << " with " << c.value;
}

// Fields of D positions and a point alone are laid out straight; each gives
// what the same field with an empty literal after it gives through the
// walk over its symbols.
TEST(ImageNumeric, PlainFieldsAsTheGeneralLayout) {
  const char *images[] = {"D", "DD", "DDD", "D.D", "D.DD", "DD.DD", "DDD.DD", "DDDDDD.DD", "5D.2D",
                          "D.16D", "3D", "DDD.", "DD#", "DD.D-", "15D"};
  const char *values[] = {"0",     "0.4",   "-0.4",  "0.5",    "-0.5",     "0.125",   "-0.125",
                          "0.001", "-0.001", "1",    "-1",     "9.995",    "-9.995",  "99.5",
                          "-99.5", "999.995", "12345", "-12345", "1E-20",  "-7.25",   "1E13",
                          "0.05",  "-0.05",  "5E-15", "123456789012345", "-0.95", "9.5", "-9.5"};
  for (const char *image : images) {
    const std::string twin = std::string(image) + "\"\"";
    for (const char *value : values) EXPECT_EQ(field(image, value), field(twin.c_str(), value)) << image << " with " << value;
  }
}

TEST(ImageScanner, Refusals) {
  struct Case {
    const char *image;
    int error;
  };
  const Case cases[] = {
      {"", 35},         {"   ", 35},        {"E", 35},          {"DDE", 35},
      {"DQ", 35},       {"5#", 35},         {"3K", 35},         {"2S", 35},
      {"2.", 35},       {"2,", 35},         {"DD5", 35},        {"0D", 35},
      {"\"ab", 35},     {"3(DD", 35},       {"DD)", 35},        {"DA", 35},
      {"KD", 35},       {"KA", 35},         {"D.Z", 35},        {"D.*", 35},
      {"ZD", 35},       {"D.D.D", 35},      {"DRD.D", 35},      {"D.DC", 35},
      {"SDDM", 35},     {"32768D", 35},     {"400D", 102},      {"399D", 0},
      {"32767X", 0},    {"2(3(D),X)", 0},   {"dd.dd", 0},       {"\"a,b\"/@K", 0},
      {"1(1(1(1(1(1(1(1(1(1(1(1(1(1(1(1(D))))))))))))))))", 0},
      {"1(1(1(1(1(1(1(1(1(1(1(1(1(1(1(1(1(D)))))))))))))))))", 35},
  };
  for (const Case &c : cases) {
    ImageProgram p;
    EXPECT_EQ(p.compile(c.image, int32_t(std::strlen(c.image))), c.error) << c.image;
  }
}

// A list of numbers (given as text) and strings ("'" first), and the output
// as text with the control codes spelt out.
class TestList final : public UsingValues {
 public:
  explicit TestList(std::vector<std::string> items) : items_(std::move(items)) {}
  bool next(UsingValue *v) override {
    if (at_ == items_.size()) return false;
    const std::string &s = items_[at_++];
    if (!s.empty() && s[0] == '\'') {
      v->type = UsingValue::STRING;
      v->text = s.data() + 1;
      v->len = int32_t(s.size() - 1);
    } else {
      v->type = UsingValue::NUMBER;
      v->number = num(s.c_str());
    }
    return true;
  }
  bool at_end() override { return at_ == items_.size(); }

 private:
  std::vector<std::string> items_;
  size_t at_ = 0;
};

class TestSink final : public UsingSink {
 public:
  int text(const char *b, int32_t n) override {
    out.append(b, size_t(n));
    ++texts;
    return fail_after >= 0 && texts > fail_after ? 133 : 0;
  }
  int control(int32_t c) override {
    out += c == OUT_EOL ? "<EOL>" : c == OUT_CR ? "<CR>" : c == OUT_LF ? "<LF>" : c == OUT_PAGE ? "<PAGE>" : "<?>";
    return 0;
  }
  std::string out;
  int texts = 0;
  int fail_after = -1;
};

std::string run(const char *image, std::vector<std::string> items, int *error = nullptr) {
  ImageProgram p;
  int rc = p.compile(image, int32_t(std::strlen(image)));
  TestList list(std::move(items));
  TestSink sink;
  if (rc == 0) rc = p.format(list, sink);
  if (error) *error = rc;
  else EXPECT_EQ(rc, 0) << image;
  return sink.out;
}

TEST(ImageDriver, ItemsSeparatorsAndFlags) {
  struct Case {
    const char *image;
    std::vector<std::string> items;
    const char *out;
  };
  const Case cases[] = {
      // the image runs again for the values left, and stops at the first
      // data item the list cannot feed (the literals before it are written)
      {"DD", {"1", "2", "3"}, " 1 2 3<EOL>"},
      {"DD,X,DD", {"1", "2", "3"}, " 1  2 3 <EOL>"},
      {"\"a\",DD,\"b\",DD", {"1"}, "a 1b<EOL>"},
      {"DD", {}, "<EOL>"},
      {"\"only\"", {}, "only<EOL>"},
      // groups, nested and repeated
      {"3(DD,X)", {"1", "2", "3"}, " 1  2  3 <EOL>"},
      {"2(2(D),X)", {"1", "2", "3", "4"}, "12 34 <EOL>"},
      {"(DD)", {"5"}, " 5<EOL>"},
      // separators: line ends and a new page
      {"DD/DD", {"1", "2"}, " 1<EOL> 2<EOL>"},
      {"DD,2/", {"1"}, " 1<EOL><EOL><EOL>"},
      {"@,DD", {"1"}, "<PAGE> 1<EOL>"},
      // end flags
      {"#,DD", {"5"}, " 5"},
      {"DD,+", {"5"}, " 5<CR>"},
      {"DD-", {"5"}, " 5<LF>"},
      {"+,-,DD", {"5"}, " 5"},
      {"DD,DD,#", {"5"}, " 5<EOL>"},  // the "#" is never reached
      // string and compact fields
      {"5A", {"'ABCDEFG"}, "ABCDE<EOL>"},
      {"5A", {"'AB"}, "AB   <EOL>"},
      {"\"[\"3A\"]\"", {"'xy"}, "[xy ]<EOL>"},
      {"4A", {"'\x81" "AB\x80"}, "\x81" "AB\x80  <EOL>"},
      {"2A", {"'\x81" "ABCD\x80"}, "\x81" "AB\x80<EOL>"},
      {"K,X,K", {"'str", "-0.5"}, "str -.5<EOL>"},
      {"K", {"12"}, "12<EOL>"},
  };
  for (const Case &c : cases) EXPECT_EQ(run(c.image, c.items), c.out) << c.image;
}

TEST(ImageDriver, ErrorsKeepWhatWasWritten) {
  struct Case {
    const char *image;
    std::vector<std::string> items;
    int error;
    const char *out;
  };
  const Case cases[] = {
      {"DD,X", {"1", "'A"}, 100, " 1 "},
      {"AA", {"5"}, 101, ""},
      {"#", {"5"}, 103, ""},
      {"\"lit\"", {"5"}, 103, "lit"},
      // literal-only groups repeated inside each other are cut off
      {"32767(32767(32767(X)))", {"1"}, 35, nullptr},
  };
  for (const Case &c : cases) {
    int error = 0;
    std::string out = run(c.image, c.items, &error);
    EXPECT_EQ(error, c.error) << c.image;
    if (c.out) {
      EXPECT_EQ(out, c.out) << c.image;
    }
  }
}

TEST(ImageDriver, LongOutputGoesOutInBufferfuls) {
  ImageProgram p;
  const char image[] = "3000A";
  ASSERT_EQ(p.compile(image, 5), 0);
  std::string s(2500, 'x');
  TestList list({"'" + s});
  TestSink sink;
  ASSERT_EQ(p.format(list, sink), 0);
  EXPECT_EQ(sink.out, s + std::string(500, ' ') + "<EOL>");
  EXPECT_EQ(sink.texts, 3);
}

TEST(ImageDriver, AnOutputErrorEndsTheFormatting) {
  ImageProgram p;
  ASSERT_EQ(p.compile("DD", 2), 0);
  TestList list({"1", "2", "3"});
  TestSink sink;
  sink.fail_after = 1;
  EXPECT_EQ(p.format(list, sink), 133);
  EXPECT_EQ(sink.out, " 1 2");
}

}  // namespace
