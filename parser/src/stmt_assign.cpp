// Assignments, declarations, plain item lists and comments: the statement
// layouts whose operands are expressions, variables or text.
// Each layout of layouts.def: its parse function (the words it stores) and
// its list function (the text they list as) side by side.
#include "parser/src/stmtforms.h"

namespace stmtforms {

// ---- helpers of these forms -----------------------------------------------------

namespace {

// The text after the keyword of ! and REM (or of DATA and IMAGE).
void comment_text(bool data) {
  // The text after the keyword, as a comment literal with its column.
  int c = scan_peek_char();
  // The text is taken straight from the scanner, so a token already looked at must not be handed
  // out afterwards.
  pc.have = false;
  // Without text no literal is stored, which is why list_comment checks for one first.
  if (c < 0) return;
  if (data) {
    if (!scan_literal(1)) return;
    // Saved now because scanning the items overwrites scan.val.
    int start = scan.val.start, len = scan.val.length, col = scan.val.column;
    // The items are checked in their own mode; the stored form is the text.
    for (;;) {
      // The tokens are thrown away; the pass only raises errors such as a missing quote.
      int k = yylex();
      if (k == T_EOL) break;
      if (k == T_COMMENT) {
        // Takes the T_EOL that scan_comment pushed back. Left on the stack, it would come out as
        // the next token.
        yylex();
        break;
      }
    }
    // Goes back to the end of the text, so that in "DATA 1,2 ! x" the literal is "1,2" and the "!"
    // comment is still there to be read.
    scan.pos = start + len;
    scan.mode = 0;
    cg_emit_comment(col, scan.text + start, len);
    return;
  }
  // Everything up to the end of the line belongs to the text here, "!" and quotes included.
  // Leading blanks were already skipped by scan_peek_char.
  int start = scan.pos;
  int end = scan.len;
  while (end > start && scan.text[end - 1] == ' ') --end;
  cg_emit_comment(start + 1, scan.text + start, end - start);
  scan.pos = scan.len;
}

// An array name of MAT; *str tells a string array.  A numeric array is
// required unless `str` is given.
uint32_t array_sym(bool *str = nullptr) {
  Tok v = peek();
  if (v.kind != T_NAME) parse_improper("VARIABLE");
  take();
  bool s = name_suffix();
  if (str) *str = s;
  else if (s) parse_improper("VARIABLE");
  // The symbol word is only returned; the caller emits it where its layout needs it.
  return cg_sym_var(s ? SYM_STRING : SYM_REAL, 1, v.v.name, v.v.name_len);
}

// 0 means "no operator", which parse_mat uses to tell a copy or a plain scalar from a form with
// two operands.
uint16_t mat_op(int kind) {
  switch (kind) {
    case T_PLUS: return SK_PLUS;
    case T_MINUS: return SK_MINUS;
    case T_TIMES: return SK_MULT;
    case T_SLASH: return SK_DIVIDE;
    case T_LT: return SK_NLT;
    case T_LE: return SK_NLE;
    case T_GT: return SK_NGT;
    case T_GE: return SK_NGE;
    case '=': return SK_NEQ;
    case T_NE: return SK_NNE;
    default: return 0;
  }
}

// "(" scalar ")": an item closed by ")"; returns its type.
int mat_scalar() {
  // The type goes back to the caller, since whether a string is allowed depends on the form.
  need('(', "'('");
  int type = item(VALUE);
  if (!is(')')) parse_expected("')'");
  close_item("')'");
  return type;
}

// POPUP BOX [row, col,] text$ [, var]: a number first brings the position;
// the variable receives the button chosen.
void st_popup_box() {
  // The type of the first item decides the layout: a number is the row, so a column and the text
  // must follow; otherwise that item was the text itself.
  if (item(VALUE) == NUM) {
    if (!is(',')) parse_expected("','");
    close_item("','");
    numeric(item(VALUE));
    if (!is(',')) parse_expected("','");
    close_item("','");
    item(VALUE);
  }
  if (at_end()) {
    close_item("EOL");
    return;
  }
  if (!is(',')) parse_expected("',' or EOL");
  close_item("','");
  // The last item receives a result, so it must be a variable and not an expression such as A+1.
  if (numeric(item(VALUE)) == NUM && !pc.item_was_reference) parse_improper("VARIABLE");
  if (!at_end()) parse_expected("EOL");
  close_item("EOL");
}

// One or two numbers, then ";" and a string reference that ends the statement.
void st_catgetmsg() {
  numeric(item(VALUE));
  if (is(',')) {
    close_item("','");
    numeric(item(VALUE));
  }
  if (!is(';')) parse_expected("';'");
  close_item("';'");
  final_ref(STR);
}

// WORKFILE IS # n [; set [(path)] or set LINK variable, ...]: the set item
// is closed by "(" and the path by ")" and a bare "," or EOL word, or the
// set by LINK and the variable by "," or EOL.
void st_workfile() {
  item(VALUE);
  // close_item returns the word that closed the item, so an end of line here means that no set
  // list follows.
  uint16_t first = close_item("';' or EOL");
  if (first == SK_EOL) return;
  if (first != SK_SEMI) parse_expected("';' or EOL");
  for (;;) {
    item(VALUE);
    if (is('(')) {
      cg_end_item(SK_DIM_OPEN);
      take();
      item(VALUE);
      if (!is(')')) parse_expected("')'");
      cg_end_item(SK_RPAREN);
      take();
      // The ")" has already closed the item, so the separator is stored as a word of its own. A
      // true result means the line has ended.
      if (bare_separator()) return;
      continue;
    }
    if (at_clause(SK_S08_LINK)) {
      close_item("'LINK'");
      // Parsed as a reference, because LINK needs a variable and not its value.
      item(REF);
      if (!pc.item_was_reference) parse_improper("VARIABLE");
    }
    uint16_t d = close_item("',' or EOL");
    if (d == SK_EOL) return;
    if (d != SK_COMMA) parse_expected("',' or EOL");
  }
}

// SORT BY variable [DES], ...: a variable closed by DES is followed by a
// bare "," or EOL word.
void st_sort_by() {
  for (;;) {
    item(REF);
    if (!pc.item_was_reference) parse_improper("VARIABLE");
    if (at_clause(SK_S08_DES)) {
      close_item("'DES'");
      // DES has closed the item, so the "," or end of line behind it stands alone.
      if (bare_separator()) return;
      continue;
    }
    uint16_t d = close_item("',' or EOL");
    if (d == SK_EOL) return;
    if (d != SK_COMMA) parse_expected("',' or EOL");
  }
}

}  // namespace

// ---- L_NONE ------------------------------------------------------------------------

void parse_none(const KeywordRow *) {}

// parse_none stores no words, so there is nothing to read back.
void list_none(const KeywordRow *) {}

// ---- L_ITEMS -----------------------------------------------------------------------

// PACKFMT list: the fields, each a variable, an element, a whole array or a
// structure, taken as references so that UNPACK USING stores into them; a
// numeric constant is a count of bytes passed over.
static void st_packfmt() {
  // An empty list is allowed and stores no words at all.
  if (at_end()) return;
  for (;;) {
    field_item(true);
    if (close_list_item()) return;
  }
}

// Five statements have their own grammar; the rest take a plain list of values. All of them store
// items with their closing words, so list_items can list them without looking at the token.
void parse_items(const KeywordRow *row) {
  unsigned token = row->token;
  if (token == TK_CATGETMSG) st_catgetmsg();
  else if (token == TK_POPUP_BOX) st_popup_box();
  else if (token == TK_WORKFILE_IS_HASH) st_workfile();
  else if (token == TK_SORT_BY) st_sort_by();
  else if (token == TK_PACKFMT) st_packfmt();
  else items(VALUE, false, token);
}

void list_items(const KeywordRow *) { list_item_list(); }

// ---- L_REFS ------------------------------------------------------------------------

void parse_refs(const KeywordRow *row) { items(REF, false, row->token); }

void list_refs(const KeywordRow *) { list_item_list(); }

// ---- L_LET -------------------------------------------------------------------------

void parse_let(const KeywordRow *) {
  assignment();
  // assignment leaves its last item open; the end-of-line word closes it and ends the statement.
  close_item("EOL");
}

void list_let(const KeywordRow *) { list_item_list(); }

// ---- L_DECL ------------------------------------------------------------------------

void parse_decl(const KeywordRow *row) {
  unsigned token = row->token;
  // The keyword gives the type of the variables. COM starts out as REAL, and a type word inside
  // its list changes kind for all the names after it until the next type word.
  int kind = token == TK_INTEGER ? SYM_INTEGER : token == TK_SHORT ? SYM_SHORT
           : token == TK_DINTEGER ? SYM_DINTEGER : SYM_REAL;
  bool com = token == TK_COM;
  for (;;) {
    if (com) {
      int k = peek().kind;
      uint16_t tw = k == T_TY_REAL ? SK_T_REAL : k == T_TY_INTEGER ? SK_T_INTEGER
                  : k == T_TY_SHORT ? SK_T_SHORT : k == T_TY_DINTEGER ? SK_T_DINTEGER : 0;
      if (tw) {
        take();
        cg_emit(tw);
        kind = k == T_TY_INTEGER ? SYM_INTEGER : k == T_TY_SHORT ? SYM_SHORT
             : k == T_TY_DINTEGER ? SYM_DINTEGER : SYM_REAL;
      }
      if (accept('#')) {
        cg_emit(SK_DECL_FILE);
        // A file entry is the mark and its number; it has no name, so the variable part is jumped
        // over.
        cg_emit(uint32_t(int_word(false)));
        goto next;
      }
    }
    {
      Tok n = peek();
      if (n.kind != T_NAME) parse_improper("VARIABLE");
      take();
      bool str = name_suffix();
      // Remembers where the symbol word goes, because dimensions and a user type are only known
      // after it has been emitted.
      int pos = cg_pos();
      // A string name overrides the numeric type in force.
      cg_emit(cg_sym_var(str ? SYM_STRING : kind, 0, n.v.name, n.v.name_len));
      if (accept('(')) {
        cg_emit(SK_DIM_OPEN);
        int dims = 0;
        do {
          if (dims) cg_emit(SK_DIM_SEP);
          auto bound = [&]() {
            int b = int_word(true);
            // A positive bound takes one word; zero or a negative one takes a 0 and then its
            // magnitude. "(-3:5,10)" is stored as SK_DIM_OPEN, 0, 3, SK_DIM_TO, 5, SK_DIM_SEP, 10,
            // SK_DIM_CLOSE.
            if (b <= 0) {
              cg_emit(0);
              cg_emit(uint32_t(-b));
            } else {
              cg_emit(uint32_t(b));
            }
          };
          bound();
          if (accept(':')) {
            cg_emit(SK_DIM_TO);
            bound();
          }
          ++dims;
        } while (accept(','));
        need(')', "')'");
        cg_emit(SK_DIM_CLOSE);
        cg_check_dims(dims);
        // The low 15 bits of the symbol word index cg.tmps; the count of dimensions is entered
        // there afterwards.
        cg.tmps[cg.code[pos] & 0x7FFF].sub = dims;
      }
      // Only a string can have a length in brackets.
      if (str && accept('[')) {
        cg_emit(SK_DIM_STRLEN);
        cg_emit(uint32_t(int_word(false)));
        need(']', "']'");
      }
      if (is(T_KW_AS) || (is(':') && !str)) {
        cg_emit(is(T_KW_AS) ? SK_AS : SK_AS_COLON);
        take();
        Tok t = peek();
        if (t.kind != T_NAME) parse_improper("VARIABLE");
        take();
        cg_emit(cg_add_tmpsym(SYM_UTYPE, 0, t.v.name, t.v.name_len));
        // The variable was entered with a basic type; now that a type name follows, its symbol is
        // changed to a user type.
        cg.tmps[cg.code[pos] & 0x7FFF].kind = SYM_UTYPE;
      }
    }
  next:
    if (at_end()) break;
    need(',', "',' or EOL");
    cg_emit(SK_DECL_SEP);
  }
  // list_decl has no count to go by and stops at this word.
  cg_emit(SK_EOL);
}

void list_decl(const KeywordRow *) {
  lc.pending[0] = 0;
  for (;;) {
    // Reads the words back in the order parse_decl stored them. Each mark is tested for first, and
    // a word that is none of them is taken as a variable's symbol.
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
      // A bound follows directly after each of these three marks. A 0 announces a magnitude to be
      // negated: 0, 3 lists as "-3" and 0, 0 as "0".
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
      // The word after the mark is the type name's symbol, so it is read here and not by the next
      // round of the loop.
      list_sym(in().symbol());
      continue;
    }
    list_sym(w);
  }
}

// ---- L_OPTION_BASE -----------------------------------------------------------------

void parse_option_base(const KeywordRow *) { cg_emit(uint32_t(int_word(false))); }

void list_option_base(const KeywordRow *) {
  char s[16];
  std::snprintf(s, sizeof s, "%u", in().word());
  out(s);
}

// ---- L_NEW -------------------------------------------------------------------------

void parse_new(const KeywordRow *) {
  for (;;) {
    Tok a = peek();
    if (a.kind != T_NAME) parse_improper("VARIABLE");
    take();
    cg_emit(cg_add_tmpsym(SYM_UTYPE, 0, a.v.name, a.v.name_len));
    int k = peek().kind;
    // The three ways of writing the link keep separate words, so that the listing shows the one
    // that was typed.
    if (k == T_KW_AS || k == ':') cg_emit(k == T_KW_AS ? SK_AS : SK_AS_COLON);
    else if (k == '=') cg_emit(SK_EQ);
    else parse_expected("'AS'");
    take();
    Tok b = peek();
    if (b.kind != T_NAME) parse_improper("VARIABLE");
    take();
    cg_emit(cg_add_tmpsym(SYM_UTYPE, 0, b.v.name, b.v.name_len));
    if (at_end()) break;
    need(',', "',' or EOL");
    cg_emit(SK_DECL_SEP);
  }
  cg_emit(SK_EOL);
}

void list_new(const KeywordRow *) {
  for (;;) {
    uint16_t w = in().word();
    if (w == SK_EOL) break;
    if (w == SK_DECL_SEP) {
      out(",");
      continue;
    }
    // This word was already read to test for the end, so it is listed from its value; the second
    // name is read directly as a symbol.
    list_slot(w, Slot::UTYPE);
    uint16_t k = in().word();
    out(k == SK_AS ? " AS " : k == SK_AS_COLON ? ":" : "=");
    list_sym(in().symbol(Slot::UTYPE));
  }
}

// ---- L_TYPE ------------------------------------------------------------------------

void parse_type(const KeywordRow *) {
  Tok n = peek();
  if (n.kind != T_NAME) parse_improper("VARIABLE");
  take();
  cg_emit(cg_add_tmpsym(SYM_UTYPE, 0, n.v.name, n.v.name_len));
  // The base type is optional. Without it only one symbol is stored, and list_type looks for
  // SK_TYPE_EXTENDS before it reads a second one.
  if (is(int(SC_CLAUSE))) {
    take();
    cg_emit(SK_TYPE_EXTENDS);
    Tok b = peek();
    if (b.kind != T_NAME) parse_improper("VARIABLE");
    take();
    cg_emit(cg_add_tmpsym(SYM_UTYPE, 0, b.v.name, b.v.name_len));
  }
}

void list_type(const KeywordRow *) {
  list_sym(in().symbol(Slot::UTYPE));
  if (in().take(SK_TYPE_EXTENDS)) {
    out(" EXTENDS ");
    list_sym(in().symbol(Slot::UTYPE));
  }
}

// ---- L_REDIM -----------------------------------------------------------------------

void parse_redim(const KeywordRow *) {
  for (;;) {
    Tok v = peek();
    if (v.kind != T_NAME) parse_improper("VARIABLE");
    take();
    bool str = name_suffix();
    // As in parse_decl, the place of the symbol word is kept so that the dimension count can be
    // entered later.
    int pos = cg_pos();
    cg_emit(cg_sym_var(str ? SYM_STRING : SYM_REAL, 1, v.v.name, v.v.name_len));
    need('(', "'('");
    int dims = 0;
    for (;;) {
      // Bounds are full expressions here, unlike the integer constants of parse_decl, so each is
      // an item with a closing word.
      item(VALUE);
      if (is(':')) {
        close_item("':'");
        item(VALUE);
      }
      ++dims;
      if (!is(',') && !is(')')) parse_expected("',' or ')'");
      // Has to be noted before close_item, which uses up the delimiter.
      bool last = is(')');
      close_item("')'");
      if (last) break;
    }
    cg_check_dims(dims);
    cg.tmps[cg.code[pos] & 0x7FFF].sub = dims;
    if (!accept(',')) break;
    cg_emit(SK_COMMA);
  }
  cg_emit(SK_EOL);
}

void list_redim(const KeywordRow *) {
  for (;;) {
    list_sym(in().symbol());
    out("(");
    lc.pending[0] = 0;
    // list_item writes the bound and returns its closing word, so the loop needs no body. The
    // final ")" is not written by it and is added below.
    while (list_item() != SK_RPAREN) {
    }
    out(")");
    uint16_t w = in().word();
    // A comma word means that another array follows; any other word ends the list.
    if (w != SK_COMMA) break;
    out(",");
  }
}

// ---- L_MAT -------------------------------------------------------------------------

void parse_mat(const KeywordRow *) {
  int form_pos = cg_pos();
  // Holds the place of the form number, which is known only once the operands are parsed and is
  // patched in at the end. The words after it are the target array and then the operands in the
  // order list_mat reads them.
  cg_emit(0);
  // Only copies, ZER and (s) take string arrays; the element types must
  // agree.
  bool astr;
  cg_emit(array_sym(&astr));
  need('=', "'='");
  int form;
  Tok t = peek();
  if (t.kind == '(') {
    int st = mat_scalar();
    // What follows the ")" decides: an operator makes it scalar-with-array (form 1), anything else
    // fills the array with the scalar (form 7).
    uint16_t op = mat_op(peek().kind);
    if (op) {
      if (astr || st != NUM) parse_improper("EXPRESSION");
      take();
      cg_emit(op);
      cg_emit(array_sym());
      form = 1;
    } else {
      // A string scalar needs a string array, and a numeric scalar a numeric one.
      if ((st == STR) != astr) parse_improper("EXPRESSION");
      form = 7;
    }
  } else if (t.kind == int(SC_MATOP)) {
    take();
    cg_emit(t.v.token);
    const char *x = t.v.srow->text;
    if (!std::strcmp(x, "CON") || !std::strcmp(x, "ZER") || !std::strcmp(x, "IDN")) {
      // Of these three only ZER may be used with a string array.
      if (astr && std::strcmp(x, "ZER")) parse_improper("VARIABLE");
      form = 5;
    } else {
      if (astr) parse_improper("VARIABLE");
      need('(', "'('");
      cg_emit(array_sym());
      need(')', "')'");
      form = 6;
    }
  } else if (t.kind == T_FUNCTION) {
    // Only functions of class FC_NUM1 can be applied to an array, and only to a numeric one.
    if (astr || !t.v.srow || t.v.srow->cls != FC_NUM1) parse_improper("EXPRESSION");
    take();
    cg_emit_token(true, uint16_t(t.v.token));
    need('(', "'('");
    cg_emit(array_sym());
    need(')', "')'");
    form = 8;
  } else {
    bool bstr;
    cg_emit(array_sym(&bstr));
    // No operator after the first array means a plain copy, where both arrays must be of the same
    // type. With an operator neither may be a string array.
    uint16_t op = mat_op(peek().kind);
    if (!op) {
      if (bstr != astr) parse_improper("VARIABLE");
      form = 0;
    } else {
      if (astr || bstr) parse_improper("VARIABLE");
      take();
      cg_emit(op);
      if (is('(')) {
        if (mat_scalar() != NUM) parse_improper("EXPRESSION");
        form = 2;
      } else {
        cg_emit(array_sym());
        // A product of two arrays gets its own number, 4; every other operator between arrays
        // gives 3. Both store the same words and list alike.
        form = op == SK_MULT ? 4 : 3;
      }
    }
  }
  // Every path above has set form by now, or has ended in an error.
  cg_patch(form_pos, uint32_t(form));
}

void list_mat(const KeywordRow *) {
  int form = in().word();
  list_sym(in().symbol());
  out("=");
  // Lists operators and words such as ZER alike, since both are stored as one keyword word. A word
  // without a table row abandons the listing.
  auto op = [&]() {
    const SecondaryKeywordRow *r = skeywd_lookup(in().word());
    if (!r) abandon(E_UNKNOWN_KEYWORD);
    out(r->text);
  };
  auto scalar = [&]() {
    out("(");
    lc.pending[0] = 0;
    list_item();
    out(")");
  };
  // Each case must read exactly the words parse_mat stored for that form, in the same order;
  // otherwise the next read starts at the wrong word.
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
      // The function word may have a prefix word before it, which is skipped to reach the one to
      // look up.
      if (f == SK_EXT_PREFIX) f = in().word();
      const SecondaryKeywordRow *r = skeywd_lookup(f);
      if (!r) abandon(E_UNKNOWN_KEYWORD);
      out(r->text);
      out("(");
      list_sym(in().symbol());
      out(")");
      break;
    }
    default: abandon(E_UNKNOWN_KEYWORD);
  }
}

// ---- L_COMMENT ---------------------------------------------------------------------

void parse_comment(const KeywordRow *) { comment_text(false); }

// The statement's own text; a trailing comment may follow it.
void list_comment(const KeywordRow *) {
  // A statement without text stored no literal, so nothing is listed for it.
  if (in().at_literal()) list_comment_literal();
}

// ---- L_DATA ------------------------------------------------------------------------

void parse_data(const KeywordRow *) { comment_text(true); }

// DATA stores its items as one literal, just like REM text, so the same listing serves both.
void list_data(const KeywordRow *row) { list_comment(row); }

}  // namespace stmtforms
