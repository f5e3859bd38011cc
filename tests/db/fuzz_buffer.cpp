// Fuzz target of the Buffer getters: the input's first byte picks the byte
// order, the character sets and a program of reads; the rest is one
// received message body.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  uint8_t mode = data[0];
  uint8_t program = data[1];
  data += 2;
  size -= 2;
  Buffer *b = Buffer_New();
  Buffer_SetRemoteOrder(b, mode & 1 ? BUFFER_BIG_ENDIAN : BUFFER_LITTLE_ENDIAN);
  Buffer_SetLocalCharset(b, mode & 2 ? 0 : 1);
  Buffer_SetRemoteCharset(b, mode & 4 ? 0 : 1);
  unsigned char *p = Buffer_RecvPrepare(b, uint32_t(size));
  if (size) std::memcpy(p, data, size);
  // Read values of the kinds the program's bits name until the body is used
  // up or the side has failed.
  for (int step = 0; step < 64 && !Buffer_RecvFailed(b); ++step) {
    int8_t c;
    int16_t s;
    int32_t l;
    float f;
    double d;
    uint16_t len;
    const char *t;
    const unsigned char *o;
    uint32_t n;
    switch ((program + step * (mode >> 3 | 1)) % 10) {
      case 0: Buffer_Get_int8(b, &c); break;
      case 1: Buffer_Get_int16(b, &s); break;
      case 2: Buffer_Get_int32(b, &l); break;
      case 3: Buffer_Get_float(b, &f); break;
      case 4: Buffer_Get_double(b, &d); break;
      case 5:
        if (Buffer_Get_string(b, &t) == 0) (void)std::strlen(t);
        break;
      case 6:
        if (Buffer_Get_obj(b, &o, &n) == 0 && n) (void)o[n - 1];
        break;
      case 7: Buffer_RecvAlign(b, 1u + (step & 7)); break;
      case 8: Buffer_Get_strlen(b, &len); break;
      case 9:
        if (Buffer_Get_str(b, &t, step & 3) == 0 && (step & 3)) (void)t[(step & 3) - 1];
        break;
    }
    if (Buffer_RecvLeft(b) == 0) break;
  }
  Buffer_Release(b);
  return 0;
}
