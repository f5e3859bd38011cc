// Scanner (see scanner.h).
#include "parser/src/scanner.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "math/src/mathlayer.h"
#include "parser/src/layouts.h"
#include "parser/src/program.h"
#include "parser/src/syntax.h"

// Turns one program line into token kinds for the parser, with the details of the latest token
// left in scan.val. The single scan object holds the line, the position, the mode and a small
// stack of pushed-back kinds, so a line has to be set up by scan_reset before anything else is
// called. yylex empties that stack first and then hands over to the reader for the current mode:
// ordinary tokens, DATA items or image specifications. Statement keywords are found outside yylex
// by scan_primary and scan_next_statement, the latter queueing kinds for yylex. Word matching
// tries a table row from a fixed start and moves the position only on success.
Scanner scan;

namespace {

// Positions outside the line give -1, which fails every character test, so lookahead loops need no
// bounds check. The cast keeps bytes above 127 positive, so they cannot be taken for the end of
// the line.
inline int at(int p) { return p >= 0 && p < scan.len ? static_cast<unsigned char>(scan.text[p]) : -1; }
inline bool is_upper(int c) { return c >= 'A' && c <= 'Z'; }
inline bool is_lower(int c) { return c >= 'a' && c <= 'z'; }
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_letter(int c) { return is_upper(c) || is_lower(c); }

void skip_blanks() {
  while (at(scan.pos) == ' ') ++scan.pos;
}

// A kind must not be 0, because try_words returns 0 for "no match".
struct WordRow {
  const char *text;
  int kind;
};
// The first match wins, so a longer operator has to stand before its own beginning: ">=" before
// ">", "<>" and "<=" before "<", "**" before "*".
constexpr WordRow operators[] = {
    {">=", T_GE}, {">", T_GT},   {"<>", T_NE},   {"<=", T_LE},     {"<", T_LT},     {"**", T_POW},
    {"^", T_POW}, {"+", T_PLUS}, {"-", T_MINUS}, {"*", T_TIMES},   {"/", T_SLASH},  {"OR", T_OR},
    {"EXOR", T_EXOR}, {"AND", T_AND}, {"NOT", T_NOT}, {"DIV", T_DIV}, {"MOD", T_MOD},
};
constexpr WordRow type_words[] = {
    {"REAL", T_TY_REAL},       {"INTEGER", T_TY_INTEGER}, {"SHORT", T_TY_SHORT},
    {"DINTEGER", T_TY_DINTEGER}, {"NUMERIC", T_TY_NUMERIC}, {"STRUCT", T_TY_STRUCT},
};
// The blank inside "IS A" stands for any number of blanks, including none, under both conventions.
constexpr WordRow delimiters[] = {
    {"END", T_KW_END},   {"TO", T_KW_TO},     {"OF", T_KW_OF},       {"ON", T_KW_ON},
    {"THEN", T_KW_THEN}, {"STEP", T_KW_STEP}, {"GOTO", T_KW_GOTO},   {"GOSUB", T_KW_GOSUB},
    {"CALL", T_KW_CALL}, {"AS", T_KW_AS},     {"IS A", T_KW_ISA},
};

// Position just after the name that starts at p, or -1 when no name starts
// there.  Does not check the length.
int name_end(int p) {
  int c = at(p);
  if (scan.sd ? !is_letter(c) : !is_upper(c)) return -1;
  int end = ++p;
  for (;;) {
    c = at(p);
    // A blank inside a space-independent name is passed over, but end moves only on a real name
    // character. In "Ab c +1" the name ends after "c" and the blank behind it stays unread.
    if (c == ' ') {
      if (scan.sd) break;
      ++p;
      continue;
    }
    if ((scan.sd ? is_letter(c) : is_lower(c)) || is_digit(c) || c == '_') {
      end = ++p;
      continue;
    }
    break;
  }
  return end;
}

// Scans the name at the current position into the token value.
void scan_name() {
  // A name must start here; both callers ask name_end first, since its -1 would otherwise become
  // the new position.
  int start = scan.pos;
  int end = name_end(start);
  int n = 0;
  for (int p = start; p < end; ++p) {
    int c = at(p);
    if (c == ' ') continue;
    // The limit counts stored characters only, as blanks were skipped above.
    if (n == MAX_SYMBOL_NAME) scan_error(end, "SYMBOL TOO LONG");
    // One spelling is stored whatever was typed: "TOTAL" and "total" in space-dependent text both
    // become "Total".
    if (n == 0) c = is_lower(c) ? c - 32 : c;
    else if (is_upper(c)) c += 32;
    scan.val.name[n++] = char(c);
  }
  scan.val.name[n] = 0;
  scan.val.name_len = n;
  scan.pos = end;
}

// Tries a word table; returns its kind (position advanced) or 0.
int try_words(const WordRow *rows, size_t n) {
  int save = scan.pos;
  for (size_t i = 0; i < n; ++i) {
    if (match_keyword(rows[i].text)) {
      // The text stays set even if the caller then rejects the match, so only the returned kind
      // tells whether a word was found.
      scan.val.text = rows[i].text;
      return rows[i].kind;
    }
    scan.pos = save;
  }
  return 0;
}

void set_row(const KeywordRow *r) {
  // Exactly one of prow and srow is set, here and in set_srow, so a stale row of the other sort
  // cannot be mistaken for the current one.
  scan.val.prow = r;
  scan.val.srow = nullptr;
  scan.val.token = r->token;
  scan.val.group = kw_group(r->token);
  scan.val.flags = r->flags;
  scan.val.terminal = r->terminal;
  scan.val.text = r->text;
}

void set_srow(const SecondaryKeywordRow *r) {
  scan.val.srow = r;
  scan.val.prow = nullptr;
  scan.val.token = r->token;
  scan.val.group = kw_group(r->token);
  // For secondary rows flags carries the row's class, not flag bits.
  scan.val.flags = r->cls;
  scan.val.terminal = 0;
  scan.val.text = r->text;
}

// Last in, first out: kinds must be pushed in the reverse of the order in which yylex is to
// deliver them.
void push_kind(int kind) {
  if (scan.npush == 10) scan_error(scan.tokpos, "PB-Stack overflow");
  scan.push[scan.npush++] = kind;
}

int scan_number() {
  int start = scan.pos;
  // Integer constant: digits (blanks between digits skipped) while below
  // 32768, not followed by ".", "E" or "e".
  int32_t value = 0;
  int p = start;
  bool small = at(start) != '.';
  for (; small;) {
    value = value * 10 + (at(p) - '0');
    // 32768 is the first value refused as an integer. The digits are then read again from start as
    // a numeric constant, so nothing gathered here is lost.
    if (value >= 32768) small = false;
    int q = p + 1;
    while (at(q) == ' ') ++q;
    // p stops right after the last digit, not at q, so blanks that follow the number are left
    // unread.
    if (!is_digit(at(q)) || !small) { p = p + 1; break; }
    p = q;
  }
  int nx = at(p);
  if (small && nx != '.' && nx != 'E' && nx != 'e') {
    scan.pos = p;
    scan.val.ival = value;
    return T_INTCONST;
  }
  // Numeric constant: digits, optional "." and digits, optional exponent.
  char buf[128];
  int n = 0;
  int digits = 0;
  p = start;
  auto take = [&](int c) {
    if (n < int(sizeof buf) - 1) buf[n++] = char(c);
  };
  for (;;) {
    int c = at(p);
    if (is_digit(c)) { take(c); ++digits; ++p; continue; }
    if (c == ' ') {
      int q = p;
      while (at(q) == ' ') ++q;
      if (is_digit(at(q))) { p = q; continue; }
    }
    break;
  }
  if (at(p) == '.') {
    take('.');
    ++p;
    while (is_digit(at(p))) { take(at(p)); ++digits; ++p; }
  }
  if (digits == 0) scan_error(start, "IMPROPER NUMBER");
  if (at(p) == 'E' || at(p) == 'e') {
    int q = p + 1;
    int sign = 0;
    if (at(q) == '+' || at(q) == '-') sign = at(q++);
    // "E" belongs to the number only when a digit follows, after an optional sign. "5ELSE"
    // therefore gives the number 5 and leaves "ELSE" for the next token.
    if (is_digit(at(q))) {
      take('E');
      if (sign) take(sign);
      while (is_digit(at(q))) take(at(q++));
      p = q;
    }
  }
  scan.pos = p;
  DECNUM d;
  if (math_from_str(buf, n, &d) != 0) scan_error(start, "IMPROPER NUMBER");
  if (math_precision(&d, 12) != 0) scan_error(start, "IMPROPER NUMBER");
  scan.val.num = d;
  return T_NUMBER;
}

// The first quote after the opening one ends the string; there is no escape. The value is an
// offset and length without the quotes, so "" gives length 0.
int scan_string() {
  int start = scan.pos;
  int p = start + 1;
  while (at(p) != '"') {
    if (at(p) < 0) scan_error(start, "MISSING QUOTE");
    ++p;
  }
  scan.val.start = start + 1;
  scan.val.length = p - start - 1;
  scan.pos = p + 1;
  return T_STRING;
}

int scan_comment() {
  int start = scan.pos;
  int end = scan.len;
  while (end > start && at(end - 1) == ' ') --end;
  // The text includes the "!" itself, so its length is at least 1.
  scan.val.start = start;
  scan.val.length = end - start;
  scan.val.column = start + 1;
  scan.pos = scan.len;
  // The parser sees the comment first and the end of the line on its next call.
  push_kind(T_EOL);
  return T_COMMENT;
}

// Mode 0: one token.
int scan_normal() {
  skip_blanks();
  // Set after the blanks, so that error positions point at the token itself.
  scan.tokpos = scan.pos;
  int c = at(scan.pos);
  if (c < 0) return T_EOL;
  if (c == '!') return scan_comment();
  // In the space-independent convention a lower case letter can only continue a name, so it cannot
  // begin a token.
  if (c < 32 || c > 127 || (!scan.sd && is_lower(c))) scan_error(scan.pos, "IMPROPER CHARACTER");
  if (c == '"') return scan_string();
  if (is_digit(c) || (c == '.' && is_digit(at(scan.pos + 1)))) return scan_number();
  int start = scan.pos;
  // Space-dependent: a match that a name would outrun is not taken.
  int reach = -1;
  // Words beginning with FN keep reach at -1, so a keyword matched there stands even when name
  // characters follow it.
  if (scan.sd && !((c == 'F' || c == 'f') && (at(start + 1) == 'N' || at(start + 1) == 'n')))
    reach = name_end(start);
  // In space-dependent "TOTAL", "TO" ends at offset 2 but the name reaches 5, so the match is
  // undone and the whole word is read as a name.
  auto outrun = [&]() {
    if (reach > scan.pos) {
      scan.pos = start;
      return true;
    }
    return false;
  };
  int k;
  // The type words *T5*, *T8* and *TA* of the file statements (table 6,
  // which the ASSIGN family's option words use too) begin with the
  // multiplication sign: the word tables are asked first.
  if (scan.table > 0 && c == '*') {
    int cls = scan_in_table(scan.table);
    if (!cls && scan.table == OPT_OPEN_MODE) cls = scan_in_table(OPT_FILE_TYPE);
    if (cls) return cls;
    scan.pos = start;
  }
  // From here on the order is a priority: operators, type words, selected tables, field words,
  // functions, delimiters, then names. Each attempt has to begin at start again.
  if ((k = try_words(operators, std::size(operators))) && !outrun()) return k;
  scan.pos = start;
  if ((k = try_words(type_words, std::size(type_words))) && !outrun()) return k;
  scan.pos = start;
  if (scan.table > 0) {
    int cls = scan_in_table(scan.table);
    if (!cls && scan.also_table > 0) cls = scan_in_table(scan.also_table);
    if (cls && !outrun()) return cls;
    scan.pos = start;
  }
  if (scan.field_words && (k = scan_field_word()) && !outrun()) return k;
  scan.pos = start;
  if (is_letter(c)) {
    int cls = scan_secondary();
    if (cls && !outrun()) {
      // An unsupported function is still listed in the table, so it is reported by name instead of
      // passing as a variable.
      if (scan.val.srow->cls == FC_UNSUPPORTED) {
        char msg[64];
        std::snprintf(msg, sizeof msg, "%s: UNSUPPORTED KEYWORD", scan.val.srow->text);
        scan_error(start, msg);
      }
      // The class follows as a second token. scan.val still describes the function then, as
      // pushed-back kinds do not touch it.
      push_kind(int(cls));
      return T_FUNCTION;
    }
    scan.pos = start;
  }
  if ((k = try_words(delimiters, std::size(delimiters))) && !outrun()) return k;
  scan.pos = start;
  if (name_end(start) > 0) {
    scan_name();
    return T_NAME;
  }
  // Any other character is its own token kind, such as "(" or ",".
  ++scan.pos;
  return c;
}

// Mode 1: DATA items.
int scan_item() {
  skip_blanks();
  scan.tokpos = scan.pos;
  int c = at(scan.pos);
  if (c < 0) return T_EOL;
  if (c == '!') return scan_comment();
  if (c == ',') {
    ++scan.pos;
    return ',';
  }
  // An item is kept as typed, quotes included. Inside quotes "," and "!" are plain text; outside
  // them either one ends the item.
  int start = scan.pos;
  int p = start;
  if (c == '"') {
    ++p;
    while (at(p) != '"') {
      if (at(p) < 0) scan_error(start, "MISSING QUOTE");
      ++p;
    }
    ++p;
    while (at(p) == ' ') ++p;
  } else {
    while (at(p) >= 0 && at(p) != ',' && at(p) != '!') ++p;
  }
  int end = p;
  while (end > start && at(end - 1) == ' ') --end;
  scan.val.start = start;
  scan.val.length = end - start;
  scan.pos = p;
  return T_ITEM;
}

// Mode 2: image specifications.
int scan_image() {
  skip_blanks();
  scan.tokpos = scan.pos;
  int c = at(scan.pos);
  if (c < 0) return T_EOL;
  if (c == '!') return scan_comment();
  if (c < 32 || c > 127) scan_error(scan.pos, "IMPROPER CHARACTER");
  if (c == '"') return scan_string();
  if (is_digit(c)) {
    int32_t v = 0;
    // Reading stops once v reaches 32768, so v is at most 327679 and cannot overflow.
    int p = scan.pos;
    while (is_digit(at(p)) && v < 32768) v = v * 10 + (at(p++) - '0');
    int nx = at(p);
    if (nx >= 'a' && nx <= 'z') nx -= 32;
    scan.val.ival = v;
    if (nx == 'X' || nx == 'A' || nx == 'D' || nx == '*' || nx == 'Z' || nx == '(' || nx == '/') {
      scan.pos = p + 1;
      scan.val.ival = v;
      // "3X" returns 0x10058 with ival 3; the added bit tells it from a bare "X" without a count.
      return nx | 0x10000;  // a repeat count and its character
    }
    scan.pos = p;
    return T_INTCONST;
  }
  ++scan.pos;
  return is_lower(c) ? c - 32 : c;
}

}  // namespace

void scan_reset(const char *text, int len, bool space_dependent) {
  // The text is not copied: it must stay in place while the line is scanned and while offsets in
  // scan.val are used.
  scan.text = text;
  scan.len = len;
  scan.pos = 0;
  scan.tokpos = 0;
  scan.mode = 0;
  scan.table = -1;
  scan.also_table = -1;
  scan.field_words = false;
  scan.sd = space_dependent;
  // Drops kinds left over from a line that was given up halfway.
  scan.npush = 0;
  std::memset(&scan.val, 0, sizeof scan.val);
}

bool scan_label_name() {
  skip_blanks();
  if (name_end(scan.pos) < 0) return false;
  scan.tokpos = scan.pos;
  scan_name();
  return true;
}

int scan_peek_char() {
  skip_blanks();
  return at(scan.pos);
}

// Callers rely on this not returning; the quote loops, for one, would otherwise run on past the
// end of the line.
[[noreturn]] void scan_error(int position, const char *message) { syntax_error(position, message); }

void unput_token(int kind) { push_kind(kind); }

int yylex() {
  // Pushed-back kinds come before the mode is looked at, and scan.val stays as the last real scan
  // left it.
  if (scan.npush) return scan.push[--scan.npush];
  switch (scan.mode) {
    case 1: return scan_item();
    case 2: return scan_image();
    default: return scan_normal();
  }
}

int match_keyword(const char *kw) {
  int p = scan.pos;
  for (const char *k = kw; *k; ++k) {
    if (*k == ' ') {
      // A trailing blank in the table text is not required in the line.
      if (k[1] == 0) break;
      if (scan.sd)
        while (at(p) == ' ') ++p;
      continue;
    }
    int c = at(p);
    // Without space dependence blanks may fall anywhere, so "GO TO" matches "GOTO", but lower case
    // never matches. With it, case is folded and blanks count.
    if (!scan.sd) {
      while (c == ' ') c = at(++p);
    } else if (c >= 'a' && c <= 'z') {
      c -= 32;
    }
    if (c != static_cast<unsigned char>(*k)) return 0;
    ++p;
  }
  scan.pos = p;
  return 1;
}

void scan_primary() {
  skip_blanks();
  scan.tokpos = scan.pos;
  int start = scan.pos;
  char probe[2] = {char(at(start) < 0 ? ' ' : at(start)), 0};
  int reach = scan.sd ? name_end(start) : -1;
  for (const KeywordRow *r = pkeywd_first(probe); r; r = pkeywd_next()) {
    scan.pos = start;
    if (!match_keyword(r->text)) continue;
    // With a keyword ending at offset 3 and a name reaching to 6, the keyword is only the name's
    // beginning.
    if (r->token != TK_IMPLIED_LET && reach > scan.pos) {
      // The keyword runs on into a name: the statement is an assignment.
      r = pkeywd_lookup(TK_IMPLIED_LET);
      scan.pos = start;
    }
    set_row(r);
    return;
  }
  set_row(pkeywd_lookup(TK_IMPLIED_LET));
  // The position returns to the start because the text belongs to the assignment's operands.
  scan.pos = start;
}

int scan_next_statement() {
  skip_blanks();
  int c = at(scan.pos);
  if (c < 0 || c == '!') return 0;
  int start = scan.pos;
  scan_primary();
  const KeywordRow *r = scan.val.prow;
  if (r->token == TK_IMPLIED_LET) {
    // An implied assignment is not accepted here; 0 is returned with its text unread.
    scan.pos = start;
    return 0;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%s", r->text);
  size_t n = std::strlen(text);
  if (kf_unsupported(r->flags)) {
    while (n && text[n - 1] == ' ') text[--n] = 0;
    char msg[96];
    std::snprintf(msg, sizeof msg, "%s: UNSUPPORTED KEYWORD", text);
    scan_error(start, msg);
  }
  if (r->flags & (KF_COMMAND | KF_NOT_ALONE)) syntax_errorf(start, "%s NOT ALLOWED HERE", r->text);
  // Pushed in reverse: yylex delivers T_START_LINE first and then the statement's terminal.
  unput_token(int(r->terminal));
  unput_token(T_START_LINE);
  return 1;
}

int scan_literal(int mode) {
  skip_blanks();
  int c = at(scan.pos);
  if (c < 0 || c == '!') return 0;
  int start = scan.pos;
  int p = start;
  while (at(p) >= 0 && at(p) != '!') {
    // Quoted parts are stepped over whole, so a "!" inside them does not end the text.
    if (at(p) == '"') {
      int q = p + 1;
      while (at(q) != '"') {
        if (at(q) < 0) scan_error(p, "MISSING QUOTE");
        ++q;
      }
      p = q;
    }
    ++p;
  }
  int end = p;
  while (end > start && at(end - 1) == ' ') --end;
  scan.val.start = start;
  scan.val.length = end - start;
  scan.val.column = start + 1;
  // Only the extent is recorded. scan.pos stays at the start, so yylex can read the same text
  // again in the given mode.
  scan.mode = mode;
  return 1;
}

int scan_secondary() {
  int start = scan.pos;
  char probe[2] = {char(at(start)), 0};
  for (const SecondaryKeywordRow *r = skeywd_first(probe); r; r = skeywd_next()) {
    scan.pos = start;
    if (match_keyword(r->text)) {
      set_srow(r);
      return int(r->cls);
    }
  }
  scan.pos = start;
  return 0;
}

// The display-table words that end in "#" (IF#, OF#, CF#), which DISP
// takes among its output functions.
int scan_field_word() {
  int start = scan.pos;
  for (const SecondaryKeywordRow *r = skeywd_table(OPT_DISPLAY); r->token && r->text[0]; ++r) {
    size_t n = std::strlen(r->text);
    if (r->text[n - 1] != '#') continue;
    scan.pos = start;
    if (match_keyword(r->text)) {
      set_srow(r);
      return int(r->cls);
    }
  }
  scan.pos = start;
  return 0;
}

int scan_in_table(int table) {
  int start = scan.pos;
  const SecondaryKeywordRow *t = skeywd_table(table);
  for (int pass = 0; pass < 2; ++pass)
    for (const SecondaryKeywordRow *r = t; r->token && r->text[0]; ++r) {
      // Pass 0 takes the rows with bit 0x8000 and pass 1 the rest, so a marked word wins over an
      // unmarked one wherever they stand in the table.
      if (((r->token & 0x8000) != 0) != (pass == 0)) continue;
      scan.pos = start;
      // The clause words are listed with their surrounding blanks.
      const char *kw = r->text;
      while (*kw == ' ') ++kw;
      if (match_keyword(kw)) {
        set_srow(r);
        return int(r->cls);
      }
    }
  scan.pos = start;
  return 0;
}
