// Parser and parse driver: checks one line against the language and drives
// the code generator, which builds the stored line.  A recursive-descent
// parser with precedence climbing; the operand form of each statement comes
// from the operand-layout catalogue (layouts.h).
#pragma once

enum ParseMode : int {
  PM_CALLER = -1,  // a statement compiled for a caller that runs it
  PM_EXPR = 0,     // an expression
  PM_COMMAND = 1,  // a statement without line number (COMMAND, command loop)
  PM_TYPED = 2,    // a line typed at the prompt
  PM_TEXT = 3,     // a program text line (GET, LINK, MERGE)
};

enum ParseResult : int { PR_EMPTY = 0, PR_NUMBER_ONLY = 1, PR_NUMBERED = 2, PR_UNNUMBERED = 3 };

// Parses the line header (number, label, statement keyword and its checks)
// and emits it; returns a ParseResult.  Throws SyntaxFailure.
int parse_line(int mode, const char *text, int length, bool space_dependent);
// Parses the rest of the line (operands, trailing comment); 0 accepted.
int yyparse();

// The statement keyword recognised by parse_line (0 for modes 0 and -1).
unsigned parsed_stmt_token();
// The line number given, 0 without one.
int parsed_line_number();

[[noreturn]] void parse_expected(const char *what);
[[noreturn]] void parse_improper(const char *what);
bool at_delimiter();
