// Line entry: the five ways the rest of the system compiles text.
#pragma once

#include <cstdint>

struct RES;

// A line typed at the prompt: -1 syntax error, 0 nothing stored (an empty
// line, or a number alone, which deletes that line), 1 stored or executed.
int enter_prog_line(const char *text, int length);

// A program text line (GET, LINK, MERGE), stored under the number it
// starts with; every line-number reference of its statement is increased by
// `line_offset` (the caller has renumbered the line itself).  -1, 0 or 1 as
// above; a text that is not a numbered statement is the syntax error
// "SYNTAX ERROR".
int syntax_and_store(const char *text, int length, int line_offset);

// Program text stored line by line (GET, LINK, MERGE): between begin and
// end the line references of the segments that receive lines are resolved
// once, at the end, instead of after every line.  Nothing in between may
// run the program; end must be called however the storing ends.
void line_entry_batch_begin();
void line_entry_batch_end();

// A statement executed at once (COMMAND, DLL host requests): 155 when the
// text does not compile, 0 for an empty text, else the statement's result.
// `copy` (at least 256 words) receives the compiled line when given, and
// the statement runs from there; otherwise from a private copy.
int syntax_command(const char *text, int length, int space_dependent, uint16_t *copy);

// An expression evaluated into `result`: -1 syntax error, 1 done.
int syntax_and_eval(const char *text, int length, RES *result);

// A statement compiled for a caller that evaluates its items (XPACK,
// XUNPACK): the code pointer is left at the compiled items.  -1 or 1.
int syntax_only(const char *text, int length);

// The last syntax error, for the command loop: message and column.
const char *line_entry_message();
int line_entry_column();

// Whether a line may be removed (the program-editing rules); raises error
// 42 when it may not.  The default applies the rule line entry can check on
// its own: the first line of a SUB or FN segment with active calls may not
// be deleted (replacing it is allowed).  The program-editing commands
// install the full rule (zd_hooks.chk_line_deletable: block stack, call
// frames, report writer), which should call the default as well.
void chk_line_deletable_default(struct ProgramSegment *seg, uint16_t *line, int replacing);
