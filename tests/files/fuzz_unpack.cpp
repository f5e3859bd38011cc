// Fuzz target: UNPACK fields and XUNPACK text over arbitrary strings.  The
// first byte chooses the field kinds read from the rest as PACK fields;
// the whole input is also read as XPACK text, item by item, with every
// numeric value converted.  Every read stays inside the input, and the
// XPACK reader always ends (an item, the end mark or 204).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernel/src/packcodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  uint8_t kinds = data[0];
  std::vector<uint8_t> copy(data + 1, data + size);
  static const int table[] = {ITEM_INTEGER, ITEM_DINTEGER, ITEM_REAL, ITEM_SHORT};
  size_t at = 0;
  for (int i = 0;; ++i) {
    IoNumber n{};
    n.type = table[(kinds >> (2 * (i % 4))) & 3];
    size_t w = size_t(pack_width(n.type));
    if (at + w > copy.size()) break;
    int e = unpack_number(copy.data() + at, &n);
    if (e != 0 && e != 23) std::abort();
    at += w;
  }
  std::vector<char> text(data, data + size);
  int32_t pos = 0;
  for (int i = 0; i <= int(size); ++i) {
    XItem it;
    int32_t before = pos;
    int e = xunpack_next(text.data(), int32_t(text.size()), &pos, &it);
    if (e == 204 || e == 1) break;
    if (e != 0 || pos <= before || pos > int32_t(text.size())) std::abort();
    if (it.value < text.data() || it.value + it.vlen > text.data() + text.size()) std::abort();
    if (it.type == 'N') {
      DECNUM d;
      int r = xunpack_number(it.value, it.vlen, &d);
      if (r != 0 && r != 32 && r != 204) std::abort();
    }
  }
  return 0;
}
