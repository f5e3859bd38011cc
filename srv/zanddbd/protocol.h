// The server's side of the wire protocol: the start-up record and its
// answer, and every request of a session decoded strictly and answered.
// Independent of sockets: a Handler takes one message body and gives the
// reply bytes (length word included), so that tests and the fuzz target
// drive it directly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "srv/zanddbd/auth.h"
#include "srv/zanddbd/engine.h"
#include "srv/zanddbd/locks.h"

struct Buffer;

namespace zdb {

enum class Auth { None, Optional, Required };

// Settings of the protocol that every session shares.
struct ProtocolConfig {
  int order = 1234;                // the wire's byte order
  int charset = 1;                 // the server's character set id
  std::string charset_name = "ISO8859/1";
  uint32_t caps = 0;               // capability bits announced
  uint32_t max_message = 1048576;
  Auth auth = Auth::Optional;
  unsigned char key[16] = {};      // the cipher's default key
  bool note_replies = false;       // a status-1 note before each reply
  bool debug = false;              // dump requests to the log
};

inline constexpr uint32_t kCapTransactions = 0x02, kCapLogon = 0x08, kCapScans = 0x10;
inline constexpr uint32_t kMaxStartup = 512;
inline constexpr int kMaxLevels = 20;

// What became of a message.
enum class Action { Reply, Close, Park };

// One session's protocol state: logon, opens (through its DbSession),
// locks and transaction levels.  A request that must wait (for a lock or
// for the writer token another session holds) is parked: request() answers
// Park, leaves nothing changed, and is called again with the same message
// when something was freed; expire() answers it at its deadline.
class Handler {
 public:
  Handler(DbServer &db, const ProtocolConfig &config, Users &users, Coordinator &coord,
          std::unique_ptr<StoreConn> conn);
  ~Handler();
  Handler(const Handler &) = delete;
  Handler &operator=(const Handler &) = delete;

  // The start-up record: Reply with the answer, or Close (after the status-2
  // reply in `reply` when there is one).  `refuse` answers status 2 and
  // closes (past the session limit).
  Action startup(const unsigned char *body, uint32_t n, std::string &reply, bool refuse = false);
  // One request body; the reply goes to `reply`.  Close: the session ends
  // without a reply.
  Action request(const unsigned char *body, uint32_t n, std::string &reply);
  bool started() const { return started_; }
  bool parked() const { return parked_; }
  // A parked request that waits on the storage itself, retried on a timer.
  bool parked_on_storage() const { return parked_ && storage_busy_; }
  // The answer to the parked request at its deadline (36).
  void expire(std::string &reply);
  int id() const { return id_; }
  int level() const { return level_; }
  const std::string &challenge() const { return challenge_; }
  DbSession &db() { return *db_; }
  // Back to the state of a session that has just started and opened
  // `keep` (see DbSession::reset): its transaction rolled back, its locks,
  // waits and writer token given up, a parked request dropped, the logon
  // as at the start.  The start-up stays done.
  void reset(int keep);

 private:
  void begin_reply(uint16_t id);
  void put_status(const Status &st);
  void finish(std::string &reply);
  Action bad_request(uint16_t id, const std::string &text, std::string &reply);
  void log_request(uint16_t id, uint16_t cls, uint16_t code, const unsigned char *body, uint32_t n);

  bool logon(Buffer *in, Status &st);
  Action serve(uint16_t id, uint16_t cls, uint16_t code, std::string &reply);
  // Transaction requests 15-18; false when the request does not decode.
  bool transaction(uint16_t code, Status &st, Action *action);
  // Scan requests (class 5).
  Action scan(uint16_t id, uint16_t code, std::string &reply);
  // Lock and unlock requests 4 and 5.
  bool locking(uint16_t code, Status &st, Action *action, std::string *why);
  // Parks the request unless waiting for `waits` closes a cycle (then -35).
  Action park(const std::set<int> &waits, Status &st);
  void end_transaction();
  int rollback_target(int mode, int level, uint32_t id, int open, Status &st) const;
  void check_lost();
  // The transaction is over, the program still at `believed` levels.
  void lose(int believed);
  void commit_all();
  void merge_first_phase();

  DbServer &server_;
  const ProtocolConfig &config_;
  Users &users_;
  std::unique_ptr<DbSession> db_;
  Buffer *in_ = nullptr;
  Buffer *out_ = nullptr;
  // out_'s own room: a reply that fits takes no allocation.
  static constexpr uint32_t kReplyArea = 4096;
  alignas(8) unsigned char reply_area_[kReplyArea];
  Coordinator &coord_;
  int id_ = 0;
  bool started_ = false;
  bool parked_ = false;
  bool storage_busy_ = false;
  uint16_t parked_request_ = 0;
  uint64_t seq_ = 0;          // arrival number of the request being served
  // Transaction levels: ids_[n] began level n (1-based); level 1 is the
  // store's transaction, deeper ones its savepoints.
  int level_ = 0;
  uint32_t ids_[kMaxLevels + 1] = {};
  // The first phase of a commit just answered: a pre-commit (level dropped,
  // its savepoint kept until the next request) or a prepare (level 0,
  // waiting for the final phase).  A rollback naming its level and id
  // undoes it.
  struct FirstPhase {
    bool active = false;
    bool prepare = false;
    int level = 0;
    uint32_t id = 0;
  } phase_;
  bool prepared_ = false;
  // The storage ended the session's transaction by itself (a failure that
  // rolls back the whole transaction): writes are refused until the
  // program ends the transaction it believes open.
  bool lost_ = false;
  int lost_level_ = 0;         // the levels the program still has open
  ScanBlock scan_block_;       // kept between steps: its room is reused
  std::string extra_;          // a reply's bytes after its status words (room reused)
  bool logged_on_ = false;     // a logon succeeded (or none is needed)
  std::string user_;
  std::string challenge_;
};

}  // namespace zdb
