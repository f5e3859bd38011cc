/*
 * Carries out the requests of a session on its open bases. open() turns a name into a schema, an
 * access class and an entry in opens_, whose rdbid the later requests name. find() stores a key
 * range and a cursor in the set's Position; get() steps through it or reads by other ways and
 * leaves the current record, on which update() and remove() act. Writes pass through
 * write_record(), which also keeps the automatic masters in step with the details. The server
 * object holds the use counts per base and the cached schemas, outside the session.
 */
#include "srv/zanddbd/engine.h"

#include <climits>
#include <cstdlib>
#include <algorithm>
#include <filesystem>

#include "srv/zanddbd/auth.h"

namespace zdb {

namespace {

constexpr int kRequestSavepoint = 100;

// A write request runs alone: in a transaction of its own, or inside the
// session's transaction in a savepoint, so that a failure leaves nothing.
// A request that writes with one statement needs no savepoint there: a
// statement that fails leaves nothing of itself.
class WriteScope {
 public:
  explicit WriteScope(StoreConn &c, bool one_statement = false)
      : c_(c), own_(!c.in_transaction()), savepoint_(!own_ && !one_statement) {
    if (own_) c_.begin();
    else if (savepoint_) c_.savepoint(kRequestSavepoint);
  }
  // Without commit() the work is undone. The destructor may run while a StoreError is on its way
  // to guarded(), and a second exception would end the process, so failures here are swallowed.
  ~WriteScope() {
    if (done_) return;
    try {
      if (own_) {
        c_.rollback();
      } else if (savepoint_) {
        c_.rollback_to(kRequestSavepoint);
        c_.release(kRequestSavepoint);
      }
    } catch (...) {
    }
  }
  WriteScope(const WriteScope &) = delete;
  WriteScope &operator=(const WriteScope &) = delete;
  void commit() {
    if (own_) c_.commit();
    else if (savepoint_) c_.release(kRequestSavepoint);
    // Set last: when the commit itself throws, done_ is still false and the destructor rolls back.
    done_ = true;
  }

 private:
  StoreConn &c_;
  bool own_;
  bool savepoint_;
  bool done_ = false;
};

Outcome cond(int32_t c) {
  Outcome o;
  o.st.cond(c);
  return o;
}


// Runs a request body, turning storage failures into their condition.
template <class F>
Outcome guarded(DbServer &server, F body) {
  // A WriteScope inside the body is unwound before the handler runs, so its rollback has been
  // tried by the time the outcome is built. Only StoreError is caught; w[9] carries the store's
  // own code.
  try {
    return body();
  } catch (const StoreError &e) {
    server.log("storage failure " + std::to_string(e.code) + ": " + e.text);
    Outcome o;
    o.st.w[0] = kStorage;
    o.st.w[9] = e.code;
    return o;
  }
}

// Neither a slash nor a dot gets through, so a name joined to the data folder and ".zds" stays a
// file directly in that folder.
bool valid_base_name(const std::string &n) {
  if (n.empty() || n.size() > 16) return false;
  for (char c : n)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

// The base name of an open request: NAME, or a path whose folder is the
// data folder (compared as real paths).  Empty when it is neither.
std::string base_name(const std::string &dir, const std::string &arg) {
  std::string name = arg;
  size_t slash = arg.rfind('/');
  if (slash != std::string::npos) {
    std::error_code ec;
    std::string folder = slash == 0 ? "/" : arg.substr(0, slash);
    auto a = std::filesystem::canonical(folder, ec);
    if (ec) return {};
    auto b = std::filesystem::canonical(dir, ec);
    if (ec || a != b) return {};
    name = arg.substr(slash + 1);
  }
  if (!valid_base_name(name)) return {};
  // Names are folded to capitals so that all spellings of a base lead to one file and one use
  // count: "/data/sales" with the data folder /data gives SALES.
  for (char &c : name)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return name;
}

}  // namespace

bool DbServer::mode_fits(const std::string &name, int mode) const {
  auto it = uses_.find(name);
  if (it == uses_.end()) return true;
  // The modes are put in order first, so each pair is listed once: a held 9 and a wanted 8 become
  // 8 and 9, which fit. Modes 3 and 13 stand in no pair, so either needs a base that is not open
  // at all and then keeps other opens out.
  for (const auto &[m, n] : it->second) {
    if (n == 0) continue;
    int a = m < mode ? m : mode, b = m < mode ? mode : m;
    bool ok = (a == 1 && b == 1) || (a == 1 && b == 8) || (a == 8 && b == 8) || (a == 8 && b == 9) ||
              (a == 9 && b == 9);
    if (!ok) return false;
  }
  return true;
}

void DbServer::drop_use(const std::string &name, int mode) {
  auto it = uses_.find(name);
  if (it == uses_.end()) return;
  if (--it->second[mode] <= 0) it->second.erase(mode);
  if (it->second.empty()) uses_.erase(it);
}

DbSession::DbSession(DbServer &server, std::unique_ptr<StoreConn> conn) : server_(server), conn_(std::move(conn)) {}

DbSession::~DbSession() { close_all(); }

Open *DbSession::open_of(int rdbid) {
  auto it = opens_.find(rdbid);
  return it == opens_.end() ? nullptr : &it->second;
}

bool DbSession::full() const { return opens_.size() >= size_t(kMaxOpens); }

bool DbSession::writes(int code) {
  return code == DBR_PUT || code == DBR_UPDATE || code == DBR_DELETE || (code >= DBR_CREATE && code <= DBR_PURGE);
}

void DbSession::release_open(int rdbid) {
  auto it = opens_.find(rdbid);
  if (it == opens_.end()) return;
  server_.drop_use(it->second.name, it->second.mode);
  opens_.erase(it);
  // Its scans go with it (the rdbid may be given to another open).
  std::erase_if(scans_, [rdbid](const auto &sc) { return sc.second.rdbid == rdbid; });
}

void DbSession::close_all() {
  while (!opens_.empty()) release_open(opens_.begin()->first);
}

void DbSession::reset(int keep) {
  // Only what differs from the state wanted is touched, so that a reset
  // after a few requests costs little.
  Open *kept = open_of(keep);
  if (opens_.size() > (kept ? 1u : 0u))
    std::erase_if(opens_, [&](auto &o) {
      if (o.first == keep) return false;
      server_.drop_use(o.second.name, o.second.mode);
      return true;
    });
  if (!scans_.empty()) scans_.clear();
  last_scan_ = 0;
  // The kept open starts afresh: no current record, chain or serial place, and each set's
  // existence unknown, to be asked again by created().
  if (kept) {
    for (auto &p : kept->pos) p = Position();
    std::fill(kept->made.begin(), kept->made.end(), int8_t(-1));
  }
}

std::shared_ptr<const Schema> DbServer::schema(const std::string &file, std::vector<std::string> &errors) {
  CachedSchema cached;
  // The stamp is taken before the file is read. If the file changes in between, the old stamp is
  // stored with the new content and the next call loads it again; the other way round an outdated
  // schema could stay cached.
  if (fs::stamp(file.c_str(), &cached.stamp) != 0) return load_schema(file, errors);
  auto it = schemas_.find(file);
  if (it != schemas_.end() && it->second.stamp == cached.stamp) return it->second.schema;
  cached.schema = load_schema(file, errors);
  if (!cached.schema) {
    // A failed load is not cached, so the next open reads the file again. Bases already open keep
    // their own pointer to the earlier schema.
    schemas_.erase(file);
    return nullptr;
  }
  return (schemas_[file] = std::move(cached)).schema;
}

Outcome DbSession::open(const std::string &arg, const std::string &password, int mode, bool authenticated) {
  if (mode != 1 && mode != 3 && mode != 8 && mode != 9 && mode != 13) return cond(kIllegalMode);
  if (!authenticated) return cond(kNoPermission);
  Outcome out;
  if (full()) {
    out.st.daemon(-11);
    return out;
  }
  std::string name = base_name(server_.dir(), arg);
  if (name.empty()) {
    out.st.daemon(-12);
    return out;
  }
  std::vector<std::string> errors;
  std::string file = server_.dir() + "/" + name + ".zds";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    out.st.daemon(-12);
    return out;
  }
  std::shared_ptr<const Schema> schema = server_.schema(file, errors);
  if (!schema) {
    for (const auto &e : errors) server_.log(e);
    out.st.daemon(-12);
    return out;
  }
  // The class stays 0 when the password is empty or matches no class. Mode 13, the one maintain()
  // requires, has its own password instead and gets class -1.
  int cls = 0;
  if (mode == 13) {
    if (!crypt_verify(password, schema->maint_word)) return cond(kBadParam);
    cls = -1;
  } else if (!password.empty() && !schema->password_salt.empty()) {
    // All classes share one salt, so the password is hashed once and compared with each; the
    // lowest matching class wins.
    std::string h = crypt_hash(password, schema->password_salt);
    for (int c = 0; c < kClasses && !h.empty(); ++c)
      if (!schema->passwords[c].empty() && same_secret(h, schema->passwords[c])) {
        cls = c;
        break;
      }
  }
  if (!server_.mode_fits(name, mode)) return cond(kInUse);
  return guarded(server_, [&]() -> Outcome {
    int64_t id = 0;
    std::string digest;
    bool known = conn().find_base(name, &id, &digest);
    // A maintenance open goes on without a base, or with one of another layout, because maintain()
    // is what creates or rebuilds it.
    if (mode != 13) {
      if (!known) return cond(kNeedsCreation);
      if (digest != schema->digest) return cond(kIncompatible);
    }
    // The lowest free number is taken: with 1 and 3 open it is 2. A number can thus return after a
    // close.
    int rdbid = 1;
    while (opens_.count(rdbid)) ++rdbid;
    Open o;
    o.rdbid = rdbid;
    o.name = name;
    o.mode = mode;
    o.cls = cls;
    o.base = known ? id : 0;
    o.digest_ok = known && digest == schema->digest;
    o.pos.resize(schema->sets.size());
    o.made.assign(schema->sets.size(), int8_t(-1));
    for (const Set &s : schema->sets) o.cols.push_back(key_columns(s));
    o.schema = std::move(schema);
    opens_[rdbid] = std::move(o);
    server_.add_use(name, mode);
    Outcome r;
    r.st.w[9] = rdbid;
    return r;
  });
}

Outcome DbSession::close(int rdbid, int mode, int set) {
  Open *o = open_of(rdbid);
  if (!o) return cond(kBadDbid);
  if (mode == 1) {
    release_open(rdbid);
    return cond(0);
  }
  // Modes 3 and 4 clear positions, of one set or of all, and leave the base open; a maintenance
  // open accepts mode 1 alone.
  if (o->mode == 13 || (mode != 3 && mode != 4)) return cond(kIllegalMode);
  if (mode == 3) {
    if (set < 0 || size_t(set) >= o->pos.size()) return cond(kBadParam);
    o->pos[size_t(set)] = Position();
  } else {
    for (auto &p : o->pos) p = Position();
  }
  return cond(0);
}

bool DbSession::created(const Open &o, int set) {
  if (o.base == 0 || !o.digest_ok) return false;
  int8_t &m = o.made[size_t(set)];
  // made holds -1 for not yet asked, 0 for missing and 1 for present, so the store is asked once
  // per set until reset() or forget_made() clears the answer.
  if (m < 0) m = conn().set_exists(table(o, set)) ? 1 : 0;
  return m == 1;
}

void DbSession::forget_made() {
  for (auto &[id, o] : opens_) std::fill(o.made.begin(), o.made.end(), int8_t(-1));
}

Outcome DbSession::info202(int rdbid, int set, int32_t *reclen, int64_t *entries) {
  Outcome out;
  Open *o = locate(rdbid, set, out);
  if (!o) return out;
  // Access bit 1 is needed to read, bit 2 to write. A set without the first gets the same answer
  // here as a set number out of range.
  if (!(o->schema->access(set, o->cls) & 1)) return cond(kBadParam);
  return guarded(server_, [&]() -> Outcome {
    if (!created(*o, set)) return cond(kNotCreated);
    *reclen = o->schema->sets[size_t(set)].reclen;
    *entries = conn().count(table(*o, set));
    return cond(0);
  });
}

std::string DbSession::wire_to_key(const Open &o, const Item &it, const std::string &wire, int32_t length) {
  std::string v = wire;
  // The key is formed only after the byte swap, on a copy since the swap works in place; stored
  // keys come from records that write_record() swapped the same way.
  swap_element(it.type, v.data(), server_.order());
  return element_key(it.type, v.data(), it.size, length);
}

bool DbSession::decode_key(const Open &o, const IndexItem &x, const std::string &bytes, std::string *key) {
  size_t at = 0;
  key->clear();
  for (const Component &c : x.comps) {
    // The argument may end early and then gives a prefix of the key. With components of 8 and 4
    // bytes, 10 bytes give the first whole and 2 of the second, if that is of type X or B; 13
    // bytes leave one over and fail.
    if (at == bytes.size()) break;
    const Item &it = o.schema->items[size_t(c.item)];
    size_t left = bytes.size() - at;
    size_t take = size_t(c.length);
    if (left < take) {
      if (it.type != 'X' && it.type != 'B') return false;
      take = left;
    }
    *key += wire_to_key(o, it, bytes.substr(at, take), int32_t(take));
    at += take;
  }
  return at == bytes.size();
}

Open *DbSession::locate(int rdbid, int set, Outcome &out) {
  Open *o = open_of(rdbid);
  if (!o) out = cond(kBadDbid);
  else if (set < 0 || size_t(set) >= o->schema->sets.size()) out = cond(kBadParam);
  else return o;
  return nullptr;
}

Outcome DbSession::find(int rdbid, int set, const FindArgs &a) {
  Outcome out;
  Open *o = locate(rdbid, set, out);
  if (!o) return out;
  const Schema &s = *o->schema;
  int nitems = int(s.items.size());
  if (a.item < 1 || a.item > nitems + int(s.iitems.size())) return cond(kBadParam);
  const Set &st = s.sets[size_t(set)];
  out.st.w[6] = st.reclen;
  auto refuse = [&](int32_t c) {
    out.st.cond(c);
    return out;
  };
  if (o->mode == 13) return refuse(kIllegalMode);
  if (!(s.access(set, o->cls) & 1)) return refuse(kBadParam);
  if (a.mode < 1 || a.mode > 5) return refuse(kIllegalMode);
  bool index = a.item > nitems;
  Chain chain;
  chain.set = true;
  if (!index) {
    if (a.mode != 1) return refuse(kBadParam);
    if (st.master()) return refuse(kBadParam);
    const Item &it = s.items[size_t(a.item - 1)];
    int col = -1;
    const KeyColumns &kc = o->cols[size_t(set)];
    for (size_t p = 0; p < st.paths.size() && col < 0; ++p)
      if (st.items[size_t(st.paths[p].pos)] == a.item - 1) col = kc.paths[p];
    if (col < 0) return refuse(kNotSearchItem);
    if (a.value.size() != size_t(it.size)) return cond(kBadParam);
    chain.range.col = col;
    chain.range.lo = wire_to_key(*o, it, a.value, it.size);
  } else {
    // Index items are numbered after the data items: with 40 data items, item 42 is index 1,
    // counted from 0.
    int x = a.item - nitems - 1;
    int col = -1;
    const KeyColumns &kc = o->cols[size_t(set)];
    for (size_t l = 0; l < st.links.size(); ++l)
      if (st.links[l] == x) col = kc.links[l];
    if (col < 0) return refuse(kNotSearchItem);
    chain.range.col = col;
    // Modes 1 to 3 take a key or the start of one. Modes 4 and 5 take a pattern, which has no
    // bounds in key order, so lo and hi stay empty; mode 5 also sets fold.
    if (a.mode <= 3) {
      if (!decode_key(*o, s.iitems[size_t(x)], a.value, &chain.range.lo)) return cond(kBadParam);
    } else {
      chain.range.pattern = true;
      chain.range.pattern_text = a.value;
      chain.range.fold = a.mode == 5;
    }
  }
  if (!chain.range.pattern) chain.range.hi = prefix_end(chain.range.lo);
  return guarded(server_, [&]() -> Outcome {
    if (!created(*o, set)) return refuse(kNotCreated);
    Table t = table(*o, set);
    int64_t count = 0;
    bool any;
    if (a.mode == 1) {
      count = conn().count_range(t, chain.range);
      any = count > 0;
    } else {
      Row r;
      any = conn().step(t, chain.range, Cursor(), true, &r);
    }
    // Mode 2 puts the cursor at the lower end of the range and mode 3 at the upper end, ready to
    // read forwards or backwards. Record number 0 belongs to no real record, so the cursor stands
    // at the key's edge and not on an entry. An empty hi means the range has no upper end. Mode 1
    // leaves the cursor as it was built.
    if (a.mode == 2) {
      chain.cursor.kind = Cursor::At;
      chain.cursor.key = chain.range.lo;
      chain.cursor.recno = 0;
    } else if (a.mode == 3) {
      if (chain.range.hi.empty()) {
        chain.cursor.kind = Cursor::End;
      } else {
        chain.cursor.kind = Cursor::At;
        chain.cursor.key = chain.range.hi;
        chain.cursor.recno = 0;
      }
    }
    // Stored before the test for a match, so after a find without one get() walks the new, empty
    // range and not that of an earlier find.
    o->pos[size_t(set)].chain = chain;
    if (!any) return refuse(kNotFound);
    if (a.mode == 1) {
      out.st.mask |= 0x20;
      out.st.w[5] = int32_t(count > INT32_MAX ? INT32_MAX : count);
    }
    return out;
  });
}

Outcome DbSession::get(int rdbid, int set, int mode, int64_t recno, const std::string &key, uint32_t length,
                       std::string &rec) {
  Outcome out;
  Open *o = locate(rdbid, set, out);
  if (!o) return out;
  const Schema &s = *o->schema;
  const Set &st = s.sets[size_t(set)];
  out.st.w[1] = out.st.w[6] = st.reclen;
  auto refuse = [&](int32_t c) {
    out.st.cond(c);
    return out;
  };
  if (o->mode == 13) return refuse(kIllegalMode);
  if (!(s.access(set, o->cls) & 1)) return refuse(kBadParam);
  bool known = (mode >= 1 && mode <= 7) || mode == 15 || mode == 16;
  if (!known) return refuse(kIllegalMode);
  if (mode == 7 && !st.master()) return refuse(kIllegalMode);
  if (length != uint32_t(st.reclen)) return refuse(kBadParam);
  const Item &first = s.items[size_t(st.items[0])];
  if (mode == 7 && key.size() != size_t(first.size)) return cond(kBadParam);
  Position &p = o->pos[size_t(set)];
  return guarded(server_, [&]() -> Outcome {
    if (!created(*o, set)) return refuse(kNotCreated);
    Table t = table(*o, set);
    Row &r = row_;
    bool found = false;
    switch (mode) {
      case 1:
        if (!p.current || !conn().get(t, p.current, &r.rec)) return refuse(kNotFound);
        r.recno = p.current;
        found = true;
        break;
      case 2:
      case 3: {
        bool fwd = mode == 2;
        // The serial place is kept apart from the current record, so reads by chain or key in
        // between do not disturb a serial scan. At the end it stays where it was.
        if (!conn().serial(t, p.serial, fwd, &r)) return refuse(kEndOfFile);
        p.serial = r.recno;
        found = true;
        break;
      }
      case 4:
        if (recno <= 0 || !conn().get(t, recno, &r.rec)) return refuse(kNotFound);
        r.recno = recno;
        found = true;
        break;
      case 7:
        if (!conn().find_key(t, o->cols[size_t(set)].master, wire_to_key(*o, first, key, first.size), &r))
          return refuse(kNotFound);
        found = true;
        break;
      default: {  // 5, 6: the chain; 15, 16: the whole index from where the chain stands
        if (!p.chain.set) return refuse(kNotFound);
        bool fwd = mode == 5 || mode == 15;
        Range range = p.chain.range;
        Cursor c = p.chain.cursor;
        // Modes 15 and 16 leave the chain and run over the whole index. A fresh cursor would then
        // start at an end of the index, so it is set to the chain's own edge: after a mode 1 find,
        // 15 begins with the first entry from lo upwards and 16 with the last one below hi. A
        // pattern has no such edge.
        if (mode >= 15) {
          range.lo.clear();
          range.hi.clear();
          range.pattern = false;
          if (c.kind == Cursor::Fresh && !p.chain.range.pattern) {
            if (fwd) {
              c = {Cursor::At, p.chain.range.lo, 0};
            } else if (!p.chain.range.hi.empty()) {
              c = {Cursor::At, p.chain.range.hi, 0};
            }
          }
        }
        if (!conn().step(t, range, c, fwd, &r)) return refuse(kEndOfChain);
        // Several records can share a key, so the cursor needs the record number too; with the key
        // alone the next step could skip or repeat some.
        p.chain.cursor = {Cursor::At, r.key, r.recno};
        found = true;
        break;
      }
    }
    if (found) {
      // Every successful read sets the current record, whichever way it was found; an update, a
      // delete or a read in mode 1 then uses it.
      p.current = r.recno;
      out.st.w[3] = int32_t(r.recno);
      rec.swap(r.rec);  // each keeps its room for the next
      swap_record(s, st, rec.data(), server_.order());
    }
    return out;
  });
}

Outcome DbSession::put(int rdbid, int set, int mode, uint32_t length, std::string_view rec) {
  return write_record(DBR_PUT, rdbid, set, mode, length, rec);
}
Outcome DbSession::update(int rdbid, int set, int mode, uint32_t length, std::string_view rec) {
  return write_record(DBR_UPDATE, rdbid, set, mode, length, rec);
}
Outcome DbSession::remove(int rdbid, int set, int mode) { return write_record(DBR_DELETE, rdbid, set, mode, 0, {}); }

Outcome DbSession::write_record(int code, int rdbid, int set, int mode, uint32_t length, std::string_view wire) {
  Outcome out;
  Open *o = locate(rdbid, set, out);
  if (!o) return out;
  const Schema &s = *o->schema;
  const Set &st = s.sets[size_t(set)];
  out.st.w[6] = st.reclen;
  if (code != DBR_DELETE) out.st.w[1] = st.reclen;
  auto refuse = [&](int32_t c) {
    out.st.cond(c);
    return out;
  };
  bool mode_ok = code == DBR_UPDATE ? (mode == 1 || mode == 2) : mode == 1;
  if (o->mode == 13 || !mode_ok) return refuse(kIllegalMode);
  uint32_t access = s.access(set, o->cls);
  if (!(access & 1)) return refuse(kBadParam);
  if (st.type == 'A') return refuse(kAutoMaster);
  if (o->mode != 1 && o->mode != 3) return refuse(kReadOnlyOpen);
  if (!(access & 2)) return refuse(kNoWrite);
  Position &p = o->pos[size_t(set)];
  return guarded(server_, [&]() -> Outcome {
    if (!created(*o, set)) return refuse(kNotCreated);
    std::string &rec = rec_;
    rec.clear();
    if (code != DBR_DELETE) {
      if (length != uint32_t(st.reclen) || wire.size() != size_t(st.reclen)) return refuse(kBadParam);
      rec.assign(wire);
      swap_record(s, st, rec.data(), server_.order());
    }
    Table t = table(*o, set);
    std::string old;
    int64_t recno = p.current;
    if (code != DBR_PUT && (!recno || !conn().get(t, recno, &old))) return refuse(kNotFound);
    // The hook is optional and runs before anything is written. For a put old is empty, for a
    // delete rec is.
    if (lock_check && lock_check(*o, set, old, rec)) return refuse(kLockedWrite);
    // A master's record is written with one statement; a detail's may add
    // or drop automatic masters as well.
    WriteScope scope(conn(), st.master());
    int32_t c = code == DBR_PUT ? do_put(*o, set, rec, &recno)
                : code == DBR_UPDATE ? do_update(*o, set, mode, old, rec, recno)
                            : do_delete(*o, set, old, recno);
    // Leaving without commit() lets scope undo what was done so far, such as automatic masters
    // made before a later step failed.
    if (c != 0) return refuse(c);
    scope.commit();
    out.st.w[3] = int32_t(recno);
    // After a delete there is no current record, so a second delete or an update is answered with
    // kNotFound until something is read or put.
    p.current = code == DBR_DELETE ? 0 : recno;
    return out;
  });
}

int32_t DbSession::ensure_masters(Open &o, int set, const std::string &rec, const std::string *old_rec) {
  const Schema &s = *o.schema;
  const Set &st = s.sets[size_t(set)];
  // Manual masters first, so that a missing one leaves nothing made.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t p = 0; p < st.paths.size(); ++p) {
      const Set &m = s.sets[size_t(st.paths[p].set)];
      if ((m.type == 'A') != (pass == 1)) continue;
      std::string_view v = field_value(s, st, st.paths[p].pos, rec);
      // On an update only paths whose value changed are looked at; for the rest the masters were
      // settled when the old record was written.
      if (old_rec && field_value(s, st, st.paths[p].pos, *old_rec) == v) continue;
      const Item &it = s.items[size_t(st.items[size_t(st.paths[p].pos)])];
      std::string key = element_key(it.type, v.data(), it.size, it.size);
      int mset = st.paths[p].set;
      Table mt = table(o, mset);
      bool made = created(o, mset);
      Row r;
      if (made && conn().find_key(mt, o.cols[size_t(mset)].master, key, &r)) continue;
      // The condition tells which path lacks its master, counted from 1: the third path has p 2
      // and gives kNoChainHead + 3. A manual master set not created at all answers the same.
      if (m.type != 'A') return kNoChainHead + int32_t(p) + 1;
      if (!made) return kNotCreated;
      std::string mrec(size_t(m.reclen), '\0');
      mrec.replace(0, v.size(), v);
      conn().insert(mt, mrec, record_keys(s, m, mrec));
    }
  }
  return 0;
}

bool DbSession::chains_empty(Open &o, int master, const std::string &key) {
  const Schema &s = *o.schema;
  for (const Path &mp : s.sets[size_t(master)].paths) {
    const Set &d = s.sets[size_t(mp.set)];
    if (!created(o, mp.set)) continue;
    for (size_t p = 0; p < d.paths.size(); ++p) {
      // A detail may lead to the same master by several paths, so both the set and the item
      // position must match.
      if (d.paths[p].set != master || d.paths[p].pos != mp.pos) continue;
      Row r;
      if (conn().find_key(table(o, mp.set), o.cols[size_t(mp.set)].paths[p], key, &r)) return false;
    }
  }
  return true;
}

void DbSession::drop_empty_masters(Open &o, int set, const std::string &old_rec, const std::string *new_rec) {
  const Schema &s = *o.schema;
  const Set &st = s.sets[size_t(set)];
  for (size_t p = 0; p < st.paths.size(); ++p) {
    int mset = st.paths[p].set;
    if (s.sets[size_t(mset)].type != 'A') continue;
    std::string_view v = field_value(s, st, st.paths[p].pos, old_rec);
    if (new_rec && field_value(s, st, st.paths[p].pos, *new_rec) == v) continue;
    const Item &it = s.items[size_t(st.items[size_t(st.paths[p].pos)])];
    std::string key = element_key(it.type, v.data(), it.size, it.size);
    // This runs after the detail was changed or removed: before that, its own old value would
    // still be found and the master would seem in use.
    if (!created(o, mset) || !chains_empty(o, mset, key)) continue;
    Row r;
    Table mt = table(o, mset);
    if (conn().find_key(mt, o.cols[size_t(mset)].master, key, &r)) conn().remove(mt, r.recno);
  }
}

int32_t DbSession::do_put(Open &o, int set, const std::string &rec, int64_t *recno) {
  const Schema &s = *o.schema;
  const Set &st = s.sets[size_t(set)];
  Table t = table(o, set);
  std::vector<std::string> &keys = keys_;
  record_keys(s, st, rec, keys);
  // A master's key is unique in the store: a taken one fails the insert.
  if (!st.master())
    if (int32_t c = ensure_masters(o, set, rec, nullptr)) return c;
  *recno = conn().insert(t, rec, keys);
  return *recno ? 0 : kDuplicate;
}

int32_t DbSession::do_update(Open &o, int set, int mode, const std::string &old_rec, const std::string &rec,
                             int64_t recno) {
  const Schema &s = *o.schema;
  const Set &st = s.sets[size_t(set)];
  Table t = table(o, set);
  std::vector<std::string> keys = record_keys(s, st, rec);
  std::vector<std::string> old_keys = record_keys(s, st, old_rec);
  const KeyColumns &kc = o.cols[size_t(set)];
  bool key_changed = false;
  if (st.master()) key_changed = keys[0] != old_keys[0];
  // Only the master key and the path values count as keys here; index columns may change in either
  // mode and are not compared.
  for (int c : kc.paths) key_changed |= keys[size_t(c)] != old_keys[size_t(c)];
  if (key_changed && mode == 1) return kAlterKey;
  if (key_changed && st.master()) {
    if (!chains_empty(o, set, old_keys[0])) return kChainsLeft;
    Row r;
    if (conn().find_key(t, kc.master, keys[0], &r)) return kDuplicate;
  }
  // The new masters are made before the record is changed and the old ones dropped after it, so
  // the record has a master at every step.
  if (key_changed && !st.master())
    if (int32_t c = ensure_masters(o, set, rec, &old_rec)) return c;
  conn().update(t, recno, rec, keys);
  if (key_changed && !st.master()) drop_empty_masters(o, set, old_rec, &rec);
  return 0;
}

int32_t DbSession::do_delete(Open &o, int set, const std::string &old_rec, int64_t recno) {
  const Schema &s = *o.schema;
  const Set &st = s.sets[size_t(set)];
  if (st.master()) {
    std::vector<std::string> keys = record_keys(s, st, old_rec);
    if (!chains_empty(o, set, keys[0])) return kChainsLeft;
  }
  conn().remove(table(o, set), recno);
  if (!st.master()) drop_empty_masters(o, set, old_rec, nullptr);
  return 0;
}

Outcome DbSession::maintain(int code, int rdbid, int mode, const std::vector<uint32_t> &flags) {
  Open *o = open_of(rdbid);
  if (!o) return cond(kBadDbid);
  const Schema &s = *o->schema;
  // One flag, 0 or 1, per set (or none: all sets).
  if (!flags.empty() && flags.size() != s.sets.size()) return cond(kBadParam);
  for (uint32_t f : flags)
    if (f > 1) return cond(kBadParam);
  Outcome out;
  // release_open() can destroy what o and s refer to, so nothing may use them after finish().
  auto finish = [&](int32_t c) {
    out.st.cond(c);
    // The maintenance open ends with its request, whatever the outcome.
    release_open(rdbid);
    return out;
  };
  if (o->mode != 13) {
    out.st.cond(kIllegalMode);
    return out;
  }
  bool mode_ok = code == DBR_PURGE ? (mode == 1 || mode == 2) : mode == 1;
  if (!mode_ok) return finish(kIllegalMode);
  if (code == DBR_PURGE && mode == 2 && !flags.empty()) return finish(kBadParam);
  auto flagged = [&](size_t i) { return flags.empty() || flags[i]; };
  Outcome r = guarded(server_, [&]() -> Outcome {
    int64_t id = 0;
    std::string digest;
    bool known = conn().find_base(o->name, &id, &digest);
    Outcome ok;
    // One scope spans all sets: a failure halfway leaves the base as it was, and so does an early
    // return below.
    WriteScope scope(conn());
    if (code == DBR_CREATE) {
      if (!known) {
        id = conn().add_base(o->name, s.digest);
      } else if (digest != s.digest) {
        // The layout changed: the base is built again from the schema.
        conn().drop_base(id);
        id = conn().add_base(o->name, s.digest);
      }
      // When the base is kept, sets already there stay untouched and only missing ones are made.
      // Set numbers in the store start at 1, so index 0 becomes table 1.
      for (size_t i = 0; i < s.sets.size(); ++i) {
        Table t{id, int(i) + 1};
        if (flagged(i) && !conn().set_exists(t)) conn().create_set(t, o->cols[i].count, s.sets[i].master());
      }
    } else if (code == DBR_PURGE && mode == 2) {
      if (known) conn().drop_base(id);
    } else {
      if (!known) return cond(kNeedsCreation);
      if (digest != s.digest) return cond(kIncompatible);
      for (size_t i = 0; i < s.sets.size(); ++i) {
        Table t{id, int(i) + 1};
        if (!flagged(i) || !conn().set_exists(t)) continue;
        if (code == DBR_ERASE) conn().erase_set(t);
        else conn().drop_set(t);
      }
    }
    scope.commit();
    return ok;
  });
  out.st = r.st;
  return finish(r.st.w[0]);
}

}  // namespace zdb
