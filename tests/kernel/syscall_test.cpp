// The termination routine: the releases of every termination code in their
// order, the transfers, -status, and the endings of a non-interactive run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/src/errors.h"
#include "kernel/src/exec.h"
#include "kernel/src/heap.h"
#include "kernel/src/hooks.h"
#include "kernel/src/subsys.h"
#include "kernel/src/zd.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/zdasm.h"

namespace {

// Global because the routine table takes plain function pointers, which cannot carry a reference
// to the fixture. SetUp empties it.
std::vector<std::string> calls;
// Makes the recorders also write to stderr. The exit tests need this: EXPECT_EXIT runs its
// statement in a child process, whose additions to calls never reach the parent.
bool to_stderr;

// One recording routine per table entry: the name and the argument.
template <ZdRoutine R>
int record(int arg) {
  // For example, record<ZR_CLOSE_FILES> called with 1 stores "ZR_CLOSE_FILES(1)", the form used in
  // the expected rows.
  std::string s = std::string(zd_routine_name(R)) + "(" + std::to_string(arg) + ")";
  calls.push_back(s);
  if (to_stderr) std::fprintf(stderr, "%s\n", s.c_str());
  return 0;
}

// Installs a separate instance of record for each index from 0 to ZR_COUNT - 1. The routine is a
// template argument and must be a compile-time constant, so a pack is expanded here where TearDown
// can use an ordinary loop.
template <int... I>
void record_all(std::integer_sequence<int, I...>) {
  (zd_set_routine(static_cast<ZdRoutine>(I), &record<static_cast<ZdRoutine>(I)>), ...);
}

class SysCallTest : public ::testing::Test {
 protected:
  // Builds a fresh kernel with a one-line program and one allocated integer variable.
  // ReleaseOrderPerCode also calls it directly, so it must stay repeatable within a test.
  void SetUp() override {
    kernel_reset();
    record_all(std::make_integer_sequence<int, ZR_COUNT>{});
    calls.clear();
    to_stderr = false;
    ProgAsm p;
    uint16_t v = p.var("V", SYM_INTEGER);
    p.line(10, TK_STOP);
    p.segment()->symtab[symtab_offset(v)] = static_cast<uint16_t>(alloc_var(T_INTEGER, 0, nullptr, 0));
    // Points at the variable's symbol table entry, which holds its heap block; 0 there means the
    // variable was released. Read it only while the program is still loaded, not after a code such
    // as TC_SCRATCH.
    var_ = p.segment()->symtab + symtab_offset(v);
  }
  // The routine table outlives the fixture, so the recorders are taken out again for later tests.
  void TearDown() override {
    for (int i = 0; i < ZR_COUNT; ++i) zd_set_routine(static_cast<ZdRoutine>(i), nullptr);
  }

  // Runs sys_call(code) under the command level's idle point; returns
  // whether it jumped there.
  static bool call(int code) {
    int value = 0;
    // True means control left through idle_jmp, false that sys_call returned normally. The jump's
    // value is not looked at.
    return guarded(zd.idle_jmp, value, [&] { sys_call(code); });
  }
  uint16_t *var_ = nullptr;
};

using Rows = std::vector<std::string>;

TEST_F(SysCallTest, ReleaseOrderPerCode) {
  struct Case {
    int code;
    bool jumps;
    Rows rows;
  };
  // The ten releases shared by the full endings. Cases that differ only in arguments or leave some
  // out are written out separately.
  const Rows all_c = {"ZR_LEVELS(1)",   "ZR_TIMER_OFF(0)", "ZR_SPECIAL_KEYS(0)", "ZR_CLOSE_FILES(1)",
                      "ZR_DB_RESET(-1)", "ZR_RWUTIL(-1)",  "ZR_FORMUTIL(-1)",    "ZR_OFF_DELAY(0)",
                      "ZR_CATALOGUE(0)", "ZR_DLL_END(0)"};
  // Takes the list by value, so appending leaves all_c unchanged for the next case.
  auto with = [](Rows a, std::initializer_list<std::string> more) {
    a.insert(a.end(), more);
    return a;
  };
  // Arguments matter as much as order: TC_SCRATCHV has ZR_CLOSE_FILES(0) with ZR_DB_RESET(1),
  // TC_SCRATCHP_LOAD has 0 with 0, and the full endings have 1 with -1. TC_STOP matches TC_SCRATCH
  // except that it lacks ZR_NUMBER_RESET.
  const Case cases[] = {
      {TC_PRERUN, false, {"ZR_PRERUN(0)"}},
      {TC_PRERUN_LOAD, false, {"ZR_PRERUN(0)", "ZR_PRERUN_RESOLVE(0)"}},
      // The variables go, the bases stay open: the use lists of the
      // released variables go with them.
      {TC_SCRATCHV, false, {"ZR_CLOSE_FILES(0)", "ZR_DB_RESET(1)", "ZR_RWUTIL(-1)", "ZR_OFF_DELAY(0)"}},
      {TC_SCRATCHV_GET,
       false,
       {"ZR_LEVELS(0)", "ZR_TIMER_OFF(0)", "ZR_SPECIAL_KEYS(0)", "ZR_CLOSE_FILES(0)", "ZR_DB_RESET(1)",
        "ZR_RWUTIL(-1)", "ZR_OFF_DELAY(0)"}},
      {TC_SCRATCHC,
       false,
       {"ZR_CLOSE_FILES(1)", "ZR_DB_RESET(-1)", "ZR_RWUTIL(-1)", "ZR_FORMUTIL(-1)", "ZR_OFF_DELAY(0)",
        "ZR_CATALOGUE(0)", "ZR_DLL_END(0)", "ZR_DIALOG_RESET(1)", "ZR_NUMBER_RESET(0)"}},
      {TC_SCRATCHC_RUN, false, with(all_c, {"ZR_DIALOG_RESET(1)", "ZR_NUMBER_RESET(0)"})},
      {TC_SCRATCHP_LOAD,
       false,
       {"ZR_LEVELS(1)", "ZR_TIMER_OFF(0)", "ZR_SPECIAL_KEYS(0)", "ZR_CLOSE_FILES(0)", "ZR_DB_RESET(0)",
        "ZR_RWUTIL(-1)", "ZR_OFF_DELAY(0)", "ZR_NUMBER_RESET(0)"}},
      {TC_SCRATCH, true, with(all_c, {"ZR_DIALOG_RESET(1)", "ZR_DEVICE_RESET(0)", "ZR_NUMBER_RESET(0)"})},
      {TC_SCRATCHP, true, with(all_c, {"ZR_DIALOG_RESET(1)", "ZR_DEVICE_RESET(0)", "ZR_NUMBER_RESET(0)"})},
      {TC_SCRATCHA,
       true,
       with(all_c, {"ZR_DIALOG_RESET(1)", "ZR_DEVICE_RESET(0)", "ZR_NUMBER_RESET(0)", "ZR_SCREEN_RESET(0)"})},
      {TC_STOP, true, with(all_c, {"ZR_DIALOG_RESET(1)", "ZR_DEVICE_RESET(0)"})},
      // an error or a break releases nothing, the devices included
      {TC_ERROR, true, {}},
      {TC_HALT, true, {}},
  };
  for (const Case &c : cases) {
    // A code changes the kernel for the next one, as TC_SCRATCH drops the program, so each row
    // starts from a new state and an empty record.
    SetUp();
    EXPECT_EQ(call(c.code), c.jumps) << termcode_name(c.code);
    EXPECT_EQ(calls, c.rows) << termcode_name(c.code);
  }
}

TEST_F(SysCallTest, ScratchKeepsOrDropsProgramAndVariables) {
  zd.heap.com = 0;
  // The fields start non-zero so that a reset can be seen. space_dependent outlasts TC_SCRATCH,
  // and only the TC_SCRATCHA below clears it.
  zd.auto_line = 100;
  zd.modified = 1;
  zd.space_dependent = 1;
  set_error(7);
  call(TC_SCRATCHV);
  EXPECT_NE(zd.root_segment, nullptr);  // the program stays
  EXPECT_EQ(var_[0], 0);                // the variable is gone
  EXPECT_EQ(zd.ERRN, 0);
  call(TC_SCRATCH);
  EXPECT_EQ(zd.root_segment, nullptr);
  EXPECT_EQ(zd.auto_line, 0);
  EXPECT_EQ(zd.modified, 0);
  EXPECT_EQ(zd.space_dependent, 1);
  call(TC_SCRATCHA);
  EXPECT_EQ(zd.space_dependent, 0);
}

TEST_F(SysCallTest, ScratchVInsideASubEndsTheRun) {
  ProgAsm sub;  // a second segment: running in it
  sub.line(100, TK_SUBEND);
  set_cur_segment(sub.segment());
  // In the main program the same code returns normally, as the order test shows; from a sub it
  // must jump.
  EXPECT_TRUE(call(TC_SCRATCHV));
  // The variables were cleared, then TC_STOP released the levels.
  EXPECT_EQ(var_[0], 0);
  EXPECT_EQ(zd.cur_segment, zd.root_segment);
  // Calling back() on an empty vector is undefined, so the size is asserted first.
  ASSERT_GE(calls.size(), 1u);
  // TC_SCRATCHV's own releases end with ZR_OFF_DELAY(0), so this last entry shows that TC_STOP's
  // releases followed.
  EXPECT_EQ(calls.back(), "ZR_DEVICE_RESET(0)");
}

TEST_F(SysCallTest, StatusShowsTheCode) {
  zd.status = 1;
  call(TC_STOP);
  EXPECT_EQ(last_screen, "** TERMCODE = TC_STOP (-4)\n");
  EXPECT_STREQ(termcode_name(99), "TC_UNDEFINED");
}

TEST_F(SysCallTest, ErrorAtThePromptShowsErrmAndReturnsToTheCommandLoop) {
  set_error(36);
  // A break is pending together with the error. Both flags must be clear afterwards, and only the
  // error is reported.
  zd.intr.halt.pending = 1;
  zd.run_state = 1;
  EXPECT_TRUE(call(TC_ERROR));
  EXPECT_EQ(last_screen, "ERROR 36\n");
  EXPECT_EQ(zd.intr.error.pending, 0);
  EXPECT_EQ(zd.intr.halt.pending, 0);
  EXPECT_EQ(zd.run_state, 0);
  EXPECT_TRUE(calls.empty());  // TC_ERROR releases nothing
}

TEST_F(SysCallTest, HaltListsTheNextLine) {
  // Static because a lambda without captures converts to a plain function pointer, and such a
  // lambda can still use static locals. The counter is therefore set to 0 by hand, for when the
  // test is repeated in one process.
  static const uint16_t *listed;
  static int list_calls;
  list_calls = 0;
  zd_hooks.list_line = [](const uint16_t *l) {
    listed = l;
    ++list_calls;
  };
  zd.nextline = zd.code;
  zd.break_flag = 1;
  EXPECT_TRUE(call(TC_HALT));
  EXPECT_EQ(list_calls, 1);
  EXPECT_EQ(listed, zd.code);
  EXPECT_EQ(zd.break_flag, 0);
  EXPECT_NE(zd.nextline, nullptr);  // CONT is possible
  zd_hooks.list_line = nullptr;
}

TEST_F(SysCallTest, NonInteractiveEndExitsWithStatus0AfterTheReleases) {
  zd.interactive = 0;
  to_stderr = true;
  // The pattern is searched for within the child's stderr. Compared with the interactive TC_STOP,
  // ZR_DIALOG_RESET gets 0 instead of 1, and the screen refresh and the ZR_EXIT routines follow
  // the device reset.
  EXPECT_EXIT(sys_call(TC_STOP), ::testing::ExitedWithCode(0),
              "ZR_LEVELS\\(1\\)\nZR_TIMER_OFF\\(0\\)\nZR_SPECIAL_KEYS\\(0\\)\nZR_CLOSE_FILES\\(1\\)\n"
              "ZR_DB_RESET\\(-1\\)\nZR_RWUTIL\\(-1\\)\nZR_FORMUTIL\\(-1\\)\nZR_OFF_DELAY\\(0\\)\n"
              "ZR_CATALOGUE\\(0\\)\nZR_DLL_END\\(0\\)\nZR_DIALOG_RESET\\(0\\)\nZR_DEVICE_RESET\\(0\\)\n"
              "ZR_SCREEN_REFRESH\\(0\\)\nZR_EXIT_SFA\\(0\\)\nZR_EXIT_DLL\\(0\\)\nZR_EXIT_FILES\\(0\\)\nZR_EXIT_DB\\(0\\)\nZR_EXIT_DEVICE\\(0\\)\n");
}

TEST_F(SysCallTest, NonInteractiveErrorIsAFatalStop) {
  zd.interactive = 0;
  zd.line_no = 10;
  set_error(5);
  EXPECT_EXIT(sys_call(TC_ERROR), ::testing::ExitedWithCode(1),
              "^\nERROR 5 IN LINE 10\nzandcore: Fatal execution error\n$");
}

TEST_F(SysCallTest, NonInteractiveHaltIsAFatalStop) {
  zd.interactive = 0;
  // Status 1 is shared with the error ending, so the text is what tells a break from an error.
  EXPECT_EXIT(sys_call(TC_HALT), ::testing::ExitedWithCode(1),
              "^\n--- User break ---\nzandcore: Program terminated\n$");
}

}  // namespace
