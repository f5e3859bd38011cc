/*
 * Turns packed lock descriptors into database, set or entry locks and decides which sessions may
 * hold them together. Decoding gives an entry lock a half-open span of byte strings, built so that
 * plain string order is the order of the values, whatever the item's type. A request is tested
 * against the locks held and, when queued, against the parked requests ahead of it; either all its
 * items join the held table or none do, and the sessions in its way are reported. The cycle check
 * follows such a set of sessions through parked requests and recorded waits, and record writes are
 * tested with the same keys.
 */
#include "srv/zanddbd/locks.h"

#include <algorithm>
#include <cstring>

#include "srv/zanddbd/record.h"

namespace zdb {

namespace {

// The most significant byte comes first, so comparing two keys as strings orders them as the
// unsigned numbers: 1 ends in 00 01 and 256 in 01 00, and the first byte that differs decides.
std::string be64(uint64_t v) {
  std::string k(8, '\0');
  for (int i = 0; i < 8; ++i) k[size_t(i)] = char(v >> (8 * (7 - i)));
  return k;
}

// Reads n bytes as an unsigned number in the given order.
uint64_t number(const char *p, size_t n, int order) {
  uint64_t v = 0;
  // Order 4321 takes the last byte as the lowest, any other order the first: bytes 01 00 give 256
  // for 4321 and 1 otherwise. n must not exceed 8, the width of v.
  for (size_t i = 0; i < n; ++i) v |= uint64_t(uint8_t(p[order == 4321 ? n - 1 - i : i])) << (8 * i);
  return v;
}

bool all_blanks(const std::string &s, size_t from) {
  for (size_t i = from; i < s.size(); ++i)
    if (s[i] != ' ') return false;
  return true;
}

// A set or item field of a descriptor: 1..limit as a 32-bit number with
// blanks after it, or "@" and blanks (0).  -1 when it is neither.
int field_number(const std::string &f, uint32_t limit, int order) {
  if (f[0] == '@' && all_blanks(f, 1)) return 0;
  if (!all_blanks(f, 4)) return -1;
  uint64_t v = number(f.data(), 4, order);
  // The word stays unsigned in 64 bits, so FFFFFFFF fails the limit instead of becoming a negative
  // set or item.
  return v >= 1 && v <= limit ? int(v) : -1;
}

bool is_entries_of(const Schema &s, const LockItem &e, int set) {
  if (e.scope != LockItem::Entries) return false;
  // An entry lock with set -1 names no set, so it applies to each set that contains its item.
  if (e.set >= 0) return e.set == set;
  for (int it : s.sets[size_t(set)].items)
    if (it == e.item) return true;
  return false;
}

bool disjoint(const LockItem &a, const LockItem &b) {
  // An empty hi means no upper end. Since hi itself is outside the range, [b, c) and [c, d) only
  // touch and count as disjoint.
  return (!a.hi.empty() && a.hi <= b.lo) || (!b.hi.empty() && b.hi <= a.lo);
}

// Whether a held lock already covers all that a requested one would.
bool covers(const LockItem &held, const LockItem &req) {
  switch (held.scope) {
    case LockItem::Db:
      return true;
    case LockItem::Set:
      // An entry request without a set carries -1, so a lock on one set does not cover it: its
      // item may lie in other sets too.
      return req.scope != LockItem::Db && req.set == held.set;
    default:
      // The requested range must lie wholly inside the held one; a request with no upper end fits
      // only in a held range that has none either.
      return req.scope == LockItem::Entries && req.item == held.item && (held.set == -1 || held.set == req.set) &&
             held.lo <= req.lo && (held.hi.empty() || (!req.hi.empty() && req.hi <= held.hi));
  }
}

bool in_range(const LockItem &l, const std::string &key) { return key >= l.lo && (l.hi.empty() || key < l.hi); }

}  // namespace

std::string lock_key(char type, const char *v, size_t n, int order) {
  switch (type) {
    case 'D':
    case 'I': {
      uint64_t raw = number(v, n, order);
      int64_t x = n == 2 ? int64_t(int16_t(raw)) : int64_t(int32_t(raw));
      // Flipping the sign bit puts negatives below positives: -1 becomes 7FFFFFFFFFFFFFFF, 0
      // becomes 8000000000000000. Both widths are extended to 64 bits first, so 5 has one key
      // whether sent in 2 or 4 bytes.
      return be64(uint64_t(x) ^ (uint64_t(1) << 63));
    }
    case 'S':
    case 'L': {
      double d;
      uint64_t raw = number(v, n, order);
      if (n == 4) {
        float f;
        uint32_t b = uint32_t(raw);
        std::memcpy(&f, &b, 4);
        d = f;
      } else {
        std::memcpy(&d, &raw, 8);
      }
      uint64_t bits;
      std::memcpy(&bits, &d, 8);
      // A larger magnitude has larger bits, which is the wrong way round for negatives, so those
      // are inverted whole, while positives only gain the top bit: -1.5 gives 4007FFFFFFFFFFFF and
      // 1.5 gives BFF8000000000000.
      bits = (bits >> 63) ? ~bits : bits | (uint64_t(1) << 63);
      return be64(bits);
    }
    default:
      return std::string(v, n);
  }
}

// Expects a 4-byte total that excludes itself, then descriptors of a length word, a 16-byte set
// field and, if longer than 20 bytes, a 16-byte item field, a 2-byte operator and the value. On
// false, out may still hold the descriptors read before the bad one.
bool decode_descriptors(const Schema &s, const std::string &bytes, int order, std::vector<LockItem> *out) {
  out->clear();
  if (bytes.size() < 4) return false;
  uint64_t total = number(bytes.data(), 4, order);
  if (total != bytes.size() - 4) return false;
  size_t at = 4;
  while (at < bytes.size()) {
    size_t left = bytes.size() - at;
    if (left < 4) return false;
    uint64_t len = number(bytes.data() + at, 4, order);
    // A zero length ends the list early, and what follows it is ignored.
    if (len == 0) break;
    if (len < 20 || len > left) return false;
    std::string d = bytes.substr(at, size_t(len));
    LockItem l;
    l.raw = d;
    int set = field_number(d.substr(4, 16), uint32_t(s.sets.size()), order);
    if (set < 0) return false;
    // Becomes 0-based; "@" turns into -1, which on an entry lock means every set with the item.
    l.set = set - 1;
    if (len == 20) {
      l.scope = set == 0 ? LockItem::Db : LockItem::Set;
      if (set == 0) l.set = -1;
    } else {
      if (len < 36) return false;
      int item = field_number(d.substr(20, 16), uint32_t(s.items.size()), order);
      if (item < 0) return false;
      if (item == 0) {
        // "@": every entry of the set (of the database with set "@").
        if (len != 36) return false;
        l.scope = set == 0 ? LockItem::Db : LockItem::Set;
      } else {
        const Item &it = s.items[size_t(item - 1)];
        if (it.count != 1 || len < 38) return false;
        l.scope = LockItem::Entries;
        l.item = item - 1;
        if (set > 0) {
          const auto &items = s.sets[size_t(set - 1)].items;
          if (std::find(items.begin(), items.end(), item - 1) == items.end()) return false;
        }
        std::string op = d.substr(36, 2);
        std::string value = d.substr(38);
        size_t n = value.size();
        // Number widths are checked here because lock_key picks its conversion from the length
        // alone.
        if ((it.type == 'D' || it.type == 'I') && n != 2 && n != 4) return false;
        if ((it.type == 'L' || it.type == 'S') && n != 4 && n != 8) return false;
        std::string key = lock_key(it.type, value.data(), n, order);
        // Text compares on its leading bytes: "=" takes every value that
        // starts with it.  A number's key is whole, so its end is the next key.
        std::string end = prefix_end(key);
        if (op == "= " || op == " =" || op == "EQ" || op == "eq") {
          l.lo = key;
          l.hi = end;
          // An empty value is a prefix of every text, so "=" with it takes the whole range.
          if (key.empty()) l.hi.clear();
        } else if (op == "<=" || op == "LE" || op == "le") {
          // The bound is the end of the prefix, so for text "<=" also takes the values that start
          // with the argument.
          l.hi = end;
        } else if (op == ">=" || op == "GE" || op == "ge") {
          l.lo = key;
        } else {
          return false;
        }
      }
    }
    out->push_back(std::move(l));
    // Descriptors start on 4-byte bounds: a length of 41 advances 44. The last one may come
    // without its padding, hence the clamp below.
    at += size_t((len + 3) / 4 * 4);
    if (at > bytes.size()) at = bytes.size();
  }
  return true;
}

// Tells whether one record could fall under both locks. The result does not depend on the order of
// a and b.
bool overlap(const Schema &s, const LockItem &a, const LockItem &b) {
  if (a.scope == LockItem::Db || b.scope == LockItem::Db) return true;
  if (a.scope == LockItem::Set && b.scope == LockItem::Set) return a.set == b.set;
  if (a.scope == LockItem::Set) return is_entries_of(s, b, a.set);
  if (b.scope == LockItem::Set) return is_entries_of(s, a, b.set);
  // Two entry locks: they may meet in a set that both cover.
  bool common;
  if (a.set >= 0 && b.set >= 0) common = a.set == b.set;
  else if (a.set >= 0) common = is_entries_of(s, b, a.set);
  else if (b.set >= 0) common = is_entries_of(s, a, b.set);
  else {
    common = false;
    for (size_t i = 0; i < s.sets.size() && !common; ++i) common = is_entries_of(s, a, int(i)) && is_entries_of(s, b, int(i));
  }
  if (!common) return false;
  // Ranges on different items cannot be compared, and one record may match both, so within a
  // common set they count as overlapping.
  return a.item != b.item || !disjoint(a, b);
}

// The tests run from the widest scope down, and the later codes rely on the earlier ones having
// returned: 24 is left for two entry locks.
int32_t refusal(const LockItem &req, const LockItem &held) {
  if (req.scope == LockItem::Db || held.scope == LockItem::Db) return 20;
  if (held.scope == LockItem::Set) return 22;
  if (req.scope == LockItem::Set) return 23;
  return 24;
}

// Returns 0 when granted, 20 to 24 for a conflict, with the sessions in the way in waits, and 25
// when this open already holds a lock covering one of the items. Nothing is added to the table
// until every test has passed.
int32_t Coordinator::lock(int session, int rdbid, const std::string &base, const Schema &s,
                          const std::vector<LockItem> &items, bool shared, bool queued, uint64_t seq,
                          std::set<int> *waits, int32_t *sub) {
  waits->clear();
  size_t mine = 0;
  for (const Held &h : held_) mine += h.session == session;
  // The limit counts the locks of all the session's opens, not just this one.
  if (mine + items.size() > size_t(kMaxDescriptors)) {
    *sub = -15;
    return -900;
  }
  for (size_t i = 0; i < items.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (overlap(s, items[i], items[j])) return -134;
  // A shared lock of its own does not answer an exclusive request, which goes on to the conflict
  // test.
  for (const Held &h : held_)
    if (h.session == session && h.rdbid == rdbid && (!h.shared || shared))
      for (const LockItem &l : items)
        if (covers(h.item, l)) return 25;
  // A request that would wait while its open holds locks could close a
  // cycle of waits: it must not wait.
  if (queued && holds(session, rdbid)) return -135;
  int32_t code = conflicts(session, base, s, items, shared, queued, seq, waits);
  if (code) return code;
  // The schema's address is kept, so the schema must outlive the lock; unlock_set reads it.
  for (const LockItem &l : items) held_.push_back({session, rdbid, base, &s, l, shared});
  return 0;
}

int32_t Coordinator::conflicts(int session, const std::string &base, const Schema &s,
                               const std::vector<LockItem> &items, bool shared, bool queued, uint64_t seq,
                               std::set<int> *waits) const {
  int32_t code = 0;
  for (const Held &h : held_) {
    // A session does not conflict with itself, even through another of its opens.
    if (h.session == session || h.base != base || (shared && h.shared)) continue;
    for (const LockItem &l : items)
      if (overlap(s, l, h.item)) {
        // The first conflict sets the code, but the loops go on so that waits names every session
        // in the way; closes_cycle needs them all.
        if (!code) code = refusal(l, h.item);
        waits->insert(h.session);
      }
  }
  if (queued) {
    for (const auto &[other, p] : pending_) {
      // Only requests with a lower seq count, so a queued request cannot overtake an earlier one
      // that it overlaps.
      if (other == session || p.seq >= seq || p.base != base || (shared && p.shared)) continue;
      for (const LockItem &l : items)
        for (const LockItem &q : p.items)
          if (overlap(s, l, q)) {
            if (!code) code = refusal(l, q);
            waits->insert(other);
          }
    }
  }
  return code;
}

// A session has one parked request at most: a second replaces the first. The schema is kept by
// address here too.
void Coordinator::park_lock(int session, uint64_t seq, const std::string &base, const Schema &s,
                            std::vector<LockItem> items, bool shared) {
  pending_[session] = {seq, base, &s, std::move(items), shared};
}

bool Coordinator::holds(int session, int rdbid) const {
  for (const Held &h : held_)
    if (h.session == session && h.rdbid == rdbid) return true;
  return false;
}

void Coordinator::unlock_all(int session, int rdbid) {
  std::erase_if(held_, [&](const Held &h) { return h.session == session && h.rdbid == rdbid; });
}

// Database locks stay. An entry lock made for every set with its item is dropped whole when this
// set has the item, not just for this set.
void Coordinator::unlock_set(int session, int rdbid, int set) {
  std::erase_if(held_, [&](const Held &h) {
    return h.session == session && h.rdbid == rdbid && h.item.scope != LockItem::Db &&
           (h.item.set == set || is_entries_of(*h.schema, h.item, set));
  });
}

// Matches the descriptor bytes as sent, so the same range written with "LE" instead of "<=" is not
// released.
void Coordinator::unlock_equal(int session, int rdbid, const std::vector<LockItem> &items) {
  std::erase_if(held_, [&](const Held &h) {
    if (h.session != session || h.rdbid != rdbid) return false;
    for (const LockItem &l : items)
      if (l.raw == h.item.raw) return true;
    return false;
  });
}

void Coordinator::drop_session(int session) {
  // Most sessions end holding nothing: the empty tables are left alone.
  if (!held_.empty()) std::erase_if(held_, [&](const Held &h) { return h.session == session; });
  if (!pending_.empty()) pending_.erase(session);
  if (!waits_.empty()) waits_.erase(session);
  release_writer(session);
}

// True when another session's lock, shared or exclusive, touches the record.
bool Coordinator::covered(int session, const std::string &base, const Schema &s, int set, std::string_view old_rec,
                          std::string_view new_rec) const {
  const Set &st = s.sets[size_t(set)];
  for (const Held &h : held_) {
    if (h.session == session || h.base != base) continue;
    const LockItem &l = h.item;
    if (l.scope == LockItem::Db) return true;
    if (l.scope == LockItem::Set) {
      if (l.set == set) return true;
      continue;
    }
    if (!is_entries_of(s, l, set)) continue;
    int field = int(std::find(st.items.begin(), st.items.end(), l.item) - st.items.begin());
    const Item &it = s.items[size_t(l.item)];
    // Both images count: an update may move a record out of a locked range or into one. An insert
    // has no old image and a delete no new one.
    for (std::string_view rec : {old_rec, new_rec}) {
      if (rec.empty()) continue;
      std::string_view v = field_value(s, st, field, rec);
      // The record is in canonical form, not the session's wire order, so the order is fixed here.
      if (in_range(l, lock_key(it.type, v.data(), v.size(), 1234))) return true;
    }
  }
  return false;
}

bool Coordinator::closes_cycle(int session, const std::set<int> &waits) const {
  // Depth-first from whom it would wait for: reaching it again is a cycle.
  std::set<int> seen;
  std::vector<int> stack(waits.begin(), waits.end());
  while (!stack.empty()) {
    int s = stack.back();
    stack.pop_back();
    if (s == kTheWriter) {
      // Whoever holds the token now: the one that held it when the wait
      // began may have passed it on since.
      if (writer_ != 0) stack.push_back(writer_);
      continue;
    }
    if (s == session) return true;
    // A cycle among other sessions would otherwise keep the walk going forever.
    if (!seen.insert(s).second) continue;
    // A parked lock request waits for whoever is in its way now, not for
    // those that were when it parked: they may have unlocked since, before
    // it was tried again.
    auto p = pending_.find(s);
    if (p != pending_.end()) {
      std::set<int> now;
      conflicts(s, p->second.base, *p->second.schema, p->second.items, p->second.shared, true, p->second.seq, &now);
      stack.insert(stack.end(), now.begin(), now.end());
      continue;
    }
    auto it = waits_.find(s);
    if (it != waits_.end()) stack.insert(stack.end(), it->second.begin(), it->second.end());
  }
  return false;
}

}  // namespace zdb
