// The decoded form of a program's lines: every line of a long program runs
// decoded, with the results it gives from its words.
#include <gtest/gtest.h>

#include <string>

#include "kernel/src/devices.h"
#include "kernel/src/linecache.h"
#include "kernel/src/zd.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/program_text.h"

namespace {

class DecodedLines : public ::testing::Test {
 protected:
  void SetUp() override { kernel_reset(); }

  std::string run(const std::string &program) {
    if (!store_program_lines("1 PRINTER IS STDOUT\n" + program)) return "";
    testing::internal::CaptureStdout();
    run_as_run();
    reset_device();
    return testing::internal::GetCapturedStdout();
  }
};

// `n` straight lines of assignments of arithmetic, comparisons and IFs that
// never jump, inside a loop run twice.
std::string straight_lines(int n) {
  std::string p = "5 FOR R=1 TO 2\n";
  for (int i = 0; i < n; ++i) {
    const std::string no = std::to_string(10 + i);
    switch (i % 4) {
      case 0: p += no + " A=A+1\n"; break;
      case 1: p += no + " B=A*2+" + std::to_string(i % 97) + "\n"; break;
      case 2: p += no + " C=B-A\n"; break;
      default: p += no + " IF C<0 THEN 5\n"; break;
    }
  }
  p += std::to_string(10 + n) + " NEXT R\n" + std::to_string(11 + n) + " PRINT A;B;C\n" +
       std::to_string(12 + n) + " END\n";
  return p;
}

// A program of 3000 lines, of more operations and constants than any fixed
// area of a few thousand would hold, runs every line decoded into its
// operations: none is left to its statement's routine for want of room.
TEST_F(DecodedLines, EveryLineOfALongProgramIsDecoded) {
  for (int n : {100, 3000}) {
    SCOPED_TRACE(n);
    kernel_reset();
    const std::string out = run(straight_lines(n));
    ASSERT_EQ(zd.ERRN, 0) << zd.ERRM;
    const int a = n / 4 * 2, last = (n - 1) - (n - 1) % 4 + 1;
    // Appended to one string: GCC 12 warns (-Wrestrict) of a literal put
    // in front of a temporary string.
    std::string want = " ";
    want += std::to_string(a);
    want += "  ";
    want += std::to_string(2 * a + last % 97);
    want += "  ";
    want += std::to_string(a + last % 97);
    want += " \r\n";
    EXPECT_EQ(out, want);
    const LineCacheStats st = line_cache_stats(zd.root_segment);
    EXPECT_EQ(st.lines, n + 5);
    EXPECT_EQ(st.full, 0);
    // The assignments, the IFs and NEXT at least (a line run while a
    // service is active, as the first may be, runs from its words).
    EXPECT_GE(st.items, n + 1);
    EXPECT_GE(st.decoded, n + 1);
  }
}

}  // namespace
