// The client library's locks and transactions: descriptor lists checked
// and converted (in the send buffer, never in the caller's bytes), levels
// sent to every server that takes part, the combined commit of a single
// server, the replay on a new connection, the emergency rollback after a
// refused first phase, and two-phase commit across two real servers.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "client/api/tdbint.h"
#include "common/dbproto.h"
#include "base/trace.h"
#include "tests/db/schema_bytes.h"
#include "tests/support/dbpeer.h"
#include "tests/support/tempdir.h"
#include "tests/zanddbd/peer.h"

namespace {

// The open of SHOP answered with the test schema (rdbid 1).
std::string ok_open() { return "recv\nreply w9=1 align=4 obj=" + test_schema_hex() + "\n"; }

// A qualifier: the 32-bit byte count, then the descriptors.
struct Qualifier {
  std::string bytes;
  Qualifier &desc(const std::string &set, const std::string &item = "", const std::string &op = "",
                  const std::string &value = "", bool has_item = true) {
    std::string body = field(set);
    if (has_item && !item.empty()) body += field(item) + op + value;
    std::string d(4, '\0');
    int32_t len = int32_t(body.size() + 4);
    std::memcpy(d.data(), &len, 4);
    d += body;
    d.append((4 - d.size() % 4) % 4, '\0');
    all += d;
    return *this;
  }
  const void *data() {
    int32_t n = int32_t(all.size());
    bytes.assign(4, '\0');
    std::memcpy(bytes.data(), &n, 4);
    bytes += all;
    return bytes.data();
  }
  // A field: "#N" is the number N, anything else a name or "@" (blank-padded).
  static std::string field(const std::string &f) {
    std::string out(16, ' ');
    if (f[0] == '#') {
      int32_t n = std::stoi(f.substr(1));
      std::memcpy(out.data(), &n, 4);
    } else {
      out.replace(0, f.size(), f);
    }
    return out;
  }
  std::string all;
};

class Client : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_ = std::make_unique<ScopedEnv>(
        "ZANDREL_SETTINGS",
        dir_.write("settings.ini", "[Database]\nChallengeKey = 0123456789ABCDEF FEDCBA9876543210\n"
                                   "ReceiveTimeout = 10000\nConnectTimeout = 10000\n")
            .c_str());
    trace_path_ = dir_.file("trace.log");
    FILE *f = std::fopen(trace_path_.c_str(), "w+");
    ASSERT_NE(f, nullptr);
    debug_set_file(f);
    debug_set_flags("P3I3");
    for (int32_t &w : st) w = 7777;
  }
  void TearDown() override {
    tdb_exit();
    debug_set_flags("");
    debug_set_file(stderr);
  }
  std::string trace() {
    std::fflush(debug_get_file());
    return TempDir::read(trace_path_);
  }
  int32_t open(DbPeer &peer) { return tdb_open(peer.base("SHOP").c_str(), "", 1, st); }
  static void done(DbPeer &peer) { EXPECT_EQ(peer.finish(), 0) << peer.log(); }
  // The condition of a call: word 0 (a condition the library finds itself
  // is returned as -1, one the server answers as itself).
  int32_t W(int32_t result) {
    EXPECT_TRUE(result == -1 || result == st[0]) << result << " " << st[0];
    return st[0];
  }

  TempDir dir_;
  std::unique_ptr<ScopedEnv> settings_;
  std::string trace_path_;
  int32_t st[TDB_STATUS_WORDS];
};

}  // namespace

TEST_F(Client, DescriptorChecksSendNothing) {
  DbPeer peer("hello caps=2\n" + ok_open() + "expect 0200 0300 0200 0100 01 0000\nreply\n");
  int32_t db = open(peer);
  ASSERT_GT(db, 0);
  struct Case {
    const char *what;
    Qualifier q;
    int32_t want;
  } cases[] = {
      {"compound item", Qualifier().desc("#2", "QTY", "= ", "ab"), -127},
      {"operator Eq", Qualifier().desc("#1", "#1", "Eq", "abcd"), -123},
      {"no operator", Qualifier().desc("#1", "#1", "", ""), -123},
      {"set 200 is a name", Qualifier().desc("#200"), -125},
      {"set 6", Qualifier().desc("#6"), -125},
      {"unknown set name", Qualifier().desc("NOPE"), -125},
      {"unknown item name", Qualifier().desc("#1", "NOPE", "= ", "abcd"), -126},
      {"item 4", Qualifier().desc("#1", "#4", "= ", "abcd"), -126},
      {"item of another set", Qualifier().desc("ORDERS", "NAME", "= ", "A"), -126},
      {"D item of 3 bytes", Qualifier().desc("#1", "NO", "= ", "abc"), -128},
      {"bytes after item @", Qualifier().desc("#1", "@", "= ", ""), -122},
  };
  for (Case &c : cases) EXPECT_EQ(W(tdb_lock(db, c.q.data(), 6, st)), c.want) << c.what;
  // A descriptor shorter than a set, and lists whose lengths do not fit.
  int32_t shortd[3] = {8, 8, 1};
  EXPECT_EQ(W(tdb_lock(db, shortd, 6, st)), -124);
  int32_t negative[1] = {-4};
  EXPECT_EQ(W(tdb_lock(db, negative, 6, st)), -122);
  int32_t past[3] = {8, 40, 0};
  EXPECT_EQ(W(tdb_lock(db, past, 6, st)), -122);
  EXPECT_EQ(st[5], 409);
  EXPECT_EQ(st[8], 6);
  EXPECT_EQ(W(tdb_lock(db, nullptr, 7, st)), -31);
  EXPECT_EQ(W(tdb_unlock(99, nullptr, 1, st)), -11);
  EXPECT_EQ(W(tdb_lock(db, "NOSET", 3, st)), -21);
  tdb_exit();
  done(peer);
}

TEST_F(Client, DescriptorsAsTheyTravel) {
  // "set 3, item @" and set "@" of 16 bytes, little-endian; the open's
  // close at the end shows that nothing else was sent.
  std::string blanks15;
  for (int i = 0; i < 15; ++i) blanks15 += "20";
  DbPeer le("hello caps=2\n" + ok_open() +
            "expect 0200 0300 0400 0100 06 ...... 28000000 24000000 24000000 03000000 202020202020202020202020 40" +
            blanks15 + "\nreply\n" + "expect 0300 0300 0400 0100 06 ...... 18000000 14000000 14000000 40" + blanks15 +
            "\nreply\n" + "expect 0400 0300 0200 0100 01 0000\nreply\n");
  int32_t db = open(le);
  ASSERT_GT(db, 0);
  Qualifier q3;
  q3.desc("#3", "@");
  const void *p = q3.data();
  std::string before = q3.bytes;
  EXPECT_EQ(W(tdb_lock(db, p, 6, st)), 0);
  EXPECT_EQ(q3.bytes, before);
  Qualifier all;
  all.desc("@", "", "", "", false);
  EXPECT_EQ(W(tdb_lock(db, all.data(), 6, st)), 0);
  tdb_exit();
  done(le);
}

TEST_F(Client, TheCallersQualifierStaysAsItWas) {
  // A big-endian server in TAVEK8: names become numbers, the number and the
  // text are converted, in a copy.  The second lock with the same bytes is
  // the same lock (25); the unlock with them frees it.
  TempDir d;
  shop_folder(d);
  DbServerProcess server(d.path());
  ASSERT_TRUE(server.start({"--byte-order", "4321", "--charset", "TAVEK8", "--key-file", d.file("key")}));
  WireClient c;
  ASSERT_TRUE(c.connect_and_start(server.port()));
  ASSERT_TRUE(c.create_shop());
  std::string base = "127.0.0.1:" + std::to_string(server.port()) + "/SHOP";
  int32_t db = tdb_open(base.c_str(), "secret", 1, st);
  ASSERT_GT(db, 0);
  Qualifier named;
  named.desc("customers;", "cust-no", "= ", std::string("\7\0\0\0", 4));
  const void *p = named.data();
  std::string before = named.bytes;
  EXPECT_EQ(W(tdb_lock(db, p, 6, st)), 0);
  EXPECT_EQ(W(tdb_lock(db, p, 6, st)), 25);
  EXPECT_EQ(named.bytes, before);
  EXPECT_EQ(W(tdb_unlock(db, p, 5, st)), 0);
  EXPECT_EQ(W(tdb_lock(db, p, 6, st)), 0);
  EXPECT_EQ(W(tdb_unlock(db, nullptr, 1, st)), 0);
  // The text reaches the server in its character set: another session
  // cannot write a name in the range the lock covers.
  Qualifier text;
  text.desc("#1", "NAME", ">=", "\xc0""A");
  EXPECT_EQ(W(tdb_lock(db, text.data(), 6, st)), 0);
  int cdb = c.open("SHOP", "secret", 1).w[9];
  EXPECT_EQ(c.put(cdb, kCustomers, customer(8, "\xa1""B", "X", true)).w[0], -12);  // A-grave is 0xA1 in TAVEK8
  EXPECT_EQ(c.put(cdb, kCustomers, customer(8, "B", "X", true)).w[0], 0);
  tdb_exit();
  EXPECT_EQ(server.stop(), 0);
}

TEST_F(Client, LevelsAsTheServerSeesThem) {
  // One server: begin, begin, commit mode 1 at level 2 (sent as mode 1),
  // commit at level 1 (combined: mode 12, no final phase).
  DbPeer one("hello caps=2\n" + ok_open() +
             "expect 0200 0300 0F00 01 00 0A000000 0100 00\nreply w1=10 w2=1\n"
             "expect 0300 0300 0F00 01 01 0B000000 0100 00\nreply w1=11 w2=2\n"
             "expect 0400 0300 1100 01 02\nreply w2=1\n"
             "expect 0500 0300 1100 0C 01\nreply w2=0\n"
             "expect 0600 0300 0200 0100 01 0000\nreply\n");
  ASSERT_GT(open(one), 0);
  EXPECT_EQ(W(tdb_commit(1, st)), 33);
  EXPECT_EQ(W(tdb_rollback(0, 1, st)), 33);
  EXPECT_EQ(W(tdb_begin(nullptr, 1, st)), 0);
  EXPECT_EQ(st[1], 10);
  EXPECT_EQ(st[2], 1);
  EXPECT_EQ(W(tdb_begin("", 1, st)), 0);
  EXPECT_EQ(W(tdb_begin("", 2, st)), -31);
  EXPECT_EQ(W(tdb_commit(1, st)), 0);
  EXPECT_EQ(W(tdb_commit(1, st)), 0);
  EXPECT_EQ(W(tdb_commit(1, st)), 33);
  EXPECT_NE(trace().find("will be combined using mode = 12"), std::string::npos);
  tdb_exit();
  done(one);

  // Twenty levels, then 32 without traffic; rollback mode 2 with the first
  // id ends them all, an id not on the stack is -21.
  std::string script = "hello caps=2\n" + ok_open();
  for (int i = 0; i < 20; ++i) script += "recv\nreply\n";
  script += "expect 1600 0300 1000 02 14 0A000000\nreply\nexpect 1700 0300 0200 0100 01 0000\nreply\n";
  DbPeer deep(script);
  ASSERT_GT(open(deep), 0);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(W(tdb_begin("", 1, st)), 0) << i;
  EXPECT_EQ(W(tdb_begin("", 1, st)), 32);
  EXPECT_EQ(W(tdb_rollback(5, 2, st)), -21);
  EXPECT_EQ(W(tdb_rollback(0, 2, st)), -21);
  EXPECT_EQ(W(tdb_rollback(7, 1, st)), -21);
  int32_t first = 10;  // a new client root counts from 10 again
  EXPECT_EQ(W(tdb_rollback(first, 2, st)), 0) << deep.log();
  EXPECT_EQ(W(tdb_commit(1, st)), 33);
  tdb_exit();
  done(deep);
}

TEST_F(Client, TwoServersReplayAndServersWithoutTransactions) {
  // A: takes part.  B, connected at level 2, first receives the two levels
  // with empty comments.  Both get 17, then 18.  C takes no part and
  // receives nothing of it.
  DbPeer a("hello caps=2\n" + ok_open() + "recv\nreply\nrecv\nreply\n" +
           "expect 0400 0300 1100 02 02\nreply\nexpect 0500 0300 1200\nreply\n" + std::string("expect 0600 0300 0200 0100 01 0000\nreply\n"));
  DbPeer b("hello caps=2\n"
           "expect 0100 0300 0F00 01 00 ........ 0100 00\nreply\n"
           "expect 0200 0300 0F00 01 01 ........ 0100 00\nreply\n" +
           std::string("expect 0300 0300 0100 0500 53484F5000 0100 00 01\nreply w9=1 align=4 obj=") + test_schema_hex() + "\n" +
           "expect 0400 0300 1100 02 02\nreply\nexpect 0500 0300 1200\nreply\n" + std::string("expect 0600 0300 0200 0100 01 0000\nreply\n"));
  DbPeer c("hello caps=0\n" + ok_open() + "expect 0200 0300 0200 0100 01 0000\nreply\n");
  ASSERT_GT(open(a), 0);
  ASSERT_EQ(W(tdb_begin("first", 1, st)), 0);
  ASSERT_EQ(W(tdb_begin("second", 1, st)), 0);
  ASSERT_GT(open(b), 0) << b.log() << trace();
  ASSERT_GT(open(c), 0);
  EXPECT_EQ(W(tdb_commit(2, st)), 0);
  tdb_exit();
  done(a);
  done(b);
  done(c);
  // No server taking part: the client fills the status itself.
  DbPeer none("hello caps=0\n" + ok_open() + "expect 0200 0300 0200 0100 01 0000\nreply\n");
  ASSERT_GT(open(none), 0);
  EXPECT_EQ(W(tdb_begin("", 1, st)), 0);
  EXPECT_EQ(st[1], int32_t(tdb__client(false)->last_tid));
  EXPECT_EQ(st[2], 1);
  EXPECT_EQ(st[8], 1);
  EXPECT_EQ(W(tdb_commit(1, st)), 0);
  EXPECT_EQ(st[8], 12);
  tdb_exit();
  done(none);
}

TEST_F(Client, ARefusedReplayCarriesItsCondition) {
  DbPeer a("hello caps=2\n" + ok_open() + "recv\nreply\n" + "expect 0300 0300 0200 0100 01 0000\nreply\n");
  DbPeer b("hello caps=2\nexpect 0100 0300 0F00 01 00 ........ 0100 00\nreply w0=34\nwait-close\n");
  ASSERT_GT(open(a), 0);
  // An earlier failure leaves a sub-code behind in the last error.
  tdb__record(-700, -6, "x", 1);
  ASSERT_EQ(W(tdb_begin("", 1, st)), 0);
  EXPECT_EQ(open(b), -1);
  EXPECT_EQ(st[0], 34);
  EXPECT_EQ(st[9], 0);
  EXPECT_EQ(st[5], 401);
  tdb_exit();
  done(a);
  done(b);
}

namespace {

// Whether a customer is committed on a server (seen by a session of its own).
bool committed_on(int port, int32_t no) {
  WireClient c;
  if (!c.connect_and_start(port)) return false;
  int db = c.open("SHOP", "", 8).w[9];
  std::string rec;
  return c.get(db, kCustomers, 7, kCustLen, &rec, 0, le32(no)).w[0] == 0;
}

// A zanddbd and the settings a client needs for it.
class ClientServer : public Client {
 protected:
  void SetUp() override {
    Client::SetUp();
    for (TempDir *d : {&d1_, &d2_}) {
      shop_folder(*d);
      servers_.push_back(std::make_unique<DbServerProcess>(d->path()));
      ASSERT_TRUE(servers_.back()->start({"--key-file", d->file("key")}));
      WireClient c;
      ASSERT_TRUE(c.connect_and_start(servers_.back()->port()));
      ASSERT_TRUE(c.create_shop());
    }
  }
  std::string base(int n) const { return "127.0.0.1:" + std::to_string(servers_[size_t(n)]->port()) + "/SHOP"; }
  bool committed(int n, int32_t no) { return committed_on(servers_[size_t(n)]->port(), no); }
  // The server's transaction level as the session sees it: a begin at the
  // level answers 0 and is rolled back again; 34 means another level.
  TempDir d1_, d2_;
  std::vector<std::unique_ptr<DbServerProcess>> servers_;
};

}  // namespace

TEST_F(ClientServer, TwoPhaseCommitAcrossTwoServers) {
  int32_t a = tdb_open(base(0).c_str(), "secret", 1, st);
  int32_t b = tdb_open(base(1).c_str(), "secret", 1, st);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ASSERT_EQ(W(tdb_begin("", 1, st)), 0);
  std::string one = customer(1, "ONE", "X"), two = customer(2, "TWO", "X");
  ASSERT_EQ(tdb_put(a, "CUSTOMERS", 1, st, "@", one.data()), 0);
  ASSERT_EQ(tdb_put(b, "CUSTOMERS", 1, st, "@", two.data()), 0);
  EXPECT_FALSE(committed(0, 1));
  EXPECT_EQ(W(tdb_commit(1, st)), 0);
  EXPECT_TRUE(committed(0, 1));
  EXPECT_TRUE(committed(1, 2));
  // An inner rollback through the library drops only that level.
  ASSERT_EQ(W(tdb_begin("", 1, st)), 0);
  std::string three = customer(3, "THREE", "X"), four = customer(4, "FOUR", "X");
  ASSERT_EQ(tdb_put(a, "CUSTOMERS", 1, st, "@", three.data()), 0);
  ASSERT_EQ(W(tdb_begin("", 1, st)), 0);
  ASSERT_EQ(tdb_put(a, "CUSTOMERS", 1, st, "@", four.data()), 0);
  EXPECT_EQ(W(tdb_rollback(0, 1, st)), 0);
  EXPECT_EQ(W(tdb_commit(2, st)), 0);
  EXPECT_TRUE(committed(0, 3));
  EXPECT_FALSE(committed(0, 4));
}

TEST_F(ClientServer, ARefusedFirstPhaseLeavesEveryServerAtTheLevel) {
  // The peer (connected first, so later in the walk) refuses the first
  // phase with 34; the real server, reached before it, undoes its prepare.
  DbPeer peer("hello caps=2\n" + ok_open() + "expect ..00 0300 0F00 01 00 ........ 0100 00\nreply\n" +
              "expect ..00 0300 1100 01 01\nreply w0=34\n" + "expect ..00 0300 1000 01 01 ........\nreply\n" + "expect 0500 0300 0200 0100 01 0000\nreply\n");
  ASSERT_GT(tdb_open(peer.base("SHOP").c_str(), "", 1, st), 0);
  int32_t a = tdb_open(base(0).c_str(), "secret", 1, st);
  ASSERT_GT(a, 0);
  ASSERT_EQ(W(tdb_begin("", 1, st)), 0);
  std::string one = customer(1, "ONE", "X");
  ASSERT_EQ(tdb_put(a, "CUSTOMERS", 1, st, "@", one.data()), 0);
  EXPECT_EQ(W(tdb_commit(1, st)), 34);
  EXPECT_EQ(tdb__client(false)->tlevel, 1);
  EXPECT_FALSE(committed(0, 1));
  // The real server is at level 1 again: its transaction still holds the put.
  std::string rec(kCustLen, '\0');
  EXPECT_EQ(tdb_get(a, "CUSTOMERS", 7, st, "@", rec.data(), le32(1).data()), 0);
  EXPECT_EQ(W(tdb_rollback(0, 1, st)), 0);
  EXPECT_EQ(tdb__client(false)->tlevel, 0);
  EXPECT_NE(tdb_get(a, "CUSTOMERS", 7, st, "@", rec.data(), le32(1).data()), 0);
  EXPECT_FALSE(committed(0, 1));
  tdb_exit();
  done(peer);
}

TEST_F(ClientServer, ARefusedFinalPhaseStillCommitsTheOthers) {
  // The peer (connected last, so first in the walk) prepares and then
  // refuses the final phase; the real server after it gets its final phase
  // all the same instead of staying prepared with the writer.
  int32_t a = tdb_open(base(0).c_str(), "secret", 1, st);
  ASSERT_GT(a, 0);
  DbPeer peer("hello caps=2\n" + ok_open() + "expect ..00 0300 0F00 01 00 ........ 0100 00\nreply\n" +
              "expect ..00 0300 1100 01 01\nreply\n" + "expect ..00 0300 1200\nreply w0=34\n" +
              "expect 0500 0300 0200 0100 01 0000\nreply\n");
  ASSERT_GT(tdb_open(peer.base("SHOP").c_str(), "", 1, st), 0);
  ASSERT_EQ(W(tdb_begin("", 1, st)), 0);
  std::string one = customer(1, "ONE", "X");
  ASSERT_EQ(tdb_put(a, "CUSTOMERS", 1, st, "@", one.data()), 0);
  EXPECT_EQ(W(tdb_commit(1, st)), 34);
  EXPECT_EQ(tdb__client(false)->tlevel, 0);
  EXPECT_TRUE(committed(0, 1));
  // The real server is not left prepared: a write there commits at once.
  std::string two = customer(2, "TWO", "X");
  EXPECT_EQ(W(tdb_put(a, "CUSTOMERS", 1, st, "@", two.data())), 0);
  EXPECT_TRUE(committed(0, 2));
  tdb_exit();
  done(peer);
}

namespace {

// One zanddbd whose file-size limit the test lowers (prlimit on its pid):
// writes beyond it fail (EFBIG, SIGXFSZ being ignored, which the server
// inherits) and the storage loses the transaction.
class LostTransaction : public Client {
 protected:
  void SetUp() override {
    Client::SetUp();
    old_xfsz_ = signal(SIGXFSZ, SIG_IGN);
    shop_folder(data_);
    server_ = std::make_unique<DbServerProcess>(data_.path());
    ASSERT_TRUE(server_->start({"--key-file", data_.file("key")}));
    signal(SIGXFSZ, old_xfsz_);
    WireClient c;
    ASSERT_TRUE(c.connect_and_start(server_->port()) && c.create_shop());
    db_ = tdb_open(("127.0.0.1:" + std::to_string(server_->port()) + "/SHOP").c_str(), "secret", 1, st);
    ASSERT_GT(db_, 0);
  }
  void TearDown() override {
    limit(RLIM_INFINITY);
    Client::TearDown();
  }
  bool limit(rlim_t bytes) {
    rlimit l{bytes, RLIM_INFINITY};  // the soft limit only
    return prlimit(server_->pid(), RLIMIT_FSIZE, &l, nullptr) == 0;
  }
  // The limit just above the server's files: puts go on until the page
  // cache spills into the log and that write fails.  The condition of the
  // put that failed.
  int32_t put_until_it_fails() {
    off_t largest = 0;
    struct stat sb {};
    for (const char *f : {"zanddbd.sqlite", "zanddbd.sqlite-wal", "stderr.log"})
      if (stat(data_.file(f).c_str(), &sb) == 0) largest = std::max(largest, sb.st_size);
    if (!limit(rlim_t(largest + 65536))) return -1;
    int32_t c = 0;
    for (int32_t no = 1000; no < 400000 && c == 0; ++no) {
      std::string rec = customer(no, "BULK", "X");
      tdb_put(db_, "CUSTOMERS", 1, st, "@", rec.data());
      c = st[0];
    }
    limit(RLIM_INFINITY);
    return c;
  }
  int32_t put(int32_t no) {
    std::string rec = customer(no, "P", "X");
    tdb_put(db_, "CUSTOMERS", 1, st, "@", rec.data());
    return st[0];
  }
  int level() { return tdb__client(false)->tlevel; }
  bool committed(int32_t no) { return committed_on(server_->port(), no); }
  TempDir data_;
  std::unique_ptr<DbServerProcess> server_;
  void (*old_xfsz_)(int) = SIG_DFL;
  int32_t db_ = 0;
};

}  // namespace

// A nested transaction the storage lost: the program's later writes and
// commits are refused (33) and it keeps its levels, as the library lowers
// them only on a 0 answer; each rollback then answers 0, so that it comes
// back to level 0 with the server and begins again.
TEST_F(LostTransaction, RollbacksBringTheProgramBackToLevelZero) {
  ASSERT_EQ(put(1), 0);
  ASSERT_EQ(W(tdb_begin("", 1, st)), 0);
  ASSERT_EQ(put(2), 0);
  ASSERT_EQ(W(tdb_begin("", 1, st)), 0);
  ASSERT_EQ(put_until_it_fails(), DBC_STORAGE);
  EXPECT_EQ(put(3), 33);
  EXPECT_EQ(W(tdb_commit(1, st)), 33);
  EXPECT_EQ(level(), 2);
  EXPECT_EQ(W(tdb_commit(2, st)), 33);
  EXPECT_EQ(level(), 2);
  EXPECT_EQ(W(tdb_rollback(0, 1, st)), 0);
  EXPECT_EQ(level(), 1);
  EXPECT_EQ(put(3), 33);
  EXPECT_EQ(W(tdb_begin("", 1, st)), 34);
  EXPECT_EQ(W(tdb_rollback(0, 1, st)), 0);
  EXPECT_EQ(level(), 0);
  // Back at level 0: a transaction begins and commits; a write alone
  // commits; nothing of the lost one is there.
  ASSERT_EQ(W(tdb_begin("", 1, st)), 0);
  EXPECT_EQ(put(4), 0);
  EXPECT_EQ(W(tdb_commit(1, st)), 0);
  EXPECT_EQ(level(), 0);
  EXPECT_EQ(put(5), 0);
  EXPECT_TRUE(committed(1));
  EXPECT_FALSE(committed(2));
  EXPECT_FALSE(committed(3));
  EXPECT_FALSE(committed(1000));
  EXPECT_TRUE(committed(4));
  EXPECT_TRUE(committed(5));
}

// A commit the storage cannot write: the program is told the storage
// failure, never 0, and the transaction is lost the same way; a second
// commit gets 33, the rollback 0, and the next transaction commits.
TEST_F(LostTransaction, AFailedCommitIsLostAndRolledBack) {
  ASSERT_EQ(W(tdb_begin("", 1, st)), 0);
  ASSERT_EQ(put(1), 0);
  ASSERT_TRUE(limit(1));
  EXPECT_EQ(W(tdb_commit(1, st)), DBC_STORAGE);
  ASSERT_TRUE(limit(RLIM_INFINITY));
  EXPECT_EQ(level(), 1);
  EXPECT_EQ(W(tdb_commit(1, st)), 33);
  EXPECT_EQ(level(), 1);
  EXPECT_EQ(W(tdb_rollback(0, 3, st)), 0);
  EXPECT_EQ(level(), 0);
  EXPECT_FALSE(committed(1));
  ASSERT_EQ(W(tdb_begin("", 1, st)), 0);
  EXPECT_EQ(put(2), 0);
  EXPECT_EQ(W(tdb_commit(1, st)), 0);
  EXPECT_TRUE(committed(2));
  EXPECT_FALSE(committed(1));
}

namespace {

// Three zanddbd with SHOP, a base open on each (opened 0, 1, 2: the calls
// that span servers reach them as 2, 1, 0), and the receive time-out of
// the library's settings chosen by the test.
class ThreeServers : public Client {
 protected:
  void SetUp() override {
    Client::SetUp();
    for (TempDir &d : dirs_) {
      shop_folder(d);
      servers_.push_back(std::make_unique<DbServerProcess>(d.path()));
      ASSERT_TRUE(servers_.back()->start({"--key-file", d.file("key")}));
      WireClient c;
      ASSERT_TRUE(c.connect_and_start(servers_.back()->port()));
      ASSERT_TRUE(c.create_shop());
    }
    for (int n = 0; n < 3; ++n) {
      db_[n] = tdb_open(base(n).c_str(), "secret", 1, st);
      ASSERT_GT(db_[n], 0) << n;
    }
  }
  std::string base(int n) const { return "127.0.0.1:" + std::to_string(servers_[size_t(n)]->port()) + "/SHOP"; }
  bool committed(int n, int32_t no) { return committed_on(servers_[size_t(n)]->port(), no); }
  int32_t put(int n, int32_t no) {
    std::string rec = customer(no, "C" + std::to_string(no), "X");
    return tdb_put(db_[n], "CUSTOMERS", 1, st, "@", rec.data());
  }
  // The failure every call that spans servers reports: class -700 with the
  // receive's sub-code, from the server that died.
  void expect_receive_failure(int32_t result, const char *what) {
    EXPECT_EQ(result, -1) << what;
    EXPECT_EQ(st[0], -700) << what;
    EXPECT_EQ(st[9], -6) << what;
  }
  // Every live server is at level 0 with nothing of the test's left: a
  // write there commits at once, seen by another session.
  void expect_live_at_level_zero(int dead, int32_t no) {
    for (int n = 0; n < 3; ++n) {
      if (n == dead) continue;
      EXPECT_FALSE(committed(n, 100 + n)) << n;
      EXPECT_EQ(put(n, no), 0) << n;
      EXPECT_TRUE(committed(n, no)) << n;
    }
  }
  TempDir dirs_[3];
  std::vector<std::unique_ptr<DbServerProcess>> servers_;
  int32_t db_[3] = {};
};

// The server killed: reached first (2), in the middle (1), last (0).
class ServerDiesInATransactionCall : public ThreeServers, public ::testing::WithParamInterface<int> {};

}  // namespace

TEST_P(ServerDiesInATransactionCall, BeginRollsBackTheServersBegun) {
  int dead = GetParam();
  servers_[size_t(dead)]->stop(SIGKILL);
  expect_receive_failure(tdb_begin("", 1, st), "begin");
  EXPECT_EQ(tdb__client(false)->tlevel, 0);
  // No level is open anywhere: commit and rollback have nothing to do.
  EXPECT_EQ(W(tdb_rollback(0, 1, st)), 33);
  // The dead server's base is lost: its calls fail without a stale reply,
  // and its close only frees it.
  EXPECT_EQ(put(dead, 7), -1);
  EXPECT_EQ(st[0], -700);
  EXPECT_EQ(st[9], -5);
  EXPECT_EQ(W(tdb_close(db_[dead], "", 1, st)), 0);
  expect_live_at_level_zero(dead, 5);
  // With it gone a transaction spans the live servers again.
  ASSERT_EQ(W(tdb_begin("", 1, st)), 0);
  for (int n = 0; n < 3; ++n) {
    if (n != dead) {
      EXPECT_EQ(put(n, 6), 0);
    }
  }
  EXPECT_EQ(W(tdb_commit(1, st)), 0);
  for (int n = 0; n < 3; ++n) {
    if (n != dead) {
      EXPECT_TRUE(committed(n, 6)) << n;
    }
  }
}

// The commit of one level (mode 1) and of all levels (mode 2, two open).
class CommitWhenAServerDies : public ThreeServers, public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(CommitWhenAServerDies, LeavesTheLevelToRollBack) {
  auto [dead, mode] = GetParam();
  ASSERT_EQ(W(tdb_begin("", 1, st)), 0);
  if (mode == 2) {
    ASSERT_EQ(W(tdb_begin("", 1, st)), 0);
  }
  for (int n = 0; n < 3; ++n) ASSERT_EQ(put(n, 100 + n), 0) << n;
  servers_[size_t(dead)]->stop(SIGKILL);
  expect_receive_failure(tdb_commit(mode, st), "commit");
  EXPECT_EQ(tdb__client(false)->tlevel, mode);
  for (int n = 0; n < 3; ++n) {
    if (n != dead) {
      EXPECT_FALSE(committed(n, 100 + n)) << n;
    }
  }
  // Every live server is still at the level: the rollback reaches them all
  // and skips the lost one.
  EXPECT_EQ(W(tdb_rollback(0, 3, st)), 0);
  EXPECT_EQ(tdb__client(false)->tlevel, 0);
  expect_live_at_level_zero(dead, 10);
}

INSTANTIATE_TEST_SUITE_P(FirstMiddleLast, CommitWhenAServerDies,
                         ::testing::Combine(::testing::Values(2, 1, 0), ::testing::Values(1, 2)));

TEST_P(ServerDiesInATransactionCall, RollbackReachesEveryLiveServer) {
  int dead = GetParam();
  ASSERT_EQ(W(tdb_begin("", 1, st)), 0);
  for (int n = 0; n < 3; ++n) ASSERT_EQ(put(n, 100 + n), 0) << n;
  servers_[size_t(dead)]->stop(SIGKILL);
  expect_receive_failure(tdb_rollback(0, 1, st), "rollback");
  // The dead server's session is gone with its work; the others rolled back.
  EXPECT_EQ(tdb__client(false)->tlevel, 0);
  expect_live_at_level_zero(dead, 8);
}

INSTANTIATE_TEST_SUITE_P(FirstMiddleLast, ServerDiesInATransactionCall, ::testing::Values(2, 1, 0));

namespace {

// One zanddbd, the library's receive time-out short.
class ReceiveTimeout : public Client {
 protected:
  void SetUp() override {
    Client::SetUp();
    dir_.write("settings.ini", "[Database]\nChallengeKey = 0123456789ABCDEF FEDCBA9876543210\n"
                               "ReceiveTimeout = 1500\nConnectTimeout = 10000\n");
    shop_folder(data_);
  }
  bool start(std::vector<std::string> extra) {
    extra.push_back("--key-file");
    extra.push_back(data_.file("key"));
    server_ = std::make_unique<DbServerProcess>(data_.path());
    if (!server_->start(extra)) return false;
    WireClient c;
    return c.connect_and_start(server_->port()) && c.create_shop();
  }
  std::string base(const std::string &host = "127.0.0.1") const {
    return host + ":" + std::to_string(server_->port()) + "/SHOP";
  }
  bool committed(int32_t no) { return committed_on(server_->port(), no); }
  TempDir data_;
  std::unique_ptr<DbServerProcess> server_;
};

}  // namespace

TEST_F(ReceiveTimeout, ATimedOutCallClosesItsConnection) {
  ASSERT_TRUE(start({"--lock-timeout", "0"}));
  // Another session holds the writer: the put waits for it past the time-out.
  WireClient holder;
  ASSERT_TRUE(holder.connect_and_start(server_->port()));
  int hdb = holder.open("SHOP", "secret", 1).w[9];
  ASSERT_EQ(holder.begin(0, 1).w[0], 0);
  int32_t db = tdb_open(base().c_str(), "secret", 1, st);
  ASSERT_GT(db, 0);
  std::string seven = customer(7, "SEVEN", "X");
  int64_t t0 = mono_ms();
  EXPECT_EQ(tdb_put(db, "CUSTOMERS", 1, st, "@", seven.data()), -1);
  EXPECT_GE(mono_ms() - t0, 1400);
  EXPECT_EQ(st[0], -700);
  EXPECT_EQ(st[9], -6);
  // Later calls on the base report it lost, never the late reply.
  std::string rec(kCustLen, '\0');
  EXPECT_EQ(tdb_get(db, "CUSTOMERS", 2, st, "@", rec.data(), nullptr), -1);
  EXPECT_EQ(st[0], -700);
  EXPECT_EQ(st[9], -5);
  // The server dropped the waiting put with the session: once the writer is
  // free it is not carried out.
  ASSERT_EQ(holder.commit(12, 1).w[0], 0);
  EXPECT_FALSE(committed(7));
  // A new open connects afresh; the put goes in once (no duplicate key).
  int32_t again = tdb_open(base().c_str(), "secret", 1, st);
  ASSERT_GT(again, 0);
  EXPECT_EQ(W(tdb_put(again, "CUSTOMERS", 1, st, "@", seven.data())), 0);
  EXPECT_TRUE(committed(7));
  EXPECT_EQ(W(tdb_close(db, "", 1, st)), 0);
  EXPECT_EQ(W(tdb_get(again, "CUSTOMERS", 7, st, "@", rec.data(), le32(7).data())), 0);
  EXPECT_EQ(W(tdb_close(again, "", 1, st)), 0);
  (void)hdb;
}

TEST_F(ReceiveTimeout, ABeginThatTimesOutReleasesTheWriter) {
  // One server named two ways is two sessions: the second begin waits on
  // the first, which holds the writer.
  ASSERT_TRUE(start({"--lock-timeout", "0"}));
  ASSERT_GT(tdb_open(base("localhost").c_str(), "secret", 1, st), 0);
  int32_t db = tdb_open(base().c_str(), "secret", 1, st);
  ASSERT_GT(db, 0);
  EXPECT_EQ(tdb_begin("", 1, st), -1);
  EXPECT_EQ(st[0], -700);
  EXPECT_EQ(st[9], -6);
  EXPECT_EQ(tdb__client(false)->tlevel, 0);
  // The session begun was rolled back, the one that timed out ended: the
  // writer is free for anyone.
  WireClient other;
  ASSERT_TRUE(other.connect_and_start(server_->port()));
  ASSERT_EQ(other.open("SHOP", "secret", 1).w[0], 0);
  EXPECT_EQ(other.begin(0, 1, 1).w[0], 0);
  EXPECT_EQ(other.rollback(3, 1, 1).w[0], 0);
  std::string three = customer(3, "THREE", "X");
  EXPECT_EQ(W(tdb_put(db, "CUSTOMERS", 1, st, "@", three.data())), 0);
  EXPECT_TRUE(committed(3));
}

TEST_F(ReceiveTimeout, TheDefaultLockTimeoutAnswersASelfWait) {
  // Without --lock-timeout the wait ends after 30 seconds with 36, and the
  // session begun first is rolled back.
  dir_.write("settings.ini", "[Database]\nChallengeKey = 0123456789ABCDEF FEDCBA9876543210\n"
                             "ReceiveTimeout = 120000\n");
  server_ = std::make_unique<DbServerProcess>(data_.path());
  ASSERT_TRUE(server_->start({"--key-file", data_.file("key")}, false));
  WireClient c;
  ASSERT_TRUE(c.connect_and_start(server_->port()) && c.create_shop());
  ASSERT_GT(tdb_open(base("localhost").c_str(), "secret", 1, st), 0);
  ASSERT_GT(tdb_open(base().c_str(), "secret", 1, st), 0);
  int64_t t0 = mono_ms();
  EXPECT_EQ(W(tdb_begin("", 1, st)), 36);
  int64_t took = mono_ms() - t0;
  EXPECT_GE(took, 29000);
  EXPECT_LT(took, 90000);
  EXPECT_EQ(tdb__client(false)->tlevel, 0);
  WireClient other;
  ASSERT_TRUE(other.connect_and_start(server_->port()));
  ASSERT_EQ(other.open("SHOP", "secret", 1).w[0], 0);
  EXPECT_EQ(other.begin(0, 1, 1).w[0], 0);
}
