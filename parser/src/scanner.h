// Scanner: cuts one typed or stored program line into tokens for the parser.
//
// Two lexical conventions: space-independent (default; blanks insignificant,
// keywords upper case, names one capital then lower case, digits and "_")
// and space-dependent (after SD; blanks separate words, either case).
#pragma once

#include <cstdint>

#include "base/keywords.h"
#include "math/src/decnum.h"

// Token kinds (the grammar's terminal numbers).
enum TokenKind : int {
  T_COMMENT = 33,  // "!": the comment text is in the token value, 257 pushed back
  T_EOL = 257,
  T_START_EXPR = 258,
  T_START_MAIN = 259,
  T_START_OTHER = 260,
  T_START_STMT = 261,
  T_START_LINE = 262,
  T_FUNCTION = 263,  // function keyword; its class is pushed back
  T_NAME = 264,
  T_STRING = 265,
  T_ITEM = 266,      // item text of mode 1
  T_NUMBER = 267,
  T_INTCONST = 268,
  T_OR = 269, T_EXOR = 270, T_AND = 271,
  T_GT = 272, T_GE = 273, T_LT = 274, T_LE = 275, T_NE = 276,
  T_MOD = 277, T_DIV = 278, T_NOT = 280,
  T_POW = 94, T_PLUS = 43, T_MINUS = 45, T_TIMES = 42, T_SLASH = 47,
  T_KW_END = 307, T_KW_TO = 308, T_KW_OF = 309, T_KW_ON = 310, T_KW_THEN = 311,
  T_KW_STEP = 312, T_KW_GOTO = 313, T_KW_GOSUB = 314, T_KW_CALL = 315,
  T_TY_REAL = 316, T_TY_INTEGER = 317, T_TY_DINTEGER = 318, T_TY_SHORT = 319,
  T_TY_NUMERIC = 320, T_KW_AS = 321, T_KW_ISA = 322, T_TY_STRUCT = 323,
};

// The current token value.
struct ScanValue {
  int group;            // extension group of a keyword token
  uint32_t token;       // keyword or word token of the last recognised row
  uint32_t flags;       // primary-row flags or secondary-row class
  uint32_t terminal;    // grammar terminal of a primary row
  const char *text;     // the row's keyword text
  const KeywordRow *prow;
  const SecondaryKeywordRow *srow;
  int32_t ival;         // integer constant
  DECNUM num;           // numeric constant (rounded to 12 digits)
  int start, length;    // strings, comments, items: offset and length in the line
  int column;           // 1-based column of a comment or literal text
  char name[16];        // names: one capital, then lower case
  int name_len;
};

struct Scanner {
  const char *text;
  int len;
  int pos;          // current position (offset)
  int tokpos;       // position of the current token
  int mode;         // 0 normal, 1 item text, 2 image specification
  int table;        // selected secondary table (an OptionTable, layouts.h) or -1
  int also_table;   // a second table asked when the selected one has no word, or -1
  bool field_words; // DISP: the form-field words IF#, OF#, CF# of table 5 too
  bool sd;          // space-dependent convention
  int npush;
  int push[10];
  ScanValue val;
};

extern Scanner scan;

// Starts scanning a line.
void scan_reset(const char *text, int len, bool space_dependent);

int yylex();
void unput_token(int kind);
void scan_primary();
int scan_next_statement();
int scan_literal(int mode);
int scan_secondary();
int scan_in_table(int table);
int scan_field_word();
int match_keyword(const char *text);
[[noreturn]] void scan_error(int position, const char *message);

// Scans a name at the current position if one starts there (no keyword
// matching); false otherwise.
bool scan_label_name();

// Skips blanks; the current character or -1 at the end of the line.
int scan_peek_char();
