// The multi-tasking statements and functions.  This system accepts them
// without offering tasks: REQUEST # and ATTACH # report success through a
// status variable (or error 400 without one), RELEASE # only evaluates its
// operand, TSTAT is error 400, OWNID, PPID and XOWNID are 0.  TASKID (the
// process id or the -taskid value) is a numeric function of its own.
#include "kernel/src/area.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "base/keywords.h"
#include "kernel/src/symbols.h"
#include "kernel/src/values.h"
#include "kernel/src/zd.h"

namespace {

// Stores 0 into the status operand: a numeric reference, or a value that
// names its variable.  False when the operand is no numeric variable.
bool store_zero(const RES &r) {
  RES target = r;
  if (!(r.type & R_POINTER)) {
    if (!(r.id & 0x8000) || (r.id >> 16)) return false;
    int type, dims;
    int32_t bounds, data;
    get_var(static_cast<uint16_t>(r.id), 0, &type, &dims, &bounds, &data);
    if (dims || (type != SYM_INTEGER && type != SYM_DINTEGER && type != SYM_REAL && type != SYM_SHORT))
      return false;
    target.type = static_cast<uint32_t>(type) | R_POINTER;
    target.v.i = data;
  }
  ass_ival(&target, 0);
  return true;
}

// REQUEST #n [, status], ATTACH #n [, status]
int request_stmt(int) {
  RES r;
  int d = xpxa_ref(&r);
  adjust(R_INTEGER, &r);
  if (d != SK_COMMA) return E_NO_TASK;
  RES status;
  xpxa_ref(&status);
  return store_zero(status) ? 0 : E_BAD_VALUE;
}

// RELEASE #n
int release_stmt(int) {
  RES r;
  xpxa_ref(&r);
  adjust(R_INTEGER, &r);
  return 0;
}

int int_result(RES *res, int32_t v) {
  res->type = R_INTEGER;
  res->id = 0;
  res->v.i = v;
  return 0;
}

// TSTAT(n): tasks are not available.
int fn_tstat(int, RES *res) {
  get_ival(res);
  return E_NO_TASK;
}

int fn_zero(int, RES *res) { return int_result(res, 0); }

// XOWNID(n): evaluates n.
int fn_xownid(int, RES *res) {
  get_ival(res);
  return int_result(res, 0);
}

const KwExecBind statement_ops[] = {
    {TK_REQUEST_HASH, request_stmt},
    {TK_ATTACH_HASH, request_stmt},
    {TK_RELEASE_HASH, release_stmt},
};

const SkwExecBind function_ops[] = {
    {SK_TSTAT, fn_tstat},
    {SK_OWNID, fn_zero},
    {SK_PPID, fn_zero},
    {SK_XOWNID, fn_xownid},
};

}  // namespace

void install_tasks(AreaInstaller &a) {
  a.statements(statement_ops);
  a.operations(function_ops);
}
