// The statement forms' shared ground: what the parse and list functions of
// the layouts (layouts.def; stmt_*.cpp, one file per family of statements)
// use of the parser (parser.cpp) and of the lister (lister.cpp).  Internal
// to the line compiler.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/errnum.h"
#include "base/keywords.h"
#include "parser/src/codegen.h"
#include "parser/src/layouts.h"
#include "parser/src/lister.h"
#include "parser/src/operands.h"
#include "parser/src/parser.h"
#include "parser/src/program.h"
#include "parser/src/scanner.h"
#include "parser/src/syntax.h"

namespace stmtforms {

// ---- the layouts' functions ------------------------------------------------------

#define LAYOUT(name, parse, list, table) \
  void parse(const KeywordRow *row);      \
  void list(const KeywordRow *row);
#include "parser/src/layouts.def"
#undef LAYOUT

// ---- parsing (parser.cpp) --------------------------------------------------------

struct Tok {
  int kind;
  ScanValue v;
  int pos;
};
// The parser's state while a line is parsed (parse_line resets it).
struct ParseContext {
  int pmode = 0;            // the PM_ mode of the line
  unsigned stmt_token = 0;  // the statement's token
  int line_no = 0;          // the line's number, 0 without one
  Tok la{};                 // the token looked at
  bool have = false;        // la holds a token not yet taken
  int last_kind = 0;        // the kind of the token taken last
  bool no_equals = false;   // "=" ends the expression (assignment targets)
  bool whole_arrays = false;  // MAT PRINT, READ, INPUT: a bare name is a whole array
  // Statements whose items are written or read member by member: a bare name
  // of a user-type variable is the whole structure, as STRUCT name.
  bool bare_structs = false;
  bool item_was_reference = false;  // the last item names storage
  bool item_was_option = false;     // the last item is an option word
  // The next item names what a call calls, its arguments in parentheses
  // after it: an item that begins with a string variable ends there, so
  // that "N$(A)" is N$ called with A (set for one item; its first operand
  // clears it).
  bool call_target = false;
};
extern ParseContext pc;

// OPT: an option or layout word (TAB(n), WIDTH n, IV n ...), which ends
// the expression it starts.
// UT: a whole user-type variable ("STRUCT name").
enum { NUM = 0, STR = 1, OPT = 2, UT = 3 };

enum Ctx { VALUE, REF };

constexpr int MAX_ARGS = 99;  // arguments of a call

// The token stream with one token of lookahead.
Tok &peek();
void take();
void unpeek();  // forgets a token looked at, to scan it again
void select_table(int t);
bool at_end();
bool is(int kind);
bool accept(int kind);
[[noreturn]] void fail(const char *msg);
void need(int kind, const char *what);

// Expressions and items.
int expr(int minprec);
int numeric(int t);
int stringy(int t);
bool name_suffix();
bool as_utype(bool any);
int item(Ctx ctx);                          // one item, not yet closed: its type
uint16_t close_item(const char *expected);  // closes it with the delimiter at hand
bool close_list_item();                     // "," or EOL: true at the end
void items(Ctx ctx, bool bare_seps = false, uint32_t token = 0);
bool is_reference(const CgeEntry &e);
// The operand on top of the expression stack as a whole structure: an
// explicit STRUCT item, or in such a statement a bare user-type name.
bool structure_item(int t);
// One item of a list of fields (XPACK FROM, PACKFMT): a structure or a
// variable, taken as a reference, or a numeric constant (passed over); with
// `string_values` also any other string expression, as a value.
void field_item(bool string_values);
void fix_ref(int t);                        // the expression on top as a reference
void final_ref(int want);                   // a last reference item of type `want`, closed by EOL
void assignment();
uint32_t line_ref();
bool lref_follows();
int int_word(bool allow_negative);
void using_operand();
bool at_clause(uint16_t token);
bool bare_separator();
void st_statement(const KeywordRow *row);

// ---- listing (lister.cpp) --------------------------------------------------------

constexpr int LBUF = 4096;
constexpr int MAX_LSTACK = 100;
constexpr int POOL = 12288;

struct Abandon {
  int code;
};

struct Entry {
  int prec;
  int text;  // offset in the pool
};

// The lister's state while a line is listed or checked.
struct ListContext {
  char buf[LBUF];                  // the text so far
  int bufp = 0;
  const uint16_t *codep = nullptr;  // the next word of the line
  const uint16_t *nextp = nullptr;  // the end of the line
  const ProgramSegment *seg = nullptr;
  Entry stack[MAX_LSTACK];         // an item's operand texts
  int nstack = 0;
  char pool[POOL];                 // their text
  int poolp = 0;
  char pending[16];                // the closing delimiter not yet written
  bool whole = false;              // MAT PRINT, READ, INPUT: whole arrays without "(*)"
  // Checking a line's symbol ids (check_line_symbols): the entry starts of
  // the segment's symbol table, one byte per word; null while listing.  A
  // check walks the line as listing does but never gives up for want of
  // room: text that does not fit is dropped.
  const uint8_t *starts = nullptr;
  bool last_display_word = false;  // the item's last operation was a display word
};
extern ListContext lc;

constexpr int ABANDON_BAD_SYMBOL = -1;
// An extension token of a group that is not loaded: listed "* MISSING DROM".
constexpr int ABANDON_UNKNOWN_GROUP = 1;

[[noreturn]] inline void abandon(int code) { throw Abandon{code}; }
void symbol_ref(uint16_t id);
void slot_ref(uint16_t id, Slot slot);
void ext_group_check(uint16_t tok, bool known);

// The operand cursor over the line being listed: a word past the line or
// of the wrong kind abandons it with 1004 (while checking, a symbol of the
// wrong kind is a bad symbol).
struct ListPolicy {
  [[noreturn]] void fail() const { abandon(E_UNKNOWN_KEYWORD); }
  void symbol(uint16_t id) const { symbol_ref(id); }
  void slot(uint16_t id, Slot s) const { slot_ref(id, s); }
};
using Cursor = OperandCursor<const uint16_t *, ListPolicy>;
inline Cursor in() { return Cursor(lc.codep, lc.nextp); }

struct Text {
  char s[1024];
  int n = 0;
  void add(const char *t) {
    size_t k = std::strlen(t);
    if (n + int(k) >= int(sizeof s)) {
      if (lc.starts) return;
      abandon(E_UNKNOWN_KEYWORD);
    }
    std::memcpy(s + n, t, k);
    n += int(k);
    s[n] = 0;
  }
  void addc(char c) {
    char t[2] = {c, 0};
    add(t);
  }
};

void out(const char *s);
void outc(char c);
void pad_to(int column);
void literal_text(uint16_t head, Text &t);
// The text of a literal of n bytes whose packed words were read already.
void packed_literal_text(const uint16_t *packed, int n, Text &t);
uint16_t list_item();       // one item after the pending delimiter: its closing delimiter
void list_item_list();      // items to the end of the line
void list_sym(uint16_t id);
void list_slot(uint16_t id, Slot slot);
void list_comment_literal();
void list_statement(const KeywordRow *row);

}  // namespace stmtforms
