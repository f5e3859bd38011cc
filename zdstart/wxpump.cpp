/*
 * Carries window messages, timers and descriptor watches over wxWidgets' event loop. Posts and
 * timer ticks both go through one CallAfter queue and reach a window's WindowProc from the loop,
 * while a ready descriptor runs its callback straight from the loop. Windows are known by id, so a
 * message never holds a pointer to one.
 */
#include "zdstart/wxpump.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>
#include <wx/timer.h>

#include <map>
#include <memory>
#include <mutex>

namespace zds {

namespace {

class PumpTimer : public wxTimer {
 public:
  PumpTimer(WxPump *p, WindowId w, int t) : pump_(p), window_(w), timer_(t) {}
  void Notify() override { pump_->post(window_, Message{WM_TIMER, timer_, 0, {}}); }

 private:
  WxPump *pump_;
  WindowId window_;
  int timer_;
};

class FdHandler : public wxEventLoopSourceHandler {
 public:
  explicit FdHandler(std::function<void()> f) : ready_(std::move(f)) {}
  void OnReadWaiting() override { ready_(); }
  void OnWriteWaiting() override {}
  void OnExceptionWaiting() override { ready_(); }

 private:
  std::function<void()> ready_;
};

}  // namespace

struct WxPump::Impl {
  WindowTable windows;
  std::map<std::pair<WindowId, int>, std::unique_ptr<PumpTimer>> timers;
  struct Watch {
    std::unique_ptr<FdHandler> handler;
    wxEventLoopSource *source = nullptr;
  };
  std::map<int, Watch> watches;
  // An object that CallAfter can hold on to.
  wxEvtHandler target;
};

WxPump::WxPump() : impl_(new Impl) {}

WxPump::~WxPump() {
  // A source holds a plain pointer to its handler, so the sources go first; the map frees the
  // handlers afterwards.
  for (auto &[fd, w] : impl_->watches) delete w.source;
  delete impl_;
}

WindowId WxPump::add_window(Window *w) { return impl_->windows.add(w); }

void WxPump::remove_window(WindowId id) {
  impl_->windows.remove(id);
  for (auto it = impl_->timers.begin(); it != impl_->timers.end();)
    it = it->first.first == id ? impl_->timers.erase(it) : std::next(it);
}

bool WxPump::window_exists(WindowId id) { return impl_->windows.exists(id); }

bool WxPump::post(WindowId id, Message m) {
  if (!window_exists(id)) return false;
  // The window may be removed between the post and its delivery, so the id is looked up again and
  // a late message is dropped.
  impl_->target.CallAfter([this, id, m = std::move(m)] {
    if (Window *w = impl_->windows.find(id)) w->WindowProc(m);
  });
  return true;
}

void WxPump::set_timer(WindowId id, int timer, int ms) {
  auto &t = impl_->timers[{id, timer}];
  // Assigning over an existing timer destroys it, which stops it; the new one repeats until
  // killed.
  t = std::make_unique<PumpTimer>(this, id, timer);
  t->Start(ms);
}

void WxPump::kill_timer(WindowId id, int timer) { impl_->timers.erase({id, timer}); }

void WxPump::watch_fd(int fd, std::function<void()> ready) {
  unwatch_fd(fd);
  Impl::Watch &w = impl_->watches[fd];
  w.handler = std::make_unique<FdHandler>(std::move(ready));
  w.source = wxEventLoopBase::AddSourceForFD(fd, w.handler.get(), wxEVENT_SOURCE_INPUT | wxEVENT_SOURCE_EXCEPTION);
}

void WxPump::unwatch_fd(int fd) {
  auto it = impl_->watches.find(fd);
  if (it == impl_->watches.end()) return;
  delete it->second.source;
  impl_->watches.erase(it);
}

void WxPump::wait(const std::function<bool()> &done) {
  wxGUIEventLoop loop;
  wxEventLoopActivator activate(&loop);
  while (!done()) {
    if (wxTheApp) wxTheApp->ProcessPendingEvents();
    // The events just processed may have met the condition; without this second test the loop
    // could wait up to 20 ms more.
    if (done()) break;
    loop.DispatchTimeout(20);
  }
}

}  // namespace zds
