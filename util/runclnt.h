// The run-server client: asks a run server to run a request ("RUN", "DDE"
// or "DLG" and a text of at most 1015 characters) on its host.
//
// Request: a 32-bit big-endian total length T = 8 + L + 1 (at most 1024),
// the three type letters and a NUL, the text and its NUL.  Reply: a 32-bit
// big-endian total length R (R - 4 from 1 to 1024) and a text beginning
// with a decimal status, a blank and a message.
//
// The run server of a host is zand.ini [host] runsrv (default: the host
// itself), "host[:service]"; without a service, [RUNSRV] Service (default
// "runsrv").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum : int {
  RUN_TOO_LONG = 12,   // a name or the text too long (nothing sent)
  RUN_NO_SERVER = 22,  // the connection could not be made
  RUN_FAILED = -1,     // the exchange failed or the reply is malformed
};
constexpr size_t RUN_TEXT_MAX = 1015;
constexpr size_t RUN_MESSAGE_MAX = 1024;

// Where the run server of `host` listens: 0, or RUN_TOO_LONG.
int run_server_of(const char *host, std::string *server_host, std::string *service);

// The request message for `type` and `text` into *out: 0, or RUN_TOO_LONG.
int run_encode(const char *type, std::string_view text, std::string *out);
// The status of a reply text of `n` bytes (the bytes after the length): its
// leading decimal number, or RUN_FAILED when there is none.
int run_reply_status(const char *reply, size_t n);

// One request: 0 on success, the reply's non-zero status, RUN_TOO_LONG,
// RUN_NO_SERVER or RUN_FAILED.  Every read and write waits at most
// `timeout_ms` (-1 without limit).  When `server_address` is given it
// receives the dotted address of the run server reached.
int run_clnt(const char *host, const char *type, const char *text, int timeout_ms = 30000,
             std::string *server_address = nullptr);
