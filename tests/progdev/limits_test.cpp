// End to end: zandcore run against the machine's limits (the file-size
// limit, a short address space, few file descriptors) through a shell that
// sets them, as a user's login would: clear errors, no file lost or left
// behind, and the session goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/zandrun.h"

namespace {

class Limits : public testing::Test {
 protected:
  Limits() { inst.program_volume(); }

  // Types `lines` into a zandcore started by /bin/sh after `limits` (ulimit
  // commands); the output in plain lines.
  RunResult limited(const std::string &limits, const std::string &lines) {
    inst.write("limited.sh", limits + "\nexec '" + zandcore_path() + "' -q\n");
    RunResult r = inst.run({inst.path("limited.sh")}, lines, 60000, "/bin/sh");
    r.out = plain_lines(r.out);
    return r;
  }
  std::string file(const std::string &name) { return inst.read("progs/" + name); }
  std::vector<std::string> hidden_files() {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(inst.path("progs")))
      if (e.path().filename().string()[0] == '.' && e.path().filename() != ".keep")
        names.push_back(e.path().filename().string());
    return names;
  }
  ZandInstall inst;
};

// A listing of `n` lines of about 60 bytes each.
std::string listing(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += std::to_string(i * 10) + " REM line " + std::to_string(i) + " of a long listing\n";
  return text;
}

// Past the file-size limit every write fails with error 64 instead of the
// signal ending the process: the old files stay as they were, no temporary
// is left, and the program in memory is still there.
TEST_F(Limits, WritesPastTheFileSizeLimitFailWithMediumOverflow) {
  inst.write("progs/BIG.DATA", listing(1000));
  RunResult r = inst.type("10 PRINT \"OLD\"\nSTORE \"OLD\"\nSAVE \"OLDS\"\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string old_prog = file("OLD.PROG"), old_save = file("OLDS.DATA");

  std::string lines = "GET \"BIG\"\n" + kStdout +
                      "RE-STORE \"OLD\"\nSTORE \"NEW\"\nRE-SAVE \"OLDS\"\nSAVE \"NEWS\"\n"
                      "COPY \"BIG\" TO \"COPY\"\n"
                      "CREATE \"SER\",0\nASSIGN #1 TO \"SER\"\n";
  for (int i = 0; i < 60; ++i) lines += "PRINT #1;RPT$(\"x\",250)\n";
  lines += "ASSIGN #1 TO *\nLIST 10,20\nPRINT \"alive\"\n";
  // 16 blocks of 512 bytes (the POSIX shell's unit): 8 KiB.
  r = limited("ulimit -f 16", kStdout + lines + "QQUIT\n");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string five = "ERROR 64\nERROR 64\nERROR 64\nERROR 64\nERROR 64\n";
  EXPECT_EQ(r.out.substr(0, five.size()), five) << r.out;
  // Serial PRINT # fails once the file reaches the limit; closing reports
  // the bytes it could not write.
  const std::string tail = "ERROR 64\n10 REM line 1 of a long listing\n20 REM line 2 of a long listing\nalive\n";
  ASSERT_GE(r.out.size(), five.size() + tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
  EXPECT_NE(r.out.find("ERROR 64\n", five.size()), r.out.size() - tail.size()) << "no PRINT # failed";
  EXPECT_EQ(file("OLD.PROG"), old_prog);
  EXPECT_EQ(file("OLDS.DATA"), old_save);
  for (const char *gone : {"NEW.PROG", "NEWS.DATA", "COPY.DATA"})
    EXPECT_FALSE(std::filesystem::exists(inst.path(std::string("progs/") + gone))) << gone;
  EXPECT_EQ(hidden_files(), std::vector<std::string>{});
  EXPECT_LE(std::filesystem::file_size(inst.path("progs/SER.DATA")), 8192u);
  EXPECT_NE(r.err.find("SER.DATA: records or header not written (error 64)"), std::string::npos) << r.err;
}

}  // namespace
