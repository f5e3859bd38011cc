// Syntax errors of the line compiler (see syntax.h).
#include "parser/src/syntax.h"

#include <cstdio>

namespace {
char message[160] = "";
int position = 0;
}  // namespace

const char *syntax_message() { return message; }
int syntax_position() { return position; }

[[noreturn]] void syntax_error(int pos, const char *msg) {
  // Text past 159 characters is cut; the fixed "%s" keeps percent signs in msg literal.
  std::snprintf(message, sizeof message, "%s", msg);
  position = pos;
  throw SyntaxFailure{pos};
}

[[noreturn]] void syntax_errorf(int pos, const char *format, const char *arg) {
  char buf[160];
  std::snprintf(buf, sizeof buf, format, arg);
  // buf is gone once the throw unwinds, but syntax_error has copied it by then.
  syntax_error(pos, buf);
}
