// The expression evaluator (eval.h).
#include "kernel/src/eval.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel/src/errors.h"
#include "kernel/src/heap.h"
#include "base/keywords.h"
#include "kernel/src/symbols.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"

// Only stmps[0] to stmps[nxtmp - 1] hold results of the current item; entries above are left over
// from earlier items.
int nxtmp;
RES stmps[STMPS];
int delim;

void member_to_ref(RES *res) {
  if (!(res->type & R_MEMBER) || (res->type & R_ARRAY)) return;
  int mtype = res->v.m.type;
  switch (mtype) {
    case R_INTEGER:
    case R_DINTEGER:
    case R_REAL:
    case R_SHORT: {
      // The members of v share storage, so the cell index is read out before v.i overwrites the
      // member fields.
      int32_t cell = res->v.m.data;
      res->type = static_cast<uint32_t>(mtype) | R_POINTER;
      res->v.i = cell;
      break;
    }
    case R_STRING: {
      // Both indices are saved first because the STRING fields written below overlay them. The
      // word at bounds holds the maximum length, the word at data the current length.
      int32_t bounds = res->v.m.bounds;
      int32_t data = res->v.m.data;
      res->type = R_STRING;
      res->v.s.maxlen = static_cast<int32_t>(zd.memory[bounds]);
      res->v.s.index = data;
      res->v.s.len = static_cast<int32_t>(zd.memory[data]);
      res->v.s.bofs = 0;
      break;
    }
    default:
      ZD_BAD_CODE("xpxa_ref: illegal member type");
  }
}

void member_array_to_array(RES *res) {
  if (res->type != (R_MEMBER | R_ARRAY)) return;
  int32_t type = res->v.m.type, dims = res->v.m.dims, at = res->v.m.bounds, data = res->v.m.data;
  int32_t maxlen = 0;
  switch (type) {
    case R_STRING:
      // For strings the maximum length comes before the dimension words; stepping past it makes
      // the loop below the same for strings and numbers.
      maxlen = static_cast<int32_t>(zd.memory[at++]);
      break;
    case R_INTEGER: case R_DINTEGER: case R_REAL: case R_SHORT:
      break;
    default:
      ZD_BAD_CODE("member_array_to_array: illegal member type");
  }
  int32_t count = 1;
  // Each dimension has two words, and the second is its element count: with two dimensions, at + 1
  // and at + 3 holding 3 and 4 give 12.
  for (int32_t d = 0; d < dims; ++d) count *= static_cast<int32_t>(zd.memory[at + 2 * d + 1]);
  res->type = static_cast<uint32_t>(type) | R_ARRAY;
  res->v.a.dims = dims;
  res->v.a.count = count;
  res->v.a.maxlen = maxlen;
  res->v.a.data = data;
}

void number_required(uint32_t have, const char *what) {
  // A whole string array is a string too.
  if ((have & ~R_TYPE_MASK) == R_ARRAY) have &= R_TYPE_MASK;
  if (have == R_STRING || have == R_RSTRING) raise_error(E_NUMBER_REQUIRED);
  ZD_BAD_CODE(what);
}

// The pointer flag is stripped only when no other flag is set: 0x27 becomes 7, an INTEGER, and
// raises the string error, while a member record keeps its flags and counts as a damaged line.
void string_required(uint32_t have, const char *what) {
  // A numeric variable passed as a reference is a number too.
  if ((have & ~R_TYPE_MASK) == R_POINTER) have &= R_TYPE_MASK;
  switch (have) {
    case R_INTEGER: case R_DINTEGER: case R_REAL: case R_SHORT: raise_error(E_STRING_REQUIRED);
  }
  ZD_BAD_CODE(what);
}

void xpxa_exec(int token, RES *res) {
  const SecondaryKeywordRow *row = skeywd_lookup(static_cast<uint32_t>(token));
  if (!row) ZD_BAD_CODE("xpxa_exec: no operation for token");
  // A function or operation the keyword table knows but that is not built.
  if (!row->exec) raise_error(E_UNKNOWN_KEYWORD);
  int r = row->exec(token, res);
  if (r) raise_error(r);
}

int xpxa_ref(RES *res) {
  // Evaluation reads its item in place (eval.h).
  delim = 0;
  // There is one stmps array for all evaluation, so starting an item discards the results of the
  // one before.
  nxtmp = 0;
  xpxa_exec(*zd.line++, res);
  while (delim == 0) {
    if (nxtmp >= STMPS) ZD_BAD_CODE("xpxa_ref: too many intermediate results");
    // Each value is stored before the next token runs, so that token can name it as an operand.
    // For two operands and an operator, the operands become results 0 and 1, the operator's value
    // result 2, and the delimiter hands back result 2.
    stmps[nxtmp++] = *res;
    xpxa_exec(*zd.line++, res);
  }
  int d = delim;
  delim = 0;
  member_to_ref(res);
  return d;
}

int xpxa_ref_last(RES *res, uint16_t *last, bool byref_as_ref) {
  // Evaluation reads its item in place (eval.h).
  delim = 0;
  nxtmp = 0;
  // t: the token just run, as stored; the delimiter ends the loop, so
  // *last is the operation before it.
  uint16_t t = *zd.line++;
  *last = t;
  // Only the first token is swapped for its reference form, and *last keeps the token as stored,
  // not the one executed.
  if (byref_as_ref && (t == SK_NVAR_BYREF || t == SK_SVAR_BYREF))
    xpxa_exec(t == SK_NVAR_BYREF ? int(SK_NVAR_REF) : int(SK_SVAR_REF), res);
  else
    xpxa_exec(t, res);
  while (delim == 0) {
    if (nxtmp >= STMPS) ZD_BAD_CODE("xpxa_ref: too many intermediate results");
    stmps[nxtmp++] = *res;
    *last = t;
    t = *zd.line++;
    xpxa_exec(t, res);
  }
  int d = delim;
  delim = 0;
  member_to_ref(res);
  return d;
}

int xpxa_delim(int token, RES *res) {
  delim = token;
  // The evaluation loop has already stored the latest value, so a count of zero means the
  // delimiter came first in the item.
  if (nxtmp <= 0) ZD_BAD_CODE("xpxa_delim: no result");
  *res = stmps[nxtmp - 1];
  return 0;
}

int xpxa_ext(int token, RES *res) {
  // Evaluation reads its item in place (eval.h).
  uint16_t t = *zd.line++;
  if (!(t & 0x8000)) ZD_BAD_CODE("xpxa_ext: extension token without bit 15");
  // Bits 10 to 14 select the group: 0x8C05 gives 3. The token is then executed whole, with its
  // group bits.
  int group = (t >> 10) & 0x1F;
  switch (group) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 7: case 9:
    case 11: case 12: case 13: case 17: case 18: case 21:
      xpxa_exec(t, res);
      return 0;
    default:
      if (zd.trace) std::fprintf(stderr, "DROM #%d not supported\n", group);
      // The 1 goes back to xpxa_exec, which raises it as the error number.
      return 1;
  }
}

namespace {

const RES &stmp_at(uint16_t word) {
  if (!is_tmp_word(word)) ZD_BAD_CODE("get_stmps: not an intermediate result word");
  // Word 0x79F5 is 8 above the base and names result 2, which exists only once nxtmp is at least
  // 3.
  int i = (word - TMP_BASE) / 4;
  if (i >= nxtmp) ZD_BAD_CODE("get_stmps: intermediate result not yet computed");
  return stmps[i];
}

}  // namespace

void get_stmps_raw(uint16_t word, RES *res) { *res = stmp_at(word); }

void get_stmps_ref(uint16_t word, RES *res) {
  *res = stmp_at(word);
  member_to_ref(res);
}

// Numeric members are loaded and widened: DINTEGER becomes INTEGER and SHORT becomes REAL. A
// string member still refers to its heap data, and whole arrays pass through unchanged.
void get_stmps_val(uint16_t word, RES *res) {
  *res = stmp_at(word);
  if (res->type & R_POINTER) ZD_BAD_CODE("get_stmps_val: POINTER");
  if ((res->type & R_MEMBER) && !(res->type & R_ARRAY)) {
    int32_t data = res->v.m.data;
    switch (res->v.m.type) {
      case R_INTEGER:
      case R_DINTEGER:
        res->type = R_INTEGER;
        res->v.i = static_cast<int32_t>(zd.memory[data]);
        break;
      case R_REAL:
      case R_SHORT:
        res->type = R_REAL;
        read_real_cell(data, &res->v.d);
        break;
      case R_STRING:
        member_to_ref(res);
        break;
      default:
        ZD_BAD_CODE("get_stmps_val: illegal member type");
    }
  }
}

int str_collate(const char *a, int alen, const char *b, int blen) {
  // Each operand gets its own terminated buffer, reused and grown as needed,
  // so that the C library's collation can compare the pieces between
  // embedded NULs.
  static char *buf[2];
  static int cap[2];
  const char *src[2] = {a, b};
  int len[2] = {alen, blen};
  for (int k = 0; k < 2; ++k) {
    if (len[k] + 1 > cap[k]) {
      int want = len[k] + 1 < 256 ? 256 : len[k] + 1;
      // The new pointer is held in p until it is checked, so a failed realloc leaves the old
      // buffer and its capacity valid for the next call.
      char *p = static_cast<char *>(std::realloc(buf[k], want));
      if (!p) raise_error(E_MEMORY);
      buf[k] = p;
      cap[k] = want;
    }
    std::memcpy(buf[k], src[k], len[k]);
    buf[k][len[k]] = 0;
  }
  // Compare the common length piece by piece, continuing after embedded
  // NULs.
  int common = alen < blen ? alen : blen;
  // Both copies are cut to the shorter length, so a longer string is decided by length only after
  // the common part compares equal: "abc" against "abcde" gives -1.
  buf[0][common] = 0;
  buf[1][common] = 0;
  for (int pos = 0; pos < common;) {
    int c = std::strcoll(buf[0] + pos, buf[1] + pos);
    if (c) return c < 0 ? -1 : 1;
    // Moves past the piece and its NUL. For "a", NUL, "b" the first round compares "a" and the
    // next starts at position 2.
    pos += static_cast<int>(std::strlen(buf[0] + pos)) + 1;
  }
  if (alen < blen) return -1;
  if (alen > blen) return 1;
  return 0;
}

int fn_lex(int token, RES *res) {
  const char *a, *b;
  int alen, blen;
  read_string_operand(&a, &alen);
  read_string_operand(&b, &blen);
  res->type = R_INTEGER;
  res->id = 0;
  res->v.i = str_collate(a, alen, b, blen);
  return 0;
}

int32_t real_to_int(const DECNUM *d) {
  DECNUM r;
  // Rounding comes before the conversion, so 2.6 becomes 3 and the range check applies to the
  // rounded value.
  math_round(d, 0, &r);
  int32_t out = 0;
  chk_math(math_to_long(&r, &out));
  return out;
}

bool is_not_zero(const RES *res) {
  uint32_t t = res->type;
  // References are handled first because the switch further down compares the whole type word,
  // where a flag bit would match no case.
  if (t & R_POINTER) {
    int32_t cell = res->v.i;
    switch (t & R_TYPE_MASK) {
      case R_INTEGER:
      case R_DINTEGER:
        return zd.memory[cell] != 0;
      case R_REAL:
      case R_SHORT: {
        DECNUM d;
        read_real_cell(cell, &d);
        return !dec_is_zero(&d);
      }
    }
    ZD_BAD_CODE("is_not_zero: Illegal POINTER type");
  }
  switch (t) {
    case R_INTEGER:
    case R_DINTEGER:
      return res->v.i != 0;
    case R_REAL:
    case R_SHORT:
      return !dec_is_zero(&res->v.d);
  }
  number_required(t, "is_not_zero: Illegal RES type");
}

void string_result(RES *res, const char *text, int32_t len) {
  int32_t index = alloc_tmp_str(len, text);
  res->type = R_STRING;
  res->id = 0;
  // The maximum length equals the length, so the temporary has no spare room to grow in place.
  res->v.s.maxlen = len;
  res->v.s.index = index;
  res->v.s.len = len;
  res->v.s.bofs = 0;
}
