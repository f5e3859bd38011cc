// The byte forms of PACK USING fields and of XPACK text, kept free of the
// interpreter state so that fuzz targets can drive the readers alone.
//
// PACK fields: INTEGER 2 bytes, DINTEGER 4, REAL an 8-byte double, SHORT a
// 4-byte float, all little-endian; strings their maximum length, padded
// with blanks (binary database fields with zero bytes).
//
// XPACK text: items "<N|X><name>~<element>~<length>~<value>", then "$";
// element 0 for a scalar, else the element's number in storage order from 1.
#pragma once

#include <cstdint>

#include "kernel/src/dataio.h"
#include "math/src/decnum.h"

// Width of a numeric PACK field of an item kind (ITEM_INTEGER ...).
int pack_width(int kind);
// The field bytes of a number: 0, 20 (INTEGER out of range) or 21 (a SHORT
// that a float cannot hold).
int pack_number(const IoNumber *n, uint8_t *out);
// The number of a field of kind n->type: 0, or the conversion error of the
// decimal layer (23 for a value that is not finite).
int unpack_number(const uint8_t *in, IoNumber *n);

// One XPACK item appended to text[0..*len) of `cap` bytes: 0, or 202 when
// it does not fit (the text then stays as it was).  `value` is the value's
// text.
int xpack_append(char *text, int32_t cap, int32_t *len, char type, const char *name, int32_t namelen,
                 int32_t element, const char *value, int32_t vlen);

// An XPACK item read back.
struct XItem {
  char type;            // 'N' or 'X'
  char name[16];        // first letter upper case, the rest lower case
  int32_t namelen;      // 1..15
  int32_t element;      // 0 scalar, else from 1
  const char *value;    // inside the text
  int32_t vlen;
};

// The next item of text[*pos..len): 0 an item, 1 the end mark "$" (*pos
// past it), or 204 for a malformed item or a text without the end mark.
int xunpack_next(const char *text, int32_t len, int32_t *pos, XItem *item);

// A numeric value of XPACK text: an optional sign, digits with an optional
// point (at least one digit), an optional exponent; blanks between the
// characters are skipped.  0, 32 (no digit, stray characters) or 204 (out
// of range); rounded to 14 digits.
int xunpack_number(const char *v, int32_t n, DECNUM *out);
