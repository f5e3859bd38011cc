// TCP utilities shared by every network client and server of the system:
// listening, accepting and connecting by service name or port, exact-length
// send and receive, and zero-timeout polls, over the socket boundary
// (platform/net.h).
//
// Sockets are plain descriptors owned by the caller, who closes them with
// tcp_close or tcp_close_listen.  Failures are traced (letter N, level 0,
// then "file %s, line %d" at level 2) with the socket error's number and
// text (" [%d] %s") and reported as -1; nothing here raises an error of its
// own.  Socket errors are the Windows Sockets numbers of the message table
// (10000 + code), mapped from errno by name.
//
// Services: a text that starts with a digit is a decimal port; a name is
// looked up in settings [Services] NAME first, then the system's services
// file, and "zanddb", "zandsd" and "runsrv" fall back to 7373, 7374, 7375.
//
// Time-outs are in milliseconds, -1 waiting without limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/msgtab.h"

// A set of at most 64 sockets.
enum : int { TCP_SET_SIZE = 64 };
struct TcpSocketSet {
  int count = 0;
  int sockets[TCP_SET_SIZE];
};

// Counts users of the socket layer (0; -1 never happens on Linux, where
// there is nothing to start).
int tcp_init();
// force 0: one user fewer; otherwise the count is reset.
void tcp_exit(int force);
int tcp_users();

// The message table whose socket texts the traces use (the database
// library's texts carry their number in brackets).
void tcp_set_msgtable(MsgTable table);

// The Windows Sockets number of an errno value (10000 + code; 11001 for a
// host that does not resolve); an errno without one is given as it is.
int tcp_socket_error(int errno_value);

// The port of a service text (see above), or -1 traced.
int tcp_service_port(const char *service);

// A listening socket (backlog 5, reusable address) on the service's port at
// `bind_address` (null or "": every interface), or -1.  When the port is in
// use and `retries` remain, the following ports are tried.  No service: a
// free port, no retries.
int tcp_listen(const char *service, int retries, const char *bind_address = nullptr);
int tcp_listen_any();
int tcp_close_listen(int s);

// The next connection (TCP_NODELAY set), or -1.
int tcp_accept(int s, int timeout_ms = -1);

// A connection (TCP_NODELAY set) to host (a dotted address, or a name) and
// service, or -1.
int tcp_connect(const char *host, const char *service, int timeout_ms = -1);
// host-order IPv4 address and port.
int tcp_connect_addr(uint32_t addr, uint16_t port, int timeout_ms = -1);
int tcp_close(int s);  // 0 also for -1

// Address, port (host order) and name of a socket's local end; each output
// optional; the name is the reverse-lookup host name, else the dotted
// address.  0 or -1.
int tcp_local_port(int s, uint32_t *addr, uint16_t *port, std::string *name);
// The same for the socket's remote end.
int tcp_peer_port(int s, uint32_t *addr, uint16_t *port, std::string *name);
// The same for an IPv4 address and port in host order (always 0).
int tcp_addr_name(uint32_t addr, uint16_t port, uint32_t *out_addr, uint16_t *out_port, std::string *name);

// All n bytes, in pieces of at most 8192: 0, or -1.  A level-3 trace dumps
// the first `shown` bytes only (SIZE_MAX: all), so that a caller can keep
// secrets out of the trace.
int tcp_send(int s, const void *buf, size_t n, int timeout_ms = -1, size_t shown = SIZE_MAX);
// Exactly n bytes: 0; 1 when the peer closed first; -1 on failure (a reset
// by the peer is not traced).
int tcp_recv(int s, void *buf, size_t n, int timeout_ms = -1);

// Bytes read ahead of a connection's messages: what arrived with the last
// one, not yet taken.
struct TcpReadAhead {
  uint32_t pos = 0, len = 0;
  unsigned char bytes[1024];
  void clear() { pos = len = 0; }
};
// tcp_recv through `ahead`: its bytes first, then, while less than its room
// is missing, one receive of whatever has arrived (up to the room) into it.
// So a short message comes with its length word in one system call.  The
// traces are tcp_recv's.
int tcp_recv_ahead(int s, TcpReadAhead *ahead, void *buf, size_t n, int timeout_ms = -1);

// Ready sockets of `set` within the time-out: the count (0 none, -1
// failure); the set is copied into the optional outputs, which then hold
// the sockets ready for reading and those with an error or hang-up.
int tcp_poll_set_r(int timeout_ms, const TcpSocketSet *set, TcpSocketSet *out_read, TcpSocketSet *out_except);
// Readiness of `alt` (of `s` when alt is -1) without waiting: 1, 0 or -1.
int tcp_poll(int s, int alt);

void tcp_set_clear(TcpSocketSet *set);
void tcp_set_add(TcpSocketSet *set, int s);     // ignored for -1 or when full
void tcp_set_remove(TcpSocketSet *set, int s);  // later entries move up
