#include "kernel/src/operands.h"
#include "kernel/src/outstmt.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "crt/crtenv.h"
#include "crt/edit.h"
#include "crt/screen.h"
#include "crt/tt.h"
#include "kernel/src/area.h"
#include "kernel/src/devices.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/heap.h"
#include "kernel/src/hooks.h"
#include "base/keywords.h"
#include "base/msgtab.h"
#include "kernel/src/subsys.h"
#include "kernel/src/symbols.h"
#include "kernel/src/utype.h"
#include "kernel/src/zconfig.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"
#include "outhnd/outfe.h"
#include "outhnd/prthnd.h"

namespace {

inline void check(int rc) {
  if (rc) raise_error(rc);
}

}  // namespace

int32_t numeric_cell(const RES &r, uint32_t *type) {
  if (r.type & R_POINTER) {
    *type = r.type & R_TYPE_MASK;
    return r.v.i;
  }
  if (r.id & 0x8000) {
    int t, dims;
    int32_t bounds, data;
    get_var(static_cast<uint16_t>(r.id), 0, &t, &dims, &bounds, &data);
    if (dims == 0 && (t == SYM_INTEGER || t == SYM_DINTEGER || t == SYM_REAL || t == SYM_SHORT)) {
      *type = static_cast<uint32_t>(t);
      return data;
    }
  }
  ZD_BAD_CODE("numeric variable expected");
}

namespace {

// Assigns text to a string result that names a string cell (STRING: error
// 18 when too long; RSTRING: the substring, padded with blanks).
void assign_text(const RES &r, const char *text, int32_t n) {
  char *dst = heap_chars(r.v.s.index) + r.v.s.bofs;
  if ((r.type & R_TYPE_MASK) == R_RSTRING) {
    int32_t take = n < r.v.s.len ? n : r.v.s.len;
    std::memmove(dst, text, static_cast<size_t>(take));
    std::memset(dst + take, ' ', static_cast<size_t>(r.v.s.len - take));
    return;
  }
  if (n > r.v.s.maxlen) raise_error(E_SUBSTRING);
  std::memmove(dst, text, static_cast<size_t>(n));
  zd.memory[r.v.s.index] = static_cast<uint32_t>(n);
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
  if (!is_number(r)) number_required(r.type, "numeric value expected");
  uint32_t t = r.type & R_TYPE_MASK;
  if (t == R_INTEGER || t == R_DINTEGER) return r.v.i;
  return real_to_int(&r.v.d);
}

// The kernel's string_result, beside the overload for C strings.
using ::string_result;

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

  // Every element of the heap block at `block` (a scalar is one element).
  void block_elements(int32_t block, int32_t control) {
    for_each_element(block, [&](int type, int32_t, int32_t cell) { element(type, cell, control); });
  }

  void item(RES r, int delimiter) {
    int32_t control = control_of(delimiter);
    member_array_to_array(&r);
    if (is_instance_array(r)) {
      for (int32_t i = 0; i < r.v.a.count; ++i) item(instance_element(r, i), delimiter);
      return;
    }
    if (r.type == R_STRUCT) {
      // Each member in declaration order; after a comma each value ends
      // its line.
      int32_t each = delimiter == SK_COMMA ? static_cast<int32_t>(OUT_EOL) : control;
      const ClassRecord *cls = cls_from_handle(r.v.u.cls);
      for (int32_t k = 0; k < cls->i_member_cnt; ++k)
        block_elements(r.v.u.data + cls->members[k].offset, each);
      return;
    }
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
      ZD_BAD_CODE("output list: illegal value type");
    }
  }

  // TAB, SPA, LIN and PAGE.
  void layout(const RES &r) {
    int32_t n = r.v.w[1];
    switch (r.v.w[0]) {
      case SK_OUT_TAB:
        if (n < 0) raise_error(E_BAD_VALUE);
        request(nullptr, n, OUT_TAB, 0);
        break;
      case SK_OUT_SPA:
        if (n < 0) raise_error(E_BAD_VALUE);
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
        ZD_BAD_CODE("output list: illegal layout function");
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
    if (!target.code) return E_UNKNOWN_KEYWORD;
  } else if (is_string(r)) {
    target.kind = PrinterTarget::Text;
    target.text = string_chars(r);
    target.length = r.v.s.len;
  } else {
    RES v = r;
    deref(&v);
    if (!is_number(v)) ZD_BAD_CODE("PRINTER IS: illegal target");
    target.code = int_value(v);
  }
  PrinterOption options[16];
  int n = 0;
  while (d != SK_EOL) {
    d = xpxa_ref(&r);
    if (r.type != R_OUTWORD) ZD_BAD_CODE("PRINTER IS: option expected");
    PrinterOption o{};
    switch (r.v.w[0]) {
      case SK_PR_WIDTH: o = {PrinterOption::Width, r.v.w[1]}; break;
      case SK_PR_SIZE: o = {PrinterOption::Size, r.v.w[1]}; break;
      case SK_PR_TRANSPARENT: o = {PrinterOption::Transparent, 0}; break;
      default: return E_UNKNOWN_KEYWORD;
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
  if (!is_string(r)) string_required(r.type, "MSI: string expected");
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
    uint32_t type;
    int32_t cell = numeric_cell(v, &type);
    if (type == R_INTEGER || type == R_DINTEGER) {
      zd.memory[cell] = 0;
    } else {
      DECNUM zero;
      math_zero(&zero);
      std::memcpy(&zd.memory[cell], &zero, sizeof zero);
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
  if (n < lo || n > 255) return E_SCREEN_DIMENSION;
  int32_t cols, lines;
  out_screen_size(&cols, &lines);
  int32_t old_cols = cols;
  if (token == TK_CRTCOLS_EQ) cols = n;
  else lines = n;
  if (out_screen_resize(cols, lines) != 0) return E_TERMINAL_TYPE;
  if (token == TK_CRTCOLS_EQ && crt_width == old_cols) crt_width = n;
  return 0;
}

// READ LABEL [ON volume] TO target: the name of the current MSI volume or of
// the volume named; a whole string array receives every configured volume
// name in order, the current MSI volume marked by a trailing "*".
// Stored form: [" ON " volume-item] " TO " target-item <EOL> (the volume
// item is closed by " TO ").
int read_label_stmt(int) {
  int index = msi_index;
  Operands in("READ LABEL: bad operands");
  if (in.take(SK_ON)) {
    RES volume;
    int d = xpxa_ref(&volume);
    if (!is_string(volume)) string_required(volume.type, "READ LABEL: string expected");
    if (int rc = dev_volume_index(string_chars(volume), volume.v.s.len, &index)) return rc;
    if (d != SK_TO) ZD_BAD_CODE("READ LABEL: TO expected");
  } else {
    in.take(SK_TO);
  }
  RES t;
  xpxa_ref(&t);
  if (t.type & R_ARRAY) {
    if ((t.type & R_TYPE_MASK) != R_STRING) ZD_BAD_CODE("READ LABEL: string array expected");
    int32_t words = elem_words(T_STRING, t.v.a.maxlen);
    for (int32_t i = 0; i < t.v.a.count; ++i) {
      int32_t cell = t.v.a.data + i * words;
      char name[VOLUME_NAME_MAX + 2] = "";
      if (i < volume_count()) {
        get_device(i, name, nullptr);
        if (i == msi_index) std::strcat(name, "*");
      }
      int32_t n = static_cast<int32_t>(std::strlen(name));
      if (n > t.v.a.maxlen) return E_SUBSTRING;
      std::memcpy(heap_chars(cell), name, static_cast<size_t>(n));
      zd.memory[cell] = static_cast<uint32_t>(n);
    }
    return 0;
  }
  if (!is_string(t)) ZD_BAD_CODE("READ LABEL: string variable expected");
  char name[VOLUME_NAME_MAX + 1] = "";
  get_device(index, name, nullptr);
  assign_text(t, name, static_cast<int32_t>(std::strlen(name)));
  return 0;
}

// ---- CURSOR --------------------------------------------------------------------

bool form_active() { return crt_formutil(FU_ACTIVE, 0, 0, 0) != 0; }

// Consecutive cells with `bit` from the cursor.
int32_t field_length(uint16_t bit) {
  ScreenLine *lp = curbp->b_dotp;
  if (is_header(lp)) return 0;
  int32_t n = 0;
  for (int i = curbp->b_doto; i < lp->l_used && (lp->cells()[i] & bit); ++i) ++n;
  return n;
}

void set_protect(ScreenLine *lp, bool on) {
  if (on) lp->l_flags |= LF_PROTECTED;
  else lp->l_flags &= ~LF_PROTECTED;
  line_changed(lp, 0, lp->l_used);
}

// PL n / UPL n: n lines from the cursor line; the cursor stays.
int protect_lines(int32_t n, bool on) {
  if (is_header(curbp->b_dotp)) {
    if (!on) return 0;
    if (!line_open()) return E_MEMORY;
  }
  ScreenLine *lp = curbp->b_dotp;
  for (int32_t i = 0; i < n && !is_header(lp); ++i, lp = lp->l_fp) set_protect(lp, on);
  crt_set_flag(WF_HARD);
  return 0;
}

void protect_all(bool on) {
  for (ScreenLine *lp = curbp->b_linep->l_fp; !is_header(lp); lp = lp->l_fp) set_protect(lp, on);
  crt_set_flag(WF_HARD);
}

// IF* and OF*.
int field_star(uint16_t bit, int type) {
  ScreenLine *lp = curbp->b_dotp;
  if (form_active() || (!is_header(lp) && is_form_line(lp))) {
    // Forward to the next field cell, on this line or a following one.
    int col = curbp->b_doto;
    for (; !is_header(lp); lp = lp->l_fp, col = 0) {
      int i = col;
      while (i < lp->l_used && !(lp->cells()[i] & bit)) ++i;
      if (i < lp->l_used) {
        curbp->b_dotp = lp;
        curbp->b_doto = i;
        break;
      }
    }
    crt_set_flag(WF_MOVE);
    if (form_active()) {
      if (int rc = crt_formutil(FU_UNDER, type, 0, 0)) return rc;
    }
  } else if (!is_header(lp)) {
    // Back to the first cell of the field the cursor is in.
    int i = curbp->b_doto;
    if (i < lp->l_used && (lp->cells()[i] & bit)) {
      while (i > 0 && (lp->cells()[i - 1] & bit)) --i;
      curbp->b_doto = i;
      crt_set_flag(WF_MOVE);
    }
  }
  if (zd.trace >= 4)
    std::fprintf(stderr, "%s y=%d, x=%d\n", type == FT_IF ? "IF*" : "OF*", crt_ypos(), crt_xpos());
  return 0;
}

bool is_field_word(uint32_t token) {
  return token == SK_DSP_IF_HASH || token == SK_DSP_OF_HASH || token == SK_DSP_CF_HASH;
}

// IF# n, OF# n and CF# n: input field n (the next INPUT fills it), output
// field n (the next DISP item goes there), or input field n for change
// (Tab goes on from it).  The forms layer's error, or 121 for n < 1.
int field_select(uint32_t token, int32_t n) {
  if (n < 1) return E_BAD_CURSOR;
  switch (token) {
    case SK_DSP_IF_HASH:
      if (int rc = crt_formutil(FU_FIELD, FT_IF, FU_FPTR, n - 1)) return rc;
      return crt_formutil(FU_FIELD, FT_IF, FU_CSR | FU_SETCF, n);
    case SK_DSP_OF_HASH:
      if (int rc = crt_formutil(FU_FIELD, FT_OF, FU_FPTR, n - 1)) return rc;
      return crt_formutil(FU_FIELD, FT_OF, FU_CSR, n);
    default:
      return crt_formutil(FU_FIELD, FT_IF, FU_CSR | FU_SETCF, n);
  }
}

// One CURSOR item given by a word of the display table.
int cursor_word(const RES &r) {
  int32_t n = r.v.w[1];
  auto attr = [&](bool on, uint16_t bits) -> int {
    if (n < 1 || n > 5000) return E_BAD_CURSOR;
    return crt_set_attr(on, bits, n) ? 0 : E_MEMORY;
  };
  switch (r.v.w[0]) {
    case SK_DSP_IV: return attr(true, C_INVERSE);
    case SK_DSP_BL: return attr(true, C_BLINK);
    case SK_DSP_UL: return attr(true, C_UNDERLINE);
    case SK_DSP_HB: return attr(true, C_HALFBRIGHT);
    case SK_DSP_RE: return attr(false, C_ENH);
    case SK_DSP_IF: return attr(true, C_INFIELD);
    case SK_DSP_RIF: return attr(false, C_INFIELD);
    case SK_DSP_OF: return attr(true, C_OUTFIELD);
    case SK_DSP_ROF: return attr(false, C_OUTFIELD);
    case SK_DSP_PL:
      if (n < 1) return E_BAD_CURSOR;
      return protect_lines(n, true);
    case SK_DSP_UPL:
      if (n < 1) return E_BAD_CURSOR;
      if (form_active()) return E_FORM_ACTIVE;
      return protect_lines(n, false);
    case SK_DSP_PALL:
      protect_all(true);
      return 0;
    case SK_DSP_UPALL:
      if (form_active()) return E_FORM_ACTIVE;
      protect_all(false);
      return 0;
    case SK_DSP_IFSTAR: return field_star(C_INFIELD, FT_IF);
    case SK_DSP_OFSTAR: return field_star(C_OUTFIELD, FT_OF);
    case SK_DSP_IF_HASH:
    case SK_DSP_OF_HASH:
    case SK_DSP_CF_HASH: return field_select(uint32_t(r.v.w[0]), n);
    default: return E_UNKNOWN_KEYWORD;
  }
}

// Moves the cursor: line first, then column (0: not given).  A line alone
// keeps the cursor's column.
int cursor_to(int32_t x, int32_t y) {
  if (y) {
    if (!x) x = crt_xpos();
    crt_goto_line(y);
  }
  if (x) crt_goto_col(x);
  return 0;
}

// CURSOR item, item ...  A position (x, y) is stored as an x item closed by
// "," and a y item closed by ")"; a left-out x is a bare "," before the y
// item, a left-out y a bare ")" after the ",", and "(x)" an x item closed
// by ")".  After a ")" a bare "," separates the next item; the other items
// are closed by their separator; the list ends with <EOL>.
int cursor_stmt(int) {
  int rc = 0;
  bool after_paren = false;
  auto word = [&](const RES &r, int d) {
    rc = cursor_word(r);
    after_paren = d == SK_RPAREN;
    return rc == 0 && d != SK_EOL;
  };
  Operands in("CURSOR: bad list");
  for (;;) {
    if (!in.more() || in.take(SK_EOL)) break;
    if (after_paren) {
      after_paren = false;
      if (in.take(SK_COMMA)) continue;
    }
    int32_t x = 0, y = 0;
    bool y_given = false;
    int d;
    RES r;
    if (in.take(SK_COMMA)) {  // "(,y)"
      d = xpxa_ref(&r);
      y = int_value(r);
      y_given = true;
    } else {
      d = xpxa_ref(&r);
      if (r.type == R_OUTWORD) {
        if (!word(r, d)) break;
        continue;
      }
      x = int_value(r);
      if (x < 1) {
        rc = E_BAD_CURSOR;
        break;
      }
      if (d == SK_COMMA) {
        if (in.take(SK_RPAREN)) {  // "(x,)"
          d = SK_RPAREN;
        } else {
          d = xpxa_ref(&r);
          if (r.type == R_OUTWORD) {  // "(x)" followed by another item
            cursor_to(x, 0);
            if (!word(r, d)) break;
            continue;
          }
          y = int_value(r);
          y_given = true;
        }
      }
    }
    if (y_given && y < 1) {
      rc = E_BAD_CURSOR;
      break;
    }
    cursor_to(x, y);
    if (d == SK_EOL) break;
    after_paren = d == SK_RPAREN;
  }
  update_screen();
  return rc;
}

// ---- functions ----------------------------------------------------------------

int fn_xpos(int, RES *res) {
  int_result(res, crt_xpos());
  return 0;
}

int fn_ypos(int, RES *res) {
  int_result(res, crt_ypos());
  return 0;
}

int fn_fieldlen(int token, RES *res) {
  bool in = token == SK_IFLEN;
  int32_t n = field_length(in ? C_INFIELD : C_OUTFIELD);
  if (zd.trace >= 4) std::fprintf(stderr, in ? "IFLEN = %ld\n" : "OFLEN = %ld\n", static_cast<long>(n));
  int_result(res, n);
  return 0;
}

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

// A function of a file or volume name whose text the device layer's `map`
// gives.
template <int (*map)(const char *, int, char *, std::size_t)>
int fn_map_name(int, RES *res) {
  const char *s;
  int n;
  read_string(&s, &n);
  char out[FNAME_MAX + 1];
  check(map(s, n, out, sizeof out));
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
    {TK_READ_LABEL, read_label_stmt},
    {TK_CURSOR, cursor_stmt},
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
    {SK_MAPFNAMES, fn_map_name<dev_mapfname>},
    {SK_MAPVOLS, fn_map_name<dev_mapvol>},
    {SK_MMSPECS, fn_mmspec},
    {SK_LDSPECS, fn_ldspec},
    {SK_CRTCOLS, fn_crtcols},
    {SK_CRTLINES, fn_crtcols},
    {SK_ERRMSGS, fn_errmsg},
    {SK_XPOS, fn_xpos},
    {SK_YPOS, fn_ypos},
    {SK_IFLEN, fn_fieldlen},
    {SK_OFLEN, fn_fieldlen},
};
// The words of the display table (CURSOR items): with a count, or alone.
const uint32_t display_counted[] = {SK_DSP_IV, SK_DSP_BL, SK_DSP_UL, SK_DSP_HB, SK_DSP_RE,
                                    SK_DSP_PL, SK_DSP_UPL, SK_DSP_IF, SK_DSP_OF, SK_DSP_RIF,
                                    SK_DSP_ROF, SK_DSP_IF_HASH, SK_DSP_OF_HASH, SK_DSP_CF_HASH};
const uint32_t display_alone[] = {SK_DSP_PALL, SK_DSP_UPALL, SK_DSP_IFSTAR, SK_DSP_OFSTAR};


void record_error(int error) { set_error(error); }

int read_config_routine(int) { return read_config() < 0 ? 1 : 0; }

void terminal_size(int32_t *cols, int32_t *lines) {
  *cols = crt_cols;
  *lines = crt_lines;
}

int terminal_resize(int32_t, int32_t) { return ttresize(); }

int device_setup_routine(int) {
  zd_hooks.device_error = record_error;
  out_env.screen_size = terminal_size;
  out_env.screen_resize = terminal_resize;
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
  Operands in("PRINT: bad list");
  for (;;) {
    if (!in.more() || in.take(SK_EOL)) break;
    uint16_t w = in.peek();
    if (w == SK_COMMA || w == SK_SEMI) {
      // A leading or doubled separator.
      in.word();
      if (w == SK_COMMA) out.request(nullptr, 0, OUT_ZONE, 0);
      last_item = false;
      last_delim = w;
      continue;
    }
    RES r;
    int d = xpxa_ref(&r);
    if (r.type == R_OUTWORD && is_field_word(uint32_t(r.v.w[0]))) {
      // A field selected: the next item goes there, and a list that ends
      // here leaves the cursor in the field.
      check(field_select(uint32_t(r.v.w[0]), r.v.w[1]));
      last_item = true;
    } else if (r.type == R_OUTWORD) {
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
  if (select_code == SC_CRT) update_screen();
}

int idisp(const RES *value) {
  RES r = *value;
  deref(&r);
  if (is_string(r)) return out_crt(string_chars(r), r.v.s.len);
  char buf[NFORMAT_SIZE + 2];
  int n = format_number(&r, buf);
  return out_crt(buf, n);
}

void install_output(AreaInstaller &a) {
  a.statements(statement_ops);
  a.operations(operation_ops);
  for (uint32_t t : display_counted) a.operation(t, op_outword_count);
  for (uint32_t t : display_alone) a.operation(t, op_outword);
  a.routine(ZR_READ_CONFIG, read_config_routine);
  a.routine(ZR_DEVICE_SETUP, device_setup_routine);
  a.routine(ZR_DEVICE_RESET, device_reset_routine);
  a.routine(ZR_EXIT_DEVICE, device_reset_routine);
  a.routine(ZR_CATALOGUE, catalogue_routine);
}
