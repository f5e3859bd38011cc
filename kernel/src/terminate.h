// Ending the process: the terminate routine, fatal stops and the exit
// clean-up.
#pragma once

// Ends the process: closes the terminal, runs the exit clean-up, prints
// "\n<program>: <message>" when a message is given, and exits with the
// absolute value of `code`.  A negative code asks "Dump core (y/[n]) ? " on
// an interactive standard input (y: segment list and abort) and aborts at
// once otherwise.
[[noreturn]] void terminate(int code, const char *message);

// A fatal stop: closes the terminal, writes "\n<ERRM$>\n" and
// "<program>: <message>\n" to standard error and ends with status 1.
[[noreturn]] void fatal_exit(const char *message);

// The exit clean-up: DLL programs, open files, the database library and the
// printer devices (flushed and closed).
void exit_cleanup();

// The system's default beep.
void sys_beep();
