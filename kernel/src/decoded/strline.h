// String assignments in the decoded form of a line (linecache.h).
//
// The string operations that end an assignment item, S$ = source, where a
// source is a literal, a string variable, CHR$, a substring or a
// concatenation of those (the earlier operations of the item, numeric ones
// included, run as the decoded line runs them), are decoded once into a
// form of their own: literals unpacked, variables' cells found, numeric
// operands read straight from constants and cells.  They then run without
// the operations' routines and without a heap temporary where the result
// goes straight into the target: `S$ = S$ & t$` appends in place,
// `S$ = a$ & b$` writes into S$, and a literal or CHR$ value is read where
// it stands.  Every value, error, trace record and heap figure (MEMSIZ, the
// temporaries a statement takes) is the routines' own: a temporary that is
// not written is still taken from the heap, as large as the routine takes it.
// Only the results of the string operations are not left in stmps: nothing
// reads those once the statement is done.
#pragma once

#include <cstdint>

// The decoded string forms of one segment's lines, sized to its code.
struct StrArea;

// Installs the string form's routines into the decoded lines
// (line_string_ops, linecache.h).
void install_string_lines();
