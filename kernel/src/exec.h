// The execution loop, statement dispatch and the statements served beside
// the loop.
#pragma once

#include <cstdint>

#include "base/keywords.h"

struct RES;
struct RecoveryPoint;

// Runs the current segment from `nextline` until a transfer leaves it.
[[noreturn]] void exec_loop();

// Lines the execution loop runs before it calls the remote debugger's line
// hook again (1: before every line).  The debugger sets it at each call and
// whenever a breakpoint or step makes it look at every line.
extern int rdebug_lines;

// A nested run of the execution loop (a multi-line FN).  The statement that
// ends the run sets `done` while it executes as a line of this loop (its
// statement point is then `line_point`); the loop returns after that line.
constexpr int ERRORS_TO_CALLER = 2;

struct NestedRun {
  int done;
  RecoveryPoint *line_point;  // the loop's per-line point while it runs
  // Set by the caller: an error of the run that no ON ERROR of its level
  // takes ends the run (done) with the error number in `error`, instead of
  // ending the program.  ERRORS_TO_CALLER: every error of the run does,
  // so that the statement that started the run raises it (report sections).
  int error_to_caller = 0;
  int error = 0;
};

// Runs the current segment from `nextline` as exec_loop does, but returns
// normally once `run->done` is set at the end of a line.
void exec_nested(NestedRun *run);

// Executes the line at `nextline`.
void exec_line();

// Dispatches a statement token: error 1004 when no row has it.  Frees the
// statement's temporaries first.  Returns the operation's result.
int exec_stmt(int token);

// From `nextline` on, the first line whose statement token is `close`, `a`
// or `b` at nesting depth 0 (`open` deepens, `close` inside returns a
// level); null at the segment end.
uint16_t *find_block_end(int a, int b, int open, int close);

// The shared executor that does nothing.
int exec_noop(int token);
// The shared executor of known but unavailable statements (error 1004).
int exec_unavailable(int token);

// The entry of the line-reference symbol `id` that a GOTO or GOSUB jumps
// to (`fail_text`: the internal failure for another symbol kind).  With
// no program position (typed at the prompt), the program is prepared as RUN
// does first, which also resolves the reference.  Its first word is
// SYM_UNRESOLVED when the line does not exist.
uint16_t *jump_target(int id, const char *fail_text);

// GOTO to a line-reference symbol: error 3 when unresolved; prepares the
// program as RUN does when no position exists.
int do_goto(int id);

// The value of the last LET typed at the command level (a numeric value
// record, or a string record; type 0 before any): the RES function.
extern RES last_result;
