// The failing double of the socket boundary (net.h): passes every call to
// the POSIX operations, counts the calls of the chosen operations and fails
// or shortens the Nth one with a chosen errno (fault.h).
//
//   net::FaultyOps faults;
//   net::UseOps use(faults);
//   faults.arm({.at = 2, .error = ECONNRESET, .ops = net::OP_RECEIVE});
//
// A failed call does nothing (a failed close still releases the socket);
// a shortened send or receive moves half the bytes asked for (at least
// one).
#pragma once

#include "platform/fault.h"
#include "platform/net.h"

namespace net {

enum Op : unsigned {
  OP_LISTEN = 1,
  OP_CONNECT = 2,
  OP_ACCEPT = 4,
  OP_SEND = 8,
  OP_RECEIVE = 16,
  OP_CLOSE = 32,
  OP_WAIT = 64,
  OP_ALL = 127,
};

class FaultyOps : public Ops {
 public:
  void arm(const plat::Fault &fault) { plan_.arm(fault); }
  void disarm() { plan_.disarm(); }
  long calls() const { return plan_.calls(); }
  long failures() const { return plan_.failures(); }

  int listen(const char *bind_address, uint16_t port, int backlog) override;
  int connect(const char *host, uint16_t port, int timeout_ms) override;
  int accept(int listener, int timeout_ms, Peer *peer) override;
  ssize_t send(int fd, const void *buf, size_t n, int timeout_ms) override;
  ssize_t receive(int fd, void *buf, size_t n, int timeout_ms) override;
  int close(int fd) override;
  int wait(struct pollfd *fds, size_t count, int timeout_ms) override;

 private:
  plat::FaultPlan plan_;
};

}  // namespace net
