// String assignment and concatenation end to end on the built zandcore.
// Each fixture of tests/values/strassign is a program typed and run; its
// output must be the fixture's .out file byte for byte, run with decoded
// lines and with every line run from its words (ZAND_DECODE=off).
//
//   assign  sizes and their errors (18), appending to itself, operands
//           inside the target, substrings read and assigned, empty
//           strings, string array elements, CHR$ of every kind of number
//           (rounded, out of range: 20)
//   growth  strings grown to 255 and 300 bytes and doubled up to the
//           longest string, 32767 bytes
//   heap    MEMSIZ around string lines and a heap nearly full: a
//           temporary that does not fit is error 2, before the 18 of a
//           value too long for its target
//   trace   TRACE ALL VARIABLES of string stores
#include <gtest/gtest.h>

#include <string>

#include "tests/support/tempdir.h"
#include "tests/support/zandrun.h"

namespace {

std::string fixture(const std::string &name) {
  return TempDir::read(std::string(ZAND_SOURCE_DIR) + "/tests/values/strassign/" + name);
}

class StringAssignments : public testing::TestWithParam<const char *> {};

TEST_P(StringAssignments, PrintExactlyDecodedOrNot) {
  const std::string name = GetParam();
  const std::string program = fixture(name + ".bas");
  const std::string want = fixture(name + ".out");
  ASSERT_FALSE(program.empty()) << name;
  for (const bool decoded : {true, false}) {
    SCOPED_TRACE(decoded ? "decoded" : "from the words");
    ZandInstall inst;
    if (!decoded) inst.setenv("ZAND_DECODE=off");
    const RunResult r = inst.type(program + "RUN\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, want) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, StringAssignments, testing::Values("assign", "growth", "heap", "trace", "prefix"),
                         [](const testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

}  // namespace
