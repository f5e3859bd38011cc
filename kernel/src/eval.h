// The value record RES and the expression evaluator.
//
// A statement's operands are expression items: sequences of operation
// tokens in evaluation order, each naming a row of the secondary keyword
// index whose execute operation computes one value into a RES, closed by a
// delimiter token.  The evaluator keeps the value of every operation of the
// item as a numbered intermediate result (word 0x79ED + 4 * i names result
// i) that later operations of the same item read as operands.
//
// Statements read their words through the operand cursor (operands.h).  The
// evaluator and the operations it runs read an item's words straight from
// zd.line instead: the item was checked when it was stored, it runs in the
// innermost loop, and its end is its delimiter, not the line's end.  Those
// places say "Evaluation reads its item in place".
#pragma once

#include <cstdint>

#include "math/src/decnum.h"
#include "parser/src/program.h"

// Type codes and flags of RES.type.
enum : uint32_t {
  R_DINTEGER = 3,
  R_STRING = 4,
  R_REAL = 5,
  R_SHORT = 6,
  R_INTEGER = 7,
  R_RSTRING = 0x14,     // a substring as assignment target (blank-padded)
  R_POINTER = 0x20,     // reference to a numeric heap cell
  R_ARRAY = 0x40,       // a whole array
  R_MEMBER = 0x80,      // a user-type member
  R_STRUCT = 0x100,     // a whole user-type value
  R_TYPE_MASK = 0x1F,
};

// The 24-byte value record.  Fields that the layout gives as addresses are
// heap word indices here (or handles), so that every field is 32 bits.
struct RES {
  uint32_t type;
  uint32_t id;  // symbol id the value came from (member: var << 16 | member)
  union {
    int32_t i;  // INTEGER, DINTEGER; POINTER: heap index of the cell
    DECNUM d;   // REAL, SHORT
    struct {
      int32_t maxlen;
      int32_t index;  // heap index of the length word
      int32_t len;
      int32_t bofs;   // byte offset of the first character
    } s;
    struct {
      int32_t dims;
      int32_t count;
      int32_t maxlen;  // 0 for numbers
      int32_t data;    // heap index of the elements
    } a;
    struct {
      int32_t type;    // member type
      int32_t dims;
      int32_t bounds;  // heap index of its bounds (maximum length)
      int32_t data;    // heap index of its data
    } m;
    struct {
      int32_t cls;     // class handle
      int32_t dims;
      int32_t clsword; // heap index of the class word
      int32_t data;    // heap index of the data
    } u;
    int32_t w[4];
  } v;
};
static_assert(sizeof(RES) == 24, "RES is six 32-bit words");

constexpr int STMPS = TMP_RESULTS;  // intermediate results per item

// Evaluator state.
extern int nxtmp;         // intermediate results of the current item
extern RES stmps[STMPS];
extern int delim;         // delimiter that ended the last item; 0 while one runs

// Evaluates the next item of the current statement (read through zd.line)
// into `res`; returns the delimiter token that ended it.  A member result is
// turned into a reference (numeric) or a STRING record.
int xpxa_ref(RES *res);
// xpxa_ref that also gives the item's last operation token (whether the
// item names storage).  With byref_as_ref a by-reference variable token
// first in the item runs as the reference of an assignment target.
int xpxa_ref_last(RES *res, uint16_t *last, bool byref_as_ref = false);

// Executes one operation token with `res`.
void xpxa_exec(int token, RES *res);

// Intermediate result `word`, as a value (members loaded), as a reference
// (members turned into references as by xpxa_ref), or unconverted.
void get_stmps_val(uint16_t word, RES *res);
void get_stmps_ref(uint16_t word, RES *res);
void get_stmps_raw(uint16_t word, RES *res);

// The shared execute operation of the delimiter rows: ends the item.
int xpxa_delim(int token, RES *res);

// The extension prefix 0x093A: reads the following token and executes it.
int xpxa_ext(int token, RES *res);

// String collation as LEX and the string comparisons use it: -1, 0, 1.
int str_collate(const char *a, int alen, const char *b, int blen);

// LEX(a$, b$) (token 0x800D).
int fn_lex(int token, RES *res);

// Turns a MEMBER record into a reference or STRING record (see xpxa_ref).
void member_to_ref(RES *res);

// Turns a whole array member (a MEMBER | ARRAY record) into the record of a
// whole array (type | ARRAY: dimensions, element count, maximum length,
// data), as the item lists walk it; `id` is kept (variable << 16 | member).
// Other records are left as they are.
void member_array_to_array(RES *res);

// Truth of a numeric value or reference.
bool is_not_zero(const RES *res);

// A value of the wrong type where a number (a string) was wanted: a string
// (a number) raises error 11 (10), as a line the compiler took without
// checking its operand types runs; any other record means a damaged line
// (error 999, `what` under trace).
[[noreturn]] void number_required(uint32_t have, const char *what);
[[noreturn]] void string_required(uint32_t have, const char *what);
// d rounded to 0 places, as a 32-bit integer: out of range gives INT_MAX or
// INT_MIN and error 20 (through chk_math).
int32_t real_to_int(const DECNUM *d);
// A STRING result: a new temporary copy of `len` bytes of `text` (null:
// zeroed).
void string_result(RES *res, const char *text, int32_t len);
