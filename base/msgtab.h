// Message table: the texts of the interpreter's error numbers (1..1005),
// the built-in message formats (9100..9102, 9200) and the socket errors
// (10000 + the socket error code), looked up by number.  The database client
// library carries the same table with two differences: its socket texts
// begin with their number in brackets ("[10054] Connection reset by peer")
// and it has no text for error 905.
//
// Also here: the message catalogue a program may open with CATOPEN (one at a
// time, opened by path).
#pragma once

#include <cstddef>

enum class MsgTable { Interp, Db };

// Copies the text of message `id` into `buf` (at most 255 characters and a
// NUL, truncated to `size` - 1).  Returns the text's length, or 0 when the
// table has no text for `id` (buf then holds "").
int msg_load(int id, char *buf, std::size_t size, MsgTable table = MsgTable::Interp);

// The text of message `id` in the interpreter's table, or null.
const char *msg_text(int id);

// ERRMSG$(n): "" for n <= 0; the text of n; else
// "(ERR<n>): Message catalog not found".  Returns the length.
int errmsg_func(long n, char *buf, std::size_t size);

// Text of socket error `n` (0 counts as 10000): the table's text, or
// "[<n>] Message not found" for a number below 10000 or one without a text.
// The result lives in one static buffer of 256 bytes that the next call
// overwrites.
const char *tcp_errtext(int n, MsgTable table = MsgTable::Interp);

// The message defaults: {number, default text}, ended by number -1.  Start-up
// copies each text into the buffer its number names (100..102 the error
// formats, 200 the INPUT answer for an unusable value).
struct MsgDefault {
  int number;
  const char *text;
};
extern const MsgDefault msg_defaults[];

// Message catalogue.  msgcat_open closes any open catalogue, then opens the
// file at `path` (used as a path, so LANG and NLSPATH take no part).  Returns
// 0, or -1 with errno set when it cannot be opened (the caller maps errno to
// an interpreter error).
int msgcat_open(const char *path);
// Message (set, number) of the open catalogue, with `dflt` when it has none.
// Returns 0 with *text set, or 51 when no catalogue is open.
int msgcat_get(int set, int number, const char *dflt, const char **text);
// Closes the open catalogue, if any (CATCLOSE and program reset).
void msgcat_close();
bool msgcat_is_open();
