// Keyword rows and their indexes.
//
// Every keyword of the language is one constant row: the primary table holds
// the statement keywords (KeywordRow), sixteen secondary tables S00..S15 hold
// functions, sub-keywords, operators, delimiters and internal code tokens
// (SecondaryKeywordRow).  All rows, and the TK_xxx / SK_xxx token constants,
// come from keywords.def.  At start-up two hash indexes are built over each
// kind: one by token (execution loop, evaluator, lister) and one by first
// letter (scanner).
//
// The execute and list operations are not part of the constant data: each
// area binds the operations of its own statements at start-up, e.g.
//     keyword_bind_exec(TK_BEEP, beep_stmt);
//     static const KwExecBind binds[] = {{TK_PRINT, print_stmt}, ...};
//     keyword_bind_exec(binds, std::size(binds));
// A statement row without a bound operation runs kw_exec_unknown, which
// returns error 1004; the rows flagged unsupported (0x30 or 0x01) always do.
#pragma once

#include <cstddef>
#include <cstdint>

struct RES;  // value record of the expression evaluator
struct KeywordRow;
struct SecondaryKeywordRow;

// Statement execute operation: reads its operands through the interpreter's
// shared token pointer and returns 0 or an interpreter error number.
using StmtExecOp = int (*)(int token);
// Statement list operation: prints the statement's operands after the
// keyword text, consuming exactly its operand words.
using StmtListOp = void (*)(const KeywordRow *row);
// Secondary execute operation, called by the evaluator with the token just
// read and the value record to fill; errors are raised, the result is 0.
using SecExecOp = int (*)(int token, RES *res);
// Secondary list operation: builds the text of one operation of an item.
// Returns 0 to go on with the item, 1 when the item ended, 2 when the
// statement ended (end of line).
using SecListOp = int (*)(const SecondaryKeywordRow *row);

// Flag bits of a primary row.
enum : uint32_t {
  KF_KEYWORD = 0x80,      // every keyword row (the prefix row has flags 0)
  KF_DECL = 0x40,         // declaration statement
  KF_COMMAND = 0x20,      // accepted only as an immediate keyboard line
  KF_PROGRAM = 0x10,      // not accepted as an immediate keyboard line
  KF_UNSUPPORTED = 0x30,  // both: recognised but not supported
  KF_NOT_ALONE = 0x08,    // not in an immediate line, COMMAND string or after THEN
  KF_OPENS = 0x04,        // opens a block (INDENT)
  KF_CLOSES = 0x02,       // closes a block; 0x06 is a middle keyword
  KF_REJECT = 0x01,       // rejected as unsupported, like 0x30
};

// True when the parser rejects the row as an unsupported keyword.
inline bool kf_unsupported(uint32_t flags) {
  return (flags & KF_UNSUPPORTED) == KF_UNSUPPORTED || (flags & KF_REJECT) != 0;
}

// Classes of the secondary rows (grammar terminals of the scanner).
enum : uint32_t {
  SC_NONE = 0,            // operators, delimiters, internal tokens
  SC_ONEV_BRANCH = 0x11A, // S01
  SC_ON_BRANCH = 0x11B,   // S02
  SC_OUTFUNC = 0x11C,     // S03
  SC_PRINTER_OPT = 0x11D, // S04
  SC_DISPLAY = 0x11E,     // S05
  SC_FILETYPE = 0x11F,    // S06
  SC_OPENMODE = 0x120,    // S07
  SC_CLAUSE = 0x121,      // S08..S10, S12..S14
  SC_MATOP = 0x122,       // S11
  FC_NUM0 = 0x124,        // functions: no argument, number
  FC_NUM1 = 0x125,        // one number -> number
  FC_NUM2 = 0x126,        // two numbers -> number
  FC_STR1_NUM = 0x127,    // one string -> number
  FC_STR2_NUM = 0x128,    // two strings -> number
  FC_STR0 = 0x129,        // no argument -> string
  FC_STR1 = 0x12A,        // one string -> string
  FC_NUM1_STR = 0x12B,    // one number -> string
  FC_STRNUM_STR = 0x12C,  // a string and a number -> string
  FC_TWOFORM = 0x12D,     // date, time and system id: without and with argument
  FC_FN = 0x12E,          // FN calls
  FC_ARRAY = 0x12F,       // array functions (SUM, ROW, COL)
  FC_NUMLIST = 0x130,     // counted numeric argument list
  FC_DBEXPLAIN = 0x131,   // DBEXPLAIN$
  FC_TYPEOF = 0x132,      // TYPEOF$
  FC_UNSUPPORTED = 0xFFFFFFFFu,
};

// Token constants.  TK_xxx: statement rows; SK_xxx: secondary rows.
enum : uint16_t {
#define PKW(name, token, text, flags, terminal) TK_##name = token,
#include "base/keywords.def"
#undef PKW
};
enum : uint16_t {
#define SKW(table, name, token, text, cls) SK_##name = token,
#define SKW_END(table)
#include "base/keywords.def"
#undef SKW
#undef SKW_END
};

struct KeywordRow {
  const uint32_t token;
  const char *const text;
  const uint32_t flags;
  const uint32_t terminal;
  StmtListOp list;
  StmtExecOp exec;
  const KeywordRow *token_link;
  const KeywordRow *letter_link;
};

struct SecondaryKeywordRow {
  const uint32_t token;
  const char *const text;
  const uint32_t cls;
  SecListOp list;
  SecExecOp exec;
  const SecondaryKeywordRow *token_link;
  const SecondaryKeywordRow *letter_link;
};

constexpr int SKW_TABLES = 16;
constexpr int SKW_FUNCTIONS = 0;  // S00, the only table with a letter index

// The extension group of a token (bits 10-14 when bit 15 is set, else 0).
inline int kw_group(uint32_t token) { return (token & 0x8000) ? int((token >> 10) & 0x1F) : 0; }
inline bool kw_is_ext(uint32_t token) { return (token & 0x8000) != 0; }

// Builds both primary indexes; run once at start-up before any line is
// parsed or executed (running it again rebuilds them).
void pkeywd_init();
// Builds both secondary indexes, registering S00..S15 in order.
void skeywd_init();
// Both of the above, once: a later call keeps the indexes built.
void keywords_init();

// First row of the token's bucket whose token is equal, or null.
const KeywordRow *pkeywd_lookup(uint32_t token);
const SecondaryKeywordRow *skeywd_lookup(uint32_t token);

// Letter chains: `first` sets the iterator to the head of the chain of the
// text's first character and returns it; `next` advances it.
const KeywordRow *pkeywd_first(const char *text);
const KeywordRow *pkeywd_next();
const SecondaryKeywordRow *skeywd_first(const char *text);
const SecondaryKeywordRow *skeywd_next();

// The tables themselves (each ends with a token-0 row that is not counted).
const KeywordRow *pkeywd_table();
int pkeywd_count();
const SecondaryKeywordRow *skeywd_table(int table);
int skeywd_count(int table);

// The execute operation of unbound and unsupported statement rows: 1004.
int kw_exec_unknown(int token);

// Binding of operations.  The token must name a row (else false); binding an
// execute operation to a row flagged unsupported is refused (false).
struct KwExecBind { uint32_t token; StmtExecOp op; };
struct KwListBind { uint32_t token; StmtListOp op; };
struct SkwExecBind { uint32_t token; SecExecOp op; };
struct SkwListBind { uint32_t token; SecListOp op; };
bool keyword_bind_exec(uint32_t token, StmtExecOp op);
bool keyword_bind_list(uint32_t token, StmtListOp op);
bool skeyword_bind_exec(uint32_t token, SecExecOp op);
bool skeyword_bind_list(uint32_t token, SecListOp op);
// Table forms: every pair is bound; returns the number of pairs refused.
int keyword_bind_exec(const KwExecBind *pairs, size_t n);
int keyword_bind_list(const KwListBind *pairs, size_t n);
int skeyword_bind_exec(const SkwExecBind *pairs, size_t n);
int skeyword_bind_list(const SkwListBind *pairs, size_t n);
