// Internals of the database client library: the client root, server
// connections, open-database contexts and their schemas, the last-error
// record, and the request/reply machinery every call uses.
//
// All state is process-wide and unguarded: one thread at a time calls the
// library.  Nothing here throws: allocations that can fail are caught where
// they happen and become the library's conditions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "client/api/zanddb32.h"
#include "common/buffer.h"
#include "common/dbproto.h"
#include "util/tcputil.h"

// ---- last error ----

// The process-wide last-error record: status class, sub-code, where.
struct TdbLastError {
  int32_t cls = 0;
  int32_t sub = 0;
  const char *file = "";
  int line = 0;
};
extern TdbLastError tdb__last_error;

// Records a failure of the library (traced "S_REMOTE (%d,%d), file %s,
// line %d", letter I level 2).
void tdb__record(int32_t cls, int32_t sub, const char *file, int line);
// The cipher's failures: class -806, sub-code 12, traced "S_SYSTEM ...".
void tdb__record_system(const char *file, int line);
#define TDB_RECORD(cls, sub) tdb__record((cls), (sub), TDB_FILE, __LINE__)
#define TDB_RECORD_SYSTEM() tdb__record_system(TDB_FILE, __LINE__)

// A condition that completed a call becomes the last status class, with
// sub-code 0 (so that a later -1 report carries no stale sub-code).
void tdb__set_class(int32_t cond);

// Fills a status array for a condition the library found (-1: the last
// error's class and sub-code); returns -1.
int32_t tdb__status(int32_t code, int32_t *status);

// Presets the words every call presets: word 5 the intrinsic, word 8 the mode.
void tdb__preset(int32_t *status, int32_t intrinsic, int32_t mode);

// ---- client root and connections ----

enum : int { TDB_MAX_LEVELS = 20, TDB_AREA_SIZE = 32768, TDB_HOST_MAX = 80 };

struct ClientRoot {
  Buffer *buffer = nullptr;
  unsigned char *area = nullptr;  // TDB_AREA_SIZE bytes: send and receive area
  std::string user, password;
  bool logon_pending = true;  // set by tdb_logon, cleared by the next connection set up
  // Raised by every tdb_logon: a connection whose logon_serial differs has
  // not yet logged on with the stored user and password.
  uint32_t logon_serial = 1;
  int32_t client_charset = -1;
  int32_t last_tid = 9;
  int32_t tstack[TDB_MAX_LEVELS] = {};
  int32_t tlevel = 0;
  int connect_timeout = -1;  // milliseconds, -1 none ([Database] settings)
  int receive_timeout = -1;
};

struct ServerConn {
  ServerConn *prev = nullptr, *next = nullptr;
  ClientRoot *root = nullptr;
  int use = 0;
  char host[TDB_HOST_MAX] = "";
  char service[TDB_HOST_MAX] = "";
  int32_t server_id = 0;
  uint32_t logon_serial = 0;  // the root's logon_serial of its last good logon; 0 none
  bool handshake = false;
  int sock = -1;
  uint16_t request_id = 0;
  uint16_t code = 0;  // of the request being built (keeps secrets out of dumps)
  uint16_t revision = 0;
  int32_t byte_order = 0;
  uint32_t caps = 0;
  int32_t suggested = 0;
  uint32_t max_size = 0;
  char platform[256] = "";
  char charset_name[256] = "";
  char challenge[65] = "";
  int32_t charset_id = -1;
  TcpReadAhead ahead;  // bytes received past the last message taken
};

// Capability bits of the start-up answer.
enum : uint32_t { TDB_CAP_TRANSACTIONS = 0x02, TDB_CAP_LOGON = 0x08, TDB_CAP_SCANS = 0x10 };

ClientRoot *tdb__client(bool create);
void tdb__client_exit();
ServerConn *tdb__server_connect(const char *host, const char *service, int32_t *status);
void tdb__server_release(ServerConn *conn);
void tdb__server_free(ServerConn *conn);
void tdb__server_cleanup(ClientRoot *root);
void tdb__server_free_all();
ServerConn *tdb__first_server(ClientRoot *root);
ServerConn *tdb__next_server(ServerConn *conn, ClientRoot *root);
ServerConn *tdb__prev_server(ServerConn *conn, ClientRoot *root);  // none before the first
int tdb__connect(ServerConn *conn);
void tdb__disconnect(ServerConn *conn);

// Starts a request: buffer sides set for the connection, the header
// appended, `name` the call shown in failure reports.
void tdb__request(ServerConn *conn, uint16_t cls, uint16_t code, const char *name);
// Sends it and receives the reply: 0, or -1 recorded.  A send or receive
// that fails part way closes the connection (see tdb__lost).
int tdb__call(ServerConn *conn);
// Whether the connection was closed after a failed exchange: its server has
// ended the session, and calls on its bases fail with -700/-5.
bool tdb__lost(const ServerConn *conn);
// The status words of the reply into `status` (by the presence mask).
int tdb__get_status(Buffer *buf, int32_t *status);
// When trace letter P is on at level 2: "\n-----" and the call's name;
// returns whether the call's detail lines are traced.
bool tdb__trace_call(const char *name);

// The logon on one connection (its status array is the caller's).
int32_t tdb__logon(ServerConn *conn, int32_t *status);
// Hex text of the password under the connection's challenge, or -1.
int tdb__encrypt_password(ServerConn *conn, const std::string &password, std::string *hex);

// The login name sent in the start-up record (the user's, read into 80
// bytes).  Tests replace the source.
using TdbNameSource = std::string (*)();
void tdb__set_login_name_source(TdbNameSource source);

// Closes every socket without a request (library unload).
void tdb__unload();

// ---- schemas and contexts ----

enum : int { TDB_NAME_LEN = 16, TDB_MAX_COMPONENTS = 8 };

struct ItemEntry {
  char name[TDB_NAME_LEN];  // blank-padded, upper case
  int32_t type = 0;         // 'B', 'D', 'I', 'L', 'S', 'X'
  int32_t count = 0;        // elements
  int32_t size = 0;         // bytes per element
  int32_t fourth = 0;       // reported by DBINFO 102
};

struct IndexItemEntry {
  char name[TDB_NAME_LEN];
  int32_t kept = 0;
  int32_t ncomp = 0;
  struct {
    int32_t item;    // 0-based
    int32_t length;  // bytes
  } comp[TDB_MAX_COMPONENTS] = {};
};

struct SetPath {
  int32_t set;   // related set, 0-based
  int32_t kept;
  int32_t pos;   // position of the search item in the detail set's items
};

struct SetEntry {
  char name[TDB_NAME_LEN];
  int32_t type = 0;  // 'A' automatic and 'D' detail; others are masters
  int32_t access = 0;  // bit 0 read, bit 1 write
  std::vector<int32_t> items;    // 0-based item indexes in record order
  std::vector<SetPath> paths;
  std::vector<int32_t> links;    // first word of each index link
  std::vector<int32_t> offsets;  // byte offset of each item in the record
  int32_t reclen = 0;
};

// Hash slots: one per entry, {entry, next slot}, -1 for none.
struct HashSlot {
  int32_t entry = -1;
  int32_t next = -1;
};

struct DbRoot {
  int32_t version = 0;
  std::vector<ItemEntry> items;
  std::vector<HashSlot> item_slots;
  std::vector<IndexItemEntry> iitems;
  std::vector<HashSlot> iitem_slots;
  std::vector<SetEntry> sets;
  std::vector<HashSlot> set_slots;
  int32_t item_cnt() const { return int32_t(items.size()); }
  int32_t iitem_cnt() const { return int32_t(iitems.size()); }
  int32_t set_cnt() const { return int32_t(sets.size()); }
};

struct DbContext {
  DbContext *prev = nullptr, *next = nullptr;
  ClientRoot *root = nullptr;
  DbRoot schema;
  ServerConn *conn = nullptr;
  int32_t local_dbid = 0;
  int32_t remote_dbid = -1;
  int32_t mode = 0;
};

// The schema object of an open reply: 0, 22 when malformed, ENOMEM when
// memory runs out (sub-code -7 recorded either way).
int tdb__get_root(Buffer *buf, DbRoot *schema);
void tdb__free_root(DbRoot *schema);
uint32_t tdb__hash(const char name[TDB_NAME_LEN]);

DbContext *tdb__new_context(const char *host, const char *service, int32_t *status);
DbContext *tdb__get_context(int32_t dbid);
void tdb__free_context(DbContext *ctx);
void tdb__cleanup_context();
DbRoot *tdb__context_root(int32_t dbid);
int32_t tdb__close_context(int32_t dbid);

// 0-based index, or -1: a 32-bit number first, else a name.
int32_t tdb__setno(const DbRoot *schema, const void *arg);
int32_t tdb__itemno(const DbRoot *schema, const void *arg);
int32_t tdb__iitemno(const DbRoot *schema, const void *arg);  // item count + position
// -1 read and write, 1 read only, 0 no access.
int32_t tdb__set_access(const DbRoot *schema, int32_t set);
int32_t tdb__info202(int32_t dbid, int32_t set, int32_t *status, void *buffer, int32_t size);

// Maintenance calls of the interpreter (not exported from the library).
int32_t tdb_create(int32_t dbid, int32_t mode, int32_t *status, int32_t count, const int32_t *list);
int32_t tdb_erase(int32_t dbid, int32_t mode, int32_t *status, int32_t count, const int32_t *list);
int32_t tdb_purge(int32_t dbid, int32_t mode, int32_t *status, int32_t count, const int32_t *list);

// ---- argument checks ----

// The rules of the calls' arguments that the interpreter's statements apply
// too, before they call: each caller reports the result in its own status
// words.

// The length a record of the set needs when `room` bytes are fewer, else 0
// (condition 50).
int32_t tdb__record_short(const DbRoot *schema, int32_t set, int32_t room);
// Whether a get in `mode` may read the set: a read by key (mode 7) needs a
// master (else condition -31).
bool tdb__get_mode_fits(const DbRoot *schema, int32_t set, int32_t mode);
// Whether begin, commit or rollback (DBI_BEGIN, DBI_COMMIT, DBI_ROLLBACK)
// takes `mode`.
bool tdb__txn_mode_ok(int32_t intrinsic, int32_t mode);
// Whether the information call answers `mode`.
bool tdb__info_mode_known(int32_t mode);
// Whether the lock calls take `mode`, and whether its qualifier is then a
// descriptor list.
bool tdb__lock_mode_known(int32_t mode);
bool tdb__lock_takes_list(int32_t mode);

// ---- locks and transactions ----

// Replays the open transaction levels on a new connection: 0, or -1 with
// the status filled (a refusal carries the server's condition, sub-code 0).
int32_t tdb__sync_transactions(ServerConn *conn, int32_t *status);
// A lock qualifier's descriptor list appended as an object and checked and
// converted there (the caller's bytes stay as they were): 0 or the
// condition (-122 to -128).  A list longer than `limit` is refused.
int32_t tdb__pack_lock_list(Buffer *buf, const DbRoot *schema, const void *list, uint32_t limit);
int32_t tdb__pack_lock_desc(Buffer *buf, const DbRoot *schema, int32_t n, unsigned char *descriptor);

// ---- items ----

// One element of an item's type between the caller's bytes and the wire
// (record.cpp).  A failed read leaves text and bytes unchanged and stores
// 0 into numbers.
void tdb__pack_item(Buffer *buf, const void *value, int32_t size, int32_t type, int flags);
void tdb__unpack_item(Buffer *buf, void *target, int32_t size, int32_t type);

// ---- scan contexts (the interpreter's; not exported from the library) ----

enum : int32_t { TDB_SCAN_MAX_CONTEXTS = 16, TDB_SCAN_AREA_MIN = 16 };

// One open scan: the server's handle, the database and set it reads, and
// the elements it selects, which make up a selected record of `size` bytes.
struct ScanContext {
  int32_t handle = 0;
  int32_t dbid = 0;
  int32_t mode = 0;
  int32_t setno = 0;  // from 1
  int32_t size = 0;
  int32_t fld_offs = 0;
  int32_t fld_cnt = 0;
  std::vector<unsigned char> bitmap;  // (fld_cnt + 7) / 8 bytes
  struct Element {
    int32_t type;
    int32_t size;
  };
  std::vector<Element> elements;  // the selected ones, in record order
};

// Result areas: word 0 the next record number (the start of the next
// serial step), word 1 the records returned, word 2 the bytes that follow;
// then per record its number and, unless 0, its selected record.
// Each call returns 0, or -1 with the last error recorded.
ScanContext *tdb_scan_new_context(int32_t dbid, int32_t mode, int32_t set, int32_t fld_offs, int32_t fld_cnt,
                                  const unsigned char *bitmap);
int32_t tdb_scan_del_context(ScanContext *ctx);
int32_t tdb_scan_seq(ScanContext *ctx, uint32_t size, void *area);
// The recno_cnt record numbers at the start of the area name records of the
// contexts in turn.
int32_t tdb_scan_rec(int32_t count, ScanContext *const *contexts, int32_t recno_cnt, uint32_t size, void *area);
// Sends the scan request built and reads the scan status of its reply.
int32_t tdb__scan_failure(ServerConn *conn);
// Distributes a reply's records into an area of `size` bytes, the contexts
// taken in turn.  The reply's byte count is trusted only as far as the
// area reaches, and a reply with bytes missing or left over fails.
int32_t tdb__scan_unpack(Buffer *buf, void *area, uint32_t size, int32_t count, ScanContext *const *contexts);

// ---- status texts ----

const char *tdb__intrinsic_name(int32_t n);
void tdb__error_text(const int32_t *status, char *text, size_t size, int32_t *length);
