// Prerun, SUB and FN calls, call environments.
//
// Before a segment runs, `prerun` initialises its symbol table and processes
// its declarations (labels and FN definitions, OPTION BASE, TYPE definitions,
// COM, declared variables).  A CALL, a multi-line FN reference or an event
// branch of kind CALL switches into another segment: `new_env` saves the
// caller's whole context in a CALL_ENV, `pass_param` binds the arguments by
// reference or by value, and `restore_env` undoes it all on return.  An
// active segment entered again has its symbol values saved on the heap
// first, so recursion sees fresh variables at every level.
//
// Call environments come from a free list, so calls allocate nothing once
// it has warmed up.  A multi-line FN runs a nested execution loop inside the
// FN operation.  RETURN expr executed as a line of that loop ends the loop,
// which returns normally to the FN operation; executed from anywhere else
// (a command typed while the FN is paused) it transfers to the
// environment's `retjmp`, which that operation guards.
#pragma once

#include <cstdint>

#include "kernel/src/eval.h"
#include "kernel/src/intr.h"
#include "kernel/src/recovery.h"
#include "kernel/src/zd.h"

struct BlockEntry;
struct ClassRecord;
struct NestedRun;
struct ProgramSegment;

constexpr int FNO_COUNT = 10;

// A file number's entry in a call level's map: the open-file table slot it
// is bound to (files.h) and its ON END branch.
struct FnoEntry {
  int32_t slot;            // sysft index, -1 when unbound
  uint32_t shared;         // bound by the caller or a start-up reservation
  uint16_t end_token;      // ON END branch kind, 0 none
  uint16_t end_target;     // line-reference symbol of the ON END target
  ProgramSegment *end_segment;
};

// The main program's map, and the map of the current call environment
// (the main map until a SUB or FN call installs its own).
extern FnoEntry main_fno_map[FNO_COUNT];
extern FnoEntry *fno_map;

constexpr int MAX_SAVE_PARAM = 100;  // the parameter save list holds up to 99 entries

struct CALL_ENV {
  ProgramSegment *segment;  // the caller's cur_segment
  CALL_ENV *parent;         // the enclosing environment (null at the main level)
  BlockEntry *block_stack;
  int32_t line_no;
  uint16_t *line, *nextline, *thisline;
  uint16_t *dataptr, *datachr;
  int32_t datapos, datacnt;
  int option_base;
  HeapBounds heap;
  int event_flag;
  uint32_t sfk_level_changed;
  IntrState intr;
  FnoEntry fno_map[FNO_COUNT];
  int format_word;  // number format
  int angle_mode;
  ClassRecord *classes;
  int kind;         // restart_flag to resume when an event CALL returns
  int is_fn;        // a multi-line FN called from inside an expression
  int ntmp;         // saved intermediate results (FN calls only)
  RES tmps[STMPS];
  RecoveryPoint *outer_jmp, *stmt_jmp, *loop_jmp;  // FN calls only
  RecoveryPoint *retjmp;    // where RETURN expr of a multi-line FN goes
  CALL_ENV *child;          // the most recent environment created below this one
  // Bookkeeping of this implementation.
  int32_t symsave;          // heap index of the callee's symbol save record (0: none)
  NestedRun *run;           // the FN's nested execution loop (FN calls only)
};

// One actual argument, taken in the caller's context before the switch.
struct ParamSave {
  int kind;        // PS_VAR, PS_VALUE, PS_FILE
  uint16_t value;  // PS_VAR: the variable's value word (heap index) ...
  uint16_t info;   // ... and information word
  RES res;         // PS_VALUE: the value; PS_FILE: res.v.i the open-file slot
};
enum : int { PS_VAR = 1, PS_VALUE = 2, PS_FILE = 3 };

struct ParamList {
  int count;
  ParamSave a[MAX_SAVE_PARAM - 1];
};

// Prepares `seg` for execution and makes it current; `formals` points at
// the formal list of its header line (after the count word) and `args`
// holds `count` actual arguments.  For the root segment without parameters
// this is the program's prerun (TC_PRERUN).
void prerun(ProgramSegment *seg, const uint16_t *formals, int count, const ParamList *args);

// Line references, labels and FN definitions of a segment other than the
// current one (after a load that added segments).
void resolve_lrefs(ProgramSegment *seg);

// Binds the actual arguments to the formal list of `seg`'s header line.
// New blocks are permanent, or temporaries with `temporary` (single-line
// DEF FN).
void pass_param(ProgramSegment *seg, const uint16_t *formals, int count, const ParamList *args,
                bool temporary = false);

// When set, the next multi-line FN that is entered hands an error of its
// body that no ON ERROR of its level takes back to its caller's statement
// (where it is raised again) instead of ending the program; entering the FN
// clears it.  The dialog call-backs set it.
extern int fn_error_to_caller;

// Saves the context into a new CALL_ENV and prepares the callee level.
void new_env(int is_fn, int kind);

// Undoes new_env; returns the environment's kind.
int restore_env(int activation);

// Frees one environment record (with its saved block stack and classes)
// without restoring anything.
void free_env(CALL_ENV *env);

// CALL of the SUB named by line-reference symbol `id` of segment `from`
// (its symbol table), with `nargs` argument items following at zd.line
// (0 for ON ... CALL and event CALLs); `kind` is the restart kind kept for
// an event CALL.  Returns 0 or an error number.
int call_sub(uint16_t id, ProgramSegment *from, int nargs, int kind);

// The event CALL of an event branch: `target` in segment `seg`, run at
// priority `prio` (0: unchanged), resuming `kind` on return.
int event_call(uint16_t target, ProgramSegment *seg, int kind, int prio);

// RETURN with an expression (multi-line FN).
int fn_return_stmt();

// Number of active call environments.
int env_depth();

// Re-bases the saved code pointers of every call environment and block
// stack that refer to segment `seg` after its code moved (see
// fix_block_ptrs).
void fix_call_ptrs(ProgramSegment *seg, const uint16_t *old_code, int32_t old_size, int32_t offset,
                   int32_t delta);

// The file-number map of the current call level (fno_map).
FnoEntry *level_fno_map();

// Internal: the FN return value and COM bookkeeping shared by the call and
// prerun sources.
extern RES fn_result;
extern int com_file_slots;  // COM file slots reserved by the main program
