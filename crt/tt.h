// Terminal state on the interpreter thread: opening and closing the
// terminal (curses), raw keys from the console, a playback file or
// redirected text input, the typeahead queue and immediate key handling,
// the special-key table of ON KBD, signals and the exit routine tt_exit.
#pragma once

#include <cstdio>

int ttopen();
void ttclose();
bool tt_is_open();
// The screen is drawn (standard output is a terminal).
bool tt_screen_used();
// Standard input is an interactive console.
bool tt_interactive();
// Keys come from redirected text input (neither a console nor a playback
// file): lines that cannot be edited.
bool tt_text_input();

int ttgetch();
void ttread_key();
void ttkey_dispatch(int code);
void typeahead_flush();
int ttgetkey();

int typeahead_put(int code);
int typeahead_get();
int typeahead_count();
void typeahead_clear();
void typeahead_mode(int mode);

constexpr int MAX_KBD_SPECIAL = 512;
void kbd_special_set(int code, int index);
int kbd_special_get(int code);
void kbd_special_clear();

void ttasync(bool on);
bool ttasync_on();
// The end-of-line poll has work: an open interactive terminal with polling on.
bool tt_poll_active();
void ttcursor(int state);
void ttbeep();
int ttresize();

// Key polling between statements (the console poll of the end-of-line
// processing): acts on signals that arrived and, with polling on, reads the
// keys that are waiting and handles or queues them.  Cheap when nothing is
// waiting.
void tt_poll();
// Acts on a terminating signal that a handler recorded.
void tt_check_signals();

// Record and playback streams (opened by start-up for -record and -play).
void tt_set_record(FILE *stream);
void tt_set_play(FILE *stream);

// Ends the process (ttexit.cpp): the terminal closed, the interpreter's exit
// clean-up, the message on standard error, the exit status (below 0: an
// abort, after asking on a terminal).
[[noreturn]] void tt_exit(int code, const char *message);
