// Error recording and raising, and internal consistency checks.
#pragma once

#include <cstdint>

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
