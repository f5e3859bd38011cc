// Code-page map files.
#include <gtest/gtest.h>

#include <string>

#include "crt/mapfile.h"
#include "crt/tables.h"
#include "support/tempdir.h"

namespace {

// r is what map_load returns: 1 for a map read, 0 for no file, -1 for an error described by the
// other members.
struct Result {
  int r, line;
  std::string message, text;
};

// Writes the content to a temporary file and loads it into freshly initialised tables. A message
// or text pointer left null becomes an empty string.
Result load(const std::string &content) {
  TempDir dir;
  std::string path = dir.write("cp850.map", content);
  tables_init(0);
  Result res{0, 0, "", ""};
  const char *msg = nullptr, *text = nullptr;
  res.r = map_load(path.c_str(), &res.line, &msg, &text);
  if (msg) res.message = msg;
  if (text) res.text = text;
  return res;
}

TEST(MapFile, ReadsSectionsAndEntries) {
  // Keywords are accepted in either case, and a section's set name, direction and brace may stand
  // on separate lines. The sources 130 and 131 share one target, and ALT adds CH_ALT to it.
  Result r = load(
      "# map for a test\n"
      "TAVEK8 OUTPUT {\n"
      "  'a' = 0x61; 130, 131 = ALT 0x6c;\n"
      "\n"
      "  # a comment inside\n"
      "  0101 = 'Z';\n"
      "}\n"
      "ldraw\n"
      "  input\n"
      "{ 1 = 2; ignored on the brace line\n"
      "\t0x7f = 200 ;\n"
      "}\n");
  ASSERT_EQ(r.r, 1) << r.message << " line " << r.line;
  EXPECT_EQ(crt_tables.out0[97], 0x61u);
  EXPECT_EQ(crt_tables.out0[130], 0x6Cu | CH_ALT);
  EXPECT_EQ(crt_tables.out0[131], 0x6Cu | CH_ALT);
  EXPECT_EQ(crt_tables.out0[65], uint32_t('Z'));  // octal 0101
  EXPECT_EQ(crt_tables.in2[1], 1u);               // the brace line is not read
  EXPECT_EQ(crt_tables.in2[0x7F], 200u);
  // Building around the map keeps its entries and fills in the rest.
  tables_init(2);
  EXPECT_EQ(crt_tables.out0[130], 0x6Cu | CH_ALT);
  // 129 has no entry in the map, so it gets its value, a blank, from tables_init(2).
  EXPECT_EQ(crt_tables.out0[129], uint32_t(' '));
  EXPECT_EQ(crt_tables.out1[41], uint32_t('~'));
}

TEST(MapFile, ErrorsGiveTheirMessageAndLine) {
  // text is the line on which reading stopped, without its newline, and is empty when the file ran
  // out. An entry lacking its semicolon is reported on its own line, not on the brace after it.
  struct Case {
    const char *content;
    const char *message;
    int line;
    const char *text;
  } cases[] = {
      {"# only comments\n\n", "unexpected eof", 2, ""},
      {"", "unexpected eof", 0, ""},
      {"GARBAGE OUTPUT {\n}\n", "characterset name expected", 1, "GARBAGE OUTPUT {"},
      {"TAVEK8 sideways {\n}\n", "'input' or 'output' expected", 1, "TAVEK8 sideways {"},
      {"TAVEK8\n", "'input' or 'output' expected", 1, ""},
      {"SYSCTRL OUTPUT\n(\n", "'{' expected", 2, "("},
      {"TAVEK8 OUTPUT {\n 1 = 2\n}\n", "syntax error", 2, " 1 = 2"},
      {"TAVEK8 OUTPUT {\n 1 2;\n}\n", "syntax error", 2, " 1 2;"},
      {"TAVEK8 OUTPUT {\n x = 2;\n}\n", "syntax error", 2, " x = 2;"},
      {"LDRAW OUTPUT {\n 200 = 1;\n}\n", "syntax error", 2, " 200 = 1;"},
      {"TAVEK8 INPUT {\n 1 = ALT 2;\n}\n", "syntax error", 2, " 1 = ALT 2;"},
      {"TAVEK8 OUTPUT {\n 1 = 2;\n", "syntax error", 2, ""},
  };
  for (const Case &c : cases) {
    Result r = load(c.content);
    EXPECT_EQ(r.r, -1) << c.content;
    EXPECT_EQ(r.message, c.message) << c.content;
    EXPECT_EQ(r.line, c.line) << c.content;
    EXPECT_EQ(r.text, c.text) << c.content;
  }
}

TEST(MapFile, EightyOneSourcesAreTooMany) {
  std::string eighty, eighty_one;
  // The numbers 0 to 79 give exactly 80 sources, the most that one entry may list.
  for (int i = 0; i < 80; ++i) {
    if (i) eighty += ',';
    eighty += std::to_string(i);
  }
  // The entry grows only from 234 to 237 characters, far below the 300 blanks of the overlong line
  // test, so the count is what gets it refused.
  eighty_one = eighty + ",80";
  EXPECT_EQ(load("TAVEK8 OUTPUT {\n" + eighty + " = 1;\n}\n").r, 1);
  Result r = load("TAVEK8 OUTPUT {\n" + eighty_one + " = 1;\n}\n");
  EXPECT_EQ(r.r, -1);
  EXPECT_EQ(r.message, "syntax error");
}

TEST(MapFile, AMissingFileIsNoMap) {
  const char *msg = nullptr, *text = nullptr;
  int line = 0;
  // A missing file gives 0 rather than -1, so a caller can tell it from a faulty map.
  EXPECT_EQ(map_load("/nonexistent/cp850.map", &line, &msg, &text), 0);
}

TEST(MapFile, OverlongLinesAreRejectedNotSplit) {
  Result r = load("TAVEK8 OUTPUT {\n" + std::string(300, ' ') + "1 = 2;\n}\n");
  EXPECT_EQ(r.r, -1);
  EXPECT_EQ(r.message, "syntax error");
  EXPECT_EQ(r.line, 2);
}

}  // namespace

namespace {

TEST(MapFile, ShippedMapsShowTavek8InTheCodePage) {
  for (const char *name : {"cp850.map", "cp437.map"}) {
    std::string path = std::string(ZAND_SOURCE_DIR) + "/crt/maps/" + name;
    // Initialising inside the loop keeps entries of the first map from satisfying the checks on
    // the second.
    tables_init(0);
    const char *msg = nullptr, *text = nullptr;
    int line = 0;
    ASSERT_EQ(map_load(path.c_str(), &line, &msg, &text), 1) << name << ": " << (msg ? msg : "") << " " << line;
    // TAVEK8 197 is e-acute (ISO 0xE9), 0x82 in both code pages.
    EXPECT_EQ(crt_tables.out0[197], 0x82u) << name;
    // Input must undo output: 197 is shown as 0x82, and 0x82 is read back as 197.
    EXPECT_EQ(crt_tables.in0[0x82], 197u) << name;
    EXPECT_EQ(crt_tables.out0[uint8_t('A')], uint32_t('A'));
  }
}

}  // namespace
