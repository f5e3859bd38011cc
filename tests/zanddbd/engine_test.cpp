// The database semantics on the SQLite store, without the wire: opens and
// modes, masters, automatic masters and details, find and get modes,
// positions, record numbers, maintenance.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>

#include "srv/zanddbd/engine.h"
#include "tests/support/tempdir.h"
#include "tests/zanddbd/shop.h"

using namespace zdb;

namespace {

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("SHOP.zds", shop_schema());
    std::string error;
    store_ = open_sqlite_store(dir_.path(), false, "ISO8859/1", error);
    ASSERT_TRUE(store_) << error;
    server_ = std::make_unique<DbServer>(*store_, dir_.path(), 1234, 1);
    server_->log = [this](const std::string &l) { log_ += l + "\n"; };
    a_ = session();
    create();
    db_ = open(*a_, "SHOP", "secret", 1);
    ASSERT_GT(db_, 0);
  }

  std::unique_ptr<DbSession> session() { return std::make_unique<DbSession>(*server_, store_->connect()); }

  int open(DbSession &s, const std::string &name, const std::string &pw, int mode) {
    Outcome o = s.open(name, pw, mode, true);
    return o.st.w[0] == 0 ? o.st.w[9] : o.st.w[0];
  }

  // Maintenance through a mode-13 open; returns the condition.
  int32_t maint(int code, int mode, std::vector<uint32_t> flags = {}) {
    auto m = session();
    Outcome o = m->open("SHOP", "maint", 13, true);
    if (o.st.w[0]) return o.st.w[0];
    return m->maintain(code, o.st.w[9], mode, flags).st.w[0];
  }
  void create() { ASSERT_EQ(maint(11, 1), 0); }

  int32_t put(int set, const std::string &rec, DbSession *s = nullptr, int db = 0) {
    return (s ? *s : *a_).put(db ? db : db_, set - 1, 1, uint32_t(rec.size()), rec).st.w[0];
  }
  int32_t find(int set, int mode, int item, const std::string &value) {
    last_ = a_->find(db_, set - 1, {mode, item, value});
    return last_.st.w[0];
  }
  // Get: the condition, and the record in `rec_`.
  int32_t get(int set, int mode, int64_t recno = 0, const std::string &key = "") {
    rec_.clear();
    static const int32_t lengths[] = {0, kCustLen, kPartLen, kOrderLen, kSecretLen};
    last_ = a_->get(db_, set - 1, mode, recno, key, uint32_t(lengths[set]), rec_);
    return last_.st.w[0];
  }
  // The first 4 bytes of the record got as a number.
  int32_t got_no() const {
    int32_t v = 0;
    for (int i = 0; i < 4 && size_t(i) < rec_.size(); ++i) v |= int32_t(uint8_t(rec_[size_t(i)])) << (8 * i);
    return v;
  }
  // The numbers (first word) of the records walked by get mode `mode`.
  std::vector<int32_t> walk(int set, int mode, int limit = 20) {
    std::vector<int32_t> out;
    while (limit-- > 0 && get(set, mode) == 0) out.push_back(got_no());
    return out;
  }
  int32_t update(int set, const std::string &rec, int mode = 1) {
    return a_->update(db_, set - 1, mode, uint32_t(rec.size()), rec).st.w[0];
  }
  int32_t remove(int set) { return a_->remove(db_, set - 1, 1).st.w[0]; }
  std::string key(int32_t v) { return le32(v); }
  std::string index_key(const std::string &name, int32_t no = 0, size_t bytes = 14) {
    return (text(name, 10) + le32(no)).substr(0, bytes);
  }

  void shop() {
    ASSERT_EQ(put(kCustomers, customer(1, "SMITH", "BERN")), 0);
    ASSERT_EQ(put(kCustomers, customer(2, "JONES", "ZUG")), 0);
    ASSERT_EQ(put(kCustomers, customer(3, "SMYTHE", "BERN")), 0);
    ASSERT_EQ(put(kCustomers, customer(4, "ADAMS", "AARAU")), 0);
    ASSERT_EQ(put(kOrders, order(10, 1, "BOLT", 5)), 0);
    ASSERT_EQ(put(kOrders, order(11, 2, "NUT", 1)), 0);
    ASSERT_EQ(put(kOrders, order(12, 1, "NUT", 7)), 0);
    ASSERT_EQ(put(kOrders, order(13, 1, "BOLT", 2)), 0);
  }

  TempDir dir_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<DbServer> server_;
  std::unique_ptr<DbSession> a_;
  int db_ = 0;
  Outcome last_;
  std::string rec_;
  std::string log_;
};

}  // namespace

TEST_F(Engine, PutAndGetByKeyRecnoAndSerial) {
  shop();
  EXPECT_EQ(get(kCustomers, 7, 0, key(3)), 0);
  EXPECT_EQ(rec_, customer(3, "SMYTHE", "BERN"));
  EXPECT_EQ(last_.st.w[3], 3);
  EXPECT_EQ(last_.st.w[1], kCustLen);
  EXPECT_EQ(get(kCustomers, 7, 0, key(9)), kNotFound);
  EXPECT_EQ(get(kCustomers, 4, 2), 0);
  EXPECT_EQ(got_no(), 2);
  EXPECT_EQ(get(kCustomers, 1), 0);
  EXPECT_EQ(got_no(), 2);
  EXPECT_EQ(get(kCustomers, 4, 99), kNotFound);
  EXPECT_EQ(get(kCustomers, 4, 0), kNotFound);
  EXPECT_EQ(walk(kCustomers, 2), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(get(kCustomers, 2), kEndOfFile);
  EXPECT_EQ(walk(kCustomers, 3), (std::vector<int32_t>{3, 2, 1}));
  EXPECT_EQ(get(kCustomers, 3), kEndOfFile);
  // A fresh serial position reads backward from the last record.
  a_->close(db_, 3, kCustomers - 1);
  EXPECT_EQ(get(kCustomers, 3), 0);
  EXPECT_EQ(got_no(), 4);
  EXPECT_EQ(get(kCustomers, 1), 0);  // the current record came with it
  EXPECT_EQ(get(kCustomers, 8), kIllegalMode);
  EXPECT_EQ(get(kOrders, 7, 0, key(10)), kIllegalMode);
}

TEST_F(Engine, WriteRefusals) {
  shop();
  struct Case {
    const char *what;
    int32_t got, want;
  };
  auto b = session();
  int ro = open(*b, "SHOP", "", 8);          // read-only open, class 0
  int c0 = open(*b, "SHOP", "wrong", 1);     // class 0: read only sets
  int c2 = open(*b, "SHOP", "boss", 1);
  ASSERT_GT(ro, 0);
  ASSERT_GT(c0, 0);
  Case cases[] = {
      {"duplicate master key", put(kCustomers, customer(2, "X", "Y")), kDuplicate},
      {"missing manual master: path 1", put(kOrders, order(20, 9, "NUT", 1)), kNoChainHead + 1},
      {"put on an automatic master", put(kParts, text("P", 6)), kAutoMaster},
      {"put with a wrong length", put(kCustomers, customer(5, "X", "Y").substr(1)), kBadParam},
      {"put with mode 2", a_->put(db_, kCustomers - 1, 2, kCustLen, customer(5, "X", "Y")).st.w[0], kIllegalMode},
      {"no access to SECRET", put(kSecret, le32(1) + "abcdef"), kBadParam},
      {"read-only open", put(kCustomers, customer(6, "X", "Y"), b.get(), ro), kReadOnlyOpen},
      {"class 0 may not write", put(kCustomers, customer(6, "X", "Y"), b.get(), c0), kNoWrite},
      {"class 2 writes SECRET", put(kSecret, le32(1) + "abcdef", b.get(), c2), 0},
      {"delete master with chains", (get(kCustomers, 7, 0, key(1)), remove(kCustomers)), kChainsLeft},
      {"update alters the key", update(kCustomers, customer(7, "SMITH", "BERN")), kAlterKey},
      {"update with a wrong length", update(kCustomers, "short"), kBadParam},
  };
  for (const Case &c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(get(kOrders, 7, 0, key(1)), kIllegalMode);
  // Nothing of the refused puts was kept.
  a_->close(db_, 4, 0);
  EXPECT_EQ(walk(kOrders, 2), (std::vector<int32_t>{10, 11, 12, 13}));
  EXPECT_EQ(walk(kCustomers, 2), (std::vector<int32_t>{1, 2, 3, 4}));
}

// Inside a transaction a refused write leaves the transaction's earlier
// writes as they were, takes no record number, and the rollback undoes all.
TEST_F(Engine, RefusedWritesInsideATransaction) {
  a_->conn().begin();
  shop();
  EXPECT_EQ(put(kCustomers, customer(2, "X", "Y")), kDuplicate);
  EXPECT_EQ(put(kOrders, order(20, 9, "WASHER", 1)), kNoChainHead + 1);
  EXPECT_EQ(update(kCustomers, customer(3, "X", "Y"), 2), kDuplicate);  // the current record is 4
  ASSERT_EQ(put(kCustomers, customer(5, "EVANS", "BERN")), 0);
  EXPECT_EQ(get(kCustomers, 7, 0, key(5)), 0);
  EXPECT_EQ(last_.st.w[3], 5);
  a_->conn().commit();
  a_->close(db_, 4, 0);
  EXPECT_EQ(walk(kCustomers, 2), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(walk(kParts, 2), (std::vector<int32_t>{0x544C4F42, 0x2054554E}));  // no WASHER
  a_->conn().begin();
  ASSERT_EQ(put(kCustomers, customer(6, "A", "B")), 0);
  EXPECT_EQ(put(kCustomers, customer(6, "A", "B")), kDuplicate);
  ASSERT_EQ(put(kOrders, order(21, 6, "WASHER", 1)), 0);
  a_->conn().rollback();
  a_->forget_made();
  a_->close(db_, 4, 0);
  EXPECT_EQ(walk(kCustomers, 2), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(walk(kParts, 2), (std::vector<int32_t>{0x544C4F42, 0x2054554E}));
}

TEST_F(Engine, DetailChainsAndAutomaticMasters) {
  shop();
  // The automatic master PARTS holds BOLT and NUT, made by the puts.
  EXPECT_EQ(walk(kParts, 2), (std::vector<int32_t>{0x544C4F42, 0x2054554E}));  // "BOLT", "NUT "
  EXPECT_EQ(find(kOrders, 1, kCustNo, key(1)), 0);
  EXPECT_EQ(last_.st.w[5], 3);
  EXPECT_EQ(last_.st.mask & 0x20, 0x20);
  EXPECT_EQ(walk(kOrders, 5), (std::vector<int32_t>{10, 12, 13}));
  EXPECT_EQ(get(kOrders, 5), kEndOfChain);
  EXPECT_EQ(walk(kOrders, 6), (std::vector<int32_t>{12, 10}));
  EXPECT_EQ(find(kOrders, 1, kCustNo, key(4)), kNotFound);
  EXPECT_EQ(find(kOrders, 1, kQty, le16(5)), kNotSearchItem);
  EXPECT_EQ(find(kCustomers, 1, kCustNo, key(1)), kBadParam);
  // Deleting mid-walk: the walk goes on past the deleted record.
  EXPECT_EQ(find(kOrders, 1, kPart, text("BOLT", 6)), 0);
  EXPECT_EQ(get(kOrders, 5), 0);
  EXPECT_EQ(got_no(), 10);
  EXPECT_EQ(remove(kOrders), 0);
  EXPECT_EQ(get(kOrders, 1), kNotFound);  // the current record is gone
  EXPECT_EQ(get(kOrders, 5), 0);
  EXPECT_EQ(got_no(), 13);
  // The last detail naming BOLT takes the automatic entry with it.
  EXPECT_EQ(remove(kOrders), 0);
  a_->close(db_, 3, kParts - 1);
  EXPECT_EQ(walk(kParts, 2), (std::vector<int32_t>{0x2054554E}));
  // A mode-2 update may move a detail to another master: NUT -> SCREW.
  EXPECT_EQ(find(kOrders, 1, kCustNo, key(2)), 0);
  EXPECT_EQ(get(kOrders, 5), 0);
  EXPECT_EQ(update(kOrders, order(11, 2, "SCREW", 1)), kAlterKey);
  EXPECT_EQ(update(kOrders, order(11, 9, "SCREW", 1), 2), kNoChainHead + 1);
  EXPECT_EQ(update(kOrders, order(11, 2, "SCREW", 3), 2), 0);
  EXPECT_EQ(update(kOrders, order(11, 2, "SCREW", 4)), 0);  // mode 1 may change the rest
  EXPECT_EQ(get(kOrders, 1), 0);
  EXPECT_EQ(rec_, order(11, 2, "SCREW", 4));
  EXPECT_EQ(find(kParts, 1, kPart, text("NUT", 6)), kBadParam);
  a_->close(db_, 3, kParts - 1);
  EXPECT_EQ(walk(kParts, 2).size(), 2u);  // NUT (order 12) and SCREW
  // A master key changes only when its chains are empty.
  EXPECT_EQ(get(kCustomers, 7, 0, key(4)), 0);
  EXPECT_EQ(update(kCustomers, customer(3, "ADAMS", "AARAU"), 2), kDuplicate);
  EXPECT_EQ(update(kCustomers, customer(40, "ADAMS", "AARAU"), 2), 0);
  EXPECT_EQ(get(kCustomers, 7, 0, key(40)), 0);
  EXPECT_EQ(get(kCustomers, 7, 0, key(2)), 0);
  EXPECT_EQ(update(kCustomers, customer(20, "JONES", "ZUG"), 2), kChainsLeft);
}

TEST_F(Engine, IndexFindModes) {
  shop();
  // NAME-NO keys: ADAMS 4, JONES 2, SMITH 1, SMYTHE 3.
  EXPECT_EQ(find(kCustomers, 1, kNameNo, index_key("SM", 0, 2)), 0);
  EXPECT_EQ(last_.st.w[5], 2);
  EXPECT_EQ(walk(kCustomers, 5), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(find(kCustomers, 1, kNameNo, index_key("SMITH", 1)), 0);
  EXPECT_EQ(last_.st.w[5], 1);
  EXPECT_EQ(find(kCustomers, 1, kNameNo, index_key("SMITH", 2)), kNotFound);
  EXPECT_EQ(find(kCustomers, 1, kNameNo, ""), 0);  // the empty key: all
  EXPECT_EQ(last_.st.w[5], 4);
  // Mode 2: before the first key >= K; 15 walks on through the index.
  EXPECT_EQ(find(kCustomers, 2, kNameNo, index_key("JONES", 0, 10)), 0);
  EXPECT_EQ(walk(kCustomers, 15), (std::vector<int32_t>{2, 1, 3}));
  EXPECT_EQ(get(kCustomers, 15), kEndOfChain);
  EXPECT_EQ(find(kCustomers, 2, kNameNo, index_key("JONES", 0, 10)), 0);
  EXPECT_EQ(walk(kCustomers, 16), (std::vector<int32_t>{4}));
  EXPECT_EQ(find(kCustomers, 2, kNameNo, "K"), kNotFound);  // no key starts with K ...
  EXPECT_EQ(walk(kCustomers, 15), (std::vector<int32_t>{1, 3}));  // ... but the position is set
  // Mode 3: after the last key whose first |K| bytes are <= K.
  EXPECT_EQ(find(kCustomers, 3, kNameNo, "SM"), 0);
  EXPECT_EQ(walk(kCustomers, 16), (std::vector<int32_t>{3, 1, 2, 4}));
  EXPECT_EQ(find(kCustomers, 3, kNameNo, "SM"), 0);
  EXPECT_EQ(walk(kCustomers, 6), (std::vector<int32_t>{3, 1}));  // the chain: keys with the prefix
  EXPECT_EQ(find(kCustomers, 3, kNameNo, "B"), kNotFound);
  EXPECT_EQ(walk(kCustomers, 16), (std::vector<int32_t>{4}));
  // Patterns against the key without trailing blanks.
  EXPECT_EQ(find(kCustomers, 4, kByCity, "B*"), 0);
  EXPECT_EQ(walk(kCustomers, 5), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(find(kCustomers, 4, kByCity, "?UG"), 0);
  EXPECT_EQ(walk(kCustomers, 5), (std::vector<int32_t>{2}));
  EXPECT_EQ(find(kCustomers, 4, kByCity, "bern"), kNotFound);
  EXPECT_EQ(find(kCustomers, 5, kByCity, "bern"), 0);
  EXPECT_EQ(walk(kCustomers, 6), (std::vector<int32_t>{3, 1}));
  EXPECT_EQ(find(kCustomers, 4, kByCity, "BER"), kNotFound);
  // Index items not linked to the set, and plain items in modes 2 to 5.
  EXPECT_EQ(find(kOrders, 1, kNameNo, "S"), kNotSearchItem);
  EXPECT_EQ(find(kOrders, 2, kCustNo, key(1)), kBadParam);
  EXPECT_EQ(find(kCustomers, 6, kNameNo, "S"), kIllegalMode);
  // Find keeps the current record; a get in mode 5 without a chain is 17.
  EXPECT_EQ(get(kCustomers, 7, 0, key(2)), 0);
  EXPECT_EQ(find(kCustomers, 1, kNameNo, "S"), 0);
  EXPECT_EQ(get(kCustomers, 1), 0);
  EXPECT_EQ(got_no(), 2);
  EXPECT_EQ(get(kOrders, 5), kNotFound);
  EXPECT_EQ(get(kOrders, 15), kNotFound);
}

TEST_F(Engine, KeysSortAsNumbers) {
  // Negative numbers and reals in index order (ORDERS has no index: use a
  // schema of its own).
  std::string text = "DATABASE NUMS\nMAINT-WORD " + kMaintHash +
                     "\nITEM N D\nITEM R L\nITEM F S\nITEM H I\nSET S M READ 0 WRITE 0\n FIELD N\n FIELD R\n FIELD F\n"
                     " FIELD H\nINDEX BY-R R 8\nINDEX BY-F F 4\nINDEX BY-H H 2\nLINK S BY-R\nLINK S BY-F\n"
                     "LINK S BY-H\n";
  dir_.write("NUMS.zds", text);
  auto m = session();
  Outcome o = m->open("nums", "maint", 13, true);
  ASSERT_EQ(o.st.w[0], 0);
  ASSERT_EQ(m->maintain(11, o.st.w[9], 1, {}).st.w[0], 0);
  int db = open(*a_, "NUMS", "", 1);
  ASSERT_GT(db, 0);
  const double reals[] = {3.5, -1e10, 0.0, -0.5, 1e-3, 1e300, -2.0};
  const int16_t shorts[] = {300, -32768, 0, -1, 1, 32767, -300};
  for (int i = 0; i < 7; ++i) {
    std::string rec = le32(i + 1) + led(reals[i]) + lef(float(reals[i])) + le16(shorts[i]);
    ASSERT_EQ(a_->put(db, 0, 1, 18, rec).st.w[0], 0);
  }
  for (int x : {5, 6, 7}) {
    ASSERT_EQ(a_->find(db, 0, {1, x, ""}).st.w[0], 0);
    std::vector<int32_t> order;
    std::string rec;
    while (a_->get(db, 0, 5, 0, "", 18, rec).st.w[0] == 0) order.push_back(int32_t(uint8_t(rec[0])));
    EXPECT_EQ(order, (std::vector<int32_t>{2, 7, 4, 3, 5, 1, 6})) << "index item " << x;
  }
}

TEST_F(Engine, RecnosAreNeverReused) {
  ASSERT_EQ(put(kCustomers, customer(1, "A", "B")), 0);
  ASSERT_EQ(put(kCustomers, customer(2, "A", "B")), 0);
  EXPECT_EQ(get(kCustomers, 7, 0, key(2)), 0);
  EXPECT_EQ(last_.st.w[3], 2);
  EXPECT_EQ(remove(kCustomers), 0);
  ASSERT_EQ(put(kCustomers, customer(2, "A", "B")), 0);
  EXPECT_EQ(get(kCustomers, 7, 0, key(2)), 0);
  EXPECT_EQ(last_.st.w[3], 3);
  EXPECT_EQ(get(kCustomers, 4, 2), kNotFound);  // stale
  // Erase empties the set; numbering goes on.
  EXPECT_EQ(maint(12, 1), kInUse);
  EXPECT_EQ(a_->close(db_, 1, 0).st.w[0], 0);
  EXPECT_EQ(maint(12, 1), 0);
  db_ = open(*a_, "SHOP", "secret", 1);
  EXPECT_EQ(get(kCustomers, 2), kEndOfFile);
  ASSERT_EQ(put(kCustomers, customer(9, "A", "B")), 0);
  EXPECT_EQ(get(kCustomers, 7, 0, key(9)), 0);
  EXPECT_EQ(last_.st.w[3], 4);
}

// A session reads between other sessions' writes: each read sees what is
// committed at that moment, never less, never what is not yet committed.
TEST_F(Engine, EveryReadSeesWhatIsCommittedThen) {
  auto b = session();
  int bdb = open(*b, "SHOP", "secret", 1);
  ASSERT_GT(bdb, 0);
  EXPECT_EQ(get(kCustomers, 7, 0, key(1)), kNotFound);
  ASSERT_EQ(put(kCustomers, customer(1, "A", "B"), b.get(), bdb), 0);  // commits alone
  EXPECT_EQ(get(kCustomers, 7, 0, key(1)), 0);
  // Inside b's transaction: invisible until the commit, gone with a rollback.
  b->conn().begin();
  ASSERT_EQ(put(kCustomers, customer(2, "A", "B"), b.get(), bdb), 0);
  EXPECT_EQ(get(kCustomers, 7, 0, key(2)), kNotFound);
  b->conn().commit();
  EXPECT_EQ(get(kCustomers, 7, 0, key(2)), 0);
  b->conn().begin();
  ASSERT_EQ(put(kCustomers, customer(3, "A", "B"), b.get(), bdb), 0);
  EXPECT_EQ(get(kCustomers, 7, 0, key(3)), kNotFound);
  b->conn().rollback();
  EXPECT_EQ(get(kCustomers, 7, 0, key(3)), kNotFound);
  // The reader writes itself, then reads again; the other session sees it.
  ASSERT_EQ(put(kCustomers, customer(4, "A", "B")), 0);
  EXPECT_EQ(get(kCustomers, 7, 0, key(4)), 0);
  std::string rec;
  EXPECT_EQ(b->get(bdb, kCustomers - 1, 7, 0, key(4), uint32_t(kCustLen), rec).st.w[0], 0);
  // A write of the store outside any transaction commits alone too.
  Table customers{a_->open_of(db_)->base, kCustomers};
  b->conn().erase_set(customers);
  EXPECT_EQ(get(kCustomers, 7, 0, key(4)), kNotFound);
  ASSERT_EQ(put(kCustomers, customer(4, "A", "B")), 0);
  // An erase through maintenance (the opens closed first) empties the set
  // for a reader that read before it.
  EXPECT_EQ(a_->close(db_, 1, 0).st.w[0], 0);
  EXPECT_EQ(b->close(bdb, 1, 0).st.w[0], 0);
  db_ = open(*a_, "SHOP", "secret", 1);
  EXPECT_EQ(get(kCustomers, 7, 0, key(4)), 0);
  EXPECT_EQ(a_->close(db_, 1, 0).st.w[0], 0);
  EXPECT_EQ(maint(12, 1), 0);
  db_ = open(*a_, "SHOP", "secret", 1);
  EXPECT_EQ(get(kCustomers, 7, 0, key(4)), kNotFound);
}

// A session that read once and then stays idle holds nothing back: the
// write-ahead log of many commits after it is checkpointed and restarted.
TEST_F(Engine, AnIdleReaderLetsTheLogRestart) {
  auto b = session();
  int bdb = open(*b, "SHOP", "secret", 1);
  ASSERT_GT(bdb, 0);
  ASSERT_EQ(put(kCustomers, customer(1, "A", "B")), 0);
  EXPECT_EQ(get(kCustomers, 7, 0, key(1)), 0);
  for (int i = 2; i < 3000; ++i) ASSERT_EQ(put(kCustomers, customer(i, "A", "B"), b.get(), bdb), 0);
  // About four pages a commit: a log never restarted would pass 40 MB.
  struct stat st;
  ASSERT_EQ(::stat(dir_.file("zanddbd.sqlite-wal").c_str(), &st), 0);
  EXPECT_LT(st.st_size, 16 << 20);
  EXPECT_EQ(get(kCustomers, 7, 0, key(2999)), 0);
}

TEST_F(Engine, OpenModesAndNames) {
  auto b = session();
  struct Case {
    const char *what;
    std::string name;
    int mode;
    int32_t want;  // > 0: an open succeeds
  };
  // a_ holds SHOP in mode 1.
  Case cases[] = {
      {"1 + 1", "SHOP", 1, 1}, {"1 + 8", "shop", 8, 1}, {"1 + 3", "SHOP", 3, kInUse}, {"1 + 9", "SHOP", 9, kInUse},
      {"1 + 13", "SHOP", 13, kInUse}, {"mode 2", "SHOP", 2, kIllegalMode}, {"mode 0", "SHOP", 0, kIllegalMode},
      {"no such file", "NOPE", 1, -900}, {"leading dots", "../SHOP", 1, -900}, {"dot", "SHOP.zds", 1, -900},
      {"17 characters", "ABCDEFGHIJKLMNOPQ", 1, -900}, {"folder not the data folder", "/tmp/SHOP", 1, -900},
      {"the data folder's path", dir_.path() + "/SHOP", 8, 1},
      {"the data folder with dots", dir_.path() + "/../" + dir_.path().substr(dir_.path().rfind('/') + 1) + "/SHOP",
       8, 1},
      {"empty", "", 1, -900},
  };
  for (const Case &c : cases) {
    Outcome o = b->open(c.name, c.mode == 13 ? "maint" : "", c.mode, true);
    if (c.want > 0) {
      EXPECT_EQ(o.st.w[0], 0) << c.what;
      EXPECT_GT(o.st.w[9], 0) << c.what;
    } else {
      EXPECT_EQ(o.st.w[0], c.want) << c.what;
      if (c.want == -900) {
        EXPECT_EQ(o.st.w[9], -12) << c.what;
      }
    }
  }
  EXPECT_EQ(b->open("SHOP", "", 1, false).st.w[0], kNoPermission);
  // 8 + 9 coexist once the updaters are gone; 9 keeps updaters out.
  a_.reset();
  b.reset();
  auto c = session(), d = session();
  EXPECT_GT(open(*c, "SHOP", "", 8), 0);
  EXPECT_GT(open(*d, "SHOP", "", 9), 0);
  EXPECT_EQ(open(*d, "SHOP", "", 1), kInUse);
  EXPECT_EQ(open(*d, "SHOP", "", 3), kInUse);
  c.reset();
  d.reset();
  auto e = session();
  EXPECT_GT(open(*e, "SHOP", "", 3), 0);
  EXPECT_EQ(open(*e, "SHOP", "", 8), kInUse);
  // Maintenance takes the maintenance word (-21 otherwise).
  e.reset();
  auto f = session();
  EXPECT_EQ(f->open("SHOP", "secret", 13, true).st.w[0], kBadParam);
  // rdbids are the lowest free numbers; 64 opens at most.
  int first = open(*f, "SHOP", "", 8), second = open(*f, "SHOP", "", 8);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(f->close(first, 1, 0).st.w[0], 0);
  EXPECT_EQ(f->close(first, 1, 0).st.w[0], kBadDbid);
  EXPECT_EQ(open(*f, "SHOP", "", 8), 1);
  for (int i = 2; i < kMaxOpens; ++i) ASSERT_GT(open(*f, "SHOP", "", 8), 0);
  Outcome o = f->open("SHOP", "", 8, true);
  EXPECT_EQ(o.st.w[0], -900);
  EXPECT_EQ(o.st.w[9], -11);
  EXPECT_EQ(f->close(1, 2, 0).st.w[0], kIllegalMode);
}

TEST_F(Engine, SchemaErrorsAreLoggedAndRefused) {
  dir_.write("BAD.zds", "DATABASE BAD\nITEM A Q\n");
  auto b = session();
  Outcome o = b->open("BAD", "", 1, true);
  EXPECT_EQ(o.st.w[0], -900);
  EXPECT_EQ(o.st.w[9], -12);
  EXPECT_NE(log_.find("BAD.zds:2: unknown item type"), std::string::npos) << log_;
}

// A schema file is compiled once while it stays as it is; a file written
// again is compiled again, and one that no longer compiles is refused.
TEST_F(Engine, SchemasAreCompiledOnceWhileTheirFileStays) {
  const std::string file = dir_.file("SHOP.zds");
  std::vector<std::string> errors;
  std::shared_ptr<const Schema> first = server_->schema(file, errors);
  ASSERT_TRUE(first);
  EXPECT_EQ(server_->schema(file, errors), first);
  // Written again with the same text: another file (inode, times).
  dir_.write("SHOP.zds.new", shop_schema());
  ASSERT_EQ(std::rename(dir_.file("SHOP.zds.new").c_str(), file.c_str()), 0);
  std::shared_ptr<const Schema> second = server_->schema(file, errors);
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->digest, first->digest);
  dir_.write("SHOP.zds", "DATABASE SHOP\nITEM A Q\n");
  EXPECT_FALSE(server_->schema(file, errors));
  EXPECT_FALSE(errors.empty());
  EXPECT_EQ(session()->open("SHOP", "", 1, true).st.w[9], -12);
}

TEST_F(Engine, MaintenanceCreateErasePurge) {
  shop();
  a_.reset();
  // Purge 1 drops the flagged sets: then 80; create brings them back empty.
  EXPECT_EQ(maint(13, 1, {0, 0, 1, 0}), 0);
  a_ = session();
  db_ = open(*a_, "SHOP", "secret", 1);
  EXPECT_EQ(get(kOrders, 2), kNotCreated);
  EXPECT_EQ(put(kOrders, order(1, 1, "X", 1)), kNotCreated);
  EXPECT_EQ(get(kCustomers, 7, 0, key(1)), 0);
  Outcome info;
  int32_t reclen = 0;
  int64_t entries = 0;
  info = a_->info202(db_, kCustomers - 1, &reclen, &entries);
  EXPECT_EQ(info.st.w[0], 0);
  EXPECT_EQ(reclen, kCustLen);
  EXPECT_EQ(entries, 4);
  EXPECT_EQ(a_->info202(db_, kOrders - 1, &reclen, &entries).st.w[0], kNotCreated);
  a_.reset();
  EXPECT_EQ(maint(11, 1, {0, 0, 1, 0}), 0);
  a_ = session();
  db_ = open(*a_, "SHOP", "secret", 1);
  EXPECT_EQ(get(kOrders, 2), kEndOfFile);
  EXPECT_EQ(get(kCustomers, 7, 0, key(1)), 0);  // existing sets kept
  a_.reset();
  // Purge 2 drops the database: then -92 until it is created again.
  EXPECT_EQ(maint(13, 2, {1, 0, 0, 0}), kBadParam);
  EXPECT_EQ(maint(13, 2), 0);
  a_ = session();
  EXPECT_EQ(open(*a_, "SHOP", "secret", 1), kNeedsCreation);
  EXPECT_EQ(maint(12, 1), kNeedsCreation);
  EXPECT_EQ(maint(11, 2), kIllegalMode);
  create();
  EXPECT_GT(open(*a_, "SHOP", "secret", 1), 0);
  a_.reset();
  // A changed layout gives -91; create rebuilds the base.
  std::string changed = shop_schema();
  changed.replace(changed.find("CITY X SIZE 8"), 13, "CITY X SIZE 9");
  dir_.write("SHOP.zds", changed);
  a_ = session();
  EXPECT_EQ(open(*a_, "SHOP", "secret", 1), kIncompatible);
  EXPECT_EQ(maint(12, 1), kIncompatible);
  create();
  db_ = open(*a_, "SHOP", "secret", 1);
  EXPECT_GT(db_, 0);
  EXPECT_EQ(a_->put(db_, kCustomers - 1, 1, kCustLen + 1, customer(1, "A", "B") + " ").st.w[0], 0);
  // A maintenance open allows no record call, and ends with its request.
  auto m = session();
  Outcome o = m->open("SHOP", "maint", 13, false);
  EXPECT_EQ(o.st.w[0], kNoPermission);
  a_.reset();
  o = m->open("SHOP", "maint", 13, true);
  ASSERT_EQ(o.st.w[0], 0);
  int md = o.st.w[9];
  std::string rec;
  EXPECT_EQ(m->get(md, 0, 2, 0, "", kCustLen + 1, rec).st.w[0], kIllegalMode);
  EXPECT_EQ(m->close(md, 4, 0).st.w[0], kIllegalMode);
  EXPECT_EQ(m->maintain(11, md, 1, {1, 2, 0, 0}).st.w[0], kBadParam);
  EXPECT_EQ(m->maintain(11, md, 1, {1}).st.w[0], kBadParam);
  EXPECT_EQ(m->maintain(12, md, 2, {}).st.w[0], kIllegalMode);
  EXPECT_FALSE(m->open_of(md));
}
