// Softkey labels and the system softkeys.
//
// F1-F8 are softkeys.  A program defines up to 24 user softkeys (three sets
// of eight, with ON KEY) and their labels; the terminal offers three sets
// of system softkeys that switch editing modes and run terminal functions.
// The labels of the current set are shown in a three-row area at the bottom
// of the screen, with an indicator of the set ("U" or "S" and its number):
//
//   row LINES-3   a frame of line-drawing characters, the indicator at
//                 column offset + 78
//   rows LINES-2, LINES-1   the two rows of each label, label k at column
//                 offset + 10 k (+1 from the fifth label on)
//
// where offset = (COLS - 80) / 2.  While the area is shown the window of the
// screen buffer is three rows shorter.  Nothing is drawn when the screen is
// not used; the state is kept all the same.  Interpreter thread only.
#pragma once

#include <cstdint>

constexpr int SFK_KEYS = 24;       // labels of each kind
constexpr int SFK_CELLS = 9;       // cells of a label row
constexpr int SFK_TEXT_MAX = 18;   // bytes of a label text that are used

// A formatted label: two rows of screen cells (screen.h), each centred.
struct SfkLabel {
  uint16_t row[2][SFK_CELLS];
};

// Clears the state and every label; fills the system labels from their
// table.  Run by the screen start.
void sfk_init();

// The label of user key 0-23 / system key 0-23 from a text with
// enhancement and character-set codes.
void sfk_set_label(int key, int length, const char *text);
void sfk_set_syslabel(int key, int length, const char *text);

// The two-row formatting of a label text (at most 18 bytes are used): a
// split point, bytes up to it on the first row and the rest on the second,
// a blank at the split dropped, each row centred in its 9 cells.
void sfk_make_label(SfkLabel *label, int length, const char *text);

// User labels changed: `mask` has a bit per user key (bit k: key k) whose
// label must be redrawn; `any_defined` whether any user label is defined.
// The area is shown while a user label is defined or system labels are
// shown.
void sfk_user_labels(uint32_t mask, bool any_defined);

// Shows or hides the area (the window three rows shorter, the frame and the
// labels drawn; or full height again).
void sfk_display(bool on);

// SOFTKEYSET n: 1-3 selects user set n - 1, -1 to -3 system set -n - 1,
// switching between user and system labels when the other kind is shown.
// Any other value is an internal failure (the statement checks it first).
void sfk_select(int set);
// Switches between user and system labels (ESC then F9, 14 or KEY_SELECT).
void sfk_toggle();
// The next set of the kind shown, cyclic (F9, 14, KEY_SELECT).
void sfk_next_set();
// SOFTKEYSET ON / OFF: shows or hides the set indicator.
void sfk_indicator(bool on);

// Redraws the user labels whose bits (bit = set * 8 + key) are set, or the
// system label k - 1 (0: the eight of the shown set), then updates the
// screen.
void sfk_redraw(uint32_t mask);
void sfk_redraw_system(int k);

// A softkey was pressed (F1-F8: 265-272): the ON KEY event of the user key,
// or the system key's action.
void sfk_key(int code);
// Puts back the EXPAND label after the key that follows F3.
void sfk_expand_clear();

// State.
bool sfk_area_shown();
bool sfk_system_shown();
int sfk_user_set();          // 0-2
int sfk_shown_system_set();  // 0-2, or -1 while user labels are shown
const SfkLabel &sfk_user_label(int key);
const SfkLabel &sfk_system_label(int key);

// Puts these operations into crt_env's softkey hooks (crtenv.h).
void sfk_install();
