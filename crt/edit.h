// Screen editing: cursor motion and editing primitives on the screen buffer,
// the display functions 32-63, the key loop of line input and the line-input
// entry of the command loop and the input statements.
#pragma once

#include <cstdint>

struct EditModes {
  bool linedraw = false;     // typed characters go to the line-drawing set
  bool dispfn = false;       // control keys are shown as symbols
  bool inverse = false, blink = false, underline = false, halfbright = false;
  bool tab_return = false;   // Tab ends the line like Return
  bool esc_pending = false;  // the last key was ESC
};
extern EditModes crt_modes;

int dspctrl(int code);
const char *dspctrl_name(int code);
// Display function of a key, or -1.
int key_to_dspfn(int key);

// put: writes one typed character (cell) at the cursor; 0 on failure.
using CrtPut = int (*)(uint16_t cell);
int crt_edit(CrtPut put);
// The character writer of line input (enhancement and line-drawing modes).
int crt_put_typed(uint16_t cell);
// Line input of the command loop: the edit loop until the user ends a line,
// then the whole cursor line (with its enhancement and character-set codes,
// at most `max` bytes, else LINE TOO LONG and editing goes on); the cursor
// goes to the start of the next line.  Returns the length, or -1 when the
// wait was interrupted, -2 for EXECUTE (24), -3 for key 7 (after the text
// was taken), CRT_NO_MEMORY when typed keys were lost for want of memory
// (the line is dropped).
int crt_input_line(const char **text, int max);
constexpr int CRT_NO_MEMORY = -4;
// The taker of a finished line for crt_input_text: copies the line's text
// into `buffer` and returns its length; -1 when it is longer than `max`
// (LINE TOO LONG), -2 to refuse the line (a beep; editing goes on).
using CrtTake = int (*)(char *buffer, int max);
// The same with the line's text taken by `take` (the input statements take
// it from where input began, or from an input field).
int crt_input_text(const char **text, int max, CrtTake take);
// Async-signal-safe: ends a running edit and wakes the key wait.
void crt_interrupt();
bool crt_interrupted();

int crt_left(int n);
int crt_right(int n);
int crt_up();
int crt_down();
int crt_next_line();
// Next line (added at the end) at position col: a line feed.
int crt_next_line_col(int col);
int crt_prev_line();
int crt_goto_line(int n);
int crt_goto_col(int n);
int crt_set_tab();
int crt_clr_tab();
void crt_clear_tabs();
int crt_tab_right();
int crt_tab_left();
int crt_clear_display(int all);
int crt_clear_to_end(int all);
int crt_clear_line(int all);
int crt_clear_to_eol(int all);
int crt_del_char();
int crt_backspace();
int crt_del_line();
int crt_ins_line();
int crt_insert_message(const char *text);
int crt_remove_message();
