// The values program (values_program.h) compiled and run in-process with
// its output going to standard output through the output front end.
#include <gtest/gtest.h>

#include "kernel/src/devices.h"
#include "kernel/src/events.h"
#include "kernel/src/zconfig.h"
#include "kernel/src/zd.h"
#include "outhnd/outfe.h"
#include "tests/support/basic_harness.h"
#include "tests/values/values_program.h"

namespace {

int no_screen() { return 0; }

TEST(ValuesPrinted, ProgramOutput) {
  BasicProgram p(values_program::text());
  ASSERT_TRUE(p.ok()) << p.syntax;
  events_install();  // ON ERROR, as start-up connects it
  clear_config();
  setup_dev();
  out_env.screen = no_screen;
  out_env.screen_reset = nullptr;
  testing::internal::CaptureStdout();
  int err = p.run();
  reset_device();
  std::string out = testing::internal::GetCapturedStdout();
  out_env.screen = nullptr;
  out_env.screen_reset = nullptr;
  // The error taken by ON ERROR stays in ERRN.
  EXPECT_EQ(err, 30) << zd.ERRM;
  EXPECT_EQ(out, values_program::output());
}

}  // namespace
