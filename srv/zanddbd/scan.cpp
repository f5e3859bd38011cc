// Scans: many records of a set per request, each reduced to the elements
// its scan context selects.  A context names an open's set and the
// selected elements (counted over the set's fields in record order, each
// field giving its item's element count); a serial step returns whole
// selected records from a record number on while they fit the caller's
// area, a fetch by number returns the records named.
#include <algorithm>
#include <cstring>

#include "srv/zanddbd/engine.h"

namespace zdb {

namespace {

// The result area's three words (next, count, bytes) come before the records.
constexpr uint32_t kAreaWords = 12;

ScanOutcome refused(int32_t status, const std::string &text) {
  ScanOutcome o;
  o.status = status;
  o.text = "zanddbd: " + text;
  return o;
}


// The storage's own text goes only to the log; the caller gets the code and a general message.
ScanOutcome storage_failure(DbServer &server, const StoreError &e) {
  server.log("storage failure " + std::to_string(e.code) + ": " + e.text);
  ScanOutcome o;
  o.status = kStorage;
  o.sub = e.code;
  o.text = "zanddbd: storage failure";
  return o;
}

void put_word(std::string *out, uint32_t v, int order) {
  char b[4];
  // Shifting takes the bytes from the lowest up, so the result does not depend on the host's byte
  // order.
  for (int i = 0; i < 4; ++i) b[order == 4321 ? 3 - i : i] = char(v >> (8 * i));
  out->append(b, 4);
}

}  // namespace

// Everything is checked before the scan is entered in scans_, so a refused request changes nothing
// there and leaves `*handle` unset.
ScanOutcome DbSession::scan_new(int rdbid, int mode, int set, int32_t size, int offs, int count,
                                std::string_view bitmap, uint32_t *handle) {
  Open *o = open_of(rdbid);
  if (!o) return refused(kBadDbid, "unknown database id");
  const Schema &s = *o->schema;
  if (set < 0 || size_t(set) >= s.sets.size()) return refused(kBadParam, "set number out of range");
  if (o->mode == 13 || !(s.access(set, o->cls) & 1)) return refused(kBadParam, "the set may not be read");
  if (mode != 1) return refused(kBadParam, "scan mode " + std::to_string(mode) + " is not known");
  if (scans_.size() >= size_t(kMaxScans)) return refused(kBadParam, "too many scans in this session");
  const Set &st = s.sets[size_t(set)];
  int elements = 0;
  for (int item : st.items) elements += s.items[size_t(item)].count;
  if (offs < 0 || count < 0 || offs + count > elements)
    return refused(kBadParam, "the selection lies outside the set's elements");
  // One bit per element, rounded up to whole bytes: 10 elements need 2 bytes.
  if (bitmap.size() != size_t(count + 7) / 8) return refused(kBadParam, "the bitmap is not of the selection's size");
  Scan sc;
  sc.rdbid = rdbid;
  sc.set = set;
  int e = 0;
  for (size_t f = 0; f < st.items.size(); ++f) {
    const Item &it = s.items[size_t(st.items[f])];
    for (int32_t k = 0; k < it.count; ++k, ++e) {
      // Bits count from `offs`, lowest bit of each byte first. With `offs` 3, element 5 is bit 2,
      // mask 4 of the first byte.
      int bit = e - offs;
      if (bit < 0 || bit >= count || !(uint8_t(bitmap[size_t(bit / 8)]) & (1u << (bit % 8)))) continue;
      sc.elements.push_back({st.offsets[f] + k * it.size, it.size, it.type});
      sc.size += it.size;
    }
  }
  // The caller states the record size it expects, so both sides agree on the layout before any
  // data is sent. An empty selection passes with size 0; its records then carry only their
  // numbers.
  if (sc.size != size) return refused(kBadParam, "the selected record is " + std::to_string(sc.size) + " bytes");
  try {
    if (!created(*o, set)) return refused(kNotCreated, "the set is not created");
  } catch (const StoreError &x) {
    return storage_failure(server_, x);
  }
  // Handle 0 is never given out, and one still in use is passed over.
  do ++last_scan_;
  while (last_scan_ == 0 || scans_.count(last_scan_));
  scans_[last_scan_] = std::move(sc);
  *handle = last_scan_;
  return {};
}

ScanOutcome DbSession::scan_delete(uint32_t handle) {
  if (!scans_.erase(handle)) return refused(kBadParam, "unknown scan handle");
  return {};
}

// Appends the record number, then the selected elements in record order, numbers in the wire's
// byte order.
void DbSession::append_selected(const Scan &sc, int64_t recno, std::string_view rec, ScanBlock *out) {
  int order = server_.order();
  put_word(&out->bytes, uint32_t(recno), order);
  const Set &st = open_of(sc.rdbid)->schema->sets[size_t(sc.set)];
  // The element offsets rely on this length. The throw comes after the number was appended, so
  // `out` is only meaningful when the outcome is a success; both callers turn it into a storage
  // failure.
  if (rec.size() != size_t(st.reclen)) throw StoreError{0, "a stored record is not of its set's length"};
  for (const ScanElement &e : sc.elements) {
    size_t at = out->bytes.size();
    out->bytes.append(rec.data() + e.offset, size_t(e.size));
    // The swap works on the copy in `out`, leaving the stored record as read. `at` is an index
    // because the append may move the buffer.
    swap_element(e.type, out->bytes.data() + at, order);
  }
}

// Reads from record `next` on, or from 1 when it is lower. On return `out->next` is the first
// record that did not fit, where the next step should begin, or 0 when the set is exhausted.
ScanOutcome DbSession::scan_serial(uint32_t handle, uint32_t area, int32_t next, ScanBlock *out) {
  auto it = scans_.find(handle);
  if (it == scans_.end()) return refused(kBadParam, "unknown scan handle");
  const Scan &sc = it->second;
  Open &o = *open_of(sc.rdbid);
  out->next = 0;
  out->count = 0;
  out->bytes.clear();
  // An area no larger than the three words gives room 0 instead of wrapping round. With area 112
  // and 16 selected bytes, room is 100, each record takes 20, and five fit.
  uint32_t room = area > kAreaWords ? area - kAreaWords : 0;
  uint32_t each = 4 + uint32_t(sc.size);
  // The reservation is capped at 4096 records, so a large area does not claim its full size up
  // front.
  out->bytes.reserve(std::min<size_t>(room, size_t(each) * 4096));
  try {
    if (!created(o, sc.set)) return refused(kNotCreated, "the set is not created");
    conn().serial_from(table(o, sc.set), next > 1 ? next : 1, [&](int64_t recno, std::string_view rec) {
      if (out->bytes.size() + each > room) {
        // The record that did not fit is not appended, so resuming from it neither skips nor
        // repeats a record.
        out->next = int32_t(recno);
        return false;
      }
      append_selected(sc, recno, rec, out);
      ++out->count;
      return true;
    });
  } catch (const StoreError &x) {
    return storage_failure(server_, x);
  }
  // Not even the first record fitted. Answering success would let the caller repeat the same step
  // without progress. An empty set has `next` 0 and passes as a success with no records.
  if (out->count == 0 && out->next != 0) {
    out->next = 0;
    return refused(kBadParam, "the area holds no record");
  }
  return {};
}

ScanOutcome DbSession::scan_records(const std::vector<uint32_t> &handles, uint32_t area,
                                    const std::vector<int32_t> &recnos, ScanBlock *out) {
  std::vector<const Scan *> scans;
  // All handles are resolved before anything is read, so an unknown one is refused without
  // touching the storage.
  for (uint32_t h : handles) {
    auto it = scans_.find(h);
    if (it == scans_.end()) return refused(kBadParam, "unknown scan handle");
    scans.push_back(&it->second);
  }
  out->next = 0;
  out->count = 0;
  out->bytes.clear();
  uint32_t room = area > kAreaWords ? area - kAreaWords : 0;
  std::string rec;
  // Outside a transaction the lookups share one read transaction, which
  // ends with the request.
  bool own = !conn().in_transaction();
  struct ReadTxn {
    StoreConn *conn;
    bool own;
    // Runs on every way out, early refusals included. A destructor must not let an exception
    // escape, so a failed commit falls back to a rollback and a failure there is dropped; the
    // outcome already chosen stands.
    ~ReadTxn() {
      if (!own) return;
      try {
        conn->commit();
      } catch (const StoreError &) {
        try {
          conn->rollback();
        } catch (const StoreError &) {
        }
      }
    }
  } txn{&conn(), false};
  try {
    if (own) {
      conn().begin_read();
      // Set only after begin_read succeeded, so a failed start is not followed by a commit.
      txn.own = true;
    }
    for (size_t i = 0; i < recnos.size(); ++i) {
      // Handles are used in rotation: with two handles, records 5, 6, 7, 8 go to the first,
      // second, first, second. `handles` must not be empty when `recnos` has entries.
      const Scan &sc = *scans[i % scans.size()];
      Open &o = *open_of(sc.rdbid);
      // Numbers below 1 and sets not created count as not found, without a lookup.
      bool found = recnos[i] > 0 && created(o, sc.set) && conn().get(table(o, sc.set), recnos[i], &rec);
      // A record that does not exist is answered as number 0, without data.
      if (found && out->bytes.size() + 4 + uint32_t(sc.size) <= room) append_selected(sc, recnos[i], rec, out);
      else if (!found && out->bytes.size() + 4 <= room) put_word(&out->bytes, 0, server_.order());
      else return refused(kBadParam, "the area does not hold every record asked for");
      // Missing records count too, so on success the count equals the number of records asked for.
      ++out->count;
    }
  } catch (const StoreError &x) {
    return storage_failure(server_, x);
  }
  return {};
}

}  // namespace zdb
