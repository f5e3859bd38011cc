/* A user part for zanddll built by the tests: each function echoes and
 * changes its arguments by kind, or uses a framework operation. */
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "dll/include/zanddll.h"

const dll_argdef dll_argdefs[] = {
    /* 0 Ints */ {"a", DLL_IntByValue, 0}, {"b", DLL_IntByReference, 0}, {"c", DLL_IntArray, 2},
    /* 3 Reals */ {"a", DLL_RealByValue, 0}, {"b", DLL_RealByReference, 0}, {"c", DLL_RealArray, 1},
    /* 6 Strs */ {"a", DLL_zString, 0}, {"b", DLL_String, 0}, {"c", DLL_StringArray, 1},
    /* 9 Var */ {"any", DLL_VarArg, 0},
    /* 10 Say, Run */ {"text", DLL_String, 0}, {"result", DLL_IntByReference, 0},
    /* 12 Grow */ {"s", DLL_String, 0},
    /* 13 Cb */ {"code", DLL_IntByValue, 0}, {"text", DLL_String, 0}, {"result", DLL_IntByReference, 0},
    /* 16 Odd */ {"x", 42, 0},
};

enum { F_INTS, F_REALS, F_STRS, F_VAR, F_SAY, F_RUN, F_QUIT, F_GROW, F_SMASH, F_ERR, F_KEEP, F_NOP, F_CB, F_MARK, F_DIE };

const dll_function dll_functions[] = {
    {"Ints", 0, 3}, {"Reals", 3, 3}, {"Strs", 6, 3}, {"Var", 9, 1}, {"Say", 10, 1}, {"Run", 10, 2},
    {"Quit", 0, 0}, {"Grow", 12, 1}, {"Smash", 0, 0}, {"Err", 0, 0}, {"Keep", 1, 1}, {"Nop", 0, 0},
    {"Cb", 13, 3}, {"Mark", 1, 1}, {"Die", 0, 0}, {"Odd", 16, 1}, {NULL, 0, 0},
};

void dll_setup(void) {}

static int say(const char *text) { return dll_callback(1000, text, (int)strlen(text)); }

int dll_dispatch(int index, void **a) {
  char buf[300];
  switch (index) {
    case F_INTS: {
      int32_t *v = a[0], *r = a[1], *arr = a[2];
      dll_argdesc d;
      dll_get_arg(3, &d);
      *r = *v + 1;
      *v = -7; /* by value: never comes back */
      for (int i = 0; i < d.elcnt; ++i) arr[i] *= 10;
      return 0;
    }
    case F_REALS: {
      double *v = a[0], *r = a[1], *arr = a[2];
      dll_argdesc d;
      dll_get_arg(3, &d);
      *r = *v * 2;
      *v = 99;
      for (int i = 0; i < d.elcnt; ++i) arr[i] += 0.5;
      return 0;
    }
    case F_STRS: {
      const char *z = a[0];
      dll_string *b = a[1], *c = a[2];
      dll_argdesc d;
      dll_get_arg(3, &d);
      size_t n = strlen(z);
      for (size_t i = 0; i < n && i < sizeof buf - 1; ++i) buf[i] = (char)(z[i] >= 'a' && z[i] <= 'z' ? z[i] - 32 : z[i]);
      buf[n < sizeof buf - 1 ? n : sizeof buf - 1] = 0;
      int rc = dll_str_store(buf, b);
      if (rc) return rc;
      for (int i = 0; i < d.elcnt; ++i) {
        char t[100];
        dll_str_copy(&c[i], t);
        snprintf(buf, sizeof buf, "%s%d", t, i);
        if (dll_str_store(buf, &c[i])) return 18;
      }
      return 0;
    }
    case F_VAR: {
      int n = dll_arg_count();
      snprintf(buf, sizeof buf, "Var: %d arguments", n - 1);
      say(buf);
      for (int i = 1; i < n; ++i) {
        dll_argdesc d;
        dll_get_arg(i, &d);
        snprintf(buf, sizeof buf, "%d: type %d by_ref %d max_len %d stride %d elcnt %d", i, d.type, d.by_ref,
                 d.max_len, d.stride, d.elcnt);
        say(buf);
        if (d.type == DLL_INTEGER) *(int32_t *)a[i - 1] += 1;
        if (d.type == DLL_REAL) *(double *)a[i - 1] += 1;
      }
      return 0;
    }
    case F_SAY: {
      dll_string *s = a[0];
      int n = dll_str_copy(s, buf);
      return dll_callback(1000, buf, n);
    }
    case F_RUN: {
      dll_string *s = a[0];
      int32_t *r = a[1];
      int n = dll_str_copy(s, buf);
      *r = dll_callback(1100, buf, n);
      return 0;
    }
    case F_QUIT: _exit(3);
    case F_GROW: {
      dll_string *s = a[0];
      s->len = s->max_len + 1; /* a length past the maximum: the interpreter refuses it */
      return 0;
    }
    case F_SMASH: return -1; /* a broken argument area */
    case F_ERR: return 42;
    case F_KEEP: {
      /* an IntByReference whose change is kept from coming back */
      *(int32_t *)a[0] = 1234;
      return dll_arg_no_copyback(1);
    }
    case F_NOP: return 0;
    case F_CB: {
      /* any callback code with a text: its result comes back */
      int32_t code = *(int32_t *)a[0];
      dll_string *s = a[1];
      int32_t *r = a[2];
      int n = dll_str_copy(s, buf);
      *r = dll_callback(code, buf, n);
      return 0;
    }
    case F_MARK: {
      /* 2100 stores -1 in the first word of the parameter area, which
       * starts where the argument data ends: just past this integer */
      int32_t *r = a[0];
      int rc = dll_callback(2100, "abcd", 4);
      memcpy(r, (char *)r + 4, 4);
      return rc;
    }
    case F_DIE: kill(getpid(), SIGKILL); return 0;
    default: return -1;
  }
}
