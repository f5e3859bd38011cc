// The interpreter state `zd`: one process-wide record that start-up clears
// and fills and that every part of the interpreter reads and writes.  Only
// the interpreter thread touches it; `break_flag` is also set by the
// interrupt signal handler and cleared only by the interpreter thread.
//
// Recovery points (see recovery.h for the mechanism):
//   stmt_jmp   the point of the statement now executing; raise_error goes
//              there with the error number.
//   outer_jmp  the point of the current run or command level.
//   loop_jmp   the restart point of the execution loop (the loop's own point
//              while a loop runs, else run_jmp): a jump there resumes at
//              `nextline`.
//   run_jmp    RUN/CONT: a jump there makes stmt_jmp := outer_jmp and enters
//              the execution loop.
//   idle_jmp   the command loop: TC_STOP and the SCRATCH codes go there.
// The frames that guard these points are the command level (command_level,
// zd.cpp), the start-up run of a named program (startup.cpp) and the
// execution loop (exec.cpp).  A SUB or FN call that runs program code from
// inside a statement saves and restores stmt_jmp, outer_jmp and loop_jmp.
#pragma once

#include <cassert>
#include <csignal>
#include <cstdint>
#include <cstdio>

#include "kernel/src/intr.h"
#include "kernel/src/recovery.h"

struct ProgramSegment;
struct CALL_ENV;
struct BlockEntry;

// The per-line state exec_line writes for every line it runs (line_no,
// nextline, command_depth, restart_flag).  While decoded lines run back to
// back (line_state_lazy, decoded/linecache.h) it is written only where
// something needs it, and a routine that reads it first calls
// line_state_now.  A LineField reads and writes as the value it holds; in
// debug builds a read checks that the field is current: the lines are not
// run back to back, or the field was written for the line being run.
inline void line_field_check(int field);
inline void line_field_written(int field);
template <typename T, int Field>
struct LineField {
  T value;
  operator T() const {
#ifndef NDEBUG
    line_field_check(Field);
#endif
    return value;
  }
  LineField &operator=(T v) {
    value = v;
#ifndef NDEBUG
    line_field_written(Field);
#endif
    return *this;
  }
  LineField &operator=(const LineField &other) { return *this = static_cast<T>(other); }
  T operator++(int) {
    const T old = *this;
    *this = old + 1;
    return old;
  }
  T operator--(int) {
    const T old = *this;
    *this = old - 1;
    return old;
  }
  T *operator&() = delete;  // a pointer would read past the check
};
enum : int { LF_LINE_NO, LF_NEXTLINE, LF_COMMAND_DEPTH, LF_RESTART_FLAG, LINE_FIELDS };
struct ClassRecord;

// Termination codes, handled by sys_call.
enum : int {
  TC_STOP = -4,
  TC_ERROR = -3,
  TC_HALT = -2,
  TC_INPUT = -1,
  TC_UNUSED = 0,
  TC_PRERUN = 1,
  TC_PRERUN_LOAD = 2,
  TC_SCRATCHV = 3,
  TC_SCRATCHV_GET = 4,
  TC_SCRATCHC = 5,
  TC_SCRATCHC_RUN = 6,
  TC_SCRATCH = 7,
  TC_SCRATCHP = 8,
  TC_SCRATCHP_LOAD = 9,
  TC_SCRATCHA = 10,
};

// Kinds of wait that an event interrupted (`restart_flag`).
enum : int {
  RESTART_NONE = 0,
  RESTART_LINE = 1,
  RESTART_PAUSE = 2,
  RESTART_IDLE = 3,
  RESTART_WAITCR = 4,
  RESTART_WAIT = 5,
  RESTART_SLEEP = 6,
  RESTART_INPUT = 7,
  RESTART_LINPUT = 8,
  RESTART_EDIT = 9,
};

constexpr int ERRM_SIZE = 80;      // ERRM$ buffer, NUL included
constexpr int ERRFMT_SIZE = 64;    // each error format buffer

// Heap bounds, all counts in 32-bit words (see heap.h).
struct HeapBounds {
  int32_t size;   // top of the area in use for this call level
  int32_t avail;  // free words
  int32_t used;   // next free word at the bottom
  int32_t com;    // end of the COM area (0: none)
  int32_t temp;   // words taken from the top for temporaries
};

struct ZdState {
  // position
  ProgramSegment *root_segment;
  ProgramSegment *cur_segment;
  uint16_t *code;      // code array of cur_segment (cached)
  uint16_t *symtab;    // symbol table of cur_segment (cached)
  uint16_t *thisline;  // the line being executed
  LineField<uint16_t *, LF_NEXTLINE> nextline;  // the line to execute next; null: no position
  uint16_t *line;      // token pointer inside the current line
  LineField<int32_t, LF_LINE_NO> line_no;  // number of the current line; 0 for a typed line
  uint16_t *dataptr;   // DATA line
  uint16_t *datachr;   // head word of the DATA literal being read; null: none
  int32_t datapos;     // index of the next character in that literal
  int32_t datacnt;     // characters left in it
  BlockEntry *block_stack;
  CALL_ENV *env;
  ClassRecord *classes;
  int option_base;     // OPTION BASE of the current level (0 or 1)
  int angle_mode;      // trigonometric angle mode of the current level (0 RAD)

  // recovery
  RecoveryPoint *stmt_jmp;
  RecoveryPoint *outer_jmp;
  RecoveryPoint *loop_jmp;
  RecoveryPoint run_jmp;
  RecoveryPoint idle_jmp;

  // run control
  int interactive;
  int run_state;
  volatile sig_atomic_t break_flag;
  int stop_request;
  LineField<int, LF_RESTART_FLAG> restart_flag;
  LineField<int, LF_COMMAND_DEPTH> command_depth;
  int modified;
  int auto_line, auto_step;
  int space_dependent;

  // errors
  int32_t ERRN, ERRL;
  char ERRM[ERRM_SIZE];
  char errfmt[3][ERRFMT_SIZE];  // "ERROR %d", "... IN LINE %d", "... (%s)"
  char improper_response[ERRFMT_SIZE];

  // options
  int trace;   // 0 off, else the -trace level plus 1
  int analyse, status, sfa, quiet;
  int stdin_tty, stdout_tty;
  int32_t taskid, ownid;
  int rdebug;  // 0 none, 1 listen, 2 inherited descriptor, 3 connect
  int32_t pause_line;
  int prog_ld_idx;

  // heap
  uint32_t *memory;
  HeapBounds heap;

  // events
  IntrState intr;
  int event_flag;
  int disable_flag;
  uint32_t sfk_changed;
  uint32_t sfk_level_changed;
};

extern ZdState zd;

// True while decoded lines run back to back: zd.thisline is then the only
// per-line state kept up to date (decoded/linecache.h).
inline bool line_state_lazy = false;

// The line each LineField was last written for (debug builds).
inline const uint16_t *line_field_at[LINE_FIELDS];
inline void line_field_check(int field) {
  assert(!line_state_lazy || line_field_at[field] == zd.thisline);
  (void)field;
}
inline void line_field_written(int field) { line_field_at[field] = zd.thisline; }

// The command line's settings that do not live in `zd` (which holds trace,
// analyse, status, sfa, quiet, the terminal flags, taskid, ownid, rdebug and
// pause_line).  Set by start-up (startup.cpp), defined with `zd`.
struct ZdOptions {
  FILE *record;            // -record stream (standard input and output terminals)
  FILE *play;              // -play stream
  int background;          // -background: standard handles, no terminals
  int foreground;          // -foreground: console devices, terminals
  int noasync;             // -noasync: poll the console between statements
  int taskid_given;        // -taskid was given
  int wz3;                 // -wz3 (nothing reads it)
  int zand_fd;             // -zand descriptor, -1 when none
  const char *debug_flags; // -debug flag string
  const char *dlg_server;  // -dlg server, null when none
  const char *log_file;    // -log file
  const char *maint;       // -maint password
  uint32_t rdebug_addr;    // -rconnect IPv4 address, host byte order
  uint16_t rdebug_port;    // -rconnect port
  int rdebug_fd;           // -rfd descriptor
};

extern ZdOptions zd_opts;

// The program name used in all messages.
constexpr const char *PROGNAME = "zandcore";

// The name that the -status print shows for a termination code.
const char *termcode_name(int code);

// ERRL := 0, ERRN := 0, ERRM$ := empty, stmt_jmp := outer_jmp.
void clear_error();

// Runs the releases of `termcode` and transfers control as the code says:
// the PRERUN and most SCRATCH codes return; TC_STOP, TC_SCRATCH,
// TC_SCRATCHP and TC_SCRATCHA jump to idle_jmp (interactive) or end the
// process; TC_ERROR and TC_HALT re-enter the command loop (interactive) or
// stop fatally.
void sys_call(int termcode);

// Frees every call environment, block stack and class list, clears the event
// state and the segments' activation counts; with `restore_position` also
// puts the position back to the start of the main program.
void release_levels(int restore_position);

// The command level's recovery points.  Arms the command level's own point as
// outer_jmp and stmt_jmp (a jump to it ends as sys_call(TC_ERROR)), run_jmp
// (a jump to it makes stmt_jmp := outer_jmp and enters the execution loop)
// with loop_jmp := run_jmp, and idle_jmp (a jump to it makes the command
// level's point outer_jmp again and calls `idle` again).  Before each call
// of `idle` an empty main segment is created when none exists and the main
// segment becomes current.  `idle` is the
// command loop's body; in the interpreter it never returns.  When it does
// return (test drivers), command_level returns too.
void command_level(void (*idle)());

// Clears the state at start-up: no segments, no environment, positions 0.
void zd_clear_state();
