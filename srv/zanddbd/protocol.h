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

// What became of a message.
enum class Action { Reply, Close, Park };

class Handler {
 public:
  Handler(DbServer &db, const ProtocolConfig &config, Users &users, std::unique_ptr<StoreConn> conn);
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
  const std::string &challenge() const { return challenge_; }
  DbSession &db() { return *db_; }

 private:
  void begin_reply(uint16_t id);
  void put_status(const Status &st);
  void finish(std::string &reply);
  Action bad_request(uint16_t id, const std::string &text, std::string &reply);
  void log_request(uint16_t id, uint16_t cls, uint16_t code, const unsigned char *body, uint32_t n);

  bool logon(Buffer *in, Status &st);

  DbServer &server_;
  const ProtocolConfig &config_;
  Users &users_;
  std::unique_ptr<DbSession> db_;
  Buffer *in_ = nullptr;
  Buffer *out_ = nullptr;
  bool started_ = false;
  bool logged_on_ = false;     // a logon succeeded (or none is needed)
  std::string user_;
  std::string challenge_;
};

}  // namespace zdb
