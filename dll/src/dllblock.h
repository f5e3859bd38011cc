// The shared block between the interpreter and a DLL host (zanddll): its
// layout and the checks both sides run on what the other side wrote.
//
// The block is one memfd mapping, little-endian 32-bit words at fixed byte
// offsets.  `base` is 0, so every data word is a byte offset into the block.
// The event words hold eventfd numbers, which the host inherits.
//
//   0  magic "ZD.DLL\0\0"   8 version 0x101   12 interpreter pid
//  16  quit eventfd         20 done eventfd    24 request eventfd
//  28  base (0)             32 result          36 size
//  40  data_end             44 callback        48 argc
//  52  argc descriptors of six words: type, by_ref, data, max_len, stride,
//      elcnt; then the argument data
//
// The checks are free of any process state, so that a fuzz target can feed
// them any bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "math/src/decnum.h"

namespace dllblk {

inline constexpr char MAGIC[8] = {'Z', 'D', '.', 'D', 'L', 'L', 0, 0};
inline constexpr uint32_t VERSION = 0x101;

enum : uint32_t {
  OFF_MAGIC = 0,
  OFF_VERSION = 8,
  OFF_PID = 12,
  OFF_QUIT = 16,
  OFF_DONE = 20,
  OFF_REQUEST = 24,
  OFF_BASE = 28,
  OFF_RESULT = 32,
  OFF_SIZE = 36,
  OFF_DATA_END = 40,
  OFF_CALLBACK = 44,
  OFF_ARGC = 48,
  OFF_ARGS = 52,
  ARG_BYTES = 24,
  // The header and one descriptor, zeroed before the header is filled: no
  // block is smaller.
  MIN_BLOCK = 76,
};

// Descriptor types.
enum : uint32_t { T_INTEGER = 1, T_REAL = 2, T_STRING = 3 };

// Most descriptors of one call: the function name and 50 arguments.
inline constexpr uint32_t MAX_ARGC = 51;

struct Arg {
  uint32_t type;
  uint32_t by_ref;
  uint32_t data;
  uint32_t max_len;
  uint32_t stride;  // words per element
  uint32_t elcnt;
};
static_assert(sizeof(Arg) == ARG_BYTES, "a descriptor is six words");

inline uint32_t get(const uint8_t *b, uint32_t off) {
  uint32_t v;
  std::memcpy(&v, b + off, 4);
  return v;
}
inline void put(uint8_t *b, uint32_t off, uint32_t v) { std::memcpy(b + off, &v, 4); }

inline Arg get_arg(const uint8_t *b, uint32_t i) {
  Arg a;
  std::memcpy(&a, b + OFF_ARGS + ARG_BYTES * i, sizeof a);
  return a;
}
inline void put_arg(uint8_t *b, uint32_t i, const Arg &a) { std::memcpy(b + OFF_ARGS + ARG_BYTES * i, &a, sizeof a); }

// Words per element of a descriptor type: INTEGER 1, REAL 3, STRING a length
// word and the bytes rounded up to words (counted in 64 bits: a length near
// 2^32 would wrap to a stride of one word).  0 for an unknown type.
inline uint32_t stride_of(uint32_t type, uint32_t max_len) {
  switch (type) {
    case T_INTEGER: return 1;
    case T_REAL: return 3;
    case T_STRING: return static_cast<uint32_t>((uint64_t{max_len} + 3) / 4 + 1);
    default: return 0;
  }
}

// The header's magic and version: 0, 1 bad magic, 2 bad version.  `n` is the
// number of bytes mapped.
int check_header(const uint8_t *b, size_t n);

// The descriptors of a call as the host reads them, against `n` mapped
// bytes (the smaller of it and the header's size counts): 0 when every
// descriptor fits (argc words, at least one element each, data ranges
// inside the block past the descriptors, stride matching type and max_len,
// every string length within max_len, every decimal well formed), 9 for
// argc below 1, 606 above 51, -1 for anything broken.
int check_call(const uint8_t *b, size_t n);

// The parameter area of a callback (at data_end: a length n, then n bytes):
// 0 with *text and *len set when 52 <= data_end and data_end + 4 + n fits
// the block, else -1.
int check_callback(const uint8_t *b, size_t n, uint32_t *text, uint32_t *len);

// Whether a 12-byte decimal read back from the block is one the decimal
// library writes: sign, exponent and digit count in range, digits 0..99,
// normalised, zero canonical.
bool valid_decimal(const uint8_t *p);

// The copy-back check of one by-reference argument on the interpreter's
// side: the descriptor the host left must keep `written`'s data, max_len,
// stride and element count, and every element must be well formed (string
// lengths within max_len, decimals valid).  `n` is the block's size.
bool check_copyback(const uint8_t *b, size_t n, uint32_t index, const Arg &written);

}  // namespace dllblk
