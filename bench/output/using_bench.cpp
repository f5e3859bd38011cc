// PRINT USING against the C library: the statement PRINT USING
// "DDDDDD.DD";X executed in-process into PRINTER IS 9 (the null printer:
// formatted through the front end and the printer handler, then
// discarded), and snprintf("%9.2f") of the same value sent the same way.
// The goal is at most 3x per value.  The image driver alone is measured
// too.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "kernel/src/devices.h"
#include "kernel/src/exec.h"
#include "kernel/src/heap.h"
#include "kernel/src/image.h"
#include "kernel/src/segment.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"
#include "outhnd/outfe.h"
#include "tests/support/basic_harness.h"
#include "tests/support/kernel_harness.h"

namespace {

void null_printer() {
  PrinterTarget t;
  t.code = SC_NULL;
  set_printer(SC_PRINTER_IS, t, nullptr, 0);
}

void BM_PrintUsingStatement(benchmark::State &state) {
  BasicProgram p("10 X = 1234.5678\n20 PRINT USING \"DDDDDD.DD\";X\n");
  if (!p.ok() || p.run() != 0) {
    state.SkipWithError("program failed");
    return;
  }
  set_cur_segment(zd.root_segment);
  null_printer();
  uint16_t *line = zd.code;
  while (line_number(line) != 20) line = next_line(line);
  int err = catch_error([&] {
    for (auto _ : state) {
      free_temp();
      zd.thisline = line;
      zd.line = line + stmt_index(line);
      uint16_t t = *zd.line++;
      exec_stmt(t);
    }
  });
  if (err) state.SkipWithError(zd.ERRM);
  state.SetItemsProcessed(state.iterations());
}

void BM_SnprintfLine(benchmark::State &state) {
  kernel_reset();
  null_printer();
  volatile double x = 1234.5678;
  char buf[32];
  for (auto _ : state) {
    int n = std::snprintf(buf, sizeof buf, "%9.2f", x);
    out_text(buf, n, dev_printer_is, OUT_NOEOL, 0, 1);
    out_text(nullptr, 0, dev_printer_is, OUT_EOL, 0, 1);
  }
  state.SetItemsProcessed(state.iterations());
}

// The driver alone: compile the image and format one value.
void BM_ImageFormat(benchmark::State &state) {
  struct One final : UsingValues {
    DECNUM d;
    bool given = false;
    bool next(UsingValue *v) override {
      if (given) return false;
      given = true;
      v->type = UsingValue::NUMBER;
      v->number = d;
      return true;
    }
    bool at_end() override { return given; }
  };
  struct Null final : UsingSink {
    int text(const char *, int32_t n) override { return benchmark::DoNotOptimize(n), 0; }
    int control(int32_t) override { return 0; }
  };
  ImageProgram p;
  One list;
  math_from_str("1234.5678", 9, &list.d);
  Null sink;
  for (auto _ : state) {
    p.compile("DDDDDD.DD", 9);
    list.given = false;
    p.format(list, sink);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_PrintUsingStatement);
BENCHMARK(BM_SnprintfLine);
BENCHMARK(BM_ImageFormat);

}  // namespace
