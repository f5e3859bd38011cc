// Transactions and locks as the server sees them, through raw requests of
// several sessions on one zanddbd: levels, savepoints, pre-commit and
// prepare (and undoing them), the writer token, parked requests and their
// deadlines, lock scopes and refusals, deadlocks, durability under kill -9.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "common/dbproto.h"
#include "tests/zanddbd/fixture.h"

namespace {

class Txn : public ServerFixture {
 protected:
  // Whether a customer is there, as another session sees it.
  bool visible(WireClient &c, int db, int32_t no) {
    std::string rec;
    return c.get(db, kCustomers, 7, kCustLen, &rec, 0, le32(no)).w[0] == 0;
  }
};

}  // namespace

TEST_F(Txn, LevelsAndRefusals) {
  ASSERT_TRUE(start());
  WireClient c;
  ASSERT_GT(shop(c), 0);
  struct Step {
    const char *what;
    Words got;
    int32_t cond, level;
  };
  Step steps[] = {
      {"commit with none open", c.commit(1, 0), 33, 0},
      {"rollback with none open", c.rollback(1, 0, 10), 33, 0},
      {"begin mode 2", c.begin(0, 10, 2), -31, 0},
      {"begin at another level", c.begin(1, 10), 34, 0},
      {"first begin", c.begin(0, 10), 0, 1},
      {"second begin", c.begin(1, 11), 0, 2},
      {"commit at another level", c.commit(1, 1), 34, 2},
      {"commit mode 3", c.commit(3, 2), -31, 2},
      {"rollback of an id not innermost", c.rollback(1, 2, 10), 34, 2},
      {"rollback to an id not on the stack", c.rollback(2, 2, 99), 34, 2},
      {"rollback mode 4", c.rollback(4, 2, 11), -31, 2},
      {"final phase without a prepare", c.final_commit(), 33, 2},
      {"rollback mode 2 with the first id", c.rollback(2, 2, 10), 0, 0},
  };
  for (const Step &s : steps) {
    EXPECT_EQ(s.got.w[0], s.cond) << s.what;
    EXPECT_EQ(s.got.w[2], s.level) << s.what;
  }
  // The first begin answers its id and the level.
  Words w = c.begin(0, 10);
  EXPECT_EQ(w.w[1], 10);
  EXPECT_EQ(w.w[2], 1);
  for (int level = 1; level < 20; ++level) ASSERT_EQ(c.begin(level, uint32_t(10 + level)).w[0], 0) << level;
  EXPECT_EQ(c.begin(20, 99).w[0], 32);
  w = c.rollback(3, 20, 0);
  EXPECT_EQ(w.w[0], 0);
  EXPECT_EQ(w.w[2], 0);
}

TEST_F(Txn, SavepointsAndTheirRollbacks) {
  ASSERT_TRUE(start());
  WireClient c, other;
  int db = shop(c), odb = shop(other);
  ASSERT_GT(db, 0);
  ASSERT_EQ(c.begin(0, 10).w[0], 0);
  ASSERT_EQ(c.put(db, kCustomers, customer(1, "ONE", "X")).w[0], 0);
  ASSERT_EQ(c.begin(1, 11).w[0], 0);
  ASSERT_EQ(c.put(db, kCustomers, customer(2, "TWO", "X")).w[0], 0);
  ASSERT_EQ(c.begin(2, 12).w[0], 0);
  ASSERT_EQ(c.put(db, kCustomers, customer(3, "THREE", "X")).w[0], 0);
  // The transaction's own changes are visible to it, not to others.
  EXPECT_TRUE(visible(c, db, 3));
  EXPECT_FALSE(visible(other, odb, 1));
  // An inner rollback drops only that level's changes.
  EXPECT_EQ(c.rollback(1, 3, 12).w[2], 2);
  EXPECT_FALSE(visible(c, db, 3));
  EXPECT_TRUE(visible(c, db, 2));
  // A pre-commit of level 2 keeps its changes in level 1.
  Words w = c.commit(1, 2);
  EXPECT_EQ(w.w[0], 0);
  EXPECT_EQ(w.w[2], 1);
  ASSERT_EQ(c.put(db, kCustomers, customer(4, "FOUR", "X")).w[0], 0);  // merges level 2
  EXPECT_EQ(c.rollback(1, 2, 11).w[0], 34);  // no longer undoable
  w = c.commit(12, 1);
  EXPECT_EQ(w.w[0], 0);
  EXPECT_EQ(w.w[2], 0);
  for (int32_t no : {1, 2, 4}) EXPECT_TRUE(visible(other, odb, no)) << no;
  EXPECT_FALSE(visible(other, odb, 3));
}

TEST_F(Txn, FirstPhasesAndTheirUndo) {
  ASSERT_TRUE(start());
  WireClient c, other;
  int db = shop(c), odb = shop(other);
  ASSERT_GT(db, 0);
  // A pre-commit undone by a rollback naming its level and id: the level is
  // open again with its changes, which a plain rollback then ends.
  ASSERT_EQ(c.begin(0, 10).w[0], 0);
  ASSERT_EQ(c.begin(1, 11).w[0], 0);
  ASSERT_EQ(c.put(db, kCustomers, customer(5, "FIVE", "X")).w[0], 0);
  EXPECT_EQ(c.commit(1, 2).w[2], 1);
  Words w = c.rollback(1, 2, 11);
  EXPECT_EQ(w.w[0], 0);
  EXPECT_EQ(w.w[2], 2);
  EXPECT_TRUE(visible(c, db, 5));
  EXPECT_EQ(c.rollback(1, 2, 11).w[2], 1);
  EXPECT_FALSE(visible(c, db, 5));
  // A prepare commits only at the final phase; writes in between are 34.
  ASSERT_EQ(c.put(db, kCustomers, customer(6, "SIX", "X")).w[0], 0);
  w = c.commit(1, 1);
  EXPECT_EQ(w.w[0], 0);
  EXPECT_EQ(w.w[2], 0);
  EXPECT_EQ(c.put(db, kCustomers, customer(7, "SEVEN", "X")).w[0], 34);
  EXPECT_EQ(c.begin(0, 12).w[0], 34);
  EXPECT_FALSE(visible(other, odb, 6));
  w = c.final_commit();
  EXPECT_EQ(w.w[0], 0);
  EXPECT_TRUE(visible(other, odb, 6));
  EXPECT_EQ(c.final_commit().w[0], 33);
  // A prepare undone: back at the level, nothing committed; DBROLLBACK ends it.
  ASSERT_EQ(c.begin(0, 20).w[0], 0);
  ASSERT_EQ(c.begin(1, 21).w[0], 0);
  ASSERT_EQ(c.put(db, kCustomers, customer(8, "EIGHT", "X")).w[0], 0);
  EXPECT_EQ(c.commit(2, 2).w[2], 0);  // mode 2 prepares every level
  w = c.rollback(1, 2, 21);
  EXPECT_EQ(w.w[0], 0);
  EXPECT_EQ(w.w[2], 2);
  EXPECT_FALSE(visible(other, odb, 8));
  EXPECT_EQ(c.rollback(3, 2, 0).w[2], 0);
  EXPECT_FALSE(visible(other, odb, 8));
  EXPECT_FALSE(visible(c, db, 8));
}

TEST_F(Txn, TheWriterTokenParksOtherWriters) {
  ASSERT_TRUE(start({"--lock-timeout", "300"}));
  WireClient a, b;
  int adb = shop(a), bdb = shop(b);
  ASSERT_GT(bdb, 0);
  ASSERT_EQ(a.begin(0, 10).w[0], 0);
  // B's write waits for A's transaction and is answered 36 at the deadline.
  int64_t t0 = mono_ms();
  EXPECT_EQ(b.put(bdb, kCustomers, customer(1, "B", "X")).w[0], 36);
  EXPECT_GE(mono_ms() - t0, 250);
  // B's begin parks; A's commit lets it through.
  ASSERT_TRUE(b.send_message(b.request(15).u8(1).u8(0).u32(30).cs("").str()));
  std::string body;
  EXPECT_FALSE(b.receive(&body, 100));  // parked
  EXPECT_EQ(a.put(adb, kCustomers, customer(2, "A", "X")).w[0], 0);
  EXPECT_EQ(a.commit(12, 1).w[0], 0);
  ASSERT_TRUE(b.receive(&body, 5000));
  Reading r(body, false);
  r.u16();
  EXPECT_EQ(r.u16(), 0);
  Words w = WireClient::words(r);
  EXPECT_EQ(w.w[0], 0);
  EXPECT_EQ(w.w[2], 1);
  // Reads never wait, and see only what was committed.
  EXPECT_TRUE(visible(a, adb, 2));
  // A session that ends mid-transaction leaves nothing and frees the writer.
  ASSERT_EQ(b.put(bdb, kCustomers, customer(3, "GONE", "X")).w[0], 0);
  b.close();
  bool put = false;
  for (int i = 0; i < 100 && !put; ++i) {
    Words p = a.put(adb, kCustomers, customer(4, "A", "X"));
    put = p.w[0] == 0;
    if (!put) {
      ASSERT_EQ(p.w[0], 36);
    }
  }
  EXPECT_TRUE(put);
  EXPECT_FALSE(visible(a, adb, 3));
}

// A transaction's commit that arrives while another session's plain write
// waits for the writer is answered, and the waiting write goes in right
// after it, never at its deadline: T begins, puts, pauses, puts and commits;
// P puts (outside a transaction) while T holds the writer.  Many rounds, as
// the order in which the messages reach the server varies from run to run.
TEST_F(Txn, ACommitIsAnsweredWhileAPlainWriteWaits) {
  ASSERT_TRUE(start({"--lock-timeout", "5000"}));
  WireClient t, p, check;
  int tdb = shop(t), pdb = shop(p), cdb = shop(check);
  ASSERT_GT(cdb, 0);
  constexpr int kRounds = 40, kAnswerMs = 3000;
  for (int round = 0; round < kRounds; ++round) {
    int32_t base = 100 * (round + 1);
    std::atomic<bool> begun{false};
    Words tw[4] = {};
    int64_t commit_ms = 0;
    std::thread session_t([&] {
      tw[0] = t.begin(0, uint32_t(round + 10), 1);
      begun = true;
      tw[1] = t.put(tdb, kCustomers, customer(base + 1, "T1", "X"));
      usleep(60000);
      tw[2] = t.put(tdb, kCustomers, customer(base + 2, "T2", "X"));
      int64_t t0 = mono_ms();
      tw[3] = t.sw(t.request(17).u8(12).u8(1), nullptr, kAnswerMs);
      commit_ms = mono_ms() - t0;
    });
    while (!begun) usleep(500);
    usleep(20000);
    int64_t t0 = mono_ms();
    Words pw = p.sw(p.request(6).u16(uint16_t(pdb)).u16(kCustomers).u8(1).cs("@").align(4)
                        .u32(kCustLen).raw(customer(base + 3, "P", "X")),
                    nullptr, kAnswerMs);
    int64_t put_ms = mono_ms() - t0;
    session_t.join();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(tw[i].w[0], 0) << "round " << round << " step " << i;
    ASSERT_EQ(tw[3].w[0], 0) << "round " << round << ": the commit was not answered";
    ASSERT_EQ(pw.w[0], 0) << "round " << round << ": the waiting put";
    EXPECT_LT(commit_ms, 1000) << "round " << round;
    EXPECT_LT(put_ms, 1000) << "round " << round;
  }
  for (int round = 0; round < kRounds; ++round)
    for (int k = 1; k <= 3; ++k) EXPECT_TRUE(visible(check, cdb, 100 * (round + 1) + k)) << round << " " << k;
}

TEST_F(Txn, LockScopesAndRefusals) {
  ASSERT_TRUE(start({"--lock-timeout", "300"}));
  WireClient a, b;
  int adb = shop(a), bdb = shop(b);
  ASSERT_GT(bdb, 0);
  ASSERT_EQ(a.put(adb, kCustomers, customer(1, "SMITH", "BERN")).w[0], 0);
  ASSERT_EQ(a.put(adb, kCustomers, customer(2, "JONES", "ZUG")).w[0], 0);
  std::string cust1 = a.descriptor(kCustomers, kCustNo, "= ", le32(1));
  std::string cust2 = a.descriptor(kCustomers, kCustNo, "EQ", le32(2));
  std::string upto1 = a.descriptor(kCustomers, kCustNo, "le", le16(1));  // a 2-byte value for a D item
  std::string smith = a.descriptor(kCustomers, kName, ">=", "SM");
  std::string anywhere = a.descriptor(0, kCustNo, "= ", le32(1));       // every set holding CUST-NO
  std::string set_at = a.descriptor(kCustomers, 0);                      // set 1, item "@"
  std::string db_at = a.descriptor(0);                                   // the whole database
  struct Case {
    const char *what;
    int a_mode, a_set;
    std::string a_desc;
    int b_mode, b_set;
    std::string b_desc;
    int32_t want;
  } cases[] = {
      {"database vs database", 2, 0, "", 2, 0, "", 20},
      {"database vs entries", 2, 0, "", 6, 0, cust1, 20},
      {"entries vs database", 6, 0, cust1, 2, 0, "", 20},
      {"set vs set", 4, kCustomers, "", 4, kCustomers, "", 22},
      {"set vs entries", 4, kCustomers, "", 6, 0, cust1, 22},
      {"entries vs set", 6, 0, cust1, 4, kCustomers, "", 23},
      {"entries vs the same entries", 6, 0, cust1, 6, 0, cust1, 24},
      {"entries vs other entries", 6, 0, cust1, 6, 0, cust2, 0},
      {"ranges that meet", 6, 0, upto1, 6, 0, cust1, 24},
      {"ranges apart", 6, 0, upto1, 6, 0, cust2, 0},
      {"other items of the set", 6, 0, cust2, 6, 0, smith, 24},
      {"any set's item", 6, 0, anywhere, 6, 0, cust1, 24},
      {"set by descriptor vs entries", 6, 0, set_at, 6, 0, cust2, 22},
      {"database by descriptor vs set", 6, 0, db_at, 4, kCustomers, "", 20},
      {"other sets", 4, kOrders, "", 4, kCustomers, "", 0},
      {"shared vs shared", 12, 0, "", 14, kCustomers, "", 0},
      {"shared vs exclusive", 16, 0, cust1, 6, 0, cust1, 24},
      {"exclusive vs shared", 4, kCustomers, "", 16, 0, cust1, 22},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(a.lock(adb, c.a_mode, c.a_set, c.a_desc).w[0], 0) << c.what;
    EXPECT_EQ(b.lock(bdb, c.b_mode, c.b_set, c.b_desc).w[0], c.want) << c.what;
    EXPECT_EQ(a.unlock(adb, 1).w[0], 0);
    EXPECT_EQ(b.unlock(bdb, 1).w[0], 0);
  }
  // Refusals of the request itself.
  EXPECT_EQ(a.lock(adb, 6, 0, cust1 + upto1).w[0], -134);
  ASSERT_EQ(a.lock(adb, 6, 0, cust1).w[0], 0);
  EXPECT_EQ(a.lock(adb, 6, 0, cust1).w[0], 25);
  EXPECT_EQ(a.lock(adb, 16, 0, cust1).w[0], 25);  // shared within exclusive
  ASSERT_EQ(a.lock(adb, 4, kOrders).w[0], 0);
  EXPECT_EQ(a.lock(adb, 6, 0, a.descriptor(kOrders, kQty, "= ", le16(1))).w[0], 25);
  EXPECT_EQ(a.lock(adb, 5, 0, cust2).w[0], -135);
  EXPECT_EQ(a.lock(adb, 7).w[0], -31);
  // A second open of the same session does not conflict with the first.
  int adb2 = a.open("SHOP", "secret", 1).w[9];
  EXPECT_EQ(a.lock(adb2, 6, 0, cust1).w[0], 0);
  // Writes into entries another session has locked: -12, old or new value.
  std::string rec;
  ASSERT_EQ(b.get(bdb, kCustomers, 7, kCustLen, &rec, 0, le32(1)).w[0], 0);
  EXPECT_EQ(b.update(bdb, kCustomers, customer(1, "SMITH", "BASEL")).w[0], -12);
  EXPECT_EQ(b.put(bdb, kCustomers, customer(3, "NEW", "X")).w[0], 0);
  ASSERT_EQ(a.lock(adb, 6, 0, a.descriptor(kCustomers, kCity, "= ", "ZU")).w[0], 0);
  ASSERT_EQ(b.get(bdb, kCustomers, 7, kCustLen, &rec, 0, le32(3)).w[0], 0);
  EXPECT_EQ(b.update(bdb, kCustomers, customer(3, "NEW", "ZURICH")).w[0], -12);  // the new value
  EXPECT_EQ(a.update(adb, kCustomers, customer(2, "JONES", "ZUGX")).w[0], 0);     // its own lock
  // Unlocks: equal descriptors, a set, all; nothing held is 0.
  EXPECT_EQ(a.unlock(adb, 5, 0, cust1).w[0], 0);
  EXPECT_EQ(a.unlock(adb, 3, kCustomers).w[0], 0);
  EXPECT_EQ(a.unlock(adb2, 1).w[0], 0);
  EXPECT_EQ(b.update(bdb, kCustomers, customer(3, "NEW", "ZURICH")).w[0], 0);
  EXPECT_EQ(b.unlock(bdb, 11).w[0], 0);
  // A waiting request is granted at the unlock ...
  ASSERT_EQ(a.lock(adb, 6, 0, cust1).w[0], 0);
  ASSERT_TRUE(b.send_message(b.lock_request(bdb, 5, 0, cust1).str()));
  std::string body;
  EXPECT_FALSE(b.receive(&body, 100));
  EXPECT_EQ(a.unlock(adb, 1).w[0], 0);
  ASSERT_TRUE(b.receive(&body, 5000));
  Reading r(body, false);
  r.u16();
  r.u16();
  EXPECT_EQ(WireClient::words(r).w[0], 0);
  // ... or answered 36 at the deadline; shared ones keep exclusive ones out.
  EXPECT_EQ(a.lock(adb, 12).w[0], 20);  // B's entry lock is exclusive
  EXPECT_EQ(b.unlock(bdb, 1).w[0], 0);
  ASSERT_EQ(a.lock(adb, 12).w[0], 0);
  EXPECT_EQ(b.lock(bdb, 13, kCustomers).w[0], 0);
  EXPECT_EQ(b.unlock(bdb, 1).w[0], 0);
  int64_t t0 = mono_ms();
  EXPECT_EQ(b.lock(bdb, 5, 0, cust2).w[0], 36);
  EXPECT_GE(mono_ms() - t0, 250);
  // Over 1024 descriptors in a session: -900, sub-code -15.
  EXPECT_EQ(a.unlock(adb, 1).w[0], 0);
  std::string many;
  for (int i = 0; i < 1025; ++i) many += a.descriptor(kCustomers, kCustNo, "= ", le32(100 + i));
  Words w = a.lock(adb, 6, 0, many);
  EXPECT_EQ(w.w[0], -900);
  EXPECT_EQ(w.w[9], -15);
  // Descriptor lists naming what the schema lacks or with values that do
  // not fit decode, and are refused with -21.
  for (std::string bad : {a.descriptor(9), a.descriptor(kCustomers, 99, "= ", le32(1)),
                          a.descriptor(kCustomers, kCustNo, "=>", le32(1)),
                          a.descriptor(kCustomers, kCustNo, "= ", "abc"), a.descriptor(kCustomers, kTags, "= ", "ab"),
                          a.descriptor(kOrders, kName, "= ", "A")}) {
    EXPECT_EQ(a.lock(adb, 6, 0, bad).w[0], -21);
    EXPECT_EQ(a.last_status(), 0);
  }
}

TEST_F(Txn, OppositeOrdersEndInADeadlockCondition) {
  ASSERT_TRUE(start({"--lock-timeout", "5000"}));
  WireClient a, b;
  int adb = shop(a), bdb = shop(b);
  ASSERT_GT(bdb, 0);
  // B holds entries 2 and waits for the writer A holds; A then waits for
  // B's entries: the cycle is refused with -35 and B proceeds.
  ASSERT_EQ(a.begin(0, 10).w[0], 0);
  ASSERT_EQ(b.lock(bdb, 6, 0, b.descriptor(kCustomers, kCustNo, "= ", le32(2))).w[0], 0);
  ASSERT_TRUE(b.send_message(b.request(15).u8(1).u8(0).u32(40).cs("").str()));
  std::string body;
  EXPECT_FALSE(b.receive(&body, 100));
  int adb2 = a.open("SHOP", "secret", 1).w[9];
  int64_t t0 = mono_ms();
  Words w = a.lock(adb2, 5, 0, a.descriptor(kCustomers, kCustNo, "= ", le32(2)));
  EXPECT_EQ(w.w[0], -35);
  EXPECT_LT(mono_ms() - t0, 2000);
  EXPECT_EQ(a.rollback(3, 1, 0).w[0], 0);
  ASSERT_TRUE(b.receive(&body, 5000));
  Reading r(body, false);
  r.u16();
  r.u16();
  EXPECT_EQ(WireClient::words(r).w[2], 1);
  EXPECT_EQ(adb, 1);
}

TEST_F(Txn, AcknowledgedTransactionsAreWholeAfterKill9) {
  ASSERT_TRUE(start());
  WireClient c;
  ASSERT_GT(shop(c), 0);
  pid_t child = fork();
  if (child == 0) {
    // Transactions of three customers each; a line per acknowledged commit.
    WireClient w;
    if (!w.connect_and_start(server_->port())) _exit(2);
    int db = w.open("SHOP", "secret", 1).w[9];
    int fd = ::open(dir_.file("acked").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    for (int32_t t = 1;; ++t) {
      if (w.begin(0, uint32_t(t)).w[0]) _exit(0);
      for (int32_t k = 0; k < 3; ++k)
        if (w.put(db, kCustomers, customer(t * 10 + k, "T", "X")).w[0]) _exit(0);
      if (w.commit(12, 1).w[0]) _exit(0);
      std::string line = std::to_string(t) + "\n";
      if (::write(fd, line.data(), line.size()) < 0) _exit(4);
    }
  }
  ASSERT_GT(child, 0);
  int64_t end = mono_ms() + 10000;
  while (TempDir::read(dir_.file("acked")).size() < 300 && mono_ms() < end) usleep(1000);
  EXPECT_EQ(server_->stop(SIGKILL), 128 + SIGKILL);
  waitpid(child, nullptr, 0);
  std::string acked = TempDir::read(dir_.file("acked"));
  ASSERT_GE(acked.size(), 300u);
  ASSERT_TRUE(start());
  WireClient r;
  ASSERT_TRUE(r.connect_and_start(server_->port()));
  int db = r.open("SHOP", "", 8).w[9];
  int32_t last = 0;
  for (size_t at = 0, nl; (nl = acked.find('\n', at)) != std::string::npos; at = nl + 1)
    last = std::stoi(acked.substr(at, nl - at));
  // Every transaction is whole or absent: the acknowledged ones whole, at
  // most the one in flight besides, and none partly.
  int whole = 0;
  for (int32_t t = 1; t <= last + 1; ++t) {
    int n = 0;
    for (int32_t k = 0; k < 3; ++k) n += visible(r, db, t * 10 + k);
    EXPECT_TRUE(n == 0 || n == 3) << "transaction " << t << " has " << n;
    if (t <= last) {
      EXPECT_EQ(n, 3) << "acknowledged transaction " << t;
    }
    whole += n == 3;
  }
  EXPECT_GE(whole, last);
}

// A write that fails so that SQLite rolls back the whole transaction by
// itself (here an I/O error: the server's files may not grow, so the page
// cache cannot spill into the log) ends the session's transaction.  The
// failing put reports the storage failure; the later writes of the program,
// which still believes itself inside its transaction, are refused instead of
// committing one by one; its commit never answers success; its rollback,
// checked against the levels it still has, answers 0 and brings it back to
// level 0 (nothing of the transaction is applied); the writer token is free;
// what was committed before is intact.
TEST_F(Txn, AWriteTheStorageRolledBackEndsTheTransaction) {
  ASSERT_TRUE(start());
  WireClient c, other;
  int db = shop(c), db2 = shop(other);
  ASSERT_GT(db, 0);
  ASSERT_GT(db2, 0);
  ASSERT_EQ(c.put(db, kCustomers, customer(1, "KEPT", "X")).w[0], 0);
  ASSERT_EQ(c.begin(0, 10).w[0], 0);
  ASSERT_EQ(c.put(db, kCustomers, customer(2, "IN", "X")).w[0], 0);

  // The file-size limit fails a write (EFBIG; the server ignores the
  // signal) once the files reach it.
  int32_t puts = 0;
  Words failed = put_until_file_limit(c, db, &puts);
  ASSERT_EQ(failed.w[0], DBC_STORAGE) << "after " << puts << " puts";

  // Inside the lost transaction: refused, not committed on its own.
  EXPECT_EQ(c.put(db, kCustomers, customer(3, "AFTER", "X")).w[0], 33);
  // The writer token was released: another session writes at once.
  EXPECT_EQ(other.put(db2, kCustomers, customer(4, "OTHER", "X")).w[0], 0);
  EXPECT_EQ(c.rollback(1, 2, 10).w[0], 34);  // not the program's level
  Words back = c.rollback(1, 1, 10);
  EXPECT_EQ(back.w[0], 0);
  EXPECT_EQ(back.w[2], 0);
  EXPECT_EQ(c.rollback(1, 1, 10).w[0], 33);  // nothing left open
  EXPECT_TRUE(visible(other, db2, 1));
  EXPECT_FALSE(visible(other, db2, 2));
  EXPECT_FALSE(visible(other, db2, 3));
  EXPECT_FALSE(visible(other, db2, 1000));
  EXPECT_TRUE(visible(other, db2, 4));

  // The same for a commit; and once the program has ended the lost
  // transaction, it writes and begins as before.
  ASSERT_EQ(c.begin(0, 11).w[0], 0);
  ASSERT_EQ(c.put(db, kCustomers, customer(5, "IN", "X")).w[0], 0);
  ASSERT_EQ(put_until_file_limit(c, db).w[0], DBC_STORAGE);
  EXPECT_EQ(c.commit(12, 1).w[0], 33);
  EXPECT_EQ(c.commit(12, 1).w[0], 33);  // again: the level is still the program's
  EXPECT_FALSE(visible(other, db2, 5));
  EXPECT_EQ(c.put(db, kCustomers, customer(6, "ALONE", "X")).w[0], 33);
  EXPECT_EQ(c.begin(1, 12).w[0], 34);
  EXPECT_EQ(c.rollback(3, 1, 0).w[0], 0);
  EXPECT_FALSE(visible(other, db2, 6));
  EXPECT_EQ(c.put(db, kCustomers, customer(6, "ALONE", "X")).w[0], 0);
  EXPECT_TRUE(visible(other, db2, 6));
  EXPECT_EQ(c.begin(0, 12).w[0], 0);
  EXPECT_EQ(c.put(db, kCustomers, customer(7, "IN", "X")).w[0], 0);
  EXPECT_EQ(c.rollback(1, 1, 12).w[0], 0);
  EXPECT_FALSE(visible(other, db2, 7));
  EXPECT_TRUE(visible(other, db2, 1));
}
