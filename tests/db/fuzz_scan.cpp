// Fuzz target of the scan reply's distribution (tdb__scan_unpack), fed
// from memory: the first bytes choose the byte order, the character sets,
// the area's size and up to 16 contexts with their elements; the rest is
// the reply after its scan status.  The area is exactly as large as said,
// so any write past it is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "client/api/tdbint.h"
#include "base/trace.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  debug_set_flags("");
  debug_set_file(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  const uint8_t flags = data[0];
  uint32_t area_size = 12 + (uint32_t(data[1]) | uint32_t(data[2]) << 8) % 4096;
  int count = 1 + data[3] % 16;
  size_t at = 4;
  static const int32_t kTypes[][2] = {{'B', 1}, {'B', 5}, {'D', 4}, {'I', 2}, {'L', 8}, {'S', 4}, {'X', 1}, {'X', 9}};
  std::vector<ScanContext> contexts(static_cast<size_t>(count));
  for (ScanContext &sc : contexts) {
    int n = at < size ? data[at++] % 5 : 0;
    for (int e = 0; e < n && at < size; ++e) {
      const int32_t *t = kTypes[data[at++] % 8];
      sc.elements.push_back({t[0], t[1]});
      sc.size += t[1];
    }
  }
  std::vector<ScanContext *> ptrs;
  for (ScanContext &sc : contexts) ptrs.push_back(&sc);
  Buffer *buf = Buffer_New();
  if (!buf) return 0;
  Buffer_SetRemoteOrder(buf, flags & 1 ? BUFFER_BIG_ENDIAN : BUFFER_LITTLE_ENDIAN);
  Buffer_SetLocalCharset(buf, flags & 2 ? 1 : -1);
  Buffer_SetRemoteCharset(buf, flags & 4 ? 0 : -1);
  // The reply so far: id, status and scan status (8 bytes), then the input.
  size_t n = 8 + (size - at);
  unsigned char *block = Buffer_RecvPrepare(buf, uint32_t(n));
  if (block) {
    std::memset(block, 0, 8);
    if (size > at) std::memcpy(block + 8, data + at, size - at);
    const unsigned char *skip;
    Buffer_Take(buf, &skip, 8);
    std::vector<unsigned char> area(area_size);
    tdb__scan_unpack(buf, area.data(), area_size, count, ptrs.data());
  }
  Buffer_Release(buf);
  return 0;
}
