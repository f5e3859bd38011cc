// The socket boundary: every TCP listen, connect, accept, send, receive and
// close goes through these functions, so that a test can put a failing
// double underneath (net_faults.h) and check how a peer's failure at any
// step is handled.  IPv4 only.
//
// Conventions, as in POSIX: a call returns a count or 0 on success and -1
// with errno set on failure.  Time-outs are in milliseconds (-1 waits
// without limit, 0 does not wait); an expired one fails with ETIMEDOUT.
// An interrupted wait carries on for the time left.  A send to a peer that
// has gone fails with EPIPE and raises no SIGPIPE.  Sockets are
// close-on-exec.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

#include "platform/fd.h"

struct pollfd;

namespace net {

using Socket = plat::Fd;

// A listening socket on `port` (0: a free port, see local_port) of the
// address `bind_address` ("127.0.0.1", a host name; null or "" every
// interface).  The address is reusable at once after a server stops.
Socket listen(const char *bind_address, uint16_t port, int backlog = 16);

// The port a socket is bound to, or -1.
int local_port(int fd);

// A connection to `host` (an address or a name) and `port`.
Socket connect(const char *host, uint16_t port, int timeout_ms);

// The errno of a host name that does not resolve (no errno value names it;
// not HOST_NOT_FOUND, which <netdb.h> defines as a macro).
constexpr int UNKNOWN_HOST = ENXIO;

// The peer of an accepted connection.
struct Peer {
  std::string address;  // dotted quad
  uint16_t port = 0;
};
// The next connection on a listening socket; its peer to *peer when given.
Socket accept(int listener, int timeout_ms, Peer *peer = nullptr);

// One send or receive as soon as the socket is ready: the count moved (may
// be short); receive gives 0 when the peer has closed its side.
ssize_t send(int fd, const void *buf, size_t n, int timeout_ms);
ssize_t receive(int fd, void *buf, size_t n, int timeout_ms);

// All `n` bytes within `timeout_ms` in total: 0, or -1 with errno
// (ECONNRESET when the peer closes before all have arrived).
int send_all(int fd, const void *buf, size_t n, int timeout_ms);
int receive_all(int fd, void *buf, size_t n, int timeout_ms);

// Closes the socket (released even when the close reports an error).
int close(Socket &s);

// Waits up to `timeout_ms` until one of the `count` sockets of `fds` (poll
// entries, their revents filled in) is ready: the count ready, 0 at the
// time-out, or -1 with errno (EINTR too: the caller decides whether to wait
// on).
int wait(struct pollfd *fds, size_t count, int timeout_ms);

// The operations underneath.  The base class is the POSIX implementation;
// a test double derives from it and overrides what it wants to fail.
class Ops {
 public:
  virtual ~Ops() = default;
  virtual int listen(const char *bind_address, uint16_t port, int backlog);  // the descriptor, or -1
  virtual int connect(const char *host, uint16_t port, int timeout_ms);
  virtual int accept(int listener, int timeout_ms, Peer *peer);
  virtual ssize_t send(int fd, const void *buf, size_t n, int timeout_ms);
  virtual ssize_t receive(int fd, void *buf, size_t n, int timeout_ms);
  virtual int close(int fd);
  virtual int wait(struct pollfd *fds, size_t count, int timeout_ms);
};

// The POSIX operations.
Ops &posix();
// Installs `ops` under every call (null: POSIX again) and returns the
// previous ones.  Meant for tests, before the code under test runs.
Ops *install(Ops *ops);

// Installs operations for the lifetime of the object.
class UseOps {
 public:
  explicit UseOps(Ops &ops) : previous_(install(&ops)) {}
  ~UseOps() { install(previous_); }
  UseOps(const UseOps &) = delete;
  UseOps &operator=(const UseOps &) = delete;

 private:
  Ops *previous_;
};

}  // namespace net
