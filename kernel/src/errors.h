// Error recording and raising, and internal consistency checks.
//
// Error numbers are named (E_xxx, errnum.h, from errors.def).  Where a
// routine returns its error and where it raises it:
// - A statement's execute operation (StmtExecOp) returns 0 or the error
//   number; the execution loop raises it for the line.  So do the routines
//   a statement calls to do its work (file, device, storage and editing
//   routines): they return the number and leave the decision to the
//   statement, so that one with a status variable can store it instead.
// - An operation of the evaluator (SecExecOp: functions, operators,
//   operands) has a value record to fill and no code to return: it raises.
//   So do the helpers it shares with statements once they are deep inside
//   an expression (chk_math, the subscript and substring checks).
// - Raising is only for code running under a statement's recovery point
//   (zd.stmt_jmp); code that may run outside one (start-up, the exit
//   clean-up, the libraries below the kernel) returns its numbers.
// - A damaged stored line is ZD_BAD_CODE (error 999), an impossible state
//   of the interpreter ZD_ASSERT or ZD_FAIL.
#pragma once

#include <cstdint>

#include "base/errnum.h"

// Records error n without transferring control: the error-pending flag,
// ERRN := n, ERRL := line_no, and ERRM$ formatted with "ERROR %d" (typed
// line), "ERROR %d IN LINE %d" (main segment) or "ERROR %d IN LINE %d (%s)"
// (another segment, named by its SUB or FN).
void set_error(int n);

// set_error(n), update the screen, copy ERRM$ to standard error under trace,
// then jump to zd.stmt_jmp with the value n.
[[noreturn]] void raise_error(int n);

// Internal consistency failure: prints the failed check, the source file and
// the line, then stops the process.  Active in every build type.
[[noreturn]] void zd_assert_fail(const char *what, const char *file, int line);

// A stored line whose words its statement cannot hold (an operand of the
// wrong kind or type, a missing delimiter): such code comes only from a
// damaged or foreign program file, never from the line compiler, so it is
// error 999 for the program, not a stop of the process.  Under trace the
// failed check goes to standard error first.
[[noreturn]] void zd_bad_code(const char *what);

#define ZD_ASSERT(cond) ((cond) ? (void)0 : zd_assert_fail(#cond, __FILE__, __LINE__))
#define ZD_FAIL(text) zd_assert_fail(text, __FILE__, __LINE__)
#define ZD_BAD_CODE(text) zd_bad_code(text)

// Copies the message defaults ("ERROR %d", ...) into their buffers.
void init_message_defaults();
