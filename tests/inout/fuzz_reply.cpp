// Fuzz target: the INPUT reply splitter and the numeric reply reader over
// arbitrary reply text.
#include <cstddef>
#include <cstdint>

#include "kernel/src/inreply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 4096) return 0;
  const char *text = reinterpret_cast<const char *>(data);
  int32_t len = int32_t(size), pos = 0;
  while (pos < len) {
    int32_t start = -1, n = -1;
    bool quoted = false;
    int32_t before = pos;
    if (reply_value(text, len, &pos, &start, &n, &quoted) != 0) break;
    if (start < 0 || n < 0 || start + n > len || pos <= before) __builtin_trap();
    DECNUM d;
    reply_number(text + start, n, &d);
  }
  return 0;
}
