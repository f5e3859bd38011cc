// The decoded layer's own types and the routines its stages share
// (recognise.cpp, choose.cpp, handlers.cpp, loop.cpp; README.md there).
// Only the files of this folder include it.
#pragma once

#include <cstdint>

// A routine kept whole out of its callers: not inlined, and no assumptions
// carried across the call (GCC's noipa; clang has only noinline).
#if defined(__clang__)
#define ZD_NOIPA [[gnu::noinline]]
#else
#define ZD_NOIPA [[gnu::noipa]]
#endif

#include "kernel/src/decoded/linecache.h"
#include "kernel/src/exec.h"
#include "kernel/src/values.h"
#include "math/src/decint.h"
#include "math/src/mathlayer.h"
#include "parser/src/program.h"

struct ForValues;
struct LineCache;

namespace decoded {

// A number of a decoded item's arithmetic: its scaled binary form (see
// decint.h), its decimal form, or both, each made from the other when first
// needed.
enum : uint8_t { NUM_BIN = 1, NUM_DEC = 2, NUM_NOBIN = 4 };
struct Num {
  uint8_t has;  // NUM_BIN, NUM_DEC; NUM_NOBIN: the decimal has no scaled form
  DecBin b;
  DECNUM d;
};

// An operand resolved: a constant's value, a scalar variable's cell
// (INTEGER and DINTEGER, or REAL and SHORT), or an earlier intermediate
// result of the item.  SL_CVAR: a REAL cell read by a chain that may hold
// a FOR counter in binary (bincell.h); only the chains have it.
enum : uint8_t { SL_CONST, SL_IVAR, SL_RVAR, SL_TMP, SL_CVAR };
struct Slot {
  uint8_t kind;
  uint8_t cls;        // the symbol's class (variables and constants)
  uint16_t id;        // the symbol id
  int32_t at;         // heap cell, or intermediate result index
  const DECNUM *value;  // SL_CONST
  const Num *num;       // SL_CONST: the value in both forms
  uint8_t same;       // in a chain: 1 + the operand index (2 * op + side) of
                      // the first read of the same variable, 0: none
  bool int_ok;        // SL_CONST: its value rounds to the INTEGER ival
  int32_t ival;
};

// A decimal routine of +, - or *: decadd, decsub, decmul, or one of their
// forms with a REAL store's rounding (decadd_round_14 and its like).
using DecRoutine = int (*)(const DECNUM *, const DECNUM *, DECNUM *);

// Where an operand's decimal is for a line that runs its chain in decimal
// alone (LET_DEC, IF_DEC, LET_ARITH): a REAL or SHORT cell's byte offset
// in the heap (heap all ones: the address is the heap's plus at), or the
// address of a constant's value or of an earlier result (heap 0).
struct DecAt {
  uintptr_t at, heap;
};

// OP_GENERIC runs the operation's own execute routine on its operand words;
// OP_REAL_FN a numeric function of REAL arguments (a, and b for ^);
// OP_VALUE: an item of one numeric operand (a FOR's start, limit or step);
// OP_EXACT: INT, ABS, SGN (a), DIV, MOD (a, b) of numeric operands, in a
// chain by the binary forms where they give the decimal routine's value,
// elsewhere by the operation's own routine.
enum : uint8_t { OP_GENERIC, OP_ARITH, OP_CMP, OP_NASSIGN, OP_ELEM, OP_REAL_FN, OP_VALUE, OP_EXACT };
struct DecOp {
  uint8_t kind;
  uint8_t dims;     // OP_ELEM: subscripts (in a, b) and the element class; OP_REAL_FN: arguments;
                    // OP_EXACT: operands; an SK_DIVIDE of a chain: 1 when the INT after it
                    // alone reads its quotient (the two then run as one floor division)
  uint8_t ecls;
  uint8_t truth;    // a comparison of a decimal chain (dec_plan): bit c + 1 set where
                    // it holds for the order c (-1, 0, 1) of its operands
  uint8_t bin;      // an operation of a LET_BIN chain: how it runs in binary (BinStep)
  uint16_t token;
  uint16_t array;   // OP_ELEM: the array's symbol id, its bounds and data
  int32_t bounds, data;
  Slot a, b;
  SecExecOp fn;
  LineValueOps::RealFn real_fn;  // OP_REAL_FN
  uint16_t *words;  // the words after the operation's token
  // An operation of a decimal chain (dec_plan): its routine (null for a
  // comparison) and its operands' places, found when the line is decoded.
  DecRoutine dec;
  DecAt da, db;
  // IF_BIN_CONST's comparison (bin_const_plan), where its constant is a
  // whole number below 2^63 (truth 1; 0 otherwise): the integers of V it
  // holds for, the range from whole_lo on, whole_span long (wrapping round
  // for <>).
  int64_t whole_lo;
  uint64_t whole_span;
};

// The binary steps of a LET_BIN chain's operations (bin_chain_line): +, -,
// * and / as the decbin routines give them, their results' powers checked;
// the same with a constant whose power is kept, so that the result's is
// too (a sum's power is one of the operands', a product's by a whole
// number the other's or 0); a variable divided by itself; a division by a
// constant power of two.
enum : uint8_t { BIN_ADD, BIN_SUB, BIN_MUL, BIN_DIV, BIN_ADD_KEPT, BIN_SUB_KEPT, BIN_MUL_WHOLE, BIN_DIV_SELF, BIN_DIV_TWO };

enum : uint8_t {
  DL_NONE,     // run from the words
  DL_STMT,     // the statement's execute routine, found once
  DL_LET,      // an assignment item
  DL_IF_GOTO,  // IF item THEN line
  DL_IF_STMT,  // IF item THEN statement
  // The control-flow statements, from DL_NEXT on (control_line).
  DL_NEXT,     // NEXT of a scalar variable
  DL_FOR,      // FOR of a scalar variable
  DL_GOTO,     // GOTO line
  DL_GOSUB,    // GOSUB line
  DL_RETURN,   // RETURN from a GOSUB
};
// Items of the commonest shapes run without their intermediate results in
// stmps (nothing reads those once the statement is done): arithmetic and
// comparisons only, assigned to a scalar variable or as an IF's condition,
// and an assignment of one numeric function's value to a scalar variable.
// FUSE_STEP: V=V+c or V=V-c of a REAL V and a whole constant c from 1 to 98,
// a chain that first tries the step on V's last digit (step_last_digit).
// FUSE_XCHAIN: a chain with OP_EXACT operations, an assignment or an IF
// whose THEN names a line.  FUSE_INT_LET: V = a op b (+, -, *) of an
// INTEGER or DINTEGER V, each of a and b such a variable or a whole
// constant in the INTEGER range; FUSE_INT_IF: IF a op b THEN line of such
// operands and a comparison.  FUSE_STRING: an assignment ending in string
// operations of the string form (strline.h), the operations before them
// run as an item's.
enum : uint8_t { FUSE_NONE, FUSE_CHAIN, FUSE_FUNC_STORE, FUSE_STEP, FUSE_XCHAIN, FUSE_INT_LET, FUSE_INT_IF,
                 FUSE_STRING };
struct DecLine {
  uint32_t gen;    // the line generation it was decoded under
  uint8_t kind;
  uint8_t fuse;
  uint8_t nops;
  uint16_t token;  // the statement token, or the word after THEN
  uint8_t dec_skip;  // LET_DEC, IF_DEC, LET_BIN: runs left before the decimal
                     // or binary form is tried again (chain_skipped)
  int32_t first;   // its first operation in the area
  StmtExecOp exec;
  uint16_t *after;   // zd.line after the item (DL_STMT: the operands)
  uint16_t *target;  // DL_IF_GOTO, DL_GOTO, DL_GOSUB: the line jumped to, null while unresolved;
                     // DL_NEXT, DL_RETURN: the line it last went to
  int cls;           // DL_NEXT, DL_FOR: the control variable's class and cell; STEP: V's cell
  int32_t cell;      // FUSE_STRING: the string form
  uint8_t nlimit, nstep;  // DL_FOR: the operations of the limit and the step (0: none);
                          // FUSE_STRING: nlimit the operations before the string ones,
                          // nstep how they run (STR_PREFIX_*); ELEM_WHOLE: nstep the runs
                          // left before its whole numbers are tried again; LET_BIN:
                          // nlimit 1 or 2 for a chain of one line (bin_chain_line);
                          // IF_BIN_STEP: nlimit 1 where its comparison keeps the step
                          // within WHOLE_LIMIT (bin_const_bounds_step)
  uint8_t run;            // its form (Form, forms.def), from kind and fuse
  // How the line is run: the handler of its form (form_handlers),
  // called with the table and the entry; it gives the entry of the line
  // that runs next, or one of the stops.
  DecLine *(*handler)(LineCache *lc, DecLine *d);
  uint16_t *line;      // the line itself (kept over decodings; the end of the code for the last entry)
  DecLine *jump;         // the entry of `target` (GOTO, GOSUB, IF ... THEN line), or of the line a NEXT
                         // loops back to, found when first looped; null: none
  uint8_t body;           // DL_FOR: line_cache_loop_reads_binary's answer once known
                          // (1 yes, 2 no), for the NEXT it was asked for (`after_body`);
                          // IF_BIN_CONST: step_loop_reads_binary's (1 yes, 2 no, 0 not
                          // known yet, nstep the times asked)
  const uint16_t *after_body;
};

// The forms a decoded line can take (forms.def): FORM_<name>, in the rows'
// order.
enum Form : uint8_t {
#define FORM(name, ...) FORM_##name,
#include "kernel/src/decoded/forms.def"
#undef FORM
  FORMS,
  FORM_ROOT = 255  // the parent of a root form
};

// The flags and counter-read classes of forms.def.
enum : uint8_t { DF_LOOP = 1, DF_CHAIN = 2, DF_SUBS = 4 };
enum : uint8_t { RD_NONE, RD_NEXT, RD_GOTO, RD_FOR, RD_ITEM, RD_STRING };

// The rows' columns.
inline constexpr uint8_t form_parent[FORMS] = {
#define FORM(name, parent, ...) FORM_##parent,
#include "kernel/src/decoded/forms.def"
#undef FORM
};
inline constexpr uint16_t form_layout[FORMS] = {
#define FORM(name, parent, layout, ...) layout,
#include "kernel/src/decoded/forms.def"
#undef FORM
};
inline constexpr uint8_t form_flags[FORMS] = {
#define FORM(name, parent, layout, handler, guard, flags, ...) flags,
#include "kernel/src/decoded/forms.def"
#undef FORM
};
inline constexpr uint8_t form_reads[FORMS] = {
#define FORM(name, parent, layout, handler, guard, flags, reads, ...) reads,
#include "kernel/src/decoded/forms.def"
#undef FORM
};
inline constexpr const char *form_names[FORMS] = {
#define FORM(name, ...) #name,
#include "kernel/src/decoded/forms.def"
#undef FORM
};

// Every parent is an earlier row, so that a walk from a root only goes down.
constexpr bool parents_come_first() {
  for (int f = 0; f < FORMS; ++f)
    if (form_parent[f] != FORM_ROOT && form_parent[f] >= f) return false;
  return true;
}
static_assert(parents_come_first(), "forms.def: a form's parent is an earlier row");

// Whether a form is a step line's, V=V+c of a REAL V (FUSE_STEP).
inline bool step_run(uint8_t run) { return run == FORM_STEP || run == FORM_STEP_IF; }

// Whether a form is V = F(X) of a REAL variable X into a REAL variable V
// whose value a loop's passes compute as its handler does (FUNC_SQUARE,
// FUNC_LOG, FUNC_TRIG).
inline bool func_pass_run(uint8_t run) {
  return run == FORM_FUNC_SQUARE || run == FORM_FUNC_LOG || run == FORM_FUNC_TRIG;
}

// Whether a form reads its operands through the chains (chain_operand).
inline bool chain_run(uint8_t run) { return (form_flags[run] & DF_CHAIN) != 0; }

// How the operations before a string form run: as an item's, or as a
// chain (one with OP_EXACT operations) whose last value the form reads.
enum : uint8_t { STR_PREFIX_ITEM, STR_PREFIX_CHAIN, STR_PREFIX_XCHAIN };

// The decoded area of a segment holds as many operations and constants as
// the segment has code words: an operation is decoded from its token's word
// and a constant from its operand's word, each line's at most once under a
// generation, so every line fits.  The area is mapped at its full size and
// takes memory only for the pages the decoded lines use.  A line that does
// not fit all the same (the bounds are kept) runs through its statement's
// routine until the next generation.
// The longest chain of arithmetic run without stmps.
constexpr int MAX_CHAIN = 16;

using Handler = DecLine *(*)(LineCache *lc, DecLine *d);
// The handler of each form (handlers.cpp).
extern const Handler form_handlers[FORMS];

}  // namespace decoded

struct LineCache {
  using DecLine = decoded::DecLine;
  using DecOp = decoded::DecOp;
  using Num = decoded::Num;
  const uint16_t *code;  // the code array and size the table was built for
  int32_t codesz;
  uint16_t *slot;        // per code word: the entry of the line starting there, 0: none
  DecLine *lines;        // entry 0 unused
  DecOp *ops;
  Num *consts;
  int32_t ops_cap, ops_used;
  int32_t consts_cap, consts_used;
  uint32_t area_gen;     // the generation the area's contents belong to
  int32_t full;          // lines of the area's generation that did not fit
  bool area_full;        // the line being decoded did not fit
  int32_t nlines;
  // The cells of the REAL control variables of the FOR lines decoded since
  // the table was built (kept across generations: a cell noted in vain only
  // costs a test).
  int32_t counters[8];
  int ncounters;
  StrArea *str;          // the string forms (line_string_ops), null: none
  ForValues *fors;       // per entry: the values of a FOR of constants (run_for_const)
};

namespace decoded {

// ---- recognising a line (recognise.cpp) -----------------------------------

// Decodes line l into d under the current generation: its statement's
// form (DL_*), operations and fuse; DL_NONE when it runs from its words.
void decode_form(LineCache *lc, uint16_t *l, DecLine &d);

// INT(a / b) in the chain of n operations at op: the quotient's operation
// marked when the INT right after it is the only one to read it.
void mark_floor_div(DecOp *op, int n);

// ---- choosing its form (choose.cpp) ---------------------------------------

// The line's decoded form and how it runs.  Out of the loop that runs the
// lines (it runs once a line a generation).
[[gnu::noinline]] void decode(LineCache *lc, DecLine &d);

// Notes the cell of a REAL FOR counter (a FOR or NEXT just recognised),
// or of a variable a step line counts in.
void add_counter(LineCache *lc, int32_t cell);

// Whether the REAL cell `cell` may be kept in binary (bincell.h) while the
// loop of lines that the IF line j closes runs, from the line it jumps
// back to up to j: every line of it decoded under this generation, each
// reading the cell only through the chains (line_cache_loop_reads_binary's
// classes) and going on to the next line but through NEXTs of FORs among
// them and GOSUBs of subroutines of such lines up to their RETURN, and a
// step line counting in the cell.  The lines then run one after another,
// and leave the loop only past j, through the jump of an IF ... THEN line
// of them to a line after j (the way out: loop_exit, which gives such
// cells their decimals back), or through an error, a loop's end or a stop
// (which give the cells their decimals back).  1: yes; 0: no; -1: not
// known yet (a line not decoded under this generation).
int step_loop_reads_binary(const LineCache *lc, const DecLine &j, int32_t cell);

// An IF_CMP_CONST line j whose loop of lines step_loop_reads_binary lets
// keep its variable in binary takes IF_BIN_CONST (its form were the
// variable a counter): the variable noted as a counter (add_counter, which
// has the chains read it as SL_CVAR), the line's form changed.  False,
// nothing changed, when the form is off, the constant has no scaled form
// or the counters' table is full.  The lines of that loop that are ways
// out of it run through loop_exit (step_loop_exits).
bool step_loop_promote(LineCache *lc, DecLine &j);

// The ways out of the loop of lines IF line j closes, for which
// step_loop_reads_binary said yes, made to run through loop_exit.
void step_loop_exits(LineCache *lc, const DecLine &j);

// Whether every line of the loop of lines IF line j closes, from the one
// it jumps back to, is decoded under this generation and of a form whose
// lines the loop's passes run (plain_loop_passes).
bool loop_lines_pass(const DecLine &j);

// An IF_BIN_CONST line j, decoded before the lines of the loop it closes
// were, takes IF_BIN_LOOP where its guard holds once step_loop_reads_binary
// has found them decoded and keeping its variable in binary.
void bin_loop_promote(LineCache *lc, DecLine &j);

// The handler of an IF ... THEN line jumping out of a loop of lines that
// keeps its variable in binary: the line as its form runs it, and where it
// jumps, every variable such loops keep in binary given its decimal back
// (bin_cells_settle_stepped) before the line jumped to runs.
DecLine *loop_exit(LineCache *lc, DecLine *d);

// Whether form f may be taken: neither it nor a form it refines is switched
// off (ZAND_DECODE=-NAME).
bool form_on(int f);

// Whether decoding is off (ZAND_DECODE=off): no table is built.
bool decoding_off();

// The hit counters (line_cache_count_forms), null while they are off.
extern uint64_t *form_hits;

// ---- the handlers (handlers.cpp) -------------------------------------------

// The statement routine of a string form's line run through the
// statement's path (STRING_STMT).
int string_stmt(int);

// Fills in the routines and operand places of the first n operations of
// line d's chain in decimal alone (LET_DEC, IF_DEC, LET_ARITH: DecOp's
// dec, da, db and truth), the last one's routine with a REAL store's
// rounding when round_last.
void dec_plan(LineCache *lc, const DecLine &d, int n, bool round_last);

// The range of integers of V that decides the comparison of an IF V op c
// line that takes IF_BIN_CONST (DecOp::whole_lo), found once.
void bin_const_plan(DecOp &o);

// Whether such a comparison holding for V's integer (below WHOLE_LIMIT in
// magnitude) keeps V + step below WHOLE_LIMIT in magnitude.
bool bin_const_bounds_step(const DecOp &o, int64_t step);

// ---- the loop and line state -------------------------------------------------

// The entry of line l of the table's code; null when l does not start a
// line of it.
inline DecLine *entry_at(const LineCache *lc, const uint16_t *l) {
  const size_t off = static_cast<size_t>(l - lc->code);
  if (off >= static_cast<size_t>(lc->codesz)) return nullptr;
  const uint16_t s = lc->slot[off];
  return s ? lc->lines + s : nullptr;
}

// The stops a handler gives: the state is all in zd and the loop goes on
// from zd.nextline (STOP_LINE), or zd.nextline is a line without a decoded
// form (STOP_WORDS).
inline DecLine *const STOP_LINE = reinterpret_cast<DecLine *>(uintptr_t{1});
inline DecLine *const STOP_WORDS = reinterpret_cast<DecLine *>(uintptr_t{2});
inline bool is_stop(const DecLine *d) { return reinterpret_cast<uintptr_t>(d) <= 2; }

// The state exec_line sets for the line of d, with nextline the line after.
inline void line_state(const DecLine *d) {
  zd.thisline = d->line;
  zd.line_no = line_number(d->line);
  zd.command_depth = 0;
  zd.restart_flag = RESTART_LINE;
  zd.nextline = d[1].line;
}

}  // namespace decoded
