// DBINFO answers in a program's form (dbinfo.h).
#include "kernel/src/dbinfo.h"

#include <cstring>

namespace {

constexpr int32_t kName = 16;       // bytes of a set, item or index name
constexpr int32_t kComponents = 8;  // components of an index item

// Appends to a caller-owned buffer of cap bytes. The first write that does not fit sets full,
// which then refuses later ones, even smaller, so the bytes written stay an unbroken prefix.
struct Out {
  char *p;
  int32_t cap;
  int32_t n = 0;
  bool full = false;
  bool room(int32_t k) {
    if (cap - n < k) full = true;
    return !full;
  }
  void w16(int32_t v) {
    if (!room(2)) return;
    p[n++] = char(v & 0xFF);
    p[n++] = char((v >> 8) & 0xFF);
  }
  void bytes(const void *b, int32_t k) {
    if (!room(k)) return;
    std::memcpy(p + n, b, size_t(k));
    n += k;
  }
  // A type letter (the first byte of its word) and a blank.
  void letter(int32_t w) {
    // Takes the byte first in memory, whatever the host's byte order.
    char c[4];
    std::memcpy(c, &w, 4);
    char two[2] = {c[0], ' '};
    bytes(two, 2);
  }
};

}  // namespace

int32_t db_info_layout(int32_t mode, const int32_t *words, int32_t nwords, char *out, int32_t cap) {
  Out o{out, cap};
  // The argument is 64-bit so that a count of 2147483647 plus one cannot wrap and pass the check.
  auto need = [&](int64_t k) { return k >= 0 && k <= nwords; };
  switch (mode) {
    case 101: case 201: case 501:
      if (!need(1)) return -1;
      o.w16(words[0]);
      break;
    case 401: o.w16(0); break;
    case 102:
      if (!need(8)) return -1;
      o.bytes(words, kName);
      o.letter(words[4]);
      o.w16(words[5] / 2);
      o.w16(words[6]);
      // Word 7 packs two values, and the high half goes out first: 0x00020005 gives 2, then 5.
      o.w16(int32_t(uint32_t(words[7]) >> 16));
      o.w16(words[7] & 0xFFFF);
      break;
    case 103: case 104: case 203: case 204: case 503: case 504: case 404: {
      if (!need(1) || !need(int64_t(words[0]) + 1)) return -1;
      int32_t count = words[0];
      o.w16(count);
      // Stopping at full keeps a huge count from looping on after the buffer has run out.
      for (int32_t i = 0; i < count && !o.full; ++i) o.w16(words[1 + i]);
      break;
    }
    case 202:
      if (!need(8)) return -1;
      o.bytes(words, kName);
      o.letter(words[4]);
      o.w16(words[5] / 2);
      o.w16(0);
      o.w16(0);
      o.w16(0);
      // Here the low half goes first, the reverse of mode 102: 0x00020005 gives 5, then 2.
      for (int k = 6; k < 8; ++k) {
        o.w16(words[k] & 0xFFFF);
        o.w16(int32_t(uint32_t(words[k]) >> 16));
      }
      break;
    case 301: {
      // One count word plus a pair for each entry: a count of 3 needs 7 words and yields 2 + 3 * 6
      // = 20 bytes.
      if (!need(1) || !need(2 * int64_t(words[0]) + 1)) return -1;
      int32_t count = words[0];
      o.w16(count);
      for (int32_t i = 0; i < count && !o.full; ++i) {
        o.w16(words[1 + 2 * i]);
        o.w16(words[2 + 2 * i]);
        o.w16(0);
      }
      break;
    }
    case 302:
      if (!need(2)) return -1;
      o.w16(words[0]);
      o.w16(words[1]);
      break;
    case 402: o.bytes("  ", 2); break;
    case 403:
      o.w16(1);
      o.w16(0);
      break;
    case 502:
      // Needs 21 words, as all eight component pairs are written whatever word 4 says; the result
      // is 50 bytes.
      if (!need(5 + 2 * kComponents)) return -1;
      o.bytes(words, kName);
      o.w16(words[4]);
      for (int c = 0; c < kComponents; ++c) {
        o.w16(words[5 + 2 * c]);
        o.w16(words[6 + 2 * c]);
      }
      break;
    default: return -1;
  }
  // On -1 the buffer may already hold part of the answer.
  return o.full ? -1 : o.n;
}
