// Fuzz target of the DLL block checks: the host's reader of a call's
// descriptors, the callback area and the interpreter's copy-back check.
// The input is the block itself, in a buffer of exactly its size; whatever
// a check passes is then read the way the host and the interpreter read
// it, so that a range a check lets through past the end shows up.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dll/src/dllblock.h"

namespace {

volatile uint8_t sink;

void touch(const uint8_t *b, const dllblk::Arg &a) {
  for (uint32_t e = 0; e < a.elcnt; ++e) {
    const uint8_t *p = b + a.data + uint64_t(e) * a.stride * 4;
    uint32_t n = a.type == dllblk::T_STRING ? 4 + dllblk::get(p, 0) : a.stride * 4;
    for (uint32_t k = 0; k < n; ++k) sink = p[k];
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> block(data, data + size);
  const uint8_t *b = block.data();
  (void)dllblk::check_header(b, size);
  if (dllblk::check_call(b, size) == 0) {
    uint32_t argc = dllblk::get(b, dllblk::OFF_ARGC);
    for (uint32_t i = 0; i < argc; ++i) touch(b, dllblk::get_arg(b, i));
  }
  uint32_t text, len;
  if (dllblk::check_callback(b, size, &text, &len) == 0)
    for (uint32_t k = 0; k < len; ++k) sink = b[text + k];
  if (size >= dllblk::MIN_BLOCK) {
    uint32_t argc = dllblk::get(b, dllblk::OFF_ARGC);
    for (uint32_t i = 0; i < argc && i < dllblk::MAX_ARGC; ++i) {
      if (dllblk::OFF_ARGS + uint64_t(dllblk::ARG_BYTES) * (i + 1) > size) break;
      dllblk::Arg a = dllblk::get_arg(b, i);
      if (dllblk::check_copyback(b, size, i, a)) touch(b, a);
    }
  }
  return 0;
}
