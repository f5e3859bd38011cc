// Trace facility: diagnostic lines by area letter (A-Z) and level
// (0 errors, 1 notes, 2 and up details), and hexadecimal buffer dumps.
//
// Letters in use: D remote-debug server, G dialog-server client,
// I database client, K kernel, N TCP utilities, P database wire protocol,
// X socket start-up of the database library.
//
// The same code serves the interpreter and the database client library.
#pragma once

#include <cstdio>

// Makes `stream` the output.  The previous stream is closed unless it is
// null, standard error or standard output.
void debug_set_file(FILE *stream);

// The current output stream (standard error at start-up).
FILE *debug_get_file();

// Clears all levels, then reads `text`: a letter A-Z optionally followed by
// decimal digits sets that letter's level (1 without digits); '*' sets every
// letter to 1; anything else is skipped.
void debug_set_flags(const char *text);

// The levels that `text` sets, by the rules of debug_set_flags, into
// levels[0..25] (A..Z), all cleared first.  The GUI tools' trace reads its
// flags with it.
void debug_parse_flags(const char *text, unsigned char levels[26]);

// True when `letter` is A-Z and `level` is at most that letter's level.
bool debug_test(int letter, int level);

// A receiver of every level-0 line of debug_log, whatever the flags (the
// DLL host's reply message); null: none.
void debug_set_sink(void (*sink)(const char *text));

void debug_log(int letter, int level, const char *format, ...) __attribute__((format(printf, 3, 4)));
void debug_write(int letter, int level, const char *text);

// Title line, byte count and the bytes; long buffers show their first 256
// bytes and their tail.  Callers test their letter first.
void debug_dump(const char *title, const void *buffer, int length);

// Rows of 16 bytes of buffer[offset .. length), each labelled by its offset.
void debug_hexdump(const void *buffer, int length, int offset);
