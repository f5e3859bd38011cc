// What the dialog toolkit needs from the rest of the interpreter, as hooks
// that the DLG statements' set-up fills in.  Every hook may be empty: the
// toolkit then works without that service (no keys: the event loop ends at
// once as at the end of input; no call-backs; no trace), so that it and its
// tests stand on their own.
#pragma once

struct DlgEnv {
  // The next key for a reader (typeahead first), -1 when there is none.
  int (*get_key)() = nullptr;
  // The terminal bell.
  void (*beep)() = nullptr;
  // Cursor visibility: 0 hidden, 1 normal, 2 very visible.
  void (*cursor)(int state) = nullptr;
  // The screen layer's full refresh (Ctrl-L).
  void (*screen_refresh)() = nullptr;
  // Calls the program's function back for an event of the object at path;
  // its result, or DM_NO_CALLBACK.  May raise an interpreter error.
  int (*callback)(const char *function, const char *path, int event) = nullptr;
  // Execution trace level (0 off) and a line of trace output.
  int (*trace_level)() = nullptr;
  void (*trace)(const char *text) = nullptr;
};

extern DlgEnv dlg_env;

inline void dlg_beep() {
  if (dlg_env.beep) dlg_env.beep();
}
