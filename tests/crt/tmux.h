// A private tmux server with one 80x24 window running a shell, for testing
// programs on a real terminal: type with send-keys, read with capture-pane,
// and wait for text with a time-out.
#pragma once

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <unistd.h>

#include "support/tempdir.h"

// The characters of a UTF-8 screen row, one per column.
inline std::u32string screen_columns(const std::string &s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char b = (unsigned char)s[i];
    size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t u = n == 1 ? b : b & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < n && i + k < s.size(); ++k) u = (u << 6) | ((unsigned char)s[i + k] & 0x3F);
    out += u;
    i += n;
  }
  return out;
}

class Tmux {
 public:
  explicit Tmux(const TempDir &dir) : dir_(dir) {
    static int counter = 0;
    name_ = "zdtest" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    std::string conf = dir_.write("tmux.conf",
                                  "set -g default-terminal screen\n"
                                  "set -g escape-time 0\n"
                                  "set -g status off\n"
                                  "set -g history-limit 0\n");
    ok_ = sh("LC_ALL=C.UTF-8 tmux -u -L " + name_ + " -f '" + conf +
             "' new-session -d -x 80 -y 24 -s t 'env -i PATH=/usr/bin:/bin HOME=" + dir_.path() +
             " LC_ALL=C.UTF-8 TERM=screen PS1=\"$ \" bash --norc --noprofile'") == 0;
  }
  ~Tmux() { sh("tmux -L " + name_ + " kill-server 2>/dev/null"); }
  bool ok() const { return ok_; }

  // Keys by tmux's names (Enter, F1, C-y ...) or, with literal, as text.
  void keys(const std::string &k) { sh("tmux -L " + name_ + " send-keys -t t " + k); }
  void type(const std::string &text) { sh("tmux -L " + name_ + " send-keys -t t -l " + quote(text)); }
  // Text pasted in one burst, as a terminal's paste writes it: every line
  // feed arrives as a carriage return (the Enter key).
  void paste(const std::string &text) {
    std::string buffer = dir_.write("paste.buf", text);
    sh("tmux -L " + name_ + " load-buffer " + quote(buffer) + " && tmux -L " + name_ + " paste-buffer -d -t t");
  }
  // A shell command line, typed and entered.
  void command(const std::string &line) {
    type(line);
    keys("Enter");
  }
  std::string screen(bool escapes = false) {
    return out("tmux -L " + name_ + " capture-pane -p -t t" + std::string(escapes ? " -e" : ""));
  }
  // The cursor's column and row (from 0).
  std::pair<int, int> cursor() {
    int x = -1, y = -1;
    std::sscanf(out("tmux -L " + name_ + " display -p -t t '#{cursor_x} #{cursor_y}'").c_str(), "%d %d", &x, &y);
    return {x, y};
  }
  // Sets the window's size (the program in it is told of the change).
  void resize(int cols, int lines) {
    sh("tmux -L " + name_ + " resize-window -t t -x " + std::to_string(cols) + " -y " + std::to_string(lines));
  }
  // Everything written to the window from now on is copied to `path`.
  void log_to(const std::string &path) {
    sh("tmux -L " + name_ + " pipe-pane -t t " + quote("cat >> " + quote(path)));
  }
  // Whether the program in the window has rung the terminal bell.
  bool bell() { return out("tmux -L " + name_ + " display -p -t t '#{window_bell_flag}'").rfind('1', 0) == 0; }
  // Waits until the screen (with escapes, its attributes too) is as `ok`
  // wants it.
  template <class Ok>
  bool wait_screen(Ok ok, int timeout_ms = 10000, bool escapes = false) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      if (ok(screen(escapes))) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Waits until the screen shows `text`.
  bool wait_for(const std::string &text, int timeout_ms = 10000, bool escapes = false) {
    return wait_screen([&](const std::string &s) { return s.find(text) != std::string::npos; }, timeout_ms, escapes);
  }
  // Waits until the screen no longer shows `text` (a program started from
  // the shell has taken the terminal over).
  bool wait_gone(const std::string &text, int timeout_ms = 5000) {
    return wait_screen([&](const std::string &s) { return s.find(text) == std::string::npos; }, timeout_ms);
  }
  // Waits until the cursor is shown right after `before` (its rows joined
  // by line feeds): the program reads keys there.  The interpreter shows the
  // cursor only while a statement reads keys; a key typed before that may
  // be taken for one struck while the program runs.
  bool wait_cursor_after(const std::string &before, int timeout_ms = 10000) {
    std::u32string want = screen_columns(before);
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      // Cursor and screen from one tmux command, so that they agree.
      std::string s = out(display_cursor() + " \\; capture-pane -p -t t");
      size_t first = s.find('\n');
      Cursor c = parse_cursor(s.substr(0, first));
      if (c.shown && first != std::string::npos) {
        // The screen up to the cursor; the capture leaves out blanks at a
        // row's end.
        std::u32string upto;
        std::istringstream rows(s.substr(first + 1));
        std::string row;
        for (int y = 0; y <= c.y && std::getline(rows, row); ++y) {
          std::u32string cols = screen_columns(row);
          if (y < c.y) {
            upto += cols + U"\n";
          } else {
            cols.resize(size_t(c.x), U' ');
            upto += cols;
          }
        }
        if (upto.size() >= want.size() && upto.compare(upto.size() - want.size(), want.size(), want) == 0)
          return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // Waits until a file holds `text`.
  static bool wait_file(const std::string &path, const std::string &text, int timeout_ms = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      if (TempDir::read(path).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  static std::string quote(const std::string &s) {
    std::string q = "'";
    for (char c : s) {
      if (c == '\'') q += "'\\''";
      else q += c;
    }
    return q + "'";
  }

 private:
  // Whether the cursor is shown, and where (column and row from 0).
  struct Cursor {
    bool shown = false;
    int x = -1, y = -1;
  };
  static Cursor parse_cursor(const std::string &text) {
    Cursor c;
    int shown = 0;
    if (std::sscanf(text.c_str(), "%d %d %d", &shown, &c.x, &c.y) == 3) c.shown = shown == 1;
    return c;
  }
  std::string display_cursor() const {
    return "tmux -L " + name_ + " display -p -t t '#{cursor_flag} #{cursor_x} #{cursor_y}'";
  }
  static int sh(const std::string &cmd) { return std::system(cmd.c_str()); }
  static std::string out(const std::string &cmd) {
    std::string r;
    if (FILE *p = popen(cmd.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.append(buf, n);
      pclose(p);
    }
    return r;
  }
  const TempDir &dir_;
  std::string name_;
  bool ok_ = false;
};
