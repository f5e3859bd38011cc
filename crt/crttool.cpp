// zd_crttool: a small program of the project that runs the terminal layer on
// its own, for tests and for trying the layer by hand.
//
//   zd_crttool [-record f] [-play f] [-noasync] [-foreground] MODE
//   keys   read keys and show their codes ("KEY n"; on a plain output one
//          code a line); the key q (113) ends
//   edit   read lines with the screen editor and show them ("LINE [text]");
//          the line quit ends
//   show   draw enhancements, line drawing and upper-half characters,
//          then wait for a key
//   abort  wait for a key, then abort the process
//   wait   wait for keys that never end it (for signal tests)
//   lines:N  write N lines, updating the screen after each, report the
//          rate, then wait for a key (benchmark)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "crt/console.h"
#include "crt/crtenv.h"
#include "crt/edit.h"
#include "crt/screen.h"
#include "crt/screeninit.h"
#include "crt/tt.h"
#include "platform/clock.h"
#include "crt/crthnd.h"
#include "outhnd/outfe.h"
#include "platform/start.h"

namespace {

// ZD_CRTTOOL_LOG names a file that receives every shown line as well.
void log_line(const std::string &text) {
  static FILE *log = [] {
    const char *p = std::getenv("ZD_CRTTOOL_LOG");
    return p && *p ? std::fopen(p, "a") : nullptr;
  }();
  if (!log) return;
  std::fprintf(log, "%s\n", text.c_str());
  std::fflush(log);
}

void show_line(const std::string &text) {
  log_line(text);
  if (tt_screen_used()) {
    out_crt(text.data(), int32_t(text.size()));
    screen_update();
  } else {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  }
}

[[noreturn]] void usage() {
  std::fprintf(stderr, "usage: zd_crttool [-record f] [-play f] [-noasync] [-foreground] keys|edit|show|abort|wait\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char **argv) {
  plat::program_start();
  const char *record = nullptr, *play = nullptr;
  int i = 1;
  bool foreground = false;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (!std::strcmp(argv[i], "-record") && i + 1 < argc) record = argv[++i];
    else if (!std::strcmp(argv[i], "-play") && i + 1 < argc) play = argv[++i];
    else if (!std::strcmp(argv[i], "-noasync")) crt_env.noasync = true;
    else if (!std::strcmp(argv[i], "-foreground")) foreground = true;
    else usage();
  }
  if (i + 1 != argc) usage();
  const std::string mode = argv[i];
  log_line(std::string("PID ") + std::to_string(getpid()));
  crt_env.progname = "zd_crttool";
  crt_env.stdin_tty = (foreground || isatty(0)) && !play;
  crt_env.stdout_tty = foreground || isatty(1);
  if (foreground) console_foreground();
  if (record && crt_env.stdin_tty && crt_env.stdout_tty) {
    FILE *f = std::fopen(record, "wb");
    if (!f) {
      std::perror(record);
      return 1;
    }
    tt_set_record(f);
  }
  if (play) {
    FILE *f = std::fopen(play, "rb");
    if (!f) {
      std::perror(play);
      return 1;
    }
    tt_set_play(f);
  }
  crt_keep_ctype(nullptr);
  screen_init();
  crthnd_install();
  ttasync(true);

  if (mode == "keys") {
    show_line("READY");
    for (;;) {
      int k = ttgetkey();
      if (k < 0) continue;
      show_line(std::string("KEY ") + std::to_string(k));
      if (k == 'q') break;
    }
  } else if (mode == "edit") {
    show_line("READY");
    for (;;) {
      const char *text = nullptr;
      int n = crt_input_line(&text, 512);
      if (n >= 0) {
        std::string s(text, size_t(n));
        if (s == "quit") break;
        std::string shown;
        for (unsigned char c : s) {
          if (c >= 0x80 && c <= 0x9F) shown += std::string("<") + std::to_string(c) + ">";
          else shown += char(c);
        }
        show_line(std::string("LINE [") + shown + "]");
      } else {
        show_line(std::string("RESULT ") + std::to_string(n));
      }
    }
  } else if (mode == "show") {
    const char text[] =
        "plain \x81inverse\x80 \x82" "blink\x80 \x84underline\x80 \x88half\x80 "
        "\x93\xc1\xd2\xa3\x94 upper \xc5\xc4\xb6";
    out_crt(text, int32_t(sizeof text - 1));
    show_line("READY");
    ttgetkey();
  } else if (mode == "abort") {
    show_line("READY");
    ttgetkey();
    std::abort();
  } else if (mode.rfind("lines", 0) == 0) {
    // lines:N  N lines of output, each drawn as it is written.
    long n = std::atol(mode.c_str() + 6);
    if (n <= 0) n = 10000;
    char text[72];
    int64_t start = monotonic_ms();
    for (long k = 0; k < n; ++k) {
      int len = std::snprintf(text, sizeof text, "%08ld the quick brown fox jumps over the lazy dog 0123456789", k);
      out_crt(text, len);
      screen_update();
    }
    int64_t ms = monotonic_ms() - start;
    show_line(std::string("DONE ") + std::to_string(n) + " lines in " + std::to_string(ms) + " ms, " +
              std::to_string(ms > 0 ? n * 1000 / ms : 0) + " lines/s");
    ttgetkey();
  } else if (mode == "wait") {
    show_line("READY");
    for (;;) ttgetkey();
  } else {
    usage();
  }
  tt_exit(0, nullptr);
}
