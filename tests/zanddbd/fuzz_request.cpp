// Fuzz target of the server's request decoder: a session that has started
// and opened SHOP takes the input as a run of messages (each a 16-bit
// length, then the body) and must answer or close, never crash.  The
// database lives in memory where the system allows (a commit costs no disk
// work), and the server compiles SHOP's schema once, not at every open.
// One store connection serves every input (opening SQLite, its pragmas and
// its prepared statements cost more than most inputs): each session gets a
// view of it that rolls back what the session left open when it ends, as a
// connection of its own would on closing.  Each input runs inside one
// transaction of that connection, rolled back after it, so that every input
// finds the same records: a session's own transaction is then a savepoint.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "srv/zanddbd/protocol.h"
#include "tests/support/fuzz_dir.h"
#include "tests/zanddbd/shop.h"

namespace {

// A session's view of the kept connection.
class SharedConn final : public zdb::StoreConn {
 public:
  // `nested`: whether the connection is in an input's transaction.
  SharedConn(zdb::StoreConn &c, const bool &nested) : c_(c), nested_(nested) {}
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
  int64_t add_base(const std::string &name, const std::string &digest) override { return c_.add_base(name, digest); }
  void set_digest(int64_t id, const std::string &digest) override { c_.set_digest(id, digest); }
  void drop_base(int64_t id) override { c_.drop_base(id); }
  bool set_exists(const zdb::Table &t) override { return c_.set_exists(t); }
  void create_set(const zdb::Table &t, int keys, bool unique_first) override { c_.create_set(t, keys, unique_first); }
  void drop_set(const zdb::Table &t) override { c_.drop_set(t); }
  void erase_set(const zdb::Table &t) override { c_.erase_set(t); }
  int64_t insert(const zdb::Table &t, std::string_view rec, const std::vector<std::string> &keys) override {
    return c_.insert(t, rec, keys);
  }
  void update(const zdb::Table &t, int64_t recno, std::string_view rec, const std::vector<std::string> &keys) override {
    c_.update(t, recno, rec, keys);
  }
  void remove(const zdb::Table &t, int64_t recno) override { c_.remove(t, recno); }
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
  // Nested, the session's transaction is savepoint 0 (the server numbers
  // its own from 2), failing as the storage's own would when misused.
  void begin() override {
    if (!nested_) return c_.begin();
    if (txn_) throw zdb::StoreError{1, "cannot start a transaction within a transaction"};
    c_.savepoint(0);
    txn_ = true;
  }
  void begin_read() override { nested_ ? begin() : c_.begin_read(); }
  void commit() override {
    if (!nested_) return c_.commit();
    if (!txn_) throw zdb::StoreError{1, "cannot commit - no transaction is active"};
    c_.release(0);
    txn_ = false;
  }
  void rollback() override {
    if (!nested_) return c_.rollback();
    if (!txn_) return;
    txn_ = false;
    c_.rollback_to(0);
    c_.release(0);
  }
  void savepoint(int n) override { c_.savepoint(n); }
  void release(int n) override { c_.release(n); }
  void rollback_to(int n) override { c_.rollback_to(n); }
  bool in_transaction() override { return nested_ ? txn_ : c_.in_transaction(); }

 private:
  zdb::StoreConn &c_;
  const bool &nested_;
  bool txn_ = false;
};

struct World {
  std::string dir;
  std::unique_ptr<zdb::Store> store;
  std::unique_ptr<zdb::DbServer> db;
  zdb::ProtocolConfig config;
  std::unique_ptr<zdb::Users> users;
  zdb::Coordinator coord;
  std::unique_ptr<zdb::StoreConn> conn;  // the one connection every session uses
  bool nested = false;                    // conn is in an input's transaction
  int64_t shop = 0;                       // SHOP's catalog id in the kept state
  World() {
    dir = fuzz_folder("zanddbd-fuzz");
    // Class 0 may write everything here, so that the runs need no password
    // (hashing under the sanitizers is slow).
    std::string schema = shop_schema();
    for (size_t at; (at = schema.find("WRITE 1 2")) != std::string::npos;) schema.replace(at, 9, "WRITE 0 1 2");
    schema.replace(schema.find("READ 2 WRITE 2"), 14, "READ 0 WRITE 0");
    std::ofstream(dir + "/SHOP.zds") << schema;
    std::string error;
    store = zdb::open_sqlite_store(dir, false, "ISO8859/1", error);
    if (!store) std::abort();
    db = std::make_unique<zdb::DbServer>(*store, dir, 1234, 1);
    users = std::make_unique<zdb::Users>(dir + "/users");
    config.caps = 0x1A;
    conn = store->connect();
    create();
  }
  // Creates what a run may have purged (create keeps what exists).
  void create() {
    zdb::DbSession s(*db, std::make_unique<SharedConn>(*conn, nested));
    zdb::Outcome o = s.open("SHOP", "maint", 13, true);
    if (o.st.w[0] || s.maintain(11, o.st.w[9], 1, {}).st.w[0]) std::abort();
  }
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

// The database state of a session that has started and opened SHOP in
// mode 1 (rdbid 1), so that record requests reach the engine; SHOP is
// created again when a run has purged it.
std::unique_ptr<zdb::DbSession> opened_session(World &w) {
  zdb::Handler h(*w.db, w.config, *w.users, w.coord, std::make_unique<SharedConn>(*w.conn, w.nested));
  std::string reply, rec = startup();
  if (h.startup(reinterpret_cast<const unsigned char *>(rec.data()), uint32_t(rec.size()), reply) !=
      zdb::Action::Reply)
    std::abort();
  std::string open = std::string("\1\0\3\0\1\0", 6) + std::string("\5\0SHOP\0", 7) + std::string("\1\0\0\1", 4);
  for (int i = 0;; ++i) {
    h.request(reinterpret_cast<const unsigned char *>(open.data()), uint32_t(open.size()), reply);
    if (reply.size() >= 14 && reply.compare(10, 4, std::string(4, '\0')) == 0) break;
    if (i == 1) std::abort();
    w.create();
  }
  return h.take_db();
}

}  // namespace

// Each input runs in a new session on the kept database state: its opens
// but SHOP closed, its scans dropped, SHOP's positions fresh, and what the
// last input wrote rolled back; its locks went with its session.
// When an input has closed SHOP and opened it otherwise or as another
// base, the state is built again as at the first input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static World w;
  static std::unique_ptr<zdb::DbSession> kept;
  if (!kept) {
    kept = opened_session(w);
    w.shop = kept->open_of(1)->base;
  }
  w.conn->begin();
  w.nested = true;
  zdb::Handler h(*w.db, w.config, *w.users, w.coord, std::move(kept));
  std::string reply, rec = startup();
  if (h.startup(reinterpret_cast<const unsigned char *>(rec.data()), uint32_t(rec.size()), reply) !=
      zdb::Action::Reply)
    std::abort();
  size_t at = 0;
  while (at + 2 <= size) {
    size_t n = size_t(data[at]) | size_t(data[at + 1]) << 8;
    at += 2;
    if (n > size - at) n = size - at;
    if (h.request(data + at, uint32_t(n), reply) == zdb::Action::Close) break;
    at += n;
  }
  kept = h.take_db();
  // What the input wrote goes (a storage failure may have ended the
  // transaction already).
  w.nested = false;
  if (w.conn->in_transaction()) w.conn->rollback();
  const zdb::Open *o = kept->open_of(1);
  if (o && o->name == "SHOP" && o->mode == 1 && o->cls == 0 && o->base == w.shop && o->digest_ok) kept->reset(1);
  else kept.reset();
  return 0;
}
