// Scan contexts: many records of a set per request (request class 5),
// each reduced to the elements a bitmap selects.  Only servers with
// capability 0x10 offer them.
#include <cstring>
#include <new>

#include "client/api/tdbint.h"
#include "base/trace.h"

// Creates scan contexts on the server and reads batches of records through them. A context pairs
// the server's handle with the list of selected elements, which is what the client needs to decode
// a reply. The sequential and the by-number read both send handles and the size of the area, then
// decode into that same area: three header words, then for each entry a record number and the
// selected elements. Failures are kept in tdb__last_error and shown as -1 or null, not in a status
// array.
#define TDB_FILE "client/api/scan"

namespace {

constexpr int kProto = 'P';
// Counted in bytes: the three 32-bit words at the head of the area.
constexpr uint32_t kAreaWords = 12;

// The last error, traced in the form that names its kind.
void record_as(const char *kind, int32_t cls, int32_t sub, int line) {
  tdb__last_error = {cls, sub, TDB_FILE, line};
  debug_log('I', 2, "%s (%d,%d), file %s, line %d", kind, cls, sub, TDB_FILE, line);
}
// Macros, so that __LINE__ is the line of the failing check and not one inside record_as().
#define SCAN_BAD(cls) record_as("S_BAD", (cls), 0, __LINE__)
#define SCAN_BADID(cls) record_as("S_BADID", (cls), 0, __LINE__)

// Looks the base up by its id on each use instead of keeping a pointer, so a context whose base is
// no longer known gives null.
ServerConn *conn_of(const ScanContext *sc) {
  DbContext *db = sc ? tdb__get_context(sc->dbid) : nullptr;
  return db ? db->conn : nullptr;
}

}  // namespace

// Sends the request built and reads the leading status word. On 0 the read position stays just
// after that word, where the callers go on reading; otherwise a sub-code and a text follow, which
// are logged.
int32_t tdb__scan_failure(ServerConn *conn) {
  Buffer *buf = conn->root->buffer;
  if (Buffer_SendFailed(buf) || tdb__call(conn) != 0) {
    TDB_RECORD(DBC_REMOTE, DBS_BUILD);
    return -1;
  }
  int32_t status = 0, sub = 0;
  if (Buffer_Get_int32(buf, &status) != 0) {
    TDB_RECORD(DBC_REMOTE, DBS_BUILD);
    return -1;
  }
  if (status == 0) return 0;
  const char *text = "";
  if (Buffer_Get_int32(buf, &sub) != 0 || Buffer_Get_string(buf, &text) != 0) {
    TDB_RECORD(DBC_REMOTE, DBS_BUILD);
    return -1;
  }
  debug_log('I', 0, "SCAN failure: %s", text);
  record_as("status1", status, sub, __LINE__);
  return -1;
}

ScanContext *tdb_scan_new_context(int32_t dbid, int32_t mode, int32_t set, int32_t fld_offs, int32_t fld_cnt,
                                  const unsigned char *bitmap) {
  if (tdb__trace_call("tdb_scan_new_context()")) {
    debug_log(kProto, 2, " dbid = %d", dbid);
    debug_log(kProto, 2, " mode = %d", mode);
    debug_log(kProto, 2, " setno = %d", set);
    debug_log(kProto, 2, " fld_offs = %d", fld_offs);
    debug_log(kProto, 2, " fld_cnt = %d", fld_cnt);
  }
  if (fld_cnt != 0 && !bitmap) {
    SCAN_BAD(-21);
    return nullptr;
  }
  DbContext *db = tdb__get_context(dbid);
  if (!db) {
    SCAN_BADID(-11);
    return nullptr;
  }
  ServerConn *conn = db->conn;
  if (!(conn->caps & TDB_CAP_SCANS)) {
    debug_log(kProto, 1, "Scan_select() failed: server does not have SCAN capabilities, server_id=%d",
              conn->server_id);
    TDB_RECORD(DBC_REMOTE, DBS_CAPABILITY);
    return nullptr;
  }
  const DbRoot &s = db->schema;
  if (set < 1 || set > s.set_cnt() || tdb__set_access(&s, set - 1) == 0) {
    SCAN_BAD(-21);
    return nullptr;
  }
  const SetEntry &se = s.sets[size_t(set - 1)];
  int32_t elements = 0;
  for (int32_t item : se.items) elements += s.items[size_t(item)].count;
  // Comparing with elements - fld_cnt avoids the overflow that fld_offs + fld_cnt could cause:
  // with 10 elements and a count of 4, the largest offset is 6.
  if (fld_offs < 0 || fld_cnt < 0 || fld_offs > elements - fld_cnt) {
    SCAN_BAD(-21);
    return nullptr;
  }
  ScanContext *sc = new (std::nothrow) ScanContext();
  if (!sc) {
    TDB_RECORD(DBC_REMOTE, DBS_INIT);
    return nullptr;
  }
  try {
    sc->bitmap.assign(bitmap, bitmap + (fld_cnt + 7) / 8);
    int32_t e = 0;
    for (int32_t item : se.items) {
      const ItemEntry &it = s.items[size_t(item)];
      for (int32_t k = 0; k < it.count; ++k, ++e) {
        // Bit 0 stands for element fld_offs and the bits run from the low end of each byte: with
        // an offset of 3, a first byte of 0x05 selects elements 3 and 5.
        int32_t bit = e - fld_offs;
        if (bit < 0 || bit >= fld_cnt || !(bitmap[bit / 8] & (1u << (bit % 8)))) continue;
        sc->elements.push_back({it.type, it.size});
        // Adds up the data bytes of one record; the 4-byte record number in front is not included.
        sc->size += it.size;
      }
    }
  } catch (const std::bad_alloc &) {
    delete sc;
    TDB_RECORD(DBC_REMOTE, DBS_INIT);
    return nullptr;
  }
  sc->dbid = dbid;
  sc->mode = mode;
  sc->setno = set;
  sc->fld_offs = fld_offs;
  sc->fld_cnt = fld_cnt;
  Buffer *buf = conn->root->buffer;
  tdb__request(conn, DB_CLASS_SCAN, DBR_SCAN_NEW, "tdb_scan_new_context()");
  Buffer_Put_short(buf, int16_t(db->remote_dbid));
  Buffer_Put_short(buf, int16_t(mode));
  Buffer_Put_short(buf, int16_t(set));
  Buffer_Put_short(buf, int16_t(sc->size));
  Buffer_Put_short(buf, int16_t(fld_offs));
  Buffer_Put_short(buf, int16_t(fld_cnt));
  if (!sc->bitmap.empty()) {
    unsigned char *p = Buffer_Reserve(buf, uint32_t(sc->bitmap.size()));
    if (p) std::memcpy(p, sc->bitmap.data(), sc->bitmap.size());
  }
  int32_t handle = 0;
  if (tdb__scan_failure(conn) != 0) {
    delete sc;
    return nullptr;
  }
  if (Buffer_Get_int32(buf, &handle) != 0) {
    TDB_RECORD(DBC_REMOTE, DBS_BUILD);
    delete sc;
    return nullptr;
  }
  sc->handle = handle;
  return sc;
}

// The context is freed only after the server has confirmed; on -1 it still belongs to the caller.
int32_t tdb_scan_del_context(ScanContext *ctx) {
  if (tdb__trace_call("tdb_scan_del_context()")) debug_log(kProto, 2, " scan_hndl = %d", ctx ? ctx->handle : 0);
  ServerConn *conn = conn_of(ctx);
  if (!conn) {
    SCAN_BADID(-11);
    return -1;
  }
  tdb__request(conn, DB_CLASS_SCAN, DBR_SCAN_DELETE, "tdb_scan_del_context()");
  Buffer_Put_long(conn->root->buffer, ctx->handle);
  if (tdb__scan_failure(conn) != 0) return -1;
  delete ctx;
  return 0;
}

int32_t tdb__scan_unpack(Buffer *buf, void *area, uint32_t size, int32_t count, ScanContext *const *contexts) {
  int32_t words[3] = {};
  Buffer_RecvAlign(buf, 4);
  for (int32_t &w : words) Buffer_Get_int32(buf, &w);
  if (Buffer_RecvFailed(buf) || size < kAreaWords || count < 1) {
    TDB_RECORD(DBC_REMOTE, DBS_BUILD);
    return -1;
  }
  auto *out = static_cast<unsigned char *>(area);
  // The header is stored before the reply is checked, so the area is changed even when -1 follows.
  std::memcpy(out, words, sizeof words);
  // The byte count of the reply is the budget, as far as the area reaches;
  // the records must use it exactly and end the reply.
  uint32_t claimed = uint32_t(words[2]);
  // A reply claiming 200 bytes for an area of 100 gets a budget of 88. The records can then never
  // add up to the 200 claimed, and the test after the loop rejects it.
  uint32_t budget = words[2] < 0 ? 0 : claimed < size - kAreaWords ? claimed : size - kAreaWords;
  bool fits = words[1] >= 0 && words[2] >= 0 && Buffer_RecvLeft(buf) >= budget;
  unsigned char *p = out + kAreaWords;
  uint32_t used = 0;
  for (int32_t i = 0; fits && i < words[1]; ++i) {
    // Entries go round the contexts in turn: with two contexts, entries 0 and 2 belong to the
    // first and 1 and 3 to the second.
    const ScanContext *sc = contexts[i % count];
    if (budget - used < 4) {
      fits = false;
      break;
    }
    int32_t recno = 0;
    Buffer_Get_int32(buf, &recno);
    std::memcpy(p, &recno, 4);
    p += 4;
    used += 4;
    // A record number of 0 stands alone with no elements after it, so such an entry takes only 4
    // bytes.
    if (recno == 0) continue;
    if (budget - used < uint32_t(sc->size)) {
      fits = false;
      break;
    }
    for (const ScanContext::Element &e : sc->elements) {
      tdb__unpack_item(buf, p, e.size, e.type);
      p += e.size;
    }
    used += uint32_t(sc->size);
  }
  // Any mismatch means the sizes of the two sides disagree, so the reply is refused even if the
  // records fitted.
  if (!fits || used != claimed || Buffer_RecvLeft(buf) != 0) {
    debug_log(kProto, 0, "scan reply: %d records in %d bytes do not match the reply", words[1], words[2]);
    TDB_RECORD(DBC_REMOTE, DBS_SEND_BUFFER);
    return -1;
  }
  if (Buffer_RecvFailed(buf)) {
    TDB_RECORD(DBC_REMOTE, DBS_BUILD);
    return -1;
  }
  return 0;
}

int32_t tdb_scan_seq(ScanContext *ctx, uint32_t size, void *area) {
  int32_t next = 0;
  // The area is input as well as output: its first word is sent as the record number to go on
  // from. The reply's first header word lands in the same place, so passing the area back
  // unchanged sends that word next.
  if (area && size >= 4) std::memcpy(&next, area, 4);
  if (tdb__trace_call("tdb_scan_seq()")) {
    debug_log(kProto, 2, " scan_hndl = %d", ctx ? ctx->handle : 0);
    debug_log(kProto, 2, " data_sz = %u", size);
    debug_log(kProto, 2, " next_recno = %d", next);
  }
  if (!area || size < uint32_t(TDB_SCAN_AREA_MIN) || size > 0x7FFFFFFFu) {
    SCAN_BAD(-21);
    return -1;
  }
  ServerConn *conn = conn_of(ctx);
  if (!conn) {
    SCAN_BADID(-11);
    return -1;
  }
  Buffer *buf = conn->root->buffer;
  tdb__request(conn, DB_CLASS_SCAN, DBR_SCAN_SERIAL, "tdb_scan_seq()");
  Buffer_Put_long(buf, ctx->handle);
  Buffer_Put_long(buf, int32_t(size));
  Buffer_Put_long(buf, next);
  if (tdb__scan_failure(conn) != 0) return -1;
  return tdb__scan_unpack(buf, area, size, 1, &ctx);
}

int32_t tdb_scan_rec(int32_t count, ScanContext *const *contexts, int32_t recno_cnt, uint32_t size, void *area) {
  bool traced = tdb__trace_call("tdb_scan_rec()");
  if (traced && contexts)
    for (int32_t i = 0; i < count && i < TDB_SCAN_MAX_CONTEXTS; ++i)
      debug_log(kProto, 2, " scan_hndl[%d] = %d", i, contexts[i] ? contexts[i]->handle : 0);
  if (traced) {
    debug_log(kProto, 2, " data_sz = %u", size);
    debug_log(kProto, 2, " recno_cnt = %d", recno_cnt);
  }
  // Dividing the size avoids overflow in 4 * recno_cnt and makes sure the numbers to be read lie
  // inside the area.
  if (count < 1 || count > TDB_SCAN_MAX_CONTEXTS || !contexts || recno_cnt < 0 || !area ||
      size < uint32_t(TDB_SCAN_AREA_MIN) || size > 0x7FFFFFFFu || size / 4 < uint32_t(recno_cnt)) {
    SCAN_BAD(-21);
    return -1;
  }
  // One request goes to one server: every context must be on it.
  ServerConn *conn = conn_of(contexts[0]);
  // Starting at 0 also covers a first context without a connection, as conn has not been tested
  // yet.
  for (int32_t i = 0; i < count; ++i) {
    ServerConn *c = conn_of(contexts[i]);
    if (!c) {
      SCAN_BADID(-11);
      return -1;
    }
    if (c != conn) {
      SCAN_BAD(-21);
      return -1;
    }
  }
  Buffer *buf = conn->root->buffer;
  tdb__request(conn, DB_CLASS_SCAN, DBR_SCAN_RECORDS, "tdb_scan_rec()");
  Buffer_Put_short(buf, int16_t(count));
  for (int32_t i = 0; i < count; ++i) Buffer_Put_long(buf, contexts[i]->handle);
  Buffer_Put_long(buf, int32_t(size));
  Buffer_Put_long(buf, recno_cnt);
  const auto *recnos = static_cast<const unsigned char *>(area);
  for (int32_t i = 0; i < recno_cnt; ++i) {
    int32_t recno;
    // The record numbers must all be in the request before the reply is unpacked, because it
    // overwrites the same area.
    std::memcpy(&recno, recnos + 4 * size_t(i), 4);
    Buffer_Put_long(buf, recno);
  }
  if (tdb__scan_failure(conn) != 0) return -1;
  return tdb__scan_unpack(buf, area, size, count, contexts);
}
