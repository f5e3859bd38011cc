// Tool statements and functions: keys read without the line editor (ACCEPT,
// KBCODE), bit functions on INTEGERs, environment and process information,
// number-to-text conversions, screen and softkey settings that forward to
// the terminal layer, the message catalogue statements, the interpreter's
// trace level and POPUP BOX.  Also the link between the events' softkey
// labels and the softkey display of the terminal layer.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "crt/crtenv.h"
#include "crt/edit.h"
#include "crt/keys.h"
#include "crt/popup.h"
#include "crt/screen.h"
#include "crt/softkey.h"
#include "crt/tables.h"
#include "crt/tt.h"
#include "kernel/src/area.h"
#include "kernel/src/devices.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/events.h"
#include "kernel/src/files.h"
#include "kernel/src/hooks.h"
#include "base/keywords.h"
#include "base/msgtab.h"
#include "kernel/src/operands.h"
#include "kernel/src/outstmt.h"
#include "kernel/src/symbols.h"
#include "kernel/src/values.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"
#include "platform/linesvc.h"

namespace {

constexpr int ACCEPT_MAX = 255;

void int_result(RES *res, int32_t v) {
  res->type = R_INTEGER;
  res->id = 0;
  res->v.i = v;
}

// True for a string item of either string type. Whole arrays, structures and items flagged
// R_POINTER fail even when their base type is a string.
bool is_string(const RES &r) {
  uint32_t t = r.type & R_TYPE_MASK;
  return !(r.type & (R_ARRAY | R_POINTER | R_STRUCT)) && (t == R_STRING || t == R_RSTRING);
}

// Takes the item by value, so adjust converts a copy and the caller's item keeps its type.
int32_t int_of(RES r) {
  adjust(R_INTEGER, &r);
  return r.v.i;
}

// The next item of the statement as an INTEGER.
int32_t int_item(int *delim = nullptr) {
  RES r;
  int d = xpxa_ref(&r);
  if (delim) *delim = d;
  // Strings, whole arrays and structures are turned away here, before int_of tries to convert
  // them.
  if (is_string(r) || (r.type & (R_ARRAY | R_STRUCT))) number_required(r.type, "numeric item expected");
  return int_of(r);
}

// ---- bit functions ------------------------------------------------------------

// BINIOR, BINEOR, BINAND, BIT, ROTATE, SHIFT (a, b) and BINCMP (a), on the
// full 32 bits of INTEGER values.
int fn_bits(int token, RES *res) {
  // Evaluation reads its item in place (eval.h).
  int n = *zd.line++;
  // The count word comes ahead of the operands in the line. It has to be consumed first, or
  // get_int would read it as the first operand.
  if (n != (token == SK_BINCMP ? 1 : 2)) raise_error(E_PARAM_COUNT);
  // Held unsigned so that right shifts bring in zeros instead of copies of the sign bit: SHIFT(-1,
  // 4) gives hexadecimal 0FFFFFFF.
  uint32_t a = static_cast<uint32_t>(get_int());
  int32_t b = n > 1 ? get_int() : 0;
  uint32_t v = 0;
  switch (token) {
    case SK_BINIOR: v = a | static_cast<uint32_t>(b); break;
    case SK_BINEOR: v = a ^ static_cast<uint32_t>(b); break;
    case SK_BINAND: v = a & static_cast<uint32_t>(b); break;
    case SK_BINCMP: v = ~a; break;
    case SK_BIT:
      // Bit 0 is the lowest, so BIT(5, 2) is 1 and BIT(5, 1) is 0. The range check also keeps the
      // C++ shift below 32, beyond which it is undefined.
      if (b < 0 || b > 31) raise_error(E_BAD_VALUE);
      v = (a >> b) & 1;
      break;
    case SK_ROTATE:
    case SK_SHIFT: {
      // Right by n mod 32 for n > 0, left by (-n) mod 32 for n < 0.
      int64_t m = b;
      // Widened to 64 bits because negating the smallest INTEGER would overflow in 32. A count of
      // 33 becomes 1 and a count of 32 becomes 0.
      int k = static_cast<int>((m < 0 ? -m : m) % 32);
      bool right = m > 0;
      // Zero is handled apart because 32 - k would then be an undefined shift by 32. SHIFT by 32
      // therefore returns the value unchanged, not 0. Otherwise SHIFT(1, -4) is 16 and ROTATE(1,
      // 1) moves the low bit to the top.
      if (k == 0) v = a;
      else if (token == SK_SHIFT) v = right ? a >> k : a << k;
      else v = right ? (a >> k) | (a << (32 - k)) : (a << k) | (a >> (32 - k));
      break;
    }
    default: ZD_BAD_CODE("bit function expected");
  }
  int_result(res, static_cast<int32_t>(v));
  return 0;
}

// ---- other functions -------------------------------------------------------------

// SCAN(a$, b$): the position of the first character of a$ that b$ holds.
int fn_scan(int, RES *res) {
  const char *a, *b;
  int an, bn;
  read_string_operand(&a, &an);
  read_string_operand(&b, &bn);
  // Serves as both result and stop flag. SCAN("HELLO", "LO") stops at i = 2 and gives 3; no match,
  // or an empty string on either side, gives 0.
  int32_t at = 0;
  for (int i = 0; i < an && !at; ++i)
    if (std::memchr(b, a[i], static_cast<size_t>(bn))) at = i + 1;
  int_result(res, at);
  return 0;
}

int fn_getenv(int, RES *res) {
  const char *s;
  int n;
  read_string_operand(&s, &n);
  // The limit leaves room for the terminator in the 256-byte buffer.
  if (n > 255) raise_error(E_SUBSTRING);
  char name[256];
  std::memcpy(name, s, static_cast<size_t>(n));
  name[n] = 0;
  // getenv would stop at a zero byte inside the name and could find a different, shorter variable,
  // so such a name counts as not set. A variable that is not set and one that is empty both give
  // an empty string.
  const char *v = std::memchr(s, 0, static_cast<size_t>(n)) ? nullptr : std::getenv(name);
  string_result(res, v ? v : "", v ? static_cast<int32_t>(std::strlen(v)) : 0);
  return 0;
}

int fn_info(int token, RES *res) {
  int32_t v = 0;
  switch (token) {
    case SK_PID: v = static_cast<int32_t>(getpid()); break;
    case SK_BACKGROUND: v = zd.stdout_tty ? 0 : 1; break;
    case SK_NO_OPERATOR: v = zd.stdin_tty ? 0 : 1; break;
    case SK_DVP: v = 1; break;
    case SK_TYPEAHEAD: v = typeahead_count(); break;
    default: ZD_BAD_CODE("information function expected");
  }
  int_result(res, v);
  return 0;
}

// DTO$ and DTH$: the 32 bits of the INTEGER value in octal or upper-case
// hexadecimal.
int fn_radix(int token, RES *res) {
  // Unsigned, so a negative value shows its two's complement bits: -1 gives FFFFFFFF or
  // 37777777777. Eleven octal digits are the longest result and fit the buffer.
  uint32_t v = static_cast<uint32_t>(get_int());
  char buf[16];
  int n = std::snprintf(buf, sizeof buf, token == SK_DTOS ? "%lo" : "%lX", static_cast<unsigned long>(v));
  string_result(res, buf, n);
  return 0;
}

int fn_keylabel(int, RES *res) {
  int32_t k = get_int();
  // Keys count from 1 and the label array from 0; the check keeps the index within 0 to 23.
  if (k < 1 || k > 24) raise_error(E_BAD_VALUE);
  const SoftkeyLabel &l = zd.intr.labels[k - 1];
  string_result(res, l.text, l.len);
  return 0;
}

// KBCODE: the next key, read with key polling off.
int fn_kbcode(int, RES *res) {
  // The polling state is remembered and put back afterwards, since it may already have been off.
  bool polling = ttasync_on();
  ttasync(false);
  int k;
  do {
    k = ttgetkey();
  } while (k < 0);
  ttasync(polling);
  int_result(res, k);
  return 0;
}

// ---- ACCEPT ----------------------------------------------------------------------

// Keys read one by one, without the line editor and without echo, until
// Return; the collected text (at most 255 characters) is assigned.
int accept_stmt(int) {
  RES target;
  xpxa_ref(&target);
  // The target is checked before the first key is read, so a wrong operand costs the user no
  // typing.
  if (!is_string(target)) string_required(target.type, "ACCEPT: string variable expected");
  char text[ACCEPT_MAX + 1];
  int n = 0;
  bool polling = ttasync_on();
  ttasync(false);
  bool halted = false;
  for (;;) {
    int k = ttgetkey();
    // A negative result is no key; it beeps and reading goes on.
    if (k < 0) {
      ttbeep();
      continue;
    }
    if (crt_env.sfk_expand_clear) crt_env.sfk_expand_clear();
    // The key after Esc is consumed here whatever it is. The three keys that toggle the softkeys
    // here move to the next set when pressed without Esc.
    if (crt_modes.esc_pending) {
      crt_modes.esc_pending = false;
      if (k == 14 || k == key::F(9) || k == key::SELECT) sfk_toggle();
      else ttbeep();
      continue;
    }
    // Tested ahead of Break, Return and the editing keys, so a key with a special index never ends
    // the input or enters the text.
    if (int idx = kbd_special_get(k)) {
      if (crt_env.special_key_int) crt_env.special_key_int(k, idx);
      continue;
    }
    // A halt drops the text typed so far but still leaves through the common exit, so the variable
    // is assigned an empty string.
    if (k == 0 || k == key::BREAK || k == key::F(13)) {
      intr_halt();
      halted = true;
      n = 0;
      break;
    }
    if (k == 27) {
      crt_modes.esc_pending = true;
      continue;
    }
    if (k == 8 || k == key::BACKSPACE) {
      if (n > 0) --n;
      continue;
    }
    if (k == 13) break;
    if (k == 12 || k == key::REFRESH) {
      screen_refresh();
      continue;
    }
    if (k >= key::F(1) && k <= key::F(8)) {
      sfk_key(k);
      continue;
    }
    if (k == 14 || k == key::F(9) || k == key::SELECT) {
      sfk_next_set();
      continue;
    }
    int c;
    if (int fn = key_to_dspfn(k); fn >= 0) {
      // With function display off, such a key discards everything typed so far and adds nothing;
      // with it on, its character is entered like any other.
      if (!crt_modes.dispfn) {
        n = 0;
        continue;
      }
      c = fn;
    } else if (k > 255) {
      // Codes above 255 must stop here because in0 is indexed by the key code itself.
      ttbeep();
      continue;
    } else {
      // The line-drawing table is indexed by the low seven bits only, so key 200 uses entry 72.
      c = crt_modes.linedraw ? static_cast<int>(crt_tables.in2[k % 128]) : static_cast<int>(crt_tables.in0[k]);
    }
    // The test applies to the translated character, not the key. A full buffer also beeps, and
    // input then waits for Return or a deletion.
    if (!((c >= 32 && c <= 127) || (c >= 161 && c <= 255)) || n >= ACCEPT_MAX) {
      ttbeep();
      continue;
    }
    text[n++] = static_cast<char>(c);
  }
  ttasync(polling);
  (void)halted;
  text[n] = 0;
  if (zd.trace >= 1) std::fprintf(stderr, "ACCEPT: '%s'\n", text);
  ass_sval(&target, n, text);
  return 0;
}

// ---- screen, softkeys, typeahead, trace ----------------------------------------------

int refresh_stmt(int token) {
  if (token == TK_REFRESH) screen_refresh();
  else screen_update_mode(token == TK_REFRESH_ON);
  return 0;
}

int softkeyset_stmt(int token) {
  if (token != TK_SOFTKEYSET) {
    sfk_indicator(token == TK_SOFTKEYSET_ON);
    return 0;
  }
  int32_t n = int_item();
  if (n == 0 || n < -3 || n > 3) return E_BAD_VALUE;
  sfk_select(n);
  return 0;
}

int typeahead_stmt(int token) {
  if (token == TK_TYPEAHEAD_CLEAR) {
    typeahead_clear();
    return 0;
  }
  int32_t n = int_item();
  if (n < 0 || n > 2) return E_BAD_VALUE;
  typeahead_mode(n);
  return 0;
}

int xtrace_stmt(int) {
  Operands in("XTRACE: bad operands");
  // The form without an operand switches tracing off and does not raise the line service.
  if (!in.more() || in.take(SK_EOL)) {
    zd.trace = 0;
    return 0;
  }
  int32_t n = int_item();
  if (n < -1) return E_BAD_VALUE;
  // The level is stored one higher than written: XTRACE 0 sets 1, enough for ACCEPT to print its
  // text, and XTRACE -1 sets 0.
  zd.trace = n + 1;
  line_services_raise(LS_TRACE);
  return 0;
}

// ---- message catalogue ------------------------------------------------------------

int catopen_stmt(int) {
  const char *s;
  int n;
  RES r;
  xpxa_ref(&r);
  if (!is_string(r)) string_required(r.type, "CATOPEN: string expected");
  s = str_chars(r);
  n = r.v.s.len;
  char path[FNAME_MAX + 1];
  // The name is mapped while the old catalogue is still open, so a bad name leaves that one in
  // use. Once past this point, a failed open leaves none.
  if (int rc = dev_mapfname(s, n, path, sizeof path)) return rc;
  msgcat_close();
  if (msgcat_open(path) != 0) return errno_to_error(errno, E_PROTECTED_FILE);
  return 0;
}

int catclose_stmt(int) {
  msgcat_close();
  return 0;
}

// CATGETMSG [set,] msg; var$
int catgetmsg_stmt(int) {
  int d;
  // The first number is taken as the message until a comma shows it was the set: "5; A$" reads
  // message 5 of set 1, "2, 5; A$" message 5 of set 2.
  int32_t set = 1, msg = int_item(&d);
  if (d == SK_COMMA) {
    set = msg;
    msg = int_item(&d);
  }
  if (d != SK_SEMI) ZD_BAD_CODE("CATGETMSG: ';' expected");
  RES target;
  xpxa_ref(&target);
  if (!is_string(target)) ZD_BAD_CODE("CATGETMSG: string variable expected");
  if (set < 1 || set > 255 || msg < 1 || msg > 32767) return E_BAD_VALUE;
  const char *text = nullptr;
  // A failed lookup returns before the assignment, so the variable keeps its old value.
  if (int rc = msgcat_get(set, msg, "", &text)) return rc;
  ass_sval(&target, static_cast<int32_t>(std::strlen(text)), text);
  return 0;
}

// ---- POPUP BOX --------------------------------------------------------------------

// POPUP BOX [row, col,] text$ [, var]: the variable's value is the preset
// button (0 the first) and receives the button chosen.
int popup_box_stmt(int) {
  RES r;
  int d = xpxa_ref(&r);
  int32_t row = 0, col = 0;
  // The type of the first item decides the form: a number must be the row, and column and text
  // have to follow. Without a position both stay 0.
  if (!is_string(r)) {
    row = int_of(r);
    if (d != SK_COMMA) ZD_BAD_CODE("POPUP BOX: ',' expected");
    col = int_item(&d);
    if (d != SK_COMMA) ZD_BAD_CODE("POPUP BOX: ',' expected");
    d = xpxa_ref(&r);
    if (!is_string(r)) string_required(r.type, "POPUP BOX: string expected");
  }
  const char *text = str_chars(r);
  int32_t len = r.v.s.len;
  int32_t cell = 0;
  uint32_t type = 0;
  int button = 0;
  if (d == SK_COMMA) {
    RES v;
    xpxa_ref(&v);
    // The cell is kept because the variable is used twice, for the preset now and for the chosen
    // button at the end. Cell 0 means no variable was given.
    cell = numeric_cell(v, &type);
    RES cur;
    u_load(static_cast<int>(type), cell, &cur);
    adjust(R_INTEGER, &cur);
    button = cur.v.i;
  }
  if (len == 0) return E_POPUP_FORMAT;
  // The hook is tried first; -1 from it, or no hook at all, falls through to the terminal's own
  // box. The hook takes row before column, popup_box column before row.
  int rc = zd_hooks.dialog_popup ? zd_hooks.dialog_popup(row, col, text, len, &button) : -1;
  if (rc == -1) {
    rc = popup_box(col, row, text, static_cast<size_t>(len), &button);
    // Box results map onto consecutive error numbers: 1 becomes 870, 2 becomes 871.
    if (rc) return 869 + rc;
  } else if (rc) {
    return rc;
  }
  // Reached only on success, so an error leaves the variable unchanged. The reference is rebuilt
  // from type and cell, and ass_ival stores the button through it.
  if (cell) {
    RES ref;
    ref.type = type | R_POINTER;
    ref.id = 0;
    ref.v.i = cell;
    ass_ival(&ref, button);
  }
  return 0;
}

// ---- the softkey labels of the events, on the screen ------------------------------------

void softkey_labels(const SoftkeyLabel *labels, uint32_t mask) {
  bool any = false;
  for (int k = 0; k < 24; ++k) {
    // Only labels whose mask bit is set are sent on: mask 4 updates index 2, the third key. The
    // test for any label still covers all 24, because labels set earlier count too.
    if (mask & (1u << k)) sfk_set_label(k, labels[k].len, labels[k].text);
    if (labels[k].len) any = true;
  }
  sfk_user_labels(mask, any);
}

// ---- bindings -------------------------------------------------------------------------

const KwExecBind statement_ops[] = {
    {TK_ACCEPT, accept_stmt},
    {TK_REFRESH, refresh_stmt},
    {TK_REFRESH_ON, refresh_stmt},
    {TK_REFRESH_OFF, refresh_stmt},
    {TK_SOFTKEYSET, softkeyset_stmt},
    {TK_SOFTKEYSET_ON, softkeyset_stmt},
    {TK_SOFTKEYSET_OFF, softkeyset_stmt},
    {TK_TYPEAHEAD, typeahead_stmt},
    {TK_TYPEAHEAD_CLEAR, typeahead_stmt},
    {TK_XTRACE, xtrace_stmt},
    {TK_CATOPEN, catopen_stmt},
    {TK_CATCLOSE, catclose_stmt},
    {TK_CATGETMSG, catgetmsg_stmt},
    {TK_POPUP_BOX, popup_box_stmt},
};

// Functions sharing a handler are told apart by the token it receives, so a new row for fn_bits,
// fn_info or fn_radix also needs a branch there.
const SkwExecBind function_ops[] = {
    {SK_BINIOR, fn_bits},        {SK_BINEOR, fn_bits},    {SK_BINAND, fn_bits},  {SK_BINCMP, fn_bits},
    {SK_BIT, fn_bits},           {SK_ROTATE, fn_bits},    {SK_SHIFT, fn_bits},   {SK_SCAN, fn_scan},
    {SK_GETENVS, fn_getenv},     {SK_PID, fn_info},       {SK_BACKGROUND, fn_info},
    {SK_NO_OPERATOR, fn_info},   {SK_DVP, fn_info},       {SK_TYPEAHEAD, fn_info},
    {SK_DTOS, fn_radix},         {SK_DTHS, fn_radix},     {SK_KEYLABELS, fn_keylabel},
    {SK_KBCODE, fn_kbcode},
};

}  // namespace

void install_tools(AreaInstaller &a) {
  a.statements(statement_ops);
  a.operations(function_ops);
  sfk_install();
  // The two links run in opposite directions: softkey events from the terminal layer go to
  // intr_softkey, and label changes come back to the screen through softkey_labels.
  crt_env.softkey_event = intr_softkey;
  zd_hooks.softkey_labels = softkey_labels;
}
