// Lines per second of a counting loop, with and without the end-of-line
// events: the events' cost per line when nothing is pending.
#include <benchmark/benchmark.h>

#include <string>

#include "kernel/src/events.h"
#include "kernel/src/hooks.h"
#include "kernel/src/zd.h"
#include "tests/support/basic_harness.h"

namespace {

// Runs one FOR/NEXT loop in four settings: no events, events installed with nothing bound, a
// softkey bound, and a delay timer running. run_loop() enters the program, installs the events if
// asked and then times whole runs, so entering and compiling stay outside the measurement.
constexpr int ROUNDS = 100000;
// The rate counts just the NEXT lines, 100,000 in each run; the few lines before and after the
// loop are left out.
constexpr int LINES_PER_ROUND = 1;  // NEXT goes back to itself

void run_loop(benchmark::State &state, const std::string &setup, bool events) {
  BasicProgram r;
  // The setup text uses line numbers below 20, so its declarations and bindings run before the
  // loop starts.
  std::string err = r.enter(setup + "20 FOR I=1 TO " + std::to_string(ROUNDS) + "\n30 NEXT I\n40 END\n");
  if (!err.empty()) {
    state.SkipWithError(err.c_str());
    return;
  }
  if (events) events_install();
  for (auto _ : state) {
    r.run();
    if (r.error()) {
      state.SkipWithError(r.message().c_str());
      return;
    }
  }
  state.counters["lines/s"] =
      benchmark::Counter(double(ROUNDS) * LINES_PER_ROUND * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_NoEvents(benchmark::State &s) { run_loop(s, "10 INTEGER I\n", false); }
void BM_Events(benchmark::State &s) { run_loop(s, "10 INTEGER I\n", true); }
void BM_SoftkeyBound(benchmark::State &s) { run_loop(s, "10 INTEGER I\n15 ON KEY #1 GOSUB 40\n", true); }
// The delay is meant to stay pending throughout the loop, which shows what a running timer costs
// per line.
void BM_DelayTimerRunning(benchmark::State &s) {
  run_loop(s, "10 INTEGER I\n15 ON DELAY 60000 GOSUB 40\n", true);
}

BENCHMARK(BM_NoEvents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Events)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoftkeyBound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DelayTimerRunning)->Unit(benchmark::kMillisecond);

}  // namespace
