// Trace of the GUI tools: lines by letter (A-Z) and level (0 error, 1 note,
// 2 detail, 3 calls) on the debugger output, buffer dumps, the error box
// "General Failure" and the assertion report.
//
// Letters in use: H help calls, N connections and requests, Q debug-link
// commands, S assertion reports.  All levels are 0 at start;
// trace_flags_from_env reads $ZANDREL_TOOL_TRACE in the interpreter's -debug
// syntax (e.g. "N3Q").
#pragma once

#include <string>

void trace_set_flags(const char *text);
void trace_flags_from_env();

bool TraceEnabled(int letter, int level);
// When enabled: "<letter><level>: <text>" as one line (a text beginning with
// a line feed first writes an empty line).
void Trace(int letter, int level, const char *format, ...) __attribute__((format(printf, 3, 4)));
// The text alone as one line, whatever the levels.
void TraceRaw(const char *text);
// "(<n> bytes) <title>", then 16 bytes a line: offset, hexadecimal bytes and
// the printable characters between bars.
void TraceDump(const char *title, const void *data, int size);
// The lines TraceDump writes (tests).
std::string trace_dump_text(const char *title, const void *data, int size);

// Shows the text in the error box "General Failure", then writes
// "*** Error: " and the text, its line feeds turned into blanks, with
// TraceRaw.
void ShowError(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Reports a failed internal check and ends the process with exit code 1.
[[noreturn]] void AssertFailed(const char *expression, const char *file, int line);

#define CFG_ASSERT(e) ((e) ? (void)0 : AssertFailed(#e, __FILE__, __LINE__))
