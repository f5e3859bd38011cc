// Compiling one line of text into stored words (the part of line entry that
// does not touch the program).
#pragma once

#include <cstdint>

#include "parser/src/program.h"

struct CompiledLine {
  int result;                 // ParseResult
  const uint16_t *words;      // the compiled words (a stored line in modes 1-3)
  int nwords;
  const uint16_t *newsym;     // symbol-table words the line adds to its segment
  int nnewsym;
  bool new_segment;           // the line starts a SUB or FN segment
  unsigned stmt_token;
  int line_number;
};

// Compiles text in a parse mode against the symbol table of `target`.  A
// SUB or multi-line DEF FN line normally gets an empty table of its own
// (new_segment); with `into_target` its symbols go to `target` as well
// (the line replaces the header of an existing segment).
// Returns 0, or -1 on a syntax error (syntax_message / syntax_position).
int compile_text(int mode, const char *text, int length, bool space_dependent, ProgramSegment *target,
                 int line_offset, CompiledLine *out, bool into_target = false);
