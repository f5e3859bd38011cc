/*
 * Sends one request to a host's run server and returns the status from its reply. run_clnt settles
 * the server's name and encodes the request before it connects, so a text that is too long costs
 * no connection. It then sends the message, reads a length word and that much text, and closes the
 * socket before judging the reply.
 */
#include "util/runclnt.h"

#include <cstring>

#include "base/trace.h"
#include "util/iniread.h"
#include "util/tcputil.h"

namespace {

constexpr int kTrace = 'G';
constexpr size_t kHostMax = 256;
constexpr size_t kServiceMax = 32;

void put32(char *p, uint32_t v) {
  p[0] = char(v >> 24);
  p[1] = char(v >> 16);
  p[2] = char(v >> 8);
  p[3] = char(v);
}

uint32_t get32(const unsigned char *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

int run_server_of(const char *host, std::string *server_host, std::string *service) {
  char buf[kHostMax];
  // The host name is both the section and the default, so a host without an entry is its own run
  // server.
  ini_read("zand.ini", host, "runsrv", host, buf, sizeof buf);
  std::string_view v(buf);
  // "box:7375" gives host box and service 7375; "box" and "box:" both leave the service empty,
  // which leads to the [RUNSRV] entry.
  size_t colon = v.find(':');
  std::string_view h = v.substr(0, colon);
  std::string_view s = colon == std::string_view::npos ? std::string_view() : v.substr(colon + 1);
  if (h.size() >= kHostMax) {
    debug_log(kTrace, 0, "Hostname exceeds maximum");
    return RUN_TOO_LONG;
  }
  if (s.size() >= kServiceMax) {
    debug_log(kTrace, 0, "Service name or port number exceeds maximum");
    return RUN_TOO_LONG;
  }
  server_host->assign(h);
  if (s.empty()) {
    char sbuf[kServiceMax];
    ini_read("zand.ini", "RUNSRV", "Service", "runsrv", sbuf, sizeof sbuf);
    service->assign(sbuf);
  } else {
    service->assign(s);
  }
  return 0;
}

int run_encode(const char *type, std::string_view text, std::string *out) {
  if (text.size() > RUN_TEXT_MAX) {
    debug_log(kTrace, 0, "Commandline exceeds maximum");
    return RUN_TOO_LONG;
  }
  size_t t = 8 + text.size() + 1;
  // Filling with zeros supplies the NUL after the type letters and the one after the text: for
  // "abc" t is 12 and the last byte stays 0.
  out->assign(t, '\0');
  put32(out->data(), uint32_t(t));
  for (size_t i = 0; i < 3 && type[i]; ++i) (*out)[4 + i] = type[i];
  if (!text.empty()) std::memcpy(out->data() + 8, text.data(), text.size());
  return 0;
}

int run_reply_status(const char *reply, size_t n) {
  size_t i = 0;
  if (i >= n || reply[i] < '0' || reply[i] > '9') return RUN_FAILED;
  long v = 0;
  for (; i < n && reply[i] >= '0' && reply[i] <= '9'; ++i) {
    v = v * 10 + (reply[i] - '0');
    // Checked after each digit, so v cannot grow without bound; 2147483647 still passes.
    if (v > 0x7FFFFFFF) return RUN_FAILED;
  }
  return int(v);
}

int run_clnt(const char *host, const char *type, const char *text, int timeout_ms, std::string *server_address) {
  debug_log(kTrace, 2, "run_clnt(type = %s)", type);
  debug_log(kTrace, 2, " host = %s", host);
  debug_log(kTrace, 2, " data = %s", text);
  std::string server, service, request;
  if (int rc = run_server_of(host, &server, &service)) return rc;
  if (int rc = run_encode(type, text, &request)) return rc;
  int s = tcp_connect(server.c_str(), service.c_str(), timeout_ms);
  if (s < 0) return RUN_NO_SERVER;
  if (server_address) {
    uint32_t addr = 0;
    // No name is asked for, which spares a reverse lookup; on failure *server_address stays as it
    // was.
    if (tcp_peer_port(s, &addr, nullptr, nullptr) == 0)
      *server_address = std::to_string(addr >> 24) + "." + std::to_string(addr >> 16 & 255) + "." +
                        std::to_string(addr >> 8 & 255) + "." + std::to_string(addr & 255);
  }
  unsigned char len[4];
  char reply[RUN_MESSAGE_MAX + 1];
  size_t n = 0;
  bool ok = tcp_send(s, request.data(), request.size(), timeout_ms) == 0 && tcp_recv(s, len, 4, timeout_ms) == 0;
  if (ok) {
    uint32_t r = get32(len);
    // R counts its own four bytes: 9 announces 5 bytes of text, 4 an empty text, which is refused.
    // The upper limit leaves room in reply for the NUL.
    ok = r > 4 && r - 4 <= RUN_MESSAGE_MAX;
    if (!ok) debug_log(kTrace, 0, "runsrv: bad reply length %u", r);
    // Only the R - 4 bytes the reply announces are read.
    if (ok) n = r - 4;
    ok = ok && tcp_recv(s, reply, n, timeout_ms) == 0;
  }
  tcp_close(s);
  if (!ok) return RUN_FAILED;
  reply[n] = '\0';
  int status = run_reply_status(reply, n);
  if (status == RUN_FAILED) {
    debug_log(kTrace, 0, "runsrv: no status in reply: %.255s", reply);
    return RUN_FAILED;
  }
  debug_log(kTrace, status ? 0 : 1, "runsrv: %.255s", reply);
  return status;
}
