// GUI tests: each test process starts its own X server (Xvfb -displayfd,
// no TCP) and wxWidgets on it, once.  Helpers run the event loop until a
// condition holds (with a time-out, never a fixed sleep), act when a modal
// dialog appears, and type and click through wxUIActionSimulator.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/window.h>

#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/process.h"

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
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GDK_BACKEND", "x11", 1);
    unsetenv("WAYLAND_DISPLAY");
    wxApp::SetInstance(new wxApp);
    static char name[] = "guitest";
    static char *argv[] = {name, nullptr};
    int argc = 1;
    ASSERT_TRUE(wxEntryStart(argc, argv)) << "no display";
  }
  void TearDown() override {
    wxEntryCleanup();
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      proc::wait(pid_);
    }
  }

 private:
  pid_t pid_ = -1;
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

// The shown modal dialog whose title is title, or null.
inline wxDialog *ModalDialog(const wxString &title) {
  for (wxWindow *w : wxTopLevelWindows) {
    auto *d = dynamic_cast<wxDialog *>(w);
    if (d && d->IsModal() && d->IsShown() && d->GetTitle() == title) return d;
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
