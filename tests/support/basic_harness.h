// In-process runs of BASIC program text: each line is compiled by the line
// compiler (a SUB or multi-line DEF FN line starting a new segment), and
// the program runs as RUN runs it (clear, prerun, execution loop) under the
// kernel harness.  Main-program variables are read back by name.
//
//   BasicProgram p("10 A = 1 + 2\n20 B$ = \"X\"\n");
//   ASSERT_TRUE(p.ok()) << p.syntax;      // every line compiled
//   int err = p.run();                    // ERRN after the run
//   EXPECT_EQ(p.value("A"), "3");         // numbers with 14 digits
//   EXPECT_EQ(p.value("B$"), "X");        // strings as they are
//   EXPECT_EQ(p.value("M", {1, 2}), ...); // an element
#pragma once

#include <initializer_list>
#include <string>

class BasicProgram {
 public:
  // Resets the interpreter (kernel_reset) and enters the lines of `text`,
  // followed by "32767 END" when the text has no SUB or FN.
  explicit BasicProgram(const std::string &text);

  bool ok() const { return syntax.empty(); }
  // The first line that did not compile, with its message.
  std::string syntax;

  // Runs the program from its first line; returns ERRN (0 after a clean end).
  int run();

  // A scalar variable ("A", "I", "S$") or an element ("A", {1, 2}): numbers
  // as math_to_str with 14 digits (integers as "%d"), strings as their bytes.
  // "<none>" when the variable does not exist or was never allocated.
  std::string value(const std::string &name, std::initializer_list<int> subscripts = {}) const;

  // The listing of line `n` (empty when there is no such line).
  std::string list(int n) const;
};
