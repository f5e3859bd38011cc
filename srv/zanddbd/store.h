// The storage behind the server: a catalog of databases, their created
// sets, records with keyed and ranged reads, transactions and savepoints.
// One StoreConn per session; every method throws StoreError on a failure
// of the storage and StoreBusy when it must be retried later.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zdb {

struct StoreError {
  int code;             // the storage's own error number
  std::string text;
};
struct StoreBusy {};

// A created set's table.
struct Table {
  int64_t base = 0;
  int setno = 0;        // 1-based
};

// A record read back, with the key of the column it was found through.
struct Row {
  int64_t recno = 0;
  std::string rec;
  std::string key;
};

// Which keys of a column a walk covers: lo <= key < hi (hi empty: no upper
// bound), and when `pattern` is set only keys it matches.
struct Range {
  int col = 0;                 // 0-based key column
  std::string lo, hi;
  bool pattern = false;
  std::string pattern_text;
  bool fold = false;           // the pattern ignores case
};

// A place in a walk of (key, recno) order.
struct Cursor {
  enum Kind { Fresh, At, End } kind = Fresh;  // Fresh: forward from the start, backward from the end
  std::string key;
  int64_t recno = 0;           // At: between (key, recno) and the next pair
};

class StoreConn {
 public:
  virtual ~StoreConn() = default;

  // Catalog.
  virtual bool find_base(const std::string &name, int64_t *id, std::string *digest) = 0;
  virtual int64_t add_base(const std::string &name, const std::string &digest) = 0;
  virtual void set_digest(int64_t id, const std::string &digest) = 0;
  virtual void drop_base(int64_t id) = 0;  // its sets too
  virtual bool set_exists(const Table &t) = 0;
  virtual void create_set(const Table &t, int keys, bool unique_first) = 0;
  virtual void drop_set(const Table &t) = 0;
  virtual void erase_set(const Table &t) = 0;

  // Records.  insert returns the new record number, 0 when the first key
  // must be unique and is taken.
  virtual int64_t insert(const Table &t, std::string_view rec, const std::vector<std::string> &keys) = 0;
  virtual void update(const Table &t, int64_t recno, std::string_view rec,
                      const std::vector<std::string> &keys) = 0;
  virtual void remove(const Table &t, int64_t recno) = 0;
  virtual bool get(const Table &t, int64_t recno, std::string *rec) = 0;
  virtual int64_t count(const Table &t) = 0;
  virtual int64_t count_range(const Table &t, const Range &r) = 0;
  // The record with the lowest number whose key in `col` equals `key`.
  virtual bool find_key(const Table &t, int col, std::string_view key, Row *row) = 0;
  // The next (or previous) record of the range after (or before) the cursor.
  virtual bool step(const Table &t, const Range &r, const Cursor &c, bool forward, Row *row) = 0;
  // The first record numbered above `after` (forward) or the last below
  // `before` (backward); 0 means from the start or the end.
  virtual bool serial(const Table &t, int64_t from, bool forward, Row *row) = 0;
  // The records numbered `from` and above in order, each handed to `take`
  // (its bytes valid during the call only) until it returns false.
  using Taker = std::function<bool(int64_t recno, std::string_view rec)>;
  virtual void serial_from(const Table &t, int64_t from, const Taker &take) = 0;

  // Transactions: begin takes the write lock at once; begin_read starts one
  // that only reads (many lookups then share one snapshot and one lock), and
  // its commit may keep it for later reads while it is current.
  virtual void begin() = 0;
  virtual void begin_read() = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;
  virtual void savepoint(int n) = 0;
  virtual void release(int n) = 0;
  virtual void rollback_to(int n) = 0;  // undoes the changes since savepoint n, which stays
  virtual bool in_transaction() = 0;
};

// The connections of one store are used from one thread.
class Store {
 public:
  virtual ~Store() = default;
  virtual std::unique_ptr<StoreConn> connect() = 0;
};

// The SQLite store in DIR/zanddbd.sqlite (WAL).  `charset` is fixed when
// the file is made and must match afterwards.  Returns nullptr with a
// message on failure.
std::unique_ptr<Store> open_sqlite_store(const std::string &dir, bool sync_full,
                                         const std::string &charset, std::string &error);

}  // namespace zdb
