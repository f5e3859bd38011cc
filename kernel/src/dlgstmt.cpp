// The DLG statements and the routing layer behind them (dlgroute.h).
//
// Each statement evaluates its arguments, hands the operation to the
// routing layer, and turns the dialog status s it gets back into 649 + s:
// stored in the status variable after ";" (0 on success), or raised as a
// program error when there is none.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "crt/crtenv.h"
#include "crt/popup.h"
#include "crt/screen.h"
#include "crt/tt.h"
#include "dlg/dlgenv.h"
#include "dlg/dlgscreen.h"
#include "kernel/src/area.h"
#include "kernel/src/calls.h"
#include "kernel/src/ctlnum.h"
#include "kernel/src/devices.h"
#include "kernel/src/dlgroute.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/heap.h"
#include "kernel/src/hooks.h"
#include "base/keywords.h"
#include "kernel/src/operands.h"
#include "kernel/src/subsys.h"
#include "kernel/src/values.h"
#include "kernel/src/zd.h"
#include "kernel/src/lineentry.h"

namespace {

// ---- routing state ---------------------------------------------------------------

constexpr size_t kSpecMax = 1024;

int dlg_mode = DLG_LOCAL;
// Null until dialog_setup installs a client. The pointer is kept, not a copy, so the table must
// outlive its use here.
const DlgServerClient *client = nullptr;
std::string server_spec;                 // the server string last used
std::vector<std::string> server_words;   // split into words
std::string server_type;                 // "System.Driver", 7 characters
int debug_flag = 0;

// A null client counts as local whatever the mode says, which is why the operations below may use
// client-> without a further test once this is false.
bool local() { return dlg_mode == DLG_LOCAL || !client; }

// Keeps at most 1024 bytes and splits at blanks, tabs and line feeds. Runs of them give no empty
// words, and quotes have no meaning: "srv  -a -b" gives three words, a blank string none.
void keep_spec(std::string_view spec) {
  server_spec.assign(spec.substr(0, kSpecMax));
  server_words.clear();
  std::string w;
  for (char c : server_spec) {
    if (c == ' ' || c == '\t' || c == '\n') {
      if (!w.empty()) server_words.push_back(w);
      w.clear();
    } else {
      w += c;
    }
  }
  if (!w.empty()) server_words.push_back(w);
}

// Connects to the kept server: 0 with the mode set, else 31 or 32 with the
// mode local.
int connect(int mode) {
  // Cleared first so that a failed connection does not leave the type of the previous server
  // behind.
  server_type.clear();
  // Stands when there is no client or the server string held no word.
  int rc = 31;
  if (client && client->connect && !server_words.empty()) rc = client->connect(server_words, &server_type);
  if (rc != 0) {
    dlg_mode = DLG_LOCAL;
    return rc;
  }
  if (server_type.size() > 7) server_type.resize(7);
  // DLG SET ".debug" may have come while no server was connected, when the flag is only
  // remembered; each new connection is told of it here.
  if (client->debug) client->debug(debug_flag);
  dlg_mode = mode;
  return 0;
}

// ---- operands ----------------------------------------------------------------------

inline bool is_str(const RES &r) { return ctl::is_string(r) && !(r.type & R_ARRAY); }

// A string argument of at most `max` bytes (error 18 beyond).
std::string text_arg(const RES &r, size_t max) {
  if (!is_str(r)) string_required(r.type, "DLG: string expected");
  if (size_t(r.v.s.len) > max) raise_error(E_SUBSTRING);
  return std::string(str_chars(r), size_t(r.v.s.len));
}

std::string next_text(int *delim, size_t max) {
  RES r;
  *delim = xpxa_ref(&r);
  return text_arg(r, max);
}

// The status of a statement: stored after ";", else raised when not 0.
int finish(int delim, int status, bool tag_quiet = false) {
  // Dialog status 10, for example, becomes program error 659.
  int code = status ? 649 + status : 0;
  // The status variable is the last operand, so it is read only now, after the operation. Storing
  // the code makes the statement itself succeed, hence the 0.
  if (delim == SK_SEMI) {
    RES st;
    xpxa_ref(&st);
    if (!(st.type & R_POINTER)) ZD_BAD_CODE("DLG: status variable expected");
    ass_ival(&st, code);
    return 0;
  }
  // Applies only without a status variable: with one, the branch above has already stored the code
  // for the missing tag.
  if (tag_quiet && status == DS_NO_TAG) return 0;
  return code;
}

// DLG DRAW, DO and HELP: automatic updating off, dialogs over the text
// screen, and the front dialog shown again when text was drawn over it.
void before_show() {
  screen_update_mode(false);
  dlg_on_screen = true;
  // The flag is cleared before the repaint, so one overwriting leads to one repaint.
  if (dlg_overwritten) {
    dlg_overwritten = false;
    dlg_screen_hook(0);
  }
}

// Key polling between statements off while a dialog reads keys.
struct PollingOff {
  // Initialised before the constructor body switches polling off, so the destructor restores the
  // state found and does not simply switch polling on.
  bool was = ttasync_on();
  PollingOff() { ttasync(false); }
  ~PollingOff() {
    ttasync(was);
    ttcursor(0);
  }
};

// The value of an operand for DLG SET and DLG CALL: a string array joined
// at line feeds, a string, or a number rounded to an integer.  Status 10
// for a numeric array.
int value_of(const RES &r, DialogValue *v) {
  if (r.type & R_ARRAY) {
    if ((r.type & R_TYPE_MASK) != R_STRING) return DS_TYPE;
    std::string s;
    // Elements lie `words` cells apart; the first cell of each holds the length, the characters
    // follow. Trailing line feeds are dropped after the loop, so empty elements at the end vanish:
    // "a", "", "b", "" gives "a\n\nb".
    int32_t words = elem_words(T_STRING, r.v.a.maxlen);
    for (int32_t i = 0; i < r.v.a.count; ++i) {
      int32_t cell = r.v.a.data + i * words;
      s.append(heap_chars(cell), zd.memory[cell]);
      s += '\n';
    }
    while (!s.empty() && s.back() == '\n') s.pop_back();
    *v = DialogValue::string(std::move(s));
  } else if (ctl::is_string(r)) {
    *v = DialogValue::string(std::string(str_chars(r), size_t(r.v.s.len)));
  } else {
    *v = DialogValue::integer(res_to_int32(r));
  }
  return DS_OK;
}

// The data pointer of an empty view may be null, so a literal stands in for it.
void assign_text(RES &target, std::string_view s) { ass_sval(&target, int32_t(s.size()), s.empty() ? "" : s.data()); }

// Stores a value read by DLG GET into its variable.
int store_value(RES &t, const DialogValue &v) {
  if (t.type & R_ARRAY) {
    if ((t.type & R_TYPE_MASK) != R_STRING) return DS_TYPE;
    if (v.type == DV_INT) return DS_TYPE;
    std::string_view s = v.type == DV_STRING ? std::string_view(v.s) : std::string_view();
    std::vector<std::string_view> lines;
    // A line feed at the very end starts no further line: "a\n\nb\n" gives "a", "" and "b", and an
    // empty string gives no lines at all.
    for (size_t start = 0; start < s.size();) {
      size_t lf = s.find('\n', start);
      if (lf == std::string_view::npos) lf = s.size();
      lines.push_back(s.substr(start, lf - start));
      start = lf + 1;
    }
    // Line lengths and line count are both checked before the first cell is written, so a value
    // that does not fit leaves the array as it was.
    for (std::string_view l : lines)
      if (int64_t(l.size()) > t.v.a.maxlen) raise_error(E_SUBSTRING);
    if (int64_t(lines.size()) > t.v.a.count) raise_error(E_ARRAY_ELEMENTS);
    int32_t words = elem_words(T_STRING, t.v.a.maxlen);
    // Runs over the whole array, not just the lines found: elements beyond the last line are set
    // to length 0 and keep no old text.
    for (int32_t i = 0; i < t.v.a.count; ++i) {
      int32_t cell = t.v.a.data + i * words;
      std::string_view l = size_t(i) < lines.size() ? lines[size_t(i)] : std::string_view();
      if (!l.empty()) std::memcpy(heap_chars(cell), l.data(), l.size());
      zd.memory[cell] = uint32_t(l.size());
    }
    return DS_OK;
  }
  if (t.type & R_POINTER) {
    if (v.type == DV_STRING) return DS_TYPE;
    // A value that is neither string nor integer is stored as 0 here, and as an empty string in a
    // string variable.
    ass_ival(&t, v.type == DV_INT ? v.i : 0);
    return DS_OK;
  }
  if (!ctl::is_string(t)) ZD_BAD_CODE("DLG GET: variable expected");
  // An integer read into a string variable becomes its decimal digits; store_result refuses the
  // same pairing.
  if (v.type == DV_INT) assign_text(t, std::to_string(v.i));
  else if (v.type == DV_STRING) assign_text(t, v.s);
  else assign_text(t, std::string_view());
  return DS_OK;
}

// The result of DLG CALL into its variable: a string variable takes a
// string, a numeric one an integer; the other type gives status 10.
int store_result(RES &t, const DialogValue &v) {
  if (t.type & R_POINTER) {
    if (v.type == DV_STRING) return DS_TYPE;
    ass_ival(&t, v.type == DV_INT ? v.i : 0);
    return DS_OK;
  }
  if (v.type == DV_INT) return DS_TYPE;
  assign_text(t, v.type == DV_STRING ? std::string_view(v.s) : std::string_view());
  return DS_OK;
}

// ---- statements ----------------------------------------------------------------------

int dlg_load_stmt(int) {
  int d;
  RES r;
  d = xpxa_ref(&r);
  if (!is_str(r)) string_required(r.type, "DLG LOAD: string expected");
  char path[FNAME_MAX + 1];
  // A mapping error is returned under its own number: it does not pass through finish, so 649 is
  // not added and the status variable is not set.
  if (int rc = map_fname(path, str_chars(r), r.v.s.len)) return rc;
  std::string message;
  int line = 0;
  int s = dlg_shell_load(path, &message, &line);
  // A file error with the line still 0 has no place in the file to point at, so only the status
  // reports it.
  if (s && !(s == DS_FILE && line == 0)) {
    if (zd.trace) std::fprintf(stderr, "LINE #%d: %s\n", line, message.c_str());
    if (zd.line_no == 0) {
      std::string text = "LINE #" + std::to_string(line) + ": " + message;
      show_text(text.c_str());
    }
  }
  return finish(d, s);
}

int dlg_new_stmt(int) {
  int d;
  // Path and class are fetched in separate statements because each fetch moves on through the
  // operands. The second overwrites d, so finish sees the delimiter after the class.
  std::string path = next_text(&d, kSpecMax + 1);
  std::string cls = next_text(&d, 32);
  return finish(d, dlg_shell_new(path.c_str(), cls.c_str()));
}

int dlg_del_stmt(int) {
  int d;
  std::string path = next_text(&d, kSpecMax);
  return finish(d, dlg_shell_del(path.c_str()));
}

int dlg_set_stmt(int) {
  int d;
  std::string spec = next_text(&d, kSpecMax);
  RES r;
  d = xpxa_ref(&r);
  DialogValue v;
  int s = value_of(r, &v);
  // A numeric array never reaches the dialog, but its status still goes through finish, so a
  // status variable is filled as for any other failure.
  if (s == DS_OK) s = dlg_shell_set(spec.c_str(), v);
  return finish(d, s);
}

int dlg_get_stmt(int) {
  int d;
  std::string spec = next_text(&d, kSpecMax);
  RES t;
  // The target is read before the operation so that the operands are consumed even when it fails.
  // The variable then keeps its value.
  d = xpxa_ref(&t);
  DialogValue v;
  int s = dlg_shell_get(spec.c_str(), &v);
  if (s == DS_OK) s = store_value(t, v);
  return finish(d, s);
}

int dlg_draw_stmt(int) {
  int d;
  std::string path = next_text(&d, kSpecMax);
  // Comes after the path is evaluated, so the evaluation still runs with the screen as the program
  // left it.
  before_show();
  return finish(d, dlg_shell_draw(path.c_str()));
}

int dlg_do_stmt(int) {
  int d;
  std::string path = next_text(&d, kSpecMax);
  before_show();
  int event = 0;
  std::string object;
  int s;
  {
    // The inner block ends this object before the variables are assigned, so polling is back to
    // its former state by then.
    PollingOff off;
    s = dlg_shell_do(path.c_str(), &event, &object);
  }
  // The variables are read after the loop: its call-backs run program code.
  while (d == SK_COMMA) {
    RES t;
    d = xpxa_ref(&t);
    // After a failure the remaining variables are still read, unchanged, so that d ends up as the
    // delimiter that finish needs.
    if (s != DS_OK) continue;
    // The kind of variable decides what it receives, not its position: numeric ones get the event,
    // string ones the object.
    if (t.type & R_POINTER) ass_ival(&t, event);
    else if (is_str(t)) assign_text(t, object);
    else ZD_BAD_CODE("DLG DO: variable expected");
  }
  return finish(d, s);
}

int dlg_help_stmt(int) {
  int d;
  std::string tag = next_text(&d, 256);
  before_show();
  int s;
  {
    PollingOff off;
    s = dlg_shell_help(tag.c_str());
  }
  return finish(d, s, true);
}

int dlg_call_stmt(int) {
  Operands in("DLG CALL: bad operands");
  uint16_t kind = in.word();
  int d;
  std::string name = next_text(&d, kSpecMax);
  std::string path;
  if (kind != SK_DLGC_FUNCTION) {
    if (d != SK_COMMA) ZD_BAD_CODE("DLG CALL: path expected");
    path = next_text(&d, kSpecMax);
  }
  DialogValue args[DLG_MAX_ARG];
  int argc = 0;
  int s = DS_OK;
  if (d == SK_DIM_OPEN) {
    do {
      RES a;
      d = xpxa_ref(&a);
      if (argc == DLG_MAX_ARG) ZD_BAD_CODE("DLG CALL: too many arguments");
      // Arrays are refused here, string arrays included, unlike in DLG SET. The loop goes on
      // regardless, because the operands up to the closing parenthesis must be consumed.
      if (a.type & R_ARRAY) s = DS_TYPE;
      else value_of(a, &args[argc++]);
    } while (d == SK_COMMA);
    if (d != SK_RPAREN) ZD_BAD_CODE("DLG CALL: ')' expected");
    // The parenthesis was itself the delimiter of the last argument, so what follows the list is
    // read as a word of its own.
    d = in.word();
  }
  DialogValue result;
  if (s == DS_OK) {
    // Anything but a function or a rule ends with status 1004, which finish turns into 1653.
    if (kind == SK_DLGC_FUNCTION) s = dlg_shell_func(name.c_str(), argc, args, &result);
    else if (kind == SK_DLGC_RULE) s = dlg_shell_rule(name.c_str(), path.c_str(), argc, args, &result);
    else s = DLG_NO_SERVER_CALL;
  }
  if (d == SK_COMMA) {
    RES t;
    // Read even after a failure, to reach the delimiter behind it; only a successful call stores
    // anything.
    d = xpxa_ref(&t);
    if (s == DS_OK) s = store_result(t, result);
  }
  return finish(d, s, true);
}

int dlg_stop_stmt(int) {
  // The status is dropped, so DLG STOP raises no error when the server fails to stop.
  dlg_shell_stop();
  dlg_on_screen = false;
  return 0;
}

// ---- set-up, reset and the call-back -----------------------------------------------

int dialog_setup(int) {
  crt_env.dialog_repaint = dlg_screen_hook;
  dlg_env.get_key = ttgetkey;
  dlg_env.beep = ttbeep;
  dlg_env.cursor = ttcursor;
  dlg_env.screen_refresh = screen_refresh;
  dlg_env.callback = dlg_callback;
  dlg_env.trace_level = [] { return zd.trace; };
  dlg_env.trace = [](const char *text) { std::fputs(text, stderr); };
  // Stays null when the text screen is not in use.
  dlg_screen = tt_screen_used() ? dlg_curses_screen() : nullptr;
  // Must be done before dialog_connect runs: without a client a connection attempt ends with
  // status 31.
  dlg_set_server_client(dlg_driver_client());
  // POPUP BOX offers its box to the dialog server first (its first number
  // is x, the second y).
  zd_hooks.dialog_popup = [](int x, int y, const char *text, int length, int *button) {
    return dlg_shell_popup(x, y, text, length, button);
  };
  return 0;
}

// Without a server on the command line nothing is connected and the local toolkit stays in use.
int dialog_connect(int) { return zd_opts.dlg_server ? dlg_driver_start(zd_opts.dlg_server) : 0; }

int dialog_reset(int keep) {
  dlg_reset(keep);
  return 0;
}

const KwExecBind dlg_ops[] = {
    {TK_DLG_LOAD, dlg_load_stmt}, {TK_DLG_NEW, dlg_new_stmt},   {TK_DLG_DEL, dlg_del_stmt},
    {TK_DLG_SET, dlg_set_stmt},   {TK_DLG_GET, dlg_get_stmt},   {TK_DLG_DRAW, dlg_draw_stmt},
    {TK_DLG_DO, dlg_do_stmt},     {TK_DLG_HELP, dlg_help_stmt}, {TK_DLG_CALL, dlg_call_stmt},
    {TK_DLG_STOP, dlg_stop_stmt},
};

}  // namespace

int dlg_mode_get() { return dlg_mode; }

void dlg_set_server_client(const DlgServerClient *c) { client = c; }

int dlg_shell_load(const char *file, std::string *message, int *line) {
  return local() ? dm_load(file, message, line) : client->load(file, message, line);
}

int dlg_shell_new(const char *path, const char *cls) {
  return local() ? dm_new(path, cls) : client->create(path, cls);
}

int dlg_shell_del(const char *path) { return local() ? dm_delete(path) : client->remove(path); }

int dlg_shell_set(const char *spec, const DialogValue &value) {
  // str_casecmp is used as a match test, true when the names agree. A special name with a value of
  // another type falls through to the ordinary set at the end.
  if (str_casecmp(spec, ".driver") && value.type == DV_STRING) {
    // A server named on the command line takes precedence: the program's request is ignored but
    // reported as a success.
    if (dlg_mode == DLG_COMMAND_SERVER) return 0;
    keep_spec(value.s);
    // The mode cannot be the command-line one here, so this ends in local mode without
    // reconnecting. An empty server string is therefore the way back to the local toolkit.
    dlg_shell_stop();
    if (server_words.empty()) return 0;
    return connect(DLG_PROGRAM_SERVER);
  }
  if (str_casecmp(spec, ".debug") && value.type == DV_INT) {
    // Remembered even in local mode, for the next connection.
    debug_flag = value.i;
    if (!local() && client->debug) client->debug(debug_flag);
    return 0;
  }
  if (str_casecmp(spec, ".async") && value.type == DV_INT) {
    if (local()) return 0;
    return client->async ? client->async(value.i) : 0;
  }
  return local() ? dm_set(spec, value) : client->set(spec, value);
}

int dlg_shell_get(const char *spec, DialogValue *value) {
  // Answered here and not by the server. The kept words may outlast a connection, so local mode
  // gives an empty string whatever they hold.
  if (str_casecmp(spec, ".driver")) {
    *value = DialogValue::string(local() || server_words.empty() ? std::string() : server_words[0]);
    return 0;
  }
  if (str_casecmp(spec, ".driver_type")) {
    *value = DialogValue::string(local() ? std::string() : server_type);
    return 0;
  }
  if (str_casecmp(spec, ".async_status")) {
    // Reading takes the error away, so a second read gives 0 unless another has come in. The value
    // uses the statements' numbering, 649 plus the status.
    int s = local() || !client->async_status ? 0 : client->async_status();
    *value = DialogValue::integer(s ? 649 + s : 0);
    return 0;
  }
  return local() ? dm_get(spec, value) : client->get(spec, value);
}

int dlg_shell_draw(const char *path) { return local() ? dm_draw(path) : client->draw(path); }

int dlg_shell_do(const char *path, int *event, std::string *object) {
  return local() ? dm_do(path, event, object) : client->run(path, event, object);
}

int dlg_shell_help(const char *tag) { return local() ? dm_help(tag) : client->help(tag); }

int dlg_shell_func(const char *name, int argc, const DialogValue *args, DialogValue *result) {
  if (local() || !client->function) return DLG_NO_SERVER_CALL;
  return client->function(name, argc, args, result);
}

int dlg_shell_rule(const char *name, const char *path, int argc, const DialogValue *args, DialogValue *result) {
  if (local() || !client->rule) return DLG_NO_SERVER_CALL;
  return client->rule(name, path, argc, args, result);
}

int dlg_shell_stop() {
  // In local mode stopping means deleting all dialogs, so the next program starts with none.
  if (local()) {
    dm_delete_all();
    return 0;
  }
  int rc = client->stop ? client->stop() : 0;
  // A program's own server is dropped for good. One from the command line is started again below
  // from the kept words, unless its STOP failed, in which case the mode falls back to local.
  if (rc != 0 || dlg_mode != DLG_COMMAND_SERVER) {
    dlg_mode = DLG_LOCAL;
    return rc;
  }
  return connect(DLG_COMMAND_SERVER);
}

int dlg_shell_reset(int keep) {
  // Lowering the mode first makes dlg_shell_stop end the connection for good; left at the
  // command-line mode, it would connect again.
  if (!keep && dlg_mode == DLG_COMMAND_SERVER) dlg_mode = DLG_PROGRAM_SERVER;
  return dlg_shell_stop();
}

int dlg_shell_popup(int x, int y, const char *text, int length, int *button) {
  if (local() || !client->popup) return -1;
  PopupLayout layout;
  int r = popup_parse(text, size_t(length), &layout);
  // Text and preset are checked here, so layout errors are numbered from 869 and stay apart from
  // the server's statuses, numbered from 849.
  if (r != POPUP_OK) return 869 + r;
  // 0 is allowed besides the button numbers: with three buttons 0 to 3 pass and 4 is refused.
  if (button && (*button < 0 || *button > layout.buttons)) return 869 + POPUP_PRESET;
  int s = client->popup(x, y, text, length, button);
  return s ? 849 + s : 0;
}

int dlg_driver_start(const char *spec) {
  // A null string is kept as an empty one, which has no words and so gives status 31.
  keep_spec(spec ? spec : "");
  return connect(DLG_COMMAND_SERVER);
}

void dlg_reset(int keep) {
  dlg_shell_reset(keep);
  dlg_on_screen = false;
}

// With a server in use the toolkit has nothing to repaint, so the request succeeds without effect.
int dlg_screen_hook(int op) { return local() ? dm_screen(op) : 0; }

int dlg_callback(const char *function, const char *path, int event) {
  // Function "Click", path "D1.Ok" and event 3 give the expression FNClick("D1.Ok", 3).
  std::string text = std::string("FN") + function + "(\"" + path + "\", " + std::to_string(event) + ")";
  if (zd.trace) std::fprintf(stderr, "CALLBACK %s\n", text.c_str());
  dlg_on_screen = true;
  ttcursor(0);
  // The function is ordinary program code, so the polling that DLG DO and HELP switched off is on
  // while it runs.
  ttasync(true);
  // Back to the loop's state however the call-back ends (an error in it
  // ends DO and is raised at the DO's line).
  struct Back {
    ~Back() {
      fn_error_to_caller = 0;
      ttasync(false);
      screen_update_mode(false);
      // The function may have drawn text over the dialog, so the dialog is shown again before the
      // loop goes on.
      if (dlg_overwritten) {
        dlg_overwritten = false;
        dlg_screen_hook(0);
      }
    }
  } back;
  // An error in the function ends DO and is raised at DO's line.
  fn_error_to_caller = 1;
  RES res;
  // A negative result means the expression did not evaluate, and the toolkit is told there is no
  // such call-back. A string result counts as 0.
  if (syntax_and_eval(text.c_str(), int(text.size()), &res) < 0) return DM_NO_CALLBACK;
  if (ctl::is_string(res)) return 0;
  return res_to_int32(res);
}

// The routines depend on each other: connect needs the client that set-up installs, and reset
// works on the mode that connect leaves.
void install_dlgstmt(AreaInstaller &a) {
  a.statements(dlg_ops);
  a.routine(ZR_DIALOG_SETUP, dialog_setup);
  a.routine(ZR_DIALOG_CONNECT, dialog_connect);
  a.routine(ZR_DIALOG_RESET, dialog_reset);
}
