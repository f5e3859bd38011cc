// The character-mode popup box: a framed window with an optional title, up
// to 20 text lines and one to five buttons chosen with the keyboard.
//
// Popup text: three bracketed groups directly after each other,
//   "[" title "]" "[" line { "|" line } "]" "[" label { "|" label } "]"
// An empty title means no title row; a single empty line means no lines;
// labels may not be empty and nothing may follow the last "]".  Bytes
// 128-143 (enhancements) and 144-159 (character sets) take no room.
#pragma once

#include <cstddef>

// Results.
enum : int {
  POPUP_OK = 0,
  POPUP_FORMAT = 1,       // bad format
  POPUP_LINES = 2,        // more than 20 lines
  POPUP_BUTTONS = 3,      // more than 5 buttons
  POPUP_PRESET = 4,       // preset button negative or above the count
  POPUP_TOO_BIG = 5,      // the box does not fit on the screen
  POPUP_OFF_SCREEN = 6,   // the box at the requested position leaves the screen
};

constexpr int POPUP_MAX_LINES = 20;
constexpr int POPUP_MAX_BUTTONS = 5;

// The parsed text of a box and its size.
struct PopupLayout {
  const char *title;
  int title_len;
  const char *line[POPUP_MAX_LINES];
  int line_len[POPUP_MAX_LINES];
  int lines;
  const char *label[POPUP_MAX_BUTTONS];
  int label_len[POPUP_MAX_BUTTONS];
  int buttons;
  int hotkey[POPUP_MAX_BUTTONS];  // upper-case hotkey byte, 0 none
  int width, height;
};

// Parses and measures `text` (`length` bytes; 0 runs to the terminator).
// Returns POPUP_OK, POPUP_FORMAT, POPUP_LINES or POPUP_BUTTONS.
int popup_parse(const char *text, size_t length, PopupLayout *layout);

// Displayed width of text: every byte outside 128-159 counts.
int popup_text_width(const char *text, int length);

// Shows the box with its top-left corner at column, row (1-based; 0 or
// less centres it) and lets the user choose a button.  `button`: on entry
// the preset (0 the first), on return the chosen button (1-based).
int popup_box(int column, int row, const char *text, size_t length, int *button);
