// Ending the process: fatal stops and the exit clean-up.  The process ends
// through the terminal layer's terminate routine (crt/tt.h), which closes
// the terminal, runs exit_cleanup and exits.
#pragma once

#include "crt/tt.h"

// A fatal stop: closes the terminal, writes "\n<ERRM$>\n" and
// "<program>: <message>\n" to standard error and ends with status 1.
[[noreturn]] void fatal_exit(const char *message);

// The exit clean-up: DLL programs, open files, the database library and the
// printer devices (flushed and closed).
void exit_cleanup();

// The system's default beep.
void sys_beep();

// Gives the terminal layer what it needs from the interpreter: the program
// name, the terminal flags, the trace level, the exit clean-up and the
// segment list.  Start-up calls it; so do tests that end the process.
void link_terminal_env();
