// Control-flow statements and the block stack.
//
// GOTO, GOSUB, ON ... GOTO/GOSUB/CALL, the block IF, WHILE, REPEAT, LOOP,
// FOR/NEXT and SELECT/CASE change `nextline` and keep their open constructs
// on the block stack of the current call level (`zd.block_stack`, newest
// first).  Block ends are found by scanning forward for the closing
// statement (find_block_end); nothing is precomputed.  A SUB or FN call saves
// and clears the stack, its return frees the callee's and restores the
// caller's (calls.h).
//
// Entries come from a free list that grows in chunks, so entering and
// leaving loops allocates nothing once the list has warmed up.
#pragma once

#include <cstdint>

#include "base/keywords.h"
#include "kernel/src/zd.h"
#include "math/src/decnum.h"
#include "parser/src/program.h"

struct RES;

enum BlockType : int {
  BLK_GOSUB = 0,
  BLK_FOR = 1,
  BLK_WHILE = 2,
  BLK_REPEAT = 3,
  BLK_LOOP = 4,
  BLK_REPORT = 5,  // the report writer's entries
};

struct BlockEntry {
  int type;
  BlockEntry *link;  // the older entry
  union {
    struct {
      uint16_t *ret;   // nextline to resume
      int prio;        // priority level to restore (event GOSUB)
      int restart;     // 0 plain GOSUB, else the restart_flag of an event GOSUB
      uint16_t *line;  // saved token pointer
      uint16_t *thisline;  // the interrupted line (event GOSUB during a wait)
    } gosub;
    struct {
      uint16_t *line;  // the FOR line
      uint16_t id;     // control variable
      int cls;         // its class (SYM_INTEGER, SYM_DINTEGER, SYM_REAL, SYM_SHORT)
      int32_t ilimit, istep;  // INTEGER and DINTEGER loops
      DECNUM dlimit, dstep;   // REAL and SHORT loops
      // A REAL loop whose limit and step are integers (`whole`) counts in
      // binary while the variable holds what the loop last stored in it
      // (`known`: `last`, of value `wcur`); wlimit and wstep are the limit
      // and step as integers.
      bool whole, known;
      // Whether the decoded NEXT may keep the counter in binary
      // (bincell.h): 0 to 2 not yet known, then BIN_YES or BIN_NO.  An
      // answer the decoded FOR gave from its line's (loop_reads_known)
      // holds for the NEXT at `bin_next` under line generation `bin_gen`
      // only; null `bin_next`: an answer found at the NEXT.
      uint8_t bin;
      uint32_t bin_gen;
      const uint16_t *bin_next;
      DECNUM last;
      int64_t wcur, wlimit, wstep;
    } loop;
    struct {
      uint16_t *line;  // WHILE, REPEAT or LOOP line
      uint16_t *end;   // the matching END WHILE, UNTIL or END LOOP
    } blk;
    struct {
      int32_t w[8];    // the report writer's words
      uint16_t *line;
      uint16_t *pos;
    } report;
  } u;
};

// BlockEntry's loop.bin once known.
inline constexpr uint8_t BIN_YES = 3, BIN_NO = 4;

// The loop the FOR at `line` just opened, when it is on top of the block
// stack and still asks at its NEXT whether it may count in binary: the
// answer `binary` for the NEXT at `next` under the current line generation
// (line_cache_loop_reads_binary's, which the FOR's decoded line keeps).
// The entry when it took the answer, else null.
inline BlockEntry *loop_reads_known(const uint16_t *line, bool binary, const uint16_t *next, uint32_t gen) {
  BlockEntry *e = zd.block_stack;
  if (e && e->type == BLK_FOR && e->u.loop.line == line && e->u.loop.bin == 0) {
    e->u.loop.bin = binary ? BIN_YES : BIN_NO;
    e->u.loop.bin_next = next;
    e->u.loop.bin_gen = gen;
    return e;
  }
  return nullptr;
}

// NEXT of control variable `id`; `cls` and `cell` its class and heap cell
// when the caller has found them (the decoded form of the line), else 0.
int next_step(uint16_t id, int cls, int32_t cell);

// The NEXT of INTEGER or DINTEGER variable `id` in `cell` (class `cls`)
// whose loop is on top of the block stack and goes on: the counter stepped
// and nextline the line after the FOR, true.  False, nothing changed, for
// anything else: a loop that ends, a sum outside the 32-bit range, another
// loop on top (next_step's general path decides it).
inline bool next_int_goes_on(uint16_t id, int cls, int32_t cell) {
  const BlockEntry *e = zd.block_stack;
  if ((cls != SYM_INTEGER && cls != SYM_DINTEGER) || !e || e->type != BLK_FOR || e->u.loop.id != id ||
      e->u.loop.cls != cls)
    return false;
  const int32_t step = e->u.loop.istep, limit = e->u.loop.ilimit;
  const int64_t v = static_cast<int64_t>(static_cast<int32_t>(zd.memory[cell])) + step;
  if (v < INT32_MIN || v > INT32_MAX || !((step > 0 && v <= limit) || (step < 0 && v >= limit))) return false;
  zd.memory[cell] = static_cast<uint32_t>(static_cast<int32_t>(v));
  zd.nextline = next_line(e->u.loop.line);
  return true;
}
// The execute routines of NEXT, FOR, GOTO, GOSUB and RETURN (the decoded lines
// recognise their statements by them).
extern const StmtExecOp next_stmt_exec;
extern const StmtExecOp for_stmt_exec;
extern const StmtExecOp goto_stmt_exec;
extern const StmtExecOp gosub_stmt_exec;
extern const StmtExecOp return_stmt_exec;

// RETURN without a value: back from the newest GOSUB (error 4 when none),
// the entries above it freed.  Returns 0 or an error number.
int gosub_return();

// gosub_return of a plain GOSUB on top of the block stack while no trace
// or debugger looks (nothing but nextline and the stack changes, and the
// line state is not read): true; false, nothing changed, for anything else.
bool gosub_return_plain();

// FOR of control variable `id` (numeric class `cls`, scalar heap cell
// `cell`) once its start, limit and step (null: none) are evaluated, the
// start value loaded: drops an open loop of the same variable, assigns the
// start and opens the loop, or goes past its NEXT when it does not run.
// Returns 0 or an error number.
int for_start(uint16_t id, int cls, int32_t cell, const RES &start, const RES &limit, const RES *step);

// What for_start makes of the start, limit and step of a REAL loop whose
// start the variable takes as it is (not null, at most 14 digits): the
// values depend on nothing else, so a FOR of constants has them made once.
struct ForValues {
  DECNUM start, dlimit, dstep;
  int64_t wlimit, wstep;  // the limit and step as integers (`whole`)
  int64_t wcur;           // the start as an integer (`known`)
  bool whole, known;      // as the loop entry's
  bool run;               // whether the loop runs at all
};
// The values of such a loop; false, *out undefined, for any other start.
bool for_real_values(const DECNUM &start, const DECNUM &dlimit, const DECNUM &dstep, ForValues *out);
// for_real_values of a start, limit and step (null: none, the step 1) that
// are whole numbers below WHOLE_LIMIT in magnitude held as decint_put
// writes them, from those numbers s, l and st (st 1 when there is no step).
void for_whole_values(const DECNUM &start, const DECNUM &dlimit, const DECNUM *dstep, int64_t s, int64_t l, int64_t st,
                      ForValues *out);
// FOR of REAL variable `id` (scalar heap cell `cell`) of such values, as
// for_start opens it.  Returns 0 or an error number.
int for_open_real(uint16_t id, int32_t cell, const ForValues &v);

// A plain GOSUB to line `to` from the current line: pushes the return
// entry and branches.
void gosub_line(uint16_t *to);

// Pushes a zeroed entry of `type` on the current block stack; error 2 when
// no memory is left (the stack unchanged).
BlockEntry *block_push(int type);

// With `above_only`: frees every entry newer than `entry` (entry kept);
// otherwise unlinks and frees `entry` alone.  An entry not on the stack is an
// internal consistency failure.
void block_pop(BlockEntry *entry, int above_only);

// Frees a whole stack (a saved one, or the current one after
// zd.block_stack was cleared).
void block_free_all(BlockEntry *stack);

// GOSUB to a line-reference symbol: the checks and the program preparation
// of do_goto; pushes the return entry (for an event GOSUB with the priority
// level, the restart kind and the token pointer, raising the level to `prio`
// when non-zero) and branches.  Returns 0 or an error number.
int do_gosub(int id, int is_event, int prio);

// Writes the block stack to standard error (trace level above 9).
void dump_block_stack();

// The name of a block type ("GOSUB", "FOR", ...).
const char *block_type_name(int type);

// Re-bases the saved code pointers of a block stack after the code of a
// segment moved from `old_code` to `new_code` and `delta` words were
// inserted (positive) or removed (negative) at word `offset`.
void fix_block_ptrs(BlockEntry *stack, const uint16_t *old_code, int32_t old_size, uint16_t *new_code,
                    int32_t offset, int32_t delta);
