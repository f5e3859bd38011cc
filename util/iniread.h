// The ini reader of the network clients (dialog server, run server): a
// value of zand.ini, looked up by section and key.
//
//   [ section ]        sections named between "[" and "]", blanks around
//                      the name ignored, compared without regard to case
//   ; comment          comments, "[" and keys only in the first column
//   key = "value" ; x  the value cut at the first ";" and the first "#"
//                      (inside quotes too), blanks and one pair of double
//                      quotes around it removed
//
// Lines are read whole, however long.  Traced under letter G.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Looks `key` up in `section` of the ini text: 1 with the value in *value,
// else 0 (*value untouched).
int ini_find(std::string_view text, const char *section, const char *key, std::string *value);

// Reads `file` (a name not beginning with "/" is taken in the
// installation's etc folder): 1 when the key was found, else 0.  In both
// cases `buffer` holds the value found or `def`, cut to size - 1 bytes and
// terminated.
int ini_read(const char *file, const char *section, const char *key, const char *def, char *buffer, size_t size);
