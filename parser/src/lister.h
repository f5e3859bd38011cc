// Lister: turns one stored line back into program text.
#pragma once

#include <cstdint>

#include "math/src/decnum.h"
#include "parser/src/program.h"

enum : int { LIST_NO_NUMBER = 1, LIST_PROTECTED = 2, LIST_NO_CHARSET = 4 };

// Lists a line of a segment; the buffer is overwritten by the next call.
// A line that cannot be listed comes back in its abandoned form
// ("<n>* MISSING DROM" or "<n>* ERROR <code>"), never as a failure.
const char *list_line(const ProgramSegment *segment, const uint16_t *line, int flags);

// Walks a line as list_line does and checks every symbol id it names:
// `entry_starts` marks, one byte per symbol-table word of the segment, the
// words where an entry starts.  The program-file reader refuses lines that
// name no entry or do not follow their statement's layout; a statement of
// an unknown extension group cannot be walked past its token (it lists as
// MISSING DROM and raises error 1 when run).
enum : int { LINE_CHECKED, LINE_UNKNOWN_GROUP, LINE_BAD_SYMBOL, LINE_MALFORMED };
int check_line_symbols(const ProgramSegment *segment, const uint16_t *line, const uint8_t *entry_starts);

// Lists a line of the current segment (protected lines in their protected
// form unless the password was given) to standard error.
void trace_list_line(const ProgramSegment *segment, const uint16_t *line);

// Text of a symbol; 1 for an array or user type, else 0.
int sym_text(const ProgramSegment *segment, uint16_t id, char *text);

// Listing form of a numeric constant.
void format_constant(const DECNUM *d, char *text);

// "main" for the root segment, else "FN  ", "FN$ " or "SUB " and the name.
const char *segname(const ProgramSegment *segment);
