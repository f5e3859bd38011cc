/*
 * Exchanges requests and replies with a server over TCP, each message being a four-byte big-endian
 * length and a body. A connection keeps its requests in a linked list, and a request sends its
 * message and then waits in a nested pump loop until its flags say received or failed. Meanwhile a
 * readable socket leads through OnReady() to the connection's window, which receives the reply,
 * accepts a peer, or discards a reply that no one wants any more. The startup exchange bypasses
 * the pump and reads its replies directly. Connection methods report failure by returning false,
 * request methods mostly by throwing UserException once the error has been shown or traced.
 */
#include "zdstart/srvconn.h"

// Before <netdb.h>, whose HOST_NOT_FOUND macro would replace net.h's name.
#include "platform/net.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <new>

#include "common/cipher.h"
#include "base/msgtab.h"
#include "toolutil/dirs.h"
#include "toolutil/toolenv.h"
#include "toolutil/tooltrace.h"
#include "toolutil/words.h"
#include "util/tcputil.h"
#include "zdstart/launcher.h"

namespace zds {

namespace {

SrvConn *g_conns = nullptr;  // all connections, new ones first
bool g_layer = false;         // the socket layer is started
SrvQueue *g_current = nullptr;
int g_error = 0;  // socket error of the last failed call

constexpr size_t kPiece = 8192;

// Remembers errno of a failed call as the socket error.
int fail_errno() {
  // Call this right after the failure, before anything else can change errno.
  g_error = tcp_socket_error(errno);
  return g_error;
}

void put_be(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

}  // namespace

// Accepts 1 to 86399 seconds: "45" gives 45000. Zero, a negative number, a larger one or text
// without leading digits leaves the default of 30 seconds; text after the digits is ignored.
int startup_timeout_ms() {
  int seconds = 30;
  if (auto v = get_product_setting("Tools", "StartupTimeout")) {
    char *end = nullptr;
    long n = std::strtol(v->c_str(), &end, 10);
    if (end != v->c_str() && n > 0 && n < 86400) seconds = int(n);
  }
  return seconds * 1000;
}

namespace {

void set_nodelay(int fd) {
  int one = 1;
  if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0)
    Trace('N', 1, "note: failed to switch off send coalescing: %s", SockErrText(fail_errno()).c_str());
}

// Sets lingering: off, or on with time 0 so that the close resets.
int set_linger(int fd, bool reset) {
  struct linger l;
  l.l_onoff = reset ? 1 : 0;
  l.l_linger = 0;
  return setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

// Closes a socket through the socket boundary.
int close_socket(int fd) {
  net::Socket s(fd);
  return net::close(s);
}

}  // namespace

int LastSockError() { return g_error; }

// A negative code stands for the last socket error. Zero is looked up as 10000 but shown as [0] in
// the text, giving "error 10000: [0] ...", and codes from 1 to 9999 give "(unknown)".
std::string SockErrText(int code) {
  if (code < 0) code = g_error;
  if (code == 0) code = 10000;
  std::string text = "(unknown)";
  if (code >= 10000) {
    if (const char *t = msg_text(code)) {
      char head[24];
      std::snprintf(head, sizeof head, "[%d] ", code == 10000 ? 0 : code);
      text = std::string(head) + t;
    } else {
      text = tcp_errtext(code, MsgTable::Db);
    }
  }
  return "error " + std::to_string(code) + ": " + text;
}

// The challenge is turned into an 8-byte key with the 16-byte key, and the password is enciphered
// under that and returned as hex. A ChallengeKey setting replaces the built key; one that cannot
// be parsed yields an empty string, not a fall back to the built key.
std::string EncipherPassword(const std::string &password, const std::string &challenge) {
  unsigned char key16[16], key8[8];
  cipher_build_key(key16);
  if (auto setting = get_product_setting("Database", "ChallengeKey")) {
    if (cipher_parse_key(setting->c_str(), key16) != 0) {
      cipher_wipe(key16, sizeof key16);
      return "";
    }
  }
  // The key routine is given a writable buffer, so it works on a copy of the challenge.
  std::string copy = challenge;
  des_string_to_key(key16, copy.data(), copy.size(), key8);
  std::string hex = des_encrypt_hex(key8, password.data(), password.size());
  cipher_wipe(key16, sizeof key16);
  cipher_wipe(key8, sizeof key8);
  return hex;
}

// ---- connections ----------------------------------------------------------------------

bool SrvConn::Initialize() {
  if (g_layer) return true;
  if (tcp_init() != 0) {
    ShowError("Unable to setup communication software:\n%s", SockErrText(-1).c_str());
    return false;
  }
  g_layer = true;
  return true;
}

void SrvConn::Cleanup() {
  if (!g_layer) return;
  tcp_exit(0);
  g_layer = false;
}

// The first connection starts the socket layer and the destructor of the last one ends it. A
// failed start does not stop construction; CheckLayer() catches it when the connection is used.
SrvConn::SrvConn() {
  if (!g_conns) Initialize();
  next = g_conns;
  if (g_conns) g_conns->prev = this;
  g_conns = this;
  io_timeout_ms = startup_timeout_ms();
}

// The socket goes first, while the window and the requests still exist, so that Shutdown() can
// cancel those that are waiting. Each deleted request unlinks itself, which moves first on until
// the list is empty.
SrvConn::~SrvConn() {
  if (sock >= 0) Shutdown();
  delete window;
  window = nullptr;
  while (first) {
    SrvQueue *q = first;
    flags &= ~unsigned(CONN_RELEASE);  // this connection is going already
    delete q;
  }
  if (prev)
    prev->next = next;
  else
    g_conns = next;
  if (next) next->prev = prev;
  cipher_wipe(password.data(), password.size());
  password.clear();
  if (!g_conns) Cleanup();
}

std::string SrvConn::Description() const {
  std::string d;
  if (!host.empty()) d = "host=\"" + host + "\"";
  if (!service.empty()) d += (d.empty() ? "" : ", ") + std::string("service=\"") + service + "\"";
  return d;
}

bool SrvConn::CheckLayer(const char *context) const {
  if (g_layer) return true;
  ShowError("Communication software has not been setup.\n%s\nContext: %s", Description().c_str(), context);
  return false;
}

SrvQueue *SrvConn::NewRequest(int context) { return new SrvQueue(this, context); }

// Requests are linked oldest first, so when several match, the oldest is returned. A request
// matches if it has any of the bits in flag.
SrvQueue *SrvConn::Waiting(unsigned flag) const {
  for (SrvQueue *q = first; q; q = q->next)
    if (q->flags & flag) return q;
  return nullptr;
}

// Cancel() changes only flags and leaves the request linked, so the walk can go on past it.
void SrvConn::CancelAll() {
  for (SrvQueue *q = first; q; q = q->next)
    if (q->flags & REQ_AWAITED) q->Cancel();
}

SrvQueue *SrvConn::DebugConnect(const std::string &host, const std::string &service, const std::string &login,
                                const std::string &password) {
  auto *c = new SrvConn;
  c->host = host;
  c->service = service;
  c->login = login;
  c->password = password;
  if (!c->Reconnect()) {
    delete c;
    return nullptr;
  }
  // Set only after Reconnect(), which clears the flags. From here the returned request owns the
  // connection: deleting the request shuts the connection down and deletes it.
  c->flags |= CONN_RELEASE | CONN_DEBUG;
  return c->NewRequest();
}

SrvQueue *SrvConn::DebugListen() {
  auto *c = new SrvConn;
  if (!c->SetupListen()) {
    delete c;
    return nullptr;
  }
  c->flags |= CONN_RELEASE | CONN_DEBUG;
  SrvQueue *q = c->NewRequest();
  // SrvQueue::Accept() demands both flags, and the window looks for REQ_ACCEPT to find the request
  // to complete when a peer arrives.
  q->flags |= REQ_AWAITED | REQ_ACCEPT;
  return q;
}

// Returns at once when a socket is open. Otherwise it resolves service and host, connects and runs
// the startup exchange; a failure after the connect shuts the socket down again, so that false
// leaves the connection closed.
bool SrvConn::Reconnect() {
  if (sock >= 0) return true;
  if (!CheckLayer("SrvConn::Reconnect()")) return false;
  flags = 0;
  drop = 0;
  const std::string desc = Description();
  // The service: a decimal port, or a name.
  int port = -1;
  // The first character decides: "7000" is taken as a port and must lie in 1 to 65535, so "70000"
  // is refused, while anything starting with another character is looked up as a service name.
  if (!service.empty() && service[0] >= '0' && service[0] <= '9') {
    long n = std::strtol(service.c_str(), nullptr, 10);
    if (n <= 0 || n > 65535) {
      ShowError("Unable to connect to server (1):\nInvalid port number.\n%s", desc.c_str());
      return false;
    }
    port = int(n);
  } else {
    port = tcp_service_port(service.c_str());
    if (port <= 0) {
      ShowError("Unable to connect to server (2):\nService \"%s/tcp\" not found in your \"services\" file.\n%s",
                service.c_str(), desc.c_str());
      return false;
    }
  }
  // The host: a dotted address, or a name.
  char addr[INET_ADDRSTRLEN];
  // As with the service, a leading digit means a dotted address, and such a host is never looked
  // up by name.
  if (!host.empty() && host[0] >= '0' && host[0] <= '9') {
    struct in_addr a;
    if (inet_pton(AF_INET, host.c_str(), &a) != 1) {
      ShowError("Unable to connect to server (3):\nInvalid host address.\n%s", desc.c_str());
      return false;
    }
    inet_ntop(AF_INET, &a, addr, sizeof addr);
  } else {
    struct addrinfo hints{}, *res = nullptr;
    // Only IPv4 is asked for; the cast to sockaddr_in and the size of addr below rely on it.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) {
      if (res) freeaddrinfo(res);
      ShowError("Unable to connect to server (4):\nHost \"%s\" not found in your \"hosts\" file\nor DNS lookup failed.\n%s",
                host.c_str(), desc.c_str());
      return false;
    }
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(res->ai_addr)->sin_addr, addr, sizeof addr);
    freeaddrinfo(res);
  }
  Trace('N', 1, "SrvConn::Reconnect(): connecting %s:%d", addr, port);
  net::Socket s = net::connect(addr, uint16_t(port), io_timeout_ms);
  if (!s) {
    // Saved first, because fail_errno() calls into other code that may change errno. Running out
    // of descriptors, buffers or memory is told apart from other failures only by the number in
    // the message.
    int e = errno;
    fail_errno();
    bool create = e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM;
    ShowError(create ? "Unable to connect to server (5):\n%s\n%s" : "Unable to connect to server (6):\n%s\n%s",
              SockErrText(-1).c_str(), desc.c_str());
    return false;
  }
  // The connection owns the descriptor from here on, so later failures must go through Shutdown().
  sock = s.release();
  flags |= CONN_OPEN;
  struct sockaddr_in local{};
  socklen_t len = sizeof local;
  if (getsockname(sock, reinterpret_cast<sockaddr *>(&local), &len) != 0) {
    fail_errno();
    ShowError("Unable to connect to server (7):\n%s\n%s", SockErrText(-1).c_str(), desc.c_str());
    Shutdown();
    return false;
  }
  set_nodelay(sock);
  // The window is kept when a connection is closed, so a later Reconnect() uses the same one.
  if (!window) window = new SrvWnd(this);
  window->SetTimeout(timeout);
  if (!StartupTransaction()) {
    Shutdown();
    return false;
  }
  return true;
}

// Two exchanges: the first sends the protocol greeting and gets a challenge, the second sends the
// login and the enciphered password. In either reply a first number other than 0 means refusal and
// is followed by the server's text.
bool SrvConn::StartupTransaction() {
  // While this is set, Go() reads the reply itself and AsyncSelect() does nothing, so no window
  // messages are dispatched during startup.
  flags |= CONN_BLOCKING;
  SrvQueue *q1 = nullptr, *q2 = nullptr;
  bool ok = false;
  try {
    q1 = NewRequest();
    q1->PutBytes("ZD.ZANDD", 8);
    q1->PutInt16(5);
    q1->PutInt16(1234);
    q1->PutString("WIN32/Ix86");
    q1->PutString("ISO8859/1");
    // Limits the reply to 512 bytes and keeps both messages out of the trace dump. Receive()
    // clears the flag, so it covers one exchange and is set again for the second request.
    q1->flags |= REQ_LIMITED;
    q1->Go();
    std::string enciphered;
    if (q1->GetInt16() == 0) {
      std::string challenge = q1->GetString();
      enciphered = EncipherPassword(password, challenge);
    } else {
      std::string text = q1->GetString();
      ShowError("Unable to establish connection [1]:\n%s\n%s", text.c_str(), Description().c_str());
      // Caught below in this method, so that a refusal and a failed exchange share the same
      // cleanup.
      throw UserException{};
    }
    q2 = NewRequest();
    q2->PutInt16(10);
    q2->PutString(login);
    q2->PutString(enciphered);
    cipher_wipe(enciphered.data(), enciphered.size());
    q2->flags |= REQ_LIMITED;
    q2->Go();
    if (q2->GetInt16() != 0) {
      std::string text = q2->GetString();
      ShowError("Unable to establish connection [2]:\n%s\n%s", text.c_str(), Description().c_str());
      throw UserException{};
    }
    ok = true;
  } catch (const UserException &) {
  }
  // The requests go without the connection.
  unsigned keep = flags & CONN_RELEASE;
  flags &= ~unsigned(CONN_RELEASE);
  // Either may still be null after an early failure, which delete accepts.
  delete q1;
  delete q2;
  flags |= keep;
  flags &= ~unsigned(CONN_BLOCKING);
  return ok;
}

bool SrvConn::SetupListen() {
  if (!CheckLayer("SrvConn::SetupListen()")) return false;
  flags = 0;
  drop = 0;
  // Only the local machine may connect: the listener is bound to the
  // loopback address, which is also the host passed on.
  host = "127.0.0.1";
  // Port 0 lets the system pick a free port; it is read back below and kept in service as text,
  // for whoever is to connect.
  net::Socket s = net::listen("127.0.0.1", 0, 1);
  if (!s) {
    fail_errno();
    ShowError("Unable to setup listen socket (4):\n%s\n%s", SockErrText(-1).c_str(), Description().c_str());
    return false;
  }
  sock = s.release();
  listening = true;
  flags |= CONN_OPEN;
  int port = net::local_port(sock);
  if (port <= 0) {
    fail_errno();
    ShowError("Unable to setup listen socket (5):\n%s\n%s", SockErrText(-1).c_str(), Description().c_str());
    Shutdown();
    return false;
  }
  service = std::to_string(port);
  if (!window) window = new SrvWnd(this);
  window->SetTimeout(timeout);
  // The callback holds this, so the descriptor must be unwatched before the socket is closed or
  // replaced.
  pump().watch_fd(sock, [this] { OnReady(); });
  flags |= CONN_NOTIFY;
  return true;
}

// Replaces the listening socket by the accepted one, so a listener serves a single peer. Trouble
// in closing the listener is shown but does not fail the call.
bool SrvConn::Accept() {
  if (!(flags & CONN_OPEN)) {
    ShowError("SrvConn::Accept() failed:\nConnection is inactive.\n%s", Description().c_str());
    return false;
  }
  net::Peer peer;
  net::Socket s = net::accept(sock, io_timeout_ms, &peer);
  if (!s) {
    fail_errno();
    ShowError("Unable to accept new connection (1):\n%s\n%s", SockErrText(-1).c_str(), Description().c_str());
    return false;
  }
  host = peer.address;
  // The listener is unwatched while its descriptor is still open. The new socket is not watched
  // until AsyncSelect(true) is called for it.
  if (flags & CONN_NOTIFY) pump().unwatch_fd(sock);
  flags &= ~unsigned(CONN_NOTIFY);
  if (set_linger(sock, false) != 0) {
    fail_errno();
    ShowError("Unable to accept new connection (2):\n%s\n%s", SockErrText(-1).c_str(), Description().c_str());
  }
  if (close_socket(sock) != 0) {
    fail_errno();
    ShowError("Unable to accept new connection (3):\n%s\n%s", SockErrText(-1).c_str(), Description().c_str());
  }
  sock = s.release();
  listening = false;
  set_nodelay(sock);
  return true;
}

// CONN_NOTIFY records whether the socket is watched, so repeated calls with the same value change
// nothing. Sending and receiving switch the watch off and waiting switches it on, so a reply is
// not picked up before a request waits for it.
bool SrvConn::AsyncSelect(bool enable) {
  if (flags & CONN_BLOCKING) return true;
  if (!(flags & CONN_OPEN)) {
    ShowError("SrvConn::AsyncSelect() failed:\nConnection is inactive.\n%s", Description().c_str());
    return false;
  }
  if (enable && !(flags & CONN_NOTIFY)) {
    pump().watch_fd(sock, [this] { OnReady(); });
    flags |= CONN_NOTIFY;
  } else if (!enable && (flags & CONN_NOTIFY)) {
    pump().unwatch_fd(sock);
    flags &= ~unsigned(CONN_NOTIFY);
  }
  return true;
}

void SrvConn::SetTimeout(int seconds) {
  timeout = seconds;
  if (window) window->SetTimeout(seconds);
}

// The socket can be read: the event it stands for goes to the window, as
// the socket layer would post it.
void SrvConn::OnReady() {
  if (sock < 0 || !window) return;
  int event = FD_READ, error = 0;
  if (listening) {
    event = FD_ACCEPT;
  } else {
    int avail = 0;
    if (ioctl(sock, FIONREAD, &avail) != 0) {
      error = tcp_socket_error(errno);
      event = FD_CLOSE;
    } else if (avail == 0) {
      // Readable with nothing to read usually means that the peer has closed. A one-byte peek
      // settles it without taking data from the stream: 0 is the close, a byte means that data has
      // just arrived, and a call that would block or was interrupted is ignored.
      char b;
      ssize_t r = ::recv(sock, &b, 1, MSG_PEEK | MSG_DONTWAIT);
      if (r > 0) {
        event = FD_READ;
      } else if (r == 0) {
        event = FD_CLOSE;
      } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        return;
      } else {
        error = tcp_socket_error(errno);
        event = FD_CLOSE;
      }
    }
  }
  // The event sits in the low 16 bits and the error above them: FD_CLOSE with error 10054 is 32 |
  // 10054 << 16, or 658898976, which WindowProc() splits again.
  window->WindowProc(Message{WM_SOCKET_SELECT, sock, event | (error << 16), {}});
}

// Reads one whole message and throws it away: the reply to a request that was cancelled after
// sending. On failure the stream is at an unknown place and the watch stays off, so the caller
// shuts the connection down.
bool SrvConn::Eat() {
  if (!(flags & CONN_OPEN)) {
    ShowError("Unable to eat server message (1):\nConnection is inactive.\n%s", Description().c_str());
    return false;
  }
  bool notified = flags & CONN_NOTIFY;
  AsyncSelect(false);
  uint8_t head[4];
  int r = net::receive_all(sock, head, 4, io_timeout_ms);
  if (r != 0) {
    if (errno == ECONNRESET || errno == EPIPE) {
      Trace('N', 0, "Unable to eat server message (3):\nConnection closed by remote host.\n%s", Description().c_str());
    } else {
      fail_errno();
      ShowError("Unable to eat server message (2):\n%s\n%s", SockErrText(-1).c_str(), Description().c_str());
    }
    return false;
  }
  uint64_t size = (uint64_t(head[0]) << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
  uint64_t got = 0;
  char buf[kPiece];
  // Goes through a fixed buffer, so the size costs no memory: 20000 bytes are read as 8192, 8192
  // and 3616. A size of 0 skips the loop.
  while (got < size) {
    size_t n = size - got < kPiece ? size_t(size - got) : kPiece;
    if (net::receive_all(sock, buf, n, io_timeout_ms) != 0) {
      if (errno == ECONNRESET || errno == EPIPE)
        Trace('N', 0, "Unable to eat server message (5):\nConnection closed by remote host.\n%s, size=%u, received=%u",
              Description().c_str(), unsigned(size), unsigned(got));
      else {
        fail_errno();
        ShowError("Unable to eat server message (4):\n%s\n%s, size=%u, received=%u", SockErrText(-1).c_str(),
                  Description().c_str(), unsigned(size), unsigned(got));
      }
      return false;
    }
    got += n;
  }
  // Counted down only once the whole message is gone, so that the next read starts at a length
  // field.
  --drop;
  if (notified) AsyncSelect(true);
  return true;
}

// The orderly close, used when the connection has been idle. Lingering is off, so data already
// sent is still delivered, and requests are not cancelled as they are in Shutdown().
bool SrvConn::Close() {
  if (sock < 0) return true;
  if (flags & CONN_NOTIFY) pump().unwatch_fd(sock);
  flags &= ~unsigned(CONN_NOTIFY);
  if (set_linger(sock, false) != 0)
    Trace('N', 1, "note: SrvConn::Close() failed to set SO_DONTLINGER option: %s (%s)",
          SockErrText(fail_errno()).c_str(), Description().c_str());
  bool ok = close_socket(sock) == 0;
  if (!ok) {
    fail_errno();
    ShowError("Unable to close communication socket:\n%s\n%s", SockErrText(-1).c_str(), Description().c_str());
  }
  flags &= ~unsigned(CONN_OPEN);
  sock = -1;
  listening = false;
  drop = 0;
  return ok;
}

// The hard close: waiting requests fail first, then the socket is closed with a reset, which
// discards unsent data. Calling it on a closed connection does nothing.
bool SrvConn::Shutdown() {
  if (sock < 0) return true;
  CancelAll();
  if (flags & CONN_NOTIFY) pump().unwatch_fd(sock);
  flags &= ~unsigned(CONN_NOTIFY);
  if (set_linger(sock, true) != 0)
    Trace('N', 1, "note: SrvConn::Shutdown() failed to set SO_LINGER option: %s", SockErrText(fail_errno()).c_str());
  bool ok = close_socket(sock) == 0;
  if (!ok) {
    fail_errno();
    ShowError("Unable to shutdown communication socket:\n%s\n%s", SockErrText(-1).c_str(), Description().c_str());
  }
  flags &= ~unsigned(CONN_OPEN);
  sock = -1;
  listening = false;
  // Cancelling has just raised this count, but the replies it stands for cannot arrive on a new
  // socket.
  drop = 0;
  return ok;
}

// ---- requests -------------------------------------------------------------------------

SrvQueue::SrvQueue(SrvConn *c, int ctx) : conn(c), id(++c->counter), context(ctx) {
  // The first four bytes are kept for the length, which Send() fills in; the Put methods append
  // the body after them.
  send.assign(4, 0);
  prev = c->last;
  if (c->last)
    c->last->next = this;
  else
    c->first = this;
  c->last = this;
}

// Unlinks itself before it deletes a connection it owns; otherwise the connection's destructor
// would find this request in its list and delete it a second time.
SrvQueue::~SrvQueue() {
  if (g_current == this) g_current = nullptr;
  if (prev)
    prev->next = next;
  else
    conn->first = next;
  if (next)
    next->prev = prev;
  else
    conn->last = prev;
  if (conn->flags & CONN_RELEASE) {
    SrvConn *c = conn;
    c->Shutdown();
    delete c;
  }
}

void SrvQueue::Reserve(size_t n) {
  try {
    // The extra 1024 bytes spare the many small Put calls a reallocation each.
    if (send.capacity() < send.size() + n) send.reserve(send.size() + n + 1024);
  } catch (const std::bad_alloc &) {
    ShowError("Unable to setup communication buffer:\nOut of memory (size=%u).", unsigned(send.size() + n));
    throw UserException{};
  }
}

// Stores the low 16 bits, high byte first: 1234 becomes 04 D2.
void SrvQueue::PutInt16(int v) {
  Reserve(2);
  send.push_back(uint8_t(v >> 8));
  send.push_back(uint8_t(v));
}

void SrvQueue::PutBytes(const void *data, size_t n) {
  Reserve(n);
  const auto *b = static_cast<const uint8_t *>(data);
  send.insert(send.end(), b, b + n);
}

void SrvQueue::PutString(std::string_view s) {
  // The 16-bit count holds the text and its NUL.
  if (s.size() > 65534) s = s.substr(0, 65534);
  // "abc" goes out as 00 04 61 62 63 00. At the limit, 65534 characters give a count of 65535, the
  // largest that 16 bits can hold.
  PutInt16(int(s.size() + 1));
  PutBytes(s.data(), s.size());
  PutBytes("", 1);
}

namespace {
[[noreturn]] void decode_failure(const char *what, size_t offset) {
  ShowError("Client/Server Protocol Failure:\nUnable to decode server message.\nExpected: %s at offset %u\n", what,
            unsigned(offset));
  throw UserException{};
}
}  // namespace

// Yields 0 to 65535, never a negative number. A message that is too short throws before anything
// is read past its end.
int SrvQueue::GetInt16() {
  if (pos + 2 > recv.size()) decode_failure("16bit Integer", pos);
  int v = (recv[pos] << 8) | recv[pos + 1];
  pos += 2;
  return v;
}

int SrvQueue::GetInt8() {
  if (pos + 1 > recv.size()) decode_failure("16bit Integer", pos);
  return recv[pos++];
}

std::string SrvQueue::GetString() {
  size_t at = pos;
  if (pos + 2 > recv.size()) decode_failure("String", at);
  size_t n = (recv[pos] << 8) | recv[pos + 1];
  // A counted string holds at least its NUL, and ends with it.
  if (n < 1 || pos + 2 + n > recv.size() || recv[pos + 2 + n - 1] != 0) decode_failure("String", at);
  const char *text = reinterpret_cast<const char *>(&recv[pos + 2]);
  // Moves past the whole counted string, even if an earlier NUL ends the returned text: 00 04 61
  // 62 63 00 gives "abc" and moves pos by 6.
  pos += 2 + n;
  return std::string(text, strnlen(text, n));
}

// Makes the request ready for another command, keeping its connection and its place in the list.
void SrvQueue::Reset() {
  send.assign(4, 0);
  recv.clear();
  pos = 0;
  flags &= ~unsigned(REQ_RECEIVED | REQ_FAILED | REQ_AWAITED | REQ_ACCEPT | REQ_NOTIFY);
}

bool SrvQueue::Send() {
  if (!conn->CheckLayer("SrvQueue::Send()")) return false;
  // A closed connection is opened again here, startup exchange included. That exchange sends
  // through this method too, but does not come back here because the socket is already set.
  if (conn->sock < 0 && !conn->Reconnect()) return false;
  conn->AsyncSelect(false);
  // The length does not count itself: a body of 8 bytes is preceded by 00 00 00 08.
  const size_t body = send.size() - 4;
  put_be(send.data(), uint32_t(body));
  if (TraceEnabled('N', 3) && !(flags & REQ_LIMITED)) TraceDump("SrvQueue::Send()", send.data(), int(send.size()));
  size_t sent = 0;
  while (sent < send.size()) {
    size_t n = send.size() - sent < kPiece ? send.size() - sent : kPiece;
    if (net::send_all(conn->sock, send.data() + sent, n, conn->io_timeout_ms) != 0) {
      fail_errno();
      ShowError("Send call failed:\n%s\n%s, size=%u, sent=%u", SockErrText(-1).c_str(), conn->Description().c_str(),
                unsigned(send.size()), unsigned(sent));
      // Part of the message may be out already, so the stream cannot be used for another one.
      conn->Shutdown();
      return false;
    }
    sent += n;
  }
  // The next Put starts a new message, so what was sent cannot be sent again.
  send.assign(4, 0);
  // The first flag lets Cancel() and CancelAll() act on the request, the second makes it the one
  // that the next incoming message is handed to.
  flags |= REQ_AWAITED | REQ_NOTIFY;
  return true;
}

// Reads one message into recv. On false the request still counts as awaited and the socket stays
// open; callers then shut the connection down, which marks the request as failed.
bool SrvQueue::Receive() {
  const bool limited = flags & REQ_LIMITED;
  flags &= ~unsigned(REQ_LIMITED);
  if (!conn->CheckLayer("SrvQueue::Receive()")) return false;
  const std::string desc = conn->Description();
  if (!(conn->flags & CONN_OPEN)) {
    ShowError("Unable to receive server message (1):\nConnection is inactive.\n%s", desc.c_str());
    return false;
  }
  conn->AsyncSelect(false);
  uint8_t head[4];
  if (net::receive_all(conn->sock, head, 4, conn->io_timeout_ms) != 0) {
    if (errno == ECONNRESET || errno == EPIPE) {
      // Closed or reset by the peer: traced only.
      Trace('N', 0, "Unable to receive server message (3):\nConnection closed by remote host.\n%s", desc.c_str());
    } else {
      fail_errno();
      ShowError("Unable to receive server message (2):\n%s\n%s", SockErrText(-1).c_str(), desc.c_str());
    }
    return false;
  }
  const uint64_t size = (uint64_t(head[0]) << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
  // Checked before the body is read, so a peer speaking another protocol is recognized by its
  // first four bytes, read as a length. 512 passes, 513 does not.
  if (limited && size > 512) {
    ShowError("Unable to receive server message (4):\nMaximum startup message size exceeded.\nPlease check the "
              "server address and port number,\nthere seems to be a foreign server responding.\n%s",
              desc.c_str());
    return false;
  }
  // The body grows as it arrives, so that a length the peer never sends
  // costs nothing; in whole words, counted in 64 bits.
  const uint64_t rounded = (size + 3) / 4 * 4;
  recv.clear();
  pos = 0;
  // The capacity at most doubles and ends at the rounded size: for 20000 bytes it goes from 8192
  // to 16384 and then to 20000.
  while (recv.size() < size) {
    size_t n = size - recv.size() < kPiece ? size_t(size - recv.size()) : kPiece;
    size_t at = recv.size();
    try {
      if (recv.capacity() < at + n) recv.reserve(std::min<uint64_t>(rounded, std::max<uint64_t>(2 * at, at + n)));
      recv.resize(at + n);
    } catch (const std::bad_alloc &) {
      recv.clear();
      ShowError("Unable to receive server message (5):\nOut of memory (size=%u).", unsigned(rounded));
      return false;
    }
    if (net::receive_all(conn->sock, recv.data() + at, n, conn->io_timeout_ms) != 0) {
      if (errno == ECONNRESET || errno == EPIPE) {
        Trace('N', 0, "Unable to receive server message (7):\nConnection closed by remote host.\n%s, size=%u, received=%u",
              desc.c_str(), unsigned(size), unsigned(at));
      } else {
        fail_errno();
        ShowError("Unable to receive server message (6):\n%s\n%s, size=%u, received=%u", SockErrText(-1).c_str(),
                  desc.c_str(), unsigned(size), unsigned(at));
      }
      recv.clear();
      return false;
    }
  }
  if (TraceEnabled('N', 3) && !limited) TraceDump("SrvQueue::Receive()", recv.data(), int(recv.size()));
  // This is what ends Wait(). The watch stays off, so further messages remain in the socket until
  // Go() or Continue() asks for them.
  flags |= REQ_RECEIVED;
  flags &= ~unsigned(REQ_AWAITED | REQ_NOTIFY);
  if (conn->window) conn->window->Reload();
  return true;
}

void SrvQueue::Cancel() {
  if (!(flags & REQ_AWAITED)) return;
  flags &= ~unsigned(REQ_RECEIVED | REQ_AWAITED | REQ_ACCEPT | REQ_NOTIFY);
  flags |= REQ_FAILED;
  // The server may still answer the request. While the count is above 0, the window gives incoming
  // messages to Eat() and not to a later request.
  ++conn->drop;
  // The window does nothing with this message; it is there so that the pump dispatches something
  // and checks the waiting condition again.
  if (conn->window) pump().post(conn->window->id(), Message{WM_SOCKET_CANCEL, 0, 0, {}});
}

// Other messages are dispatched while this waits, so windows, timers and other requests may run
// before it returns. It throws when the request was cancelled, which includes a connection that
// was shut down.
void SrvQueue::Wait() {
  pump().wait([this] { return (flags & (REQ_RECEIVED | REQ_FAILED)) != 0; });
  if (!(flags & REQ_RECEIVED)) throw UserException{};
}

// Sends the message and returns once the reply is in recv, ready for the Get methods; otherwise it
// throws.
void SrvQueue::Go() {
  if (!Send()) throw UserException{};
  if (conn->flags & CONN_BLOCKING) {
    if (!Receive()) throw UserException{};
    return;
  }
  // Send() has switched the watch off; without this the reply would not wake the wait.
  if (!conn->AsyncSelect(true)) throw UserException{};
  Wait();
}

// Waits for a further message without sending anything, for commands that the server answers with
// several. What is left unread of the last message is discarded.
void SrvQueue::Continue() {
  flags &= ~unsigned(REQ_RECEIVED);
  flags |= REQ_AWAITED | REQ_NOTIFY;
  recv.clear();
  pos = 0;
  if (!conn->AsyncSelect(true)) throw UserException{};
  Wait();
}

// Waits for the peer of a listening request. Success leaves recv empty, since a new connection has
// been accepted and not a message.
void SrvQueue::Accept() {
  if ((flags & (REQ_AWAITED | REQ_ACCEPT)) != (REQ_AWAITED | REQ_ACCEPT)) throw UserException{};
  Wait();
}

// ---- the connection's window -----------------------------------------------------------

SrvWnd::SrvWnd(SrvConn *c) : conn_(c) {
  id_ = pump().add_window(this);
  // Ticks once a second, so the countdown in WindowProc() is in seconds.
  pump().set_timer(id_, 1, 1000);
}

SrvWnd::~SrvWnd() {
  pump().kill_timer(id_, 1);
  pump().remove_window(id_);
  // Clears the connection's pointer, so that it does not use a window that has gone.
  if (conn_ && conn_->window == this) conn_->window = nullptr;
}

void SrvWnd::WindowProc(const Message &m) {
  SrvConn *c = conn_;
  switch (m.msg) {
    case WM_TIMER:
      // Only an open connection without any requests counts down; a request, waiting or not,
      // starts the count afresh. With a timeout of 60 the sixtieth idle tick closes the
      // connection, and 0 or less never does.
      if (c->sock < 0 || c->first) {
        countdown_ = timeout_;
      } else if (timeout_ > 0 && --countdown_ <= 0) {
        Trace('N', 1, "SrvWnd::WindowProc(WM_TIMER) connection timed out (%s)", c->Description().c_str());
        c->Close();
      }
      return;
    case WM_SOCKET_SELECT: {
      int event = int(m.lparam & 0xFFFF), error = int(m.lparam >> 16);
      countdown_ = timeout_;
      if (error) {
        // These two codes are not shown to the user, but the connection is shut down all the same.
        if (error != 10053 && error != 10054)
          ShowError("Socket operation failed (evnt=%d):\n%s\n%s", event, SockErrText(error).c_str(),
                    c->Description().c_str());
        c->Shutdown();
        return;
      }
      switch (event) {
        case FD_READ: {
          // Replies to cancelled requests come first in the stream and are discarded before any
          // waiting request gets one.
          if (c->drop > 0) {
            if (!c->Eat()) c->Shutdown();
            return;
          }
          SrvQueue *q = c->Waiting(REQ_NOTIFY);
          if (!q) {
            ShowError("Internal error: FD_READ unexpected.\n%s", c->Description().c_str());
            c->Shutdown();
            return;
          }
          // On failure the request is still awaited, so the shutdown marks it as failed and its
          // Wait() throws.
          if (!q->Receive()) c->Shutdown();
          return;
        }
        case FD_ACCEPT: {
          SrvQueue *q = c->Waiting(REQ_ACCEPT);
          if (!q) {
            ShowError("Internal error: FD_ACCEPT unexpected.\n%s", c->Description().c_str());
            c->Shutdown();
            return;
          }
          bool ok = c->Accept();
          // The request is settled before a shutdown, whose CancelAll() would otherwise cancel it
          // as well.
          q->flags &= ~unsigned(REQ_AWAITED | REQ_ACCEPT);
          q->flags |= ok ? REQ_RECEIVED : REQ_FAILED;
          if (!ok) c->Shutdown();
          return;
        }
        case FD_CLOSE: {
          // Bytes that arrived before the close are kept: the socket stays open and readable, so
          // it reports FD_READ next.
          int avail = 0;
          if (c->sock >= 0 && ioctl(c->sock, FIONREAD, &avail) != 0) {
            ShowError("SrvWnd::WindowProc() failed on ioctlsocket():\n%s\n%s", SockErrText(fail_errno()).c_str(),
                      c->Description().c_str());
          } else if (avail > 0) {
            return;  // the data is read first
          }
          c->Shutdown();
          return;
        }
        default:
          ShowError("Internal error: evnt=%d unexpected.\n%s", event, c->Description().c_str());
          c->Shutdown();
          return;
      }
    }
    case WM_SOCKET_CANCEL:
      return;
    case WM_LOCAL_EXITED:
      // Ends the waits of all requests on this connection, since the interpreter they wait for is
      // gone.
      c->CancelAll();
      return;
    default:
      return;
  }
}

// ---- the start-level operations ----------------------------------------------------------

SrvQueue *current_request() { return g_current; }
void set_current_request(SrvQueue *q) { g_current = q; }
void release_current_request() {
  SrvQueue *q = g_current;
  // Cleared before the delete, which may also close and delete the connection.
  g_current = nullptr;
  delete q;
}

// Handles the messages of a running command until one of type 0 ends it. Types 1 and 3 carry
// output and lead on to the next message, type 2 carries an error text, and that or an unknown
// type throws.
void ReadReplies(LogSink *window) {
  // Read anew in each round, because waiting for the next message dispatches others that may
  // release the request. Without a current request the loop ends and the function throws.
  while (SrvQueue *q = g_current) {
    int type = q->GetInt16();
    switch (type) {
      case 0:
        return;
      case 1:
      case 3: {
        // Output lines, and notes shown as lines.
        int more;
        // Each line is followed by a byte that is nonzero while more lines come, so a message
        // holds at least one line.
        do {
          std::string line = q->GetString();
          more = q->GetInt8();
          if (window) window->PostLogText(line);
        } while (more != 0);
        // Compares pointers only, before q is used again: if the current request was replaced or
        // released meanwhile, q may be gone.
        if (g_current != q) throw UserException{};
        q->Continue();
        break;
      }
      case 2: {
        std::string text = q->GetString();
        toolutil::tool_env().box(toolutil::BoxKind::Error, "QV Zandrel", text);
        throw UserException{};
      }
      default:
        throw UserException{};
    }
  }
  throw UserException{};
}

// Returns 0 when the exchange was broken off by an exception, and 1 when it ended normally or
// there was no current request to begin with. The request stays current after a normal end, so the
// command can be repeated.
int Debug_Cmd_CONT(int operation, LogSink *window, bool trace) {
  SrvQueue *q = g_current;
  if (!q) return 1;
  try {
    Trace('Q', 1, "Debug_Cmd_CONT()");
    q->Reset();
    q->PutInt16(2);
    q->PutInt16(operation);
    q->PutInt16(trace ? 1 : 0);
    q->Go();
    ReadReplies(window);
  } catch (const UserException &) {
    return 0;
  }
  return 1;
}

namespace {
void remote_summary() {
  toolutil::tool_env().box(toolutil::BoxKind::Warning, "QV Zandrel",
                           "The current remote program cannot be started.\nPlease check your Program Start "
                           "Configuration.\n");
}
}  // namespace

// Connects, sends directory, terminal device, command and environment in one message, and then
// passes output to window until the server reports the end. After success the request stays
// current, for Debug_Cmd_CONT() to use.
void StartRemote(LogSink *window, StartSettings &s) {
  SrvQueue *q = SrvConn::DebugConnect(s.Server, s.Service, s.Login, s.Password);
  // A failed connection ends with the summary too: some of its failures
  // (the server closing, say) are only traced.
  if (!q) {
    remote_summary();
    return;
  }
  set_current_request(q);
  try {
    q->PutInt16(s.OutputWindow || s.Trace ? 51 : 20);
    q->PutString(s.StartDirectory);
    q->PutString(s.TtyDevice);
    // A list goes out as its count and then one string for each word, so a command of three words
    // is the number 3 and three strings.
    std::vector<std::string> words = toolutil::split_words(s.Command);
    q->PutInt16(int(words.size()));
    for (const std::string &w : words) q->PutString(w);
    // Macros are expanded before the text is split, so the count covers the words that expansion
    // yields.
    std::vector<std::string> env =
        toolutil::split_words(ExpandMacros(s.Environment, &s.Server, &s.Login));
    q->PutInt16(int(env.size()));
    for (const std::string &w : env) q->PutString(w);
    q->Go();
    ReadReplies(window);
  } catch (const UserException &) {
    // The request owns its connection, so this also closes the socket, and it does so before the
    // box is shown.
    release_current_request();
    remote_summary();
  }
}

}  // namespace zds
