// Screen output handler: output requests of the front end written into the
// screen buffer.
#include <gtest/gtest.h>

#include <string>

#include "crt/crtenv.h"
#include "crt/screen.h"
#include "crt/tables.h"
#include "crt/update.h"
#include "crt/crthnd.h"
#include "outhnd/outfe.h"

namespace {

// The hooks installed in SetUp are lambdas without captures, so they report through these globals,
// which SetUp resets before each test.
int g_lines_ended = 0;
int g_form_pages = 0;
// This is the answer the fake formutil gives to FU_ACTIVE; other operations get 0.
bool g_form_active = false;

class CrtHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    tables_init(0);
    tables_init(1);
    crt_lines = 24;
    crt_cols = 80;
    crt_port = nullptr;
    ASSERT_TRUE(screen_buffer_init());
    // All three printer settings get 8, the same device number that disp and ldisp write to.
    dev_printer_is = dev_system_printer = dev_print_all = 8;
    print_all_status = 0;
    crt_width = 80;
    crthnd_install();
    out_screen_reset();
    g_lines_ended = 0;
    g_form_pages = 0;
    g_form_active = false;
    out_env.line_ended = [](int32_t sc) {
      // Only lines ended on device 8 are counted.
      if (sc == 8) ++g_lines_ended;
    };
    crt_env.formutil = [](int op, int, int, int) { return op == FU_ACTIVE ? int(g_form_active) : 0; };
    crt_env.form_page = [] { ++g_form_pages; };
  }
  void TearDown() override {
    // The hooks live in global structures and would outlast the test, so they are taken out here.
    crt_env.formutil = nullptr;
    crt_env.form_page = nullptr;
    out_env.line_ended = nullptr;
    screen_buffer_free();
  }
  // The last argument of out_text is 1 for display mode here and 0 for line mode in ldisp.
  int disp(const std::string &s, int control = OUT_EOL, int fit = 0) {
    return out_text(s.data(), int32_t(s.size()), 8, control, fit, 1);
  }
  int ldisp(const std::string &s, int control = OUT_EOL) {
    return out_text(s.data(), int32_t(s.size()), 8, control, 0, 0);
  }
  // Text of line n (from 1).
  std::string line(int n) {
    ScreenLine *lp = curbp->b_linep->l_fp;
    while (--n > 0 && lp != curbp->b_linep) lp = lp->l_fp;
    std::string s;
    if (lp == curbp->b_linep) return "<none>";
    // The low byte of a cell is its character; the enhancement and field bits above it are
    // dropped.
    for (int i = 0; i < lp->l_used; ++i) s += char(lp->cells()[i] & 0xFF);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // Unlike line(), this has no check for the end of the ring, so line n must exist.
  ScreenLine *line_ptr(int n) {
    ScreenLine *lp = curbp->b_linep->l_fp;
    while (--n > 0) lp = lp->l_fp;
    return lp;
  }
};

TEST_F(CrtHandler, DisplayModeContinuesAnOpenLine) {
  EXPECT_EQ(disp("A", OUT_NOEOL), 0);
  EXPECT_EQ(disp("B"), 0);
  EXPECT_EQ(line(1), "AB");
  EXPECT_EQ(disp("C", OUT_NOEOL), 0);
  EXPECT_EQ(ldisp("L"), 0);
  EXPECT_EQ(disp("D"), 0);
  EXPECT_EQ(line(2), "CL");  // line mode clears to the end and writes at the cursor
  EXPECT_EQ(line(3), "D");
  // B, L and D each end a line; the OUT_NOEOL pieces A and C do not, which makes 3.
  EXPECT_EQ(g_lines_ended, 3);
}

TEST_F(CrtHandler, WidthWrapsDisplayOutput) {
  crt_width = 20;
  EXPECT_EQ(disp(std::string(25, 'x')), 0);
  EXPECT_EQ(line(1), std::string(20, 'x'));
  EXPECT_EQ(line(2), std::string(5, 'x'));
  // TAB(25) folds into the width: column 5.
  EXPECT_EQ(disp("ab", OUT_NOEOL), 0);
  // For OUT_TAB the length argument carries the column, counted from 1: 25 - 20 = 5, so T lands in
  // cell 4.
  EXPECT_EQ(out_text(nullptr, 25, 8, OUT_TAB, 0, 1), 0);
  EXPECT_EQ(disp("T"), 0);
  EXPECT_EQ(line(3), "ab  T");
}

TEST_F(CrtHandler, TabPastTheCursorStartsANewLine) {
  EXPECT_EQ(disp("abcdef", OUT_NOEOL), 0);
  // Column 3 lies behind the cursor, which stands at offset 6, so the tab is made on the next line
  // with two blanks before T.
  EXPECT_EQ(out_text(nullptr, 3, 8, OUT_TAB, 0, 1), 0);
  EXPECT_EQ(disp("T"), 0);
  EXPECT_EQ(line(1), "abcdef");
  EXPECT_EQ(line(2), "  T");
}

TEST_F(CrtHandler, EnhancementBytes) {
  // The literal is split because a hex escape would swallow the b and c after it as further
  // digits. The codes 0x81 and 0x80 switch inverse on and off and take no cell.
  EXPECT_EQ(disp("a\x81" "bc\x80" "d"), 0);
  ScreenLine *lp = line_ptr(1);
  EXPECT_EQ(lp->cells()[0], 'a');
  EXPECT_EQ(lp->cells()[1], C_INVERSE | 'b');
  EXPECT_EQ(lp->cells()[2], C_INVERSE | 'c');
  EXPECT_EQ(lp->cells()[3], 'd');
  EXPECT_EQ(disp("\x93\xc1"), 0);
  EXPECT_EQ(line_ptr(2)->cells()[0], C_SET2 | 0xC1);
}

TEST_F(CrtHandler, ZonesSpaAndCarriageReturn) {
  EXPECT_EQ(disp("a", OUT_ZONE), 0);
  EXPECT_EQ(disp("b", OUT_ZONE), 0);
  EXPECT_EQ(disp("c"), 0);
  EXPECT_EQ(line(1), "a                   b                   c");
  EXPECT_EQ(disp("x", OUT_NOEOL), 0);
  // For OUT_SPA the length argument is the number of blanks.
  EXPECT_EQ(out_text(nullptr, 3, 8, OUT_SPA, 0, 1), 0);
  EXPECT_EQ(disp("y"), 0);
  EXPECT_EQ(line(2), "x   y");
  EXPECT_EQ(ldisp("12345", OUT_NOEOL), 0);
  // CR returns the cursor to column 0, so the line-mode "ab" that follows clears the rest of 12345
  // instead of leaving "ab345".
  EXPECT_EQ(out_text("ignored", 7, 8, OUT_CR, 0, 0), 0);
  EXPECT_EQ(ldisp("ab"), 0);
  EXPECT_EQ(line(3), "ab");
}

TEST_F(CrtHandler, SpaIsClippedAtTheWidth) {
  crt_width = 10;
  EXPECT_EQ(disp("abcdefgh", OUT_NOEOL), 0);
  EXPECT_EQ(out_text(nullptr, 5, 8, OUT_SPA, 0, 1), 0);
  // 8 + 5 would be 13; the cursor stops at the width, 10, and the next character opens a new line.
  EXPECT_EQ(curbp->b_doto, 10);
  EXPECT_EQ(disp("z"), 0);
  EXPECT_EQ(line(2), "z");
}

TEST_F(CrtHandler, FitNumbersStartANewLine) {
  crt_width = 10;
  EXPECT_EQ(disp("abcdef", OUT_NOEOL), 0);
  EXPECT_EQ(disp(" 12345 ", OUT_NOEOL, 1), 0);
  EXPECT_EQ(line(1), "abcdef");
  EXPECT_EQ(line(2), " 12345");
}

TEST_F(CrtHandler, FormFieldsTakeNumbersOrStarThem) {
  // A form line "[....]" whose four middle cells are an output field.
  EXPECT_EQ(ldisp("[....]"), 0);
  ScreenLine *lp = line_ptr(1);
  lp->l_flags = LF_PROTECTED;
  for (int i = 1; i < 5; ++i) lp->cells()[i] = uint16_t(C_OUTFIELD | ' ');
  curbp->b_dotp = lp;
  curbp->b_doto = 0;
  // The cursor is on the bracket at offset 0, yet the number goes into the field that begins at
  // cell 1.
  EXPECT_EQ(disp(" 123 ", OUT_NOEOL, 1), 0);  // one blank dropped: fits
  EXPECT_EQ(line(1), "[ 123]");
  curbp->b_doto = 0;
  // Five digits cannot fit four cells even without the blanks, so the field is starred and the
  // call returns 120.
  EXPECT_EQ(disp(" 12345 ", OUT_NOEOL, 1), 120);
  EXPECT_EQ(line(1), "[****]");
  // Text outside an output field of a form line overflows.
  curbp->b_doto = 5;
  lp->cells()[5] = ']';
  EXPECT_EQ(disp("zz", OUT_NOEOL), 120);
}

TEST_F(CrtHandler, LineModeLeavesFormLines) {
  EXPECT_EQ(ldisp("form"), 0);
  line_ptr(1)->l_flags = LF_PROTECTED;
  // With the cursor on a protected line, line-mode output must go below it and leave its text
  // alone.
  curbp->b_dotp = line_ptr(1);
  curbp->b_doto = 0;
  EXPECT_EQ(ldisp("below"), 0);
  EXPECT_EQ(line(1), "form");
  EXPECT_EQ(line(2), "below");
}

TEST_F(CrtHandler, RawRequestsMakeMessageLines) {
  EXPECT_EQ(ldisp("first"), 0);
  EXPECT_EQ(out_crt_raw("ERROR 2", 7), 0);
  EXPECT_EQ(line(2), "ERROR 2");
  EXPECT_EQ(line_ptr(2)->l_flags, LF_MESSAGE);
}

TEST_F(CrtHandler, PageStartsAFreshWindowOrClearsTheForm) {
  EXPECT_EQ(ldisp("old"), 0);
  EXPECT_EQ(out_text(nullptr, 0, 8, OUT_PAGE, 0, 1), 0);
  // The window now begins at the cursor line, while "old" stays in the buffer above it.
  EXPECT_EQ(curbp->w_linep, curbp->b_dotp);
  EXPECT_EQ(line(1), "old");
  // With a form active, the page request goes to the form_page hook.
  g_form_active = true;
  EXPECT_EQ(out_text(nullptr, 0, 8, OUT_PAGE, 0, 1), 0);
  EXPECT_EQ(g_form_pages, 1);
}

TEST_F(CrtHandler, LineFeedKeepsTheColumn) {
  EXPECT_EQ(disp("abc", OUT_NOEOL), 0);
  // The line feed ends the line, hence the count of 1, but the cursor goes down in the same
  // column.
  EXPECT_EQ(out_text(nullptr, 0, 8, OUT_LF, 0, 1), 0);
  EXPECT_EQ(curbp->b_doto, 3);
  EXPECT_EQ(g_lines_ended, 1);
  EXPECT_EQ(disp("d"), 0);
  EXPECT_EQ(line(2), "   d");
}

TEST_F(CrtHandler, DisplayFunctionsInText) {
  EXPECT_EQ(disp("abc", OUT_NOEOL), 0);
  // 0x92 then 0xAC (CR, code 44 + 128) then "X": back to column 0.
  EXPECT_EQ(disp("\x92\xac\x90X", OUT_NOEOL), 0);
  // Display mode overwrites single cells, so "bc" survives; line mode would have cleared it.
  EXPECT_EQ(line(1), "Xbc");
}

}  // namespace
