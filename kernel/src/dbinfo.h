// DBINFO answers in a program's form.  The client library answers in 32-bit
// words; the program's buffer receives 16-bit words (low byte first), with
// names and type letters as bytes, laid out by mode.  Free of the
// interpreter, so that a fuzz target can drive it with any answer.
#pragma once

#include <cstdint>

// Lays out the library's answer `words` (nwords words) of DBINFO `mode`
// (positive; 401 to 404 as the statement maps them: 401 and 404 answer
// like 201 and 203, 402 and 403 need no answer) into out, which holds cap
// bytes.  Returns the byte count, or -1 when the answer is shorter than its
// layout needs, states a negative count, or the layout does not fit cap.
// Answer words are cut to their low 16 bits unless the layout says more.
int32_t db_info_layout(int32_t mode, const int32_t *words, int32_t nwords, char *out, int32_t cap);
