// Recognising a line: its statement's form (DL_*), its items decoded into
// operations with their operands resolved, and the fuse of an item's
// commonest shapes (lines.h, README.md).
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
#include "kernel/src/zd.h"
#include "math/src/decint.h"
#include "math/src/mathlayer.h"
#include "platform/lazymap.h"
#include "platform/linesvc.h"

namespace decoded {

namespace {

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

// The words after a statement's token, read in the order its layout gives
// them (parser/src/layouts.def: sym, lref, item, lit, EOL); recognition
// reads every statement through one, never by position.  The words are
// read only; where a routine goes on reading them (zd.line) is handed back
// as a position of the line.
class Operands {
 public:
  Operands(uint16_t *line, const uint16_t *from, const uint16_t *end) : line_(line), at_(from), end_(end) {}

  // sym, lref: a symbol id, the cursor past it.
  bool symbol(uint16_t *id) {
    if (at_ >= end_ || !is_symtab_id(*at_)) return false;
    *id = *at_++;
    return true;
  }
  // Whether nothing but a comment literal is left ([lit]).
  bool only_comment() const { return at_ >= end_ || is_literal_head(*at_); }
  // Whether a word is left.
  bool more() const { return at_ < end_; }
  // The next word, not taken.
  uint16_t peek() const { return *at_; }
  // Where the cursor is, as a position of the line.
  uint16_t *position() const { return line_ + (at_ - line_); }

  // item: decoded into the area (decode_item), past its delimiter.
  bool item(LineCache *lc, int32_t *first, int *count, uint16_t *delim);

 private:
  uint16_t *line_;
  const uint16_t *at_, *end_;
};

// Decodes the expression item at p (up to end) into the area: its
// operations in *first and *count, its closing delimiter token in *delim,
// p moved past the delimiter; `line` the line the words are of.  False
// when an operation is not one of those decoded or a word is out of place.
bool decode_item(LineCache *lc, uint16_t *line, const uint16_t *&p, const uint16_t *end, int32_t *first, int *count,
                 uint16_t *delim) {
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
    op.words = line + (p - line);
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

bool Operands::item(LineCache *lc, int32_t *first, int *count, uint16_t *delim) {
  return decode_item(lc, line_, at_, end_, first, count, delim);
}

// FOR variable = start TO limit [STEP step] (sym item TO item [STEP item]):
// the variable's cell and the three items; false when the line runs
// through the statement's routine.
bool decode_for(LineCache *lc, Operands &w, DecLine &d) {
  Slot v;
  uint16_t var;
  if (!w.symbol(&var) || !num_slot(lc, var, 0, &v) || v.kind == SL_CONST) return false;
  d.token = var;
  d.cls = v.cls;
  d.cell = v.at;
  int32_t first, more;
  int count;
  uint16_t delim;
  if (!w.item(lc, &first, &count, &delim) || delim != SK_TO) return false;
  d.first = first;
  d.nops = static_cast<uint8_t>(count);
  mark_value(lc, lc->ops + first, count);
  if (!w.item(lc, &more, &count, &delim)) return false;
  d.nlimit = static_cast<uint8_t>(count);
  mark_value(lc, lc->ops + more, count);
  if (delim == SK_STEP) {
    if (!w.item(lc, &more, &count, &delim)) return false;
    d.nstep = static_cast<uint8_t>(count);
    mark_value(lc, lc->ops + more, count);
  }
  d.after = w.position();
  d.kind = DL_FOR;
  if (d.cls == SYM_REAL) add_counter(lc, d.cell);
  return true;
}

}  // namespace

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
  // The statement's operands.
  Operands w(l, l + at + 1, l + words);
  d.kind = DL_STMT;
  d.exec = row->exec;
  d.token = token;
  d.after = w.position();
  uint16_t id;
  if (token == TK_NEXT && row->exec == next_stmt_exec && form_on(FORM_NEXT)) {
    // sym: the control variable's cell, as next_stmt finds it.
    Slot s;
    if (w.symbol(&id) && num_slot(lc, id, 0, &s) && s.kind != SL_CONST) {
      d.kind = DL_NEXT;
      d.token = id;
      d.cls = s.cls;
      d.cell = s.at;
      if (d.cls == SYM_REAL) add_counter(lc, d.cell);
    }
    return;
  }
  const int32_t used = lc->ops_used, consts = lc->consts_used;
  if ((token == TK_GOTO && row->exec == goto_stmt_exec && form_on(FORM_GOTO)) ||
      (token == TK_GOSUB && row->exec == gosub_stmt_exec && form_on(FORM_GOSUB))) {
    // lref: a line reference resolved to its line.
    if (w.symbol(&id) && (d.target = line_target(id))) {
      d.kind = token == TK_GOTO ? DL_GOTO : DL_GOSUB;
      d.after = w.position();
    }
    return;
  }
  if (token == TK_RETURN && row->exec == return_stmt_exec && form_on(FORM_RETURN)) {
    // Without a value ([item EOL] absent: nothing after it but a comment).
    if (w.only_comment()) d.kind = DL_RETURN;
    return;
  }
  if (token == TK_FOR && row->exec == for_stmt_exec && form_on(FORM_FOR)) {
    if (!decode_for(lc, w, d)) {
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
  if ((token != TK_IMPLIED_LET && token != TK_LET && token != TK_IF) || !form_on(FORM_ITEM_ANY)) return;
  // LET: item EOL; IF: item THEN (lref | statement).
  int32_t first;
  int count;
  uint16_t delim;
  bool ok = w.item(lc, &first, &count, &delim);
  if (ok && token == TK_IF) {
    ok = delim == SK_THEN && w.more();
    if (ok) {
      d.kind = is_symtab_id(w.peek()) ? DL_IF_GOTO : DL_IF_STMT;
      d.token = w.peek();
      if (d.kind == DL_IF_GOTO) d.target = line_target(w.peek());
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
  d.after = w.position();
  // A chain: arithmetic and comparisons, for an assignment ending in an
  // arithmetic value stored into a scalar variable.
  const DecOp *op = lc->ops + first;
  if (d.kind == DL_LET && lc->str && form_on(FORM_STRING_STMT)) {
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
  if (d.kind == DL_LET && count == 2 && form_on(FORM_FUNC_STORE) && op[0].kind == OP_REAL_FN && op[1].kind == OP_NASSIGN &&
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
  if (d.kind == DL_LET && arith_ops == 1 && form_on(FORM_STEP) && (op[0].token == SK_PLUS || op[0].token == SK_MINUS) &&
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

}  // namespace decoded
