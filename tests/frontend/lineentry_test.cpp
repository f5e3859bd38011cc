// Line entry into a real program, and compiled lines run by the execution
// loop.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/segment.h"
#include "kernel/src/symbols.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"
#include "kernel/src/lineentry.h"
#include "parser/src/lister.h"
#include "tests/support/kernel_harness.h"

namespace {

class LineEntry : public ::testing::Test {
 protected:
  void SetUp() override { kernel_reset(); }
  static int enter(const std::string &t) {
    int r = -2;
    int e = catch_error([&] { r = enter_prog_line(t.data(), int(t.size())); });
    return e ? 1000000 + e : r;
  }
  static std::string listing() {
    std::string out;
    for (ProgramSegment *s = zd.root_segment; s; s = s->link)
      for (uint16_t *l = s->code; l && l < s->code + s->codesz; l = next_line(l))
        out += std::string(list_line(s, l, 0)) + "\n";
    return out;
  }
  static int segments() {
    int n = 0;
    for (ProgramSegment *s = zd.root_segment; s; s = s->link) ++n;
    return n;
  }
};

TEST_F(LineEntry, StoresReplacesAndDeletes) {
  EXPECT_EQ(enter("20 PRINT 2"), 1);
  EXPECT_EQ(enter("10 PRINT 1"), 1);
  EXPECT_EQ(enter("30 PRINT 3"), 1);
  EXPECT_EQ(listing(), "10 PRINT 1\n20 PRINT 2\n30 PRINT 3\n");
  EXPECT_EQ(enter("20 BEEP"), 1);
  EXPECT_EQ(listing(), "10 PRINT 1\n20 BEEP\n30 PRINT 3\n");
  EXPECT_EQ(enter("20"), 0);
  EXPECT_EQ(listing(), "10 PRINT 1\n30 PRINT 3\n");
  EXPECT_EQ(enter("25"), 0);  // no such line: nothing happens
  EXPECT_EQ(enter(""), 0);
  EXPECT_EQ(enter("10 PRINT \"x"), -1);
  EXPECT_STREQ(line_entry_message(), "MISSING QUOTE");
  EXPECT_EQ(listing(), "10 PRINT 1\n30 PRINT 3\n");
  EXPECT_EQ(zd.modified, 1);
}

TEST_F(LineEntry, TypedLineAddsItsSymbolsAndRuns) {
  EXPECT_EQ(enter("X=5"), 1);
  int32_t before = zd.cur_segment->symsz;
  EXPECT_GT(before, 0);
  EXPECT_EQ(enter("X=X+1"), 1);
  EXPECT_EQ(zd.cur_segment->symsz, before + 6);  // only the constant 1 is new
  EXPECT_EQ(enter("FOR I=1 TO 2"), -1);
  EXPECT_STREQ(line_entry_message(), "FOR  NOT ALLOWED HERE");
}

TEST_F(LineEntry, ProgramRuns) {
  EXPECT_EQ(enter("10 I=0"), 1);
  EXPECT_EQ(enter("20 I=I+1"), 1);
  EXPECT_EQ(enter("30 IF I<5 THEN 20"), 1);
  EXPECT_EQ(enter("40 STOP"), 1);
  run_program();
  EXPECT_EQ(zd.ERRN, 0) << zd.ERRM;
  RES r;
  std::string e = "I";
  ASSERT_EQ(catch_error([&] { syntax_and_eval(e.data(), int(e.size()), &r); }), 0);
  EXPECT_EQ(r.type & 0xF, 5);
}

TEST_F(LineEntry, SubprogramSegments) {
  EXPECT_EQ(enter("10 CALL Sub"), 1);
  EXPECT_EQ(enter("20 END"), 1);
  EXPECT_EQ(enter("100 SUB Sub"), 1);
  EXPECT_EQ(segments(), 2);
  EXPECT_EQ(enter("110 SUBEND"), 1);
  EXPECT_EQ(segments(), 2);
  EXPECT_EQ(listing(), "10 CALL Sub\n20 END\n100 SUB Sub\n110 SUBEND\n");
  // Replacing the header by another SUB renames the segment in place.
  EXPECT_EQ(enter("100 SUB Other"), 1);
  EXPECT_EQ(segments(), 2);
  EXPECT_STREQ(segname(zd.root_segment->link), "SUB Other");
  // A plain statement cannot replace it.
  EXPECT_EQ(enter("100 PRINT 1"), 1000000 + 40);
  // A line between the main program and the SUB joins the main program.
  EXPECT_EQ(enter("50 PRINT 5"), 1);
  {
    ProgramSegment *seg;
    uint16_t *l;
    ASSERT_TRUE(find_line(50, &seg, &l, 1));
    EXPECT_EQ(seg, zd.root_segment);
  }
  // A SUB in the middle of the main program is refused.
  EXPECT_EQ(enter("15 SUB Bad"), -1);
  EXPECT_STREQ(line_entry_message(), "SEGMENT CHANGE NOT ALLOWED HERE");
  // Deleting the header of a segment with more lines is error 40; the last
  // line of a SUB deletes the segment.
  EXPECT_EQ(enter("100"), 1000000 + 40);
  EXPECT_EQ(enter("110"), 0);
  EXPECT_EQ(enter("100"), 0);
  EXPECT_EQ(segments(), 1);
}

// A replacement that does not fit fails with error 2 and keeps the old line.
TEST_F(LineEntry, FailedReplacementKeepsTheLine) {
  std::string longline = "PRINT \"" + std::string(200, 'x') + "\"";
  int n = 1;
  for (;; ++n) {
    int r = enter(std::to_string(n) + " " + longline);
    if (r != 1) {
      EXPECT_EQ(r, 1000000 + 2);
      break;
    }
    ASSERT_LT(n, 1000);
  }
  EXPECT_GT(zd.root_segment->codesz, 32767 - 110);
  EXPECT_EQ(enter("1 BEEP"), 1);  // shorter: fits
  std::string before = listing();
  EXPECT_EQ(enter("1 " + longline + "&\"" + std::string(100, 'y') + "\""), 1000000 + 2);
  EXPECT_EQ(listing(), before);
}

TEST_F(LineEntry, CommandEntry) {
  std::string t = "X=7";
  EXPECT_EQ(syntax_command(t.data(), int(t.size()), 0, nullptr), 0);
  std::string bad = "X=(";
  EXPECT_EQ(syntax_command(bad.data(), int(bad.size()), 0, nullptr), 155);
  std::string empty = "   ";
  EXPECT_EQ(syntax_command(empty.data(), int(empty.size()), 0, nullptr), 0);
  std::string cmd = "AUTO";
  EXPECT_EQ(syntax_command(cmd.data(), int(cmd.size()), 0, nullptr), 155);
}


// A bare RESTORE followed by a trailing comment (a literal head word, which
// has bit 15 like a symbol id) restarts the DATA from the first line.
TEST_F(LineEntry, BareRestoreWithTrailingComment) {
  EXPECT_EQ(enter("10 DATA 7,8"), 1);
  EXPECT_EQ(enter("20 READ A"), 1);
  EXPECT_EQ(enter("30 RESTORE ! from the start"), 1);
  EXPECT_EQ(enter("40 READ B"), 1);
  EXPECT_EQ(enter("50 RESTORE"), 1);
  EXPECT_EQ(enter("60 READ C"), 1);
  EXPECT_EQ(enter("70 STOP"), 1);
  EXPECT_EQ(listing(), "10 DATA 7,8\n20 READ A\n30 RESTORE ! from the start\n40 READ B\n50 RESTORE\n60 READ C\n70 STOP\n");
  run_program();
  EXPECT_EQ(zd.ERRN, 0) << zd.ERRM;
  for (const char *name : {"A", "B", "C"}) {
    RES r;
    std::string e = name;
    ASSERT_EQ(catch_error([&] { syntax_and_eval(e.data(), int(e.size()), &r); }), 0);
    int32_t v = 0;
    math_to_long(&r.v.d, &v);
    EXPECT_EQ(v, 7) << name;
  }
}


// The header of a SUB that is being executed may be replaced but not deleted.
TEST_F(LineEntry, ActiveSubHeaderIsNotDeletable) {
  EXPECT_EQ(enter("10 CALL Sub"), 1);
  EXPECT_EQ(enter("100 SUB Sub"), 1);
  ProgramSegment *sub = zd.root_segment->link;
  ASSERT_NE(sub, nullptr);
  sub->active_count = 1;
  EXPECT_EQ(enter("100"), 1000000 + 42);
  EXPECT_EQ(segments(), 2);
  EXPECT_EQ(enter("100 SUB Sub"), 1);  // replacing it is allowed
  sub = zd.root_segment->link;
  sub->active_count = 0;
  EXPECT_EQ(enter("100"), 0);
  EXPECT_EQ(segments(), 1);
}

// Lines typed one after another are placed from where the last one went,
// and any other change of the program in between is seen: the program is
// the one that the same lines give one by one in a fresh program.
TEST_F(LineEntry, TypedLinesFollowingEditsLandInPlace) {
  const char *lines[] = {
      "10 PRINT 1", "20 PRINT 2", "30 GOTO 60", "25 PRINT 25", "40 PRINT 4",  // one below the last
      "40 PRINT 44", "50 PRINT 5", "50", "60 PRINT 6",                         // replaced, deleted
      "100 SUB S", "110 PRINT 11", "120 SUBEND", "70 PRINT 7",                 // a segment, then below it
      "130 PRINT 13", "X=1", "140 PRINT 14", "115", "116 PRINT 16", "150 GOTO 115",
  };
  for (const char *l : lines) ASSERT_GE(enter(l), 0) << l;
  EXPECT_EQ(listing(),
            "10 PRINT 1\n20 PRINT 2\n25 PRINT 25\n30 GOTO 60\n40 PRINT 44\n60 PRINT 6\n70 PRINT 7\n"
            "100 SUB S\n110 PRINT 11\n116 PRINT 16\n120 SUBEND\n130 PRINT 13\n140 PRINT 14\n150 GOTO 115\n");
  EXPECT_EQ(segments(), 2);
  // The references find their lines: 30 GOTO 60 runs into 60.
  ProgramSegment *seg;
  uint16_t *line;
  ASSERT_TRUE(find_line(30, &seg, &line, 1));
}

// The CPU time of this thread (a loaded machine does not stretch it).
double thread_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Typing a program grows with its size, not with its square: a line's
// place is not found by walking the program from its start.  The CPU time
// of 16 times the lines (in segments of 100, as programs are made), the
// best of five, is compared with a generous bound: a walk per line makes
// it over 150 times that of the 1000 lines, placing it some 15 times.
TEST_F(LineEntry, TypingIsLinearInTheProgramSize) {
  auto seconds = [&](int count) {
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
      kernel_reset();
      std::vector<std::string> text;
      for (int n = 1; n <= count; ++n)
        text.push_back(std::to_string(n) + (n % 100 == 1 && n > 1 ? " SUB S" + std::to_string(n) : " GOTO " + std::to_string(n + 1)));
      double start = thread_seconds();
      for (const std::string &t : text)
        if (enter(t) != 1) return -1.0;
      best = std::min(best, thread_seconds() - start);
    }
    return best;
  };
  double small = seconds(1000), large = seconds(16000);
  ASSERT_GT(small, 0);
  ASSERT_GT(large, 0);
  EXPECT_LT(large / small, 40) << small << " s for 1000 lines, " << large << " s for 16000";
}

}  // namespace
