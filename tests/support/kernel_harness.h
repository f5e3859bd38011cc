// In-process harness for kernel tests: a fresh interpreter state, stand-in
// value operations, and a run of the current program under the command
// level's recovery points.
//
//   kernel_reset();                 // state, heap, keyword indexes
//   ProgAsm p; ... p.resolve();
//   run_program();                  // runs from the first line
//   EXPECT_EQ(zd.ERRN, 36);
//
// The run ends the way an interactive run does: TC_STOP and the SCRATCH
// codes jump to the command level, TC_ERROR and TC_HALT re-enter it; then
// run_program returns.  `last_screen` collects what the termination routine
// wrote to the screen (ERRM$, the -status line).
#pragma once

#include <string>

// Stand-in value operations for the rows that the value area has not bound
// yet (numeric and string variables, constants, assignment, +, -, <, =,
// string literals).  They are bound only to rows without an operation, so
// the real ones win once they exist.  INTEGER and REAL values only.
void bind_test_ops();

// Installs the areas (once: all of them, or those up to the one named by the
// test program's ZAND_TEST_AREAS definition), clears the interpreter state
// (interactive mode), allocates the heap, builds the keyword indexes and
// binds the stand-in operations.
void kernel_reset();
// The installation alone (before a whole start-up of zandcore_main, whose
// own installation then does nothing).
void install_test_areas();

// Runs the current segment from its first line until the run ends.
void run_program();

// Text written to the screen by the termination routine since kernel_reset.
extern std::string last_screen;

#include "kernel/src/recovery.h"
#include "kernel/src/zd.h"

// Runs `body` with a statement recovery point; returns the error number
// that was raised in it, or 0.
template <class F>
int catch_error(F &&body) {
  RecoveryPoint point{"test statement", 0};
  RecoveryPoint *saved = zd.stmt_jmp;
  zd.stmt_jmp = &point;
  int value = 0;
  bool jumped = guarded(point, value, body);
  zd.stmt_jmp = saved;
  return jumped ? value : 0;
}
