// TCP utilities on loopback: services and ports, listening with retries,
// exact-length transfers, polls, socket sets, and the traced failures.
#include <gtest/gtest.h>

#include <netdb.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/trace.h"
#include "platform/net.h"
#include "platform/net_faults.h"
#include "tests/support/tempdir.h"
#include "util/tcputil.h"

namespace {

// Routes the trace into a file for one test.
class TcpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    trace_path = dir.file("trace.log");
    FILE *f = std::fopen(trace_path.c_str(), "w+");
    ASSERT_NE(f, nullptr);
    debug_set_file(f);
    debug_set_flags("N2");
  }
  void TearDown() override {
    debug_set_flags("");
    debug_set_file(stderr);
  }
  std::string trace() {
    std::fflush(debug_get_file());
    return TempDir::read(trace_path);
  }
  // A listening socket on a free port and the port.
  int listener(uint16_t *port) {
    int s = tcp_listen_any();
    EXPECT_GE(s, 0);
    EXPECT_EQ(tcp_local_port(s, nullptr, port, nullptr), 0);
    return s;
  }

  TempDir dir;
  std::string trace_path;
};

TEST_F(TcpTest, ServicesAndPorts) {
  ScopedEnv env("ZANDREL_SETTINGS", dir.write("settings.ini", "[Services]\nzandsd = 9123\nrunsrv = x\n").c_str());
  struct Case {
    const char *service;
    int port;
  } cases[] = {{"7000", 7000}, {"65535", 65535}, {"0", -1}, {"65536", -1}, {"12ab", -1},
               {"zanddb", 7373}, {"zandsd", 9123}, {"runsrv", -1}, {"no-such-service", -1}, {"", -1}};
  for (const Case &c : cases) EXPECT_EQ(tcp_service_port(c.service), c.port) << c.service;
  std::string t = trace();
  EXPECT_NE(t.find("0: Invalid port number."), std::string::npos) << t;
  EXPECT_NE(t.find("x: Invalid port number."), std::string::npos) << t;
  EXPECT_NE(t.find("Unable to map service name no-such-service (tcp)"), std::string::npos) << t;
  EXPECT_NE(t.find("N2: file util/tcputil, line "), std::string::npos) << t;

  EXPECT_EQ(tcp_connect("127.0.0.1", "0"), -1);
  EXPECT_EQ(tcp_connect("300.1.2.3", "7000"), -1);
  EXPECT_NE(trace().find("300.1.2.3: Invalid IP address."), std::string::npos);
  EXPECT_EQ(tcp_connect("no-such-host.invalid", "7000"), -1);
  EXPECT_NE(trace().find("Unable to resolve host name no-such-host.invalid"), std::string::npos);
}

// A machine whose name server cannot be reached: getaddrinfo answers "try
// again" (EAI_AGAIN), not "no such name", and the connection fails with the
// same message.  The child process gets a network of its own with no
// interface up and a resolv.conf naming a server on it, so the answer does
// not depend on this machine's network.
TEST_F(TcpTest, UnreachableNameServerIsAnUnresolvedName) {
  std::string conf = dir.file("resolv.conf");
  {
    FILE *f = std::fopen(conf.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("nameserver 127.0.0.1\n", f);
    std::fclose(f);
  }
  std::fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) != 0) _exit(77);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
    if (mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) _exit(77);
    struct addrinfo hints {}, *res = nullptr;
    hints.ai_family = AF_INET;
    if (getaddrinfo("no-such-host.invalid", "7000", &hints, &res) != EAI_AGAIN) _exit(77);
    int failed = tcp_connect("no-such-host.invalid", "7000") == -1 ? 0 : 1;
    std::fflush(debug_get_file());
    _exit(failed);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no network namespace of its own for this user";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string t = trace();
  EXPECT_NE(t.find("Unable to resolve host name no-such-host.invalid"), std::string::npos) << t;
}

TEST_F(TcpTest, ListenTriesTheFollowingPorts) {
  // Four free consecutive ports: hold the first two and listen from the first.
  for (int attempt = 0; attempt < 20; ++attempt) {
    uint16_t base;
    int probe = listener(&base);
    tcp_close_listen(probe);
    if (base > 65000) continue;
    std::string p0 = std::to_string(base), p2 = std::to_string(base + 2);
    int a = tcp_listen(p0.c_str(), 0, "127.0.0.1");
    int b = tcp_listen(std::to_string(base + 1).c_str(), 0, "127.0.0.1");
    if (a < 0 || b < 0) {
      tcp_close_listen(a);
      tcp_close_listen(b);
      continue;
    }
    int c = tcp_listen(p0.c_str(), 3, "127.0.0.1");
    uint16_t got = 0;
    if (c >= 0) tcp_local_port(c, nullptr, &got, nullptr);
    int d = tcp_listen(p2.c_str(), 0, "127.0.0.1");  // now taken by c as well
    int e = tcp_listen(std::to_string(base + 3).c_str(), 0, "127.0.0.1");
    // 0..3 all taken: three retries are not enough.
    int f = tcp_listen(p0.c_str(), 3, "127.0.0.1");
    for (int s : {a, b, c, d, e, f}) tcp_close_listen(s);
    if (c < 0 || got != base + 2 || e < 0) continue;  // someone else took a port meanwhile
    EXPECT_EQ(d, -1);
    EXPECT_EQ(f, -1);
    EXPECT_NE(trace().find("Unable to bind address. [10048] Address already in use"), std::string::npos);
    return;
  }
  FAIL() << "no four consecutive free ports";
}

TEST_F(TcpTest, ExactTransfersAndTheEndOfTheStream) {
  uint16_t port;
  int l = listener(&port);
  std::thread peer([&] {
    int s = tcp_accept(l);
    std::vector<char> in(20000);
    EXPECT_EQ(tcp_recv(s, in.data(), in.size()), 0);
    EXPECT_EQ(in[19999], char(19999 % 251));
    EXPECT_EQ(tcp_send(s, "abcd", 4), 0);
    tcp_close(s);
  });
  int c = tcp_connect("127.0.0.1", std::to_string(port).c_str());
  ASSERT_GE(c, 0);
  std::vector<char> out(20000);
  for (size_t i = 0; i < out.size(); ++i) out[i] = char(i % 251);
  EXPECT_EQ(tcp_send(c, out.data(), out.size()), 0);
  char in[10] = {0};
  EXPECT_EQ(tcp_recv(c, in, 10), 1);  // 4 bytes, then the peer closed
  EXPECT_EQ(std::string(in, 4), "abcd");
  EXPECT_EQ(tcp_recv(c, in, 0), 0);
  EXPECT_EQ(tcp_send(c, in, 0), 0);
  peer.join();
  EXPECT_NE(trace().find("tcp_recv: EOF"), std::string::npos);
  EXPECT_EQ(tcp_close(c), 0);
  EXPECT_EQ(tcp_close(-1), 0);
  EXPECT_EQ(tcp_close_listen(l), 0);
}

// Records the size of every send asked of the socket layer.
class SendSizes : public net::Ops {
 public:
  std::vector<size_t> sizes;
  ssize_t send(int fd, const void *buf, size_t n, int timeout_ms) override {
    sizes.push_back(n);
    return Ops::send(fd, buf, n, timeout_ms);
  }
};

// Counts the receives asked of the socket layer.
class ReceiveCount : public net::Ops {
 public:
  int calls = 0;
  ssize_t receive(int fd, void *buf, size_t n, int timeout_ms) override {
    ++calls;
    return Ops::receive(fd, buf, n, timeout_ms);
  }
};

// Framed messages through a read-ahead: each exactly, whatever arrived
// with the one before; a short one with its length word in one receive;
// the traces those of tcp_recv.
TEST_F(TcpTest, ReceivesThroughAReadAhead) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  int big = 1 << 20;
  setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  std::string large(20000, 'L');
  for (size_t i = 0; i < large.size(); ++i) large[i] = char(i % 251);
  std::string stream = std::string("\0\0\0\3abc", 7) + std::string("\0\0\0\5hello", 9) +
                       std::string("\0\0\x4e\x20", 4) + large + std::string(2000, 'x');
  ASSERT_EQ(tcp_send(pair[1], stream.data(), stream.size()), 0);
  TcpReadAhead ahead;
  ReceiveCount count;
  net::UseOps use(count);
  auto message = [&](std::string *body) {
    unsigned char len[4];
    if (tcp_recv_ahead(pair[0], &ahead, len, 4) != 0) return false;
    body->assign(size_t(len[0]) << 24 | size_t(len[1]) << 16 | size_t(len[2]) << 8 | len[3], '\0');
    return tcp_recv_ahead(pair[0], &ahead, body->data(), body->size()) == 0;
  };
  std::string body;
  ASSERT_TRUE(message(&body));
  EXPECT_EQ(body, "abc");
  EXPECT_EQ(count.calls, 1);
  ASSERT_TRUE(message(&body));
  EXPECT_EQ(body, "hello");
  EXPECT_EQ(count.calls, 1);  // it came with the first
  ASSERT_TRUE(message(&body));
  EXPECT_TRUE(body == large);
  char rest[2000];
  EXPECT_EQ(tcp_recv_ahead(pair[0], &ahead, rest, sizeof rest), 0);
  EXPECT_TRUE(std::string(rest, sizeof rest) == std::string(2000, 'x'));
  std::string t = trace();
  EXPECT_NE(t.find("tcp_recv, expected 4 bytes"), std::string::npos) << t;
  EXPECT_NE(t.find("tcp_recv, expected 20000 bytes"), std::string::npos) << t;
  // The peer closes part way through a message: 1, as tcp_recv.
  ASSERT_EQ(tcp_send(pair[1], "\0\0\0\x09part", 8), 0);  // 9 bytes announced, 4 sent
  close(pair[1]);
  unsigned char len[4];
  EXPECT_EQ(tcp_recv_ahead(pair[0], &ahead, len, 4), 0);
  char part[9];
  EXPECT_EQ(tcp_recv_ahead(pair[0], &ahead, part, 9), 1);
  EXPECT_NE(trace().find("tcp_recv: EOF"), std::string::npos);
  close(pair[0]);
}

TEST_F(TcpTest, SendsInPiecesOf8192) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  int big = 1 << 20;
  setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  SendSizes sizes;
  {
    net::UseOps use(sizes);
    std::vector<char> out(20000, 'x');
    EXPECT_EQ(tcp_send(pair[0], out.data(), out.size()), 0);
  }
  EXPECT_EQ(sizes.sizes, (std::vector<size_t>{8192, 8192, 3616}));
  close(pair[0]);
  close(pair[1]);
}

TEST_F(TcpTest, FailuresAreTracedWithTheirSocketErrors) {
  uint16_t port;
  int l = listener(&port);
  tcp_close_listen(l);
  EXPECT_EQ(tcp_connect("127.0.0.1", std::to_string(port).c_str()), -1);
  EXPECT_NE(trace().find("N0: Unable to connect remote host. [10061] Connection refused"), std::string::npos)
      << trace();

  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  char b[8];
  // A time-out, an I/O failure and a reset by the peer (which is not traced).
  EXPECT_EQ(tcp_recv(pair[0], b, 8, 20), -1);
  EXPECT_NE(trace().find("tcp_recv: recv failed. [10060] Connection timed out"), std::string::npos);
  net::FaultyOps faults;
  net::UseOps use(faults);
  faults.arm({.at = 1, .error = EIO, .ops = net::OP_RECEIVE});
  EXPECT_EQ(tcp_recv(pair[0], b, 8), -1);
  EXPECT_NE(trace().find("tcp_recv: recv failed. [5] Input/output error"), std::string::npos);
  faults.arm({.at = 1, .error = ECONNRESET, .ops = net::OP_RECEIVE});
  size_t before = trace().size();
  EXPECT_EQ(tcp_recv(pair[0], b, 8), -1);
  EXPECT_EQ(trace().find("recv failed", before), std::string::npos);
  faults.arm({.at = 2, .error = EPIPE, .ops = net::OP_SEND});
  std::vector<char> out(10000, 'y');
  EXPECT_EQ(tcp_send(pair[0], out.data(), out.size()), -1);
  EXPECT_NE(trace().find("tcp_send: send failed: writecount 8192, [10058] Can't send after socket shutdown"),
            std::string::npos);
  // A failed wait is traced and empties the sets asked for; an interrupted
  // one is not traced: tcp_poll waits again, the set wait reports nothing.
  faults.arm({.at = 1, .error = ENOMEM, .ops = net::OP_WAIT});
  EXPECT_EQ(tcp_poll(pair[0], -1), -1);
  EXPECT_NE(trace().find("tcp_poll: select() failed. ["), std::string::npos) << trace();
  TcpSocketSet set, r;
  tcp_set_clear(&set);
  tcp_set_add(&set, pair[0]);
  faults.arm({.at = 1, .error = ENOMEM, .ops = net::OP_WAIT});
  EXPECT_EQ(tcp_poll_set_r(0, &set, &r, nullptr), -1);
  EXPECT_EQ(r.count, 0);
  EXPECT_NE(trace().find("tcp_poll_set_r: select() failed. ["), std::string::npos) << trace();
  faults.arm({.at = 1, .error = EINTR, .ops = net::OP_WAIT});
  before = trace().size();
  EXPECT_EQ(tcp_poll(pair[0], -1), 0);
  EXPECT_EQ(faults.failures(), 1);
  faults.arm({.at = 1, .error = EINTR, .ops = net::OP_WAIT});
  EXPECT_EQ(tcp_poll_set_r(0, &set, &r, nullptr), 0);
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(trace().find("select() failed", before), std::string::npos);
  close(pair[0]);
  close(pair[1]);
}

TEST_F(TcpTest, PollsAndSocketSets) {
  int a[2], b[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, a), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, b), 0);
  EXPECT_EQ(tcp_poll(a[0], -1), 0);
  ASSERT_EQ(write(a[1], "z", 1), 1);
  EXPECT_EQ(tcp_poll(a[0], -1), 1);
  EXPECT_EQ(tcp_poll(a[0], b[0]), 0);  // the alternative is asked

  TcpSocketSet set, r, x;
  tcp_set_clear(&set);
  tcp_set_add(&set, -1);
  tcp_set_add(&set, a[0]);
  tcp_set_add(&set, b[0]);
  EXPECT_EQ(set.count, 2);
  EXPECT_EQ(tcp_poll_set_r(0, &set, &r, &x), 1);
  ASSERT_EQ(r.count, 1);
  EXPECT_EQ(r.sockets[0], a[0]);
  EXPECT_EQ(x.count, 0);
  tcp_set_remove(&set, a[0]);
  ASSERT_EQ(set.count, 1);
  EXPECT_EQ(set.sockets[0], b[0]);
  EXPECT_EQ(tcp_poll_set_r(0, &set, &r, nullptr), 0);
  for (int i = 0; i < 70; ++i) tcp_set_add(&set, 100 + i);
  EXPECT_EQ(set.count, TCP_SET_SIZE);
  for (int fd : {a[0], a[1], b[0], b[1]}) close(fd);
}

TEST_F(TcpTest, UsersAndLocalNames) {
  tcp_exit(1);
  EXPECT_EQ(tcp_init(), 0);
  EXPECT_EQ(tcp_init(), 0);
  tcp_exit(0);
  EXPECT_EQ(tcp_users(), 1);  // still running for the other user
  tcp_exit(1);
  EXPECT_EQ(tcp_users(), 0);
  tcp_exit(0);
  EXPECT_EQ(tcp_users(), 0);

  int l = tcp_listen(nullptr, 0, "127.0.0.1");
  uint32_t addr;
  uint16_t port;
  std::string name;
  ASSERT_EQ(tcp_local_port(l, &addr, &port, &name), 0);
  EXPECT_EQ(addr, 0x7F000001u);
  EXPECT_GT(port, 0);
  EXPECT_FALSE(name.empty());
  int c = tcp_connect_addr(addr, port);
  EXPECT_GE(c, 0);
  int s = tcp_accept(l, 2000);
  EXPECT_GE(s, 0);
  for (int fd : {c, s, l}) tcp_close(fd);
  EXPECT_EQ(tcp_local_port(-1, nullptr, nullptr, nullptr), -1);
}

}  // namespace
