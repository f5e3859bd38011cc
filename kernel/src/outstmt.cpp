#include "kernel/src/outstmt.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "kernel/src/devices.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/heap.h"
#include "kernel/src/hooks.h"
#include "kernel/src/keywords.h"
#include "kernel/src/msgtab.h"
#include "kernel/src/subsys.h"
#include "kernel/src/symbols.h"
#include "kernel/src/zconfig.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"
#include "outhnd/outfe.h"

namespace {

inline void check(int rc) {
  if (rc) raise_error(rc);
}

// ---- values ----------------------------------------------------------------

// Loads a numeric reference as a value: INTEGER and DINTEGER as INTEGER,
// REAL and SHORT as REAL.
void deref(RES *r) {
  if (!(r->type & R_POINTER)) return;
  int32_t cell = r->v.i;
  uint32_t t = r->type & R_TYPE_MASK;
  if (t == R_INTEGER || t == R_DINTEGER) {
    r->type = R_INTEGER;
    r->v.i = static_cast<int32_t>(zd.memory[cell]);
  } else {
    r->type = R_REAL;
    std::memcpy(&r->v.d, &zd.memory[cell], sizeof(DECNUM));
  }
}

bool is_string(const RES &r) {
  uint32_t t = r.type & R_TYPE_MASK;
  return !(r.type & (R_ARRAY | R_POINTER | R_STRUCT)) && (t == R_STRING || t == R_RSTRING);
}

bool is_number(const RES &r) {
  if (r.type & (R_ARRAY | R_STRUCT)) return false;
  uint32_t t = r.type & R_TYPE_MASK;
  return t == R_INTEGER || t == R_DINTEGER || t == R_REAL || t == R_SHORT;
}

const char *string_chars(const RES &r) { return heap_chars(r.v.s.index) + r.v.s.bofs; }

// The INTEGER value of a numeric result (rounded; error 20 when too large).
int32_t int_value(RES r) {
  deref(&r);
  if (!is_number(r)) ZD_FAIL("numeric value expected");
  uint32_t t = r.type & R_TYPE_MASK;
  if (t == R_INTEGER || t == R_DINTEGER) return r.v.i;
  DECNUM rd;
  math_round(&r.v.d, 0, &rd);
  int32_t out = 0;
  chk_math(math_to_long(&rd, &out));
  return out;
}

// A string result of a function: a temporary copy of `len` bytes.
void string_result(RES *res, const char *text, int32_t len) {
  int32_t index = alloc_tmp_str(len, text);
  res->type = R_STRING;
  res->id = 0;
  res->v.s.maxlen = len;
  res->v.s.index = index;
  res->v.s.len = len;
  res->v.s.bofs = 0;
}

void string_result(RES *res, const char *text) {
  string_result(res, text, static_cast<int32_t>(std::strlen(text)));
}

void int_result(RES *res, int32_t v) {
  res->type = R_INTEGER;
  res->id = 0;
  res->v.i = v;
}

// ---- the list executor -----------------------------------------------------

int control_of(int delimiter) {
  switch (delimiter) {
    case SK_COMMA: return OUT_ZONE;
    case SK_SEMI: return OUT_NOEOL;
    default: return OUT_EOL;
  }
}

struct ListOut {
  int32_t sc;
  int32_t display;

  void request(const char *text, int32_t len, int32_t control, int32_t fit) {
    check(out_text(text, len, sc, control, fit, display));
  }

  void number(const RES &r, int32_t control) {
    char buf[NFORMAT_SIZE + 2];
    int n = format_number(&r, buf);
    request(buf, n, control, 1);
  }

  // One element of a whole array, at heap word `cell`.
  void element(int type, int32_t cell, int32_t control) {
    RES r{};
    switch (type) {
      case T_STRING:
        request(heap_chars(cell), static_cast<int32_t>(zd.memory[cell]), control, 0);
        return;
      case T_INTEGER:
      case T_DINTEGER:
        r.type = R_INTEGER;
        r.v.i = static_cast<int32_t>(zd.memory[cell]);
        break;
      default:
        r.type = R_REAL;
        std::memcpy(&r.v.d, &zd.memory[cell], sizeof(DECNUM));
        break;
    }
    number(r, control);
  }

  void item(RES r, int delimiter) {
    int32_t control = control_of(delimiter);
    if (r.type & R_ARRAY) {
      int type = static_cast<int>(r.type & R_TYPE_MASK);
      int32_t words = elem_words(type, r.v.a.maxlen);
      int32_t each = delimiter == SK_COMMA ? static_cast<int32_t>(OUT_EOL) : control;
      for (int32_t i = 0; i < r.v.a.count; ++i) element(type, r.v.a.data + i * words, each);
      return;
    }
    deref(&r);
    if (is_string(r)) {
      request(string_chars(r), r.v.s.len, control, 0);
    } else if (is_number(r)) {
      number(r, control);
    } else {
      ZD_FAIL("output list: illegal value type");
    }
  }

  // TAB, SPA, LIN and PAGE.
  void layout(const RES &r) {
    int32_t n = r.v.w[1];
    switch (r.v.w[0]) {
      case SK_OUT_TAB:
        if (n < 0) raise_error(19);
        request(nullptr, n, OUT_TAB, 0);
        break;
      case SK_OUT_SPA:
        if (n < 0) raise_error(19);
        request(nullptr, n, OUT_SPA, 0);
        break;
      case SK_OUT_LIN:
        if (n >= 0) {
          request(nullptr, 0, OUT_CR, 0);
        } else {
          n = -n;
        }
        for (int32_t i = 0; i < n; ++i) request(nullptr, 0, OUT_LF, 0);
        break;
      case SK_OUT_PAGE:
        request(nullptr, 0, OUT_PAGE, 0);
        break;
      default:
        ZD_FAIL("output list: illegal layout function");
    }
  }
};

// ---- operations of the output-list functions and printer words -------------

int op_outword_count(int token, RES *res) {
  int32_t n = operand_int();
  res->type = R_OUTWORD;
  res->id = 0;
  res->v.w[0] = token;
  res->v.w[1] = n;
  return 0;
}

int op_outword(int token, RES *res) {
  res->type = R_OUTWORD;
  res->id = 0;
  res->v.w[0] = token;
  res->v.w[1] = 0;
  return 0;
}

// ---- statements -------------------------------------------------------------

int disp_stmt(int) {
  out_list(SC_CRT, false);
  return 0;
}

int ldisp_stmt(int) {
  out_list(SC_CRT, true);
  return 0;
}

int print_stmt(int) {
  out_list(dev_printer_is, false);
  return 0;
}

int32_t pseudo_of(int token) {
  switch (token) {
    case TK_PRINTER_IS: return SC_PRINTER_IS;
    case TK_SYSTEM_PRINTER_IS: return SC_SYSTEM_PRINTER;
    default: return SC_PRINT_ALL;
  }
}

int32_t device_word(int token) {
  switch (token) {
    case SK_PR_STDOUT: return SC_STDOUT;
    case SK_PR_STDERR: return SC_STDERR;
    case SK_PR_TTY: return SC_TTY;
    case SK_PR_CONSOLE: return SC_CONSOLE;
    default: return 0;
  }
}

// PRINTER IS, SYSTEM PRINTER IS, PRINT ALL IS: target [, option ...].
int printer_stmt(int token) {
  if (token == TK_PRINTER_IS) {
    if (int rc = zd_call(ZR_RWUTIL, 2)) return rc;
  }
  RES r;
  int d = xpxa_ref(&r);
  PrinterTarget target;
  if (r.type == R_OUTWORD) {
    target.code = device_word(r.v.w[0]);
    if (!target.code) return 1004;
  } else if (is_string(r)) {
    target.kind = PrinterTarget::Text;
    target.text = string_chars(r);
    target.length = r.v.s.len;
  } else {
    RES v = r;
    deref(&v);
    if (!is_number(v)) ZD_FAIL("PRINTER IS: illegal target");
    target.code = int_value(v);
  }
  PrinterOption options[16];
  int n = 0;
  while (d != SK_EOL) {
    d = xpxa_ref(&r);
    if (r.type != R_OUTWORD) ZD_FAIL("PRINTER IS: option expected");
    PrinterOption o{};
    switch (r.v.w[0]) {
      case SK_PR_WIDTH: o = {PrinterOption::Width, r.v.w[1]}; break;
      case SK_PR_SIZE: o = {PrinterOption::Size, r.v.w[1]}; break;
      case SK_PR_TRANSPARENT: o = {PrinterOption::Transparent, 0}; break;
      default: return 1004;
    }
    if (n < static_cast<int>(std::size(options))) {
      options[n++] = o;
    } else {
      // Only the effect of the last options of each kind matters; keep the
      // list bounded by dropping the oldest.
      std::memmove(options, options + 1, sizeof options - sizeof options[0]);
      options[n - 1] = o;
    }
  }
  return set_printer(pseudo_of(token), target, options, n);
}

// MASS STORAGE IS s, MSI s.
int msi_stmt(int) {
  RES r;
  xpxa_ref(&r);
  if (!is_string(r)) ZD_FAIL("MSI: string expected");
  return dev_msi(string_chars(r), r.v.s.len);
}

int printer_sync_stmt(int) { return dev_printer_sync(); }

// REQUEST sc [, var]
int request_stmt(int) {
  RES r;
  int d = xpxa_ref(&r);
  int32_t sc = int_value(r);
  if (int rc = dev_request(sc)) return rc;
  if (d == SK_COMMA) {
    RES v;
    xpxa_ref(&v);
    if (!(v.type & R_POINTER)) ZD_FAIL("REQUEST: variable expected");
    int32_t cell = v.v.i;
    switch (v.type & R_TYPE_MASK) {
      case R_INTEGER:
      case R_DINTEGER:
        zd.memory[cell] = 0;
        break;
      default: {
        DECNUM zero;
        math_zero(&zero);
        std::memcpy(&zd.memory[cell], &zero, sizeof zero);
        break;
      }
    }
  }
  return 0;
}

int release_stmt(int) {
  RES r;
  xpxa_ref(&r);
  return dev_release(int_value(r));
}

// CRTCOLS= n and CRTLINES= n.
int crtsize_stmt(int token) {
  RES r;
  xpxa_ref(&r);
  int32_t n = int_value(r);
  int32_t lo = token == TK_CRTCOLS_EQ ? 80 : 24;
  if (n < lo || n > 255) return 881;
  int32_t cols, lines;
  out_screen_size(&cols, &lines);
  int32_t old_cols = cols;
  if (token == TK_CRTCOLS_EQ) cols = n;
  else lines = n;
  if (out_screen_resize(cols, lines) != 0) return 880;
  if (token == TK_CRTCOLS_EQ && crt_width == old_cols) crt_width = n;
  return 0;
}

// ---- functions ----------------------------------------------------------------

void read_string(const char **chars, int *len) { read_string_operand(chars, len); }

int fn_pntr(int, RES *res) {
  int_result(res, dev_pntr());
  return 0;
}

int fn_mappntr(int, RES *res) {
  int32_t sc = operand_int();
  char out[PRINTER_TEXT_MAX + 16];
  check(dev_mappntr(sc, out, sizeof out));
  string_result(res, out);
  return 0;
}

int fn_mapfname(int, RES *res) {
  const char *s;
  int n;
  read_string(&s, &n);
  char out[FNAME_MAX + 1];
  check(dev_mapfname(s, n, out, sizeof out));
  string_result(res, out);
  return 0;
}

int fn_mapvol(int, RES *res) {
  const char *s;
  int n;
  read_string(&s, &n);
  char out[FNAME_MAX + 1];
  check(dev_mapvol(s, n, out, sizeof out));
  string_result(res, out);
  return 0;
}

int fn_mmspec(int, RES *res) {
  char out[VOLUME_NAME_MAX + 2];
  dev_mmspec(out, sizeof out);
  string_result(res, out);
  return 0;
}

int fn_ldspec(int, RES *res) {
  char out[VOLUME_NAME_MAX + 2];
  dev_ldspec(out, sizeof out);
  string_result(res, out);
  return 0;
}

int fn_crtcols(int token, RES *res) {
  int32_t cols, lines;
  out_screen_size(&cols, &lines);
  int_result(res, token == SK_CRTCOLS ? cols : lines);
  return 0;
}

int fn_errmsg(int, RES *res) {
  int32_t n = operand_int();
  char buf[256];
  int len = errmsg_func(n, buf, sizeof buf);
  string_result(res, buf, len);
  return 0;
}

// ---- bindings and routines ----------------------------------------------------

const KwExecBind statement_ops[] = {
    {TK_DISP, disp_stmt},
    {TK_LDISP, ldisp_stmt},
    {TK_PRINT, print_stmt},
    {TK_PRINTER_IS, printer_stmt},
    {TK_SYSTEM_PRINTER_IS, printer_stmt},
    {TK_PRINT_ALL_IS, printer_stmt},
    {TK_MASS_STORAGE_IS, msi_stmt},
    {TK_MSI, msi_stmt},
    {TK_PRINTER_SYNC, printer_sync_stmt},
    {TK_REQUEST, request_stmt},
    {TK_RELEASE, release_stmt},
    {TK_CRTCOLS_EQ, crtsize_stmt},
    {TK_CRTLINES_EQ, crtsize_stmt},
};

const SkwExecBind operation_ops[] = {
    {SK_OUT_TAB, op_outword_count},
    {SK_OUT_SPA, op_outword_count},
    {SK_OUT_LIN, op_outword_count},
    {SK_OUT_PAGE, op_outword},
    {SK_PR_WIDTH, op_outword_count},
    {SK_PR_SIZE, op_outword_count},
    {SK_PR_TRANSPARENT, op_outword},
    {SK_PR_STDOUT, op_outword},
    {SK_PR_STDERR, op_outword},
    {SK_PR_TTY, op_outword},
    {SK_PR_CONSOLE, op_outword},
    {SK_PNTR, fn_pntr},
    {SK_MAPPNTRS, fn_mappntr},
    {SK_MAPFNAMES, fn_mapfname},
    {SK_MAPVOLS, fn_mapvol},
    {SK_MMSPECS, fn_mmspec},
    {SK_LDSPECS, fn_ldspec},
    {SK_CRTCOLS, fn_crtcols},
    {SK_CRTLINES, fn_crtcols},
    {SK_ERRMSGS, fn_errmsg},
};

struct Binder {
  Binder() {
    keyword_bind_exec(statement_ops, std::size(statement_ops));
    skeyword_bind_exec(operation_ops, std::size(operation_ops));
  }
};
const Binder binder;

void record_error(int error) { set_error(error); }

int read_config_routine(int) { return read_config() < 0 ? 1 : 0; }

int device_setup_routine(int) {
  dev_set_error_hook(record_error);
  return setup_dev();
}

int device_reset_routine(int) {
  reset_device();
  return 0;
}

int catalogue_routine(int) {
  msgcat_close();
  return 0;
}

ZD_ROUTINE(ZR_READ_CONFIG, read_config_routine);
ZD_ROUTINE(ZR_DEVICE_SETUP, device_setup_routine);
ZD_ROUTINE(ZR_DEVICE_RESET, device_reset_routine);
ZD_ROUTINE(ZR_EXIT_DEVICE, device_reset_routine);
ZD_ROUTINE(ZR_CATALOGUE, catalogue_routine);

}  // namespace

int format_number(const RES *value, char *buf) {
  RES r = *value;
  deref(&r);
  DECNUM d;
  uint32_t t = r.type & R_TYPE_MASK;
  if (t == R_INTEGER || t == R_DINTEGER) math_from_long(r.v.i, &d);
  else d = r.v.d;
  nformat(&d, buf);
  int n = static_cast<int>(std::strlen(buf));
  buf[n++] = ' ';
  buf[n] = '\0';
  return n;
}

void out_list(int32_t select_code, bool line_mode) {
  ListOut out{select_code, line_mode ? 0 : 1};
  bool last_item = false;
  int last_delim = SK_EOL;
  for (;;) {
    uint16_t w = *zd.line;
    if (w == SK_EOL) {
      ++zd.line;
      break;
    }
    if (w == SK_COMMA || w == SK_SEMI) {
      // A leading or doubled separator.
      ++zd.line;
      if (w == SK_COMMA) out.request(nullptr, 0, OUT_ZONE, 0);
      last_item = false;
      last_delim = w;
      continue;
    }
    RES r;
    int d = xpxa_ref(&r);
    if (r.type == R_OUTWORD) {
      out.layout(r);
      if (d == SK_COMMA) out.request(nullptr, 0, OUT_ZONE, 0);
      last_item = false;
    } else {
      out.item(r, d);
      last_item = true;
    }
    last_delim = d;
    if (d == SK_EOL) break;
  }
  if (!last_item) {
    int32_t control = last_delim == SK_SEMI ? static_cast<int32_t>(OUT_NOEOL) : OUT_EOL;
    out.request(nullptr, 0, control, 0);
  }
  if (select_code == SC_CRT && zd_hooks.screen_update) zd_hooks.screen_update();
}

int idisp(const RES *value) {
  RES r = *value;
  deref(&r);
  if (is_string(r)) return out_crt(string_chars(r), r.v.s.len);
  char buf[NFORMAT_SIZE + 2];
  int n = format_number(&r, buf);
  return out_crt(buf, n);
}
