// Character-set names and the TAVEK8 / ISO 8859-1 conversion tables.
#include "base/charset.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <strings.h>

namespace {

struct NameRow {
  const char *name;
  int id;
};
constexpr NameRow names[] = {
    {"QVTAVEK8", 0}, {"QV-TAVEK8", 0}, {"TAVEK8", 0},      {"ISO8859/1", 1},
    {"ISO88591", 1}, {"ISO8859-1", 1}, {"ISO-8859-1", 1},
};

// ISO 8859-1 code of each TAVEK8 code 160..255.
constexpr uint8_t upper_half[96] = {
    0x20, 0xC0, 0xC2, 0xC8, 0xCA, 0xCB, 0xCE, 0xCF, 0x27, 0x60, 0x88, 0xA8, 0x98, 0xD9, 0xDB, 0xA3,
    0xAF, 0xDD, 0xFD, 0xB0, 0xC7, 0xE7, 0xD1, 0xF1, 0xA1, 0xBF, 0xA4, 0xA3, 0xA5, 0xA7, 0x83, 0xA2,
    0xE2, 0xEA, 0xF4, 0xFB, 0xE1, 0xE9, 0xF3, 0xFA, 0xE0, 0xE8, 0xF2, 0xF9, 0xE4, 0xEB, 0xF6, 0xFC,
    0xC5, 0xEE, 0xD8, 0xC6, 0xE5, 0xED, 0xF8, 0xE6, 0xC4, 0xEC, 0xD6, 0xDC, 0xC9, 0xEF, 0xDF, 0xD4,
    0xC1, 0xC3, 0xE3, 0xD0, 0xF0, 0xCD, 0xCC, 0xD3, 0xD2, 0xD5, 0xF5, 0x8A, 0x9A, 0xDA, 0x9F, 0xFF,
    0xDE, 0xFE, 0xB7, 0xB5, 0xB6, 0xBE, 0x2D, 0xBC, 0xBD, 0xAA, 0xBA, 0xAB, 0x20, 0xBB, 0xB1, 0x20,
};

struct Tables {
  std::array<uint8_t, 256> to_iso{};
  std::array<uint8_t, 256> to_tavek8{};
};

// Both tables start as the identity below 160 and blanks above; each
// TAVEK8 code c >= 160 maps forward to its value v, and back from v when v
// is 128 or more (the higher of two TAVEK8 codes with the same v wins).
constexpr Tables build() {
  Tables t;
  for (int c = 0; c < 256; ++c) t.to_iso[c] = t.to_tavek8[c] = uint8_t(c < 160 ? c : 32);
  for (int c = 160; c < 256; ++c) {
    uint8_t v = upper_half[c - 160];
    t.to_iso[c] = v;
    if (v >= 128) t.to_tavek8[v] = uint8_t(c);
  }
  return t;
}
constexpr Tables tables = build();

}  // namespace

int zd__charset_id(const char *name) {
  if (!name) return -1;
  for (const NameRow &r : names)
    if (strcasecmp(r.name, name) == 0) return r.id;
  return -1;
}

int zd__charset_map(int from, int to, char *buffer, size_t length) {
  if ((from != 0 && from != 1) || (to != 0 && to != 1)) {
    errno = EINVAL;
    return -1;
  }
  if (from == to || length == 0) return 0;
  const auto &map = from == 0 ? tables.to_iso : tables.to_tavek8;
  for (size_t i = 0; i < length; ++i) buffer[i] = char(map[static_cast<unsigned char>(buffer[i])]);
  return 0;
}

unsigned zd__cp1252_unicode(unsigned char c) {
  // 0x80-0x9F (0 where the code page has no character).
  static constexpr uint16_t high[32] = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
  };
  return c >= 0x80 && c < 0xA0 ? high[c - 0x80] : c;
}

unsigned zd__tavek8_unicode(unsigned char c) {
  if (c < 128) return c;
  if (c < 160) return 0;
  return zd__cp1252_unicode(upper_half[c - 160]);
}
