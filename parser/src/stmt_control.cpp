// Control: loops, branches, conditions, subprograms and their calls.
// Each layout of layouts.def: its parse function (the words it stores) and
// its list function (the text they list as) side by side.
#include "parser/src/stmtforms.h"

#include <vector>

#include "parser/src/caselist.h"

namespace stmtforms {

// ---- helpers of these forms -----------------------------------------------------

namespace {

// Stores the one operand word of an event branch: a subprogram symbol after CALL, otherwise a line
// reference. parse_branch must already have stored the branch word d, because list_branch_target
// relies on it to choose the kind of symbol.
void branch_target(uint16_t d) {
  if (d == SK_ONEV_CALL) {
    Tok s = peek();
    if (s.kind != T_NAME) parse_improper("VARIABLE");
    take();
    cg_emit(cg_sym_sub(s.v.name, s.v.name_len));
  } else {
    cg_emit(line_ref());
  }
}

// Serves both list_on and list_branch. The slot passed to symbol() follows the stored branch word,
// so a CALL target is read as a subprogram and a GOTO or GOSUB target as a line reference.
void list_branch_target(uint16_t kind) { list_sym(in().symbol(kind == SK_ONEV_CALL ? Slot::SUB : Slot::LREF)); }

// Lists the formals parse_sub stored. n counts formals, not words: type words, STRUCT and AS add
// words without adding to n.
void list_formals(int n) {
  if (!n) return;
  out("(");
  // The loop has no increment of its own because a prefix word must not use up a formal. With REAL
  // A,B the words are SK_T_REAL, A, B and n is 2: three passes, of which only the last two advance
  // i.
  for (int i = 0; i < n;) {
    uint16_t w = in().word();
    if (w == SK_T_REAL || w == SK_T_SHORT || w == SK_T_INTEGER || w == SK_T_DINTEGER || w == SK_T_NUMERIC) {
      out(skeywd_lookup(w)->text);
      continue;
    }
    // A file-number formal takes two words, the marker and the plain number, so the number must be
    // read here before the next pass takes it for a symbol.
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
    // Called for its result only: nonzero adds the "(*)" that parse_sub reduced to a dimension of
    // the symbol. The name itself is written by list_sym.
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

}  // namespace

// ---- L_FOR -------------------------------------------------------------------------

void parse_for(const KeywordRow *) {
  Tok v = peek();
  if (v.kind != T_NAME) parse_improper("VARIABLE");
  take();
  // The loop variable is stored as a bare symbol word ahead of the items, and "=" is not stored at
  // all; list_for puts it back. TO and STEP survive as the delimiters that close the value items.
  cg_emit(cg_sym_var(SYM_REAL, 0, v.v.name, v.v.name_len));
  need('=', "'='");
  item(VALUE);
  if (!is(T_KW_TO)) parse_expected("'TO'");
  close_item("'TO'");
  item(VALUE);
  if (is(T_KW_STEP)) {
    close_item("'STEP'");
    item(VALUE);
  }
  close_item("EOL");
}

void list_for(const KeywordRow *) {
  list_sym(in().symbol());
  out("=");
  list_item_list();
}

// ---- L_NEXT ------------------------------------------------------------------------

void parse_next(const KeywordRow *) {
  Tok v = peek();
  if (v.kind != T_NAME) parse_improper("VARIABLE");
  take();
  cg_emit(cg_sym_var(SYM_REAL, 0, v.v.name, v.v.name_len));
}

void list_next(const KeywordRow *) { list_sym(in().symbol()); }

// ---- L_IF --------------------------------------------------------------------------

void parse_if(const KeywordRow *row) {
  // After the condition there are four outcomes: nothing (block IF), a line number, an implied
  // assignment, or a nested statement with its own token.
  item(VALUE);
  if (!is(T_KW_THEN)) parse_expected("'THEN'");
  close_item("'THEN'");
  // Only the end of the line or a line number is looked at as a token: a
  // statement keyword may begin like a function name (DETAIL LINE, DET).
  int c = scan_peek_char();
  // A negative character means the end of the text and "!" starts a comment. In other cases no
  // token may be read yet, since the scanner could split a statement keyword.
  if (c < 0 || c == '!' || (c >= '0' && c <= '9')) {
    if (at_end()) {
      // The statement was begun as a plain IF; its token is changed afterwards because only the
      // empty rest of the line shows that it opens a block. list_if tests this token to stop after
      // THEN.
      cg_set_stmt_token(TK_IF_BLOCK);
      return;
    }
    if (is(T_INTCONST)) {
      cg_emit(line_ref());
      return;
    }
  }
  // Gives back a token that the tests above may have read ahead, so that the statement scan starts
  // right after THEN.
  unpeek();
  if (!scan_next_statement()) {
    // An assignment follows.
    cg_emit_token(false, TK_IMPLIED_LET);
    assignment();
    close_item("EOL");
    return;
  }
  yylex();  // the start token and the terminal pushed back
  yylex();
  const KeywordRow *next = scan.val.prow;
  // Refused before its token is stored, so an IF never holds another IF directly after THEN.
  if (next->token == TK_IF || next->token == TK_IF_BLOCK) fail("IF NOT ALLOWED HERE");
  cg_emit_token(false, uint16_t(next->token));
  st_statement(next);
  (void)row;
}

// Decides from the first word after the condition what parse_if stored: a symbol id is a line
// reference, anything else must be a statement token, possibly behind an extension prefix.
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
    // The word after the prefix is checked against the known statement groups before it is looked
    // up as a keyword.
    ext_group_check(w, stmt_group_known(kw_group(w)));
  }
  const KeywordRow *next = pkeywd_lookup(w);
  if (!next) abandon(E_UNKNOWN_KEYWORD);
  list_statement(next);
}

// ---- L_LREF ------------------------------------------------------------------------

void parse_lref(const KeywordRow *) { cg_emit(line_ref()); }

void list_lref(const KeywordRow *) { list_sym(in().symbol(Slot::LREF)); }

// ---- L_OPT_LREF --------------------------------------------------------------------

void parse_opt_lref(const KeywordRow *row) {
  // The first word tells list_opt_lref what follows: 0 nothing, 1 a line reference, 2 a name
  // expression, 3 a name expression and a line reference.
  if (at_end()) {
    cg_emit(0);
  } else if (row->token == TK_RUN && !lref_follows()) {
    // RUN name$ [, line]: LOAD with a start line.
    int pos = cg_pos();
    // Stored as 2 on the assumption that no line follows. RUN "A",100 reaches the comma, closes
    // the name with SK_LINE_MARK, stores the line and patches this word to 3.
    cg_emit(2);
    item(VALUE);
    if (is(',')) {
      cg_end_item(SK_LINE_MARK);
      take();
      cg_emit(line_ref());
      cg_patch(pos, 3);
    } else {
      close_item("',' or EOL");
    }
  } else {
    cg_emit(1);
    cg_emit(line_ref());
  }
}

void list_opt_lref(const KeywordRow *) {
  int n = in().word();
  if (n == 1) {
    list_sym(in().symbol(Slot::LREF));
  } else if (n >= 2) {
    lc.pending[0] = 0;
    list_item();
    // The comma is written here and not by the item, whose delimiter was SK_LINE_MARK.
    if (n == 3) {
      out(",");
      list_sym(in().symbol(Slot::LREF));
    }
  }
}

// ---- L_RESTORE ---------------------------------------------------------------------

void parse_restore(const KeywordRow *) {
  if (!at_end()) cg_emit(line_ref());
}

void list_restore(const KeywordRow *) {
  // parse_restore stores no count, so the operand's presence has to be seen from the words
  // themselves: the next word is read only if it is a symbol id.
  if (in().more() && is_symtab_id(in().peek())) list_sym(in().symbol(Slot::LREF));
}

// ---- L_ON --------------------------------------------------------------------------

void parse_on(const KeywordRow *) {
  item(VALUE);
  // This keyword table is selected only for the word after the selector value; scan.table is set
  // back to -1 before the targets are scanned, so their names are not matched against it.
  select_table(OPT_ON_BRANCH);
  Tok b = peek();
  uint16_t d;
  if (b.kind == int(SC_ON_BRANCH)) d = uint16_t(b.v.token);
  else if (b.kind == T_KW_CALL) d = SK_ONEV_CALL;
  else parse_expected("'GOTO', 'GOSUB' or 'CALL'");
  scan.table = -1;
  // The branch word closes the selector item as its delimiter, which is why list_on gets it from
  // list_item instead of reading a separate word.
  cg_end_item(d);
  take();
  int pos = cg_pos();
  // Room for the target count, patched after the loop. ON X GOTO 10,20,30 stores 0 here, then
  // three references, and the patch makes it 3.
  cg_emit(0);
  int n = 0;
  do {
    if (d == SK_ONEV_CALL) {
      Tok s = peek();
      if (s.kind != T_NAME) parse_improper("VARIABLE");
      take();
      cg_emit(cg_sym_sub(s.v.name, s.v.name_len));
    } else {
      cg_emit(line_ref());
    }
    ++n;
  } while (accept(','));
  cg_patch(pos, uint32_t(n));
}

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

// ---- L_BRANCH ----------------------------------------------------------------------

void parse_branch(const KeywordRow *row) {
  // Collects optional items up to the branch word. That word is stored on its own if no item is
  // open, or as the delimiter of the item just read; list_branch accepts both forms.
  unsigned token = row->token;
  select_table(OPT_EVENT_BRANCH);
  // ON KEY # binds at most 24 keys, ON KEYBD # at most 31 codes.
  int keys = 1;
  // keys starts at 1 because the "#" in the statement keyword already introduces the first one.
  // For ON KEY #, the 23rd further "#" brings keys to 24 and passes; the next makes 25 and fails.
  int most = token == TK_ON_KEY_HASH ? 24 : token == TK_ON_KEYBD_HASH ? 31 : 1 << 30;
  for (;;) {
    Tok b = peek();
    if (b.kind == int(SC_ONEV_BRANCH)) {
      take();
      scan.table = -1;
      cg_emit(b.v.token);
      branch_target(uint16_t(b.v.token));
      return;
    }
    // These three events take no items, so the branch word must come at once.
    if (token == TK_ON_ERROR || token == TK_ON_HALT || token == TK_ON_SIGNAL) parse_expected("'GOTO', 'GOSUB' or 'CALL'");
    item(VALUE);
    Tok d = peek();
    if (d.kind == int(SC_ONEV_BRANCH)) {
      take();
      scan.table = -1;
      cg_end_item(uint16_t(d.v.token));
      branch_target(uint16_t(d.v.token));
      return;
    }
    if (d.kind != ',' && d.kind != ':') parse_expected("'GOTO', 'GOSUB' or 'CALL'");
    close_item("','");
    if (is('#')) {
      if (++keys > most) fail("TOO MANY ITEMS");
      take();
      cg_emit(SK_HASH);
    }
  }
}

void list_branch(const KeywordRow *) {
  lc.pending[0] = 0;
  for (;;) {
    // The loop ends only at a branch word, so code that runs out first has to be rejected here.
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
      // The text of the previous item's delimiter is still pending and must come before the "#";
      // it is then cleared so that it is not written twice.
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

// ---- L_CALL ------------------------------------------------------------------------

void parse_call(const KeywordRow *) {
  Tok s = peek();
  if (s.kind != T_NAME) parse_improper("VARIABLE");
  take();
  cg_emit(cg_sym_sub(s.v.name, s.v.name_len));
  int pos = cg_pos();
  // Stays 0 when there is no argument list, and list_call then leaves out the parentheses.
  cg_emit(0);
  if (!accept('(')) return;
  int n = 0;
  for (;;) {
    cg_item_start();
    if (is('#')) {
      take();
      numeric(expr(1));
      cg_fix_expr();
      cg_dump(1, 1, SK_FILENUM);
    } else {
      int t = expr(1);
      // The structure test comes before the plain numeric one because a name can be reported as
      // NUM and still be usable as a user type.
      if (t == UT || (t == NUM && as_utype(false))) {
        if (cge_top().type == CGE_UTYPE) cg_dump(1, 1, SK_STRUCT_REF);
      } else if (t == NUM) {
        cg_fix_call_expr(true);
      } else {
        cg_fix_call_sexpr(true);
      }
    }
    if (++n > MAX_ARGS) fail("TOO MANY ARGUMENTS");
    if (is(')')) {
      take();
      // The last argument is closed with SK_EOL, not with a parenthesis word; list_call writes the
      // ")" itself.
      cg_end_item(SK_EOL);
      break;
    }
    if (!is(',')) parse_expected("',' or ')'");
    close_item("','");
  }
  cg_patch(pos, uint32_t(n));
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

// ---- L_SUB -------------------------------------------------------------------------

void parse_sub(const KeywordRow *row) {
  // Stores the symbol, the number of formals, the formals and, for a one-line DEF FN, the value
  // items. Only DEF FN may have a string suffix, which selects a string function symbol.
  unsigned token = row->token;
  Tok s = peek();
  if (s.kind != T_NAME && !(token == TK_DEF_FN)) parse_improper("VARIABLE");
  if (s.kind != T_NAME) parse_improper("VARIABLE");
  take();
  bool str = token == TK_DEF_FN && name_suffix();
  uint32_t id = token == TK_SUB ? cg_sym_sub(s.v.name, s.v.name_len)
              : str ? cg_sym_sfn(s.v.name, s.v.name_len) : cg_sym_fn(s.v.name, s.v.name_len);
  cg_emit(id);
  int pos = cg_pos();
  cg_emit(0);
  int n = 0;
  if (accept('(')) {
    for (;;) {
      int k = peek().kind;
      uint16_t tw = k == T_TY_REAL ? SK_T_REAL : k == T_TY_INTEGER ? SK_T_INTEGER
                  : k == T_TY_SHORT ? SK_T_SHORT : k == T_TY_DINTEGER ? SK_T_DINTEGER
                  : k == T_TY_NUMERIC ? SK_T_NUMERIC : 0;
      // A type word is stored in front of the formal that follows it and is not counted in n.
      if (tw) {
        take();
        cg_emit(tw);
      }
      bool strct = false;
      if (accept('#')) {
        // A file-number formal: "#n".
        cg_emit(SK_DECL_FILE);
        cg_emit(uint32_t(int_word(false)));
        if (++n > MAX_ARGS) fail("TOO MANY ARGUMENTS");
        if (accept(')')) break;
        need(',', "','");
        continue;
      }
      if (accept(T_TY_STRUCT)) {
        cg_emit(SK_DECL_STRUCT);
        strct = true;
      }
      Tok f = peek();
      if (f.kind != T_NAME) parse_improper("VARIABLE");
      take();
      bool fs = name_suffix();
      int dims = 0;
      if (accept('(')) {
        need('*', "'*'");
        need(')', "')'");
        dims = 1;
      }
      // STRUCT and " AS " formals are user-type symbols, shared with the
      // body's member accesses.
      bool as = is(T_KW_AS);
      if ((strct || as) && fs) parse_improper("VARIABLE");
      cg_emit(cg_sym_var(strct || as ? SYM_UTYPE : fs ? SYM_STRING : SYM_REAL, dims, f.v.name, f.v.name_len));
      if (accept(T_KW_AS)) {
        Tok t = peek();
        if (t.kind != T_NAME) parse_improper("VARIABLE");
        take();
        cg_emit(SK_AS);
        cg_emit(cg_add_tmpsym(SYM_UTYPE, 0, t.v.name, t.v.name_len));
      }
      if (++n > MAX_ARGS) fail("TOO MANY ARGUMENTS");
      if (accept(')')) break;
      need(',', "','");
    }
  }
  cg_patch(pos, uint32_t(n));
  if (token == TK_DEF_FN && accept('=')) {
    item(VALUE);
    close_item("EOL");
  }
  // A SUB or DEF FN line starts a new segment unless it is a one-line DEF FN.
}

void list_sub(const KeywordRow *row) {
  list_sym(in().symbol(row->token == TK_SUB ? Slot::SUB : Slot::FN));
  list_formals(in().word());
  // Words left after the formals can only be the value of a one-line DEF FN.
  if (in().more()) {
    out("=");
    list_item_list();
  }
}

// ---- L_RETURN ----------------------------------------------------------------------

void parse_return(const KeywordRow *) {
  if (!at_end()) {
    item(VALUE);
    close_item("EOL");
  }
}

void list_return(const KeywordRow *) { list_item_list(); }

// ---- L_COND ------------------------------------------------------------------------

void parse_cond(const KeywordRow *) {
  item(VALUE);
  close_item("EOL");
}

void list_cond(const KeywordRow *) { list_item_list(); }

// ---- L_CASE ------------------------------------------------------------------------

void parse_case(const KeywordRow *) {
  // The items are gathered first: whether the numbers can be bare words is
  // known only at the end of the list (caselist.h).
  struct Value {
    // A string is kept as its position and length in scan.text and copied out only by emit below.
    bool str;
    int32_t num;
    int start, length;
  };
  struct Item {
    uint16_t rel;
    bool range;
    Value a, b;
  };
  std::vector<Item> items;
  bool constants = false;
  auto value = [&](Value *v) {
    Tok t = peek();
    if (t.kind == T_STRING) {
      take();
      *v = {true, 0, t.v.start, t.v.length};
    } else {
      *v = {false, int_word(true), 0, 0};
      // One colliding number is enough to switch the whole list, so all numbers in it share one
      // form.
      if (case_word_collides(v->num)) constants = true;
    }
  };
  do {
    Item it{};
    if (accept(T_LT)) it.rel = SK_NLT;
    else if (accept(T_GT)) it.rel = SK_NGT;
    value(&it.a);
    if (accept(T_KW_TO)) {
      it.range = true;
      value(&it.b);
    }
    items.push_back(it);
  } while (accept(','));
  auto emit = [&](const Value &v) {
    if (v.str) {
      cg_emit_literal(scan.text + v.start, v.length);
    } else if (constants) {
      DECNUM d;
      math_from_long(v.num, &d);
      cg_emit(cg_sym_number(d));
    } else {
      // The bare form keeps the low 16 bits, so -1 is stored as 65535.
      cg_emit(uint32_t(uint16_t(v.num)));
    }
  };
  // The marker goes before the item count, so a reader knows the form of the numbers before it
  // meets the first one.
  if (constants) cg_emit(SK_NVAL);
  cg_emit(uint32_t(items.size()));
  for (const Item &it : items) {
    if (it.rel) cg_emit(it.rel);
    emit(it.a);
    if (it.range) {
      cg_emit(SK_TO);
      emit(it.b);
    }
  }
}

void list_case(const KeywordRow *) {
  bool first = true;
  // Turns a symbol id back into its number for read_case_list. It returns false if the entry runs
  // past the symbol table or is not a number.
  auto constant = [](uint16_t id, int32_t *out) {
    int o = symtab_offset(id);
    if (o + 6 > lc.seg->symsz || lc.seg->symtab[o + 1] != INFO_NUMBER) return false;
    DECNUM d;
    sym_get_number(lc.seg->symtab + o + 2, &d);
    return case_constant_number(d, out);
  };
  auto value = [](const CaseValue &v) {
    if (v.str) {
      Text t;
      packed_literal_text(v.text, v.len, t);
      out(t.s);
    } else {
      char s[16];
      std::snprintf(s, sizeof s, "%d", int(v.num));
      out(s);
    }
  };
  Cursor c = in();
  read_case_list(c, constant, [&](const CaseItem &it) {
    if (!first) out(",");
    first = false;
    // The sign of rel gives the comparison, and zero means a plain value or a range.
    if (it.rel) out(it.rel < 0 ? "<" : ">");
    value(it.a);
    if (it.range) {
      out(" TO ");
      value(it.b);
    }
    return true;
  });
}

// ---- L_DEL_SUB ---------------------------------------------------------------------

void parse_del_sub(const KeywordRow *row) {
  Tok n = peek();
  if (n.kind != T_NAME) parse_improper("VARIABLE");
  take();
  bool str = name_suffix();
  cg_emit(row->token == TK_DEL_SUB ? cg_sym_sub(n.v.name, n.v.name_len)
          : str ? cg_sym_sfn(n.v.name, n.v.name_len) : cg_sym_fn(n.v.name, n.v.name_len));
  // TO END is stored as two words after the symbol. list_del_sub treats SK_TO as optional but
  // insists on SK_END once it is there.
  if (accept(T_KW_TO)) {
    need(T_KW_END, "'END'");
    cg_emit(SK_TO);
    cg_emit(SK_END);
  }
}

void list_del_sub(const KeywordRow *row) {
  list_sym(in().symbol(row->token == TK_DEL_SUB ? Slot::SUB : Slot::FN));
  if (in().take(SK_TO)) {
    in().expect(SK_END);
    out(" TO END");
  }
}

}  // namespace stmtforms
