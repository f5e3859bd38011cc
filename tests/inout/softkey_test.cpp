// Softkey labels and the system softkeys against the recording port: the
// two-row formatting of label texts, the area's place on a screen wider than
// 80 columns, set selection and the system keys' actions.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "crt/crtenv.h"
#include "crt/edit.h"
#include "crt/keys.h"
#include "crt/screen.h"
#include "crt/softkey.h"
#include "crt/tables.h"
#include "crt/tt.h"
#include "crt/update.h"
#include "tests/crt/recport.h"

namespace {

// Masks off the enhancement and character-set bits, leaving the character codes. Padding blanks
// stay, so comparisons also check the centring.
std::string row_text(const SfkLabel &l, int r) {
  std::string s;
  for (uint16_t c : l.row[r]) s += char(c & C_CHAR);
  return s;
}

// Each row is 9 cells, with the text centred and an odd blank left over on the right: OK has 7
// spare cells, 3 before it and 4 after.
TEST(SoftkeyLabel, TwoRowFormatting) {
  struct Case {
    const char *text, *top, *bottom;
  } cases[] = {
      {"RUN PROGRAM", "   RUN   ", " PROGRAM "},
      {"OK", "   OK    ", "         "},
      {"ABCDEFGHIJKLMNOPQ", "ABCDEFGH ", "IJKLMNOPQ"},     // 17 bytes, no blank: 8 over 9
      {"ABCDEFGHIJKLMNOPQR", "ABCDEFGHI", "JKLMNOPQR"},   // 18 bytes: 9 over 9
      {"ABCDEFGHIJKLMNOPQRSTUV", "ABCDEFGHI", "JKLMNOPQR"},  // only 18 bytes are used
      {"LINEDRAW CHAR SET ", "LINEDRAW ", "CHAR SET "},
      {"INVERSE VIDEO*", " INVERSE ", " VIDEO*  "},
      {"EXPAND 0x41", " EXPAND  ", "  0x41   "},
      {"HALT/ SGLE STEP", "  HALT/  ", "SGLE STEP"},
      {"TAB = RETURN", "  TAB =  ", " RETURN  "},
      {"123456789", "123456789", "         "},
  };
  for (const Case &c : cases) {
    SfkLabel l;
    sfk_make_label(&l, int(std::strlen(c.text)), c.text);
    EXPECT_EQ(row_text(l, 0), c.top) << c.text;
    EXPECT_EQ(row_text(l, 1), c.bottom) << c.text;
  }
}

TEST(SoftkeyLabel, EnhancementsAndCharacterSets) {
  // Inverse from the code 129 on, normal again at 128; the line-drawing set
  // applies to codes from 128 up only.
  const char text[] = "\x81" "AB\x80" "C\x93" "D\xC1";
  SfkLabel l;
  // The codes 0x81, 0x80 and 0x93 take no cell, so five characters remain of the eight bytes;
  // centred in 9 cells they fill cells 2 to 6. The -1 leaves out the terminating NUL.
  sfk_make_label(&l, int(sizeof text - 1), text);
  EXPECT_EQ(row_text(l, 0), "  ABCD\xC1  ");
  EXPECT_EQ(l.row[0][2], uint16_t('A' | C_INVERSE));
  EXPECT_EQ(l.row[0][3], uint16_t('B' | C_INVERSE));
  EXPECT_EQ(l.row[0][4], uint16_t('C'));
  EXPECT_EQ(l.row[0][5], uint16_t('D'));
  EXPECT_EQ(l.row[0][6], uint16_t(0xC1 | C_SET2));
}

// The softkey code works on globals, so each test builds a fresh screen on a recording port and
// takes it down again.
class Softkeys : public testing::Test {
 protected:
  // The port and the screen size are set before the buffer and the softkeys are initialised. Modes
  // and typed-ahead keys are cleared because they are global and would carry over from the test
  // before.
  void start(int lines, int cols) {
    tables_init(0);
    tables_init(1);
    port = std::make_unique<RecordingPort>(lines, cols);
    crt_port = port.get();
    crt_lines = lines;
    crt_cols = cols;
    ASSERT_TRUE(screen_buffer_init());
    update_forget();
    sfk_init();
    crt_modes = EditModes{};
    screen_update();
    typeahead_clear();
    // Stands in for the program's ON KEY handling: it records the key number and accepts only keys
    // 0 to 7, the first user set.
    crt_env.softkey_event = [](int key) {
      raised = key;
      return key < 8 ? 1 : 0;
    };
  }
  void SetUp() override { start(24, 80); }
  void TearDown() override {
    screen_buffer_free();
    crt_port = nullptr;
    crt_env.softkey_event = nullptr;
    typeahead_clear();
  }
  // Sets the text, then marks the key as labelled through its bit in the mask: key 0 is 0x01, key
  // 7 is 0x80.
  void label(int key, const char *text) {
    sfk_set_label(key, int(std::strlen(text)), text);
    sfk_user_labels(1u << key, true);
  }
  std::unique_ptr<RecordingPort> port;
  static inline int raised = -1;
};

TEST_F(Softkeys, AreaAtTheBottomOfTheScreen) {
  label(0, "RUN PROGRAM");
  label(7, "END");
  EXPECT_TRUE(sfk_area_shown());
  // The area takes three of the 24 rows: the frame in row 21 and the labels in rows 22 and 23.
  EXPECT_EQ(curbp->w_nrows, 21);
  // The label of key 7 starts at column 71, and END, centred in 9 cells, 3 further on at 74: 6
  // characters, 68 blanks, then END.
  EXPECT_EQ(port->text(22), "   RUN" + std::string(68, ' ') + "END");
  EXPECT_EQ(port->text(23), " PROGRAM");
  // The frame: line-drawing runs over the labels.
  EXPECT_EQ(port->at(21, 0).ch, crt_out_char(2, 44));
  EXPECT_EQ(port->at(21, 9).ch, crt_out_char(2, 55));
  sfk_indicator(true);
  EXPECT_EQ(port->text(21).substr(78), "U1");
  // Negative numbers select system sets, counted from 1, and positive ones user sets.
  sfk_select(-2);
  EXPECT_EQ(port->text(21).substr(78), "S2");
  EXPECT_EQ(port->text(22).substr(0, 7), "  TAB +");
  sfk_indicator(false);
  EXPECT_NE(port->text(21).substr(78), "S2");
  // No user label left and user labels shown: the area goes.
  sfk_select(1);
  sfk_set_label(0, 0, "");
  sfk_set_label(7, 0, "");
  // 0x81 is the bits of keys 0 and 7, the two labelled above, so no user label remains.
  sfk_user_labels(0x81, false);
  EXPECT_FALSE(sfk_area_shown());
  EXPECT_EQ(curbp->w_nrows, 24);
}

TEST_F(Softkeys, WiderScreenCentresTheArea) {
  // SetUp has already built an 80-column screen; it is released before start() builds the wide
  // one.
  TearDown();
  start(24, 100);
  sfk_indicator(true);
  for (int k = 0; k < 8; ++k) label(k, "K");
  std::string r = port->text(22);
  for (int k = 0; k < 8; ++k) {
    // The 80-column area begins at (100 - 80) / 2 = 10. Keys are 10 columns apart, with one more
    // column before the fifth, so key 4 starts at 51 and its K, centred, is at 55.
    int col = 10 + 10 * k + (k >= 4 ? 1 : 0);
    EXPECT_EQ(r[size_t(col + 4)], 'K') << k;
  }
  EXPECT_EQ(r.substr(0, 14), "              ");
  // The indicator moves with the area: 10 + 78 = 88.
  EXPECT_EQ(port->text(21).substr(88, 2), "U1");
  EXPECT_EQ(port->at(21, 9).ch, uint32_t(' '));
  EXPECT_EQ(port->at(21, 10).ch, crt_out_char(2, 44));
}

// Selection counts sets from 1 but the queries count from 0, and -1 means that no system set is
// shown. Stepping wraps round after the third set, for user and system sets alike.
TEST_F(Softkeys, SetsAndKinds) {
  sfk_select(2);
  EXPECT_EQ(sfk_user_set(), 1);
  EXPECT_EQ(sfk_shown_system_set(), -1);
  sfk_next_set();
  EXPECT_EQ(sfk_user_set(), 2);
  sfk_next_set();
  EXPECT_EQ(sfk_user_set(), 0);
  sfk_toggle();
  EXPECT_EQ(sfk_shown_system_set(), 0);
  EXPECT_TRUE(sfk_area_shown());  // system labels are shown without user labels too
  sfk_next_set();
  sfk_next_set();
  sfk_next_set();
  EXPECT_EQ(sfk_shown_system_set(), 0);
  // SOFTKEYSET 2 while system labels are shown: user set 2.
  sfk_select(2);
  EXPECT_FALSE(sfk_system_shown());
  EXPECT_EQ(sfk_user_set(), 1);
}

TEST_F(Softkeys, UserKeysRaiseTheirEvent) {
  sfk_select(1);
  sfk_key(key::F(3));
  EXPECT_EQ(raised, 2);
  sfk_select(2);
  sfk_key(key::F(1));
  // The event number is 8 times the set index plus the key index, so F1 of the second set gives 8
  // * 1 + 0.
  EXPECT_EQ(raised, 8);
}

TEST_F(Softkeys, SystemSetZeroTogglesModes) {
  sfk_select(-1);
  sfk_key(key::F(5));
  EXPECT_TRUE(crt_modes.inverse);
  EXPECT_EQ(row_text(sfk_system_label(4), 1), " VIDEO*  ");
  sfk_key(key::F(5));
  EXPECT_FALSE(crt_modes.inverse);
  // VIDEO keeps its column when the asterisk goes, so the label does not jump as the mode changes.
  EXPECT_EQ(row_text(sfk_system_label(4), 1), " VIDEO   ");
  sfk_key(key::F(1));
  EXPECT_TRUE(crt_modes.linedraw);
  sfk_key(key::F(4));
  EXPECT_TRUE(crt_modes.dispfn);
  // EXPAND: the code of the cell under the cursor until the next key.
  crt_modes = EditModes{};
  crt_put_char('A');
  // Writing the A moved the cursor past it; EXPAND reads the cell under the cursor, so step back.
  crt_left(1);
  sfk_key(key::F(3));
  EXPECT_EQ(row_text(sfk_system_label(2), 1), "  0x41   ");
  // The third key's label starts at column 20 of the screen row.
  EXPECT_EQ(port->text(23).substr(20, 9), "  0x41   ");
  sfk_expand_clear();
  EXPECT_EQ(row_text(sfk_system_label(2), 0), " EXPAND  ");
  EXPECT_EQ(row_text(sfk_system_label(2), 1), "         ");
}

TEST_F(Softkeys, SystemSetsOneAndTwo) {
  sfk_select(-2);
  // TAB + and TAB - act on the cursor's column, placed here directly.
  curbp->b_doto = 5;
  sfk_key(key::F(1));  // TAB +
  EXPECT_TRUE(crt_tabs[5]);
  sfk_key(key::F(2));  // TAB -
  EXPECT_FALSE(crt_tabs[5]);
  sfk_select(-3);
  sfk_key(key::F(2));
  EXPECT_TRUE(crt_modes.tab_return);
  sfk_key(key::F(5));
  sfk_key(key::F(6));
  // These two keys put codes into the typeahead instead of changing a mode, and the codes come out
  // in the order the keys were pressed.
  EXPECT_EQ(typeahead_get(), 7);
  EXPECT_EQ(typeahead_get(), 24);
}

}  // namespace
