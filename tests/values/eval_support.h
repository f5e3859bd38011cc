// Table helpers for expression tests: one expression per program, its value
// read back from the variable it was assigned to.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/basic_harness.h"

struct EvalResult {
  std::string value;
  int error = 0;
  std::string syntax;
};

// Runs "<prefix>" lines, then "100 X = <expr>" (or "100 X$ = <expr>" when
// `string`), and reads X or X$ back.  X$ holds up to 32767 characters.
inline EvalResult eval_expr(const std::string &expr, bool string = false, const std::string &prefix = "") {
  std::string text = "1 DIM X$[32767]\n" + prefix + "100 " + (string ? "X$" : "X") + " = " + expr + "\n";
  BasicProgram p(text);
  EvalResult r;
  r.syntax = p.syntax;
  if (!p.ok()) return r;
  r.error = p.run();
  r.value = p.value(string ? "X$" : "X");
  return r;
}

// One row of an expression table: the expected value when error is 0,
// else the error (and, for DEFAULT ON rows, the substitute value too).
struct ExprCase {
  const char *expr;
  const char *value;
  int error;
};

inline void check_cases(const ExprCase *cases, size_t n, bool string = false, const std::string &prefix = "") {
  for (size_t i = 0; i < n; ++i) {
    const ExprCase &c = cases[i];
    EvalResult r = eval_expr(c.expr, string, prefix);
    ASSERT_EQ(r.syntax, "") << c.expr;
    EXPECT_EQ(r.error, c.error) << prefix << c.expr;
    if (c.value) {
      EXPECT_EQ(r.value, c.value) << prefix << c.expr;
    }
  }
}
