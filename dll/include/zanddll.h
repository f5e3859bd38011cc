/* The user part of a DLL program for zanddll.
 *
 * A library that BASIC programs reach with LOAD DLL and CALL DLL is a shared
 * object "NAME.so" in the installation's dll folder.  The host zanddll
 * loads it and looks up the four symbols below; the framework operations
 * further down are exported by zanddll itself, so the library links against
 * nothing (build it with -shared -fPIC and leave the framework symbols
 * undefined).
 *
 * CALL DLL NAME, "Func", a, b ... calls the row of dll_functions whose name
 * is "Func" (exact, case-sensitive).  Its arguments are checked against the
 * rows of dll_argdefs from first_arg on and handed to dll_dispatch as
 * pointers, by kind:
 *   INTEGER           int32_t *   into the block (changes come back)
 *   REAL              double *    an array of elcnt doubles (changes come
 *                                 back for the by-reference kinds)
 *   IntByValue REAL   int32_t *   an array of rounded integers
 *   zString           char *      a NUL-terminated copy
 *   String kinds      dll_string * one record per element; store with
 *                                 dll_str_store
 * The function returns 0 or an interpreter error number.
 */
#ifndef ZANDDLL_H
#define ZANDDLL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Argument kinds. */
enum {
  DLL_VarArg = 0,          /* any arguments from here on */
  DLL_IntByValue = 1,
  DLL_IntByReference = 2,
  DLL_IntArray = 3,
  DLL_RealByValue = 4,
  DLL_RealByReference = 5,
  DLL_RealArray = 6,
  DLL_zString = 7,
  DLL_String = 8,
  DLL_StringArray = 9
};

/* Descriptor types. */
enum { DLL_INTEGER = 1, DLL_REAL = 2, DLL_STRING = 3 };

typedef struct {
  const char *name; /* a row with a null name ends the table */
  int first_arg;    /* index of its first row in dll_argdefs */
  int arg_count;    /* number of rows */
} dll_function;

typedef struct {
  const char *name;
  int kind;
  int min_count; /* least elements of the array kinds */
} dll_argdef;

typedef struct {
  int32_t max_len;
  int32_t len;
  char *text; /* the element's bytes inside the block */
} dll_string;

typedef struct {
  int32_t type;
  int32_t by_ref;
  void *data; /* the first element in the host's view of the block */
  int32_t max_len;
  int32_t stride; /* 32-bit words per element */
  int32_t elcnt;
} dll_argdesc;

/* ---- provided by the library ---- */
extern const dll_function dll_functions[];
extern const dll_argdef dll_argdefs[];
/* Calls function `index` of dll_functions with the converted arguments. */
int dll_dispatch(int index, void **args);
/* Run once after attaching, and again before the host ends. */
void dll_setup(void);

/* ---- provided by zanddll ---- */
int dll_arg_count(void);                          /* descriptors, the name included */
void dll_get_arg(int i, dll_argdesc *out);        /* all zero outside 0..count-1 */
int dll_arg_no_copyback(int i);                   /* 0, or -1 for a bad index */
int dll_str_len(const dll_string *rec);
int dll_str_copy(const dll_string *rec, char *dst); /* NUL-terminated; the count */
int dll_str_store(const char *text, dll_string *rec); /* 0, or 18 when too long */
/* Asks the interpreter to serve a callback with `len` bytes of `text`
 * (1000-1003 output, 1100 run a statement, 2045 beep, ...): its result, or
 * -1 when the text does not fit the block. */
int dll_callback(int code, const char *text, int len);
/* The reply message of RunSrv-like functions. */
void dll_set_message(const char *text);

#ifdef __cplusplus
}
#endif

#endif
