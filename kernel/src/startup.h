// Start-up of zandcore: the option table, the usage text, the start-up
// order and the run of a program named on the command line.
#pragma once

#include <cstdint>
#include <cstdio>

// Option settings that do not live in `zd` (zd holds trace, analyse, status,
// sfa, quiet, the terminal flags, taskid, ownid, rdebug and pause_line).
struct ZdOptions {
  FILE *record;            // -record stream (standard input and output terminals)
  FILE *play;              // -play stream
  int background;          // -background: standard handles, no terminals
  int foreground;          // -foreground: console devices, terminals
  int noasync;             // -noasync: poll the console between statements
  int taskid_given;        // -taskid was given
  int wz3;                 // -wz3 (nothing reads it)
  int zand_fd;             // -zand descriptor, -1 when none
  const char *debug_flags; // -debug flag string
  const char *dlg_server;  // -dlg server, null when none
  const char *log_file;    // -log file
  const char *maint;       // -maint password
  uint32_t rdebug_addr;    // -rconnect IPv4 address, host byte order
  uint16_t rdebug_port;    // -rconnect port
  int rdebug_fd;           // -rfd descriptor
};

extern ZdOptions zd_opts;

// The banner, each usage line, then an empty line (standard output).
void show_usage();

// The process entry of zandcore; never returns.
[[noreturn]] void zandcore_main(int argc, char **argv);

// Runs a loaded main program under the program level's recovery points
// (prerun, then the execution loop; RUN and CONT restart it).  The run ends
// through sys_call.
[[noreturn]] void run_main_program();
