/*
 * Builds the shared translation tables in two steps. Mode 0 makes every entry stand for itself and
 * clears the marks of map entries; modes 1 and 2 then rewrite output entries only, and mode 2
 * keeps the marked ones. Set 0 is finished first, since part of set 2 is copied from it.
 */
#include "crt/tables.h"

#include <cstring>

CrtTables crt_tables;

namespace {

void identity(uint32_t *t, int n) {
  for (int i = 0; i < n; ++i) t[i] = uint32_t(i);
}

// Line drawing shown with plain characters when no map file says better.
void plain_line_drawing(uint32_t *out2) {
  static const uint8_t bars[] = {33, 34, 37, 38, 41, 45, 46, 49, 50, 53, 54, 58, 61, 64, 73, 79, 80, 85, 86, 89, 91};
  static const uint8_t dashes[] = {35, 36, 39, 40, 44, 51, 52, 55, 56, 57, 59, 72, 74, 75, 76, 88, 90, 92, 93, 94, 95};
  static const uint8_t crosses[] = {42, 43, 47, 48, 60, 62, 63, 65, 66, 67, 68, 69, 70, 71, 77, 78, 81, 82, 83, 84, 87};
  // Blanks first, so a code in none of the lists, such as 32, shows as a space.
  for (int c = 32; c < 96; ++c) out2[c] = ' ';
  for (uint8_t c : bars) out2[c] = '|';
  for (uint8_t c : dashes) out2[c] = '-';
  for (uint8_t c : crosses) out2[c] = '+';
}

}  // namespace

void tables_init(int mode) {
  CrtTables &t = crt_tables;
  if (mode == 0) {
    identity(t.out0, 256);
    identity(t.out1, 128);
    identity(t.out2, 128);
    identity(t.in0, 256);
    identity(t.in1, 128);
    identity(t.in2, 128);
    std::memset(t.mapped_out0, 0, sizeof t.mapped_out0);
    std::memset(t.mapped_out1, 0, sizeof t.mapped_out1);
    std::memset(t.mapped_out2, 0, sizeof t.mapped_out2);
    return;
  }
  // With a map, unmarked entries 127 and 255 of set 0 and 32-95 of set 2 keep their identity
  // values from mode 0.
  const bool map = mode == 2;
  // Set 0: control codes and the enhancement/character-set range show blank.
  for (int c = 0; c < 256; ++c) {
    if (t.mapped_out0[c]) continue;
    if (c <= 32 || (c >= 128 && c <= 160)) t.out0[c] = ' ';
    else if (!map && (c == 127 || c == 255)) t.out0[c] = 0xFC;
  }
  // Set 1: display-function symbols 33-63 show as "~".
  for (int c = 0; c < 128; ++c)
    if (!t.mapped_out1[c]) t.out1[c] = (c >= 33 && c <= 63) ? '~' : ' ';
  // Set 2: codes 32-95 without a map; 96-127 always, from set 0's entries.
  if (!map) plain_line_drawing(t.out2);
  for (int c = 0; c < 32; ++c)
    if (!t.mapped_out2[c]) t.out2[c] = ' ';
  for (int c = 96; c < 128; ++c) {
    if (t.mapped_out2[c]) continue;
    int from = ' ';
    switch (c) {
      case 96: case 106: case 109: case 110: case 114: case 115: from = ':'; break;
      case 97: from = 'P'; break;
      case 99: case 100: case 102: case 107: case 108: from = '.'; break;
      case 104: case 111: from = ')'; break;
      case 112: from = '_'; break;
      case 113: from = ']'; break;
      default: break;
    }
    // Taken from the finished set 0, so a map entry for ":" also changes code 96; an unlisted code
    // such as 98 takes the entry for a space.
    t.out2[c] = t.out0[from];
  }
}
