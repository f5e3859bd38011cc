// Choosing a line's form: from the root its statement gives, down the
// rows of forms.def to the first child whose guard holds, on from there;
// and the marks of the reads of FOR counters (lines.h, README.md).
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "kernel/src/decoded/bincell.h"
#include "kernel/src/control.h"
#include "kernel/src/ctlnum.h"
#include "kernel/src/decoded/lines.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/exec.h"
#include "kernel/src/heap.h"
#include "kernel/src/hooks.h"
#include "base/keywords.h"
#include "kernel/src/operands.h"
#include "kernel/src/realfn.h"
#include "kernel/src/scalar.h"
#include "kernel/src/symbols.h"
#include "base/trace.h"
#include "kernel/src/zd.h"
#include "math/src/decint.h"
#include "math/src/mathlayer.h"
#include "platform/lazymap.h"
#include "platform/linesvc.h"

namespace decoded {

namespace {

// Whether a slot is a REAL cell of a FOR counter, or of a variable a step
// line counts in (the chains read both as SL_CVAR).
bool is_counter(const LineCache *lc, const Slot &s) {
  if (s.kind != SL_RVAR || s.cls != SYM_REAL) return false;
  for (int k = 0; k < lc->ncounters; ++k)
    if (lc->counters[k] == s.at) return true;
  return false;
}

// Whether a line reads its operands through the chains.
bool chain_line(const DecLine &d) {
  return chain_run(d.run) || ((d.run == FORM_STRING || d.run == FORM_STRING_WHOLE) && d.nstep != STR_PREFIX_ITEM);
}

// The operations of a chain line that run_chain reads operands of.
int chain_ops(const DecLine &d) {
  if (d.fuse == FUSE_STRING) return d.nlimit;
  if (d.kind == DL_FOR) return d.nops + d.nlimit + d.nstep;
  return d.kind == DL_LET ? d.nops - 1 : d.nops;
}

// Whether a chain line's operations are all +, - and * (and, for an IF, a
// comparison last) of REAL and SHORT cells, constants and earlier results:
// such a chain may run in decimal alone (run_dec_ops).  A FOR counter
// (SL_CVAR) keeps the chain, which reads it in binary.
bool dec_chain_line(const LineCache *lc, const DecLine &d) {
  const DecOp *op = lc->ops + d.first;
  const int n = chain_ops(d);
  const auto decimal = [](const Slot &s) { return s.kind == SL_CONST || s.kind == SL_RVAR || s.kind == SL_TMP; };
  for (int i = 0; i < n; ++i) {
    const bool arith = op[i].kind == OP_ARITH && op[i].token != SK_DIVIDE;
    const bool last_cmp = op[i].kind == OP_CMP && i == n - 1 && d.kind != DL_LET;
    if ((!arith && !last_cmp) || !decimal(op[i].a) || !decimal(op[i].b)) return false;
  }
  return n > 0;
}

// A chain's reads of FOR counters' cells made SL_CVAR.
void mark_counters(LineCache *lc, const DecLine &d) {
  DecOp *op = lc->ops + d.first;
  for (int i = 0; i < chain_ops(d); ++i) {
    for (Slot *s : {&op[i].a, &op[i].b})
      if (is_counter(lc, *s)) s->kind = SL_CVAR;
  }
}

// The subscripts of an ITEM line's elements that read FOR counters'
// cells made SL_CVAR (subscript reads them in binary); the line's other
// reads of a counter stay as they are, so a loop whose body has them does
// not count in binary (body_line_reads_binary).
void mark_subscripts(LineCache *lc, const DecLine &d) {
  DecOp *op = lc->ops + d.first;
  for (int i = 0; i < d.nops; ++i) {
    if (op[i].kind != OP_ELEM) continue;
    if (is_counter(lc, op[i].a)) op[i].a.kind = SL_CVAR;
    if (op[i].dims == 2 && is_counter(lc, op[i].b)) op[i].b.kind = SL_CVAR;
  }
}


}  // namespace

// Notes the cell of a REAL FOR counter; the chains of the lines decoded
// under the current generation read it as SL_CVAR from then on, and so do
// their ITEM lines' element subscripts.
void add_counter(LineCache *lc, int32_t cell) {
  for (int i = 0; i < lc->ncounters; ++i)
    if (lc->counters[i] == cell) return;
  if (lc->ncounters == static_cast<int>(std::size(lc->counters))) return;
  lc->counters[lc->ncounters++] = cell;
  for (int32_t i = 1; i <= lc->nlines; ++i) {
    DecLine &d = lc->lines[i];
    if (d.gen != line_generation || lc->area_gen != line_generation) continue;
    if (form_flags[d.run] & DF_SUBS) mark_subscripts(lc, d);
    if (chain_line(d)) {
      mark_counters(lc, d);
      if ((d.run == FORM_LET_DEC || d.run == FORM_IF_DEC) && !dec_chain_line(lc, d)) {
        // It reads the counter now: through the chain, which reads it in
        // binary (the parent's form).  A way out of a loop of lines keeps
        // its handler (loop_exit runs the line's form).
        const bool own = d.handler == form_handlers[d.run];
        d.run = form_parent[d.run];
        if (own) d.handler = form_handlers[d.run];
      }
    }
  }
}

namespace {

// ---- the guards (forms.def) ---------------------------------------------------
//
// Each answers whether a line its form's parent took takes the form; one
// that holds may fill in what the form needs (a fuse, the values of a FOR
// of constants).

using Guard = bool (*)(LineCache *lc, DecLine &d);
constexpr Guard root = nullptr;

// Whether an operand is an INTEGER or DINTEGER variable or a whole
// constant in the INTEGER range (its ival).
bool int_operand(const Slot &s) {
  int64_t v;
  return s.kind == SL_IVAR || (s.kind == SL_CONST && s.int_ok && decint_get(*s.value, &v) && v == s.ival);
}

// Whether a chain of n operations has one of OP_EXACT.
bool has_exact(const DecOp *op, int n) {
  for (int i = 0; i < n; ++i)
    if (op[i].kind == OP_EXACT) return true;
  return false;
}

// Whether an operand of the item's first operation is a REAL or SHORT cell
// or a constant, a FOR counter's cell aside (a chain reads that in binary).
bool dec_operand_of(const LineCache *lc, const Slot &s) {
  return (s.kind == SL_CONST || s.kind == SL_RVAR) && !is_counter(lc, s);
}
bool dec_first(const LineCache *lc, const DecLine &d) {
  const DecOp &o = lc->ops[d.first];
  return dec_operand_of(lc, o.a) && dec_operand_of(lc, o.b);
}

// The stored variable's class of an assignment's chain.
int target_cls(const LineCache *lc, const DecLine &d) { return lc->ops[d.first + d.nops - 1].a.cls; }

// NEXT of a REAL variable whose line comes right after a FOR of the same
// variable (run_next_empty, which finds at run time whether its loop goes
// back to it).
bool next_empty_line(LineCache *lc, DecLine &d) {
  if (d.cls != SYM_REAL || &d == lc->lines + 1) return false;
  const uint16_t *f = (&d)[-1].line;
  const int at = stmt_index(f);
  return line_words(f) > at + 1 && line_stmt_token(f) == TK_FOR && f[at + 1] == d.token;
}

bool next_int_line(LineCache *, DecLine &d) { return d.cls == SYM_INTEGER || d.cls == SYM_DINTEGER; }

// FOR of a REAL variable whose start, limit and step are constants the
// variable takes as they are: their values made now (run_for_const).
bool for_const_line(LineCache *lc, DecLine &d) {
  const DecOp *op = lc->ops + d.first;
  const int n = d.nops + d.nlimit + d.nstep;
  if (d.cls != SYM_REAL || d.nops != 1 || d.nlimit != 1 || n > 3) return false;
  for (int i = 0; i < n; ++i)
    if (op[i].kind != OP_VALUE || op[i].a.kind != SL_CONST) return false;
  DECNUM one;
  math_one(&one);
  return for_real_values(*op[0].a.value, *op[1].a.value, d.nstep ? *op[2].a.value : one, &lc->fors[&d - lc->lines]);
}

// FOR whose start, limit and step are each one operand or one arithmetic
// operation of REAL cells and constants, the last item one operand
// (run_for_chain: the chains read FOR counters kept in binary).
bool for_chain_line(LineCache *lc, DecLine &d) {
  const DecOp *op = lc->ops + d.first;
  const int n = d.nops + d.nlimit + d.nstep;
  if (d.nops != 1 || d.nlimit != 1 || d.nstep > 1 || op[n - 1].kind != OP_VALUE) return false;
  const auto real = [](const Slot &s) { return s.kind == SL_CONST || s.kind == SL_RVAR; };
  for (int i = 0; i < n; ++i) {
    if (op[i].kind == OP_VALUE ? !real(op[i].a) && op[i].a.kind != SL_IVAR
                               : op[i].kind != OP_ARITH || !real(op[i].a) || !real(op[i].b))
      return false;
  }
  return true;
}

// An assignment ending in a string form: the operations before the string
// ones run as a chain when they are one and the form reads only their
// last value (INT(a / b) then a floor division), else as an item's; the
// line runs through the statement's path (string_stmt).
bool string_line_form(LineCache *lc, DecLine &d) {
  if (d.fuse != FUSE_STRING) return false;
  DecOp *op = lc->ops + d.first;
  const int k = d.nlimit;
  const int reads = line_string_ops.reads(lc->str, d.cell, -1);
  bool chain = k > 0 && k <= MAX_CHAIN && !(reads & STR_READS_EARLIER);
  for (int i = 0; i < k; ++i) chain = chain && (op[i].kind == OP_ARITH || op[i].kind == OP_CMP || op[i].kind == OP_EXACT);
  d.nstep = STR_PREFIX_ITEM;
  if (chain) {
    mark_floor_div(op, k);
    d.nstep = has_exact(op, k) ? STR_PREFIX_XCHAIN : STR_PREFIX_CHAIN;
  }
  d.exec = string_stmt;
  return true;
}

// The string form's line stays in the loop when none of its operations
// can run lines or reads through a routine of its own.
bool string_in_loop(LineCache *lc, DecLine &d) {
  const DecOp *op = lc->ops + d.first;
  bool any = false;
  for (int i = 0; d.nstep == STR_PREFIX_ITEM && i < d.nlimit; ++i)
    any = any || op[i].kind == OP_GENERIC || op[i].kind == OP_EXACT;
  return !any && !(line_string_ops.reads(lc->str, d.cell, -1) & STR_READS_ROUTINE);
}

// Whether an operand is other than a constant, or a constant whose value
// is the whole number ival (run_whole_chain reads it so).
bool whole_int_constant(const Slot &s) {
  int64_t v;
  return s.kind != SL_CONST || (s.int_ok && decint_get(*s.value, &v) && v == s.ival);
}
// Whether every constant the chain of n operations at op reads is such.
bool whole_int_constants(const DecOp *op, int n) {
  for (int i = 0; i < n; ++i) {
    if (!whole_int_constant(op[i].a) || ((op[i].kind != OP_EXACT || op[i].dims == 2) && !whole_int_constant(op[i].b)))
      return false;
  }
  return true;
}
// A STRING line whose operations before the string ones are a chain
// reading only such constants (run_string_whole).
bool string_whole_line(LineCache *lc, DecLine &d) {
  return d.nstep != STR_PREFIX_ITEM && whole_int_constants(lc->ops + d.first, d.nlimit);
}

// A chain with OP_EXACT operations: an assignment, or an IF whose THEN
// names a line (one with a statement or an unresolved line runs its item
// as before).
bool exact_chain_line(LineCache *lc, DecLine &d) {
  if (d.fuse != FUSE_CHAIN || !has_exact(lc->ops + d.first, d.nops) || (d.kind != DL_LET && !d.target)) return false;
  d.fuse = FUSE_XCHAIN;
  return true;
}

// An XCHAIN line of whole constants of the INTEGER range, an IF or an
// assignment to a REAL, INTEGER or DINTEGER variable (run_xchain_whole).
bool xchain_whole_line(LineCache *lc, DecLine &d) {
  const int cls = target_cls(lc, d);
  return whole_int_constants(lc->ops + d.first, chain_ops(d)) &&
         (d.kind != DL_LET || cls == SYM_REAL || cls == SYM_INTEGER || cls == SYM_DINTEGER);
}

// No operation run by its own routine.
bool plain_item_line(LineCache *lc, DecLine &d) {
  if (d.fuse == FUSE_STRING) return false;
  for (int i = 0; i < d.nops; ++i)
    if (lc->ops[d.first + i].kind == OP_GENERIC || lc->ops[d.first + i].kind == OP_EXACT) return false;
  return true;
}

// V(s) = c or V(s) = X of a one-subscript INTEGER array and a whole
// constant in its range, or of a REAL array and a constant or REAL
// variable: the shapes run_elem_store takes.
bool elem_store_line(LineCache *lc, DecLine &d) {
  if (d.kind != DL_LET || d.nops != 2) return false;
  const DecOp &e = lc->ops[d.first], &st = lc->ops[d.first + 1];
  if (e.kind != OP_ELEM || e.token == SK_NELEM || e.dims != 1 || st.kind != OP_NASSIGN || st.a.kind != SL_TMP ||
      st.a.at != 0)
    return false;
  if (e.ecls == SYM_INTEGER) return st.b.kind == SL_CONST && int_operand(st.b);
  return e.ecls == SYM_REAL && (st.b.kind == SL_CONST || (st.b.kind == SL_RVAR && st.b.cls == SYM_REAL));
}

// An ELEM_STORE line into a REAL element whose value the store leaves as
// it is: a constant of at most 14 digits (decided here), or a REAL
// variable (run_elem_copy checks its value).
bool elem_copy_line(LineCache *lc, DecLine &d) {
  const DecOp &e = lc->ops[d.first], &st = lc->ops[d.first + 1];
  if (e.ecls != SYM_REAL) return false;
  return st.b.kind == SL_RVAR || (st.b.value->sign != DEC_NULL && math_fits_real(st.b.value));
}

// An element store of a variable's subscript (a loop's counter, maybe):
// the store and the NEXT after it may run together (run_store_loop).
bool store_loop_line(LineCache *lc, DecLine &d) { return lc->ops[d.first].a.kind != SL_CONST; }
bool int_store_loop_line(LineCache *lc, DecLine &d) {
  return lc->ops[d.first].ecls == SYM_INTEGER && store_loop_line(lc, d);
}

// An assignment of a chain of arithmetic and comparisons that reads array
// elements, into a scalar variable or an element (the NELEM_REF only the
// store reads), or an IF of such a chain ending in a comparison whose THEN
// names a line: the shapes run_elem_chain takes.
bool elem_chain_line(LineCache *lc, DecLine &d) {
  const DecOp *op = lc->ops + d.first;
  const bool let = d.kind == DL_LET;
  if (d.fuse != FUSE_NONE || (!let && (!d.target || op[d.nops - 1].kind != OP_CMP))) return false;
  const int n = let ? d.nops - 1 : d.nops;
  if (n < 1 || n > MAX_CHAIN) return false;
  int ref = -1;
  if (let) {
    const DecOp &st = op[n];
    if (st.kind != OP_NASSIGN) return false;
    if (st.a.kind == SL_TMP) {
      ref = st.a.at;
      if (op[ref].kind != OP_ELEM || op[ref].token != SK_NELEM_REF) return false;
    } else if (st.a.kind != SL_IVAR && st.a.kind != SL_RVAR) {
      return false;
    }
    if (st.b.kind == SL_TMP && st.b.at == ref) return false;
  }
  bool elem = false;
  for (int i = 0; i < n; ++i) {
    const DecOp &o = op[i];
    if (o.kind == OP_ELEM) {
      if (o.token == SK_NELEM_REF && i != ref) return false;
      elem = true;
    } else if (o.kind != OP_ARITH && o.kind != OP_CMP) {
      return false;
    }
    if ((o.a.kind == SL_TMP && o.a.at == ref) || (o.b.kind == SL_TMP && o.b.at == ref)) return false;
  }
  return elem;
}

// An ELEM_CHAIN line without a division: run straight (run_elem_direct).
bool elem_direct_line(LineCache *lc, DecLine &d) {
  const DecOp *op = lc->ops + d.first;
  for (int i = 0; i < d.nops; ++i)
    if (op[i].kind == OP_ARITH && op[i].token == SK_DIVIDE) return false;
  d.dec_skip = 0;
  return true;
}

// V = E(s) op X or V = X op E(s) (+, - or *) of a one-subscript REAL
// element and a REAL or SHORT variable or a constant, into a REAL
// variable.
bool elem_arith_line(LineCache *lc, DecLine &d) {
  if (d.kind != DL_LET || d.nops != 3) return false;
  const DecOp *op = lc->ops + d.first;
  const DecOp &e = op[0], &a = op[1], &st = op[2];
  if (e.kind != OP_ELEM || e.token != SK_NELEM || e.dims != 1 || e.ecls != SYM_REAL || a.kind != OP_ARITH ||
      st.a.kind != SL_RVAR || st.a.cls != SYM_REAL || st.b.kind != SL_TMP || st.b.at != 1)
    return false;
  const bool left = a.a.kind == SL_TMP && a.a.at == 0;
  const bool right = a.b.kind == SL_TMP && a.b.at == 0;
  const Slot &x = left ? a.b : a.a;
  return left != right && (x.kind == SL_CONST || x.kind == SL_RVAR || x.kind == SL_CVAR);
}

// An ELEM_DIRECT line whose constants are whole numbers, an assignment's
// target a REAL, INTEGER or DINTEGER variable or element.
bool elem_whole_line(LineCache *lc, DecLine &d) {
  const DecOp *op = lc->ops + d.first;
  const auto whole = [](const Slot &s) {
    int64_t v;
    return s.kind != SL_CONST || decint_get(*s.value, &v);
  };
  const bool let = d.kind == DL_LET;
  const int n = let ? d.nops - 1 : d.nops;
  for (int i = 0; i < n; ++i)
    if (op[i].kind != OP_ELEM && (!whole(op[i].a) || !whole(op[i].b))) return false;
  if (let) {
    const Slot &t = op[n].a;
    const int cls = t.kind == SL_TMP ? op[t.at].ecls : t.cls;
    if (cls != SYM_REAL && cls != SYM_INTEGER && cls != SYM_DINTEGER) return false;
  }
  d.nstep = 0;
  return true;
}

// An ELEM_WHOLE assignment into an element of one variable subscript (a
// loop's counter, maybe): the line and the NEXT after it may run together
// (run_whole_loop).
bool whole_loop_line(LineCache *lc, DecLine &d) {
  const DecOp *op = lc->ops + d.first;
  const Slot &t = op[d.nops - 1].a;
  return d.kind == DL_LET && t.kind == SL_TMP && t.at == 0 && op[0].dims == 1 && store_loop_line(lc, d);
}

// V = E(s) of a one-subscript REAL element into a REAL variable, or of an
// INTEGER or DINTEGER one into an INTEGER or DINTEGER variable.
bool elem_load_line(LineCache *lc, DecLine &d) {
  if (d.kind != DL_LET || d.nops != 2) return false;
  const DecOp &e = lc->ops[d.first], &st = lc->ops[d.first + 1];
  if (e.kind != OP_ELEM || e.token != SK_NELEM || e.dims != 1 || st.kind != OP_NASSIGN || st.b.kind != SL_TMP ||
      st.b.at != 0)
    return false;
  const bool ints = (e.ecls == SYM_INTEGER || e.ecls == SYM_DINTEGER) && st.a.kind == SL_IVAR;
  return ints || (e.ecls == SYM_REAL && st.a.kind == SL_RVAR && st.a.cls == SYM_REAL);
}

// IF E(s) op c THEN line of a one-subscript element and a constant (one
// with its scaled form for an INTEGER or DINTEGER element).
bool if_elem_cmp_line(LineCache *lc, DecLine &d) {
  const DecOp &e = lc->ops[d.first], &op = lc->ops[d.first + 1];
  return d.kind != DL_LET && d.nops == 2 && e.kind == OP_ELEM && e.token == SK_NELEM && e.dims == 1 &&
         op.kind == OP_CMP && op.a.kind == SL_TMP && op.a.at == 0 && op.b.kind == SL_CONST &&
         (e.ecls == SYM_REAL || e.ecls == SYM_SHORT || (op.b.num->has & NUM_BIN));
}

bool func_store_line(LineCache *, DecLine &d) { return d.fuse == FUSE_FUNC_STORE; }

// Arguments that are REAL or SHORT cells or constants, the value stored
// into a REAL variable.
bool func_real_line(LineCache *lc, DecLine &d) {
  const DecOp *op = lc->ops + d.first;
  const auto plain = [](const Slot &s) { return s.kind == SL_CONST || s.kind == SL_RVAR; };
  return op[1].a.kind == SL_RVAR && op[1].a.cls == SYM_REAL && plain(op->a) && (op->dims != 2 || plain(op->b));
}

// Whether a constant is the whole number 2 in its normalised form.
inline bool is_two(const DECNUM &d) { return dec_head(&d) == 0x01010001u && d.digits[0] == 2; }

// V = X^2 of a REAL variable X.
bool func_square_line(LineCache *lc, DecLine &d) {
  const DecOp *op = lc->ops + d.first;
  return op->token == SK_POW && op->dims == 2 && op->a.kind == SL_RVAR && op->b.kind == SL_CONST &&
         is_two(*op->b.value);
}

// V = LOG(X), and V = SIN(X) or COS(X), of a REAL variable X, where the
// values' area gives the routine for a whole X.
bool func_log_line(LineCache *lc, DecLine &d) {
  const DecOp *op = lc->ops + d.first;
  return op->dims == 1 && op->a.kind == SL_RVAR && op->token == SK_LOG && line_value_ops.log_whole &&
         line_value_ops.log_int;
}
bool func_trig_line(LineCache *lc, DecLine &d) {
  const DecOp *op = lc->ops + d.first;
  return op->dims == 1 && op->a.kind == SL_RVAR && (op->token == SK_SIN || op->token == SK_COS) &&
         line_value_ops.trig_whole && line_value_ops.trig_int;
}

bool let_chain_line(LineCache *, DecLine &d) {
  return (d.fuse == FUSE_CHAIN || d.fuse == FUSE_STEP) && d.kind == DL_LET;
}

// V=V+c or V=V-c of a REAL V; where its last digit cannot step, the line
// runs as LET_ARITH runs it (its decimal plan).
bool step_line(LineCache *lc, DecLine &d) {
  if (d.fuse != FUSE_STEP) return false;
  dec_plan(lc, d, 1, true);
  d.cls = lc->ops[d.first].a.at;
  return true;
}

bool int_target_line(LineCache *lc, DecLine &d) {
  const int cls = target_cls(lc, d);
  return cls == SYM_INTEGER || cls == SYM_DINTEGER;
}

// V = a op b (+, -, *) of INTEGER operands alone.
bool int_let_line(LineCache *lc, DecLine &d) {
  const DecOp &o = lc->ops[d.first];
  if (d.fuse != FUSE_CHAIN || d.nops != 2 || o.kind != OP_ARITH || o.token == SK_DIVIDE || !int_operand(o.a) ||
      !int_operand(o.b))
    return false;
  d.fuse = FUSE_INT_LET;
  return true;
}

// One +, - or * of REAL or SHORT cells and constants.
bool let_arith_line(LineCache *lc, DecLine &d) {
  const DecOp &o = lc->ops[d.first];
  if (d.nops != 2 || o.kind != OP_ARITH || o.token == SK_DIVIDE || !dec_first(lc, d)) return false;
  dec_plan(lc, d, 1, target_cls(lc, d) == SYM_REAL);
  return true;
}

// A LET_ARITH line followed by an assignment or an IF: the start of a run
// of lines of decimal chains, maybe (run_dec_run finds out as it runs).
bool dec_run_line(LineCache *lc, DecLine &d) {
  if (&d + 1 >= lc->lines + lc->nlines + 1) return false;
  const uint16_t t = line_stmt_token((&d)[1].line);
  return t == TK_IMPLIED_LET || t == TK_LET || t == TK_IF;
}

// A dec_chain_line that reads no FOR counter (the chain reads those in
// binary).
bool dec_chain_form(LineCache *lc, DecLine &d) {
  if (!dec_chain_line(lc, d)) return false;
  const DecOp *op = lc->ops + d.first;
  for (int i = 0; i < chain_ops(d); ++i)
    if (is_counter(lc, op[i].a) || is_counter(lc, op[i].b)) return false;
  d.dec_skip = 0;
  dec_plan(lc, d, chain_ops(d), d.kind == DL_LET && target_cls(lc, d) == SYM_REAL);
  return true;
}

// How operation i of a LET_BIN chain runs in binary (BinStep).
uint8_t bin_step(const DecOp &o, int i) {
  const uint8_t plain = o.token == SK_PLUS    ? BIN_ADD
                        : o.token == SK_MINUS ? BIN_SUB
                        : o.token == SK_MULT  ? BIN_MUL
                                              : BIN_DIV;
  // The two operands one variable: b's read is a's, or the one a's is.
  const bool var = o.a.kind == SL_IVAR || o.a.kind == SL_RVAR || o.a.kind == SL_CVAR;
  if (plain == BIN_DIV && var && o.b.same != 0 && o.b.same - 1 == (o.a.same ? o.a.same - 1 : 2 * i))
    return BIN_DIV_SELF;
  // The steps without a check of their own take a first operand of a
  // kept power: an earlier result, a cell (bin_operand checks a decimal's),
  // or such a constant.
  if (o.b.kind != SL_CONST || (o.a.kind == SL_CONST && !decbin_detail::power_in_range(o.a.num->b.q))) return plain;
  const DecBin &b = o.b.num->b;
  if ((plain == BIN_ADD || plain == BIN_SUB) && decbin_detail::power_in_range(b.q))
    return plain == BIN_ADD ? BIN_ADD_KEPT : BIN_SUB_KEPT;
  if (plain == BIN_MUL && b.q == 0) return BIN_MUL_WHOLE;
  if (plain == BIN_DIV && b.c > 0 && (b.c & (b.c - 1)) == 0) return BIN_DIV_TWO;
  return plain;
}

// Whether a chain line may run in binary alone: every operation one of
// +, -, * and / (an assignment's chain), every constant with its scaled
// form, the operands cells, constants or earlier results.
bool bin_chain_line(LineCache *lc, DecLine &d) {
  if (d.kind != DL_LET || d.nops < 2) return false;
  const DecOp *op = lc->ops + d.first;
  const auto operand = [](const Slot &s) {
    return s.kind == SL_CONST ? (s.num->has & NUM_BIN) != 0 : s.kind <= SL_CVAR;
  };
  // A chain of one line: each operation's first operand the result before
  // it (but the first's), the second a constant (nlimit 1) or a constant or
  // a variable (2).
  bool line = true, consts = true;
  for (int i = 0; i < d.nops - 1; ++i) {
    if (op[i].kind != OP_ARITH || !operand(op[i].a) || !operand(op[i].b)) return false;
    line = line && op[i].b.kind != SL_TMP &&
           (i == 0 ? op[i].a.kind != SL_TMP : op[i].a.kind == SL_TMP && op[i].a.at == i - 1);
    consts = consts && op[i].b.kind == SL_CONST;
  }
  for (int i = 0; i < d.nops - 1; ++i) lc->ops[d.first + i].bin = bin_step(op[i], i);
  d.dec_skip = 0;
  d.nlimit = line ? (consts ? 1 : 2) : 0;
  return true;
}

bool if_chain_line(LineCache *, DecLine &d) { return d.fuse == FUSE_CHAIN && d.kind != DL_LET; }

// One comparison of REAL or SHORT cells and constants.
bool if_cmp_line(LineCache *lc, DecLine &d) {
  return d.nops == 1 && lc->ops[d.first].kind == OP_CMP && dec_first(lc, d);
}

// IF V op c of a REAL or SHORT cell V and a constant c.
bool if_cmp_const_line(LineCache *lc, DecLine &d) {
  return lc->ops[d.first].a.kind == SL_RVAR && lc->ops[d.first].b.kind == SL_CONST;
}

// IF V op c of a REAL variable the chains may read in binary (a FOR
// counter, or a variable a step line counts in) and a constant with its
// scaled form.
bool if_bin_const_line(LineCache *lc, DecLine &d) {
  DecOp &o = lc->ops[d.first];
  if (d.nops != 1 || o.kind != OP_CMP || !is_counter(lc, o.a) || o.b.kind != SL_CONST || !(o.b.num->has & NUM_BIN))
    return false;
  bin_const_plan(o);
  return true;
}

// Whether a line's form runs a chain in decimal alone.
bool dec_form(uint8_t run) {
  return run == FORM_LET_ARITH || run == FORM_DEC_RUN || run == FORM_LET_DEC || run == FORM_IF_DEC;
}

// An IF_BIN_CONST line jumping back over a few lines of which one at least,
// decoded under this generation, runs a chain in decimal alone, or over
// function lines the passes run (func_pass_run) and step lines alone
// (run_if_bin_loop): where the passes would stop at a line each pass, the
// IF's own way runs such a loop faster.
bool if_bin_loop_line(LineCache *lc, DecLine &d) {
  if (!d.jump || !d.target || d.target > d.line) return false;
  int n = 0;
  bool funcs = false;
  for (const DecLine *e = d.jump; e < &d && n < 64; ++e, ++n) {
    if (e->gen == line_generation && dec_form(e->run)) return true;
    funcs = funcs || func_pass_run(e->run);
  }
  return funcs && n < 64 && loop_lines_pass(d);
}

// A STEP line of V right before an IF_BIN_CONST line of V closing a loop of
// lines that keeps V in binary: taken when that IF line is found so
// (step_if_promote), never when the line is decoded.
bool step_if_line(LineCache *, DecLine &) { return false; }

// Such a line closing a loop of lines that keeps V in binary and jumping
// back to a STEP line of V: taken at the jump back that finds it so
// (bin_step_promote), never when the line is decoded.
bool if_bin_step_line(LineCache *, DecLine &) { return false; }

// IF a op b THEN line of INTEGER operands alone and a comparison.
bool int_if_line(LineCache *lc, DecLine &d) {
  const DecOp &o = lc->ops[d.first];
  if (d.nops != 1 || !d.target || o.kind != OP_CMP || !int_operand(o.a) || !int_operand(o.b)) return false;
  d.fuse = FUSE_INT_IF;
  return true;
}

constexpr Guard form_guards[FORMS] = {
#define FORM(name, parent, layout, handler, guard, ...) guard,
#include "kernel/src/decoded/forms.def"
#undef FORM
};

// The form of a line whose statement gave the form f: down from it to the
// first child whose guard holds, and on from there (children are later
// rows).  The forms without a guard are the ones recognition gives.
int walk(LineCache *lc, DecLine &d, int f) {
  for (int c = f + 1; c < FORMS; ++c)
    if (form_parent[c] == f && form_guards[c] && form_on(c) && form_guards[c](lc, d)) f = c;
  return f;
}

}  // namespace

void decode(LineCache *lc, DecLine &d) {
  uint16_t *l = d.line;
  if (&d == lc->lines + lc->nlines + 1) {
    // Where the lines end.
    d.gen = line_generation;
    d.run = FORM_END;
    d.handler = form_handlers[FORM_END];
    return;
  }
  lc->area_full = false;
  decode_form(lc, l, d);
  d.line = l;
  if (lc->area_full) ++lc->full;
  // A line target is taken straight to its entry.
  if (d.target) {
    d.jump = entry_at(lc, d.target);
    if (!d.jump) {
      if (d.kind == DL_IF_GOTO) {
        d.target = nullptr;
      } else if (d.kind == DL_GOTO || d.kind == DL_GOSUB) {
        d.kind = DL_STMT;
        d.after = l + stmt_index(l) + 1;
        d.target = nullptr;
      }
    }
  }
  int root;
  switch (d.kind) {
    case DL_NONE: root = FORM_NONE; break;
    case DL_STMT: root = FORM_STMT; break;
    case DL_RETURN: root = FORM_RETURN; break;
    case DL_NEXT: root = FORM_NEXT; break;
    case DL_FOR: root = FORM_FOR; break;
    case DL_GOTO: root = FORM_GOTO; break;
    case DL_GOSUB: root = FORM_GOSUB; break;
    default: root = FORM_ITEM_ANY; break;
  }
  d.run = static_cast<uint8_t>(walk(lc, d, root));
  assert(!form_layout[d.run] || l[stmt_index(l)] == form_layout[d.run]);
  if (lc->ncounters && chain_line(d)) mark_counters(lc, d);
  if (lc->ncounters && (form_flags[d.run] & DF_SUBS)) mark_subscripts(lc, d);
  d.handler = form_handlers[d.run];
  if (debug_test('K', 2)) debug_log('K', 2, "decoded line %d: %s", int(line_number(l)), form_names[d.run]);
}

namespace {

// Whether a slot reads `cell` other than through a chain.
bool reads_cell(const Slot &s, int32_t cell) { return s.kind == SL_RVAR && s.at == cell; }

// Whether the decoded line d of a loop's body (the lines after `first`
// up to `last`) keeps to line_cache_loop_reads_binary's terms for `cell`.
bool body_line_reads_binary(const LineCache *lc, const DecLine &d, const uint16_t *first, const uint16_t *last,
                            int32_t cell) {
  const auto in_body = [&](const uint16_t *t) { return t && t > first && t <= last; };
  const DecOp *op = lc->ops + d.first;
  switch (form_reads[d.run]) {
    case RD_NEXT:
      return true;  // an inner loop's, or one that drops this loop (next_any)
    case RD_GOTO:
      return in_body(d.target);
    case RD_FOR:
      // The items of an inner FOR, each one operand read directly, or
      // read through the chains (FOR_CHAIN, whose reads of counters are
      // SL_CVAR).
      for (int i = 0; i < d.nops + d.nlimit + d.nstep; ++i) {
        const bool arith = chain_run(d.run) && op[i].kind == OP_ARITH;
        if ((op[i].kind != OP_VALUE && !arith) || reads_cell(op[i].a, cell) || (arith && reads_cell(op[i].b, cell)))
          return false;
      }
      return true;
    case RD_ITEM: {
      if (d.kind != DL_LET && !in_body(d.target)) return false;
      // V = F(X) of REAL arguments reads an X kept in binary as its
      // decimal (run_func_real's real_arg and the shortcuts below it); V
      // is written as a decimal, so it is not the cell.
      if (d.run == FORM_FUNC_REAL || d.run == FORM_FUNC_SQUARE || d.run == FORM_FUNC_LOG || d.run == FORM_FUNC_TRIG)
        return !reads_cell(op[1].a, cell);
      // A chain's own reads are SL_CVAR; the stored variable is written only.
      const int stored = chain_run(d.run) && d.kind == DL_LET ? d.nops - 1 : d.nops;
      for (int i = 0; i < d.nops; ++i)
        if ((i != stored && reads_cell(op[i].a, cell)) || reads_cell(op[i].b, cell)) return false;
      return true;
    }
    case RD_STRING: {
      // The chain's reads are SL_CVAR; the form's own, of other cells.
      if (d.nstep == STR_PREFIX_ITEM || (line_string_ops.reads(lc->str, d.cell, cell) & STR_READS_CELL)) return false;
      for (int i = 0; i < d.nlimit; ++i)
        if (reads_cell(op[i].a, cell) || reads_cell(op[i].b, cell)) return false;
      return true;
    }
    default:
      return false;
  }
}

// Whether line d, of a loop's lines or of a subroutine they call, reads
// `cell` only through the chains and goes on to the line after it: an
// assignment whose reads of the cell are a chain's (or will be once the
// cell is noted as a counter: a chain line's), or a step line (which
// steps the cell's integer while it holds one).
bool straight_line_reads_binary(const LineCache *lc, const DecLine &d, int32_t cell) {
  if (!(form_flags[d.run] & DF_LOOP)) return false;
  if (step_run(d.run) || (d.kind == DL_LET && chain_run(d.run) && d.fuse != FUSE_STRING)) return true;
  return d.kind == DL_LET && body_line_reads_binary(lc, d, nullptr, nullptr, cell);
}

// The same for the lines of the subroutine at `sub` up to its RETURN (a
// few lines at most): 1 when they keep to it, 0 when not, -1 when a line
// is not yet decoded under this generation.
int subroutine_reads_binary(const LineCache *lc, const uint16_t *sub, int32_t cell) {
  const uint16_t *end = lc->code + lc->codesz;
  int result = 1;
  for (int n = 0; n < 8 && sub && sub >= lc->code && sub < end && line_words(sub) >= 3; ++n, sub = next_line(sub)) {
    const uint16_t s = lc->slot[sub - lc->code];
    if (!s) return 0;
    const DecLine &d = lc->lines[s];
    if (d.gen != line_generation) return -1;
    if (d.run == FORM_RETURN) return result;
    if (!straight_line_reads_binary(lc, d, cell)) return 0;
  }
  return 0;
}

// Whether IF ... THEN line d, of the loop of lines from `first` up to the
// IF line `last` closing it, is a way out of that loop loop_exit may run:
// its jump goes to a line after `last`, and it reads `cell` through the
// chains (once the cell is noted as a counter: a chain line's reads) or
// not at all.
bool loop_exit_line(const LineCache *lc, const DecLine &d, const uint16_t *last, int32_t cell) {
  if (d.kind != DL_IF_GOTO || !d.jump || !d.target || d.target <= last || form_reads[d.run] != RD_ITEM ||
      !(form_flags[d.run] & DF_LOOP))
    return false;
  if (chain_run(d.run)) return true;
  const DecOp *op = lc->ops + d.first;
  for (int i = 0; i < d.nops; ++i)
    if (reads_cell(op[i].a, cell) || reads_cell(op[i].b, cell)) return false;
  return true;
}

}  // namespace

int step_loop_reads_binary(const LineCache *lc, const DecLine &j, int32_t cell) {
  const uint16_t *first = j.target, *last = j.line;
  const uint16_t *code = lc->code, *end = code + lc->codesz;
  if (!first || first < code || first > last || last >= end) return 0;
  uint16_t fors[8];
  int nfors = 0, result = 1;
  bool stepped = false;
  for (const uint16_t *l = first; l != last; l = next_line(l)) {
    const uint16_t s = l < last && line_words(l) >= 3 ? lc->slot[l - code] : 0;
    if (!s) return 0;
    const DecLine &d = lc->lines[s];
    if (d.gen != line_generation) return -1;
    if (!(form_flags[d.run] & DF_LOOP)) return 0;
    switch (d.kind) {
      case DL_FOR: {
        // Its items read the cell through the chains or not at all; no
        // loop of its variable is open among these lines.
        if ((!chain_run(d.run) && !body_line_reads_binary(lc, d, nullptr, nullptr, cell)) || nfors == 8) return 0;
        for (int i = 0; i < nfors; ++i)
          if (fors[i] == d.token) return 0;
        fors[nfors++] = d.token;
        break;
      }
      case DL_NEXT:
        // The NEXT of the innermost loop a FOR of these lines opened: the
        // lines run one after another, so that loop is the one on top of
        // its variable's (the inner ones' NEXTs drop only loops above it),
        // and it loops back into these lines.
        if (nfors == 0 || fors[nfors - 1] != d.token) return 0;
        --nfors;
        break;
      case DL_GOSUB: {
        const int r = subroutine_reads_binary(lc, d.target, cell);
        if (r == 0) return 0;
        if (r < 0) result = -1;
        break;
      }
      case DL_IF_GOTO:
        // A way out from among these lines, none of their FOR loops open.
        if (nfors != 0 || !loop_exit_line(lc, d, last, cell)) return 0;
        break;
      default:
        if (!straight_line_reads_binary(lc, d, cell)) return 0;
        stepped = stepped || (step_run(d.run) && lc->ops[d.first].a.at == cell);
        break;
    }
  }
  return result < 0 ? -1 : stepped ? 1 : 0;
}

bool step_loop_promote(LineCache *lc, DecLine &j) {
  const DecOp &o = lc->ops[j.first];
  if (!form_on(FORM_IF_BIN_CONST) || !(o.b.num->has & NUM_BIN) || o.a.kind != SL_RVAR || o.a.cls != SYM_REAL)
    return false;
  if (!is_counter(lc, o.a) && lc->ncounters == static_cast<int>(std::size(lc->counters))) return false;
  // The line first, so that the marks take its operand too.
  j.run = static_cast<uint8_t>(walk(lc, j, FORM_IF_BIN_CONST));
  j.handler = form_handlers[j.run];
  bin_const_plan(lc->ops[j.first]);
  add_counter(lc, o.a.at);
  lc->ops[j.first].a.kind = SL_CVAR;
  step_loop_exits(lc, j);
  return true;
}

bool loop_lines_pass(const DecLine &j) {
  if (!j.jump || j.jump > &j) return false;
  for (const DecLine *e = j.jump; e < &j; ++e)
    if (e->gen != line_generation || !(dec_form(e->run) || step_run(e->run) || func_pass_run(e->run))) return false;
  return true;
}

void bin_loop_promote(LineCache *lc, DecLine &j) {
  if (j.run != FORM_IF_BIN_CONST || !form_on(FORM_IF_BIN_LOOP) || !if_bin_loop_line(lc, j)) return;
  // A way out of an outer loop keeps loop_exit, which runs the line's form.
  if (j.handler == form_handlers[FORM_IF_BIN_CONST]) j.handler = form_handlers[FORM_IF_BIN_LOOP];
  j.run = FORM_IF_BIN_LOOP;
}

void step_loop_exits(LineCache *lc, const DecLine &j) {
  // step_loop_reads_binary found every line decoded, and the IF lines
  // among them ways out.
  for (const uint16_t *l = j.target; l != j.line; l = next_line(l)) {
    DecLine &d = lc->lines[lc->slot[l - lc->code]];
    if (d.kind == DL_IF_GOTO) d.handler = loop_exit;
  }
}

}  // namespace decoded

using namespace decoded;

int line_cache_loop_reads_binary(const uint16_t *for_line, const uint16_t *next_line_at, int32_t cell) {
  const ProgramSegment *seg = zd.cur_segment;
  LineCache *lc = seg ? seg->line_cache : nullptr;
  if (!lc || lc->code != zd.code || !for_line || !next_line_at) return 0;
  const uint16_t *code = lc->code, *end = code + lc->codesz;
  if (for_line < code || next_line_at <= for_line || next_line_at >= end) return 0;
  // The answer for a FOR line decoded under this generation holds while it
  // lasts: the body's lines keep their forms (a chain's reads of a counter
  // only become SL_CVAR).
  const uint16_t fs = lc->slot[for_line - code];
  DecLine *f = fs ? &lc->lines[fs] : nullptr;
  if (f && (f->gen != line_generation || f->kind != DL_FOR || f->cell != cell)) f = nullptr;
  if (f && f->body && f->after_body == next_line_at) return f->body == 1;
  int result = 1;
  for (const uint16_t *l = next_line(for_line); l != next_line_at; l = next_line(l)) {
    const uint16_t s = l < next_line_at && line_words(l) >= 3 ? lc->slot[l - code] : 0;
    if (!s) {
      result = 0;
      break;
    }
    const DecLine &d = lc->lines[s];
    if (d.gen != line_generation) {
      result = -1;
    } else if (!body_line_reads_binary(lc, d, for_line, next_line_at, cell)) {
      result = 0;
      break;
    }
  }
  if (f && result >= 0) {
    f->body = result == 1 ? 1 : 2;
    f->after_body = next_line_at;
  }
  return result;
}

