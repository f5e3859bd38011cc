// String values, substrings and string functions (values.h).
//
// Strings live in the variable heap as a length word followed by the bytes.
// A STRING value record names the length word (v.s.index), the maximum
// length, the current length and a byte offset (v.s.bofs) at which the view
// starts; an RSTRING is a fixed window used as an assignment target.
// Temporary strings of a statement are heap temporaries, dropped before the
// next statement, so no operation here allocates native memory.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>

#include "kernel/src/area.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/heap.h"
#include "base/keywords.h"
#include "kernel/src/scalar.h"
#include "kernel/src/decoded/strline.h"
#include "kernel/src/symbols.h"
#include "kernel/src/values.h"
#include "kernel/src/zconfig.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"

// ---- case tables --------------------------------------------------------------

namespace {

// Lower-case / upper-case pairs of TAVEK8 beyond a-z.
constexpr unsigned char case_pairs[][2] = {
    {178, 177}, {181, 180}, {183, 182}, {192, 162}, {193, 164}, {194, 223}, {195, 174},
    {196, 224}, {197, 220}, {198, 231}, {199, 237}, {200, 161}, {201, 163}, {202, 232},
    {203, 173}, {204, 216}, {205, 165}, {206, 218}, {207, 219}, {209, 166}, {212, 208},
    {213, 229}, {214, 210}, {215, 211}, {217, 230}, {221, 167}, {226, 225}, {228, 227},
    {234, 233}, {236, 235}, {239, 238}, {241, 240},
};

// The array is wrapped in a struct because a constexpr function cannot return a bare array.
struct CaseTable {
  unsigned char t[256];
};

// Starts from the identity table, so a byte with no case partner maps to itself, then overwrites
// the letters. With upper set, 'a' (97) becomes 65 and the pair {178, 177} maps 178 to 177;
// without it the same pair maps 177 to 178. The pairs must keep the lower-case code first, or both
// directions turn round.
constexpr CaseTable make_case(bool upper) {
  CaseTable c{};
  for (int i = 0; i < 256; ++i) c.t[i] = static_cast<unsigned char>(i);
  for (int i = 'a'; i <= 'z'; ++i) {
    if (upper) c.t[i] = static_cast<unsigned char>(i - 32);
    else c.t[i - 32] = static_cast<unsigned char>(i);
  }
  for (const auto &p : case_pairs) {
    if (upper) c.t[p[0]] = p[1];
    else c.t[p[1]] = p[0];
  }
  return c;
}

constexpr CaseTable upper_case = make_case(true);
constexpr CaseTable lower_case = make_case(false);

}  // namespace

// R8 and R64 mention R without fixing its meaning: a macro body is expanded where it is used. R64
// therefore reads upper_case here, and the redefinition of R before the closing brace makes the
// same R64 read lower_case for the next table. The #undef and #define have to stay between the two
// uses.
const unsigned char upc_table[256] = {
#define R(i) upper_case.t[i]
#define R8(i) R(i), R(i + 1), R(i + 2), R(i + 3), R(i + 4), R(i + 5), R(i + 6), R(i + 7)
#define R64(i) R8(i), R8(i + 8), R8(i + 16), R8(i + 24), R8(i + 32), R8(i + 40), R8(i + 48), R8(i + 56)
    R64(0), R64(64), R64(128), R64(192)
#undef R
#define R(i) lower_case.t[i]
};
const unsigned char lwc_table[256] = {R64(0), R64(64), R64(128), R64(192)};
#undef R
#undef R8
#undef R64

// ---- operands and results -------------------------------------------------------

namespace {

// Leaves res->id alone, so each caller sets it: the symbol id for a variable, 0 for a value that
// belongs to no variable.
inline void set_string(RES *res, int32_t maxlen, int32_t index, int32_t len, int32_t bofs) {
  res->type = R_STRING;
  res->v.s.maxlen = maxlen;
  res->v.s.index = index;
  res->v.s.len = len;
  res->v.s.bofs = bofs;
}

// The STRING record of string variable `id`.
inline void sym_string(uint16_t id, RES *res) {
  // dims starts at 0 because scalar_operand does not report it. Only the get_var path can set it,
  // and the check below then turns away an array used as a plain string.
  int type, dims = 0;
  int32_t bounds, data;
  if (!scalar_operand(id, &type, &bounds, &data)) get_var(id, 0, &type, &dims, &bounds, &data);
  if (type != SYM_STRING || dims != 0) ZD_BAD_CODE("type == STRING || type == RSTRING");
  res->id = id;
  // The word at bounds holds the maximum length and the word at data the current length, which is
  // also the length word the view is anchored to. Offset 0 makes the view cover the whole string.
  set_string(res, static_cast<int32_t>(zd.memory[bounds]), data, static_cast<int32_t>(zd.memory[data]), 0);
}

// A program literal (head word at zd.line) as a temporary string.
inline void str_literal(RES *res) {
  // Evaluation reads its item in place (eval.h).
  uint16_t head = *zd.line++;
  // The high byte of the head must be 0xFF. The text follows packed two bytes to a word, so n
  // bytes take (n + 1) / 2 words: 5 bytes take 3. zd.line has to move by exactly that much, or the
  // next operand would be read from inside the text.
  if ((head & 0xff00) != 0xff00) ZD_BAD_CODE("(word & 0xff00) == 0xff00");
  int n = literal_length(head);
  int32_t index = alloc_lit_str(n, zd.line);
  zd.line += (n + 1) / 2;
  res->id = 0;
  set_string(res, n, index, n, 0);
}

}  // namespace

// Reads one string operand at zd.line and leaves zd.line behind it, so the operations below fetch
// their operands by calling this in item order. The result may be a view of a variable's own
// bytes, not a copy.
void get_sval(RES *res) {
  // Evaluation reads its item in place (eval.h).
  uint16_t w = *zd.line;
  // The head is only peeked at here, because str_literal reads it again itself. This test comes
  // before the symbol test since a literal head, 0xFFnn, has bit 15 set just as a symbol id has.
  if (is_literal_head(w)) {
    str_literal(res);
    return;
  }
  ++zd.line;
  if (is_symtab_id(w)) {
    sym_string(w, res);
    return;
  }
  get_stmps_val(w, res);
  if (res->type != R_STRING && res->type != R_RSTRING) ZD_BAD_CODE("type == STRING || type == RSTRING");
}

// The length is checked before string_result is called. op_concat, fn_rpt and fn_case pass a null
// text to get a result of the right length and then write its bytes themselves through
// heap_chars(res->v.s.index).
void str_result(RES *res, const char *text, int32_t len) {
  if (len > MAX_STRING) raise_error(E_SUBSTRING);
  string_result(res, text, len);
}

// memcmp compares bytes as unsigned, so codes above 127 sort after the ASCII letters. When the
// common part is equal the shorter string comes first: "AB" against "ABC" gives -1. The result is
// exactly -1, 0 or 1, and two empty strings are equal.
int str_compare(const char *a, int alen, const char *b, int blen) {
  int n = alen < blen ? alen : blen;
  int c = n > 0 ? std::memcmp(a, b, static_cast<size_t>(n)) : 0;
  if (c) return c < 0 ? -1 : 1;
  return alen < blen ? -1 : alen > blen ? 1 : 0;
}

// Stores n bytes in the target and updates both the heap length word and the target record. A
// STRING target takes the length of the value and refuses one that is too long; an RSTRING target
// keeps its width, cutting or padding the value to fit.
void ass_sval(RES *target, int32_t n, const char *bytes) {
  if (!(target->v.s.len >= 0 && target->v.s.len < 32768)) ZD_FAIL("res->v.s.len >= 0 && res->v.s.len < 32768");
  char *dst = heap_chars(target->v.s.index) + target->v.s.bofs;
  uint32_t &length = zd.memory[target->v.s.index];
  if (target->type == R_STRING) {
    if (n > target->v.s.maxlen) raise_error(E_SUBSTRING);
    // The source may lie in the same heap string as the target, as when a variable is assigned a
    // part of itself, hence memmove. When op_concat has already appended in place, source and
    // target are the same address and nothing needs copying.
    if (dst != bytes) std::memmove(dst, bytes, static_cast<size_t>(n));
    // The length word counts from the start of the string, not of the view. Storing 3 bytes at
    // offset 4 sets it to 7 and so drops whatever stood behind them.
    length = static_cast<uint32_t>(target->v.s.bofs + n);
    target->v.s.len = n;
  } else if (target->type == R_RSTRING) {
    int32_t window = target->v.s.maxlen;
    // A window of 5 given "abc" receives "abc" and two blanks; given "abcdefg" it receives
    // "abcde". Neither case raises an error.
    int32_t k = n < window ? n : window;
    std::memmove(dst, bytes, static_cast<size_t>(k));
    std::memset(dst + k, ' ', static_cast<size_t>(window - k));
    // The string may grow to the end of the window but is not shortened. A window of 4 at offset 2
    // raises a length of 3 to 6 and leaves a length of 10 as it is, so the text behind the window
    // survives.
    if (static_cast<int32_t>(length) < target->v.s.bofs + window)
      length = static_cast<uint32_t>(target->v.s.bofs + window);
    target->v.s.len = window;
  } else {
    ZD_BAD_CODE("res1->type == STRING || res1->type == RSTRING");
  }
  // Called last, when the bytes, the length word and the record all hold the new value.
  trace_var(target);
}

// ---- operations -------------------------------------------------------------------

namespace {

inline void int_result(RES *res, int32_t v) {
  res->type = R_INTEGER;
  res->id = 0;
  res->v.i = v;
}

// SVAR, SVAR_REF symbol.
int op_svar(int, RES *res) {
  // Evaluation reads its item in place (eval.h).
  sym_string(*zd.line++, res);
  return 0;
}

// SELEM, SELEM_REF: array, count, subscripts.
int op_selem(int, RES *res) {
  int type;
  element_cell(&type, res);
  if (type != R_STRING) ZD_BAD_CODE("type == STRING || type == RSTRING");
  return 0;
}

int op_strlit(int, RES *res) {
  str_literal(res);  // the literal follows the token
  return 0;
}

// SCOPY: a string operand copied into a new temporary.
int op_scopy(int, RES *res) {
  // The result has bytes of its own, so a later assignment to the source variable does not change
  // it.
  RES s;
  get_sval(&s);
  str_result(res, str_chars(s), s.v.s.len);
  return 0;
}

// SUBSTR1 s, a / SUBSTR2 s, a, b / SUBSTR3 s, a, n.
int op_substr(int token, RES *res) {
  // No bytes are copied: the result is a view of the operand's heap string that can be read or
  // assigned through. p is the start counted from 0, and the 64-bit arithmetic keeps extreme
  // subscripts from overflowing. For "ABCDEF" with a = 2 and b = 4, p is 1 and n is 3, which
  // selects "BCD".
  RES s;
  get_sval(&s);
  int64_t p = static_cast<int64_t>(get_int()) - 1;
  int64_t n = 0;
  if (token == SK_SUBSTR2) n = static_cast<int64_t>(get_int()) - (p + 1) + 1;
  else if (token == SK_SUBSTR3) n = get_int();
  int32_t L = s.v.s.len, M = s.v.s.maxlen;
  // p == L is allowed and means the place just behind the last character. It reads as an empty
  // string and, as an assignment target, appends.
  if (p < 0 || p > L) raise_error(E_SUBSTRING);
  res->id = s.id;
  res->v.s.index = s.v.s.index;
  res->v.s.bofs = s.v.s.bofs + static_cast<int32_t>(p);
  // The one-subscript form stays a STRING, so assigning through it replaces the tail and sets a
  // new length. Its room shrinks by the p bytes in front of it.
  if (token == SK_SUBSTR1) {
    res->type = R_STRING;
    res->v.s.maxlen = M - static_cast<int32_t>(p);
    res->v.s.len = L - static_cast<int32_t>(p);
    return 0;
  }
  // The window is held against the maximum length M, not the current length L, so a target may
  // reach past the present text. With L = 4, M = 10, a = 3 and n = 5, p is 2: reading gives the 2
  // characters that exist, while assigning fills all 5 and raises the length to 7. A length of 0
  // is accepted, a negative one is not.
  if (n < 0 || p + n > M) raise_error(E_SUBSTRING);
  res->type = R_RSTRING;
  res->v.s.maxlen = static_cast<int32_t>(n);
  int64_t rest = L - p;
  res->v.s.len = static_cast<int32_t>(rest < n ? rest : n);
  return 0;
}

// SASSIGN target, source.
int op_sassign(int, RES *res) {
  // Evaluation reads its item in place (eval.h).
  uint16_t w = *zd.line++;
  // The target item comes first in the code, so it has to be resolved before get_sval reads the
  // source.
  RES target;
  if (is_symtab_id(w)) {
    sym_string(w, &target);
  } else {
    get_stmps_raw(w, &target);
    // ass_sval accepts only the plain STRING and RSTRING types, so a target still marked as a
    // member, other than a member array, goes through member_to_ref before the store.
    if ((target.type & R_MEMBER) && !(target.type & R_ARRAY)) member_to_ref(&target);
  }
  RES value;
  get_sval(&value);
  ass_sval(&target, value.v.s.len, str_chars(value));
  *res = target;
  return 0;
}

// s$ & t$.  In `S$ = S$ & t$` (the result goes straight into the variable
// the left operand names) t$ is appended to S$ in place when the sum fits
// S$, and the result is S$ itself: the assignment that follows then finds
// its value already there.
int op_concat(int, RES *res) {
  // Evaluation reads its item in place (eval.h).
  RES a, b;
  // Taken before get_sval moves zd.line on, since the test for the in-place append needs the item
  // itself.
  const uint16_t left = *zd.line;
  get_sval(&a);
  get_sval(&b);
  int32_t total = a.v.s.len + b.v.s.len;
  // zd.line now stands behind both operands, so the next three words can be compared with an
  // assignment to the same variable from the temporary this result is about to get. With S$ =
  // "AB", room for 10 and t$ = "CD", the bytes go to offset 2 and the length word becomes 4.
  // op_sassign then finds source and target at one address and ass_sval skips the copy. If any
  // condition fails, the general path below builds a new string.
  if (is_symtab_id(left) && a.id == left && a.v.s.bofs == 0 && total <= a.v.s.maxlen && zd.line[0] == SK_SASSIGN &&
      zd.line[1] == left && nxtmp < STMPS && zd.line[2] == tmp_word(nxtmp)) {
    char *dst = heap_chars(a.v.s.index);
    std::memmove(dst + a.v.s.len, str_chars(b), static_cast<size_t>(b.v.s.len));
    zd.memory[a.v.s.index] = static_cast<uint32_t>(total);
    a.v.s.len = total;
    *res = a;
    return 0;
  }
  if (total > MAX_STRING) raise_error(E_SUBSTRING);
  // The temporary gets its final length at once and is then filled in two parts, the right operand
  // starting where the left one ends. Neither operand is changed.
  str_result(res, nullptr, total);
  char *dst = heap_chars(res->v.s.index);
  std::memcpy(dst, str_chars(a), static_cast<size_t>(a.v.s.len));
  std::memcpy(dst + a.v.s.len, str_chars(b), static_cast<size_t>(b.v.s.len));
  return 0;
}

// String comparisons.
int op_scompare(int token, RES *res) {
  RES a, b;
  get_sval(&a);
  get_sval(&b);
  int c = str_compare(str_chars(a), a.v.s.len, str_chars(b), b.v.s.len);
  bool r;
  // One three-way comparison serves all six operators.
  switch (token) {
    case SK_SLT: r = c < 0; break;
    case SK_SLE: r = c <= 0; break;
    case SK_SGT: r = c > 0; break;
    case SK_SGE: r = c >= 0; break;
    case SK_SEQ: r = c == 0; break;
    // Reached for SK_SNE, the one remaining token that string_ops binds to this handler.
    default: r = c != 0; break;
  }
  int_result(res, r);
  return 0;
}

int fn_len(int, RES *res) {
  RES s;
  get_sval(&s);
  int_result(res, s.v.s.len);
  return 0;
}

// Returns a view of the operand's bytes without the outer blanks; only the blank character counts,
// not tabs. For "  ab " the loops stop at a = 2 and e = 4, giving length 2 at offset 2. A string
// of blanks ends with a == e and yields an empty view.
int fn_trim(int, RES *res) {
  RES s;
  get_sval(&s);
  const char *c = str_chars(s);
  int32_t a = 0, e = s.v.s.len;
  while (a < e && c[a] == ' ') ++a;
  while (e > a && c[e - 1] == ' ') --e;
  res->id = 0;
  set_string(res, e - a, s.v.s.index, e - a, s.v.s.bofs + a);
  return 0;
}

// Positions count from 1 and 0 means not found: "LL" in "HELLO" is at byte offset 2, so the result
// is 3. An empty search text, or one longer than the string searched, also gives 0.
int fn_pos(int, RES *res) {
  RES s, t;
  get_sval(&s);
  get_sval(&t);
  int32_t at = 0;
  if (t.v.s.len > 0 && t.v.s.len <= s.v.s.len) {
    const char *hay = str_chars(s);
    const void *p = memmem(hay, static_cast<size_t>(s.v.s.len), str_chars(t), static_cast<size_t>(t.v.s.len));
    if (p) at = static_cast<int32_t>(static_cast<const char *>(p) - hay) + 1;
  }
  int_result(res, at);
  return 0;
}

int fn_rpt(int, RES *res) {
  RES s;
  get_sval(&s);
  int32_t n = get_int();
  if (n < 0) raise_error(E_BAD_NUM_CHR_RPT);
  // Multiplied in 64 bits, because a large repeat count could overflow 32 bits and slip past the
  // limit check.
  int64_t total = static_cast<int64_t>(s.v.s.len) * n;
  if (total > MAX_STRING) raise_error(E_SUBSTRING);
  str_result(res, nullptr, static_cast<int32_t>(total));
  if (total == 0) return 0;  // an empty text repeated any number of times
  char *dst = heap_chars(res->v.s.index);
  const char *src = str_chars(s);
  for (int32_t i = 0; i < n; ++i) std::memcpy(dst + static_cast<size_t>(i) * s.v.s.len, src, static_cast<size_t>(s.v.s.len));
  return 0;
}

// Returns a view of the last n characters without copying. For "HELLO" and 2 the view starts 3
// bytes in and has length 2; a count beyond the length gives the whole string.
int fn_right(int, RES *res) {
  RES s;
  get_sval(&s);
  int32_t n = get_int();
  if (n < 0) raise_error(E_BAD_NUM_CHR_RPT);
  if (n > s.v.s.len) n = s.v.s.len;
  res->id = 0;
  set_string(res, n, s.v.s.index, n, s.v.s.bofs + s.v.s.len - n);
  return 0;
}

// The number text of VAL: blanks are skipped wherever they stand.
char val_buf[MAX_STRING + 1];

// Collects the longest leading number text in val_buf and converts that, so what follows the
// number is ignored: "12 3.5kg" is converted as "123.5". Each byte written uses up one byte of the
// operand, so the buffer never needs more room than the operand's length.
int fn_val(int, RES *res) {
  RES s;
  get_sval(&s);
  const char *c = str_chars(s);
  int32_t len = s.v.s.len, i = 0, n = 0;
  // Skips blanks and returns the next character without consuming it; the caller steps i after
  // accepting it. The value -1 at the end lies outside the unsigned char range and so matches none
  // of the tests.
  auto next = [&]() -> int {
    while (i < len && c[i] == ' ') ++i;
    return i < len ? static_cast<unsigned char>(c[i]) : -1;
  };
  auto digit = [](int ch) { return ch >= '0' && ch <= '9'; };
  int ch = next();
  if (ch == '+' || ch == '-') {
    val_buf[n++] = static_cast<char>(ch);
    ++i;
    ch = next();
  }
  int digits = 0;
  while (digit(ch)) {
    val_buf[n++] = static_cast<char>(ch);
    ++digits;
    ++i;
    ch = next();
  }
  if (ch == '.') {
    val_buf[n++] = '.';
    ++i;
    ch = next();
    while (digit(ch)) {
      val_buf[n++] = static_cast<char>(ch);
      ++digits;
      ++i;
      ch = next();
    }
  }
  // Digits on either side of the point count together, so ".5" and "5." pass this check while "",
  // "-" and "." raise the error.
  if (!digits) raise_error(E_BAD_NUMBER);
  if (ch == 'e' || ch == 'E') {
    // Remembers the length before the exponent, so that the letter and a sign behind it can be
    // dropped together: "7E+" has grown to 3 characters and goes back to 1.
    int32_t mark = n;
    val_buf[n++] = 'E';
    ++i;
    ch = next();
    if (ch == '+' || ch == '-') {
      val_buf[n++] = static_cast<char>(ch);
      ++i;
      ch = next();
    }
    int exp_digits = 0;
    while (digit(ch)) {
      val_buf[n++] = static_cast<char>(ch);
      ++exp_digits;
      ++i;
      ch = next();
    }
    if (!exp_digits) n = mark;  // an exponent letter without digits is ignored
  }
  DECNUM d;
  // A non-zero return from either the conversion or the reduction to REAL_DIGITS is reported as a
  // bad number.
  if (math_from_str(val_buf, n, &d) || math_precision(&d, REAL_DIGITS)) raise_error(E_BAD_NUMBER);
  res->type = R_REAL;
  res->id = 0;
  res->v.d = d;
  return 0;
}

int fn_vals(int, RES *res) {
  DECNUM d;
  get_real(&d);
  char buf[NFORMAT_SIZE];
  const char *t = nformat(&d, buf);
  // At most one leading blank is dropped from the formatted number. The text is taken from the
  // pointer nformat returns.
  if (*t == ' ') ++t;
  str_result(res, t, static_cast<int32_t>(std::strlen(t)));
  return 0;
}

int fn_num(int, RES *res) {
  RES s;
  get_sval(&s);
  if (s.v.s.len == 0) raise_error(E_BAD_NUM_CHR_RPT);
  // The cast to unsigned char keeps codes above 127 positive, so the result lies between 0 and
  // 255.
  int_result(res, static_cast<unsigned char>(str_chars(s)[0]));
  return 0;
}

int fn_chr(int, RES *res) {
  // Only the low 8 bits count, so 321 gives the character 65 and -1 gives 255; no argument is
  // refused.
  char c = static_cast<char>(get_int() & 0xFF);
  str_result(res, &c, 1);
  return 0;
}

// Maps byte for byte through one of the two tables into a new string, so the length stays the same
// and the operand is not altered.
int fn_case(int token, RES *res) {
  RES s;
  get_sval(&s);
  const unsigned char *table = token == SK_UPCS ? upc_table : lwc_table;
  const char *src = str_chars(s);
  int32_t n = s.v.s.len;
  str_result(res, nullptr, n);
  char *dst = heap_chars(res->v.s.index);
  for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<char>(table[static_cast<unsigned char>(src[i])]);
  return 0;
}

// The host name, at most 20 characters.
int host_name(char *buf) {
  // buf needs room for 21 bytes, the 20 characters and the terminator. If the name cannot be read,
  // the result is the empty string.
  char name[256];
  if (gethostname(name, sizeof name) != 0) name[0] = 0;
  // gethostname need not terminate a name it had to cut, so the last byte is set before strlen
  // runs.
  name[sizeof name - 1] = 0;
  int n = static_cast<int>(std::strlen(name));
  if (n > 20) n = 20;
  std::memcpy(buf, name, static_cast<size_t>(n));
  buf[n] = 0;
  return n;
}

int fn_sysid(int token, RES *res) {
  char host[24];
  int hn = host_name(host);
  // This form has no operand. It must return before get_sval, which would otherwise consume an
  // item belonging to the next operation.
  if (token == SK_SYSIDS) {
    str_result(res, host, hn);
    return 0;
  }
  RES k;
  get_sval(&k);
  // Only the first character of the key is looked at, and an empty key selects the full text.
  char key = k.v.s.len ? str_chars(k)[0] : 'a';
  const char *text;
  char all[64];
  switch (key) {
    case 's': text = "WIN32"; break;
    case 'n': text = host; break;
    case 'r': text = "4.0"; break;
    case 'v': text = "BUILD"; break;
    case 'm': text = "Wintel"; break;
    case 'a':
      // The longest text is 6 + 20 + 17 = 43 characters with a 20-character host name, which fits
      // the 64 bytes.
      std::snprintf(all, sizeof all, "WIN32 %s 4.0 BUILD Wintel", host);
      text = all;
      break;
    default:
      raise_error(E_BAD_VALUE);
  }
  str_result(res, text, static_cast<int32_t>(std::strlen(text)));
  return 0;
}

int fn_revisions(int, RES *res) {
  // The length is given by hand and has to be changed along with the text.
  str_result(res, "A.06.31", 7);
  return 0;
}

// DATE$ and TIME$, with the configured format or with f$.
int fn_date_time(int token, RES *res) {
  char fmt[256];
  if (token == SK_DATES_2 || token == SK_TIMES_2) {
    RES f;
    get_sval(&f);
    // 255 characters plus the terminator just fill fmt.
    if (f.v.s.len >= 256) raise_error(E_BAD_VALUE);
    std::memcpy(fmt, str_chars(f), static_cast<size_t>(f.v.s.len));
    fmt[f.v.s.len] = 0;
  } else {
    std::snprintf(fmt, sizeof fmt, "%s", token == SK_DATES ? date_format() : time_format());
  }
  std::time_t now = std::time(nullptr);
  std::tm tm;
  if (!localtime_r(&now, &tm)) raise_error(E_BAD_VALUE);
  char out[1024];
  // The limit includes the terminator, so the forms with the configured format yield at most 79
  // characters and those with f$ at most 1023.
  size_t limit = (token == SK_DATES || token == SK_TIMES) ? 80 : sizeof out;
  size_t n = std::strftime(out, limit, fmt, &tm);
  // strftime returns 0 both when the text does not fit and when it is empty, so an empty format
  // raises the error too.
  if (n == 0) raise_error(E_BAD_VALUE);
  str_result(res, out, static_cast<int32_t>(n));
  return 0;
}

// Tokens that share a handler are told apart inside it, often with the last one as the fallback:
// fn_case treats any token other than SK_UPCS as lower case. Binding a further token to such a
// handler means checking that fallback.
const SkwExecBind string_ops[] = {
    {SK_SVAR, op_svar},
    {SK_SVAR_REF, op_svar},
    {SK_SELEM, op_selem},
    {SK_SELEM_REF, op_selem},
    {SK_STRLIT, op_strlit},
    {SK_SCOPY, op_scopy},
    {SK_SUBSTR1, op_substr},
    {SK_SUBSTR2, op_substr},
    {SK_SUBSTR3, op_substr},
    {SK_SASSIGN, op_sassign},
    {SK_CONCAT, op_concat},
    {SK_SLT, op_scompare},
    {SK_SLE, op_scompare},
    {SK_SGT, op_scompare},
    {SK_SGE, op_scompare},
    {SK_SEQ, op_scompare},
    {SK_SNE, op_scompare},
    {SK_LEN, fn_len},
    {SK_TRIMS, fn_trim},
    {SK_POS, fn_pos},
    {SK_RPTS, fn_rpt},
    {SK_RIGHTS, fn_right},
    {SK_VAL, fn_val},
    {SK_VALS, fn_vals},
    {SK_NUM, fn_num},
    {SK_CHRS, fn_chr},
    {SK_UPCS, fn_case},
    {SK_LWCS, fn_case},
    {SK_SYSIDS, fn_sysid},
    {SK_SYSIDS_2, fn_sysid},
    {SK_REVISIONS, fn_revisions},
    {SK_DATES, fn_date_time},
    {SK_DATES_2, fn_date_time},
    {SK_TIMES, fn_date_time},
    {SK_TIMES_2, fn_date_time},
};

}  // namespace

void install_strings(AreaInstaller &a) {
  a.operations(string_ops);
  install_string_lines();
}
