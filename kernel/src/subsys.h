// The routines of other areas that start-up, the termination routine
// sys_call and the exit clean-up call, in their fixed order, through one
// table.  Each area puts its routines into the table from its install
// function (area.h):
//
//     static int my_db_reset(int mode) { ...; return 0; }
//     void install_db(AreaInstaller &a) { a.routine(ZR_DB_RESET, my_db_reset); }
//
// A routine that is not in the table is skipped (its area does not exist
// yet, or has nothing to do).  Routines take one int argument and return 0
// for success; set-up routines return non-zero for failure, and start-up
// then prints that step's message and ends the process.
#pragma once

enum ZdRoutine : int {
  // Start-up steps, in the order in which start-up calls them.
  ZR_READ_CONFIG,      // read zand.rc and zand.config
  ZR_ASYNC_SETUP,      // asynchronous subsystem
  ZR_RDEBUG_INIT,      // remote debugging: initialise (arg: mode)
  ZR_RDEBUG_OPEN,      // listen / attach / connect; 1 listen failed, 2 attach failed
  ZR_CLEAR_FILES,      // clear every open-file slot's stream and work-file mark
  ZR_DB_SETUP,         // database system (ends the process itself on failure)
  ZR_DEVICE_SETUP,     // devices (arg: standard output is a terminal)
  ZR_EVENT_CLEAR,      // event state and the DISABLE flag
  ZR_SFA_ALLOC,        // statement-profile table (with -sfa)
  ZR_TERMINAL_SETUP,   // screen and terminal, code page and map
  ZR_TIO_SETUP,        // terminal-I/O subsystem
  ZR_KEY_POLLING,      // console: poll keys between statements
  ZR_SIGNAL_SETUP,     // signal subsystem
  ZR_DLL_SETUP,        // DLL subsystem
  ZR_DIALOG_SETUP,     // dialog system
  ZR_DIALOG_CONNECT,   // connect to the -dlg dialog server

  // Releases of sys_call (see zd.cpp for the order per termination code).
  ZR_LEVELS,           // free call environments, block stacks, class lists
  ZR_TIMER_OFF,        // switch off delay timers (timer callback)
  ZR_SPECIAL_KEYS,     // clear the special-key table
  ZR_CLOSE_FILES,      // arg: all; close file slots, unassign file numbers
  ZR_DB_RESET,         // arg: -1 roll back and close, 0 the LOAD variant,
                       // 1 drop the use lists of released variables
  ZR_RWUTIL,           // arg: -1 end the report writer
  ZR_FORMUTIL,         // end forms on the screen
  ZR_OFF_DELAY,        // OFF DELAY
  ZR_CATALOGUE,        // close the message catalogue
  ZR_DLL_END,          // end all DLL programs
  ZR_DIALOG_RESET,     // arg: 1 or `interactive`
  ZR_DEVICE_RESET,     // reset_device
  ZR_NUMBER_RESET,     // angle mode RAD (number format and DEFAULT are reset first)
  ZR_SCREEN_RESET,     // screen reset
  ZR_SCREEN_REFRESH,   // switch screen refresh back on
  ZR_PRERUN,           // prepare the root segment for a run
  ZR_PRERUN_RESOLVE,   // resolve line references of the further segments

  // Exit clean-up, run by terminate before the process ends.
  ZR_EXIT_SFA,         // add the statement profiles of the loaded segments to their files
  ZR_EXIT_DLL,         // end all DLL programs
  ZR_EXIT_FILES,       // close every open-file slot that has a stream
  ZR_EXIT_DB,          // db_exit
  ZR_EXIT_DEVICE,      // flush and close the printer devices

  ZR_COUNT
};

using ZdRoutineFn = int (*)(int arg);

// Puts `fn` into the table (replacing what was there; null removes it).
void zd_set_routine(ZdRoutine which, ZdRoutineFn fn);
ZdRoutineFn zd_get_routine(ZdRoutine which);

// Calls the routine; 0 when none is in the table.
int zd_call(ZdRoutine which, int arg = 0);

// Its name, for traces and tests ("ZR_DB_RESET").
const char *zd_routine_name(ZdRoutine which);
