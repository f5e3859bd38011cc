// The reply of an input statement (INPUT, ENTER): the text the user typed,
// split into values, and the reading of a numeric value.  Free of the
// interpreter state; replies are outside input.
#pragma once

#include <cstdint>

#include "math/src/decnum.h"

// The next value of `text` (`length` bytes) from *pos: leading blanks are
// skipped; a value that starts with a double quote runs to the next double
// quote (its text is what lies between them) and may be followed only by
// blanks, then a comma or the end; an unquoted value runs to the next comma
// and loses its trailing blanks.  The value is consumed with its comma:
// *pos moves past it.  Returns 0 with *start and *len set (the value's bytes
// within text) and *quoted, or 38 for a quote that is not closed or that is
// followed by anything but blanks and a comma (*pos then moves to the end).
int reply_value(const char *text, int32_t length, int32_t *pos, int32_t *start, int32_t *len, bool *quoted);

// A numeric value: an optional sign, then a numeric constant (digits with
// an optional decimal point, at least one digit, an optional exponent of E,
// an optional sign and digits), blanks allowed around the sign and at the
// ends; never an expression.  Returns 0 with *out set; 38 for anything else;
// 23 for a value beyond the decimal range (with *out the limit value or
// zero, as the arithmetic layer gives them).
int reply_number(const char *text, int32_t length, DECNUM *out);
