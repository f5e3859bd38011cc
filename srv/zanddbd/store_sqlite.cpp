// The SQLite store.  One file, DIR/zanddbd.sqlite, in WAL mode: the tables
// meta(key, value), catalog(id, name, digest), sets(db, setno) and per
// created set s<id>_<setno>(recno, rec, k1, ...).  Table names are built
// from numbers only and every value is a bound parameter.  Each session has
// a connection of its own with a bounded cache of prepared statements; a
// statement is reset as soon as its rows are read, so none stays open
// between requests.
//
// Reads outside a transaction share one read transaction per connection,
// kept from one request to the next until a write is to commit: every kept
// read of the store ends before a write transaction begins, before a write
// outside one, and before a commit.  So a kept read sees exactly what a
// fresh one would, as every write to the file goes through this store (the
// server holds the data folder's lock), and it never holds back a
// checkpoint or the restart of the WAL.  Starting and ending a read
// transaction costs two system calls (SQLite's read lock on the WAL index).

#include <sqlite3.h>

#include <cstring>
#include <list>
#include <memory>
#include <unordered_map>

#include "base/charset.h"
#include "srv/zanddbd/record.h"
#include "srv/zanddbd/store.h"

namespace zdb {

namespace {

constexpr int kFormat = 1;
constexpr size_t kStatementCache = 96;

[[noreturn]] void fail(sqlite3 *db, int rc) {
  if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) throw StoreBusy{};
  throw StoreError{rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
}

// The name of key column k (from 1).
std::string col_name(int k) {
  std::string c = "k";
  c += std::to_string(k);
  return c;
}

std::string table_name(const Table &t) {
  return "s" + std::to_string(t.base) + "_" + std::to_string(t.setno);
}

// zmatch(pattern, key, fold): the key-pattern test of the walks.
void zmatch(sqlite3_context *ctx, int, sqlite3_value **argv) {
  int charset = int(reinterpret_cast<intptr_t>(sqlite3_user_data(ctx)));
  auto view = [](sqlite3_value *v) {
    const char *p = static_cast<const char *>(sqlite3_value_blob(v));
    return std::string_view(p ? p : "", size_t(sqlite3_value_bytes(v)));
  };
  std::string_view pat = view(argv[0]), key = view(argv[1]);
  sqlite3_result_int(ctx, pattern_match(pat, key, sqlite3_value_int(argv[2]) != 0, charset) ? 1 : 0);
}

enum Op : int {
  kFindBase, kAddBase, kSetDigest, kDelBase, kSetExists, kAddSet, kDelSet, kDelSetsOf, kSetsOf,
  kInsert, kUpdate, kRemove, kGet, kCount, kCountRange, kFindKey, kStep, kSerial,
  kBegin, kBeginRead, kCommit, kRollback, kSavepoint, kRelease, kRollbackTo, kSerialFrom,
};

struct Key {
  int op;
  int64_t base;
  int setno;
  int col;
  int flags;
  bool operator==(const Key &o) const {
    return op == o.op && base == o.base && setno == o.setno && col == o.col && flags == o.flags;
  }
};
struct KeyHash {
  size_t operator()(const Key &k) const {
    uint64_t h = uint64_t(k.op) * 0x9E3779B97F4A7C15ull;
    h ^= uint64_t(k.base) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
    h ^= uint64_t(k.setno) * 31 + uint64_t(k.col) * 1031 + uint64_t(k.flags) * 65537;
    return size_t(h);
  }
};

// Step flags.
constexpr int kForward = 1, kAtCursor = 2, kHasHi = 4, kPattern = 8;

// A statement in use: bound, stepped, and reset when it goes out of scope.
// Values are bound without a copy: the caller's bytes outlive the Use,
// whose end clears the bindings.
class Use {
 public:
  Use(sqlite3 *db, sqlite3_stmt *s) : db_(db), s_(s) {}
  ~Use() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  Use(const Use &) = delete;
  Use &operator=(const Use &) = delete;
  void bind(int i, int64_t v) { check(sqlite3_bind_int64(s_, i, v)); }
  void bind(int i, std::string_view v) {
    // A zero-length blob must not be bound from a null pointer (that is NULL).
    check(sqlite3_bind_blob(s_, i, v.empty() ? "" : v.data(), int(v.size()), SQLITE_STATIC));
  }
  void text(int i, const std::string &v) { check(sqlite3_bind_text(s_, i, v.c_str(), int(v.size()), SQLITE_STATIC)); }
  bool row() {
    int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(db_, rc);
  }
  int step_rc() { return sqlite3_step(s_); }
  int64_t i64(int c) { return sqlite3_column_int64(s_, c); }
  // Into `to`, whose room is kept.
  void blob(int c, std::string &to) { to.assign(view(c)); }
  std::string_view view(int c) {
    const char *p = static_cast<const char *>(sqlite3_column_blob(s_, c));
    return std::string_view(p ? p : "", size_t(sqlite3_column_bytes(s_, c)));
  }
  std::string str(int c) {
    const unsigned char *p = sqlite3_column_text(s_, c);
    return p ? std::string(reinterpret_cast<const char *>(p)) : std::string();
  }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) fail(db_, rc);
  }
  sqlite3 *db_;
  sqlite3_stmt *s_;
};

class SqliteConn;

// What the connections of one store share: those keeping a read
// transaction.
struct Shared {
  std::vector<SqliteConn *> kept;
  void end_kept_reads();
};

class SqliteConn final : public StoreConn {
 public:
  SqliteConn(sqlite3 *db, std::shared_ptr<Shared> shared) : db_(db), shared_(std::move(shared)) {}
  ~SqliteConn() override {
    forget_kept();
    for (auto &[k, e] : cache_) sqlite3_finalize(e.stmt);
    sqlite3_finalize(end_read_);
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
  }

  // Ends the read transaction kept from an earlier request, if any.
  void end_kept_read() {
    if (!kept_) return;
    forget_kept();
    kept_ = false;
    if (sqlite3_get_autocommit(db_)) return;
    // A kept read ends before most writes and commits, so its COMMIT is a
    // statement of its own, prepared once and kept outside the cache:
    // ending a read never drops a cached statement.
    if (!end_read_ &&
        sqlite3_prepare_v3(db_, "COMMIT", -1, SQLITE_PREPARE_PERSISTENT, &end_read_, nullptr) != SQLITE_OK) {
      sqlite3_finalize(end_read_);
      end_read_ = nullptr;
    }
    int rc = SQLITE_OK;
    if (end_read_) {
      if (sqlite3_step(end_read_) != SQLITE_DONE) rc = SQLITE_ERROR;
      sqlite3_reset(end_read_);
    } else {
      rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }

  bool find_base(const std::string &name, int64_t *id, std::string *digest) override {
    Use u = use({kFindBase, 0, 0, 0, 0}, [] { return std::string("SELECT id, digest FROM catalog WHERE name = ?1"); });
    u.text(1, name);
    if (!u.row()) return false;
    *id = u.i64(0);
    *digest = u.str(1);
    return true;
  }
  int64_t add_base(const std::string &name, const std::string &digest) override {
    Use u = use({kAddBase, 0, 0, 0, 0}, [] { return std::string("INSERT INTO catalog(name, digest) VALUES(?1, ?2)"); });
    u.text(1, name);
    u.text(2, digest);
    u.row();
    return sqlite3_last_insert_rowid(db_);
  }
  void set_digest(int64_t id, const std::string &digest) override {
    Use u = use({kSetDigest, 0, 0, 0, 0}, [] { return std::string("UPDATE catalog SET digest = ?2 WHERE id = ?1"); });
    u.bind(1, id);
    u.text(2, digest);
    u.row();
  }
  void drop_base(int64_t id) override {
    std::vector<int> sets;
    {
      Use u = use({kSetsOf, 0, 0, 0, 0}, [] { return std::string("SELECT setno FROM sets WHERE db = ?1"); });
      u.bind(1, id);
      while (u.row()) sets.push_back(int(u.i64(0)));
    }
    for (int s : sets) drop_set({id, s});
    Use u = use({kDelBase, 0, 0, 0, 0}, [] { return std::string("DELETE FROM catalog WHERE id = ?1"); });
    u.bind(1, id);
    u.row();
  }
  bool set_exists(const Table &t) override {
    Use u = use({kSetExists, 0, 0, 0, 0}, [] { return std::string("SELECT 1 FROM sets WHERE db = ?1 AND setno = ?2"); });
    u.bind(1, t.base);
    u.bind(2, int64_t(t.setno));
    return u.row();
  }
  void create_set(const Table &t, int keys, bool unique_first) override {
    // Built piece by piece (gcc 12 sees a false overlap in chained '+').
    std::string name = table_name(t);
    std::string sql = "CREATE TABLE ";
    sql.append(name).append("(recno INTEGER PRIMARY KEY AUTOINCREMENT, rec BLOB NOT NULL");
    for (int k = 1; k <= keys; ++k) sql.append(", ").append(col_name(k)).append(" BLOB NOT NULL");
    sql.append(");");
    for (int k = 1; k <= keys; ++k) {
      std::string col = col_name(k);
      bool unique = k == 1 && unique_first;
      sql.append(unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ").append(name).append("_").append(col);
      sql.append(" ON ").append(name).append("(").append(col).append(unique ? ");" : ", recno);");
    }
    exec(sql);
    Use u = use({kAddSet, 0, 0, 0, 0}, [] { return std::string("INSERT INTO sets(db, setno) VALUES(?1, ?2)"); });
    u.bind(1, t.base);
    u.bind(2, int64_t(t.setno));
    u.row();
  }
  void drop_set(const Table &t) override {
    forget(t);
    exec("DROP TABLE IF EXISTS " + table_name(t));
    Use u = use({kDelSet, 0, 0, 0, 0}, [] { return std::string("DELETE FROM sets WHERE db = ?1 AND setno = ?2"); });
    u.bind(1, t.base);
    u.bind(2, int64_t(t.setno));
    u.row();
  }
  void erase_set(const Table &t) override {
    // DELETE keeps the table's counter in sqlite_sequence: numbering goes on.
    exec("DELETE FROM " + table_name(t));
  }

  int64_t insert(const Table &t, std::string_view rec, const std::vector<std::string> &keys) override {
    int n = int(keys.size());
    Use u = use({kInsert, t.base, t.setno, n, 0}, [&] {
      std::string sql = "INSERT INTO " + table_name(t) + "(rec";
      for (int k = 1; k <= n; ++k) sql += ", " + col_name(k);
      sql += ") VALUES(?1";
      for (int k = 1; k <= n; ++k) sql += ", ?" + std::to_string(k + 1);
      return sql + ")";
    });
    u.bind(1, rec);
    for (int k = 0; k < n; ++k) u.bind(k + 2, keys[size_t(k)]);
    int rc = u.step_rc();
    if (rc == SQLITE_CONSTRAINT_UNIQUE) return 0;
    if (rc != SQLITE_DONE) fail(db_, rc);
    return sqlite3_last_insert_rowid(db_);
  }
  void update(const Table &t, int64_t recno, std::string_view rec, const std::vector<std::string> &keys) override {
    int n = int(keys.size());
    Use u = use({kUpdate, t.base, t.setno, n, 0}, [&] {
      std::string sql = "UPDATE " + table_name(t) + " SET rec = ?2";
      for (int k = 1; k <= n; ++k) sql += ", " + col_name(k) + " = ?" + std::to_string(k + 2);
      return sql + " WHERE recno = ?1";
    });
    u.bind(1, recno);
    u.bind(2, rec);
    for (int k = 0; k < n; ++k) u.bind(k + 3, keys[size_t(k)]);
    u.row();
  }
  void remove(const Table &t, int64_t recno) override {
    Use u = use({kRemove, t.base, t.setno, 0, 0},
                [&] { return "DELETE FROM " + table_name(t) + " WHERE recno = ?1"; });
    u.bind(1, recno);
    u.row();
  }
  bool get(const Table &t, int64_t recno, std::string *rec) override {
    Use u = use({kGet, t.base, t.setno, 0, 0}, [&] { return "SELECT rec FROM " + table_name(t) + " WHERE recno = ?1"; });
    u.bind(1, recno);
    if (!u.row()) return false;
    u.blob(0, *rec);
    return true;
  }
  int64_t count(const Table &t) override {
    Use u = use({kCount, t.base, t.setno, 0, 0}, [&] { return "SELECT count(*) FROM " + table_name(t); });
    u.row();
    return u.i64(0);
  }
  int64_t count_range(const Table &t, const Range &r) override {
    int flags = (r.hi.empty() ? 0 : kHasHi) | (r.pattern ? kPattern : 0);
    Use u = use({kCountRange, t.base, t.setno, r.col, flags}, [&] {
      std::string c = col_name(r.col + 1);
      return "SELECT count(*) FROM " + table_name(t) + " WHERE " + where(c, flags);
    });
    bind_range(u, r, flags);
    u.row();
    return u.i64(0);
  }
  bool find_key(const Table &t, int col, std::string_view key, Row *row) override {
    Use u = use({kFindKey, t.base, t.setno, col, 0}, [&] {
      std::string c = col_name(col + 1);
      return "SELECT recno, rec FROM " + table_name(t) + " WHERE " + c + " = ?1 ORDER BY recno LIMIT 1";
    });
    u.bind(1, key);
    if (!u.row()) return false;
    row->recno = u.i64(0);
    u.blob(1, row->rec);
    row->key.assign(key);
    return true;
  }
  bool step(const Table &t, const Range &r, const Cursor &c, bool forward, Row *row) override {
    if (c.kind == Cursor::End && forward) return false;
    bool at = c.kind == Cursor::At;
    int flags = (forward ? kForward : 0) | (at ? kAtCursor : 0) | (r.hi.empty() ? 0 : kHasHi) |
                (r.pattern ? kPattern : 0);
    Use u = use({kStep, t.base, t.setno, r.col, flags}, [&] {
      std::string col = col_name(r.col + 1);
      std::string sql = "SELECT recno, rec, " + col + " FROM " + table_name(t) + " WHERE " + where(col, flags);
      if (flags & kAtCursor) sql += std::string(" AND (") + col + ", recno) " + (forward ? ">" : "<") + " (?5, ?6)";
      return sql + " ORDER BY " + col + (forward ? ", recno" : " DESC, recno DESC") + " LIMIT 1";
    });
    bind_range(u, r, flags);
    if (at) {
      u.bind(5, c.key);
      u.bind(6, c.recno);
    }
    if (!u.row()) return false;
    row->recno = u.i64(0);
    u.blob(1, row->rec);
    u.blob(2, row->key);
    return true;
  }
  bool serial(const Table &t, int64_t from, bool forward, Row *row) override {
    Use u = use({kSerial, t.base, t.setno, 0, forward}, [&] {
      return "SELECT recno, rec FROM " + table_name(t) +
             (forward ? " WHERE recno > ?1 ORDER BY recno LIMIT 1" : " WHERE recno < ?1 ORDER BY recno DESC LIMIT 1");
    });
    u.bind(1, !forward && from == 0 ? INT64_MAX : from);
    if (!u.row()) return false;
    row->recno = u.i64(0);
    u.blob(1, row->rec);
    row->key.clear();
    return true;
  }
  void serial_from(const Table &t, int64_t from, const Taker &take) override {
    Use u = use({kSerialFrom, t.base, t.setno, 0, 0},
                [&] { return "SELECT recno, rec FROM " + table_name(t) + " WHERE recno >= ?1 ORDER BY recno"; });
    u.bind(1, from);
    while (u.row())
      if (!take(u.i64(0), u.view(1))) break;
  }

  void begin() override {
    end_kept_read();
    shared_->end_kept_reads();
    simple(kBegin, 0, "BEGIN IMMEDIATE");
  }
  // The lookups that follow share a current read transaction, which may be
  // kept after the commit that ends the request.
  void begin_read() override { read_current(); }
  void commit() override {
    if (kept_) return;  // a read transaction: kept for the next request
    // Every read kept elsewhere is about to be stale; ended first, it does
    // not hold back the checkpoint that may follow the commit.
    shared_->end_kept_reads();
    simple(kCommit, 0, "COMMIT");
  }
  void rollback() override {
    if (kept_) end_kept_read();
    else if (!sqlite3_get_autocommit(db_)) simple(kRollback, 0, "ROLLBACK");
  }
  void savepoint(int n) override { simple(kSavepoint, n, "SAVEPOINT s" + std::to_string(n)); }
  void release(int n) override { simple(kRelease, n, "RELEASE s" + std::to_string(n)); }
  void rollback_to(int n) override { simple(kRollbackTo, n, "ROLLBACK TO s" + std::to_string(n)); }
  bool in_transaction() override { return !kept_ && !sqlite3_get_autocommit(db_); }

 private:
  struct Entry {
    sqlite3_stmt *stmt;
    std::list<Key>::iterator lru;
  };

  static std::string where(const std::string &col, int flags) {
    std::string w = col + " >= ?1";
    if (flags & kHasHi) w += " AND " + col + " < ?2";
    if (flags & kPattern) w += " AND zmatch(?3, " + col + ", ?4)";
    return w;
  }
  static void bind_range(Use &u, const Range &r, int flags) {
    u.bind(1, r.lo);
    if (flags & kHasHi) u.bind(2, r.hi);
    if (flags & kPattern) {
      u.bind(3, r.pattern_text);
      u.bind(4, int64_t(r.fold));
    }
  }

  // Before a statement: a read outside a transaction runs in a current
  // read transaction (the kept one, or a new one); a write never inside a
  // kept read.
  void before(int op) {
    switch (op) {
      case kBegin: case kBeginRead: case kCommit: case kRollback: case kSavepoint: case kRelease:
      case kRollbackTo:
        return;
      case kAddBase: case kSetDigest: case kDelBase: case kAddSet: case kDelSet: case kDelSetsOf:
      case kInsert: case kUpdate: case kRemove:
        write_ahead();
        return;
      default:
        read_current();
    }
  }

  void read_current() {
    if (kept_ || !sqlite3_get_autocommit(db_)) return;  // kept, or the session's own transaction
    // BEGIN takes no lock: the read transaction starts with the statement.
    Use u = use_statement({kBeginRead, 0, 0, 0, 0}, [] { return std::string("BEGIN"); });
    u.row();
    kept_ = true;
    shared_->kept.push_back(this);
  }

  // Drops this connection from the list of kept reads.
  void forget_kept() {
    if (kept_) std::erase(shared_->kept, this);
  }

  // Before a write: not inside a kept read; one outside a transaction
  // commits on its own, so no read may be kept past it.
  void write_ahead() {
    end_kept_read();
    if (sqlite3_get_autocommit(db_)) shared_->end_kept_reads();
  }

  template <class Sql>
  Use use(const Key &k, Sql sql) {
    before(k.op);
    return use_statement(k, sql);
  }

  template <class Sql>
  Use use_statement(const Key &k, Sql sql) {
    auto it = cache_.find(k);
    if (it != cache_.end()) {
      lru_.splice(lru_.begin(), lru_, it->second.lru);
      return Use(db_, it->second.stmt);
    }
    if (cache_.size() >= kStatementCache) {
      auto old = cache_.find(lru_.back());
      sqlite3_finalize(old->second.stmt);
      cache_.erase(old);
      lru_.pop_back();
    }
    std::string text = sql();
    sqlite3_stmt *s = nullptr;
    int rc = sqlite3_prepare_v3(db_, text.c_str(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &s, nullptr);
    if (rc != SQLITE_OK) fail(db_, rc);
    lru_.push_front(k);
    cache_[k] = {s, lru_.begin()};
    return Use(db_, s);
  }

  void simple(int op, int n, const std::string &sql) {
    Use u = use({op, 0, 0, n, 0}, [&] { return sql; });
    u.row();
  }

  // Drops the cached statements of a table about to go.
  void forget(const Table &t) {
    for (auto it = cache_.begin(); it != cache_.end();) {
      if (it->first.base == t.base && it->first.setno == t.setno) {
        sqlite3_finalize(it->second.stmt);
        lru_.erase(it->second.lru);
        it = cache_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void exec(const std::string &sql) {
    write_ahead();
    char *msg = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg);
    sqlite3_free(msg);
    if (rc != SQLITE_OK) fail(db_, rc);
  }

  sqlite3 *db_;
  std::shared_ptr<Shared> shared_;
  bool kept_ = false;  // a read transaction begun here is kept open
  sqlite3_stmt *end_read_ = nullptr;  // the COMMIT that ends a kept read
  std::unordered_map<Key, Entry, KeyHash> cache_;
  std::list<Key> lru_;
};

void Shared::end_kept_reads() {
  while (!kept.empty()) kept.back()->end_kept_read();
}

class SqliteStore final : public Store {
 public:
  SqliteStore(std::string path, bool sync_full, int charset)
      : path_(std::move(path)), sync_full_(sync_full), charset_(charset) {}

  std::unique_ptr<StoreConn> connect() override {
    std::string error;
    sqlite3 *db = open_connection(error);
    if (!db) throw StoreError{SQLITE_CANTOPEN, error};
    return std::make_unique<SqliteConn>(db, shared_);
  }

  sqlite3 *open_connection(std::string &error) {
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
      error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
      sqlite3_close_v2(db);
      return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    std::string pragmas = std::string("PRAGMA synchronous = ") + (sync_full_ ? "FULL" : "NORMAL") +
                          "; PRAGMA cache_size = -2048; PRAGMA temp_store = MEMORY;";
    rc = sqlite3_exec(db, pragmas.c_str(), nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
      rc = sqlite3_create_function(db, "zmatch", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                   reinterpret_cast<void *>(intptr_t(charset_)), zmatch, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      error = sqlite3_errmsg(db);
      sqlite3_close_v2(db);
      return nullptr;
    }
    return db;
  }

 private:
  std::string path_;
  bool sync_full_;
  int charset_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace

std::unique_ptr<Store> open_sqlite_store(const std::string &dir, bool sync_full, const std::string &charset,
                                         std::string &error) {
  // Each connection's page cache grows as pages are read, instead of
  // setting aside room for 20 pages (about 90 kB) when it connects: a
  // session holds what it reads, not a fixed block.  Only possible before
  // SQLite's first use in the process; later calls change nothing.
  static const int page_cache = sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
  (void)page_cache;
  int cs = zd__charset_id(charset.c_str());
  auto store = std::make_unique<SqliteStore>(dir + "/zanddbd.sqlite", sync_full, cs);
  sqlite3 *db = store->open_connection(error);
  if (!db) return nullptr;
  auto run = [&](const char *sql) {
    char *msg = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) error = msg ? msg : sqlite3_errstr(rc);
    sqlite3_free(msg);
    return rc == SQLITE_OK;
  };
  bool ok = run("PRAGMA journal_mode = WAL") &&
            run("BEGIN IMMEDIATE;"
                "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                "CREATE TABLE IF NOT EXISTS catalog(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE,"
                " digest TEXT NOT NULL);"
                "CREATE TABLE IF NOT EXISTS sets(db INTEGER NOT NULL, setno INTEGER NOT NULL, PRIMARY KEY(db, setno));");
  if (ok) {
    // The format and the character set are written once; a folder made for
    // another character set is refused, as its text would be read wrongly.
    sqlite3_stmt *s = nullptr;
    std::string format, stored;
    if (sqlite3_prepare_v2(db, "SELECT key, value FROM meta", -1, &s, nullptr) == SQLITE_OK) {
      while (sqlite3_step(s) == SQLITE_ROW) {
        std::string k = reinterpret_cast<const char *>(sqlite3_column_text(s, 0));
        std::string v = reinterpret_cast<const char *>(sqlite3_column_text(s, 1));
        (k == "format" ? format : k == "charset" ? stored : k) = v;
      }
    }
    sqlite3_finalize(s);
    if (format.empty()) {
      std::string sql = "INSERT INTO meta VALUES('format', '" + std::to_string(kFormat) +
                        "'); INSERT INTO meta VALUES('charset', '" + std::string(cs == 0 ? "TAVEK8" : "ISO8859/1") +
                        "');";
      ok = run(sql.c_str());
    } else if (format != std::to_string(kFormat)) {
      error = "the data folder holds a store of format " + format;
      ok = false;
    } else if (zd__charset_id(stored.c_str()) != cs) {
      error = "the data folder's character set is " + stored;
      ok = false;
    }
  }
  if (ok)
    ok = run("COMMIT");
  else
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close_v2(db);
  if (!ok) return nullptr;
  return store;
}

}  // namespace zdb
