// The mixed load: client processes (tests/load/load_client in its "mix"
// form, through the client library) on one zanddbd for a while, what they
// report gathered, and every counter and record checked against it.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/zanddbd/peer.h"

// The base LOAD: counters by key.
inline std::string load_schema() {
  return "DATABASE LOAD\nMAINT-WORD " + kMaintHash + "\nPASSWORD 1 " + kSecretHash +
         "\nITEM KEY D\nITEM N D\nSET COUNTERS M READ 0 1 WRITE 1\n FIELD KEY\n FIELD N\n";
}

// A data folder with LOAD and the test key, and the client library's
// settings pointing at it (in ZANDREL_SETTINGS) with a receive time-out:
// a request never answered fails its client instead of hanging it.
inline void load_folder(const TempDir &d, int receive_timeout_ms) {
  shop_folder(d);
  d.write("LOAD.zds", load_schema());
  std::string settings = d.write("settings.ini", "[Database]\nChallengeKey = 0123456789ABCDEF FEDCBA9876543210\n"
                                                 "ReceiveTimeout = " + std::to_string(receive_timeout_ms) +
                                                 "\nConnectTimeout = 10000\n");
  setenv("ZANDREL_SETTINGS", settings.c_str(), 1);
}

struct MixResult {
  int clients = 0, failed = 0;       // clients that did not end with status 0
  std::string errors;                // what the failed ones said
  std::map<char, int64_t> count;     // operations done, per kind
  std::map<char, int64_t> timeouts;  // operations given up at 36, per kind
  std::map<char, double> p99;        // the 99th percentile over every client (ms)
  std::map<char, double> max;        // the longest (ms)
  int64_t lost = 0;                  // increments reported but not in the counters
  int64_t extra = 0;                 // in the counters but not reported
  int64_t missing = 0;               // records reported put but not there
  double seconds = 0;                // the run's wall time
  int64_t total() const {
    int64_t n = 0;
    for (auto &[k, v] : count) n += v;
    return n;
  }
};

// Sets up LOAD on a running server (counters 1..n at 0).
inline bool mix_prepare(int port, int counters) {
  WireClient admin;
  if (!admin.connect_and_start(port) || !admin.create_shop("LOAD")) return false;
  int db = admin.open("LOAD", "secret", 1).w[9];
  for (int k = 1; k <= counters; ++k)
    if (admin.put(db, 1, le32(k) + le32(0)).w[0] != 0) return false;
  return true;
}

// Runs `clients` load clients for `seconds` and checks the base afterwards.
// `seed0` keeps the keys of the records put apart between runs on one base.
inline MixResult mix_run(const DbServerProcess &server, const TempDir &d, int clients, double seconds,
                         const std::string &kinds, int counters, bool wait, int seed0 = 1) {
  MixResult res;
  res.clients = clients;
  std::string client = std::string(ZAND_BINARY_DIR) + "/tests/load/load_client";
  std::string base = "127.0.0.1:" + std::to_string(server.port()) + "/LOAD";
  // The counters before: the increments of this run come on top.
  WireClient admin;
  int db = admin.connect_and_start(server.port()) ? admin.open("LOAD", "secret", 8).w[9] : -1;
  auto counter = [&](int32_t k) {
    std::string rec;
    int32_t n = -1;
    if (admin.get(db, 1, 7, 8, &rec, 0, le32(k)).w[0] == 0) std::memcpy(&n, rec.data() + 4, 4);
    return n;
  };
  std::vector<int32_t> before(size_t(counters) + 1);
  for (int32_t k = 1; k <= counters; ++k) before[size_t(k)] = counter(k);
  std::vector<pid_t> pids;
  std::vector<std::string> outs, errs;
  int64_t t0 = mono_ms();
  for (int i = 0; i < clients; ++i) {
    outs.push_back(d.file("mix" + std::to_string(seed0 + i) + ".out"));
    errs.push_back(d.file("mix" + std::to_string(seed0 + i) + ".err"));
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, outs.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, errs.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args = {client, base, "mix", std::to_string(seconds), std::to_string(seed0 + i),
                                     kinds, std::to_string(counters)};
    if (wait) args.push_back("wait");
    std::vector<char *> av;
    for (auto &a : args) av.push_back(a.data());
    av.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, av[0], &fa, nullptr, av.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    pids.push_back(pid);
  }
  std::map<int32_t, int64_t> reported;
  std::map<char, std::vector<double>> times;
  std::vector<int32_t> put;
  for (size_t i = 0; i < pids.size(); ++i) {
    int st = 0;
    if (pids[i] < 0 || waitpid(pids[i], &st, 0) != pids[i] || !WIFEXITED(st) || WEXITSTATUS(st) != 0) {
      ++res.failed;
      res.errors += TempDir::read(errs[i]);
    }
    std::istringstream in(TempDir::read(outs[i]));
    std::string word;
    while (in >> word) {
      if (word == "inc") {
        int32_t k;
        int64_t n;
        in >> k >> n;
        reported[k] += n;
      } else if (word == "put") {
        int32_t k;
        in >> k;
        put.push_back(k);
      } else if (word == "kind") {
        char kind;
        int64_t n, to;
        in >> kind >> n >> to;
        res.count[kind] += n;
        res.timeouts[kind] += to;
      } else if (word == "ms") {
        char kind;
        double ms;
        in >> kind >> ms;
        times[kind].push_back(ms);
      }
    }
  }
  for (auto &[kind, v] : times) {
    std::sort(v.begin(), v.end());
    res.p99[kind] = v[std::min(v.size() - 1, v.size() * 99 / 100)];
    res.max[kind] = v.back();
  }
  res.seconds = double(mono_ms() - t0) / 1000;
  std::string rec;
  for (int32_t k = 1; k <= counters; ++k) {
    int64_t n = int64_t(counter(k)) - before[size_t(k)];
    int64_t want = reported[k];
    if (n < want) res.lost += want - n;
    if (n > want) res.extra += n - want;
  }
  for (int32_t k : put)
    if (admin.get(db, 1, 7, 8, &rec, 0, le32(k)).w[0] != 0) ++res.missing;
  return res;
}
