// The socket boundary (net.h): POSIX operations and the failing double.
#include "platform/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/net_faults.h"

namespace net {

namespace {

Ops g_posix;
// Read afresh by each operation, so an installed double takes effect from the next operation on,
// even in the middle of a send_all.
std::atomic<Ops *> g_ops{&g_posix};

inline Ops &ops() { return *g_ops.load(std::memory_order_acquire); }

// The monotonic clock does not follow changes of the system time, so setting the clock neither
// stretches nor cuts a wait.
int64_t now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The end of a time-out, and the time left of it.
struct Deadline {
  int64_t end;  // -1 none
  explicit Deadline(int timeout_ms) : end(timeout_ms < 0 ? -1 : now_ms() + timeout_ms) {}
  // A time already past gives 0, not a negative number, which poll would take as a wait without
  // limit.
  int left() const {
    if (end < 0) return -1;
    int64_t l = end - now_ms();
    return l < 0 ? 0 : l > 0x7FFFFFFF ? 0x7FFFFFFF : int(l);
  }
};

// Waits until `fd` is ready for `events`: 0, or -1 with ETIMEDOUT or the
// poll error.
int wait_ready(int fd, short events, const Deadline &d) {
  // An interrupted poll goes round with the time left computed anew: with 500 ms allowed and a
  // signal after 200 ms, the next poll gets 300 ms. Any event counts as ready, an error or hang-up
  // too; the caller's next operation on the descriptor then reports it.
  for (;;) {
    struct pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, d.left());
    if (r > 0) return 0;
    if (r == 0) {
      errno = ETIMEDOUT;
      return -1;
    }
    if (errno != EINTR) return -1;
  }
}

// The IPv4 addresses of `host` (null or "" with `passive`: any).
struct Addresses {
  struct addrinfo *list = nullptr;
  ~Addresses() {
    if (list) freeaddrinfo(list);
  }
  int resolve(const char *host, uint16_t port, bool passive) {
    struct addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = passive ? AI_PASSIVE : 0;
    char service[8];
    std::snprintf(service, sizeof service, "%u", unsigned(port));
    // With a null host the resolver gives the wildcard address for a passive socket and the
    // loopback address otherwise, so connect with "" goes to this machine.
    if (host && !*host) host = nullptr;
    int r = getaddrinfo(host, service, &hints, &list);
    if (r == 0) return 0;
    // EAI_SYSTEM means that the resolver has left the reason in errno already; its other codes are
    // not errno values and need translating.
    if (r == EAI_SYSTEM) return -1;
    // A name the resolver cannot answer now (EAI_AGAIN: no name server
    // reachable) did not resolve any more than one it knows not to exist.
    errno = r == EAI_MEMORY ? ENOMEM : UNKNOWN_HOST;
    return -1;
  }
};

// Lets small messages go out at once instead of waiting for earlier data to be acknowledged. The
// result is ignored because the connection works without the option.
void no_delay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

// ---- POSIX -----------------------------------------------------------------------------

int Ops::listen(const char *bind_address, uint16_t port, int backlog) {
  Addresses a;
  if (a.resolve(bind_address, port, true) != 0) return -1;
  int error = EADDRNOTAVAIL;
  for (struct addrinfo *ai = a.list; ai; ai = ai->ai_next) {
    // Non-blocking, so that accept4 returns EAGAIN rather than hanging when another waiter takes
    // the connection between the poll and the call.
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!s) return -1;
    int one = 1;
    setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(s.get(), ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(s.get(), backlog) == 0) return s.release();
    error = errno;
  }
  errno = error;
  return -1;
}

int Ops::connect(const char *host, uint16_t port, int timeout_ms) {
  // The clock starts before the name is resolved, so a slow lookup leaves less time for
  // connecting.
  Deadline d(timeout_ms);
  Addresses a;
  if (a.resolve(host, port, false) != 0) return -1;
  int error = ECONNREFUSED;
  for (struct addrinfo *ai = a.list; ai; ai = ai->ai_next) {
    // A blocking connect would wait as long as the kernel likes; a non-blocking one returns
    // EINPROGRESS and leaves the wait to wait_ready and the deadline.
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!s) return -1;
    int r = ::connect(s.get(), ai->ai_addr, ai->ai_addrlen);
    if (r != 0 && errno == EINPROGRESS) {
      // All addresses share one deadline, so a time-out here ends the whole call instead of moving
      // on to the next address.
      if (wait_ready(s.get(), POLLOUT, d) != 0) return -1;
      socklen_t len = sizeof error;
      // Being writable only says that the attempt is over; SO_ERROR tells how. A refused
      // connection gives ECONNREFUSED here, which stays in error for the final return if no later
      // address does better.
      if (getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0) return -1;
      r = error ? -1 : 0;
    } else if (r != 0) {
      error = errno;
    }
    if (r == 0) {
      // The socket was non-blocking only for the connect. Back in blocking mode, a send or receive
      // without a time-out can wait in the system call itself.
      int flags = fcntl(s.get(), F_GETFL);
      if (flags < 0 || fcntl(s.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return -1;
      no_delay(s.get());
      return s.release();
    }
  }
  errno = error;
  return -1;
}

int Ops::accept(int listener, int timeout_ms, Peer *peer) {
  Deadline d(timeout_ms);
  for (;;) {
    if (wait_ready(listener, POLLIN, d) != 0) return -1;
    struct sockaddr_in from;
    socklen_t len = sizeof from;
    // On Linux the new socket does not inherit O_NONBLOCK from the listener, so it is blocking
    // like one from connect.
    int fd = ::accept4(listener, reinterpret_cast<struct sockaddr *>(&from), &len, SOCK_CLOEXEC);
    if (fd < 0) {
      // Taken by another waiter, or given up by the peer: wait on.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EINTR) continue;
      return -1;
    }
    no_delay(fd);
    if (peer) {
      char text[INET_ADDRSTRLEN] = "";
      inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
      peer->address = text;
      peer->port = ntohs(from.sin_port);
    }
    return fd;
  }
}

// Without a time-out a blocking socket waits in the call itself (one system
// call per transfer); with one, or on a non-blocking socket, the wait is a
// poll.
ssize_t Ops::send(int fd, const void *buf, size_t n, int timeout_ms) {
  Deadline d(timeout_ms);
  // MSG_DONTWAIT makes just this call non-blocking, whatever the mode of the socket, so the time
  // limit is kept by wait_ready alone.
  int flags = MSG_NOSIGNAL | (timeout_ms < 0 ? 0 : MSG_DONTWAIT);
  for (;;) {
    ssize_t r = ::send(fd, buf, n, flags);
    if (r >= 0) return r;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
    // The transfer is tried before any wait, so a time-out of 0 still sends what fits now and
    // fails with ETIMEDOUT only when nothing does.
    if (wait_ready(fd, POLLOUT, d) != 0) return -1;
  }
}

ssize_t Ops::receive(int fd, void *buf, size_t n, int timeout_ms) {
  Deadline d(timeout_ms);
  int flags = timeout_ms < 0 ? 0 : MSG_DONTWAIT;
  for (;;) {
    ssize_t r = ::recv(fd, buf, n, flags);
    if (r >= 0) return r;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
    if (wait_ready(fd, POLLIN, d) != 0) return -1;
  }
}

int Ops::close(int fd) { return ::close(fd); }

int Ops::wait(struct pollfd *fds, size_t count, int timeout_ms) { return ::poll(fds, nfds_t(count), timeout_ms); }

Ops &posix() { return g_posix; }

// Release on the exchange pairs with the acquire in ops(): a thread that sees the new pointer also
// sees the object behind it fully set up. The previous pointer is what UseOps puts back.
Ops *install(Ops *o) { return g_ops.exchange(o ? o : &g_posix, std::memory_order_acq_rel); }

// ---- The calls ---------------------------------------------------------------------------

Socket listen(const char *bind_address, uint16_t port, int backlog) {
  return Socket(ops().listen(bind_address, port, backlog));
}

// Asks the kernel directly and not through ops(), so a failing double neither counts nor fails
// this call.
int local_port(int fd) {
  struct sockaddr_in a;
  socklen_t len = sizeof a;
  if (getsockname(fd, reinterpret_cast<struct sockaddr *>(&a), &len) != 0) return -1;
  return ntohs(a.sin_port);
}

Socket connect(const char *host, uint16_t port, int timeout_ms) {
  return Socket(ops().connect(host, port, timeout_ms));
}

Socket accept(int listener, int timeout_ms, Peer *peer) { return Socket(ops().accept(listener, timeout_ms, peer)); }

ssize_t send(int fd, const void *buf, size_t n, int timeout_ms) { return ops().send(fd, buf, n, timeout_ms); }

ssize_t receive(int fd, void *buf, size_t n, int timeout_ms) { return ops().receive(fd, buf, n, timeout_ms); }

int wait(struct pollfd *fds, size_t count, int timeout_ms) { return ops().wait(fds, count, timeout_ms); }

// One deadline covers all the pieces. For 1000 bytes in 500 ms, if the first send moves 600 after
// 200 ms, the next is asked for 400 bytes with 300 ms left. On failure the count already sent is
// not reported.
int send_all(int fd, const void *buf, size_t n, int timeout_ms) {
  Deadline d(timeout_ms);
  const char *p = static_cast<const char *>(buf);
  while (n > 0) {
    ssize_t w = ops().send(fd, p, n, d.left());
    if (w < 0) return -1;
    // No progress with bytes still to go would make the loop spin, so it counts as a lost
    // connection.
    if (w == 0) {
      errno = ECONNRESET;
      return -1;
    }
    p += w;
    n -= size_t(w);
  }
  return 0;
}

int receive_all(int fd, void *buf, size_t n, int timeout_ms) {
  Deadline d(timeout_ms);
  char *p = static_cast<char *>(buf);
  while (n > 0) {
    ssize_t r = ops().receive(fd, p, n, d.left());
    if (r < 0) return -1;
    // The peer closed its side before n bytes came; buf may already hold the first part of them.
    if (r == 0) {
      errno = ECONNRESET;
      return -1;
    }
    p += r;
    n -= size_t(r);
  }
  return 0;
}

int close(Socket &s) {
  if (!s) return 0;
  // The descriptor is released before the close, so a failed close is not repeated on a number
  // that may by then belong to another socket.
  return ops().close(s.release());
}

// ---- The failing double ---------------------------------------------------------------------

int FaultyOps::listen(const char *bind_address, uint16_t port, int backlog) {
  // An injected failure returns before the real operation, so no socket is made. The qualified
  // Ops:: call reaches the POSIX version without virtual dispatch, which would lead back here.
  return plan_.fails(OP_LISTEN) ? -1 : Ops::listen(bind_address, port, backlog);
}

int FaultyOps::connect(const char *host, uint16_t port, int timeout_ms) {
  return plan_.fails(OP_CONNECT) ? -1 : Ops::connect(host, port, timeout_ms);
}

int FaultyOps::accept(int listener, int timeout_ms, Peer *peer) {
  return plan_.fails(OP_ACCEPT) ? -1 : Ops::accept(listener, timeout_ms, peer);
}

ssize_t FaultyOps::send(int fd, const void *buf, size_t n, int timeout_ms) {
  // The plan gets the address of n so that it can shorten the request before the real send; the
  // caller then sees an ordinary short count, which send_all has to continue from.
  return plan_.transfer_fails(OP_SEND, &n) ? -1 : Ops::send(fd, buf, n, timeout_ms);
}

ssize_t FaultyOps::receive(int fd, void *buf, size_t n, int timeout_ms) {
  return plan_.transfer_fails(OP_RECEIVE, &n) ? -1 : Ops::receive(fd, buf, n, timeout_ms);
}

int FaultyOps::close(int fd) {
  if (!plan_.fails(OP_CLOSE)) return Ops::close(fd);
  // The real close may change errno, so the injected value is kept across it.
  int e = errno;
  Ops::close(fd);
  errno = e;
  return -1;
}

int FaultyOps::wait(struct pollfd *fds, size_t count, int timeout_ms) {
  return plan_.fails(OP_WAIT) ? -1 : Ops::wait(fds, count, timeout_ms);
}

}  // namespace net
