// Fuzz target: the configuration-file reader over arbitrary bytes, then the
// volume mapping over what it read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "kernel/src/zconfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool quiet = [] { return std::freopen("/dev/null", "w", stderr) != nullptr; }();
  (void)quiet;
  clear_config();
  std::FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "r");
  if (!f) return 0;
  read_config_stream(f);
  std::fclose(f);
  char path[EXPANDED_PATH_MAX + 1];
  for (int i = 0; i < volume_count(); ++i) map_device(volume_at(i)->name, path, sizeof path, nullptr);
  map_device(nullptr, path, sizeof path, nullptr);
  get_printer(6, nullptr, nullptr);
  return 0;
}
