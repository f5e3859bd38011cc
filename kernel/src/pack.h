// PACK USING and UNPACK USING: variables copied into one string as fixed-
// width binary fields and back (packcodec.h has the byte forms).  The field
// routines also serve the database statements, which build and take apart
// their records with them.
#pragma once

#include <cstdint>

struct RES;

// One scalar field: a numeric reference (type | R_POINTER), or a STRING or
// RSTRING record.  The field's width is subtracted from *left first (error
// 202 when that goes negative); the bytes go to *pos, which moves on.  A
// `binary` string field is padded with zero bytes instead of blanks.
// Errors are raised (202, 20, 21).
void pack_fld(const RES *field, char **pos, int32_t *left, bool binary = false);
// The field read back into its variable (a string variable takes exactly
// its maximum length, a substring its length), with the assignment trace.
void unpk_fld(const RES *field, const char **pos, int32_t *left);

// The next item of a value list where a variable or array element alone
// keeps its type (PRINT #, PACKFMT): it is read as a reference (a SHORT
// stays a SHORT, an INTEGER an INTEGER); any other expression as a value.
// Returns the delimiter.
int variable_item(RES *r);
