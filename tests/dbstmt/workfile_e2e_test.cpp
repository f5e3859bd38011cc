// Work files end to end: BASIC programs typed into the built zandcore
// against a real zanddbd on 127.0.0.1, each program run once against a
// server with scans (--caps 0x12) and once against one without (--caps
// 0x02); both runs must give the same exact output.  The programs whose
// output alone is checked are the cases of the folder workfiles
// (tests/support/programs.h).
#include <gtest/gtest.h>

#include <signal.h>

#include <memory>
#include <string>

#include "crt/tmux.h"
#include "tests/support/programs.h"
#include "tests/support/zandrun.h"
#include "tests/zanddbd/peer.h"

namespace {

std::string replace_all(std::string s, const std::string &from, const std::string &to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// The lines every program begins with (workfiles/head.bas): the base
// opened and current, use lists of CUSTOMERS and ORDERS, the shop's records
// put (five customers, six orders), a work file W of 256-byte records, an
// error handler that prints the error and goes on, and a routine printing a
// work file's records (GOSUB 8000 with N record numbers per work record).
const std::string kHead = TempDir::read(tests_dir() + "/dbstmt/workfiles/head.bas");

class WorkFiles : public ::testing::Test {
 protected:
  void TearDown() override {
    if (server_ && server_->pid() > 0) {
      EXPECT_EQ(server_->stop(), 0) << server_->errors();
    }
    if (server_) {
      EXPECT_EQ(server_->errors().find("Sanitizer"), std::string::npos) << server_->errors();
    }
  }
  // A server with the given capabilities on a fresh folder with SHOP's
  // sets created.
  // With `log` the server logs every request to server.log.
  bool start(const std::string &caps, std::vector<std::string> extra = {}, bool log = false) {
    if (server_ && server_->pid() > 0) server_->stop();
    dir_ = std::make_unique<TempDir>();
    shop_folder(*dir_);
    if (log) extra.insert(extra.end(), {"--debug", "--log", dir_->file("server.log")});
    extra.insert(extra.end(), {"--caps", caps, "--key-file", dir_->file("key")});
    server_ = std::make_unique<DbServerProcess>(dir_->path());
    if (!server_->start(extra)) return false;
    WireClient c;
    return c.connect_and_start(server_->port()) && c.create_shop();
  }
  std::string run(const std::string &program) {
    ZandInstall inst;
    inst.settings("[Database]\nChallengeKey = 0123456789ABCDEF FEDCBA9876543210\n");
    RunResult r = inst.type(replace_all(program, "PORT", std::to_string(server_->port())) + "RUN\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
    last_err_ = r.err;
    return r.out;
  }
  // The case NAME of tests/dbstmt/workfiles, typed after its head.bas,
  // with scans and without; both runs must give its output.
  void both(const std::string &name) {
    ProgramCase c = load_program_case(tests_dir() + "/dbstmt/workfiles", name, "head.bas");
    for (const char *caps : {"0x12", "0x02"}) {
      ASSERT_TRUE(start(caps));
      ZandInstall inst;
      inst.settings("[Database]\nChallengeKey = 0123456789ABCDEF FEDCBA9876543210\n");
      ProgramCase typed = c;
      for (std::string *text : {&typed.prelude, &typed.program})
        *text = replace_all(*text, "PORT", std::to_string(server_->port()));
      EXPECT_EQ(program_case_mismatch(typed, run_program_case(inst, typed)), "") << name << ", caps " << caps;
    }
  }
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<DbServerProcess> server_;
  std::string last_err_;
};

TEST_F(WorkFiles, WorkfileIsFindAllAndWflen) {
  both("WorkfileIsFindAllAndWflen");
}

// FIND with a condition fills only the matching work records, and on a
// filled work file keeps those whose records still match; threads follow
// the paths (detail then master, master then detail) or a LINK variable.
TEST_F(WorkFiles, FindConditionsAndLinkage) {
  both("FindConditionsAndLinkage");
}

// SORT BY orders by bound variables (a variable listed twice counts once,
// with the first DES); a work record whose record was deleted goes.
TEST_F(WorkFiles, SortBy) {
  both("SortBy");
}

// QFIND by an index item with each relation, by the master's key, with a
// condition; two QFINDs add up; wrong relations and values are refused.
TEST_F(WorkFiles, Qfind) {
  both("Qfind");
}

// The requests a FIND ALL makes, from the server's log: with scans serial
// steps (class 5 code 3), without them serial reads (class 3 code 8); a
// FIND ALL on a filled work file makes none (between the two DBINFO 202
// requests that mark it).
TEST_F(WorkFiles, FindAllOnAFilledWorkFileReadsNothing) {
  for (const char *caps : {"0x12", "0x02"}) {
    ASSERT_TRUE(start(caps, {}, true));
    std::string log_path = dir_->file("server.log");
    EXPECT_EQ(run(kHead +
                  "1000 WORKFILE IS #3;\"CUSTOMERS\"\n"
                  "1010 FIND ALL\n"
                  "1020 DBINFO (B$,\"CUSTOMERS\",202,S(*),R$)\n"
                  "1030 FIND ALL\n"
                  "1040 DBINFO (B$,\"CUSTOMERS\",202,S(*),R$)\n"
                  "1050 PRINT WFLEN(#3)\n"
                  "1060 END\n"),
              " 5 \n")
        << last_err_;
    std::string log = TempDir::read(log_path);
    size_t first = log.rfind("class 3 code 3,");
    ASSERT_NE(first, std::string::npos) << log;
    size_t marker = log.rfind("class 3 code 3,", first - 1);
    ASSERT_NE(marker, std::string::npos) << log;
    std::string between = log.substr(marker, first - marker);
    EXPECT_EQ(between.find("request", 1), between.rfind("request")) << between;
    std::string filling = log.substr(0, marker);
    bool scans = std::string(caps) == "0x12";
    EXPECT_EQ(filling.find("class 5 code 3,") != std::string::npos, scans) << filling;
    EXPECT_EQ(filling.find("class 3 code 8,") != std::string::npos, !scans) << filling;
  }
}

// Inside a transaction FIND and SORT BY see its own uncommitted records.
TEST_F(WorkFiles, SortByInsideATransaction) {
  both("SortByInsideATransaction");
}

// A base WIDE with a master of eleven numbers and one whose fields make a
// selected record too large for a scan's area.
std::string wide_schema() {
  std::string s = "DATABASE WIDE\nMAINT-WORD " + kMaintHash + "\nPASSWORD 1 " + kSecretHash + "\n";
  for (int i = 1; i <= 11; ++i) s += "ITEM A" + std::to_string(i) + " D\n";
  s += "ITEM K2 D\nITEM BIG X SIZE 32000\nITEM BIG2 X SIZE 728\nSET ROWS M READ 0 1 WRITE 1\n";
  for (int i = 1; i <= 11; ++i) s += "  FIELD A" + std::to_string(i) + (i == 1 ? " KEY\n" : "\n");
  s += "SET LARGE M READ 0 1 WRITE 1\n  FIELD K2 KEY\n  FIELD BIG\n  FIELD BIG2\n";
  return s;
}

// More than ten sort items are error 213; records whose selected fields
// do not fit a scan's area are read one by one, with the same results.
TEST_F(WorkFiles, TooManySortItemsAndRecordsTooLargeForScans) {
  for (const char *caps : {"0x12", "0x02"}) {
    ASSERT_TRUE(start(caps));
    dir_->write("WIDE.zds", wide_schema());
    WireClient c;
    ASSERT_TRUE(c.connect_and_start(server_->port()) && c.create_shop("WIDE"));
    std::string out = run(kHead +
                          "1000 DIM W$[60],Big$[32000],Big2$[728],L$[32767]\n"
                          "1010 DINTEGER A1,A2,A3,A4,A5,A6,A7,A8,A9,A10,A11,K2\n"
                          "1020 W$=\"  127.0.0.1:PORT/WIDE\"\n"
                          "1030 DBOPEN (W$,\"secret\",1,S(*))\n"
                          "1040 DBASE IS W$\n"
                          "1050 IN DATA SET \"ROWS\" USE A1,A2,A3,A4,A5,A6,A7,A8,A9,A10,A11\n"
                          "1060 IN DATA SET \"LARGE\" USE K2,Big$,Big2$\n"
                          "1070 FOR K=1 TO 3\n"
                          "1080 A1=K\n"
                          "1090 A2=10-K\n"
                          "1100 DBPUT (W$,\"ROWS\",1,S(*),\"@\",R$)\n"
                          "1110 K2=K\n"
                          "1120 Big$=RPT$(CHR$(70-K),32000)\n"
                          "1130 Big2$=\"z\"\n"
                          "1140 DBPUT (W$,\"LARGE\",1,S(*),\"@\",L$)\n"
                          "1150 NEXT K\n"
                          "1160 WORKFILE IS #3;\"ROWS\"\n"
                          "1170 SORT BY A1,A2,A3,A4,A5,A6,A7,A8,A9,A10,A11\n"
                          "1180 SORT BY A11,A10,A9,A8,A7,A6,A5,A4,A3,A2 DES\n"
                          "1190 N=1\n"
                          "1200 GOSUB 8000\n"
                          "1210 WORKFILE IS #3;\"LARGE\"\n"
                          "1220 FIND Big$[32000]<>\"E\"\n"
                          "1230 GOSUB 8000\n"
                          "1240 SORT BY Big2$,Big$\n"
                          "1250 GOSUB 8000\n"
                          "1260 FIND K2<>2\n"
                          "1270 GOSUB 8000\n"
                          "1280 END\n");
    EXPECT_EQ(out,
              "ERROR 213 \n"
              "WFLEN 3 : 1  2  3 \n"
              "WFLEN 2 : 2  3 \n"
              "WFLEN 2 : 3  2 \n"
              "WFLEN 1 : 3 \n")
        << "caps " << caps << "\n" << last_err_;
  }
}

// Whether a connection to the local port holds bytes its reader has not
// taken (/proc/net/tcp): a request waiting for a stopped server.
bool request_waiting(int port) {
  std::string table = TempDir::read("/proc/net/tcp");
  char want[8];
  std::snprintf(want, sizeof want, ":%04X", port);
  size_t at = 0;
  while ((at = table.find('\n', at)) != std::string::npos) {
    ++at;
    char local[64] = "", remote[64] = "";
    unsigned st = 0, tx = 0, rx = 0;
    if (std::sscanf(table.c_str() + at, "%*d: %63s %63s %x %x:%x", local, remote, &st, &tx, &rx) != 5) continue;
    if (std::string(local).find(want) != std::string::npos && st == 1 && rx > 0) return true;
  }
  return false;
}

// A user break (the interrupt signal, on a terminal) while FIND fills the
// work file leaves it invalid: WFLEN -1, and its next use is error 243.
// The server is stopped once the program waits at its INPUT, so that FIND
// waits for its first reply; the interrupt comes while it waits.
TEST_F(WorkFiles, UserBreakDuringFindLeavesTheWorkFileInvalid) {
  for (const char *caps : {"0x12", "0x02"}) {
    ASSERT_TRUE(start(caps));
    ZandInstall inst{Installed{}};
    inst.settings("[Database]\nChallengeKey = 0123456789ABCDEF FEDCBA9876543210\n");
    inst.program_volume();
    std::string program = kHead +
                          "1000 WORKFILE IS #3;\"CUSTOMERS\"\n"
                          "1010 DISP \"RUN\";\"NING\"\n"
                          "1020 INPUT R$\n"
                          "1030 FIND ALL\n"
                          "1040 PRINT \"NOT\";\" BROKEN\"\n"
                          "1050 END\n";
    RunResult r = inst.run({"-q"}, replace_all(program, "PORT", std::to_string(server_->port())) +
                                       "STORE \"BRK\"\nQQUIT\n");
    ASSERT_EQ(r.status, 0) << r.err;
    TempDir dir;
    Tmux tmux(dir);
    ASSERT_TRUE(tmux.ok());
    inst.write("run.sh", inst.shell_env() + "\nexport HOME ZANDREL_SETTINGS\necho $$ >pid\nexec '" + inst.zandcore() + "' -q\n");
    tmux.command("cd '" + inst.root() + "' && bash run.sh");
    ASSERT_TRUE(tmux.wait_gone("run.sh")) << tmux.screen();
    tmux.command("LOAD \"BRK\"");
    tmux.command("RUN");
    ASSERT_TRUE(tmux.wait_for("RUNNING", 20000)) << tmux.screen();
    // The reply is typed once INPUT reads keys (typed earlier, while the
    // program runs, it would be lost).
    ASSERT_TRUE(tmux.wait_cursor_after("RUNNING\n?\n")) << tmux.screen();
    int pid = std::atoi(inst.read("pid").c_str());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(server_->pid(), SIGSTOP), 0);
    tmux.command("go");
    bool waiting = false;
    for (int i = 0; i < 1000 && !(waiting = request_waiting(server_->port())); ++i) usleep(10000);
    EXPECT_TRUE(waiting);
    kill(pid, SIGINT);
    kill(server_->pid(), SIGCONT);
    // The break stops the program before the line it would go on with; the
    // next command is typed at the prompt.
    ASSERT_TRUE(tmux.wait_cursor_after("1040 PRINT \"NOT\";\" BROKEN\"\n")) << tmux.screen();
    tmux.command("PRINT \"LEN\";WFLEN(#3)");
    ASSERT_TRUE(tmux.wait_for("LEN-1")) << tmux.screen();
    tmux.command("FIND ALL");
    ASSERT_TRUE(tmux.wait_for("243")) << tmux.screen();
    EXPECT_EQ(tmux.screen().find("NOT BROKEN"), std::string::npos) << tmux.screen();
    tmux.command("QQUIT");
    ASSERT_TRUE(tmux.wait_gone("RUNNING")) << tmux.screen();
  }
}

}  // namespace
