// Checks of the shared DLL block (dllblock.h).
#include "dll/src/dllblock.h"

namespace dllblk {

namespace {

// Bytes the header's size and the mapping agree on.
uint64_t block_bytes(const uint8_t *b, size_t n) {
  uint64_t size = get(b, OFF_SIZE);
  return size < n ? size : n;
}

// The element range of `a` inside [low, size), and its elements sound.
bool elements_sound(const uint8_t *b, uint64_t low, uint64_t size, const Arg &a) {
  // The stride is worked out again from type and max_len, so the stored one is only compared: a
  // STRING of max_len 10 needs (10 + 3) / 4 + 1 = 4 words. An unknown type gives 0 and is refused.
  uint32_t stride = stride_of(a.type, a.max_len);
  if (stride == 0 || a.stride != stride) return false;
  if (a.type != T_STRING && a.max_len != 0) return false;
  uint64_t bytes = uint64_t(stride) * 4 * a.elcnt;
  // The comparison with size comes first, so that size - a.data cannot wrap. With low 76 and size
  // 100, two REAL elements (24 bytes) fit at 76 but not at 80, where only 20 bytes are left.
  if (a.data < low || a.data > size || bytes > size - a.data) return false;
  for (uint32_t e = 0; e < a.elcnt; ++e) {
    const uint8_t *p = b + a.data + uint64_t(e) * stride * 4;
    if (a.type == T_STRING && get(p, 0) > a.max_len) return false;
    if (a.type == T_REAL && !valid_decimal(p)) return false;
  }
  return true;
}

}  // namespace

int check_header(const uint8_t *b, size_t n) {
  // The length test must stay in front: it keeps the magic and version reads inside the mapping.
  if (n < MIN_BLOCK || std::memcmp(b + OFF_MAGIC, MAGIC, sizeof MAGIC) != 0) return 1;
  if (get(b, OFF_VERSION) != VERSION) return 2;
  return 0;
}

int check_call(const uint8_t *b, size_t n) {
  if (n < MIN_BLOCK) return -1;
  uint64_t size = block_bytes(b, n);
  uint32_t argc = get(b, OFF_ARGC);
  if (argc < 1) return 9;
  if (argc > MAX_ARGC) return 606;
  // The data may start only behind the last descriptor: for argc 2 at 52 + 2 * 24 = 100.
  uint64_t low = OFF_ARGS + uint64_t(ARG_BYTES) * argc;
  if (low > size) return -1;
  // Every kind hands the function at least one element, so a descriptor
  // of none would let it reach past the range checked here.
  for (uint32_t i = 0; i < argc; ++i) {
    Arg a = get_arg(b, i);
    if (a.elcnt == 0 || !elements_sound(b, low, size, a)) return -1;
  }
  return 0;
}

int check_callback(const uint8_t *b, size_t n, uint32_t *text, uint32_t *len) {
  if (n < MIN_BLOCK) return -1;
  uint64_t size = block_bytes(b, n);
  uint64_t at = get(b, OFF_DATA_END);
  // The length word itself must fit before it is read.
  if (at < OFF_ARGS || at + 4 > size) return -1;
  uint64_t count = get(b, static_cast<uint32_t>(at));
  if (at + 4 + count > size) return -1;
  *text = static_cast<uint32_t>(at + 4);
  *len = static_cast<uint32_t>(count);
  return 0;
}

bool valid_decimal(const uint8_t *p) {
  DECNUM d;
  std::memcpy(&d, p, sizeof d);
  if (d.ndigits > DEC_MAX_DIGITS) return false;
  if (d.ndigits == 0) {
    // Without digits only this one head is accepted, and the loop below then wants every digit
    // byte zero.
    if (dec_head(&d) != 0x00010000) return false;
  } else {
    if (d.sign != DEC_POSITIVE && d.sign != DEC_NEGATIVE) return false;
    if (d.exponent < DEC_MIN_EXPONENT || d.exponent > DEC_MAX_EXPONENT) return false;
    if (d.digits[0] == 0 || d.digits[d.ndigits - 1] == 0) return false;
  }
  for (int i = 0; i < DEC_MAX_DIGITS; ++i) {
    if (d.digits[i] > 99) return false;
    if (i >= d.ndigits && d.digits[i] != 0) return false;
  }
  return true;
}

bool check_copyback(const uint8_t *b, size_t n, uint32_t index, const Arg &written) {
  if (n < MIN_BLOCK) return false;
  uint64_t size = block_bytes(b, n);
  uint64_t low = OFF_ARGS + uint64_t(ARG_BYTES) * (index + 1);
  if (low > size) return false;
  Arg a = get_arg(b, index);
  // by_ref is left out of the comparison, because the host clears it in its descriptor to decline
  // the copy-back.
  if (a.type != written.type || a.data != written.data || a.max_len != written.max_len ||
      a.stride != written.stride || a.elcnt != written.elcnt)
    return false;
  return elements_sound(b, OFF_ARGS, size, a);
}

}  // namespace dllblk
