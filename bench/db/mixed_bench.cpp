// The mixed load: 64 client processes (tests/load/load_client, through the
// client library) for ZAND_MIX_SECONDS (default 60) mixing gets by key,
// puts, updates under entry locks and transactions on shared counters,
// against the same 64 clients running transactions alone.  Reports lost
// updates and records, failed clients, operations a second and the worst
// p99 latency of each kind.  The server runs at its default lock wait.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "tests/load/mix.h"

namespace {

constexpr int kClients = 64, kCounters = 16;

double seconds() {
  const char *env = std::getenv("ZAND_MIX_SECONDS");
  return env ? std::atof(env) : 60;
}

void report(benchmark::State &state, const MixResult &r, const std::string &prefix) {
  state.counters[prefix + "ops_per_s"] = double(r.total()) / r.seconds;
  state.counters[prefix + "failed_clients"] = r.failed;
  state.counters[prefix + "lost"] = double(r.lost + r.missing);
  state.counters[prefix + "extra"] = double(r.extra);
  for (auto &[kind, n] : r.count) {
    state.counters[prefix + kind + "_count"] = double(n);
    state.counters[prefix + kind + "_p99_ms"] = r.p99.at(kind);
    state.counters[prefix + kind + "_max_ms"] = r.max.at(kind);
    state.counters[prefix + kind + "_timeouts"] = double(r.timeouts.at(kind));
  }
}

void BM_DbMixedLoad64(benchmark::State &state) {
  TempDir d;
  load_folder(d, 120000);
  DbServerProcess server(d.path());
  if (!server.start({"--key-file", d.file("key")}, false) || !mix_prepare(server.port(), kCounters))
    return state.SkipWithError("no server");
  for (auto _ : state) {
    MixResult alone = mix_run(server, d, kClients, seconds(), "t", kCounters, false, 1);
    MixResult mixed = mix_run(server, d, kClients, seconds(), "ggggppuutt", kCounters, false, 101);
    report(state, alone, "alone_");
    report(state, mixed, "mixed_");
    double a = double(alone.total()) / alone.seconds, m = double(mixed.total()) / mixed.seconds;
    state.counters["mixed_vs_alone"] = a > 0 ? m / a : 0;
    if (!mixed.errors.empty() || !alone.errors.empty()) state.SetLabel(alone.errors + mixed.errors);
  }
  server.stop();
}
BENCHMARK(BM_DbMixedLoad64)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
