// Translation tables of the screen layer: for each character set, an output
// table (system character to console character) and an input table (console
// character to system character).  Output entries may carry CH_ALT: draw the
// character from the terminal's alternate (line-drawing) character set.
#pragma once

#include <cstdint>

constexpr uint32_t CH_ALT = 0x20000;

struct CrtTables {
  uint32_t out0[256], out1[128], out2[128];
  uint32_t in0[256], in1[128], in2[128];
  // Entries that a map file set (bit per entry), so that building the
  // tables keeps them.
  uint8_t mapped_out0[256], mapped_out1[128], mapped_out2[128];
};

extern CrtTables crt_tables;

// 0: reset every table to the identity and forget the map; 1: build the
// built-in contents (no map file); 2: build around a loaded map file.
void tables_init(int mode);

// Console character (with CH_ALT) of a cell's character in its set.
inline uint32_t crt_out_char(int set, int c) {
  switch (set) {
    case 1: return crt_tables.out1[c & 0x7F];
    case 2: return crt_tables.out2[c & 0x7F];
    default: return c < 32 ? 32u : crt_tables.out0[c & 0xFF];
  }
}
