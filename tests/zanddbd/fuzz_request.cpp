// Fuzz target of the server's request decoder: a session that has started
// and opened SHOP takes the input as a run of messages (each a 16-bit
// length, then the body) and must answer or close, never crash.  The
// database lives in memory where the system allows (a commit costs no disk
// work).
// One session serves every input: its start-up and the open of SHOP are
// done once, and after each input it is put back to that state (the other
// opens closed, scans dropped, SHOP's positions fresh, locks, transaction
// and logon as at the start), which costs far less than a new session and
// leaves the coverage of each input to its own requests.  Its store
// connection is a view of one kept connection that rolls back what the
// session left open when it ends, as a connection of its own would on
// closing.  Each input runs inside one transaction of that connection,
// rolled back after it, so that every input finds the same records: the
// session's own transaction is then a savepoint.  That transaction begins
// at the input's first call that may write, so that an input that never
// gets that far costs the store nothing.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/trace.h"
#include "srv/zanddbd/protocol.h"
#include "tests/support/fuzz_dir.h"
#include "tests/zanddbd/shop.h"

namespace {

// The kept connection and the transaction an input runs in.
struct InputTxn {
  zdb::StoreConn &c;
  bool on = false;  // an input is running
  // Before a call that may write: the input's transaction is begun (again,
  // should a storage failure have ended it).
  void need() {
    if (on && !c.in_transaction()) c.begin();
  }
};

// A session's view of the kept connection.
class SharedConn final : public zdb::StoreConn {
 public:
  SharedConn(zdb::StoreConn &c, InputTxn &input) : c_(c), input_(input) {}
  ~SharedConn() override {
    try {
      if (in_transaction()) rollback();
    } catch (...) {
      std::abort();
    }
  }
  bool find_base(const std::string &name, int64_t *id, std::string *digest) override {
    return c_.find_base(name, id, digest);
  }
  int64_t add_base(const std::string &name, const std::string &digest) override {
    input_.need();
    return c_.add_base(name, digest);
  }
  void set_digest(int64_t id, const std::string &digest) override {
    input_.need();
    c_.set_digest(id, digest);
  }
  void drop_base(int64_t id) override {
    input_.need();
    c_.drop_base(id);
  }
  bool set_exists(const zdb::Table &t) override { return c_.set_exists(t); }
  void create_set(const zdb::Table &t, int keys, bool unique_first) override {
    input_.need();
    c_.create_set(t, keys, unique_first);
  }
  void drop_set(const zdb::Table &t) override {
    input_.need();
    c_.drop_set(t);
  }
  void erase_set(const zdb::Table &t) override {
    input_.need();
    c_.erase_set(t);
  }
  int64_t insert(const zdb::Table &t, std::string_view rec, const std::vector<std::string> &keys) override {
    input_.need();
    return c_.insert(t, rec, keys);
  }
  void update(const zdb::Table &t, int64_t recno, std::string_view rec, const std::vector<std::string> &keys) override {
    input_.need();
    c_.update(t, recno, rec, keys);
  }
  void remove(const zdb::Table &t, int64_t recno) override {
    input_.need();
    c_.remove(t, recno);
  }
  bool get(const zdb::Table &t, int64_t recno, std::string *rec) override { return c_.get(t, recno, rec); }
  int64_t count(const zdb::Table &t) override { return c_.count(t); }
  int64_t count_range(const zdb::Table &t, const zdb::Range &r) override { return c_.count_range(t, r); }
  bool find_key(const zdb::Table &t, int col, std::string_view key, zdb::Row *row) override {
    return c_.find_key(t, col, key, row);
  }
  bool step(const zdb::Table &t, const zdb::Range &r, const zdb::Cursor &c, bool forward, zdb::Row *row) override {
    return c_.step(t, r, c, forward, row);
  }
  bool serial(const zdb::Table &t, int64_t from, bool forward, zdb::Row *row) override {
    return c_.serial(t, from, forward, row);
  }
  void serial_from(const zdb::Table &t, int64_t from, const Taker &take) override { c_.serial_from(t, from, take); }
  // Within an input, the session's transaction is savepoint 0 (the server
  // numbers its own from 2), failing as the storage's own would when misused.
  void begin() override {
    if (!input_.on) return c_.begin();
    if (txn_) throw zdb::StoreError{1, "cannot start a transaction within a transaction"};
    input_.need();
    c_.savepoint(0);
    txn_ = true;
  }
  void begin_read() override { input_.on ? begin() : c_.begin_read(); }
  void commit() override {
    if (!input_.on) return c_.commit();
    if (!txn_) throw zdb::StoreError{1, "cannot commit - no transaction is active"};
    c_.release(0);
    txn_ = false;
  }
  void rollback() override {
    if (!input_.on) return c_.rollback();
    if (!txn_) return;
    txn_ = false;
    c_.rollback_to(0);
    c_.release(0);
  }
  void savepoint(int n) override {
    input_.need();
    c_.savepoint(n);
  }
  void release(int n) override { c_.release(n); }
  void rollback_to(int n) override { c_.rollback_to(n); }
  bool in_transaction() override { return input_.on ? txn_ : c_.in_transaction(); }

 private:
  zdb::StoreConn &c_;
  InputTxn &input_;
  bool txn_ = false;
};

std::string startup() {
  std::string r = "ZD.DBSRV";
  r += std::string("\0\1\4\xd2", 4);
  for (const char *t : {"WIN32", "ISO8859/1", "fuzz"}) {
    size_t n = std::char_traits<char>::length(t) + 1;
    r += char(n >> 8);
    r += char(n);
    r.append(t, n);
  }
  return r;
}

struct World {
  std::string dir;
  std::unique_ptr<zdb::Store> store;
  std::unique_ptr<zdb::DbServer> db;
  zdb::ProtocolConfig config;
  std::unique_ptr<zdb::Users> users;
  zdb::Coordinator coord;
  std::unique_ptr<zdb::StoreConn> conn;  // the one connection every session uses
  std::unique_ptr<InputTxn> input;        // conn's transaction for an input
  std::unique_ptr<zdb::Handler> session;  // the kept session, SHOP open as rdbid 1
  std::string reply;                      // its room kept between inputs
  int64_t shop = 0;                       // SHOP's catalog id in the kept state
  World() {
    dir = fuzz_folder("zanddbd-fuzz");
    // The lines of a failed decode are not written out: they cost a write
    // each and bury the fuzzer's own output.
    debug_set_file(nullptr);
    // Class 0 may write everything here, so that the runs need no password.
    std::string schema = shop_schema();
    for (size_t at; (at = schema.find("WRITE 1 2")) != std::string::npos;) schema.replace(at, 9, "WRITE 0 1 2");
    schema.replace(schema.find("READ 2 WRITE 2"), 14, "READ 0 WRITE 0");
    // The same words hashed at the method's lowest cost: at the test
    // database's, every open that carries a word costs milliseconds.
    auto cheap = [&](const std::string &hash, const char *word) {
      std::string salt = hash.substr(hash.find('$', 3) + 1);
      salt = "$y$j/5$" + salt.substr(0, salt.find('$') + 1);
      schema.replace(schema.find(hash), hash.size(), zdb::crypt_hash(word, salt));
    };
    cheap(kMaintHash, "maint");
    cheap(kSecretHash, "secret");
    cheap(kBossHash, "boss");
    std::ofstream(dir + "/SHOP.zds") << schema;
    std::string error;
    store = zdb::open_sqlite_store(dir, false, "ISO8859/1", error);
    if (!store) std::abort();
    db = std::make_unique<zdb::DbServer>(*store, dir, 1234, 1);
    users = std::make_unique<zdb::Users>(dir + "/users");
    config.caps = 0x1A;
    conn = store->connect();
    input = std::make_unique<InputTxn>(InputTxn{*conn});
    create();
  }
  // Creates what a run may have purged (create keeps what exists).
  void create() {
    zdb::DbSession s(*db, std::make_unique<SharedConn>(*conn, *input));
    zdb::Outcome o = s.open("SHOP", "maint", 13, true);
    if (o.st.w[0] || s.maintain(11, o.st.w[9], 1, {}).st.w[0]) std::abort();
  }
  // A session that has started and opened SHOP in mode 1 (rdbid 1), so
  // that record requests reach the engine; SHOP is created again when a
  // run has purged it.
  void start() {
    session = std::make_unique<zdb::Handler>(*db, config, *users, coord, std::make_unique<SharedConn>(*conn, *input));
    std::string rec = startup();
    if (session->startup(reinterpret_cast<const unsigned char *>(rec.data()), uint32_t(rec.size()), reply) !=
        zdb::Action::Reply)
      std::abort();
    std::string open = std::string("\1\0\3\0\1\0", 6) + std::string("\5\0SHOP\0", 7) + std::string("\1\0\0\1", 4);
    for (int i = 0;; ++i) {
      session->request(reinterpret_cast<const unsigned char *>(open.data()), uint32_t(open.size()), reply);
      if (reply.size() >= 14 && reply.compare(10, 4, std::string(4, '\0')) == 0) break;
      if (i == 1) std::abort();
      create();
    }
    shop = session->db().open_of(1)->base;
  }
};

}  // namespace

// Each input runs in the kept session on the kept database state.  When an
// input has closed SHOP and opened it otherwise or as another base, a new
// one is started as at the first input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static World w;
  if (!w.session) w.start();
  w.input->on = true;
  zdb::Handler &h = *w.session;
  size_t at = 0;
  while (at + 2 <= size) {
    size_t n = size_t(data[at]) | size_t(data[at + 1]) << 8;
    at += 2;
    if (n > size - at) n = size - at;
    // Close leaves the session as it was: the rest of the input is not sent.
    if (h.request(data + at, uint32_t(n), w.reply) == zdb::Action::Close) break;
    at += n;
  }
  // The session's transaction goes first, then what the input wrote (a
  // storage failure may have ended the transaction already).
  const zdb::Open *o = h.db().open_of(1);
  bool keep = o && o->name == "SHOP" && o->mode == 1 && o->cls == 0 && o->base == w.shop && o->digest_ok;
  if (keep) h.reset(1);
  else w.session.reset();
  w.input->on = false;
  w.conn->rollback();
  return 0;
}
