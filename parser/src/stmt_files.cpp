// Files: READ # and PRINT #, the ASSIGN family, the file-number statements,
// program files, volume labels, XPACK.
// Each layout of layouts.def: its parse function (the words it stores) and
// its list function (the text they list as) side by side.
#include "parser/src/stmtforms.h"

namespace stmtforms {

// ---- helpers of these forms -----------------------------------------------------

namespace {

// The operands after the ASSIGN file name or number: [, status [, protect]]
// [; option words]; the status variable is a reference.
void assign_tail() {
  int n = 0;
  while (is(',') && n < 2) {
    close_item("','");
    if (n == 0) {
      cg_item_start();
      int t = expr(1);
      if (t != NUM) parse_improper("VARIABLE");
      fix_ref(t);
    } else {
      item(VALUE);
    }
    ++n;
  }
  if (is(';')) {
    close_item("';'");
    // The option words: the file types as well as the open modes (only
    // here, so that a name before the ";" may begin with a type word).
    unpeek();
    scan.also_table = OPT_FILE_TYPE;
    if (at_end()) parse_improper("EXPRESSION");
    items(VALUE);
    return;
  }
  if (!at_end()) parse_expected(n < 2 ? "',', ';' or EOL" : "';' or EOL");
  close_item("EOL");
}

// XPACK and XUNPACK: the string, then FROM and a list, USING and a list
// string, or USING REMOTE LISTS and lines (XUNPACK may have none).
bool clause_is(uint32_t token) {
  Tok t = peek();
  return t.kind == int(SC_CLAUSE) && t.v.srow && t.v.srow->token == token;
}

// name [, item ...] [, line [, line]]: `max_items` expression operands, then
// up to `max_lrefs` line references, each behind the marker 0x0907.
void st_name_lrefs(int max_items, int max_lrefs) {
  int n = 0;
  for (;;) {
    item(VALUE);
    ++n;
    if (!is(',')) {
      // Another delimiter (";", ")", TO) would close the item where the
      // lister cannot follow.
      if (!at_end()) parse_expected("',' or EOL");
      close_item("',' or EOL");
      return;
    }
    take();
    if (n >= max_items || lref_follows()) break;
    cg_end_item(SK_COMMA);
  }
  cg_end_item(SK_LINE_MARK);
  cg_emit(line_ref());
  for (int i = 1; i < max_lrefs && is(','); ++i) {
    take();
    cg_emit(SK_LINE_MARK);
    cg_emit(line_ref());
  }
}

}  // namespace

// ---- L_FILE_IO ---------------------------------------------------------------------

// READ # and PRINT #: file number, optional record and word, then the list.
void parse_file_io(const KeywordRow *row) {
  bool print = row->token == TK_PRINT_HASH;
  int head = 0;
  for (;;) {
    item(VALUE);
    ++head;
    if (is(';')) {
      close_item("';'");
      break;
    }
    if (is(',') && head < 3) {
      close_item("','");
      continue;
    }
    if (!at_end()) parse_expected(head < 3 ? "',', ';' or EOL" : "';' or EOL");
    close_item("EOL");
    return;
  }
  if (at_end()) {
    cg_emit(SK_EOL);
    return;
  }
  for (;;) {
    if (print && is(T_KW_END)) {
      take();
      cg_emit(SK_END);
      cg_emit(SK_EOL);
      return;
    }
    if (print) {
      item(VALUE);
    } else {
      cg_item_start();
      int t = expr(1);
      if (structure_item(t)) {
        if (cge_top().type == CGE_UTYPE) cg_dump(1, 1, SK_STRUCT_REF);
      } else {
        fix_ref(t);
      }
    }
    if (close_list_item()) return;
  }
}

void list_file_io(const KeywordRow *) { list_item_list(); }

// ---- L_ITEM_REF --------------------------------------------------------------------

void parse_item_ref(const KeywordRow *) {
  item(VALUE);
  if (is(',')) {
    close_item("','");
    cg_item_start();
    fix_ref(expr(1));
  }
  close_item("EOL");
}

void list_item_ref(const KeywordRow *) { list_item_list(); }

// ---- L_ASSIGN_NO -------------------------------------------------------------------

void parse_assign_no(const KeywordRow *) {
  item(VALUE);
  if (!is(T_KW_TO)) parse_expected("'TO'");
  close_item("'TO'");
  if (accept('*')) {
    cg_emit(WORD_STAR);
  } else {
    item(VALUE);
    assign_tail();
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

// ---- L_ASSIGN_TO -------------------------------------------------------------------

void parse_assign_to(const KeywordRow *) {
  bool close = accept('*');
  if (close) {
    cg_emit(WORD_STAR);
    need(T_KW_TO, "'TO'");
    cg_emit(SK_TO);
  } else {
    item(VALUE);
    if (!is(T_KW_TO)) parse_expected("'TO'");
    close_item("'TO'");
  }
  if (!is('#')) parse_improper("FILE NUMBER");
  item(VALUE);
  if (close) close_item("EOL");
  else assign_tail();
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

// ---- L_NAME_LREFS ------------------------------------------------------------------

void parse_name_lrefs(const KeywordRow *row) {
  if (row->token == TK_LOAD) st_name_lrefs(2, 1);
  else st_name_lrefs(1, 2);
}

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

// ---- L_READ_LABEL ------------------------------------------------------------------

// READ LABEL [ON volume] TO target: the volume a string item closed by TO;
// without ON the TO is a bare word.  The target is a string reference or a
// whole string array.
void parse_read_label(const KeywordRow *) {
  if (is(T_KW_ON)) {
    take();
    cg_emit(SK_ON);
    if (item(VALUE) != STR) parse_improper("EXPRESSION");
    if (!is(T_KW_TO)) parse_expected("'TO'");
    close_item("'TO'");
  } else if (is(T_KW_TO)) {
    take();
    cg_emit(SK_TO);
  } else {
    parse_expected("'TO'");
  }
  final_ref(STR);
}

void list_read_label(const KeywordRow *) {
  uint16_t w = in().word();
  lc.pending[0] = 0;
  if (w == SK_ON) {
    out("ON ");
    if (list_item() != SK_TO) abandon(E_UNKNOWN_KEYWORD);
  } else if (w == SK_TO) {
    out("TO ");
  } else {
    abandon(E_UNKNOWN_KEYWORD);
  }
  list_item();
}

// ---- L_XPACK -----------------------------------------------------------------------

void parse_xpack(const KeywordRow *row) {
  uint32_t token = row->token;
  int pos = cg_pos();
  cg_emit(0);
  cg_item_start();
  int t = expr(1);
  if (token == TK_XPACK) {
    if (t != STR || !is_reference(cge_top())) parse_improper("VARIABLE");
    cg_fix_sref();
  } else {
    stringy(t);
    cg_fix_sexpr();
  }
  cg_end_item(SK_EOL);
  int form = 0;
  if (clause_is(SK_DBL_FROM)) {
    take();
    form = 1;
    for (;;) {
      field_item(false);
      if (close_list_item()) break;
    }
  } else if (clause_is(SK_DBL_USING)) {
    take();
    if (clause_is(SK_DBL_REMOTE_LISTS)) {
      take();
      form = 3;
      int npos = cg_pos();
      cg_emit(0);
      int n = 0;
      do {
        cg_emit(line_ref());
        ++n;
      } while (accept(','));
      cg_patch(npos, uint32_t(n));
    } else {
      form = 2;
      stringy(item(VALUE));
      close_item("EOL");
    }
  } else if (token == TK_XPACK || !at_end()) {
    parse_expected(token == TK_XPACK ? "FROM or USING" : "FROM, USING or EOL");
  }
  if (!at_end()) parse_expected("EOL");
  cg_patch(pos, uint32_t(form));
}

void list_xpack(const KeywordRow *) {
  uint16_t form = in().word();
  lc.pending[0] = 0;
  if (list_item() != SK_EOL) abandon(E_UNKNOWN_KEYWORD);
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
    abandon(E_UNKNOWN_KEYWORD);
  }
}

}  // namespace stmtforms
