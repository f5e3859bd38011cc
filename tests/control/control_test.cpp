// Control-flow statements and the block stack, on BASIC program text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/src/control.h"
#include "kernel/src/exec.h"
#include "kernel/src/segment.h"
#include "parser/src/program.h"
#include "tests/support/kernel_harness.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"
#include "tests/support/basic_harness.h"

namespace {

using Case = RunCase;

// Holds no state: each run builds its own BasicProgram in the test body. The parameter is one row
// of loop_cases.
class ControlTest : public ::testing::TestWithParam<Case> {};

TEST_P(ControlTest, Runs) {
  BasicProgram r;
  check_run_case(r, GetParam());
}

const Case loop_cases[] = {
    {"ForSum", "10 INTEGER I,N\n20 FOR I=1 TO 10\n30 N=N+I\n40 NEXT I\n50 END\n", 0, "N", 55},
    {"ForVariableAfterLoop", "10 FOR I=1 TO 10\n20 NEXT I\n30 END\n", 0, "I", 11},
    {"ForZeroTripSkipsToNext", "10 N=5\n20 FOR I=1 TO 0\n30 N=99\n40 NEXT I\n50 N=N+1\n60 END\n", 0, "N", 6},
    {"ForZeroTripKeepsStart", "10 FOR I=1 TO 0\n20 NEXT I\n30 END\n", 0, "I", 1},
    {"ForZeroTripWithoutNext", "10 FOR I=1 TO 0\n20 N=1\n30 END\n", 6, nullptr, 0},
    {"ForStepZeroRunsOnce", "10 FOR I=1 TO 3 STEP 0\n20 N=N+1\n30 NEXT I\n40 END\n", 0, "N", 1},
    {"ForNegativeStep", "10 FOR I=10 TO 1 STEP -3\n20 N=N+I\n30 NEXT I\n40 END\n", 0, "N", 22},
    {"ForNegativeStepZeroTrip", "10 N=0\n20 FOR I=1 TO 5 STEP -1\n30 N=1\n40 NEXT I\n50 END\n", 0, "N", 0},
    {"ForRealStep", "10 FOR X=0 TO 1 STEP 0.25\n20 N=N+1\n30 NEXT X\n40 END\n", 0, "N", 5},
    {"ForShortLoop", "10 SHORT S\n20 FOR S=1 TO 2 STEP 0.5\n30 N=N+1\n40 NEXT S\n50 END\n", 0, "S", 2.5},
    {"ForLimitEvaluatedOnce", "10 L=3\n20 FOR I=1 TO L\n30 L=10\n40 N=N+1\n50 NEXT I\n60 END\n", 0, "N", 3},
    {"ForLimitBeforeStart", "10 I=5\n20 FOR I=1 TO I\n30 N=N+1\n40 NEXT I\n50 END\n", 0, "N", 5},
    // Integer loops add in 64 bits: a sum past the 32-bit range ends the loop.
    {"IntegerLoopToMax", "10 INTEGER I,N\n20 FOR I=2147483640 TO 2147483647\n30 N=N+1\n40 NEXT I\n50 END\n", 0,
     "N", 8},
    {"IntegerLoopToMaxLeavesMax", "10 INTEGER I\n20 FOR I=2147483646 TO 2147483647\n30 NEXT I\n40 END\n", 0, "I",
     2147483647},
    {"DintegerLoopDownToMin",
     "10 DINTEGER I\n20 INTEGER N\n30 FOR I=-2147483646 TO -2147483647-1 STEP -1\n40 N=N+1\n50 NEXT I\n60 END\n", 0,
     "N", 3},
    {"NestedFor", "10 FOR I=1 TO 3\n20 FOR J=1 TO 4\n30 N=N+1\n40 NEXT J\n50 NEXT I\n60 END\n", 0, "N", 12},
    {"NextWithoutFor", "10 NEXT I\n20 END\n", 6, nullptr, 0},
    // NEXT J inside the I loop after J's loop was left by GOTO: entries above
    // J's are freed, the loop goes on.
    {"NextFreesEntriesAbove",
     "10 FOR J=1 TO 2\n20 FOR I=1 TO 5\n30 IF I=2 THEN 50\n40 NEXT I\n50 N=N+1\n60 NEXT J\n70 END\n", 0, "N", 2},
    {"ForAgainReplacesEntry", "10 FOR I=1 TO 2\n20 N=N+1\n30 IF N<5 THEN 10\n40 NEXT I\n50 END\n", 0, "N", 6},
    {"WhileLoop", "10 WHILE I<5\n20 I=I+1\n30 END WHILE\n40 END\n", 0, "I", 5},
    {"WhileZeroTrip", "10 I=7\n20 WHILE I<5\n30 I=I+1\n40 END WHILE\n50 END\n", 0, "I", 7},
    {"WhileWithoutEnd", "10 WHILE I<5\n20 I=I+1\n30 END\n", 152, nullptr, 0},
    {"EndWhileWithoutWhile", "10 END WHILE\n20 END\n", 153, nullptr, 0},
    {"NestedWhile",
     "10 WHILE I<3\n20 I=I+1\n30 J=0\n40 WHILE J<2\n50 J=J+1\n60 N=N+1\n70 END WHILE\n80 END WHILE\n90 END\n", 0, "N",
     6},
    {"RepeatUntil", "10 REPEAT\n20 I=I+1\n30 UNTIL I=4\n40 END\n", 0, "I", 4},
    {"RepeatRunsOnce", "10 REPEAT\n20 I=I+1\n30 UNTIL 1\n40 END\n", 0, "I", 1},
    {"RepeatWithoutUntil", "10 REPEAT\n20 END\n", 152, nullptr, 0},
    {"UntilWithoutRepeat", "10 UNTIL 1\n20 END\n", 153, nullptr, 0},
    {"LoopExitIf", "10 LOOP\n20 I=I+1\n30 EXIT IF I=3\n40 N=N+1\n50 END LOOP\n60 END\n", 0, "N", 2},
    {"LoopWithoutEnd", "10 LOOP\n20 END\n", 152, nullptr, 0},
    {"EndLoopWithoutLoop", "10 END LOOP\n20 END\n", 153, nullptr, 0},
    {"ExitIfOutsideLoop", "10 EXIT IF 1\n20 END LOOP\n30 END\n", 153, nullptr, 0},
    {"ExitIfNoEndLoop", "10 EXIT IF 1\n20 END\n", 152, nullptr, 0},
    {"NestedLoops",
     "10 LOOP\n20 I=I+1\n30 J=0\n40 LOOP\n50 J=J+1\n60 EXIT IF J=2\n70 N=N+1\n80 END LOOP\n90 EXIT IF I=3\n100 END "
     "LOOP\n110 END\n",
     0, "N", 3},
    {"BlockIfTrue", "10 IF 1 THEN\n20 N=1\n30 ELSE\n40 N=2\n50 END IF\n60 END\n", 0, "N", 1},
    {"BlockIfFalse", "10 IF 0 THEN\n20 N=1\n30 ELSE\n40 N=2\n50 END IF\n60 END\n", 0, "N", 2},
    {"BlockIfNoElse", "10 N=5\n20 IF 0 THEN\n30 N=1\n40 END IF\n50 END\n", 0, "N", 5},
    {"NestedBlockIf",
     "10 IF 0 THEN\n20 IF 1 THEN\n30 N=1\n40 ELSE\n50 N=2\n60 END IF\n70 ELSE\n80 N=3\n90 END IF\n100 END\n", 0, "N",
     3},
    {"BlockIfWithoutEnd", "10 IF 0 THEN\n20 N=1\n30 END\n", 152, nullptr, 0},
    {"ElseWithoutEndIf", "10 ELSE\n20 END\n", 152, nullptr, 0},
    {"GosubReturn", "10 GOSUB 100\n20 N=N+1\n30 END\n100 N=10\n110 RETURN\n", 0, "N", 11},
    {"NestedGosub", "10 GOSUB 100\n20 END\n100 GOSUB 200\n110 N=N+1\n120 RETURN\n200 N=10\n210 RETURN\n", 0, "N", 11},
    {"ReturnWithoutGosub", "10 RETURN\n20 END\n", 4, nullptr, 0},
    {"GotoMissingLine", "10 GOTO 99\n20 END\n", 3, nullptr, 0},
    {"ReturnFreesLoopEntries", "10 GOSUB 100\n20 N=N+1\n30 END\n100 FOR I=1 TO 5\n110 RETURN\n", 0, "N", 1},
    {"OnGoto", "10 K=2\n20 ON K GOTO 100,200,300\n100 N=1\n110 END\n200 N=2\n210 END\n300 N=3\n310 END\n", 0, "N",
     2},
    {"OnGotoRounds", "10 ON 2.6 GOTO 100,200,300\n100 N=1\n110 END\n200 N=2\n210 END\n300 N=3\n310 END\n", 0, "N", 3},
    {"OnGotoBelowRange", "10 ON 0 GOTO 100\n100 END\n", 19, nullptr, 0},
    {"OnGotoAboveRange", "10 ON 3 GOTO 100,110\n100 END\n110 END\n", 19, nullptr, 0},
    {"OnGosub", "10 ON 2 GOSUB 100,200\n20 N=N+1\n30 END\n100 N=10\n110 RETURN\n200 N=20\n210 RETURN\n", 0, "N", 21},
    {"OnGosubRange", "10 ON 5 GOSUB 100\n20 END\n100 RETURN\n", 19, nullptr, 0},
    {"GotoLabel", "10 GOTO Done\n20 N=1\n30 Done: N=N+2\n40 END\n", 0, "N", 2},
    {"SelectNumber",
     "10 X=3\n20 SELECT X\n30 CASE 1,2\n40 N=1\n50 CASE 3 TO 5\n60 N=2\n70 CASE ELSE\n80 N=3\n90 END SELECT\n100 END\n",
     0, "N", 2},
    {"SelectRangeNegative", "10 SELECT 0\n20 CASE -5 TO 5\n30 N=1\n40 END SELECT\n50 END\n", 0, "N", 1},
    {"SelectLess", "10 SELECT -1\n20 CASE > 0\n30 N=2\n40 CASE < 0\n50 N=1\n60 END SELECT\n70 END\n", 0, "N", 1},
    {"SelectElse", "10 SELECT 9\n20 CASE 1\n30 N=1\n40 CASE ELSE\n50 N=2\n60 END SELECT\n70 END\n", 0, "N", 2},
    {"SelectNoMatch", "10 N=7\n20 SELECT 9\n30 CASE 1\n40 N=1\n50 END SELECT\n60 END\n", 0, "N", 7},
    {"SelectRounds", "10 SELECT 1.6\n20 CASE 2\n30 N=2\n40 END SELECT\n50 END\n", 0, "N", 2},
    {"SelectFallThrough", "10 SELECT 1\n20 CASE 1\n30 N=N+1\n40 CASE 2\n50 N=N+10\n60 END SELECT\n70 END\n", 0, "N", 1},
    {"SelectString",
     "10 A$=\"PEAR\"\n20 SELECT A$\n30 CASE \"APPLE\"\n40 N=1\n50 CASE \"M\" TO \"Q\"\n60 N=2\n70 END SELECT\n80 END\n", 0,
     "N", 2},
    {"SelectStringAgainstNumber", "10 A$=\"X\"\n20 SELECT A$\n30 CASE 1\n40 N=1\n50 END SELECT\n60 END\n", 150, nullptr,
     0},
    {"SelectNumberAgainstString", "10 SELECT 1\n20 CASE \"A\"\n30 N=1\n40 END SELECT\n50 END\n", 150, nullptr, 0},
    {"SelectWithoutEnd", "10 SELECT 1\n20 N=1\n30 END\n", 152, nullptr, 0},
    {"NestedSelect",
     "10 SELECT 1\n20 CASE 1\n30 SELECT 2\n40 CASE 2\n50 N=N+1\n60 END SELECT\n70 N=N+10\n80 CASE 2\n90 N=N+100\n100 "
     "END SELECT\n110 END\n",
     0, "N", 11},
    {"MissingEnd", "10 N=1\n", 5, "N", 1},
};

// ValuesIn takes in every row, the IF, GOSUB, ON and SELECT ones too, so a new row needs no other
// registration. Row names become part of the test names and must therefore be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(Loops, ControlTest, ::testing::ValuesIn(loop_cases), run_case_name);

TEST(BlockStack, PushAndPop) {
  BasicProgram r;
  // The stack is a linked list with the newest entry at zd.block_stack; link leads to the next
  // older one. After the three pushes it runs c, b, a.
  BlockEntry *a = block_push(BLK_FOR);
  BlockEntry *b = block_push(BLK_WHILE);
  BlockEntry *c = block_push(BLK_LOOP);
  EXPECT_EQ(zd.block_stack, c);
  // With 1 as second argument a itself stays and becomes the head. From here on b and c are off
  // the stack, so the checks below use only a and the new head.
  block_pop(a, 1);  // everything newer than a
  EXPECT_EQ(zd.block_stack, a);
  block_push(BLK_GOSUB);
  // The GOSUB entry now lies above a, so this takes an entry out from under the head. The head
  // must stay where it is, and its link must become null because a was the oldest entry.
  block_pop(a, 0);  // a alone
  ASSERT_NE(zd.block_stack, nullptr);
  EXPECT_EQ(zd.block_stack->type, BLK_GOSUB);
  EXPECT_EQ(zd.block_stack->link, nullptr);
  (void)b;
}

TEST(BlockStack, LoopsReuseEntries) {
  // A loop entered many times keeps the stack short.
  BasicProgram r;
  ASSERT_EQ(r.enter("10 FOR I=1 TO 1000\n20 WHILE J<I\n30 J=J+1\n40 END WHILE\n50 NEXT I\n60 END\n"), "");
  r.run();
  EXPECT_EQ(r.error(), 0) << r.message();
  EXPECT_EQ(r.num("J"), 1000);
}

TEST(Control, GotoWithoutPositionPreparesProgram) {
  // A GOTO run with no program position (typed at the prompt) prepares the
  // program as RUN does and sets the position; the run loop then starts there.
  BasicProgram r;
  ASSERT_EQ(r.enter("10 N=1\n20 END\n30 GOTO 100\n100 N=N+5\n110 END\n"), "");
  uint16_t id = 0;
  for (int32_t i = 0; i < zd.root_segment->symsz; i += sym_entry_words(zd.symtab[i + 1]))
    if ((zd.symtab[i + 1] & INFO_LREF_MASK) == INFO_LLINE && zd.symtab[i + 2] == 100) id = symtab_id(i);
  // 0 is the starting value of id and stands for "not found", so the test stops here rather than
  // pass a meaningless id on.
  ASSERT_NE(id, 0);
  // Both fields are cleared so that the values checked below can only have been set by do_goto.
  // The null nextline is also the condition under test: no program position.
  zd.nextline = nullptr;
  zd.loop_jmp = nullptr;
  // Two checks in one: the inner one wants a return value of 0, the outer one wants no error
  // raised on the way. The program itself is not run, so nextline still shows the target of the
  // jump.
  EXPECT_EQ(catch_error([&] { EXPECT_EQ(do_goto(id), 0); }), 0);
  ASSERT_NE(zd.nextline, nullptr);
  EXPECT_EQ(line_number(zd.nextline), 100);
  EXPECT_EQ(zd.loop_jmp, &zd.run_jmp);
}

// A REAL loop of whole numbers keeps its variable in the normalised form a
// decimal of that value has, whichever digits the steps change: stopped at
// values around the digit byte boundaries (both signs, up and down, steps
// of 1 and 7), the variable's 12 bytes are those of the number read from
// its text.
TEST(Control, WholeNumberLoopVariablesAreNormalised) {
  // The starts lie at or beyond the outermost targets, so each loop crosses zero and the values
  // near 100 and 10000 on both sides.
  const struct {
    int start, step;
  } loops[] = {{-10100, 1}, {10100, -1}, {-10101, 7}, {10102, -7}};
  const int targets[] = {-10100, -10001, -10000, -9999, -9901, -9900, -199, -101, -100, -99, -1, 0, 1, 2, 99,
                         100, 101, 199, 200, 201, 9899, 9900, 9999, 10000, 10001, 10099, 10100};
  for (const auto &l : loops) {
    for (int target : targets) {
      // Leaves out targets the loop never takes as a value: those not a whole number of steps from
      // the start, or behind it. From -10101 in steps of 7, target 0 is reached after 1443 steps,
      // while target 1 leaves a remainder and is skipped.
      if ((target - l.start) % l.step != 0 || (target - l.start) / l.step < 0) continue;
      SCOPED_TRACE(std::to_string(l.start) + " step " + std::to_string(l.step) + " to " + std::to_string(target));
      BasicProgram r;
      // The limit lies past all targets, so the loop is left through the IF with X still at the
      // target. If NEXT ended the loop, X would already be one step further on.
      const std::string end = l.step > 0 ? " TO 20000" : " TO -20000";
      // The comparison is true at the first value at or past the target, which is the target
      // itself because unreachable ones were skipped. It is made before NEXT, so a target equal to
      // the start, such as -10100 with step 1, is checked after no step at all.
      const std::string stop = l.step > 0 ? "X>=" : "X<=";
      ASSERT_EQ(r.enter("10 FOR X=" + std::to_string(l.start) + end + " STEP " + std::to_string(l.step) +
                        "\n20 IF " + stop + std::to_string(target) + " THEN 40\n30 NEXT X\n40 END\n"),
                "");
      r.run();
      ASSERT_EQ(r.error(), 0) << r.message();
      const std::string text = std::to_string(target);
      DECNUM want;
      // The expected value takes the other way in, from decimal text, so it owes nothing to the
      // additions made by the loop.
      ASSERT_EQ(math_from_str(text.c_str(), static_cast<int>(text.size()), &want), 0);
      const DECNUM got = r.real("X");
      // Compares bytes, not values: a number that is equal but held in a different form must fail
      // here.
      EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << "head " << std::hex << dec_head(&got);
    }
  }
}

}  // namespace
