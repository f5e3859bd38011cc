// Record calls: find, get, put, update and delete, with the item encodings
// of whole, unpadded records.
#include <cstring>

#include "client/api/tdbint.h"
#include "common/check.h"
#include "base/trace.h"

// Checks each record call against the schema kept with the open base, builds a request from the
// caller's packed data and turns the reply into status words and, for get, a record. Records
// travel element by element in the schema's order, and get decodes in the same order in which put
// and update encode. The connection's root holds the one buffer used for both request and reply,
// so a reply must be read before the next request is started. Argument errors are returned before
// anything is put into that buffer.
#define TDB_FILE "client/api/record"

namespace {

constexpr int kProto = 'P';

// PACK_SIZE puts a 32-bit byte count before the value and PACK_ALIGN pads the buffer first. With
// both set, the count is aligned to 4 and the value follows it without padding of its own.
enum : int { PACK_SIZE = 1, PACK_ALIGN = 2 };

// Takes the set's zero-based index and traces it as the one-based number that the requests carry.
void trace_args(const char *name, int32_t dbid, int32_t set, int32_t mode) {
  if (!tdb__trace_call(name)) return;
  debug_log(kProto, 2, " dbid = %d", dbid);
  debug_log(kProto, 2, " setno = %d", set + 1);
  debug_log(kProto, 2, " mode = %d", mode);
}

// Sends the request built and decodes the status words: the condition, or
// -1 with the failure recorded.
int32_t exchange(ServerConn *conn, int32_t *status) {
  Buffer *buf = conn->root->buffer;
  // The put calls are not checked one by one; this test stops a request that could not be built in
  // full before it is sent.
  if (Buffer_SendFailed(buf)) {
    TDB_RECORD(DBC_REMOTE, DBS_BUILD);
    return tdb__status(-1, status);
  }
  if (tdb__call(conn) != 0) return tdb__status(-1, status);
  if (tdb__get_status(buf, status) != 0) {
    TDB_RECORD(DBC_REMOTE, DBS_BUILD);
    return tdb__status(-1, status);
  }
  tdb__set_class(status[0]);
  // A non-zero condition from the server is returned as it is, so callers must test for anything
  // other than 0 and not just for -1.
  return status[0];
}

}  // namespace

// One element of `type` from `value` (size bytes); see PACK_* for flags.
void tdb__pack_item(Buffer *buf, const void *value, int32_t size, int32_t type, int flags) {
  if (flags & PACK_SIZE) {
    if (flags & PACK_ALIGN) Buffer_Align(buf, 4);
    Buffer_Put_long(buf, size);
  } else if (flags & PACK_ALIGN) {
    // Alignment follows the type when no count is sent: 2 for 'I', 8 for 'L', 4 for 'D' and 'S',
    // none for text and bytes.
    int32_t a = type == 'I' ? 2 : type == 'L' ? 8 : type == 'D' || type == 'S' ? 4 : 1;
    if (a > 1) Buffer_Align(buf, uint32_t(a));
  }
  switch (type) {
    case 'B': {
      unsigned char *p = Buffer_Reserve(buf, uint32_t(size));
      if (p && size) std::memcpy(p, value, size_t(size));
      break;
    }
    case 'X':
      Buffer_Put_nzstr(buf, static_cast<const char *>(value), uint32_t(size));
      break;
    case 'D': {
      ZD_CHECK(size == sizeof(int32_t));
      int32_t v;
      // Records are packed, so a number may start at any address; copying it into a local avoids a
      // misaligned read.
      std::memcpy(&v, value, 4);
      Buffer_Put_int32(buf, &v);
      break;
    }
    case 'S': {
      ZD_CHECK(size == sizeof(float));
      int32_t v;
      // The float's 32 bits are sent as an integer with no numeric conversion, so 1.0f travels as
      // 0x3F800000.
      std::memcpy(&v, value, 4);
      Buffer_Put_int32(buf, &v);
      break;
    }
    case 'I': {
      ZD_CHECK(size == sizeof(int16_t));
      int16_t v;
      std::memcpy(&v, value, 2);
      Buffer_Put_int16(buf, &v);
      break;
    }
    case 'L': {
      ZD_CHECK(size == sizeof(double));
      double v;
      std::memcpy(&v, value, 8);
      Buffer_Put_double(buf, &v);
      break;
    }
    default:
      zd_check_fail("tdb__pack_item: Unrecognized item type", __FILE__, __LINE__);
  }
}

// The mirror of tdb__pack_item (without flags: the record layout).  A
// failed read leaves text and bytes unchanged and stores 0 into numbers.
void tdb__unpack_item(Buffer *buf, void *target, int32_t size, int32_t type) {
  switch (type) {
    case 'B': {
      // Bytes are taken as they are.
      const unsigned char *p = nullptr;
      // The bytes are fetched only while no earlier read has failed, and target is written only
      // when the take succeeds.
      if (size && !Buffer_RecvFailed(buf) && Buffer_Take(buf, &p, uint32_t(size)) == 0)
        std::memcpy(target, p, size_t(size));
      break;
    }
    case 'X': {
      const char *p = nullptr;
      if (Buffer_Get_str(buf, &p, uint32_t(size)) == 0 && size) std::memcpy(target, p, size_t(size));
      break;
    }
    case 'D':
    case 'S': {
      int32_t v = 0;
      Buffer_Get_int32(buf, &v);
      std::memcpy(target, &v, 4);
      break;
    }
    case 'I': {
      int16_t v = 0;
      Buffer_Get_int16(buf, &v);
      std::memcpy(target, &v, 2);
      break;
    }
    case 'L': {
      double v = 0;
      Buffer_Get_double(buf, &v);
      std::memcpy(target, &v, 8);
      break;
    }
    default:
      zd_check_fail("tdb__unpack_item: Unrecognized item type", __FILE__, __LINE__);
  }
}

// The result is both the test and the answer: with a record length of 40, a room of 39 gives 40,
// the length needed, and a room of 40 gives 0.
int32_t tdb__record_short(const DbRoot *schema, int32_t set, int32_t room) {
  int32_t n = schema->sets[size_t(set)].reclen;
  return room < n ? n : 0;
}

// Only mode 7 depends on the kind of set: it is refused for type 'D' and let through for the
// others.
bool tdb__get_mode_fits(const DbRoot *schema, int32_t set, int32_t mode) {
  return mode != 7 || schema->sets[size_t(set)].type != 'D';
}

int32_t tdb__record_size(Buffer *buf, const DbRoot *schema, int32_t set) {
  int32_t n = schema->sets[size_t(set)].reclen;
  Buffer_Put_long(buf, n);
  return n;
}

// The byte count goes first, then every element without padding. The caller's record must hold the
// full record length, as nothing here bounds the reads.
void tdb__pack_record(Buffer *buf, const void *record, const DbRoot *schema, int32_t set) {
  tdb__record_size(buf, schema, set);
  const auto *p = static_cast<const unsigned char *>(record);
  for (int32_t item : schema->sets[size_t(set)].items) {
    const ItemEntry &it = schema->items[size_t(item)];
    for (int32_t e = 0; e < it.count; ++e, p += it.size) tdb__pack_item(buf, p, it.size, it.type, 0);
  }
}

// Single reads report nothing, so the buffer's failure state is returned once at the end; by then
// part of the record may already be written. An element is decoded only if it still fits in the
// room left.
int tdb__unpack_record(Buffer *buf, void *record, const DbRoot *schema, int32_t set, int32_t size) {
  auto *p = static_cast<unsigned char *>(record);
  int32_t left = size;
  for (int32_t item : schema->sets[size_t(set)].items) {
    const ItemEntry &it = schema->items[size_t(item)];
    for (int32_t e = 0; e < it.count && left >= it.size; ++e, p += it.size, left -= it.size)
      tdb__unpack_item(buf, p, it.size, it.type);
  }
  return Buffer_RecvFailed(buf);
}

// The key of an index-item search from an argument of a 32-bit byte count
// k and k bytes: the components in order while bytes are left, a text or
// byte component longer than what is left cut to it, any other ending the
// key.
void tdb__pack_find_arg(Buffer *buf, const DbRoot *schema, int32_t iitem, const void *key) {
  int32_t k;
  std::memcpy(&k, key, 4);
  if (k < 0) k = 0;
  const auto *bytes = static_cast<const unsigned char *>(key) + 4;
  Buffer_Align(buf, 4);
  // Remembers where the two length words belong, because their values are known only after the
  // components are packed.
  uint32_t words_at = buf->send_len;
  Buffer_Reserve(buf, 8);
  // Index items are numbered after the plain items: with 12 items, iitem 14 is entry 2 of iitems.
  const IndexItemEntry &ii = schema->iitems[size_t(iitem - schema->item_cnt())];
  int32_t used = 0;
  for (int c = 0; c < ii.ncomp && used < k; ++c) {
    const ItemEntry &it = schema->items[size_t(ii.comp[c].item)];
    int32_t len = ii.comp[c].length, left = k - used;
    if (len > left) {
      // A number cannot be cut, so the key ends before it. For a 4-byte number followed by a
      // 10-byte text, k = 7 sends the number and 3 bytes of text, while k = 3 sends no component
      // at all.
      if (it.type != 'X' && it.type != 'B') break;
      len = left;
    }
    if (it.type == 'X' || it.type == 'B') {
      tdb__pack_item(buf, bytes + used, len, it.type, 0);
    } else {
      // A numeric component holds whole elements of its item.
      for (int32_t off = 0; off + it.size <= len; off += it.size)
        tdb__pack_item(buf, bytes + used + off, it.size, it.type, 0);
    }
    used += len;
  }
  // The reserved words may not exist after a failure, so they must not be filled in.
  if (Buffer_SendFailed(buf)) return;
  int32_t m = used;
  // The first word counts the second one as well: 7 key bytes give 11 and 7. They are swapped here
  // because they are copied straight into the buffer, not put through Buffer_Put_long.
  int32_t words[2] = {Buffer_Swap_long(buf, m + 4), Buffer_Swap_long(buf, m)};
  // send_len does not count the first 4 bytes of send_buf, hence the added 4.
  std::memcpy(buf->send_buf + 4 + words_at, words, 8);
}

extern "C" int32_t tdb_find(int32_t dbid, const void *set, int32_t mode, int32_t *status, const void *item,
                            const void *argument) {
  tdb__preset(status, DBI_FIND, mode);
  DbContext *ctx = tdb__get_context(dbid);
  if (!ctx) return tdb__status(DBC_BAD_DBID, status);
  if (ctx->mode == 13) return tdb__status(DBC_ILLEGAL_MODE, status);
  const DbRoot &s = ctx->schema;
  int32_t setno = set ? tdb__setno(&s, set) : -1;
  // A set the user has no access to is answered exactly like one that does not exist.
  if (setno < 0 || tdb__set_access(&s, setno) == 0) return tdb__status(DBC_BAD_PARAM, status);
  if (mode < 1 || mode > 5) return tdb__status(DBC_ILLEGAL_MODE, status);
  int32_t iitem = item ? tdb__iitemno(&s, item) : -1;
  int32_t plain = -1;
  // A name that is no index item may still be a plain item, but only in mode 1.
  if (iitem < 0) {
    if (mode != 1 || !item || (plain = tdb__itemno(&s, item)) < 0) return tdb__status(DBC_BAD_PARAM, status);
  }
  if (!argument) return tdb__status(DBC_BAD_PARAM, status);
  trace_args("tdb_find()", dbid, setno, mode);
  ServerConn *conn = ctx->conn;
  Buffer *buf = conn->root->buffer;
  tdb__request(conn, DB_CLASS_RECORD, DBR_FIND, "tdb_find()");
  Buffer_Put_short(buf, int16_t(ctx->remote_dbid));
  Buffer_Put_short(buf, int16_t(setno + 1));
  Buffer_Put_char(buf, int8_t(mode));
  if (plain >= 0) {
    const ItemEntry &it = s.items[size_t(plain)];
    Buffer_Put_short(buf, int16_t(plain + 1));
    // A plain item takes its full size from the argument, with no leading count as in the index
    // forms.
    tdb__pack_item(buf, argument, it.size, it.type, PACK_SIZE | PACK_ALIGN);
  } else if (mode <= 3) {
    Buffer_Put_short(buf, int16_t(iitem + 1));
    tdb__pack_find_arg(buf, &s, iitem, argument);
  } else {
    int32_t k;
    // Modes 4 and 5 send the argument's bytes as one string and do not split them into components:
    // k = 5 gives the words 9 and 5, then the 5 bytes.
    std::memcpy(&k, argument, 4);
    if (k < 0) k = 0;
    Buffer_Put_short(buf, int16_t(iitem + 1));
    Buffer_Align(buf, 4);
    Buffer_Put_long(buf, k + 4);
    Buffer_Put_long(buf, k);
    Buffer_Put_nzstr(buf, static_cast<const char *>(argument) + 4, uint32_t(k));
  }
  return exchange(conn, status);
}

namespace {

// Get (code 8); without `sized` the size is the set's record length.
int32_t get_record(int32_t dbid, const void *set, int32_t mode, int32_t *status, const char *list, void *buffer,
                   int32_t size, bool sized, const void *argument) {
  tdb__preset(status, DBI_GET, mode);
  DbContext *ctx = tdb__get_context(dbid);
  if (!ctx) return tdb__status(DBC_BAD_DBID, status);
  const DbRoot &s = ctx->schema;
  int32_t setno = set ? tdb__setno(&s, set) : -1;
  if (setno < 0) return tdb__status(DBC_BAD_PARAM, status);
  // Tracing needs a known set but comes before the mode and access checks, so calls refused by
  // those still show up in the trace.
  trace_args("tdb_get()", dbid, setno, mode);
  if (ctx->mode == 13) return tdb__status(DBC_ILLEGAL_MODE, status);
  if (tdb__set_access(&s, setno) == 0) return tdb__status(DBC_BAD_PARAM, status);
  const SetEntry &se = s.sets[size_t(setno)];
  if (!sized) size = se.reclen;
  if (int32_t need = tdb__record_short(&s, setno, size)) {
    // The caller learns the length it has to provide from status[1].
    status[1] = need;
    return tdb__status(DBC_SHORT_BUFFER, status);
  }
  if (!tdb__get_mode_fits(&s, setno, mode)) return tdb__status(DBC_ILLEGAL_MODE, status);
  // Only modes 4 and 7 read the argument; in the other modes it may be null.
  if (!buffer || ((mode == 4 || mode == 7) && !argument)) return tdb__status(DBC_BAD_PARAM, status);
  ServerConn *conn = ctx->conn;
  Buffer *buf = conn->root->buffer;
  tdb__request(conn, DB_CLASS_RECORD, DBR_GET, "tdb_get()");
  Buffer_Put_short(buf, int16_t(ctx->remote_dbid));
  Buffer_Put_short(buf, int16_t(setno + 1));
  Buffer_Put_char(buf, int8_t(mode));
  Buffer_Put_str(buf, list ? list : "");
  // The set's record length is sent, not the caller's size, which may be larger.
  Buffer_Put_long(buf, se.reclen);
  if (mode == 4) {
    // Mode 4 takes a 32-bit record number from the argument, which need not be aligned.
    int32_t recno;
    std::memcpy(&recno, argument, 4);
    Buffer_Put_long(buf, recno);
  } else if (mode == 7) {
    // Mode 7 takes a value of the set's first item, read in that item's full size.
    const ItemEntry &first = s.items[size_t(se.items[0])];
    tdb__pack_item(buf, argument, first.size, first.type, PACK_SIZE | PACK_ALIGN);
  }
  int32_t cond = exchange(conn, status);
  // With any condition other than 0 the caller's buffer is left as it was.
  if (cond != 0) return cond;
  Buffer_RecvAlign(buf, 4);
  if (tdb__unpack_record(buf, buffer, &s, setno, size) != 0) {
    TDB_RECORD(DBC_REMOTE, DBS_BUILD);
    return tdb__status(-1, status);
  }
  return 0;
}

}  // namespace

extern "C" int32_t tdbn_get(int32_t dbid, const void *set, int32_t mode, int32_t *status, const char *list,
                            void *buffer, int32_t size, const void *argument) {
  return get_record(dbid, set, mode, status, list, buffer, size, true, argument);
}

// There is no size to check here, so the buffer must have room for the set's whole record.
extern "C" int32_t tdb_get(int32_t dbid, const void *set, int32_t mode, int32_t *status, const char *list,
                           void *buffer, const void *argument) {
  return get_record(dbid, set, mode, status, list, buffer, 0, false, argument);
}

namespace {

// Put (code 6, mode 1) and update (code 9, modes 1 and 2).
int32_t write_record(int32_t code, int32_t intrinsic, const char *name, int32_t dbid, const void *set, int32_t mode,
                     int32_t *status, const char *list, const void *buffer, int32_t size, bool sized) {
  tdb__preset(status, intrinsic, mode);
  DbContext *ctx = tdb__get_context(dbid);
  if (!ctx) return tdb__status(DBC_BAD_DBID, status);
  const DbRoot &s = ctx->schema;
  int32_t setno = set ? tdb__setno(&s, set) : -1;
  if (setno < 0) return tdb__status(DBC_BAD_PARAM, status);
  trace_args(name, dbid, setno, mode);
  // Put accepts mode 1 only, while update accepts 1 and 2.
  bool mode_ok = code == DBR_PUT ? mode == 1 : mode == 1 || mode == 2;
  if (ctx->mode == 13 || !mode_ok) return tdb__status(DBC_ILLEGAL_MODE, status);
  int32_t access = tdb__set_access(&s, setno);
  if (access == 0) return tdb__status(DBC_BAD_PARAM, status);
  const SetEntry &se = s.sets[size_t(setno)];
  // The order of these tests decides which condition a caller sees: an automatic set is reported
  // before a read-only open, and that before missing write access.
  if (se.type == 'A') return tdb__status(DBC_AUTO_MASTER, status);
  if (ctx->mode != 1 && ctx->mode != 3) return tdb__status(DBC_READ_ONLY_OPEN, status);
  // Access is 0 for none and -1 for writing; any other value is enough to read but not to write.
  if (access != -1) return tdb__status(DBC_NO_WRITE, status);
  if (!sized) size = se.reclen;
  if (int32_t need = tdb__record_short(&s, setno, size)) {
    status[1] = need;
    return tdb__status(DBC_SHORT_BUFFER, status);
  }
  if (!buffer) return tdb__status(DBC_BAD_PARAM, status);
  ServerConn *conn = ctx->conn;
  Buffer *buf = conn->root->buffer;
  tdb__request(conn, DB_CLASS_RECORD, uint16_t(code), name);
  Buffer_Put_short(buf, int16_t(ctx->remote_dbid));
  Buffer_Put_short(buf, int16_t(setno + 1));
  Buffer_Put_char(buf, int8_t(mode));
  Buffer_Put_str(buf, list ? list : "");
  // Aligning first puts the record's byte count on a 4-byte boundary.
  Buffer_Align(buf, 4);
  tdb__pack_record(buf, buffer, &s, setno);
  return exchange(conn, status);
}

}  // namespace

extern "C" int32_t tdbn_put(int32_t dbid, const void *set, int32_t mode, int32_t *status, const char *list,
                            const void *buffer, int32_t size) {
  return write_record(DBR_PUT, DBI_PUT, "tdb_put()", dbid, set, mode, status, list, buffer, size, true);
}

extern "C" int32_t tdb_put(int32_t dbid, const void *set, int32_t mode, int32_t *status, const char *list,
                           const void *buffer) {
  return write_record(DBR_PUT, DBI_PUT, "tdb_put()", dbid, set, mode, status, list, buffer, 0, false);
}

extern "C" int32_t tdbn_update(int32_t dbid, const void *set, int32_t mode, int32_t *status, const char *list,
                               const void *buffer, int32_t size) {
  return write_record(DBR_UPDATE, DBI_UPDATE, "tdb_update()", dbid, set, mode, status, list, buffer, size, true);
}

extern "C" int32_t tdb_update(int32_t dbid, const void *set, int32_t mode, int32_t *status, const char *list,
                              const void *buffer) {
  return write_record(DBR_UPDATE, DBI_UPDATE, "tdb_update()", dbid, set, mode, status, list, buffer, 0, false);
}

// Sends the base, the set and the mode, but neither a record number nor any data.
extern "C" int32_t tdb_delete(int32_t dbid, const void *set, int32_t mode, int32_t *status) {
  tdb__preset(status, DBI_DELETE, mode);
  DbContext *ctx = tdb__get_context(dbid);
  if (!ctx) return tdb__status(DBC_BAD_DBID, status);
  const DbRoot &s = ctx->schema;
  // The mode is tested before the set, the reverse of put and update, so a call with both wrong
  // reports the mode.
  if (ctx->mode == 13 || mode != 1) return tdb__status(DBC_ILLEGAL_MODE, status);
  int32_t setno = set ? tdb__setno(&s, set) : -1;
  if (setno < 0) return tdb__status(DBC_BAD_PARAM, status);
  int32_t access = tdb__set_access(&s, setno);
  if (access == 0) return tdb__status(DBC_BAD_PARAM, status);
  if (s.sets[size_t(setno)].type == 'A') return tdb__status(DBC_AUTO_MASTER, status);
  if (ctx->mode != 1 && ctx->mode != 3) return tdb__status(DBC_READ_ONLY_OPEN, status);
  if (access != -1) return tdb__status(DBC_NO_WRITE, status);
  // Traced only after all checks have passed, so a refused delete leaves no arguments in the
  // trace.
  trace_args("tdb_delete()", dbid, setno, mode);
  ServerConn *conn = ctx->conn;
  Buffer *buf = conn->root->buffer;
  tdb__request(conn, DB_CLASS_RECORD, DBR_DELETE, "tdb_delete()");
  Buffer_Put_short(buf, int16_t(ctx->remote_dbid));
  Buffer_Put_short(buf, int16_t(setno + 1));
  // The mode can be written as a constant because any other value was refused above.
  Buffer_Put_char(buf, 1);
  return exchange(conn, status);
}
