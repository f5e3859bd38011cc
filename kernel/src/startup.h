// Start-up of zandcore: the option table, the usage text, the start-up
// order and the run of a program named on the command line.
#pragma once

#include "kernel/src/zd.h"

// The banner, each usage line, then an empty line (standard output).
void show_usage();

// The process entry of zandcore; never returns.
[[noreturn]] void zandcore_main(int argc, char **argv);

// Runs a loaded main program under the program level's recovery points
// (prerun, then the execution loop; RUN and CONT restart it).  The run ends
// through sys_call.
[[noreturn]] void run_main_program();
