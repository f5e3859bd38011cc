// The table of other areas' set-up, release and exit routines (subsys.h).
#include "kernel/src/subsys.h"

#include <cstdio>

#include "kernel/src/area.h"
#include "kernel/src/errors.h"

namespace {

// Filled by the areas' install functions (area.h).
ZdRoutineFn routines[ZR_COUNT];

// Indexed by ZdRoutine, so the order must follow the enum. The assertion below checks only the
// number of names; two swapped entries would compile and give wrong names.
const char *const names[] = {
    "ZR_READ_CONFIG",    "ZR_ASYNC_SETUP",   "ZR_RDEBUG_INIT",    "ZR_RDEBUG_OPEN",
    "ZR_CLEAR_FILES",    "ZR_DB_SETUP",      "ZR_DEVICE_SETUP",
    "ZR_EVENT_CLEAR",    "ZR_SFA_ALLOC",     "ZR_TERMINAL_SETUP", "ZR_TIO_SETUP",
    "ZR_KEY_POLLING",    "ZR_SIGNAL_SETUP",  "ZR_DLL_SETUP",      "ZR_DIALOG_SETUP",
    "ZR_DIALOG_CONNECT", "ZR_LEVELS",        "ZR_TIMER_OFF",      "ZR_SPECIAL_KEYS",
    "ZR_CLOSE_FILES",    "ZR_DB_RESET",      "ZR_RWUTIL",         "ZR_FORMUTIL",
    "ZR_OFF_DELAY",      "ZR_CATALOGUE",     "ZR_DLL_END",        "ZR_DIALOG_RESET",
    "ZR_DEVICE_RESET",   "ZR_NUMBER_RESET",  "ZR_SCREEN_RESET",   "ZR_SCREEN_REFRESH",
    "ZR_PRERUN",        "ZR_PRERUN_RESOLVE", "ZR_EXIT_SFA",      "ZR_EXIT_DLL",
    "ZR_EXIT_FILES",     "ZR_EXIT_DB",       "ZR_EXIT_DEVICE",
};

static_assert(sizeof(names) / sizeof(names[0]) == ZR_COUNT, "one name per routine");

}  // namespace

void zd_set_routine(ZdRoutine which, ZdRoutineFn fn) {
  ZD_ASSERT(which >= 0 && which < ZR_COUNT);
  routines[which] = fn;
}

ZdRoutineFn zd_get_routine(ZdRoutine which) {
  ZD_ASSERT(which >= 0 && which < ZR_COUNT);
  return routines[which];
}

// The table is static and starts out all null, so a routine nobody installed yields 0, which
// callers read as success. A caller that must tell a missing routine from a successful one has to
// use zd_get_routine.
int zd_call(ZdRoutine which, int arg) {
  ZdRoutineFn fn = zd_get_routine(which);
  return fn ? fn(arg) : 0;
}

// An index out of range gives "?" here, where the set and get functions assert.
const char *zd_routine_name(ZdRoutine which) {
  if (which < 0 || which >= ZR_COUNT) return "?";
  return names[which];
}

// ---- Area installation (area.h) ------------------------------------------------------

void AreaInstaller::refuse(const char *kind, uint32_t token) {
  // A row that fails to bind is counted and reported but does not stop the installation, so one
  // run shows every bad row of an area.
  ++refused_;
  std::fprintf(stderr, "area %s: the %s row 0x%04X does not bind\n", area_, kind, unsigned(token));
}

void AreaInstaller::statement(uint32_t token, StmtExecOp op) {
  if (!keyword_bind_exec(token, op)) refuse("statement", token);
}

void AreaInstaller::operation(uint32_t token, SecExecOp op) {
  if (!skeyword_bind_exec(token, op)) refuse("secondary", token);
}
