// PRINT USING allocates nothing per statement once its state has grown to
// the images in use: string and IMAGE-line images, numeric, string and
// compact fields, a whole array, to the null printer.
#include <gtest/gtest.h>

#include "kernel/src/devices.h"
#include "kernel/src/exec.h"
#include "kernel/src/heap.h"
#include "kernel/src/segment.h"
#include "kernel/src/zd.h"
#include "outhnd/outfe.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/basic_harness.h"
#include "tests/support/kernel_harness.h"

namespace {

TEST(UsingAlloc, NoAllocationPerStatement) {
  BasicProgram p(
      "10 DIM A(5), N$[20]\n"
      "20 X = 1234.5678\n30 N$ = \"customer\"\n"
      "100 PRINT USING \"DDDDDD.DD\";X\n"
      "110 PRINT USING \"10A,X,SDCDDDRDD,MDD,K\";N$,-X,-5,X\n"
      "120 PRINT USING 200;A(*)\n"
      "130 PRINT USING \"3(ZZZ,X),#\";1,2,3\n"
      "200 IMAGE \"total\",6(DDD.D)\n");
  ASSERT_TRUE(p.ok()) << p.syntax;
  ASSERT_EQ(p.run(), 0) << zd.ERRM;
  set_cur_segment(zd.root_segment);
  PrinterTarget null_printer;
  null_printer.code = SC_NULL;
  ASSERT_EQ(set_printer(SC_PRINTER_IS, null_printer, nullptr, 0), 0);
  auto run_all = [&] {
    for (uint16_t *l = zd.code; l < zd.code + zd.cur_segment->codesz; l = next_line(l)) {
      if (line_number(l) < 100 || line_number(l) > 130) continue;
      free_temp();
      zd.thisline = l;
      zd.line = l + stmt_index(l);
      uint16_t t = *zd.line++;
      ASSERT_EQ(exec_stmt(t), 0);
    }
  };
  long allocations = -1;
  int err = catch_error([&] {
    run_all();  // warm-up: the state grows to these images
    CountAllocations counter;
    for (int i = 0; i < 100; ++i) run_all();
    allocations = counter.count();
  });
  EXPECT_EQ(err, 0) << zd.ERRM;
  EXPECT_EQ(allocations, 0);
}

}  // namespace
