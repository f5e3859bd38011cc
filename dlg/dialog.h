// The character-mode dialog toolkit: dialogs kept as trees of named objects
// (a top-level dialog in each of 50 rows, its controls below it), built with
// dm_new and dm_set or from a description file (dm_load), drawn into curses
// windows over the text screen (dm_draw) and run by the event loop (dm_do).
//
// Programs reach objects by dotted paths ("main.ok") and their attributes by
// specs ("main.ok.text", "main.list.line[3]").  Every operation returns a
// dialog status (DialogStatus); the DLG statements add 649 to a non-zero one.
//
// Interpreter thread only.  The toolkit reaches the rest of the interpreter
// through the hooks of dlgenv.h and draws through the window layer of
// dlgscreen.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Dialog statuses.
enum DialogStatus : int {
  DS_OK = 0,
  DS_FAILURE = 1,   // general failure (null path or class, unknown common id, DO or HELP in a call-back)
  DS_FILE = 2,      // a file cannot be opened, read or written
  DS_SYNTAX = 3,    // syntax error in a description file
  DS_SPACE = 4,     // all rows in use, nesting too deep, a text limit met
  DS_MEMORY = 5,    // out of memory; a window cannot be made
  DS_DUPLICATE = 6, // duplicate name
  DS_PATH = 7,      // bad name or path, object not found
  DS_ATTR = 8,      // unknown attribute, no access right, bad index
  DS_PARENT = 9,    // the parent refuses children
  DS_TYPE = 10,     // value type does not fit
  DS_VALUE = 11,    // invalid value
  DS_FOCUS = 12,    // no object can take the focus
  DS_NO_HELP = 13,  // no help file defined
  DS_NO_TAG = 14,   // no such help tag
};

// A value of an attribute: no value, a string (which may be null: it reads
// as an empty string) or an integer.
enum : int { DV_NONE = 0, DV_STRING = 1, DV_INT = 2 };

struct DialogValue {
  int type = DV_NONE;
  int32_t i = 0;
  std::string s;
  bool null = false;  // a null string (DV_STRING)

  static DialogValue none() { return {}; }
  static DialogValue integer(int32_t v) {
    DialogValue r;
    r.type = DV_INT;
    r.i = v;
    return r;
  }
  static DialogValue string(std::string text) {
    DialogValue r;
    r.type = DV_STRING;
    r.s = std::move(text);
    return r;
  }
  static DialogValue null_string() {
    DialogValue r;
    r.type = DV_STRING;
    r.null = true;
    return r;
  }
};

constexpr int DM_ROWS = 50;       // top-level dialogs
constexpr int DM_NO_CALLBACK = -32768;  // event of a loop that ended without input

// Objects.
int dm_new(const char *path, const char *cls);
int dm_delete(const char *path);
void dm_delete_all();

// Attributes: spec is "path.attribute" or "path.attribute[index]"; a spec
// beginning with "." addresses the toolkit itself (".first", ".next").
int dm_get(const char *spec, DialogValue *out);
int dm_set(const char *spec, const DialogValue &value);

// A description file; *message (empty on success) and *line tell where
// reading stopped.
int dm_load(const char *file, std::string *message, int *line);

// Drawing and running.  An empty path draws the front dialog.
int dm_draw(const char *path);
int dm_do(const char *path, int *event, std::string *object);
int dm_help(const char *tag);

// The screen layer's repaint hook: -1 whether a dialog window exists; 0
// the front dialog again; 1 the text screen and every dialog; 2 every
// window made anew for a new screen size.
int dm_screen(int op);

// Compares two strings without regard to case (options, keywords,
// attribute and object names).
bool str_casecmp(std::string_view a, std::string_view b);
