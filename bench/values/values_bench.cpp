// Expressions per second of the evaluator: the assignment item of line 100
// (numeric and string expressions) evaluated over and over, as LET runs it,
// with the statement's temporaries dropped before each evaluation.
#include <benchmark/benchmark.h>

#include <string>

#include "kernel/src/eval.h"
#include "kernel/src/heap.h"
#include "kernel/src/segment.h"
#include "kernel/src/zd.h"
#include "tests/support/basic_harness.h"
#include "tests/support/kernel_harness.h"

namespace {

const char *setup =
    "10 INTEGER I, J\n"
    "20 DIM A$[40], B$[40], S$[200], M(10, 10)\n"
    "30 I = 12345\n40 J = 678\n50 X = 3.25\n60 Y = -17.5\n"
    "70 A$ = \"The quick brown fox\"\n80 B$ = \"   jumps over   \"\n";

void evaluate(benchmark::State &state, const char *expr) {
  std::string text = std::string(setup) + "100 " + expr + "\n";
  BasicProgram p(text);
  if (!p.ok()) {
    state.SkipWithError(p.syntax.c_str());
    return;
  }
  if (p.run()) {
    state.SkipWithError(zd.ERRM);
    return;
  }
  set_cur_segment(zd.root_segment);
  uint16_t *line = zd.code;
  while (line_number(line) != 100) line = next_line(line);
  // One word past the statement's index lies its first operand, where evaluation has to start.
  uint16_t *operands = line + stmt_index(line) + 1;
  long count = 0;
  // An error raised by the evaluator leaves the loop through catch_error, so count holds just the
  // evaluations that finished.
  int err = catch_error([&] {
    for (auto _ : state) {
      free_temp();
      // xpxa_ref is handed only the place for its result and takes the expression from zd.line, so
      // the pointer is set back for every pass.
      zd.line = operands;
      RES r;
      xpxa_ref(&r);
      benchmark::DoNotOptimize(r);
      ++count;
    }
  });
  if (err) state.SkipWithError(zd.ERRM);
  state.counters["expr/s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsRate);
}

void BM_IntegerArithmetic(benchmark::State &s) { evaluate(s, "K = I + J * 2 - I DIV 7"); }
void BM_RealArithmetic(benchmark::State &s) { evaluate(s, "Z = X * Y + X / 3 - Y ^ 2"); }
void BM_Comparisons(benchmark::State &s) { evaluate(s, "Z = X < Y OR I >= J AND NOT X = 0"); }
void BM_NumericFunctions(benchmark::State &s) { evaluate(s, "Z = ABS(Y) + INT(X) + SQR(X) + MAX(X, Y, 1)"); }
void BM_Trig(benchmark::State &s) { evaluate(s, "Z = SIN(X) + COS(Y)"); }
// The target is an element too, so its two subscripts are part of the measured cost.
void BM_ArrayElements(benchmark::State &s) { evaluate(s, "M(3, 4) = M(1, 2) + M(5, 6) * 2"); }
void BM_Concatenation(benchmark::State &s) { evaluate(s, "S$ = A$ & \" \" & B$"); }
void BM_Substrings(benchmark::State &s) { evaluate(s, "S$ = A$[5,9] & A$[11;5]"); }
void BM_StringFunctions(benchmark::State &s) { evaluate(s, "S$ = UPC$(TRIM$(B$)) & VAL$(X)"); }
void BM_StringCompare(benchmark::State &s) { evaluate(s, "Z = A$ < B$ OR POS(A$, \"fox\") > 0"); }

BENCHMARK(BM_IntegerArithmetic);
BENCHMARK(BM_RealArithmetic);
BENCHMARK(BM_Comparisons);
BENCHMARK(BM_NumericFunctions);
BENCHMARK(BM_Trig);
BENCHMARK(BM_ArrayElements);
BENCHMARK(BM_Concatenation);
BENCHMARK(BM_Substrings);
BENCHMARK(BM_StringFunctions);
BENCHMARK(BM_StringCompare);

}  // namespace
