// Byte images of program files for tests: words in big-endian order,
// concatenated parts, and the tagged records of the tagged format (a code,
// a flags byte, a 32-bit big-endian length, the payload).
//
//   Bytes f = cat({magic, tag(1, 0, be({4321, 0, 0, 66})), tag(2, 0, {})});
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline Bytes be(std::initializer_list<unsigned> words) {
  Bytes b;
  for (unsigned w : words) {
    b.push_back(uint8_t(w >> 8));
    b.push_back(uint8_t(w));
  }
  return b;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes tag(uint8_t code, uint8_t flags, const Bytes &payload) {
  const size_t n = payload.size();
  Bytes b(6 + n);
  b[0] = code;
  b[1] = flags;
  b[2] = uint8_t(n >> 24);
  b[3] = uint8_t(n >> 16);
  b[4] = uint8_t(n >> 8);
  b[5] = uint8_t(n);
  for (size_t i = 0; i < n; ++i) b[6 + i] = payload[i];
  return b;
}
