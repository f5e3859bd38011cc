// Ending the process: fatal stops and the exit clean-up.  The process ends
// through the terminal area's exit routine (zd_hooks.exit_process), which
// closes the terminal, runs exit_cleanup and exits.
#pragma once

// A fatal stop: closes the terminal, writes "\n<ERRM$>\n" and
// "<program>: <message>\n" to standard error and ends with status 1.
[[noreturn]] void fatal_exit(const char *message);

// The exit clean-up: DLL programs, open files, the database library and the
// printer devices (flushed and closed).
void exit_cleanup();

// The system's default beep.
void sys_beep();

// Ends the process: zd_hooks.exit_process, else the exit clean-up, the
// message ("<program>: <message>") on standard error and exit(code).
[[noreturn]] void exit_process(int code, const char *message);
