// Framed loopback ping-pong (a 4-byte big-endian length and the body, the
// same frame echoed back) through tcp_send/tcp_recv, against the bare
// send/recv calls doing the same.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/db/raw_io.h"
#include "util/tcputil.h"

namespace {

// A connected pair on loopback with an echo server on one end.
struct Echo {
  int client = -1;
  std::thread server;
  explicit Echo(bool raw) {
    // Port 0 lets the kernel pick a free port, which tcp_local_port then reads back for the
    // connect.
    int l = tcp_listen(nullptr, 0, "127.0.0.1");
    uint16_t port = 0;
    tcp_local_port(l, nullptr, &port, nullptr);
    // Connecting before accepting works on one thread because the kernel queues the connection on
    // the listening socket.
    client = tcp_connect("127.0.0.1", std::to_string(port).c_str());
    int s = tcp_accept(l);
    tcp_close_listen(l);
    server = std::thread([s, raw] {
      // Holds prefix and body together, so a body can be at most 1048572 bytes; the largest run
      // sends 65536.
      std::vector<char> buf(1 << 20);
      for (;;) {
        unsigned char len[4];
        bool ok = raw ? raw_all(s, reinterpret_cast<char *>(len), 4, false) : tcp_recv(s, len, 4) == 0;
        if (!ok) break;
        // A 512-byte body arrives as 0, 0, 2, 0, and 2 << 8 gives 512.
        size_t n = size_t(len[0]) << 24 | size_t(len[1]) << 16 | size_t(len[2]) << 8 | len[3];
        std::memcpy(buf.data(), len, 4);
        ok = raw ? raw_all(s, buf.data() + 4, n, false) : tcp_recv(s, buf.data() + 4, n) == 0;
        if (!ok) break;
        ok = raw ? raw_all(s, buf.data(), n + 4, true) : tcp_send(s, buf.data(), n + 4) == 0;
        if (!ok) break;
      }
      tcp_close(s);
    });
  }
  ~Echo() {
    // Ends the echo thread's blocking read, so its loop breaks and join returns; the descriptor is
    // closed only after that.
    shutdown(client, SHUT_RDWR);
    server.join();
    tcp_close(client);
  }
};

void ping_pong(benchmark::State &state, bool raw) {
  size_t n = size_t(state.range(0));
  Echo echo(raw);
  std::vector<char> out(n + 4, 'p'), in(n + 4);
  out[0] = char(n >> 24);
  out[1] = char(n >> 16);
  out[2] = char(n >> 8);
  out[3] = char(n);
  for (auto _ : state) {
    if (raw) {
      raw_all(echo.client, out.data(), n + 4, true);
      raw_all(echo.client, in.data(), 4, false);
      raw_all(echo.client, in.data() + 4, n, false);
    } else {
      tcp_send(echo.client, out.data(), n + 4);
      tcp_recv(echo.client, in.data(), 4);
      tcp_recv(echo.client, in.data() + 4, n);
    }
  }
  // Each frame crosses the connection twice: a 64-byte body counts as 68 * 2 = 136 bytes per
  // iteration.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n + 4) * 2);
}

void BM_PingPongTcpUtil(benchmark::State &state) { ping_pong(state, false); }
void BM_PingPongRaw(benchmark::State &state) { ping_pong(state, true); }

// Wall-clock time includes the waits for the echo thread, which this thread's CPU time would leave
// out.
BENCHMARK(BM_PingPongTcpUtil)->Arg(64)->Arg(512)->Arg(8192)->Arg(65536)->UseRealTime();
BENCHMARK(BM_PingPongRaw)->Arg(64)->Arg(512)->Arg(8192)->Arg(65536)->UseRealTime();

}  // namespace
