// The argument checks that the database statements and the client library
// both make, run through each: a BASIC program typed into the built zandcore
// and the library's call in this process, both against one real zanddbd on
// 127.0.0.1.  Each side reports a refused argument in its own status words:
// a statement with its line in word 6 and -1 in word 9, the library with 0
// in word 9 (and for a short buffer the length needed in word 1).
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "client/api/tdbint.h"
#include "tests/support/tempdir.h"
#include "tests/support/zandrun.h"
#include "tests/zanddbd/peer.h"

namespace {

std::string replace_all(std::string s, const std::string &from, const std::string &to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

class ArgumentChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    shop_folder(dir_);
    const char *key = "[Database]\nChallengeKey = 0123456789ABCDEF FEDCBA9876543210\nReceiveTimeout = 10000\n";
    inst_.settings(key);
    settings_ = std::make_unique<ScopedEnv>("ZANDREL_SETTINGS", home_.write("settings.ini", key).c_str());
    server_ = std::make_unique<DbServerProcess>(dir_.path());
    ASSERT_TRUE(server_->start({"--key-file", dir_.file("key")}));
    WireClient c;
    ASSERT_TRUE(c.connect_and_start(server_->port()) && c.create_shop());
  }
  void TearDown() override {
    tdb_exit();
    if (server_ && server_->pid() > 0) {
      EXPECT_EQ(server_->stop(), 0) << server_->errors();
    }
  }
  std::string base() const { return "127.0.0.1:" + std::to_string(server_->port()) + "/SHOP"; }
  // Runs the program and gives the numbers of each output line.
  std::vector<std::vector<int>> run(const std::string &program) {
    RunResult r = inst_.type(replace_all(program, "PORT", std::to_string(server_->port())) + "RUN\n");
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::vector<int>> lines;
    std::istringstream in(r.out);
    static const std::regex number("-?[0-9]+");
    for (std::string line; std::getline(in, line);) {
      std::vector<int> v;
      for (std::sregex_iterator it(line.begin(), line.end(), number), end; it != end; ++it)
        v.push_back(std::stoi(it->str()));
      lines.push_back(v);
    }
    return lines;
  }
  TempDir dir_, home_;
  ZandInstall inst_;
  std::unique_ptr<ScopedEnv> settings_;
  std::unique_ptr<DbServerProcess> server_;
};

// One check: the statement (a program line using B$, S(*), X$ of 5 bytes
// and R$ of 200), its status words 0 and 9 and whether word 6 holds its
// line; the library call and its words 0, 1 and 9.  Word 1 of the library
// is checked only where `lib_w1` is not -999.
struct Case {
  const char *what;
  const char *statement;
  int stmt_w0, stmt_w9;
  bool stmt_line;
  int lib_w0, lib_w1, lib_w9;
};

TEST_F(ArgumentChecks, StatementsAndLibraryApplyOneRule) {
  int32_t st[TDB_STATUS_WORDS] = {};
  int32_t db = tdb_open(base().c_str(), "secret", 1, st);
  ASSERT_GE(db, 0) << st[0];
  const DbRoot *root = tdb__context_root(db);
  ASSERT_NE(root, nullptr);
  int32_t customers = root->sets[size_t(tdb__setno(root, "CUSTOMERS"))].reclen;
  ASSERT_GT(customers, 5);
  char record[256] = {};
  int32_t key = 1;

  // The library's side of each case, in the order of the table.
  using Call = int32_t (*)(int32_t db, int32_t *st, char *record, int32_t *key);
  struct Row {
    Case c;
    Call call;
  };
  const Row rows[] = {
      {{"DBGET into a buffer shorter than the record", "DBGET (B$,\"CUSTOMERS\",1,S(*),\"@\",X$)", 50, -1, true, 50,
        customers, 0},
       [](int32_t db, int32_t *st, char *rec, int32_t *) { return tdbn_get(db, "CUSTOMERS", 1, st, "@", rec, 5, nullptr); }},
      {{"DBGET by key (mode 7) on a detail set", "DBGET (B$,\"ORDERS\",7,S(*),\"@\",R$,1)", -31, -1, true, -31, -999, 0},
       [](int32_t db, int32_t *st, char *rec, int32_t *k) { return tdbn_get(db, "ORDERS", 7, st, "@", rec, 200, k); }},
      {{"DBPUT from a buffer shorter than the record", "DBPUT (B$,\"CUSTOMERS\",1,S(*),\"@\",X$)", 50, -1, true, 50,
        customers, 0},
       [](int32_t db, int32_t *st, char *rec, int32_t *) { return tdbn_put(db, "CUSTOMERS", 1, st, "@", rec, 5); }},
      {{"DBUPDATE from a buffer shorter than the record", "DBUPDATE (B$,\"CUSTOMERS\",1,S(*),\"@\",X$)", 50, -1, true,
        50, customers, 0},
       [](int32_t db, int32_t *st, char *rec, int32_t *) { return tdbn_update(db, "CUSTOMERS", 1, st, "@", rec, 5); }},
      {{"DBBEGIN in mode 2", "DBBEGIN (\"\",2,S(*))", -21, -1, true, -31, -999, 0},
       [](int32_t, int32_t *st, char *, int32_t *) { return tdb_begin("", 2, st); }},
      {{"DBCOMMIT in mode 3", "DBCOMMIT (3,S(*))", -21, -1, true, -31, -999, 0},
       [](int32_t, int32_t *st, char *, int32_t *) { return tdb_commit(3, st); }},
      {{"DBROLLBACK in mode 4", "DBROLLBACK (0,4,S(*))", -21, -1, true, -31, -999, 0},
       [](int32_t, int32_t *st, char *, int32_t *) { return tdb_rollback(0, 4, st); }},
      {{"DBINFO in an unknown mode", "DBINFO (B$,\"\",999,S(*),R$)", -21, -1, true, -31, -999, 0},
       [](int32_t db, int32_t *st, char *rec, int32_t *) { return tdbn_info(db, "", 999, st, rec, 200); }},
      {{"DBLOCK in a mode that is not a lock mode", "DBLOCK (B$,\"\",25,S(*))", -31, 0, true, -31, -999, 0},
       [](int32_t db, int32_t *st, char *, int32_t *) { return tdb_lock(db, "", 25, st); }},
  };

  // The statements: one program, a line per case, each after the status
  // words were cleared, printing words 0, 6 and 9.
  std::string program =
      "10 DINTEGER S(9)\n"
      "20 DIM B$[60],R$[200],X$[5]\n"
      "30 B$=\"  127.0.0.1:PORT/SHOP\"\n"
      "40 DBOPEN (B$,\"secret\",1,S(*))\n"
      "50 PRINT S(0)\n";
  int line = 100;
  for (const Row &r : rows) {
    program += std::to_string(line) + " FOR I=0 TO 9\n" + std::to_string(line + 1) + " S(I)=0\n" +
               std::to_string(line + 2) + " NEXT I\n" + std::to_string(line + 3) + " X$=\"12345\"\n" +
               std::to_string(line + 4) + " " + r.c.statement + "\n" + std::to_string(line + 5) +
               " PRINT S(0);S(6);S(9)\n";
    line += 10;
  }
  program += std::to_string(line) + " END\n";
  std::vector<std::vector<int>> out = run(program);
  ASSERT_EQ(out.size(), std::size(rows) + 1) << program;
  EXPECT_EQ(out[0], std::vector<int>{0});

  line = 100;
  for (size_t i = 0; i < std::size(rows); ++i, line += 10) {
    const Case &c = rows[i].c;
    SCOPED_TRACE(c.what);
    ASSERT_EQ(out[i + 1].size(), 3u);
    EXPECT_EQ(out[i + 1][0], c.stmt_w0) << "statement word 0";
    if (c.stmt_line) {
      EXPECT_EQ(out[i + 1][1], line + 4) << "statement word 6";
    }
    EXPECT_EQ(out[i + 1][2], c.stmt_w9) << "statement word 9";

    for (int32_t &w : st) w = 77;
    EXPECT_EQ(rows[i].call(db, st, record, &key), -1);
    EXPECT_EQ(st[0], c.lib_w0) << "library word 0";
    if (c.lib_w1 != -999) {
      EXPECT_EQ(st[1], c.lib_w1) << "library word 1";
    }
    EXPECT_EQ(st[9], c.lib_w9) << "library word 9";
  }
}

// Every mode the information call knows has an answer.
TEST_F(ArgumentChecks, EveryKnownInformationModeHasAnAnswer) {
  int32_t st[TDB_STATUS_WORDS] = {};
  int32_t db = tdb_open(base().c_str(), "secret", 1, st);
  ASSERT_GE(db, 0) << st[0];
  static int32_t answer[TDB_INFO_MAX / 4];
  int known = 0;
  for (int32_t mode = -600; mode <= 600; ++mode) {
    if (!tdb__info_mode_known(mode)) continue;
    ++known;
    tdbn_info(db, "CUSTOMERS       ", mode, st, answer, int32_t(sizeof answer));
    EXPECT_NE(st[0], DBC_ILLEGAL_MODE) << mode;
  }
  EXPECT_EQ(known, 15);
}

}  // namespace
