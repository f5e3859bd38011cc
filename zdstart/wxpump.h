// The pump of the GUI: zdstart's messages on wxWidgets' event loop.  Posts
// are queued with CallAfter (safe from any thread), timers are wxTimers,
// descriptor watches are event-loop sources, and a wait runs a nested
// event loop.
#pragma once

#include "zdstart/pump.h"

namespace zds {

class WxPump : public Pump {
 public:
  WxPump();
  ~WxPump() override;
  WindowId add_window(Window *w) override;
  void remove_window(WindowId id) override;
  bool window_exists(WindowId id) override;
  bool post(WindowId id, Message m) override;
  void set_timer(WindowId id, int timer, int ms) override;
  void kill_timer(WindowId id, int timer) override;
  void watch_fd(int fd, std::function<void()> ready) override;
  void unwatch_fd(int fd) override;
  void wait(const std::function<bool()> &done) override;

 private:
  struct Impl;
  Impl *impl_;
};

}  // namespace zds
