/*
 * Measures how fast text lines enter the screen buffer, alone and with a screen update after each
 * line. Both benchmarks reset the shared screen globals through setup, feed numbered lines to
 * out_crt, and trim the buffer at intervals with the clock paused.
 */
#include <benchmark/benchmark.h>

#include <cstdio>

#include "crt/recport.h"
#include "crt/screen.h"
#include "crt/tables.h"
#include "crt/update.h"
#include "crt/crthnd.h"
#include "outhnd/outfe.h"

namespace {

void setup(CursesPort *port) {
  tables_init(0);
  tables_init(1);
  crt_port = port;
  crt_lines = 24;
  crt_cols = 80;
  crt_cursor_state = 0;
  screen_buffer_init();
  update_forget();
  dev_printer_is = dev_system_printer = dev_print_all = 8;
  crt_width = 80;
  crthnd_install();
  out_screen_reset();
}

// Keeps the buffer from growing without end: the oldest lines go.
void trim(int keep) {
  int n = 0;
  // The list is circular with b_linep as its head, so the count ends on returning there; l_fp is
  // the oldest line.
  for (ScreenLine *lp = curbp->b_linep->l_bp; lp != curbp->b_linep; lp = lp->l_bp) ++n;
  while (n-- > keep) line_free(curbp->b_linep->l_fp);
}

void BM_LinesToBuffer(benchmark::State &state) {
  setup(nullptr);
  char text[72];
  long k = 0;
  for (auto _ : state) {
    int len = std::snprintf(text, sizeof text, "%08ld the quick brown fox jumps over the lazy dog 0123456789", k++);
    out_crt(text, len);
    // True once every 1024 lines, which bounds the buffer while keeping the trimming out of the
    // measured time.
    if ((k & 1023) == 0) {
      state.PauseTiming();
      trim(100);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
  screen_buffer_free();
}
BENCHMARK(BM_LinesToBuffer);

void BM_LinesWithUpdate(benchmark::State &state) {
  RecordingPort port(24, 80);
  setup(&port);
  char text[72];
  long k = 0;
  for (auto _ : state) {
    int len = std::snprintf(text, sizeof text, "%08ld the quick brown fox jumps over the lazy dog 0123456789", k++);
    out_crt(text, len);
    screen_update();
    if ((k & 1023) == 0) {
      state.PauseTiming();
      port.reset_counts();
      trim(100);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
  // The port is a local object, so the global pointer must be cleared before it goes out of scope.
  crt_port = nullptr;
  screen_buffer_free();
}
BENCHMARK(BM_LinesWithUpdate);

}  // namespace
