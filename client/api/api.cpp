// The exported entries: initialisation and exit, library control,
// capabilities, open and close, the open-database contexts, and the second
// names.
#include <cstring>
#include <new>

#include "client/api/tdbint.h"
#include "base/trace.h"

#define TDB_FILE "client/api/api"

namespace {

constexpr int kProto = 'P';

DbContext *g_contexts = nullptr;  // newest first
// The last id handed out. It is incremented before use, so the first database gets 1, and freeing
// a context does not give its number back.
int32_t g_dbids = 0;

const char *ctl_name(int32_t cmd) {
  switch (cmd) {
    case TDBCTL_DCSETID: return "TDBCTL_DCSETID";
    case TDBCTL_SCSETID: return "TDBCTL_SCSETID";
    case TDBCTL_GCSETID: return "TDBCTL_GCSETID";
    default: return "** unknown **";
  }
}

const char *charset_name(int32_t arg) {
  return arg == CP_TAVEK8 ? "CP_TAVEK8" : arg == CP_ISO88591 ? "CP_ISO88591" : "** unknown **";
}

// Makes the client root if there is none yet. Repeating it is harmless to an existing root, which
// is why tdb_open can call it each time.
int32_t tdb__init() {
  if (tdb__trace_call("tdb__init()")) {
  }
  return tdb__client(true) ? 0 : -1;
}

// The order matters: closing the databases needs their connections and the root's buffer, so
// contexts go first, then connections, then the root. The result is 0 even if a close failed.
int32_t tdb__exit() {
  tdb__trace_call("tdb__exit()");
  tdb__cleanup_context();
  tdb__server_free_all();
  tdb__client_exit();
  return 0;
}

}  // namespace

// ---- contexts ----

DbContext *tdb__new_context(const char *host, const char *service, int32_t *status) {
  DbContext *ctx = new (std::nothrow) DbContext();
  if (!ctx) {
    TDB_RECORD(DBC_REMOTE, DBS_INIT);
    return nullptr;
  }
  // A context is linked into the list only once it has a connection, so a failure up to here needs
  // no more than the delete.
  ctx->root = tdb__client(true);
  ctx->conn = ctx->root ? tdb__server_connect(host, service, status) : nullptr;
  if (!ctx->conn) {
    delete ctx;
    return nullptr;
  }
  ctx->local_dbid = ++g_dbids;
  // -1 means not open at the server; tdb__cleanup_context frees such a context without sending a
  // close. tdb_open fills in the real id.
  ctx->remote_dbid = -1;
  ctx->next = g_contexts;
  if (g_contexts) g_contexts->prev = ctx;
  g_contexts = ctx;
  return ctx;
}

// Looks without creating a root, so after tdb_exit every id is unknown until a new open.
DbContext *tdb__get_context(int32_t dbid) {
  ClientRoot *root = tdb__client(false);
  if (!root) return nullptr;
  for (DbContext *c = g_contexts; c; c = c->next)
    if (c->root == root && c->local_dbid == dbid) return c;
  return nullptr;
}

// Gives back one use of the connection, which may free it when no other context uses it and no
// transaction is open. Neither ctx nor its conn may be used afterwards.
void tdb__free_context(DbContext *ctx) {
  if (ctx->conn) tdb__server_release(ctx->conn);
  if (ctx->prev)
    ctx->prev->next = ctx->next;
  else if (g_contexts == ctx)
    g_contexts = ctx->next;
  if (ctx->next) ctx->next->prev = ctx->prev;
  delete ctx;
}

void tdb__cleanup_context() {
  ClientRoot *root = tdb__client(false);
  for (DbContext *c = g_contexts, *n; c; c = n) {
    // The next context is read first, because a successful tdb_close frees c.
    n = c->next;
    if (c->root != root) continue;
    if (c->remote_dbid != -1) {
      int32_t st[TDB_STATUS_WORDS] = {};
      int32_t one = 1;
      // Mode 1 does not look at the set argument; `one` only fills the place.
      if (tdb_close(c->local_dbid, &one, 1, st) == 0) continue;
      debug_log('I', 2, "tdb__cleanup_context() failed: unable to close database #%d", c->local_dbid);
      // A failed close may have freed it already (never: only success does).
    }
    tdb__free_context(c);
  }
}

// The schema lives inside the context, so the pointer holds only until the database is closed.
DbRoot *tdb__context_root(int32_t dbid) {
  DbContext *ctx = tdb__get_context(dbid);
  return ctx ? &ctx->schema : nullptr;
}

// Drops a context opened in mode 13 without sending the server a close request; any other mode is
// refused and left open.
int32_t tdb__close_context(int32_t dbid) {
  if (tdb__trace_call("tdb__close_context()")) debug_log(kProto, 2, " dbid = %d", dbid);
  DbContext *ctx = tdb__get_context(dbid);
  if (!ctx) {
    debug_log(kProto, 1, "tdb__close_context() failed: unknown dbid %d", dbid);
    return -1;
  }
  if (ctx->mode != 13) {
    debug_log(kProto, 1, "tdb__close_context() failed: database open mode is %d, expected: 13", ctx->mode);
    return -1;
  }
  // The schema is a member of the context, so its contents are freed before the context goes.
  tdb__free_root(&ctx->schema);
  tdb__free_context(ctx);
  return 0;
}

// ---- entries ----

extern "C" int32_t tdb_init(int32_t, int32_t, int32_t, int32_t) { return tdb__init(); }

extern "C" int32_t tdb_exit(void) { return tdb__exit(); }

extern "C" int32_t tdb_ctl(int32_t command, int32_t argument) {
  if (tdb__trace_call("tdb_ctl()")) {
    debug_log(kProto, 2, " cmd = %s (%d)", ctl_name(command), command);
    debug_log(kProto, 2, " arg = %s (%d)", charset_name(argument), argument);
  }
  ClientRoot *root = tdb__client(true);
  if (!root) return -1;
  switch (command) {
    case TDBCTL_DCSETID:
      // The argument is ignored here. A value set by either command takes effect with the next
      // request, as tdb__request reads it anew, and the handshake replaces it only if it is -1.
      root->client_charset = CP_ISO88591;
      return 0;
    case TDBCTL_SCSETID:
      if (argument != CP_TAVEK8 && argument != CP_ISO88591) return -1;
      root->client_charset = argument;
      return 0;
    case TDBCTL_GCSETID:
      return root->client_charset;
    default:
      return -1;
  }
}

extern "C" int32_t tdb_capabilities(int32_t dbid, int32_t n) {
  DbContext *ctx = tdb__get_context(dbid);
  if (!ctx) return -1;
  if (n < 1 || n > 7) {
    debug_log(kProto, 1, "tdb_capabilities: unknown capability %d", n);
    return -1;
  }
  // Capability n is bit n-1 of the word the server sent at the handshake: with caps 5, n = 1 and n
  // = 3 give 1 and n = 2 gives 0.
  return ctx->conn->caps & (1u << (n - 1)) ? 1 : 0;
}

// Returns the local id, or -1 with the reason in status, which must not be null. Each failure
// after the context is made frees it again, so no half-open database stays in the list.
extern "C" int32_t tdb_open(const char *base, const char *password, int32_t mode, int32_t *status) {
  tdb__preset(status, DBI_OPEN, mode);
  if (!base || !*base) return tdb__status(DBC_BAD_DBID, status);
  if (mode != 1 && mode != 3 && mode != 8 && mode != 9 && mode != 13) return tdb__status(DBC_ILLEGAL_MODE, status);
  char host[TDB_HOST_MAX] = "", service[TDB_HOST_MAX] = "zanddb";
  const char *name = base;
  // "srv:5000/ORDERS" gives host "srv", service "5000" and name "ORDERS"; "ORDERS" alone leaves
  // the host empty and the service "zanddb". Only the first slash splits, so later ones stay in
  // the name.
  if (const char *slash = std::strchr(base, '/')) {
    size_t hlen = size_t(slash - base);
    name = slash + 1;
    if (hlen >= TDB_HOST_MAX || !*name) return tdb__status(DBC_BAD_DBID, status);
    std::memcpy(host, base, hlen);
    host[hlen] = '\0';
    if (char *colon = std::strchr(host, ':')) {
      *colon = '\0';
      // The service is the tail of a host text already shorter than TDB_HOST_MAX, so it fits. With
      // nothing after the colon the default stays.
      if (colon[1]) std::strcpy(service, colon + 1);
    }
  }
  if (tdb__trace_call("tdb_open()")) {
    debug_log(kProto, 2, " host = \"%s\"", host);
    debug_log(kProto, 2, " service = \"%s\"", service);
    debug_log(kProto, 2, " db_name = \"%s\"", name);
    debug_log(kProto, 2, " mode = %d", mode);
  }
  if (tdb__init() != 0) {
    TDB_RECORD(DBC_REMOTE, DBS_INIT);
    return tdb__status(-1, status);
  }
  DbContext *ctx = tdb__new_context(host, service, status);
  if (!ctx) return tdb__status(-1, status);
  // Connecting may log on or bring transactions up to date with the same status array, so the
  // words naming this call are set again.
  tdb__preset(status, DBI_OPEN, mode);
  ServerConn *conn = ctx->conn;
  Buffer *buf = conn->root->buffer;
  tdb__request(conn, DB_CLASS_RECORD, DBR_OPEN, "tdb_open()");
  Buffer_Put_str(buf, name);
  Buffer_Put_str(buf, password ? password : "");
  Buffer_Put_char(buf, int8_t(mode));
  if (tdb__call(conn) != 0) {
    tdb__free_context(ctx);
    return tdb__status(-1, status);
  }
  if (tdb__get_status(buf, status) != 0) {
    TDB_RECORD(DBC_REMOTE, DBS_BUILD);
    tdb__free_context(ctx);
    return tdb__status(-1, status);
  }
  // The server refused the open: its own status words are left for the caller, where tdb__status
  // would overwrite several of them.
  if (status[0] != 0) {
    tdb__set_class(status[0]);
    tdb__free_context(ctx);
    return -1;
  }
  // The schema follows the status words in the same reply, so it is read before another request
  // reuses the buffer.
  if (tdb__get_root(buf, &ctx->schema) != 0) {
    tdb__free_context(ctx);
    return tdb__status(-1, status);
  }
  // On success word 9 carries the server's id for this database, which later requests send in
  // place of the local one.
  ctx->remote_dbid = status[9];
  ctx->mode = mode;
  debug_log(kProto, 2, " remote_dbid = %d", ctx->remote_dbid);
  tdb__set_class(0);
  return ctx->local_dbid;
}

// Mode 1 closes the database and frees its context; modes 3 and 4 send their request and keep it.
// Returns 0, the server's condition, or -1 when the call itself failed.
extern "C" int32_t tdb_close(int32_t dbid, const void *set, int32_t mode, int32_t *status) {
  tdb__preset(status, DBI_CLOSE, mode);
  DbContext *ctx = tdb__get_context(dbid);
  if (!ctx) return tdb__status(DBC_BAD_DBID, status);
  if ((mode != 1 && mode != 3 && mode != 4) || (ctx->mode == 13 && mode != 1)) return tdb__status(DBC_ILLEGAL_MODE, status);
  // Counted from 0 here but from 1 at the server and in the trace, so -1 is traced as 0.
  int32_t setno = -1;
  if (mode == 3 && (!set || (setno = tdb__setno(&ctx->schema, set)) < 0)) return tdb__status(DBC_BAD_PARAM, status);
  if (tdb__trace_call("tdb_close()")) {
    debug_log(kProto, 2, " dbid = %d", dbid);
    debug_log(kProto, 2, " setno = %d", setno + 1);
    debug_log(kProto, 2, " mode = %d", mode);
  }
  ServerConn *conn = ctx->conn;
  // Modes 3 and 4 on a lost connection go on to tdb__call, which fails without sending.
  if (mode == 1 && tdb__lost(conn)) {
    // Its server closed the open when the connection was lost: only the
    // context is left to free.
    for (int i = 0; i < TDB_STATUS_WORDS; ++i)
      if (i != 5 && i != 8) status[i] = 0;
    tdb__set_class(0);
    tdb__free_root(&ctx->schema);
    tdb__free_context(ctx);
    return 0;
  }
  Buffer *buf = conn->root->buffer;
  tdb__request(conn, DB_CLASS_RECORD, DBR_CLOSE, "tdb_close()");
  Buffer_Put_short(buf, int16_t(ctx->remote_dbid));
  Buffer_Put_char(buf, int8_t(mode));
  Buffer_Put_short(buf, int16_t(mode == 3 ? setno + 1 : 0));
  if (Buffer_SendFailed(buf)) {
    TDB_RECORD(DBC_REMOTE, DBS_BUILD);
    return tdb__status(-1, status);
  }
  // The context is kept on failure. If the exchange lost the connection, a second close in mode 1
  // takes the short way above and frees it.
  if (tdb__call(conn) != 0) return tdb__status(-1, status);
  if (tdb__get_status(buf, status) != 0) {
    TDB_RECORD(DBC_REMOTE, DBS_BUILD);
    return tdb__status(-1, status);
  }
  int32_t cond = status[0];
  tdb__set_class(cond);
  // A close the server refused leaves the context and its id usable.
  if (cond == 0 && mode == 1) {
    tdb__free_root(&ctx->schema);
    tdb__free_context(ctx);
  }
  return cond;
}

// ---- second names ----

extern "C" int32_t rtdb_init(int32_t a) { return tdb_init(a, 0, 0, 0); }
extern "C" int32_t rtdb_exit(void) { return tdb_exit(); }
// These names only forward, so an id opened under one name can be used and closed under the other.
extern "C" int32_t rtdb_open(const char *base, const char *password, int32_t mode, int32_t *status) {
  return tdb_open(base, password, mode, status);
}
extern "C" int32_t rtdb_close(int32_t dbid, const void *set, int32_t mode, int32_t *status) {
  return tdb_close(dbid, set, mode, status);
}
extern "C" int32_t rtdb_info(int32_t dbid, const void *qualifier, int32_t mode, int32_t *status, void *buffer) {
  return tdb_info(dbid, qualifier, mode, status, buffer);
}
extern "C" int32_t rtdb_lock(int32_t dbid, const void *qualifier, int32_t mode, int32_t *status) {
  return tdb_lock(dbid, qualifier, mode, status);
}
extern "C" int32_t rtdb_unlock(int32_t dbid, const void *qualifier, int32_t mode, int32_t *status) {
  return tdb_unlock(dbid, qualifier, mode, status);
}
extern "C" int32_t rtdb_find(int32_t dbid, const void *set, int32_t mode, int32_t *status, const void *item,
                             const void *argument) {
  return tdb_find(dbid, set, mode, status, item, argument);
}
extern "C" int32_t rtdb_get(int32_t dbid, const void *set, int32_t mode, int32_t *status, const char *list,
                            void *buffer, const void *argument) {
  return tdb_get(dbid, set, mode, status, list, buffer, argument);
}
extern "C" int32_t rtdb_put(int32_t dbid, const void *set, int32_t mode, int32_t *status, const char *list,
                            const void *buffer) {
  return tdb_put(dbid, set, mode, status, list, buffer);
}
extern "C" int32_t rtdb_update(int32_t dbid, const void *set, int32_t mode, int32_t *status, const char *list,
                               const void *buffer) {
  return tdb_update(dbid, set, mode, status, list, buffer);
}
extern "C" int32_t rtdb_delete(int32_t dbid, const void *set, int32_t mode, int32_t *status) {
  return tdb_delete(dbid, set, mode, status);
}
