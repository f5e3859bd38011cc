/*
 * Sends the trace to a temporary file and reads that file back to check flag parsing, line format
 * and hex dumps. The trace owns the stream given to debug_set_file and closes it when another is
 * set, so the old pointer must not be used after that. debug_set_flags writes a header to such a
 * file, which is why tests of logged lines note the file size after setting the flags and compare
 * only what follows.
 */
#include "base/trace.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "tests/support/tempdir.h"

namespace {

// Routes the trace into a temporary file and reads back what was written.
class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir.file("trace.log");
    stream = std::fopen(path.c_str(), "w+");
    ASSERT_NE(stream, nullptr);
    debug_set_file(stream);
  }
  void TearDown() override {
    debug_set_file(stderr);  // closes the temporary stream
    // Levels outlive the fixture, so empty flag text switches them off for the next test.
    debug_set_flags("");
  }
  std::string written() {
    // Text still in the stdio buffer would be missing when the file is read by its path.
    std::fflush(stream);
    return TempDir::read(path);
  }
  std::string pid_prefix() {
    char b[16];
    // The width of 5 pads short process ids: 42 gives "(   42) ".
    std::snprintf(b, sizeof b, "(%5d) ", static_cast<int>(getpid()));
    return b;
  }

  TempDir dir;
  std::string path;
  FILE *stream = nullptr;
};

TEST_F(TraceTest, FlagTextSetsLevels) {
  // Entries in `on` must pass and those in `off` must fail, which pins the level: K passing at 2
  // and failing at 3 means exactly 2. A letter without a number gets 1 and lower case sets
  // nothing. K is off again for "k" although "*" came before it, so each call starts from cleared
  // levels.
  struct Case {
    const char *text;
    std::vector<std::pair<char, int>> on, off;
  } cases[] = {
      {"K2N", {{'K', 2}, {'N', 1}}, {{'K', 3}, {'N', 2}, {'A', 1}}},
      {"*", {{'A', 1}, {'Z', 1}, {'K', 1}}, {{'A', 2}}},
      {"k", {}, {{'K', 1}, {'k', 0}}},
      {"D12x*", {{'D', 1}, {'Q', 1}}, {{'D', 2}}},  // '*' after D12 resets D to 1
      {"P3 I", {{'P', 3}, {'I', 1}}, {{'P', 4}}},
      {"", {}, {{'K', 1}}},
  };
  for (const Case &c : cases) {
    debug_set_flags(c.text);
    for (auto [l, v] : c.on) EXPECT_TRUE(debug_test(l, v)) << c.text << " " << l << v;
    for (auto [l, v] : c.off) EXPECT_FALSE(debug_test(l, v)) << c.text << " " << l << v;
  }
  // '@' and '[' are the ASCII neighbours of 'A' and 'Z'; outside the letters even level 0 is
  // refused.
  EXPECT_FALSE(debug_test('@', 0));
  EXPECT_FALSE(debug_test('[', 0));
}

TEST_F(TraceTest, FlagsHeaderOnlyOnOtherStreams) {
  debug_set_flags("K2");
  std::string w = written();
  ASSERT_EQ(w.rfind("\n** ", 0), 0u) << w;
  EXPECT_NE(w.find("   Flags = [K2]\n\n"), std::string::npos) << w;
  // The searched text is 17 characters long, so this shows that nothing follows the header.
  EXPECT_EQ(w.size(), w.find("   Flags = [K2]\n\n") + 17);
}

TEST_F(TraceTest, LineFormat) {
  debug_set_flags("K2");
  size_t start = written().size();
  debug_log('K', 2, "value %d of %s", 42, "x");
  debug_log('K', 3, "not shown");
  debug_log('N', 1, "not shown");
  // A leading line end is written ahead of the prefix, so the prefix starts the new line.
  debug_log('K', 1, "\nafter a line end");
  // Level 0 (errors) passes for every letter, enabled or not.
  debug_log('N', 0, "error line");
  EXPECT_EQ(written().substr(start), pid_prefix() + "K2: value 42 of x\n" + "\n" + pid_prefix() +
                                         "K1: after a line end\n" + pid_prefix() + "N0: error line\n");
}

TEST_F(TraceTest, LongLineIsWrittenWhole) {
  debug_set_flags("K");
  size_t start = written().size();
  std::string big(5000, 'y');
  debug_log('K', 1, "%s", big.c_str());
  EXPECT_EQ(written().substr(start), pid_prefix() + "K1: " + big + "\n");
}

TEST_F(TraceTest, ShortDumpTwoRows) {
  unsigned char buf[20];
  for (int i = 0; i < 20; ++i) buf[i] = static_cast<unsigned char>(i < 16 ? 'A' + i : (i == 16 ? 0 : 126 + (i - 17)));
  // bytes 16..19: 0x00, 0x7e '~', 0x7f, 0x80
  debug_dump("title", buf, 20);
  // The 12 missing bytes of the second row take three blanks each in the hex part and one each in
  // the text part, which keeps the bars aligned. 0x00 and 0x7f show as dots, while 0x80 is written
  // as it is.
  std::string expect = pid_prefix() + "title\n" +
                       "buffer contains 20 bytes of data\n"
                       "000: 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 |ABCDEFGHIJKLMNOP|\n"
                       "010: 00 7e 7f 80" +
                       std::string(12 * 3, ' ') + " |.~.\x80" + std::string(12, ' ') + "|\n";
  EXPECT_EQ(written(), expect);
}

TEST_F(TraceTest, LongDumpSkipsMiddle) {
  std::vector<unsigned char> buf(2000);
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<unsigned char>(i);
  debug_dump("big", buf.data(), 2000);
  std::string w = written();
  std::vector<std::string> lines;
  for (size_t p = 0, q; (q = w.find('\n', p)) != std::string::npos; p = q + 1) lines.push_back(w.substr(p, q - p));
  // title, count, 16 head rows, skip line, rows 0x6d0..0x7c0 (16 rows, the last of them full-length 0x7c0..0x7cf)
  ASSERT_EQ(lines.size(), 2u + 16 + 1 + 16);
  EXPECT_EQ(lines[1], "buffer contains 2000 bytes of data");
  EXPECT_EQ(lines[2].substr(0, 4), "000:");
  EXPECT_EQ(lines[17].substr(0, 4), "0f0:");
  EXPECT_EQ(lines[18], "... skipped ...");
  // Each byte holds the low eight bits of its index, so the row at 0x6d0 must begin with d0. The
  // tail is the last 256 bytes: 2000 - 256 = 1744 = 0x6d0.
  EXPECT_EQ(lines[19].substr(0, 8), "6d0: d0 ");
  EXPECT_EQ(lines.back().substr(0, 4), "7c0:");
}

TEST_F(TraceTest, DumpOf1023BytesIsWhole) {
  std::vector<unsigned char> buf(1023, 'a');
  debug_dump("t", buf.data(), 1023);
  std::string w = written();
  EXPECT_EQ(w.find("skipped"), std::string::npos);
  // 1023 bytes fill 63 rows and leave 15 bytes for a last row at 1008 = 0x3f0.
  EXPECT_NE(w.find("\n3f0: "), std::string::npos);
}

TEST_F(TraceTest, NullStreamWritesNothingAndOldStreamIsClosed) {
  debug_set_file(nullptr);  // closes the file stream set up for the test
  debug_set_flags("K");
  debug_log('K', 1, "nothing");
  debug_dump("t", "abc", 3);
  EXPECT_EQ(TempDir::read(path), "");
  // TearDown needs an open stream to hand back. Opening with "w+" empties the file, so the check
  // that nothing was written has to come first.
  stream = std::fopen(path.c_str(), "w+");
  ASSERT_NE(stream, nullptr);
  debug_set_file(stream);
}

}  // namespace
