// Lister (see lister.h).
#include "parser/src/lister.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "kernel/src/keywords.h"
#include "math/src/mathlayer.h"
#include "parser/src/charset.h"
#include "parser/src/codegen.h"
#include "parser/src/layouts.h"
#include "parser/src/operands.h"

namespace {

constexpr int LBUF = 4096;
constexpr int MAX_LSTACK = 100;
constexpr int POOL = 12288;

struct Abandon {
  int code;
};


struct Entry {
  int prec;
  int text;  // offset in the pool
};
// The lister's state while a line is listed or checked.
struct ListContext {
  char buf[LBUF];                  // the text so far
  int bufp = 0;
  const uint16_t *codep = nullptr;  // the next word of the line
  const uint16_t *nextp = nullptr;  // the end of the line
  const ProgramSegment *seg = nullptr;
  Entry stack[MAX_LSTACK];         // an item's operand texts
  int nstack = 0;
  char pool[POOL];                 // their text
  int poolp = 0;
  char pending[16];                // the closing delimiter not yet written
  bool whole = false;              // MAT PRINT, READ, INPUT: whole arrays without "(*)"
  // Checking a line's symbol ids (check_line_symbols): the entry starts of
  // the segment's symbol table, one byte per word; null while listing.  A
  // check walks the line as listing does but never gives up for want of
  // room: text that does not fit is dropped.
  const uint8_t *starts = nullptr;
  bool last_display_word = false;  // the item's last operation was a display word
};
ListContext lc;
constexpr int ABANDON_BAD_SYMBOL = -1;

[[noreturn]] void abandon(int code) { throw Abandon{code}; }

// A symbol id read from the line: while checking, it must name an entry.
void symbol_ref(uint16_t id) {
  if (!lc.starts) return;
  int o = symtab_offset(id);
  if (!is_symtab_id(id) || o >= lc.seg->symsz || !lc.starts[o]) abandon(ABANDON_BAD_SYMBOL);
}

// While checking, a symbol in a slot that holds one kind of entry (a line
// reference, a SUB name, ...) must name an entry of that kind, as the line
// compiler stores it: the statements that execute these slots take the
// entry's kind for granted.
void slot_ref(uint16_t id, Slot slot) {
  symbol_ref(id);
  if (!lc.starts) return;
  int o = symtab_offset(id);
  if (o + 1 >= lc.seg->symsz || !slot_admits(slot, lc.seg->symtab[o + 1])) abandon(ABANDON_BAD_SYMBOL);
}

// The group of an extension token: a token without bit 15 is no extension
// token at all, which only a check tells apart from an unknown group.
void ext_group_check(uint16_t tok, bool known) {
  if (!(tok & 0x8000)) abandon(lc.starts ? 1004 : 1);
  if (!known) abandon(1);
}

void out(const char *s) {
  size_t n = std::strlen(s);
  if (lc.bufp + int(n) >= LBUF) {
    if (lc.starts) return;
    abandon(1004);
  }
  std::memcpy(lc.buf + lc.bufp, s, n);
  lc.bufp += int(n);
  lc.buf[lc.bufp] = 0;
}
void outc(char c) {
  char s[2] = {c, 0};
  out(s);
}
void pad_to(int column) {
  while (lc.bufp < column - 1) {
    if (lc.starts && lc.bufp + 1 >= LBUF) return;  // a check drops what does not fit
    outc(' ');
  }
}

// The operand cursor over the line being listed: a word past the line or
// of the wrong kind abandons it with 1004 (while checking, a symbol of the
// wrong kind is a bad symbol).
struct ListPolicy {
  [[noreturn]] void fail() const { abandon(1004); }
  void symbol(uint16_t id) const { symbol_ref(id); }
  void slot(uint16_t id, Slot s) const { slot_ref(id, s); }
};
using Cursor = OperandCursor<const uint16_t *, ListPolicy>;
Cursor in() { return Cursor(lc.codep, lc.nextp); }

// ---- text pool ---------------------------------------------------------------

struct Text {
  char s[1024];
  int n = 0;
  void add(const char *t) {
    size_t k = std::strlen(t);
    if (n + int(k) >= int(sizeof s)) {
      if (lc.starts) return;
      abandon(1004);
    }
    std::memcpy(s + n, t, k);
    n += int(k);
    s[n] = 0;
  }
  void addc(char c) {
    char t[2] = {c, 0};
    add(t);
  }
};

void push(int prec, const char *text) {
  if (lc.nstack >= MAX_LSTACK) abandon(1004);
  size_t n = std::strlen(text) + 1;
  if (lc.poolp + int(n) > POOL) {
    if (!lc.starts) abandon(1004);
    text = "";
    n = 1;
    if (lc.poolp + 1 > POOL) lc.poolp = POOL - 1;  // entries share the pool's last byte
  }
  std::memcpy(lc.pool + lc.poolp, text, n);
  lc.stack[lc.nstack].prec = prec;
  lc.stack[lc.nstack].text = lc.poolp;
  lc.poolp += int(n);
  ++lc.nstack;
}

void literal_text(uint16_t head, Text &t) {
  const uint16_t *packed;
  int n = in().literal_after(head, &packed);
  char buf[256];
  for (int i = 0; i < n; ++i) buf[i] = char(i % 2 ? (packed[i / 2] & 0xFF) : (packed[i / 2] >> 8));
  // A byte 0 is shown as CHR$(0) outside the quotes.
  bool open = false, any = false;
  for (int i = 0; i < n; ++i) {
    if (buf[i] == 0) {
      if (open) t.addc('"');
      if (any) t.addc('&');
      t.add("CHR$(0)");
      open = false;
      any = true;
      continue;
    }
    if (!open) {
      if (any) t.addc('&');
      t.addc('"');
      open = true;
    }
    t.addc(buf[i]);
    any = true;
  }
  if (open) t.addc('"');
  if (!any) t.add("\"\"");
}

// Text of the next operand word, parenthesised as the precedence rules say.
void pop_operand(Text &t, int prec, bool right) {
  uint16_t w = in().word();
  if (is_literal_head(w)) {
    literal_text(w, t);
    return;
  }
  if (is_symtab_id(w)) {
    symbol_ref(w);
    char s[64];
    sym_text(lc.seg, w, s);
    t.add(s);
    return;
  }
  if (!is_tmp_word(w) || tmp_index(w) >= lc.nstack) abandon(1004);
  const Entry &e = lc.stack[tmp_index(w)];
  // Operands of pass-through operations, assignments and arguments (prec 0)
  // are never parenthesised.
  bool paren = prec != 0 && e.prec != 0 && (e.prec < prec || (right && e.prec <= prec) || e.prec == 3);
  if (paren) t.addc('(');
  t.add(lc.pool + e.text);
  if (paren) t.addc(')');
}

int infix_prec(uint16_t tok) {
  switch (tok) {
    case SK_OR: case SK_EXOR: return 1;
    case SK_AND: return 2;
    case SK_NLT: case SK_NLE: case SK_NGT: case SK_NGE: case SK_NEQ: case SK_NNE:
    case SK_SLT: case SK_SLE: case SK_SGT: case SK_SGE: case SK_SEQ: case SK_SNE: case SK_IS_A: return 3;
    case SK_PLUS: case SK_MINUS: case SK_CONCAT: return 4;
    case SK_MULT: case SK_DIVIDE: case SK_IDIV: case SK_MOD: return 5;
    case SK_POW: return 7;
    default: return 0;
  }
}

// Lists one operation; returns 0, or the delimiter token ending the item.
uint16_t list_op() {
  uint16_t tok = in().word();
  if (tok == SK_EXT_PREFIX) {
    tok = in().word();
    ext_group_check(tok, op_group_known(kw_group(tok)));
  }
  const SecondaryKeywordRow *row = skeywd_lookup(tok);
  if (!row) abandon(1004);
  Text t;
  int p = infix_prec(tok);
  if (p) {
    pop_operand(t, p, false);
    t.add(row->text);
    pop_operand(t, p, true);
    push(p, t.s);
    return 0;
  }
  switch (tok) {
    case SK_COMMA: case SK_SEMI: case SK_COLON: case SK_RPAREN: case SK_RBRACKET: case SK_EQ:
    case SK_TO: case SK_OF: case SK_THEN: case SK_STEP: case SK_ON: case SK_END: case SK_CALL:
    case SK_AS: case SK_EOL: case SK_LINE_MARK: case SK_DIM_OPEN:
      return tok;
    default:
      if (row->cls == SC_ON_BRANCH || row->cls == SC_ONEV_BRANCH || row->cls == SC_CLAUSE) return tok;
      break;
  }
  switch (tok) {
    case SK_UMINUS:
    case SK_NOT:
      t.add(row->text);
      pop_operand(t, 6, true);
      push(6, t.s);
      return 0;
    case SK_NVAL: case SK_NVAR_REF: case SK_SVAR: case SK_SVAR_REF: case SK_NVAR_BYREF:
    case SK_SVAR_BYREF: case SK_STRLIT: case SK_SCOPY:
      pop_operand(t, 0, false);
      push(0, t.s);
      return 0;
    case SK_STRUCT_REF: case SK_STRUCT_VAL:
      t.add("STRUCT ");
      pop_operand(t, 0, false);
      push(0, t.s);
      return 0;
    case SK_STRUCT_ASSIGN:
      t.add("STRUCT ");
      pop_operand(t, 0, false);
      t.add("=STRUCT ");
      pop_operand(t, 0, false);
      push(0, t.s);
      return 0;
    case SK_FILENUM:
      t.addc('#');
      pop_operand(t, 0, false);
      push(0, t.s);
      return 0;
    case SK_NASSIGN: case SK_SASSIGN:
      pop_operand(t, 0, false);
      t.addc('=');
      pop_operand(t, 0, false);
      push(0, t.s);
      return 0;
    case SK_NARRAY: case SK_SARRAY:
      pop_operand(t, 0, false);
      if (!lc.whole) t.add("(*)");
      push(0, t.s);
      return 0;
    case SK_NELEM: case SK_NELEM_REF: case SK_NELEM_BYREF: case SK_SELEM: case SK_SELEM_REF: case SK_UELEM: {
      pop_operand(t, 0, false);
      // An array member lists as "V.A(*)" on its own; here its subscripts follow.
      if (t.n >= 3 && std::strcmp(t.s + t.n - 3, "(*)") == 0) t.s[t.n -= 3] = 0;
      int n = in().word();
      t.addc('(');
      for (int i = 0; i < n; ++i) {
        if (i) t.addc(',');
        pop_operand(t, 0, false);
      }
      t.addc(')');
      push(0, t.s);
      return 0;
    }
    case SK_SUBSTR1: case SK_SUBSTR2: case SK_SUBSTR3:
      pop_operand(t, 0, false);
      t.addc('[');
      pop_operand(t, 0, false);
      if (tok != SK_SUBSTR1) {
        t.addc(tok == SK_SUBSTR2 ? ',' : ';');
        pop_operand(t, 0, false);
      }
      t.addc(']');
      push(0, t.s);
      return 0;
    case SK_MEMBER: {
      pop_operand(t, 0, false);
      t.addc('.');
      uint16_t m = in().peek();
      pop_operand(t, 0, false);
      char scratch[64];
      if (is_symtab_id(m) && sym_text(lc.seg, m, scratch)) t.add("(*)");  // a whole array member
      push(0, t.s);
      return 0;
    }
    default:
      break;
  }
  // Functions and option words.
  const char *text = row->text;
  uint32_t cls = row->cls;
  if (cls == SC_PRINTER_OPT || cls == SC_DISPLAY || cls == SC_FILETYPE || cls == SC_OPENMODE) {
    t.add(text);
    bool arg = (cls == SC_PRINTER_OPT && (!std::strcmp(text, "WIDTH") || !std::strcmp(text, "SIZE"))) ||
               (cls == SC_DISPLAY && std::strcmp(text, "PALL") && std::strcmp(text, "UPALL") &&
                std::strcmp(text, "IF*") && std::strcmp(text, "OF*"));
    if (arg) {
      t.addc(' ');
      pop_operand(t, 7, true);
    }
    push(0, t.s);
    return 0;
  }
  if (cls == SC_OUTFUNC || cls == SC_MATOP) {
    t.add(text);
    if (std::strcmp(text, "PAGE") && std::strcmp(text, "CON") && std::strcmp(text, "ZER") &&
        std::strcmp(text, "IDN")) {
      t.addc('(');
      pop_operand(t, 0, false);
      t.addc(')');
    }
    push(0, t.s);
    return 0;
  }
  t.add(text);
  switch (cls) {
    case FC_NUM0: case FC_STR0: break;
    case FC_TWOFORM:
      // The second of the two rows takes the argument.
      if (skeywd_lookup(tok - 1) && !std::strcmp(skeywd_lookup(tok - 1)->text, text)) {
        t.addc('(');
        pop_operand(t, 0, false);
        t.addc(')');
      }
      break;
    case FC_NUM1: case FC_NUM1_STR: case FC_STR1_NUM: case FC_STR1: case FC_ARRAY: case FC_TYPEOF:
    case FC_DBEXPLAIN:
      t.addc('(');
      pop_operand(t, 0, false);
      t.addc(')');
      break;
    case FC_NUM2: case FC_STR2_NUM: case FC_STRNUM_STR:
      t.addc('(');
      pop_operand(t, 0, false);
      t.addc(',');
      pop_operand(t, 0, false);
      t.addc(')');
      break;
    case FC_NUMLIST: {
      int n = in().word();
      t.addc('(');
      for (int i = 0; i < n; ++i) {
        if (i) t.addc(',');
        pop_operand(t, 0, false);
      }
      t.addc(')');
      break;
    }
    case FC_FN: {
      uint16_t id = in().word();
      slot_ref(id, Slot::FN);
      char s[64];
      sym_text(lc.seg, id, s);
      t.add(s);
      int n = in().word();
      if (n) {
        t.addc('(');
        for (int i = 0; i < n; ++i) {
          if (i) t.addc(',');
          pop_operand(t, 0, false);
        }
        t.addc(')');
      }
      break;
    }
    default:
      abandon(1004);
  }
  push(0, t.s);
  return 0;
}

// Lists one item after the pending delimiter; returns its closing delimiter.
uint16_t list_item() {
  lc.nstack = 0;
  lc.poolp = 0;
  uint16_t d;
  lc.last_display_word = false;
  for (;;) {
    const uint16_t *at = lc.codep;
    if (!(d = list_op())) {
      const SecondaryKeywordRow *r = skeywd_lookup(*at);
      lc.last_display_word = r && r->cls == SC_DISPLAY;
      continue;
    }
    break;
  }
  if (lc.nstack == 0) return d;
  out(lc.pending);
  out(lc.pool + lc.stack[lc.nstack - 1].text);
  const SecondaryKeywordRow *r = skeywd_lookup(d);
  std::snprintf(lc.pending, sizeof lc.pending, "%s", d == SK_EOL ? "" : r ? r->text : "");
  return d;
}

// Lists items until the end of the line (or a literal that follows).  A
// bare "," or ";" where an item would start (a leading or doubled separator
// of an output list) and the END word of PRINT # are listed in place.
void list_item_list() {
  lc.pending[0] = 0;
  while (in().more()) {
    uint16_t w = in().peek();
    if (w == SK_EOL) {
      out(lc.pending);
      in().skip(1);
      return;
    }
    if (w == SK_COMMA || w == SK_SEMI) {
      in().skip(1);
      out(lc.pending);
      std::snprintf(lc.pending, sizeof lc.pending, "%s", w == SK_COMMA ? "," : ";");
      continue;
    }
    if (w == SK_END) {
      in().skip(1);
      out(lc.pending);
      out("END");
      lc.pending[0] = 0;
      continue;
    }
    if (list_item() == SK_EOL) return;
  }
  out(lc.pending);
}

void list_sym(uint16_t id);
void list_slot(uint16_t id, Slot slot);


// Items closed by "," up to one closed by the marker 0x0907 or EOL, then the
// line references, each behind the marker.
void list_name_lrefs(const KeywordRow *) {
  lc.pending[0] = 0;
  uint16_t d;
  do {
    d = list_item();
  } while (d != SK_EOL && d != SK_LINE_MARK);
  if (d != SK_LINE_MARK) return;
  out(",");
  list_sym(in().symbol(Slot::LREF));
  while (in().take(SK_LINE_MARK)) {
    out(",");
    list_sym(in().symbol(Slot::LREF));
  }
}

// A use list: reference items, SKP n and X n, each with its delimiter.
void list_use_list(const KeywordRow * = nullptr) {
  while (in().more()) {
    uint16_t w = in().peek();
    uint16_t d;
    lc.pending[0] = 0;
    if (w == SK_DS_SKP || w == SK_USE_X) {
      in().skip(1);
      char s[24];
      std::snprintf(s, sizeof s, "%s%u", w == SK_DS_SKP ? "SKP " : "X ", in().word());
      out(s);
      d = in().word();
    } else {
      d = list_item();
    }
    if (d == SK_EOL) return;
    if (d != SK_COMMA) abandon(1004);
    out(",");
  }
}

void list_dataset(const KeywordRow *) {
  lc.pending[0] = 0;
  uint16_t c = list_item();
  const SecondaryKeywordRow *r = skeywd_lookup(c);
  if (!r || r->cls != SC_CLAUSE) abandon(1004);
  out(r->text);
  if (c == SK_DS_IN_COM) {
    c = in().word();
    r = skeywd_lookup(c);
    if (!r || r->cls != SC_CLAUSE) abandon(1004);
    out(r->text);
  }
  switch (c) {
    case SK_DS_USE: list_use_list(); break;
    case SK_DS_USE_REMOTE_LISTS: {
      int n = in().word();
      for (int i = 0; i < n; ++i) {
        if (i) out(",");
        list_sym(in().symbol());
      }
      break;
    }
    case SK_DS_DEFINE_TYPE: case SK_DS_EXPORT_TYPE:
      list_sym(in().symbol());
      if (in().take(SK_DS_EXTENDS)) {
        out(" EXTENDS ");
        list_sym(in().symbol());
      }
      break;
    default: break;
  }
  // A clause without operands ends with its keyword.
  while (lc.bufp > 0 && lc.buf[lc.bufp - 1] == ' ') lc.buf[--lc.bufp] = 0;
}

// CURSOR items (see layouts.h).
void list_cursor(const KeywordRow *) {
  bool after_paren = false;
  while (in().more()) {
    uint16_t w = in().peek();
    if (w == SK_EOL) {
      in().skip(1);
      return;
    }
    if (after_paren) {
      after_paren = false;
      if (w != SK_COMMA) abandon(1004);
      in().skip(1);
      out(",");
      continue;
    }
    lc.pending[0] = 0;
    if (w == SK_COMMA) {  // "(,y)"
      in().skip(1);
      out("(,");
      if (list_item() != SK_RPAREN) abandon(1004);
      out(")");
      after_paren = true;
      continue;
    }
    uint16_t d = list_item();
    if (lc.last_display_word) {
      if (d == SK_EOL) return;
      out(",");
      continue;
    }
    // A position: the x item is already in the buffer; put "(" before it.
    if (lc.nstack == 0) abandon(1004);
    int xlen = int(std::strlen(lc.pool + lc.stack[lc.nstack - 1].text));
    if (xlen <= lc.bufp && lc.bufp + 1 < LBUF) {
      std::memmove(lc.buf + lc.bufp - xlen + 1, lc.buf + lc.bufp - xlen, size_t(xlen) + 1);
      lc.buf[lc.bufp - xlen] = '(';
      ++lc.bufp;
    } else if (!lc.starts) {
      abandon(1004);
    }
    if (d == SK_COMMA) {
      out(",");
      if (in().take(SK_RPAREN)) {
      } else {
        lc.pending[0] = 0;
        if (list_item() != SK_RPAREN) abandon(1004);
      }
    } else if (d != SK_RPAREN) {
      abandon(1004);
    }
    out(")");
    after_paren = true;
  }
}

void list_sym(uint16_t id) {
  if (!is_symtab_id(id)) abandon(1004);
  symbol_ref(id);
  char s[64];
  sym_text(lc.seg, id, s);
  out(s);
}

// A symbol of a slot that holds one kind of entry.
void list_slot(uint16_t id, Slot slot) {
  if (!is_symtab_id(id)) abandon(1004);
  slot_ref(id, slot);
  list_sym(id);
}

void list_decl(const KeywordRow *) {
  lc.pending[0] = 0;
  for (;;) {
    uint16_t w = in().word();
    if (w == SK_EOL) return;
    if (w == SK_DECL_SEP) {
      out(",");
      continue;
    }
    if (w == SK_T_REAL || w == SK_T_SHORT || w == SK_T_INTEGER || w == SK_T_DINTEGER || w == SK_T_NUMERIC) {
      out(skeywd_lookup(w)->text);
      continue;
    }
    if (w == SK_DECL_FILE) {
      char s[16];
      std::snprintf(s, sizeof s, "#%u", in().word());
      out(s);
      continue;
    }
    if (w == SK_DIM_OPEN || w == SK_DIM_TO || w == SK_DIM_SEP) {
      out(w == SK_DIM_OPEN ? "(" : w == SK_DIM_TO ? ":" : ",");
      uint16_t b = in().word();
      char s[16];
      if (b == 0) std::snprintf(s, sizeof s, "%d", -int(in().word()));
      else std::snprintf(s, sizeof s, "%u", b);
      out(s);
      continue;
    }
    if (w == SK_DIM_CLOSE) {
      out(")");
      continue;
    }
    if (w == SK_DIM_STRLEN) {
      char s[16];
      std::snprintf(s, sizeof s, "[%u]", in().word());
      out(s);
      continue;
    }
    if (w == SK_AS || w == SK_AS_COLON) {
      out(w == SK_AS ? " AS " : ":");
      list_sym(in().symbol());
      continue;
    }
    list_sym(w);
  }
}

void list_branch_target(uint16_t kind) { list_sym(in().symbol(kind == SK_ONEV_CALL ? Slot::SUB : Slot::LREF)); }

void list_statement(const KeywordRow *row);

void list_formals(int n) {
  if (!n) return;
  out("(");
  for (int i = 0; i < n;) {
    uint16_t w = in().word();
    if (w == SK_T_REAL || w == SK_T_SHORT || w == SK_T_INTEGER || w == SK_T_DINTEGER || w == SK_T_NUMERIC) {
      out(skeywd_lookup(w)->text);
      continue;
    }
    if (w == SK_DECL_FILE) {
      char s[16];
      std::snprintf(s, sizeof s, "#%u", in().word());
      out(s);
      ++i;
      if (i < n) out(",");
      continue;
    }
    if (w == SK_DECL_STRUCT) {
      out("STRUCT ");
      continue;
    }
    char scratch[64];
    int arr = sym_text(lc.seg, w, scratch);
    list_sym(w);
    if (arr) out("(*)");
    if (in().take(SK_AS)) {
      out(" AS ");
      list_sym(in().symbol());
    }
    ++i;
    if (i < n) out(",");
  }
  out(")");
}

// A literal with its column word: padded to the column, then the text.
void list_comment_literal() {
  const uint16_t *packed;
  int n = in().literal(&packed);
  char text[256];
  unpack_text(text, packed, n);
  text[n] = 0;
  int column = in().word();
  while (lc.bufp > 0 && lc.buf[lc.bufp - 1] == ' ') lc.buf[--lc.bufp] = 0;
  pad_to(column);
  out(text);
}

// The USING operand: an IMAGE line reference with an optional list, or
// the items of a string image.
void list_using(const KeywordRow * = nullptr) {
  if (in().more() && is_symtab_id(in().peek())) {
    list_sym(in().symbol(Slot::LREF));
    if (in().more()) {
      out(";");
      list_item_list();
    }
  } else {
    list_item_list();
  }
}

// ---- one list function per layout (see layouts.h) --------------------------------

void list_none(const KeywordRow *) {}

// The statement's own text; a trailing comment may follow it.
void list_comment(const KeywordRow *) {
  if (in().at_literal()) list_comment_literal();
}
void list_data(const KeywordRow *row) { list_comment(row); }
void list_image(const KeywordRow *row) { list_comment(row); }

void list_items(const KeywordRow *) { list_item_list(); }
void list_refs(const KeywordRow *) { list_item_list(); }
void list_let(const KeywordRow *) { list_item_list(); }
void list_cond(const KeywordRow *) { list_item_list(); }
void list_return(const KeywordRow *) { list_item_list(); }
void list_print(const KeywordRow *) { list_item_list(); }
void list_file_io(const KeywordRow *) { list_item_list(); }
void list_item_ref(const KeywordRow *) { list_item_list(); }
void list_input(const KeywordRow *) { list_item_list(); }
void list_dlg(const KeywordRow *) { list_item_list(); }

void list_read_label(const KeywordRow *) {
  uint16_t w = in().word();
  lc.pending[0] = 0;
  if (w == SK_ON) {
    out("ON ");
    if (list_item() != SK_TO) abandon(1004);
  } else if (w == SK_TO) {
    out("TO ");
  } else {
    abandon(1004);
  }
  list_item();
}

void list_xpack(const KeywordRow *) {
  uint16_t form = in().word();
  lc.pending[0] = 0;
  if (list_item() != SK_EOL) abandon(1004);
  if (form == 1) {
    out(" FROM ");
    list_item_list();
  } else if (form == 2) {
    out(" USING ");
    list_item_list();
  } else if (form == 3) {
    out(" USING REMOTE LISTS ");
    int n = in().word();
    for (int i = 0; i < n; ++i) {
      if (i) out(",");
      list_sym(in().symbol(Slot::LREF));
    }
  } else if (form != 0) {
    abandon(1004);
  }
}

void list_dlg_call(const KeywordRow *) {
  uint16_t kind = in().word();
  const SecondaryKeywordRow *k = skeywd_lookup(kind);
  if (!k || k->cls != SC_CLAUSE) abandon(1004);
  out(k->text);
  lc.pending[0] = 0;
  uint16_t d = list_item();
  if (kind != SK_DLGC_FUNCTION) {
    if (d != SK_COMMA) abandon(1004);
    d = list_item();
  }
  if (d == SK_DIM_OPEN) {
    do d = list_item();
    while (d == SK_COMMA);
    if (d != SK_RPAREN) abandon(1004);
    d = in().word();
    out(lc.pending);
    std::snprintf(lc.pending, sizeof lc.pending, "%s", d == SK_COMMA ? "," : d == SK_SEMI ? ";" : "");
  }
  if (d == SK_COMMA) d = list_item();
  if (d == SK_SEMI) d = list_item();
  if (d != SK_EOL) abandon(1004);
  out(lc.pending);
}

void list_dll_call(const KeywordRow *) {
  list_sym(in().symbol(Slot::SUB));
  int n = in().word();
  lc.pending[0] = 0;
  for (int i = 0; i < n; ++i) {
    out(",");
    lc.pending[0] = 0;
    list_item();
  }
}

void list_dll_load(const KeywordRow *) {
  list_sym(in().symbol(Slot::SUB));
  out(",");
  list_item_list();
}

void list_subname(const KeywordRow *) { list_sym(in().symbol(Slot::SUB)); }

void list_db(const KeywordRow *) {
  out("(");
  list_item_list();
  out(")");
}

void list_option_base(const KeywordRow *) {
  char s[16];
  std::snprintf(s, sizeof s, "%u", in().word());
  out(s);
}

void list_for(const KeywordRow *) {
  list_sym(in().symbol());
  out("=");
  list_item_list();
}

void list_next(const KeywordRow *) { list_sym(in().symbol()); }

void list_lref(const KeywordRow *) { list_sym(in().symbol(Slot::LREF)); }

void list_new(const KeywordRow *) {
  for (;;) {
    uint16_t w = in().word();
    if (w == SK_EOL) break;
    if (w == SK_DECL_SEP) {
      out(",");
      continue;
    }
    list_slot(w, Slot::UTYPE);
    uint16_t k = in().word();
    out(k == SK_AS ? " AS " : k == SK_AS_COLON ? ":" : "=");
    list_sym(in().symbol(Slot::UTYPE));
  }
}

void list_trace_pause(const KeywordRow *) {
  if (!in().more()) return;
  list_sym(in().symbol(Slot::LREF));
  if (in().take(SK_EOL)) {
  } else {
    out(",");
    list_item_list();
  }
}

void list_assign_no(const KeywordRow *) {
  lc.pending[0] = 0;
  list_item();
  out(" TO ");
  if (in().take(WORD_STAR)) {
    out("*");
  } else {
    list_item_list();
  }
}

void list_assign_to(const KeywordRow *) {
  if (in().take(WORD_STAR)) {
    in().expect(SK_TO);
    out("* TO ");
  } else {
    lc.pending[0] = 0;
    list_item();
    out(" TO ");
  }
  list_item_list();
}

void list_mat(const KeywordRow *) {
  int form = in().word();
  list_sym(in().symbol());
  out("=");
  auto op = [&]() {
    const SecondaryKeywordRow *r = skeywd_lookup(in().word());
    if (!r) abandon(1004);
    out(r->text);
  };
  auto scalar = [&]() {
    out("(");
    lc.pending[0] = 0;
    list_item();
    out(")");
  };
  switch (form) {
    case 0: list_sym(in().symbol()); break;
    case 1: scalar(); op(); list_sym(in().symbol()); break;
    case 2: list_sym(in().symbol()); op(); scalar(); break;
    case 3: case 4: list_sym(in().symbol()); op(); list_sym(in().symbol()); break;
    case 5: op(); break;
    case 6: op(); out("("); list_sym(in().symbol()); out(")"); break;
    case 7: scalar(); break;
    case 8: {
      uint16_t f = in().word();
      if (f == SK_EXT_PREFIX) f = in().word();
      const SecondaryKeywordRow *r = skeywd_lookup(f);
      if (!r) abandon(1004);
      out(r->text);
      out("(");
      list_sym(in().symbol());
      out(")");
      break;
    }
    default: abandon(1004);
  }
}

void list_restore(const KeywordRow *) {
  if (in().more() && is_symtab_id(in().peek())) list_sym(in().symbol(Slot::LREF));
}

void list_redim(const KeywordRow *) {
  for (;;) {
    list_sym(in().symbol());
    out("(");
    lc.pending[0] = 0;
    while (list_item() != SK_RPAREN) {
    }
    out(")");
    uint16_t w = in().word();
    if (w != SK_COMMA) break;
    out(",");
  }
}

void list_if(const KeywordRow *row) {
  lc.pending[0] = 0;
  list_item();
  out(" THEN ");
  if (row->token == TK_IF_BLOCK) return;
  uint16_t w = in().word();
  if (is_symtab_id(w)) {
    list_slot(w, Slot::LREF);
    return;
  }
  if (w == TK_EXT_PREFIX) {
    w = in().word();
    ext_group_check(w, stmt_group_known(kw_group(w)));
  }
  const KeywordRow *next = pkeywd_lookup(w);
  if (!next) abandon(1004);
  list_statement(next);
}

void list_opt_lref(const KeywordRow *) {
  int n = in().word();
  if (n == 1) {
    list_sym(in().symbol(Slot::LREF));
  } else if (n >= 2) {
    lc.pending[0] = 0;
    list_item();
    if (n == 3) {
      out(",");
      list_sym(in().symbol(Slot::LREF));
    }
  }
}

// A counted list of line references or of variables.
void list_counted_syms(bool lrefs) {
  int n = in().word();
  for (int i = 0; i < n; ++i) {
    if (i) out(",");
    if (lrefs) list_sym(in().symbol(Slot::LREF));
    else list_sym(in().symbol());
  }
}
void list_lref_list(const KeywordRow *) { list_counted_syms(true); }
void list_trace_vars(const KeywordRow *) { list_counted_syms(false); }

// A counted list of numbers, for LIST after an optional file name.
void list_numbers(bool name) {
  if (name && in().at_literal()) {
    Text t;
    literal_text(in().word(), t);
    out(t.s);
    if (in().peek()) out(",");
  }
  int n = in().word();
  int count = n == 3 ? 2 : n;  // 3: from;count
  for (int i = 0; i < count; ++i) {
    char s[16];
    std::snprintf(s, sizeof s, "%s%u", i ? (n == 3 ? ";" : ",") : "", in().word());
    out(s);
  }
}
void list_list(const KeywordRow *) { list_numbers(true); }
void list_num_list(const KeywordRow *) { list_numbers(false); }

void list_on(const KeywordRow *) {
  lc.pending[0] = 0;
  uint16_t d = list_item();
  const SecondaryKeywordRow *r = skeywd_lookup(d);
  out(r ? r->text : "");
  int n = in().word();
  for (int i = 0; i < n; ++i) {
    if (i) out(",");
    list_branch_target(d);
  }
}

void list_branch(const KeywordRow *) {
  lc.pending[0] = 0;
  for (;;) {
    if (in().ended()) in().fail();
    uint16_t w = in().peek();
    if (w == SK_ONEV_GOSUB || w == SK_ONEV_GOTO || w == SK_ONEV_CALL) {
      in().skip(1);
      out(lc.pending);
      out(skeywd_lookup(w)->text);
      list_branch_target(w);
      break;
    }
    if (w == SK_HASH) {
      in().skip(1);
      out(lc.pending);
      lc.pending[0] = 0;
      out("#");
      continue;
    }
    uint16_t d = list_item();
    if (d == SK_ONEV_GOSUB || d == SK_ONEV_GOTO || d == SK_ONEV_CALL) {
      out(skeywd_lookup(d)->text);
      list_branch_target(d);
      break;
    }
  }
}

void list_call(const KeywordRow *) {
  list_sym(in().symbol(Slot::SUB));
  int n = in().word();
  if (n) {
    out("(");
    lc.pending[0] = 0;
    for (int i = 0; i < n; ++i) list_item();
    out(")");
  }
}

void list_sub(const KeywordRow *row) {
  list_sym(in().symbol(row->token == TK_SUB ? Slot::SUB : Slot::FN));
  list_formals(in().word());
  if (in().more()) {
    out("=");
    list_item_list();
  }
}

void list_report(const KeywordRow *) {
  // A bare clause word (after the keyword's separating blank, or
  // after a closed item whose delimiter text is pending).
  lc.pending[0] = 0;
  bool first = true;
  while (in().more()) {
    uint16_t w = in().peek();
    if (w == SK_RW_WITH || w == SK_RW_USING || w == SK_RW_BY) {
      in().skip(1);
      out(lc.pending);
      const char *t = skeywd_lookup(w)->text;
      out(first ? t + 1 : t);
      lc.pending[0] = 0;
      if (w == SK_RW_USING) {
        list_using();
        break;
      }
    } else {
      uint16_t d = list_item();
      if (d == SK_RW_USING) {
        out(lc.pending);
        lc.pending[0] = 0;
        list_using();
        break;
      }
      if (d == SK_EOL) break;
    }
    first = false;
  }
  out(lc.pending);
}

void list_totals(const KeywordRow *) {
  in().word();
  list_item_list();
}

void list_case(const KeywordRow *) {
  int n = in().word();
  for (int i = 0; i < n; ++i) {
    if (i) out(",");
    uint16_t w = in().word();
    if (w == SK_NLT || w == SK_NGT) {
      out(w == SK_NLT ? "<" : ">");
      w = in().word();
    }
    auto value = [&](uint16_t v) {
      if (is_literal_head(v)) {
        Text t;
        literal_text(v, t);
        out(t.s);
      } else {
        char s[16];
        std::snprintf(s, sizeof s, "%d", int16_t(v));
        out(s);
      }
    };
    value(w);
    if (in().take(SK_TO)) {
      out(" TO ");
      value(in().word());
    }
  }
}

void list_type(const KeywordRow *) {
  list_sym(in().symbol(Slot::UTYPE));
  if (in().take(SK_TYPE_EXTENDS)) {
    out(" EXTENDS ");
    list_sym(in().symbol(Slot::UTYPE));
  }
}

void list_del_sub(const KeywordRow *row) {
  list_sym(in().symbol(row->token == TK_DEL_SUB ? Slot::SUB : Slot::FN));
  if (in().take(SK_TO)) {
    in().expect(SK_END);
    out(" TO END");
  }
}

// The list functions of the layouts, in the order of layouts.def.
using ListFunction = void (*)(const KeywordRow *);
constexpr ListFunction list_functions[] = {
#define LAYOUT(name, parse, list, table) list,
#include "parser/src/layouts.def"
#undef LAYOUT
};
static_assert(std::size(list_functions) == LAYOUT_COUNT);

void list_statement(const KeywordRow *row) {
  out(row->text);
  StmtLayout lay = stmt_layout(row->token);
  // A keyword without a trailing blank is separated from its operands.
  size_t tl = std::strlen(row->text);
  char last = tl ? row->text[tl - 1] : ' ';
  bool fn = tl >= 2 && !std::strcmp(row->text + tl - 2, "FN");
  if (last != ' ' && last != '#' && last != '=' && !fn && lay.layout != L_BRANCH && lay.layout != L_NONE && lay.layout != L_COMMENT &&
      lay.layout != L_DATA && in().more() &&
      !((lay.layout == L_OPT_LREF || lay.layout == L_NUM_LIST || lay.layout == L_LIST || lay.layout == L_LREF_LIST) &&
        in().peek() == 0) && in().peek() != SK_EOL)
    out(" ");
  lc.whole = mat_io_statement(row->token);
  list_functions[lay.layout](row);
}

void list_stmt_at() {
  uint16_t tok = in().word();
  if (tok == TK_EXT_PREFIX) {
    tok = in().word();
    ext_group_check(tok, stmt_group_known(kw_group(tok)));
  }
  const KeywordRow *row = pkeywd_lookup(tok);
  if (!row) abandon(1004);
  list_statement(row);
}

}  // namespace

void format_constant(const DECNUM *d, char *text) {
  if (dec_is_zero(d)) {
    std::strcpy(text, "0");
    return;
  }
  int decpt = 0, neg = 0;
  const char *dig = math_digits(d, 12, &decpt, &neg);
  char digits[16];
  std::snprintf(digits, sizeof digits, "%s", dig);
  int n = int(std::strlen(digits));
  while (n > 1 && digits[n - 1] == '0') digits[--n] = 0;
  int e = decpt - 1;
  char *p = text;
  if (neg) *p++ = '-';
  bool fixed = false;
  if (e >= -12 && e <= 11) {
    if (e < 0) fixed = e >= -5 && (n - decpt) <= 12;
    else fixed = decpt - n <= 5;
  }
  if (fixed) {
    if (decpt <= 0) {
      *p++ = '0';
      *p++ = '.';
      for (int i = 0; i < -decpt; ++i) *p++ = '0';
      for (int i = 0; i < n; ++i) *p++ = digits[i];
    } else {
      for (int i = 0; i < decpt; ++i) *p++ = i < n ? digits[i] : '0';
      if (n > decpt) {
        *p++ = '.';
        for (int i = decpt; i < n; ++i) *p++ = digits[i];
      }
    }
    *p = 0;
    return;
  }
  *p++ = digits[0];
  if (n > 1) {
    *p++ = '.';
    for (int i = 1; i < n; ++i) *p++ = digits[i];
  }
  std::sprintf(p, "E%d", e);
}

int sym_text(const ProgramSegment *segment, uint16_t id, char *text) {
  text[0] = 0;
  if (!segment || !is_symtab_id(id)) return 0;
  int o = symtab_offset(id);
  if (o + 2 > segment->symsz) {
    std::strcpy(text, "?");
    return 0;
  }
  const uint16_t *e = segment->symtab + o;
  uint16_t info = e[1];
  int len = sym_entry_words(info);
  if (len < 2 || o + len > segment->symsz) {
    std::strcpy(text, "?");
    return 0;
  }
  int kind = sym_ptype(info);
  if (kind == SYM_NUMBER) {
    DECNUM d;
    sym_get_number(e + 2, &d);
    format_constant(&d, text);
    return 0;
  }
  if (kind == SYM_LREF && sym_lref_type(info) == LLINE) {
    std::sprintf(text, "%u", e[2]);
    return 0;
  }
  int n = sym_unpack_name(text, e + 2, len - 2);
  if ((kind == SYM_LREF && sym_lref_type(info) == LSFUN) || kind == SYM_STRING) {
    text[n] = '$';
    text[n + 1] = 0;
  }
  return kind != SYM_LREF && sym_dims(info) != 0;
}

const char *segname(const ProgramSegment *segment) {
  static char name[48];
  if (segment == segment_root()) return "main";
  const uint16_t *line = segment->code;
  uint16_t id = line[stmt_index(line) + 1];
  char n[32];
  sym_text(segment, id, n);
  const uint16_t *e = segment->symtab + symtab_offset(id);
  int t = sym_lref_type(e[1]);
  std::snprintf(name, sizeof name, "%s%s", t == LSUB ? "SUB " : t == LSFUN ? "FN$ " : "FN  ", n);
  if (t == LSFUN) name[std::strlen(name) - 1] = 0;
  return name;
}

namespace {

// Lists the line into the buffer; gives up through abandon().
void walk_line(const ProgramSegment *segment, const uint16_t *line, int flags) {
  lc.seg = segment;
  lc.bufp = 0;
  lc.buf[0] = 0;
  int number = line_number(line);
  lc.codep = line + 2;
  lc.nextp = line + line_words(line);
  if (line_words(line) < 3) abandon(1004);
  if (!(flags & LIST_NO_NUMBER)) {
    char s[16];
    std::snprintf(s, sizeof s, "%d ", number);
    out(s);
  }
  if (is_symtab_id(in().peek())) {
    list_sym(in().symbol(Slot::LABEL));
    out(":");
  }
  pad_to(line_column(line));
  if (segment && (segment->flags & SEG_SECURED) && !(segment->flags & SEG_PASSWORD_OK) &&
      !(flags & LIST_PROTECTED)) {
    if (flags & LIST_NO_NUMBER) std::snprintf(lc.buf, LBUF, "* %s", "PROTECTED");
    else std::snprintf(lc.buf, LBUF, "%d* %s", number, "PROTECTED");
    return;
  }
  list_stmt_at();
  while (lc.bufp > 0 && lc.buf[lc.bufp - 1] == ' ') lc.buf[--lc.bufp] = 0;
  if (!in().ended()) list_comment_literal();
  if (!in().ended()) in().fail();
  if (!(flags & LIST_NO_CHARSET) && segment && segment->charset > 0)
    zd__charset_map(segment->charset, 0, lc.buf, size_t(lc.bufp));
}

}  // namespace

const char *list_line(const ProgramSegment *segment, const uint16_t *line, int flags) {
  lc.starts = nullptr;
  try {
    walk_line(segment, line, flags);
  } catch (const Abandon &a) {
    char s[32] = "";
    if (!(flags & LIST_NO_NUMBER)) std::snprintf(s, sizeof s, "%d", line_number(line));
    if (a.code == 1) std::snprintf(lc.buf, LBUF, "%s* %s", s, "MISSING DROM");
    else std::snprintf(lc.buf, LBUF, "%s* %s %d", s, "ERROR", a.code);
    zd__charset_map(1, 0, lc.buf, std::strlen(lc.buf));
  }
  return lc.buf;
}

int check_line_symbols(const ProgramSegment *segment, const uint16_t *line, const uint8_t *entry_starts) {
  lc.starts = entry_starts;
  int result = LINE_CHECKED;
  try {
    walk_line(segment, line, LIST_PROTECTED | LIST_NO_CHARSET);
  } catch (const Abandon &a) {
    result = a.code == ABANDON_BAD_SYMBOL ? LINE_BAD_SYMBOL : a.code == 1 ? LINE_UNKNOWN_GROUP : LINE_MALFORMED;
  }
  lc.starts = nullptr;
  return result;
}

void trace_list_line(const ProgramSegment *segment, const uint16_t *line) {
  // A secured line shows in its protected form, never its source.
  std::fprintf(stderr, "%s\n", list_line(segment, line, 0));
}
