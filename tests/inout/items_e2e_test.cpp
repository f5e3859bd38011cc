// Every kind of item through every statement that takes an item list, end
// to end on the built zandcore.  Each fixture of tests/inout/items is a
// program typed after items/common.bas (which declares one variable of
// each kind: INTEGER, DINTEGER, SHORT, REAL, a string, a REAL array and a
// structure with an array member, a scalar member and a string member),
// then RUN and the replies the program reads; the output must be the
// fixture's .out file byte for byte.
//
//   print   PRINT and PRINT USING (a structure in PRINT USING: 100 and 101)
//   disp    DISP, DISP USING and LDISP, copied by PRINT ALL IS STDOUT
//   file    PRINT # and READ # of a data file (a string read from a
//           number: 65)
//   pack    PACK USING and UNPACK USING (a field past the target: 202)
//   xpack   XPACK and XUNPACK (an element past a member array: 17)
//   input   INPUT from typed replies, READ from DATA
//   instances  a whole array of structures (DIM U(1:2) AS Rec) through
//           PRINT, PRINT #, READ #, PACK, UNPACK, XPACK and READ: its
//           elements in storage order, each member by member
//
// A bare name of a structure variable is the whole structure and lists as
// STRUCT name.  The database use lists and CALL DLL take the same items in
// tests/dbstmt and tests/dll.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/tempdir.h"
#include "tests/support/zandrun.h"

namespace {

std::string fixture(const std::string &name) {
  return TempDir::read(std::string(ZAND_SOURCE_DIR) + "/tests/inout/items/" + name);
}

class Items : public testing::TestWithParam<const char *> {};

TEST_P(Items, PrintExactly) {
  const std::string name = GetParam();
  const std::string program = fixture(name + ".bas");
  const std::string want = fixture(name + ".out");
  ASSERT_FALSE(program.empty()) << name;
  ZandInstall inst;
  RunResult r = inst.type(fixture("common.bas") + program);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, want) << name;
}

INSTANTIATE_TEST_SUITE_P(Statements, Items,
                         testing::Values("print", "disp", "file", "pack", "xpack", "input", "instances"),
                         [](const testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

}  // namespace
