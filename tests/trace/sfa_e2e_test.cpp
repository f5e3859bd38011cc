// End to end: statement-frequency analysis.  Programs stored through the
// built zandcore, profile files made by zd_sfa, runs with -sfa, and the
// counts read back with zd_sfa show; files that must not change compared
// byte for byte.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/zandrun.h"

namespace {

std::string sfa_tool() { return std::string(ZAND_BINARY_DIR) + "/kernel/src/zd_sfa"; }

class Sfa : public testing::Test {
 protected:
  void store(const std::string &lines) {
    RunResult r = inst.run({"-q"}, lines + "STORE \"P\"\nQQUIT\n");
    ASSERT_EQ(r.status, 0) << r.err;
  }
  RunResult tool(const std::string &verb) { return inst.run({verb, inst.path("P")}, "", 20000, sfa_tool()); }
  RunResult run_profiled(const std::vector<std::string> &options = {"-sfa"}) {
    std::vector<std::string> args{"-q"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(inst.path("P"));
    return inst.run(args, "\n");
  }
  std::string show() {
    RunResult r = tool("show");
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
  // "line executions" per line: the times depend on the machine.
  std::string runs() {
    std::istringstream in(show());
    std::string out, line, count, time;
    while (in >> line >> count >> time) out += line + " " + count + "\n";
    return out;
  }
  ZandInstall inst;
};

TEST_F(Sfa, CountsAreAddedRunAfterRun) {
  store("10 FOR I=1 TO 3\n20 NEXT I\n30 END\n");
  RunResult r = tool("create");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(show(), "10 0 0.00\n20 0 0.00\n30 0 0.00\n");
  ASSERT_EQ(run_profiled().status, 0);
  EXPECT_EQ(runs(), "10 1\n20 3\n30 1\n");
  ASSERT_EQ(run_profiled().status, 0);
  EXPECT_EQ(runs(), "10 2\n20 6\n30 2\n");
  // An existing profile is never replaced.
  r = tool("create");
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(runs(), "10 2\n20 6\n30 2\n");
}

// The time of a WAIT is not the line's; a line that works is counted.
TEST_F(Sfa, WaitsAreNotCounted) {
  store("10 WAIT 500\n20 FOR I=1 TO 20000\n30 NEXT I\n40 END\n");
  ASSERT_EQ(tool("create").status, 0);
  ASSERT_EQ(run_profiled().status, 0);
  std::string out = show();
  unsigned line, runs, secs, hundredths;
  ASSERT_EQ(std::sscanf(out.c_str(), "%u %u %u.%u", &line, &runs, &secs, &hundredths), 4) << out;
  EXPECT_EQ(line, 10u);
  EXPECT_EQ(runs, 1u);
  EXPECT_LT(secs * 100 + hundredths, 25u) << out;
  EXPECT_NE(out.find("\n30 20000 "), std::string::npos) << out;
}

// Files the run must leave byte for byte: another line count, the other
// byte order, a cut file, and any file during a run without -sfa.
TEST_F(Sfa, RefusedFilesAreLeftAlone) {
  store("10 A=1\n20 END\n");
  ASSERT_EQ(tool("create").status, 0);
  const std::string good = inst.read("P.SFA");
  ASSERT_EQ(good.size(), 10u + 32 + 2 * 12);
  std::string other_count = good;
  other_count[10] = 3;
  std::string v1 = good;
  v1[5] = '1';
  const std::string cases[] = {other_count, v1, good.substr(0, good.size() - 1), good.substr(0, 7), ""};
  for (const std::string &bytes : cases) {
    inst.write("P.SFA", bytes);
    ASSERT_EQ(run_profiled().status, 0);
    EXPECT_EQ(inst.read("P.SFA"), bytes);
  }
  inst.write("P.SFA", good);
  ASSERT_EQ(run_profiled({}).status, 0);
  EXPECT_EQ(inst.read("P.SFA"), good);
}

TEST_F(Sfa, NoFileIsCreated) {
  store("10 A=1\n20 END\n");
  ASSERT_EQ(run_profiled().status, 0);
  struct stat st;
  EXPECT_NE(stat(inst.path("P.SFA").c_str(), &st), 0);
}

// An error ends the run: its counts are merged all the same.
TEST_F(Sfa, AnErrorStillMerges) {
  store("10 A=1\n20 A=1/0\n30 END\n");
  ASSERT_EQ(tool("create").status, 0);
  run_profiled();
  EXPECT_EQ(runs(), "10 1\n20 1\n30 0\n");
}

// Two processes merging into one file at once lose no counts.
TEST_F(Sfa, TwoProcessesMergeAtOnce) {
  store("10 FOR I=1 TO 500\n20 NEXT I\n30 END\n");
  ASSERT_EQ(tool("create").status, 0);
  for (int round = 0; round < 3; ++round) {
    std::thread a([&] { run_profiled(); });
    std::thread b([&] { run_profiled(); });
    a.join();
    b.join();
  }
  EXPECT_EQ(runs(), "10 6\n20 3000\n30 6\n");
}

}  // namespace
