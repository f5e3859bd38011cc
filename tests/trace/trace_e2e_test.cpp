// End to end: the execution trace, -trace's listing of every line on
// standard error.  The trace lines of branches, assignments and pauses
// that the TRACE statements print are the cases of the folder statements
// (tests/support/programs.h).
#include <gtest/gtest.h>

#include <string>

#include "tests/support/zandrun.h"

namespace {

TEST(TraceOption, ListsEveryLineOnStandardError) {
  ZandInstall inst;
  RunResult r = inst.type("10 A=1\n20 PRINT A\n30 END\nRUN\n", {"-q", "-trace"});
  EXPECT_EQ(r.out, " 1 \n");
  EXPECT_NE(r.err.find("10 A=1\n20 PRINT A\n30 END\n"), std::string::npos) << r.err;
}

}  // namespace
