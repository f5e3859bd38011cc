// SUB calls and FN calls per second: BASIC programs compiled by the line
// compiler, each making 10000 calls per run.
#include <benchmark/benchmark.h>

#include <string>

#include "kernel/src/zd.h"
#include "tests/support/basic_harness.h"

namespace {

// Serves both as the FOR limit in the BASIC text and as the factor in the reported rate, so the
// two agree.
constexpr int CALLS = 10000;

// Enters the program once, outside the timed loop, so an iteration measures only a run. An error
// on entry or in a run ends the benchmark with its message.
void run_calls(benchmark::State &state, const std::string &program) {
  BasicProgram r;
  std::string err = r.enter(program);
  if (!err.empty()) {
    state.SkipWithError(err.c_str());
    return;
  }
  for (auto _ : state) {
    r.run();
    if (r.error()) {
      state.SkipWithError(r.message().c_str());
      return;
    }
  }
  state.counters["calls/s"] = benchmark::Counter(double(CALLS) * double(state.iterations()), benchmark::Counter::kIsRate);
}

const std::string loop = "10 INTEGER I\n20 FOR I=1 TO " + std::to_string(CALLS) + "\n";

void BM_SubCall(benchmark::State &s) {
  run_calls(s, loop + "30 CALL S(I)\n40 NEXT I\n50 END\n100 SUB S(INTEGER X)\n110 SUBEND\n");
}
// The arguments are an expression and a literal, not a plain variable as in BM_SubCall.
void BM_SubCallByValue(benchmark::State &s) {
  run_calls(s, loop + "30 CALL S(I+1,2.5)\n40 NEXT I\n50 END\n100 SUB S(X,Y)\n110 SUBEND\n");
}
void BM_MultiLineFn(benchmark::State &s) {
  run_calls(s, loop + "30 Y=FNF(I)\n40 NEXT I\n50 END\n100 DEF FNF(INTEGER X)\n110 RETURN X\n120 FNEND\n");
}
void BM_SingleLineFn(benchmark::State &s) {
  run_calls(s, "5 DEF FNF(X)=X+1\n" + loop + "30 Y=FNF(I)\n40 NEXT I\n50 END\n");
}
void BM_Gosub(benchmark::State &s) { run_calls(s, loop + "30 GOSUB 100\n40 NEXT I\n50 END\n100 RETURN\n"); }

BENCHMARK(BM_SubCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubCallByValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MultiLineFn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SingleLineFn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gosub)->Unit(benchmark::kMillisecond);

}  // namespace
