// Character sets: TAVEK8 (the interpreter's internal set, id 0) and
// ISO 8859-1 (id 1).  Self-contained: the database client library links it
// without the interpreter.
#pragma once

#include <cstddef>

enum : int { ZD_CHARSET_NONE = -1, ZD_CHARSET_TAVEK8 = 0, ZD_CHARSET_ISO8859_1 = 1 };

// Id of a character-set name, compared without regard to case; -1 unknown.
int zd__charset_id(const char *name);

// Converts `length` bytes in place from one id to the other.  Equal ids
// change nothing; any other pair than 0/1 sets errno to EINVAL and returns
// -1.  Returns 0 otherwise.
int zd__charset_map(int from, int to, char *buffer, size_t length);

// Unicode of a character of code page 1252 (0 for the codes it leaves
// empty); ISO 8859-1 but for 0x80-0x9F.
unsigned zd__cp1252_unicode(unsigned char c);

// Unicode of a TAVEK8 character: codes below 128 are themselves, 128-159
// (enhancement and character-set codes) have none (0), the upper half is
// the character of its ISO 8859-1 code (0x80-0x9F there standing for the
// characters of code page 1252).
unsigned zd__tavek8_unicode(unsigned char c);
