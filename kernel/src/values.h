// Numeric and string values: the operand fetchers that statement operations
// and built-in functions read their operands through, the conversions
// between the numeric types, element and substring references, and the
// numeric and string assignments.
//
// Every fetcher takes the next operand word of the current item (zd.line):
// a word with bit 15 set is a symbol id, read through get_var; a literal
// head 0xFFnn (string operands only) is a string constant whose bytes
// follow; anything else names an intermediate result of the item.
//
// Numeric values in value records: INTEGER and DINTEGER cells load as
// INTEGER (7); REAL cells as REAL (5); SHORT cells as REAL holding the
// SHORT's digits.  Only references (type | R_POINTER, the heap index of the
// cell in v.i) keep the SHORT and DINTEGER types.
#pragma once

#include <cstdint>

#include "kernel/src/eval.h"
#include "math/src/decnum.h"

// ---- numeric operands -------------------------------------------------------

// The next operand as INTEGER (REAL and SHORT rounded half away from zero;
// error 20 through chk_math when out of range).
void get_ival(RES *res);
// The next operand as REAL (integers converted exactly).
void get_rval(RES *res);
// The next operand in its own type (INTEGER or REAL); constants as REAL.
void get_nval(RES *res);
// get_ival's value.
int32_t get_int();
// get_rval's value.
void get_real(DECNUM *out);

// ---- conversions in place ---------------------------------------------------

// Resolves POINTER and MEMBER into a value, then converts to `type`
// (INTEGER or DINTEGER by rounding, REAL or SHORT exactly); STRING and
// RSTRING pass unchanged.
void adjust(uint32_t type, RES *res);
// Resolves POINTER; the value must be an integer.
void adjust_ival(RES *res);
// Resolves POINTER; integers become REAL, SHORT becomes type REAL.
void adjust_rval(RES *res);
// Loads the cell at heap word `cell` of numeric `type` into `res`.
void u_load(int type, int32_t cell, RES *res);
// The INTEGER value of a numeric value record (references resolved).
int32_t res_to_int32(const RES &r);

// Reads an element operand (array symbol or MEMBER|ARRAY intermediate, the
// subscript count, the subscripts) and returns the heap index of the
// element's cell; *type receives the element type.  For a string array `res`
// becomes the element's STRING record.  Error 16 when the count differs from
// the dimensions, 17 for a subscript outside its bounds.
int32_t element_cell(int *type, RES *res);

// ---- numeric assignment -----------------------------------------------------

// Stores a decimal / an integer into a numeric reference (type | POINTER)
// with the target type's rounding and range errors, then traces it.
void ass_rval(const RES *target, const DECNUM *d);
void ass_ival(const RES *target, int32_t i);
// Stores a numeric value record into a POINTER reference or MEMBER.
void do_nass(const RES *target, RES *value);
// NASSIGN's work once its target and value records are read: the value
// stored into the target (a member turned into a reference first), the
// target left in res.
void nassign_values(RES *target, RES *value, RES *res);
// An intermediate result as get_nval reads it: a member or reference
// loaded, SHORT as REAL and DINTEGER as INTEGER; anything else is error 999.
void nval_of(RES *res);
// +, -, * and / (token) of two values as get_nval reads them.
void arith_values(int token, RES *a, RES *b, RES *res);
// The numeric comparison `token` of two values as get_nval reads them: an
// INTEGER 1 or 0.
void ncompare_values(int token, RES *a, RES *b, RES *res);
// Stores into a numeric cell of `type` without tracing (MAT, READ and the
// like): INTEGER/DINTEGER round, REAL and SHORT round to their precision.
void store_cell(int type, int32_t cell, const DECNUM *d);

// ---- string operands ---------------------------------------------------------

constexpr int32_t MAX_STRING = 32767;

// The next operand as a STRING or RSTRING value record (a variable, a
// literal copied to a temporary, or an intermediate).
void get_sval(RES *res);
// Characters of a string value record.
inline const char *str_chars(const RES &r);
// A new temporary string of `len` bytes copied from `text` (null: zeroed);
// error 18 beyond 32767 bytes.
void str_result(RES *res, const char *text, int32_t len);

// Assigns n bytes to a STRING or RSTRING target, then traces it.  A STRING
// target: n above its maximum is error 18; the length word becomes
// bofs + n.  An RSTRING target (a fixed window): the bytes fill the window,
// blank-padded; the length word grows to cover it.
void ass_sval(RES *target, int32_t n, const char *bytes);

// String comparison: bytewise on unsigned codes over the shorter length,
// the shorter string first when those are equal: -1, 0, 1.
int str_compare(const char *a, int alen, const char *b, int blen);

// Case conversion tables of the system character set (TAVEK8).
extern const unsigned char upc_table[256];
extern const unsigned char lwc_table[256];

// ---- process-wide state ------------------------------------------------------

// The random number generator: 15-bit values 0..32767, the same sequence
// on every platform for the same seed.
void rnd_seed(uint32_t seed);
int rnd_next();

// The assignment trace (zd_hooks.trace_var) of a target record.
inline void trace_var(const RES *target);

#include "kernel/src/heap.h"
#include "kernel/src/hooks.h"

inline void trace_var(const RES *target) {
  if (zd_hooks.trace_var) zd_hooks.trace_var(target);
}

inline const char *str_chars(const RES &r) { return heap_chars(r.v.s.index) + r.v.s.bofs; }
