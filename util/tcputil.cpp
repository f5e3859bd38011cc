/*
 * Puts service lookup, tracing and deadlines on top of the net:: calls and hands sockets around as
 * plain descriptors. Connecting and listening turn the service into a port, check a host that
 * starts with a digit, and release the net::Socket to the caller on success. Sending and receiving
 * loop until the whole length is done, under one deadline for the call. socket_error words the
 * errno failures from the message table chosen by tcp_set_msgtable; that table and the user count
 * are the state shared between calls.
 */
#include "util/tcputil.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/trace.h"
#include "platform/net.h"
#include "platform/settings.h"

namespace {

constexpr int kTrace = 'N';
constexpr size_t kPiece = 8192;

int g_users = 0;
MsgTable g_table = MsgTable::Interp;

struct ErrnoRow {
  int errno_value;
  int code;
};
// errno values by name and the socket error numbers of the message table.
const ErrnoRow kErrnoRows[] = {
    {EINTR, 10004},           {EBADF, 10009},        {EACCES, 10013},          {EFAULT, 10014},
    {EINVAL, 10022},          {EMFILE, 10024},       {ENFILE, 10024},          {EWOULDBLOCK, 10035},
    {EINPROGRESS, 10036},     {EALREADY, 10037},     {ENOTSOCK, 10038},        {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},   {ENOPROTOOPT, 10042},     {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},   {EPFNOSUPPORT, 10046},    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},      {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},       {ENETUNREACH, 10051},
    {ENETRESET, 10052},       {ECONNABORTED, 10053}, {ECONNRESET, 10054},      {ENOBUFS, 10055},
    {ENOMEM, 10055},          {EISCONN, 10056},      {ENOTCONN, 10057},        {ESHUTDOWN, 10058},
    {EPIPE, 10058},           {ETOOMANYREFS, 10059}, {ETIMEDOUT, 10060},       {ECONNREFUSED, 10061},
    {ELOOP, 10062},           {ENAMETOOLONG, 10063}, {EHOSTDOWN, 10064},       {EHOSTUNREACH, 10065},
    {ENOTEMPTY, 10066},       {EUSERS, 10068},       {EDQUOT, 10069},          {ESTALE, 10070},
    {EREMOTE, 10071},         {net::UNKNOWN_HOST, 11001},
};

// A failure: the message at level 0, where it arose at level 2.
#define TCP_FAIL(...)                                                   \
  do {                                                                  \
    debug_log(kTrace, 0, __VA_ARGS__);                                  \
    debug_log(kTrace, 2, "file %s, line %d", "util/tcputil", __LINE__); \
  } while (0)

// The socket error of errno and its text, for " [%d] %s".
struct SocketError {
  int code;
  const char *text;
};
// An errno without a socket number is shown with the system's text.
SocketError socket_error(int e) {
  int code = tcp_socket_error(e);
  return {code, code == e ? std::strerror(e) : tcp_errtext(code, g_table)};
}

struct ServicePort {
  const char *name;
  int port;
};
// Ports of the system's own services when neither the settings nor the
// services file name them.
constexpr ServicePort kFallbackPorts[] = {{"zanddb", 7373}, {"zandsd", 7374}, {"runsrv", 7375}};

// A decimal port text: 1..65535, digits only; else -1.
int decimal_port(const char *text) {
  // The limit is tested at each digit, so a long text cannot overflow v. "65536" fails there; "",
  // "0" and "80x" fail at the return, and "0080" gives 80.
  long v = 0;
  const char *p = text;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    if (v > 65535) return -1;
  }
  return *p || v == 0 ? -1 : int(v);
}

// A dotted address (the host starts with a digit): valid or traced.
bool dotted_host_ok(const char *host) {
  struct in_addr a;
  // A host that starts with a digit but is no full dotted address, such as "1box", is refused here
  // and not looked up as a name.
  if (inet_pton(AF_INET, host, &a) == 1) return true;
  TCP_FAIL("%s: Invalid IP address.", host);
  return false;
}

std::string dotted(uint32_t addr) {
  struct in_addr a;
  a.s_addr = htonl(addr);
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

// The monotonic clock keeps a change of the system time from stretching or cutting short a wait.
int64_t now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Milliseconds left until `end` (-1: no end).
int left_ms(int64_t end) {
  if (end < 0) return -1;
  int64_t l = end - now_ms();
  // A deadline that has passed gives 0, since a negative result would mean waiting without limit.
  return l < 0 ? 0 : l > 0x7FFFFFFF ? 0x7FFFFFFF : int(l);
}

int connect_to(const char *host, int port, int timeout_ms) {
  net::Socket s = net::connect(host, uint16_t(port), timeout_ms);
  if (!s) {
    // Kept because tracing may change errno; it is put back before the return so that callers can
    // still read the cause.
    int e = errno;
    if (e == net::UNKNOWN_HOST) {
      TCP_FAIL("Unable to resolve host name %s", host);
    } else if (e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM) {
      SocketError se = socket_error(e);
      TCP_FAIL("Unable to create socket. [%d] %s", se.code, se.text);
    } else {
      SocketError se = socket_error(e);
      TCP_FAIL("Unable to connect remote host. [%d] %s", se.code, se.text);
    }
    errno = e;
    return -1;
  }
  return s.release();
}

}  // namespace

int tcp_init() {
  ++g_users;
  return 0;
}

void tcp_exit(int force) {
  if (force)
    g_users = 0;
  else if (g_users > 0)
    --g_users;
}

int tcp_users() { return g_users; }

void tcp_set_msgtable(MsgTable table) { g_table = table; }

int tcp_socket_error(int errno_value) {
  for (const ErrnoRow &r : kErrnoRows)
    if (r.errno_value == errno_value) return r.code;
  return errno_value;
}

int tcp_service_port(const char *service) {
  if (!service || !*service) {
    TCP_FAIL("%s: Invalid port number.", service ? service : "");
    return -1;
  }
  if (*service >= '0' && *service <= '9') {
    int port = decimal_port(service);
    if (port < 0) TCP_FAIL("%s: Invalid port number.", service);
    return port;
  }
  // A settings entry is final: if its text is no valid port, the lookup fails instead of going on
  // to the services file.
  if (auto v = settings::value("Services", service)) {
    int port = decimal_port(v->c_str());
    if (port > 0) return port;
    TCP_FAIL("%s: Invalid port number.", v->c_str());
    return -1;
  }
  struct servent se, *found = nullptr;
  char buf[1024];
  // The call returns 0 with found null when there is no such entry, so both are tested. An error,
  // such as buf being too small, also moves on to the fallback ports.
  if (getservbyname_r(service, "tcp", &se, buf, sizeof buf, &found) == 0 && found)
    return ntohs(uint16_t(found->s_port));
  for (const ServicePort &f : kFallbackPorts)
    if (std::strcmp(f.name, service) == 0) return f.port;
  TCP_FAIL("Unable to map service name %s (tcp)", service);
  return -1;
}

int tcp_listen(const char *service, int retries, const char *bind_address) {
  int port = 0;
  if (service) {
    port = tcp_service_port(service);
    if (port < 0) return -1;
  } else {
    // Port 0 lets the system pick a free port, so there is no next port to try. tcp_local_port
    // tells which one it was.
    retries = 0;
  }
  if (bind_address && *bind_address >= '0' && *bind_address <= '9' && !dotted_host_ok(bind_address)) return -1;
  for (;;) {
    net::Socket s = net::listen(bind_address, uint16_t(port), 5);
    if (s) return s.release();
    int e = errno;
    // Only a port in use is worth another try. With port 7373 and 2 retries, 7373, 7374 and 7375
    // are tried; a port of 65535 has no successor, so the loop gives up there.
    if (e == EADDRINUSE && port != 0 && retries > 0 && port < 65535) {
      --retries;
      ++port;
      continue;
    }
    SocketError se = socket_error(e);
    if (e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM)
      TCP_FAIL("Unable to create listen socket. [%d] %s", se.code, se.text);
    else if (e == net::UNKNOWN_HOST)
      TCP_FAIL("Unable to resolve host name %s", bind_address);
    else
      TCP_FAIL("Unable to bind address. [%d] %s", se.code, se.text);
    errno = e;
    return -1;
  }
}

int tcp_listen_any() { return tcp_listen(nullptr, 0); }

int tcp_close_listen(int s) { return tcp_close(s); }

int tcp_accept(int s, int timeout_ms) {
  net::Socket c = net::accept(s, timeout_ms);
  if (!c) {
    SocketError se = socket_error(errno);
    TCP_FAIL("accept failed. [%d] %s", se.code, se.text);
    return -1;
  }
  return c.release();
}

int tcp_connect(const char *host, const char *service, int timeout_ms) {
  int port = tcp_service_port(service);
  if (port < 0) return -1;
  if (!host || !*host) host = "127.0.0.1";
  if (*host >= '0' && *host <= '9' && !dotted_host_ok(host)) return -1;
  return connect_to(host, port, timeout_ms);
}

int tcp_connect_addr(uint32_t addr, uint16_t port, int timeout_ms) {
  return connect_to(dotted(addr).c_str(), port, timeout_ms);
}

int tcp_close(int s) {
  if (s < 0) return 0;
  net::Socket owner(s);
  if (net::close(owner) != 0) {
    SocketError se = socket_error(errno);
    TCP_FAIL("Unable to close socket. [%d] %s", se.code, se.text);
    return -1;
  }
  return 0;
}

int tcp_addr_name(uint32_t addr, uint16_t port, uint32_t *out_addr, uint16_t *out_port, std::string *name) {
  if (out_addr) *out_addr = addr;
  if (out_port) *out_port = port;
  if (name) {
    struct sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(addr);
    a.sin_port = htons(port);
    char host[NI_MAXHOST];
    // NI_NAMEREQD makes the call fail when the address has no name, so that the dotted form below
    // is used. The lookup may wait for a name server; callers that need only the numbers pass a
    // null name.
    if (getnameinfo(reinterpret_cast<struct sockaddr *>(&a), sizeof a, host, sizeof host, nullptr, 0,
                    NI_NAMEREQD) == 0)
      *name = host;
    else
      *name = dotted(addr);
  }
  return 0;
}

int tcp_local_port(int s, uint32_t *addr, uint16_t *port, std::string *name) {
  struct sockaddr_in a;
  socklen_t len = sizeof a;
  if (getsockname(s, reinterpret_cast<struct sockaddr *>(&a), &len) != 0 || a.sin_family != AF_INET) {
    SocketError se = socket_error(errno);
    TCP_FAIL("getsockname failed. [%d] %s", se.code, se.text);
    return -1;
  }
  return tcp_addr_name(ntohl(a.sin_addr.s_addr), ntohs(a.sin_port), addr, port, name);
}

int tcp_peer_port(int s, uint32_t *addr, uint16_t *port, std::string *name) {
  struct sockaddr_in a;
  socklen_t len = sizeof a;
  if (getpeername(s, reinterpret_cast<struct sockaddr *>(&a), &len) != 0 || a.sin_family != AF_INET) {
    SocketError se = socket_error(errno);
    TCP_FAIL("getpeername failed. [%d] %s", se.code, se.text);
    return -1;
  }
  return tcp_addr_name(ntohl(a.sin_addr.s_addr), ntohs(a.sin_port), addr, port, name);
}

int tcp_send(int s, const void *buf, size_t n, int timeout_ms, size_t shown) {
  if (n == 0) return 0;
  if (debug_test(kTrace, 3))
    debug_dump("tcp_send", buf, int(shown < n ? shown : n));
  else
    debug_log(kTrace, 2, "tcp_send");
  // One deadline covers the whole call; each piece gets only the time still left, so a slow peer
  // cannot restart the wait with every piece.
  int64_t end = timeout_ms < 0 ? -1 : now_ms() + timeout_ms;
  const char *p = static_cast<const char *>(buf);
  size_t done = 0;
  int result = 0;
  while (done < n) {
    size_t piece = n - done < kPiece ? n - done : kPiece;
    ssize_t w = net::send(s, p + done, piece, left_ms(end));
    if (w <= 0) {
      // A send of 0 bytes sets no errno, so a reset is reported in place of a stale value.
      if (w == 0) errno = ECONNRESET;
      SocketError se = socket_error(errno);
      TCP_FAIL("tcp_send: send failed: writecount %d, [%d] %s", int(done), se.code, se.text);
      result = -1;
      break;
    }
    done += size_t(w);
  }
  return result;
}

namespace {

// tcp_recv, taking first what `ahead` holds and, when it is given, reading
// ahead into it whenever less than its room is missing.
int recv_exact(int s, void *buf, size_t n, int timeout_ms, TcpReadAhead *ahead) {
  debug_log(kTrace, 2, "tcp_recv, expected %d bytes", int(n));
  if (n == 0) return 0;
  int64_t end = timeout_ms < 0 ? -1 : now_ms() + timeout_ms;
  char *p = static_cast<char *>(buf);
  size_t done = 0;
  if (ahead && ahead->pos < ahead->len) {
    // With 10 bytes held and n 4, 4 are copied and pos moves on by 4. If n is larger, everything
    // held is used up, so the loop below starts with `ahead` empty and may overwrite it.
    done = std::min(n, size_t(ahead->len - ahead->pos));
    std::memcpy(p, ahead->bytes + ahead->pos, done);
    ahead->pos += uint32_t(done);
  }
  while (done < n) {
    // A last stretch of under 1024 bytes goes through `ahead`, which may catch the start of the
    // next message. Longer stretches are received straight into buf, for at most the missing
    // bytes, so nothing beyond this message is taken.
    bool into_ahead = ahead && n - done < sizeof ahead->bytes;
    size_t piece = into_ahead ? sizeof ahead->bytes : n - done < kPiece ? n - done : kPiece;
    char *to = into_ahead ? reinterpret_cast<char *>(ahead->bytes) : p + done;
    ssize_t r = net::receive(s, to, piece, left_ms(end));
    if (r == 0) {
      debug_log(kTrace, 2, "tcp_recv: EOF");
      // Returned also when some of the n bytes have come; how many is not reported.
      return 1;
    }
    if (r < 0) {
      if (errno == ECONNRESET) return -1;
      SocketError se = socket_error(errno);
      TCP_FAIL("tcp_recv: recv failed. [%d] %s", se.code, se.text);
      return -1;
    }
    if (into_ahead) {
      size_t take = std::min(n - done, size_t(r));
      std::memcpy(p + done, to, take);
      // Wanting 4 bytes when 20 arrive copies 4 and sets pos to 4 and len to 20; the next call
      // finds 16 waiting. If fewer come than are missing, pos equals len and `ahead` is empty
      // again for the next round.
      ahead->pos = uint32_t(take);
      ahead->len = uint32_t(r);
      done += take;
    } else {
      done += size_t(r);
    }
  }
  if (debug_test(kTrace, 3)) debug_dump("tcp_recv", buf, int(n));
  return 0;
}

}  // namespace

int tcp_recv(int s, void *buf, size_t n, int timeout_ms) { return recv_exact(s, buf, n, timeout_ms, nullptr); }

// Once a connection is read through `ahead`, later reads must use the same one, because tcp_recv
// and the polls do not see the bytes it holds. Compare pos with len before waiting for the socket.
int tcp_recv_ahead(int s, TcpReadAhead *ahead, void *buf, size_t n, int timeout_ms) {
  return recv_exact(s, buf, n, timeout_ms, ahead);
}

int tcp_poll_set_r(int timeout_ms, const TcpSocketSet *set, TcpSocketSet *out_read, TcpSocketSet *out_except) {
  struct pollfd fds[TCP_SET_SIZE];
  int count = set->count < 0 ? 0 : set->count > TCP_SET_SIZE ? TCP_SET_SIZE : set->count;
  for (int i = 0; i < count; ++i) fds[i] = {set->sockets[i], POLLIN, 0};
  // fds is filled before the outputs are written, and set is not read after these copies, so an
  // output may be the same object as set.
  if (out_read) *out_read = *set;
  if (out_except) *out_except = *set;
  int r = net::wait(fds, size_t(count), timeout_ms);
  if (r < 0) {
    if (out_read) out_read->count = 0;
    if (out_except) out_except->count = 0;
    if (errno == EINTR) return 0;
    SocketError se = socket_error(errno);
    TCP_FAIL("tcp_poll_set_r: select() failed. [%d] %s", se.code, se.text);
    return -1;
  }
  if (out_read) tcp_set_clear(out_read);
  if (out_except) tcp_set_clear(out_except);
  for (int i = 0; i < count; ++i) {
    // A hang-up counts as readable, so that the caller's next receive finds the end of the stream.
    // A socket may land in both outputs, so their sizes can add up to more than r.
    if (out_read && (fds[i].revents & (POLLIN | POLLHUP))) tcp_set_add(out_read, fds[i].fd);
    if (out_except && (fds[i].revents & (POLLERR | POLLNVAL))) tcp_set_add(out_except, fds[i].fd);
  }
  return r;
}

int tcp_poll(int s, int alt) {
  struct pollfd p{alt >= 0 ? alt : s, POLLIN, 0};
  for (;;) {
    int r = net::wait(&p, 1, 0);
    if (r >= 0) return r > 0 ? 1 : 0;
    // The wait is of zero length, so trying again after a signal does not hold the caller up.
    if (errno == EINTR) continue;
    SocketError se = socket_error(errno);
    TCP_FAIL("tcp_poll: select() failed. [%d] %s", se.code, se.text);
    return -1;
  }
}

void tcp_set_clear(TcpSocketSet *set) { set->count = 0; }

void tcp_set_add(TcpSocketSet *set, int s) {
  if (s < 0 || set->count >= TCP_SET_SIZE) return;
  set->sockets[set->count++] = s;
}

void tcp_set_remove(TcpSocketSet *set, int s) {
  for (int i = 0; i < set->count; ++i) {
    if (set->sockets[i] != s) continue;
    // Closes the gap: with 4 entries and a match at 1, two move down. Adding does not look for
    // duplicates and removal stops at the first match, so a socket added twice stays in once.
    std::memmove(set->sockets + i, set->sockets + i + 1, sizeof(int) * size_t(set->count - i - 1));
    --set->count;
    return;
  }
}
