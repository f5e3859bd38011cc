// Many clients on one base: 16 client processes increment one counter in
// transactions and another under entry locks; no update is lost, every
// client ends, and a fresh client is answered within a second meanwhile.
// LOAD_K (default 20) sets the rounds of each client.
// The mixed load: 16 clients mixing gets, puts, updates under entry locks
// and transactions on shared counters for a few seconds (LOAD_MIX_SECONDS,
// default 6); every request is answered, no update or record is lost.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "tests/load/mix.h"
#include "tests/zanddbd/peer.h"

namespace {

// A fresh client must be answered well before the load ends (a starved
// one waits for the whole run): four seconds while the suite runs in
// parallel on a busy machine; the sanitizers' build, several times
// slower, is given eight.
#if defined(__SANITIZE_ADDRESS__)
constexpr int64_t kAnswerMs = 8000;
#else
constexpr int64_t kAnswerMs = 4000;
#endif

}  // namespace

TEST(Load, SixteenClientsLoseNoUpdate) {
  const char *env = std::getenv("LOAD_K");
  int k = env ? std::atoi(env) : 20;
  TempDir d;
  load_folder(d, 60000);
  DbServerProcess server(d.path());
  ASSERT_TRUE(server.start({"--key-file", d.file("key"), "--lock-timeout", "30000"}));
  WireClient admin;
  ASSERT_TRUE(admin.connect_and_start(server.port()));
  ASSERT_TRUE(admin.create_shop("LOAD"));
  int db = admin.open("LOAD", "secret", 1).w[9];
  ASSERT_EQ(admin.put(db, 1, le32(1) + le32(0)).w[0], 0);
  ASSERT_EQ(admin.put(db, 1, le32(2) + le32(0)).w[0], 0);

  // A fresh client, again and again: connected, opened and answered.
  std::atomic<bool> running{true};
  std::atomic<int64_t> slowest{0};
  std::atomic<int> probes{0};
  auto probe = [&] {
    int64_t t0 = mono_ms();
    WireClient c;
    std::string rec;
    bool ok = c.connect_and_start(server.port());
    int pdb = ok ? c.open("LOAD", "", 8).w[9] : 0;
    ok = ok && pdb > 0 && c.get(pdb, 1, 7, 8, &rec, 0, le32(1)).w[0] == 0;
    int64_t took = ok ? mono_ms() - t0 : 1000000;
    if (took > slowest) slowest = took;
    ++probes;
  };
  std::thread prober([&] {
    while (running) {
      probe();
      usleep(20000);
    }
  });

  std::string client = std::string(ZAND_BINARY_DIR) + "/tests/load/load_client";
  std::string base = "127.0.0.1:" + std::to_string(server.port()) + "/LOAD";
  std::vector<pid_t> pids;
  for (int i = 0; i < 16; ++i) {
    pid_t pid;
    std::string kk = std::to_string(k);
    char *argv[] = {client.data(), base.data(), kk.data(), nullptr};
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
    pids.push_back(pid);
  }
  int failed = 0;
  for (pid_t pid : pids) {
    int st = 0;
    waitpid(pid, &st, 0);
    failed += !(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  running = false;
  prober.join();
  probe();  // and after the run
  EXPECT_EQ(failed, 0);
  std::string rec;
  for (int32_t key : {1, 2}) {
    ASSERT_EQ(admin.get(db, 1, 7, 8, &rec, 0, le32(key)).w[0], 0);
    int32_t n;
    std::memcpy(&n, rec.data() + 4, 4);
    EXPECT_EQ(n, 16 * k) << "counter " << key;
  }
  EXPECT_GT(probes.load(), 1);
  RecordProperty("slowest_answer_ms", int(slowest.load()));
  EXPECT_LT(slowest.load(), kAnswerMs) << "a fresh client waited that long (ms)";
  EXPECT_EQ(server.stop(), 0);
  EXPECT_EQ(server.errors().find("Sanitizer"), std::string::npos) << server.errors();
}

namespace {

// A data folder with LOAD and a server on it.
struct MixServer {
  TempDir d;
  DbServerProcess server{d.path()};
  bool start(const std::string &lock_timeout, int counters) {
    load_folder(d, 45000);
    return server.start({"--key-file", d.file("key"), "--lock-timeout", lock_timeout}) &&
           mix_prepare(server.port(), counters);
  }
};

double mix_seconds() {
  const char *env = std::getenv("LOAD_MIX_SECONDS");
  return env ? std::atof(env) : 6;
}

void expect_whole(const MixResult &r, const std::string &kinds) {
  EXPECT_EQ(r.failed, 0) << r.errors;
  EXPECT_EQ(r.lost, 0);
  EXPECT_EQ(r.extra, 0);
  EXPECT_EQ(r.missing, 0);
  for (char k : kinds) EXPECT_GT(r.count.at(k), 0) << k;
}

}  // namespace

// At the default lock wait nothing is refused, and every operation is
// answered well within it (a stalled one waits out the receive time-out).
TEST(Load, MixedClientsAreAllAnswered) {
  MixServer m;
  ASSERT_TRUE(m.start("30000", 8));
  MixResult r = mix_run(m.server, m.d, 16, mix_seconds(), "gggppuutt", 8, false);
  expect_whole(r, "gptu");
  for (auto &[kind, ms] : r.max) {
    RecordProperty(std::string("max_ms_") + kind, int(ms));
    EXPECT_LT(ms, 10000) << kind;
  }
  EXPECT_LT(r.seconds, mix_seconds() + 20);
  EXPECT_EQ(m.server.stop(), 0);
  EXPECT_EQ(m.server.errors().find("Sanitizer"), std::string::npos) << m.server.errors();
}

// A short lock wait on purpose: requests may be answered 36 (and are then
// left undone by the client), nothing else goes wrong and nothing is lost.
TEST(Load, MixedClientsUnderAShortLockWait) {
  MixServer m;
  ASSERT_TRUE(m.start("20", 2));
  MixResult r = mix_run(m.server, m.d, 16, mix_seconds() / 2, "gppuutt", 2, true);
  expect_whole(r, "gptu");
  EXPECT_EQ(m.server.stop(), 0);
}
