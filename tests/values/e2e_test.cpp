// End to end: the values program (values_program.h) typed into the built
// zandcore and run; its standard output compared exactly.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/zandrun.h"
#include "tests/values/values_program.h"

namespace {

TEST(ValuesEndToEnd, TypedProgramRuns) {
  ZandInstall inst;
  std::string expected = values_program::output();
  RunResult r = inst.run({"-q"}, values_program::text() + "RUN\n");
  if (r.err.find("no command loop in this build") != std::string::npos)
    GTEST_SKIP() << "zandcore has no command loop yet";
  EXPECT_EQ(r.out, expected) << r.err;
}

}  // namespace
