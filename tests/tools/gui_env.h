// GUI tests: each test process starts its own X server (Xvfb -displayfd,
// no TCP) and wxWidgets on it, once.  Helpers run the event loop until a
// condition holds (with a time-out, never a fixed sleep), act when a modal
// dialog appears, and type and click through wxUIActionSimulator.
//
// What the toolkit libraries report is a test failure: standard error goes
// through a pipe (on to the real standard error at once, a copy kept), and
// ExpectNoToolkitWarnings() fails on the warnings and errors of GLib's
// domains (Gtk, Gdk, GLib, GLib-GObject, Pango, ...) and on the self-checks
// of pixman and cairo ("*** BUG ***"); a failed assertion of wxWidgets is
// reported there too instead of in a box.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/control.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/window.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/process.h"
#include "toolutil/mnemonic.h"

// The process's standard error while the tests run: a pipe whose reader
// passes everything on to the real standard error at once (so that a
// crash report is never lost) and keeps a copy for Take().
class StderrWatch {
 public:
  static StderrWatch &Get() {
    static StderrWatch *watch = new StderrWatch;  // its thread outlives main
    return *watch;
  }
  void Start() {
    if (real_ >= 0) return;
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) std::abort();
    real_ = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (real_ < 0 || dup2(p[1], 2) < 0) std::abort();
    close(p[1]);
    std::thread([this, fd = p[0]] { Pump(fd); }).detach();
  }
  // What was written since the last call.
  std::string Take() {
    if (real_ < 0) return "";
    fflush(stderr);
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t n = ++sent_;
    std::string mark(1, kMark);
    mark += std::to_string(n);
    mark += '\n';
    if (write(2, mark.data(), mark.size()) == ssize_t(mark.size()))
      seen_.wait_for(lock, std::chrono::seconds(10), [&] { return synced_ >= n; });
    std::string out;
    out.swap(copy_);
    return out;
  }

 private:
  static constexpr char kMark = '\x01';  // a mark of Take's, then its number and a line feed

  void Pump(int fd) {
    std::string pending;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
      pending.append(buf, size_t(n));
      std::lock_guard<std::mutex> lock(mutex_);
      for (;;) {
        size_t mark = pending.find(kMark);
        Pass(pending.substr(0, mark));
        if (mark == std::string::npos) {
          pending.clear();
          break;
        }
        size_t end = pending.find('\n', mark);
        pending.erase(0, mark);
        if (end == std::string::npos) break;  // the rest of the mark is still to come
        synced_ = std::strtoull(pending.c_str() + 1, nullptr, 10);
        pending.erase(0, end - mark + 1);
        seen_.notify_all();
      }
    }
  }
  void Pass(const std::string &text) {
    copy_ += text;
    for (size_t at = 0; at < text.size();) {
      ssize_t n = write(real_, text.data() + at, text.size() - at);
      if (n <= 0) break;
      at += size_t(n);
    }
  }

  int real_ = -1;
  std::mutex mutex_;
  std::condition_variable seen_;
  std::string copy_;
  uint64_t sent_ = 0, synced_ = 0;
};

// The lines of text that report a fault of or inside the toolkit.
inline std::string ToolkitWarnings(const std::string &text) {
  std::string found;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    for (const char *mark : {"-WARNING **", "-CRITICAL **", "-ERROR **", "*** BUG ***", "pixman_", "wxWidgets assertion"})
      if (line.find(mark) != std::string::npos) {
        found += line + "\n";
        break;
      }
  }
  return found;
}

inline void ExpectNoToolkitWarnings() {
  std::string warnings = ToolkitWarnings(StderrWatch::Get().Take());
  EXPECT_EQ(warnings, "") << "the toolkit reported faults on standard error";
}

// What a command writes on its standard output (its errors go nowhere).
inline std::string CommandOutput(const std::vector<std::string> &argv) {
  int p[2];
  if (proc::make_pipe(p) != 0) return "";
  int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_t pid = proc::spawn(argv, proc::Redirect{-1, p[1], quiet});
  close(p[1]);
  close(quiet);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  close(p[0]);
  if (pid > 0) proc::wait(pid);
  return out;
}

class XvfbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    int p[2];
    ASSERT_EQ(proc::make_pipe(p), 0);
    // The server ends with its last client, so that a test process that
    // dies takes its server with it; its messages go nowhere.
    int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_ = proc::spawn({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-terminate", "-screen", "0", "1280x1024x24"},
                       proc::Redirect{-1, p[1], quiet});
    close(p[1]);
    close(quiet);
    ASSERT_GT(pid_, 0) << "Xvfb does not start";
    std::string number;
    int64_t end = monotonic_ms() + 20000;
    while (number.find('\n') == std::string::npos && monotonic_ms() < end) {
      struct pollfd pf{p[0], POLLIN, 0};
      if (poll(&pf, 1, 100) <= 0) continue;
      char c;
      if (read(p[0], &c, 1) != 1) break;
      number += c;
    }
    close(p[0]);
    ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb gave no display";
    number.pop_back();
    setenv("DISPLAY", (":" + number).c_str(), 1);
    StderrWatch::Get().Start();
    // A failed assertion of the toolkit is a line on standard error (a box
    // would wait for a click that never comes).
    wxSetAssertHandler([](const wxString &file, int line, const wxString &func, const wxString &cond,
                          const wxString &msg) {
      fprintf(stderr, "wxWidgets assertion \"%s\" failed in %s at %s:%d: %s\n", cond.utf8_str().data(),
              func.utf8_str().data(), file.utf8_str().data(), line, msg.utf8_str().data());
    });
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GDK_BACKEND", "x11", 1);
    unsetenv("WAYLAND_DISPLAY");
    wxApp::SetInstance(new wxApp);
    static char name[] = "guitest";
    static char *argv[] = {name, nullptr};
    int argc = 1;
    ASSERT_TRUE(wxEntryStart(argc, argv)) << "no display";
    // After the toolkit: the server, started to end with its last client,
    // has one while the window manager starts.
    StartWindowManager();
  }
  void TearDown() override {
    wxEntryCleanup();
    ExpectNoToolkitWarnings();
    if (wm_ > 0) {
      close(wm_watch_);
      proc::wait(wm_);
    }
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      proc::wait(pid_);
    }
  }

 private:
  // The windows are tested as users see them, under a window manager
  // (openbox), which places, decorates and focuses them.  It runs until its
  // watch pipe closes, which it does with this process however that ends;
  // the server then loses its last client and ends too.
  void StartWindowManager() {
    int p[2];
    ASSERT_EQ(proc::make_pipe(p), 0);
    int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    wm_ = proc::spawn({"sh", "-c", "openbox & wm=$!; cat >/dev/null; kill $wm; wait"},
                      proc::Redirect{p[0], quiet, quiet});
    close(p[0]);
    close(quiet);
    wm_watch_ = p[1];
    ASSERT_GT(wm_, 0) << "the window manager does not start";
    // It has taken the screen once the root names its check window.
    int64_t end = monotonic_ms() + 20000;
    while (monotonic_ms() < end) {
      if (CommandOutput({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos)
        return;
      usleep(50000);
    }
    FAIL() << "openbox does not take the screen";
  }

  pid_t pid_ = -1;
  pid_t wm_ = -1;
  int wm_watch_ = -1;
};

// Runs the event loop until cond() holds or timeout_ms pass.
inline bool RunUntil(const std::function<bool()> &cond, int timeout_ms = 30000) {
  wxGUIEventLoop loop;
  wxEventLoopActivator activate(&loop);
  int64_t end = monotonic_ms() + timeout_ms;
  while (!cond()) {
    if (monotonic_ms() > end) return false;
    wxTheApp->ProcessPendingEvents();
    loop.DispatchTimeout(10);
    // Idle time as the application's loop has it: windows destroyed are
    // deleted there (a frame left alive would paint its freed contents).
    wxTheApp->ProcessIdle();
  }
  return true;
}

// Runs the event loop for a while (to let a window settle).
inline void Settle(int ms = 100) {
  int64_t end = monotonic_ms() + ms;
  RunUntil([&] { return monotonic_ms() > end; }, ms + 1000);
}

// Calls action once cond() holds, from a timer (so also inside modal
// loops).  The watcher lives until it has acted.
class Later : public wxTimer {
 public:
  Later(std::function<bool()> cond, std::function<void()> action)
      : cond_(std::move(cond)), action_(std::move(action)) {
    Start(20);
  }
  void Notify() override {
    if (done_ || !cond_()) return;
    done_ = true;
    Stop();
    action_();
  }
  bool done() const { return done_; }

 private:
  std::function<bool()> cond_;
  std::function<void()> action_;
  bool done_ = false;
};

// The shown modal dialog whose title is title and which has the keyboard
// (the window manager has placed and focused it), or null.
inline wxDialog *ModalDialog(const wxString &title) {
  for (wxWindow *w : wxTopLevelWindows) {
    auto *d = dynamic_cast<wxDialog *>(w);
    if (d && d->IsModal() && d->IsShown() && d->IsActive() && d->GetTitle() == title) return d;
  }
  return nullptr;
}

// Clicks the middle of a window, without waiting (for Later's actions,
// which run inside the event loop of a modal dialog).
inline void ClickNow(wxWindow *w) {
  wxUIActionSimulator sim;
  wxRect r = w->GetScreenRect();
  sim.MouseMove(r.GetX() + r.GetWidth() / 2, r.GetY() + r.GetHeight() / 2);
  sim.MouseClick();
}

// Clicks the middle of a window and lets the click arrive.
inline void Click(wxWindow *w) {
  wxUIActionSimulator sim;
  wxRect r = w->GetScreenRect();
  sim.MouseMove(r.GetX() + r.GetWidth() / 2, r.GetY() + r.GetHeight() / 2);
  Settle(30);
  sim.MouseClick();
  Settle(30);
}

// Clicks into a window, waits until it has the focus, then types.
inline bool TypeInto(wxWindow *w, const char *text) {
  Click(w);
  if (!RunUntil([w] { return wxWindow::FindFocus() == w; }, 3000)) {
    w->SetFocus();
    if (!RunUntil([w] { return wxWindow::FindFocus() == w; }, 3000)) return false;
  }
  wxUIActionSimulator sim;
  sim.Text(text);
  Settle(50);
  return true;
}

// A key with modifiers to the focused window.
inline void Key(int code, int modifiers = wxMOD_NONE) {
  wxUIActionSimulator sim;
  sim.Char(code, modifiers);
  Settle(50);
}

// The labelled controls inside top with their mnemonics (0: none).
inline std::vector<std::pair<wxControl *, char>> Mnemonics(wxWindow *top) {
  std::vector<std::pair<wxControl *, char>> out;
  std::function<void(wxWindow *)> walk = [&](wxWindow *w) {
    for (wxWindow *child : w->GetChildren()) {
      if (auto *control = dynamic_cast<wxControl *>(child))
        if (!control->GetLabel().empty())
          out.emplace_back(control, toolutil::mnemonic_of(std::string(control->GetLabel().utf8_str())));
      walk(child);
    }
  };
  walk(top);
  return out;
}

// The mnemonics of the window top, which is shown and has the keyboard:
// no two controls share one; every button has one unless each letter of
// its label is another control's; and Alt with the letter of a button
// clicks that button and no other.  The clicks are caught at the buttons
// and go no further.  Runs the event loop (also inside a modal one).
inline void ExpectButtonMnemonics(wxWindow *top) {
  std::map<char, wxControl *> owner;
  std::string taken;
  std::vector<std::pair<wxButton *, char>> buttons;
  for (auto [control, key] : Mnemonics(top)) {
    const std::string label(control->GetLabel().utf8_str());
    if (key) {
      EXPECT_EQ(owner.count(key), 0u) << "\"" << label << "\" and \"" << owner[key]->GetLabel() << "\" share "
                                       << key;
      owner[key] = control;
      taken += key;
    }
    if (auto *b = dynamic_cast<wxButton *>(control)) buttons.emplace_back(b, key);
  }
  ASSERT_FALSE(buttons.empty());
  std::map<wxButton *, int> clicks;
  auto count = [&](wxCommandEvent &e) { ++clicks[static_cast<wxButton *>(e.GetEventObject())]; };
  for (auto [b, key] : buttons) b->Bind(wxEVT_BUTTON, count);
  for (auto [b, key] : buttons) {
    const std::string label(b->GetLabel().utf8_str());
    SCOPED_TRACE("button \"" + label + "\"");
    if (!key) {
      EXPECT_EQ(toolutil::place_mnemonic(label, taken), label) << "a letter is free for it";
      continue;
    }
    clicks.clear();
    wxUIActionSimulator sim;
    sim.Char(key, wxMOD_ALT);
    EXPECT_TRUE(RunUntil([&] { return clicks[b] > 0; }, 5000)) << "Alt+" << key << " does not click it";
    Settle(50);
    EXPECT_EQ(clicks.size(), 1u) << "Alt+" << key << " clicked another button too";
  }
  for (auto [b, key] : buttons) b->Unbind(wxEVT_BUTTON, count);
}

// What the screen shows in rect (screen coordinates), as an image; saved
// as a PNG file at path (when given), to be looked at.
inline wxImage Screenshot(const wxRect &rect, const std::string &path = "") {
  wxScreenDC screen;
  wxBitmap bmp(rect.GetWidth(), rect.GetHeight(), 24);
  {
    wxMemoryDC dc(bmp);
    dc.Blit(0, 0, rect.GetWidth(), rect.GetHeight(), &screen, rect.GetX(), rect.GetY());
  }
  wxImage image = bmp.ConvertToImage();
  if (!path.empty()) {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    image.SaveFile(wxString::FromUTF8(path.c_str()), wxBITMAP_TYPE_PNG);
  }
  return image;
}
