// The toolkit's records: objects, the top-level rows, class descriptors and
// attribute tables, shared by the object code, drawing, the event loop and
// the control classes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crt/port.h"
#include "dlg/dialog.h"

class DlgWindow;
struct DialogClass;
struct DialogRow;

// Redraw flags of an object.
enum : uint32_t {
  RD_FOCUS = 1,    // the focus came or went
  RD_CURSOR = 2,   // text views: the cursor moved
  RD_VIEW4 = 4,    // text views: column change (help)
  RD_VIEW8 = 8,    // text views: line change (help)
  RD_STATE = 16,   // state marker (text views: the text)
  RD_TEXT = 32,    // label text
  RD_FRAME = 64,   // frame and title
  RD_ALL = 128,    // the whole object
};

// Call-back events.
enum : int { EV_FOCUS_IN = 1, EV_FOCUS_OUT = 2, EV_ACTIVATE = 4, EV_HELP = 8 };

// The class's own record of an object.
struct ClassData {
  virtual ~ClassData() = default;
};

struct DialogObject {
  std::string name;
  const DialogClass *cls = nullptr;
  DialogRow *row = nullptr;
  DialogObject *parent = nullptr;
  DialogObject *first_child = nullptr, *last_child = nullptr;
  DialogObject *next = nullptr, *prev = nullptr;
  int32_t x = 0, y = 0, w = 0, h = 0;
  uint32_t redraw = 0;
  int32_t visible = 0, sensitive = 0, rule = 0;
  std::string help;
  std::unique_ptr<DialogValue> udata;
  int32_t fgc = 0, bgc = 0, font = 0;
  std::string function;
  int32_t evmask = 0;
  std::unique_ptr<ClassData> data;
  std::vector<std::pair<int32_t, int32_t>> kbind;  // {key code, rule}
  uint64_t serial = 0;  // never reused: tells an object from one made after it was freed
};

struct DialogRow {
  DialogObject *top = nullptr;
  DialogObject *focus = nullptr;
  int cursor_x = 0, cursor_y = 0;
  int cursor_mode = 0;
  DlgWindow *window = nullptr;
  int win_x = 0, win_y = 0, win_w = 0, win_h = 0;  // the dialog rectangle the window was made for
  int view_x = 0, view_y = 0, view_w = 0, view_h = 0;  // the window's screen rectangle (clipped)
  DialogRow *newer = nullptr, *older = nullptr;
  int32_t cr = 0;
  int32_t f[9] = {};
  int32_t alt = 0;
};

extern DialogRow dialog_table[DM_ROWS];

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

// Replaces b by its intersection with a; true when not empty.
bool rect_intersect(const Rect &a, Rect *b);

// Where a class draws: the dialog's window, the object's full rectangle in
// window coordinates and the part of it that may be drawn.
struct DrawArea {
  DlgWindow *win;
  Rect full;
  Rect clip;
};

// Attribute types and access bits.
enum : int { AT_NONE = 0, AT_STRING = 1, AT_BOOL = 2, AT_INT = 3, AT_END = -1 };
enum : int { AC_READ = 1, AC_WRITE = 2, AC_INDEX = 4 };

struct DialogAttr {
  int type;
  const char *name;
  int id;
  int access;
};

// Key results of a class key operation.
enum : int { KEY_NOT_TAKEN = 0, KEY_TAKEN = 1, KEY_ACTIVATED = 2, KEY_CHANGED = 3 };

struct DialogClass {
  const char *name;  // display name
  int (*create)(DialogObject *o, const DialogObject *tmpl);
  void (*destroy)(DialogObject *o);
  int (*accept_child)(DialogObject *child);
  void (*draw)(DialogObject *o, const DrawArea &area);
  int (*get)(DialogObject *o, int id, int index, DialogValue *out);
  int (*set)(DialogObject *o, int id, int index, const DialogValue &value);
  int (*key)(DialogObject *o, int key);
  int (*hotkey)(DialogObject *o, int key);
  const DialogAttr *attrs;
  int on_action;
};

// Common attribute ids.
enum : int {
  CA_CLASS = 0, CA_ID, CA_X, CA_Y, CA_W, CA_H, CA_VISIBLE, CA_SENSITIVE, CA_RULE, CA_FOCUS,
  CA_HELP, CA_UDATA, CA_FGC, CA_BGC, CA_FONT, CA_FUNCTION, CA_EVMASK, CA_FIRST, CA_NEXT,
  CA_KBCODE, CA_FOCUSOBJ, CA_KBIND,
};

// The classes, in registry order.
extern const DialogClass dlg_class_dialog, dlg_class_groupbox, dlg_class_statictext, dlg_class_checkbox,
    dlg_class_radiobutton, dlg_class_pushbutton, dlg_class_scrollbar, dlg_class_edittext, dlg_class_listbox,
    dlg_class_helptext;

// ---- object code (object.cpp) ----------------------------------------------

int dm_class_find(const char *keyword, const DialogClass **out);
DialogObject *dm_find(std::string_view path);
// The dotted path of an object.
std::string dm_path(const DialogObject *o);
int dm_get_attr(DialogObject *o, std::string_view name, DialogValue *out);
int dm_set_attr(DialogObject *o, std::string_view name, const DialogValue &value);
// Calls fn for every common, then class, attribute whose access bits equal
// `access` and whose value can be read.
template <class F>
void dm_attr_walk(DialogObject *o, int access, F &&fn);
// ORs redraw flags into an object and everything below it.
void dm_mark(DialogObject *o, uint32_t flags);
// The object's top-level dialog.
DialogObject *dm_top(DialogObject *o);
// Makes a child of parent directly (the text views' scroll bars); nullptr
// on failure.  The parent's accept-child operation is not asked.
DialogObject *dm_make_child(DialogObject *parent, const char *name, const DialogClass *cls);
// Deletes an object (and everything below it) given by its record.
void dm_delete_object(DialogObject *o);
// Finds a child by name (case ignored).
DialogObject *dm_child(DialogObject *parent, std::string_view name);
// True when the object with this serial is still the top of its row.
bool dm_alive(const DialogRow *row, uint64_t serial);
// The screen size the toolkit lays out for (80 by 24 without a screen).
int dm_screen_cols();
int dm_screen_lines();

// Equal when the stored name has exactly n characters, matching the first n
// of name without regard to case.
bool strn_casecmp(const char *stored, std::string_view name, size_t n);
// A name: one or more letters, digits and "_".
bool dm_name_ok(std::string_view name);

// Common attribute table (ids 0 to 21).
extern const DialogAttr dm_common_attrs[];

// The value of an attribute read for the walk and the dump.
int dm_attr_read(DialogObject *o, const DialogAttr &a, DialogValue *out);

template <class F>
void dm_attr_walk(DialogObject *o, int access, F &&fn) {
  for (int pass = 0; pass < 2; ++pass) {
    const DialogAttr *t = pass == 0 ? dm_common_attrs : o->cls->attrs;
    if (!t) continue;
    for (; t->type != AT_END; ++t) {
      if (t->access != access) continue;
      DialogValue v;
      if (dm_attr_read(o, *t, &v) != DS_OK) continue;
      fn(o, *t, v);
    }
  }
}

// ---- drawing (draw.cpp) ----------------------------------------------------

// Display-enhancement code to port attributes.
uint16_t dm_attr(int code);
// The primitives place what they draw relative to the object's rectangle
// (a.full) and cut it to the clip rectangle.
// Fills r with a character of the normal map.
void dm_fill(const DrawArea &a, Rect r, int code, int ch);
// A frame of w by h cells with its top-left corner at x, y, in a border
// style 1 to 4 (0 draws nothing).
void dm_box(const DrawArea &a, int x, int y, int w, int h, int code, int style);
// How dm_text reads its text: plain (every byte a character), a label as
// stored (up to its first line feed, markers shown), or a label with its
// markers applied: "\\" takes the next character literally, the first "&"
// is not shown and the character after it (the hotkey) is underlined.
enum : int { TX_PLAIN = 0, TX_RAW = 1, TX_MARKED = 2 };
// Writes `count` cells from column `column` of row `row` of the area (both
// relative to the object's rectangle): the text's characters, through the
// normal map or, with font 1, the line-drawing map, then blanks.
void dm_text(const DrawArea &a, int column, int row, int count, int code, int font, std::string_view text,
             int mode);
// Cells at a place of the area, cut to its clip rectangle.
void dm_put(const DrawArea &a, int column, int row, const PortCell *cells, int n);
// The port character of a byte: the normal map, or the line-drawing map
// for font 1.
uint32_t dm_char_of(int font, int ch);
// One character of the normal map at a cell.
void dm_char(const DrawArea &a, int column, int row, int code, int ch);
// The row of a one-line control within its area.
inline int dm_line_row(const DialogObject *o) { return (o->h - 1) / 2; }
// Sets the dialog's cursor to the object's cell (area-relative) and mode.
void dm_cursor_at(DialogObject *o, const DrawArea &a, int column, int row, int mode);
// Removes a dialog's window from the screen and shows what lay under it.
void dm_window_remove(DialogRow *row);
// Draws what the redraw flags of an object and everything below it ask for
// (making sure its dialog has its window at the front).
int dm_draw_object(DialogObject *o);
// Puts the terminal cursor at the dialog's cursor and shows the window.
void dm_show_window(DialogRow *row);
// The cursor state the toolkit restores after its screen updates.
void dm_set_cursor_state(int state);
// Removes every dialog window at once and shows the text screen.
void dm_windows_close_all();
// An object tree on standard error.
void dm_dump(const DialogObject *o);

// ---- focus and the loop (event.cpp) -----------------------------------------

bool dm_shown(const DialogObject *o);
bool dm_focusable(const DialogObject *o);
void dm_set_focus(DialogObject *o);
DialogObject *dm_focus_move(DialogObject *top, DialogObject *o, int direction);
// Calls an object back for an event; DM_NO_CALLBACK when it has none.
int dm_callback(DialogObject *o, int event);
// The process-wide insert flag of the loop.
extern bool dm_insert;
// Whether a call-back into the program is running.
bool dm_in_callback();

// ---- labels (simple.cpp) -------------------------------------------------------

// The label of a control: the text as set, its first line, the shown
// length (without markers) and the hotkey character (0 none).
struct Label {
  std::string text;
  std::string_view line() const;
  int shown = 0;
  int hotkey = 0;
};
void label_parse(Label *l, std::string_view text);
// Whether the dialog draws labels with their markers applied (alt set).
bool label_marked(const DialogObject *o);
// The cells a label takes as the dialog draws it.
int label_width(const DialogObject *o, const Label &l);
