// Output throughput: lines through the front end and the printer handler to
// the null printer (formatting only) and to a file printer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "kernel/src/devices.h"
#include "kernel/src/zconfig.h"
#include "outhnd/outfe.h"
#include "outhnd/prthnd.h"

namespace {

// Sends a three-part line through out_text() to a printer chosen by number, either the null
// printer or a file. Setup makes a temporary folder with its own configuration, and run() holds it
// for the whole benchmark, so the devices are reset before the folder is deleted.
struct Setup {
  std::string dir;
  Setup() {
    char tmpl[] = "/tmp/zandbench.XXXXXX";
    dir = mkdtemp(tmpl);
    std::string rc = dir + "/zand.rc";
    std::FILE *f = std::fopen(rc.c_str(), "w");
    std::fprintf(f, "VOLUME MAIN %s\nPRINTER 7 FILE %s/out\n", dir.c_str(), dir.c_str());
    std::fclose(f);
    // Any earlier configuration is dropped first, and the new one must be read before setup_dev()
    // prepares the devices from it.
    clear_config();
    read_config_files(rc.c_str(), nullptr);
    setup_dev();
  }
  ~Setup() {
    reset_device();
    std::filesystem::remove_all(dir);
  }
};

void run(benchmark::State &state, int32_t code) {
  Setup s;
  PrinterTarget t;
  t.code = code;
  if (set_printer(SC_PRINTER_IS, t, nullptr, 0) != 0) state.SkipWithError("PRINTER IS failed");
  const char name[] = "CUSTOMER NAME";
  const char amount[] = " 1234.56 ";
  for (auto _ : state) {
    // The three calls make up one printed line: the name, a tab to 30, then the amount with the
    // end of line. They count as one item.
    out_text(name, sizeof name - 1, SC_PRINTER_IS, OUT_ZONE, 0, 1);
    out_text(nullptr, 30, SC_PRINTER_IS, OUT_TAB, 0, 1);
    out_text(amount, sizeof amount - 1, SC_PRINTER_IS, OUT_EOL, 1, 1);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_PrintLineNullPrinter(benchmark::State &state) { run(state, SC_NULL); }
// The 7 has to match the PRINTER 7 line that Setup writes.
void BM_PrintLineFilePrinter(benchmark::State &state) { run(state, 7); }

BENCHMARK(BM_PrintLineNullPrinter);
BENCHMARK(BM_PrintLineFilePrinter);

}  // namespace
