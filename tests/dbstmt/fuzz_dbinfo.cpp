// Fuzz target: DBINFO answers laid out for a program.  The first two bytes
// choose the mode, the rest are the library's answer words; every layout
// stays inside the answer and the output area, and a layout that fits is
// laid out the same into a larger area.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernel/src/dbinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const int32_t modes[] = {101, 102, 103, 104, 201, 202, 203, 204, 301, 302,
                                  401, 402, 403, 404, 501, 502, 503, 504, 999};
  if (size < 2) return 0;
  int32_t mode = modes[data[0] % (sizeof modes / sizeof modes[0])];
  int32_t cap = data[1] * 8;
  std::vector<int32_t> words((size - 2) / 4);
  if (!words.empty()) std::memcpy(words.data(), data + 2, words.size() * 4);
  std::vector<char> out(static_cast<size_t>(cap)), big(4096 + 4);
  int32_t n = db_info_layout(mode, words.data(), int32_t(words.size()), out.data(), cap);
  if (n > cap || n < -1) std::abort();
  if (n >= 0) {
    int32_t m = db_info_layout(mode, words.data(), int32_t(words.size()), big.data(), int32_t(big.size()));
    if (m != n || std::memcmp(out.data(), big.data(), size_t(n)) != 0) std::abort();
  }
  return 0;
}
