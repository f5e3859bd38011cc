// Syntax errors of the line compiler.
//
// A syntax error never returns: it records the position (offset of the
// offending character or token in the line) and the message, and unwinds to
// the recovery point of the code-generator entry that started the compile
// (SyntaxFailure is caught only there; it never leaves the line compiler).
#pragma once

struct SyntaxFailure {
  int position;
};

// Message and position of the last syntax error.
const char *syntax_message();
int syntax_position();

[[noreturn]] void syntax_error(int position, const char *message);
[[noreturn]] void syntax_errorf(int position, const char *format, const char *arg);
