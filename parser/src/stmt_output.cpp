// Output and input on the screen and the printer: output lists, USING and
// IMAGE, CURSOR, the input statements.
// Each layout of layouts.def: its parse function (the words it stores) and
// its list function (the text they list as) side by side.
#include "parser/src/stmtforms.h"

namespace stmtforms {

// ---- helpers of these forms -----------------------------------------------------

namespace {

// Checks the text of an IMAGE statement, scanned in image mode, item by item
// (items end at ",", "/", "@", "(" and ")").  Literal, compact (K), string
// (A) and numeric symbols may not be mixed in one item; only numeric symbols
// combine with each other, and literals and X go with any of them.
void check_image(int end) {
  enum { NONE, LIT, COMPACT, STRING, NUMERIC };
  int kind = NONE, depth = 0, signs = 0;
  char fill = 0;          // D, Z or * before the point
  bool point = false;     // "." or "R" seen
  bool count = false;     // a count waits for its quoted text
  auto reset = [&] {
    kind = NONE;
    signs = 0;
    fill = 0;
    point = false;
  };
  auto bad = [&](int pos) { syntax_error(pos, "IMPROPER OR CONFLICTING SPECIFICATION"); };
  auto want = [&](int k, int pos) {
    if (kind != NONE && kind != k) bad(pos);
    kind = k;
  };
  for (;;) {
    if (scan.pos >= end) break;
    int k = yylex();
    int pos = scan.tokpos;
    if (k == T_EOL || k == T_COMMENT) break;
    if (k == T_INTCONST) {
      if (count) bad(pos);
      count = true;
      continue;
    }
    if (k == T_STRING) {
      if (scan.val.length == 0) syntax_error(pos, "EMPTY STRING");
      count = false;
      continue;
    }
    if (count) bad(pos);
    int ch = k & 0xFFFF;
    bool counted = (k & 0x10000) != 0;
    if (counted && ch == 'X' && scan.val.ival == 0) syntax_error(pos, "ILLEGAL X VALUE");
    if (counted && scan.val.ival == 0) bad(pos);
    switch (ch) {
      case ',': case '/': case '@':
        reset();
        break;
      case '(':
        ++depth;
        reset();
        break;
      case ')':
        if (--depth < 0) bad(pos);
        reset();
        break;
      case 'X': case '#': case '+': case '-':
        break;
      case 'K': want(COMPACT, pos); break;
      case 'A': want(STRING, pos); break;
      case 'D': case 'Z': case '*':
        want(NUMERIC, pos);
        if (point) {
          if (ch != 'D') bad(pos);
        } else {
          if (fill && fill != ch) bad(pos);
          fill = char(ch);
        }
        break;
      case 'S': case 'M':
        want(NUMERIC, pos);
        if (++signs > 1) syntax_error(pos, "DUPLICATE SIGN");
        break;
      case '.': case 'R':
        want(NUMERIC, pos);
        if (point) bad(pos);
        point = true;
        break;
      case 'C': case 'P':
        want(NUMERIC, pos);
        if (point) bad(pos);
        break;
      default:
        bad(pos);
    }
  }
  if (count || depth) bad(end > 0 ? end - 1 : 0);
}

// PACK USING and UNPACK USING: the PACKFMT line, then the one string packed
// into or unpacked from, which ends the statement.
void st_pack_using() {
  if (!lref_follows()) parse_improper("LINE NUMBER");
  cg_emit(line_ref());
  if (!is(';') && !is(',')) parse_expected("';' or ','");
  take();
  stringy(item(VALUE));
  if (!at_end()) parse_expected("EOL");
  cg_end_item(SK_EOL);
}

}  // namespace

// ---- L_PRINT -----------------------------------------------------------------------

void parse_print(const KeywordRow *) { items(VALUE, true); }

void list_print(const KeywordRow *) { list_item_list(); }

// ---- L_USING -----------------------------------------------------------------------

void parse_using(const KeywordRow *row) {
  if (row->token == TK_PACK_USING || row->token == TK_UNPACK_USING) st_pack_using();
  else using_operand();
}

// The USING operand: an IMAGE line reference with an optional list, or
// the items of a string image.
void list_using(const KeywordRow *) {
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

// ---- L_IMAGE -----------------------------------------------------------------------

void parse_image(const KeywordRow *) {
  int c = scan_peek_char();
  pc.have = false;
  if (c < 0 || c == '!') return;
  if (!scan_literal(2)) return;
  int start = scan.val.start, len = scan.val.length, col = scan.val.column;
  check_image(start + len);
  scan.pos = start + len;
  scan.mode = 0;
  scan.npush = 0;
  cg_emit_comment(col, scan.text + start, len);
}

void list_image(const KeywordRow *row) { list_comment(row); }

// ---- L_CURSOR ----------------------------------------------------------------------

// CURSOR items (see layouts.h).
void parse_cursor(const KeywordRow *) {
  for (;;) {
    if (accept('(')) {
      if (accept(',')) {
        cg_emit(SK_COMMA);
        item(VALUE);
        if (!is(')')) parse_expected("')'");
        close_item("')'");
      } else {
        item(VALUE);
        if (is(',')) {
          close_item("','");
          if (accept(')')) {
            cg_emit(SK_RPAREN);
          } else {
            item(VALUE);
            if (is(',')) fail("TOO MANY EXPRESSIONS");
            if (!is(')')) parse_expected("')'");
            close_item("')'");
          }
        } else {
          if (!is(')')) parse_expected("')'");
          close_item("')'");
        }
      }
      if (at_end()) {
        cg_emit(SK_EOL);
        return;
      }
      need(',', "',' or EOL");
      cg_emit(SK_COMMA);
      continue;
    }
    if (!is(int(SC_DISPLAY))) parse_improper("CURSOR ITEM");
    item(VALUE);
    if (close_item("',' or EOL") == SK_EOL) return;
  }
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
      if (w != SK_COMMA) abandon(E_UNKNOWN_KEYWORD);
      in().skip(1);
      out(",");
      continue;
    }
    lc.pending[0] = 0;
    if (w == SK_COMMA) {  // "(,y)"
      in().skip(1);
      out("(,");
      if (list_item() != SK_RPAREN) abandon(E_UNKNOWN_KEYWORD);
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
    if (lc.nstack == 0) abandon(E_UNKNOWN_KEYWORD);
    int xlen = int(std::strlen(lc.pool + lc.stack[lc.nstack - 1].text));
    if (xlen <= lc.bufp && lc.bufp + 1 < LBUF) {
      std::memmove(lc.buf + lc.bufp - xlen + 1, lc.buf + lc.bufp - xlen, size_t(xlen) + 1);
      lc.buf[lc.bufp - xlen] = '(';
      ++lc.bufp;
    } else if (!lc.starts) {
      abandon(E_UNKNOWN_KEYWORD);
    }
    if (d == SK_COMMA) {
      out(",");
      if (in().take(SK_RPAREN)) {
      } else {
        lc.pending[0] = 0;
        if (list_item() != SK_RPAREN) abandon(E_UNKNOWN_KEYWORD);
      }
    } else if (d != SK_RPAREN) {
      abandon(E_UNKNOWN_KEYWORD);
    }
    out(")");
    after_paren = true;
  }
}

// ---- L_INPUT -----------------------------------------------------------------------

// INPUT, LINPUT, EDIT: an optional prompt (a string value that names no
// variable, followed by "," or ";"), then the variables, separated by ","
// (LINPUT and EDIT take one).
void parse_input(const KeywordRow *row) {
  uint32_t token = row->token;
  bool one = token == TK_LINPUT || token == TK_EDIT;
  bool first = true;
  for (;;) {
    cg_item_start();
    int t = expr(1);
    bool prompt = first && t == STR && !is_reference(cge_top()) && (is(',') || is(';'));
    if (prompt) {
      cg_fix_sexpr();
    } else if (!one && structure_item(t)) {
      if (cge_top().type == CGE_UTYPE) cg_dump(1, 1, SK_STRUCT_REF);
      if (!at_end() && !is(',')) parse_expected("',' or EOL");
    } else {
      fix_ref(t);
      if (one && !at_end()) parse_expected("EOL");
      if (!at_end() && !is(',')) parse_expected("',' or EOL");
    }
    first = false;
    uint16_t d = close_item("',' or EOL");
    if (d == SK_EOL) return;
    if (at_end()) parse_improper("VARIABLE");
  }
}

void list_input(const KeywordRow *) { list_item_list(); }

}  // namespace stmtforms
