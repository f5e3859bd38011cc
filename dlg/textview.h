// The text view: the record that ListBox, EditText and HelpText share, a
// text of many lines with its line table, cursor, scrolling, editing, the
// layout (with ScrollBar children "hsb" and "vsb") and the drawing.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dlg/object.h"

// One line of the table: where it starts, its bytes with the line feed, and
// its display width (bytes 128-159 take no room).
struct TvLine {
  int32_t off;
  int32_t bytes;
  int32_t width;
};

// Changes of a view since it was last drawn.
enum : uint32_t { TC_TEXT = 1, TC_CURSOR = 2, TC_VIEW = 4 };

struct TextView : ClassData {
  std::string text;
  std::vector<TvLine> lines{TvLine{0, 0, 0}};  // line_count + 1 entries
  int32_t line_count = 0;                      // line feeds in the text
  int32_t view_w = 0, view_h = 0;
  int32_t list = 0, editable = 0, multiline = 0, border = 0;
  std::string title;
  int32_t vsb = 0, hsb = 0, maxchars = 0, maxlines = 0;
  int32_t left = 0, top = 0, cx = 0, cy = 0;
  int32_t active = 0;  // the active line of a ListBox, 1-based, 0 none
  int32_t content_w = 0, content_h = 0;
  int32_t widest = 0;     // the widest line's width, when widest_ok
  bool widest_ok = true;
  int32_t overwrite = 0;
  uint32_t changes = 0;
  // The lines to draw again when only some changed (dirty_lo > dirty_hi:
  // none); every row when `all_rows` is set.
  int32_t dirty_lo = INT32_MAX, dirty_hi = -1;
  bool all_rows = true;
  bool help = false;  // a HelpText view
};

inline TextView *tv_of(const DialogObject *o) { return static_cast<TextView *>(o->data.get()); }

// Display width of bytes (every byte outside 128-159).
int32_t tv_width(std::string_view s);

// ---- text -------------------------------------------------------------------

// The text of line i without its line feed.
std::string_view tv_line_text(const TextView &v, int32_t i);
std::string tv_line(const TextView &v, int32_t i);
// Byte offset of display column col of line i (the first byte at which the
// width before it reaches col; the end of the line's text beyond it).
int32_t tv_col_off(const TextView &v, int32_t i, int32_t col);
// Lines that the text holds: line_count for a list, plus one for a last
// line without line feed otherwise.
int32_t tv_text_lines(const TextView &v);

// Editing: 0, 4 at a limit (maxchars, maxlines), 5 without memory.
int tv_clear(TextView &v);
int tv_append(TextView &v, std::string_view s);
int tv_insert(TextView &v, std::string_view s);
int tv_delete(TextView &v, int32_t line, int32_t col, int32_t n);
int tv_delch(TextView &v, int32_t n);
int tv_deleol(TextView &v);
int tv_delln(TextView &v);
int tv_deleot(TextView &v);
int tv_open_line(TextView &v);
int tv_replace_line(TextView &v, int32_t i, std::string_view s);

// ---- cursor and view ------------------------------------------------------------

void tv_home(TextView &v);
void tv_end(TextView &v);
void tv_bol(TextView &v);
void tv_eol(TextView &v);
void tv_up(TextView &v);
void tv_down(TextView &v);
void tv_left(TextView &v);
void tv_right(TextView &v);
void tv_npage(TextView &v);
void tv_ppage(TextView &v);
// 11 when the position is not valid.
int tv_set_cursor(TextView &v, int32_t line, int32_t col);
int tv_set_top(TextView &v, int32_t line);
// Keeps the cursor in the view (after every cursor move).
void tv_keep(TextView &v);
// Marks lines to be drawn again.
void tv_dirty(TextView &v, int32_t from, int32_t to);
// The widest line's display width.
int32_t tv_widest(TextView &v);

// ---- layout and drawing -------------------------------------------------------

// Lays the view out for the object's size (single-line or multi-line, with
// the scroll-bar children of a multi-line view).
void tv_layout(DialogObject *o);
void tv_draw(DialogObject *o, const DrawArea &a);

// ---- the shared parts of the classes ---------------------------------------------

// Reads a file into the view (clear first when `replace`), in pieces of at
// most 255 bytes; 2 when it cannot be opened, a limit status ends reading.
int tv_read_file(TextView &v, const std::string &path, bool replace);
// Writes the whole text over a file: a temporary file beside it, renamed
// over it only when every write and the close worked; 2 otherwise, the old
// file then left as it was.
int tv_write_file(const TextView &v, const std::string &path);
// A cursor key of the view (both classes and HelpText): true when taken.
bool tv_cursor_key(TextView &v, int key);
// Turns the view's changes into redraw flags after a taken key.
void tv_flag_changes(DialogObject *o);
