// The handlers: how a line of each form runs (forms.def), and the jumps
// and stops they share (lines.h, README.md).
#include <algorithm>
#include <cassert>

#include "kernel/src/decoded/chains.h"
#include "math/src/decsumcmp.h"
#include "platform/linesvc.h"

namespace decoded {
namespace {

// ---- the handlers -------------------------------------------------------------
//
// While lines run back to back (run_from, loop.cpp), the only per-line state
// written is zd.thisline; the rest of what exec_line sets (line_no,
// command_depth, restart_flag, nextline) follows from it and is written
// when something needs it: an error (set_error), the trace hooks, a
// statement's routine, a FOR or GOSUB record, and when the lines stop.
// zd.stmt_jmp is set once when they start.  A handler gives the entry that
// runs next, or one of the stops below (with the state then written).

// A FUSE_STRING line: the operations before the string ones as an item's,
// then the string form.  It runs as the statement routine of a
// STRING_STMT line (zd.thisline the line, zd.line its d.after), out of line, so that
// the loop's code for the other kinds stays as it is: a case of its own in
// the loop's switch costs every line of every program.
// The last value of the chain of a FUSE_STRING line's k operations where
// the form reads it, as get_int rounds it.
[[gnu::always_inline]] inline void string_chain_value(int k, Num &last) {
  RES &r = stmps[k - 1];
  r.id = 0;
  if ((last.has & NUM_BIN) && last.b.q == 0 && last.b.c >= INT32_MIN && last.b.c <= INT32_MAX) {
    r.type = R_INTEGER;
    r.v.i = static_cast<int32_t>(last.b.c);
  } else {
    r.type = R_REAL;
    r.v.d = as_dec(last);
  }
  nxtmp = k;
}

// The operations of a FUSE_STRING line (zd.line then its d.after).
[[gnu::noinline]] void string_line(const LineCache *lc, const DecLine &d) {
  const DecOp *op = lc->ops + d.first;
  const int k = d.nlimit;
  if (d.nstep != STR_PREFIX_ITEM) {
    Num v[MAX_CHAIN];
    if (d.nstep == STR_PREFIX_XCHAIN) run_xchain(op, k, v);
    else run_chain(op, k, v);
    string_chain_value(k, v[k - 1]);
  } else if (k) {
    run_item(op, k);
  } else {
    delim = 0;
  }
  line_string_ops.run(lc->str, d.cell);
  zd.line = d.after;
}



// A line run by routines that read and change the state: it is written
// first, and read back after the line.
inline void full_line(const DecLine *d) {
  line_state_lazy = false;
  line_state(d);
  free_temp();
}

// The state after line d when the next line is `next`, the lines stopping.
inline DecLine *leave(const DecLine *d, uint16_t *next) {
  line_state(d);
  zd.nextline = next;
  line_state_lazy = false;
  return STOP_LINE;
}

// The entry of line `next`, after line d; the lines stop there when it has
// none.
inline DecLine *go_to(LineCache *lc, DecLine *d, uint16_t *next) {
  if (next == d[1].line) return d + 1;
  DecLine *e = entry_at(lc, next);
  return e ? e : leave(d, next);
}

// The same for a line whose jump is found when it runs (NEXT, RETURN): the
// entry last jumped to kept as the line's target.
inline DecLine *jump_to(LineCache *lc, DecLine *d, uint16_t *next) {
  if (next == d->target) return d->jump;
  if (next == d[1].line) return d + 1;
  DecLine *e = entry_at(lc, next);
  if (!e) return leave(d, next);
  d->target = next;
  d->jump = e;
  return e;
}

// The trace of a jump from line d to `to`, with the state of line d.
[[gnu::noinline, gnu::cold]] void trace_jump(const DecLine *d, uint16_t *to) {
  const bool lazy = line_state_lazy;
  line_state(d);
  zd.nextline = to;
  if (zd_hooks.trace_flow) zd_hooks.trace_flow(line_number(d->line), line_number(to));
  line_state_lazy = lazy;
}

DecLine *end_of_lines(LineCache *lc, DecLine *d) {
  // Reached from the last line only.
  line_state_lazy = false;
  if (d->line < lc->code + lc->codesz) {
    zd.nextline = d->line;
    return STOP_WORDS;
  }
  return leave(d - 1, d->line);
}

ZD_NOIPA DecLine *run_none(LineCache *, DecLine *d) {
  line_state_lazy = false;
  zd.nextline = d->line;
  return STOP_WORDS;
}

ZD_NOIPA DecLine *run_stmt(LineCache *, DecLine *d) {
  full_line(d);
  zd.line = d->after;
  const int r = run_statement(d->exec, d->token);
  if (r) raise_error(r);
  return STOP_LINE;
}

// RETURN from a plain GOSUB goes on in the loop; from an event's, which
// may restart a line or wait, the lines stop.
ZD_NOIPA DecLine *run_return(LineCache *lc, DecLine *d) {
  if (gosub_return_plain()) {
    // The line state stays as the loop keeps it (nothing read it).
    free_temp();
    return jump_to(lc, d, zd.nextline);
  }
  full_line(d);
  const int r = gosub_return();
  if (r) raise_error(r);
  if (zd.restart_flag != RESTART_LINE || zd.thisline != d->line) {
    // Back to where an event's GOSUB left off: nothing kept in binary.
    bin_cells_settle();
    return STOP_LINE;
  }
  line_state_lazy = true;
  return jump_to(lc, d, zd.nextline);
}

// NEXT other than a step of a counter kept tagged that goes on: the
// tagged loop's end, or the step by next_step.
[[gnu::noinline]] DecLine *next_other(LineCache *lc, DecLine *d) {
  zd.line = d->after + 1;
  if (d->cls == SYM_REAL) {
    const int t = next_tagged(d->token, d->cell);
    if (t > 0) return jump_to(lc, d, zd.nextline);
    if (t == 0) {
      zd.nextline = d[1].line;
      return d + 1;
    }
  }
  zd.nextline = d[1].line;
  const int r = next_step(d->token, d->cls, d->cell);
  if (r) raise_error(r);
  return jump_to(lc, d, zd.nextline);
}

// The entry of a jump whose line is not the one last jumped to.
[[gnu::noinline]] DecLine *jump_new(LineCache *lc, DecLine *d, uint16_t *next) { return jump_to(lc, d, next); }

// NEXT: on to the line after it, or back to the line after the FOR.  The
// step of a counter kept tagged that goes on back to the line it went to
// last is taken here with nothing else to save or call.
ZD_NOIPA DecLine *run_next(LineCache *lc, DecLine *d) {
  if (d->cls == SYM_REAL) {
    if (uint16_t *next = next_tagged_on(d->token, d->cell)) {
      zd.line = d->after + 1;
      zd.nextline = next;
      return next == d->target ? d->jump : jump_new(lc, d, next);
    }
  }
  return next_other(lc, d);
}

// NEXT right after its FOR (a loop of no body) of a REAL counter kept
// tagged: while the loop goes back to this line the steps are taken here,
// each with what run_from does between two runs of the line (the line
// counted, the services looked at); the loop's block and the cell then
// stay as the first step found them, since nothing else runs in between.
ZD_NOIPA DecLine *run_next_empty(LineCache *lc, DecLine *d) {
  BlockEntry *e = tagged_loop(d->token, d->cell);
  if (!e || !tagged_step_on(e, d->cell)) return next_other(lc, d);
  uint16_t *next = next_line(e->u.loop.line);
  zd.line = d->after + 1;
  zd.nextline = next;
  if (next != d->line || !line_state_lazy) return next == d->target ? d->jump : jump_new(lc, d, next);
  do {
    if (line_services.load(std::memory_order_acquire)) return d;
    if (form_hits) ++form_hits[d->run];
  } while (tagged_step_on(e, d->cell));
  return next_other(lc, d);
}

// NEXT of an INTEGER or DINTEGER variable: the loop on top stepped in
// line while it goes on, anything else as run_next takes it.
ZD_NOIPA DecLine *run_next_int(LineCache *lc, DecLine *d) {
  zd.line = d->after + 1;
  if (next_int_goes_on(d->token, d->cls, d->cell)) return jump_to(lc, d, zd.nextline);
  return next_other(lc, d);
}

// The loop a decoded FOR opened takes the answer its line keeps of
// whether the body lets the counter stay binary (line_cache_loop_reads_binary),
// for the NEXT it was found at, instead of asking there.  Where the body
// does, a REAL counter whose loop counts in binary is kept so from the
// start, as that NEXT's first step would keep it (may_keep_binary): tagged
// with the loop's count, noted, no trace or debugger looking.  The loop's
// copy of the decimal is the start's, the decimal a settle gives back.
inline void for_body_known(const DecLine *d) {
  if (!d->body || d->gen != line_generation) return;
  BlockEntry *e = loop_reads_known(d->line, d->body == 1, d->after_body, d->gen);
  if (e && d->body == 1 && e->u.loop.cls == SYM_REAL && e->u.loop.known && !zd.trace && !zd.rdebug &&
      !zd_hooks.trace_var && !zd_hooks.trace_flow && bin_cells_note(d->cell))
    bin_cell_put(d->cell, e->u.loop.wcur);
}

// FOR keeps its line and looks for its NEXT from the line after; its
// items and the loop by Run (run_for; run_for_chain for FOR_CHAIN, whose
// items the chains read, a counter kept in binary as well).
template <int (*Run)(const LineCache *, const DecLine &)>
ZD_NOIPA DecLine *run_for_line(LineCache *lc, DecLine *d) {
  line_state(d);
  const int r = Run(lc, *d);
  if (r) raise_error(r);
  for_body_known(d);
  return go_to(lc, d, zd.nextline);
}

// FOR of a REAL variable and constants: the loop opened from the values
// made when the line was decoded (for_const_line), the last item's value left
// where run_for leaves it.
ZD_NOIPA DecLine *run_for_const(LineCache *lc, DecLine *d) {
  line_state(d);
  const Slot &last = lc->ops[d->first + d->nops + d->nlimit + d->nstep - 1].a;
  delim = 0;
  stmps[0].type = R_REAL;
  stmps[0].id = last.id;
  stmps[0].v.d = *last.value;
  nxtmp = 1;
  zd.line = d->after;
  const int r = for_open_real(d->token, d->cell, lc->fors[d - lc->lines]);
  if (r) raise_error(r);
  for_body_known(d);
  return go_to(lc, d, zd.nextline);
}


ZD_NOIPA DecLine *run_goto(LineCache *, DecLine *d) {
  zd.line = d->after;
  if (__builtin_expect(zd_hooks.trace_flow != nullptr, 0)) trace_jump(d, d->target);
  return d->jump;
}

// GOSUB keeps the line and the one to return to.
ZD_NOIPA DecLine *run_gosub(LineCache *, DecLine *d) {
  line_state(d);
  zd.line = d->after;
  gosub_line(d->target);
  return d->jump;
}

// IF after its condition: when true the line or the statement after THEN.
// `full`: the line's state is written (ITEM_ANY).
[[gnu::noinline]] DecLine *if_then(DecLine *d, bool full) {
  if (!full) {
    line_state_lazy = false;
    line_state(d);
  }
  if (d->target) {
    zd.nextline = d->target;
    if (zd_hooks.trace_flow) zd_hooks.trace_flow(line_number(d->line), line_number(d->target));
    return STOP_LINE;
  }
  const int r = d->kind == DL_IF_GOTO ? do_goto(d->token) : exec_stmt(d->token);
  if (r) raise_error(r);
  return STOP_LINE;
}
inline DecLine *if_truth(DecLine *d, bool truth) {
  zd.line = d->after;
  if (!truth) return d + 1;
  ++zd.line;
  if (d->jump) {
    if (__builtin_expect(zd_hooks.trace_flow != nullptr, 0)) trace_jump(d, d->target);
    return d->jump;
  }
  return if_then(d, false);
}

// ---- chains in decimal alone ----------------------------------------------------
//
// Where a chain takes the binary forms, its result is the decimal
// routine's (the binary routines answer only where the exact result is
// that), so a chain of +, - and * of REAL and SHORT cells, constants and
// earlier results gives the same values when every operation takes the
// decimal routine.  Its value goes into a REAL or SHORT variable or is an
// IF's condition, both of which read the decimal, and straight from the
// cells the decimal routines cost less than the Num forms, the binary
// attempts and the conversions between the two, for long values (which
// the chain gives the decimal routines anyway) and short ones alike.
// The operations run by the routines and on the operands' places
// dec_plan finds when the line is decoded: the handlers look at no
// operand's kind nor at any token.  They answer false, with nothing
// written but their own results, when an error or a null comes up; the
// line then runs its chain as before, which gives the error.

// The runs a line's chain takes as before after the decimal one gave up:
// an error's substitute (DEFAULT ON) or a null mostly comes again.
constexpr uint8_t DEC_CHAIN_SKIP = 2;

// Whether line d's chain runs as before this time (one of those runs
// counted off).
inline bool chain_skipped(DecLine *d) {
  if (__builtin_expect(d->dec_skip == 0, 1)) return false;
  --d->dec_skip;
  return true;
}

// a + b, a - b or a * b by the decimal routine; round: with a REAL
// store's rounding in one step (decmul_round_14 and its like).
[[gnu::always_inline]] inline int dec_arith(uint16_t token, bool round, const DECNUM *a, const DECNUM *b, DECNUM *r) {
  if (round)
    return token == SK_MULT ? decmul_round_14(a, b, r) : token == SK_PLUS ? decadd_round_14(a, b, r) : decsub_round_14(a, b, r);
  return token == SK_MULT ? decmul(a, b, r) : token == SK_PLUS ? decadd(a, b, r) : decsub(a, b, r);
}

// The results of a decimal chain's operations: result i in dec_results[i].
// One area serves every such line: a line reads its results only while it
// runs, and nothing it calls runs another line's chain.
DECNUM dec_results[MAX_CHAIN];

// An operand's decimal at the place dec_plan found (nothing is stored
// into a cell while the chain runs).
[[gnu::always_inline]] inline const DECNUM *dec_at(const DecAt &p, uintptr_t heap) {
  return reinterpret_cast<const DECNUM *>(p.at + (p.heap & heap));
}

// Operation i of a decimal chain by its routine, its result in
// dec_results[i]; false where the routine gives an error or a null.
[[gnu::always_inline]] inline bool dec_op(const DecOp &op, int i) {
  const uintptr_t heap = reinterpret_cast<uintptr_t>(zd.memory);
  DECNUM *r = &dec_results[i];
  return op.dec(dec_at(op.da, heap), dec_at(op.db, heap), r) == 0 && r->sign != DEC_NULL;
}

// The first n operations of a decimal chain, each by its routine: result
// i in dec_results[i]; false where one gives an error or a null.  The
// commonest lengths unrolled.
[[gnu::always_inline]] inline bool run_dec_ops(const DecOp *op, int n) {
  switch (n) {
    case 1: return dec_op(op[0], 0);
    case 2: return dec_op(op[0], 0) && dec_op(op[1], 1);
    case 3: return dec_op(op[0], 0) && dec_op(op[1], 1) && dec_op(op[2], 2);
    default:
      for (int i = 0; i < n; ++i)
        if (!dec_op(op[i], i)) return false;
      return true;
  }
}

// A SHORT variable's store of a decimal chain's value (out of line: the
// REAL store needs no frame for it).
[[gnu::noinline]] void store_dec_short(const Slot &target, const DECNUM &value) { store_dec(target, value); }

// A decimal chain's value into its variable: into a REAL one as it is
// (the last routine rounded it as the store rounds), into a SHORT one as
// store_dec stores it.
[[gnu::always_inline]] inline void store_dec_result(const Slot &target, const DECNUM &value) {
  if (__builtin_expect(target.cls != SYM_REAL, 0)) return store_dec_short(target, value);
  copy_real_cell(&zd.memory[target.at], &value);
  trace_store(target);
}

// The chain of line d, from its first operation op.
[[gnu::always_inline]] inline DecLine *let_chain(const DecOp *op, DecLine *d) {
  Num v[MAX_CHAIN];
  run_chain(op, d->nops - 1, v);
  nxtmp = d->nops - 1;
  store_num(op[d->nops - 1].a, v[d->nops - 2]);
  nxtmp = d->nops;
  zd.line = d->after;
  return d + 1;
}

ZD_NOIPA DecLine *run_let_chain(LineCache *lc, DecLine *d) { return let_chain(lc->ops + d->first, d); }

// The same for the decimal handlers, which keep the operation and not the
// table when their routines are called.
[[gnu::noinline]] DecLine *let_chain_at(const DecOp *op, DecLine *d) { return let_chain(op, d); }

// V = a op b of REAL values (+, - or *) straight in decimal, short values
// as well (as a decimal chain runs them, with the same result); where the
// routine gives an error or a null the line runs as the chain runs it,
// which gives the error.  Into a REAL variable with the store's rounding
// in one step (the value store_dec keeps).
ZD_NOIPA DecLine *run_let_arith(LineCache *lc, DecLine *d) {
  const DecOp *op = lc->ops + d->first;
  delim = 0;
  nxtmp = 0;
  if (__builtin_expect(!run_dec_ops(op, 1), 0)) return let_chain_at(op, d);
  nxtmp = 1;
  store_dec_result(op[1].a, dec_results[0]);
  nxtmp = 2;
  zd.line = d->after;
  return d + 1;
}

DecLine *run_step(LineCache *lc, DecLine *d);

// A step whose cell holds an integer it cannot step (the sum past
// WHOLE_LIMIT, or a trace on): from the decimal.
[[gnu::noinline]] DecLine *step_settled(LineCache *lc, DecLine *d, int32_t at) {
  bin_cell_settle(at);
  return run_step(lc, d);
}

// The trace's record of a step's store.
[[gnu::noinline]] DecLine *step_traced(LineCache *lc, DecLine *d) {
  trace_store(lc->ops[d->first + 1].a);
  zd.line = d->after;
  return d + 1;
}

// A step of V's decimal: on its last digit, else as LET_ARITH.
[[gnu::noinline]] DecLine *step_decimal(LineCache *lc, DecLine *d, int32_t at) {
  if (!step_last_digit(at, d->cell)) return run_let_arith(lc, d);
  delim = 0;
  nxtmp = d->nops;
  if (__builtin_expect(zd_hooks.trace_var != nullptr, 0)) return step_traced(lc, d);
  zd.line = d->after;
  return d + 1;
}

// The step on the last digit, else as LET_ARITH (out of line: the
// step's own path needs no frame for the chain).  A variable a loop keeps
// in binary (run_if_bin_const) steps as its integer: the sum of whole
// numbers below WHOLE_LIMIT is exact, and the decimal it gets back is the
// one the addition and the store give.  Every call but the steps' own is
// the last thing done: the paths need no frame.
ZD_NOIPA DecLine *run_step(LineCache *lc, DecLine *d) {
  const int32_t at = d->cls;
  if (zd.memory[at] != BIN_CELL_HEAD) return step_decimal(lc, d, at);
  int64_t held;
  std::memcpy(&held, &zd.memory[at + 1], sizeof held);
  const int64_t v = held + d->cell;
  if (__builtin_expect(v <= -WHOLE_LIMIT || v >= WHOLE_LIMIT || zd_hooks.trace_var != nullptr, 0))
    return step_settled(lc, d, at);
  std::memcpy(&zd.memory[at + 1], &v, sizeof v);
  delim = 0;
  nxtmp = d->nops;
  zd.line = d->after;
  return d + 1;
}

// ---- chains in binary alone -------------------------------------------------------
//
// The binary routines answer only where the exact result is the decimal
// routine's, so a chain whose every operation the binary forms take gives
// the values run_chain gives, whichever forms run_chain would have picked.
// A chain of +, -, * and / (the others run in decimal alone, LET_DEC)
// assigned to a variable first runs so, without the two forms' bookkeeping;
// where an operand has no scaled form or an operation declines, nothing
// has been written and the line runs its chain as before, the next
// DEC_CHAIN_SKIP runs too.


// A variable's scaled form (an INTEGER's, a tagged counter's, a decimal
// cell's); a cell's decimal whose power is not kept declines (the BinStep
// forms take the powers of their operands kept).
[[gnu::always_inline]] inline bool bin_variable(const Slot &s, DecBin *out) {
  int64_t c;
  if (s.kind == SL_IVAR) {
    *out = DecBin{static_cast<int32_t>(zd.memory[s.at]), 0};
  } else if (s.kind == SL_CVAR && bin_cell_get(s.at, &c)) {
    *out = DecBin{c, 0};
  } else {
    // Read in place (nothing is stored while the chain runs), no copy on
    // the handler's frame.
    const DECNUM &d = *reinterpret_cast<const DECNUM *>(&zd.memory[s.at]);
    if (!decbin_get(d, out) || !bin_exponent_kept(out->q)) return false;
  }
  return true;
}

// An operand's scaled form, as chain_operand and as_bin give it: in[k]
// keeps each cell read (a later read of the same variable takes it).
[[gnu::always_inline]] inline bool bin_operand(const Slot &s, const DecBin *v, DecBin *in, int k, DecBin *out) {
  if (s.same) {
    *out = in[s.same - 1];
    return true;
  }
  switch (s.kind) {
    case SL_CONST:
      *out = s.num->b;
      return true;
    case SL_TMP:
      *out = v[s.at];
      return true;
    default:
      if (!bin_variable(s, out)) return false;
      in[k] = *out;
      return true;
  }
}

// One binary step (BinStep) of x and y into *r; false where the routine
// declines or the result's power is not kept.
[[gnu::always_inline]] inline bool bin_step(uint8_t step, const DecBin &x, const DecBin &y, DecBin *r) {
  switch (step) {
    case BIN_ADD_KEPT: return decbin_add(x, y, r);
    case BIN_SUB_KEPT: return decbin_sub(x, y, r);
    case BIN_MUL_WHOLE: return decbin_mul(x, y, r);
    case BIN_DIV_SELF:
      // decbin_div of a value by itself.
      if (x.c == 0) return false;
      *r = DecBin{1, 0};
      return true;
    case BIN_DIV_TWO: {
      // decbin_div by a power of two y: the least k of 0, 1, 2 with y
      // dividing x * 100^k, by its mask, the quotient by a shift.
      if (x.c == 0) {
        *r = DecBin{0, 0};
        return true;
      }
      const int64_t mask = y.c - 1;
      int64_t c = x.c;
      int k = 0;
      if (c & mask) {
        c *= 100;  // |x| * 100 stays below 10^18
        k = 1;
        if (c & mask) {
          if (__builtin_mul_overflow(c, int64_t{100}, &c) || (c & mask)) return false;
          k = 2;
        }
      }
      c >>= __builtin_ctzll(static_cast<uint64_t>(y.c));
      if (!decbin_fits(c)) return false;
      *r = DecBin{c, x.q - y.q - k};
      return bin_exponent_kept(r->q);
    }
    case BIN_ADD: return decbin_add(x, y, r) && bin_exponent_kept(r->q);
    case BIN_SUB: return decbin_sub(x, y, r) && bin_exponent_kept(r->q);
    case BIN_MUL: return decbin_mul(x, y, r) && bin_exponent_kept(r->q);
    case BIN_DIV: return decbin_div(x, y, r) && bin_exponent_kept(r->q);
    default: __builtin_unreachable();  // bin_chain_line gives every operation its step
  }
}

// The first n operations of a bin_chain_line chain in binary, the last
// result in *r, as chain_arith's binary step gives it; false where any
// operand or operation declines.
inline bool run_bin_chain(const DecOp *op, int n, DecBin *r) {
  DecBin in[2 * MAX_CHAIN], v[MAX_CHAIN];
  for (int i = 0; i < n; ++i, ++op) {
    DecBin a, b;
    if (!bin_operand(op->a, v, in, 2 * i, &a) || !bin_operand(op->b, v, in, 2 * i + 1, &b) ||
        !bin_step(op->bin, a, b, &v[i]))
      return false;
  }
  *r = v[n - 1];
  return true;
}

// run_bin_chain of a chain of one line: each operation's first operand
// the result before it (but the first operation's), the second a
// constant (`consts`, bin_chain_line's nlimit 1) or a constant or a
// variable (nlimit 2); the last result in *r.
template <bool consts>
inline bool run_bin_line(const DecOp *op, int n, DecBin *r, DecBin *in) {
  // The first operand a constant or a variable (the chain's first read).
  DecBin first;
  if (op->a.kind == SL_CONST)
    first = op->a.num->b;
  else if (!bin_variable(op->a, &first))
    return false;
  if (!consts) in[0] = first;
  // The running value in two scalars, out of memory.
  int64_t c = first.c;
  int32_t q = first.q;
  const DecOp *const start = op;
  for (const DecOp *const end = op + n; op != end; ++op) {
    DecBin b, y;
    if (consts)
      b = op->b.num->b;
    else if (!bin_operand(op->b, nullptr, in, 2 * static_cast<int>(op - start) + 1, &b))
      return false;
    if (!bin_step(op->bin, DecBin{c, q}, b, &y)) return false;
    c = y.c;
    q = y.q;
  }
  *r = DecBin{c, q};
  return true;
}

// The chain of a LET_BIN line of nlimit `shape` (bin_chain_line) in
// binary, its value in *r.
template <int shape>
[[gnu::always_inline]] inline bool run_bin_shape(const DecOp *op, int n, DecBin *r) {
  if constexpr (shape == 1) {
    return run_bin_line<true>(op, n, r, nullptr);
  } else if constexpr (shape == 2) {
    DecBin in[2 * MAX_CHAIN];  // the cells read, by operand index
    return run_bin_line<false>(op, n, r, in);
  } else {
    return run_bin_chain(op, n, r);
  }
}

// A LET_BIN line whose binary chain declined: its chain as before, this
// run and the next DEC_CHAIN_SKIP.
[[gnu::noinline]] DecLine *let_bin_declined(LineCache *lc, DecLine *d) {
  d->dec_skip = DEC_CHAIN_SKIP;
  return run_let_chain(lc, d);
}

// The store of a LET_BIN line's value v where it may round or convert.
[[gnu::noinline]] DecLine *let_bin_store(LineCache *lc, DecLine *d, DecBin v) {
  DECNUM r;
  if (!decbin_put(v, &r)) return let_bin_declined(lc, d);
  delim = 0;
  nxtmp = d->nops - 1;
  store_dec(lc->ops[d->first + d->nops - 1].a, r);
  nxtmp = d->nops;
  zd.line = d->after;
  return d + 1;
}

// The end of a LET_BIN line whose store the trace records.
[[gnu::noinline, gnu::cold]] DecLine *let_bin_traced(LineCache *lc, DecLine *d) {
  nxtmp = d->nops - 1;
  trace_store_record(lc->ops[d->first + d->nops - 1].a);
  nxtmp = d->nops;
  zd.line = d->after;
  return d + 1;
}

// run_let_bin of a chain of the nlimit given (bin_chain_line), each
// routine on its own (they share no registers).
template <int shape>
[[gnu::noinline]] DecLine *let_bin(LineCache *lc, DecLine *d) {
  if (chain_skipped(d)) return run_let_chain(lc, d);
  const DecOp *op = lc->ops + d->first;
  const int n = d->nops - 1;
  DecBin v;
  if (__builtin_expect(!run_bin_shape<shape>(op, n, &v), 0)) return let_bin_declined(lc, d);
  const Slot &target = op[n].a;
  if (target.cls != SYM_REAL || decbin_detail::magnitude(v.c) >= static_cast<uint64_t>(WHOLE_LIMIT))
    return let_bin_store(lc, d, v);
  // At most 14 significant digits: the store keeps the value as it is, its
  // decimal written straight into the cell.
  if (__builtin_expect(!decbin_put(v, reinterpret_cast<DECNUM *>(&zd.memory[target.at])), 0))
    return let_bin_declined(lc, d);
  delim = 0;
  // The trace's record last, out of line: the routine calls nothing on its
  // way (no registers of the caller's to keep).
  if (__builtin_expect(zd_hooks.trace_var != nullptr, 0)) return let_bin_traced(lc, d);
  nxtmp = d->nops;
  zd.line = d->after;
  return d + 1;
}

ZD_NOIPA DecLine *run_let_bin(LineCache *lc, DecLine *d) {
  return d->nlimit == 1 ? let_bin<1>(lc, d) : d->nlimit == 2 ? let_bin<2>(lc, d) : let_bin<0>(lc, d);
}

ZD_NOIPA DecLine *run_let_dec(LineCache *lc, DecLine *d) {
  const DecOp *op = lc->ops + d->first;
  if (chain_skipped(d)) return let_chain_at(op, d);
  const int n = d->nops - 1;
  if (__builtin_expect(!run_dec_ops(op, n), 0)) {
    d->dec_skip = DEC_CHAIN_SKIP;
    return let_chain_at(op, d);
  }
  delim = 0;
  nxtmp = n;
  store_dec_result(op[n].a, dec_results[n - 1]);
  nxtmp = d->nops;
  zd.line = d->after;
  return d + 1;
}

ZD_NOIPA DecLine *run_let_int(LineCache *lc, DecLine *d) {
  const int truth = let_int(lc, *d);
  return truth < 0 ? d + 1 : if_truth(d, truth != 0);
}

// An XCHAIN_WHOLE line: its chain in whole numbers where its values are
// (run_whole_chain), stored as let_xchain stores such a value where the
// store leaves it as it is (into a REAL target below WHOLE_LIMIT, an
// INTEGER or DINTEGER one in its range), an IF's truth taken as if_xchain
// takes it; else as XCHAIN runs it.
ZD_NOIPA DecLine *run_xchain_whole(LineCache *lc, DecLine *d) {
  const DecOp *op = lc->ops + d->first;
  int64_t w[MAX_CHAIN];
  if (d->kind != DL_LET) {
    if (!run_whole_chain(op, d->nops, w)) return run_let_int(lc, d);
    delim = 0;
    nxtmp = d->nops;
    return if_truth(d, w[d->nops - 1] != 0);
  }
  const int n = d->nops - 1;
  if (!run_whole_chain(op, n, w)) return run_let_int(lc, d);
  const Slot &target = op[n].a;
  const int64_t v = w[n - 1];
  const bool real = target.cls == SYM_REAL;
  if (real ? v <= -WHOLE_LIMIT || v >= WHOLE_LIMIT : v < INT32_MIN || v > INT32_MAX) return run_let_int(lc, d);
  delim = 0;
  nxtmp = n;
  if (real) decint_put(v, reinterpret_cast<DECNUM *>(&zd.memory[target.at]));
  else zd.memory[target.at] = static_cast<uint32_t>(static_cast<int32_t>(v));
  trace_store(target);
  nxtmp = d->nops;
  zd.line = d->after;
  return d + 1;
}

// FUSE_INT_LET and FUSE_INT_IF lines with handlers of their own, out of
// the routine shared with the INTEGER chains; a result outside the
// INTEGER range goes to it for the chain's error.
ZD_NOIPA DecLine *run_int_let(LineCache *lc, DecLine *d) {
  if (__builtin_expect(!int_let_store(lc->ops + d->first, *d), 0)) return run_let_int(lc, d);
  return d + 1;
}

ZD_NOIPA DecLine *run_int_if(LineCache *lc, DecLine *d) {
  return if_truth(d, int_if_truth(lc->ops + d->first) != 0);
}

ZD_NOIPA DecLine *run_func_store(LineCache *lc, DecLine *d) {
  const DecOp *op = lc->ops + d->first;
  delim = 0;
  nxtmp = 0;
  DECNUM v;
  real_fn_value(*op, &v);
  nxtmp = 1;
  store_dec(op[1].a, v);
  nxtmp = 2;
  zd.line = d->after;
  return d + 1;
}

// FUNC_STORE lines of the commonest shapes, with handlers of their own
// chosen when the line is decoded (FUNC_REAL and below): arguments that are
// REAL or SHORT cells or constants, the value stored into a REAL variable.
// An argument's decimal, read straight (load_real's SL_RVAR and SL_CONST);
// a cell holding a loop's variable in binary (bincell.h: these lines may
// read one, body_line_reads_binary) gives the decimal it gets back.
inline void real_arg(const Slot &s, DECNUM *d) {
  int64_t held;
  if (s.kind != SL_CONST && __builtin_expect(bin_cell_get(s.at, &held), 0)) return decint_put(held, d);
  std::memcpy(d, s.kind == SL_CONST ? static_cast<const void *>(s.value) : &zd.memory[s.at], sizeof(DECNUM));
}

// The function's value as real_fn_value gives it, stored as store_dec stores
// it into a REAL variable.
ZD_NOIPA DecLine *run_func_real(LineCache *lc, DecLine *d) {
  const DecOp *op = lc->ops + d->first;
  delim = 0;
  nxtmp = 0;
  DECNUM args[2], v;
  real_arg(op->a, &args[0]);
  if (op->dims == 2) real_arg(op->b, &args[1]);
  zd.line = op->words + op->dims;
  const int rc = op->real_fn(op->token, args, &v);
  if (__builtin_expect(rc != 0, 0)) {
    if (rc < 0) raise_error(-rc);
    chk_math(rc);
  }
  nxtmp = 1;
  store_dec(op[1].a, v);
  nxtmp = 2;
  zd.line = d->after;
  return d + 1;
}

// The end of a V = F(X) line whose value went straight into V's cell: the
// interpreter's state as run_func_real's store leaves it, and the trace.
// The trace out of line, the operands found there: the line runs without
// them.
[[gnu::noinline, gnu::cold]] static void func_store_traced(const LineCache *lc, const DecLine *d) {
  const DecOp *op = lc->ops + d->first;
  nxtmp = 1;
  zd.line = op->words + op->dims;  // where run_func_real's store records it
  trace_store(op[1].a);
}
static inline DecLine *func_stored(const LineCache *lc, DecLine *d) {
  delim = 0;
  if (__builtin_expect(zd_hooks.trace_var != nullptr, 0)) func_store_traced(lc, d);
  nxtmp = 2;
  zd.line = d->after;
  return d + 1;
}

// V = X^2 of a REAL variable X (square_value): a whole X below 10^7.5 in
// magnitude squared in binary, from its integer where X's cell at x holds
// it in binary (X is then not V: body_line_reads_binary), else from its
// decimal (real_square_stored).  True, the square written into V's cell v;
// false, nothing written: run_func_real decides.  X's cell is read in
// place (real_words: memcpy of its two words) and the square written
// straight into V's cell after it, only with the value: no copy through
// the stack, V = V^2 included.
inline DECNUM *real_cell(uint32_t *at) { return reinterpret_cast<DECNUM *>(at); }
[[gnu::always_inline]] inline bool square_value(const uint32_t *x, DECNUM *v) {
  int64_t held;
  if (x[0] != BIN_CELL_HEAD) return real_square_stored(reinterpret_cast<const DECNUM *>(x), v);
  std::memcpy(&held, x + 1, sizeof held);
  return real_square_whole(held < 0 ? 0 - static_cast<uint64_t>(held) : static_cast<uint64_t>(held), v);
}

// V = F(X) of a REAL variable X for F = LOG, SIN or COS (Routines: the
// routines of line_value_ops for the token, of X's decimal and of its
// integer; whole_fn_value): a whole X straight to the value the store
// keeps, from its integer where X's cell holds it in binary; any other X
// (and angle mode) declined as square_value declines it.  The routine
// reads X's cell and writes V's as their two words (memcpy,
// dec_load_words and dec_store_words), X before V, and V only with the
// value: no copies through the stack on the way.
struct LogRoutines {
  static constexpr LineValueOps::WholeFn LineValueOps::*whole = &LineValueOps::log_whole;
  static constexpr LineValueOps::IntFn LineValueOps::*integer = &LineValueOps::log_int;
};
struct TrigRoutines {
  static constexpr LineValueOps::WholeFn LineValueOps::*whole = &LineValueOps::trig_whole;
  static constexpr LineValueOps::IntFn LineValueOps::*integer = &LineValueOps::trig_int;
};
template <class Routines>
[[gnu::always_inline]] inline bool whole_fn_value(int token, const uint32_t *x, DECNUM *v) {
  int64_t held;
  if (x[0] != BIN_CELL_HEAD) return (line_value_ops.*Routines::whole)(token, reinterpret_cast<const DECNUM *>(x), v);
  std::memcpy(&held, x + 1, sizeof held);
  return (line_value_ops.*Routines::integer)(token, held, v);
}

// FUNC_SQUARE: square_value, any other X as run_func_real.
ZD_NOIPA DecLine *run_func_square(LineCache *lc, DecLine *d) {
  const DecOp *op = lc->ops + d->first;
  if (!square_value(&zd.memory[op->a.at], real_cell(&zd.memory[op[1].a.at]))) return run_func_real(lc, d);
  return func_stored(lc, d);
}

// FUNC_LOG and FUNC_TRIG: whole_fn_value, any other X as run_func_real.
template <class Routines>
ZD_NOIPA DecLine *run_func_whole(LineCache *lc, DecLine *d) {
  const DecOp *op = lc->ops + d->first;
  if (!whole_fn_value<Routines>(op->token, &zd.memory[op->a.at], real_cell(&zd.memory[op[1].a.at])))
    return run_func_real(lc, d);
  return func_stored(lc, d);
}

// ---- REAL scalars of a loop of lines kept in binary ----------------------------
//
// IF V op c THEN line, jumping back, closes a loop of lines; where those
// lines read V only through the chains and count it with a step line
// (step_loop_reads_binary), V is kept in binary (bincell.h) from the jump
// back on while its value is a whole number below WHOLE_LIMIT, as a FOR
// counter is: the lines then run one after another, every one reading V
// through the chains or stepping its integer, and the loop is left past
// the IF, where V gets its decimal back, through the jump of an IF line of
// the loop to a line after it (loop_exit, which gives it back), or through
// what settles every cell (an error, a FOR loop's end, the decoded lines'
// stop).

// The answer of step_loop_reads_binary for IF line d, asked again while
// lines of the loop are not yet decoded, three times at most.
// An IF_BIN_CONST line d whose loop keeps V (in `cell`) binary and whose
// jump back goes to a STEP line of V takes IF_BIN_STEP.
void bin_step_promote(LineCache *lc, DecLine *d, int32_t cell) {
  const DecLine *s = d->jump;
  const DecOp &op = lc->ops[d->first];
  if (d->run != FORM_IF_BIN_CONST || !form_on(FORM_IF_BIN_STEP) || !step_run(s->run) ||
      s->gen != line_generation || s->cls != cell || op.truth == 0)
    return;
  d->nlimit = bin_const_bounds_step(op, s->cell) ? 1 : 0;
  // A way out of an outer loop keeps loop_exit, which runs the line's form.
  if (d->handler == form_handlers[FORM_IF_BIN_CONST]) d->handler = form_handlers[FORM_IF_BIN_STEP];
  d->run = FORM_IF_BIN_STEP;
}

// The STEP line of V right before IF_BIN_CONST line d, whose loop keeps V
// (in `cell`) binary and whose comparison has its range, takes STEP_IF;
// not before an IF_BIN_LOOP line whose passes take every line of the loop,
// the step with the others (a STEP_IF line would jump back past them).
void step_if_promote(LineCache *lc, DecLine *d, int32_t cell) {
  DecLine *s = d - 1;
  if (s == lc->lines || !form_on(FORM_STEP_IF) || s->run != FORM_STEP || s->gen != line_generation ||
      s->cls != cell || lc->ops[d->first].truth == 0 || (d->run == FORM_IF_BIN_LOOP && loop_lines_pass(*d)))
    return;
  if (s->handler == form_handlers[FORM_STEP]) s->handler = form_handlers[FORM_STEP_IF];
  s->run = FORM_STEP_IF;
}

[[gnu::noinline]] void step_loop_known(LineCache *lc, DecLine *d, int32_t cell) {
  const int r = step_loop_reads_binary(lc, *d, cell);
  if (r > 0) {
    step_loop_exits(lc, *d);
    d->body = 1;
    bin_loop_promote(lc, *d);
    bin_step_promote(lc, d, cell);
    step_if_promote(lc, d, cell);
  } else if (r == 0 || ++d->nstep >= 3) {
    d->body = 2;
  }
}

// V's cell given its integer when its decimal is a whole number below
// WHOLE_LIMIT in its normalised form (the one decint_put gives back), no
// trace or debugger looks at the lines, and the cell is noted.
[[gnu::noinline]] void step_loop_keep(int32_t cell) {
  if (zd.trace || zd.rdebug || zd_hooks.trace_var || zd_hooks.trace_flow) return;
  DECNUM x;
  std::memcpy(&x, &zd.memory[cell], sizeof x);
  DecBin b;
  if (!decbin_get(x, &b) || b.q < 0 || x.exponent > 7) return;
  const int64_t v = b.c * static_cast<int64_t>(decbin_detail::kPow100[b.q]);
  if (bin_cells_note(cell, true)) bin_cell_put(cell, v);
}

// The order of V and c for IF V op c of a REAL or SHORT cell V and a
// constant c, as math_cmp gives it, its steps in line (a null operand
// through it).
[[gnu::always_inline]] inline int cell_const_order(const DecOp &op) {
  const DECNUM *x = dec_operand(op.a);
  const DECNUM *y = op.b.value;
  return __builtin_expect(x->sign == DEC_NULL || y->sign == DEC_NULL, 0) ? math_cmp(x, y) : dec_compare(x, y);
}

// The first jump back of an IF_CMP_CONST line (body 0): whether the loop
// of lines it closes lets its REAL variable stay binary, asked again while
// lines of the loop are not yet decoded (three times at most); where it
// does, the line takes IF_BIN_CONST (step_loop_promote) and the variable
// is kept in binary from here on.
[[gnu::noinline]] DecLine *cmp_const_back(LineCache *lc, DecLine *d) {
  const int32_t cell = lc->ops[d->first].a.at;
  const int r = step_loop_reads_binary(lc, *d, cell);
  if (r > 0 && step_loop_promote(lc, *d)) {
    d->body = 1;
    bin_step_promote(lc, d, cell);
    step_if_promote(lc, d, cell);
    step_loop_keep(cell);
  } else if (r >= 0 || ++d->nstep >= 3) {
    d->body = 2;
  }
  return if_truth(d, true);
}

// IF V op c of a REAL or SHORT cell V and a constant c: run_if_cmp's
// comparison with math_cmp's steps in line (a null operand through it).
ZD_NOIPA DecLine *run_if_cmp_const(LineCache *lc, DecLine *d) {
  const DecOp &op = lc->ops[d->first];
  delim = 0;
  nxtmp = 0;
  const int c = cell_const_order(op);
  nxtmp = 1;
  const bool truth = compare_truth(op.token, c);
  if (truth && __builtin_expect(d->body == 0, 0) && d->jump && d->target <= d->line && op.a.cls == SYM_REAL)
    return cmp_const_back(lc, d);
  return if_truth(d, truth);
}

// The line after an IF_BIN_CONST comparison's truth, as if_truth goes on,
// where the line closes a loop of lines that may keep V in binary (body 1)
// or may not be known yet (0): a jump back keeps V in binary where its
// loop lets it, and the way out past the line gives it back.
[[gnu::noinline]] DecLine *bin_const_truth(LineCache *lc, DecLine *d, bool truth, bool binary) {
  const int32_t cell = lc->ops[d->first].a.at;
  if (d->body == 0) {
    if (!d->jump || d->target > d->line) d->body = 2;
    else if (truth) step_loop_known(lc, d, cell);
  }
  if (d->body == 1) {
    if (truth && !binary) step_loop_keep(cell);
    else if (!truth && binary) bin_cell_settle(cell);
  }
  return if_truth(d, truth);
}

// IF_BIN_CONST of a cell holding V's integer and a constant not a whole
// number below 2^63: compared exactly (decbin_cmp), as the decimals compare.
[[gnu::noinline]] DecLine *bin_const_rest(LineCache *lc, DecLine *d) {
  const DecOp &op = lc->ops[d->first];
  delim = 0;
  int64_t held;
  std::memcpy(&held, &zd.memory[op.a.at + 1], sizeof held);
  nxtmp = 1;
  return bin_const_truth(lc, d, compare_truth(op.token, decbin_cmp(DecBin{held, 0}, op.b.num->b)), true);
}

// IF_BIN_CONST of a cell holding V's decimal: compared as
// run_if_cmp_const compares it.
[[gnu::noinline]] DecLine *bin_const_decimal(LineCache *lc, DecLine *d) {
  const DecOp &op = lc->ops[d->first];
  delim = 0;
  nxtmp = 0;
  const int c = cell_const_order(op);
  nxtmp = 1;
  const bool truth = compare_truth(op.token, c);
  if (d->body != 2) return bin_const_truth(lc, d, truth, false);
  return if_truth(d, truth);
}

// IF V op c of a REAL variable the chains read in binary and a constant:
// V's integer where the cell holds one, compared with a whole constant in
// 64 bits (exact, as the decimals compare), else V's decimal
// (bin_const_decimal).  StepBack (IF_BIN_STEP): the loop's jump back goes
// to a STEP line of V, which runs here where its own handler would step
// V's integer (within WHOLE_LIMIT, no trace, no debugger), its hit
// counted as its own; the line after it runs next.
// Whether V's integer `held` is in the range of integers an IF_BIN_CONST
// comparison holds for (bin_const_plan: from lo on, span long, wrapping
// round for <>).
inline bool whole_holds(int64_t lo, uint64_t span, int64_t held) {
  return static_cast<uint64_t>(held) - static_cast<uint64_t>(lo) <= span;
}

template <bool StepBack>
[[gnu::always_inline]] inline DecLine *if_bin_const(LineCache *lc, DecLine *d) {
  const DecOp &op = lc->ops[d->first];
  const int32_t cell = op.a.at;
  if (zd.memory[cell] != BIN_CELL_HEAD) return bin_const_decimal(lc, d);
  // An IF_BIN_STEP line's comparison has its range (bin_step_promote).
  if (!StepBack && __builtin_expect(op.truth == 0, 0)) return bin_const_rest(lc, d);
  int64_t held;
  std::memcpy(&held, &zd.memory[cell + 1], sizeof held);
  delim = 0;
  const bool truth = whole_holds(op.whole_lo, op.whole_span, held);
  // The loop's own way: back while it goes on (body 1 has its jump; an
  // IF_BIN_STEP line has body 1, and nlimit 1 where its comparison keeps
  // the step within WHOLE_LIMIT).
  assert(!StepBack || d->body == 1);
  if (truth && (StepBack || d->body == 1) && !zd_hooks.trace_flow) {
    DecLine *s = d->jump;
    if constexpr (StepBack) {
      const int64_t v = held + s->cell;
      assert(!d->nlimit || (v > -WHOLE_LIMIT && v < WHOLE_LIMIT));
      if (__builtin_expect((d->nlimit || (v > -WHOLE_LIMIT && v < WHOLE_LIMIT)) && !zd_hooks.trace_var && !zd.rdebug, 1)) {
        std::memcpy(&zd.memory[cell + 1], &v, sizeof v);
        if (form_hits) ++form_hits[s->run];
        zd.thisline = s->line;
        nxtmp = s->nops;
        zd.line = s->after;
        return s + 1;
      }
    }
    nxtmp = 1;
    zd.line = d->after + 1;
    return s;
  }
  nxtmp = 1;
  return bin_const_truth(lc, d, truth, true);
}

ZD_NOIPA DecLine *run_if_bin_const(LineCache *lc, DecLine *d) { return if_bin_const<false>(lc, d); }
ZD_NOIPA DecLine *run_if_bin_step(LineCache *lc, DecLine *d) { return if_bin_const<true>(lc, d); }

// A STEP line of V whose next line is the IF_BIN_CONST line f of V closing
// a loop of lines that keeps V in binary (body 1, step_if_promote): where
// V's integer steps as run_step steps it, no trace or debugger looks and
// the IF jumps back, that jump is taken here, the IF's hit counted as its
// own; everything else as the two lines run one after the other.
ZD_NOIPA DecLine *run_step_if(LineCache *lc, DecLine *d) {
  const int32_t at = d->cls;
  if (zd.memory[at] != BIN_CELL_HEAD || zd_hooks.trace_flow || zd.rdebug) return run_step(lc, d);
  int64_t held;
  std::memcpy(&held, &zd.memory[at + 1], sizeof held);
  const int64_t v = held + d->cell;
  if (__builtin_expect(v <= -WHOLE_LIMIT || v >= WHOLE_LIMIT || zd_hooks.trace_var != nullptr, 0))
    return run_step(lc, d);
  std::memcpy(&zd.memory[at + 1], &v, sizeof v);
  delim = 0;
  DecLine *f = d + 1;
  const DecOp &op = lc->ops[f->first];
  assert(f->body == 1 && op.a.at == at && op.truth != 0);
  if (whole_holds(op.whole_lo, op.whole_span, v)) {
    if (form_hits) ++form_hits[f->run];
    zd.thisline = f->line;
    nxtmp = 1;
    zd.line = f->after + 1;
    return f->jump;
  }
  nxtmp = d->nops;
  zd.line = d->after;
  return f;
}

// As the chain compares two decimals (a null one stops there).
ZD_NOIPA DecLine *run_if_cmp(LineCache *lc, DecLine *d) {
  const DecOp &op = lc->ops[d->first];
  delim = 0;
  nxtmp = 0;
  const int c = compare_dec(dec_operand(op.a), dec_operand(op.b));
  nxtmp = 1;
  return if_truth(d, compare_truth(op.token, c));
}

// The chain of IF line d, from its first operation op.
[[gnu::always_inline]] inline DecLine *if_chain(const DecOp *op, DecLine *d) {
  Num v[MAX_CHAIN];
  run_chain(op, d->nops, v);
  nxtmp = d->nops;
  const Num &last = v[d->nops - 1];
  return if_truth(d, (last.has & NUM_BIN) ? last.b.c != 0 : !dec_is_zero(&last.d));
}

ZD_NOIPA DecLine *run_if_chain(LineCache *lc, DecLine *d) { return if_chain(lc->ops + d->first, d); }
[[gnu::noinline]] DecLine *if_chain_at(const DecOp *op, DecLine *d) { return if_chain(op, d); }

// The truth of an IF_DEC line's condition of n operations, 0 or 1: its
// comparison's (the last operation, dec_plan's truth bits for the order of
// its operands), or whether its value is not zero; -1 where an error or a
// null comes up.
[[gnu::always_inline]] inline int dec_truth(const DecOp *op, int n) {
  const DecOp &last = op[n - 1];
  if (last.dec) return run_dec_ops(op, n) ? !dec_is_zero(&dec_results[n - 1]) : -1;
  if (!run_dec_ops(op, n - 1)) return -1;
  const uintptr_t heap = reinterpret_cast<uintptr_t>(zd.memory);
  const int c = dec_compare(dec_at(last.da, heap), dec_at(last.db, heap));
  return c == DEC_NULLARG ? -1 : last.truth >> (c + 1) & 1;
}

ZD_NOIPA DecLine *run_if_dec(LineCache *lc, DecLine *d) {
  const DecOp *op = lc->ops + d->first;
  if (chain_skipped(d)) return if_chain_at(op, d);
  const int truth = dec_truth(op, d->nops);
  if (__builtin_expect(truth < 0, 0)) {
    d->dec_skip = DEC_CHAIN_SKIP;
    return if_chain_at(op, d);
  }
  delim = 0;
  nxtmp = d->nops;
  return if_truth(d, truth != 0);
}

// ---- runs of decimal lines in one call -------------------------------------------
//
// Lines of LET_ARITH, LET_DEC, IF_DEC and STEP, and V = F(X) lines of
// FUNC_SQUARE, FUNC_LOG and FUNC_TRIG, that follow one another run in one
// handler's call, each by its fast path (plain_lines), without
// going back to the loop between them; so do such lines of a loop closed
// by an IF_BIN_LOOP line, pass after pass (plain_loop_passes).  Between
// two lines only what run_from does is done: the generation the line was
// decoded under looked at, its zd.thisline, its hit.  Where a line's fast path does not apply
// (an error or a null on the way, its chain skipped, a cell it cannot
// step, a taken IF without its jump's entry, a function's value its
// routine declines) nothing has been written and
// the line is left to the loop, which runs it by its handler (a function
// line the passes of a list run by its handler themselves, pass_left).
// With a trace on or the remote debugger looking, the lines run one at a
// time.

// Whether lines may run so: no trace, and the line state kept lazily (not
// one line at a time for the remote debugger).
inline bool runs_plain() {
  return line_state_lazy && !zd.trace && !zd_hooks.trace_var && !zd_hooks.trace_flow;
}

// The IF line closing a loop of lines whose lines plain_lines runs
// (IF_BIN_LOOP): V's cell and the range of V's integers for which the IF
// jumps back (its comparison's bin_const_plan).
struct PlainLoop {
  const DecLine *line;
  int32_t cell;
  int64_t lo;
  uint64_t span;
};

// store_dec_result's store of a line of n operations that plain_lines
// runs: no trace is on, and the REAL store gives no error (nxtmp as the
// SHORT one's error would find it).
[[gnu::always_inline]] inline void plain_store(const Slot &target, const DECNUM &value, int n) {
  if (__builtin_expect(target.cls != SYM_REAL, 0)) {
    nxtmp = n;
    return store_dec_short(target, value);
  }
  copy_real_cell(&zd.memory[target.at], &value);
}

// The fast paths plain_lines runs lines by, each as the line's handler
// runs it with no trace on, a line whose chain is not skipped
// (chain_skipped): true, the line run; false, nothing of it written.  An
// assignment of LET_ARITH, DEC_RUN or LET_DEC of n operations before the
// store (run_let_arith's and run_let_dec's).
[[gnu::always_inline]] inline bool plain_let(const DecLine *e, const DecOp *op, int n) {
  if (__builtin_expect(!run_dec_ops(op, n), 0)) return false;
  delim = 0;
  plain_store(op[n].a, dec_results[n - 1], n);
  nxtmp = e->nops;
  zd.line = e->after;
  return true;
}

// The step by c of the integer a loop keeps in the cell at `at` (run_step's):
// 1 stepped; 0 the cell holds its decimal; -1 the sum would reach
// WHOLE_LIMIT, nothing written.
[[gnu::always_inline]] inline int step_held(int32_t at, int32_t c) {
  if (zd.memory[at] != BIN_CELL_HEAD) return 0;
  int64_t held;
  std::memcpy(&held, &zd.memory[at + 1], sizeof held);
  const int64_t v = held + c;
  if (__builtin_expect(v <= -WHOLE_LIMIT || v >= WHOLE_LIMIT, 0)) return -1;
  std::memcpy(&zd.memory[at + 1], &v, sizeof v);
  return 1;
}

// A STEP line (run_step's).
[[gnu::always_inline]] inline bool plain_step(const DecLine *e, const DecOp *op) {
  const int32_t at = op[0].a.at;
  const int held = step_held(at, e->cell);
  if (held < 0) return false;
  if (held == 0 && !step_last_digit(at, e->cell)) {
    if (!run_dec_ops(op, 1)) return false;
    plain_store(op[1].a, dec_results[0], 1);
  }
  delim = 0;
  nxtmp = e->nops;
  zd.line = e->after;
  return true;
}

// An IF_DEC line of n operations (run_if_dec's, the jump by its entry):
// *next the entry that runs next.  A way out of a loop of lines
// (loop_exit) gives the loop's binary cells back where it jumps.
[[gnu::always_inline]] inline bool plain_if(DecLine *e, const DecOp *op, int n, DecLine **next) {
  const int truth = dec_truth(op, n);
  if (truth < 0 || (truth && !e->jump)) return false;
  delim = 0;
  nxtmp = e->nops;
  zd.line = e->after + truth;
  *next = truth ? e->jump : e + 1;
  if (e->handler == loop_exit && *next == e->jump) bin_cells_settle_stepped();
  return true;
}

// Whether line e's handler is its form's own or the way out's: an IF
// line's may be loop_exit (step_loop_exits), an assignment's is its form's.
inline bool plain_if_line(const DecLine *e) {
  return e->run == FORM_IF_DEC && (e->handler == run_if_dec || e->handler == loop_exit);
}
inline bool plain_let_line(uint8_t run) {
  return static_cast<uint8_t>(run - FORM_LET_ARITH) <= FORM_LET_DEC - FORM_LET_ARITH;
}

// The value of a line of a func_pass_run form (`run`; op its function's
// operation, op[1] its store) written into V's cell as its handler writes
// it: true; false, nothing written.
[[gnu::always_inline]] inline bool func_line_value(uint8_t run, const DecOp *op) {
  uint32_t *const mem = zd.memory;
  const uint32_t *x = &mem[op->a.at];
  DECNUM *v = real_cell(&mem[op[1].a.at]);
  if (run == FORM_FUNC_SQUARE) return square_value(x, v);
  if (run == FORM_FUNC_LOG) return whole_fn_value<LogRoutines>(op->token, x, v);
  return whole_fn_value<TrigRoutines>(op->token, x, v);
}

// A line of those forms (its handler's, the state as func_stored leaves
// it: the line's two operations).
[[gnu::always_inline]] inline bool plain_func(const DecLine *e, const DecOp *op) {
  if (!func_line_value(e->run, op)) return false;
  delim = 0;
  nxtmp = e->nops;
  zd.line = e->after;
  return true;
}

// One pass of the IF of `loop` (V's integer compared in line): true when
// it jumps back, its state as run_if_bin_const's jump back leaves it.
[[gnu::always_inline]] inline bool plain_back(const DecLine *e, const PlainLoop &loop) {
  if (zd.memory[loop.cell] != BIN_CELL_HEAD) return false;
  int64_t held;
  std::memcpy(&held, &zd.memory[loop.cell + 1], sizeof held);
  if (!whole_holds(loop.lo, loop.span, held)) return false;
  delim = 0;
  nxtmp = 1;
  zd.line = e->after + 1;
  return true;
}

// The lines from e on, each by its fast path, while each goes on to the
// next: the entry of the first line not run (its fast path does not
// apply: nothing of it written), or of the line a taken IF jumps to.  Each
// line run counted in its form's hits but `counted` (the loop counted it).
// Reaching the IF line of `loop`, its comparison in V's integer: back to
// the line it jumps to while it holds, the services looked at each time
// (the loop stops for them there).  Else at most the lines up to the end
// of the code run: the services wait no longer than that.
template <bool Count>
[[gnu::noinline]] DecLine *plain_lines(LineCache *lc, DecLine *e, const DecLine *counted, const PlainLoop *loop) {
  const uint32_t gen = line_generation;
  const DecOp *const ops = lc->ops;
  const DecLine *const back = loop ? loop->line : nullptr;
  uint16_t *last = zd.thisline;  // the last line run
  for (;; ++e) {
    if (e->gen != gen) return e;
    const DecOp *op = ops + e->first;
    const uint8_t run = e->run;
    zd.thisline = e->line;
    if (plain_let_line(run)) {
      if (e->dec_skip || !plain_let(e, op, e->nops - 1)) break;
    } else if (step_run(run)) {
      if (!plain_step(e, op)) break;
    } else if (func_pass_run(run)) {
      if (e->dec_skip || !plain_func(e, op)) break;
    } else if (plain_if_line(e)) {
      DecLine *next;
      if (e->dec_skip || !plain_if(e, op, e->nops, &next)) break;
      if constexpr (Count) {
        if (e != counted) ++form_hits[run];
      }
      if (next != e + 1) return next;
      last = e->line;
      continue;
    } else if (e == back) {
      if (!plain_back(e, *loop)) break;
      if constexpr (Count) ++form_hits[run];
      if (line_services.load(std::memory_order_acquire)) return e->jump;
      last = e->line;
      e = e->jump - 1;
      continue;
    } else {
      break;
    }
    if constexpr (Count) {
      if (e != counted) ++form_hits[run];
    }
    last = e->line;
  }
  zd.thisline = last;
  return e;
}

// The lines of a loop plain_loop_passes runs: each line's entry, its
// operations and which fast path runs it (the commonest numbers of
// operations with paths of their own).
enum : uint8_t { PLAIN_LET, PLAIN_LET1, PLAIN_LET2, PLAIN_LET3, PLAIN_STEP, PLAIN_IF, PLAIN_IF2, PLAIN_FUNC };
struct PlainLine {
  DecLine *e;
  const DecOp *op;
  uint8_t path;
};
constexpr int PLAIN_LOOP_LINES = 16;

// The path of line e in such a loop; PLAIN_LOOP_LINES: none.
inline int plain_path(const DecLine *e) {
  if (e->gen != line_generation || e->dec_skip) return PLAIN_LOOP_LINES;
  if (plain_let_line(e->run)) return e->nops < 2 ? PLAIN_LOOP_LINES : e->nops <= 4 ? PLAIN_LET + e->nops - 1 : PLAIN_LET;
  if (step_run(e->run)) return PLAIN_STEP;
  if (plain_if_line(e)) return e->nops == 2 ? PLAIN_IF2 : PLAIN_IF;
  if (func_pass_run(e->run)) return PLAIN_FUNC;
  return PLAIN_LOOP_LINES;
}

// The state the line l of such a loop leaves after it as its handler
// writes it (the jump back for the IF line d): the passes write it only
// where the lines stop, what runs after them or an error reads it.
// delim stays 0 from the IF's first pass on.
inline void pass_state(const DecLine *l, const DecLine *d) {
  zd.thisline = l->line;
  nxtmp = l == d ? 1 : l->nops;
  zd.line = l == d ? l->after + 1 : l->after;
}

// A pass's store of the value of an assignment of n operations into its
// variable (plain_store's), after the line `prev`: a SHORT one's with the
// state its handler's store has, for its error.
[[gnu::always_inline]] inline void pass_store(const DecLine *e, const DecLine *prev, const DecLine *d,
                                              const Slot &target, const DECNUM &value, int n) {
  if (__builtin_expect(target.cls != SYM_REAL, 0)) {
    pass_state(prev, d);
    zd.thisline = e->line;
    nxtmp = n;
    return store_dec_short(target, value);
  }
  copy_real_cell(&zd.memory[target.at], &value);
}

// A pass's assignment of n operations (plain_let's), a pass's step
// (plain_step's) and a pass's IF of n operations (plain_if's, taken:
// *next its jump's entry, the state written, and the passes stop there
// even where it is the next line's): true, the line run; false, nothing
// of it written.
[[gnu::always_inline]] inline bool pass_let(const DecLine *e, const DecOp *op, int n, const DecLine *prev,
                                            const DecLine *d) {
  if (__builtin_expect(!run_dec_ops(op, n), 0)) return false;
  pass_store(e, prev, d, op[n].a, dec_results[n - 1], n);
  return true;
}
[[gnu::always_inline]] inline bool pass_step(const DecLine *e, const DecOp *op, const DecLine *prev,
                                             const DecLine *d) {
  const int32_t at = op[0].a.at;
  const int held = step_held(at, e->cell);
  if (held != 0) return held > 0;
  return step_last_digit(at, e->cell) || pass_let(e, op, 1, prev, d);
}
[[gnu::always_inline]] inline bool pass_if(DecLine *e, const DecOp *op, int n, DecLine **next) {
  const int truth = dec_truth(op, n);
  if (truth < 0 || (truth && !e->jump)) return false;
  if (e->handler == loop_exit && (truth ? e->jump : e + 1) == e->jump) bin_cells_settle_stepped();
  *next = nullptr;
  if (truth) {
    zd.thisline = e->line;
    nxtmp = e->nops;
    zd.line = e->after + 1;
    *next = e->jump;
  }
  return true;
}

// The operations of a loop's passes in one straight list (flat_passes):
// each with its routine, its operands' and its result's addresses (the
// heap's resolved: nothing a pass runs allocates or grows it), and what
// follows it.  PASS_ON: the next operation; PASS_STORE: the copy of its
// result into the REAL cell `to` (an assignment's); PASS_TEST and PASS_CMP: an
// IF line's truth, from its last operation's value not being zero or from
// the comparison of a and b (bits `truth`); PASS_STEP: the step of a STEP
// line (the cell `to`, by `step`); PASS_STEP_END: the same, the last line's
// step of the loop's variable, followed by the loop's IF; PASS_END: the
// loop's IF.  PASS_SUM: a + or - whose result only the next operation, an
// IF's comparison (PASS_CMP) with a constant (its double `c`), reads: where
// dec_sum_order decides the comparison, the sum is not made (`step`:
// PASS_SUM_MINUS for a -; `truth`: the comparison's bits for the order of
// the sum against the constant, on whichever side the sum is).  A function
// line's value is a PASS_ON operation of a routine of pass_func_routine's,
// from X's cell a into V's cell r.
enum : uint8_t { PASS_ON, PASS_STORE, PASS_TEST, PASS_CMP, PASS_SUM, PASS_STEP, PASS_STEP_END, PASS_END };
enum : int32_t { PASS_SUM_MINUS = 1 };
struct PassOp {
  DecRoutine dec;  // null: none (PASS_CMP, PASS_STEP, PASS_END)
  const DECNUM *a, *b;
  DECNUM *r;
  uint32_t *to;
  int32_t step;
  uint8_t tail;
  uint8_t line;   // the line's index in the body
  uint8_t truth;
  uint8_t quiet = 0;  // PASS_TEST, PASS_CMP: 1 where the IF not taken just goes on
  double c = 0;  // PASS_SUM: the double of the comparison's constant (dec_sum_bound's)
};
constexpr int PASS_OPS = 64;

// The value of a function line as func_line_value writes it, in the form
// of an operation's routine: X's cell x, V's cell v; 0, the value
// written; 1, nothing written (the routine declines).
int pass_square(const DECNUM *x, const DECNUM *, DECNUM *v) {
  return !square_value(reinterpret_cast<const uint32_t *>(x), v);
}
template <class Routines, int Token>
int pass_whole_fn(const DECNUM *x, const DECNUM *, DECNUM *v) {
  return !whole_fn_value<Routines>(Token, reinterpret_cast<const uint32_t *>(x), v);
}
// The routine of function line e's value.
inline DecRoutine pass_func_routine(const DecLine *e, int token) {
  if (e->run == FORM_FUNC_SQUARE) return pass_square;
  if (e->run == FORM_FUNC_LOG) return pass_whole_fn<LogRoutines, SK_LOG>;
  return token == SK_SIN ? pass_whole_fn<TrigRoutines, SK_SIN> : pass_whole_fn<TrigRoutines, SK_COS>;
}

// The list of the body's n lines and the loop's IF (`loop`): its length,
// 0 where there is no line, a line stores into a variable that is not
// REAL (its store may give an error), a result but a line's last is read
// by no later operation of the line, or the list would be longer than
// PASS_OPS.
inline int pass_list(const PlainLine *body, int n, const PlainLoop &loop, PassOp *list) {
  uint32_t *const mem = zd.memory;
  const uintptr_t heap = reinterpret_cast<uintptr_t>(mem);
  auto at = [heap](const DecAt &p) { return dec_at(p, heap); };
  int k = 0;
  if (n == 0) return 0;
  for (int i = 0; i < n; ++i) {
    const PlainLine &p = body[i];
    const DecLine *e = p.e;
    const int nops = e->nops;
    if (p.path == PLAIN_FUNC) {
      if (k + 2 > PASS_OPS) return 0;
      list[k++] = PassOp{pass_func_routine(e, p.op[0].token), real_cell(&mem[p.op[0].a.at]), nullptr,
                         real_cell(&mem[p.op[1].a.at]), nullptr, 0, PASS_ON, static_cast<uint8_t>(i), 0};
      continue;
    }
    const bool is_if = p.path == PLAIN_IF || p.path == PLAIN_IF2;
    const int chained = p.path == PLAIN_STEP ? 0 : is_if ? nops : nops - 1;
    // The line's operations (a step's one) and the loop's IF after them.
    if (k + std::max(chained, 1) + 1 > PASS_OPS) return 0;
    if (!is_if && p.op[p.path == PLAIN_STEP ? 1 : nops - 1].a.cls != SYM_REAL) return 0;
    for (int j = 0; j < chained; ++j) {
      const DecOp &op = p.op[j];
      list[k++] = PassOp{op.dec, at(op.da), at(op.db), &dec_results[j], nullptr, 0, PASS_ON,
                         static_cast<uint8_t>(i), op.truth};
    }
    // Each result but the last read by a later operation of the line.
    for (int j = 0; j + 1 < chained; ++j) {
      bool read = false;
      for (int l = k - chained + j + 1; l < k && !read; ++l)
        read = list[l].a == &dec_results[j] || list[l].b == &dec_results[j];
      if (!read) return 0;
    }
    if (p.path == PLAIN_STEP) {
      list[k++] = PassOp{nullptr, nullptr, nullptr, nullptr, &mem[p.op[0].a.at], e->cell, PASS_STEP,
                         static_cast<uint8_t>(i), 0};
    } else if (is_if) {
      PassOp &last = list[k - 1];
      last.tail = last.dec ? PASS_TEST : PASS_CMP;
      last.quiet = !(e->handler == loop_exit && e + 1 == e->jump);
      if (chained >= 2 && !last.dec) {
        PassOp &sum = list[k - 2];
        const bool right = last.b == sum.r;
        const DecOp &cmp = p.op[chained - 1];
        if ((sum.dec == decadd || sum.dec == decsub) && (last.a == sum.r) != right &&
            (right ? cmp.a : cmp.b).kind == SL_CONST && dec_sum_bound(right ? last.a : last.b, &sum.c)) {
          sum.tail = PASS_SUM;
          sum.step = sum.dec == decsub ? PASS_SUM_MINUS : 0;
          // The bits of orders -1 and 1 swapped where the sum is on the right.
          sum.truth = right ? static_cast<uint8_t>((last.truth & 2) | (last.truth >> 2 & 1) | (last.truth << 2 & 4))
                            : last.truth;
        }
      }
    } else {
      list[k - 1].to = &mem[p.op[nops - 1].a.at];
      list[k - 1].tail = PASS_STORE;
    }
  }
  if (list[k - 1].tail == PASS_STEP && list[k - 1].to == &mem[loop.cell]) list[k - 1].tail = PASS_STEP_END;
  list[k++] = PassOp{nullptr, nullptr, nullptr, nullptr, &mem[loop.cell], 0, PASS_END, 0, 0};
  assert(k <= PASS_OPS);
  return k;
}

// Where the passes stop at an operation of the body's line `line`,
// nothing of the line written: the line is left to its handler, the state
// written as pass_state writes it.  A function line's (its routine
// declines) runs by it here, as the loop would run it next, and the
// passes go on after it (null); the loop runs any other (its entry).
[[gnu::noinline, gnu::cold]] DecLine *pass_left(LineCache *lc, DecLine *d, const PlainLine *body, int line) {
  pass_state(line ? body[line - 1].e : d, d);
  DecLine *e = body[line].e;
  if (body[line].path != PLAIN_FUNC) return e;
  zd.thisline = e->line;
  [[maybe_unused]] const DecLine *next = e->handler(lc, e);
  assert(next == e + 1);
  return nullptr;
}

// The passes plain_loop_passes runs by such a list (its lines' state and
// rules the same): the entry the passes stop at.
[[gnu::noinline]] DecLine *flat_passes(LineCache *lc, DecLine *d, const PlainLine *body, const PassOp *list,
                                       const PlainLoop &loop) {
  const PassOp *o = list;
resume:
  for (;; ++o) {
    // The commonest first: an operation whose result a later one of its
    // line reads, or a function line's value.  A null result is looked
    // for where the line's value is: +, - and * give a null exactly where
    // an operand is one, the comparison gives DEC_NULLARG, so a null on
    // the way reaches it.
    if (__builtin_expect(o->tail == PASS_ON, 1)) {
      if (__builtin_expect(o->dec(o->a, o->b, o->r) != 0, 0)) break;
      continue;
    }
    if (o->tail == PASS_STORE) {
      if (__builtin_expect(o->dec(o->a, o->b, o->r) != 0 || o->r->sign == DEC_NULL, 0)) break;
      copy_real_cell(o->to, o->r);
      continue;
    }
    if (o->tail >= PASS_STEP) {
      int64_t held;  // the loop's integer, at the end of a pass
      if (o->tail == PASS_END) {
        if (o->to[0] != BIN_CELL_HEAD) {
          pass_state(body[o[-1].line].e, d);
          return d;
        }
        std::memcpy(&held, o->to + 1, sizeof held);
      } else if (o->to[0] == BIN_CELL_HEAD) {
        std::memcpy(&held, o->to + 1, sizeof held);
        held += o->step;
        if (__builtin_expect(held <= -WHOLE_LIMIT || held >= WHOLE_LIMIT, 0)) break;
        std::memcpy(o->to + 1, &held, sizeof held);
        if (o->tail == PASS_STEP) continue;
        ++o;  // the loop's IF, on the integer just stepped
      } else {
        const PlainLine &p = body[o->line];
        if (step_last_digit(p.op[0].a.at, o->step)) continue;
        if (!run_dec_ops(p.op, 1)) break;
        copy_real_cell(&zd.memory[p.op[1].a.at], &dec_results[0]);
        continue;
      }
      if (!whole_holds(loop.lo, loop.span, held)) {
        pass_state(body[o[-1].line].e, d);
        return d;
      }
      if (line_services.load(std::memory_order_acquire)) {
        pass_state(d, d);
        return d->jump;
      }
      o = list - 1;
      continue;
    }
    int truth;
    if (o->tail == PASS_TEST) {
      if (o->dec(o->a, o->b, o->r) != 0 || o->r->sign == DEC_NULL) break;
      truth = !dec_is_zero(o->r);
    } else {
      int c;
      if (o->tail == PASS_SUM) {
        c = dec_sum_order(o->a, o->b, o->step & PASS_SUM_MINUS, o->c);
        if (c == 0) {
          // Not decided: the sum, then its comparison (the next operation).
          if (o->dec(o->a, o->b, o->r) != 0) break;
          continue;
        }
        truth = o->truth >> (c + 1) & 1;
        ++o;
      } else {
        c = dec_compare(o->a, o->b);
        if (c == DEC_NULLARG) break;
        truth = o->truth >> (c + 1) & 1;
      }
    }
    if (__builtin_expect(!truth && o->quiet, 1)) continue;
    DecLine *e = body[o->line].e;
    if (truth && !e->jump) break;
    if (e->handler == loop_exit && (truth ? e->jump : e + 1) == e->jump) bin_cells_settle_stepped();
    if (!truth) continue;
    zd.thisline = e->line;
    nxtmp = e->nops;
    zd.line = e->after + 1;
    return e->jump;
  }
  // Operation o's line not run.
  if (DecLine *e = pass_left(lc, d, body, o->line)) return e;
  ++o;
  goto resume;
}

// The lines and the list of the loop flat_passes last ran, kept for the
// loop's next run: they stay right while the generation, the heap's place,
// the table's operations and each line's form, handler and skipped runs
// (what plain_path looks at) are those they were made under (within a
// generation the forms of lines may change, as when a line comes to read a
// counter, but no operation's routine or places do).
struct PassCache {
  const DecLine *d = nullptr;  // the loop's IF line; null: none
  const DecOp *ops;
  uint32_t gen;
  const uint32_t *memory;
  int n;
  PlainLine body[PLAIN_LOOP_LINES];
  uint8_t run[PLAIN_LOOP_LINES];
  DecLine *(*handler[PLAIN_LOOP_LINES])(LineCache *, DecLine *);
  PassOp list[PASS_OPS];
};
PassCache pass_cache;

inline bool pass_cache_holds(const LineCache *lc, const DecLine *d) {
  const PassCache &c = pass_cache;
  if (c.d != d || c.ops != lc->ops || c.gen != line_generation || c.memory != zd.memory) return false;
  for (int i = 0; i < c.n; ++i) {
    const DecLine *e = c.body[i].e;
    if (e->gen != c.gen || e->dec_skip || e->run != c.run[i] || e->handler != c.handler[i]) return false;
  }
  return c.body[0].e == d->jump;
}

// The passes of the loop of IF line d (`loop`), its lines read once: where
// every line from the one it jumps back to up to d is decoded under this
// generation, has a fast path and its chain not skipped (16 lines at
// most), each pass runs them as plain_lines does without looking again at
// their forms (nothing in the passes changes them), the line state written
// where they stop; else plain_lines runs them.  Where every assignment's
// variable is REAL, the passes run from the list of their operations
// (flat_passes), which the next run of the same loop takes again while it
// holds (pass_cache_holds).  The hits are not counted (plain_lines counts
// them).  The IF's first pass has written its state.
[[gnu::noinline]] DecLine *plain_loop_passes(LineCache *lc, DecLine *d, const PlainLoop &loop) {
  PassCache &c = pass_cache;
  if (pass_cache_holds(lc, d)) return flat_passes(lc, d, c.body, c.list, loop);
  c.d = nullptr;
  PlainLine *const body = c.body;
  int n = 0;
  for (DecLine *e = d->jump; e != d; ++e) {
    const int path = plain_path(e);
    if (path == PLAIN_LOOP_LINES || n == PLAIN_LOOP_LINES) return plain_lines<false>(lc, d->jump, nullptr, &loop);
    c.run[n] = e->run;
    c.handler[n] = e->handler;
    body[n++] = PlainLine{e, lc->ops + e->first, static_cast<uint8_t>(path)};
  }
  if (pass_list(body, n, loop, c.list)) {
    c.d = d;
    c.ops = lc->ops;
    c.gen = line_generation;
    c.memory = zd.memory;
    c.n = n;
    return flat_passes(lc, d, body, c.list, loop);
  }
  const DecLine *prev = d;  // the last line run
  for (;;) {
    for (int i = 0; i < n; ++i) {
      const PlainLine &p = body[i];
      bool ran;
      DecLine *next = nullptr;  // a taken IF's jump
      switch (p.path) {
        case PLAIN_LET1: ran = pass_let(p.e, p.op, 1, prev, d); break;
        case PLAIN_LET2: ran = pass_let(p.e, p.op, 2, prev, d); break;
        case PLAIN_LET3: ran = pass_let(p.e, p.op, 3, prev, d); break;
        case PLAIN_LET: ran = pass_let(p.e, p.op, p.e->nops - 1, prev, d); break;
        case PLAIN_STEP: ran = pass_step(p.e, p.op, prev, d); break;
        case PLAIN_FUNC: ran = func_line_value(p.e->run, p.op); break;
        case PLAIN_IF2: ran = pass_if(p.e, p.op, 2, &next); break;
        default: ran = pass_if(p.e, p.op, p.e->nops, &next); break;
      }
      if (!ran) {
        pass_state(prev, d);
        return p.e;
      }
      if (next) return next;
      prev = p.e;
    }
    int64_t held;
    if (zd.memory[loop.cell] != BIN_CELL_HEAD ||
        (std::memcpy(&held, &zd.memory[loop.cell + 1], sizeof held),
         !whole_holds(loop.lo, loop.span, held))) {
      pass_state(prev, d);
      return d;
    }
    prev = d;
    if (line_services.load(std::memory_order_acquire)) {
      pass_state(d, d);
      return d->jump;
    }
  }
}

// DEC_RUN: the line as LET_ARITH runs it, and the lines after it that
// plain_lines takes.
ZD_NOIPA DecLine *run_dec_run(LineCache *lc, DecLine *d) {
  if (!runs_plain()) return run_let_arith(lc, d);
  DecLine *e = form_hits ? plain_lines<true>(lc, d, d, nullptr) : plain_lines<false>(lc, d, d, nullptr);
  return e == d ? run_let_arith(lc, d) : e;
}

// IF_BIN_LOOP: IF V op c of a variable its loop of lines keeps in binary
// (body 1) and a whole constant below 2^63, jumping back: while the loop
// goes on, its lines and this comparison run in plain_loop_passes (with
// the hit counters on, in plain_lines, each pass of the IF counted as the
// line's hit), each pass followed by a look at the services.  A pass that leaves the loop, and anything else, goes back to
// the loop at the line it reached, the IF line itself as IF_BIN_CONST
// runs it.
ZD_NOIPA DecLine *run_if_bin_loop(LineCache *lc, DecLine *d) {
  const DecOp &op = lc->ops[d->first];
  const PlainLoop loop{d, op.a.at, op.whole_lo, op.whole_span};
  // op.truth 0: the constant is no whole number below 2^63.
  if (d->body != 1 || !d->jump || !runs_plain() || zd.memory[loop.cell] != BIN_CELL_HEAD || op.truth == 0)
    return run_if_bin_const(lc, d);
  if (!plain_back(d, loop)) return run_if_bin_const(lc, d);
  return form_hits ? plain_lines<true>(lc, d->jump, nullptr, &loop) : plain_loop_passes(lc, d, loop);
}

// The item's operations; IF: the item's value as xpxa_ref gives it.
[[gnu::always_inline]] inline bool item_truth(const LineCache *lc, const DecLine *d) {
  run_item(lc->ops + d->first, d->nops);
  if (d->kind == DL_LET) return false;
  // A comparison's result, most often.
  if (stmps[d->nops - 1].type == R_INTEGER) return stmps[d->nops - 1].v.i != 0;
  RES v = stmps[d->nops - 1];
  member_to_ref(&v);
  return is_not_zero(&v);
}

ZD_NOIPA DecLine *run_item_line(LineCache *lc, DecLine *d) { return if_truth(d, item_truth(lc, d)); }

// The element stores' records, out of line: the element's reference in
// stmps[0] and the stored one in stmps[1], as run_item leaves them, and
// the trace's record of the store.
[[gnu::noinline, gnu::cold]] void elem_store_record(const DecOp &e, int32_t cell) {
  RES &ref = stmps[0];
  ref.type = static_cast<uint32_t>(e.ecls) | R_POINTER;
  ref.id = e.array;
  ref.v.i = cell;
  stmps[1] = ref;
  if (zd_hooks.trace_var) zd_hooks.trace_var(&stmps[1]);
}
inline void elem_stored(const DecOp &e, int32_t cell) {
  if (__builtin_expect(zd_hooks.trace_var != nullptr, 0)) elem_store_record(e, cell);
}

// A value into a REAL element by store_var (the store's rounding), out of
// line.
[[gnu::noinline, gnu::cold]] void elem_store_rounded(const DecOp &e, int32_t cell, const Slot &b) {
  RES ref, v;
  ref.type = static_cast<uint32_t>(SYM_REAL) | R_POINTER;
  ref.id = e.array;
  ref.v.i = cell;
  stmps[0] = ref;
  load_num(b, &v);
  store_var(real_element(ref), &v, &stmps[1]);
}

// A line of elem_store_line's shapes, stored as run_item stores it
// without its loop over the operations.
[[gnu::noinline]] DecLine *elem_store_rest(LineCache *lc, DecLine *d) {
  const DecOp *op = lc->ops + d->first;
  delim = 0;
  nxtmp = 0;
  const int32_t cell = element_at(op[0], [](const Slot &s) { return subscript(s); });
  nxtmp = 1;
  if (op[0].ecls == SYM_INTEGER) {
    zd.memory[cell] = static_cast<uint32_t>(op[1].b.ival);
    elem_stored(op[0], cell);
  } else {
    elem_store_rounded(op[0], cell, op[1].b);
  }
  nxtmp = 2;
  zd.line = d->after;
  return d + 1;
}

// A line of elem_copy_line's shapes: the element found as element_at
// finds a one-subscript one, and the value's cell copied into it where the
// store would leave it as it is (a constant so when decoded, a variable's
// value checked here); otherwise stored as run_elem_store stores it.
[[gnu::noinline]] DecLine *elem_copy_rest(LineCache *lc, DecLine *d) {
  const DecOp &e = lc->ops[d->first];
  const Slot &b = lc->ops[d->first + 1].b;
  delim = 0;
  nxtmp = 0;
  const int64_t i = static_cast<int64_t>(subscript(e.a)) - static_cast<int32_t>(zd.memory[e.bounds]);
  if (i < 0 || i >= static_cast<int32_t>(zd.memory[e.bounds + 1])) raise_error(E_SUBSCRIPT);
  const int32_t cell = e.data + static_cast<int32_t>(i) * 3;
  nxtmp = 1;
  DECNUM v;
  if (b.kind == SL_CONST) v = *b.value;
  else std::memcpy(&v, &zd.memory[b.at], sizeof v);
  if (__builtin_expect(b.kind != SL_CONST && (v.sign == DEC_NULL || !math_fits_real(&v)), 0)) {
    elem_store_rounded(e, cell, b);
  } else {
    std::memcpy(&zd.memory[cell], &v, sizeof v);
    elem_stored(e, cell);
  }
  nxtmp = 2;
  zd.line = d->after;
  return d + 1;
}

// The subscript of a one-subscript element when it is a whole number
// read without a routine (a constant, an INTEGER variable, a counter kept
// in binary); false for any other.
[[gnu::always_inline]] inline bool plain_subscript(const Slot &s, int64_t *v) {
  if (s.kind == SL_CONST && s.int_ok) {
    *v = s.ival;
    return true;
  }
  if (s.kind == SL_IVAR) {
    *v = static_cast<int32_t>(zd.memory[s.at]);
    return true;
  }
  return s.kind == SL_CVAR && bin_cell_get(s.at, v);
}

// The index of a one-subscript element from its first, when its subscript
// is plain and within the bounds; false for any other.
[[gnu::always_inline]] inline bool plain_element(const DecOp &e, int64_t *i) {
  int64_t s;
  if (!plain_subscript(e.a, &s)) return false;
  *i = s - static_cast<int32_t>(zd.memory[e.bounds]);
  return *i >= 0 && *i < static_cast<int32_t>(zd.memory[e.bounds + 1]);
}

// The commonest case with no call and no frame: a plain subscript within
// the bounds, a value the store leaves as it is, no trace; false, nothing
// written, for anything else.
[[gnu::always_inline]] inline bool elem_copy_fast(const LineCache *lc, const DecLine *d) {
  const DecOp &e = lc->ops[d->first];
  const Slot &b = lc->ops[d->first + 1].b;
  int64_t i;
  if (!plain_element(e, &i) || zd_hooks.trace_var) return false;
  const void *from = b.kind == SL_CONST ? static_cast<const void *>(b.value) : &zd.memory[b.at];
  if (b.kind != SL_CONST) {
    const DECNUM *v = static_cast<const DECNUM *>(from);
    if (v->sign == DEC_NULL || !math_fits_real(v)) return false;
  }
  copy_real_cell(&zd.memory[e.data + static_cast<int32_t>(i) * 3], from);
  delim = 0;
  nxtmp = 2;
  zd.line = d->after;
  return true;
}

// elem_copy_fast, else elem_copy_rest, which does it all over.
ZD_NOIPA DecLine *run_elem_copy(LineCache *lc, DecLine *d) {
  return elem_copy_fast(lc, d) ? d + 1 : elem_copy_rest(lc, d);
}

// An INTEGER element's store of a plain subscript within the bounds, no
// trace on, with no call and no frame; false, nothing written, for
// anything else.
[[gnu::always_inline]] inline bool elem_store_fast(const LineCache *lc, const DecLine *d) {
  const DecOp &e = lc->ops[d->first];
  int64_t i;
  if (e.ecls != SYM_INTEGER || !plain_element(e, &i) || zd_hooks.trace_var) return false;
  zd.memory[e.data + static_cast<int32_t>(i)] = static_cast<uint32_t>(lc->ops[d->first + 1].b.ival);
  delim = 0;
  nxtmp = 2;
  zd.line = d->after;
  return true;
}

// elem_store_fast, else elem_store_rest.
ZD_NOIPA DecLine *run_elem_store(LineCache *lc, DecLine *d) {
  return elem_store_fast(lc, d) ? d + 1 : elem_store_rest(lc, d);
}

// A loop whose body is the element store alone, its subscript the
// counter (FOR V=... : E(V)=X : NEXT V), X a constant or a variable other
// than V: while the lines run back to back (not one at a time for the
// debugger, no hit counts, no trace), the rest of the loop runs here, each
// step the store of X into E(V) and the NEXT's step of V in the cell and
// the loop's record, as the two lines' handlers run them; X is the same
// value at every step (only the element is written).  The services are
// looked at after each NEXT as the loop looks at them.  A subscript outside
// the bounds goes to the store's handler (its error), a step the NEXT's
// shortcut does not take to the NEXT's handler; a REAL counter not yet
// kept in binary (its first step) takes both handlers.
//
// Put(i) stores X into the element of index i, true; false, nothing
// written, where the line's own handler must run it (the line then runs
// by `single`).  The same loop runs other lines of one element whose
// subscript is the counter (ELEM_WHOLE_LOOP, ELEM_ARITH_LOOP), Put(i) the
// line's work for the element of index i.
template <class Put>
DecLine *real_counter_loop(LineCache *lc, DecLine *d, DecLine *n, BlockEntry *e, int64_t v, const DecOp &el,
                           DecLine *(*single)(LineCache *, DecLine *), Put put) {
  const int32_t cell = n->cell;
  const int32_t lower = static_cast<int32_t>(zd.memory[el.bounds]);
  const int32_t count = static_cast<int32_t>(zd.memory[el.bounds + 1]);
  const int64_t step = e->u.loop.wstep;
  for (;;) {
    const int64_t i = v - lower;
    if (i < 0 || i >= count || !put(i)) return single(lc, d);
    // The NEXT's step as next_tagged takes it; where it does not go on,
    // a count past the binary range goes to the NEXT's handler, the end
    // of the loop is taken here.
    if (!tagged_step_on(e, cell)) {
      const int64_t next = v + step;
      if (next <= -WHOLE_LIMIT || next >= WHOLE_LIMIT) {
        zd.line = d->after;
        return n;
      }
      zd.thisline = n->line;
      zd.line = n->after + 1;
      tagged_loop_end(e, cell, next);
      zd.nextline = n[1].line;
      return n + 1;
    }
    zd.thisline = n->line;
    zd.line = n->after + 1;
    v += step;
    if (line_services.load(std::memory_order_acquire)) {
      zd.nextline = d->line;
      return d;
    }
    zd.thisline = d->line;
  }
}

template <class Put>
DecLine *int_counter_loop(LineCache *lc, DecLine *d, DecLine *n, const BlockEntry *e, const DecOp &el,
                          DecLine *(*single)(LineCache *, DecLine *), Put put) {
  const int32_t cell = n->cell;
  const int32_t lower = static_cast<int32_t>(zd.memory[el.bounds]);
  const int32_t count = static_cast<int32_t>(zd.memory[el.bounds + 1]);
  const int32_t step = e->u.loop.istep, limit = e->u.loop.ilimit;
  for (;;) {
    const int64_t v = static_cast<int32_t>(zd.memory[cell]);
    const int64_t i = v - lower;
    if (i < 0 || i >= count || !put(i)) return single(lc, d);
    const int64_t next = v + step;
    if (next < INT32_MIN || next > INT32_MAX || !((step > 0 && next <= limit) || (step < 0 && next >= limit))) {
      zd.line = d->after;
      return n;
    }
    zd.thisline = n->line;
    zd.line = n->after + 1;
    zd.memory[cell] = static_cast<uint32_t>(static_cast<int32_t>(next));
    if (line_services.load(std::memory_order_acquire)) {
      zd.nextline = d->line;
      return d;
    }
    zd.thisline = d->line;
  }
}

// The store line d and its NEXT n run as such a loop from here, Put the
// store; else the line by `single`.
template <class Put>
DecLine *store_loop(LineCache *lc, DecLine *d, DecLine *(*single)(LineCache *, DecLine *), Put put) {
  DecLine *n = d + 1;
  const DecOp &el = lc->ops[d->first];
  const Slot &sub = el.a;
  BlockEntry *e = zd.block_stack;
  if (!line_state_lazy || form_hits || zd_hooks.trace_var || zd_hooks.trace_flow || n->gen != line_generation ||
      n->cell != sub.at || !e || e->type != BLK_FOR || e->u.loop.id != n->token || next_line(e->u.loop.line) != d->line)
    return single(lc, d);
  delim = 0;
  nxtmp = d->nops;
  zd.line = d->after;
  int64_t v;
  if (n->run == FORM_NEXT && n->cls == SYM_REAL && sub.kind == SL_CVAR && e->u.loop.cls == SYM_REAL &&
      e->u.loop.known && bin_cell_get(sub.at, &v) && v == e->u.loop.wcur)
    return real_counter_loop(lc, d, n, e, v, el, single, put);
  if (n->run == FORM_NEXT_INT && sub.kind == SL_IVAR && e->u.loop.cls == n->cls)
    return int_counter_loop(lc, d, n, e, el, single, put);
  return single(lc, d);
}

// ELEM_COPY_LOOP: a REAL element's store of a constant or a variable
// (not the counter) the store leaves as it is.
ZD_NOIPA DecLine *run_copy_loop(LineCache *lc, DecLine *d) {
  const DecOp &el = lc->ops[d->first];
  const Slot &b = lc->ops[d->first + 1].b;
  const void *from = b.kind == SL_CONST ? static_cast<const void *>(b.value) : &zd.memory[b.at];
  if (b.kind != SL_CONST) {
    const DECNUM *x = static_cast<const DECNUM *>(from);
    if (b.at == el.a.at || x->sign == DEC_NULL || !math_fits_real(x)) return run_elem_copy(lc, d);
  }
  uint32_t *data = &zd.memory[el.data];
  return store_loop(lc, d, run_elem_copy, [data, from](int64_t i) {
    copy_real_cell(data + i * 3, from);
    return true;
  });
}

// ELEM_STORE_LOOP: an INTEGER element's store of a constant.
ZD_NOIPA DecLine *run_int_store_loop(LineCache *lc, DecLine *d) {
  const DecOp &el = lc->ops[d->first];
  if (el.ecls != SYM_INTEGER) return run_elem_store(lc, d);
  uint32_t *data = &zd.memory[el.data];
  const uint32_t x = static_cast<uint32_t>(lc->ops[d->first + 1].b.ival);
  return store_loop(lc, d, run_elem_store, [data, x](int64_t i) {
    data[i] = x;
    return true;
  });
}

// An assignment or IF ... THEN line of a chain that reads array elements
// (elem_chain_line); an IF's last operation is its comparison.
ZD_NOIPA DecLine *run_elem_chain(LineCache *lc, DecLine *d) {
  if (d->kind == DL_LET) {
    let_elem_chain(lc, *d);
    return d + 1;
  }
  Num v[MAX_CHAIN];
  run_elem_chain_ops(lc->ops + d->first, d->nops, v);
  nxtmp = d->nops;
  return if_truth(d, v[d->nops - 1].b.c != 0);
}

// An ELEM_CHAIN line run straight (let_elem_direct, run_elem_direct_ops),
// else as run_elem_chain runs it, the next DEC_CHAIN_SKIP runs too.
ZD_NOIPA DecLine *run_elem_direct(LineCache *lc, DecLine *d) {
  if (chain_skipped(d)) return run_elem_chain(lc, d);
  if (d->kind == DL_LET) {
    if (__builtin_expect(!let_elem_direct(lc, *d), 0)) {
      d->dec_skip = DEC_CHAIN_SKIP;
      return run_elem_chain(lc, d);
    }
    return d + 1;
  }
  EVal v[MAX_CHAIN];
  if (__builtin_expect(!run_elem_direct_ops(lc->ops + d->first, d->nops, v), 0)) {
    d->dec_skip = DEC_CHAIN_SKIP;
    return run_elem_chain(lc, d);
  }
  delim = 0;
  nxtmp = d->nops;
  return if_truth(d, v[d->nops - 1].w != 0);
}

// V = E(s) op X or V = X op E(s) (+, - or *) of a one-subscript REAL
// element and a REAL or SHORT variable or a constant, into a REAL
// variable: a plain subscript within the bounds, the decimal routine on
// the cells with the store's rounding in one step, as let_arith does it;
// anything else (a counter kept in binary, an error, a null) as
// run_elem_direct runs it.
//
// elem_arith_at is its work for the element of index i: the result stored
// into the target, true; false, nothing written, where run_elem_direct
// must run the line.
[[gnu::always_inline]] inline bool elem_arith_at(const DecOp *op, int64_t i) {
  const DECNUM *e = reinterpret_cast<const DECNUM *>(&zd.memory[op[0].data + static_cast<int32_t>(i) * 3]);
  const bool left = op[1].a.kind == SL_TMP;
  const Slot &x = left ? op[1].b : op[1].a;
  int64_t c;
  if (x.kind == SL_CVAR && bin_cell_get(x.at, &c)) return false;
  const DECNUM *v = x.kind == SL_CONST ? x.value : reinterpret_cast<const DECNUM *>(&zd.memory[x.at]);
  DECNUM r;
  const int rc = dec_arith(op[1].token, true, left ? e : v, left ? v : e, &r);
  if (rc != 0 || r.sign == DEC_NULL) return false;
  std::memcpy(&zd.memory[op[2].a.at], &r, sizeof r);
  return true;
}

ZD_NOIPA DecLine *run_elem_arith(LineCache *lc, DecLine *d) {
  const DecOp *op = lc->ops + d->first;
  int64_t i;
  if (!plain_element(op[0], &i) || !elem_arith_at(op, i)) return run_elem_direct(lc, d);
  delim = 0;
  nxtmp = 2;
  const Slot &target = op[2].a;
  trace_store(target);
  nxtmp = 3;
  zd.line = d->after;
  return d + 1;
}

// The runs an ELEM_WHOLE line takes as ELEM_DIRECT after its whole
// numbers gave up (a value not whole mostly stays so).
constexpr uint8_t WHOLE_SKIP = 16;

// An ELEM_DIRECT line of whole numbers (let_elem_whole,
// run_elem_whole_ops), no trace on; else as run_elem_direct runs it.
ZD_NOIPA DecLine *run_elem_whole(LineCache *lc, DecLine *d) {
  if (__builtin_expect(d->nstep != 0, 0)) {
    --d->nstep;
    return run_elem_direct(lc, d);
  }
  if (!zd_hooks.trace_var) {
    if (d->kind == DL_LET) {
      if (__builtin_expect(let_elem_whole(lc, *d), 1)) return d + 1;
    } else {
      int64_t w[MAX_CHAIN];
      int32_t cell[MAX_CHAIN];
      if (__builtin_expect(run_elem_whole_ops(lc->ops + d->first, d->nops, w, cell), 1)) {
        delim = 0;
        nxtmp = d->nops;
        return if_truth(d, w[d->nops - 1] != 0);
      }
    }
  }
  d->nstep = WHOLE_SKIP;
  return run_elem_direct(lc, d);
}

// ELEM_WHOLE_LOOP: an ELEM_WHOLE store into an element whose subscript is
// the counter of the loop it is the body of, the rest of the loop run
// here (store_loop), each step the line's operations after the element's
// and its store as let_elem_whole runs them; anything else, and a step
// they do not take, as run_elem_whole runs the line.
//
// The commonest such line, E(V) = X op Y of two operands that are V or
// values the loop leaves as they are (constants, variables: only the
// element is written), takes X and Y once, V at each step as the index
// plus the lower bound, and each step the operation and the store as
// run_elem_whole_ops and store_elem_whole make them.
ZD_NOIPA DecLine *run_whole_loop(LineCache *lc, DecLine *d) {
  if (d->nstep != 0 || zd_hooks.trace_var) return run_elem_whole(lc, d);
  const DecOp *op = lc->ops + d->first;
  const int n = d->nops - 1;
  const int32_t data = op[0].data, size = real_class(op[0].ecls) ? 3 : 1;
  const DecOp &a = op[1];
  if (n == 2 && a.kind == OP_ARITH && a.a.kind != SL_TMP && a.b.kind != SL_TMP && op[2].b.kind == SL_TMP) {
    const int32_t counter = op[0].a.at;
    const bool xv = a.a.kind != SL_CONST && a.a.at == counter, yv = a.b.kind != SL_CONST && a.b.at == counter;
    int64_t x = 0, y = 0;
    if ((xv || whole_operand(a.a, nullptr, nullptr, &x)) && (yv || whole_operand(a.b, nullptr, nullptr, &y))) {
      const int64_t lower = static_cast<int32_t>(zd.memory[op[0].bounds]);
      const uint16_t token = a.token;
      const bool real = op[0].ecls == SYM_REAL;
      return store_loop(lc, d, run_elem_whole, [=](int64_t i) {
        const int64_t v = i + lower, p = xv ? v : x, q = yv ? v : y;
        int64_t z;
        if (!whole_arith(token, p, q, &z)) return false;
        uint32_t *to = &zd.memory[data + static_cast<int32_t>(i) * size];
        if (real) {
          if (z <= -WHOLE_LIMIT || z >= WHOLE_LIMIT) return false;
          decint_put(z, reinterpret_cast<DECNUM *>(to));
        } else {
          if (z < INT32_MIN || z > INT32_MAX) return false;
          *to = static_cast<uint32_t>(static_cast<int32_t>(z));
        }
        return true;
      });
    }
  }
  return store_loop(lc, d, run_elem_whole, [op, n, data, size](int64_t i) {
    int64_t w[MAX_CHAIN];
    int32_t cell[MAX_CHAIN];
    cell[0] = data + static_cast<int32_t>(i) * size;
    return run_elem_whole_ops(op, n, w, cell, 1) && store_elem_whole(op, n, w, cell);
  });
}

// ELEM_ARITH_LOOP: an ELEM_ARITH line whose element's subscript is the
// counter of the loop it is the body of, the rest of the loop run here
// (store_loop), each step elem_arith_at; a target that is the counter,
// anything else and a step it does not take as run_elem_arith runs the
// line.
ZD_NOIPA DecLine *run_arith_loop(LineCache *lc, DecLine *d) {
  const DecOp *op = lc->ops + d->first;
  if (op[2].a.at == op[0].a.at) return run_elem_arith(lc, d);
  return store_loop(lc, d, run_elem_arith, [op](int64_t i) { return elem_arith_at(op, i); });
}

// V = E(s) of a one-subscript element into a scalar variable of its kind
// (a REAL one's decimal into a REAL variable, an INTEGER or DINTEGER
// one's integer into such a variable): a plain subscript within the
// bounds, the cell copied where the store leaves the value as it is, no
// trace on; anything else as run_elem_direct runs it.
ZD_NOIPA DecLine *run_elem_load(LineCache *lc, DecLine *d) {
  const DecOp &e = lc->ops[d->first];
  const int32_t to = lc->ops[d->first + 1].a.at;
  int64_t i;
  if (!plain_element(e, &i) || zd_hooks.trace_var) return run_elem_direct(lc, d);
  if (e.ecls == SYM_REAL) {
    const uint32_t *from = &zd.memory[e.data + static_cast<int32_t>(i) * 3];
    const DECNUM *v = reinterpret_cast<const DECNUM *>(from);
    if (v->sign == DEC_NULL || !math_fits_real(v)) return run_elem_direct(lc, d);
    copy_real_cell(&zd.memory[to], from);
  } else {
    zd.memory[to] = zd.memory[e.data + static_cast<int32_t>(i)];
  }
  delim = 0;
  nxtmp = 2;
  zd.line = d->after;
  return d + 1;
}

// IF E(s) op c THEN line of a one-subscript element and a constant: a
// plain subscript within the bounds, the element compared in place as the
// chain compares it (a REAL or SHORT one's decimal with the constant's, an
// INTEGER or DINTEGER one's integer with the constant's scaled form);
// anything else as run_elem_direct runs it.
ZD_NOIPA DecLine *run_if_elem_cmp(LineCache *lc, DecLine *d) {
  const DecOp &e = lc->ops[d->first];
  const DecOp &op = lc->ops[d->first + 1];
  int64_t i;
  if (!plain_element(e, &i)) return run_elem_direct(lc, d);
  int c;
  if (real_class(e.ecls)) {
    // A whole element and a whole constant in 64 bits (both exact, the
    // order the decimals' order), else the decimals compared.
    const DECNUM *x = reinterpret_cast<const DECNUM *>(&zd.memory[e.data + static_cast<int32_t>(i) * 3]);
    const Num &k = *op.b.num;
    int64_t w;
    if ((k.has & NUM_BIN) && k.b.q == 0 && decint_get(*x, &w)) {
      c = (w > k.b.c) - (w < k.b.c);
    } else {
      c = dec_compare(x, op.b.value);
      if (c == DEC_NULLARG) return run_elem_direct(lc, d);
    }
  } else {
    c = decbin_cmp(DecBin{static_cast<int32_t>(zd.memory[e.data + static_cast<int32_t>(i)]), 0}, op.b.num->b);
  }
  delim = 0;
  nxtmp = 2;
  return if_truth(d, compare_truth(op.token, c));
}

// Operations run by their own routines may run lines (a function's): the
// line's state is written first.
ZD_NOIPA DecLine *run_item_any(LineCache *lc, DecLine *d) {
  full_line(d);
  const bool truth = item_truth(lc, d);
  zd.line = d->after;
  if (truth) {
    ++zd.line;
    if_then(d, true);
  }
  return STOP_LINE;
}

// A FUSE_STRING line whose operations run no lines: the heap's
// temporaries given back first, as for every line.
ZD_NOIPA DecLine *run_string(LineCache *lc, DecLine *d) {
  free_temp();
  string_line(lc, *d);
  return d + 1;
}

// A STRING_WHOLE line: its chain in whole numbers (run_whole_chain) where
// its values are, its last value left for the form as string_line leaves
// it; else as STRING runs it.
ZD_NOIPA DecLine *run_string_whole(LineCache *lc, DecLine *d) {
  free_temp();
  const int k = d->nlimit;
  int64_t w[MAX_CHAIN];
  delim = 0;
  if (!run_whole_chain(lc->ops + d->first, k, w)) {
    string_line(lc, *d);
    return d + 1;
  }
  Num last;
  last.has = NUM_BIN;
  last.b = DecBin{w[k - 1], 0};
  string_chain_value(k, last);
  line_string_ops.run(lc->str, d->cell);
  zd.line = d->after;
  return d + 1;
}

}  // namespace

// The jump is the way out: the line jumped to may read the variables in
// any way.
ZD_NOIPA DecLine *loop_exit(LineCache *lc, DecLine *d) {
  DecLine *next = form_handlers[d->run](lc, d);
  if (next == d->jump) bin_cells_settle_stepped();
  return next;
}

ZD_NOIPA int string_stmt(int) {
  const LineCache *lc = zd.cur_segment->line_cache;
  string_line(lc, lc->lines[lc->slot[zd.thisline - lc->code]]);
  return 0;
}

void bin_const_plan(DecOp &o) {
  o.truth = 0;
  const DecBin &k = o.b.num->b;
  int64_t w;
  if (static_cast<uint32_t>(k.q) > 7 ||
      __builtin_mul_overflow(k.c, static_cast<int64_t>(decbin_detail::kPow100[k.q]), &w))
    return;
  // Which of the orders below, at and above w the comparison holds for.
  const bool below = compare_truth(o.token, -1), at = compare_truth(o.token, 0), above = compare_truth(o.token, 1);
  int64_t lo = INT64_MIN, hi = INT64_MAX;
  if (below && !above) {
    if (!at && __builtin_sub_overflow(w, 1, &hi)) return;
    if (at) hi = w;
  } else if (above && !below) {
    if (!at && __builtin_add_overflow(w, 1, &lo)) return;
    if (at) lo = w;
  } else if (at && !below && !above) {
    lo = hi = w;
  } else if (!at && below && above) {
    // <>: every integer but w, the range from w + 1 on round to w - 1.
    o.whole_lo = static_cast<int64_t>(static_cast<uint64_t>(w) + 1);
    o.whole_span = UINT64_MAX - 1;
    o.truth = 1;
    return;
  } else {
    return;
  }
  o.whole_lo = lo;
  o.whole_span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo);
  o.truth = 1;
}

bool bin_const_bounds_step(const DecOp &o, int64_t step) {
  const int64_t end = static_cast<int64_t>(static_cast<uint64_t>(o.whole_lo) + o.whole_span);
  // A range wrapping round (<>) holds for integers at both ends.
  if (o.truth == 0 || end < o.whole_lo) return false;
  const int64_t lo = std::max(o.whole_lo, -WHOLE_LIMIT + 1), hi = std::min(end, WHOLE_LIMIT - 1);
  return lo > hi || (lo + step > -WHOLE_LIMIT && hi + step < WHOLE_LIMIT);
}

void dec_plan(LineCache *lc, const DecLine &d, int n, bool round_last) {
  const auto place = [](const Slot &s) {
    if (s.kind == SL_CONST) return DecAt{reinterpret_cast<uintptr_t>(s.value), 0};
    if (s.kind == SL_TMP) return DecAt{reinterpret_cast<uintptr_t>(&dec_results[s.at]), 0};
    assert(s.kind == SL_RVAR);  // a REAL or SHORT cell
    return DecAt{static_cast<uintptr_t>(s.at) * sizeof(uint32_t), ~uintptr_t{0}};
  };
  DecOp *op = lc->ops + d.first;
  for (int i = 0; i < n; ++i) {
    DecOp &o = op[i];
    o.da = place(o.a);
    o.db = place(o.b);
    o.dec = nullptr;
    o.truth = 0;
    if (o.kind == OP_CMP) {
      for (int c = -1; c <= 1; ++c)
        if (compare_truth(o.token, c)) o.truth |= static_cast<uint8_t>(1 << (c + 1));
      continue;
    }
    // dec_arith's routine.
    const bool round = round_last && i == n - 1;
    if (o.token == SK_MULT) o.dec = round ? decmul_round_14 : decmul;
    else if (o.token == SK_PLUS) o.dec = round ? decadd_round_14 : decadd;
    else o.dec = round ? decsub_round_14 : decsub;
  }
}

const Handler form_handlers[FORMS] = {
#define FORM(name, parent, layout, handler, ...) handler,
#include "kernel/src/decoded/forms.def"
#undef FORM
};

}  // namespace decoded
