// The execution loop and the statements served beside it, run on
// hand-assembled programs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/exec.h"
#include "kernel/src/heap.h"
#include "kernel/src/hooks.h"
#include "kernel/src/symbols.h"
#include "kernel/src/zd.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/zdasm.h"

namespace {

// Assembles token programs word by word with ProgAsm, runs them and inspects the kernel's global
// state afterwards: the error fields, the variables on the heap and the last screen text. Most
// tests go through run_program. Some point zd.line at a hand-made word list and call exec_stmt or
// the evaluator directly, inside catch_error, which turns a raised error into a number. SetUp
// empties the kernel before each test, and tests with several programs call kernel_reset between
// them. Hooks in zd_hooks stand in for the parser, the events code and the display.
class ExecTest : public ::testing::Test {
 protected:
  void SetUp() override { kernel_reset(); }
  // The hooks are global, so one left installed would still be called in the tests that follow.
  void TearDown() override { zd_hooks = ZdHooks{}; }

  // The INTEGER or REAL value of a variable, as a double.
  static double value(uint16_t id) {
    // The first word of a symbol entry is a block number. get_block turns it into two offsets into
    // zd.memory, b for the array bounds and d for the data.
    uint16_t *e = sym_entry(id);
    int32_t b, d;
    get_block(e[0], &b, &d);
    // The top four bits of the second word are the kind, in the same SYM_ codes that var takes.
    int kind = e[1] >> 12;
    if (kind == SYM_INTEGER || kind == SYM_DINTEGER) return static_cast<int32_t>(zd.memory[d]);
    DECNUM x;
    // A REAL spans several heap words, so its bytes are copied into a DECNUM before conversion.
    // Any kind but the two integer ones is read this way.
    std::memcpy(&x, &zd.memory[d], sizeof x);
    double out;
    math_to_double(&x, &out);
    return out;
  }
  static std::string text(uint16_t id) {
    uint16_t *e = sym_entry(id);
    int32_t b, d;
    get_block(e[0], &b, &d);
    // The word at d is the length in characters. Passing it on keeps any NUL characters inside the
    // text.
    return std::string(heap_chars(d), zd.memory[d]);
  }
};

// I = I + 1 as the code generator stores it.
void add_one(ProgAsm &p, int no, uint16_t i, uint16_t one) {
  // An operator comes before its operands and leaves its result in tmp(0). SK_NASSIGN then names
  // the target first and the source second, so the sum goes from tmp(0) to i.
  p.line(no, TK_IMPLIED_LET, SK_PLUS, i, one, SK_NASSIGN, i, tmp(0), SK_EOL);
}

TEST_F(ExecTest, LetAndImpliedLet) {
  ProgAsm p;
  uint16_t i = p.var("I", SYM_INTEGER), r = p.var("R"), one = p.num("1"), half = p.num("2.5");
  add_one(p, 10, i, one);
  p.line(20, TK_LET, SK_PLUS, i, one, SK_NASSIGN, i, tmp(0), SK_EOL);
  p.line(30, TK_LET, SK_NASSIGN, r, half, SK_EOL);
  p.line(40, TK_STOP);
  run_program();
  EXPECT_EQ(zd.ERRN, 0) << zd.ERRM;
  EXPECT_EQ(value(i), 2);
  EXPECT_EQ(value(r), 2.5);
  EXPECT_EQ(zd.run_state, 0);
}

TEST_F(ExecTest, TypedLetIsDisplayed) {
  // A static can be used in a lambda without a capture. It is set to 0 here so that a repeated run
  // of the test counts afresh.
  static int shown;
  shown = 0;
  zd_hooks.let_display = [](const RES *) { ++shown; };
  ProgAsm p;
  uint16_t i = p.var("I", SYM_INTEGER), one = p.num("1");
  p.line(10, TK_STOP);
  // A typed line runs with line_no 0.
  uint16_t typed[] = {SK_NASSIGN, i, one, SK_EOL};
  zd.line_no = 0;
  // zd.line points past the statement token, which exec_stmt gets as its argument.
  zd.line = typed;
  EXPECT_EQ(catch_error([] { exec_stmt(TK_IMPLIED_LET); }), 0);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(value(i), 1);
}

TEST_F(ExecTest, OneLineIf) {
  ProgAsm p;
  uint16_t i = p.var("I", SYM_INTEGER), n = p.var("N", SYM_INTEGER), one = p.num("1"),
           three = p.num("3"), l20 = p.lref(20);
  p.line(5, TK_IMPLIED_LET, SK_NASSIGN, n, three, SK_EOL);
  add_one(p, 20, i, one);
  p.line(30, TK_IF, SK_NLT, i, n, SK_THEN, l20);                   // IF I<N THEN 20
  p.line(40, TK_IF, SK_NLT, n, i, SK_THEN, TK_STOP);              // false: not taken
  p.line(50, TK_IF, SK_NEQ, i, n, SK_THEN, TK_IMPLIED_LET, SK_PLUS, n, one, SK_NASSIGN, n, tmp(0),
         SK_EOL);                                                  // IF I=N THEN N=N+1
  p.line(60, TK_STOP);
  p.resolve();
  run_program();
  EXPECT_EQ(zd.ERRN, 0) << zd.ERRM;
  EXPECT_EQ(value(i), 3);
  EXPECT_EQ(value(n), 4);
}

TEST_F(ExecTest, IfToAMissingLineIsError3) {
  ProgAsm p;
  uint16_t one = p.num("1"), l99 = p.lref(99);
  p.line(10, TK_IF, SK_NVAL, one, SK_THEN, l99);
  p.line(20, TK_STOP);
  // Resolving accepts a reference to a line that does not exist. The error comes only when the IF
  // takes the branch, and ERRL names the IF's line, not 99.
  p.resolve();
  run_program();
  EXPECT_EQ(zd.ERRN, 3);
  EXPECT_EQ(zd.ERRL, 10);
  EXPECT_STREQ(zd.ERRM, "ERROR 3 IN LINE 10");
}

TEST_F(ExecTest, ProgramWithoutEndIsError5) {
  ProgAsm p;
  uint16_t i = p.var("I", SYM_INTEGER), one = p.num("1");
  add_one(p, 10, i, one);
  run_program();
  // Running off the end is charged to the last line of the program, here 10.
  EXPECT_EQ(zd.ERRN, 5);
  EXPECT_EQ(last_screen, "ERROR 5 IN LINE 10\n");
}

TEST_F(ExecTest, ErrorFormatsOfErrm) {
  // A typed line: no line number.
  zd.line_no = 0;
  set_error(36);
  EXPECT_STREQ(zd.ERRM, "ERROR 36");
  ProgAsm main;
  main.line(10, TK_STOP);
  zd.line_no = 10;
  set_error(17);
  EXPECT_STREQ(zd.ERRM, "ERROR 17 IN LINE 10");
  EXPECT_EQ(zd.ERRL, 10);
  EXPECT_EQ(zd.ERRN, 17);
  // The second program becomes the one that errors are reported for, and the name on its SUB line
  // is added in parentheses.
  ProgAsm sub;
  uint16_t name = sub.named("Calc", INFO_LSUB);
  sub.line(100, TK_SUB, name, SK_EOL);
  zd.line_no = 100;
  set_error(8);
  EXPECT_STREQ(zd.ERRM, "ERROR 8 IN LINE 100 (Calc)");
}

TEST_F(ExecTest, ErrnErrlErrmFunctions) {
  ProgAsm p;
  uint16_t n = p.var("N", SYM_INTEGER), l = p.var("L", SYM_INTEGER), m = p.var("M", SYM_STRING);
  // M gets a block for 40 characters by hand. The message expected below has 19, one more than the
  // 18 a string holds by default.
  p.segment()->symtab[symtab_offset(m)] = static_cast<uint16_t>(alloc_var(T_STRING, 0, nullptr, 40));
  p.line(10, TK_STOP);
  zd.line_no = 10;
  set_error(31);
  // Back to 0 as for a typed line; ERRL must still give the 10 stored by set_error.
  zd.line_no = 0;
  RES r;
  uint16_t item1[] = {SK_ERRN, SK_NASSIGN, n, tmp(0), SK_EOL};
  uint16_t item2[] = {SK_ERRL, SK_NASSIGN, l, tmp(0), SK_EOL};
  uint16_t item3[] = {SK_ERRMS, SK_SASSIGN, m, tmp(0), SK_EOL};
  auto eval = [&](uint16_t *w) {
    // The item both computes and assigns, so the variables hold the results and r is not looked
    // at.
    zd.line = w;
    return catch_error([&] { xpxa_ref(&r); });
  };
  EXPECT_EQ(eval(item1), 0);
  EXPECT_EQ(eval(item2), 0);
  EXPECT_EQ(eval(item3), 0);
  EXPECT_EQ(value(n), 31);
  EXPECT_EQ(value(l), 10);
  EXPECT_EQ(text(m), "ERROR 31 IN LINE 10");
}

TEST_F(ExecTest, UnknownTokenIs1004) {
  ProgAsm p;
  // No keyword row has this token.
  p.line(10, 0x7777);
  p.line(20, TK_STOP);
  run_program();
  EXPECT_EQ(zd.ERRN, 1004);
  // Known rows whose operation is not built yet say the same.
  kernel_reset();
  ProgAsm q;
  q.line(10, TK_EXT_PREFIX, 0xC80A);  // SEND COMMAND # (unsupported)
  q.line(20, TK_STOP);
  run_program();
  EXPECT_EQ(zd.ERRN, 1004);
}

TEST_F(ExecTest, ExtensionGroupOutsideTheSetIsError1) {
  ProgAsm p;
  // An extension word has its top bit set, the group number from bit 10 up and the entry number in
  // the low bits. Group 6, entry 1 is thus 0x9801.
  p.line(10, TK_EXT_PREFIX, 0x8000 | (6 << 10) | 1);
  p.line(20, TK_STOP);
  run_program();
  EXPECT_EQ(zd.ERRN, 1);
  kernel_reset();
  ProgAsm q;
  uint16_t i = q.var("I", SYM_INTEGER);
  // The same check for an extension used as a function within an expression, here with group 10.
  q.line(10, TK_IMPLIED_LET, SK_EXT_PREFIX, 0x8000 | (10 << 10) | 1, SK_NASSIGN, i, tmp(0), SK_EOL);
  q.line(20, TK_STOP);
  run_program();
  EXPECT_EQ(zd.ERRN, 1);
}

TEST_F(ExecTest, DataReadRestore) {
  ProgAsm p;
  uint16_t a = p.var("A"), b = p.var("B", SYM_INTEGER), s = p.var("S", SYM_STRING),
           t = p.var("T", SYM_STRING), l40 = p.lref(40);
  p.line(10, TK_READ, SK_NVAR_REF, a, SK_COMMA, SK_NVAR_REF, b, SK_COMMA, SK_SVAR_REF, s, SK_COMMA,
         SK_SVAR_REF, t, SK_EOL);
  p.line(20, TK_DATA, lit(" 1.5, 2.5 ,\"A, B\" , two words  "));
  p.line(30, TK_RESTORE, l40);
  p.line(35, TK_DATA, lit("99"));
  p.line(40, TK_READ, SK_NVAR_REF, b, SK_EOL);
  p.line(50, TK_DATA, lit("7"));
  p.line(60, TK_STOP);
  p.resolve();
  run_program();
  EXPECT_EQ(zd.ERRN, 0) << zd.ERRM;
  EXPECT_EQ(value(a), 1.5);
  EXPECT_EQ(text(s), "A, B");
  EXPECT_EQ(text(t), "two words");  // inner blanks kept, trailing lost
  EXPECT_EQ(value(b), 7);           // 2.5 rounded to 3, then RESTORE 40 read 7
}

TEST_F(ExecTest, ReadErrors) {
  struct Case {
    const char *data;
    bool numeric;
    int error;
  };
  const Case cases[] = {
      {"\"X\"", true, 32},  // a quoted value into a number
      {"1X", true, 32},     // not a number
      {"1", true, 0},
      {"1", false, 0},
  };
  for (const Case &c : cases) {
    // SetUp resets the kernel only before the first case, so each further case has to start with
    // its own reset.
    kernel_reset();
    ProgAsm p;
    uint16_t v = c.numeric ? p.var("V") : p.var("V", SYM_STRING);
    p.line(10, TK_READ, c.numeric ? SK_NVAR_REF : SK_SVAR_REF, v, SK_EOL);
    p.line(20, TK_DATA, lit(c.data));
    p.line(30, TK_STOP);
    run_program();
    EXPECT_EQ(zd.ERRN, c.error) << c.data;
  }
  // Reading past the last item.
  kernel_reset();
  ProgAsm p;
  uint16_t v = p.var("V");
  // The first item takes the only value and the second finds none. ERRL is the line of the READ,
  // not of the DATA.
  p.line(10, TK_READ, SK_NVAR_REF, v, SK_COMMA, SK_NVAR_REF, v, SK_EOL);
  p.line(20, TK_DATA, lit("1"));
  p.line(30, TK_STOP);
  run_program();
  EXPECT_EQ(zd.ERRN, 36);
  EXPECT_EQ(zd.ERRL, 10);
}

TEST_F(ExecTest, ReadWholeArray) {
  ProgAsm p;
  uint16_t a = p.var("A", SYM_INTEGER, 1);
  // Bounds are pairs of lower bound and element count, not upper bound: 0 and 11 give A(0) to
  // A(10).
  int32_t bounds[] = {0, 11};
  p.segment()->symtab[symtab_offset(a)] = static_cast<uint16_t>(alloc_var(T_INTEGER, 1, bounds, 0));
  p.line(10, TK_READ, SK_NARRAY, a, SK_EOL);
  p.line(20, TK_DATA, lit("1,2,3,4,5,6,7,8,9,10,11"));
  p.line(30, TK_STOP);
  run_program();
  EXPECT_EQ(zd.ERRN, 0) << zd.ERRM;
  uint16_t *e = sym_entry(a);
  int32_t b, d;
  get_block(e[0], &b, &d);
  EXPECT_EQ(zd.memory[b + 1], 11u);
  // The elements lie one after the other, an INTEGER to a heap word.
  for (int k = 0; k < 11; ++k) EXPECT_EQ(zd.memory[d + k], static_cast<uint32_t>(k + 1));
}

TEST_F(ExecTest, Redim) {
  ProgAsm p;
  uint16_t a = p.var("A", SYM_INTEGER, 2), n = p.var("N", SYM_INTEGER, 1), one = p.num("1"),
           two = p.num("2"), five = p.num("5"), forty = p.num("40");
  int32_t bounds[] = {0, 4, 0, 5};  // A(0:3,0:4): 20 words
  uint16_t *e = p.segment()->symtab + symtab_offset(a);
  e[0] = static_cast<uint16_t>(alloc_var(T_INTEGER, 2, bounds, 0));
  // REDIM A(1:2, 5) fits (2 x 6 = 12 <= 20).
  p.line(10, TK_REDIM, a, SK_NVAL, one, SK_COLON, SK_NVAL, two, SK_COMMA, SK_NVAL, five, SK_RPAREN,
         SK_EOL);
  p.line(20, TK_STOP);
  run_program();
  EXPECT_EQ(zd.ERRN, 0) << zd.ERRM;
  int32_t b, d;
  get_block(e[0], &b, &d);
  // The block now holds the new pairs. 1:2 became lower bound 1 with 2 elements, and the plain 5
  // became 0:5, lower bound 0 with 6.
  EXPECT_EQ(zd.memory[b], 1u);
  EXPECT_EQ(zd.memory[b + 1], 2u);
  EXPECT_EQ(zd.memory[b + 2], 0u);
  EXPECT_EQ(zd.memory[b + 3], 6u);

  struct Case {
    Words line;
    int error;
  };
  // In turn: one subscript for two dimensions, 6 x 41 = 246 elements for a block of 20 words, an
  // upper bound below its lower bound, and an array that has no block.
  const Case cases[] = {
      {{a, SK_NVAL, forty, SK_RPAREN, SK_EOL}, 16},                               // wrong dims
      {{a, SK_NVAL, five, SK_COMMA, SK_NVAL, forty, SK_RPAREN, SK_EOL}, 16},      // too large
      {{a, SK_NVAL, two, SK_COLON, SK_NVAL, one, SK_COMMA, SK_NVAL, one, SK_RPAREN, SK_EOL}, 16},
      {{n, SK_NVAL, five, SK_RPAREN, SK_EOL}, 13},                                // not allocated
  };
  for (const Case &c : cases) {
    Words w{TK_REDIM};
    w.insert(w.end(), c.line.begin(), c.line.end());
    w.push_back(0);
    zd.line = w.data() + 1;
    int r = 0;
    // REDIM hands its error back as the result of exec_stmt and does not raise it, so catch_error
    // must see 0 while r holds the number.
    EXPECT_EQ(catch_error([&] { r = exec_stmt(TK_REDIM); }), 0);
    EXPECT_EQ(r, c.error);
  }
}

TEST_F(ExecTest, TypeDefinitionIsSkipped) {
  ProgAsm p;
  uint16_t i = p.var("I", SYM_INTEGER), one = p.num("1");
  p.line(10, TK_TYPE, SK_EOL);
  add_one(p, 20, i, one);
  p.line(30, TK_END_TYPE);
  add_one(p, 40, i, one);
  p.line(50, TK_STOP);
  run_program();
  EXPECT_EQ(zd.ERRN, 0) << zd.ERRM;
  EXPECT_EQ(value(i), 1);
  kernel_reset();
  ProgAsm q;
  // A TYPE with no END TYPE after it is an error of its own, even though a STOP follows.
  q.line(10, TK_TYPE, SK_EOL);
  q.line(20, TK_STOP);
  run_program();
  EXPECT_EQ(zd.ERRN, 903);
}

TEST_F(ExecTest, ScratchVariantsEndOrClear) {
  ProgAsm p;
  uint16_t i = p.var("I", SYM_INTEGER), one = p.num("1");
  add_one(p, 10, i, one);
  p.line(20, TK_SCRATCH_V);
  add_one(p, 30, i, one);
  p.line(40, TK_SCRATCH);
  add_one(p, 50, i, one);
  run_program();
  EXPECT_EQ(zd.ERRN, 0) << zd.ERRM;
  // SCRATCH removed the program; the command level has an empty one.
  ASSERT_NE(zd.root_segment, nullptr);
  EXPECT_EQ(zd.root_segment->codesz, 0);
  EXPECT_EQ(zd.heap.used, 1);
}

TEST_F(ExecTest, CommandRunsAPipe) {
  ProgAsm p;
  uint16_t r = p.var("R", SYM_STRING), st = p.var("S", SYM_INTEGER);
  p.line(10, TK_COMMAND, SK_STRLIT, lit("!printf 'a b'; exit 3"), SK_COMMA, SK_SVAR_REF, r, SK_COMMA,
         SK_NVAR_REF, st, SK_EOL);
  p.line(20, TK_STOP);
  run_program();
  EXPECT_EQ(zd.ERRN, 0) << zd.ERRM;
  EXPECT_EQ(text(r), "a b");
  // With a variable to receive it, a non-zero exit status is a result and not an error.
  EXPECT_EQ(value(st), 3);
}

TEST_F(ExecTest, CommandResults) {
  struct Case {
    const char *text;
    int error;
  };
  // Empty and blank texts do nothing. The last case fails because this test installs no
  // command_entry hook.
  const Case cases[] = {
      {"", 0},
      {"   ", 0},
      {":dir", 170},                 // not supported here
      {"!exit 2", 170},              // non-zero status without a status variable
      {"!exit 0", 0},
      {"LET X=1", 155},              // no parser command entry in this test
  };
  for (const Case &c : cases) {
    kernel_reset();
    ProgAsm p;
    p.line(10, TK_COMMAND, SK_STRLIT, lit(c.text), SK_EOL);
    p.line(20, TK_STOP);
    run_program();
    EXPECT_EQ(zd.ERRN, c.error) << c.text;
  }
}

TEST_F(ExecTest, CommandOutputTooLongForTheVariableIsError18) {
  ProgAsm p;
  uint16_t r = p.var("R", SYM_STRING);  // 18 characters
  p.line(10, TK_COMMAND, SK_STRLIT, lit("!echo 0123456789012345678901234567890"), SK_COMMA, SK_SVAR_REF,
         r, SK_EOL);
  p.line(20, TK_STOP);
  run_program();
  EXPECT_EQ(zd.ERRN, 18);
  // The variable still receives the first 18 of the 31 digits, although the statement ends in an
  // error.
  EXPECT_EQ(text(r), "012345678901234567");
}

TEST_F(ExecTest, CommandNestsOneLevel) {
  // The parser's command entry runs the text as a COMMAND statement again.
  static int depth_seen;
  depth_seen = 0;
  zd_hooks.command_entry = [](const char *text, int) -> int {
    ++depth_seen;
    // The one-character literal fills w[1] and w[2], so the end mark has to stand in w[3],
    // directly behind it.
    uint16_t w[] = {SK_STRLIT, 0, 0, 0, 0, SK_EOL};
    put_literal(w + 1, "X", 1);
    w[3] = SK_EOL;
    zd.line = w;
    return exec_stmt(TK_COMMAND);
  };
  ProgAsm p;
  p.line(10, TK_COMMAND, SK_STRLIT, lit("X"), SK_EOL);
  p.line(20, TK_STOP);
  run_program();
  EXPECT_EQ(zd.ERRN, 156);
  // The program's COMMAND enters the hook once and the COMMAND run there enters it a second time.
  // The third one is refused with error 156 before it gets to the hook, so the count stays at 2.
  EXPECT_EQ(depth_seen, 2);
}

TEST_F(ExecTest, UserBreakHaltsAfterTheLine) {
  static int rounds;
  rounds = 0;
  zd_hooks.eol_events = [] {
    if (++rounds == 2) zd.break_flag = 1;
  };
  ProgAsm p;
  uint16_t i = p.var("I", SYM_INTEGER), one = p.num("1"), l10 = p.lref(10);
  add_one(p, 10, i, one);
  p.line(20, TK_IF, SK_NVAL, one, SK_THEN, l10);
  p.resolve();
  run_program();
  EXPECT_EQ(value(i), 1);
  // The loop takes the flag down when it halts, so a later run is not stopped by it.
  EXPECT_EQ(zd.break_flag, 0);
  EXPECT_EQ(zd.nextline, zd.code);  // CONT would go on at line 10
}

TEST_F(ExecTest, OnErrorBranchIsTaken) {
  static int taken;
  taken = 0;
  zd_hooks.on_error_branch = [] {
    ++taken;
    // The hook does the handler's branch itself by choosing the next line. Its result 0 tells the
    // loop that the branch was made.
    zd.nextline = next_line(zd.code);  // continue with line 20
    return 0;
  };
  ProgAsm p;
  uint16_t v = p.var("V");
  p.line(10, TK_READ, SK_NVAR_REF, v, SK_EOL);  // no DATA: error 36
  p.line(20, TK_STOP);
  // This marks an ON ERROR branch as active, as the statement itself is not part of the program.
  zd.intr.error.kind = INTR_GOSUB;
  run_program();
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(zd.ERRN, 36);  // ERRN keeps the error for the handler
  // An error that is taken by a branch is not shown on the screen.
  EXPECT_EQ(last_screen, "");
}

TEST_F(ExecTest, FindBlockEndNests) {
  ProgAsm p;
  p.line(10, TK_WHILE, SK_EOL);
  p.line(20, TK_WHILE, SK_EOL);
  p.line(30, TK_END_WHILE);
  p.line(40, TK_END_WHILE);
  p.line(50, TK_STOP);
  zd.nextline = next_line(zd.code);
  uint16_t *end = find_block_end(0, 0, TK_WHILE, TK_END_WHILE);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(line_number(end), 40);
  zd.nextline = zd.code;
  EXPECT_EQ(line_number(find_block_end(TK_STOP, 0, TK_IF_BLOCK, TK_END_IF)), 50);
}

}  // namespace

namespace {

TEST_F(ExecTest, TracesOfLetReadAndExtensions) {
  ProgAsm p;
  uint16_t a = p.var("A"), s = p.declare(p.var("S", SYM_STRING)), x = p.num("1.25");
  p.line(10, TK_IMPLIED_LET, SK_NASSIGN, a, x, SK_EOL);
  p.line(20, TK_READ, SK_SVAR_REF, s, SK_EOL);
  p.line(30, TK_DATA, lit("\"HI\""));
  p.line(40, TK_IMPLIED_LET, SK_STRLIT, lit("xy"), SK_SASSIGN, s, tmp(0), SK_EOL);
  p.line(50, TK_EXT_PREFIX, 0x8000 | (6 << 10) | 1);
  zd.trace = 4;
  testing::internal::CaptureStderr();
  run_program();
  std::string err = testing::internal::GetCapturedStderr();
  // The level is global, so it is set back before the checks and the tests that follow.
  zd.trace = 0;
  EXPECT_NE(err.find("LET: 1.25\n"), std::string::npos) << err;
  EXPECT_NE(err.find("READ (30): 'HI'\n"), std::string::npos) << err;
  EXPECT_NE(err.find("LET: 'xy'\n"), std::string::npos) << err;
  EXPECT_NE(err.find("DROM # 6 not supported\n"), std::string::npos) << err;
  EXPECT_NE(err.find("ERROR 1 IN LINE 50\n"), std::string::npos) << err;  // raise_error under trace
}

TEST_F(ExecTest, RestoreToAMissingLineIsError3) {
  ProgAsm p;
  uint16_t l99 = p.lref(99);
  p.line(10, TK_RESTORE, l99);
  p.line(20, TK_STOP);
  // As with IF, the missing target is reported when the statement runs, not when references are
  // resolved.
  p.resolve();
  run_program();
  EXPECT_EQ(zd.ERRN, 3);
}

TEST_F(ExecTest, HaltPendingSetsAStopRequest) {
  static int listed;
  listed = 0;
  zd_hooks.list_line = [](const uint16_t *) { ++listed; };
  zd_hooks.eol_events = [] { zd.intr.halt.pending = 1; };
  ProgAsm p;
  uint16_t i = p.var("I", SYM_INTEGER), one = p.num("1");
  add_one(p, 10, i, one);
  p.line(20, TK_STOP);
  // The events code would run sys_call(TC_HALT) for a pending HALT; here
  // the HALT is raised while a stop request is pending.
  zd.stop_request = 1;
  run_program();
  EXPECT_EQ(listed, 1);
  EXPECT_EQ(zd.stop_request, 1);  // stays for the command loop (STEP)
  EXPECT_EQ(zd.intr.halt.pending, 0);
  EXPECT_EQ(line_number(zd.nextline), 20);
}

TEST_F(ExecTest, LexComparesByCollation) {
  ProgAsm p;
  // The strings are declared up front because the lambda writes straight into their blocks, with
  // no program run to create them. The texts have to fit the default 18 characters.
  uint16_t a = p.declare(p.var("A", SYM_STRING)), b = p.declare(p.var("B", SYM_STRING)),
           r = p.var("R", SYM_INTEGER);
  p.declare(r);
  p.line(10, TK_STOP);
  auto lex = [&](const std::string &x, const std::string &y) {
    for (auto [id, v] : {std::pair{a, x}, std::pair{b, y}}) {
      uint16_t *e = sym_entry(id);
      int32_t bb, d;
      get_block(e[0], &bb, &d);
      std::memcpy(heap_chars(d), v.data(), v.size());
      // The length is stored beside the copied characters, in the form that text reads back.
      zd.memory[d] = static_cast<uint32_t>(v.size());
    }
    uint16_t item[] = {SK_EXT_PREFIX, SK_LEX, a, b, SK_NASSIGN, r, tmp(0), SK_EOL};
    zd.line = item;
    RES res;
    EXPECT_EQ(catch_error([&] { xpxa_ref(&res); }), 0);
    // The checks below rely on the sign alone, not on the size of the result.
    return static_cast<int>(value(r));
  };
  EXPECT_LT(lex("AB", "ABC"), 0);
  EXPECT_EQ(lex("ABC", "ABC"), 0);
  EXPECT_GT(lex("ABD", "ABC"), 0);
  EXPECT_GT(lex("ABC", "AB"), 0);
  // The explicit count of 3 keeps the character after the NUL. Built from the bare literals, both
  // strings would be just "A" and compare equal.
  EXPECT_LT(lex(std::string("A\0B", 3), std::string("A\0C", 3)), 0);  // past an embedded NUL
  EXPECT_EQ(lex("", ""), 0);
}

}  // namespace
