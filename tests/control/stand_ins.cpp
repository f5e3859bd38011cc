// Stand-in value operations for the control tests: bound only to rows that
// have no operation yet, so the value area's real ones win once they exist.
// INTEGER and REAL values, element access, string comparison,
// concatenation and substrings.
#include <cstring>

#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/heap.h"
#include "kernel/src/keywords.h"
#include "kernel/src/symbols.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"
#include "tests/control/basic_run.h"

namespace {

// Takes one numeric operand from zd.line and moves past its word. A symbol is looked up, another
// word names an intermediate result, and either may lead to a memory cell that is then loaded.
// Callers get only R_INTEGER or R_REAL back, which is why cmp_num and arith test for no other
// type.
void num(RES *r) {
  uint16_t w = *zd.line++;
  if (!is_symtab_id(w)) {
    get_stmps_val(w, r);
  } else {
    int type, dims;
    int32_t b, d;
    get_var(w, 0, &type, &dims, &b, &d);
    // A numeric constant has its value in the symbol table, not in zd.memory, so it returns before
    // the cell is loaded. It comes back as R_REAL even when it is whole.
    if (type == SYM_NUMBER) {
      r->type = R_REAL;
      sym_const_value(zd.symtab + d, &r->v.d);
      return;
    }
    // A variable is put in the same pointer form that an element reference has, so one piece of
    // code below loads both.
    r->type = static_cast<uint32_t>(type) | R_POINTER;
    r->v.i = d;
  }
  // With R_POINTER set, v.i is an index into zd.memory and not the value.
  if (r->type & R_POINTER) {
    uint32_t t = r->type & R_TYPE_MASK;
    int32_t cell = r->v.i;
    if (t == R_INTEGER || t == R_DINTEGER) {
      r->type = R_INTEGER;
      r->v.i = static_cast<int32_t>(zd.memory[cell]);
    } else {
      r->type = R_REAL;
      // A DECNUM takes up several 32-bit cells, so it is copied as bytes from the first one.
      std::memcpy(&r->v.d, &zd.memory[cell], sizeof(DECNUM));
    }
  } else if (r->type == R_SHORT) {
    r->type = R_REAL;
  } else if (r->type == R_DINTEGER) {
    r->type = R_INTEGER;
  }
}

// Turns an R_INTEGER result into R_REAL in place and leaves an R_REAL one alone, so callers may
// use it on both operands without testing first.
void dec(RES *r) {
  if (r->type == R_INTEGER) {
    int32_t i = r->v.i;
    math_from_long(i, &r->v.d);
    r->type = R_REAL;
  }
}

// A string operand: a symbol, an intermediate result or an inline literal.
void str(const char **c, int *len) {
  // Only looks at the word without moving on, because read_string_operand must still find it if it
  // is not a literal.
  uint16_t w = *zd.line;
  if (is_literal_head(w)) {
    int n = literal_length(w);
    int32_t v = alloc_lit_str(n, zd.line + 1);
    // The step covers the head word and the characters after it, leaving zd.line at the next
    // operand.
    zd.line += literal_words(n);
    *c = heap_chars(v);
    *len = n;
    return;
  }
  read_string_operand(c, len);
}

// String assignment: target (symbol or reference), source.
int sassign(int, RES *r) {
  uint16_t w = *zd.line++;
  RES t;
  if (is_symtab_id(w)) {
    int type, dims;
    int32_t b, d;
    get_var(w, 0, &type, &dims, &b, &d);
    t.type = R_STRING;
    t.id = w;
    // For a string variable the word at b is the maximum length; the cell at d holds the current
    // length.
    t.v.s.maxlen = static_cast<int32_t>(zd.memory[b]);
    t.v.s.index = d;
    t.v.s.bofs = 0;
  } else {
    get_stmps_ref(w, &t);
  }
  const char *c;
  int len;
  str(&c, &len);
  // Checked before anything is written, so a source that is too long raises 18 and leaves the
  // target as it was.
  if (len > t.v.s.maxlen) raise_error(18);
  // Source and target may be parts of the same string, so the copy has to allow for overlap.
  std::memmove(heap_chars(t.v.s.index) + t.v.s.bofs, c, len);
  zd.memory[t.v.s.index] = static_cast<uint32_t>(len);
  t.v.s.len = len;
  *r = t;
  return 0;
}

int cmp_num(int token, RES *r) {
  RES a, b;
  num(&a);
  num(&b);
  int c;
  if (a.type == R_INTEGER && b.type == R_INTEGER) {
    // Compared rather than subtracted, since a difference such as -2147483648 - 1 does not fit in
    // 32 bits.
    c = a.v.i < b.v.i ? -1 : a.v.i > b.v.i;
  } else {
    dec(&a);
    dec(&b);
    c = math_cmp(&a.v.d, &b.v.d);
  }
  bool v = false;
  switch (token) {
    case SK_NLT: v = c < 0; break;
    case SK_NLE: v = c <= 0; break;
    case SK_NGT: v = c > 0; break;
    case SK_NGE: v = c >= 0; break;
    case SK_NEQ: v = c == 0; break;
    case SK_NNE: v = c != 0; break;
  }
  r->type = R_INTEGER;
  r->id = 0;
  r->v.i = v;
  return 0;
}

int cmp_str(int token, RES *r) {
  const char *a, *b;
  int al, bl;
  str(&a, &al);
  str(&b, &bl);
  int c = str_collate(a, al, b, bl);
  r->type = R_INTEGER;
  r->id = 0;
  // The last branch serves SK_SLT, the third token bound to this function; a further token would
  // need a branch of its own.
  r->v.i = token == SK_SEQ ? c == 0 : token == SK_SNE ? c != 0 : c < 0;
  return 0;
}

int arith(int token, RES *r) {
  RES a, b;
  num(&a);
  num(&b);
  if (token == SK_MULT && a.type == R_INTEGER && b.type == R_INTEGER) {
    // The product is formed in 64 bits and stays an integer only if it fits in 32. 50000 * 50000 =
    // 2500000000 does not fit and is worked out again as REAL. Division has no integer path: 6 / 3
    // gives a REAL 2.
    int64_t x = int64_t(a.v.i) * b.v.i;
    if (x >= INT32_MIN && x <= INT32_MAX) {
      r->type = R_INTEGER;
      r->id = 0;
      r->v.i = static_cast<int32_t>(x);
      return 0;
    }
  }
  dec(&a);
  dec(&b);
  r->type = R_REAL;
  r->id = 0;
  chk_math(token == SK_MULT ? math_mul(&a.v.d, &b.v.d, &r->v.d) : math_div(&a.v.d, &b.v.d, &r->v.d));
  return 0;
}

int uminus(int, RES *r) {
  num(r);
  // -2147483648 has no positive 32-bit counterpart, so that one integer is negated as REAL.
  if (r->type == R_INTEGER && r->v.i != INT32_MIN) {
    r->v.i = -r->v.i;
  } else {
    dec(r);
    math_neg(&r->v.d, &r->v.d);
  }
  r->id = 0;
  return 0;
}

// Element operations: array symbol, subscript count, subscripts.
int elem(int token, RES *r) {
  uint16_t id = *zd.line++;
  int n = *zd.line++;
  int type, dims;
  int32_t b, d;
  get_var(id, n, &type, &dims, &b, &d);
  // The count must match before elem_offset works with dims; otherwise the subscripts in the token
  // stream and the bounds would not pair up.
  if (n != dims) raise_error(16);
  if (type == SYM_STRING) {
    int32_t maxlen = static_cast<int32_t>(zd.memory[b]);
    // A string array has its maximum element length in the first word at b, so its bounds start at
    // b + 1. A numeric array's start at b.
    int32_t ofs = elem_offset(b + 1, dims, elem_words(T_STRING, maxlen));
    r->type = R_STRING;
    r->id = id;
    r->v.s.maxlen = maxlen;
    r->v.s.index = d + ofs;
    r->v.s.len = static_cast<int32_t>(zd.memory[d + ofs]);
    r->v.s.bofs = 0;
    return 0;
  }
  int32_t ofs = elem_offset(b, dims, elem_words(type, 0));
  r->type = static_cast<uint32_t>(type) | R_POINTER;
  r->id = id;
  r->v.i = d + ofs;
  // Only SK_NELEM loads the value. The other numeric tokens keep the pointer form, so the user of
  // the result can still reach the cell.
  if (token == SK_NELEM) {
    uint32_t t = r->type & R_TYPE_MASK;
    int32_t cell = r->v.i;
    if (t == R_INTEGER || t == R_DINTEGER) {
      r->type = R_INTEGER;
      r->v.i = static_cast<int32_t>(zd.memory[cell]);
    } else {
      r->type = R_REAL;
      std::memcpy(&r->v.d, &zd.memory[cell], sizeof(DECNUM));
    }
  }
  return 0;
}

int concat(int, RES *r) {
  const char *a, *b;
  int al, bl;
  str(&a, &al);
  str(&b, &bl);
  // Allocated without initial text and filled by the two copies below; an empty operand just
  // copies nothing.
  int32_t v = alloc_tmp_str(al + bl, nullptr);
  std::memmove(heap_chars(v), a, al);
  std::memmove(heap_chars(v) + al, b, bl);
  r->type = R_STRING;
  r->id = 0;
  r->v.s.maxlen = al + bl;
  r->v.s.index = v;
  r->v.s.len = al + bl;
  r->v.s.bofs = 0;
  return 0;
}

// s$[a,b]: the characters a to b.
int substr2(int, RES *r) {
  uint16_t w = *zd.line++;
  RES s;
  if (is_symtab_id(w)) {
    int type, dims;
    int32_t b, d;
    get_var(w, 0, &type, &dims, &b, &d);
    s.type = R_STRING;
    s.v.s.maxlen = static_cast<int32_t>(zd.memory[b]);
    s.v.s.index = d;
    s.v.s.len = static_cast<int32_t>(zd.memory[d]);
    s.v.s.bofs = 0;
  } else {
    get_stmps_val(w, &s);
  }
  // Separate declarators are evaluated from left to right, so a gets the first operand in the
  // stream and e the second. As arguments of one call their order would not be fixed.
  int32_t a = operand_int(), e = operand_int();
  // Positions count from 1. e may be a - 1, which gives an empty string, but not less; e may not
  // pass the current length.
  if (a < 1 || e < a - 1 || e > s.v.s.len) raise_error(18);
  *r = s;
  r->type = R_STRING;
  // No characters are copied: the result shares the string's index and only moves the offset. For
  // "ABCDE"[2,4] the offset grows by 1 and the length is 3. Adding to the old offset makes a
  // substring of a substring come out right.
  r->v.s.bofs = s.v.s.bofs + a - 1;
  r->v.s.len = e - a + 1;
  return 0;
}

void bind_if_free(uint32_t token, SecExecOp op) {
  const SecondaryKeywordRow *row = skeywd_lookup(token);
  // An operation already in the table is kept.
  if (!row || !row->exec) skeyword_bind_exec(token, op);
}

}  // namespace

void bind_control_stand_ins() {
  // Must come first, since bind_if_free looks the tokens up in the keyword table.
  keywords_init();
  for (uint16_t t : {SK_NLT, SK_NLE, SK_NGT, SK_NGE, SK_NEQ, SK_NNE}) bind_if_free(t, cmp_num);
  for (uint16_t t : {SK_SEQ, SK_SNE, SK_SLT}) bind_if_free(t, cmp_str);
  bind_if_free(SK_MULT, arith);
  bind_if_free(SK_DIVIDE, arith);
  bind_if_free(SK_UMINUS, uminus);
  // One function serves numbers and strings, because it goes by the type found for the symbol and
  // not by the token.
  for (uint16_t t : {SK_NELEM, SK_NELEM_REF, SK_NELEM_BYREF, SK_SELEM, SK_SELEM_REF}) bind_if_free(t, elem);
  bind_if_free(SK_CONCAT, concat);
  bind_if_free(SK_SASSIGN, sassign);
  bind_if_free(SK_SUBSTR2, substr2);
}
