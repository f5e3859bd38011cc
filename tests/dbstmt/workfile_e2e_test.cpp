// Work files end to end: BASIC programs typed into the built zandcore
// against a real zanddbd on 127.0.0.1, each program run once against a
// server with scans (--caps 0x12) and once against one without (--caps
// 0x02); both runs must give the same exact output.
#include <gtest/gtest.h>

#include <signal.h>

#include <memory>
#include <string>

#include "crt/tmux.h"
#include "tests/support/zandrun.h"
#include "tests/zanddbd/peer.h"

namespace {

std::string replace_all(std::string s, const std::string &from, const std::string &to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// The lines every program begins with: the base opened and current, use
// lists of CUSTOMERS and ORDERS, the shop's records put (five customers,
// six orders), a work file W of 256-byte records, an error handler that
// prints the error and goes on, and a routine printing a work file's
// records (GOSUB 8000 with N record numbers per work record).
const std::string kHead =
    "10 DINTEGER S(9),Cust_no,Order_no,R1,R2,K,I,N\n"
    "20 DIM B$[60],R$[200],Name$[10],City$[8],Part$[6]\n"
    "30 INTEGER Qty\n"
    "40 REAL Price\n"
    "45 SHORT Weight\n"
    "50 B$=\"  127.0.0.1:PORT/SHOP\"\n"
    "60 ON ERROR GOSUB 7000\n"
    "70 DBOPEN (B$,\"secret\",1,S(*))\n"
    "80 DBASE IS B$\n"
    "90 IN DATA SET \"CUSTOMERS\" USE Cust_no,Name$,City$\n"
    "100 FOR K=1 TO 5\n"
    "110 READ Cust_no,Name$,City$\n"
    "120 DBPUT (B$,\"CUSTOMERS\",1,S(*),\"@\",R$)\n"
    "130 NEXT K\n"
    "140 IN DATA SET \"ORDERS\" USE Order_no,Cust_no,Part$,Qty,Price,Weight\n"
    "150 FOR K=1 TO 6\n"
    "160 READ Order_no,Cust_no,Part$,Qty,Price\n"
    "170 DBPUT (B$,\"ORDERS\",1,S(*),\"@\",R$)\n"
    "180 NEXT K\n"
    "190 CREATE \"W\",1,256\n"
    "200 ASSIGN #3 TO \"W\"\n"
    "210 GOTO 1000\n"
    "6000 DATA 3,\"Olsen\",\"Bergen\",1,\"Hansen\",\"Oslo\",4,\"Berg\",\"Oslo\",2,\"Dahl\",\"Tromso\",5,\"Aas\",\"Bergen\"\n"
    "6010 DATA 101,3,\"NUT\",5,2.5,102,1,\"BOLT\",2,1.25,103,3,\"BOLT\",7,1.25\n"
    "6020 DATA 104,2,\"SCREW\",1,.75,105,4,\"NUT\",3,2.5,106,1,\"WASHER\",9,.1\n"
    "7000 PRINT \"ERROR\";ERRN\n"
    "7010 RETURN\n"
    "8000 PRINT \"WFLEN\";WFLEN(#3);\":\";\n"
    "8010 FOR I=1 TO WFLEN(#3)\n"
    "8020 IF N=1 THEN READ #3;R1\n"
    "8030 IF N=1 THEN PRINT R1;\n"
    "8040 IF N=2 THEN READ #3;R1,R2\n"
    "8050 IF N=2 THEN PRINT R1;R2;\"/\";\n"
    "8070 NEXT I\n"
    "8080 PRINT\n"
    "8090 RETURN\n";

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
  // The program's output with scans and without; both must be `expected`.
  void both(const std::string &program, const std::string &expected) {
    for (const char *caps : {"0x12", "0x02"}) {
      ASSERT_TRUE(start(caps));
      EXPECT_EQ(run(kHead + program), expected) << "caps " << caps << "\n" << last_err_;
    }
  }
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<DbServerProcess> server_;
  std::string last_err_;
};

TEST_F(WorkFiles, WorkfileIsFindAllAndWflen) {
  both("1000 CREATE \"Q\",0\n"
       "1010 ASSIGN #4 TO \"Q\"\n"
       "1020 WORKFILE IS #4;\"CUSTOMERS\"\n"
       "1030 PRINT WFLEN(#4)\n"
       "1040 WORKFILE IS #3\n"
       "1050 FIND ALL\n"
       "1060 WORKFILE IS #3;\"CUSTOMERS\"\n"
       "1070 PRINT WFLEN(#3)\n"
       "1080 FIND ALL\n"
       "1085 N=1\n"
       "1090 GOSUB 8000\n"
       "1100 FIND ALL\n"
       "1110 GOSUB 8000\n"
       "1120 WORKFILE IS #3;\"NOSUCH\"\n"
       "1130 WORKFILE IS #3;\"CUSTOMERS\",\"PARTS\"\n"
       "1140 WORKFILE IS #3;\"CUSTOMERS\",\"ORDERS\"(2)\n"
       "1150 WORKFILE IS #3;\"ORDERS\"(2),\"CUSTOMERS\"(2)\n"
       "1160 WORKFILE IS #3;\"ORDERS\",\"CUSTOMERS\",\"ORDERS\",\"CUSTOMERS\",\"ORDERS\",\"CUSTOMERS\",\"ORDERS\","
       "\"CUSTOMERS\",\"ORDERS\",\"CUSTOMERS\",\"ORDERS\"\n"
       "1170 WORKFILE IS #5\n"
       "1180 END\n",
       "ERROR 231 \n"
       "ERROR 231 \n"
       "ERROR 231 \n"
       "ERROR 235 \n"
       " 0 \n"
       "WFLEN 5 : 1  2  3  4  5 \n"
       "WFLEN 5 : 1  2  3  4  5 \n"
       "ERROR 212 \n"
       "ERROR 234 \n"
       "ERROR 234 \n"
       "ERROR 234 \n"
       "ERROR 241 \n"
       "ERROR 51 \n");
}

// FIND with a condition fills only the matching work records, and on a
// filled work file keeps those whose records still match; threads follow
// the paths (detail then master, master then detail) or a LINK variable.
TEST_F(WorkFiles, FindConditionsAndLinkage) {
  both("1000 WORKFILE IS #3;\"ORDERS\"\n"
       "1010 FIND Qty>2\n"
       "1020 N=1\n"
       "1030 GOSUB 8000\n"
       "1040 FIND Price<2\n"
       "1050 GOSUB 8000\n"
       "1060 FIND ALL\n"
       "1070 GOSUB 8000\n"
       "1080 WORKFILE IS #3;\"ORDERS\",\"CUSTOMERS\"\n"
       "1090 FIND ALL\n"
       "1100 N=2\n"
       "1110 GOSUB 8000\n"
       "1120 WORKFILE IS #3;\"CUSTOMERS\",\"ORDERS\"(1)\n"
       "1130 FIND City$[1,4]=\"Oslo\"\n"
       "1140 GOSUB 8000\n"
       "1150 WORKFILE IS #3;\"ORDERS\",\"CUSTOMERS\" LINK Cust_no\n"
       "1160 FIND Name$<\"I\"\n"
       "1170 GOSUB 8000\n"
       "1180 WORKFILE IS #3;\"ORDERS\",\"CUSTOMERS\" LINK R1\n"
       "1190 WORKFILE IS #3;\"ORDERS\",\"CUSTOMERS\" LINK Price\n"
       "1200 WORKFILE IS #3;\"ORDERS\",\"ORDERS\" LINK Cust_no\n"
       "1210 END\n",
       "WFLEN 4 : 1  3  5  6 \n"
       "WFLEN 2 : 3  6 \n"
       "WFLEN 2 : 3  6 \n"
       "WFLEN 6 : 1  1 / 2  2 / 3  1 / 4  4 / 5  3 / 6  2 /\n"
       "WFLEN 3 : 2  2 / 2  6 / 3  5 /\n"
       "WFLEN 4 : 2  2 / 4  4 / 5  3 / 6  2 /\n"
       "ERROR 238 \n"
       "ERROR 238 \n"
       "ERROR 238 \n");
}

// SORT BY orders by bound variables (a variable listed twice counts once,
// with the first DES); a work record whose record was deleted goes.
TEST_F(WorkFiles, SortBy) {
  both("1000 WORKFILE IS #3;\"ORDERS\",\"CUSTOMERS\"\n"
       "1010 SORT BY Price DES,Price,Order_no DES\n"
       "1020 N=2\n"
       "1030 GOSUB 8000\n"
       "1040 SORT BY R1\n"
       "1050 SORT BY Name$,Order_no\n"
       "1060 GOSUB 8000\n"
       "1070 DBGET (B$,\"ORDERS\",4,S(*),\"@\",R$,3)\n"
       "1080 DBDELETE (B$,\"ORDERS\",1,S(*))\n"
       "1090 SORT BY Part$,Order_no DES\n"
       "1100 GOSUB 8000\n"
       "1110 WORKFILE IS #3;\"CUSTOMERS\"\n"
       "1120 FIND Cust_no>9\n"
       "1130 SORT BY City$\n"
       "1140 PRINT WFLEN(#3)\n"
       "1150 END\n",
       "WFLEN 6 : 5  3 / 1  1 / 3  1 / 2  2 / 4  4 / 6  2 /\n"
       "ERROR 236 \n"
       "WFLEN 6 : 5  3 / 4  4 / 2  2 / 6  2 / 1  1 / 3  1 /\n"
       "WFLEN 5 : 2  2 / 5  3 / 1  1 / 4  4 / 6  2 /\n"
       " 0 \n");
}

// QFIND by an index item with each relation, by the master's key, with a
// condition; two QFINDs add up; wrong relations and values are refused.
TEST_F(WorkFiles, Qfind) {
  both("1000 WORKFILE IS #3;\"CUSTOMERS\"\n"
       "1010 N=1\n"
       "1020 QFIND \"CUST-NO\",\">\",3\n"
       "1030 QFIND \"cust-no\",\"eq\",4\n"
       "1040 GOSUB 8000\n"
       "1050 QFIND \"CUST-NO\",\" = \",9\n"
       "1060 GOSUB 8000\n"
       "1070 QFIND \"BY-CITY\",\"IN\",\"Bergen\"\n"
       "1080 QFIND \"BY-CITY\",\"MATCHES\",3\n"
       "1090 QFIND \"BY-CITY\",\"=\",\"Oslo\",\"Oslo\"\n"
       "1100 QFIND \"BY-CITY\",\"~\",\"Oslo\"\n"
       "1110 QFIND \"BY-CITY\",\"=\",4\n"
       "1120 QFIND \"ORDER-NO\",\"=\",4\n"
       "1130 QFIND \"NAME\",\"=\",\"Aas\"\n"
       "1140 FOR K=1 TO 7\n"
       "1150 READ R$\n"
       "1160 RESET #3\n"
       "1170 QFIND \"BY-CITY\",R$,\"Oslo\"\n"
       "1180 PRINT R$;\" \";\n"
       "1190 GOSUB 8000\n"
       "1200 NEXT K\n"
       "1210 RESET #3\n"
       "1220 QFIND \"BY-CITY\",\"in\",\"Bergen\",\"Oslo\"\n"
       "1230 GOSUB 8000\n"
       "1240 RESET #3\n"
       "1250 QFIND \"BY-CITY\",\"matches\",\"O*\"\n"
       "1260 GOSUB 8000\n"
       "1270 RESET #3\n"
       "1280 QFIND \"NAME-NO\",\"IN\",\"A\",\"Hansen    \"&CHR$(1)&CHR$(0)\n"
       "1290 GOSUB 8000\n"
       "1300 RESET #3\n"
       "1310 QFIND \"BY-CITY\",\"=\",\"Tromso\"\n"
       "1320 QFIND \"CUST-NO\",\"=\",1\n"
       "1330 QFIND \"BY-CITY\",\">=\",\"A\";Cust_no>2\n"
       "1340 GOSUB 8000\n"
       "1350 END\n"
       "6030 DATA \"<\",\"<=\",\"=\",\">=\",\">\",\"LT\",\"GE\"\n",
       "ERROR 248 \n"
       "WFLEN 1 : 3 \n"
       "WFLEN 1 : 3 \n"
       "ERROR 249 \n"
       "ERROR 249 \n"
       "ERROR 249 \n"
       "ERROR 248 \n"
       "ERROR 249 \n"
       "ERROR 236 \n"
       "ERROR 236 \n"
       "< WFLEN 2 : 5  1 \n"
       "<= WFLEN 4 : 3  2  5  1 \n"
       "= WFLEN 2 : 2  3 \n"
       ">= WFLEN 3 : 2  3  4 \n"
       "> WFLEN 1 : 4 \n"
       "LT WFLEN 2 : 5  1 \n"
       "GE WFLEN 3 : 2  3  4 \n"
       "WFLEN 4 : 1  5  2  3 \n"
       "WFLEN 2 : 2  3 \n"
       "WFLEN 4 : 5  3  4  2 \n"
       "WFLEN 5 : 4  2  1  5  3 \n");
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
  both("1000 DBBEGIN (\"t\",1,S(*))\n"
       "1010 Order_no=107\n"
       "1020 Cust_no=2\n"
       "1030 Part$=\"PIN\"\n"
       "1040 DBPUT (B$,\"ORDERS\",1,S(*),\"@\",R$)\n"
       "1050 WORKFILE IS #3;\"ORDERS\"\n"
       "1060 SORT BY Part$,Order_no\n"
       "1070 N=1\n"
       "1080 GOSUB 8000\n"
       "1090 DBROLLBACK (0,3,S(*))\n"
       "1100 FIND Order_no<>0\n"
       "1110 GOSUB 8000\n"
       "1120 END\n",
       "WFLEN 7 : 2  3  1  5  7  4  6 \n"
       "WFLEN 6 : 2  3  1  5  4  6 \n");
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
    int pid = std::atoi(inst.read("pid").c_str());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(server_->pid(), SIGSTOP), 0);
    tmux.command("go");
    bool waiting = false;
    for (int i = 0; i < 1000 && !(waiting = request_waiting(server_->port())); ++i) usleep(10000);
    EXPECT_TRUE(waiting);
    kill(pid, SIGINT);
    kill(server_->pid(), SIGCONT);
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
