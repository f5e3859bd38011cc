// Statement-frequency analysis: the line counters of profiled segments.
#pragma once

struct ProgramSegment;

// 0 when profiling is off, 1 when "<name>.SFA" can be read and written,
// -1 otherwise.
int sfa_file_ok(const char *name);

// Gives the segment one zeroed counter per line.  0, or -1 without memory.
int sfa_attach(ProgramSegment *seg);

// Attaches every segment of a loaded list whose profile file is there
// (LOAD, LOAD SUB).  0, or -1 without memory (error 2).
int sfa_attach_loaded(ProgramSegment *list);
