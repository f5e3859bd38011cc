// Drawing into the recording window layer: frames, titles, labels and
// markers at their cells, focus, clipping, stacking, windows removed, and
// how many cells a change redraws.
#include <gtest/gtest.h>

#include "dlg/object.h"
#include "tests/dlg/recscreen.h"
#include "tests/dlg/script.h"

namespace {

class Draw : public dlgtest::Fresh {
 protected:
  void SetUp() override {
    Fresh::SetUp();
    dlg_screen = &screen;
  }
  void TearDown() override {
    Fresh::TearDown();
    EXPECT_EQ(screen.out_of_bounds, 0);
  }
  std::string cut(int row, int col, int n) { return (screen.row(row) + std::string(size_t(col + n), ' ')).substr(size_t(col), size_t(n)); }
  RecScreen screen;
};

TEST_F(Draw, FrameTitleAndControls) {
  dlgtest::run_script({"N main dialog -> 0", "S main.x 10 -> 0", "S main.y 5 -> 0", "S main.w 30 -> 0",
                       "S main.h 8 -> 0", "S main.title \"Orders\" -> 0", "N main.ok pushbutton -> 0",
                       "S main.ok.text \"&OK\" -> 0", "S main.ok.w 6 -> 0", "S main.ok.x 2 -> 0", "S main.ok.y 5 -> 0",
                       "N main.c checkbox -> 0", "S main.c.text \"Paid\" -> 0", "S main.c.x 2 -> 0", "S main.c.y 1 -> 0",
                       "S main.c.active 1 -> 0", "N main.r radiobutton -> 0", "S main.r.text \"&Cash\" -> 0",
                       "S main.r.x 2 -> 0", "S main.r.y 2 -> 0", "S main.r.active 1 -> 0", "N main.s statictext -> 0",
                       "S main.s.text \"Na&me\" -> 0", "S main.s.x 2 -> 0", "S main.s.y 3 -> 0"});
  ASSERT_EQ(dm_draw("main"), 0);
  EXPECT_EQ(cut(5, 10, 30), "+Orders----------------------+");
  EXPECT_EQ(cut(6, 10, 30), "| [X] Paid                   |");
  // As stored, a label is cut to the width its shown length gave.
  EXPECT_EQ(cut(7, 10, 30), "| (*) &Cas                   |");
  EXPECT_EQ(cut(8, 10, 30), "| Na&m                       |");
  EXPECT_EQ(cut(10, 10, 30), "| [&OK ]                     |");
  EXPECT_EQ(cut(12, 10, 30), "+----------------------------+");
  // With the alt key the markers apply and the hotkey is underlined.
  dlgtest::run_script({"S main.alt 274 -> 0"});
  ASSERT_EQ(dm_draw("main"), 0);
  EXPECT_EQ(cut(10, 10, 30), "| [ OK ]                     |");
  EXPECT_EQ(cut(7, 10, 30), "| (*) Cash                   |");
  EXPECT_TRUE(screen.at(10, 14).attr & PA_UNDERLINE);
  EXPECT_FALSE(screen.at(10, 15).attr & PA_UNDERLINE);
  EXPECT_TRUE(screen.at(8, 14).attr & PA_UNDERLINE);  // the m of Name
}

TEST_F(Draw, BorderStylesAndGroupBoxTitle) {
  dlgtest::run_script({"N d dialog -> 0", "S d.w 20 -> 0", "S d.h 6 -> 0", "S d.border 0 -> 0",
                       "N d.g groupbox -> 0", "S d.g.w 10 -> 0", "S d.g.h 3 -> 0", "S d.g.y 1 -> 0",
                       "S d.g.title \"Box\" -> 0", "N d.t groupbox -> 0", "S d.t.x 12 -> 0", "S d.t.w 6 -> 0",
                       "S d.t.h 2 -> 0", "S d.t.border 0 -> 0", "S d.t.title \"Only\" -> 0"});
  ASSERT_EQ(dm_draw("d"), 0);
  EXPECT_EQ(cut(0, 0, 20), "             Only   ");
  EXPECT_EQ(cut(1, 0, 10), "+Box-----+");
  EXPECT_EQ(cut(2, 0, 10), "|        |");
  EXPECT_EQ(cut(3, 0, 10), "+--------+");
}

TEST_F(Draw, FocusedButtonIsInverse) {
  dlgtest::run_script({"N d dialog -> 0", "S d.w 20 -> 0", "S d.h 4 -> 0", "N d.a pushbutton -> 0",
                       "S d.a.text \"A\" -> 0", "S d.a.w 5 -> 0", "S d.a.y 1 -> 0", "N d.b pushbutton -> 0",
                       "S d.b.text \"B\" -> 0", "S d.b.w 5 -> 0", "S d.b.x 8 -> 0", "S d.b.y 1 -> 0",
                       "S d.b.fgc 8 -> 0", "S d.a.focus 1 -> 0"});
  ASSERT_EQ(dm_draw("d"), 0);
  EXPECT_EQ(screen.at(1, 2).attr, PA_REVERSE);  // the label area, not the brackets
  EXPECT_EQ(screen.at(1, 0).attr, 0);
  EXPECT_EQ(screen.at(1, 10).attr, PA_DIM);
  // The focus on a half-bright button makes it inverse instead.
  dlgtest::run_script({"S d.b.focus 1 -> 0"});
  screen.reset_counts();
  ASSERT_EQ(dm_draw("d"), 0);
  EXPECT_EQ(screen.at(1, 10).attr, PA_REVERSE);
  EXPECT_EQ(screen.at(1, 2).attr, 0);
  // Only the two buttons are drawn again, each over its width.
  EXPECT_EQ(screen.cells_put, 10);
  EXPECT_EQ(dialog_table[0].cursor_x, 9);
  EXPECT_EQ(dialog_table[0].cursor_y, 1);
}

TEST_F(Draw, ScrollBarThumb) {
  dlgtest::run_script({"N d dialog -> 0", "S d.w 20 -> 0", "S d.h 12 -> 0", "S d.border 0 -> 0",
                       "N d.v scrollbar -> 0", "S d.v.w 1 -> 0", "S d.v.h 10 -> 0", "S d.v.pagemotion 25 -> 0",
                       "S d.v.curvalue 50 -> 0", "N d.z scrollbar -> 0", "S d.z.x 5 -> 0", "S d.z.w 1 -> 0",
                       "S d.z.h 6 -> 0", "S d.z.maxvalue 0 -> 0", "N d.hz scrollbar -> 0", "S d.hz.direction 1 -> 0",
                       "S d.hz.x 8 -> 0", "S d.hz.w 10 -> 0", "S d.hz.h 1 -> 0", "S d.hz.curvalue 100 -> 0"});
  ASSERT_EQ(dm_draw("d"), 0);
  std::string col;
  std::string inv;
  for (int r = 0; r < 10; ++r) {
    col += char(screen.at(r, 0).ch);
    inv += screen.at(r, 0).attr & PA_REVERSE ? '#' : '.';
  }
  // Track of 8 cells: a thumb of 25 * 8 / 100 = 2 cells at (50 + 8 * 50) / 100 = 4.
  EXPECT_EQ(col, "^||||  ||v");
  EXPECT_EQ(inv, ".....##...");
  // maxvalue 0: the thumb fills the track.
  std::string z;
  for (int r = 0; r < 6; ++r) z += screen.at(r, 5).attr & PA_REVERSE ? '#' : char(screen.at(r, 5).ch);
  EXPECT_EQ(z, "^####v");
  // Horizontal at the end: a thumb of 10 * 8 / 100 = 1 cell, lowered to the last track cell.
  EXPECT_EQ(cut(0, 8, 10), "<------- >");
  EXPECT_TRUE(screen.at(0, 16).attr & PA_REVERSE);
}

// A dialog wider than the screen is centred off its edges: only the part on
// screen is shown, in its place.
TEST_F(Draw, PartlyOffScreen) {
  dlgtest::run_script({"N d dialog -> 0", "S d.w 100 -> 0", "S d.h 3 -> 0", "S d.x -1 -> 0", "S d.y 2 -> 0",
                       "N d.l statictext -> 0", "S d.l.x 10 -> 0", "S d.l.y 1 -> 0", "S d.l.text \"Left\" -> 0",
                       "N e dialog -> 0", "S e.x 75 -> 0", "S e.y 10 -> 0", "S e.w 10 -> 0", "S e.h 3 -> 0",
                       "N f dialog -> 0", "S f.x 200 -> 0", "S f.w 10 -> 0", "S f.h 3 -> 0"});
  ASSERT_EQ(dm_draw("d"), 0);
  ASSERT_EQ(dm_draw("e"), 0);
  ASSERT_EQ(dm_draw("f"), 0);
  EXPECT_EQ(screen.row(3), "Left");
  EXPECT_EQ(screen.row(2), std::string(80, '-'));
  EXPECT_EQ(screen.row(10), std::string(75, ' ') + "+----");
  EXPECT_EQ(screen.windows.size(), 2u);  // nothing of f is on screen: no window
}

TEST_F(Draw, StackingAndRemoval) {
  screen.text_row(0, "text screen line");
  dlgtest::run_script({"N a dialog -> 0", "S a.w 10 -> 0", "S a.h 3 -> 0", "S a.title \"A\" -> 0", "N b dialog -> 0",
                       "S b.x 5 -> 0", "S b.w 10 -> 0", "S b.h 3 -> 0", "S b.title \"B\" -> 0"});
  ASSERT_EQ(dm_draw("a"), 0);
  ASSERT_EQ(dm_draw("b"), 0);
  EXPECT_EQ(screen.row(0), "+A---+B-------+");
  ASSERT_EQ(dm_draw("a"), 0);  // to the front again, drawn whole
  EXPECT_EQ(screen.row(0), "+A-------+----+");
  EXPECT_EQ(dm_screen(-1), 1);
  dlgtest::run_script({"S a.visible 0 -> 0"});
  EXPECT_EQ(screen.row(0), "text +B-------+e");
  dlgtest::run_script({"D b -> 0"});
  EXPECT_EQ(screen.row(0), "text screen line");
  EXPECT_EQ(dm_screen(-1), 0);
  EXPECT_EQ(screen.windows.size(), 0u);
}

// Moving a dialog makes its window again; a window that cannot be made is
// status 5.
TEST_F(Draw, MovedAndFailedWindows) {
  dlgtest::run_script({"N a dialog -> 0", "S a.w 10 -> 0", "S a.h 3 -> 0"});
  ASSERT_EQ(dm_draw("a"), 0);
  dlgtest::run_script({"S a.x 30 -> 0"});
  ASSERT_EQ(dm_draw("a"), 0);
  EXPECT_EQ(screen.opens, 2);
  EXPECT_EQ(screen.closes, 1);
  EXPECT_EQ(screen.row(0), std::string(30, ' ') + "+--------+");
  screen.fail_open = true;
  dlgtest::run_script({"S a.x 40 -> 0"});
  EXPECT_EQ(dm_draw("a"), DS_MEMORY);
  EXPECT_EQ(dm_draw("nosuch"), DS_PATH);
}

// Eight levels are drawn: the dialog and seven below it.
TEST_F(Draw, EightLevelsDeep) {
  std::vector<std::string> s = {"N d dialog -> 0", "S d.w 40 -> 0", "S d.h 12 -> 0", "S d.border 0 -> 0"};
  std::string path = "d";
  for (int i = 1; i <= 7; ++i) {
    path += ".g";
    s.push_back("N " + path + " groupbox -> 0");
    s.push_back("S " + path + ".x 1 -> 0");
    s.push_back("S " + path + ".y 1 -> 0");
    s.push_back("S " + path + ".w " + std::to_string(30 - 2 * i) + " -> 0");
    s.push_back("S " + path + ".h " + std::to_string(11 - i) + " -> 0");
    s.push_back("S " + path + ".border 0 -> 0");
  }
  s.push_back("N " + path + ".t statictext -> 0");
  s.push_back("S " + path + ".t.text \"deep\" -> 0");
  s.push_back("N d.g.g.t statictext -> 0");
  s.push_back("S d.g.g.t.text \"shallow\" -> 0");
  dlgtest::run_script(s);
  ASSERT_EQ(dm_draw("d"), 0);
  EXPECT_EQ(screen.row(2), "  shallow");
  EXPECT_EQ(screen.row(7), "");
}

// Without a screen nothing is drawn and no window is made, yet drawing
// succeeds.
TEST_F(Draw, NoScreen) {
  dlg_screen = nullptr;
  dlgtest::run_script({"N a dialog -> 0", "S a.w 10 -> 0", "S a.h 3 -> 0", "S a.x -1 -> 0", "G a.x -> i:35"});
  EXPECT_EQ(dm_draw("a"), 0);
  EXPECT_EQ(dm_draw(""), 0);
  EXPECT_EQ(dm_screen(-1), 0);
  EXPECT_EQ(dm_screen(0), 0);
  dlgtest::run_script({"G a.visible -> i:1"});
}

}  // namespace
