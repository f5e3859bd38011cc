// The dialog-server client (dlg/drvclient.h) as the routing layer uses it:
// one connection under the handle name "IDM" with 4096 bytes of string
// room.
#include <string>
#include <string_view>
#include <vector>

#include "crt/popup.h"
#include "dlg/drvclient.h"
#include "kernel/src/dlgroute.h"

namespace {

constexpr const char *kHandle = "IDM";

// The pointers in argv borrow from `words`, so they hold only while that vector is unchanged.
// words[0] is read unconditionally: the caller must pass at least one word, which the routing
// layer's connect checks first.
int connect(const std::vector<std::string> &words, std::string *type) {
  std::vector<const char *> argv;
  for (size_t i = 1; i < words.size(); ++i) argv.push_back(words[i].c_str());
  int rc = drv_connect(kHandle, words[0].c_str(), DRV_BUFSIZE, int(argv.size()), argv.data());
  if (rc) return rc;
  DialogValue v;
  type->clear();
  // A failed read or a value that is not a string leaves the type empty and does not undo the
  // connection. Seven characters is the length the routing layer keeps.
  if (drv_get(kHandle, "System.Driver", &v) == 0 && v.type == DV_STRING) type->assign(v.s.substr(0, 7));
  return 0;
}

int stop() {
  // The status is taken before the close, so the handle is given up even when STOP fails and the
  // caller still learns of the failure.
  int rc = drv_stop(kHandle);
  drv_close(kHandle);
  return rc;
}

int load(const char *file, std::string *message, int *line) { return drv_load(kHandle, file, message, line); }
int create(const char *path, const char *cls) { return drv_new(kHandle, path, cls); }
int remove(const char *path) { return drv_del(kHandle, path); }
int set(const char *spec, const DialogValue &value) { return drv_set(kHandle, spec, value); }
int get(const char *spec, DialogValue *value) { return drv_get(kHandle, spec, value); }
int draw(const char *path) { return drv_draw(kHandle, path); }
int run(const char *path, int *event, std::string *object) { return drv_do(kHandle, path, event, object); }
int help(const char *tag) { return drv_help(kHandle, tag); }
int function(const char *name, int argc, const DialogValue *args, DialogValue *result) {
  return drv_func(kHandle, name, argc, args, result);
}
int rule(const char *name, const char *path, int argc, const DialogValue *args, DialogValue *result) {
  return drv_rule(kHandle, name, path, argc, args, result);
}
int async(int on) { return drv_async(kHandle, on); }
int async_status() { return drv_async_status(); }
void debug(int on) { drv_set_debug(on); }

// The popup text taken apart (checked by the routing layer): the title,
// the lines each followed by a line feed, the buttons.
int popup(int x, int y, const char *text, int length, int *button) {
  PopupLayout p;
  // dlg_shell_popup has parsed the same text already and reported its errors under their own
  // numbers, so a failure here can only be an internal one.
  if (popup_parse(text, size_t(length), &p) != POPUP_OK) return DRV_INTERNAL;
  std::string lines;
  // Every line gets its line feed, the last one too: "a" and "b" become "a\nb\n".
  for (int i = 0; i < p.lines; ++i) {
    lines.append(p.line[i], size_t(p.line_len[i]));
    lines += '\n';
  }
  std::string_view buttons[POPUP_MAX_BUTTONS];
  for (int i = 0; i < p.buttons; ++i) buttons[i] = std::string_view(p.label[i], size_t(p.label_len[i]));
  // `button` carries the preset in and the choice out, so the preset is read before the call. A
  // null pointer means preset 0.
  int preset = button ? *button : 0;
  return drv_popup(kHandle, x, y, std::string_view(p.title, size_t(p.title_len)), lines, p.buttons, buttons, preset,
                   button);
}

// The initialisers are matched by position with the fields of DlgServerClient. remove, draw and
// help share one signature, so swapping them would still compile.
const DlgServerClient kClient = {connect, stop, load,     create, remove, set,          get,   draw,
                                 run,     help, function, rule,   async,  async_status, debug, popup};

}  // namespace

const DlgServerClient *dlg_driver_client() { return &kClient; }
