// Whole start-ups of zandcore with a named program, in a child process: the
// program is "loaded" by a test loader that assembles it, then runs to its
// end through the termination routine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/src/hooks.h"
#include "kernel/src/segment.h"
#include "kernel/src/startup.h"
#include "kernel/src/zd.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/tempdir.h"
#include "tests/support/zdasm.h"

namespace {

std::string loaded_name;
int program_kind;

// Builds the test program into the (empty) segment list.
int test_loader(const char *name) {
  loaded_name = name;
  std::fprintf(stderr, "load %s\n", name);
  bind_test_ops();
  ProgAsm p;
  uint16_t i = p.var("I", SYM_INTEGER), one = p.num("1");
  p.declare(i);
  p.line(10, TK_IMPLIED_LET, SK_PLUS, i, one, SK_NASSIGN, i, tmp(0), SK_EOL);
  switch (program_kind) {
    case 0: p.line(20, TK_END); break;               // ends normally
    case 1: break;                                     // runs off its end: error 5
    case 2: p.line(20, TK_RESTORE, p.lref(99)); break;  // error 3
  }
  p.resolve();
  return 0;
}

[[noreturn]] void start(std::vector<std::string> args) {
  std::vector<char *> argv;
  static std::string name = "zandcore";
  argv.push_back(name.data());
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  static TempDir dir;
  dir.write("base/terminfo/.keep", "");
  std::string settings = dir.write("settings.ini", "[Directories]\nBaseDirectory = " + dir.file("base") + "\n");
  setenv("ZANDREL_SETTINGS", settings.c_str(), 1);
  unsetenv("TERMINFO");
  free_segments();  // what earlier tests left; start-up begins with none
  install_test_areas();
  zd_hooks = ZdHooks{};
  zd_hooks.load_program = test_loader;
  zd_hooks.screen_text = [](const char *text) { std::fprintf(stderr, "screen: %s\n", text); };
  zandcore_main(static_cast<int>(argv.size()) - 1, argv.data());
}

TEST(RunProgram, EndExitsWithStatus0) {
  program_kind = 0;
  EXPECT_EXIT(start({"-q", "demo.PROG"}), ::testing::ExitedWithCode(0), "^load demo\n$");
}

TEST(RunProgram, ExtensionIsRemovedInAnyCase) {
  program_kind = 0;
  EXPECT_EXIT(start({"-q", "demo.prog"}), ::testing::ExitedWithCode(0), "^load demo\n$");
  EXPECT_EXIT(start({"-q", "demo.bas"}), ::testing::ExitedWithCode(0), "^load demo.bas\n$");
}

TEST(RunProgram, RunningOffTheEndIsAFatalError5) {
  program_kind = 1;
  EXPECT_EXIT(start({"-q", "demo"}), ::testing::ExitedWithCode(1),
              "^load demo\n\nERROR 5 IN LINE 10\nzandcore: Fatal execution error\n$");
}

TEST(RunProgram, ErrorInALineIsFatal) {
  program_kind = 2;
  EXPECT_EXIT(start({"-q", "demo"}), ::testing::ExitedWithCode(1),
              "^load demo\n\nERROR 3 IN LINE 20\nzandcore: Fatal execution error\n$");
}

TEST(RunProgram, TraceWritesTheErrorToStandardError) {
  program_kind = 2;
  EXPECT_EXIT(start({"-q", "-t", "demo"}), ::testing::ExitedWithCode(1),
              "ERROR 3 IN LINE 20\n.*Fatal execution error");
}

TEST(RunProgram, StatusShowsTheTerminationCode) {
  program_kind = 0;
  EXPECT_EXIT(start({"-q", "-status", "demo"}), ::testing::ExitedWithCode(0),
              "^load demo\nscreen: \\*\\* TERMCODE = TC_STOP \\(-4\\)\n$");
}

}  // namespace
