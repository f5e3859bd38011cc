// Dialogs and external libraries: the DLG statements, DLG CALL, CALL DLL, LOAD
// DLL, DEL DLL.
// Each layout of layouts.def: its parse function (the words it stores) and
// its list function (the text they list as) side by side.
#include "parser/src/stmtforms.h"

namespace stmtforms {

// ---- L_DLG -------------------------------------------------------------------------

// The dialog statements: arguments, then "; status" (see layouts.h).
void parse_dlg(const KeywordRow *row) {
  unsigned token = row->token;
  for (int n = 1;; ++n) {
    if ((token == TK_DLG_GET && n == 2) || (token == TK_DLG_DO && n >= 2)) {
      cg_item_start();
      fix_ref(expr(1));
    } else {
      item(VALUE);
    }
    // DLG NEW, SET and GET always read two arguments.
    bool two = token == TK_DLG_NEW || token == TK_DLG_SET || token == TK_DLG_GET;
    if (two && n < 2 && !is(',')) parse_expected("','");
    if (is(';')) {
      close_item("';'");
      final_ref(NUM);
      return;
    }
    if (!is(',')) {
      if (!at_end()) parse_expected("',', ';' or EOL");
      cg_end_item(SK_EOL);
      return;
    }
    close_item("','");
  }
}

void list_dlg(const KeywordRow *) { list_item_list(); }

// ---- L_DLG_CALL --------------------------------------------------------------------

// DLG CALL FUNCTION name$ [(argument, ...)] [, result] [; status], and RULE
// and METHOD with an object path after the name (see layouts.h).
void parse_dlg_call(const KeywordRow *) {
  if (!is(int(SC_CLAUSE))) parse_expected("'FUNCTION', 'RULE' OR 'METHOD'");
  uint16_t kind = uint16_t(peek().v.token);
  take();
  cg_emit(kind);
  // The arguments follow the name (FUNCTION) or the path (RULE, METHOD).
  pc.call_target = kind == SK_DLGC_FUNCTION;
  if (item(VALUE) != STR) parse_improper("EXPRESSION");
  if (kind != SK_DLGC_FUNCTION) {
    if (!is(',')) parse_expected("','");
    close_item("','");
    pc.call_target = true;
    if (item(VALUE) != STR) parse_improper("EXPRESSION");
  }
  pc.call_target = false;
  // After the arguments the separator is a word of its own; otherwise it
  // closes the name or path item.
  bool args = false;
  auto separator = [&](uint16_t d) {
    if (args) cg_emit(d);
    else cg_end_item(d);
    if (d != SK_EOL) take();
  };
  if (is('(')) {
    cg_end_item(SK_DIM_OPEN);
    take();
    for (int n = 1;; ++n) {
      if (n > DLG_CALL_MAX_ARGS) fail("TOO MANY ARGUMENTS");
      item(VALUE);
      if (is(',')) {
        close_item("','");
        continue;
      }
      if (!is(')')) parse_expected("')'");
      close_item("')'");
      break;
    }
    args = true;
  }
  if (is(',')) {
    separator(SK_COMMA);
    cg_item_start();
    fix_ref(expr(1));
    if (is(';')) {
      close_item("';'");
      final_ref(NUM);
      return;
    }
    if (!at_end()) parse_expected("';' or EOL");
    cg_end_item(SK_EOL);
    return;
  }
  if (is(';')) {
    separator(SK_SEMI);
    final_ref(NUM);
    return;
  }
  if (!at_end()) parse_expected("',', ';' or EOL");
  separator(SK_EOL);
}

void list_dlg_call(const KeywordRow *) {
  uint16_t kind = in().word();
  const SecondaryKeywordRow *k = skeywd_lookup(kind);
  if (!k || k->cls != SC_CLAUSE) abandon(E_UNKNOWN_KEYWORD);
  out(k->text);
  lc.pending[0] = 0;
  // The item before the arguments: one that would read back as a string
  // variable called with arguments (an array element, say) is put in
  // parentheses.
  auto call_target = [] {
    out(lc.pending);
    lc.pending[0] = 0;
    int from = lc.bufp;
    uint16_t d = list_item();
    const char *s = lc.buf + from;
    int i = 0;
    if (s[0] >= 'A' && s[0] <= 'Z') {
      for (i = 1; (s[i] >= 'a' && s[i] <= 'z') || (s[i] >= '0' && s[i] <= '9') || s[i] == '_'; ++i) {}
    }
    if (i && s[i] == '$' && s[i + 1] == '(') {
      int n = lc.bufp - from;
      if (lc.bufp + 2 >= LBUF) {
        if (lc.starts) return d;  // a check drops text that does not fit
        abandon(E_UNKNOWN_KEYWORD);
      }
      std::memmove(lc.buf + from + 1, lc.buf + from, size_t(n));
      lc.buf[from] = '(';
      lc.bufp += 1;
      out(")");
    }
    return d;
  };
  uint16_t d;
  if (kind == SK_DLGC_FUNCTION) {
    d = call_target();
  } else {
    if (list_item() != SK_COMMA) abandon(E_UNKNOWN_KEYWORD);
    d = call_target();
  }
  if (d == SK_DIM_OPEN) {
    do d = list_item();
    while (d == SK_COMMA);
    if (d != SK_RPAREN) abandon(E_UNKNOWN_KEYWORD);
    d = in().word();
    out(lc.pending);
    std::snprintf(lc.pending, sizeof lc.pending, "%s", d == SK_COMMA ? "," : d == SK_SEMI ? ";" : "");
  }
  if (d == SK_COMMA) d = list_item();
  if (d == SK_SEMI) d = list_item();
  if (d != SK_EOL) abandon(E_UNKNOWN_KEYWORD);
  out(lc.pending);
}

// ---- L_DLL_CALL --------------------------------------------------------------------

// CALL DLL library [, argument ...].
void parse_dll_call(const KeywordRow *) {
  Tok s = peek();
  if (s.kind != T_NAME) parse_improper("VARIABLE");
  take();
  cg_emit(cg_sym_sub(s.v.name, s.v.name_len));
  int pos = cg_pos();
  cg_emit(0);
  int n = 0;
  while (accept(',')) {
    if (is('#')) fail("CANT PASS FILE PARAMETER TO DLL");
    if (is(T_TY_STRUCT)) fail("CANT PASS STRUCTURE PARAMETER TO DLL");
    if (++n > 50) fail("TOO MANY ARGUMENTS");
    cg_item_start();
    int t = expr(1);
    if (cge_top().type == CGE_UTYPE || structure_item(t)) fail("CANT PASS STRUCTURE PARAMETER TO DLL");
    if (t == NUM) cg_fix_call_expr(true);
    else cg_fix_call_sexpr(true);
    if (is(',')) cg_end_item(SK_COMMA);
    else if (at_end()) cg_end_item(SK_EOL);
    else parse_expected("',' or EOL");
  }
  cg_patch(pos, uint32_t(n));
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

// ---- L_DLL_LOAD --------------------------------------------------------------------

void parse_dll_load(const KeywordRow *) {
  Tok n = peek();
  if (n.kind != T_NAME) parse_improper("VARIABLE");
  take();
  cg_emit(cg_sym_sub(n.v.name, n.v.name_len));
  need(',', "','");
  items(VALUE);
}

void list_dll_load(const KeywordRow *) {
  list_sym(in().symbol(Slot::SUB));
  out(",");
  list_item_list();
}

// ---- L_SUBNAME ---------------------------------------------------------------------

void parse_subname(const KeywordRow *) {
  Tok n = peek();
  if (n.kind != T_NAME) parse_improper("VARIABLE");
  take();
  cg_emit(cg_sym_sub(n.v.name, n.v.name_len));
}

void list_subname(const KeywordRow *) { list_sym(in().symbol(Slot::SUB)); }

}  // namespace stmtforms
