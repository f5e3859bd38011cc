/*
 * Turns key events into key codes through a table that is built at compile time and indexed by
 * virtual key. Its modifier columns serve keys that produced no character or are held with Alt,
 * and its fifth column leads enhanced keys on to a second, smaller table. A typed character
 * usually passes through unchanged. The other functions stand apart from that path: one works back
 * from an ASCII character to its key and Shift state, and two search a list of key names, by text
 * or by code. Nothing here keeps state between calls.
 */
#include "crt/keymap.h"

#include <cstring>

#include "crt/keys.h"

namespace {

// A code of 0 means that the key yields nothing with that modifier. `fifth` is not a key code: it
// is 0, an index from 1 to 13 into kEnhanced, or USE_ROW.
struct Row {
  int16_t plain, shift, ctrl, alt, fifth;
};

// Fifth column value: use this row's Shift, Ctrl or plain column even when
// the key produced a character.
constexpr int16_t USE_ROW = 999;

// Rows that are not set stay all zero. Row 0 must remain so, because key_translate() falls back on
// it for virtual keys beyond the table.
struct MapTable {
  Row rows[0xE3] = {};
  constexpr MapTable() {
    auto set = [this](int v, int p, int s, int c, int a, int f) {
      rows[v] = Row{int16_t(p), int16_t(s), int16_t(c), int16_t(a), int16_t(f)};
    };
    set(0x08, 8, 8, 127, 504, 0);
    set(0x09, 9, 351, 482, 483, USE_ROW);
    set(0x0C, 453, 53, 512, 522, 0);
    set(0x0D, 13, 13, 529, 494, 1);
    set(0x13, 257, 257, 0, 0, 0);
    set(0x1B, 27, 27, 27, 495, 0);
    set(0x20, 32, 32, 32, 32, 0);
    set(0x21, 451, 57, 516, 526, 3);
    set(0x22, 457, 51, 510, 520, 4);
    set(0x23, 455, 49, 508, 518, 5);
    set(0x24, 449, 55, 514, 524, 6);
    set(0x25, 260, 52, 511, 521, 7);
    set(0x26, 259, 56, 515, 525, 8);
    set(0x27, 261, 54, 513, 523, 9);
    set(0x28, 258, 50, 509, 519, 10);
    set(0x2D, 331, 48, 507, 517, 11);
    set(0x2E, 330, 46, 466, 476, 12);
    // Indexed by digit for a US layout: entry 2 is 64, so Shift+2 gives '@'.
    const int digit_shift[10] = {41, 33, 64, 35, 36, 37, 94, 38, 42, 40};
    for (int d = 0; d < 10; ++d) {
      set(0x30 + d, 48 + d, digit_shift[d], 0, 407 + d, 0);
      set(0x60 + d, 48 + d, 0, 507 + d, 517 + d, 0);
    }
    // For C, l is 2, so the row holds 99, 67, Ctrl-C as 3 and Alt-C as 419.
    for (int l = 0; l < 26; ++l) set(0x41 + l, 97 + l, 65 + l, 1 + l, 417 + l, 0);
    // These overwrite what the loop has just stored, so they must stay after it; Alt-D would
    // otherwise be 417 + 3 = 420.
    rows[0x44].alt = 328;  // Alt-D
    rows[0x48].alt = 262;  // Alt-H
    rows[0x49].alt = 329;  // Alt-I
    rows[0x4A].alt = 334;  // Alt-J
    rows[0x4B].alt = 335;  // Alt-K
    set(0x6A, 42, 0, 471, 475, USE_ROW);
    set(0x6B, 43, 0, 468, 472, USE_ROW);
    set(0x6D, 45, 0, 469, 473, USE_ROW);
    set(0x6E, 46, 0, 466, 476, 0);
    set(0x6F, 0, 0, 0, 0, 2);
    // Four adjoining blocks of twelve codes: F1 is 265, with Shift 277, with Ctrl 289 and with Alt
    // 301.
    for (int f = 0; f < 12; ++f) set(0x70 + f, 265 + f, 277 + f, 289 + f, 301 + f, 0);
    set(0xBA, 59, 58, 59, 499, 0);
    set(0xBB, 61, 43, 61, 485, 0);
    set(0xBC, 44, 60, 44, 501, 0);
    set(0xBD, 45, 95, 45, 45, 0);
    set(0xBE, 46, 62, 46, 502, 0);
    set(0xBF, 47, 63, 47, 503, 13);
    set(0xC0, 96, 126, 96, 496, 0);
    set(0xDB, 91, 123, 27, 497, 0);
    set(0xDC, 92, 124, 28, 528, 0);
    set(0xDD, 93, 125, 29, 498, 0);
    set(0xDE, 39, 34, 39, 500, 0);
  }
};

constexpr MapTable kMap;

// Enhanced-key rows: plain, Shift, Ctrl, Alt.
constexpr int16_t kEnhanced[14][4] = {
    {0, 0, 0, 0},         {13, 13, 460, 461},   {47, 92, 470, 474},   {339, 339, 445, 487},
    {338, 338, 446, 488}, {358, 358, 448, 489}, {262, 262, 447, 486}, {260, 260, 443, 493},
    {259, 259, 480, 490}, {261, 261, 444, 492}, {258, 258, 481, 491}, {331, 331, 477, 479},
    {330, 330, 527, 478}, {458, 458, 470, 474},
};

// Only one modifier counts, Shift before Ctrl before Alt, so Ctrl+Shift+F1 gives the Shift code
// 277.
int pick(int mods, int plain, int shift, int ctrl, int alt) {
  if (mods & MOD_SHIFT) return shift;
  if (mods & MOD_CTRL) return ctrl;
  if (mods & MOD_ALT) return alt;
  return plain;
}

struct KeyName {
  const char *name;
  int code;
};

// The key names in the order of the original table; lookups take the longest
// name that matches, so that KEY_SRESET is not read as KEY_SR.
constexpr KeyName kNames[] = {
    {"KEY_BREAK", 257},   {"KEY_DOWN", 258},   {"KEY_UP", 259},       {"KEY_LEFT", 260},
    {"KEY_RIGHT", 261},   {"KEY_HOME", 262},   {"KEY_BACKSPACE", 263}, {"KEY_F0", 264},
    {"KEY_F(1)", 265},    {"KEY_F(2)", 266},   {"KEY_F(3)", 267},     {"KEY_F(4)", 268},
    {"KEY_F(5)", 269},    {"KEY_F(6)", 270},   {"KEY_F(7)", 271},     {"KEY_F(8)", 272},
    {"KEY_F(9)", 273},    {"KEY_F(10)", 274},  {"KEY_F(11)", 275},    {"KEY_F(12)", 276},
    {"KEY_F(13)", 277},   {"KEY_F(14)", 278},  {"KEY_F(15)", 279},    {"KEY_F(16)", 280},
    {"KEY_F(17)", 281},   {"KEY_F(18)", 282},  {"KEY_F(19)", 283},    {"KEY_DL", 328},
    {"KEY_IL", 329},      {"KEY_DC", 330},     {"KEY_IC", 331},       {"KEY_EIC", 332},
    {"KEY_CLEAR", 333},   {"KEY_EOS", 334},    {"KEY_EOL", 335},      {"KEY_SF", 336},
    {"KEY_SR", 337},      {"KEY_NPAGE", 338},  {"KEY_PPAGE", 339},    {"KEY_STAB", 340},
    {"KEY_CTAB", 341},    {"KEY_CATAB", 342},  {"KEY_ENTER", 343},    {"KEY_SRESET", 344},
    {"KEY_RESET", 345},   {"KEY_PRINT", 346},  {"KEY_LL", 347},       {"KEY_A1", 449},
    {"KEY_A3", 451},      {"KEY_B2", 453},     {"KEY_C1", 455},       {"KEY_C3", 457},
    {"KEY_BTAB", 351},    {"KEY_SEOL", 385},   {"KEY_BEG", 352},      {"KEY_END", 358},
    {"KEY_REFRESH", 371}, {"KEY_SELECT", 383},
};
// Adding or removing a name means changing this count as well.
static_assert(sizeof(kNames) / sizeof(kNames[0]) == 58);

}  // namespace

int key_translate(const KeyEvent &e) {
  const Row &row = kMap.rows[e.vk < 0xE3 ? e.vk : 0];
  const bool alt = e.mods & MOD_ALT;
  if (e.ch != 0 && !alt && !e.enhanced) {
    // Tab arrives with character 9, but its row says USE_ROW, so Shift+Tab becomes 351 instead of
    // 9.
    if (row.fifth != USE_ROW) return e.ch;
    return pick(e.mods & ~MOD_ALT, row.plain, row.shift, row.ctrl, row.alt);
  }
  // With AltGr the character wins even if the Alt bit is set too, so this test has to precede the
  // table lookups.
  if (e.ch != 0 && (e.mods & MOD_ALTGR)) return e.ch;
  if (e.vk >= 0xE3) return 0;
  if (e.enhanced) {
    int r = row.fifth;
    // USE_ROW (999) is no index; an enhanced key with such a row ends at the all-zero entry and
    // gives no code.
    if (r < 0 || r > 13) r = 0;
    const int16_t *x = kEnhanced[r];
    // Ctrl+Left with `enhanced` set has fifth 7 and gives 443; without it, the key's own row gives
    // 511.
    return pick(e.mods, x[0], x[1], x[2], x[3]);
  }
  return pick(e.mods, row.plain, row.shift, row.ctrl, row.alt);
}

bool key_of_char(int c, uint8_t *vkp, bool *shift) {
  static const char kPlainPunct[] = ";=,-./`[\\]'";
  static const char kShiftPunct[] = ":+<_>?~{|}\"";
  // Runs parallel to both punctuation strings: '/' and '?' are at index 5 and share OEM_2. The
  // three must keep the same order and length.
  static const uint8_t kPunctVk[] = {vk::OEM_1, vk::OEM_PLUS,  vk::OEM_COMMA, vk::OEM_MINUS,
                                     vk::OEM_PERIOD, vk::OEM_2, vk::OEM_3, vk::OEM_4,
                                     vk::OEM_5,  vk::OEM_6,     vk::OEM_7};
  static const char kShiftDigits[] = ")!@#$%^&*(";
  *shift = false;
  if (c >= 'a' && c <= 'z') { *vkp = uint8_t(0x41 + c - 'a'); return true; }
  if (c >= 'A' && c <= 'Z') { *vkp = uint8_t(0x41 + c - 'A'); *shift = true; return true; }
  if (c >= '0' && c <= '9') { *vkp = uint8_t(c); return true; }
  if (c == ' ') { *vkp = vk::SPACE; return true; }
  // Zero must be turned away before the searches, since strchr() would find the string's
  // terminator and yield an index past the last key.
  if (c <= 0 || c > 127) return false;
  if (const char *p = std::strchr(kShiftDigits, c)) {
    *vkp = uint8_t('0' + (p - kShiftDigits));
    *shift = true;
    return true;
  }
  if (const char *p = std::strchr(kPlainPunct, c)) { *vkp = kPunctVk[p - kPlainPunct]; return true; }
  if (const char *p = std::strchr(kShiftPunct, c)) {
    *vkp = kPunctVk[p - kShiftPunct];
    *shift = true;
    return true;
  }
  return false;
}

int key_name_lookup(const char *text, int *name_length) {
  int best = -1, best_len = 0;
  for (const KeyName &k : kNames) {
    int n = int(std::strlen(k.name));
    // Comparing lengths first makes the order of the names irrelevant: for "KEY_SRESET", KEY_SR
    // matches with 6 characters and is then replaced by the match with 10.
    if (n > best_len && std::strncmp(text, k.name, size_t(n)) == 0) {
      best = k.code;
      best_len = n;
    }
  }
  if (name_length) *name_length = best_len;
  return best;
}

const char *key_name_of(int code) {
  for (const KeyName &k : kNames)
    if (k.code == code) return k.name;
  return nullptr;
}
