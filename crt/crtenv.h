// What the terminal and screen layer needs from the rest of the interpreter,
// as hooks that start-up fills in.  Every hook may be left empty: the layer
// then does what it does without that subsystem (no forms, no softkeys, no
// events), so the layer and its tests stand on their own.
#pragma once

struct CrtEnv {
  // Program name in messages.
  const char *progname = "zandcore";
  // Standard input and output are terminals, as start-up decided them
  // (-play, -background and -foreground override the test).
  bool stdin_tty = false;
  bool stdout_tty = false;
  // -noasync: no reader thread; the console is polled between statements.
  bool noasync = false;

  // Execution trace level (0 off).
  int (*trace_level)() = nullptr;
  // Exit clean-up of the interpreter (DLL programs, files, databases).
  void (*exit_cleanup)() = nullptr;
  // Program-segment list printed before an abort.
  void (*print_segments)() = nullptr;

  // Whether a program runs (not the prompt and its typed commands): keys
  // read between its statements are handled by the typeahead mode.
  bool (*program_running)() = nullptr;

  // Events: HALT (user break), ON KBD keys and expired timers.
  void (*intr_halt)() = nullptr;
  int (*special_key_int)(int code, int index) = nullptr;
  bool (*timer_expired)() = nullptr;
  void (*timer_poll)() = nullptr;

  // Softkeys: a softkey pressed (265-272), the next set, user/system switch,
  // clearing a pending EXPAND label.
  void (*sfk_key)(int code) = nullptr;
  void (*sfk_next_set)() = nullptr;
  void (*sfk_toggle)() = nullptr;
  void (*sfk_expand_clear)() = nullptr;
  // The system softkey set shown (0-2), or -1 while user labels are shown.
  int (*sfk_system_set)() = nullptr;
  // Raises the ON KEY event of user softkey 0-23; 0 when no branch or label
  // is bound to it (the softkey layer then beeps).
  int (*softkey_event)(int key) = nullptr;
  // Clears the softkey state at screen start.
  void (*sfk_init)() = nullptr;

  // Forms: field navigation (Part of the forms layer); nullptr: no form is
  // ever active.
  int (*formutil)(int op, int type, int mode, int n) = nullptr;
  // Whether the active form has input (type 1) or output (type 3) fields.
  int (*form_field_count)(int type) = nullptr;
  // PAGE on the screen while a form is active: clear the form's fields and
  // put the cursor at the form's first field position.
  void (*form_page)() = nullptr;
  // Closes the extra dialog window (screen reset).
  void (*dlg_close_extra)() = nullptr;
  // Repaints dialogs: 0 the front dialog, 1 the text screen and all
  // dialogs; 0 when done.
  int (*dialog_repaint)(int op) = nullptr;
};

extern CrtEnv crt_env;

inline int crt_trace() { return crt_env.trace_level ? crt_env.trace_level() : 0; }

// formutil with the behaviour of "no forms" when the forms layer is absent.
int crt_formutil(int op, int type, int mode, int n);

// formutil operations, list types and mode bits.
constexpr int FU_LEAVE = -1, FU_ACTIVE = 0, FU_NEXT = 1, FU_PREV = 2, FU_FIRST = 3, FU_LAST = 4,
              FU_CURRENT = 5, FU_FIELD = 6, FU_UNDER = 7;
constexpr int FT_IF = 1, FT_CF = 2, FT_OF = 3;
constexpr int FU_CSR = 1, FU_FPTR = 2, FU_SETCF = 4;
