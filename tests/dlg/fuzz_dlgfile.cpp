// Fuzz target: bytes loaded as a dialog description file into a fresh
// toolkit, then every dialog deleted.  Includes are read relative to the
// file's folder, an empty folder of its own in memory.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "crt/tables.h"
#include "dlg/dialog.h"
#include "tests/support/fuzz_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string path = [] {
    tables_init(0);
    tables_init(1);
    return fuzz_folder("zdfuzzdlg") + "/f.dlg";
  }();
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::string message;
  int line = 0;
  dm_load(path.c_str(), &message, &line);
  dm_delete_all();
  return 0;
}
