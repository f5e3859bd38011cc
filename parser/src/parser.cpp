// Parser and parse driver (see parser.h).
#include "parser/src/parser.h"

#include "parser/src/stmtforms.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "base/keywords.h"
#include "parser/src/codegen.h"
#include "parser/src/layouts.h"
#include "parser/src/program.h"
#include "parser/src/scanner.h"
#include "parser/src/syntax.h"

namespace stmtforms {

// ---- token stream with one token of lookahead ---------------------------------

ParseContext pc;

Tok &peek() {
  if (!pc.have) {
    pc.la.kind = yylex();
    pc.la.pos = scan.tokpos;
    if (pc.la.kind == T_FUNCTION) yylex();  // the class pushed back
    pc.la.v = scan.val;
    pc.have = true;
  }
  return pc.la;
}
void take() {
  peek();
  pc.last_kind = pc.la.kind;
  pc.have = false;
}
// Forgets a token looked at but not taken, so that it is scanned again (after
// a change of the selected table).
void unpeek() {
  if (pc.have && pc.la.kind != T_COMMENT && pc.la.kind != T_EOL) {
    scan.pos = pc.la.pos;
    pc.have = false;
  }
}
void select_table(int t) {
  unpeek();
  scan.table = t;
}
bool at_end() {
  int k = peek().kind;
  return k == T_EOL || k == T_COMMENT;
}
bool is(int kind) { return peek().kind == kind; }
bool accept(int kind) {
  if (peek().kind != kind) return false;
  take();
  return true;
}
[[noreturn]] void fail(const char *msg) { syntax_error(peek().pos, msg); }

// Delimiter token of a lexical kind, or 0.
uint16_t delim_of(int kind) {
  switch (kind) {
    case ',': return SK_COMMA;
    case ';': return SK_SEMI;
    case ':': return SK_COLON;
    case ')': return SK_RPAREN;
    case ']': return SK_RBRACKET;
    case '=': return SK_EQ;
    case T_KW_TO: return SK_TO;
    case T_KW_OF: return SK_OF;
    case T_KW_THEN: return SK_THEN;
    case T_KW_STEP: return SK_STEP;
    case T_KW_ON: return SK_ON;
    case T_KW_END: return SK_END;
    case T_KW_CALL: return SK_CALL;
    case T_KW_AS: return SK_AS;
    case T_EOL:
    case T_COMMENT: return SK_EOL;
    default: break;
  }
  if (kind == int(SC_CLAUSE) || kind == int(SC_ONEV_BRANCH) || kind == int(SC_ON_BRANCH))
    return uint16_t(pc.la.v.token);
  return 0;
}

// ---- expressions -----------------------------------------------------------------

// Turns the bare variable entry on top of the expression stack into a
// user-type instance (kind 8).
void make_instance(CgeEntry &e) {
  e.type = CGE_UTYPE;
  cg.tmps[e.index].kind = SYM_UTYPE;
}

bool is_elem_op(uint16_t t) { return t == SK_NELEM || t == SK_NELEM_REF || t == SK_NELEM_BYREF; }

// Makes the operand on top of the expression stack a user-type operand
// where it names one: a bare name becomes the user-type variable, a
// subscripted name an element of an array of instances (UELEM, the same
// operands as the numeric element), a whole array "X(*)" the user-type
// array.  With `any`, every bare or subscripted numeric name is taken as
// one (operands that can only be user types); otherwise only names that
// already are user-type symbols.  Returns true when the operand is a user
// type.
bool as_utype(bool any) {
  CgeEntry &e = cge_top();
  if (e.type == CGE_UTYPE) return true;
  if (e.type == CGE_NVAR && e.sub == 0) {
    const TmpSym &v = cg.tmps[e.index];
    if (!any && !cg_utype_named(v.name, v.name_len)) return false;
    make_instance(e);
    return true;
  }
  if (e.type != CGE_TMP) return false;
  if (e.token == SK_UELEM) return true;
  if (!is_elem_op(e.token) && e.token != SK_NARRAY) return false;
  uint32_t item = cg.code[e.codepos + 1];
  if (!(item & CG_TMP_FLAG)) return false;  // the array is an intermediate (a member)
  TmpSym &a = cg.tmps[item & 0x7FFF];
  if (!any && !cg_utype_named(a.name, a.name_len)) return false;
  if (e.token == SK_NARRAY && any) return false;
  a.kind = SYM_UTYPE;
  if (e.token != SK_NARRAY) {
    cg.code[e.codepos] = SK_UELEM;
    e.token = SK_UELEM;
  }
  return true;
}

// Arguments of one CALL or FN reference, and formals of one SUB or FN: the
// callee's parameter save list holds 99.

int expr(int minprec);

void need(int kind, const char *what) {
  if (!accept(kind)) parse_expected(what);
}

int numeric(int t) {
  if (t != NUM) parse_improper("EXPRESSION");
  return t;
}
int stringy(int t) {
  if (t != STR) parse_improper("EXPRESSION");
  return t;
}

// A name with an optional "$"; returns true for a string name.
bool name_suffix() { return accept('$'); }

void push_var(bool str, int dims, const ScanValue &v) {
  cge_push(str ? CGE_SVAR : CGE_NVAR, dims, v.name, v.name_len);
}

// Subscripts after "(": returns their count, the entries left on the stack.
int subscripts() {
  int n = 0;
  do {
    numeric(expr(1));
    ++n;
  } while (accept(','));
  need(')', "')'");
  cg_check_dims(n);
  return n;
}

// Variable, element, whole array, substring or member, after its name.
int variable(const ScanValue &v, bool call_target = false) {
  bool str = name_suffix();
  int t = str ? STR : NUM;
  // A string variable that names what a call calls: "(" opens the call's
  // arguments, not subscripts.
  if (is('(') && !(str && call_target)) {
    take();
    if (accept('*')) {
      need(')', "')'");
      push_var(str, 1, v);
      cg_dump(1, 1, str ? SK_SARRAY : SK_NARRAY);
      return t;
    }
    // The array operand goes below its subscripts.
    push_var(str, 1, v);
    int n = subscripts();
    int array = cge_top(n).index;
    cg.tmps[array].sub = n;
    uint32_t count = uint32_t(n);
    bool member = !str && is('.');
    if (member) cg.tmps[array].kind = SYM_UTYPE;  // an element of a user-type array
    cg_dump2(1, n, 2, member ? SK_UELEM : str ? SK_SELEM : SK_NELEM, &count);
  } else {
    push_var(str, 0, v);
    if (!str && is('.')) make_instance(cge_top());
  }
  if (!str && is('.')) {
    take();
    Tok m = peek();
    if (m.kind != T_NAME) parse_improper("VARIABLE");
    take();
    bool mstr = name_suffix();
    t = mstr ? STR : NUM;
    if (!is('(')) {
      push_var(mstr, 0, m.v);
      cg_dump(2, 1, SK_MEMBER);
    } else {
      // An array member: the whole array "(*)", or an element of it with
      // the member as the array operand below its subscripts.
      take();
      push_var(mstr, 1, m.v);
      cg_dump(2, 1, SK_MEMBER);
      if (accept('*')) {
        need(')', "')'");
        return t;
      }
      int n = subscripts();
      uint32_t count = uint32_t(n);
      cg_dump2(1, n, 2, mstr ? SK_SELEM : SK_NELEM, &count);
    }
  }
  if (t == STR && is('[')) {
    take();
    numeric(expr(1));
    uint16_t op = SK_SUBSTR1;
    if (accept(',')) {
      numeric(expr(1));
      op = SK_SUBSTR2;
    } else if (accept(';')) {
      numeric(expr(1));
      op = SK_SUBSTR3;
    }
    need(']', "']'");
    cg_dump(op == SK_SUBSTR1 ? 2 : 3, 1, op);
  }
  return t;
}

// Counted argument list after "(": returns the count.
int arglist() {
  int n = 0;
  need('(', "'('");
  do {
    expr(1);
    ++n;
  } while (accept(','));
  need(')', "')'");
  return n;
}

int function(const Tok &f) {
  const SecondaryKeywordRow *row = f.v.srow;
  uint16_t tok = uint16_t(row->token);
  auto one = [&](int want) {
    need('(', "'('");
    if (is('#')) {
      take();
      numeric(expr(1));
      cg_dump(1, 1, SK_FILENUM);
    } else if (want == NUM) {
      numeric(expr(1));
    } else {
      stringy(expr(1));
    }
  };
  switch (row->cls) {
    case FC_NUM0: cg_dump(0, 1, tok); return NUM;
    case FC_STR0: cg_dump(0, 1, tok); return STR;
    case FC_NUM1: one(NUM); need(')', "')'"); cg_dump(1, 1, tok); return NUM;
    case FC_NUM1_STR: one(NUM); need(')', "')'"); cg_dump(1, 1, tok); return STR;
    case FC_STR1_NUM: one(STR); need(')', "')'"); cg_dump(1, 1, tok); return NUM;
    case FC_STR1: one(STR); need(')', "')'"); cg_dump(1, 1, tok); return STR;
    case FC_NUM2:
      one(NUM); need(',', "','"); numeric(expr(1)); need(')', "')'");
      cg_dump(2, 1, tok);
      return NUM;
    case FC_STR2_NUM:
      one(STR); need(',', "','"); stringy(expr(1)); need(')', "')'");
      cg_dump(2, 1, tok);
      return NUM;
    case FC_STRNUM_STR:
      one(STR); need(',', "','"); numeric(expr(1)); need(')', "')'");
      cg_dump(2, 1, tok);
      return STR;
    case FC_TWOFORM: {
      bool str = row->text[std::strlen(row->text) - 1] == '$';
      if (is('(')) {
        one(STR);
        need(')', "')'");
        cg_dump(1, 1, uint16_t(tok + 1));
      } else {
        cg_dump(0, 1, tok);
      }
      return str ? STR : NUM;
    }
    case FC_NUMLIST: {
      uint32_t n = uint32_t(arglist());
      for (int i = 0; i < int(n); ++i)
        if (cge_top(i).type == CGE_LITERAL || cge_top(i).type == CGE_SVAR) parse_improper("EXPRESSION");
      cg_dump(int(n), 2, tok, &n);
      return NUM;
    }
    case FC_TYPEOF: {
      // A user-type variable, or an element of an array of instances.
      need('(', "'('");
      Tok a = peek();
      if (a.kind != T_NAME) parse_improper("VARIABLE");
      take();
      if (variable(a.v) == STR || !as_utype(true)) parse_improper("VARIABLE");
      need(')', "')'");
      cg_dump(1, 1, tok);
      return STR;
    }
    case FC_ARRAY: {
      need('(', "'('");
      Tok a = peek();
      if (a.kind != T_NAME) parse_improper("VARIABLE");
      take();
      bool str = name_suffix();
      push_var(str, 1, a.v);
      if (accept('(')) need('*', "'*'"), need(')', "')'");
      need(')', "')'");
      cg_dump(1, 1, tok);
      return NUM;
    }
    case FC_DBEXPLAIN:
      need('(', "'('");
      expr(1);
      need(')', "')'");
      cg_dump(1, 1, tok);
      return STR;
    case FC_FN: {
      Tok n = peek();
      if (n.kind != T_NAME) parse_improper("EXPRESSION");
      take();
      bool str = name_suffix();
      uint32_t fixed[2] = {str ? cg_sym_sfn(n.v.name, n.v.name_len) : cg_sym_fn(n.v.name, n.v.name_len), 0};
      int args = 0;
      if (is('(')) {
        take();
        do {
          int t = expr(1);
          if (t == UT || (t == NUM && as_utype(false))) {
            if (cge_top().type == CGE_UTYPE) cg_dump(1, 1, SK_STRUCT_REF);
          }
          CgeEntry &e = cge_top();
          if (e.type == CGE_TMP && e.token == SK_NELEM) {
            cg.code[e.codepos] = SK_NELEM_BYREF;
            e.token = SK_NELEM_BYREF;
          } else if (e.type == CGE_TMP && e.token == SK_SELEM) {
            cg.code[e.codepos] = SK_SELEM_REF;
            e.token = SK_SELEM_REF;
          }
          if (++args > MAX_ARGS) fail("TOO MANY ARGUMENTS");
        } while (accept(','));
        need(')', "')'");
      }
      fixed[1] = uint32_t(args);
      cg_dump(args, 3, tok, fixed);
      return str ? STR : NUM;
    }
    default:
      break;
  }
  parse_improper("EXPRESSION");
}

// A word of an option table used as an operation (TAB(n), WIDTH n, IV n ...).
int option_word(const Tok &w) {
  uint16_t tok = uint16_t(w.v.token);
  const char *t = w.v.srow->text;
  auto is_t = [&](const char *s) { return std::strcmp(t, s) == 0; };
  int args = 0;
  if (w.v.flags == SC_OUTFUNC || w.v.flags == SC_MATOP) {
    if (!is_t("PAGE") && !is_t("CON") && !is_t("ZER") && !is_t("IDN")) {
      need('(', "'('");
      numeric(expr(1));
      need(')', "')'");
      args = 1;
    }
  } else if (w.v.flags == SC_PRINTER_OPT) {
    if (is_t("WIDTH") || is_t("SIZE")) {
      numeric(expr(7));
      args = 1;
    }
  } else if (w.v.flags == SC_DISPLAY) {
    if (!is_t("PALL") && !is_t("UPALL") && !is_t("IF*") && !is_t("OF*")) {
      numeric(expr(7));
      args = 1;
    }
  }
  cg_dump(args, 1, tok);
  return OPT;
}

int primary() {
  Tok t = peek();
  bool call_target = pc.call_target;
  pc.call_target = false;
  switch (t.kind) {
    case T_MINUS: {
      take();
      numeric(expr(7));
      cg_dump(1, 1, SK_UMINUS);
      return NUM;
    }
    case T_PLUS:
      take();
      return numeric(expr(7));
    case T_NOT:
      take();
      numeric(expr(7));
      cg_dump(1, 1, SK_NOT);
      return NUM;
    case '(': {
      take();
      int r = expr(1);
      need(')', "')'");
      return r;
    }
    case T_INTCONST:
      take();
      cge_push_number_text(t.v.ival);
      return NUM;
    case T_NUMBER:
      take();
      cge_push_number(t.v.num);
      return NUM;
    case T_STRING:
      take();
      cge_push_pair(t.v.start, t.v.length);
      return STR;
    case T_NAME:
      take();
      return variable(t.v, call_target);
    case T_FUNCTION:
      take();
      return function(t);
    case T_TY_STRUCT: {
      take();
      Tok n = peek();
      if (n.kind != T_NAME) parse_improper("VARIABLE");
      take();
      cge_push(CGE_UTYPE, 0, n.v.name, n.v.name_len);
      return UT;
    }
    default:
      if (t.v.srow && (t.kind == int(SC_OUTFUNC) || t.kind == int(SC_PRINTER_OPT) || t.kind == int(SC_DISPLAY) ||
                       t.kind == int(SC_FILETYPE) || t.kind == int(SC_OPENMODE) || t.kind == int(SC_MATOP))) {
        take();
        return option_word(t);
      }
      break;
  }
  parse_improper("EXPRESSION");
}

struct BinOp {
  int kind;
  int prec;
};
int prec_of(int kind) {
  switch (kind) {
    case T_OR: case T_EXOR: return 1;
    case T_AND: return 2;
    case '=': case T_NE: case T_LT: case T_LE: case T_GT: case T_GE: case T_KW_ISA: return 3;
    case T_PLUS: case T_MINUS: case '&': return 4;
    case T_TIMES: case T_SLASH: case T_DIV: case T_MOD: return 5;
    case T_POW: return 7;
    default: return 0;
  }
}

int expr(int minprec) {
  int left = primary();
  if (left == OPT) return left;
  for (;;) {
    int k = peek().kind;
    if (k == '=' && pc.no_equals) return left;
    int p = prec_of(k);
    if (!p || p < minprec) return left;
    take();
    if (k == T_KW_ISA) {
      if (left == STR || !as_utype(true)) parse_improper("EXPRESSION");
      Tok n = peek();
      if (n.kind != T_NAME) parse_improper("VARIABLE");
      take();
      cge_push(CGE_UTYPE, 0, n.v.name, n.v.name_len);
      cg_dump(2, 1, SK_IS_A);
      left = NUM;
      continue;
    }
    if (left == UT) parse_improper("EXPRESSION");
    int right = expr(p + 1);
    if (right == UT) parse_improper("EXPRESSION");
    uint16_t op = 0;
    bool cmp = p == 3;
    if (cmp) {
      if (left != right) parse_improper("EXPRESSION");
      bool s = left == STR;
      switch (k) {
        case T_LT: op = s ? SK_SLT : SK_NLT; break;
        case T_LE: op = s ? SK_SLE : SK_NLE; break;
        case T_GT: op = s ? SK_SGT : SK_NGT; break;
        case T_GE: op = s ? SK_SGE : SK_NGE; break;
        case '=': op = s ? SK_SEQ : SK_NEQ; break;
        default: op = s ? SK_SNE : SK_NNE; break;
      }
      left = NUM;
    } else if (k == '&') {
      if (left != STR || right != STR) parse_improper("EXPRESSION");
      op = SK_CONCAT;
    } else {
      if (left != NUM || right != NUM) parse_improper("EXPRESSION");
      switch (k) {
        case T_OR: op = SK_OR; break;
        case T_EXOR: op = SK_EXOR; break;
        case T_AND: op = SK_AND; break;
        case T_PLUS: op = SK_PLUS; break;
        case T_MINUS: op = SK_MINUS; break;
        case T_TIMES: op = SK_MULT; break;
        case T_SLASH: op = SK_DIVIDE; break;
        case T_DIV: op = SK_IDIV; break;
        case T_MOD: op = SK_MOD; break;
        default: op = SK_POW; break;
      }
    }
    cg_dump(2, 1, op);
  }
}

// ---- items -----------------------------------------------------------------------

bool is_reference(const CgeEntry &e);

bool structure_item(int t) { return t == UT || (pc.bare_structs && t == NUM && as_utype(false)); }

void field_item(bool string_values) {
  cg_item_start();
  int t = expr(1);
  if (structure_item(t)) {
    if (cge_top().type == CGE_UTYPE) cg_dump(1, 1, SK_STRUCT_REF);
  } else if (is_reference(cge_top())) {
    fix_ref(t);
  } else if (t == NUM) {
    cg_fix_expr();  // a numeric constant: passed over
  } else if (string_values && t == STR) {
    cg_fix_sexpr();
  } else {
    parse_improper(string_values ? "EXPRESSION" : "VARIABLE");
  }
}

// One expression item (not yet closed); returns its type.
int item(Ctx ctx) {
  cg_item_start();
  pc.item_was_reference = pc.item_was_option = false;
  if (is('#')) {
    take();
    numeric(expr(1));
    cg_fix_expr();
    cg_dump(1, 1, SK_FILENUM);
    return NUM;
  }
  int t = expr(1);
  if (t == OPT) {
    if (ctx == REF) parse_improper("VARIABLE");
    pc.item_was_option = true;
    return NUM;
  }
  pc.item_was_reference = is_reference(cge_top());
  if (structure_item(t)) {
    // An element of an array of instances is already a user-type value.
    if (cge_top().type == CGE_UTYPE) cg_dump(1, 1, ctx == REF ? SK_STRUCT_REF : SK_STRUCT_VAL);
    return t;
  }
  if (pc.whole_arrays && cge_depth() == 1) {
    CgeEntry &e = cge_top();
    if ((e.type == CGE_NVAR || e.type == CGE_SVAR) && e.sub == 0) {
      e.sub = 1;
      cg.tmps[e.index].sub = 1;
      cg_dump(1, 1, e.type == CGE_SVAR ? SK_SARRAY : SK_NARRAY);
      return t;
    }
  }
  if (t == NUM) {
    if (ctx == REF) cg_fix_pexpr();
    else cg_fix_expr();
  } else {
    if (ctx == REF) cg_fix_sref();
    else cg_fix_sexpr();
  }
  return t;
}

// Closes the current item with the delimiter at hand; returns it.  At the
// end of the line the delimiter is EOL and nothing is taken.
uint16_t close_item(const char *expected) {
  int k = peek().kind;
  uint16_t d = delim_of(k);
  if (!d) parse_expected(expected);
  cg_end_item(d);
  if (d != SK_EOL) take();
  return d;
}

// Closes an item of a list that may end in a trailing "," or ";": true when
// the list is complete (the EOL closed the item, or the separator was the
// last word and the EOL is stored after it).
bool close_list_item() {
  if (close_item("',' or EOL") == SK_EOL) return true;
  if (!at_end()) return false;
  cg_emit(SK_EOL);
  return true;
}

// The delimiter that must close the first item of a statement's list
// (stmt_first_delimiter): its token kind and its text.
struct FirstClose {
  int kind;
  const char *text;
};
FirstClose first_close(uint16_t d) {
  switch (d) {
    case SK_COMMA: return {',', "','"};
    case SK_SEMI: return {';', "';'"};
    case SK_TO: return {T_KW_TO, "'TO'"};
    default: return {0, nullptr};
  }
}

// An item list closed by EOL.  With `bare_seps` (output lists) a leading or
// doubled "," or ";" is stored as a bare delimiter word.  `token` is the
// statement's: its items must be variables (stmt_items_are_variables), its
// first item be closed by a given delimiter (stmt_first_delimiter).
void items(Ctx ctx, bool bare_seps, uint32_t token) {
  if (at_end()) return;
  bool variables = token && stmt_items_are_variables(token);
  bool options = token && stmt_options_follow(token);
  bool first_item = true;
  FirstClose first = first_close(token ? stmt_first_delimiter(token) : 0);
  // MAT PRINT # and MAT READ #: the file number, record and word before the
  // ';' are numbers; the whole arrays come after it.
  bool file_head = token == TK_MAT_PRINT_HASH || token == TK_MAT_READ_HASH;
  if (file_head) pc.whole_arrays = false;
  for (;;) {
    if (bare_seps && (is(',') || is(';'))) {
      cg_emit(is(',') ? SK_COMMA : SK_SEMI);
      take();
      if (at_end()) {
        cg_emit(SK_EOL);
        return;
      }
      continue;
    }
    item(ctx);
    if (variables && !pc.item_was_reference) parse_improper("VARIABLE");
    if (variables && !at_end() && !is(',')) parse_expected("',' or EOL");
    if (options && !first_item && !pc.item_was_option) parse_improper("EXPRESSION");
    first_item = false;
    if (first.kind) {
      if (!is(first.kind)) parse_expected(first.text);
      first.kind = 0;
    }
    if (file_head && is(';')) {
      file_head = false;
      pc.whole_arrays = true;
    }
    if (close_list_item()) return;
  }
}

uint32_t line_ref() {
  Tok t = peek();
  if (t.kind == T_INTCONST) {
    take();
    if (t.v.ival < 1) parse_improper("LINE NUMBER");
    return cg_sym_line(t.v.ival);
  }
  if (t.kind == T_NAME) {
    take();
    return cg_sym_label(t.v.name, t.v.name_len);
  }
  parse_improper("LINE NUMBER");
}

int int_word(bool allow_negative) {
  bool neg = allow_negative && accept(T_MINUS);
  Tok t = peek();
  if (t.kind != T_INTCONST) parse_improper("EXPRESSION");
  take();
  return neg ? -t.v.ival : t.v.ival;
}

// ---- operands that several statement forms share --------------------------------

// Assignment item: target "=" source.
void assignment() {
  cg_item_start();
  pc.no_equals = true;
  int t = expr(1);
  pc.no_equals = false;
  if (t == UT) {
    // STRUCT target = STRUCT source: both whole variables.
    if (cge_top().type != CGE_UTYPE) parse_improper("VARIABLE");
    need('=', "'='");
    if (expr(1) != UT || cge_top().type != CGE_UTYPE) parse_improper("VARIABLE");
    cg_dump(2, 1, SK_STRUCT_ASSIGN);
    return;
  }
  if (t == NUM) {
    CgeEntry &e = cge_top();
    if (e.type == CGE_TMP && e.token == SK_NELEM) {
      cg.code[e.codepos] = SK_NELEM_REF;
      e.token = SK_NELEM_REF;
    } else if (e.type != CGE_NVAR && !(e.type == CGE_TMP && (e.token == SK_MEMBER || e.token == SK_NELEM_REF))) {
      parse_improper("VARIABLE");
    }
  } else {
    CgeEntry &e = cge_top();
    if (e.type == CGE_TMP && e.token == SK_SELEM) {
      cg.code[e.codepos] = SK_SELEM_REF;
      e.token = SK_SELEM_REF;
    } else if (e.type == CGE_LITERAL) {
      parse_improper("VARIABLE");
    }
  }
  need('=', "'='");
  int s = expr(1);
  if (s != t) parse_improper("EXPRESSION");
  cg_dump(2, 1, t == NUM ? SK_NASSIGN : SK_SASSIGN);
}

// True for an entry that names storage (a variable, element, member or
// substring) rather than a computed value.
bool is_reference(const CgeEntry &e) {
  if (e.type == CGE_NVAR || e.type == CGE_SVAR || e.type == CGE_UTYPE) return true;
  if (e.type != CGE_TMP) return false;
  switch (e.token) {
    case SK_NELEM: case SK_SELEM: case SK_MEMBER: case SK_SUBSTR1: case SK_SUBSTR2: case SK_SUBSTR3:
    case SK_NARRAY: case SK_SARRAY: case SK_UELEM:
      return true;
    default:
      return false;
  }
}

// Completes the current item as a reference (an input target).
void fix_ref(int t) {
  if (!is_reference(cge_top())) parse_improper("VARIABLE");
  if (t == NUM) cg_fix_pexpr();
  else cg_fix_sref();
}

// A line reference follows: a line number, or a label (a name that is not
// a string and not an element).
bool lref_follows() {
  Tok t = peek();
  if (t.kind == T_INTCONST) return true;
  if (t.kind != T_NAME) return false;
  int p = scan.pos;
  while (p < scan.len && scan.text[p] == ' ') ++p;
  return p >= scan.len || (scan.text[p] != '$' && scan.text[p] != '(' && scan.text[p] != '[' && scan.text[p] != '.');
}

// The USING operand of PRINT USING and of the report sections: an IMAGE
// line reference with an optional list, or the image as a string item.
void using_operand() {
  if (lref_follows()) {
    cg_emit(line_ref());
    if (!at_end()) {
      if (!is(';') && !is(',')) parse_expected("';' or ','");
      take();
      items(VALUE);
    }
  } else {
    items(VALUE);
  }
}

// CATGETMSG [set,] msg; var$: one or two numbers, then the string variable
// that takes the message.
void final_ref(int want);

// A reference of type `want` (NUM or STR) that ends the statement: the
// "; status" item of the dialog statements, READ LABEL's target.
void final_ref(int want) {
  cg_item_start();
  int t = expr(1);
  if (t != want) parse_improper("VARIABLE");
  fix_ref(t);
  if (!at_end()) {
    if (at_delimiter()) syntax_error(peek().pos, "'!' OR EOL EXPECTED");
    parse_improper("EXPRESSION");
  }
  cg_end_item(SK_EOL);
}

// The clause word at hand when it is `token` (a word of the selected table).
bool at_clause(uint16_t token) { return is(int(SC_CLAUSE)) && peek().v.token == token; }

// After a closing word (")" or a clause word) of a list: a bare "," word
// before the next item, or the EOL word; true at the end.
bool bare_separator() {
  if (at_end()) {
    cg_emit(SK_EOL);
    return true;
  }
  if (!accept(',')) parse_expected("',' or EOL");
  cg_emit(SK_COMMA);
  return false;
}

// ---- statements: the layout's parse function (layouts.def, stmt_*.cpp) -----------

// The parse functions of the layouts, in the order of layouts.def.
using ParseFunction = void (*)(const KeywordRow *);
constexpr ParseFunction parse_functions[] = {
#define LAYOUT(name, parse, list, table) parse,
#include "parser/src/layouts.def"
#undef LAYOUT
};
static_assert(std::size(parse_functions) == LAYOUT_COUNT);

void st_statement(const KeywordRow *row) {
  unsigned token = row->token;
  StmtLayout lay = stmt_layout(token);
  if (lay.table >= 0) select_table(lay.table);
  scan.field_words = token == TK_DISP;
  pc.whole_arrays = mat_io_statement(token);
  pc.bare_structs = structure_list_statement(token);
  if (stmt_needs_operand(token) && at_end()) parse_improper(lay.layout == L_REFS ? "VARIABLE" : "EXPRESSION");
  parse_functions[lay.layout](row);
  pc.whole_arrays = false;
  pc.bare_structs = false;
  scan.table = -1;
  scan.also_table = -1;
  scan.field_words = false;
}

}  // namespace stmtforms

using namespace stmtforms;

[[noreturn]] void parse_expected(const char *what) {
  if (!at_delimiter()) syntax_error(peek().pos, "IMPROPER EXPRESSION");
  syntax_errorf(peek().pos, "IMPROPER DELIMITER: %s EXPECTED", what);
}

[[noreturn]] void parse_improper(const char *what) { syntax_errorf(peek().pos, "IMPROPER %s", what); }

bool at_delimiter() {
  int k = peek().kind;
  return k == ',' || k == ';' || k == ':' || k == ')' || k == T_KW_ON || k == T_KW_TO || k == T_COMMENT ||
         k == T_EOL;
}

unsigned parsed_stmt_token() { return pc.stmt_token; }
int parsed_line_number() { return pc.line_no; }

int parse_line(int mode, const char *text, int length, bool space_dependent) {
  pc.pmode = mode;
  pc.stmt_token = 0;
  pc.line_no = 0;
  pc.have = false;
  pc.no_equals = false;
  pc.whole_arrays = false;
  pc.bare_structs = false;
  scan_reset(text, length, space_dependent);
  cg.text = text;
  int c = scan_peek_char();
  if (c < 0) return PR_EMPTY;
  if (mode == PM_EXPR || mode == PM_CALLER) {
    unput_token(mode == PM_EXPR ? T_START_EXPR : T_START_STMT);
    return PR_UNNUMBERED;
  }
  bool numbered = false;
  int32_t n = 0;
  if ((mode == PM_TYPED || mode == PM_TEXT) && c >= '0' && c <= '9') {
    int start = scan.pos;
    while (scan.pos < scan.len && text[scan.pos] >= '0' && text[scan.pos] <= '9' && n <= 32767) {
      n = n * 10 + (text[scan.pos] - '0');
      ++scan.pos;
    }
    if (n < 1 || n > 32767 || (scan.pos < scan.len && text[scan.pos] >= '0' && text[scan.pos] <= '9') ||
        (scan.pos < scan.len && text[scan.pos] == '.'))
      syntax_error(start, "IMPROPER LINE NUMBER");
    numbered = true;
    pc.line_no = n;
  }
  cg_emit(uint32_t(n));
  if (numbered && scan_peek_char() < 0) return PR_NUMBER_ONLY;
  cg_emit(0);  // column, filled below
  // A label: a name followed by ":".
  if (numbered || mode == PM_TEXT) {
    int save = scan.pos;
    if (scan_label_name() && scan_peek_char() == ':') {
      ScanValue v = scan.val;
      ++scan.pos;
      cg_emit(cg_sym_label(v.name, v.name_len));
      if (scan_peek_char() < 0) syntax_error(scan.pos, "IMPROPER STATEMENT");
    } else {
      scan.pos = save;
    }
  }
  c = scan_peek_char();
  int col = scan.pos + 1;
  if (col > 255) col = 255;
  cg_patch(1, uint32_t(col) << 8);
  if (c < 32 || c > 127 || (!space_dependent && c >= 'a' && c <= 'z')) syntax_error(scan.pos, "IMPROPER CHARACTER");
  int kpos = scan.pos;
  scan_primary();
  const KeywordRow *r = scan.val.prow;
  uint32_t f = r->flags;
  if (kf_unsupported(f)) {
    char t[64];
    std::snprintf(t, sizeof t, "%s", r->text);
    size_t l = std::strlen(t);
    while (l && t[l - 1] == ' ') t[--l] = 0;
    syntax_errorf(kpos, "%s: UNSUPPORTED KEYWORD", t);
  }
  bool refuse = (mode == PM_TYPED && numbered && (f & KF_COMMAND)) ||
                (mode == PM_TYPED && !numbered && (f & (KF_PROGRAM | KF_NOT_ALONE))) ||
                (mode == PM_TEXT && (f & KF_COMMAND)) ||
                (mode == PM_COMMAND && (f & (KF_COMMAND | KF_NOT_ALONE)));
  if (refuse) syntax_errorf(kpos, "%s NOT ALLOWED HERE", r->text);
  pc.stmt_token = r->token;
  unput_token(int(r->terminal));
  unput_token(T_START_LINE);
  cg_emit_token(false, uint16_t(r->token));
  return numbered ? PR_NUMBERED : PR_UNNUMBERED;
}

int yyparse() {
  // The start token and the statement terminal pushed by parse_line.
  int start = yylex();
  if (start == T_START_EXPR || start == T_START_STMT) {
    cg_item_start();
    if (start == T_START_EXPR) {
      int t = expr(1);
      if (t == NUM) cg_fix_expr();
      else cg_fix_sexpr();
    } else {
      // A statement's item list for a caller (XPACK, XUNPACK).
      items(VALUE);
    }
  } else {
    yylex();
    const KeywordRow *row = pkeywd_lookup(pc.stmt_token);
    st_statement(row);
  }
  Tok t = peek();
  if (t.kind == T_COMMENT) {
    take();
    cg_emit_comment(t.v.column, scan.text + t.v.start, t.v.length);
    return 0;
  }
  if (t.kind != T_EOL) {
    if (at_delimiter()) syntax_error(t.pos, "'!' OR EOL EXPECTED");
    syntax_error(t.pos, "IMPROPER STATEMENT");
  }
  return 0;
}
