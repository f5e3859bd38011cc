// Code generator (see codegen.h).
#include "parser/src/codegen.h"

#include <cassert>
#include <cstring>

#include "base/keywords.h"
#include "math/src/mathlayer.h"
#include "parser/src/scanner.h"
#include "parser/src/syntax.h"

// Builds the 16-bit words of a tokenized program line from the parser's calls. Items collect in
// cg.code: a plain item is a word, one with CG_TMP_FLAG stands for a temporary symbol in cg.tmps.
// Operands are pushed on cg.cge without emitting code; cg_dump and cg_dump2 write an operation
// with its operands and push its result. The order is cg_reset, then pushes and emits, with
// cg_end_item after an expression, then cg_finish, which swaps temporaries for symbol ids. Symbols
// the target lacks gather in cg.newsym; the target's own table is not changed here.
CodeGen cg;

namespace {

[[noreturn]] void cg_error(const char *msg) { syntax_error(scan.tokpos, msg); }

bool same_name(const uint16_t *words, int nwords, const char *name, int len) {
  uint16_t packed[8] = {};
  int n = pack_text(packed, name, len);
  if (n != nwords) return false;
  return std::memcmp(packed, words, size_t(n) * 2) == 0;
}

// Does the symbol-table entry e match the temporary t (matching rules of the
// tokenized program)?
bool entry_matches(const uint16_t *e, const TmpSym &t) {
  uint16_t info = e[1];
  int kind = sym_ptype(info);
  int len = sym_entry_words(info);
  switch (t.kind) {
    case SYM_NUMBER:
      return kind == SYM_NUMBER && std::memcmp(e + 2, t.number, 8) == 0;
    case SYM_LREF:
      if (kind != SYM_LREF || (info & INFO_LREF_MASK) != t.sub) return false;
      if (t.sub == INFO_LLINE) return e[2] == uint16_t(t.line);
      return same_name(e + 2, len - 2, t.name, t.name_len);
    case SYM_STRING:
      // Scalar and array are told apart, but not the number of dimensions: a temporary with sub 1
      // matches an entry with two.
      return kind == SYM_STRING && (sym_dims(info) != 0) == (t.sub != 0) &&
             same_name(e + 2, len - 2, t.name, t.name_len);
    case SYM_UTYPE:
      return kind == SYM_UTYPE && same_name(e + 2, len - 2, t.name, t.name_len);
    default:  // numeric variables of any numeric kind
      // The kind is not compared with t.kind: cge_push records a numeric variable as SYM_REAL, and
      // it must still find the entry of one declared as an integer.
      return (kind == SYM_DINTEGER || kind == SYM_REAL || kind == SYM_SHORT || kind == SYM_INTEGER) &&
             (sym_dims(info) != 0) == (t.sub != 0) && same_name(e + 2, len - 2, t.name, t.name_len);
  }
}

int find_in(const uint16_t *table, int size, const TmpSym &t) {
  for (int o = 0; o + 1 < size;) {
    int len = sym_entry_words(table[o + 1]);
    // A length of 0 would never move o forward; anything below the two head words ends the search
    // as not found.
    if (len < 2) break;
    if (entry_matches(table + o, t)) return o;
    o += len;
  }
  return -1;
}

// Looks in the target's table, then among the line's new symbols, and appends an entry if both
// lack it. New entries are numbered as if they already followed the target's table: with symsz 40
// a new number gets offset 40 (id 0x8028), and as it takes 6 words, the next new symbol gets
// offset 46.
uint16_t cg_addsymbol(int index) {
  TmpSym &t = cg.tmps[index];
  int base = cg.target ? cg.target->symsz : 0;
  if (cg.target) {
    int o = find_in(cg.target->symtab, cg.target->symsz, t);
    if (o >= 0) return symtab_id(o);
  }
  int o = find_in(cg.newsym, cg.nnewsym, t);
  if (o >= 0) return symtab_id(base + o);
  uint16_t e[10] = {};
  int n = 0;
  switch (t.kind) {
    case SYM_NUMBER:
      e[0] = 0;
      e[1] = INFO_NUMBER;
      std::memcpy(e + 2, t.number, 8);
      n = 6;
      break;
    case SYM_LREF:
      e[0] = SYM_UNRESOLVED;
      if (t.sub == INFO_LLINE) {
        e[1] = INFO_LINE;
        e[2] = uint16_t(t.line);
        n = 3;
      } else {
        n = 2 + pack_text(e + 2, t.name, t.name_len);
        e[1] = uint16_t(t.sub + n);
      }
      break;
    case SYM_UTYPE:
      e[0] = 0;
      n = 2 + pack_text(e + 2, t.name, t.name_len);
      e[1] = uint16_t(0x8000 + t.sub * 0x200 + n);
      break;
    default:
      e[0] = 0;
      n = 2 + pack_text(e + 2, t.name, t.name_len);
      // The low nine bits take the entry's length, the next three the dimensions, and the kind
      // lies above them: two dimensions and a 3-word entry add 0x403 to kind * 0x1000.
      e[1] = uint16_t((t.kind * 8 + t.sub) * 0x200 + n);
      break;
  }
  // A symbol id is 0x8000 + the entry's offset; from offset 0x7F00 on an id
  // would read as the head of a literal (0xFF00 + length), so no entry may
  // start there.
  if (base + cg.nnewsym + n > MAX_SEGMENT_WORDS || base + cg.nnewsym >= MAX_SYMBOL_OFFSET)
    cg_error("TOO MUCH SYMBOLS");
  std::memcpy(cg.newsym + cg.nnewsym, e, size_t(n) * 2);
  int at = cg.nnewsym;
  cg.nnewsym += n;
  return symtab_id(base + at);
}

}  // namespace

// Packs high byte first whatever the host's byte order: bytes 0x12, 0x34 become the word 0x1234.
// entry_matches compares these words as raw memory.
void sym_put_number(const DECNUM *work, uint16_t *stored) {
  unsigned char b[8];
  math_to_stored(work, b, 8);
  for (int i = 0; i < 4; ++i) stored[i] = uint16_t(b[2 * i] << 8 | b[2 * i + 1]);
}

void sym_get_number(const uint16_t *stored, DECNUM *work) {
  unsigned char b[8];
  for (int i = 0; i < 4; ++i) {
    b[2 * i] = uint8_t(stored[i] >> 8);
    b[2 * i + 1] = uint8_t(stored[i]);
  }
  math_from_stored(b, 8, work);
}

// The text is kept by pointer and stacked literals are offsets into it, so it must stay valid
// until the line's last literal is emitted.
void cg_reset(const char *text, ProgramSegment *target) {
  cg.ncode = 0;
  cg.ntmps = 0;
  cg.ncge = 0;
  cg.ncount = 0;
  cg.count_pos = -1;
  cg.nops = 0;
  cg.target = target;
  cg.new_segment = false;
  cg.line_offset = 0;
  cg.text = text;
  cg.nwords = 0;
  cg.nnewsym = 0;
}

void cg_emit(uint32_t item) {
  if (cg.ncode >= CG_CODE_MAX) cg_error("CG-CODE OVERFLOW");
  cg.code[cg.ncode++] = item;
}

// A token with its top bit set takes two items, a prefix and the token; secondary chooses the
// prefix.
void cg_emit_token(bool secondary, uint16_t token) {
  if (token & 0x8000) cg_emit(secondary ? uint16_t(SK_EXT_PREFIX) : uint16_t(TK_EXT_PREFIX));
  cg_emit(token);
}

int cg_pos() { return cg.ncode; }
void cg_patch(int pos, uint32_t item) { cg.code[pos] = item; }

void cg_set_stmt_token(uint16_t token) {
  // The statement token follows the line number, the column and the label.
  int p = 2;
  if (cg.ncode > 2 && (cg.code[2] & CG_TMP_FLAG) && cg.tmps[cg.code[2] & 0x7FFF].kind == SYM_LREF &&
      cg.tmps[cg.code[2] & 0x7FFF].sub == INFO_LLABEL)
    p = 3;
  if (cg.code[p] == TK_EXT_PREFIX) ++p;
  // A prefix already emitted stays, so the new token must need one exactly when the old one did.
  cg.code[p] = token;
}

void cg_emit_count(int n) {
  cg.count_pos = cg.ncode;
  cg_emit(uint32_t(n));
}

// Fills the item reserved by cg_emit_count with the number of items after it: reserved at 4 with
// ncode now 10, it becomes 5. An item turns into one word in cg_finish, so this is also the count
// of words. One position is remembered, so a second cg_emit_count replaces the first.
void cg_count_words() {
  if (cg.count_pos >= 0) cg.code[cg.count_pos] = uint32_t(cg.ncode - cg.count_pos - 1);
}

// Counters nest: cg_count_next and cg_count_pop act on the innermost one, and the first
// cg_count_next returns 1.
void cg_count_push() {
  if (cg.ncount >= CG_COUNT_MAX) cg_error("CG-COUNT OVERFLOW");
  cg.counts[cg.ncount++] = 0;
}

int cg_count_next() {
  if (cg.ncount == 0) cg_error("CG-COUNT INVALID");
  return ++cg.counts[cg.ncount - 1];
}

int cg_count_pop() {
  if (cg.ncount == 0) cg_error("CG-COUNT UNDERFLOW");
  return cg.counts[--cg.ncount];
}

void cg_emit_literal(const char *text, int length) {
  // The head word is 0xFF00 + length, so 255 is the longest length it can carry.
  if (length > 255) cg_error("STRING CONSTANT TOO LONG");
  uint16_t w[130];
  int n = put_literal(w, text, length);
  for (int i = 0; i < n; ++i) cg_emit(w[i]);
}

void cg_emit_comment(int column, const char *text, int length) {
  if (column > 255) cg_error("BAD COMMENT POSITION");
  // Checked here as well as in cg_emit_literal so that the message speaks of a comment.
  if (length > 255) cg_error("COMMENT TOO LONG");
  cg_emit_literal(text, length);
  cg_emit(uint32_t(column));
}

// ---- expression stack --------------------------------------------------------

void cg_item_start() {
  cg.ncge = 0;
  // Results are numbered from 0 again, so a CGE_TMP index means nothing outside its own item.
  cg.nops = 0;
}

static CgeEntry &cge_new() {
  if (cg.ncge >= CG_CGE_MAX) cg_error("CGE-STACK OVERFLOW");
  CgeEntry &e = cg.cge[cg.ncge++];
  e = CgeEntry{};
  return e;
}

void cge_push(int type, int sub, const char *name, int len) {
  CgeEntry &e = cge_new();
  e.type = type;
  e.sub = sub;
  int kind = type == CGE_SVAR ? SYM_STRING : type == CGE_UTYPE ? SYM_UTYPE : SYM_REAL;
  e.index = int(cg_add_tmpsym(kind, sub, name, len) & 0xFFFF);
}

void cge_push_number(const DECNUM &value) {
  CgeEntry &e = cge_new();
  e.type = CGE_NUMBER;
  e.index = int(cg_sym_number(value) & 0xFFFF);
}

void cge_push_number_text(int32_t value) {
  DECNUM d;
  math_from_long(value, &d);
  cge_push_number(d);
}

// The characters are not copied: start is an offset into the text given to cg_reset, read when an
// operation takes the literal.
void cge_push_pair(int start, int length) {
  if (length > 255) syntax_error(start - 1, "STRING CONSTANT TOO LONG");
  CgeEntry &e = cge_new();
  e.type = CGE_LITERAL;
  e.lit_start = start;
  e.lit_len = length;
}

CgeEntry &cge_top(int depth) {
  if (cg.ncge <= depth) cg_error("CGE-STACK UNDERFLOW");
  return cg.cge[cg.ncge - 1 - depth];
}

int cge_depth() { return cg.ncge; }

static void emit_operand(const CgeEntry &e) {
  switch (e.type) {
    case CGE_TMP: cg_emit(tmp_word(e.index)); break;
    case CGE_NUMBER:
    case CGE_NVAR:
    case CGE_SVAR:
    case CGE_UTYPE: cg_emit(CG_TMP_FLAG | uint32_t(e.index)); break;
    case CGE_LITERAL: cg_emit_literal(cg.text + e.lit_start, e.lit_len); break;
    default: assert(!"cg_dump: illegal CGE-Type");
  }
}

// Writes the token, n operands, the extra words, then m operands. The token counts in words, so n
// = 2, words = 2, m = 1 gives the token, two operands, extra[0] and the third operand; with words
// = 1 extra is not read. One result entry replaces the n + m operands.
void cg_dump2(int n, int m, int words, uint16_t token, const uint32_t *extra) {
  if (cg.nops >= CG_MAX_OPS) cg_error("EXPRESSION TOO COMPLEX");
  if (cg.ncge < n + m) cg_error("CGE-STACK UNDERFLOW");
  int pos = cg.ncode;
  cg_emit_token(true, token);
  int first = cg.ncge - n - m;
  for (int i = 0; i < n; ++i) emit_operand(cg.cge[first + i]);
  for (int i = 0; i < words - 1; ++i) cg_emit(extra[i]);
  for (int i = 0; i < m; ++i) emit_operand(cg.cge[first + n + i]);
  // The result entry reuses the slot of the first operand and clears it, so the operands must have
  // been emitted by now.
  cg.ncge = first;
  CgeEntry &e = cge_new();
  e.type = CGE_TMP;
  e.index = cg.nops++;
  e.codepos = pos;
  e.token = token;
}

// Like cg_dump2, but the extra words come before all the operands.
void cg_dump(int n, int words, uint16_t token, const uint32_t *extra) {
  if (cg.nops >= CG_MAX_OPS) cg_error("EXPRESSION TOO COMPLEX");
  if (cg.ncge < n) cg_error("CGE-STACK UNDERFLOW");
  int pos = cg.ncode;
  cg_emit_token(true, token);
  for (int i = 0; i < words - 1; ++i) cg_emit(extra[i]);
  int first = cg.ncge - n;
  for (int i = 0; i < n; ++i) emit_operand(cg.cge[first + i]);
  cg.ncge = first;
  CgeEntry &e = cge_new();
  e.type = CGE_TMP;
  e.index = cg.nops++;
  e.codepos = pos;
  e.token = token;
}

// Changes an operation already in the code instead of adding another. The entry's token is kept in
// step so that a later fix compares with what the code now holds.
static void retoken(CgeEntry &e, uint16_t from, uint16_t to) {
  if (e.type == CGE_TMP && e.token == from) {
    cg.code[e.codepos] = to;
    e.token = to;
  }
}

// A bare number or variable has no code yet; this gives it an operation, so that the top becomes a
// result as cg_end_item requires. An existing result is left alone.
void cg_fix_expr() {
  CgeEntry &e = cge_top();
  if (e.type == CGE_NUMBER || e.type == CGE_NVAR) cg_dump(1, 1, SK_NVAL);
}

// A variable or array element gets its reference form; a constant has no variable behind it and is
// loaded by value.
void cg_fix_pexpr() {
  CgeEntry &e = cge_top();
  if (e.type == CGE_NVAR) cg_dump(1, 1, SK_NVAR_REF);
  else if (e.type == CGE_NUMBER) cg_dump(1, 1, SK_NVAL);
  else retoken(e, SK_NELEM, SK_NELEM_REF);
}

void cg_fix_sexpr() {
  CgeEntry &e = cge_top();
  if (e.type == CGE_SVAR) cg_dump(1, 1, SK_SVAR);
  else if (e.type == CGE_LITERAL) cg_dump(1, 1, SK_STRLIT);
}

void cg_fix_sref() {
  CgeEntry &e = cge_top();
  if (e.type == CGE_SVAR) cg_dump(1, 1, SK_SVAR_REF);
  else if (e.type == CGE_LITERAL) cg_dump(1, 1, SK_STRLIT);
  else retoken(e, SK_SELEM, SK_SELEM_REF);
}

// A numeric element is given a new token in both cases, while cg_fix_call_sexpr leaves a string
// element as it is when not passed by reference.
void cg_fix_call_expr(bool by_reference) {
  CgeEntry &e = cge_top();
  if (e.type == CGE_NVAR) cg_dump(1, 1, by_reference ? SK_NVAR_BYREF : SK_NVAL);
  else if (e.type == CGE_NUMBER) cg_dump(1, 1, SK_NVAL);
  else retoken(e, SK_NELEM, by_reference ? SK_NELEM_BYREF : SK_NELEM_REF);
}

void cg_fix_call_sexpr(bool by_reference) {
  CgeEntry &e = cge_top();
  if (e.type == CGE_SVAR) cg_dump(1, 1, by_reference ? SK_SVAR_BYREF : SK_SVAR);
  else if (e.type == CGE_LITERAL) cg_dump(1, 1, SK_STRLIT);
  else if (by_reference) retoken(e, SK_SELEM, SK_SELEM_REF);
}

void cg_end_item(uint16_t delimiter) {
  // Operands left bare would never reach the code, so a cg_fix function or an operation must come
  // first.
  assert(cg.ncge == 1 && cg.cge[0].type == CGE_TMP && "cg_fix_expr: Illegal CG-Stack");
  cg_emit_token(true, delimiter);
  cg_item_start();
}

// ---- symbols -----------------------------------------------------------------

void cg_check_dims(int n) {
  // cg_addsymbol leaves three bits for the dimensions; a count above 7 would spill into the kind.
  if (n > 6) cg_error("TOO MANY DIMENSIONS");
}

// Does not look for duplicates: a name used twice gets two temporaries, which cg_addsymbol later
// maps to one id. The result can go straight to cg_emit; its low 16 bits are the index.
uint32_t cg_add_tmpsym(int kind, int sub, const char *name, int len) {
  if (cg.ntmps >= CG_TMPSYM_MAX) cg_error("TOO MUCH SYMBOLS");
  TmpSym &t = cg.tmps[cg.ntmps];
  t = TmpSym{};
  t.kind = kind;
  t.sub = sub;
  if (name) {
    std::memcpy(t.name, name, size_t(len));
    t.name_len = len;
  }
  return CG_TMP_FLAG | uint32_t(cg.ntmps++);
}

uint32_t cg_sym_number(const DECNUM &value) {
  uint32_t i = cg_add_tmpsym(SYM_NUMBER, 0, nullptr, 0);
  sym_put_number(&value, cg.tmps[i & 0xFFFF].number);
  return i;
}

uint32_t cg_sym_line(int n) {
  uint32_t i = cg_add_tmpsym(SYM_LREF, INFO_LLINE, nullptr, 0);
  cg.tmps[i & 0xFFFF].line = n;
  return i;
}
uint32_t cg_sym_label(const char *name, int len) { return cg_add_tmpsym(SYM_LREF, INFO_LLABEL, name, len); }
uint32_t cg_sym_fn(const char *name, int len) { return cg_add_tmpsym(SYM_LREF, INFO_LNFUN, name, len); }
uint32_t cg_sym_sfn(const char *name, int len) { return cg_add_tmpsym(SYM_LREF, INFO_LSFUN, name, len); }
uint32_t cg_sym_sub(const char *name, int len) { return cg_add_tmpsym(SYM_LREF, INFO_LSUB, name, len); }
uint32_t cg_sym_var(int kind, int dims, const char *name, int len) { return cg_add_tmpsym(kind, dims, name, len); }

int cg_find_label(const char *name, int len) {
  TmpSym t{};
  t.kind = SYM_LREF;
  t.sub = INFO_LLABEL;
  std::memcpy(t.name, name, size_t(len));
  t.name_len = len;
  auto search = [&](ProgramSegment *seg) -> int {
    int o = find_in(seg->symtab, seg->symsz, t);
    if (o < 0) return -1;
    int v = seg->symtab[o];
    // A label that is merely referred to has an entry too, so one without an offset inside the
    // segment's code does not count as found.
    if (v == SYM_UNRESOLVED || v >= seg->codesz) return -1;
    return line_number(seg->code + v);
  };
  if (cg.target) {
    int n = search(cg.target);
    if (n > 0) return n;
  }
  for (ProgramSegment *s = segment_root(); s; s = s->link) {
    int n = search(s);
    if (n > 0) return n;
  }
  cg_error("LABEL NOT FOUND");
}

bool cg_in_main() { return cg.target && cg.target == segment_root(); }

bool cg_utype_named(const char *name, int len) {
  TmpSym t{};
  t.kind = SYM_UTYPE;
  std::memcpy(t.name, name, size_t(len));
  t.name_len = len;
  if (cg.target && find_in(cg.target->symtab, cg.target->symsz, t) >= 0) return true;
  uint16_t packed[8] = {};
  int n = pack_text(packed, name, len);
  // A type named earlier on the same line is still a temporary, as symbols enter a table no sooner
  // than cg_finish.
  for (int i = 0; i < cg.ntmps; ++i) {
    const TmpSym &x = cg.tmps[i];
    if (x.kind == SYM_UTYPE && same_name(packed, n, x.name, x.name_len)) return true;
  }
  return false;
}

int cg_clear_segment() {
  // The target stays in place until cg_finish, so lookups on the rest of the line still see the
  // old segment's symbols.
  cg.new_segment = true;
  return 1;
}

int cg_pack_text(uint16_t *dest, const char *text, int bytes) { return pack_text(dest, text, bytes); }

void cg_finish(bool add_length, int line_offset) {
  if (cg.new_segment) {
    // A new segment starts with an empty symbol table.
    cg.target = nullptr;
  }
  cg.nwords = 0;
  for (int i = 0; i < cg.ncode; ++i) {
    uint32_t item = cg.code[i];
    if (item & CG_TMP_FLAG) {
      int index = int(item & 0x7FFF);
      TmpSym &t = cg.tmps[index];
      if (t.kind == SYM_LREF && t.sub == INFO_LLINE) t.line += line_offset;
      cg.words[cg.nwords++] = cg_addsymbol(index);
    } else {
      cg.words[cg.nwords++] = uint16_t(item);
    }
  }
  // The total covers the whole line, this word included, and is added to the value emitted here.
  if (add_length) cg.words[1] = uint16_t(cg.words[1] + cg.nwords);
}
