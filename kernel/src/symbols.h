// Symbol access at run time: the routines statements use to reach
// variables, arrays, constants and file numbers through symbol ids, and the
// reference builders of the expression evaluator.
//
// A symbol id is a word with bit 15 set; bits 0-14 are the word index of the
// entry in the current segment's symbol table.  An entry is a value word, an
// information word (class in bits 12-15, dimensions or line-reference kind
// in bits 9-11, entry length in bits 0-3), then the name or data.
#pragma once

#include <cstdint>

#include "parser/src/program.h"

struct RES;
struct DECNUM;

// The entry of a symbol id in the current symbol table, and in the table of
// segment `seg`.  An id without bit 15, or one whose entry does not lie
// inside the table, raises error 999: the program-file reader refuses lines
// that name no entry, but a word of another sort (a literal's head) where
// the statement reads a symbol still gets here from a damaged file.
uint16_t *sym_entry(uint16_t id);
uint16_t *seg_sym_entry(const ProgramSegment *seg, uint16_t id);

// Class, dimensions and value word of a symbol.
int get_sym_type(uint16_t id, int *type, int *dims, uint16_t *value);

// A variable's class and dimensions and the heap indices of its bounds (the
// word after the block's header part) and its data; a variable not yet
// allocated is declared implicitly with `arg` dimensions.  For a number
// constant (class 0) `data` is the symbol-table word index of its 8-byte
// stored number and `bounds` 0.
int get_var(uint16_t id, int arg, int *type, int *dims, int32_t *bounds, int32_t *data);

// The name of symbol entry `entry` ("A", "Name$", ...), terminated.
void sym_name(const uint16_t *entry, char *buf, int size);

// The name of symbol `id` of segment `seg`, for messages.
void get_symname(ProgramSegment *seg, uint16_t id, char *buf, int size);

// The row-major word offset of the element whose subscripts follow in the
// operand stream (one per dimension): error 17 outside the bounds.
// `bounds` is the heap index of the first bound pair.
int32_t elem_offset(int32_t bounds, int dims, int32_t elem_words);

// The value of a number constant from its 8-byte stored number (4 words).
void sym_const_value(const uint16_t *words, DECNUM *out);

// Reads the next operand word as an INTEGER (a symbol or an intermediate).
int32_t operand_int();

// Reads the next operand word as a string (a string variable, a literal or
// an intermediate): its characters and length.
void read_string_operand(const char **chars, int *len);

// Reference builders (operation rows of the secondary index).
int ref_num_array(int token, RES *res);   // 0x0901
int ref_str_array(int token, RES *res);   // 0x0904
int ref_file_number(int token, RES *res); // 0x0A00 "#": INTEGER open-file slot, id 0x0A00

// Applies new bounds to an allocated array block (the REDIM rules): the
// dimension count must match and the new size fit the allocated words,
// else error 16.  `nb` holds dims pairs (lower bound, count).
int redim_block(int32_t block, int dims, const int32_t *nb);

// Reads the bounds of one REDIM or reference redimension from the operand
// stream into `nb` (lower, count pairs); returns the number of dimensions.
int read_redim_bounds(int32_t *nb);
