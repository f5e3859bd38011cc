// Decoded lines (linecache.h).
//
// An entry runs its line exactly as exec_line and the evaluator would: the
// same routines compute every value (arith_values, ncompare_values,
// nassign_values and the operations' own execute routines), in the same
// order, with the same intermediate results left in stmps; only the work of
// finding them again on every run is gone: the keyword lookups of the
// statement and of each operation, and the decoding of each operand's
// symbol entry and heap block header.
#include "kernel/src/linecache.h"


#include <cstdlib>
#include <cstring>

#include "kernel/src/bincell.h"
#include "kernel/src/control.h"
#include "kernel/src/ctlnum.h"
#include "kernel/src/decint.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/exec.h"
#include "kernel/src/heap.h"
#include "kernel/src/hooks.h"
#include "kernel/src/keywords.h"
#include "kernel/src/lazymap.h"
#include "kernel/src/realfn.h"
#include "kernel/src/operands.h"
#include "kernel/src/scalar.h"
#include "kernel/src/symbols.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"
#include "platform/linesvc.h"

LineValueOps line_value_ops;
LineStringOps line_string_ops;

namespace {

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
  uint16_t token;
  uint16_t array;   // OP_ELEM: the array's symbol id, its bounds and data
  int32_t bounds, data;
  Slot a, b;
  SecExecOp fn;
  LineValueOps::RealFn real_fn;  // OP_REAL_FN
  uint16_t *words;  // the words after the operation's token
};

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
  uint8_t dec_skip;  // RUN_LET_DEC, RUN_IF_DEC, run_let_bin: runs left before the decimal
                     // or binary form is tried again (chain_skipped)
  int32_t first;   // its first operation in the area
  StmtExecOp exec;
  uint16_t *after;   // zd.line after the item (DL_STMT: the operands)
  uint16_t *target;  // DL_IF_GOTO, DL_GOTO, DL_GOSUB: the line jumped to, null while unresolved;
                     // DL_NEXT, DL_RETURN: the line it last went to
  int cls;           // DL_NEXT, DL_FOR: the control variable's class and cell
  int32_t cell;      // FUSE_STRING: the string form
  uint8_t nlimit, nstep;  // DL_FOR: the operations of the limit and the step (0: none);
                          // FUSE_STRING: nlimit the operations before the string ones,
                          // nstep how they run (STR_PREFIX_*)
  uint8_t run;            // how the line runs (RUN_*), from kind and fuse
  // How the line is run: the handler of its run kind (see "running"),
  // called with the table and the entry; it gives the entry of the line
  // that runs next, or one of the stops.
  DecLine *(*handler)(LineCache *lc, DecLine *d);
  uint16_t *line;      // the line itself (kept over decodings; the end of the code for the last entry)
  DecLine *jump;         // the entry of `target` (GOTO, GOSUB, IF ... THEN line), or of the line a NEXT
                         // loops back to, found when first looped; null: none
  uint8_t body;           // DL_FOR: line_cache_loop_reads_binary's answer once known
                          // (1 yes, 2 no), for the NEXT it was asked for (`after_body`)
  const uint16_t *after_body;
};

// How a decoded line runs, found once when it is decoded; each kind has a
// handler of its own (run_handlers).  The lines of RUN_STEP, RUN_LET_*,
// RUN_FUNC_STORE, RUN_IF_CMP, RUN_IF_CHAIN, RUN_IF_DEC, RUN_ITEM, RUN_STRING and of the control
// statements (RETURN from a plain GOSUB) cannot change the code, the
// segment, the line generation or a nested run's state (they store into
// variables, jump inside the segment, keep FOR and GOSUB records), so the
// loop that runs lines back to back goes on after them to the entry their
// handler gives, with a look only at the service word.
enum : uint8_t {
  RUN_NONE,        // run from the words
  RUN_STMT,        // the statement's routine
  RUN_NEXT,        // NEXT
  RUN_FOR,         // FOR
  RUN_GOTO,        // GOTO
  RUN_GOSUB,       // GOSUB
  RUN_RETURN,      // RETURN from a GOSUB
  RUN_STEP,        // FUSE_STEP
  RUN_LET_ARITH,   // FUSE_CHAIN assignment of one +, - or * of REAL values
  RUN_LET_CHAIN,   // FUSE_CHAIN assignment
  RUN_LET_INT,     // FUSE_CHAIN assignment to an INTEGER or DINTEGER variable;
                   // FUSE_XCHAIN lines (let_int hands them to xchain_line)
  RUN_FUNC_STORE,  // FUSE_FUNC_STORE
  RUN_IF_CMP,      // FUSE_CHAIN condition of one comparison of REAL values
  RUN_IF_CHAIN,    // FUSE_CHAIN condition
  RUN_ITEM,        // the item's operations (an assignment or a condition)
  RUN_ITEM_ANY,    // the same with operations run by their own routines,
                   // which may call functions that run lines
  RUN_STRING,      // FUSE_STRING whose operations run no lines
  RUN_LET_DEC,     // RUN_LET_CHAIN of a dec_chain_line: first in decimal alone
  RUN_IF_DEC,      // RUN_IF_CHAIN of a dec_chain_line: first in decimal alone
  RUN_KINDS
};

// The decoded area of a segment holds as many operations and constants as
// the segment has code words: an operation is decoded from its token's word
// and a constant from its operand's word, each line's at most once under a
// generation, so every line fits.  The area is mapped at its full size and
// takes memory only for the pages the decoded lines use.  A line that does
// not fit all the same (the bounds are kept) runs through its statement's
// routine until the next generation.
// The longest chain of arithmetic run without stmps.
constexpr int MAX_CHAIN = 16;

}  // namespace

struct LineCache {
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

void line_cache_release(ProgramSegment *seg) {
  LineCache *lc = seg->line_cache;
  if (!lc) return;
  std::free(lc->slot);
  std::free(lc->lines);
  lazy_unmap(lc->ops, size_t(lc->ops_cap) * sizeof(DecOp));
  lazy_unmap(lc->consts, size_t(lc->consts_cap) * sizeof(Num));
  lazy_unmap(lc->fors, (size_t(lc->nlines) + 2) * sizeof(ForValues));
  if (lc->str) line_string_ops.release(lc->str);
  std::free(lc);
  seg->line_cache = nullptr;
}

namespace {

// ZAND_DECODE=off (a testing aid: the test suite runs its end-to-end
// programs both ways and compares their output): no table is built, every
// line runs from its words.
bool decoding_off() {
  static const bool off = [] {
    const char *v = std::getenv("ZAND_DECODE");
    return v && std::strcmp(v, "off") == 0;
  }();
  return off;
}

}  // namespace

void line_cache_prepare(ProgramSegment *seg) {
  line_generation_advance();
  if (decoding_off()) {
    line_cache_release(seg);
    return;
  }
  LineCache *lc = seg->line_cache;
  if (lc && lc->code == seg->code && lc->codesz == seg->codesz) return;
  line_cache_release(seg);
  if (seg->codesz <= 0) return;
  int32_t nlines = 0;
  const uint16_t *end = seg->code + seg->codesz;
  for (const uint16_t *l = seg->code; l < end && line_words(l) >= 3; l = next_line(l)) ++nlines;
  lc = static_cast<LineCache *>(std::calloc(1, sizeof(LineCache)));
  if (!lc) return;
  seg->line_cache = lc;
  lc->code = seg->code;
  lc->codesz = seg->codesz;
  lc->nlines = nlines;
  lc->ops_cap = seg->codesz;
  lc->consts_cap = seg->codesz;
  lc->slot = static_cast<uint16_t *>(std::calloc(size_t(seg->codesz), sizeof(uint16_t)));
  lc->lines = static_cast<DecLine *>(std::calloc(size_t(nlines) + 2, sizeof(DecLine)));
  lc->ops = static_cast<DecOp *>(lazy_map(size_t(lc->ops_cap) * sizeof(DecOp)));
  lc->consts = static_cast<Num *>(lazy_map(size_t(lc->consts_cap) * sizeof(Num)));
  lc->fors = static_cast<ForValues *>(lazy_map((size_t(nlines) + 2) * sizeof(ForValues)));
  if (!lc->slot || !lc->lines || !lc->ops || !lc->consts || !lc->fors) {
    line_cache_release(seg);
    return;
  }
  // Each entry knows its line; the one after the last stands for where the
  // lines end (the end of the code, or a damaged line).
  int32_t n = 0;
  uint16_t *l = seg->code;
  for (; l < end && line_words(l) >= 3; l = next_line(l)) {
    lc->slot[l - seg->code] = static_cast<uint16_t>(++n);
    lc->lines[n].line = l;
  }
  lc->lines[n + 1].line = l;
  if (line_string_ops.make) lc->str = line_string_ops.make(seg->codesz);
}

namespace {

// ---- decoding ---------------------------------------------------------------

// A numeric operand as get_nval reads it.
bool num_slot(LineCache *lc, uint16_t w, int index, Slot *s) {
  if (is_tmp_word(w)) {
    if (tmp_index(w) >= index) return false;
    s->kind = SL_TMP;
    s->at = tmp_index(w);
    return true;
  }
  if (!is_symtab_id(w)) return false;
  int cls;
  int32_t bounds, data;
  if (!scalar_operand(w, &cls, &bounds, &data)) return false;
  s->id = w;
  s->cls = static_cast<uint8_t>(cls);
  switch (cls) {
    case SYM_NUMBER: {
      if (lc->consts_used >= lc->consts_cap) {
        lc->area_full = true;
        return false;
      }
      Num *n = &lc->consts[lc->consts_used++];
      DECNUM *c = &n->d;
      sym_const_value(zd.symtab + data, c);
      n->has = NUM_DEC | (decbin_get(*c, &n->b) ? NUM_BIN : NUM_NOBIN);
      s->kind = SL_CONST;
      s->value = c;
      s->num = n;
      DECNUM r;
      math_round(c, 0, &r);
      s->int_ok = math_to_long(&r, &s->ival) == 0;
      return true;
    }
    case SYM_INTEGER:
    case SYM_DINTEGER:
      s->kind = SL_IVAR;
      s->at = data;
      return true;
    case SYM_REAL:
    case SYM_SHORT:
      s->kind = SL_RVAR;
      s->at = data;
      return true;
  }
  return false;
}

// A numeric array element of one or two subscripts whose array is
// allocated, as element_cell reads it: the array's bounds and data found
// once, the subscripts as numeric operands.
bool numeric_element(LineCache *lc, const uint16_t *p, const uint16_t *end, int index, DecOp *op) {
  if (!line_value_ops.nval_of || end - p < 2 || !is_symtab_id(p[0]) || p[1] < 1 || p[1] > 2 || end - p < 2 + p[1])
    return false;
  const ProgramSegment *seg = zd.cur_segment;
  const int32_t o = symtab_offset(p[0]);
  if (o + 2 > seg->symsz || o + sym_entry_words(seg->symtab[o + 1]) > seg->symsz) return false;
  const uint16_t *e = seg->symtab + o;
  const int cls = sym_ptype(e[1]);
  if ((cls != SYM_INTEGER && cls != SYM_DINTEGER && cls != SYM_REAL && cls != SYM_SHORT) || sym_dims(e[1]) != p[1] ||
      e[0] == 0 || e[0] >= HEAPSIZE || zd.trace >= 4)
    return false;
  const uint32_t h = zd.memory[e[0]];
  if (hb_type(h) != cls || hb_dims(h) != p[1]) return false;
  get_block(e[0], &op->bounds, &op->data);
  op->array = p[0];
  op->ecls = static_cast<uint8_t>(cls);
  op->dims = static_cast<uint8_t>(p[1]);
  if (!num_slot(lc, p[2], index, &op->a) || (op->dims == 2 && !num_slot(lc, p[3], index, &op->b))) return false;
  op->kind = OP_ELEM;
  return true;
}

// The operand count of the operations run through their own routine: each
// operand is one word (a symbol or an intermediate result) or a literal.
int generic_operands(uint16_t t) {
  switch (t) {
    case SK_UMINUS: case SK_NOT: case SK_INT: case SK_ABS: case SK_SGN: case SK_SQR: case SK_EXP:
    case SK_LOG: case SK_LGT: case SK_SIN: case SK_COS: case SK_TAN: case SK_LEN: case SK_CHRS:
    case SK_SVAR: case SK_STRLIT: case SK_NVAL: case SK_NVAR_REF: case SK_SVAR_REF: case SK_SCOPY:
      return 1;
    case SK_POW: case SK_IDIV: case SK_MOD: case SK_AND: case SK_OR: case SK_EXOR: case SK_CONCAT:
    case SK_SASSIGN: case SK_SUBSTR1: case SK_POS: case SK_SLT: case SK_SLE: case SK_SGT: case SK_SGE:
    case SK_SEQ: case SK_SNE: case SK_PLUS: case SK_MINUS: case SK_MULT: case SK_DIVIDE: case SK_NLT:
    case SK_NLE: case SK_NGT: case SK_NGE: case SK_NEQ: case SK_NNE: case SK_NASSIGN:
      return 2;
    case SK_SUBSTR2: case SK_SUBSTR3:
      return 3;
  }
  return -1;
}

// Decodes the expression item at p (up to end) into the area: its
// operations in *first and *count, its closing delimiter token in *delim,
// p moved past the delimiter.  False when an operation is not one of those
// decoded or a word is out of place.
bool decode_item(LineCache *lc, uint16_t *&p, const uint16_t *end, int32_t *first, int *count, uint16_t *delim) {
  *first = lc->ops_used;
  int n = 0;
  for (;;) {
    if (p >= end) return false;
    uint16_t t = *p++;
    const SecondaryKeywordRow *row = skeywd_lookup(t);
    if (!row || !row->exec) return false;
    if (row->exec == xpxa_delim) {
      if (n == 0) return false;
      *delim = t;
      *count = n;
      return true;
    }
    if (lc->ops_used >= lc->ops_cap) lc->area_full = true;
    if (n >= STMPS || lc->ops_used >= lc->ops_cap) return false;
    DecOp &op = lc->ops[lc->ops_used];
    op = DecOp{};
    op.token = t;
    op.fn = row->exec;
    op.words = p;
    switch (t) {
      case SK_PLUS: case SK_MINUS: case SK_MULT: case SK_DIVIDE:
      case SK_NLT: case SK_NLE: case SK_NGT: case SK_NGE: case SK_NEQ: case SK_NNE:
        if (!line_value_ops.arith || !line_value_ops.ncompare || !line_value_ops.nval_of) goto generic;
        if (end - p < 2 || !num_slot(lc, p[0], n, &op.a) || !num_slot(lc, p[1], n, &op.b)) return false;
        op.kind = (t == SK_PLUS || t == SK_MINUS || t == SK_MULT || t == SK_DIVIDE) ? OP_ARITH : OP_CMP;
        p += 2;
        break;
      case SK_INT: case SK_ABS: case SK_SGN: case SK_IDIV: case SK_MOD: {
        const int k = t == SK_IDIV || t == SK_MOD ? 2 : 1;
        const int32_t consts = lc->consts_used;
        if (end - p >= k && num_slot(lc, p[0], n, &op.a) && (k == 1 || num_slot(lc, p[1], n, &op.b))) {
          op.kind = OP_EXACT;
          op.dims = static_cast<uint8_t>(k);
          p += k;
          break;
        }
        lc->consts_used = consts;
        op.a = op.b = Slot{};
        goto generic;
      }
      case SK_NASSIGN: {
        if (!line_value_ops.nassign) goto generic;
        if (end - p < 2) return false;
        // The target: a numeric variable, or an earlier result (an element).
        uint16_t w = p[0];
        if (is_symtab_id(w)) {
          if (!num_slot(lc, w, n, &op.a) || op.a.kind == SL_CONST) return false;
        } else if (!num_slot(lc, w, n, &op.a)) {
          return false;
        }
        if (!num_slot(lc, p[1], n, &op.b)) return false;
        op.kind = OP_NASSIGN;
        p += 2;
        break;
      }
      case SK_NELEM: case SK_NELEM_REF:
        if (numeric_element(lc, p, end, n, &op)) {
          p += 2 + op.dims;
          break;
        }
        [[fallthrough]];
      case SK_SELEM: case SK_SELEM_REF: {
        // The array (a symbol or an earlier result), the subscript count,
        // one word per subscript.
        if (end - p < 2 || (!is_symtab_id(p[0]) && !(is_tmp_word(p[0]) && tmp_index(p[0]) < n)) || p[1] > 6 ||
            end - p < 2 + p[1])
          return false;
        for (int i = 0; i < p[1]; ++i) {
          const uint16_t w = p[2 + i];
          if (is_literal_head(w) || !(is_symtab_id(w) || (is_tmp_word(w) && tmp_index(w) < n))) return false;
        }
        p += 2 + p[1];
        op.kind = OP_GENERIC;
        break;
      }
      default:
        if (line_value_ops.real_fn_of) {
          // A numeric function of one or two operands, each a symbol or an
          // earlier result.
          int k = 0;
          op.real_fn = line_value_ops.real_fn_of(t, &k, false);
          if (op.real_fn && k > 0 && end - p >= k && num_slot(lc, p[0], n, &op.a) && (k == 1 || num_slot(lc, p[1], n, &op.b))) {
            op.kind = OP_REAL_FN;
            op.dims = static_cast<uint8_t>(k);
            p += k;
            break;
          }
        }
      generic: {
        int k = generic_operands(t);
        if (k < 0) return false;
        for (int i = 0; i < k; ++i) {
          if (p >= end) return false;
          if (is_literal_head(*p)) {
            p += literal_words(literal_length(*p));
            if (p > end) return false;
          } else if (is_tmp_word(*p)) {
            if (tmp_index(*p) >= n) return false;
            ++p;
          } else if (is_symtab_id(*p)) {
            ++p;
          } else {
            return false;
          }
        }
        op.kind = OP_GENERIC;
        break;
      }
    }
    ++lc->ops_used;
    ++n;
  }
}

// The line a GOTO to symbol id goes to, as do_goto finds it; null when
// do_goto has to decide (not a line reference, unresolved).
uint16_t *line_target(uint16_t id) {
  const ProgramSegment *seg = zd.cur_segment;
  const int32_t o = symtab_offset(id);
  if (o + 2 > seg->symsz || o + sym_entry_words(seg->symtab[o + 1]) > seg->symsz) return nullptr;
  const uint16_t *e = seg->symtab + o;
  const uint16_t kind = e[1] & INFO_LREF_MASK;
  if ((kind != INFO_LLINE && kind != INFO_LLABEL) || e[0] == SYM_UNRESOLVED || e[0] >= seg->codesz) return nullptr;
  return zd.code + e[0];
}

// An item of one numeric operand is loaded directly.
void mark_value(LineCache *lc, DecOp *op, int count) {
  Slot s;
  if (count == 1 && op->token == SK_NVAL && num_slot(lc, op->words[0], 0, &s)) {
    op->kind = OP_VALUE;
    op->a = s;
  }
}

// Whether a slot is a REAL cell of a FOR counter.
bool is_counter(const LineCache *lc, const Slot &s) {
  if (s.kind != SL_RVAR || s.cls != SYM_REAL) return false;
  for (int k = 0; k < lc->ncounters; ++k)
    if (lc->counters[k] == s.at) return true;
  return false;
}

// Whether a run kind reads its operands through the chains (chain_operand).
bool chain_run(uint8_t run) {
  return run == RUN_LET_CHAIN || run == RUN_LET_INT || run == RUN_IF_CHAIN || run == RUN_LET_DEC || run == RUN_IF_DEC;
}

// How the operations before a string form run: as an item's, or as a
// chain (one with OP_EXACT operations) whose last value the form reads.
enum : uint8_t { STR_PREFIX_ITEM, STR_PREFIX_CHAIN, STR_PREFIX_XCHAIN };

// Whether a line reads its operands through the chains.
bool chain_line(const DecLine &d) {
  return chain_run(d.run) || (d.run == RUN_STRING && d.nstep != STR_PREFIX_ITEM);
}

// The operations of a chain line that run_chain reads operands of.
int chain_ops(const DecLine &d) {
  if (d.fuse == FUSE_STRING) return d.nlimit;
  return d.kind == DL_LET ? d.nops - 1 : d.nops;
}

// Whether a chain line's operations are all +, - and * (and, for an IF, a
// comparison last) of REAL and SHORT cells, constants and earlier results:
// such a chain may run in decimal alone (run_dec_chain).  A FOR counter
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

// The handler of each run kind (see "the handlers").
using Handler = DecLine *(*)(LineCache *lc, DecLine *d);
extern const Handler run_handlers[];

// A chain's reads of FOR counters' cells made SL_CVAR.
void mark_counters(LineCache *lc, const DecLine &d) {
  DecOp *op = lc->ops + d.first;
  for (int i = 0; i < chain_ops(d); ++i) {
    for (Slot *s : {&op[i].a, &op[i].b})
      if (is_counter(lc, *s)) s->kind = SL_CVAR;
  }
}

// The subscripts of a RUN_ITEM line's elements that read FOR counters'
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

// Notes the cell of a REAL FOR counter; the chains of the lines decoded
// under the current generation read it as SL_CVAR from then on, and so do
// their RUN_ITEM lines' element subscripts.
void add_counter(LineCache *lc, int32_t cell) {
  for (int i = 0; i < lc->ncounters; ++i)
    if (lc->counters[i] == cell) return;
  if (lc->ncounters == static_cast<int>(std::size(lc->counters))) return;
  lc->counters[lc->ncounters++] = cell;
  for (int32_t i = 1; i <= lc->nlines; ++i) {
    DecLine &d = lc->lines[i];
    if (d.gen == line_generation && lc->area_gen == line_generation && d.run == RUN_ITEM) mark_subscripts(lc, d);
    if (d.gen == line_generation && lc->area_gen == line_generation && chain_line(d)) {
      mark_counters(lc, d);
      if ((d.run == RUN_LET_DEC || d.run == RUN_IF_DEC) && !dec_chain_line(lc, d)) {
        // It reads the counter now: through the chain, which reads it in binary.
        d.run = d.run == RUN_LET_DEC ? RUN_LET_CHAIN : RUN_IF_CHAIN;
        d.handler = run_handlers[d.run];
      }
    }
  }
}

// FOR variable = start TO limit [STEP step]: the variable's cell and the
// three items; false when the line runs through the statement's routine.
bool decode_for(LineCache *lc, uint16_t *p, const uint16_t *end, DecLine &d) {
  Slot v;
  if (p >= end || !is_symtab_id(*p) || !num_slot(lc, *p, 0, &v) || v.kind == SL_CONST) return false;
  d.token = *p++;
  d.cls = v.cls;
  d.cell = v.at;
  int32_t first, more;
  int count;
  uint16_t delim;
  if (!decode_item(lc, p, end, &first, &count, &delim) || delim != SK_TO) return false;
  d.first = first;
  d.nops = static_cast<uint8_t>(count);
  mark_value(lc, lc->ops + first, count);
  if (!decode_item(lc, p, end, &more, &count, &delim)) return false;
  d.nlimit = static_cast<uint8_t>(count);
  mark_value(lc, lc->ops + more, count);
  if (delim == SK_STEP) {
    if (!decode_item(lc, p, end, &more, &count, &delim)) return false;
    d.nstep = static_cast<uint8_t>(count);
    mark_value(lc, lc->ops + more, count);
  }
  d.after = p;
  d.kind = DL_FOR;
  if (d.cls == SYM_REAL) add_counter(lc, d.cell);
  return true;
}

// INT(a / b) in the chain of n operations at op: the quotient's operation
// marked when the INT right after it is the only one to read it.
void mark_floor_div(DecOp *op, int n) {
  for (int i = 0; i + 1 < n; ++i) {
    if (op[i].kind != OP_ARITH || op[i].token != SK_DIVIDE || op[i + 1].kind != OP_EXACT ||
        op[i + 1].token != SK_INT || op[i + 1].a.kind != SL_TMP || op[i + 1].a.at != i)
      continue;
    bool alone = true;
    for (int j = i + 2; j < n && alone; ++j)
      alone = !(op[j].a.kind == SL_TMP && op[j].a.at == i) && !(op[j].b.kind == SL_TMP && op[j].b.at == i);
    op[i].dims = alone;
  }
}

// Decodes line l into d under the current generation; DL_NONE when it
// runs from its words.
void decode_form(LineCache *lc, uint16_t *l, DecLine &d) {
  if (lc->area_gen != line_generation) {
    lc->ops_used = 0;
    lc->consts_used = 0;
    lc->full = 0;
    lc->area_gen = line_generation;
  }
  d = DecLine{};
  d.gen = line_generation;
  d.kind = DL_NONE;
  const int words = line_words(l);
  const int at = stmt_index(l);
  if (words < 3 || words <= at) return;
  const uint16_t token = l[at];
  const KeywordRow *row = pkeywd_lookup(token);
  if (!row || !row->exec) return;
  uint16_t *end = l + words;
  d.kind = DL_STMT;
  d.exec = row->exec;
  d.token = token;
  d.after = l + at + 1;
  if (token == TK_NEXT && row->exec == next_stmt_exec) {
    // The control variable's cell, as next_stmt finds it.
    Slot s;
    if (words > at + 1 && is_symtab_id(l[at + 1]) && num_slot(lc, l[at + 1], 0, &s) && s.kind != SL_CONST) {
      d.kind = DL_NEXT;
      d.token = l[at + 1];
      d.cls = s.cls;
      d.cell = s.at;
      if (d.cls == SYM_REAL) add_counter(lc, d.cell);
    }
    return;
  }
  const int32_t used = lc->ops_used, consts = lc->consts_used;
  if ((token == TK_GOTO && row->exec == goto_stmt_exec) || (token == TK_GOSUB && row->exec == gosub_stmt_exec)) {
    // A line reference resolved to its line.
    if (words > at + 1 && is_symtab_id(l[at + 1]) && (d.target = line_target(l[at + 1]))) {
      d.kind = token == TK_GOTO ? DL_GOTO : DL_GOSUB;
      d.after = l + at + 2;
    }
    return;
  }
  if (token == TK_RETURN && row->exec == return_stmt_exec) {
    // Without a value (nothing after it but a comment).
    if (words <= at + 1 || is_literal_head(l[at + 1])) d.kind = DL_RETURN;
    return;
  }
  if (token == TK_FOR && row->exec == for_stmt_exec) {
    if (!decode_for(lc, l + at + 1, end, d)) {
      lc->ops_used = used;
      lc->consts_used = consts;
      d = DecLine{};
      d.gen = line_generation;
      d.kind = DL_STMT;
      d.exec = row->exec;
      d.token = token;
      d.after = l + at + 1;
    }
    return;
  }
  if (token != TK_IMPLIED_LET && token != TK_LET && token != TK_IF) return;
  uint16_t *p = l + at + 1;
  int32_t first;
  int count;
  uint16_t delim;
  bool ok = decode_item(lc, p, end, &first, &count, &delim);
  if (ok && token == TK_IF) {
    ok = delim == SK_THEN && p < end;
    if (ok) {
      d.kind = is_symtab_id(*p) ? DL_IF_GOTO : DL_IF_STMT;
      d.token = *p;
      if (d.kind == DL_IF_GOTO) d.target = line_target(*p);
    }
  } else if (ok) {
    ok = delim == SK_EOL;
    d.kind = DL_LET;
  }
  if (!ok) {
    // Runs through the statement's routine; the area it took is given back.
    lc->ops_used = used;
    lc->consts_used = consts;
    d.kind = DL_STMT;
    d.token = token;
    return;
  }
  d.first = first;
  d.nops = static_cast<uint8_t>(count);
  d.after = p;
  // A chain: arithmetic and comparisons, for an assignment ending in an
  // arithmetic value stored into a scalar variable.
  const DecOp *op = lc->ops + first;
  if (d.kind == DL_LET && lc->str) {
    uint16_t *words[STMPS];
    for (int i = 0; i < count; ++i) words[i] = op[i].words - 1;
    int tail = 0;
    const int32_t at = line_string_ops.decode(lc->str, words, count, &tail);
    if (at >= 0) {
      d.fuse = FUSE_STRING;
      d.cell = at;
      d.nlimit = static_cast<uint8_t>(tail);
      return;
    }
  }
  if (d.kind == DL_LET && count == 2 && op[0].kind == OP_REAL_FN && op[1].kind == OP_NASSIGN &&
      op[1].a.kind != SL_TMP && op[1].b.kind == SL_TMP && op[1].b.at == 0) {
    d.fuse = FUSE_FUNC_STORE;
    // Into a REAL variable: the function's routine that may round its
    // result to the stored 14 digits itself (store_var keeps those as they
    // are).
    if (op[1].a.cls == SYM_REAL) {
      int k = 0;
      lc->ops[first].real_fn = line_value_ops.real_fn_of(op[0].token, &k, true);
    }
    return;
  }
  int arith_ops = count;
  if (d.kind == DL_LET) {
    const DecOp &last = op[count - 1];
    const DecOp &value = op[count - 2];
    arith_ops = count >= 2 && last.kind == OP_NASSIGN && last.a.kind != SL_TMP && last.b.kind == SL_TMP &&
                        last.b.at == count - 2 &&
                        (value.kind == OP_ARITH || (value.kind == OP_EXACT && value.token != SK_SGN))
                    ? count - 1
                    : 0;
  }
  bool chain = arith_ops > 0 && arith_ops <= MAX_CHAIN;
  for (int i = 0; chain && i < arith_ops; ++i)
    chain = op[i].kind == OP_ARITH || op[i].kind == OP_CMP || op[i].kind == OP_EXACT;
  if (!chain) return;
  mark_floor_div(lc->ops + first, arith_ops);
  d.fuse = FUSE_CHAIN;
  int64_t c;
  if (d.kind == DL_LET && arith_ops == 1 && (op[0].token == SK_PLUS || op[0].token == SK_MINUS) &&
      op[0].a.kind == SL_RVAR && op[0].a.cls == SYM_REAL && op[1].a.kind == SL_RVAR &&
      op[1].a.cls == SYM_REAL && op[1].a.at == op[0].a.at && op[0].b.kind == SL_CONST &&
      decint_get(*op[0].b.value, &c) && c >= 1 && c <= 98) {
    d.fuse = FUSE_STEP;
    d.cell = static_cast<int32_t>(op[0].token == SK_PLUS ? c : -c);
  }
  // A variable read again in the chain takes the value read first (no
  // operation of a chain stores into one).
  DecOp *ops = lc->ops + first;
  for (int i = 0; i < arith_ops; ++i) {
    for (int side = 0; side < 2; ++side) {
      Slot &s = side ? ops[i].b : ops[i].a;
      if (s.kind != SL_IVAR && s.kind != SL_RVAR) continue;
      for (int j = 0; j < 2 * i + side && !s.same; ++j) {
        const Slot &e = (j & 1) ? ops[j / 2].b : ops[j / 2].a;
        if (e.kind == s.kind && e.at == s.at && !e.same) s.same = static_cast<uint8_t>(1 + j);
      }
    }
  }
}

// How each run kind runs (the handlers, below).
DecLine *end_of_lines(LineCache *lc, DecLine *d);
Handler func_store_handler(const LineCache *lc, const DecLine &d);
Handler for_handler(LineCache *lc, const DecLine &d);
bool bin_chain_line(const LineCache *lc, const DecLine &d);
DecLine *run_int_let(LineCache *lc, DecLine *d);
DecLine *run_int_if(LineCache *lc, DecLine *d);
DecLine *run_let_bin(LineCache *lc, DecLine *d);
DecLine *run_if_cmp_const(LineCache *lc, DecLine *d);
DecLine *run_elem_store(LineCache *lc, DecLine *d);
DecLine *run_next_int(LineCache *lc, DecLine *d);

// The entry of line l of the table's code; null when l does not start a
// line of it.
inline DecLine *entry_at(const LineCache *lc, const uint16_t *l) {
  const size_t off = static_cast<size_t>(l - lc->code);
  if (off >= static_cast<size_t>(lc->codesz)) return nullptr;
  const uint16_t s = lc->slot[off];
  return s ? lc->lines + s : nullptr;
}

// Whether an operand is an INTEGER or DINTEGER variable or a whole
// constant in the INTEGER range (its ival).
bool int_operand(const Slot &s) {
  int64_t v;
  return s.kind == SL_IVAR || (s.kind == SL_CONST && s.int_ok && decint_get(*s.value, &v) && v == s.ival);
}

// Whether a RUN_ITEM line is V(s) = c or V(s) = X of a one-subscript
// INTEGER array and a whole constant in its range, or of a REAL array and
// a constant or REAL variable: the shapes run_elem_store takes.
bool elem_store_line(const LineCache *lc, const DecLine &d) {
  if (d.kind != DL_LET || d.nops != 2) return false;
  const DecOp &e = lc->ops[d.first], &st = lc->ops[d.first + 1];
  if (e.kind != OP_ELEM || e.token == SK_NELEM || e.dims != 1 || st.kind != OP_NASSIGN || st.a.kind != SL_TMP ||
      st.a.at != 0)
    return false;
  if (e.ecls == SYM_INTEGER) return st.b.kind == SL_CONST && int_operand(st.b);
  return e.ecls == SYM_REAL && (st.b.kind == SL_CONST || (st.b.kind == SL_RVAR && st.b.cls == SYM_REAL));
}

// Whether a chain of n operations has one of OP_EXACT.
bool has_exact(const DecOp *op, int n) {
  for (int i = 0; i < n; ++i)
    if (op[i].kind == OP_EXACT) return true;
  return false;
}
int string_stmt(int);

// How a FUSE_STRING line runs.  The operations before the string ones run
// as a chain when they are one and the form reads only their last value
// (INT(a / b) then a floor division).  The line goes on in the loop when
// none of its operations can run lines or reads through a routine of its
// own; else through the statement's routine's path (the string form's
// routine), with the line's state written.
void decode_string_run(LineCache *lc, DecLine &d) {
  DecOp *op = lc->ops + d.first;
  const int k = d.nlimit;
  const int reads = line_string_ops.reads(lc->str, d.cell, -1);
  bool chain = k > 0 && k <= MAX_CHAIN && !(reads & STR_READS_EARLIER);
  bool any = false;
  for (int i = 0; i < k; ++i) {
    chain = chain && (op[i].kind == OP_ARITH || op[i].kind == OP_CMP || op[i].kind == OP_EXACT);
    any = any || op[i].kind == OP_GENERIC || op[i].kind == OP_EXACT;
  }
  d.nstep = STR_PREFIX_ITEM;
  if (chain) {
    mark_floor_div(op, k);
    d.nstep = has_exact(op, k) ? STR_PREFIX_XCHAIN : STR_PREFIX_CHAIN;
    any = false;
  }
  if (any || (reads & STR_READS_ROUTINE)) {
    d.run = RUN_STMT;
    d.exec = string_stmt;
    return;
  }
  d.run = RUN_STRING;
  if (d.nstep != STR_PREFIX_ITEM && lc->ncounters) mark_counters(lc, d);
}

// The line's decoded form and how it runs.  Out of the loop that runs the
// lines (it runs once a line a generation).
[[gnu::noinline]] void decode(LineCache *lc, DecLine &d) {
  uint16_t *l = d.line;
  if (&d == lc->lines + lc->nlines + 1) {
    // Where the lines end.
    d.gen = line_generation;
    d.run = RUN_NONE;
    d.handler = end_of_lines;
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
  if (d.fuse == FUSE_STRING) {
    decode_string_run(lc, d);
    d.handler = run_handlers[d.run];
    return;
  }
  switch (d.kind) {
    case DL_NONE: d.run = RUN_NONE; break;
    case DL_STMT: d.run = RUN_STMT; break;
    case DL_RETURN: d.run = RUN_RETURN; break;
    case DL_NEXT: d.run = RUN_NEXT; break;
    case DL_FOR: d.run = RUN_FOR; break;
    case DL_GOTO: d.run = RUN_GOTO; break;
    case DL_GOSUB: d.run = RUN_GOSUB; break;
    default:
      d.run = d.fuse == FUSE_STEP                             ? RUN_STEP
              : d.fuse == FUSE_FUNC_STORE                     ? RUN_FUNC_STORE
              : d.fuse == FUSE_CHAIN && d.kind == DL_LET      ? RUN_LET_CHAIN
              : d.fuse == FUSE_CHAIN                          ? RUN_IF_CHAIN
                                                              : RUN_ITEM;
      if (d.run == RUN_ITEM) {
        for (int i = 0; i < d.nops; ++i)
          if (lc->ops[d.first + i].kind == OP_GENERIC || lc->ops[d.first + i].kind == OP_EXACT)
            d.run = RUN_ITEM_ANY;
      } else if ((d.run == RUN_LET_CHAIN || d.run == RUN_IF_CHAIN) && has_exact(lc->ops + d.first, d.nops)) {
        // Out of the loop's code, through let_int's case (a case of their
        // own would cost every other kind); an IF whose THEN has a
        // statement or an unresolved line runs its item as before.
        if (d.kind == DL_LET || d.target) {
          d.fuse = FUSE_XCHAIN;
          d.run = RUN_LET_INT;
        } else {
          d.run = RUN_ITEM_ANY;
        }
      } else if (d.run == RUN_LET_CHAIN || d.run == RUN_IF_CHAIN) {
        // One operation of REAL or SHORT cells and constants.
        // (A FOR counter read stays in the chain, which reads it in binary.)
        const DecOp &o = lc->ops[d.first];
        const bool dec = (o.a.kind == SL_CONST || o.a.kind == SL_RVAR) && (o.b.kind == SL_CONST || o.b.kind == SL_RVAR) &&
                         !is_counter(lc, o.a) && !is_counter(lc, o.b);
        if (d.run == RUN_LET_CHAIN && d.nops == 2 && dec && o.kind == OP_ARITH && o.token != SK_DIVIDE)
          d.run = RUN_LET_ARITH;
        else if (d.run == RUN_IF_CHAIN && d.nops == 1 && dec && o.kind == OP_CMP)
          d.run = RUN_IF_CMP;
        if (d.run == RUN_LET_CHAIN || d.run == RUN_LET_ARITH) {
          const int cls = lc->ops[d.first + d.nops - 1].a.cls;
          if (cls == SYM_INTEGER || cls == SYM_DINTEGER) d.run = RUN_LET_INT;
        }
      }
      if (chain_run(d.run) && lc->ncounters) mark_counters(lc, d);
      if ((d.run == RUN_LET_INT && d.fuse == FUSE_CHAIN && d.nops == 2) ||
          (d.run == RUN_IF_CHAIN && d.nops == 1 && d.target)) {
        // Of INTEGER operands alone: through let_int's case.
        const DecOp &o = lc->ops[d.first];
        const bool shape = d.run == RUN_LET_INT ? o.kind == OP_ARITH && o.token != SK_DIVIDE : o.kind == OP_CMP;
        if (shape && int_operand(o.a) && int_operand(o.b)) {
          d.fuse = d.run == RUN_LET_INT ? FUSE_INT_LET : FUSE_INT_IF;
          d.run = RUN_LET_INT;
        }
      }
      if ((d.run == RUN_LET_CHAIN || d.run == RUN_IF_CHAIN) && dec_chain_line(lc, d)) {
        d.run = d.run == RUN_LET_CHAIN ? RUN_LET_DEC : RUN_IF_DEC;
        d.dec_skip = 0;
      }
      break;
  }
  if (d.run == RUN_ITEM && lc->ncounters) mark_subscripts(lc, d);
  // Handlers of their own for the commonest shapes of two run kinds.
  d.handler = run_handlers[d.run];
  if (d.run == RUN_FUNC_STORE) d.handler = func_store_handler(lc, d);
  if (d.run == RUN_FOR) d.handler = for_handler(lc, d);
  if (d.run == RUN_LET_INT && d.fuse == FUSE_INT_LET) d.handler = run_int_let;
  if (d.run == RUN_LET_INT && d.fuse == FUSE_INT_IF) d.handler = run_int_if;
  if (d.run == RUN_LET_CHAIN && bin_chain_line(lc, d)) {
    d.handler = run_let_bin;
    d.dec_skip = 0;
  }
  if (d.run == RUN_IF_CMP && lc->ops[d.first].a.kind == SL_RVAR && lc->ops[d.first].b.kind == SL_CONST)
    d.handler = run_if_cmp_const;
  if (d.run == RUN_ITEM && elem_store_line(lc, d)) d.handler = run_elem_store;
  if (d.run == RUN_NEXT && (d.cls == SYM_INTEGER || d.cls == SYM_DINTEGER)) d.handler = run_next_int;
}

// ---- running ----------------------------------------------------------------

// A numeric operand as get_nval gives it.
[[gnu::always_inline]] inline void load_num(const Slot &s, RES *r) {
  switch (s.kind) {
    case SL_CONST:
      r->type = R_REAL;
      r->id = s.id;
      r->v.d = *s.value;
      return;
    case SL_IVAR:
      r->type = R_INTEGER;
      r->id = s.id;
      r->v.i = static_cast<int32_t>(zd.memory[s.at]);
      return;
    case SL_RVAR:
      r->type = R_REAL;
      r->id = s.id;
      std::memcpy(&r->v.d, &zd.memory[s.at], sizeof(DECNUM));
      return;
    default:
      *r = stmps[s.at];
      if (r->type != R_REAL && r->type != R_INTEGER) line_value_ops.nval_of(r);
      return;
  }
}

// NASSIGN's operands as op_nassign reads them.
inline void nassign(const DecOp &op, RES *res) {
  RES target, value;
  if (op.a.kind == SL_TMP) {
    target = stmps[op.a.at];
  } else {
    target.type = static_cast<uint32_t>(op.a.cls) | R_POINTER;
    target.id = op.a.id;
    target.v.i = op.a.at;
  }
  switch (op.b.kind) {
    case SL_CONST:
      value.type = R_REAL;
      value.id = op.b.id;
      value.v.d = *op.b.value;
      break;
    case SL_IVAR:
      value.type = op.b.cls;
      value.id = op.b.id;
      value.v.i = static_cast<int32_t>(zd.memory[op.b.at]);
      break;
    case SL_RVAR:
      value.type = op.b.cls;
      value.id = op.b.id;
      std::memcpy(&value.v.d, &zd.memory[op.b.at], sizeof(DECNUM));
      break;
    default:
      value = stmps[op.b.at];
      member_to_ref(&value);
      break;
  }
  line_value_ops.nassign(&target, &value, res);
}

// +, -, *, / as arith_values computes them, the exact integer case of two
// REAL values first.
inline void arith(uint16_t token, RES *a, RES *b, RES *res) {
  if (a->type == R_REAL && b->type == R_REAL) {
    const char c = token == SK_PLUS ? '+' : token == SK_MINUS ? '-' : token == SK_MULT ? '*' : '/';
    if (decint_arith(c, a->v.d, b->v.d, &res->v.d)) {
      res->type = R_REAL;
      res->id = 0;
      return;
    }
  }
  line_value_ops.arith(token, a, b, res);
}

// NASSIGN of a value into a scalar variable, as nassign_values stores it.
// A REAL value of at most 14 digits goes into a REAL variable unrounded
// (rounding it to 14 digits changes nothing), a longer one rounded to 14
// as the store rounds it when that stays in range.
// The variable trace's record of a store into the variable, as store_var
// makes it.
inline void trace_store(const Slot &target) {
  if (!zd_hooks.trace_var) return;
  RES t;
  t.type = static_cast<uint32_t>(target.cls) | R_POINTER;
  t.id = target.id;
  t.v.i = target.at;
  zd_hooks.trace_var(&t);
}

// In line in its callers (run_item_line's element stores above all).
[[gnu::always_inline]] inline void store_var(const Slot &target, RES *value, RES *res) {
  RES &t = *res;
  t.type = static_cast<uint32_t>(target.cls) | R_POINTER;
  t.id = target.id;
  t.v.i = target.at;
  if (target.cls == SYM_REAL && value->type == R_REAL && value->v.d.sign != DEC_NULL) {
    DECNUM d = value->v.d;
    if (math_fits_real(&d) || math_precision_real(&d) == 0) {
      std::memcpy(&zd.memory[target.at], &d, sizeof(DECNUM));
      if (zd_hooks.trace_var) zd_hooks.trace_var(&t);
      return;
    }
  }
  RES ref = t;
  line_value_ops.nassign(&ref, value, res);
}

// A numeric operand as get_real reads it.
inline void load_real(const Slot &s, DECNUM *d) {
  switch (s.kind) {
    case SL_CONST: *d = *s.value; return;
    case SL_IVAR: math_from_long(static_cast<int32_t>(zd.memory[s.at]), d); return;
    case SL_RVAR: std::memcpy(d, &zd.memory[s.at], sizeof(DECNUM)); return;
    default: {
      RES r;
      load_num(s, &r);
      if (r.type == R_INTEGER) math_from_long(r.v.i, d);
      else *d = r.v.d;
    }
  }
}

// A numeric function of REAL arguments as its executor computes it: its
// value in *v, the function's errors raised; real_fn, the value as a result.
inline void real_fn_value(const DecOp &op, DECNUM *v) {
  DECNUM args[2];
  load_real(op.a, &args[0]);
  if (op.dims == 2) load_real(op.b, &args[1]);
  zd.line = op.words + op.dims;
  const int rc = op.real_fn(op.token, args, v);
  if (rc < 0) raise_error(-rc);
  if (rc) chk_math(rc);
}
inline void real_fn(const DecOp &op, RES *res) {
  real_fn_value(op, &res->v.d);
  res->type = R_REAL;
  res->id = 0;
}

// A subscript as get_int reads it.
inline int32_t subscript(const Slot &s) {
  if (s.kind == SL_CONST && s.int_ok) return s.ival;
  if (s.kind == SL_RVAR || s.kind == SL_CVAR) {
    // A whole number in range rounds to itself; a counter kept in binary
    // (SL_CVAR) is that number, its decimal made where it is not in range.
    DECNUM d;
    int64_t v;
    if (s.kind == SL_CVAR && bin_cell_get(s.at, &v)) {
      if (v >= INT32_MIN && v <= INT32_MAX) return static_cast<int32_t>(v);
      decint_put(v, &d);
    } else {
      std::memcpy(&d, &zd.memory[s.at], sizeof d);
      if (decint_get(d, &v) && v >= INT32_MIN && v <= INT32_MAX) return static_cast<int32_t>(v);
    }
    return real_to_int(&d);
  }
  RES r;
  load_num(s, &r);
  if (r.type == R_INTEGER) return r.v.i;
  int64_t v;
  if (decint_get(r.v.d, &v) && v >= INT32_MIN && v <= INT32_MAX) return static_cast<int32_t>(v);
  return real_to_int(&r.v.d);
}

// NELEM, NELEM_REF: the element's value or a reference to it, as op_nelem
// and element_cell give them (a subscript outside its bounds is error 17).
[[gnu::always_inline]] inline void element(const DecOp &op, RES *res) {
  int64_t index = 0;
  for (int d = 0; d < op.dims; ++d) {
    const int32_t lower = static_cast<int32_t>(zd.memory[op.bounds + 2 * d]);
    const int32_t count = static_cast<int32_t>(zd.memory[op.bounds + 2 * d + 1]);
    const int64_t i = static_cast<int64_t>(subscript(d ? op.b : op.a)) - lower;
    if (i < 0 || i >= count) raise_error(E_SUBSCRIPT);
    index = index * count + i;
  }
  const bool real = op.ecls == SYM_REAL || op.ecls == SYM_SHORT;
  const int32_t cell = op.data + static_cast<int32_t>(index) * (real ? 3 : 1);
  if (op.token == SK_NELEM) {
    const Slot s{real ? SL_RVAR : SL_IVAR, op.ecls, op.array, cell, nullptr, nullptr, 0, false, 0};
    load_num(s, res);
  } else {
    res->type = static_cast<uint32_t>(op.ecls) | R_POINTER;
    res->id = op.array;
    res->v.i = cell;
  }
}

// ---- chains of arithmetic -----------------------------------------------------

[[gnu::always_inline]] inline bool as_bin(Num &n) {
  if (n.has & NUM_BIN) return true;
  if (n.has & NUM_NOBIN) return false;
  const bool ok = decbin_get(n.d, &n.b);
  n.has |= ok ? NUM_BIN : NUM_NOBIN;
  return ok;
}

// A scaled value made here always has a decimal form (its exponent was
// checked when it was made).
inline const DECNUM &as_dec(Num &n) {
  if (!(n.has & NUM_DEC)) {
    decbin_put(n.b, &n.d);
    n.has |= NUM_DEC;
  }
  return n.d;
}

// A numeric operand of a chain, as get_nval gives it: a constant in both
// forms, a REAL or SHORT cell's decimal, an INTEGER or DINTEGER cell's
// integer, an earlier result.
inline Num *chain_operand(const Slot &s, Num *v, Num *in, int k) {
  switch (s.kind) {
    case SL_CONST:
      // Both forms are ready: nothing is written to it.
      return const_cast<Num *>(s.num);
    case SL_IVAR:
      if (s.same) return &in[s.same - 1];
      in[k].has = NUM_BIN;
      in[k].b = DecBin{static_cast<int32_t>(zd.memory[s.at]), 0};
      return &in[k];
    case SL_RVAR:
      if (s.same) return &in[s.same - 1];
      in[k].has = NUM_DEC;
      std::memcpy(&in[k].d, &zd.memory[s.at], sizeof(DECNUM));
      return &in[k];
    case SL_CVAR: {
      if (s.same) return &in[s.same - 1];
      int64_t c;
      if (bin_cell_get(s.at, &c)) {
        in[k].has = NUM_BIN;
        in[k].b = DecBin{c, 0};
      } else {
        in[k].has = NUM_DEC;
        std::memcpy(&in[k].d, &zd.memory[s.at], sizeof(DECNUM));
      }
      return &in[k];
    }
    default:
      return &v[s.at];
  }
}

// The base-100 digit count of a number, for a scaled value only about
// (from the bit length of its integer: log2(100) is about 20 / 3).
inline int num_digits(const Num &n) {
  if (n.has & NUM_DEC) return n.d.ndigits;
  const uint64_t u = n.b.c < 0 ? static_cast<uint64_t>(-n.b.c) : static_cast<uint64_t>(n.b.c);
  return u ? ((64 - __builtin_clzll(u)) * 3 + 19) / 20 : 0;
}

// Whether the binary forms are worth trying for a op b: the digit counts
// and exponents tell cheaply when an exact result of eight digits cannot
// come out (full-length products, far apart exponents), and a sum of
// decimals not yet read into binary, one of them long, costs less in
// decimal (reading the long one and spreading the sum back into digits
// cost more than the decimal addition).
inline bool may_fit(uint16_t token, const Num &a, const Num &b) {
  const int na = num_digits(a), nb = num_digits(b);
  if (token == SK_MULT) return na + nb <= 9;
  if (token == SK_DIVIDE) return na <= 6;
  if (!(a.has & b.has & NUM_DEC) || na == 0 || nb == 0) return true;
  if (!(a.has & NUM_BIN) && !(b.has & NUM_BIN) && (na >= 5 || nb >= 5)) return false;
  // The digits of a sum span from the higher exponent to the lower last digit.
  const int ea = a.d.exponent, eb = b.d.exponent;
  const int top = ea > eb ? ea : eb, low = ea - na < eb - nb ? ea - na : eb - nb;
  return top - low <= 8;
}

// Whether a binary result's power of 100 is kept: where every value of
// eight digits or fewer has its exponent in range.
inline bool bin_exponent_kept(int32_t q) {
  return static_cast<uint32_t>(q - (DEC_MIN_EXPONENT - 1)) <=
         static_cast<uint32_t>(DEC_MAX_EXPONENT - 8 - (DEC_MIN_EXPONENT - 1));
}

// +, -, *, / with arith_values' result: in binary where the exact result
// has the scaled form (bin_exponent_kept), else by the decimal routine
// with its error.
[[gnu::always_inline]] inline void chain_arith(uint16_t token, Num &a, Num &b, Num &r) {
  if (may_fit(token, a, b) && as_bin(a) && as_bin(b)) {
    bool ok;
    switch (token) {
      case SK_PLUS: ok = decbin_add(a.b, b.b, &r.b); break;
      case SK_MINUS: ok = decbin_sub(a.b, b.b, &r.b); break;
      case SK_MULT: ok = decbin_mul(a.b, b.b, &r.b); break;
      default: ok = decbin_div(a.b, b.b, &r.b); break;
    }
    if (ok && bin_exponent_kept(r.b.q)) {
      r.has = NUM_BIN;
      return;
    }
  }
  const DECNUM &x = as_dec(a), &y = as_dec(b);
  // The decimal routine straight; on any of its errors (or a null operand)
  // the layer's routine gives the result and the error number.
  int rc;
  switch (token) {
    case SK_PLUS: rc = decadd(&x, &y, &r.d); break;
    case SK_MINUS: rc = decsub(&x, &y, &r.d); break;
    case SK_MULT: rc = decmul(&x, &y, &r.d); break;
    default: rc = math_div(&x, &y, &r.d); break;
  }
  r.has = NUM_DEC;
  if (__builtin_expect(rc != 0 || r.d.sign == DEC_NULL, 0)) {
    switch (token) {
      case SK_PLUS: rc = math_add(&x, &y, &r.d); break;
      case SK_MINUS: rc = math_sub(&x, &y, &r.d); break;
      case SK_MULT: rc = math_mul(&x, &y, &r.d); break;
      default: break;
    }
    if (rc) chk_math(rc);
  }
}

// A comparison with ncompare_values' result (an INTEGER 0 or 1).
// The truth of a comparison `token` from the order c of its operands.
inline bool compare_truth(uint16_t token, int c) {
  switch (token) {
    case SK_NLT: return c < 0;
    case SK_NLE: return c <= 0;
    case SK_NGT: return c > 0;
    case SK_NGE: return c >= 0;
    case SK_NEQ: return c == 0;
    default: return c != 0;
  }
}

// math_cmp with the library's comparison in line; a null operand takes
// math_cmp for its error.
inline int compare_dec(const DECNUM *a, const DECNUM *b) {
  const int c = dec_compare(a, b);
  return __builtin_expect(c == DEC_NULLARG, 0) ? math_cmp(a, b) : c;
}

[[gnu::always_inline]] inline void chain_compare(uint16_t token, Num &a, Num &b, Num &r) {
  int c;
  if ((a.has & b.has & NUM_DEC) || !as_bin(a) || !as_bin(b))
    c = compare_dec(&as_dec(a), &as_dec(b));
  else
    c = decbin_cmp(a.b, b.b);
  r.has = NUM_BIN;
  r.b = DecBin{compare_truth(token, c), 0};
}

// The decimal of a REAL or SHORT cell or a constant: the constant's own, a
// cell's copied into *tmp.
inline const DECNUM *dec_operand(const Slot &s, DECNUM *tmp) {
  if (s.kind == SL_CONST) return s.value;
  std::memcpy(tmp, &zd.memory[s.at], sizeof(DECNUM));
  return tmp;
}

// The same for a chain's REAL value.
[[gnu::always_inline]] inline void store_dec(const Slot &target, const DECNUM &value) {
  // A REAL into a REAL variable as store_var stores it, without the records.
  if (target.cls == SYM_REAL) {
    DECNUM d = value;
    if (d.sign != DEC_NULL && (math_fits_real(&d) || math_precision_real(&d) == 0)) {
      std::memcpy(&zd.memory[target.at], &d, sizeof(DECNUM));
      trace_store(target);
      return;
    }
  }
  RES v, t;
  v.type = R_REAL;
  v.id = 0;
  v.v.d = value;
  store_var(target, &v, &t);
}
inline void store_num(const Slot &target, Num &value) { store_dec(target, as_dec(value)); }

// V=V+c (c from -98 to 98) on the REAL cell at `at` when only the last
// base-100 digit of V changes (step_units_digit, checked: a cell may hold
// any decimal).  The sum is then exact with the same digits above the
// last, as the decimal addition and the store give it; false, nothing
// changed, for any other value.
inline bool step_last_digit(int32_t at, int32_t c) {
  uint64_t w0;
  uint32_t w1;
  if (!step_units_digit<true>(&zd.memory[at], c, &w0, &w1)) return false;
  dec_store_words(&zd.memory[at], w0, w1);
  return true;
}

// The first n operations of a chain; result i in v[i].
void run_chain(const DecOp *op, int n, Num *v) {
  Num in[2 * MAX_CHAIN];
  delim = 0;
  for (int i = 0; i < n; ++i, ++op) {
    nxtmp = i;
    Num *a = chain_operand(op->a, v, in, 2 * i);
    Num *b = chain_operand(op->b, v, in, 2 * i + 1);
    if (op->kind == OP_ARITH)
      chain_arith(op->token, *a, *b, v[i]);
    else
      chain_compare(op->token, *a, *b, v[i]);
  }
}

// An INTEGER or DINTEGER variable's store of a chain's value that is not a
// whole number in range, by nassign_values as store_var stores it.
[[gnu::noinline, gnu::cold]] void store_int_rest(const Slot &target, Num &value) {
  RES v, ref, res;
  v.type = R_REAL;
  v.id = 0;
  v.v.d = as_dec(value);
  ref.type = static_cast<uint32_t>(target.cls) | R_POINTER;
  ref.id = target.id;
  ref.v.i = target.at;
  line_value_ops.nassign(&ref, &v, &res);
}

// A chain's value into an INTEGER or DINTEGER variable (RUN_LET_INT and
// the chains with INT, ABS, SGN, DIV or MOD): a whole binary result in the
// INTEGER range straight into the cell (the store's rounding and
// conversion give that same value), anything else by store_int_rest.
inline void store_int(const Slot &target, Num &value) {
  int32_t i;
  if ((value.has & NUM_BIN) && decbin_int32(value.b, &i)) {
    zd.memory[target.at] = static_cast<uint32_t>(i);
    trace_store(target);
  } else {
    store_int_rest(target, value);
  }
}
int xchain_line(const LineCache *lc, const DecLine &d);

// An int_operand's value.
inline int64_t int_value(const Slot &s) {
  return s.kind == SL_IVAR ? static_cast<int32_t>(zd.memory[s.at]) : s.ival;
}

// The line of RUN_LET_INT: an assignment (-1), or the condition of an IF
// (FUSE_INT_IF, FUSE_XCHAIN): its truth, 0 or 1, the jump left to the
// caller.  Out of line and sharing none of the REAL stores' inlined code.
// FUSE_INT_LET and FUSE_INT_IF: the chain's exact values of integers in
// 64 bits.  The assignment's stored where it is in the INTEGER range
// (true; false, nothing written, for the chain to give the error); the
// condition's truth, 0 or 1.
inline bool int_let_store(const DecOp *op, const DecLine &d) {
  const int64_t a = int_value(op->a), b = int_value(op->b);
  const int64_t r = op->token == SK_PLUS ? a + b : op->token == SK_MINUS ? a - b : a * b;
  if (r < INT32_MIN || r > INT32_MAX) return false;
  delim = 0;
  nxtmp = 1;
  zd.memory[op[1].a.at] = static_cast<uint32_t>(static_cast<int32_t>(r));
  trace_store(op[1].a);
  nxtmp = 2;
  zd.line = d.after;
  return true;
}
inline int int_if_truth(const DecOp *op) {
  const int64_t a = int_value(op->a), b = int_value(op->b);
  delim = 0;
  nxtmp = 1;
  return compare_truth(op->token, (a > b) - (a < b));
}

[[gnu::noipa]] int let_int(const LineCache *lc, const DecLine &d) {
  const DecOp *op = lc->ops + d.first;
  if (d.fuse != FUSE_CHAIN) {
    if (d.fuse == FUSE_XCHAIN) return xchain_line(lc, d);
    if (d.fuse == FUSE_INT_IF) return int_if_truth(op);
    if (int_let_store(op, d)) return -1;
  }
  Num v[MAX_CHAIN];
  run_chain(op, d.nops - 1, v);
  nxtmp = d.nops - 1;
  store_int(op[d.nops - 1].a, v[d.nops - 2]);
  nxtmp = d.nops;
  zd.line = d.after;
  return -1;
}

// INT, ABS, SGN, DIV and MOD of a chain (b null for the first three) with
// their routines' values: in binary where the exact value is the decimal
// routine's (decint.h), else by the decimal routine (realfn.h) with its
// error.  INT and ABS keep the forms their operand has.
inline void chain_exact(uint16_t token, Num &a, Num *b, Num &r) {
  switch (token) {
    case SK_INT:
      if (as_bin(a) && a.b.q >= 0) {
        r = a;  // a whole number already
        return;
      }
      if ((a.has & NUM_BIN) && decbin_floor(a.b, &r.b)) {
        r.has = NUM_BIN;
        return;
      }
      floor_value(as_dec(a), &r.d);
      r.has = NUM_DEC;
      return;
    case SK_ABS:
      r.has = a.has;
      if (a.has & NUM_BIN) r.b = decbin_abs(a.b);
      if (a.has & NUM_DEC) {
        if (math_sign(&a.d) < 0) math_neg(&a.d, &r.d);
        else r.d = a.d;
      }
      return;
    case SK_SGN:
      r.b = DecBin{(a.has & NUM_BIN) ? decbin_sgn(a.b) : math_sign(&a.d), 0};
      r.has = NUM_BIN;
      return;
    default: {
      const bool mod = token == SK_MOD;
      if (as_bin(a) && as_bin(*b) && (mod ? decbin_mod(a.b, b->b, &r.b) : decbin_idiv(a.b, b->b, &r.b))) {
        r.has = NUM_BIN;
        return;
      }
      if (mod) mod_value(as_dec(a), as_dec(*b), &r.d);
      else idiv_value(as_dec(a), as_dec(*b), &r.d);
      r.has = NUM_DEC;
      return;
    }
  }
}

// run_chain for a chain with OP_EXACT operations; INT(a / b) of a marked
// quotient as one floor division in binary where that gives the decimal
// routines' value.
[[gnu::noinline]] void run_xchain(const DecOp *op, int n, Num *v) {
  Num in[2 * MAX_CHAIN];
  delim = 0;
  for (int i = 0; i < n; ++i, ++op) {
    nxtmp = i;
    Num *a = chain_operand(op->a, v, in, 2 * i);
    if (op->kind == OP_EXACT) {
      chain_exact(op->token, *a, op->dims == 2 ? chain_operand(op->b, v, in, 2 * i + 1) : nullptr, v[i]);
      continue;
    }
    Num *b = chain_operand(op->b, v, in, 2 * i + 1);
    if (op->kind == OP_CMP) {
      chain_compare(op->token, *a, *b, v[i]);
    } else if (op->dims && as_bin(*a) && as_bin(*b) && decbin_floor_div(a->b, b->b, &v[i + 1].b)) {
      // The INT after it reads the quotient alone.
      v[i + 1].has = NUM_BIN;
      ++i;
      ++op;
    } else {
      chain_arith(op->token, *a, *b, v[i]);
    }
  }
}

// A chain's value into a scalar variable, as the stores of RUN_LET_CHAIN
// and RUN_LET_INT make it.
void let_xchain(const LineCache *lc, const DecLine &d) {
  const DecOp *op = lc->ops + d.first;
  Num v[MAX_CHAIN];
  run_xchain(op, d.nops - 1, v);
  nxtmp = d.nops - 1;
  const Slot &target = op[d.nops - 1].a;
  if (target.cls == SYM_INTEGER || target.cls == SYM_DINTEGER) store_int(target, v[d.nops - 2]);
  else store_num(target, v[d.nops - 2]);
  nxtmp = d.nops;
  zd.line = d.after;
}

// IF chain THEN line as the loop runs RUN_IF_CHAIN: the truth of the
// condition, then when true the jump.
bool if_xchain(const LineCache *lc, const DecLine &d) {
  Num v[MAX_CHAIN];
  run_xchain(lc->ops + d.first, d.nops, v);
  nxtmp = d.nops;
  const Num &last = v[d.nops - 1];
  return (last.has & NUM_BIN) ? last.b.c != 0 : !dec_is_zero(&last.d);
}

// A FUSE_XCHAIN line: a handler of its own, out of line, so that the
// loop's code for the other kinds stays as it is.
[[gnu::noipa]] int xchain_line(const LineCache *lc, const DecLine &d) {
  if (d.kind != DL_LET) return if_xchain(lc, d);
  let_xchain(lc, d);
  return -1;
}

// An INTEGER's value, or a whole REAL's below DECINT_LIMIT (exact in 64
// bits); false for anything else.
inline bool whole_value(const RES &r, int64_t *v) {
  if (r.type == R_INTEGER) {
    *v = r.v.i;
    return true;
  }
  return r.type == R_REAL && decint_get(r.v.d, v);
}

// A comparison of two loaded operands with ncompare_values' result (an
// INTEGER 0 or 1): two REALs by the decimal comparison in line, an INTEGER
// with an INTEGER or a whole REAL in 64 bits (both exact, so the order is
// the decimals' order), anything else by ncompare_values.
[[gnu::always_inline]] inline void item_compare(uint16_t token, RES *a, RES *b, RES *res) {
  int c;
  int64_t x, y;
  if (a->type == R_REAL && b->type == R_REAL) {
    c = compare_dec(&a->v.d, &b->v.d);
  } else if (whole_value(*a, &x) && whole_value(*b, &y)) {
    c = (x > y) - (x < y);
  } else {
    line_value_ops.ncompare(token, a, b, res);
    return;
  }
  res->type = R_INTEGER;
  res->id = 0;
  res->v.i = compare_truth(token, c);
}

// A whole constant of the INTEGER range into the INTEGER element `ref`
// refers to (the store's rounding leaves it as it is), *res the stored
// element's reference as the store gives it.
inline void store_int_element(const RES &ref, int32_t v, RES *res) {
  zd.memory[ref.v.i] = static_cast<uint32_t>(v);
  *res = ref;
  if (zd_hooks.trace_var) zd_hooks.trace_var(res);
}

// The REAL element `ref` refers to, as a store's target.
inline Slot real_element(const RES &ref) {
  return Slot{SL_RVAR, SYM_REAL, static_cast<uint16_t>(ref.id), ref.v.i, nullptr, nullptr, 0, false, 0};
}

// The item's operations, as xpxa_ref runs them: result i in stmps[i].
// Inlined into each caller: a call costs the hot loops of BM5-BM7 about a
// tenth of their instructions.
[[gnu::always_inline]] inline void run_item(const DecOp *op, int n) {
  delim = 0;
  for (int i = 0; i < n; ++i, ++op) {
    nxtmp = i;
    switch (op->kind) {
      case OP_ARITH: {
        RES a, b;
        load_num(op->a, &a);
        load_num(op->b, &b);
        arith(op->token, &a, &b, &stmps[i]);
        break;
      }
      case OP_CMP: {
        RES a, b;
        load_num(op->a, &a);
        load_num(op->b, &b);
        item_compare(op->token, &a, &b, &stmps[i]);
        break;
      }
      case OP_ELEM:
        element(*op, &stmps[i]);
        break;
      case OP_REAL_FN:
        real_fn(*op, &stmps[i]);
        break;
      case OP_NASSIGN: {
        // An earlier result into a scalar variable, or a REAL constant or
        // variable or an earlier result into a REAL element (an earlier
        // NELEM_REF's reference): stored as store_var stores, in one place.
        if (op->a.kind == SL_TMP && op->b.kind == SL_CONST && op->b.int_ok &&
            stmps[op->a.at].type == (R_INTEGER | R_POINTER)) {
          // A whole constant of the INTEGER range into an INTEGER element:
          // the store's rounding leaves it as it is.
          int64_t w;
          if (decint_get(*op->b.value, &w) && w == op->b.ival) {
            store_int_element(stmps[op->a.at], op->b.ival, &stmps[i]);
            break;
          }
        }
        const bool scalar = op->a.kind != SL_TMP && op->b.kind == SL_TMP;
        if (!scalar && !(op->a.kind == SL_TMP &&
                         (op->b.kind == SL_CONST || op->b.kind == SL_TMP || op->b.cls == SYM_REAL) &&
                         stmps[op->a.at].type == (R_REAL | R_POINTER) && stmps[op->a.at].id <= 0xFFFF)) {
          nassign(*op, &stmps[i]);
          break;
        }
        const Slot target = scalar ? op->a : real_element(stmps[op->a.at]);
        RES v;
        if (op->b.kind == SL_TMP) {
          v = stmps[op->b.at];
          member_to_ref(&v);
        } else {
          load_num(op->b, &v);
        }
        store_var(target, &v, &stmps[i]);
        break;
      }
      default: {
        zd.line = op->words;
        RES r;
        int rc = op->fn(op->token, &r);
        if (rc) raise_error(rc);
        stmps[i] = r;
        break;
      }
    }
  }
  nxtmp = n;
}

// The value of a FOR item, as xpxa_ref gives it and for_stmt loads it.
inline void item_value(const DecOp *op, int n, RES *r) {
  if (n == 1 && op->kind == OP_VALUE) {
    load_num(op->a, r);
    delim = 0;
    stmps[0] = *r;
    nxtmp = 1;
    return;
  }
  run_item(op, n);
  *r = stmps[n - 1];
  member_to_ref(r);
}

// FOR: the items in their order, then the loop opened.
int run_for(const LineCache *lc, const DecLine &d) {
  const DecOp *op = lc->ops + d.first;
  RES start, limit, step;
  item_value(op, d.nops, &start);
  ctl::load(&start);
  op += d.nops;
  item_value(op, d.nlimit, &limit);
  if (d.nstep) item_value(op + d.nlimit, d.nstep, &step);
  zd.line = d.after;
  return for_start(d.token, d.cls, d.cell, start, limit, d.nstep ? &step : nullptr);
}

// ---- the handlers -------------------------------------------------------------
//
// While lines run back to back (run_from below), the only per-line state
// written is zd.thisline; the rest of what exec_line sets (line_no,
// command_depth, restart_flag, nextline) follows from it and is written
// when something needs it: an error (set_error), the trace hooks, a
// statement's routine, a FOR or GOSUB record, and when the lines stop.
// zd.stmt_jmp is set once when they start.  A handler gives the entry that
// runs next, or one of the stops below (with the state then written).

// The stops: the state is all in zd and the loop goes on from zd.nextline
// (STOP_LINE), or zd.nextline is a line without a decoded form (STOP_WORDS).
DecLine *const STOP_LINE = reinterpret_cast<DecLine *>(uintptr_t{1});
DecLine *const STOP_WORDS = reinterpret_cast<DecLine *>(uintptr_t{2});
inline bool is_stop(const DecLine *d) { return reinterpret_cast<uintptr_t>(d) <= 2; }

// A FUSE_STRING line: the operations before the string ones as an item's,
// then the string form.  It runs as the statement routine of a RUN_STMT
// line (zd.thisline the line, zd.line its d.after), out of line, so that
// the loop's code for the other kinds stays as it is: a case of its own in
// the loop's switch costs every line of every program.
// The operations of a FUSE_STRING line (zd.line then its d.after).
[[gnu::noinline]] void string_line(const LineCache *lc, const DecLine &d) {
  const DecOp *op = lc->ops + d.first;
  const int k = d.nlimit;
  if (d.nstep != STR_PREFIX_ITEM) {
    Num v[MAX_CHAIN];
    if (d.nstep == STR_PREFIX_XCHAIN) run_xchain(op, k, v);
    else run_chain(op, k, v);
    // The last value where the form reads it, as get_int rounds it.
    Num &last = v[k - 1];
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
  } else if (k) {
    run_item(op, k);
  } else {
    delim = 0;
  }
  line_string_ops.run(lc->str, d.cell);
  zd.line = d.after;
}

[[gnu::noipa]] int string_stmt(int) {
  const LineCache *lc = zd.cur_segment->line_cache;
  string_line(lc, lc->lines[lc->slot[zd.thisline - lc->code]]);
  return 0;
}

// The state exec_line sets for the line of d, with nextline the line after.
inline void line_state(const DecLine *d) {
  zd.thisline = d->line;
  zd.line_no = line_number(d->line);
  zd.command_depth = 0;
  zd.restart_flag = RESTART_LINE;
  zd.nextline = d[1].line;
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

[[gnu::noipa]] DecLine *run_none(LineCache *, DecLine *d) {
  line_state_lazy = false;
  zd.nextline = d->line;
  return STOP_WORDS;
}

[[gnu::noipa]] DecLine *run_stmt(LineCache *, DecLine *d) {
  full_line(d);
  zd.line = d->after;
  const int r = run_statement(d->exec, d->token);
  if (r) raise_error(r);
  return STOP_LINE;
}

// RETURN from a plain GOSUB goes on in the loop; from an event's, which
// may restart a line or wait, the lines stop.
[[gnu::noipa]] DecLine *run_return(LineCache *lc, DecLine *d) {
  full_line(d);
  const int r = gosub_return();
  if (r) raise_error(r);
  if (zd.restart_flag != RESTART_LINE || zd.thisline != d->line) return STOP_LINE;
  line_state_lazy = true;
  return jump_to(lc, d, zd.nextline);
}

// NEXT: on to the line after it, or back to the line after the FOR.
[[gnu::noipa]] DecLine *run_next(LineCache *lc, DecLine *d) {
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

// NEXT of an INTEGER or DINTEGER variable: the loop on top stepped in
// line while it goes on, anything else as run_next takes it.
[[gnu::noipa]] DecLine *run_next_int(LineCache *lc, DecLine *d) {
  zd.line = d->after + 1;
  if (next_int_goes_on(d->token, d->cls, d->cell)) return jump_to(lc, d, zd.nextline);
  return run_next(lc, d);
}

// FOR keeps its line and looks for its NEXT from the line after.
[[gnu::noipa]] DecLine *run_for_line(LineCache *lc, DecLine *d) {
  line_state(d);
  const int r = run_for(lc, *d);
  if (r) raise_error(r);
  return go_to(lc, d, zd.nextline);
}

// FOR of a REAL variable and constants: the loop opened from the values
// made when the line was decoded (for_handler), the last item's value left
// where run_for leaves it.
[[gnu::noipa]] DecLine *run_for_const(LineCache *lc, DecLine *d) {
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
  return go_to(lc, d, zd.nextline);
}

// The handler of a RUN_FOR line: run_for_const for a REAL variable whose
// start, limit and step are constants the variable takes as they are,
// else run_for_line.
Handler for_handler(LineCache *lc, const DecLine &d) {
  const DecOp *op = lc->ops + d.first;
  const int n = d.nops + d.nlimit + d.nstep;
  if (d.cls != SYM_REAL || d.nops != 1 || d.nlimit != 1 || n > 3) return run_for_line;
  for (int i = 0; i < n; ++i)
    if (op[i].kind != OP_VALUE || op[i].a.kind != SL_CONST) return run_for_line;
  DECNUM one;
  math_one(&one);
  if (!for_real_values(*op[0].a.value, *op[1].a.value, d.nstep ? *op[2].a.value : one, &lc->fors[&d - lc->lines]))
    return run_for_line;
  return run_for_const;
}

[[gnu::noipa]] DecLine *run_goto(LineCache *, DecLine *d) {
  zd.line = d->after;
  if (__builtin_expect(zd_hooks.trace_flow != nullptr, 0)) trace_jump(d, d->target);
  return d->jump;
}

// GOSUB keeps the line and the one to return to.
[[gnu::noipa]] DecLine *run_gosub(LineCache *, DecLine *d) {
  line_state(d);
  zd.line = d->after;
  gosub_line(d->target);
  return d->jump;
}

// IF after its condition: when true the line or the statement after THEN.
// `full`: the line's state is written (RUN_ITEM_ANY).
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
// run_dec_chain answers false, with nothing written but its own results,
// when an error or a null comes up (or an operand of another kind, which
// dec_chain_line leaves out); the line then runs its chain as before,
// which gives the error.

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

// A chain operand's decimal: a constant's own, a cell's copied into *tmp,
// an earlier result; null for the other kinds.
inline const DECNUM *dec_chain_operand(const Slot &s, const DECNUM *r, DECNUM *tmp) {
  switch (s.kind) {
    case SL_CONST: return s.value;
    case SL_RVAR: std::memcpy(tmp, &zd.memory[s.at], sizeof(DECNUM)); return tmp;
    case SL_TMP: return &r[s.at];
    default: return nullptr;
  }
}

// a + b, a - b or a * b by the decimal routine; round: with a REAL
// store's rounding in one step (decmul_round_14 and its like).
[[gnu::always_inline]] inline int dec_arith(uint16_t token, bool round, const DECNUM *a, const DECNUM *b, DECNUM *r) {
  if (round)
    return token == SK_MULT ? decmul_round_14(a, b, r) : token == SK_PLUS ? decadd_round_14(a, b, r) : decsub_round_14(a, b, r);
  return token == SK_MULT ? decmul(a, b, r) : token == SK_PLUS ? decadd(a, b, r) : decsub(a, b, r);
}

// The first n operations of a dec_chain_line in decimal: result i in r[i];
// a comparison (the last operation) gives its truth in *truth.  round_last:
// the last result with a REAL store's rounding (the value store_dec keeps).
[[gnu::always_inline]] inline bool run_dec_chain(const DecOp *op, int n, DECNUM *r, int *truth, bool round_last) {
  for (int i = 0; i < n; ++i, ++op) {
    DECNUM x, y;
    const DECNUM *a = dec_chain_operand(op->a, r, &x);
    if (!a) return false;
    const DECNUM *b = dec_chain_operand(op->b, r, &y);
    if (!b) return false;
    if (op->kind == OP_CMP) {
      if (a->sign == DEC_NULL || b->sign == DEC_NULL) return false;
      *truth = compare_truth(op->token, dec_compare(a, b));
      return true;
    }
    const int rc = dec_arith(op->token, round_last && i == n - 1, a, b, &r[i]);
    if (rc != 0 || r[i].sign == DEC_NULL) return false;
  }
  return true;
}

// V = a op b of REAL values (+, - or *) straight in decimal, short values
// as well (as a decimal chain runs them, with the same result), with no
// error; else false, and the line runs as the chain runs it, which gives
// the error.  Into a REAL variable with the store's rounding in one step
// (the value store_dec keeps).
[[gnu::always_inline]] inline bool let_arith(const LineCache *lc, const DecLine *d) {
  const DecOp *op = lc->ops + d->first;
  DECNUM x, y, v;
  const DECNUM *a = dec_operand(op->a, &x), *b = dec_operand(op->b, &y);
  delim = 0;
  nxtmp = 0;
  const Slot &target = op[1].a;
  const bool real = target.cls == SYM_REAL;
  const int rc = dec_arith(op->token, real, a, b, &v);
  if (rc != 0 || v.sign == DEC_NULL) return false;
  nxtmp = 1;
  if (real) {
    std::memcpy(&zd.memory[target.at], &v, sizeof(DECNUM));
    trace_store(target);
  } else {
    store_dec(target, v);
  }
  nxtmp = 2;
  zd.line = d->after;
  return true;
}

[[gnu::always_inline]] inline void let_chain(const LineCache *lc, const DecLine *d) {
  const DecOp *op = lc->ops + d->first;
  Num v[MAX_CHAIN];
  run_chain(op, d->nops - 1, v);
  nxtmp = d->nops - 1;
  store_num(op[d->nops - 1].a, v[d->nops - 2]);
  nxtmp = d->nops;
  zd.line = d->after;
}

[[gnu::noipa]] DecLine *run_let_arith(LineCache *lc, DecLine *d) {
  if (!let_arith(lc, d)) let_chain(lc, d);
  return d + 1;
}

// The step on the last digit, else as RUN_LET_ARITH (out of line: the
// step's own path needs no frame for the chain).
[[gnu::noipa]] DecLine *run_step(LineCache *lc, DecLine *d) {
  if (!step_last_digit(lc->ops[d->first].a.at, d->cell)) return run_let_arith(lc, d);
  delim = 0;
  nxtmp = d->nops;
  if (__builtin_expect(zd_hooks.trace_var != nullptr, 0)) trace_store(lc->ops[d->first + 1].a);
  zd.line = d->after;
  return d + 1;
}

[[gnu::noipa]] DecLine *run_let_chain(LineCache *lc, DecLine *d) {
  let_chain(lc, d);
  return d + 1;
}

// ---- chains in binary alone -------------------------------------------------------
//
// The binary routines answer only where the exact result is the decimal
// routine's, so a chain whose every operation the binary forms take gives
// the values run_chain gives, whichever forms run_chain would have picked.
// A chain of +, -, * and / (the others run in decimal alone, RUN_LET_DEC)
// assigned to a variable first runs so, without the two forms' bookkeeping;
// where an operand has no scaled form or an operation declines, nothing
// has been written and the line runs its chain as before, the next
// DEC_CHAIN_SKIP runs too.

// Whether a chain line may run in binary alone: every operation one of
// +, -, * and / (an assignment's chain), every constant with its scaled
// form, the operands cells, constants or earlier results.
bool bin_chain_line(const LineCache *lc, const DecLine &d) {
  if (d.kind != DL_LET || d.nops < 2) return false;
  const DecOp *op = lc->ops + d.first;
  const auto operand = [](const Slot &s) {
    return s.kind == SL_CONST ? (s.num->has & NUM_BIN) != 0 : s.kind <= SL_CVAR;
  };
  for (int i = 0; i < d.nops - 1; ++i)
    if (op[i].kind != OP_ARITH || !operand(op[i].a) || !operand(op[i].b)) return false;
  return true;
}

// An operand's scaled form, as chain_operand and as_bin give it: in[k]
// keeps each cell read (a later read of the same variable takes it).
inline bool bin_operand(const Slot &s, const DecBin *v, DecBin *in, int k, DecBin *out) {
  switch (s.kind) {
    case SL_CONST:
      *out = s.num->b;
      return true;
    case SL_TMP:
      *out = v[s.at];
      return true;
    default:
      break;
  }
  if (s.same) {
    *out = in[s.same - 1];
    return true;
  }
  int64_t c;
  if (s.kind == SL_IVAR) {
    out->c = static_cast<int32_t>(zd.memory[s.at]);
    out->q = 0;
  } else if (s.kind == SL_CVAR && bin_cell_get(s.at, &c)) {
    *out = DecBin{c, 0};
  } else {
    DECNUM d;
    std::memcpy(&d, &zd.memory[s.at], sizeof d);
    if (!decbin_get(d, out)) return false;
  }
  in[k] = *out;
  return true;
}

// The first n operations of a bin_chain_line chain in binary, result i in
// v[i], as chain_arith's binary step gives it; false where any operand or
// operation declines.
inline bool run_bin_chain(const DecOp *op, int n, DecBin *v) {
  DecBin in[2 * MAX_CHAIN];
  for (int i = 0; i < n; ++i, ++op) {
    DecBin a, b;
    if (!bin_operand(op->a, v, in, 2 * i, &a) || !bin_operand(op->b, v, in, 2 * i + 1, &b)) return false;
    bool ok;
    switch (op->token) {
      case SK_PLUS: ok = decbin_add(a, b, &v[i]); break;
      case SK_MINUS: ok = decbin_sub(a, b, &v[i]); break;
      case SK_MULT: ok = decbin_mul(a, b, &v[i]); break;
      default: ok = decbin_div(a, b, &v[i]); break;
    }
    if (!ok || !bin_exponent_kept(v[i].q)) return false;
  }
  return true;
}

[[gnu::noipa]] DecLine *run_let_bin(LineCache *lc, DecLine *d) {
  if (chain_skipped(d)) return run_let_chain(lc, d);
  const DecOp *op = lc->ops + d->first;
  DecBin v[MAX_CHAIN];
  DECNUM r;
  if (__builtin_expect(!run_bin_chain(op, d->nops - 1, v) || !decbin_put(v[d->nops - 2], &r), 0)) {
    d->dec_skip = DEC_CHAIN_SKIP;
    return run_let_chain(lc, d);
  }
  delim = 0;
  nxtmp = d->nops - 1;
  store_dec(op[d->nops - 1].a, r);
  nxtmp = d->nops;
  zd.line = d->after;
  return d + 1;
}

[[gnu::noipa]] DecLine *run_let_dec(LineCache *lc, DecLine *d) {
  if (chain_skipped(d)) return run_let_chain(lc, d);
  const DecOp *op = lc->ops + d->first;
  DECNUM r[MAX_CHAIN];
  int truth;
  const Slot &target = op[d->nops - 1].a;
  const bool real = target.cls == SYM_REAL;
  if (__builtin_expect(!run_dec_chain(op, d->nops - 1, r, &truth, real), 0)) {
    d->dec_skip = DEC_CHAIN_SKIP;
    return run_let_chain(lc, d);
  }
  delim = 0;
  nxtmp = d->nops - 1;
  if (real) {
    // Rounded as the store rounds it.
    std::memcpy(&zd.memory[target.at], &r[d->nops - 2], sizeof(DECNUM));
    trace_store(target);
  } else {
    store_dec(target, r[d->nops - 2]);
  }
  nxtmp = d->nops;
  zd.line = d->after;
  return d + 1;
}

[[gnu::noipa]] DecLine *run_let_int(LineCache *lc, DecLine *d) {
  const int truth = let_int(lc, *d);
  return truth < 0 ? d + 1 : if_truth(d, truth != 0);
}

// FUSE_INT_LET and FUSE_INT_IF lines with handlers of their own, out of
// the routine shared with the INTEGER chains; a result outside the
// INTEGER range goes to it for the chain's error.
[[gnu::noipa]] DecLine *run_int_let(LineCache *lc, DecLine *d) {
  if (__builtin_expect(!int_let_store(lc->ops + d->first, *d), 0)) return run_let_int(lc, d);
  return d + 1;
}

[[gnu::noipa]] DecLine *run_int_if(LineCache *lc, DecLine *d) {
  return if_truth(d, int_if_truth(lc->ops + d->first) != 0);
}

[[gnu::noipa]] DecLine *run_func_store(LineCache *lc, DecLine *d) {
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

// RUN_FUNC_STORE lines of the commonest shapes, with handlers of their own
// chosen when the line is decoded (func_store_handler): arguments that are
// REAL or SHORT cells or constants, the value stored into a REAL variable.
// An argument's decimal, read straight (load_real's SL_RVAR and SL_CONST).
inline void real_arg(const Slot &s, DECNUM *d) {
  std::memcpy(d, s.kind == SL_CONST ? static_cast<const void *>(s.value) : &zd.memory[s.at], sizeof(DECNUM));
}

// The function's value as real_fn_value gives it, stored as store_dec stores
// it into a REAL variable.
[[gnu::noipa]] DecLine *run_func_real(LineCache *lc, DecLine *d) {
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

// V = X^2 of a REAL variable X: a whole X below 10^7.5 in magnitude squared
// in binary (real_square_stored), any other X as run_func_real.
[[gnu::noipa]] DecLine *run_func_square(LineCache *lc, DecLine *d) {
  const DecOp *op = lc->ops + d->first;
  DECNUM x;
  std::memcpy(&x, &zd.memory[op->a.at], sizeof x);
  // The square written straight into V's cell (*out is written only with
  // the value).
  if (!real_square_stored(&x, reinterpret_cast<DECNUM *>(&zd.memory[op[1].a.at]))) return run_func_real(lc, d);
  delim = 0;
  nxtmp = 1;
  if (__builtin_expect(zd_hooks.trace_var != nullptr, 0)) {
    zd.line = op->words + op->dims;  // where run_func_real's store records it
    trace_store(op[1].a);
  }
  nxtmp = 2;
  zd.line = d->after;
  return d + 1;
}

// V = F(X) of a REAL variable X for F = LOG, SIN or COS (whole: the
// routine of line_value_ops for the token): a whole X straight to the
// value the store keeps, any other X (and angle mode) as run_func_real.
template <LineValueOps::WholeFn LineValueOps::*whole>
[[gnu::noipa]] DecLine *run_func_whole(LineCache *lc, DecLine *d) {
  const DecOp *op = lc->ops + d->first;
  // The routine reads X's cell and writes V's as their two words (memcpy,
  // dec_load_words and dec_store_words), X before V, and V only with the
  // value: no copies through the stack on the way.
  const auto cell = [](int32_t at) { return reinterpret_cast<DECNUM *>(&zd.memory[at]); };
  if (!(line_value_ops.*whole)(op->token, cell(op->a.at), cell(op[1].a.at))) return run_func_real(lc, d);
  delim = 0;
  nxtmp = 1;
  if (__builtin_expect(zd_hooks.trace_var != nullptr, 0)) {
    zd.line = op->words + op->dims;  // where run_func_real's store records it
    trace_store(op[1].a);
  }
  nxtmp = 2;
  zd.line = d->after;
  return d + 1;
}

// Whether a constant is the whole number 2 in its normalised form.
inline bool is_two(const DECNUM &d) { return dec_head(&d) == 0x01010001u && d.digits[0] == 2; }

// The handler of a RUN_FUNC_STORE line: one of the above where its shape
// allows, else run_func_store.
Handler func_store_handler(const LineCache *lc, const DecLine &d) {
  const DecOp *op = lc->ops + d.first;
  const auto plain = [](const Slot &s) { return s.kind == SL_CONST || s.kind == SL_RVAR; };
  if (op[1].a.kind != SL_RVAR || op[1].a.cls != SYM_REAL || !plain(op->a) || (op->dims == 2 && !plain(op->b)))
    return run_func_store;
  if (op->token == SK_POW && op->dims == 2 && op->a.kind == SL_RVAR && op->b.kind == SL_CONST && is_two(*op->b.value))
    return run_func_square;
  if (op->dims == 1 && op->a.kind == SL_RVAR) {
    if (op->token == SK_LOG && line_value_ops.log_whole) return run_func_whole<&LineValueOps::log_whole>;
    if ((op->token == SK_SIN || op->token == SK_COS) && line_value_ops.trig_whole)
      return run_func_whole<&LineValueOps::trig_whole>;
  }
  return run_func_real;
}

// IF V op c of a REAL or SHORT cell V and a constant c: run_if_cmp's
// comparison with math_cmp's steps in line (a null operand through it).
[[gnu::noipa]] DecLine *run_if_cmp_const(LineCache *lc, DecLine *d) {
  const DecOp &op = lc->ops[d->first];
  delim = 0;
  nxtmp = 0;
  DECNUM x;
  std::memcpy(&x, &zd.memory[op.a.at], sizeof x);
  const DECNUM *y = op.b.value;
  const int c = __builtin_expect(x.sign == DEC_NULL || y->sign == DEC_NULL, 0) ? math_cmp(&x, y) : dec_compare(&x, y);
  nxtmp = 1;
  return if_truth(d, compare_truth(op.token, c));
}

// As the chain compares two decimals (a null one stops there).
[[gnu::noipa]] DecLine *run_if_cmp(LineCache *lc, DecLine *d) {
  const DecOp &op = lc->ops[d->first];
  DECNUM x, y;
  delim = 0;
  nxtmp = 0;
  const int c = compare_dec(dec_operand(op.a, &x), dec_operand(op.b, &y));
  nxtmp = 1;
  return if_truth(d, compare_truth(op.token, c));
}

[[gnu::noipa]] DecLine *run_if_chain(LineCache *lc, DecLine *d) {
  Num v[MAX_CHAIN];
  run_chain(lc->ops + d->first, d->nops, v);
  nxtmp = d->nops;
  const Num &last = v[d->nops - 1];
  return if_truth(d, (last.has & NUM_BIN) ? last.b.c != 0 : !dec_is_zero(&last.d));
}

[[gnu::noipa]] DecLine *run_if_dec(LineCache *lc, DecLine *d) {
  if (chain_skipped(d)) return run_if_chain(lc, d);
  DECNUM r[MAX_CHAIN];
  int truth = -1;
  if (__builtin_expect(!run_dec_chain(lc->ops + d->first, d->nops, r, &truth, false), 0)) {
    d->dec_skip = DEC_CHAIN_SKIP;
    return run_if_chain(lc, d);
  }
  delim = 0;
  nxtmp = d->nops;
  return if_truth(d, truth < 0 ? !dec_is_zero(&r[d->nops - 1]) : truth != 0);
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

[[gnu::noipa]] DecLine *run_item_line(LineCache *lc, DecLine *d) { return if_truth(d, item_truth(lc, d)); }

// A line of elem_store_line's shapes, stored as run_item stores it
// without its loop over the operations: the element's reference in
// stmps[0], the stored one in stmps[1].
[[gnu::noipa]] DecLine *run_elem_store(LineCache *lc, DecLine *d) {
  const DecOp *op = lc->ops + d->first;
  delim = 0;
  nxtmp = 0;
  element(op[0], &stmps[0]);
  nxtmp = 1;
  if (op[0].ecls == SYM_INTEGER) {
    store_int_element(stmps[0], op[1].b.ival, &stmps[1]);
  } else {
    RES v;
    load_num(op[1].b, &v);
    store_var(real_element(stmps[0]), &v, &stmps[1]);
  }
  nxtmp = 2;
  zd.line = d->after;
  return d + 1;
}

// Operations run by their own routines may run lines (a function's): the
// line's state is written first.
[[gnu::noipa]] DecLine *run_item_any(LineCache *lc, DecLine *d) {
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
[[gnu::noipa]] DecLine *run_string(LineCache *lc, DecLine *d) {
  free_temp();
  string_line(lc, *d);
  return d + 1;
}

const Handler run_handlers[RUN_KINDS] = {
    run_none,      run_stmt,      run_next,       run_for_line,   run_goto,   run_gosub,
    run_return,    run_step,      run_let_arith,  run_let_chain,  run_let_int, run_func_store,
    run_if_cmp,    run_if_chain,  run_item_line,  run_item_any,   run_string,  run_let_dec,
    run_if_dec,
};

// ---- running lines back to back ---------------------------------------------------

// Lines from entry d on, until a service is active or a handler stops.
// The generation stays as it is while they run: no handler that goes on
// to an entry changes it.
[[gnu::hot]] DecLine *run_from(LineCache *lc, DecLine *d) {
  const uint32_t gen = line_generation;
  line_state_lazy = true;
  for (;;) {
    if (__builtin_expect(d->gen != gen, 0)) decode(lc, *d);
    zd.thisline = d->line;
    DecLine *next = d->handler(lc, d);
    if (__builtin_expect(is_stop(next), 0)) return next;
    d = next;
    if (__builtin_expect(line_services.load(std::memory_order_acquire) != 0, 0)) break;
  }
  // The state after the last line, as exec_line leaves it.
  zd.line_no = line_number(zd.thisline);
  zd.command_depth = 0;
  zd.restart_flag = RESTART_LINE;
  zd.nextline = d->line;
  line_state_lazy = false;
  return STOP_LINE;
}

// One line with its state written (for the remote debugger, which looks at
// every line).
DecLine *run_one(LineCache *lc, DecLine *d) {
  if (d->gen != line_generation) decode(lc, *d);
  line_state_lazy = false;
  if (d->run == RUN_NONE || d == lc->lines + lc->nlines + 1) return d->handler(lc, d);
  line_state(d);
  DecLine *next = d->handler(lc, d);
  if (is_stop(next)) return next;
  zd.nextline = next->line;
  return STOP_LINE;
}

}  // namespace

namespace {

// Whether a slot reads `cell` other than through a chain.
bool reads_cell(const Slot &s, int32_t cell) { return s.kind == SL_RVAR && s.at == cell; }

// Whether the decoded line d of a loop's body (the lines after `first`
// up to `last`) keeps to line_cache_loop_reads_binary's terms for `cell`.
bool body_line_reads_binary(const LineCache *lc, const DecLine &d, const uint16_t *first, const uint16_t *last,
                            int32_t cell) {
  const auto in_body = [&](const uint16_t *t) { return t && t > first && t <= last; };
  const DecOp *op = lc->ops + d.first;
  switch (d.run) {
    case RUN_NEXT:
      return true;  // an inner loop's, or one that drops this loop (next_any)
    case RUN_GOTO:
      return in_body(d.target);
    case RUN_FOR:
      // The items of an inner FOR, each one operand read directly.
      for (int i = 0; i < d.nops + d.nlimit + d.nstep; ++i)
        if (op[i].kind != OP_VALUE || reads_cell(op[i].a, cell)) return false;
      return true;
    case RUN_STEP:
    case RUN_LET_ARITH:
    case RUN_LET_CHAIN:
    case RUN_LET_DEC:
    case RUN_LET_INT:
    case RUN_FUNC_STORE:
    case RUN_IF_CMP:
    case RUN_IF_CHAIN:
    case RUN_IF_DEC:
    case RUN_ITEM: {
      if (d.kind != DL_LET && !in_body(d.target)) return false;
      // A chain's own reads are SL_CVAR; the stored variable is written only.
      const int stored = chain_run(d.run) && d.kind == DL_LET ? d.nops - 1 : d.nops;
      for (int i = 0; i < d.nops; ++i)
        if ((i != stored && reads_cell(op[i].a, cell)) || reads_cell(op[i].b, cell)) return false;
      return true;
    }
    case RUN_STRING: {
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

}  // namespace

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

bool line_state_lazy = false;

void line_state_derive() {
  zd.line_no = line_number(zd.thisline);
  zd.command_depth = 0;
  zd.restart_flag = RESTART_LINE;
  zd.nextline = next_line(zd.thisline);
}

LineCacheStats line_cache_stats(const ProgramSegment *seg) {
  LineCacheStats st;
  const LineCache *lc = seg->line_cache;
  if (!lc) return st;
  st.lines = lc->nlines;
  for (int32_t i = 1; i <= lc->nlines; ++i) {
    const DecLine &d = lc->lines[i];
    if (d.gen != lc->area_gen || d.run == RUN_NONE) continue;
    ++st.decoded;
    if ((d.run != RUN_STMT && d.run != RUN_RETURN) || d.fuse == FUSE_STRING) ++st.items;
    if (d.fuse == FUSE_STRING) ++st.strings;
  }
  st.full = lc->full;
  return st;
}

namespace {

bool run_decoded_lines(RecoveryPoint *line_point, const int *done) {
  for (;;) {
    ProgramSegment *seg = zd.cur_segment;
    LineCache *lc = seg->line_cache;
    if (!lc || lc->code != zd.code) return false;
    DecLine *d = entry_at(lc, zd.nextline);
    if (!d) return false;
    zd.stmt_jmp = line_point;
    free_temp();
    // With the remote debugger one line at a time: it looks at every line.
    DecLine *stop = zd.rdebug ? run_one(lc, d) : run_from(lc, d);
    if (stop == STOP_WORDS) return false;
    if (line_services.load(std::memory_order_acquire) || zd.rdebug) return true;
    if ((done && *done) || !zd.nextline || !zd.cur_segment || zd.nextline >= zd.code + zd.cur_segment->codesz)
      return true;
  }
}

}  // namespace

bool exec_decoded_lines(RecoveryPoint *line_point, const int *done) {
  const bool r = run_decoded_lines(line_point, done);
  // The lines that run next may read any variable.
  bin_cells_settle();
  return r;
}
