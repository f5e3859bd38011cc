// String assignments in the decoded form of a line (strline.h).
//
// Each operation does what its routine in strings.cpp does, in the same
// order: its operands read first to last (a variable's record, a literal,
// an earlier result, a number rounded as get_int rounds it), then its
// checks (error 18 for a substring out of place or a value longer than its
// target, error 2 for a temporary the heap cannot hold), then its result.
#include "kernel/src/decoded/strline.h"

#include <cstring>
#include <new>

#include "math/src/decint.h"
#include "base/errnum.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/heap.h"
#include "base/keywords.h"
#include "platform/lazymap.h"
#include "kernel/src/decoded/linecache.h"
#include "kernel/src/scalar.h"
#include "kernel/src/symbols.h"
#include "kernel/src/values.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"

namespace {

// A string operand: a literal (its bytes unpacked into the area), a
// scalar string variable, the result of an earlier operation of the form,
// or a word read through get_sval (an earlier result of the item, a
// variable not yet allocated).
enum : uint8_t { SV_LIT, SV_VAR, SV_OWN, SV_WORD };
struct StrOperand {
  uint8_t kind;
  uint16_t id;          // SV_VAR: the symbol
  int32_t len;          // SV_LIT: its length; SV_OWN: the operation
  int32_t bounds, data;  // SV_VAR: its maximum length's word and its length word
  const char *chars;    // SV_LIT
  uint16_t *word;       // SV_WORD
};

// A numeric operand as get_int reads it: a constant's INTEGER value, an
// INTEGER or DINTEGER cell, a REAL or SHORT cell, an earlier result of the
// item, or a word read through get_int.
enum : uint8_t { NV_CONST, NV_IVAR, NV_RVAR, NV_TMP, NV_WORD };
struct NumOperand {
  uint8_t kind;
  int32_t value;   // NV_CONST; NV_TMP: the result's index
  int32_t cell;    // NV_IVAR, NV_RVAR
  uint16_t *word;  // NV_WORD, NV_TMP
};

// CONCAT followed by the SASSIGN of its result to the variable S$: with
// S$ its first operand, appended in place when the sum fits (as op_concat
// does); else written straight into S$ when neither operand lies in it.
enum : uint8_t { CAT_TEMP, CAT_APPEND, CAT_INTO };
struct StrOp {
  uint16_t token;
  uint8_t cat;
  StrOperand s, t;  // the string operands; SASSIGN: the target, the value
  NumOperand a, b;  // CHRS: a; SUBSTR1: a; SUBSTR2, SUBSTR3: a, b
};

// FORM_APPEND: S$ = S$ & x, or S$ = S$ & CHR$(n), run by append().
enum : uint8_t { FORM_ANY, FORM_APPEND };
struct StrForm {
  int32_t first;  // its first operation in the area
  uint8_t count;
  uint8_t tail;   // the item's index of the first one
  uint8_t shape;
};

}  // namespace

struct StrArea {
  uint32_t gen;  // the line generation the contents belong to
  int32_t ops_cap, ops_used, forms_cap, forms_used, chars_cap, chars_used;
  StrOp *ops;
  StrForm *forms;
  char *chars;
};

namespace {

// ---- the area -------------------------------------------------------------------

void release(StrArea *a) {
  if (!a) return;
  lazy_unmap(a->ops, size_t(a->ops_cap) * sizeof(StrOp));
  lazy_unmap(a->forms, size_t(a->forms_cap) * sizeof(StrForm));
  lazy_unmap(a->chars, size_t(a->chars_cap));
  delete a;
}

// An operation comes from its token's word, a literal's bytes from its
// words (two a word), a form from a line of at least three words: each
// line's once a generation, so every line fits.
StrArea *make(int32_t codesz) {
  StrArea *a = new (std::nothrow) StrArea{};
  if (!a) return nullptr;
  a->ops_cap = codesz;
  a->forms_cap = codesz / 3 + 1;
  a->chars_cap = 2 * codesz;
  a->ops = static_cast<StrOp *>(lazy_map(size_t(a->ops_cap) * sizeof(StrOp)));
  a->forms = static_cast<StrForm *>(lazy_map(size_t(a->forms_cap) * sizeof(StrForm)));
  a->chars = static_cast<char *>(lazy_map(size_t(a->chars_cap)));
  if (!a->ops || !a->forms || !a->chars) {
    release(a);
    return nullptr;
  }
  return a;
}

// ---- decoding ---------------------------------------------------------------------

// The string operations of the form.
bool string_token(uint16_t t) {
  switch (t) {
    case SK_STRLIT: case SK_SVAR: case SK_CHRS: case SK_SUBSTR1: case SK_SUBSTR2: case SK_SUBSTR3:
    case SK_CONCAT: case SK_SASSIGN:
      return true;
  }
  return false;
}

// The string operand at *p of operation `j` of the form, the form starting
// at the item's operation `tail`; p moved past it.
bool string_operand(StrArea *a, uint16_t *&p, int tail, int j, StrOperand *s) {
  *s = StrOperand{};
  const uint16_t w = *p;
  if (is_literal_head(w)) {
    const int n = literal_length(w);
    if (a->chars_used + n > a->chars_cap) return false;
    char *c = a->chars + a->chars_used;
    unpack_text(c, p + 1, n);
    a->chars_used += n;
    s->kind = SV_LIT;
    s->len = n;
    s->chars = c;
    p += literal_words(n);
    return true;
  }
  if (is_tmp_word(w)) {
    const int i = tmp_index(w);
    if (i < tail) {
      s->kind = SV_WORD;
      s->word = p;
    } else if (i < tail + j) {
      s->kind = SV_OWN;
      s->len = i - tail;
    } else {
      return false;
    }
    ++p;
    return true;
  }
  if (!is_symtab_id(w)) return false;
  int cls;
  int32_t bounds, data;
  if (scalar_operand(w, &cls, &bounds, &data)) {
    if (cls != SYM_STRING) return false;
    s->kind = SV_VAR;
    s->id = w;
    s->bounds = bounds;
    s->data = data;
  } else {
    s->kind = SV_WORD;
    s->word = p;
  }
  ++p;
  return true;
}

// The numeric operand at *p, an earlier result of the item only.
bool num_operand(uint16_t *&p, int tail, NumOperand *n) {
  *n = NumOperand{};
  const uint16_t w = *p;
  n->kind = NV_WORD;
  n->word = p;
  ++p;
  if (is_literal_head(w)) return false;
  if (is_tmp_word(w)) {
    n->kind = NV_TMP;
    n->value = tmp_index(w);
    return n->value < tail;
  }
  if (!is_symtab_id(w)) return false;
  int cls;
  int32_t bounds, data;
  if (!scalar_operand(w, &cls, &bounds, &data)) return true;
  switch (cls) {
    case SYM_NUMBER: {
      // As get_ival reads a constant: its value rounded when that is in
      // range, else through get_int with its error.
      DECNUM c, r;
      sym_const_value(zd.symtab + data, &c);
      math_round(&c, 0, &r);
      if (math_to_long(&r, &n->value) == 0) n->kind = NV_CONST;
      return true;
    }
    case SYM_INTEGER:
    case SYM_DINTEGER:
      n->kind = NV_IVAR;
      n->cell = data;
      return true;
    case SYM_REAL:
    case SYM_SHORT:
      n->kind = NV_RVAR;
      n->cell = data;
      return true;
  }
  return false;
}

// Operation j of the form's n from its token's word at p.
bool decode_op(StrArea *a, uint16_t *p, int tail, int j, int n, StrOp *op) {
  *op = StrOp{};
  op->token = *p++;
  switch (op->token) {
    case SK_STRLIT:
      return is_literal_head(*p) && string_operand(a, p, tail, j, &op->s);
    case SK_SVAR:
      return is_symtab_id(*p) && !is_literal_head(*p) && string_operand(a, p, tail, j, &op->s);
    case SK_CHRS:
      return num_operand(p, tail, &op->a);
    case SK_SUBSTR1:
      return string_operand(a, p, tail, j, &op->s) && num_operand(p, tail, &op->a);
    case SK_SUBSTR2:
    case SK_SUBSTR3:
      return string_operand(a, p, tail, j, &op->s) && num_operand(p, tail, &op->a) && num_operand(p, tail, &op->b);
    case SK_CONCAT:
      return string_operand(a, p, tail, j, &op->s) && string_operand(a, p, tail, j, &op->t);
    case SK_SASSIGN:
      // Into a scalar string variable, as the item's last operation.
      return j == n - 1 && string_operand(a, p, tail, j, &op->s) && op->s.kind == SV_VAR &&
             string_operand(a, p, tail, j, &op->t);
  }
  return false;
}

int32_t decode(StrArea *a, uint16_t *const *op, int count, int *tail) {
  int k = count;
  while (k > 0 && string_token(*op[k - 1])) --k;
  if (k == count || *op[count - 1] != SK_SASSIGN) return -1;
  if (a->gen != line_generation) {
    a->gen = line_generation;
    a->ops_used = a->forms_used = a->chars_used = 0;
  }
  const int n = count - k;
  if (a->ops_used + n > a->ops_cap || a->forms_used >= a->forms_cap) return -1;
  const int32_t chars = a->chars_used;
  StrOp *ops = a->ops + a->ops_used;
  for (int j = 0; j < n; ++j) {
    if (!decode_op(a, op[k + j], k, j, n, &ops[j])) {
      a->chars_used = chars;
      return -1;
    }
  }
  // A concatenation whose result the assignment after it takes.
  for (int j = 0; j + 1 < n; ++j) {
    StrOp &c = ops[j];
    const StrOp &s = ops[j + 1];
    if (c.token != SK_CONCAT || s.token != SK_SASSIGN || s.t.kind != SV_OWN || s.t.len != j) continue;
    c.cat = c.s.kind == SV_VAR && c.s.id == s.s.id ? CAT_APPEND : CAT_INTO;
  }
  StrForm &f = a->forms[a->forms_used];
  f.first = a->ops_used;
  f.count = static_cast<uint8_t>(n);
  f.tail = static_cast<uint8_t>(k);
  f.shape = FORM_ANY;
  if (n == 2 && ops[0].cat == CAT_APPEND) f.shape = FORM_APPEND;
  if (n == 3 && ops[0].token == SK_CHRS && ops[1].cat == CAT_APPEND && ops[1].t.kind == SV_OWN) f.shape = FORM_APPEND;
  a->ops_used += n;
  *tail = k;
  return a->forms_used++;
}

// ---- running ------------------------------------------------------------------------

// A string value: its bytes, length and maximum length.
struct View {
  const char *p;
  int32_t len, maxlen;
};

// A temporary of `len` bytes taken from the heap as alloc_tmp_str takes it
// (error 2 when it does not fit), its bytes not written: nothing reads them.
inline void take_temp(int32_t len) {
  const int32_t n = tmp_str_words(len);
  if (n > zd.heap.avail) raise_error(E_MEMORY);
  zd.heap.temp += n;
  zd.heap.avail -= n;
}

inline View string_value(const StrOperand &s, const View *own) {
  switch (s.kind) {
    case SV_LIT:
      // get_sval copies a literal into a temporary.
      take_temp(s.len);
      return View{s.chars, s.len, s.len};
    case SV_VAR:
      return View{heap_chars(s.data), static_cast<int32_t>(zd.memory[s.data]), static_cast<int32_t>(zd.memory[s.bounds])};
    case SV_OWN:
      return own[s.len];
    default: {
      zd.line = s.word;
      RES r;
      get_sval(&r);
      return View{str_chars(r), r.v.s.len, r.v.s.maxlen};
    }
  }
}

// A REAL rounded as get_ival rounds it: a whole number in range is itself.
inline int32_t real_int(const DECNUM &d) {
  int64_t v;
  if (decint_get(d, &v) && v >= INT32_MIN && v <= INT32_MAX) return static_cast<int32_t>(v);
  return real_to_int(&d);
}

inline int32_t int_value(const NumOperand &n) {
  switch (n.kind) {
    case NV_CONST:
      return n.value;
    case NV_IVAR:
      return static_cast<int32_t>(zd.memory[n.cell]);
    case NV_RVAR: {
      DECNUM d;
      std::memcpy(&d, &zd.memory[n.cell], sizeof d);
      return real_int(d);
    }
    case NV_TMP: {
      const RES &r = stmps[n.value];
      if (r.type == R_INTEGER) return r.v.i;
      if (r.type == R_REAL) return real_int(r.v.d);
      break;
    }
  }
  zd.line = n.word;
  return get_int();
}

// Whether the bytes of v lie in the `size` bytes at dst.
inline bool overlaps(const View &v, const char *dst, int32_t size) {
  const auto p = reinterpret_cast<uintptr_t>(v.p), d = reinterpret_cast<uintptr_t>(dst);
  return v.len > 0 && p < d + static_cast<uintptr_t>(size) && d < p + static_cast<uintptr_t>(v.len);
}

// SUBSTR1 s, a / SUBSTR2 s, a, b / SUBSTR3 s, a, n as op_substr computes it.
inline View substring(const StrOp &op, const View *own) {
  const View s = string_value(op.s, own);
  const int64_t p = static_cast<int64_t>(int_value(op.a)) - 1;
  int64_t n = 0;
  if (op.token == SK_SUBSTR2) n = static_cast<int64_t>(int_value(op.b)) - p;
  else if (op.token == SK_SUBSTR3) n = int_value(op.b);
  if (p < 0 || p > s.len) raise_error(E_SUBSTRING);
  if (op.token == SK_SUBSTR1) return View{s.p + p, s.len - static_cast<int32_t>(p), s.maxlen - static_cast<int32_t>(p)};
  if (n < 0 || p + n > s.maxlen) raise_error(E_SUBSTRING);
  const int64_t rest = s.len - p;
  return View{s.p + p, static_cast<int32_t>(rest < n ? rest : n), static_cast<int32_t>(n)};
}

// CONCAT as op_concat computes it; with CAT_APPEND or CAT_INTO (the
// SASSIGN after it to `target`) the result where that assignment finds it
// already in place.
inline View concat(const StrOp &op, const StrOperand &target, const View *own) {
  const View a = string_value(op.s, own), b = string_value(op.t, own);
  const int32_t total = a.len + b.len;
  if (op.cat == CAT_APPEND && total <= a.maxlen) {
    char *dst = heap_chars(op.s.data);
    std::memmove(dst + a.len, b.p, static_cast<size_t>(b.len));
    zd.memory[op.s.data] = static_cast<uint32_t>(total);
    return View{dst, total, a.maxlen};
  }
  if (total > MAX_STRING) raise_error(E_SUBSTRING);
  if (op.cat == CAT_INTO) {
    char *dst = heap_chars(target.data);
    const int32_t max = static_cast<int32_t>(zd.memory[target.bounds]);
    if (!overlaps(a, dst, max) && !overlaps(b, dst, max)) {
      // The temporary's heap, then the assignment's error for a sum
      // longer than the target.
      take_temp(total);
      if (total > max) raise_error(E_SUBSTRING);
      std::memcpy(dst, a.p, static_cast<size_t>(a.len));
      std::memcpy(dst + a.len, b.p, static_cast<size_t>(b.len));
      return View{dst, total, total};
    }
  }
  RES r;
  str_result(&r, nullptr, total);
  char *dst = heap_chars(r.v.s.index);
  std::memcpy(dst, a.p, static_cast<size_t>(a.len));
  std::memcpy(dst + a.len, b.p, static_cast<size_t>(b.len));
  return View{dst, total, total};
}

// SASSIGN into a scalar string variable as op_sassign and ass_sval do it.
inline void assign(const StrOperand &target, const View &v) {
  const int32_t max = static_cast<int32_t>(zd.memory[target.bounds]);
  if (v.len > max) raise_error(E_SUBSTRING);
  char *dst = heap_chars(target.data);
  if (dst != v.p) std::memmove(dst, v.p, static_cast<size_t>(v.len));
  zd.memory[target.data] = static_cast<uint32_t>(v.len);
  if (zd_hooks.trace_var) {
    RES t;
    t.type = R_STRING;
    t.id = target.id;
    t.v.s.maxlen = max;
    t.v.s.index = target.data;
    t.v.s.len = v.len;
    t.v.s.bofs = 0;
    zd_hooks.trace_var(&t);
  }
}

// FORM_APPEND: CONCAT and SASSIGN (CHRS first) as run() runs them, without
// the walk over the operations.
[[gnu::noinline]] void append(const StrForm &f, const StrOp *op) {
  View b;
  char chr;
  nxtmp = f.tail;
  if (f.count == 3) {
    chr = static_cast<char>(int_value(op->a) & 0xFF);
    take_temp(1);
    b = View{&chr, 1, 1};
    nxtmp = f.tail + 1;
    ++op;
  } else {
    b = string_value(op->t, nullptr);
  }
  const StrOperand &s = op->s;
  const int32_t len = static_cast<int32_t>(zd.memory[s.data]), max = static_cast<int32_t>(zd.memory[s.bounds]);
  const int32_t total = len + b.len;
  if (total > max) {
    // As concat() and assign(): the temporary's error 18 or 2, else the
    // assignment's 18.
    if (total > MAX_STRING) raise_error(E_SUBSTRING);
    RES r;
    str_result(&r, nullptr, total);
    nxtmp = f.tail + f.count - 1;
    raise_error(E_SUBSTRING);
  }
  char *dst = heap_chars(s.data);
  // One character (a CHR$) without the call.
  if (b.len == 1) dst[len] = *b.p;
  else std::memmove(dst + len, b.p, static_cast<size_t>(b.len));
  zd.memory[s.data] = static_cast<uint32_t>(total);
  nxtmp = f.tail + f.count - 1;
  assign(s, View{dst, total, max});
  nxtmp = f.tail + f.count;
}

// FORM_APPEND of S$ = S$ & CHR$(n), n an earlier INTEGER result of the
// item, when the sum fits S$, the CHR$ temporary fits the heap and no
// trace is on: append()'s work, without its calls; false, nothing
// changed, for anything else.
[[gnu::always_inline]] inline bool append_chr(const StrForm &f, const StrOp *op) {
  if (f.count != 3 || op->a.kind != NV_TMP || zd_hooks.trace_var) return false;
  const RES &r = stmps[op->a.value];
  const StrOperand &s = op[1].s;
  const int32_t len = static_cast<int32_t>(zd.memory[s.data]), max = static_cast<int32_t>(zd.memory[s.bounds]);
  const int32_t n = tmp_str_words(1);
  if (r.type != R_INTEGER || len >= max || n > zd.heap.avail) return false;
  zd.heap.temp += n;
  zd.heap.avail -= n;
  heap_chars(s.data)[len] = static_cast<char>(r.v.i & 0xFF);
  zd.memory[s.data] = static_cast<uint32_t>(len + 1);
  nxtmp = f.tail + f.count;
  return true;
}

// The operations of a form of any shape, one after another.
[[gnu::noinline]] void run_ops(const StrForm &f, const StrOp *op) {
  View own[STMPS];
  char chr[STMPS];
  for (int j = 0; j < f.count; ++j, ++op) {
    nxtmp = f.tail + j;
    switch (op->token) {
      case SK_STRLIT:
      case SK_SVAR:
        own[j] = string_value(op->s, own);
        break;
      case SK_CHRS:
        // Its one byte in a temporary, as str_result makes it.
        chr[j] = static_cast<char>(int_value(op->a) & 0xFF);
        take_temp(1);
        own[j] = View{&chr[j], 1, 1};
        break;
      case SK_CONCAT:
        own[j] = concat(*op, op[1].s, own);
        break;
      case SK_SASSIGN:
        assign(op->s, string_value(op->t, own));
        break;
      default:
        own[j] = substring(*op, own);
        break;
    }
  }
  nxtmp = f.tail + f.count;
}

void run(const StrArea *a, int32_t at) {
  const StrForm &f = a->forms[at];
  const StrOp *op = a->ops + f.first;
  if (f.shape != FORM_APPEND) run_ops(f, op);
  else if (!append_chr(f, op)) append(f, op);
}

int str_reads(const StrOperand &s, int tail) {
  if (s.kind != SV_WORD) return 0;
  return is_tmp_word(*s.word) && tmp_index(*s.word) < tail ? STR_READS_ROUTINE | STR_READS_EARLIER : STR_READS_ROUTINE;
}
int num_reads(const NumOperand &n, int tail, int32_t cell) {
  switch (n.kind) {
    case NV_WORD: return STR_READS_ROUTINE;
    case NV_TMP: return n.value == tail - 1 ? 0 : STR_READS_EARLIER;
    case NV_RVAR: return n.cell == cell ? STR_READS_CELL : 0;
  }
  return 0;
}

int reads(const StrArea *a, int32_t at, int32_t cell) {
  const StrForm &f = a->forms[at];
  const StrOp *op = a->ops + f.first;
  int r = 0;
  for (int j = 0; j < f.count; ++j, ++op) {
    r |= str_reads(op->s, f.tail) | str_reads(op->t, f.tail);
    if (op->token == SK_CHRS || op->token == SK_SUBSTR1 || op->token == SK_SUBSTR2 || op->token == SK_SUBSTR3)
      r |= num_reads(op->a, f.tail, cell);
    if (op->token == SK_SUBSTR2 || op->token == SK_SUBSTR3) r |= num_reads(op->b, f.tail, cell);
  }
  return r;
}

}  // namespace

void install_string_lines() {
  line_string_ops.make = make;
  line_string_ops.decode = decode;
  line_string_ops.run = run;
  line_string_ops.reads = reads;
  line_string_ops.release = release;
}
