// Lines per second of the execution loop on
//   10 I = I + 1
//   20 IF I < N THEN 10
//   30 STOP
// with INTEGER and with REAL variables.
#include <benchmark/benchmark.h>

#include <cstring>

#include "kernel/src/heap.h"
#include "kernel/src/symbols.h"
#include "kernel/src/zd.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/zdasm.h"

namespace {

// Assembles a small counting program directly as tokens, without the parser, and times
// run_program() on it for INTEGER and REAL variables. The program is built and resolved once, then
// run again in each iteration; its first two lines set the limit and clear the counter, so every
// run does the same work.
void counting_loop(benchmark::State &state, int kind, const char *limit) {
  kernel_reset();
  ProgAsm p;
  uint16_t i = p.var("I", kind), n = p.var("N", kind), one = p.num("1"), lim = p.num(limit),
           zero = p.num("0"), l20 = p.lref(20);
  p.declare(i);
  p.declare(n);
  p.line(10, TK_IMPLIED_LET, SK_NASSIGN, n, lim, SK_EOL);
  p.line(15, TK_IMPLIED_LET, SK_NASSIGN, i, zero, SK_EOL);
  // The sum goes into temporary 0 and is then assigned to the counter, as two operations in one
  // statement.
  p.line(20, TK_IMPLIED_LET, SK_PLUS, i, one, SK_NASSIGN, i, tmp(0), SK_EOL);
  p.line(30, TK_IF, SK_NLT, i, n, SK_THEN, l20, SK_EOL);
  p.line(40, TK_STOP);
  p.resolve();
  long count = std::atol(limit);
  long lines = 0;
  for (auto _ : state) {
    run_program();
    if (zd.ERRN) state.SkipWithError(zd.ERRM);
    uint16_t *e = sym_entry(i);
    int32_t b, d;
    get_block(e[0], &b, &d);
    // Only the INTEGER result is compared, since its cell can be read directly as a whole number.
    if (kind == SYM_INTEGER && static_cast<long>(zd.memory[d]) != count)
      state.SkipWithError("the loop did not count to its limit");
    lines += 2 * count + 3;
  }
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}

void BM_IntegerLoop(benchmark::State &state) { counting_loop(state, SYM_INTEGER, "100000"); }
void BM_RealLoop(benchmark::State &state) { counting_loop(state, SYM_REAL, "100000"); }

BENCHMARK(BM_IntegerLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealLoop)->Unit(benchmark::kMillisecond);

}  // namespace
