// In-process runs of BASIC program text, for tests that look at what a run
// leaves inside the interpreter (variables, their cells, ERRN, listings);
// a program whose printed output is the point is a program case instead
// (tests/support/programs.h).  Each line is compiled by the line compiler
// (a SUB or multi-line DEF FN line starting a new segment), and the
// program runs as RUN runs it (clear, prerun, execution loop) under the
// kernel harness.  Main-program variables are read back by name.
//
//   BasicProgram p("10 A = 1 + 2\n20 B$ = \"X\"\n");
//   ASSERT_TRUE(p.ok()) << p.syntax;      // every line compiled
//   int err = p.run();                    // ERRN after the run
//   EXPECT_EQ(p.value("A"), "3");         // numbers with 14 digits
//   EXPECT_EQ(p.value("B$"), "X");        // strings as they are
//   EXPECT_EQ(p.value("M", {1, 2}), ...); // an element
//
//   BasicProgram r;                       // an empty program
//   r.enter("10 FOR I=1 TO 3\n20 NEXT I\n30 END\n");  // "" or a message
//   r.run();
//   EXPECT_EQ(r.error(), 0);  EXPECT_EQ(r.num("I"), 4);
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "math/src/decnum.h"

class BasicProgram {
 public:
  // Resets the interpreter (kernel_reset) with an empty program.
  BasicProgram();
  // Resets the interpreter and enters the lines of `text`, followed by
  // "32767 END" when the text has no SUB or FN.
  explicit BasicProgram(const std::string &text);
  // Leaves the SUB levels a run left and the hooks a test set.
  ~BasicProgram();
  BasicProgram(const BasicProgram &) = delete;
  BasicProgram &operator=(const BasicProgram &) = delete;

  // Compiles and appends the lines of `text` as they are; returns "" or the
  // first line that did not compile, with its message.
  std::string enter(const std::string &text);

  bool ok() const { return syntax.empty(); }
  // The first line of the constructor's text that did not compile, with its
  // message.
  std::string syntax;

  // Runs the program from its first line; returns ERRN (0 after a clean end).
  int run();
  // Runs again without clearing (the clear of a LOAD keeps COM).
  int run_after_load();
  // The last error number (ERRN) and message.
  int error() const;
  std::string message() const;

  // A scalar variable ("A", "I", "S$") or an element ("A", {1, 2}): numbers
  // as math_to_str with 14 digits (integers as "%d"), strings as their bytes.
  // "<none>" when the variable does not exist or was never allocated.
  std::string value(const std::string &name, std::initializer_list<int> subscripts = {}) const;

  // Values of main-program variables as numbers: "I", or "A(2)" for an
  // element of a one-dimensional array (a test failure and -1e300 when
  // there is no such variable).
  double num(const std::string &name) const;
  double elem(const std::string &name, int index) const;
  // The 12 bytes of a main-program REAL variable's cell, as they are.
  DECNUM real(const std::string &name) const;
  // A string variable's bytes ("?" and a test failure when there is none).
  std::string str(const std::string &name) const;
  // Whether the main program has the variable (or instance) allocated.
  bool allocated(const std::string &name) const;

  // The listing of line `n` (empty when there is no such line).
  std::string list(int n) const;
};

// A row of the table-driven program tests: the program, the ERRN its run
// ends with (0: the program ends with END) and a main-program variable to
// check (null: none) with its value.
struct RunCase {
  const char *name;
  const char *program;
  int error;
  const char *var;
  double value;
};

// The row's name as the test's name (INSTANTIATE_TEST_SUITE_P).
std::string run_case_name(const testing::TestParamInfo<RunCase> &info);

// Enters `prefix` and the row's program, runs it, and checks the error and
// the variable.
void check_run_case(BasicProgram &r, const RunCase &c, const std::string &prefix = "");
