// Internal consistency checks of the database wire layer (buffer, client
// library, TCP utilities): a failed check prints the expression, the source
// file and the line on standard error and stops the process.  They guard
// against misuse by the library's own code, never against outside input.
#pragma once

[[noreturn]] void zd_check_fail(const char *what, const char *file, int line);

#define ZD_CHECK(cond) ((cond) ? (void)0 : zd_check_fail(#cond, __FILE__, __LINE__))
