// The dialog-server client: the codec alone (a SET encoded, a GET result
// decoded), and DLG SET round trips through the client against a minimal
// responder thread on loopback, beside a bare 4-byte ping-pong over the same
// kind of connection.  Goal: the round trips at least half the raw rate.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "dlg/drvclient.h"
#include "dlg/drvproto.h"

namespace {

// Times the codec by itself, then a client SET and a raw 4-byte echo over loopback TCP. Both
// socket benchmarks follow the same path: listener() picks a port, a thread takes one connection
// through accept_one(), and the benchmark's own thread connects and sends one message at a time,
// waiting for each reply. The client side has to close before it joins, because that close makes
// read_n() return false and so ends the thread's loop.
bool read_n(int fd, void *buf, size_t n) {
  char *p = static_cast<char *>(buf);
  while (n) {
    ssize_t r = ::recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

// A listener on a free loopback port and its port.
int listener(int *port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The address was zeroed and no port set, so bind() gets port 0 and the system picks a free one;
  // getsockname() then writes the chosen port back into the same structure.
  if (::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(s, 1) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) != 0)
    std::abort();
  *port = ntohs(a.sin_port);
  return s;
}

// Takes a single connection and closes the listener, so each benchmark needs a new listener.
// TCP_NODELAY lets small replies leave at once instead of being held back to be merged with later
// data.
int accept_one(int l) {
  int c = ::accept(l, nullptr, nullptr);
  int one = 1;
  ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::close(l);
  return c;
}

// The responder: the hello, then {12, status 0} for every message.
void respond(int l) {
  int c = accept_one(l);
  unsigned char hello[12];
  if (!read_n(c, hello, 12) || ::send(c, hello, 12, MSG_NOSIGNAL) != 12) return;
  // The first big-endian word, 92, counts the whole message with its own four bytes; the second,
  // 88, counts what follows them.
  unsigned char result[92] = {0, 0, 0, 92, 0, 0, 0, 88, 0, 0, 0, 0, 0, 0, 0, 12};
  static unsigned char body[4096 + 88];
  for (;;) {
    unsigned char len[4];
    if (!read_n(c, len, 4)) break;
    uint32_t t = uint32_t(len[0]) << 24 | uint32_t(len[1]) << 16 | uint32_t(len[2]) << 8 | len[3];
    // The length includes its own four bytes, so a value below 4 must be refused before the
    // unsigned subtraction wraps. The largest message accepted is 4 + 88 + 4096 = 4188 bytes.
    if (t < 4 || t - 4 > sizeof body || !read_n(c, body, t - 4)) break;
    if (::send(c, result, sizeof result, MSG_NOSIGNAL) != sizeof result) break;
  }
  ::close(c);
}

void BM_EncodeSet(benchmark::State &state) {
  uint8_t buf[4 + 88 + 4096];
  DrvRequest r(DMDRV_SET);
  r.str(3, "main.list.line[3]");
  r.value(4, DialogValue::string("a value of some length"));
  size_t n = 0;
  for (auto _ : state) {
    drv_encode(r, buf, sizeof buf, &n);
    benchmark::DoNotOptimize(buf[n - 1]);
  }
}
BENCHMARK(BM_EncodeSet);

void BM_DecodeGet(benchmark::State &state) {
  // The body as it stands after the four-byte length prefix, so its first word is 88 + 16 = 104,
  // stored big-endian with the low byte at index 3.
  uint8_t body[88 + 16] = {};
  body[3] = 88 + 16;
  body[11] = DMDRV_GET;
  body[19] = WT_STRING;
  body[23] = 1;
  // Nine characters, six written zeros and the literal's own terminator make exactly the 16 bytes
  // copied.
  std::memcpy(body + 88, "the value\0\0\0\0\0\0", 16);
  DrvResult r;
  for (auto _ : state) {
    drv_decode(body, sizeof body, &r);
    benchmark::DoNotOptimize(r.text.data());
  }
}
BENCHMARK(BM_DecodeGet);

// The client reads zand.ini from the installation's etc folder: a
// temporary installation without one.
void install_settings() {
  // The benchmark function can be entered more than once in a process; the folder and the
  // environment variable are set up on the first call and kept.
  static bool done = false;
  if (done) return;
  done = true;
  char dir[] = "/tmp/zddrvbench.XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  std::string path = std::string(dir) + "/settings.ini";
  FILE *f = std::fopen(path.c_str(), "w");
  if (!f) std::abort();
  std::fprintf(f, "[Directories]\nBaseDirectory = %s\n", dir);
  std::fclose(f);
  setenv("ZANDREL_SETTINGS", path.c_str(), 1);
}

void BM_DlgSetRoundTrip(benchmark::State &state) {
  // Must come before drv_connect(), so that the client finds the temporary settings.
  install_settings();
  int port = 0;
  int l = listener(&port);
  std::thread server(respond, l);
  std::string spec = "127.0.0.1:" + std::to_string(port);
  if (drv_connect("IDM", spec.c_str(), DRV_BUFSIZE, 0, nullptr) != 0) std::abort();
  DialogValue v = DialogValue::integer(42);
  for (auto _ : state)
    if (drv_set("IDM", "main.ok.x", v) != 0) std::abort();
  state.SetItemsProcessed(state.iterations());
  // Closing the connection ends the responder's loop; joining first would wait forever.
  drv_close("IDM");
  server.join();
}
// Real time is used because much of a round trip is spent waiting for the other thread, which this
// thread's CPU time would leave out.
BENCHMARK(BM_DlgSetRoundTrip)->Iterations(10000)->UseRealTime();

void BM_RawPingPong(benchmark::State &state) {
  int port = 0;
  int l = listener(&port);
  std::thread server([l] {
    int c = accept_one(l);
    unsigned char b[4];
    while (read_n(c, b, 4) && ::send(c, b, 4, MSG_NOSIGNAL) == 4) {
    }
    ::close(c);
  });
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  if (::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) std::abort();
  int one = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  unsigned char b[4] = {1, 2, 3, 4};
  for (auto _ : state)
    if (::send(s, b, 4, MSG_NOSIGNAL) != 4 || !read_n(s, b, 4)) std::abort();
  state.SetItemsProcessed(state.iterations());
  ::close(s);
  server.join();
}
BENCHMARK(BM_RawPingPong)->Iterations(10000)->UseRealTime();

}  // namespace
