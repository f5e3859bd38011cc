// Screen buffer and screen update against the recording port.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "crt/screen.h"
#include "crt/tables.h"
#include "crt/update.h"
#include "recport.h"

namespace {

// Edits the text buffer through the crt and line calls, runs screen_update(), and compares the
// rows on a RecordingPort with rows worked out directly from the buffer. The fixture shares global
// state with the code under test: crt_port, curbp, the screen size and the cursor state. start()
// sets the port and size before it makes the buffer and runs a first update. Tests of the buffer
// alone read its cells, while those about drawing may also check the recorded operations.
// RandomEdits applies long mixes of edits on a small screen and checks the picture after each
// step.
class Screen : public ::testing::Test {
 protected:
  void start(int lines, int cols) {
    tables_init(0);
    tables_init(1);
    port = std::make_unique<RecordingPort>(lines, cols);
    crt_port = port.get();
    crt_lines = lines;
    crt_cols = cols;
    crt_cursor_state = 1;
    ASSERT_TRUE(screen_buffer_init());
    update_forget();
    screen_update();
    // The first update's own drawing must not count in the tests that compare operations.
    port->reset_counts();
  }
  void SetUp() override { start(24, 80); }
  void TearDown() override {
    screen_buffer_free();
    // The port is destroyed with the fixture, so the global pointer must not outlive it.
    crt_port = nullptr;
  }
  // Text of the cursor line.
  std::string line_text() {
    std::string s;
    ScreenLine *lp = curbp->b_dotp;
    // The header is the end mark of the line ring and has no text of its own.
    if (is_header(lp)) return s;
    for (int i = 0; i < lp->l_used; ++i) s += char(lp->cells()[i] & 0xFF);
    return s;
  }
  void put(const std::string &s) { ASSERT_TRUE(crt_put_text(s.data(), s.size())); }
  // What the screen should show: the window's lines laid out from its first
  // line and offset, rows past the lines blank.
  std::vector<std::string> expected() {
    std::vector<std::string> rows;
    const ScreenLine *lp = curbp->w_linep;
    int off = curbp->w_offset;
    // The lines form a ring closed by the header b_linep; meeting it means that no lines are left.
    while (lp != curbp->b_linep && int(rows.size()) < curbp->w_nrows) {
      int n = line_rows(lp);
      for (int r = 0; r < n && int(rows.size()) < curbp->w_nrows; ++r) {
        std::string s;
        for (int c = 0; c < crt_cols; ++c) {
          // A line is cut into pieces of crt_cols cells. With 80 columns and offset 0, row 1 of a
          // line starts at cell 80.
          int pos = off + r * crt_cols + c;
          s += pos < lp->l_used ? char(crt_port_cell(lp->cells()[pos]).ch) : ' ';
        }
        while (!s.empty() && s.back() == ' ') s.pop_back();
        rows.push_back(s);
      }
      lp = lp->l_fp;
      // The window's offset applies to its first line only; later lines start at their first cell.
      off = 0;
    }
    while (int(rows.size()) < curbp->w_nrows) rows.push_back("");
    return rows;
  }
  // Compares text only, not attributes, and only the window's own rows. The ASSERT stops at the
  // first wrong row but leaves just this function, so a caller that loops has to check for the
  // failure itself.
  void expect_screen_matches(const char *where) {
    std::vector<std::string> want = expected();
    for (int r = 0; r < curbp->w_nrows; ++r)
      ASSERT_EQ(port->text(curbp->w_toprow + r), want[size_t(r)]) << where << ", row " << r;
  }
  std::unique_ptr<RecordingPort> port;
};

TEST_F(Screen, WritingPastTheEndPadsWithBlanks) {
  put("\n");  // an empty line, then the cursor below it
  curbp->b_dotp = curbp->b_linep->l_fp;
  curbp->b_doto = 5;
  put("AB");
  EXPECT_EQ(line_text(), "     AB");
  // Five blanks and two letters fill cells 0 to 6, so the cursor is at offset 7; crt_xpos() counts
  // from 1.
  EXPECT_EQ(crt_xpos(), 8);
}

TEST_F(Screen, WritingBelowTheLastLineAppendsALine) {
  EXPECT_TRUE(is_header(curbp->b_dotp));
  put("X");
  EXPECT_FALSE(is_header(curbp->b_dotp));
  EXPECT_EQ(line_text(), "X");
  EXPECT_EQ(crt_ypos(), 1);
  put("\nY");
  EXPECT_EQ(crt_ypos(), 2);
}

TEST_F(Screen, OverwriteKeepsTheEnhancementAndClearingRemovesIt) {
  // The literal is split because "\x81A" would be read as one hexadecimal escape.
  put("\x81" "A");  // inverse A
  curbp->b_doto = 0;
  put("B");
  ScreenLine *lp = curbp->b_dotp;
  // B came without an enhancement byte, so the inverse bit is the one already in the cell.
  EXPECT_EQ(lp->cells()[0], C_INVERSE | 'B');
  lp->l_used = 0;  // clearing the line drops the cells
  curbp->b_doto = 0;
  put("C");
  EXPECT_EQ(lp->cells()[0], 'C');
}

TEST_F(Screen, EnhancementAndCharacterSetBytes) {
  // Byte 0x81 turns inverse on for the characters after it, and 0x80 turns it off again.
  put("\x81X\x80Y");
  ScreenLine *lp = curbp->b_dotp;
  EXPECT_EQ(lp->cells()[0], C_INVERSE | 'X');
  EXPECT_EQ(lp->cells()[1], 'Y');
  put("\x93\xc1");  // line drawing: 147, 128 + 65
  EXPECT_EQ(lp->cells()[2], C_SET2 | 0xC1);
  put("\x93" "A");  // a code below 128 stays normal
  EXPECT_EQ(lp->cells()[3], 'A');
  put(std::string("\x01", 1));  // control characters are written as blanks
  EXPECT_EQ(lp->cells()[4], ' ');
}

TEST_F(Screen, LineTextWithAndWithoutEnhancements) {
  put("\x81X\x80Y");
  char buf[16];
  ASSERT_EQ(line_get_text(buf, 16, 0, true), 4);
  EXPECT_EQ(std::string(buf, 4), "\x81X\x80Y");
  ASSERT_EQ(line_get_text(buf, 16, 0, false), 2);
  EXPECT_EQ(std::string(buf, 2), "XY");
  put("\x93\xc1");
  ASSERT_EQ(line_get_text(buf, 16, 0, true), 7);
  // The four bytes from before, then the set byte, the character and a closing 0x94 make seven.
  EXPECT_EQ(std::string(buf, 7), "\x81X\x80Y\x93\xc1\x94");
  // Seven bytes do not fit in three: the result is -1, not a shortened text. A start past the last
  // cell, as below, gives 0 instead.
  EXPECT_EQ(line_get_text(buf, 3, 0, true), -1);
  EXPECT_EQ(line_get_text(buf, 16, 9, true), 0);
}

TEST_F(Screen, LongLinesWrapOntoSeveralRows) {
  put(std::string(81, 'x'));
  EXPECT_EQ(crt_ypos(), 1);
  crt_cursor_state = 0;
  EXPECT_EQ(line_rows(curbp->b_dotp), 2);
  screen_update();
  EXPECT_EQ(port->text(0), std::string(80, 'x'));
  EXPECT_EQ(port->text(1), "x");
}

TEST_F(Screen, ALineCannotGrowPastItsLimit) {
  ASSERT_TRUE(line_insert(32752, ' '));
  EXPECT_EQ(curbp->b_dotp->l_size, 32752);
  // The line is full at 32752 cells. A refused insert adds nothing, not even a part, so l_used
  // stays the same.
  EXPECT_FALSE(line_insert(16, ' '));
  EXPECT_EQ(curbp->b_dotp->l_used, 32752);
  EXPECT_EQ(line_alloc(32760), nullptr);
}

TEST_F(Screen, InsertModeShiftsAndDeleteCharsCloses) {
  put("ACD");
  curbp->b_doto = 1;
  curbp->b_mode = MODE_INSERT;
  put("B");
  EXPECT_EQ(line_text(), "ABCD");
  curbp->b_mode = 0;
  curbp->b_doto = 1;
  ASSERT_TRUE(line_delete_chars(2));
  EXPECT_EQ(line_text(), "AD");
  // Only D is left from offset 1 on; a count larger than the rest of the line is cut down and
  // still succeeds.
  ASSERT_TRUE(line_delete_chars(99));
  EXPECT_EQ(line_text(), "A");
}

TEST_F(Screen, FormLinesKeepTheirFields) {
  put("ab..cd");
  ScreenLine *lp = curbp->b_dotp;
  lp->l_flags = LF_PROTECTED;
  // Cells 2 to 5, holding "..cd", become the field; "ab" stays outside it.
  for (int i = 2; i < 6; ++i) lp->cells()[i] |= C_INFIELD;
  // Beyond the used cells a form line refuses the write.
  curbp->b_doto = 8;
  EXPECT_FALSE(crt_put_char('z'));
  // Insert mode pushes the rest of the field right and loses its last cell.
  curbp->b_doto = 2;
  curbp->b_mode = MODE_INSERT;
  EXPECT_TRUE(crt_put_char('X'));
  // The field went from "..cd" to "X..c": d fell off its end and the line kept its six cells.
  EXPECT_EQ(line_text(), "abX..c");
  curbp->b_doto = 0;
  EXPECT_FALSE(crt_put_char('Y'));  // not a field cell
  curbp->b_mode = 0;
  // Deleting inside the field pulls characters left, attributes stay.
  curbp->b_doto = 2;
  ASSERT_TRUE(line_delete_chars(1));
  // The freed last cell of the field is filled with a blank, so the line does not get shorter.
  EXPECT_EQ(line_text(), "ab..c ");
  EXPECT_TRUE(lp->cells()[5] & C_INFIELD);
  curbp->b_doto = 0;
  EXPECT_FALSE(line_delete_chars(1));
}

TEST_F(Screen, MessageLinesBecomeNormalWhenWritten) {
  put("msg");
  curbp->b_dotp->l_flags = LF_MESSAGE;
  curbp->b_doto = 0;
  put("M");
  EXPECT_EQ(curbp->b_dotp->l_flags, 0u);
}

TEST_F(Screen, AppendingAtTheBottomScrollsByOneRow) {
  crt_cursor_state = 0;
  // The last line gets no line feed, so the 24 lines just fill the window and nothing scrolls yet.
  for (int i = 0; i < 24; ++i) put("line " + std::to_string(i) + (i < 23 ? "\n" : ""));
  screen_update();
  expect_screen_matches("full window");
  port->reset_counts();
  put("\nnew line");
  screen_update();
  expect_screen_matches("after append");
  // Rows 1 to 23 move up by one and a blank row opens at 23, so only that row needs drawing.
  EXPECT_EQ(port->ops, (std::vector<std::string>{"del 0 1", "ins 23 1"}));
  EXPECT_EQ(port->drawn_rows, std::vector<int>{23});
  EXPECT_EQ(port->text(23), "new line");
}

TEST_F(Screen, DeletingAMiddleLineMovesTheRowsBelowUp) {
  crt_cursor_state = 0;
  for (int i = 0; i < 30; ++i) put("line " + std::to_string(i) + (i < 29 ? "\n" : ""));
  screen_update();
  // Show lines 0-23 with the cursor on line 10.
  curbp->w_linep = curbp->b_linep->l_fp;
  curbp->w_offset = 0;
  ScreenLine *lp = curbp->b_linep->l_fp;
  for (int i = 0; i < 10; ++i) lp = lp->l_fp;
  curbp->b_dotp = lp;
  curbp->b_doto = 0;
  // The window's first line was set by hand here, so the flag asks the update to show the new
  // view.
  crt_set_flag(WF_HARD);
  screen_update();
  expect_screen_matches("lines 0-23");
  port->reset_counts();
  ASSERT_TRUE(line_delete());
  screen_update();
  expect_screen_matches("after delete");
  EXPECT_EQ(port->ops, (std::vector<std::string>{"del 10 1", "ins 23 1"}));
  EXPECT_EQ(port->drawn_rows, std::vector<int>{23});
  EXPECT_EQ(port->text(23), "line 24");
}

TEST_F(Screen, RefreshOffHoldsTheDrawingUntilOn) {
  screen_update_mode(false);
  put("hidden");
  screen_update();
  EXPECT_EQ(port->text(0), "");
  EXPECT_EQ(port->draws, 0);
  // Turning the mode on draws what was held back, without another screen_update().
  screen_update_mode(true);
  EXPECT_EQ(port->text(0), "hidden");
}

TEST_F(Screen, RowsBelowTheWindowStay) {
  // A window three rows shorter, like the one under the softkey labels.
  curbp->w_nrows = 21;
  // Written straight into the grid, so the buffer knows nothing of these rows. Deleting a row in
  // the window lifts them by one, and an insert inside the window has to push them back down.
  port->set_row_text(21, "LABELS-1");
  port->set_row_text(23, "LABELS-3");
  crt_cursor_state = 0;
  for (int i = 0; i < 40; ++i) {
    put("row " + std::to_string(i) + "\n");
    screen_update();
  }
  expect_screen_matches("short window");
  EXPECT_EQ(port->text(21), "LABELS-1");
  EXPECT_EQ(port->text(23), "LABELS-3");
}

TEST_F(Screen, ReframeUpPutsTheCursorRowAtTheTop) {
  crt_cursor_state = 0;
  for (int i = 0; i < 60; ++i) put(std::string("l") + std::to_string(i) + "\n");
  screen_update();
  // Cursor to line 5, asking for the top.
  ScreenLine *lp = curbp->b_linep->l_fp;
  for (int i = 0; i < 5; ++i) lp = lp->l_fp;
  curbp->b_dotp = lp;
  // A hint of -1 puts the cursor's line on the top row, and 1 further down puts it on the bottom
  // row.
  curbp->w_hint = -1;
  crt_set_flag(WF_MOVE);
  screen_update();
  EXPECT_EQ(port->text(0), "l5");
  EXPECT_EQ(port->cur_row, 0);
  // A move down past the bottom puts the cursor row at the bottom.
  for (int i = 0; i < 30; ++i) lp = lp->l_fp;
  curbp->b_dotp = lp;
  curbp->w_hint = 1;
  crt_set_flag(WF_MOVE);
  screen_update();
  EXPECT_EQ(port->text(23), "l35");
  EXPECT_EQ(port->cur_row, 23);
  expect_screen_matches("after reframe");
}

// Each seed is a test of its own, and the same seed repeats the same edits, so a failing step can
// be run again.
class RandomEdits : public Screen, public ::testing::WithParamInterface<unsigned> {};

TEST_P(RandomEdits, KeepTheScreenRight) {
  // Replaces the 24 by 80 screen from SetUp(). On 8 rows of 12 columns, lines wrap and the window
  // scrolls often.
  start(8, 12);
  std::mt19937 rng(GetParam());
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  for (int step = 0; step < 3000; ++step) {
    int state = pick(4) == 0 ? 0 : 1;
    if (state != crt_cursor_state) crt_set_flag(WF_MOVE);  // as ttcursor does
    crt_cursor_state = state;
    // Cleared at each step, so that the operations listed after a failure belong to that step
    // alone.
    port->reset_counts();
    switch (pick(9)) {
      case 0: case 1: {
        // Up to 29 characters, which take three rows of 12 columns when written on an empty line.
        std::string s(size_t(pick(30)), char('a' + pick(26)));
        if (pick(3) == 0) s += "\n";
        put(s);
        break;
      }
      // The results of this and the other line calls are ignored: an edit may be refused, but the
      // screen must still match the buffer.
      case 2: line_delete(); break;
      case 3: line_open(); break;
      case 4: line_delete_chars(pick(15)); break;
      case 5: {  // cursor to a random line and position
        int n = pick(40);
        ScreenLine *lp = curbp->b_linep->l_fp;
        while (n-- > 0 && lp != curbp->b_linep) lp = lp->l_fp;
        curbp->b_dotp = lp;
        // The offset can be up to two cells past the end, so that later writes also pad with
        // blanks. The header has no cells and takes offset 0.
        curbp->b_doto = is_header(lp) ? 0 : pick(lp->l_used + 3);
        curbp->w_hint = pick(2) ? -1 : 1;
        crt_set_flag(WF_MOVE);
        break;
      }
      // Insert mode stays switched for the following steps, until this case comes up again.
      case 6: curbp->b_mode ^= MODE_INSERT; break;
      case 7: line_insert(pick(20) + 1, 'Z'); break;
      default: crt_set_attr(pick(2), C_INVERSE, pick(10)); break;
    }
    screen_update();
    expect_screen_matches(("step " + std::to_string(step)).c_str());
    // Without this check the loop would go on after a mismatch and bury the first failure under
    // later ones.
    if (HasFatalFailure()) {
      for (auto &o : port->ops) ADD_FAILURE() << o;
      return;
    }
    // The cursor is inside the window.
    ASSERT_GE(port->cur_row, curbp->w_toprow);
    ASSERT_LT(port->cur_row, curbp->w_toprow + curbp->w_nrows);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomEdits, ::testing::Values(12345u, 1u, 2u, 3u, 4u, 5u, 6u, 7u));

// Uses the fixture because start() sets up the translation tables that crt_port_cell() needs.
TEST_F(Screen, BuiltInTranslation) {
  EXPECT_EQ(crt_port_cell(C_SET2 | 0x80 | 82).ch, uint32_t('+'));  // a line-drawing corner
  EXPECT_EQ(crt_port_cell(C_SET2 | 0x80 | 33).ch, uint32_t('|'));
  EXPECT_EQ(crt_port_cell(C_SET2 | 0x80 | 35).ch, uint32_t('-'));
  EXPECT_EQ(crt_port_cell(C_SET1 | 0x80 | 65).ch, uint32_t(' '));  // display-function symbol
  EXPECT_EQ(crt_port_cell(C_SET1 | 0x80 | 41).ch, uint32_t('~'));
  EXPECT_EQ(crt_port_cell(C_SET2 | 0x80 | 97).ch, uint32_t('P'));
  EXPECT_EQ(crt_port_cell(127).ch, 0xFCu);
  EXPECT_EQ(crt_port_cell(140).ch, uint32_t(' '));
  // Enhancements leave the character alone and come out as port attributes, which can be combined.
  EXPECT_EQ(crt_port_cell('A' | C_INVERSE | C_UNDERLINE).attr, PA_REVERSE | PA_UNDERLINE);
  EXPECT_EQ(crt_port_cell('A' | C_BLINK | C_HALFBRIGHT).attr, PA_BLINK | PA_DIM);
}

}  // namespace
