// Program storage commands: SAVE and RE-SAVE (the listing as a text data
// file), STORE and RE-STORE (a program file), LOAD, LOAD SUB and CAT, and
// GET, LINK and MERGE, which compile the lines of a text file (or of a data
// file holding them as string items) into the program as if typed.
//
// Replacing commands (RE-SAVE, RE-STORE) write a temporary file in the same
// folder and rename it over the old one only when every write and the
// close succeeded, so a failure leaves the old file as it was.  LOAD and
// LOAD SUB read the file into a separate segment list and take it over only
// when the whole file read without error, so a failed load leaves the
// program in memory unchanged.  GET, LINK and MERGE open their file before
// they change anything; lines that do not compile are kept as remarks, and
// a line number out of range stops the load with the lines before it kept.
#pragma once

#include <cstddef>
#include <cstdint>

// Loads the program file `name` (".PROG" appended) into an emptied program.
// `password` (`pwlen` bytes) may be null.  0 or an error number: 56 (no
// file), 62 (wrong password), 999 (damaged file), a mapping error.
int load_prog(const char *name, int length, const char *password, int pwlen);

// Writes the program (STORE, RE-STORE) or its listing (SAVE, RE-SAVE) from
// the statement's operands.
int store_prog(int replace);
int save_prog(int replace);

// RUN with a program name: loads it (the name item and an optional line
// operand follow in the statement) and runs it from its start or the line.
int run_named_program();

// Stores the lines of a listing held in memory into the program as GET,
// LINK and MERGE store the lines of a text file: split as a text file is,
// renumbered by nothing, a line that does not compile kept as a remark.
// 0, or error 68 when a line number is out of range.
int merge_listing(const char *text, size_t n);
