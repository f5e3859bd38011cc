// The server's database semantics: opens and their modes, the record calls
// over masters, automatic masters and details, positions, and maintenance.
// Values arrive already decoded from the wire: records in canonical form,
// keys encoded (record.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/dbproto.h"
#include "platform/fs.h"
#include "srv/zanddbd/record.h"
#include "srv/zanddbd/schema.h"
#include "srv/zanddbd/store.h"

namespace zdb {

inline constexpr int kMaxOpens = 64;
inline constexpr uint16_t kStatusMask = 0x02DF;

// Status words of a reply and their presence mask.
struct Status {
  std::array<int32_t, 10> w{};
  uint16_t mask = kStatusMask;
  void cond(int32_t c) { w[0] = c; }
  void daemon(int32_t sub) { w[0] = -900, w[9] = sub; }
};

// Condition codes the server answers (common/dbproto.def).
enum : int32_t {
  kEndOfFile = DBC_END_OF_FILE, kEndOfChain = DBC_END_OF_CHAIN, kNotFound = DBC_NOT_FOUND,
  kNotCreated = DBC_NOT_CREATED, kDuplicate = DBC_DUPLICATE, kAlterKey = DBC_ALTER_KEY,
  kChainsLeft = DBC_CHAINS_LEFT, kNoChainHead = DBC_NO_CHAIN_HEAD, kBadParam = DBC_BAD_PARAM,
  kIllegalMode = DBC_ILLEGAL_MODE, kBadDbid = DBC_BAD_DBID, kInUse = DBC_IN_USE, kReadOnlyOpen = DBC_READ_ONLY_OPEN,
  kNoWrite = DBC_NO_WRITE, kAutoMaster = DBC_AUTO_MASTER, kNotSearchItem = DBC_NOT_SEARCH_ITEM,
  kNeedsCreation = DBC_NEEDS_CREATION, kIncompatible = DBC_INCOMPATIBLE, kLockedWrite = DBC_LOCKED_WRITE,
  kNoPermission = DBC_NO_PERMISSION, kStorage = DBC_STORAGE,
};

// Server-wide state the sessions share: the store, the data folder, the
// wire's byte order, and which modes every base is open in.
class DbServer {
 public:
  DbServer(Store &store, std::string dir, int order, int charset)
      : store_(store), dir_(std::move(dir)), order_(order), charset_(charset) {}
  Store &store() { return store_; }
  const std::string &dir() const { return dir_; }
  int order() const { return order_; }
  int charset() const { return charset_; }
  // Logs a line (schema errors and the like); the server sets the sink.
  std::function<void(const std::string &)> log = [](const std::string &) {};

  // Open-mode book-keeping: whether `mode` may join the opens of `name`.
  bool mode_fits(const std::string &name, int mode) const;
  void add_use(const std::string &name, int mode) { ++uses_[name][mode]; }
  void drop_use(const std::string &name, int mode);

  // The compiled schema of a schema file, compiled again only when the
  // file is another or has changed since (its inode, size or time of
  // change); nullptr with the errors when it does not compile.
  std::shared_ptr<const Schema> schema(const std::string &file, std::vector<std::string> &errors);

 private:
  struct CachedSchema {
    fs::Stamp stamp;
    std::shared_ptr<const Schema> schema;
  };
  Store &store_;
  std::string dir_;
  int order_;
  int charset_;
  std::map<std::string, std::map<int, int>> uses_;
  std::map<std::string, CachedSchema> schemas_;
};

// The chain a find sets up: which keys of which column, and where a walk
// through them stands.
struct Chain {
  bool set = false;
  Range range;
  Cursor cursor;
};

struct Position {
  int64_t current = 0;   // the current record, 0 none
  int64_t serial = 0;    // the serial position, 0 fresh
  Chain chain;
};

struct Open {
  int rdbid = 0;
  std::string name;                  // the base name (upper case)
  std::shared_ptr<const Schema> schema;
  int mode = 0;
  int cls = 0;                       // access class; -1 full (maintenance)
  int64_t base = 0;                  // catalog id, 0 when not created
  bool digest_ok = false;            // the catalog's layout is the schema's
  std::vector<Position> pos;         // per set
  std::vector<KeyColumns> cols;      // per set
  // Whether each set is created: -1 not known yet.  Only a maintenance open
  // changes it, and that excludes every other open, so it holds for the
  // open's life, except when the session's own transaction rolls back.
  mutable std::vector<int8_t> made;
};

// A request's outcome: its status words.  What the session does not hold
// or the schema does not have is a condition there (-11, -21), never a
// reply of status 2, which is kept for requests that do not decode.
struct Outcome {
  Status st;
};

// Checks a write against other sessions' locks: true when the values of
// the record (old and new, either may be empty) are covered by them.
using LockCheck = std::function<bool(const Open &, int set, std::string_view old_rec, std::string_view new_rec)>;

// Find arguments as they came: the item's number, and for an index item
// the packed key argument bytes (wire order) or a pattern; for a plain item
// the element's wire bytes.
struct FindArgs {
  int mode = 0;
  int item = 0;          // 1-based over items, then index items
  std::string value;     // plain item: the element; index item: the key bytes; modes 4/5: the pattern
};

// ---- scans ----

inline constexpr int kMaxScans = 64;

// One element a scan selects: where it lies in the canonical record.
struct ScanElement {
  int32_t offset = 0;
  int32_t size = 0;
  char type = 0;
};

// A scan context of a session: an open's set and the elements selected
// from its records, which make up a selected record of `size` bytes.
struct Scan {
  int rdbid = 0;
  int set = 0;  // 0-based
  int32_t size = 0;
  std::vector<ScanElement> elements;
};

// A scan request's outcome: its scan status (0, or a condition with a
// sub-code and a text; -11 and -21 for what the session does not hold).
struct ScanOutcome {
  int32_t status = 0;
  int32_t sub = 0;
  std::string text;
};

// The records of a scan reply: the next record number of a serial step,
// the count, and per record its number and its selected record, in the
// wire's byte order (a record number 0 carries no data).
struct ScanBlock {
  int32_t next = 0;
  int32_t count = 0;
  std::string bytes;
};

// One session's database state: its store connection and its opens.
class DbSession {
 public:
  // Without `conn` the session connects to the store when it first needs
  // it, so a session that has opened nothing holds no store connection.
  DbSession(DbServer &server, std::unique_ptr<StoreConn> conn = nullptr);
  ~DbSession();

  // The session's store connection, made on first use (StoreError when
  // that fails).
  StoreConn &conn() {
    if (!conn_) conn_ = server_.store().connect();
    return *conn_;
  }
  // Whether the session is inside a transaction of the store.
  bool in_store_transaction() const { return conn_ && conn_->in_transaction(); }
  Open *open_of(int rdbid);
  bool full() const;
  LockCheck lock_check;                     // set when locks are in force

  // authenticated: false gives -5 (logons required and none made).
  Outcome open(const std::string &name, const std::string &password, int mode, bool authenticated);
  Outcome close(int rdbid, int mode, int set);
  void close_all();
  // Back to the state of a session that has just opened `keep`: the other
  // opens closed, every scan dropped, the positions of `keep` fresh.  The
  // caller has ended any transaction.
  void reset(int keep);
  // Forgets what the opens know of created sets (after a rollback).
  void forget_made();
  // Info 202: the set's name, type, record length, entries.
  Outcome info202(int rdbid, int set, int32_t *reclen, int64_t *entries);
  Outcome find(int rdbid, int set, const FindArgs &a);
  // recno for mode 4; key (wire bytes of the first item) for mode 7.
  // On success rec holds the record in wire order.
  Outcome get(int rdbid, int set, int mode, int64_t recno, const std::string &key, uint32_t length,
              std::string &rec);
  // rec in wire order as it came; length the length word sent.
  Outcome put(int rdbid, int set, int mode, uint32_t length, std::string_view rec);
  Outcome update(int rdbid, int set, int mode, uint32_t length, std::string_view rec);
  Outcome remove(int rdbid, int set, int mode);
  // Maintenance: code 11 create, 12 erase, 13 purge; flags empty for all sets.
  Outcome maintain(int code, int rdbid, int mode, const std::vector<uint32_t> &flags);

  // Whether a request of this code writes (and so needs the writer).
  static bool writes(int code);

  // Scans.  `area` is the room of the caller's result area (its three
  // words included); a step returns whole records only.
  bool has_scan(uint32_t handle) const { return scans_.count(handle) != 0; }
  ScanOutcome scan_new(int rdbid, int mode, int set, int32_t size, int offs, int count, std::string_view bitmap,
                       uint32_t *handle);
  ScanOutcome scan_delete(uint32_t handle);
  // From the first record numbered max(next, 1) or above.
  ScanOutcome scan_serial(uint32_t handle, uint32_t area, int32_t next, ScanBlock *out);
  // The records named, the handles taken in turn.
  ScanOutcome scan_records(const std::vector<uint32_t> &handles, uint32_t area, const std::vector<int32_t> &recnos,
                           ScanBlock *out);

 private:
  // The open of a request on one set, or nullptr with the bad outcome.
  Open *locate(int rdbid, int set, Outcome &out);
  Outcome write_record(int code, int rdbid, int set, int mode, uint32_t length, std::string_view wire);
  int32_t do_put(Open &o, int set, const std::string &rec, int64_t *recno);
  int32_t do_update(Open &o, int set, int mode, const std::string &old_rec, const std::string &rec, int64_t recno);
  int32_t do_delete(Open &o, int set, const std::string &old_rec, int64_t recno);
  int32_t ensure_masters(Open &o, int set, const std::string &rec, const std::string *old_rec);
  void drop_empty_masters(Open &o, int set, const std::string &old_rec, const std::string *new_rec);
  bool chains_empty(Open &o, int master, const std::string &key);
  bool created(const Open &o, int set);
  Table table(const Open &o, int set) const { return {o.base, set + 1}; }
  std::string wire_to_key(const Open &o, const Item &it, const std::string &wire, int32_t length);
  bool decode_key(const Open &o, const IndexItem &x, const std::string &bytes, std::string *key);
  void release_open(int rdbid);

  void append_selected(const Scan &sc, int64_t recno, std::string_view rec, ScanBlock *out);

  DbServer &server_;
  std::unique_ptr<StoreConn> conn_;
  std::map<int, Open> opens_;
  std::map<uint32_t, Scan> scans_;
  uint32_t last_scan_ = 0;
  // Room kept from one request to the next: the record read by a get, the
  // record and the keys of a write.
  Row row_;
  std::string rec_;
  std::vector<std::string> keys_;
};

}  // namespace zdb
