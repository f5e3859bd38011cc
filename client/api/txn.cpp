// Locks and transactions across servers: lock and unlock requests with
// their descriptor lists checked against the local schema and converted for
// the server, and the process-wide stack of transaction levels sent to
// every server that takes part in transactions (capability 0x02), with the
// replay of open levels on a new connection and the emergency rollback of
// the servers already reached when one refuses.
#include <cstring>

#include "client/api/tdbint.h"
#include "base/trace.h"

#define TDB_FILE "client/api/txn"

namespace {

constexpr int kProto = 'P';

bool takes_part(const ServerConn *c) { return (c->caps & TDB_CAP_TRANSACTIONS) != 0; }

// Sends the request built and decodes the status words: the condition, or
// -1 with the failure recorded (build and decode failures as -700/-8).
int32_t exchange(ServerConn *conn, int32_t *status) {
  Buffer *buf = conn->root->buffer;
  if (Buffer_SendFailed(buf)) {
    TDB_RECORD(DBC_REMOTE, DBS_BUILD);
    return -1;
  }
  if (tdb__call(conn) != 0) return -1;
  if (tdb__get_status(buf, status) != 0) {
    TDB_RECORD(DBC_REMOTE, DBS_BUILD);
    return -1;
  }
  tdb__set_class(status[0]);
  return 0;
}

int32_t read32(const unsigned char *p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// A set or item field in its converted form: the number in the server's
// order in the first 4 bytes and 12 blanks, or "@" and 15 blanks.
void write_field(Buffer *buf, unsigned char *p, int32_t number) {
  std::memset(p, ' ', 16);
  if (number == 0) {
    p[0] = '@';
    return;
  }
  int32_t v = number;
  Buffer_Swap_int32(buf, &v);
  std::memcpy(p, &v, 4);
}

// A set or item field: a 32-bit number from 1 to `limit`, which must not
// exceed `count`; "@" (0); or a name that `lookup` finds.  -1 otherwise.
int32_t field_number(const DbRoot *schema, const unsigned char *p, int32_t limit, int32_t count,
                     int32_t (*lookup)(const DbRoot *, const void *)) {
  int32_t v = read32(p);
  if (v >= 1 && v <= limit) return v <= count ? v : -1;
  if (p[0] == '@') return 0;
  int32_t i = lookup(schema, p);
  return i < 0 ? -1 : i + 1;
}

bool is_operator(const unsigned char *p) {
  static const char *const ops[] = {"= ", " =", "<=", ">=", "EQ", "eq", "LE", "le", "GE", "ge"};
  for (const char *op : ops)
    if (p[0] == uint8_t(op[0]) && p[1] == uint8_t(op[1])) return true;
  return false;
}

}  // namespace

// One descriptor after its length word (n bytes), checked and converted in
// place: 0 or the condition.
int32_t tdb__pack_lock_desc(Buffer *buf, const DbRoot *schema, int32_t n, unsigned char *d) {
  if (n < 16) return DBC_DESC_TOO_SHORT;
  int32_t set = field_number(schema, d, 199, schema->set_cnt(), tdb__setno);  // 1-based, 0 for "@"
  if (set < 0) return DBC_BAD_DESC_SET;
  write_field(buf, d, set);
  if (n == 16) return 0;
  if (n < 32) return DBC_BAD_DESC_LIST;
  unsigned char *f = d + 16;
  int32_t item = field_number(schema, f, 1024, schema->item_cnt(), tdb__itemno);  // 1-based, 0 for "@"
  if (item < 0) return DBC_BAD_DESC_ITEM;
  if (item == 0) {
    if (n > 32) return DBC_BAD_DESC_LIST;
    write_field(buf, f, 0);
    return 0;
  }
  const ItemEntry &it = schema->items[size_t(item - 1)];
  if (it.count != 1) return DBC_COMPOUND_ITEM;
  if (set > 0) {
    bool member = false;
    for (int32_t i : schema->sets[size_t(set - 1)].items) member |= i == item - 1;
    if (!member) return DBC_BAD_DESC_ITEM;
  }
  write_field(buf, f, item);
  if (n - 32 < 2 || !is_operator(d + 32)) return DBC_BAD_OPERATOR;
  unsigned char *value = d + 34;
  int32_t k = n - 34;
  switch (it.type) {
    case 'D':
    case 'I':
      if (k == 2) {
        int16_t x;
        std::memcpy(&x, value, 2);
        Buffer_Swap_int16(buf, &x);
        std::memcpy(value, &x, 2);
      } else if (k == 4) {
        int32_t x = read32(value);
        Buffer_Swap_int32(buf, &x);
        std::memcpy(value, &x, 4);
      } else {
        return DBC_BAD_VALUE_LENGTH;
      }
      return 0;
    case 'L':
    case 'S':
      if (k == 4) {
        int32_t x = read32(value);
        Buffer_Swap_int32(buf, &x);
        std::memcpy(value, &x, 4);
      } else if (k == 8) {
        double x;
        std::memcpy(&x, value, 8);
        Buffer_Swap_double(buf, &x);
        std::memcpy(value, &x, 8);
      } else {
        return DBC_BAD_VALUE_LENGTH;
      }
      return 0;
    case 'X':
      if (k > 0) Buffer_MapLocalCharset(buf, reinterpret_cast<char *>(value), uint32_t(k));
      return 0;
    case 'B':
      return 0;
    default:
      return DBC_BAD_VALUE_LENGTH;
  }
}

// The descriptor list of a lock qualifier (a 32-bit byte count L, then the
// descriptors), appended as an object and converted there: the caller's
// bytes stay as they were.  0 or the condition.
int32_t tdb__pack_lock_list(Buffer *buf, const DbRoot *schema, const void *list, uint32_t limit) {
  int32_t total = read32(static_cast<const unsigned char *>(list));
  if (total < 0 || uint32_t(total) > limit) return DBC_BAD_DESC_LIST;
  Buffer_Align(buf, 4);
  unsigned char *copy = Buffer_Put_obj(buf, uint32_t(total) + 4);
  if (!copy) return 0;  // the latched failure is reported by the exchange
  std::memcpy(copy, list, size_t(total) + 4);
  int32_t word = total;
  Buffer_Swap_int32(buf, &word);
  std::memcpy(copy, &word, 4);
  int32_t at = 4, end = total + 4;
  while (at < end) {
    int32_t left = end - at;
    if (left < 4) return DBC_BAD_DESC_LIST;
    int32_t len = read32(copy + at);
    if (len < 0 || len > left) return DBC_BAD_DESC_LIST;
    if (len == 0) break;
    if (int32_t c = tdb__pack_lock_desc(buf, schema, len - 4, copy + at + 4)) return c;
    word = len;
    Buffer_Swap_int32(buf, &word);
    std::memcpy(copy + at, &word, 4);
    at += (len + 3) / 4 * 4;
  }
  return 0;
}

bool tdb__lock_mode_known(int32_t mode) { return (mode >= 1 && mode <= 6) || (mode >= 11 && mode <= 16); }

bool tdb__lock_takes_list(int32_t mode) { return tdb__lock_mode_known(mode) && (mode % 10 == 5 || mode % 10 == 6); }

bool tdb__txn_mode_ok(int32_t intrinsic, int32_t mode) {
  switch (intrinsic) {
    case DBI_BEGIN: return mode == 1;
    case DBI_COMMIT: return mode == 1 || mode == 2;
    case DBI_ROLLBACK: return mode >= 1 && mode <= 3;
    default: return false;
  }
}

namespace {

int32_t lock_call(int32_t dbid, const void *qualifier, int32_t mode, int32_t *status, bool lock) {
  const char *name = lock ? "tdb_lock()" : "tdb_unlock()";
  tdb__preset(status, lock ? DBI_LOCK : DBI_UNLOCK, mode);
  DbContext *ctx = tdb__get_context(dbid);
  if (!ctx) return tdb__status(DBC_BAD_DBID, status);
  if (ctx->mode == 13) return tdb__status(DBC_ILLEGAL_MODE, status);
  if (tdb__trace_call(name)) {
    debug_log(kProto, 2, " dbid = %d", dbid);
    debug_log(kProto, 2, " mode = %d", mode);
  }
  int kind = mode % 10;
  if (!tdb__lock_mode_known(mode)) return tdb__status(DBC_ILLEGAL_MODE, status);
  int32_t set = -1;
  if (kind == 3 || kind == 4) {
    set = tdb__setno(&ctx->schema, qualifier);
    if (set < 0) return tdb__status(DBC_BAD_PARAM, status);
  }
  ServerConn *conn = ctx->conn;
  Buffer *buf = conn->root->buffer;
  tdb__request(conn, DB_CLASS_RECORD, lock ? DBR_LOCK : DBR_UNLOCK, name);
  Buffer_Put_short(buf, int16_t(ctx->remote_dbid));
  Buffer_Put_char(buf, int8_t(mode));
  if (set >= 0) Buffer_Put_short(buf, int16_t(set + 1));
  if (tdb__lock_takes_list(mode)) {
    int32_t c = tdb__pack_lock_list(buf, &ctx->schema, qualifier, conn->max_size);
    if (c) {
      // Nothing is sent: the request's id is not used up.
      --conn->request_id;
      return tdb__status(c, status);
    }
  }
  if (exchange(conn, status) != 0) return tdb__status(-1, status);
  return status[0];
}

// Rolls back one level on every server before `conn` in the list (those a
// begin or a first phase already reached), with a status array of its own.
void emergency_rollback(ClientRoot *root, ServerConn *conn, int32_t tid, int32_t level) {
  if (tdb__trace_call("emergency_rollback()")) {
    debug_log(kProto, 2, " tx_id = %u", unsigned(tid));
    debug_log(kProto, 2, " tx_lvl = %d", level);
  }
  // The failure that called for the rollback is the one the caller reports:
  // the rollback's own exchanges leave the last error as it was.
  TdbLastError failure = tdb__last_error;
  int32_t st[TDB_STATUS_WORDS] = {};
  for (ServerConn *c = conn->prev; c; c = c->prev) {
    if (c->root != root || !takes_part(c)) continue;
    debug_log(kProto, 2, "emergency_rollback() calling server ...");
    debug_log(kProto, 2, " server_id = %d", c->server_id);
    tdb__request(c, DB_CLASS_RECORD, DBR_ROLLBACK, "emergency_rollback()");
    Buffer_Put_char(root->buffer, 1);
    Buffer_Put_char(root->buffer, int8_t(level));
    Buffer_Put_long(root->buffer, tid);
    if (exchange(c, st) != 0 || st[0] != 0) break;
  }
  tdb__last_error = failure;
}

// The status words when no server took part: all 0 but these.
void no_server_status(int32_t *status, int32_t w1, int32_t w2, int32_t mode) {
  for (int i = 0; i < TDB_STATUS_WORDS; ++i) status[i] = 0;
  status[1] = w1;
  status[2] = w2;
  status[8] = mode;
}

}  // namespace

extern "C" int32_t tdb_lock(int32_t dbid, const void *qualifier, int32_t mode, int32_t *status) {
  return lock_call(dbid, qualifier, mode, status, true);
}

extern "C" int32_t tdb_unlock(int32_t dbid, const void *qualifier, int32_t mode, int32_t *status) {
  return lock_call(dbid, qualifier, mode, status, false);
}

extern "C" int32_t tdb_begin(const char *comment, int32_t mode, int32_t *status) {
  tdb__preset(status, DBI_BEGIN, mode);
  ClientRoot *root = tdb__client(false);
  if (!root) {
    TDB_RECORD(DBC_REMOTE, DBS_INIT);
    return tdb__status(-1, status);
  }
  if (!tdb__txn_mode_ok(DBI_BEGIN, mode)) return tdb__status(DBC_ILLEGAL_MODE, status);
  if (root->tlevel >= TDB_MAX_LEVELS) return tdb__status(DBC_TOO_DEEP, status);
  int32_t level = root->tlevel;
  int32_t tid = ++root->last_tid;
  root->tstack[level] = tid;
  if (tdb__trace_call("tdb_begin()")) {
    debug_log(kProto, 2, " mode = %d", mode);
    debug_log(kProto, 2, " tx_id = %u", unsigned(tid));
    if (comment) debug_log(kProto, 2, " comment = \"%s\"", comment);
    else debug_log(kProto, 2, " comment = NULL");
    debug_log(kProto, 2, " tx_lvl = %d", level);
  }
  bool any = false;
  for (ServerConn *c = tdb__first_server(root); c; c = tdb__next_server(c, root)) {
    if (!takes_part(c)) continue;
    any = true;
    debug_log(kProto, 2, "tdb_begin() calling server ...");
    debug_log(kProto, 2, " server_id = %d", c->server_id);
    tdb__request(c, DB_CLASS_RECORD, DBR_BEGIN, "tdb_begin()");
    Buffer_Put_char(root->buffer, 1);
    Buffer_Put_char(root->buffer, int8_t(level));
    Buffer_Put_long(root->buffer, tid);
    Buffer_Put_str(root->buffer, comment ? comment : "");
    if (exchange(c, status) != 0) {
      emergency_rollback(root, c, tid, level + 1);
      return tdb__status(-1, status);
    }
    if (status[0] != 0) {
      emergency_rollback(root, c, tid, level + 1);
      break;
    }
  }
  if (!any) no_server_status(status, tid, level + 1, 1);
  if (status[0] == 0) root->tlevel = level + 1;
  return status[0];
}

extern "C" int32_t tdb_rollback(int32_t tid, int32_t mode, int32_t *status) {
  tdb__preset(status, DBI_ROLLBACK, mode);
  ClientRoot *root = tdb__client(false);
  if (!root) {
    TDB_RECORD(DBC_REMOTE, DBS_INIT);
    return tdb__status(-1, status);
  }
  if (!tdb__txn_mode_ok(DBI_ROLLBACK, mode)) return tdb__status(DBC_ILLEGAL_MODE, status);
  int32_t level = root->tlevel;
  if (level == 0) return tdb__status(DBC_NO_TRANSACTION, status);
  int32_t to, sent = tid;
  if (mode == 1) {
    if (tid != 0) return tdb__status(DBC_BAD_PARAM, status);
    sent = root->tstack[level - 1];
    to = level - 1;
  } else if (mode == 2) {
    if (tid == 0) return tdb__status(DBC_BAD_PARAM, status);
    to = -1;
    for (int32_t p = level - 1; p >= 0 && to < 0; --p)
      if (root->tstack[p] == tid) to = p;
    if (to < 0) return tdb__status(DBC_BAD_PARAM, status);
  } else {
    if (tid != 0) return tdb__status(DBC_BAD_PARAM, status);
    to = 0;
  }
  if (tdb__trace_call("tdb_rollback()")) {
    debug_log(kProto, 2, " mode = %d", mode);
    debug_log(kProto, 2, " tx_id = %u", unsigned(sent));
    debug_log(kProto, 2, " tx_lvl = %d", level);
  }
  // A connection that is lost, or is lost on the way, needs no rollback:
  // its server rolled the session back when it closed.  The walk goes on to
  // the others, so that every server ends at the new level, and the first
  // such failure is reported.
  bool any = false, failed = false;
  TdbLastError failure;
  for (ServerConn *c = tdb__first_server(root); c; c = tdb__next_server(c, root)) {
    if (!takes_part(c) || tdb__lost(c)) continue;
    any = true;
    debug_log(kProto, 2, "tdb_rollback() calling server ...");
    debug_log(kProto, 2, " server_id = %d", c->server_id);
    tdb__request(c, DB_CLASS_RECORD, DBR_ROLLBACK, "tdb_rollback()");
    Buffer_Put_char(root->buffer, int8_t(mode));
    Buffer_Put_char(root->buffer, int8_t(level));
    Buffer_Put_long(root->buffer, sent);
    if (exchange(c, status) != 0) {
      if (!tdb__lost(c)) return tdb__status(-1, status);
      if (!failed) failure = tdb__last_error;
      failed = true;
      continue;
    }
    if (status[0] != 0) break;
  }
  if (failed) {
    root->tlevel = to;
    if (to == 0) tdb__server_cleanup(root);
    tdb__last_error = failure;
    return tdb__status(-1, status);
  }
  if (!any) no_server_status(status, 0, to, mode);
  if (status[0] == 0) {
    root->tlevel = to;
    if (to == 0) tdb__server_cleanup(root);
  }
  return status[0];
}

extern "C" int32_t tdb_commit(int32_t mode, int32_t *status) {
  tdb__preset(status, DBI_COMMIT, mode);
  ClientRoot *root = tdb__client(false);
  if (!root) {
    TDB_RECORD(DBC_REMOTE, DBS_INIT);
    return tdb__status(-1, status);
  }
  if (!tdb__txn_mode_ok(DBI_COMMIT, mode)) return tdb__status(DBC_ILLEGAL_MODE, status);
  int32_t level = root->tlevel;
  if (level == 0) return tdb__status(DBC_NO_TRANSACTION, status);
  if (tdb__trace_call("tdb_commit()")) {
    debug_log(kProto, 2, " mode = %d", mode);
    debug_log(kProto, 2, " tx_lvl = %d", level);
  }
  int servers = 0;
  for (ServerConn *c = tdb__first_server(root); c; c = tdb__next_server(c, root)) ++servers;
  int32_t sent = mode;
  bool combined = servers == 1 && (mode == 2 || level == 1);
  if (combined) {
    debug_log(kProto, 2, " single-server top-level transaction, will be combined using mode = 12");
    sent = 12;
  }
  int32_t tid = root->tstack[level - 1];
  bool any = false;
  for (ServerConn *c = tdb__first_server(root); c; c = tdb__next_server(c, root)) {
    if (!takes_part(c)) continue;
    any = true;
    debug_log(kProto, 2, "tdb_commit() calling server (pre-commit) ...");
    debug_log(kProto, 2, " server_id = %d", c->server_id);
    tdb__request(c, DB_CLASS_RECORD, DBR_COMMIT, "tdb_commit()");
    Buffer_Put_char(root->buffer, int8_t(sent));
    Buffer_Put_char(root->buffer, int8_t(level));
    if (exchange(c, status) != 0) {
      emergency_rollback(root, c, tid, level);
      return tdb__status(-1, status);
    }
    if (status[0] != 0) {
      emergency_rollback(root, c, tid, level);
      break;
    }
  }
  if (!any) no_server_status(status, 0, 0, sent);
  if (status[0] != 0) return status[0];
  root->tlevel = sent == 1 ? level - 1 : 0;
  if (!combined && root->tlevel == 0 && any) {
    // Every prepared server gets its final phase, whatever an earlier one
    // answered: one left prepared would hold the writer until it is closed.
    // The first failure or condition is reported.
    bool failed = false;
    TdbLastError failure;
    int32_t later[TDB_STATUS_WORDS] = {};
    int32_t *into = status;  // the later servers' words go aside
    for (ServerConn *c = tdb__first_server(root); c; c = tdb__next_server(c, root)) {
      if (!takes_part(c)) continue;
      debug_log(kProto, 2, "tdb_commit() calling server (final commit) ...");
      debug_log(kProto, 2, " server_id = %d", c->server_id);
      tdb__request(c, DB_CLASS_RECORD, DBR_COMMIT_FINAL, "tdb_commit()");
      if (exchange(c, into) != 0) {
        if (into == status) failure = tdb__last_error, failed = true;
        into = later;
      } else if (status[0] != 0) {
        into = later;
      }
    }
    if (failed) {
      tdb__server_cleanup(root);
      tdb__last_error = failure;
      return tdb__status(-1, status);
    }
    tdb__set_class(status[0]);
  }
  if (status[0] == 0 && root->tlevel == 0) tdb__server_cleanup(root);
  return status[0];
}

int32_t tdb__sync_transactions(ServerConn *conn, int32_t *status) {
  ClientRoot *root = conn->root;
  if (!takes_part(conn) || root->tlevel == 0) {
    for (int i = 0; i < TDB_STATUS_WORDS; ++i) status[i] = 0;
    status[2] = root->tlevel;
    return 0;
  }
  if (tdb__trace_call("tdb__sync_transactions()")) {
    debug_log(kProto, 2, " server_id = %d", conn->server_id);
    debug_log(kProto, 2, " tx_lvl = %d", root->tlevel);
  }
  for (int32_t level = 0; level < root->tlevel; ++level) {
    debug_log(kProto, 2, "tdb__sync_transactions() calling server ...");
    debug_log(kProto, 2, " tx_id = %u", unsigned(root->tstack[level]));
    debug_log(kProto, 2, " tx_lvl = %d", level);
    tdb__request(conn, DB_CLASS_RECORD, DBR_BEGIN, "tdb__sync_transactions()");
    Buffer_Put_char(root->buffer, 1);
    Buffer_Put_char(root->buffer, int8_t(level));
    Buffer_Put_long(root->buffer, root->tstack[level]);
    Buffer_Put_str(root->buffer, "");
    if (exchange(conn, status) != 0) return tdb__status(-1, status);
    if (status[0] != 0) {
      // The server's own condition, not an earlier call's sub-code.
      tdb__set_class(status[0]);
      return tdb__status(-1, status);
    }
  }
  return 0;
}
