// Console layer: the terminal's file descriptors and modes, the reader
// thread that decodes the terminal's bytes into key codes, and the key ring
// between the reader thread and the interpreter thread.
//
// Wake-ups: the interpreter waits on an eventfd that the reader thread, the
// timer thread and signal handlers write (write() is async-signal-safe).
#pragma once

#include <cstdint>

int console_open();
void console_close();
void console_foreground();
void console_background();
void console_set_title(const char *text);

// Waits for a key or an interrupt.  Returns the key, or 0xFFFF with
// *interrupted set when the interrupt event ended the wait.
int console_wait_key(bool *interrupted);
// Sets the interrupt event and the background notification event and wakes
// the interpreter.  Async-signal-safe.
void console_interrupt();
// Wakes a wait for a key without ending it (its wake hook runs).
// Async-signal-safe.
void console_wake();
// A full ring: console_put_key beeps and returns -1.  The terminal's own
// keys never meet a full ring: the reader thread holds them back instead.
int console_put_key(int code);
int console_get_key();
bool console_keys_pending();
// Takes out of the ring the oldest key that arrived after the key numbered
// *seen and for which want(code) is true, leaving the other keys in their
// order; every key looked at is marked seen (*seen advances).  -1 when there
// is none.  Cheap when no key arrived since the last call.
int console_take_new_key(uint32_t *seen, bool (*want)(int code));
int console_os_type();
void print_win32_error(int code, const char *step);

bool console_input_redirected();
bool console_output_redirected();
int console_input_fd();
int console_output_fd();
unsigned console_codepage();
bool console_utf8();
// The console character of a character typed or read in a UTF-8 locale; a
// character the code page lacks comes as "?", as a console substitutes it.
int console_char_of_unicode(uint32_t u);
void console_set_interrupt_key(int code);
int console_interrupt_key();

// Without a reader thread (-noasync): reads what the terminal has sent,
// without waiting, and puts the decoded keys into the ring.
void console_poll();

// Background notification event: set by every stored key and by
// console_interrupt; waits outside the key reader (WAIT, SLEEP) watch it.
int console_notify_fd();
void console_notify_reset();
// Waits for the notification event or the time-out (ms, -1 for none);
// true when the event was set.
bool console_wait_notify(int timeout_ms);

// While the screen is drawn, nothing may be written around it onto the
// terminal: when standard error is the screen's terminal, it goes to a
// temporary file instead (trace lines, messages of the process and of the
// programs it starts), and console_release_stderr() puts standard error
// back and copies what was written there onto the terminal, once the
// screen has ended.
void console_hold_stderr();
// Only the last part of what was held is copied, after a line saying how
// many bytes before it were dropped (a flood of messages is not kept whole).
void console_release_stderr();

// Restores the terminal modes found at open and releases standard error.
// Async-signal-safe: used by the emergency path of the signal handler.
void console_emergency_restore();
// Bytes written to the terminal by the emergency path (the terminfo strings
// that leave the full-screen mode and show the cursor).
void console_set_emergency_text(const char *text);

// Called by console_wait_key whenever it wakes, so that the terminal layer
// can act on signals that arrived.
extern void (*console_wake_hook)();
