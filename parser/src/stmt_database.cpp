// The database: the DB statements, IN DATA SET and its use lists, the report
// writer.
// Each layout of layouts.def: its parse function (the words it stores) and
// its list function (the text they list as) side by side.
#include "parser/src/stmtforms.h"

namespace stmtforms {

// ---- L_DB --------------------------------------------------------------------------

void parse_db(const KeywordRow *row) {
  unsigned token = row->token;
  // DBCREATE, DBERASE and DBPURGE take the maintenance word after a
  // ";" that follows the base; after it, a numeric variable is the
  // return variable, stored as a reference.
  bool word = token == TK_DBCREATE || token == TK_DBERASE || token == TK_DBPURGE;
  need('(', "'('");
  bool after_word = false;
  for (int n = 0;; ++n) {
    if (word && n > 0 && after_word) {
      cg_item_start();
      int t = expr(1);
      if (t == NUM && is_reference(cge_top())) cg_fix_pexpr();
      else if (t == NUM) cg_fix_expr();
      else if (t == STR) cg_fix_sexpr();
      else parse_improper("EXPRESSION");
    } else {
      item(VALUE);
    }
    if (is(',')) after_word = true;
    if (accept(')')) {
      cg_end_item(SK_EOL);
      break;
    }
    if (n == 0 && word && is(';')) {
      close_item("';'");
      continue;
    }
    if (!is(',')) parse_expected("','");
    close_item("','");
  }
}

void list_db(const KeywordRow *) {
  out("(");
  list_item_list();
  out(")");
}

// ---- L_DATASET ---------------------------------------------------------------------

// IN DATA SET set [IN COM] clause (see layouts.h).
void parse_dataset(const KeywordRow *) {
  item(VALUE);
  if (!is(int(SC_CLAUSE))) parse_expected("'USE'");
  uint16_t c = close_item("'USE'");
  if (c == SK_DS_IN_COM) {
    Tok k = peek();
    if (k.kind != int(SC_CLAUSE) || k.v.token == SK_DS_IN_COM) parse_expected("'USE'");
    take();
    c = uint16_t(k.v.token);
    cg_emit(c);
  }
  switch (c) {
    case SK_DS_USE:
      parse_use_list(nullptr);
      break;
    case SK_DS_USE_REMOTE_LISTS: {
      int pos = cg_pos();
      cg_emit(0);
      int n = 0;
      do {
        cg_emit(line_ref());
        ++n;
      } while (accept(','));
      cg_patch(pos, uint32_t(n));
      break;
    }
    case SK_DS_DEFINE_TYPE:
    case SK_DS_EXPORT_TYPE: {
      Tok n = peek();
      if (n.kind != T_NAME) parse_improper("VARIABLE");
      take();
      cg_emit(cg_add_tmpsym(SYM_UTYPE, 0, n.v.name, n.v.name_len));
      if (is(int(SC_CLAUSE)) && peek().v.token == SK_DS_EXTENDS) {
        take();
        cg_emit(SK_DS_EXTENDS);
        Tok b = peek();
        if (b.kind != T_NAME) parse_improper("VARIABLE");
        take();
        cg_emit(cg_add_tmpsym(SYM_UTYPE, 0, b.v.name, b.v.name_len));
      }
      break;
    }
    case SK_DS_FREE: case SK_DS_USE_ALL: case SK_DS_DIM_ALL:
      break;
    default:
      parse_expected("'USE'");
  }
}

void list_dataset(const KeywordRow *) {
  lc.pending[0] = 0;
  uint16_t c = list_item();
  const SecondaryKeywordRow *r = skeywd_lookup(c);
  if (!r || r->cls != SC_CLAUSE) abandon(E_UNKNOWN_KEYWORD);
  out(r->text);
  if (c == SK_DS_IN_COM) {
    c = in().word();
    r = skeywd_lookup(c);
    if (!r || r->cls != SC_CLAUSE) abandon(E_UNKNOWN_KEYWORD);
    out(r->text);
  }
  switch (c) {
    case SK_DS_USE: list_use_list(nullptr); break;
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

// ---- L_USE_LIST --------------------------------------------------------------------

// A use list of IN DATA SET: variables (references), SKP n and X n.
void parse_use_list(const KeywordRow *) {
  for (;;) {
    Tok t = peek();
    uint16_t skip = 0;
    int n = 0, pos = t.pos;
    if (t.kind == int(SC_CLAUSE) && t.v.token == SK_DS_SKP) {
      take();
      skip = SK_DS_SKP;
      Tok c = peek();
      if (c.kind != T_INTCONST || c.v.ival < 1) syntax_error(c.pos, "ILLEGAL SKP VALUE");
      take();
      n = c.v.ival;
    } else if (t.kind == T_NAME && t.v.name[0] == 'X') {
      // X n; in the space-independent convention "X 5" scans as the name X5.
      bool digits = t.v.name_len > 1;
      int v = 0;
      for (int i = 1; i < t.v.name_len; ++i) {
        if (t.v.name[i] < '0' || t.v.name[i] > '9' || v > 3276) digits = false;
        else v = v * 10 + (t.v.name[i] - '0');
      }
      int p = scan.pos;
      while (p < scan.len && scan.text[p] == ' ') ++p;
      bool ends = p >= scan.len || scan.text[p] == ',' || scan.text[p] == '!';
      if (t.v.name_len == 1 && p < scan.len && scan.text[p] >= '0' && scan.text[p] <= '9') {
        take();
        Tok c = peek();
        if (c.kind != T_INTCONST) syntax_error(c.pos, "ILLEGAL X VALUE");
        take();
        skip = SK_USE_X;
        n = c.v.ival;
      } else if (digits && ends && !scan.sd) {
        take();
        skip = SK_USE_X;
        n = v;
      }
      if (skip && n < 1) syntax_error(pos, "ILLEGAL X VALUE");
    }
    if (skip) {
      cg_emit(skip);
      cg_emit(uint32_t(n));
      if (at_end()) {
        cg_emit(SK_EOL);
        return;
      }
      need(',', "',' or EOL");
      cg_emit(SK_COMMA);
      continue;
    }
    cg_item_start();
    int type = expr(1);
    if (type == UT || (type == NUM && as_utype(false))) {
      // A structure: its members bind to the items in turn.
      if (cge_top().type == CGE_UTYPE) cg_dump(1, 1, SK_STRUCT_REF);
    } else {
      fix_ref(type);
    }
    if (close_item("',' or EOL") == SK_EOL) return;
  }
}

// A use list: reference items, SKP n and X n, each with its delimiter.
void list_use_list(const KeywordRow *) {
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
    if (d != SK_COMMA) abandon(E_UNKNOWN_KEYWORD);
    out(",");
  }
}

// ---- L_REPORT ----------------------------------------------------------------------

// The report writer's section and break statements (L_REPORT in layouts.h).
void parse_report(const KeywordRow *row) {
  unsigned token = row->token;
  bool lead = token == TK_HEADER || token == TK_TRAILER || token == TK_DETAIL_LINE || token == TK_REPORT_EXIT ||
              token == TK_BREAK;
  uint16_t d;
  if (lead) {
    item(VALUE);
    if (token == TK_BREAK) {
      if (!is(int(SC_CLAUSE)) || peek().v.token != SK_RW_WHEN) parse_expected("'WHEN'");
      close_item("'WHEN'");
      item(VALUE);
      if (!is(int(SC_CLAUSE)) || peek().v.token != SK_RW_CHANGES) parse_expected("'CHANGES'");
      close_item("'CHANGES'");
      if (at_end()) return;
      if (!is(int(SC_CLAUSE)) || peek().v.token != SK_RW_BY) parse_expected("'BY' or EOL");
      take();
      cg_emit(SK_RW_BY);
      item(VALUE);
      close_item("EOL");
      return;
    }
    d = close_item("'WITH', 'USING' or EOL");
  } else {
    if (at_end()) return;
    d = is(int(SC_CLAUSE)) ? uint16_t(peek().v.token) : 0;
    if (d != SK_RW_WITH && d != SK_RW_USING) parse_expected("'WITH', 'USING' or EOL");
    take();
    cg_emit(d);
  }
  if (d == SK_RW_WITH) {
    item(VALUE);
    if (!is(int(SC_CLAUSE)) || peek().v.token != SK_RW_LINES) parse_expected("'LINES'");
    close_item("'LINES'");
    if (at_end()) return;
    if (!is(int(SC_CLAUSE)) || peek().v.token != SK_RW_USING) parse_expected("'USING' or EOL");
    take();
    cg_emit(SK_RW_USING);
    d = SK_RW_USING;
  }
  if (d == SK_RW_USING) {
    if (at_end()) parse_improper("EXPRESSION");
    using_operand();
    return;
  }
  if (d != SK_EOL) parse_expected("'WITH', 'USING' or EOL");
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
        list_using(nullptr);
        break;
      }
    } else {
      uint16_t d = list_item();
      if (d == SK_RW_USING) {
        out(lc.pending);
        lc.pending[0] = 0;
        list_using(nullptr);
        break;
      }
      if (d == SK_EOL) break;
    }
    first = false;
  }
  out(lc.pending);
}

// ---- L_TOTALS ----------------------------------------------------------------------

// TOTALS ON and GRAND TOTALS ON: the count of the items, then the items.
void parse_totals(const KeywordRow *) {
  int pos = cg_pos();
  cg_emit(0);
  int n = 0;
  for (;;) {
    item(VALUE);
    ++n;
    if (close_item("',' or EOL") == SK_EOL) break;
  }
  cg_patch(pos, uint32_t(n));
}

void list_totals(const KeywordRow *) {
  in().word();
  list_item_list();
}

}  // namespace stmtforms
