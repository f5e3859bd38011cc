// Lister (see lister.h).
#include "parser/src/lister.h"

#include "parser/src/stmtforms.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "base/keywords.h"
#include "math/src/mathlayer.h"
#include "base/charset.h"
#include "parser/src/codegen.h"
#include "parser/src/layouts.h"
#include "parser/src/operands.h"

namespace stmtforms {

// State of the one line being walked, shared by all list functions: the read position, the output
// buffer, the stack of finished operand texts with their pool, and the delimiter still to be
// written. It also holds the mode: with lc.starts null the walk produces a listing, and with it
// set the same walk checks the line against the marked entry starts. Because there is one
// instance, walks cannot be nested.
ListContext lc;

// A symbol id read from the line: while checking, it must name an entry.
void symbol_ref(uint16_t id) {
  if (!lc.starts) return;
  int o = symtab_offset(id);
  // Being inside the table is not enough: the offset must be marked as the start of an entry, or
  // an id pointing into the middle of one would be read as a symbol.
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
  // The word after the entry's first holds its kind, so it too must lie inside the table before it
  // is read.
  if (o + 1 >= lc.seg->symsz || !slot_admits(slot, lc.seg->symtab[o + 1])) abandon(ABANDON_BAD_SYMBOL);
}

// The group of an extension token: a token without bit 15 is no extension
// token at all, which only a check tells apart from an unknown group.
void ext_group_check(uint16_t tok, bool known) {
  if (!(tok & 0x8000)) abandon(lc.starts ? E_UNKNOWN_KEYWORD : ABANDON_UNKNOWN_GROUP);
  if (!known) abandon(ABANDON_UNKNOWN_GROUP);
}

void out(const char *s) {
  size_t n = std::strlen(s);
  // The buffer keeps room for the closing zero, so a text that would fill it completely is already
  // too long. A check then drops the text and walks on, because it needs the symbols and not the
  // listing; a listing gives up.
  if (lc.bufp + int(n) >= LBUF) {
    if (lc.starts) return;
    abandon(E_UNKNOWN_KEYWORD);
  }
  std::memcpy(lc.buf + lc.bufp, s, n);
  lc.bufp += int(n);
  lc.buf[lc.bufp] = 0;
}
void outc(char c) {
  char s[2] = {c, 0};
  out(s);
}
// Columns count from 1, so column 10 pads until nine characters are in the buffer. A text that
// already reaches the column is left alone.
void pad_to(int column) {
  while (lc.bufp < column - 1) {
    // Without this return the loop would not end, since out drops the blank during a check and
    // lc.bufp stops growing.
    if (lc.starts && lc.bufp + 1 >= LBUF) return;  // a check drops what does not fit
    outc(' ');
  }
}

// ---- text pool ---------------------------------------------------------------

void push(int prec, const char *text) {
  if (lc.nstack >= MAX_LSTACK) abandon(E_UNKNOWN_KEYWORD);
  size_t n = std::strlen(text) + 1;
  // A full pool ends a listing, but a check goes on with an empty text so that the remaining
  // symbols are still visited. The entry itself is still pushed, since later operand words refer
  // to entries by index.
  if (lc.poolp + int(n) > POOL) {
    if (!lc.starts) abandon(E_UNKNOWN_KEYWORD);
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
  packed_literal_text(packed, n, t);
}

void packed_literal_text(const uint16_t *packed, int n, Text &t) {
  char buf[256];
  // Two characters are packed in each word, the first in the high byte.
  for (int i = 0; i < n; ++i) buf[i] = char(i % 2 ? (packed[i / 2] & 0xFF) : (packed[i / 2] >> 8));
  // A byte 0 is shown as CHR$(0) outside the quotes.
  bool open = false, any = false;
  // The bytes A, 0, B list as "A"&CHR$(0)&"B": the zero closes the open quote, and the next
  // ordinary byte joins with "&" and opens a new one.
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
  // An empty literal has written nothing so far and must still show as a pair of quotes, or the
  // operand would vanish from the line.
  if (!any) t.add("\"\"");
}

// Text of the next operand word, parenthesised as the precedence rules say.
void pop_operand(Text &t, int prec, bool right) {
  // The word is a literal head, a symbol id or the index of an earlier result. Nothing is removed
  // from the stack: a result is named by index and its entry stays until list_item resets the
  // stack.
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
  // An index at or above lc.nstack names a result that has not been listed yet, so the line is
  // malformed.
  if (!is_tmp_word(w) || tmp_index(w) >= lc.nstack) abandon(E_UNKNOWN_KEYWORD);
  const Entry &e = lc.stack[tmp_index(w)];
  // Operands of pass-through operations, assignments and arguments (prec 0)
  // are never parenthesised.
  bool paren = prec != 0 && e.prec != 0 && (e.prec < prec || (right && e.prec <= prec) || e.prec == 3);
  // At equal precedence the parentheses are needed just on the right: (A-B)-C lists as A-B-C, but
  // A-(B-C) keeps them. A comparison, precedence 3, is parenthesised under any operator, even
  // under AND, which has 2.
  if (paren) t.addc('(');
  t.add(lc.pool + e.text);
  if (paren) t.addc(')');
}

// A higher number binds tighter and 0 means that the token is no infix operator. The gap at 6 is
// used by list_op for the unary minus and NOT.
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
  // An operation's token comes before its operand words, and the operations it depends on come
  // earlier in the line. For A+B*C the product is listed first and pushed as entry 0; the sum then
  // reads A and entry 0 and pushes the whole text.
  uint16_t tok = in().word();
  if (tok == SK_EXT_PREFIX) {
    tok = in().word();
    ext_group_check(tok, op_group_known(kw_group(tok)));
  }
  const SecondaryKeywordRow *row = skeywd_lookup(tok);
  if (!row) abandon(E_UNKNOWN_KEYWORD);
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
      // A delimiter is returned without a push, which leaves the item's text on top of the stack
      // for list_item.
      return tok;
    default:
      if (row->cls == SC_ON_BRANCH || row->cls == SC_ONEV_BRANCH || row->cls == SC_CLAUSE) return tok;
      break;
  }
  switch (tok) {
    case SK_UMINUS:
    case SK_NOT:
      t.add(row->text);
      // With precedence 6 and the right-hand rule, -(A*B) keeps its parentheses because 5 is below
      // 6, while a power, precedence 7, lists without them.
      pop_operand(t, 6, true);
      push(6, t.s);
      return 0;
    // These operations add no text of their own. The result is pushed with precedence 0, so it
    // gets no parentheses later.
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
      // The number of subscripts stands between the array's name and the subscripts themselves,
      // and must be read before them.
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
      // The three forms list as A$[2], A$[2,5] and A$[2;5]; the first has one operand less, so
      // reading another for it would consume the word of the next operation.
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
      // The member's word is looked at before it is consumed, because pop_operand yields just the
      // text, while the test for an array below needs the id again.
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
    // Which option words carry an argument is decided by their text, so a new word or a changed
    // spelling in the keyword table must be matched here.
    bool arg = (cls == SC_PRINTER_OPT && (!std::strcmp(text, "WIDTH") || !std::strcmp(text, "SIZE"))) ||
               (cls == SC_DISPLAY && std::strcmp(text, "PALL") && std::strcmp(text, "UPALL") &&
                std::strcmp(text, "IF*") && std::strcmp(text, "OF*"));
    if (arg) {
      t.addc(' ');
      // Precedence 7 with the right-hand rule puts parentheses around any infix or unary
      // expression, as in WIDTH (A+1); a plain name or number stays bare.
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
    // The two forms have adjacent tokens with the same text. If the row before tok has that text,
    // tok is the form with an argument; otherwise it stands alone.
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
      // A count of 0 lists the function's name without parentheses, unlike the array elements
      // above, which always get them.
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
      abandon(E_UNKNOWN_KEYWORD);
  }
  push(0, t.s);
  return 0;
}

// Lists one item after the pending delimiter; returns its closing delimiter.
uint16_t list_item() {
  // Operand words count their results from the start of the item, so the stack and the pool must
  // begin empty for each one.
  lc.nstack = 0;
  lc.poolp = 0;
  uint16_t d;
  lc.last_display_word = false;
  for (;;) {
    // Remembers where the operation starts, since list_op moves lc.codep. After the loop
    // lc.last_display_word tells whether the last operation before the delimiter was a display
    // word.
    const uint16_t *at = lc.codep;
    if (!(d = list_op())) {
      const SecondaryKeywordRow *r = skeywd_lookup(*at);
      lc.last_display_word = r && r->cls == SC_DISPLAY;
      continue;
    }
    break;
  }
  // A delimiter with no operand before it adds nothing and leaves lc.pending unchanged; the caller
  // decides what it means.
  if (lc.nstack == 0) return d;
  // The previous delimiter is written only now that an item follows it. The item's complete text
  // is the last entry pushed, and its own delimiter becomes the next pending one.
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
  // For the items A and B, the first call of list_item writes A and leaves "," pending; the second
  // writes the comma and B, and the end-of-line token leaves nothing pending.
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
  // Reached when the operands stop without an end-of-line token; a separator still pending is part
  // of the source and must be written.
  out(lc.pending);
}

void list_sym(uint16_t id);
void list_slot(uint16_t id, Slot slot);

void list_sym(uint16_t id) {
  if (!is_symtab_id(id)) abandon(E_UNKNOWN_KEYWORD);
  symbol_ref(id);
  char s[64];
  sym_text(lc.seg, id, s);
  out(s);
}

// A symbol of a slot that holds one kind of entry.
void list_slot(uint16_t id, Slot slot) {
  if (!is_symtab_id(id)) abandon(E_UNKNOWN_KEYWORD);
  slot_ref(id, slot);
  list_sym(id);
}

void list_statement(const KeywordRow *row);

// A literal with its column word: padded to the column, then the text.
void list_comment_literal() {
  const uint16_t *packed;
  int n = in().literal(&packed);
  char text[256];
  unpack_text(text, packed, n);
  text[n] = 0;
  int column = in().word();
  while (lc.bufp > 0 && lc.buf[lc.bufp - 1] == ' ') lc.buf[--lc.bufp] = 0;
  // Trailing blanks were removed just before, so the padding starts at the end of the real text.
  // If that text already reaches the column, the comment follows it directly.
  pad_to(column);
  out(text);
}

// ---- statements: the layout's list function (layouts.def, stmt_*.cpp) ------------

// The list functions of the layouts, in the order of layouts.def.
using ListFunction = void (*)(const KeywordRow *);
// Expanded from the same rows as the Layout enum, so the layout number picks the function. The
// assertion below catches a difference in length.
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
  // An empty keyword text counts as ending in a blank, so no separator is written for it.
  char last = tl ? row->text[tl - 1] : ' ';
  bool fn = tl >= 2 && !std::strcmp(row->text + tl - 2, "FN");
  // The blank is left out where the keyword already ends in a separator, where the layout writes
  // its own spacing, and where no operand text follows: an end-of-line token, or a first word of 0
  // in the line and number lists.
  if (last != ' ' && last != '#' && last != '=' && !fn && lay.layout != L_BRANCH && lay.layout != L_NONE && lay.layout != L_COMMENT &&
      lay.layout != L_DATA && in().more() &&
      !((lay.layout == L_OPT_LREF || lay.layout == L_NUM_LIST || lay.layout == L_LIST || lay.layout == L_LREF_LIST) &&
        in().peek() == 0) && in().peek() != SK_EOL)
    out(" ");
  // Must be set before the list function runs, as list_op consults it for each array in the
  // operands.
  lc.whole = mat_io_statement(row->token);
  list_functions[lay.layout](row);
}

void list_stmt_at() {
  uint16_t tok = in().word();
  // An extension statement takes two words, the prefix and the real token. Its group is checked
  // before the lookup, so that a missing group is reported as such and not as an unknown keyword.
  if (tok == TK_EXT_PREFIX) {
    tok = in().word();
    ext_group_check(tok, stmt_group_known(kw_group(tok)));
  }
  const KeywordRow *row = pkeywd_lookup(tok);
  if (!row) abandon(E_UNKNOWN_KEYWORD);
  list_statement(row);
}

}  // namespace stmtforms

using namespace stmtforms;

// Writes the shortest of at most 12 significant digits, in fixed form for moderate sizes and with
// an exponent otherwise. The text has to be one that can be read back as the same constant line
// text, so zero is handled first as a plain "0".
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
  // Below 1 the fixed form allows an exponent down to -5 and at most 12 decimals; from 1 up it
  // allows at most five zeros to be filled in. So 100000 lists in full, 1000000 as 1E6, 0.00001 in
  // full and 0.000001 as 1E-6.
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
      // Trailing zeros were cut from the digits, so positions before the decimal point beyond n
      // are filled with zeros again: digit 1 with decpt 3 gives 100.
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

// Writes the text of a symbol and returns nonzero for a variable with dimensions, which is how
// list_op recognises an array member. A null segment or a word that is no id gives an empty text.
int sym_text(const ProgramSegment *segment, uint16_t id, char *text) {
  text[0] = 0;
  if (!segment || !is_symtab_id(id)) return 0;
  int o = symtab_offset(id);
  // The entry's first two words must be inside the table before its info word is read; the length
  // taken from that word is then checked against the table as well.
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
  // The "$" of string variables and string functions is not in the stored name, so it is added
  // here.
  if ((kind == SYM_LREF && sym_lref_type(info) == LSFUN) || kind == SYM_STRING) {
    text[n] = '$';
    text[n + 1] = 0;
  }
  return kind != SYM_LREF && sym_dims(info) != 0;
}

// Except for "main", the name is built in a static buffer that the next call overwrites, so a
// caller that needs two names must copy the first.
const char *segname(const ProgramSegment *segment) {
  static char name[48];
  if (segment == segment_root()) return "main";
  const uint16_t *line = segment->code;
  // The segment's first line is its SUB or FN header, and the word after the statement token is
  // the symbol that names it.
  uint16_t id = line[stmt_index(line) + 1];
  char n[32];
  sym_text(segment, id, n);
  const uint16_t *e = segment->symtab + symtab_offset(id);
  int t = sym_lref_type(e[1]);
  std::snprintf(name, sizeof name, "%s%s", t == LSUB ? "SUB " : t == LSFUN ? "FN$ " : "FN  ", n);
  // sym_text ends the name of a string function with "$", which the "FN$ " prefix already shows. A
  // function stored as ABC becomes "FN$ ABC$" and then "FN$ ABC".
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
  // The operands are read from the third word on, behind the line's header words, up to the end
  // given by its length.
  lc.codep = line + 2;
  lc.nextp = line + line_words(line);
  if (line_words(line) < 3) abandon(E_UNKNOWN_KEYWORD);
  if (!(flags & LIST_NO_NUMBER)) {
    char s[16];
    std::snprintf(s, sizeof s, "%d ", number);
    out(s);
  }
  // A label is a symbol id standing before the statement token, so looking at the next word is
  // enough to tell whether there is one.
  if (is_symtab_id(in().peek())) {
    list_sym(in().symbol(Slot::LABEL));
    out(":");
  }
  pad_to(line_column(line));
  // The message replaces everything written so far, and the return comes before the statement is
  // read, so none of its text reaches the buffer.
  if (segment && (segment->flags & SEG_SECURED) && !(segment->flags & SEG_PASSWORD_OK) &&
      !(flags & LIST_PROTECTED)) {
    if (flags & LIST_NO_NUMBER) std::snprintf(lc.buf, LBUF, "* %s", "PROTECTED");
    else std::snprintf(lc.buf, LBUF, "%d* %s", number, "PROTECTED");
    return;
  }
  list_stmt_at();
  while (lc.bufp > 0 && lc.buf[lc.bufp - 1] == ' ') lc.buf[--lc.bufp] = 0;
  // Whatever the list function left unread can only be a trailing comment literal; if words remain
  // after that too, the line is malformed.
  if (!in().ended()) list_comment_literal();
  if (!in().ended()) in().fail();
  if (!(flags & LIST_NO_CHARSET) && segment && segment->charset > 0)
    zd__charset_map(segment->charset, 0, lc.buf, size_t(lc.bufp));
}

}  // namespace

// Returns the shared buffer, which the next listing or check overwrites. When the walk gives up,
// the partial text is replaced by a message, so the caller gets a string in either case.
const char *list_line(const ProgramSegment *segment, const uint16_t *line, int flags) {
  lc.starts = nullptr;
  try {
    walk_line(segment, line, flags);
  } catch (const Abandon &a) {
    char s[32] = "";
    if (!(flags & LIST_NO_NUMBER)) std::snprintf(s, sizeof s, "%d", line_number(line));
    if (a.code == ABANDON_UNKNOWN_GROUP) std::snprintf(lc.buf, LBUF, "%s* %s", s, "MISSING DROM");
    else std::snprintf(lc.buf, LBUF, "%s* %s %d", s, "ERROR", a.code);
    zd__charset_map(1, 0, lc.buf, std::strlen(lc.buf));
  }
  return lc.buf;
}

// Runs the same walk as a listing, so both accept the same line structure, and turns the reason
// for giving up into a result code.
int check_line_symbols(const ProgramSegment *segment, const uint16_t *line, const uint8_t *entry_starts) {
  lc.starts = entry_starts;
  int result = LINE_CHECKED;
  try {
    // LIST_PROTECTED makes the walk go through secured lines as well, which would otherwise stop
    // before their symbols. The character mapping is skipped because the text is not used.
    walk_line(segment, line, LIST_PROTECTED | LIST_NO_CHARSET);
  } catch (const Abandon &a) {
    result = a.code == ABANDON_BAD_SYMBOL ? LINE_BAD_SYMBOL : a.code == ABANDON_UNKNOWN_GROUP ? LINE_UNKNOWN_GROUP : LINE_MALFORMED;
  }
  // Leaves the shared state in listing mode, so that later calls of the list functions do not test
  // ids against this caller's array.
  lc.starts = nullptr;
  return result;
}

void trace_list_line(const ProgramSegment *segment, const uint16_t *line) {
  // A secured line shows in its protected form, never its source.
  std::fprintf(stderr, "%s\n", list_line(segment, line, 0));
}
