// An area of the interpreter: the statements, functions and routines of one
// subject (the output statements, the events, program storage, ...) with
// their state, in the area's own source files.  Each area has one install
// function, listed in areas.def, which start-up (and every test program)
// runs once through install_areas() before anything else:
//
//     void install_events(AreaInstaller &a) {
//       a.statements(statement_ops);        // KwExecBind[]: statement rows
//       a.operations(function_ops);         // SkwExecBind[]: functions, operators
//       a.routine(ZR_EVENT_CLEAR, event_clear);
//       zd_hooks.eol_events = eol_events;   // hooks (hooks.h) and callback records
//     }
//
// A row that does not bind (no row has the token, or an execute operation
// for a row flagged unsupported) is a start-up failure naming the area and
// the token, never a statement that silently answers "Keyword not
// recognized".
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/keywords.h"
#include "kernel/src/subsys.h"

class AreaInstaller {
 public:
  explicit AreaInstaller(const char *area) : area_(area) {}

  void statement(uint32_t token, StmtExecOp op);
  void operation(uint32_t token, SecExecOp op);
  template <size_t N>
  void statements(const KwExecBind (&rows)[N]) {
    for (const KwExecBind &r : rows) statement(r.token, r.op);
  }
  template <size_t N>
  void operations(const SkwExecBind (&rows)[N]) {
    for (const SkwExecBind &r : rows) operation(r.token, r.op);
  }
  // Puts a set-up, release or exit routine into the subsystem table.
  void routine(ZdRoutine which, ZdRoutineFn fn) { zd_set_routine(which, fn); }

  const char *area() const { return area_; }
  // Rows refused so far.
  int refused() const { return refused_; }

 private:
  void refuse(const char *kind, uint32_t token);

  const char *area_;
  int refused_ = 0;
};

using AreaInstallFn = void (*)(AreaInstaller &);

struct Area {
  const char *name;
  AreaInstallFn install;
};

// The areas in installation order (areas.def).
const Area *area_list(size_t *count);

// Installs the areas of the list in order, once per process (later calls do
// nothing): every area, or with `through` the areas up to and including the
// one of that name (tests of the kernel alone install "prerun").  Returns
// the number of rows refused; each is reported on standard error.
int install_areas(const char *through = nullptr);
