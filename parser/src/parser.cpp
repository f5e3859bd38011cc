// Parser and parse driver (see parser.h).
#include "parser/src/parser.h"

#include <cstdio>
#include <cstring>

#include "kernel/src/keywords.h"
#include "parser/src/codegen.h"
#include "parser/src/layouts.h"
#include "parser/src/program.h"
#include "parser/src/scanner.h"
#include "parser/src/syntax.h"

namespace {

int pmode;
unsigned stmt_token;
int line_no;

// ---- token stream with one token of lookahead ---------------------------------

struct Tok {
  int kind;
  ScanValue v;
  int pos;
};
Tok la;
bool have = false;
int last_kind = 0;

Tok &peek() {
  if (!have) {
    la.kind = yylex();
    la.pos = scan.tokpos;
    if (la.kind == T_FUNCTION) yylex();  // the class pushed back
    la.v = scan.val;
    have = true;
  }
  return la;
}
void take() {
  peek();
  last_kind = la.kind;
  have = false;
}
// Forgets a token looked at but not taken, so that it is scanned again (after
// a change of the selected table).
void unpeek() {
  if (have && la.kind != T_COMMENT && la.kind != T_EOL) {
    scan.pos = la.pos;
    have = false;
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
    return uint16_t(la.v.token);
  return 0;
}

// ---- expressions -----------------------------------------------------------------

// OPT: an option or layout word (TAB(n), WIDTH n, IV n ...), which ends
// the expression it starts.
// UT: a whole user-type variable ("STRUCT name").
enum { NUM = 0, STR = 1, OPT = 2, UT = 3 };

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
constexpr int MAX_ARGS = 99;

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
int variable(const ScanValue &v) {
  bool str = name_suffix();
  int t = str ? STR : NUM;
  if (is('(')) {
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
      return variable(t.v);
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

bool no_equals = false;  // "=" ends the expression (assignment targets)

int expr(int minprec) {
  int left = primary();
  if (left == OPT) return left;
  for (;;) {
    int k = peek().kind;
    if (k == '=' && no_equals) return left;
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

enum Ctx { VALUE, REF };

bool whole_arrays = false;  // MAT PRINT, READ, INPUT: a bare name is a whole array
// Statements whose items are written or read member by member: a bare name
// of a user-type variable is the whole structure, as STRUCT name.
bool bare_structs = false;

// The operand on top of the expression stack as a whole structure: an
// explicit STRUCT item, or in such a statement a bare user-type name.
bool structure_item(int t) { return t == UT || (bare_structs && t == NUM && as_utype(false)); }

bool is_reference(const CgeEntry &e);
bool item_was_reference = false;  // the last item names storage
bool item_was_option = false;     // the last item is an option word

// One expression item (not yet closed); returns its type.
int item(Ctx ctx) {
  cg_item_start();
  item_was_reference = item_was_option = false;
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
    item_was_option = true;
    return NUM;
  }
  item_was_reference = is_reference(cge_top());
  if (structure_item(t)) {
    // An element of an array of instances is already a user-type value.
    if (cge_top().type == CGE_UTYPE) cg_dump(1, 1, ctx == REF ? SK_STRUCT_REF : SK_STRUCT_VAL);
    return t;
  }
  if (whole_arrays && cge_depth() == 1) {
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
void items(Ctx ctx, bool bare_seps = false, uint32_t token = 0) {
  if (at_end()) return;
  bool variables = token && stmt_items_are_variables(token);
  bool options = token && stmt_options_follow(token);
  bool first_item = true;
  FirstClose first = first_close(token ? stmt_first_delimiter(token) : 0);
  // MAT PRINT # and MAT READ #: the file number, record and word before the
  // ';' are numbers; the whole arrays come after it.
  bool file_head = token == TK_MAT_PRINT_HASH || token == TK_MAT_READ_HASH;
  if (file_head) whole_arrays = false;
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
    if (variables && !item_was_reference) parse_improper("VARIABLE");
    if (variables && !at_end() && !is(',')) parse_expected("',' or EOL");
    if (options && !first_item && !item_was_option) parse_improper("EXPRESSION");
    first_item = false;
    if (first.kind) {
      if (!is(first.kind)) parse_expected(first.text);
      first.kind = 0;
    }
    if (file_head && is(';')) {
      file_head = false;
      whole_arrays = true;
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

// ---- statements ------------------------------------------------------------------

void st_statement(const KeywordRow *row);

void st_comment(bool data) {
  // The text after the keyword, as a comment literal with its column.
  int c = scan_peek_char();
  have = false;
  if (c < 0) return;
  if (data) {
    if (!scan_literal(1)) return;
    int start = scan.val.start, len = scan.val.length, col = scan.val.column;
    // The items are checked in their own mode; the stored form is the text.
    for (;;) {
      int k = yylex();
      if (k == T_EOL) break;
      if (k == T_COMMENT) {
        yylex();
        break;
      }
    }
    scan.pos = start + len;
    scan.mode = 0;
    cg_emit_comment(col, scan.text + start, len);
    return;
  }
  int start = scan.pos;
  int end = scan.len;
  while (end > start && scan.text[end - 1] == ' ') --end;
  cg_emit_comment(start + 1, scan.text + start, end - start);
  scan.pos = scan.len;
}

void st_decl(unsigned token) {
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
        cg_emit(uint32_t(int_word(false)));
        goto next;
      }
    }
    {
      Tok n = peek();
      if (n.kind != T_NAME) parse_improper("VARIABLE");
      take();
      bool str = name_suffix();
      int pos = cg_pos();
      cg_emit(cg_sym_var(str ? SYM_STRING : kind, 0, n.v.name, n.v.name_len));
      if (accept('(')) {
        cg_emit(SK_DIM_OPEN);
        int dims = 0;
        do {
          if (dims) cg_emit(SK_DIM_SEP);
          auto bound = [&]() {
            int b = int_word(true);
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
        cg.tmps[cg.code[pos] & 0x7FFF].sub = dims;
      }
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
        cg.tmps[cg.code[pos] & 0x7FFF].kind = SYM_UTYPE;
      }
    }
  next:
    if (at_end()) break;
    need(',', "',' or EOL");
    cg_emit(SK_DECL_SEP);
  }
  cg_emit(SK_EOL);
}

// Assignment item: target "=" source.
void assignment() {
  cg_item_start();
  no_equals = true;
  int t = expr(1);
  no_equals = false;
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

void st_for() {
  Tok v = peek();
  if (v.kind != T_NAME) parse_improper("VARIABLE");
  take();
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

void st_if(const KeywordRow *row) {
  item(VALUE);
  if (!is(T_KW_THEN)) parse_expected("'THEN'");
  close_item("'THEN'");
  // Only the end of the line or a line number is looked at as a token: a
  // statement keyword may begin like a function name (DETAIL LINE, DET).
  int c = scan_peek_char();
  if (c < 0 || c == '!' || (c >= '0' && c <= '9')) {
    if (at_end()) {
      cg_set_stmt_token(TK_IF_BLOCK);
      return;
    }
    if (is(T_INTCONST)) {
      cg_emit(line_ref());
      return;
    }
  }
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
  if (next->token == TK_IF || next->token == TK_IF_BLOCK) fail("IF NOT ALLOWED HERE");
  cg_emit_token(false, uint16_t(next->token));
  st_statement(next);
  (void)row;
}

void st_on() {
  item(VALUE);
  select_table(2);
  Tok b = peek();
  uint16_t d;
  if (b.kind == int(SC_ON_BRANCH)) d = uint16_t(b.v.token);
  else if (b.kind == T_KW_CALL) d = SK_ONEV_CALL;
  else parse_expected("'GOTO', 'GOSUB' or 'CALL'");
  scan.table = -1;
  cg_end_item(d);
  take();
  int pos = cg_pos();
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

void st_branch(unsigned token) {
  select_table(1);
  // ON KEY # binds at most 24 keys, ON KEYBD # at most 31 codes.
  int keys = 1;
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

void st_call() {
  Tok s = peek();
  if (s.kind != T_NAME) parse_improper("VARIABLE");
  take();
  cg_emit(cg_sym_sub(s.v.name, s.v.name_len));
  int pos = cg_pos();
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
      cg_end_item(SK_EOL);
      break;
    }
    if (!is(',')) parse_expected("',' or ')'");
    close_item("','");
  }
  cg_patch(pos, uint32_t(n));
}

void st_sub(unsigned token) {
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

void st_case() {
  int pos = cg_pos();
  cg_emit(0);
  int n = 0;
  auto value = [&]() {
    Tok t = peek();
    if (t.kind == T_STRING) {
      take();
      cg_emit_literal(scan.text + t.v.start, t.v.length);
    } else {
      cg_emit(uint32_t(uint16_t(int_word(true))));
    }
  };
  do {
    if (accept(T_LT)) cg_emit(SK_NLT);
    else if (accept(T_GT)) cg_emit(SK_NGT);
    value();
    if (accept(T_KW_TO)) {
      cg_emit(SK_TO);
      value();
    }
    ++n;
  } while (accept(','));
  cg_patch(pos, uint32_t(n));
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
  return cg_sym_var(s ? SYM_STRING : SYM_REAL, 1, v.v.name, v.v.name_len);
}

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
  need('(', "'('");
  int type = item(VALUE);
  if (!is(')')) parse_expected("')'");
  close_item("')'");
  return type;
}

void st_mat() {
  int form_pos = cg_pos();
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
    uint16_t op = mat_op(peek().kind);
    if (op) {
      if (astr || st != NUM) parse_improper("EXPRESSION");
      take();
      cg_emit(op);
      cg_emit(array_sym());
      form = 1;
    } else {
      if ((st == STR) != astr) parse_improper("EXPRESSION");
      form = 7;
    }
  } else if (t.kind == int(SC_MATOP)) {
    take();
    cg_emit(t.v.token);
    const char *x = t.v.srow->text;
    if (!std::strcmp(x, "CON") || !std::strcmp(x, "ZER") || !std::strcmp(x, "IDN")) {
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
        form = op == SK_MULT ? 4 : 3;
      }
    }
  }
  cg_patch(form_pos, uint32_t(form));
}

// ---- image specifications ----------------------------------------------------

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

void st_image() {
  int c = scan_peek_char();
  have = false;
  if (c < 0 || c == '!') return;
  if (!scan_literal(2)) return;
  int start = scan.val.start, len = scan.val.length, col = scan.val.column;
  check_image(start + len);
  scan.pos = start + len;
  scan.mode = 0;
  scan.npush = 0;
  cg_emit_comment(col, scan.text + start, len);
}

// ---- statements with fixed operand shapes ------------------------------------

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

// READ # and PRINT #: file number, optional record and word, then the list.
void st_file_io(bool print) {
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

// INPUT, LINPUT, EDIT: an optional prompt (a string value that names no
// variable, followed by "," or ";"), then the variables, separated by ","
// (LINPUT and EDIT take one).
void st_input(uint32_t token) {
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
    if (at_end()) parse_improper("EXPRESSION");
    items(VALUE);
    return;
  }
  if (!at_end()) parse_expected(n < 2 ? "',', ';' or EOL" : "';' or EOL");
  close_item("EOL");
}

// One item of a list of fields (XPACK FROM, PACKFMT): a structure or a
// variable, taken as a reference, or a numeric constant (passed over); with
// `string_values` also any other string expression, as a value.
void field_item(bool string_values) {
  cg_item_start();
  int t = expr(1);
  if (structure_item(t)) {
    if (cge_top().type == CGE_UTYPE) cg_dump(1, 1, SK_STRUCT_REF);
  } else if (is_reference(cge_top())) {
    fix_ref(t);
  } else if (t == NUM) {
    cg_fix_expr();
  } else if (string_values && t == STR) {
    cg_fix_sexpr();
  } else {
    parse_improper(string_values ? "EXPRESSION" : "VARIABLE");
  }
}

// XPACK and XUNPACK: the string, then FROM and a list, USING and a list
// string, or USING REMOTE LISTS and lines (XUNPACK may have none).
bool clause_is(uint32_t token) {
  Tok t = peek();
  return t.kind == int(SC_CLAUSE) && t.v.srow && t.v.srow->token == token;
}

void st_xpack(uint32_t token) {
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

// PACKFMT list: the fields, each a variable, an element, a whole array or a
// structure, taken as references so that UNPACK USING stores into them; a
// numeric constant is a count of bytes passed over.
void st_packfmt() {
  if (at_end()) return;
  for (;;) {
    field_item(true);
    if (close_list_item()) return;
  }
}

// POPUP BOX [row, col,] text$ [, var]: a number first brings the position;
// the variable receives the button chosen.
void st_popup_box() {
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
  if (numeric(item(VALUE)) == NUM && !item_was_reference) parse_improper("VARIABLE");
  if (!at_end()) parse_expected("EOL");
  close_item("EOL");
}

// CATGETMSG [set,] msg; var$: one or two numbers, then the string variable
// that takes the message.
void final_ref(int want);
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

// The report writer's section and break statements (L_REPORT in layouts.h).
void st_report(unsigned token) {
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

// TOTALS ON and GRAND TOTALS ON: the count of the items, then the items.
void st_totals() {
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

// name [, item ...] [, line [, line]]: `max_items` expression operands, then
// up to `max_lrefs` line references, each behind the marker 0x0907.
void st_name_lrefs(int max_items, int max_lrefs) {
  int n = 0;
  for (;;) {
    item(VALUE);
    ++n;
    if (!is(',')) {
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

// A use list of IN DATA SET: variables (references), SKP n and X n.
void use_list() {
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

// IN DATA SET set [IN COM] clause (see layouts.h).
void st_dataset() {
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
      use_list();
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

// The dialog statements: arguments, then "; status" (see layouts.h).
void st_dlg(unsigned token) {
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

// DLG CALL FUNCTION name$ [(argument, ...)] [, result] [; status], and RULE
// and METHOD with an object path after the name (see layouts.h).
void st_dlg_call() {
  if (!is(int(SC_CLAUSE))) parse_expected("'FUNCTION', 'RULE' OR 'METHOD'");
  uint16_t kind = uint16_t(peek().v.token);
  take();
  cg_emit(kind);
  if (item(VALUE) != STR) parse_improper("EXPRESSION");
  if (kind != SK_DLGC_FUNCTION) {
    if (!is(',')) parse_expected("','");
    close_item("','");
    if (item(VALUE) != STR) parse_improper("EXPRESSION");
  }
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

// CURSOR items (see layouts.h).
void st_cursor() {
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

// READ LABEL [ON volume] TO target: the volume a string item closed by TO;
// without ON the TO is a bare word.  The target is a string reference or a
// whole string array.
void st_read_label() {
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

// CALL DLL library [, argument ...].
void st_dll_call() {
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

// WORKFILE IS # n [; set [(path)] or set LINK variable, ...]: the set item
// is closed by "(" and the path by ")" and a bare "," or EOL word, or the
// set by LINK and the variable by "," or EOL.
void st_workfile() {
  item(VALUE);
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
      if (bare_separator()) return;
      continue;
    }
    if (at_clause(SK_S08_LINK)) {
      close_item("'LINK'");
      item(REF);
      if (!item_was_reference) parse_improper("VARIABLE");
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
    if (!item_was_reference) parse_improper("VARIABLE");
    if (at_clause(SK_S08_DES)) {
      close_item("'DES'");
      if (bare_separator()) return;
      continue;
    }
    uint16_t d = close_item("',' or EOL");
    if (d == SK_EOL) return;
    if (d != SK_COMMA) parse_expected("',' or EOL");
  }
}

void st_statement(const KeywordRow *row) {
  unsigned token = row->token;
  StmtLayout lay = stmt_layout(token);
  if (lay.table >= 0) select_table(lay.table);
  scan.field_words = token == TK_DISP;
  whole_arrays = mat_io_statement(token);
  bare_structs = structure_list_statement(token);
  if (stmt_needs_operand(token) && at_end()) parse_improper(lay.layout == L_REFS ? "VARIABLE" : "EXPRESSION");
  switch (lay.layout) {
    case L_NONE: break;
    case L_ITEMS:
      if (token == TK_CATGETMSG) st_catgetmsg();
      else if (token == TK_POPUP_BOX) st_popup_box();
      else if (token == TK_WORKFILE_IS_HASH) st_workfile();
      else if (token == TK_SORT_BY) st_sort_by();
      else if (token == TK_PACKFMT) st_packfmt();
      else items(VALUE, false, token);
      break;
    case L_REFS: items(REF, false, token); break;
    case L_PRINT: items(VALUE, true); break;
    case L_IMAGE: st_image(); break;
    case L_FILE_IO: st_file_io(token == TK_PRINT_HASH); break;
    case L_ITEM_REF:
      item(VALUE);
      if (is(',')) {
        close_item("','");
        cg_item_start();
        fix_ref(expr(1));
      }
      close_item("EOL");
      break;
    case L_NAME_LREFS:
      if (token == TK_LOAD) st_name_lrefs(2, 1);
      else st_name_lrefs(1, 2);
      break;
    case L_INPUT: st_input(token); break;
    case L_CURSOR: st_cursor(); break;
    case L_READ_LABEL: st_read_label(); break;
    case L_DATASET: st_dataset(); break;
    case L_USE_LIST: use_list(); break;
    case L_DLG: st_dlg(token); break;
    case L_DLG_CALL: st_dlg_call(); break;
    case L_DLL_CALL: st_dll_call(); break;
    case L_DLL_LOAD: {
      Tok n = peek();
      if (n.kind != T_NAME) parse_improper("VARIABLE");
      take();
      cg_emit(cg_sym_sub(n.v.name, n.v.name_len));
      need(',', "','");
      items(VALUE);
      break;
    }
    case L_SUBNAME: {
      Tok n = peek();
      if (n.kind != T_NAME) parse_improper("VARIABLE");
      take();
      cg_emit(cg_sym_sub(n.v.name, n.v.name_len));
      break;
    }
    case L_COMMENT: st_comment(false); break;
    case L_DATA: st_comment(true); break;
    case L_DECL: st_decl(token); break;
    case L_OPTION_BASE: cg_emit(uint32_t(int_word(false))); break;
    case L_LET:
      assignment();
      close_item("EOL");
      break;
    case L_FOR: st_for(); break;
    case L_NEXT: {
      Tok v = peek();
      if (v.kind != T_NAME) parse_improper("VARIABLE");
      take();
      cg_emit(cg_sym_var(SYM_REAL, 0, v.v.name, v.v.name_len));
      break;
    }
    case L_IF: st_if(row); break;
    case L_LREF: cg_emit(line_ref()); break;
    case L_RESTORE:
      if (!at_end()) cg_emit(line_ref());
      break;
    case L_REDIM:
      for (;;) {
        Tok v = peek();
        if (v.kind != T_NAME) parse_improper("VARIABLE");
        take();
        bool str = name_suffix();
        int pos = cg_pos();
        cg_emit(cg_sym_var(str ? SYM_STRING : SYM_REAL, 1, v.v.name, v.v.name_len));
        need('(', "'('");
        int dims = 0;
        for (;;) {
          item(VALUE);
          if (is(':')) {
            close_item("':'");
            item(VALUE);
          }
          ++dims;
          if (!is(',') && !is(')')) parse_expected("',' or ')'");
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
      break;
    case L_OPT_LREF:
      if (at_end()) {
        cg_emit(0);
      } else if (token == TK_RUN && !lref_follows()) {
        // RUN name$ [, line]: LOAD with a start line.
        int pos = cg_pos();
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
      break;
    case L_LREF_LIST:
    case L_TRACE_VARS: {
      int pos = cg_pos();
      cg_emit(0);
      int n = 0;
      int most = lay.layout == L_TRACE_VARS ? 5 : 2;
      if (token == TK_DEL && at_end()) parse_improper("LINE NUMBER");
      if (lay.layout == L_TRACE_VARS && at_end()) parse_improper("VARIABLE");
      if (!at_end()) {
        do {
          if (n == most) {
            if (lay.layout == L_TRACE_VARS) fail("TOO MANY VARIABLES");
            syntax_error(la.pos, "'!' OR EOL EXPECTED");
          }
          if (lay.layout == L_TRACE_VARS) {
            Tok v = peek();
            if (v.kind != T_NAME) parse_improper("VARIABLE");
            take();
            bool str = name_suffix();
            cg_emit(cg_sym_var(str ? SYM_STRING : SYM_REAL, 0, v.v.name, v.v.name_len));
          } else {
            cg_emit(line_ref());
          }
          ++n;
        } while (accept(','));
      }
      cg_patch(pos, uint32_t(n));
      break;
    }
    case L_NUM_LIST:
    case L_LIST: {
      if (lay.layout == L_LIST && is(T_STRING)) {
        Tok s = peek();
        take();
        cg_emit_literal(scan.text + s.v.start, s.v.length);
        accept(',');
      }
      int pos = cg_pos();
      cg_emit(0);
      int n = 0;
      if (!at_end()) {
        cg_emit(uint32_t(int_word(false)));
        n = 1;
        if (lay.layout == L_LIST && accept(';')) {
          cg_emit(uint32_t(int_word(false)));
          n = 3;
        } else if (accept(',')) {
          cg_emit(uint32_t(int_word(false)));
          n = 2;
        }
      }
      cg_patch(pos, uint32_t(n));
      break;
    }
    case L_ON: st_on(); break;
    case L_MAT: st_mat(); break;
    case L_NEW:
      for (;;) {
        Tok a = peek();
        if (a.kind != T_NAME) parse_improper("VARIABLE");
        take();
        cg_emit(cg_add_tmpsym(SYM_UTYPE, 0, a.v.name, a.v.name_len));
        int k = peek().kind;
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
      break;
    case L_TRACE_PAUSE:
      if (at_end()) break;
      cg_emit(line_ref());
      if (accept(',')) {
        item(VALUE);
        close_item("EOL");
      } else {
        cg_emit(SK_EOL);
      }
      break;
    case L_ASSIGN_NO:
      item(VALUE);
      if (!is(T_KW_TO)) parse_expected("'TO'");
      close_item("'TO'");
      if (accept('*')) {
        cg_emit(WORD_STAR);
      } else {
        item(VALUE);
        assign_tail();
      }
      break;
    case L_ASSIGN_TO: {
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
      break;
    }
    case L_BRANCH: st_branch(token); break;
    case L_XPACK: st_xpack(token); break;
    case L_CALL: st_call(); break;
    case L_SUB: st_sub(token); break;
    case L_RETURN:
      if (!at_end()) {
        item(VALUE);
        close_item("EOL");
      }
      break;
    case L_DB: {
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
      break;
    }
    case L_USING:
      if (token == TK_PACK_USING || token == TK_UNPACK_USING) st_pack_using();
      else using_operand();
      break;
    case L_REPORT: st_report(token); break;
    case L_TOTALS: st_totals(); break;
    case L_COND:
      item(VALUE);
      close_item("EOL");
      break;
    case L_CASE: st_case(); break;
    case L_TYPE: {
      Tok n = peek();
      if (n.kind != T_NAME) parse_improper("VARIABLE");
      take();
      cg_emit(cg_add_tmpsym(SYM_UTYPE, 0, n.v.name, n.v.name_len));
      if (is(int(SC_CLAUSE))) {
        take();
        cg_emit(SK_TYPE_EXTENDS);
        Tok b = peek();
        if (b.kind != T_NAME) parse_improper("VARIABLE");
        take();
        cg_emit(cg_add_tmpsym(SYM_UTYPE, 0, b.v.name, b.v.name_len));
      }
      break;
    }
    case L_DEL_SUB: {
      Tok n = peek();
      if (n.kind != T_NAME) parse_improper("VARIABLE");
      take();
      bool str = name_suffix();
      cg_emit(token == TK_DEL_SUB ? cg_sym_sub(n.v.name, n.v.name_len)
              : str ? cg_sym_sfn(n.v.name, n.v.name_len) : cg_sym_fn(n.v.name, n.v.name_len));
      if (accept(T_KW_TO)) {
        need(T_KW_END, "'END'");
        cg_emit(SK_TO);
        cg_emit(SK_END);
      }
      break;
    }
    default:
      items(VALUE);
      break;
  }
  whole_arrays = false;
  scan.table = -1;
  scan.field_words = false;
}

}  // namespace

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

unsigned parsed_stmt_token() { return stmt_token; }
int parsed_line_number() { return line_no; }

int parse_line(int mode, const char *text, int length, bool space_dependent) {
  pmode = mode;
  stmt_token = 0;
  line_no = 0;
  have = false;
  no_equals = false;
  whole_arrays = false;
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
    line_no = n;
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
  stmt_token = r->token;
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
    const KeywordRow *row = pkeywd_lookup(stmt_token);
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
