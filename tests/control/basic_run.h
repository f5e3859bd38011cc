// In-process runs of BASIC program text for the control-flow, call and
// user-type tests.
//
//   ControlRun r;                       // fresh interpreter state
//   r.enter("10 FOR I=1 TO 3\n20 NEXT I\n30 END\n");
//   r.run();                            // RUN: prerun, then the loop
//   EXPECT_EQ(r.error(), 0);  EXPECT_EQ(r.num("I"), 4);
//
// Lines are compiled by the line compiler against the last segment; a SUB
// or multi-line DEF FN line starts a new segment, as line entry does.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "math/src/decnum.h"

struct ControlRun {
  ControlRun();
  ~ControlRun();
  // Compiles and appends the lines; returns "" or the first syntax message.
  std::string enter(const std::string &text);
  // Runs the main program as RUN does (TC_SCRATCHC_RUN, TC_PRERUN, loop).
  void run();
  // Runs again without clearing (the clear of a LOAD keeps COM).
  void run_after_load();
  // The last error number (ERRN) and message.
  int error() const;
  std::string message() const;
  // Values of main-program variables by name ("I", "A$", "A" with index).
  double num(const std::string &name) const;
  // The 12 bytes of a main-program REAL variable's cell, as they are.
  DECNUM real(const std::string &name) const;
  double elem(const std::string &name, int index) const;
  std::string str(const std::string &name) const;
  bool allocated(const std::string &name) const;
};

// A row of the table-driven program tests: the program, the ERRN its run
// ends with (0: the program ends with END) and a main-program variable to
// check (null: none) with its value.
struct ProgramCase {
  const char *name;
  const char *program;
  int error;
  const char *var;
  double value;
};

// The row's name as the test's name (INSTANTIATE_TEST_SUITE_P).
std::string program_case_name(const testing::TestParamInfo<ProgramCase> &info);

// Enters `prefix` and the row's program, runs it, and checks the error and
// the variable.
void check_program_case(ControlRun &r, const ProgramCase &c, const std::string &prefix = "");
