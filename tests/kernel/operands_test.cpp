// The debug builds' check that a statement which returns to the dispatcher
// stopped where its words end, on hand-assembled lines.
#include <gtest/gtest.h>

#include <cstdlib>

#include "kernel/src/exec.h"
#include "kernel/src/hooks.h"
#include "kernel/src/zd.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/zdasm.h"

namespace {

class OperandsEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    kernel_reset();
    zd_hooks.beep = [] {};
  }
  void TearDown() override { zd_hooks = ZdHooks{}; }
};

// Statements that end at their words' end, or that leave some of them
// unevaluated by construction (a false IF), run.
TEST_F(OperandsEnd, StatementsEndingTheirWordsRun) {
  ProgAsm p;
  uint16_t i = p.var("I", SYM_INTEGER), one = p.num("1"), zero = p.num("0"), l50 = p.lref(50);
  p.line(10, TK_BEEP, lit(" a comment"), 20);  // the trailing comment and its column
  p.line(20, TK_IF, SK_NVAL, zero, SK_THEN, TK_BEEP);  // the statement after THEN not run
  p.line(25, TK_IF, SK_NVAL, zero, SK_THEN, l50);      // the line number not taken
  p.line(40, TK_IF, SK_NVAL, one, SK_THEN, TK_IMPLIED_LET, SK_PLUS, i, one, SK_NASSIGN, i, tmp(0), SK_EOL);
  p.line(50, TK_STOP);
  p.resolve();
  run_program();
  EXPECT_EQ(zd.ERRN, 0) << zd.ERRM;
}

// A statement that returns with words of its line unread stops the debug
// build with the statement named; the release build runs on.
TEST_F(OperandsEnd, UnreadWordsStopTheDebugBuild) {
  auto run = [] {
    ProgAsm p;
    p.line(10, TK_BEEP, SK_EOL);  // BEEP reads no word: the EOL is left over
    p.line(20, TK_STOP);
    run_program();
    std::exit(zd.ERRN);
  };
#ifdef NDEBUG
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
#else
  EXPECT_DEATH(run(), "Operands not read to their end: statement BEEP .* of line 10 stopped at word 3 of 4");
#endif
}

// An error leaves the line by its own way: no check.
TEST_F(OperandsEnd, AnErrorLeavesWordsUnread) {
  ProgAsm p;
  uint16_t a = p.var("A"), five = p.num("5");
  p.line(10, TK_REDIM, a, SK_NVAL, five, SK_RPAREN, SK_EOL);  // not dimensioned: error 13
  p.resolve();
  run_program();
  EXPECT_EQ(zd.ERRN, 13) << zd.ERRM;
}

}  // namespace
