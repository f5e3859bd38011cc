#include "srv/zanddbd/protocol.h"

#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "common/cipher.h"
#include "common/buffer.h"

namespace zdb {

namespace {

// Strict reads from the receive side: any failure latches, and the caller
// tests ok() (and that nothing is left over) once at the end.
class Reader {
 public:
  explicit Reader(Buffer *b) : b_(b) {}
  bool ok() const { return Buffer_RecvFailed(b_) == 0; }
  bool done() const { return ok() && Buffer_RecvLeft(b_) == 0; }
  uint32_t left() const { return ok() ? Buffer_RecvLeft(b_) : 0; }
  uint8_t u8() { return uint8_t(Buffer_Get_char(b_)); }
  uint16_t u16() { return uint16_t(Buffer_Get_short(b_)); }
  int32_t i32() { return Buffer_Get_long(b_); }
  uint32_t u32() { return uint32_t(Buffer_Get_long(b_)); }
  void align(uint32_t n) { Buffer_RecvAlign(b_, n); }
  // A counted string: at least the NUL, which must come last.
  std::string cs() {
    uint32_t before = b_->recv_pos;
    const char *p = nullptr;
    if (Buffer_Get_string(b_, &p) != 0) return {};
    return std::string(p, b_->recv_pos - before - 3);
  }
  std::string bytes(uint32_t n) { return std::string(view(n)); }
  // The next n bytes where they are (valid while the request is served).
  std::string_view view(uint32_t n) {
    if (!ok()) return {};
    if (n > Buffer_RecvLeft(b_)) {
      fail();
      return {};
    }
    if (n == 0) return {};
    const unsigned char *p = nullptr;
    if (Buffer_Take(b_, &p, n) != 0) return {};
    return std::string_view(reinterpret_cast<const char *>(p), n);
  }
  void fail() {
    if (ok()) {
      // Read past the end on purpose: the buffer latches its failure.
      const unsigned char *p = nullptr;
      Buffer_Take(b_, &p, Buffer_RecvLeft(b_) + 1);
    }
  }

 private:
  Buffer *b_;
};

std::string hex_of(const unsigned char *p, uint32_t n, bool spaced = true) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (uint32_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
    if (spaced && i + 1 < n) s += ' ';
  }
  return s;
}

}  // namespace

Handler::Handler(DbServer &db, const ProtocolConfig &config, Users &users, Coordinator &coord,
                 std::unique_ptr<StoreConn> conn)
    : server_(db), config_(config), users_(users), db_(std::make_unique<DbSession>(db, std::move(conn))), coord_(coord),
      id_(coord.new_session()) {
  db_->lock_check = [this](const Open &o, int set, std::string_view old_rec, std::string_view new_rec) {
    return coord_.covered(id_, o.name, *o.schema, set, old_rec, new_rec);
  };
  in_ = Buffer_New();
  out_ = Buffer_New();
  if (!in_ || !out_) throw std::bad_alloc();
  Buffer_SetSendArea(out_, reply_area_, kReplyArea, false);
  for (Buffer *b : {in_, out_}) {
    Buffer_SetLocalOrder(b, BUFFER_HOST_ORDER);
    Buffer_SetLocalCharset(b, config.charset);
    Buffer_SetRemoteCharset(b, config.charset);
  }
  unsigned char random[16];
  size_t got = 0;
  while (got < sizeof random) {
    ssize_t r = getrandom(random + got, sizeof random - got, 0);
    if (r > 0) got += size_t(r);
    else if (errno != EINTR) throw std::runtime_error("getrandom failed");
  }
  challenge_ = hex_of(random, 16, false);
  logged_on_ = config.auth != Auth::Required;
}

void Handler::reset(int keep) {
  if (db_->in_store_transaction()) db_->conn().rollback();
  end_transaction();
  coord_.drop_session(id_);
  parked_ = storage_busy_ = lost_ = false;
  parked_request_ = 0;
  logged_on_ = config_.auth != Auth::Required;
  user_.clear();
  db_->reset(keep);
}

Handler::~Handler() {
  // The session's transaction is rolled back with its store connection;
  // then its locks, waits and the writer token go.
  db_.reset();
  coord_.drop_session(id_);
  Buffer_Release(in_);
  Buffer_Release(out_);
}

void Handler::begin_reply(uint16_t id) {
  Buffer_Reset(out_);
  Buffer_Put_short(out_, int16_t(id));
}

void Handler::put_status(const Status &st) {
  Buffer_Put_short(out_, 0);
  Buffer_Put_short(out_, int16_t(st.mask));
  for (int32_t w : st.w) Buffer_Put_long(out_, w);
}

void Handler::finish(std::string &reply) {
  Buffer_SetLength(out_);
  const char *d = reinterpret_cast<const char *>(Buffer_SendData(out_));
  uint32_t size = Buffer_SendSize(out_);
  if (!config_.note_replies || size < 6) {
    reply.assign(d, size);
    return;
  }
  // A note with the reply's id, then the reply.
  std::string body(d, size);
  uint16_t id = uint16_t((uint8_t(body[4]) << 8) | uint8_t(body[5]));
  if (config_.order == 1234) id = uint16_t((id >> 8) | (id << 8));
  Buffer_Reset(out_);
  Buffer_Put_short(out_, int16_t(id));
  Buffer_Put_short(out_, 1);
  Buffer_Put_str(out_, "zanddbd: note before the reply");
  Buffer_SetLength(out_);
  reply.assign(reinterpret_cast<const char *>(Buffer_SendData(out_)), Buffer_SendSize(out_));
  reply += body;
}

Action Handler::bad_request(uint16_t id, const std::string &text, std::string &reply) {
  begin_reply(id);
  Buffer_Put_short(out_, 2);
  Buffer_Put_str(out_, text.c_str());
  finish(reply);
  if (config_.debug) server_.log("  status 2: " + text);
  return Action::Reply;
}

Action Handler::startup(const unsigned char *body, uint32_t n, std::string &reply, bool refuse) {
  // The start-up record and its answer are big-endian whatever the orders.
  Buffer_SetRemoteOrder(in_, BUFFER_BIG_ENDIAN);
  Buffer_SetRemoteOrder(out_, BUFFER_BIG_ENDIAN);
  Buffer_RecvReset(in_);
  std::vector<unsigned char> copy(body, body + n);
  copy.resize((size_t(n) + 3) / 4 * 4 + 4);
  Buffer_SetRecvArea(in_, copy.data(), uint32_t(copy.size()), true);
  Buffer_RecvPrepare(in_, n);
  Reader r(in_);
  std::string magic = r.bytes(8);
  uint16_t revision = r.u16();
  uint16_t order = r.u16();
  std::string platform = r.cs(), charset = r.cs(), user = r.cs();
  bool ok = r.done() && n <= kMaxStartup && magic == "ZD.DBSRV" && (revision >> 8) == 0 &&
            (order == 1234 || order == 4321);
  Buffer_RecvReset(in_);
  Buffer_SetRecvArea(in_, nullptr, 0, false);
  auto refuse_with = [&](const char *text) {
    begin_reply(0);
    Buffer_Put_short(out_, 2);
    Buffer_Put_str(out_, text);
    Buffer_SetLength(out_);
    reply.assign(reinterpret_cast<const char *>(Buffer_SendData(out_)), Buffer_SendSize(out_));
    return Action::Close;
  };
  if (!ok) return refuse_with("zanddbd: not a start-up record of this protocol");
  if (refuse) return refuse_with("zanddbd: no more sessions");
  begin_reply(0);
  Buffer_Put_short(out_, 0);
  Buffer_Put_short(out_, 1);
  Buffer_Put_short(out_, int16_t(config_.order));
  Buffer_Put_str(out_, "LINUX");
  Buffer_Put_str(out_, config_.charset_name.c_str());
  Buffer_Put_long(out_, int32_t(config_.caps));
  Buffer_Put_long(out_, 32768);
  Buffer_Put_long(out_, int32_t(config_.max_message));
  Buffer_Put_str(out_, challenge_.c_str());
  Buffer_SetLength(out_);
  reply.assign(reinterpret_cast<const char *>(Buffer_SendData(out_)), Buffer_SendSize(out_));
  Buffer_SetRemoteOrder(in_, config_.order);
  Buffer_SetRemoteOrder(out_, config_.order);
  started_ = true;
  if (config_.debug) server_.log("start-up: platform \"" + platform + "\", charset \"" + charset + "\", user \"" + user + "\"");
  return Action::Reply;
}

void Handler::log_request(uint16_t id, uint16_t cls, uint16_t code, const unsigned char *body, uint32_t n) {
  // Opens and logons carry passwords: only their header is shown.
  bool secret = cls == DB_CLASS_RECORD && (code == DBR_OPEN || code == DBR_LOGON);
  uint32_t shown = secret ? 6 : (n > 256 ? 256 : n);
  server_.log("request " + std::to_string(id) + " class " + std::to_string(cls) + " code " + std::to_string(code) +
              ", " + std::to_string(n) + " bytes: " + hex_of(body, shown) + (shown < n ? " ..." : ""));
}

bool Handler::logon(Buffer *in, Status &st) {
  Reader r(in);
  std::string user = r.cs(), hex = r.cs();
  if (!r.done()) return false;
  logged_on_ = config_.auth != Auth::Required;
  user_.clear();
  if (config_.auth == Auth::None) return true;
  if (user.empty()) {
    if (config_.auth == Auth::Required) st.cond(-3);
    else logged_on_ = true;
    return true;
  }
  std::string error;
  if (!users_.refresh(error)) server_.log(error);
  std::string hash = valid_user_name(user) ? users_.hash_of(user) : std::string();
  if (hash.empty()) {
    st.cond(-3);
    return true;
  }
  // The key comes from the challenge; the ciphertext is the password's.
  unsigned char k[8];
  des_string_to_key(config_.key, challenge_.data(), challenge_.size(), k);
  std::string password;
  bool ok = des_decrypt_hex(k, hex.data(), hex.size(), &password) == 0 && crypt_verify(password, hash);
  cipher_wipe(k, sizeof k);
  if (!password.empty()) cipher_wipe(password.data(), password.size());
  if (!ok) {
    st.cond(-4);
    return true;
  }
  logged_on_ = true;
  user_ = user;
  return true;
}

Action Handler::park(const std::set<int> &waits, Status &st) {
  if (coord_.closes_cycle(id_, waits)) {
    coord_.unpark_lock(id_);
    st.cond(-35);
    return Action::Reply;
  }
  coord_.set_waits(id_, waits);
  parked_ = true;
  storage_busy_ = false;
  return Action::Park;
}

void Handler::expire(std::string &reply) {
  Status st;
  st.cond(36);
  st.w[2] = level_;
  parked_ = false;
  coord_.clear_waits(id_);
  coord_.unpark_lock(id_);
  begin_reply(parked_request_);
  put_status(st);
  finish(reply);
}

void Handler::end_transaction() {
  db_->forget_made();
  level_ = 0;
  prepared_ = false;
  phase_ = FirstPhase();
  coord_.release_writer(id_);
}

// Some storage failures (a full disk, an I/O error, no memory) make SQLite
// roll back the whole transaction by itself.  The session's transaction is
// then over: its levels go and the writer token is released, as a rollback
// would.  Until the program ends the transaction it believes open, its
// writes are refused rather than committed one by one.
// A commit of the transaction so lost gets 33 (no transaction active), never
// success: no commit was done, and the writes since the failure were
// refused (33 too).  The program's levels stay open until it rolls them
// back: each rollback is checked against them as if they were there and
// answered 0 (true: nothing of them is applied), so that the program's
// level falls with the server's answer, and once it is back at level 0 it
// begins as before.
void Handler::check_lost() {
  if ((level_ == 0 && !prepared_) || db_->in_store_transaction()) return;
  server_.log("the storage rolled back the transaction of session " + std::to_string(id_));
  lose(level_);
}

void Handler::lose(int believed) {
  end_transaction();
  lost_ = true;
  lost_level_ = believed;
}

void Handler::commit_all() {
  // A commit that fails leaves nothing of the transaction.  A combined
  // commit that fails leaves the program at its levels: the transaction is
  // lost as if the storage had ended it.  After a first phase the program
  // is at level 0 already.
  try {
    db_->conn().commit();
  } catch (...) {
    int believed = prepared_ ? 0 : level_;
    db_->conn().rollback();
    if (believed > 0) {
      server_.log("the commit of session " + std::to_string(id_) + " failed: its transaction is lost");
      lose(believed);
    } else {
      end_transaction();
    }
    throw;
  }
  end_transaction();
}

void Handler::merge_first_phase() {
  // A pre-committed level merges into the one below at the next request.
  if (!phase_.active || phase_.prepare) return;
  phase_.active = false;
  db_->conn().release(phase_.level);
}

// The level a rollback ends (it and every level above it) when `open`
// levels are open; -1 with the refusal in `st`.
int Handler::rollback_target(int mode, int level, uint32_t id, int open, Status &st) const {
  auto refuse = [&](int32_t c) {
    st.cond(c);
    return -1;
  };
  if (mode < 1 || mode > 3) return refuse(kIllegalMode);
  if (open == 0) return refuse(33);
  if (level != open) return refuse(34);
  if (mode == 3) return 1;
  if (mode == 1) return id == ids_[open] ? open : refuse(34);
  for (int p = open; p >= 1; --p)
    if (ids_[p] == id) return p;
  return refuse(34);
}

bool Handler::transaction(uint16_t code, Status &st, Action *action) {
  Reader r(in_);
  *action = Action::Reply;
  StoreConn &c = db_->conn();
  if (code == DBR_BEGIN) {
    int mode = r.u8(), level = r.u8();
    uint32_t id = r.u32();
    r.cs();  // the comment is not kept
    if (!r.done()) return false;
    if (mode != 1) st.cond(kIllegalMode);
    else if (prepared_ || level != level_) st.cond(34);
    else if (level_ == kMaxLevels) st.cond(32);
    else if (level_ == 0 && !coord_.writer_free_for(id_)) *action = park({Coordinator::kTheWriter}, st);
    else {
      if (level_ == 0) {
        lost_ = false;
        coord_.take_writer(id_);
        try {
          c.begin();
        } catch (...) {
          coord_.release_writer(id_);
          throw;
        }
      } else {
        c.savepoint(level_ + 1);
      }
      ids_[++level_] = id;
      st.w[1] = int32_t(id);
    }
  } else if (code == DBR_ROLLBACK) {
    int mode = r.u8(), level = r.u8();
    uint32_t id = r.u32();
    if (!r.done()) return false;
    if (lost_) {
      // The levels of the lost transaction, as the program still has them.
      int to = rollback_target(mode, level, id, lost_level_, st);
      if (to >= 1) lost_level_ = to - 1;
      lost_ = lost_level_ > 0;
    } else if (mode == 1 && phase_.active && level == phase_.level && id == phase_.id) {
      // The first phase just answered is undone: the level is open again
      // with its changes.
      level_ = phase_.level;
      prepared_ = false;
      phase_ = FirstPhase();
    } else {
      merge_first_phase();
      int to = prepared_ && mode == 3 ? 1 : rollback_target(mode, level, id, level_, st);
      if (to == 1) {
        c.rollback();
        end_transaction();
      } else if (to > 1) {
        c.rollback_to(to);
        c.release(to);
        level_ = to - 1;
        db_->forget_made();
      }
    }
  } else if (code == DBR_COMMIT) {
    int mode = r.u8(), level = r.u8();
    if (!r.done()) return false;
    if (lost_) {
      if (lost_level_ == 0) lost_ = false;
      st.cond(33);
    } else if (mode != 1 && mode != 2 && mode != 12) {
      st.cond(kIllegalMode);
    } else if (level_ == 0) {
      st.cond(33);
    } else if (level != level_) {
      st.cond(34);
    } else if (mode == 12) {
      commit_all();
    } else if (mode == 1 && level_ > 1) {
      phase_ = {true, false, level_, ids_[level_]};
      --level_;
    } else {
      phase_ = {true, true, level_, ids_[level_]};
      prepared_ = true;
      level_ = 0;
    }
  } else {
    if (!r.done()) return false;
    if (!prepared_) {
      if (lost_level_ == 0) lost_ = false;
      st.cond(33);
    } else {
      commit_all();
    }
  }
  st.w[2] = lost_ ? lost_level_ : level_;
  return true;
}

bool Handler::locking(uint16_t code, Status &st, Action *action, std::string *why) {
  Reader r(in_);
  *action = Action::Reply;
  int rdbid = r.u16(), mode = r.u8();
  if (!r.ok()) return false;
  Open *o = db_->open_of(rdbid);
  if (!o) {
    st.cond(kBadDbid);
    return true;
  }
  int kind = mode % 10;  // 1, 2 database; 3, 4 set; 5, 6 entries
  bool known = (mode >= 1 && mode <= 6) || (mode >= 11 && mode <= 16);
  if (!known || o->mode == 13) {
    st.cond(kIllegalMode);
    return true;
  }
  const Schema &s = *o->schema;
  std::vector<LockItem> items;
  int set = -1;
  if (kind == 3 || kind == 4) {
    set = r.u16();
    if (!r.done()) return false;
    if (set < 1 || size_t(set) > s.sets.size()) {
      st.cond(kBadParam);
      return true;
    }
    LockItem l;
    l.scope = LockItem::Set;
    l.set = set - 1;
    items.push_back(l);
  } else if (kind == 5 || kind == 6) {
    r.align(4);
    uint32_t n = r.u32();
    std::string list = r.bytes(n);
    if (!r.done()) return false;
    if (!decode_descriptors(s, list, config_.order, &items)) {
      st.cond(kBadParam);
      return true;
    }
  } else {
    if (!r.done()) return false;
    items.push_back(LockItem());
  }
  if (code == DBR_UNLOCK) {
    if (kind <= 2) coord_.unlock_all(id_, rdbid);
    else if (kind <= 4) coord_.unlock_set(id_, rdbid, set - 1);
    else coord_.unlock_equal(id_, rdbid, items);
    return true;
  }
  bool shared = mode > 10, wait = mode % 2 == 1;
  std::set<int> waits;
  int32_t sub = 0;
  int32_t c = coord_.lock(id_, rdbid, o->name, s, items, shared, wait, seq_, &waits, &sub);
  if (c == -900) st.daemon(sub);
  else if (c != 0 && wait && !waits.empty()) {
    *action = park(waits, st);
    if (*action == Action::Park) coord_.park_lock(id_, seq_, o->name, s, items, shared);
  } else {
    st.cond(c);
  }
  if (*action == Action::Reply) coord_.unpark_lock(id_);
  return true;
}

Action Handler::request(const unsigned char *body, uint32_t n, std::string &reply) {
  if (n < 6) return Action::Close;
  Buffer_RecvReset(in_);
  static thread_local std::vector<unsigned char> copy;
  copy.assign(body, body + n);
  copy.resize((size_t(n) + 3) / 4 * 4 + 4);
  Buffer_SetRecvArea(in_, copy.data(), uint32_t(copy.size()), true);
  Buffer_RecvPrepare(in_, n);
  Reader r(in_);
  uint16_t id = r.u16(), cls = r.u16(), code = r.u16();
  if (!parked_) {
    seq_ = coord_.next_seq();
    if (config_.debug) log_request(id, cls, code, body, n);
  }
  parked_request_ = id;
  try {
    Action a = serve(id, cls, code, reply);
    if (a != Action::Park) {
      parked_ = false;
      coord_.clear_waits(id_);
    }
    check_lost();
    return a;
  } catch (const StoreBusy &) {
    // The storage itself is busy: the request is tried again shortly.
    parked_ = true;
    storage_busy_ = true;
    return Action::Park;
  } catch (const StoreError &e) {
    server_.log("storage failure " + std::to_string(e.code) + ": " + e.text);
    parked_ = false;
    coord_.clear_waits(id_);
    check_lost();
    Status st;
    st.w[0] = kStorage;
    st.w[9] = e.code;
    st.w[2] = level_;
    begin_reply(id);
    put_status(st);
    finish(reply);
    return Action::Reply;
  }
}

Action Handler::scan(uint16_t id, uint16_t code, std::string &reply) {
  if (!(config_.caps & kCapScans)) return bad_request(id, "zanddbd: scans are not offered", reply);
  const char *undecodable = "zanddbd: the request does not decode";
  Reader r(in_);
  ScanOutcome out;
  ScanBlock &block = scan_block_;
  uint32_t handle = 0;
  // The records of a reply fit the longest message a client takes.
  auto room = [&](uint32_t area) { return std::min(area, config_.max_message - 12); };
  switch (code) {
    case DBR_SCAN_NEW: {  // new
      int rdbid = r.u16(), mode = r.u16(), set = r.u16(), size = r.u16(), offs = r.u16(), count = r.u16();
      std::string bitmap = r.bytes(r.left());
      if (!r.done()) return bad_request(id, undecodable, reply);
      out = db_->scan_new(rdbid, mode, set - 1, size, offs, count, bitmap, &handle);
      break;
    }
    case DBR_SCAN_DELETE: {  // delete
      uint32_t h = r.u32();
      if (!r.done()) return bad_request(id, undecodable, reply);
      out = db_->scan_delete(h);
      break;
    }
    case DBR_SCAN_SERIAL: {  // serial step
      uint32_t h = r.u32(), area = r.u32();
      int32_t next = r.i32();
      if (!r.done()) return bad_request(id, undecodable, reply);
      out = db_->scan_serial(h, room(area), next, &block);
      break;
    }
    case DBR_SCAN_RECORDS: {  // by number
      uint16_t n = r.u16();
      // A count the message cannot hold does not decode: it is refused
      // before its room is taken and its handles read one by one.
      if (size_t(n) * 4 > r.left()) return bad_request(id, undecodable, reply);
      std::vector<uint32_t> handles(n);
      for (uint32_t &h : handles) h = r.u32();
      uint32_t area = r.u32(), count = r.u32();
      if (!r.ok() || count != r.left() / 4) return bad_request(id, undecodable, reply);
      std::vector<int32_t> recnos(count);
      for (int32_t &v : recnos) v = r.i32();
      if (!r.done()) return bad_request(id, undecodable, reply);
      if (n < 1 || n > 16) {
        out.status = kBadParam;
        out.text = "zanddbd: 1 to 16 scan handles";
        break;
      }
      out = db_->scan_records(handles, room(area), recnos, &block);
      break;
    }
    default:
      return bad_request(id, "zanddbd: unknown scan request " + std::to_string(code), reply);
  }
  begin_reply(id);
  Buffer_Put_short(out_, 0);
  Buffer_Put_long(out_, out.status);
  if (out.status != 0) {
    Buffer_Put_long(out_, out.sub);
    Buffer_Put_str(out_, out.text.c_str());
  } else if (code == DBR_SCAN_NEW) {
    Buffer_Put_long(out_, int32_t(handle));
  } else if (code >= DBR_SCAN_SERIAL) {
    Buffer_Align(out_, 4);
    Buffer_Put_long(out_, block.next);
    Buffer_Put_long(out_, block.count);
    Buffer_Put_long(out_, int32_t(block.bytes.size()));
    unsigned char *p = Buffer_Reserve(out_, uint32_t(block.bytes.size()));
    if (p && !block.bytes.empty()) std::memcpy(p, block.bytes.data(), block.bytes.size());
  }
  if (Buffer_SendFailed(out_)) throw std::bad_alloc();
  finish(reply);
  if (config_.debug) server_.log("  scan status " + std::to_string(out.status));
  return Action::Reply;
}

Action Handler::serve(uint16_t id, uint16_t cls, uint16_t code, std::string &reply) {
  Reader r(in_);
  if (cls == DB_CLASS_SCAN) return scan(id, code, reply);
  if (cls == DB_CLASS_RECORD && code != DBR_ROLLBACK) merge_first_phase();
  if (cls != DB_CLASS_RECORD) return bad_request(id, "zanddbd: unknown request class " + std::to_string(cls), reply);
  const char *undecodable = "zanddbd: the request does not decode";
  Status st;
  Outcome out;
  std::string &extra = extra_;  // bytes after the status words
  extra.clear();
  bool align_extra = true;
  const Schema *schema = nullptr;
  auto open_of = [&](int rdbid) -> Open * {
    Open *o = db_->open_of(rdbid);
    if (o) schema = o->schema.get();
    return o;
  };
  // A write outside a transaction takes the writer token for the request;
  // inside one the session holds it already.
  bool token = false;
  if (DbSession::writes(code)) {
    if (prepared_ || lost_) {
      begin_reply(id);
      st.cond(lost_ ? 33 : 34);
      put_status(st);
      finish(reply);
      return Action::Reply;
    }
    if (!coord_.writer_free_for(id_)) {
      Action a = park({Coordinator::kTheWriter}, st);
      if (a == Action::Park) return a;
      begin_reply(id);
      put_status(st);
      finish(reply);
      return a;
    }
    token = level_ == 0;
    if (token) coord_.take_writer(id_);
  }
  struct Token {
    Coordinator &c;
    int id;
    bool on;
    ~Token() {
      if (on) c.release_writer(id);
    }
  } token_guard{coord_, id_, token};
  Action action = Action::Reply;
  std::string why;
  switch (code) {
    case DBR_LOCK:
    case DBR_UNLOCK: {
      if (!locking(code, st, &action, &why))
        return bad_request(id, why.empty() ? undecodable : "zanddbd: " + why, reply);
      if (action == Action::Park) return action;
      break;
    }
    case DBR_BEGIN:
    case DBR_ROLLBACK:
    case DBR_COMMIT:
    case DBR_COMMIT_FINAL: {
      if (!transaction(code, st, &action)) return bad_request(id, undecodable, reply);
      if (action == Action::Park) return action;
      break;
    }
    case DBR_LOGON: {  // logon
      if (!logon(in_, st)) return bad_request(id, undecodable, reply);
      break;
    }
    case DBR_OPEN: {  // open
      std::string name = r.cs(), password = r.cs();
      int mode = r.u8();
      if (!r.done()) return bad_request(id, undecodable, reply);
      out = db_->open(name, password, mode, logged_on_);
      if (!password.empty()) cipher_wipe(password.data(), password.size());
      st = out.st;
      if (st.w[0] == 0) {
        Open *o = db_->open_of(st.w[9]);
        extra = schema_object(*o->schema, config_.order, o->cls);
        // The schema object travels with its 32-bit length in front.
        std::string len(4, '\0');
        uint32_t v = uint32_t(extra.size());
        for (int i = 0; i < 4; ++i) len[size_t(config_.order == 4321 ? 3 - i : i)] = char(v >> (8 * i));
        extra = len + extra;
      }
      break;
    }
    case DBR_CLOSE: {  // close
      int rdbid = r.u16(), mode = r.u8(), set = r.u16();
      if (!r.done()) return bad_request(id, undecodable, reply);
      Open *o = open_of(rdbid);
      if (o && ((mode == 3 && (set < 1 || size_t(set) > schema->sets.size())) ||
                ((mode == 1 || mode == 4) && set != 0))) {
        st.cond(kBadParam);
        break;
      }
      out = db_->close(rdbid, mode, set - 1);
      st = out.st;
      if (o && mode == 1 && st.w[0] == 0) coord_.unlock_all(id_, rdbid);
      break;
    }
    case DBR_INFO: {  // information 202
      int rdbid = r.u16(), set = r.u16(), mode = r.u16();
      if (!r.done()) return bad_request(id, undecodable, reply);
      if (!open_of(rdbid)) {
        st.cond(kBadDbid);
        break;
      }
      if (mode != 202) {
        st.cond(kIllegalMode);
        break;
      }
      int32_t reclen = 0;
      int64_t entries = 0;
      out = db_->info202(rdbid, set - 1, &reclen, &entries);
      st = out.st;
      if (st.w[0] == 0) {
        const Set &s = schema->sets[size_t(set - 1)];
        std::string name = s.name;
        name.resize(16, ' ');
        extra = name;
        extra += char(s.type);
        for (int i = 0; i < 2; ++i) extra += char(uint16_t(reclen) >> (8 * (config_.order == 4321 ? 1 - i : i)));
        int32_t words[2] = {int32_t(entries > INT32_MAX ? INT32_MAX : entries), INT32_MAX};
        for (int32_t w : words)
          for (int i = 0; i < 4; ++i) extra += char(uint32_t(w) >> (8 * (config_.order == 4321 ? 3 - i : i)));
        align_extra = false;
      }
      break;
    }
    case DBR_FIND: {  // find
      int rdbid = r.u16(), set = r.u16(), mode = r.u8();
      if (!r.ok()) return bad_request(id, undecodable, reply);
      // Without the open the layout of the argument (a plain or an index
      // item's) is not known: the request names what the session lacks.
      if (!open_of(rdbid)) {
        st.cond(kBadDbid);
        break;
      }
      if (mode < 1 || mode > 5) {
        st.cond(kIllegalMode);
        break;
      }
      FindArgs a;
      a.mode = mode;
      a.item = r.u16();
      if (!r.ok()) return bad_request(id, undecodable, reply);
      // The item comes first and fixes the layout of what follows: an item
      // the base lacks, or a plain item in a mode that takes an index item,
      // is refused whatever follows.
      int nitems = int(schema->items.size());
      bool index = a.item > nitems;
      if (a.item < 1 || a.item > nitems + int(schema->iitems.size()) || (mode != 1 && !index)) {
        out = db_->find(rdbid, set - 1, a);
        st = out.st;
        break;
      }
      r.align(4);
      if (mode == 1 && !index) {
        uint32_t size = r.u32();
        a.value = r.bytes(size);
      } else {
        uint32_t total = r.u32(), k = r.u32();
        if (total != k + 4) r.fail();
        a.value = r.bytes(k);
      }
      if (!r.done()) return bad_request(id, undecodable, reply);
      out = db_->find(rdbid, set - 1, a);
      st = out.st;
      break;
    }
    case DBR_GET: {  // get
      int rdbid = r.u16(), set = r.u16(), mode = r.u8();
      r.cs();  // the list travels unchanged and changes nothing
      uint32_t length = r.u32();
      if (!r.ok()) return bad_request(id, undecodable, reply);
      int64_t recno = 0;
      std::string key;
      if (mode == 4) {
        recno = r.i32();
      } else if (mode == 7) {
        r.align(4);
        key = r.bytes(r.u32());
      }
      if (!r.done()) return bad_request(id, undecodable, reply);
      out = db_->get(rdbid, set - 1, mode, recno, key, length, extra);
      st = out.st;
      if (st.w[0] != 0) extra.clear();
      break;
    }
    case DBR_PUT:
    case DBR_UPDATE: {  // put, update
      int rdbid = r.u16(), set = r.u16(), mode = r.u8();
      r.cs();
      r.align(4);
      uint32_t length = r.u32();
      std::string_view rec = r.view(length);
      if (!r.done()) return bad_request(id, undecodable, reply);
      out = code == DBR_PUT ? db_->put(rdbid, set - 1, mode, length, rec)
                      : db_->update(rdbid, set - 1, mode, length, rec);
      st = out.st;
      break;
    }
    case DBR_DELETE: {  // delete
      int rdbid = r.u16(), set = r.u16(), mode = r.u8();
      if (!r.done()) return bad_request(id, undecodable, reply);
      out = db_->remove(rdbid, set - 1, mode);
      st = out.st;
      break;
    }
    case DBR_CREATE:
    case DBR_ERASE:
    case DBR_PURGE: {  // create, erase, purge
      int rdbid = r.u16(), mode = r.u8();
      r.align(4);
      std::vector<uint32_t> flags;
      while (r.ok() && r.left() >= 4 && flags.size() < size_t(kMaxSets)) flags.push_back(r.u32());
      if (!r.done()) return bad_request(id, undecodable, reply);
      out = db_->maintain(code, rdbid, mode, flags);
      st = out.st;
      if (!db_->open_of(rdbid)) coord_.unlock_all(id_, rdbid);
      break;
    }
    default:
      return bad_request(id, "zanddbd: unknown request code " + std::to_string(code), reply);
  }
  begin_reply(id);
  put_status(st);
  if (!extra.empty()) {
    if (align_extra) Buffer_Align(out_, 4);
    unsigned char *p = Buffer_Reserve(out_, uint32_t(extra.size()));
    if (p) std::memcpy(p, extra.data(), extra.size());
  }
  if (Buffer_SendFailed(out_)) throw std::bad_alloc();
  finish(reply);
  if (config_.debug) server_.log("  condition " + std::to_string(st.w[0]));
  return action;
}

}  // namespace zdb
