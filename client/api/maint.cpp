// Create, erase and purge: the interpreter's maintenance calls on a base
// opened in mode 13.  Every call ends the mode-13 open.
#include <cstring>
#include <new>

#include "client/api/tdbint.h"
#include "base/trace.h"

// Runs create, erase and purge through one routine, since they differ only in request code,
// intrinsic number, name and whether mode 2 is allowed. It checks the open and the set list, sends
// one request and then drops the local context, whatever the server answered. A bad count or set
// list returns before that and leaves the context open, while a wrong mode closes the base on the
// server as well.
#define TDB_FILE "client/api/maint"

namespace {

constexpr int kProto = 'P';

int32_t maintain(const char *name, uint16_t code, int32_t intrinsic, bool mode2, int32_t dbid, int32_t mode,
                 int32_t *status, int32_t count, const int32_t *list) {
  tdb__preset(status, intrinsic, mode);
  if (count < 0) return tdb__status(DBC_BAD_PARAM, status);
  DbContext *ctx = tdb__get_context(dbid);
  if (!ctx) return tdb__status(DBC_BAD_DBID, status);
  if (ctx->mode != 13) return tdb__status(DBC_ILLEGAL_MODE, status);
  ServerConn *conn = ctx->conn;
  Buffer *buf = conn->root->buffer;
  if (mode != 1 && !(mode2 && mode == 2)) {
    // The mode-13 open holds the base exclusively on the server: close it
    // there before the context is forgotten.
    int32_t st[TDB_STATUS_WORDS] = {};
    // The close reports into a local status and its outcome is ignored, so the caller gets
    // DBC_ILLEGAL_MODE in any case.
    tdb__request(conn, DB_CLASS_RECORD, DBR_CLOSE, "tdb__close_context()");
    Buffer_Put_short(buf, int16_t(ctx->remote_dbid));
    Buffer_Put_char(buf, 1);
    Buffer_Put_short(buf, 0);
    if (tdb__call(conn) == 0) tdb__get_status(buf, st);
    tdb__close_context(dbid);
    return tdb__status(DBC_ILLEGAL_MODE, status);
  }
  int32_t nsets = ctx->schema.set_cnt();
  int32_t flags[256] = {};  // one per set (at most 199)
  if (count > 0) {
    if (!list) return tdb__status(DBC_BAD_PARAM, status);
    for (int32_t i = 0; i < count; ++i) {
      if (list[i] < 1 || list[i] > nsets) return tdb__status(DBC_BAD_PARAM, status);
      // The list becomes one flag per set, so order and duplicates do not matter: with four sets,
      // {3, 1, 3} is sent as 1, 0, 1, 0.
      flags[list[i] - 1] = 1;
    }
  }
  if (tdb__trace_call(name)) {
    debug_log(kProto, 2, " dbid = %d", dbid);
    debug_log(kProto, 2, " mode = %d", mode);
    for (int32_t i = 0; i < count; ++i) debug_log(kProto, 2, " list[%d] = %d", i, list[i]);
  }
  tdb__request(conn, DB_CLASS_RECORD, code, name);
  Buffer_Put_short(buf, int16_t(ctx->remote_dbid));
  Buffer_Put_char(buf, int8_t(mode));
  Buffer_Align(buf, 4);
  // A count of 0 sends no flags at all, which differs from sending a row of zeros.
  if (count > 0)
    for (int32_t i = 0; i < nsets; ++i) Buffer_Put_long(buf, flags[i]);
  bool failed = true;
  if (Buffer_SendFailed(buf)) {
    TDB_RECORD(DBC_REMOTE, DBS_BUILD);
  } else if (tdb__call(conn) != 0) {
  } else if (tdb__get_status(buf, status) != 0) {
    TDB_RECORD(DBC_REMOTE, DBS_BUILD);
  } else {
    failed = false;
    tdb__set_class(status[0]);
  }
  // ctx must not be used after this; the result below comes only from the caller's status and the
  // local flag.
  tdb__close_context(dbid);
  return failed ? tdb__status(-1, status) : status[0];
}

}  // namespace

int32_t tdb_create(int32_t dbid, int32_t mode, int32_t *status, int32_t count, const int32_t *list) {
  return maintain("tdb_create()", DBR_CREATE, DBI_CREATE, false, dbid, mode, status, count, list);
}

int32_t tdb_erase(int32_t dbid, int32_t mode, int32_t *status, int32_t count, const int32_t *list) {
  return maintain("tdb_erase()", DBR_ERASE, DBI_ERASE, false, dbid, mode, status, count, list);
}

int32_t tdb_purge(int32_t dbid, int32_t mode, int32_t *status, int32_t count, const int32_t *list) {
  return maintain("tdb_purge()", DBR_PURGE, DBI_PURGE, true, dbid, mode, status, count, list);
}
