// The socket boundary and its failing double, on 127.0.0.1.
#include "platform/net.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "platform/net_faults.h"

namespace {

// The limit for waits that should succeed. The time-out checks pass 30 or 0 instead, so that they
// end quickly.
constexpr int kWait = 5000;

// A listener on a free port of 127.0.0.1 and one connection to it.
struct Pair {
  net::Socket listener, client, server;
  net::Peer peer;
  // Port 0 lets the kernel pick a free port, which is then read back for the connect. One thread
  // can do both ends because the kernel completes a connection to a listening socket before accept
  // is called. A failed step leaves the later sockets empty, which ok() reports.
  Pair() {
    listener = net::listen("127.0.0.1", 0);
    if (!listener) return;
    int port = net::local_port(listener.get());
    client = net::connect("127.0.0.1", uint16_t(port), kWait);
    if (client) server = net::accept(listener.get(), kWait, &peer);
  }
  bool ok() const { return listener && client && server; }
};

TEST(Net, ConnectsAcceptsAndMovesBytesBothWays) {
  Pair p;
  ASSERT_TRUE(p.ok()) << std::strerror(errno);
  EXPECT_EQ(p.peer.address, "127.0.0.1");
  EXPECT_NE(p.peer.port, 0);
  EXPECT_TRUE(fcntl(p.client.get(), F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(fcntl(p.server.get(), F_GETFD) & FD_CLOEXEC);

  // A mebibyte can exceed what the socket buffers hold, so the send may wait until the other end
  // reads. It therefore runs in its own thread. The single 'z' would show bytes that arrive out of
  // place.
  std::string big(1 << 20, 'q');
  big[12345] = 'z';
  std::string got(big.size(), 0);
  std::thread sender([&] { EXPECT_EQ(net::send_all(p.client.get(), big.data(), big.size(), kWait), 0); });
  EXPECT_EQ(net::receive_all(p.server.get(), got.data(), got.size(), kWait), 0);
  sender.join();
  EXPECT_EQ(got, big);

  ASSERT_EQ(net::send_all(p.server.get(), "ok", 2, kWait), 0);
  char b[4] = {};
  // receive returns what has arrived, 2 bytes, and does not wait to fill all 4.
  EXPECT_EQ(net::receive(p.client.get(), b, sizeof b, kWait), 2);
  EXPECT_STREQ(b, "ok");

  // The peer's close: receive gives 0, receive_all ECONNRESET, send EPIPE
  // (without SIGPIPE ending the test).
  EXPECT_EQ(net::close(p.server), 0);
  EXPECT_EQ(net::receive(p.client.get(), b, sizeof b, kWait), 0);
  EXPECT_EQ(net::receive_all(p.client.get(), b, 1, kWait), -1);
  EXPECT_EQ(errno, ECONNRESET);
  int r = 0;
  // The first sends after the peer's close may still succeed, since they only fill the local
  // buffer. The error shows once the peer's reset has come back, so the loop tries up to 100
  // times.
  for (int i = 0; i < 100 && r == 0; ++i) r = net::send_all(p.client.get(), big.data(), 4096, kWait);
  EXPECT_EQ(r, -1);
  EXPECT_TRUE(errno == EPIPE || errno == ECONNRESET) << std::strerror(errno);
}

TEST(Net, WaitsEndWithTimedOut) {
  Pair p;
  ASSERT_TRUE(p.ok());
  char b[4];
  EXPECT_EQ(net::receive(p.server.get(), b, sizeof b, 30), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
  // A time-out of 0 only looks: with nothing waiting, it fails at once.
  EXPECT_EQ(net::receive(p.server.get(), b, sizeof b, 0), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
  EXPECT_FALSE(net::accept(p.listener.get(), 30));
  EXPECT_EQ(errno, ETIMEDOUT);
  // receive_all's time-out covers the whole transfer.
  ASSERT_EQ(net::send_all(p.client.get(), "ab", 2, kWait), 0);
  // Two of the four bytes are there, yet the call fails as a whole when the rest does not come in
  // time.
  EXPECT_EQ(net::receive_all(p.server.get(), b, 4, 30), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
}

TEST(Net, RefusedConnectionsAndBindAddresses) {
  net::Socket l = net::listen(nullptr, 0);
  ASSERT_TRUE(l);
  int port = net::local_port(l.get());
  ASSERT_GT(port, 0);
  // Every interface includes the loopback one.
  net::Socket c = net::connect("localhost", uint16_t(port), kWait);
  EXPECT_TRUE(c) << std::strerror(errno);
  // A port that no longer listens refuses.
  l.reset();
  c.reset();
  EXPECT_FALSE(net::connect("127.0.0.1", uint16_t(port), kWait));
  EXPECT_EQ(errno, ECONNREFUSED);
  // A port in use cannot be bound again.
  net::Socket a = net::listen("127.0.0.1", 0);
  ASSERT_TRUE(a);
  EXPECT_FALSE(net::listen("127.0.0.1", uint16_t(net::local_port(a.get()))));
  EXPECT_EQ(errno, EADDRINUSE);
}

TEST(NetFaults, FailsTheChosenCallAndShortensTransfers) {
  Pair p;
  ASSERT_TRUE(p.ok());
  net::FaultyOps faults;
  // Installed after the pair is connected, so that its own calls meet no fault.
  net::UseOps use(faults);

  faults.arm({.at = 2, .error = ECONNRESET, .ops = net::OP_RECEIVE});
  ASSERT_EQ(net::send_all(p.client.get(), "abcd", 4, kWait), 0);
  char b[8] = {};
  EXPECT_EQ(net::receive(p.server.get(), b, 2, kWait), 2);
  // The failing call takes nothing from the socket: the first receive got "ab" and the third still
  // finds "cd".
  EXPECT_EQ(net::receive(p.server.get(), b, 2, kWait), -1);
  EXPECT_EQ(errno, ECONNRESET);
  EXPECT_EQ(faults.calls(), 2);  // the send was not counted
  EXPECT_EQ(net::receive(p.server.get(), b, 2, kWait), 2);
  EXPECT_EQ(std::string(b, 2), "cd");

  // Shortened sends and receives: the all-or-error calls still move every byte.
  faults.arm({.at = 1, .shorten = true, .sticky = true, .ops = net::OP_SEND | net::OP_RECEIVE});
  // Half of "0123" is sent, so "23" never leaves. With the six bytes of the next call the server
  // gets 2 + 6 = 8 bytes, "01456789".
  EXPECT_EQ(net::send(p.client.get(), "0123", 4, kWait), 2);
  EXPECT_EQ(net::send_all(p.client.get(), "456789", 6, kWait), 0);
  EXPECT_EQ(net::receive_all(p.server.get(), b, 8, kWait), 0);
  EXPECT_EQ(std::string(b, 8), "01456789");

  // The connect uses up the single fault. The listen is the second counted call and goes through.
  faults.arm({.at = 1, .error = ENETUNREACH, .ops = net::OP_CONNECT | net::OP_LISTEN | net::OP_ACCEPT});
  EXPECT_FALSE(net::connect("127.0.0.1", uint16_t(net::local_port(p.listener.get())), kWait));
  EXPECT_EQ(errno, ENETUNREACH);
  EXPECT_TRUE(net::listen("127.0.0.1", 0));

  faults.arm({.at = 1, .error = EIO, .ops = net::OP_CLOSE});
  // Kept because closing empties p.client, and the number is needed to see that the descriptor is
  // gone.
  int raw = p.client.get();
  EXPECT_EQ(net::close(p.client), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(fcntl(raw, F_GETFD), -1);  // released all the same
}

}  // namespace
