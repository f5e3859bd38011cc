#include "crt/crtenv.h"
#include "base/errnum.h"

CrtEnv crt_env;

int crt_formutil(int op, int type, int mode, int n) {
  if (crt_env.formutil) return crt_env.formutil(op, type, mode, n);
  // No forms layer: no form is ever active.
  if (op == FU_LEAVE || op == FU_ACTIVE) return 0;
  return E_NO_FORM;
}
