// The server process: options, the set-up checks, and one poll() loop over
// the listener, the sessions and a signalfd.  Sockets never block: each
// session reads one message at a time and reads nothing more until its
// reply is sent, so a peer that stops reading holds up no other.
#pragma once

#include <cstdint>
#include <string>

#include "srv/zanddbd/protocol.h"

namespace zdb {

struct Options {
  std::string data;                      // the data folder
  std::string listen_address = "127.0.0.1";
  int port = -1;                         // -1: the zanddb service's port
  std::string port_file;
  int order = 1234;
  std::string charset = "ISO8859/1";
  uint32_t caps = kCapTransactions | kCapScans;
  bool caps_given = false;
  Auth auth = Auth::Optional;
  int lock_timeout_ms = 30000;           // 0: no time-out
  bool sync_full = true;
  uint32_t max_message = 1048576;
  int max_sessions = 256;
  int startup_timeout_ms = 5000;         // a connection's start-up record must come within it
  std::string key_file;
  bool note_replies = false;
  std::string log_file;
  bool debug = false;
};

// The capability bits this server can honour.
inline constexpr uint32_t kBuiltCaps = kCapTransactions | kCapScans;

// Runs the server until SIGTERM or SIGINT: exit status 0, or 1 after one
// line on standard error when it cannot start.
int serve(const Options &options);

}  // namespace zdb
