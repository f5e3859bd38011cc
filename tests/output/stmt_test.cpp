// The display, output and printer statements on hand-assembled programs, in
// the form the code generator stores them.
#include <gtest/gtest.h>

#include <memory>

#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/exec.h"
#include "kernel/src/heap.h"
#include "kernel/src/hooks.h"
#include "base/keywords.h"
#include "kernel/src/outstmt.h"
#include "kernel/src/symbols.h"
#include "kernel/src/utype.h"
#include "kernel/src/zd.h"
#include "crt/edit.h"
#include "crt/screen.h"
#include "tests/output/devfixture.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/zdasm.h"

namespace {

// Concatenates words and word vectors.
inline void add_words(Words &w, const Words &v) { w.insert(w.end(), v.begin(), v.end()); }
template <class T>
inline void add_words(Words &w, T v) {
  w.push_back(static_cast<uint16_t>(v));
}
template <class... A>
Words words(A... parts) {
  Words w;
  (add_words(w, parts), ...);
  return w;
}

class StmtTest : public DeviceTest {
 protected:
  void SetUp() override {
    kernel_reset();
    DeviceTest::SetUp();
  }
  void TearDown() override {
    DeviceTest::TearDown();
    zd_hooks = ZdHooks{};
  }

  // Runs the program, then ends the run as a program end does (closing
  // the printers), and returns what the file printer received.
  std::string run_to_file() {
    run_program();
    reset_device();
    return file_out();
  }

  static std::string text(uint16_t id) {
    uint16_t *e = sym_entry(id);
    int32_t b, d;
    get_block(e[0], &b, &d);
    return std::string(heap_chars(d), zd.memory[d]);
  }
};

TEST_F(StmtTest, PrintListsToAFilePrinter) {
  ProgAsm p;
  uint16_t seven = p.num("7"), one = p.num("1"), two = p.num("2"), five = p.num("5"),
           three = p.num("3"), neg = p.num("-2.5"), big = p.num("123456789"), zero = p.num("0"),
           m2 = p.num("-2");
  p.line(10, TK_PRINTER_IS, SK_NVAL, seven, SK_EOL);
  p.line(20, TK_PRINT, SK_NVAL, one, SK_COMMA, SK_NVAL, two, SK_EOL);
  p.line(30, TK_PRINT, SK_STRLIT, lit("A"), SK_SEMI, SK_EOL);
  p.line(40, TK_PRINT, SK_STRLIT, lit("B"), SK_EOL);
  p.line(50, TK_PRINT, SK_OUT_TAB, five, SK_SEMI, SK_STRLIT, lit("X"), SK_EOL);
  p.line(60, TK_PRINT, SK_STRLIT, lit("Y"), SK_SEMI, SK_OUT_SPA, three, SK_SEMI, SK_STRLIT,
         lit("Z"), SK_EOL);
  p.line(70, TK_PRINT);                 // no operands: no end-of-line token
  p.line(75, TK_PRINT, lit("! note"), 12);  // only a trailing comment
  p.line(80, TK_PRINT, SK_COMMA, SK_STRLIT, lit("Q"), SK_EOL);
  p.line(90, TK_PRINT, SK_NVAL, neg, SK_SEMI, SK_NVAL, big, SK_EOL);
  p.line(100, TK_PRINT, SK_STRLIT, lit("L"), SK_SEMI, SK_OUT_LIN, zero, SK_SEMI, SK_STRLIT,
         lit("M"), SK_SEMI, SK_OUT_LIN, m2, SK_SEMI, SK_STRLIT, lit("N"), SK_EOL);
  p.line(110, TK_PRINT, SK_OUT_PAGE, SK_SEMI, SK_EOL);
  p.line(120, TK_PRINT, SK_STRLIT, lit("R"), SK_COMMA, SK_COMMA, SK_STRLIT, lit("S"), SK_EOL);
  p.line(130, TK_PRINT, SK_OUT_TAB, five, SK_EOL);
  p.line(140, TK_PRINT, SK_STRLIT, lit("T"), SK_COMMA, SK_EOL);
  p.line(150, TK_STOP);
  std::string out = run_to_file();
  EXPECT_EQ(zd.ERRN, 0) << zd.ERRM;
  const std::string z20(20, ' ');
  EXPECT_EQ(out, " 1 " + std::string(17, ' ') + " 2 \r\n"
                 "AB\r\n"
                 "    X\r\n"
                 "Y   Z\r\n"
                 "\r\n"
                 "\r\n" +
                     z20 + "Q\r\n"
                     "-2.5  123456789 \r\n"
                     "L\rM\n\nN\r\n"
                     "\f"
                     "R" + std::string(19, ' ') + z20 + "S\r\n"
                     "    \r\n"
                     "T" + std::string(19, ' '));
}

TEST_F(StmtTest, WholeArrays) {
  ProgAsm p;
  uint16_t seven = p.num("7"), a = p.var("A", SYM_INTEGER, 1);
  zd.option_base = 1;
  p.line(10, TK_PRINTER_IS, SK_NVAL, seven, SK_EOL);
  p.line(20, TK_PRINT, SK_NARRAY, a, SK_SEMI, SK_EOL);
  p.line(30, TK_PRINT, SK_EOL);
  p.line(40, TK_PRINT, SK_NARRAY, a, SK_COMMA, SK_STRLIT, lit("end"), SK_EOL);
  p.line(50, TK_STOP);
  std::string out = run_to_file();
  ASSERT_EQ(zd.ERRN, 0) << zd.ERRM;
  std::string ten_zeros;
  for (int i = 0; i < 10; ++i) ten_zeros += " 0 ";
  std::string lines;
  for (int i = 0; i < 10; ++i) lines += " 0 \r\n";
  EXPECT_EQ(out, ten_zeros + "\r\n" + lines + "end\r\n");
}

TEST_F(StmtTest, DispAndLdispGoToTheScreen) {
  ProgAsm p;
  uint16_t one = p.num("1"), two = p.num("2");
  p.line(10, TK_DISP, SK_NVAL, one, SK_COMMA, SK_NVAL, two, SK_EOL);
  p.line(20, TK_LDISP, SK_STRLIT, lit("line"), SK_EOL);
  p.line(30, TK_DISP, SK_STRLIT, lit("open"), SK_SEMI, SK_EOL);
  p.line(40, TK_STOP);
  static int updates;
  updates = 0;
  zd_hooks.screen_update = [] { ++updates; };
  run_program();
  ASSERT_EQ(zd.ERRN, 0) << zd.ERRM;
  ASSERT_EQ(screen_calls().size(), 4u);
  EXPECT_EQ(screen_calls()[0].text, " 1 ");
  EXPECT_EQ(screen_calls()[0].control, OUT_ZONE);
  EXPECT_EQ(screen_calls()[0].fit, 1);
  EXPECT_EQ(screen_calls()[0].display, 1);
  EXPECT_EQ(screen_calls()[1].text, " 2 ");
  EXPECT_EQ(screen_calls()[1].control, OUT_EOL);
  EXPECT_EQ(screen_calls()[2].text, "line");
  EXPECT_EQ(screen_calls()[2].display, 0);
  EXPECT_EQ(screen_calls()[3].control, OUT_NOEOL);
  EXPECT_GE(updates, 3);
}

TEST_F(StmtTest, PrintAllIsCopiesTheScreen) {
  ProgAsm p;
  uint16_t seven = p.num("7");
  p.line(10, TK_PRINT_ALL_IS, SK_NVAL, seven, SK_EOL);
  p.line(20, TK_DISP, SK_STRLIT, lit("shown"), SK_EOL);
  p.line(30, TK_PRINT, SK_STRLIT, lit("printed"), SK_EOL);  // PRINTER IS 8: echoed too
  p.line(40, TK_STOP);
  EXPECT_EQ(run_to_file(), "shown\r\nprinted\r\n");
  EXPECT_EQ(screen_calls().size(), 2u);
}

TEST_F(StmtTest, PrinterWordsAndOptions) {
  ProgAsm p;
  uint16_t seven = p.num("7"), w = p.num("20"), s = p.num("50");
  p.line(10, TK_SYSTEM_PRINTER_IS, SK_NVAL, seven, SK_COMMA, SK_PR_WIDTH, w, SK_COMMA,
         SK_PR_SIZE, s, SK_COMMA, SK_PR_TRANSPARENT, SK_EOL);
  // An error ending releases nothing, so the assignment can be inspected.
  uint16_t ten = p.num("10");
  p.line(20, TK_PRINTER_IS, SK_NVAL, ten, SK_EOL);
  run_program();
  ASSERT_EQ(zd.ERRN, 132) << zd.ERRM;
  EXPECT_EQ(dev_system_printer, 7);
  ASSERT_TRUE(pstatus_find(7));
  EXPECT_EQ(pstatus_find(7)->width, 20);
  EXPECT_EQ(pstatus_find(7)->transparent, 1);

  kernel_reset();
  ProgAsm q;
  q.line(10, TK_PRINTER_IS, SK_PR_STDOUT, SK_EOL);
  q.line(20, TK_PRINT, SK_STRLIT, lit("out"), SK_EOL);
  q.line(30, TK_STOP);
  testing::internal::CaptureStdout();
  run_program();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(zd.ERRN, 0) << zd.ERRM;
  EXPECT_EQ(out, "out\r\n");
  // The program end returned every device to the screen.
  EXPECT_EQ(dev_printer_is, SC_CRT);
  EXPECT_EQ(dev_system_printer, SC_CRT);
  EXPECT_FALSE(pstatus_find(7));
}

TEST_F(StmtTest, Errors) {
  struct Case {
    const char *name;
    Words code;
    int error;
  };
  ProgAsm p;
  uint16_t ten = p.num("10"), big = p.num("1E20"), seven = p.num("7"), w19 = p.num("19"),
           neg = p.num("-1"), nine = p.num("9");
  (void)p;
  const Case cases[] = {
      {"PRINTER IS 10", words(TK_PRINTER_IS, SK_NVAL, ten, SK_EOL), 132},
      {"PRINTER IS 1E20", words(TK_PRINTER_IS, SK_NVAL, big, SK_EOL), 20},
      {"PRINTER IS 7,WIDTH 19", words(TK_PRINTER_IS, SK_NVAL, seven, SK_COMMA, SK_PR_WIDTH, w19, SK_EOL), 19},
      {"PRINT TAB(-1)", words(TK_PRINT, SK_OUT_TAB, neg, SK_EOL), 19},
      {"PRINT SPA(-1)", words(TK_PRINT, SK_OUT_SPA, neg, SK_EOL), 19},
      {"MSI \"NOPE\"", words(TK_MSI, SK_STRLIT, lit("NOPE"), SK_EOL), 77},
      {"MSI \",\"", words(TK_MASS_STORAGE_IS, SK_STRLIT, lit(","), SK_EOL), 52},
      {"REQUEST 10", words(TK_REQUEST, SK_NVAL, ten, SK_EOL), 132},
      {"RELEASE 1E20", words(TK_RELEASE, SK_NVAL, big, SK_EOL), 20},
      {"RELEASE 10", words(TK_RELEASE, SK_NVAL, ten, SK_EOL), 0},
      {"REQUEST 9", words(TK_REQUEST, SK_NVAL, nine, SK_EOL), 0},
      {"CRTCOLS= 79", words(TK_CRTCOLS_EQ, SK_NVAL, p.num("79"), SK_EOL), 881},
      {"CRTCOLS= 100", words(TK_CRTCOLS_EQ, SK_NVAL, p.num("100"), SK_EOL), 880},
      {"CRTLINES= 23", words(TK_CRTLINES_EQ, SK_NVAL, p.num("23"), SK_EOL), 881},
      {"CRTLINES= 256", words(TK_CRTLINES_EQ, SK_NVAL, p.num("256"), SK_EOL), 881},
  };
  for (const Case &c : cases) {
    Words code(c.code.begin() + 1, c.code.end());
    zd.line = code.data();
    int token = c.code[0];
    int rc = 0;
    int raised = catch_error([&] { rc = exec_stmt(token); });
    EXPECT_EQ(raised ? raised : rc, c.error) << c.name;
  }
}

}  // namespace

namespace {

// CURSOR and the cursor functions on a screen buffer of five lines of text
// and an empty sixth.
class CursorTest : public StmtTest {
 protected:
  void SetUp() override {
    StmtTest::SetUp();
    p = std::make_unique<ProgAsm>();
    ASSERT_TRUE(screen_buffer_init());
    for (int i = 0; i < 5; ++i) {
      crt_put_string("0123456789ABCDEFGHIJ");
      crt_next_line();
    }
    crt_goto_line(1);
  }
  void TearDown() override {
    screen_buffer_free();
    StmtTest::TearDown();
  }
  // Runs one statement from its words; returns the error.
  int exec(const Words &w) {
    Words code(w.begin() + 1, w.end());
    zd.thisline = nullptr;
    zd.line = code.data();
    int rc = 0;
    int raised = catch_error([&] { rc = exec_stmt(w[0]); });
    return raised ? raised : rc;
  }
  // The INTEGER value of a function item.
  int32_t fn(uint16_t token) {
    Words code{token, SK_EOL};
    zd.line = code.data();
    RES r;
    xpxa_ref(&r);
    return r.v.i;
  }
  uint16_t cell(int line, int col) {
    ScreenLine *lp = curbp->b_linep->l_fp;
    for (int i = 1; i < line; ++i) lp = lp->l_fp;
    return lp->cells()[col - 1];
  }
  std::unique_ptr<ProgAsm> p;
  uint16_t n(int v) { return p->num(std::to_string(v)); }
};

TEST_F(CursorTest, PositionsLineFirstThenColumn) {
  EXPECT_EQ(exec(words(TK_CURSOR, SK_NVAL, n(5), SK_COMMA, SK_NVAL, n(3), SK_RPAREN, SK_EOL)), 0);
  EXPECT_EQ(fn(SK_XPOS), 5);
  EXPECT_EQ(fn(SK_YPOS), 3);
  // (x): the column only.
  EXPECT_EQ(exec(words(TK_CURSOR, SK_NVAL, n(9), SK_RPAREN, SK_EOL)), 0);
  EXPECT_EQ(fn(SK_XPOS), 9);
  EXPECT_EQ(fn(SK_YPOS), 3);
  // The form the line compiler stores for (x) today: one item.
  EXPECT_EQ(exec(words(TK_CURSOR, SK_NVAL, n(7), SK_EOL)), 0);
  EXPECT_EQ(fn(SK_XPOS), 7);
  // (,y): the line only.
  EXPECT_EQ(exec(words(TK_CURSOR, SK_COMMA, SK_NVAL, n(2), SK_RPAREN, SK_EOL)), 0);
  EXPECT_EQ(fn(SK_YPOS), 2);
  // (x,) then a further item after the separator.
  EXPECT_EQ(exec(words(TK_CURSOR, SK_NVAL, n(4), SK_COMMA, SK_RPAREN, SK_COMMA, SK_DSP_IV, n(2),
                       SK_EOL)),
            0);
  EXPECT_EQ(fn(SK_XPOS), 4);
  EXPECT_EQ(cell(2, 4) & C_INVERSE, C_INVERSE);
  EXPECT_EQ(cell(2, 5) & C_INVERSE, C_INVERSE);
  EXPECT_EQ(cell(2, 6) & C_INVERSE, 0);
}

TEST_F(CursorTest, Errors) {
  const struct {
    const char *name;
    Words w;
    int error;
  } cases[] = {
      {"(0,1)", words(TK_CURSOR, SK_NVAL, n(0), SK_COMMA, SK_NVAL, n(1), SK_RPAREN, SK_EOL), 121},
      {"(1,0)", words(TK_CURSOR, SK_NVAL, n(1), SK_COMMA, SK_NVAL, n(0), SK_RPAREN, SK_EOL), 121},
      {"(,0)", words(TK_CURSOR, SK_COMMA, SK_NVAL, n(0), SK_RPAREN, SK_EOL), 121},
      {"IV 0", words(TK_CURSOR, SK_DSP_IV, n(0), SK_EOL), 121},
      {"UL 5001", words(TK_CURSOR, SK_DSP_UL, n(5001), SK_EOL), 121},
      {"PL 0", words(TK_CURSOR, SK_DSP_PL, n(0), SK_EOL), 121},
      {"UPL 0", words(TK_CURSOR, SK_DSP_UPL, n(0), SK_EOL), 121},
      {"RE 5000", words(TK_CURSOR, SK_DSP_RE, n(5000), SK_EOL), 0},
  };
  for (const auto &c : cases) EXPECT_EQ(exec(c.w), c.error) << c.name;
}

TEST_F(CursorTest, EnhancementsAndFields) {
  crt_goto_line(1);
  crt_goto_col(3);
  ASSERT_EQ(exec(words(TK_CURSOR, SK_DSP_UL, n(4), SK_COMMA, SK_DSP_HB, n(2), SK_COMMA, SK_DSP_IF,
                       n(5), SK_EOL)),
            0);
  EXPECT_EQ(cell(1, 3) & C_ENH, C_UNDERLINE | C_HALFBRIGHT);
  EXPECT_EQ(cell(1, 5) & C_ENH, C_UNDERLINE);
  EXPECT_EQ(cell(1, 7) & C_ENH, 0);
  EXPECT_EQ(fn(SK_IFLEN), 5);
  EXPECT_EQ(fn(SK_OFLEN), 0);
  ASSERT_EQ(exec(words(TK_CURSOR, SK_DSP_RE, n(1), SK_COMMA, SK_DSP_RIF, n(2), SK_EOL)), 0);
  EXPECT_EQ(cell(1, 3) & (C_ENH | C_INFIELD), 0);
  EXPECT_EQ(cell(1, 4) & C_INFIELD, 0);
  crt_goto_col(5);
  EXPECT_EQ(fn(SK_IFLEN), 3);

  // IF* on an unprotected line: back to the start of the field.
  crt_goto_col(7);
  ASSERT_EQ(exec(words(TK_CURSOR, SK_DSP_IFSTAR, SK_EOL)), 0);
  EXPECT_EQ(fn(SK_XPOS), 5);
  // OF* on a protected line: forward to the next output-field cell.
  crt_goto_line(3);
  crt_goto_col(10);
  ASSERT_EQ(exec(words(TK_CURSOR, SK_DSP_OF, n(3), SK_EOL)), 0);
  crt_goto_line(2);
  ASSERT_EQ(exec(words(TK_CURSOR, SK_DSP_PL, n(2), SK_EOL)), 0);
  EXPECT_EQ(fn(SK_YPOS), 2);  // the cursor stays
  ASSERT_EQ(exec(words(TK_CURSOR, SK_DSP_OFSTAR, SK_EOL)), 0);
  EXPECT_EQ(fn(SK_YPOS), 3);
  EXPECT_EQ(fn(SK_XPOS), 10);
  EXPECT_EQ(fn(SK_OFLEN), 3);
}

TEST_F(CursorTest, LineProtection) {
  auto protected_lines = [] {
    std::string s;
    for (ScreenLine *lp = curbp->b_linep->l_fp; !is_header(lp); lp = lp->l_fp)
      s += is_form_line(lp) ? 'P' : '-';
    return s;
  };
  crt_goto_line(2);
  ASSERT_EQ(exec(words(TK_CURSOR, SK_DSP_PL, n(2), SK_EOL)), 0);
  EXPECT_EQ(protected_lines(), "-PP---");
  ASSERT_EQ(exec(words(TK_CURSOR, SK_DSP_UPL, n(1), SK_EOL)), 0);
  EXPECT_EQ(protected_lines(), "--P---");
  ASSERT_EQ(exec(words(TK_CURSOR, SK_DSP_PALL, SK_EOL)), 0);
  EXPECT_EQ(protected_lines(), "PPPPPP");
  ASSERT_EQ(exec(words(TK_CURSOR, SK_DSP_UPALL, SK_EOL)), 0);
  EXPECT_EQ(protected_lines(), "------");
  // Past the last line a line is opened first.
  crt_goto_line(99);
  ASSERT_EQ(exec(words(TK_CURSOR, SK_DSP_PL, n(3), SK_EOL)), 0);
  EXPECT_EQ(protected_lines(), "------P");
}

TEST_F(StmtTest, ReadLabel) {
  ProgAsm p;
  uint16_t a = p.var("A", SYM_STRING), b = p.var("B", SYM_STRING), list = p.var("L", SYM_STRING, 1);
  p.line(10, TK_READ_LABEL, SK_TO, SK_SVAR_REF, a, SK_EOL);
  p.line(20, TK_READ_LABEL, SK_ON, SK_STRLIT, lit(",WORK"), SK_TO, SK_SVAR_REF, b, SK_EOL);
  p.line(30, TK_MSI, SK_STRLIT, lit("WORK"), SK_EOL);
  p.line(40, TK_READ_LABEL, SK_TO, SK_SARRAY, list, SK_EOL);
  p.line(50, TK_STOP);
  run_program();
  ASSERT_EQ(zd.ERRN, 0) << zd.ERRM;
  EXPECT_EQ(text(a), "MAIN");
  EXPECT_EQ(text(b), "WORK");
  uint16_t *e = sym_entry(list);
  int32_t bounds, data;
  get_block(e[0], &bounds, &data);
  int32_t maxlen = static_cast<int32_t>(zd.memory[bounds]);
  int32_t words_per = elem_words(T_STRING, maxlen);
  auto element = [&](int i) {
    int32_t c = data + i * words_per;
    return std::string(heap_chars(c), zd.memory[c]);
  };
  EXPECT_EQ(element(0), "MAIN");
  EXPECT_EQ(element(1), "WORK*");
  EXPECT_EQ(element(2), "");

  kernel_reset();
  ProgAsm q;
  uint16_t c = q.var("C", SYM_STRING);
  q.line(10, TK_READ_LABEL, SK_ON, SK_STRLIT, lit("NOPE"), SK_TO, SK_SVAR_REF, c, SK_EOL);
  run_program();
  EXPECT_EQ(zd.ERRN, 77);
}

TEST_F(StmtTest, Functions) {
  ProgAsm p;
  uint16_t r = p.var("R", SYM_STRING);
  struct Case {
    Words item;
    std::string expected;
  };
  const Case cases[] = {
      {words(SK_MAPPNTRS, p.num("9"), SK_EOL), "INTERNAL"},
      {words(SK_MAPPNTRS, p.num("6"), SK_EOL), "cat >" + dir.file("pipe.out")},
      {words(SK_MAPPNTRS, p.num("3"), SK_EOL), "NONEXISTENT"},
      {words(SK_STRLIT, lit("F,WORK"), SK_MAPFNAMES, tmp(0), SK_EOL), dir.file("work") + "/F"},
      {words(SK_STRLIT, lit(",WORK"), SK_MAPFNAMES, tmp(0), SK_EOL), dir.file("work")},
      {words(SK_STRLIT, lit(""), SK_MAPVOLS, tmp(0), SK_EOL), dir.file("main")},
      {words(SK_MMSPECS, SK_EOL), ",MAIN"},
      {words(SK_LDSPECS, SK_EOL), ",MAIN"},
      {words(SK_EXT_PREFIX, SK_ERRMSGS, p.num("19"), SK_EOL), "Improper value"},
      {words(SK_EXT_PREFIX, SK_ERRMSGS, p.num("44"), SK_EOL), "(ERR44): Message catalog not found"},
      {words(SK_EXT_PREFIX, SK_ERRMSGS, p.num("0"), SK_EOL), ""},
  };
  (void)r;
  for (const Case &c : cases) {
    zd.line = const_cast<uint16_t *>(c.item.data());
    RES v;
    int raised = catch_error([&] { xpxa_ref(&v); });
    ASSERT_EQ(raised, 0);
    EXPECT_EQ(std::string(heap_chars(v.v.s.index) + v.v.s.bofs, v.v.s.len), c.expected);
    free_temp();
  }
  Words pntr = words(SK_PNTR, SK_EOL);
  zd.line = pntr.data();
  RES v;
  xpxa_ref(&v);
  EXPECT_EQ(v.v.i, 8);
  Words bad = words(SK_MAPPNTRS, p.num("100"), SK_EOL);
  zd.line = bad.data();
  EXPECT_EQ(catch_error([&] { xpxa_ref(&v); }), 130);
}

}  // namespace

namespace {

// A user-type value built by hand: an INTEGER, a STRING[5] and a REAL
// array of three members, laid out as instances lay them out.
class StructTest : public StmtTest {
 protected:
  void SetUp() override {
    StmtTest::SetUp();
    int32_t bounds[2] = {1, 3};
    first = alloc_var(T_INTEGER, 0, nullptr, 0);
    int32_t s = alloc_var(T_STRING, 0, nullptr, 5);
    int32_t a = alloc_var(T_REAL, 1, bounds, 0);
    int32_t b, d;
    get_block(first, &b, &d);
    zd.memory[d] = 42;
    get_block(s, &b, &d);
    std::memcpy(heap_chars(d), "abc", 3);
    zd.memory[d] = 3;
    entries[0] = {nullptr, &desc[0], 0};
    entries[1] = {nullptr, &desc[1], s - first};
    entries[2] = {nullptr, &desc[2], a - first};
    cls.magic = CLS_MAGIC;
    std::strcpy(cls.name, "Rec");
    cls.i_member_cnt = 3;
    cls.members = entries;
    value = RES{};
    value.type = R_STRUCT;
    value.v.u.cls = cls_handle(&cls);
    value.v.u.data = first;
    saved = skeywd_lookup(SK_STRUCT_VAL)->exec;
    skeyword_bind_exec(SK_STRUCT_VAL, [](int, RES *r) {
      ++zd.line;
      *r = value;
      return 0;
    });
  }
  void TearDown() override {
    skeyword_bind_exec(SK_STRUCT_VAL, saved);
    StmtTest::TearDown();
  }
  ClassRecord cls{};
  MemberDesc desc[3]{};
  MemberEntry entries[3];
  int32_t first = 0;
  SecExecOp saved = nullptr;
  static inline RES value;
};

TEST_F(StructTest, MembersInDeclarationOrder) {
  ProgAsm p;
  uint16_t seven = p.num("7"), v = p.var("V");
  p.line(10, TK_PRINTER_IS, SK_NVAL, seven, SK_EOL);
  p.line(20, TK_PRINT, SK_STRUCT_VAL, v, SK_SEMI, SK_EOL);
  p.line(30, TK_PRINT, SK_EOL);
  p.line(40, TK_PRINT, SK_STRUCT_VAL, v, SK_COMMA, SK_STRLIT, lit("end"), SK_EOL);
  p.line(50, TK_STOP);
  std::string out = run_to_file();
  ASSERT_EQ(zd.ERRN, 0) << zd.ERRM;
  EXPECT_EQ(out, " 42 abc 0  0  0 \r\n"
                 " 42 \r\nabc\r\n 0 \r\n 0 \r\n 0 \r\nend\r\n");
}

}  // namespace
