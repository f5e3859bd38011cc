// Key map, key names and the terminal byte decoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crt/codepage.h"
#include "crt/keydecode.h"
#include "crt/keymap.h"
#include "crt/keys.h"

namespace {

KeyEvent ev(int vkey, int mods, bool enhanced = false, int ch = 0) {
  KeyEvent e;
  e.vk = uint8_t(vkey);
  e.mods = uint8_t(mods);
  e.enhanced = enhanced;
  e.ch = uint16_t(ch);
  return e;
}

TEST(KeyMap, TranslatesTheTableCases) {
  struct Case {
    KeyEvent e;
    int code;
  } cases[] = {
      {ev('H', MOD_ALT), key::HOME},               // Alt-H
      {ev('D', MOD_ALT), key::DL},                 // Alt-D
      {ev('X', MOD_ALT), 440},
      {ev(vk::TAB, MOD_SHIFT, false, 9), 351},     // Shift-Tab through the fifth column
      {ev(vk::TAB, 0, false, 9), 9},
      {ev(vk::TAB, MOD_CTRL, false, 9), 482},
      {ev(vk::DIVIDE, 0, true, '/'), 47},          // keypad / (enhanced)
      {ev(vk::DIVIDE, MOD_CTRL, true, '/'), 470},
      {ev(vk::LEFT, 0, true), key::LEFT},
      {ev(vk::LEFT, MOD_CTRL, true), 443},
      {ev(vk::LEFT, MOD_ALT, true), 493},
      {ev(vk::LEFT, MOD_SHIFT, false), 52},        // keypad Left without NumLock
      {ev(vk::RETURN, MOD_CTRL, false), 529},
      {ev(vk::RETURN, 0, true, 13), 13},           // keypad Enter
      {ev(vk::RETURN, MOD_CTRL, true, 13), 460},
      {ev(vk::F1, 0), key::F(1)},
      {ev(vk::F1 + 11, MOD_SHIFT), 288},
      {ev(vk::F1, MOD_SHIFT), key::F(13)},
      {ev(vk::F1 + 1, MOD_SHIFT), key::F(14)},
      {ev(vk::MULTIPLY, MOD_CTRL, false, '*'), 471},
      {ev('A', MOD_SHIFT, false, 'A'), 'A'},       // a character is itself
      {ev('A', MOD_CTRL, false, 1), 1},
      {ev(0, 0, false, 0x82), 0x82},               // a code-page character
      {ev(vk::PAUSE, 0), key::BREAK},
      {ev(vk::CLEAR, 0), key::B2},
      {ev(vk::BACK, MOD_ALT, false, 8), 504},
      {ev(vk::DELETE, 0, true), key::DC},
      {ev(vk::DELETE, MOD_CTRL, true), 527},
  };
  for (const Case &c : cases)
    EXPECT_EQ(key_translate(c.e), c.code) << "vk " << int(c.e.vk) << " mods " << int(c.e.mods);
}

TEST(KeyMap, NamesMatchTheLongestName) {
  int len = 0;
  EXPECT_EQ(key_name_lookup("KEY_SRESET", &len), 344);
  EXPECT_EQ(len, 10);
  EXPECT_EQ(key_name_lookup("KEY_SR", &len), 337);
  EXPECT_EQ(key_name_lookup("KEY_F(1)", nullptr), 265);
  EXPECT_EQ(key_name_lookup("KEY_F(19)", nullptr), 283);
  EXPECT_EQ(key_name_lookup("KEY_F(10)", nullptr), 274);
  EXPECT_EQ(key_name_lookup("KEY_ENTER", nullptr), 343);
  EXPECT_EQ(key_name_lookup("KEY_END", nullptr), 358);
  EXPECT_EQ(key_name_lookup("KEY_EOL", nullptr), 335);
  EXPECT_EQ(key_name_lookup("KEY_BEG", nullptr), 352);
  EXPECT_EQ(key_name_lookup("KEY_BACKSPACE", nullptr), 263);
  EXPECT_EQ(key_name_lookup("KEY_NOSUCH", nullptr), -1);
  EXPECT_EQ(key_name_lookup("key_up", nullptr), -1);
}

struct Collect {
  std::vector<int> codes;
  static void sink(void *ctx, const KeyEvent &e) {
    auto *c = static_cast<Collect *>(ctx);
    if (e.kind == KeyEvent::CTRL_C) c->codes.push_back(-3);
    else if (e.kind == KeyEvent::CTRL_BREAK) c->codes.push_back(-2);
    else c->codes.push_back(key_translate(e));
  }
};

std::vector<int> decode(const std::string &bytes, bool flush = true, bool utf8 = true) {
  codepage_select(850);
  KeyDecoder d;
  d.set_utf8(utf8, codepage_from_unicode);
  Collect c;
  d.feed(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), Collect::sink, &c);
  if (flush) d.flush(Collect::sink, &c);
  return c.codes;
}

TEST(KeyDecoder, SequencesOfXtermLikeTerminals) {
  struct Case {
    const char *bytes;
    std::vector<int> codes;
  } cases[] = {
      {"abc", {'a', 'b', 'c'}},
      {"\r", {13}},
      {"\x7f", {8}},
      {"\t", {9}},
      {"\x1b[Z", {351}},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {259, 258, 261, 260}},
      {"\x1bOA\x1bOD", {259, 260}},
      {"\x1b[1;5D", {443}},             // Ctrl-Left
      {"\x1b[1;3A", {490}},             // Alt-Up
      {"\x1b[1;2C", {261}},             // Shift-Right (enhanced row)
      {"\x1b[H\x1b[F\x1b[1~\x1b[4~", {262, 358, 262, 358}},
      {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {331, 330, 339, 338}},
      {"\x1b[3;5~", {527}},             // Ctrl-Delete
      {"\x1bOP\x1bOQ\x1bOR\x1bOS", {265, 266, 267, 268}},
      {"\x1b[15~\x1b[17~\x1b[24~", {269, 270, 276}},
      {"\x1b[1;2P\x1b[1;2Q", {277, 278}},  // Shift-F1, Shift-F2: F13, F14
      {"\x1b[20;2~", {285}},            // Shift-F9
      {"\x1b[15;5~", {293}},            // Ctrl-F5
      {"\x1b[[A\x1b[[E", {265, 269}},   // Linux console
      {"\x1bOM", {13}},                 // keypad Enter
      {"\x1bOo", {47}},                 // keypad /
      {"\x1bOj\x1bOk\x1bOm", {42, 43, 45}},
      {"\x1b[E", {453}},                // keypad 5
      {"\x1bh", {262}},                 // Alt-h
      {"\x1b" "d", {328}},              // Alt-d
      {"\x1bx", {440}},
      {"\x1b[1;3D", {493}},             // Alt-Left
      {"\x1b\x1b[A", {27, 259}},        // ESC, then Up: the prefix is kept
      {"\x1b\x1bOD\x1b\x1b[20~", {27, 260, 27, 273}},  // ESC Left, ESC F9
      {"\x1b\x1b", {27, 27}},           // ESC twice
      // ESC, then a Ctrl key: the Ctrl column has no Alt, so the prefix is
      // kept as a key of its own, however close together they came.
      {"\x1b\x18", {27, 24}},           // ESC Ctrl-X
      {"\x1b\x01\x1b\x1c", {27, 1, 27, 28}},
      {"\x1b\x03", {27, -3}},           // ESC Ctrl-C
      {"\x1b\r\x1b\t", {494, 483}},      // Alt-Enter, Alt-Tab
      {"\x1b", {27}},                   // lone ESC after the time-out
      {"\x1b[27;5;13~", {529}},         // Ctrl-Enter (modifyOtherKeys)
      {"\x1b[97;5u\x1b[97;2u", {1, 'A'}},  // Ctrl-a, Shift-a (CSI u)
      {"\x19", {25}},                   // Ctrl-Y
      {"\x03", {-3}},                   // Ctrl-C: console control event
      {"\x1b[?1;2c", {}},               // a terminal report: no key
      {"\x1b[200~", {}},                // unknown: no key
      {"\xc3\xa9", {0x82}},             // e-acute: code page 850
      {"\xe2\x82\xac", {}},             // the euro sign is not in 850
  };
  for (const Case &c : cases) EXPECT_EQ(decode(c.bytes), c.codes) << "bytes " << testing::PrintToString(std::string(c.bytes));
  EXPECT_EQ(decode(std::string("\0", 1)), std::vector<int>{-2});  // Break: key 0
  EXPECT_EQ(decode(std::string("\x1b\0", 2)), (std::vector<int>{27, -2}));  // ESC Break
}

TEST(KeyDecoder, WaitsForTheRestOfASequence) {
  codepage_select(850);
  KeyDecoder d;
  d.set_utf8(true, codepage_from_unicode);
  Collect c;
  const unsigned char part1[] = {0x1b, '['};
  const unsigned char part2[] = {'1', ';', '5'};
  const unsigned char part3[] = {'C', 'x'};
  d.feed(part1, 2, Collect::sink, &c);
  EXPECT_TRUE(d.incomplete());
  d.feed(part2, 3, Collect::sink, &c);
  EXPECT_TRUE(c.codes.empty());
  d.feed(part3, 2, Collect::sink, &c);
  EXPECT_EQ(c.codes, (std::vector<int>{444, 'x'}));
  EXPECT_FALSE(d.incomplete());
  // A split UTF-8 character.
  const unsigned char u1[] = {0xc3};
  const unsigned char u2[] = {0xa9};
  d.feed(u1, 1, Collect::sink, &c);
  EXPECT_TRUE(d.incomplete());
  d.feed(u2, 1, Collect::sink, &c);
  EXPECT_EQ(c.codes.back(), 0x82);
  // ESC [ left alone becomes Alt-[ at the time-out.
  c.codes.clear();
  d.feed(part1, 2, Collect::sink, &c);
  d.flush(Collect::sink, &c);
  EXPECT_EQ(c.codes, std::vector<int>{497});
}

TEST(KeyDecoder, TerminfoStringsComeFirst) {
  KeyDecoder d;
  KeyEvent home;
  home.vk = vk::HOME;
  home.enhanced = true;
  d.add_sequence("\x1b[7~", home);
  KeyEvent f1;
  f1.vk = vk::F1;
  d.add_sequence("\x1b[11~", f1);
  Collect c;
  std::string s = "\x1b[7~\x1b[11~";
  d.feed(reinterpret_cast<const unsigned char *>(s.data()), s.size(), Collect::sink, &c);
  EXPECT_EQ(c.codes, (std::vector<int>{262, 265}));
}

TEST(KeyDecoder, SingleByteCodePageInput) {
  EXPECT_EQ(decode("\x82", true, false), std::vector<int>{0x82});
}

TEST(CodePage, RoundTrips) {
  for (unsigned cp : {437u, 850u, 1252u, 28591u}) {
    codepage_select(cp);
    for (int c = 32; c < 256; ++c) {
      uint32_t u = codepage_to_unicode(c);
      if (u == 0) continue;
      EXPECT_EQ(codepage_from_unicode(u), c) << cp << " " << c;
    }
  }
  codepage_select(850);
  EXPECT_EQ(codepage_to_unicode(0x82), 0xE9u);
  EXPECT_EQ(codepage_to_unicode(0x9B), 0xF8u);
  codepage_select(437);
  EXPECT_EQ(codepage_to_unicode(0x9B), 0xA2u);
  codepage_select(850);
}

}  // namespace
