// REAL cells that hold a FOR loop's counter in binary, or the variable of a
// loop of lines closed by an IF (run_if_bin_const, step_loop_reads_binary).
//
// The decoded NEXT of a REAL loop of whole values whose body only reads the
// counter through the binary chains (line_cache_loop_reads_binary) writes
// the counter into its cell as a tagged 64-bit integer instead of its
// decimal: a head word no decimal has, then the integer.  Nothing else may
// see such a cell: the chains read it as the integer, and the cell gets
// its decimal back (bin_cells_settle) before anything else can run: when
// the loop ends, when the decoded lines stop for any reason, and when an
// error is raised.  The cells tagged since the last settle are noted here.
#pragma once

#include <cstdint>
#include <cstring>

#include "kernel/src/control.h"
#include "kernel/src/heap.h"
#include "math/src/decint.h"
#include "kernel/src/zd.h"
#include "parser/src/program.h"

// Whether the REAL cell at `cell` holds a tagged integer, and which.
[[gnu::always_inline]] inline bool bin_cell_get(int32_t cell, int64_t *v) {
  if (zd.memory[cell] != BIN_CELL_HEAD) return false;
  std::memcpy(v, &zd.memory[cell + 1], sizeof *v);
  return true;
}

inline void bin_cell_put(int32_t cell, int64_t v) {
  zd.memory[cell] = BIN_CELL_HEAD;
  std::memcpy(&zd.memory[cell + 1], &v, sizeof v);
}

// How many cells are noted (a few at most).
extern int bin_cells_count;

// Notes a cell about to be tagged; false (nothing noted) when the table is
// full: the cell then keeps its decimal.  `stepped`: the cell of a
// variable a loop of lines keeps in binary (run_if_bin_const), which a FOR
// loop's end inside that loop leaves tagged (tagged_loop_end).
bool bin_cells_note(int32_t cell, bool stepped = false);

// The cell's decimal back when it is tagged, and its note dropped.
void bin_cell_settle(int32_t cell);

// The decimal back of every cell a loop of lines keeps in binary
// (bin_cells_note's `stepped`), those notes dropped.
void bin_cells_settle_stepped();

// Every noted cell's decimal back, the notes dropped.
void bin_cells_settle_all();
inline void bin_cells_settle() {
  if (bin_cells_count) bin_cells_settle_all();
}

// Integers below this magnitude have at most seven base-100 digits: a REAL
// variable holds them exactly as decint_put writes them (no rounding to 14
// digits).
inline constexpr int64_t WHOLE_LIMIT = 100000000000000LL;

// Whether a REAL loop counting in binary goes on at the value v.
inline bool whole_goes_on(const BlockEntry *e, int64_t v) {
  const int64_t step = e->u.loop.wstep;
  return (step > 0 && v <= e->u.loop.wlimit) || (step < 0 && v >= e->u.loop.wlimit);
}

// The end of a loop counting in a tagged cell at its NEXT, as next_any
// ends it: the cell holds the decimal of v (the step past the limit),
// every other FOR counter kept in binary gets its decimal back, and the
// loop is dropped (control.cpp).
void tagged_loop_end(BlockEntry *e, int32_t cell, int64_t v);

// The loop on top of the block stack when it is the REAL loop of variable
// `id` counting in binary whose counter `cell` holds tagged; null otherwise.
inline BlockEntry *tagged_loop(uint16_t id, int32_t cell) {
  int64_t held;
  if (!bin_cell_get(cell, &held)) return nullptr;
  BlockEntry *e = zd.block_stack;
  if (!e || e->type != BLK_FOR || e->u.loop.id != id || e->u.loop.cls != SYM_REAL || !e->u.loop.known ||
      held != e->u.loop.wcur)
    return nullptr;
  return e;
}

// The step of tagged loop e (tagged_loop's) when the loop goes on: the
// counter stepped in its cell, true.  False, nothing changed, otherwise.
inline bool tagged_step_on(BlockEntry *e, int32_t cell) {
  // The count is below WHOLE_LIMIT in magnitude: a step up keeps v above
  // -WHOLE_LIMIT, a step down below WHOLE_LIMIT.
  const int64_t step = e->u.loop.wstep, v = e->u.loop.wcur + step;
  if (step > 0 ? v > e->u.loop.wlimit || v >= WHOLE_LIMIT : step == 0 || v < e->u.loop.wlimit || v <= -WHOLE_LIMIT)
    return false;
  std::memcpy(&zd.memory[cell + 1], &v, sizeof v);
  e->u.loop.wcur = v;
  return true;
}

// The step of next_tagged where the loop goes on: the counter stepped in
// the cell, the line after the FOR given (nextline left as it is).  Null,
// nothing changed, for anything else.
inline uint16_t *next_tagged_on(uint16_t id, int32_t cell) {
  BlockEntry *e = tagged_loop(id, cell);
  return e && tagged_step_on(e, cell) ? next_line(e->u.loop.line) : nullptr;
}

// The NEXT of REAL variable `id` whose loop is on top of the block stack,
// counts in binary and keeps its counter tagged in `cell` (the decoded
// NEXT's case at every step after the first): when the loop goes on, the
// counter stepped in the cell and nextline the line after the FOR (1);
// when it ends, tagged_loop_end (0, nextline left as it is).  -1, nothing
// changed, for anything else (next_step decides it).
inline int next_tagged(uint16_t id, int32_t cell) {
  if (uint16_t *next = next_tagged_on(id, cell)) {
    zd.nextline = next;
    return 1;
  }
  BlockEntry *e = tagged_loop(id, cell);
  if (!e) return -1;
  const int64_t v = e->u.loop.wcur + e->u.loop.wstep;
  if (v <= -WHOLE_LIMIT || v >= WHOLE_LIMIT) return -1;
  tagged_loop_end(e, cell, v);
  return 0;
}
