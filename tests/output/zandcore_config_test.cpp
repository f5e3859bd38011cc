// zandcore reading zand.rc and zand.config at start-up, run as a user runs
// it in a temporary installation.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/zandrun.h"

namespace {

TEST(ZandcoreConfig, SyntaxErrorStopsTheStart) {
  ZandInstall inst;
  inst.write("home/zand.rc", "VOLUME DATA /tmp\nPRINTER 9 PIPE cat\n");
  RunResult r = inst.run({"-q", "prog"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "PRINTER 9 PIPE cat\n"
            "         ^\n"
            "Illegal config file: Printer select codes 8 .. 10 are reserved\n"
            "zandcore: Unable to read config\n");
}

TEST(ZandcoreConfig, NoVolumes) {
  ZandInstall inst;
  inst.write("base/etc/zand.config", "# nothing\n");
  RunResult r = inst.run({"-q", "prog"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Illegal config file: No VOLUMEs defined at all\n");
}

TEST(ZandcoreConfig, UndefinedMsi) {
  ZandInstall inst;
  inst.write("home/zand.rc", "MSI NOWHERE\n");
  RunResult r = inst.run({"-q", "prog"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Illegal config file: Specified MSI device is undefined\n");
}

}  // namespace
