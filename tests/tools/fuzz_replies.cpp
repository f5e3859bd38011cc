// Fuzz target: zdstart's decoding of what a program-start server or the
// debug link sends, end to end from the socket: the input (after its first
// byte) arrives on a connection, and the first byte chooses the exchange --
// even: the start-up and login answers (blocking, at most 512 bytes), odd:
// the reply loop of a start or of CONT (output lines, notes, errors, the
// end).
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "tests/tools/fuzz_support.h"
#include "zdstart/pump.h"
#include "zdstart/srvconn.h"

namespace {

class Sink : public zds::LogSink {
 public:
  void PostLogText(const std::string &text) override { bytes += text.size(); }
  size_t bytes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet();
  static zds::LoopPump *loop = [] {
    auto *p = new zds::LoopPump;
    zds::set_pump(p);
    return p;
  }();
  (void)loop;
  if (size < 1 || size > 60000) return 0;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 0;
  const uint8_t *body = data + 1;
  size_t n = size - 1, sent = 0;
  while (sent < n) {
    ssize_t r = ::send(sv[1], body + sent, n - sent, MSG_NOSIGNAL);
    if (r <= 0) break;
    sent += size_t(r);
  }
  ::close(sv[1]);
  auto *conn = new zds::SrvConn;
  conn->sock = sv[0];
  conn->flags = zds::CONN_OPEN | zds::CONN_RELEASE;
  conn->io_timeout_ms = 50;
  conn->host = "fuzz";
  conn->window = new zds::SrvWnd(conn);
  if (data[0] % 2 == 0) {
    conn->login = "bob";
    conn->password = "secret";
    // The exchange's sends fail on a closed peer; the answers are read
    // first only when they arrive before, so send nothing here: read them.
    conn->flags |= zds::CONN_BLOCKING;
    zds::SrvQueue *q = conn->NewRequest();
    q->flags |= zds::REQ_LIMITED;
    if (q->Receive()) {
      try {
        if (q->GetInt16() == 0)
          zds::EncipherPassword(conn->password, q->GetString());
        else
          q->GetString();
      } catch (const zds::UserException &) {
      }
    }
    delete q;
  } else {
    zds::SrvQueue *q = conn->NewRequest();
    zds::set_current_request(q);
    Sink sink;
    try {
      q->Continue();
      zds::ReadReplies(&sink);
    } catch (const zds::UserException &) {
    }
    zds::release_current_request();
  }
  return 0;
}
