// What the sessions share beyond the store: the writer token (one session
// writes at a time), the locks of every open, and who waits for whom.
//
// Locks belong to an open of a session and conflict only between sessions:
// an exclusive lock with any other, a shared one with an exclusive one,
// where their scopes overlap.  A database lock covers the whole base, a set
// lock its set, an entry lock the entries whose item lies in its range.
// Entry locks of one set overlap unless they are on one item with disjoint
// ranges.  A write is refused (-12) when another session's lock covers the
// record's old or new values.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "srv/zanddbd/schema.h"

namespace zdb {

inline constexpr int kMaxDescriptors = 1024;

struct LockItem {
  enum Scope { Db, Set, Entries } scope = Db;
  int set = -1;       // 0-based; -1 for an entry lock on every set holding the item
  int item = -1;      // 0-based, entry locks
  std::string lo, hi; // the item's keys in [lo, hi); lo empty: from the lowest, hi empty: to the highest
  std::string raw;    // the descriptor as it came, for unlocks by equal descriptors
};

// Decodes a lock request's descriptor list (the object's bytes: the 32-bit
// byte count, then the descriptors) against a schema in the wire's order.
// False when it does not decode.
bool decode_descriptors(const Schema &s, const std::string &bytes, int order, std::vector<LockItem> *out);

// The key of one element of an item for lock ranges (numbers widened, so
// that values of either width compare).
std::string lock_key(char type, const char *value, size_t size, int order_of_value);

bool overlap(const Schema &s, const LockItem &a, const LockItem &b);

// The refusal code when a requested lock meets a held one.
int32_t refusal(const LockItem &requested, const LockItem &held);

class Coordinator {
 public:
  static constexpr int kTheWriter = -1;

  // The writer token.
  int writer() const { return writer_; }
  bool writer_free_for(int session) const { return writer_ == 0 || writer_ == session; }
  void take_writer(int session) { writer_ = session; }
  void release_writer(int session) {
    if (writer_ == session) writer_ = 0;
  }

  struct Held {
    int session;
    int rdbid;
    std::string base;
    const Schema *schema;
    LockItem item;
    bool shared;
  };

  // A lock request of an open: 0 granted; a refusal code when it conflicts
  // (the sessions it waits for in *waits); -900 (sub-code -15 in *sub),
  // -134, 25 and -135 (a request that may wait while the open holds locks)
  // by the checks before, in that order.  Nothing changes unless it is granted.
  // A request that may wait (`queued`, arrived as number `seq`) also waits
  // for the parked lock requests that arrived before it, so that waiting
  // requests are granted in the order they came.
  int32_t lock(int session, int rdbid, const std::string &base, const Schema &s, const std::vector<LockItem> &items,
               bool shared, bool queued, uint64_t seq, std::set<int> *waits, int32_t *sub);
  // A lock request parked (and no longer).
  void park_lock(int session, uint64_t seq, const std::string &base, const Schema &s, std::vector<LockItem> items,
                 bool shared);
  void unpark_lock(int session) { pending_.erase(session); }
  bool holds(int session, int rdbid) const;
  // Unlocks: every lock of the open (set -2), those on one set (set >= 0),
  // or those equal to the descriptors.
  void unlock_all(int session, int rdbid);
  void unlock_set(int session, int rdbid, int set);
  void unlock_equal(int session, int rdbid, const std::vector<LockItem> &items);
  void drop_session(int session);

  // Whether another session's lock covers a record of a set of the base.
  bool covered(int session, const std::string &base, const Schema &s, int set, std::string_view old_rec,
               std::string_view new_rec) const;

  // Waits: whom a parked session waits for; a new wait that closes a cycle
  // is refused.  kTheWriter stands for the session holding the writer token
  // at the time of the check.
  bool closes_cycle(int session, const std::set<int> &waits) const;
  void set_waits(int session, std::set<int> waits) { waits_[session] = std::move(waits); }
  void clear_waits(int session) { waits_.erase(session); }
  // Numbers for sessions and for the arrival of requests.
  int new_session() { return ++sessions_; }
  uint64_t next_seq() { return ++seq_; }
  size_t parked() const { return waits_.size(); }

 private:
  struct Pending {
    uint64_t seq;
    std::string base;
    const Schema *schema;
    std::vector<LockItem> items;
    bool shared;
  };
  // The sessions a lock request conflicts with (held locks, and for a
  // request that may wait, the parked ones that came before it), and the
  // refusal code; 0 when none.
  int32_t conflicts(int session, const std::string &base, const Schema &s, const std::vector<LockItem> &items,
                    bool shared, bool queued, uint64_t seq, std::set<int> *waits) const;
  int writer_ = 0;
  int sessions_ = 0;
  uint64_t seq_ = 0;
  std::vector<Held> held_;
  std::map<int, Pending> pending_;
  std::map<int, std::set<int>> waits_;
};

}  // namespace zdb
