// The value operations allocate nothing per operation: numeric and string
// expressions, substrings, functions and MAT evaluated over and over.
#include <gtest/gtest.h>

#include <string>

#include "kernel/src/eval.h"
#include "kernel/src/exec.h"
#include "kernel/src/heap.h"
#include "kernel/src/segment.h"
#include "kernel/src/zd.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/basic_harness.h"
#include "tests/support/kernel_harness.h"

namespace {

TEST(ValuesAlloc, NoAllocationPerOperation) {
  BasicProgram p(
      "10 INTEGER I\n"
      "20 DIM A$[40], S$[300], M(3, 3), V(3)\n"
      "30 I = 7\n40 X = 2.5\n50 A$ = \"  Hello World  \"\n"
      "100 Y = X * I + X / 3 - I ^ 2 + I DIV 2 + I MOD 3 + (X < I) + NOT X\n"
      "110 Y = ABS(-X) + SGN(X) + INT(X) + FRACT(X) + SQR(X) + EXP(1) + LOG(X) + LGT(X)\n"
      "120 Y = MAX(X, I, 3) + MIN(X, I) + PROUND(X, -1) + DROUND(X, 1) + RND + PI\n"
      "130 Y = SIN(X) + COS(X) + TAN(X) + ATN(X) + ASN(0.5) + ACS(0.5)\n"
      "140 S$ = UPC$(TRIM$(A$)) & LWC$(A$[3,7]) & RPT$(\"ab\", 3) & RIGHT$(A$, 4)\n"
      "150 S$ = VAL$(X) & CHR$(65) & REVISION$ & SYSID$ & DATE$ & TIME$(\"%H\")\n"
      "160 Y = LEN(A$) + POS(A$, \"World\") + VAL(\"1.5E2\") + NUM(A$[3]) + (A$ < S$)\n"
      "170 S$[5;3] = \"XY\"\n"
      "180 M(1, 2) = V(3) + 1\n");
  ASSERT_TRUE(p.ok()) << p.syntax;
  ASSERT_EQ(p.run(), 0) << zd.ERRM;
  set_cur_segment(zd.root_segment);
  const int first = 100, last = 180;
  auto evaluate_all = [&] {
    for (uint16_t *l = zd.code; l < zd.code + zd.cur_segment->codesz; l = next_line(l)) {
      if (line_number(l) < first || line_number(l) > last) continue;
      free_temp();
      zd.thisline = l;
      // The word at the statement index is the statement's token; one past it is where the
      // expression evaluator has to start.
      zd.line = l + stmt_index(l) + 1;
      RES r;
      xpxa_ref(&r);
    }
  };
  // Stays -1 if an error leaves the lambda before the count is taken, so an aborted pass cannot
  // look like zero allocations.
  long allocations = -1;
  int err = catch_error([&] {
    evaluate_all();  // warm-up (time zone, host name)
    CountAllocations counter;
    // Nine lines, 200 times over: 1800 evaluations, and a single allocation in any of them fails
    // the test.
    for (int i = 0; i < 200; ++i) evaluate_all();
    allocations = counter.count();
  });
  EXPECT_EQ(err, 0) << zd.ERRM;
  EXPECT_EQ(allocations, 0);
}

// MAT lines go through exec_stmt, since the work is in the statement itself.
TEST(ValuesAlloc, NoAllocationPerMatStatement) {
  BasicProgram p(
      "10 DIM A(20, 20), B(20, 20), C(20, 20), W(20)\n"
      "20 MAT B = (1.5)\n"
      "100 MAT A = B + C\n"
      "110 MAT A = SQR(B)\n"
      "120 MAT W = CSUM(B)\n"
      "130 S = SUM(A) + ROW(A) + COL(A)\n");
  ASSERT_TRUE(p.ok()) << p.syntax;
  ASSERT_EQ(p.run(), 0) << zd.ERRM;
  set_cur_segment(zd.root_segment);
  auto run_all = [&] {
    for (uint16_t *l = zd.code; l < zd.code + zd.cur_segment->codesz; l = next_line(l)) {
      if (line_number(l) < 100 || line_number(l) > 130) continue;
      zd.thisline = l;
      zd.line = l + stmt_index(l);
      uint16_t t = *zd.line++;
      // After the word 0x0932 the token to execute is the next word; zd.line must be past both
      // before exec_stmt.
      if (t == 0x0932) t = *zd.line++;
      exec_stmt(t);
    }
  };
  long allocations = -1;
  int err = catch_error([&] {
    run_all();  // warm-up
    CountAllocations counter;
    run_all();
    allocations = counter.count();
  });
  EXPECT_EQ(err, 0) << zd.ERRM;
  EXPECT_EQ(allocations, 0);
}

}  // namespace
