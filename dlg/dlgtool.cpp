// zd_dlgtool: runs the dialog toolkit on the terminal without the
// interpreter, for tests and for trying dialogs by hand.
//
//   zd_dlgtool SCRIPT
//
// SCRIPT holds one command a line:
//   new PATH CLASS        set SPEC 12 | set SPEC "text"      del PATH
//   load FILE             draw PATH        do PATH           stop
//   text LINE             a line of text on the text screen
//   popup TEXT            a popup box over the screen (and the dialogs)
//   key                   waits for a key
// Each result is written as a line to the file named by ZD_DLGTOOL_LOG
// ("NEW 0", "DO 0 5 main.ok", "POPUP 0 2" ...); "END" follows the last.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

#include "crt/crtenv.h"
#include "crt/popup.h"
#include "crt/screen.h"
#include "crt/screeninit.h"
#include "crt/tt.h"
#include "dlg/dialog.h"
#include "dlg/dlgenv.h"
#include "dlg/dlgscreen.h"
#include "crt/crthnd.h"
#include "outhnd/outfe.h"
#include "platform/start.h"

namespace {

void log_line(const std::string &text) {
  static FILE *log = [] {
    const char *p = std::getenv("ZD_DLGTOOL_LOG");
    return p && *p ? std::fopen(p, "a") : nullptr;
  }();
  if (!log) return;
  std::fprintf(log, "%s\n", text.c_str());
  std::fflush(log);
}

std::string word(std::string &rest) {
  size_t sp = rest.find(' ');
  std::string w = rest.substr(0, sp);
  rest = sp == std::string::npos ? std::string() : rest.substr(sp + 1);
  return w;
}

DialogValue value_of(const std::string &s) {
  if (!s.empty() && s[0] == '"') return DialogValue::string(s.substr(1, s.size() >= 2 ? s.size() - 2 : 0));
  return DialogValue::integer(int32_t(std::strtol(s.c_str(), nullptr, 0)));
}

// What DLG DRAW, DO and HELP do before they show dialogs.
void before_show() {
  screen_update_mode(false);
  dlg_on_screen = true;
  if (dlg_overwritten) {
    dlg_overwritten = false;
    dm_screen(0);
  }
}

void run(const std::string &line) {
  std::string rest = line;
  std::string cmd = word(rest);
  std::string a = cmd == "text" || cmd == "popup" ? rest : word(rest);
  if (cmd == "new") {
    log_line("NEW " + std::to_string(dm_new(a.c_str(), rest.c_str())));
  } else if (cmd == "set") {
    log_line("SET " + std::to_string(dm_set(a.c_str(), value_of(rest))));
  } else if (cmd == "del") {
    log_line("DEL " + std::to_string(dm_delete(a.c_str())));
  } else if (cmd == "load") {
    std::string msg;
    int n = 0;
    int rc = dm_load(a.c_str(), &msg, &n);
    log_line("LOAD " + std::to_string(rc) + " " + std::to_string(n) + " " + msg);
  } else if (cmd == "draw") {
    before_show();
    log_line("DRAW " + std::to_string(dm_draw(a.c_str())));
  } else if (cmd == "do") {
    before_show();
    int event = 0;
    std::string object;
    int rc = dm_do(a.c_str(), &event, &object);
    ttcursor(0);
    log_line("DO " + std::to_string(rc) + " " + std::to_string(event) + " " + object);
  } else if (cmd == "stop") {
    dm_delete_all();
    dlg_on_screen = false;
    log_line("STOP");
  } else if (cmd == "text") {
    std::string t = a + "\n";
    out_crt(t.data(), int32_t(t.size()));
    screen_flush();
    log_line("TEXT");
  } else if (cmd == "popup") {
    int button = 0;
    int rc = popup_box(0, 0, a.c_str(), a.size(), &button);
    log_line("POPUP " + std::to_string(rc) + " " + std::to_string(button));
  } else if (cmd == "key") {
    log_line("KEY " + std::to_string(ttgetkey()));
  } else if (!cmd.empty()) {
    log_line("BAD " + line);
  }
}

}  // namespace

int main(int argc, char **argv) {
  plat::program_start();
  if (argc != 2) {
    std::fprintf(stderr, "usage: zd_dlgtool SCRIPT\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::perror(argv[1]);
    return 1;
  }
  crt_env.progname = "zd_dlgtool";
  crt_env.stdin_tty = isatty(0);
  crt_env.stdout_tty = isatty(1);
  crt_keep_ctype(nullptr);
  screen_init();
  crthnd_install();
  crt_env.dialog_repaint = dm_screen;
  dlg_env.get_key = ttgetkey;
  dlg_env.beep = ttbeep;
  dlg_env.cursor = ttcursor;
  dlg_env.screen_refresh = screen_refresh;
  dlg_screen = tt_screen_used() ? dlg_curses_screen() : nullptr;
  std::string line;
  while (std::getline(in, line)) run(line);
  log_line("END");
  dm_delete_all();
  tt_exit(0, nullptr);
}
