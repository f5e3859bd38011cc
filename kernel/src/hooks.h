// Narrow hooks through which the execution loop, the termination routine
// and the statements served beside the loop reach areas built elsewhere
// (screen, output front end, trace listing, remote debugging, statement
// profiling, events, the command loop, the parser's command entry).
//
// Each area fills its hooks from its install function (area.h) or from one
// of its set-up routines.  A hook left null has the fallback documented
// beside it.
#pragma once

#include <cstdint>

struct RES;
struct ProgramSegment;
struct SoftkeyLabel;

struct ZdHooks {
  // Screen.  Fallbacks: text to standard output; nothing; BEL on standard
  // output when it is a terminal.
  void (*screen_text)(const char *text);  // a line of text at the cursor
  void (*screen_update)();
  void (*beep)();                          // the terminal bell (BEEP)
  // After an allocation failed: frees what can go (the screen's history
  // that nobody sees) and returns whether anything was freed, so that the
  // allocation may be tried again.  Fallback: nothing freed.
  int (*free_memory)();

  // The command level's entry (restart_idle) for a start without a program;
  // never returns.  Fallback: a fatal stop.
  void (*restart_idle)();

  // The command loop's body (idle); never returns.  Fallback: a jump to
  // idle_jmp, which the command level guards.
  void (*idle)();

  // Loads the program named on the command line (LOAD); returns 0 or an
  // error number (or raises one).  Fallback: error 56.
  int (*load_program)(const char *name);

  // Lists one stored line to select code -4 (null: an empty text).
  void (*list_line)(const uint16_t *line);

  // The segment's name for ERRM$ and the segment dump, into buf (size
  // bytes).  Fallback: the name of the SUB or FN symbol of the segment's
  // first line.
  void (*segname)(ProgramSegment *seg, char *buf, int size);

  // Per-line hooks of the execution loop.
  void (*dump_block_stack)();              // trace level above 9
  void (*trace_line)(const uint16_t *line);  // trace on
  int (*rdebug_line)(const uint16_t *line);  // remote debugging on; 1: attach
  void (*rdebug_attach)();
  void *(*sfa_start)(const uint16_t *line);  // -sfa: the line's counter
  void (*sfa_count)(void *counter);
  void (*sfa_pause)();   // around waits for the user or a timer
  void (*sfa_resume)();
  void (*trace_checks)();                  // TRACE PAUSE and HOP stop line
  bool (*trace_checks_idle)();             // true: trace_checks would do nothing

  // End-of-line events and the ON ERROR branch.  `eol_events` runs after a
  // line without a pending error.  `on_error_branch` takes the ON ERROR
  // branch set in zd.intr.error (the loop calls it only when that branch has
  // a kind); it returns 0 or the error of a failing branch.  Fallbacks:
  // nothing; 49.
  void (*eol_events)();
  int (*on_error_branch)();
  // True when eol_events would do nothing (no poll, timer, HALT or event);
  // without it the loop calls eol_events after every line.
  bool (*eol_events_idle)();

  // PAUSE before the -pause line.  Fallback: nothing.
  int (*pause)();

  // Assignment trace (TRACE ALL, TRACE VARIABLES): called after every
  // assignment with the target record (a numeric reference, a STRING or
  // RSTRING record, or a whole ARRAY after MAT).  Fallback: nothing.
  void (*trace_var)(const RES *target);

  // Immediate display of a LET at the prompt.  Fallback: nothing.
  void (*let_display)(const RES *value);

  // The open-file slot of file number n (1..10), assigning the first free
  // slot to an unassigned number; returns 0 or an error (1000 when no slot
  // is free).  Fallback: error 51.
  int (*file_slot)(int n, int *slot);

  // The parser's command entry: executes `text` as a statement or command
  // line in the given space mode; returns 0 or an error number.
  // Fallback: error 155.
  int (*command_entry)(const char *text, int space_dependent);

  // Output of a COMMAND pipe without result variable: one line (without its
  // line end) to select code -4; `newline` is 0 for a last line without
  // line end.  Returns 0 or an output error.  Fallback: standard output.
  int (*command_output)(const char *text, int len, int newline);

  // Branch trace of TRACE (from line number, to line number; 0 for a typed
  // line).  Fallback: nothing.
  void (*trace_flow)(int from_line, int to_line);

  // Remote debugger: a return from a subroutine or function (mode 1 RETURN
  // and SUBEND, 2 the end of a loop); 1 when the program must stop for the
  // debugger (rdebug_attach follows).  Fallback: 0.
  int (*rdebug_notify)(const uint16_t *line, int mode);

  // Resumes the wait that an event GOSUB or CALL interrupted (restart kinds
  // PAUSE and up).  Fallback: nothing.
  void (*resume_wait)(int kind);

  // Event state of a call level changed (a call entered, 1, or returned,
  // 0): special-key mappings rebuilt from the KEYBD slots, delay timers
  // re-synchronised, changed softkey labels redrawn.  Fallback: nothing.
  void (*intr_level_sync)(int entering);

  // Files of a call level: `level_files_end` closes the files that the
  // returning callee opened itself (mapped in fno_map, not shared, not a
  // work file); `com_file_slot` marks open-file slot `slot` as reserved for a
  // COM file number; `prerun_files` closes the slots from `first` up to 19
  // and clears their work-file marks (the main program's prerun).
  // Fallbacks: nothing.
  void (*level_files_end)();
  void (*com_file_slot)(int slot);
  void (*prerun_files)(int first);

  // Database use lists of a returning callee segment (IN DATA SET).
  // Fallback: nothing.
  void (*level_db_end)(ProgramSegment *seg);

  // Softkey labels changed: `labels` are the 24 user labels of the current
  // call level, `mask` has a bit for every label to redraw (bit k: key
  // k + 1; all 24 bits: all).  The softkey display shows its label area
  // while any label is defined.  Fallback: nothing.
  void (*softkey_labels)(const SoftkeyLabel *labels, uint32_t mask);

  // Resumes an input statement's wait that an event GOSUB or CALL
  // interrupted (restart kinds PAUSE, WAITCR, INPUT, LINPUT, EDIT); the
  // events area resumes its own waits.  Fallback: nothing.
  void (*resume_input)(int kind);

  // The dialog system's popup box, which POPUP BOX offers the box to first:
  // -1 when no dialog system takes it; otherwise 0 with *button set to the
  // chosen button, or the dialog system's error number.  Fallback: -1.
  int (*dialog_popup)(int row, int column, const char *text, int length, int *button);

  // Line entry.  `chk_line_deletable`: whether a line may be removed (the
  // program-editing rules; raises 42 when not).  Fallback: line entry's own
  // rule (chk_line_deletable_default).  `line_code_moved`: after
  // `old_len` words at `offset` of a segment's code were replaced by
  // `old_len + delta` words in a new array (`old_code`, `old_size` words,
  // is freed right after), corrects the code pointers saved outside the
  // interpreter state (block stacks, call frames).  Fallback: nothing.
  void (*chk_line_deletable)(ProgramSegment *seg, uint16_t *line, int replacing);
  void (*line_code_moved)(ProgramSegment *seg, const uint16_t *old_code, int32_t old_size, int32_t offset,
                          int32_t old_len, int32_t delta);

  // The remote debugger's breakpoints.  `segments_loaded`: LOAD or LOAD SUB
  // linked the segments from `first` to the end of the list into the
  // program.  `line_deleted`: `line` of `seg` is about to be removed (a
  // line deleted, not replaced).  Fallbacks: nothing.
  void (*segments_loaded)(ProgramSegment *first);
  void (*line_deleted)(ProgramSegment *seg, const uint16_t *line);
  // A line of the variable trace (n bytes) for the remote debugger, given
  // when it does not go to the screen (whose output the debugger sees
  // anyway).  Fallback: nothing.
  void (*rdebug_output)(const char *text, int n);

  // A work file's slot closed: the work-file area releases it.  Fallback:
  // nothing.
  void (*workfile_release)(uint32_t id);

  // An error of releasing the previous printer while a printer statement
  // assigns a new one (it does not stop the statement).  Fallback: nothing.
  void (*device_error)(int error);

  // The terminal.  `terminal_close` closes the screen before a text goes to
  // standard error (fallback: nothing); `exit_process` ends the process the
  // terminal's way: the terminal closed, the exit clean-up, the message on
  // standard error, the exit status (or, below 0, an abort).  Fallback:
  // the exit clean-up, the message, exit.  It never returns.
  void (*terminal_close)();
  void (*exit_process)(int code, const char *message);
};

extern ZdHooks zd_hooks;

// The screen hooks, each with its fallback when it is null.
void show_text(const char *text);  // screen_text, else standard output
void update_screen();              // screen_update, else the screen layer's
void ring_bell();                  // beep, else BEL on standard output when it is a terminal
