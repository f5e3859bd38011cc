// Program development: the commands and statements that name lines, numbers or
// variables of the program (DEL, LIST, REN, TRACE ...).
// Each layout of layouts.def: its parse function (the words it stores) and
// its list function (the text they list as) side by side.
#include "parser/src/stmtforms.h"

namespace stmtforms {

// ---- helpers of these forms -----------------------------------------------------

namespace {

// A counted list of line references (at most two) or of variables (at
// most five, TRACE VARIABLES).
void counted_syms(unsigned token, bool vars) {
  int pos = cg_pos();
  cg_emit(0);
  int n = 0;
  int most = vars ? 5 : 2;
  if (token == TK_DEL && at_end()) parse_improper("LINE NUMBER");
  if (vars && at_end()) parse_improper("VARIABLE");
  if (!at_end()) {
    do {
      if (n == most) {
        if (vars) fail("TOO MANY VARIABLES");
        syntax_error(pc.la.pos, "'!' OR EOL EXPECTED");
      }
      if (vars) {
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
}

// A counted list of numbers, for LIST after an optional file name.
void numbers(bool name) {
  if (name && is(T_STRING)) {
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
    if (name && accept(';')) {
      cg_emit(uint32_t(int_word(false)));
      n = 3;
    } else if (accept(',')) {
      cg_emit(uint32_t(int_word(false)));
      n = 2;
    }
  }
  cg_patch(pos, uint32_t(n));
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

}  // namespace

// ---- L_LREF_LIST -------------------------------------------------------------------

void parse_lref_list(const KeywordRow *row) { counted_syms(row->token, false); }

void list_lref_list(const KeywordRow *) { list_counted_syms(true); }

// ---- L_TRACE_VARS ------------------------------------------------------------------

void parse_trace_vars(const KeywordRow *row) { counted_syms(row->token, true); }

void list_trace_vars(const KeywordRow *) { list_counted_syms(false); }

// ---- L_NUM_LIST --------------------------------------------------------------------

void parse_num_list(const KeywordRow *) { numbers(false); }

void list_num_list(const KeywordRow *) { list_numbers(false); }

// ---- L_LIST ------------------------------------------------------------------------

void parse_list(const KeywordRow *) { numbers(true); }

void list_list(const KeywordRow *) { list_numbers(true); }

// ---- L_TRACE_PAUSE -----------------------------------------------------------------

void parse_trace_pause(const KeywordRow *) {
  if (at_end()) return;
  cg_emit(line_ref());
  if (accept(',')) {
    item(VALUE);
    close_item("EOL");
  } else {
    cg_emit(SK_EOL);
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

}  // namespace stmtforms
