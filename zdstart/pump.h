// The message pump that zdstart's launcher and server connections run on,
// free of any window toolkit: windows (message targets) by id, messages
// posted from any thread, one-second timers, watches on socket descriptors,
// and nested waits that dispatch messages until a condition holds.  The GUI
// fills it with its toolkit's event loop; LoopPump is a poll() loop for the
// console helper and the tests.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace zds {

// Messages of the tool (the numbers are the tool's own window messages).
enum : int {
  WM_TIMER = 275,
  WM_SOCKET_SELECT = 1813,  // socket event: lparam = event | error << 16
  WM_SOCKET_CANCEL = 1814,  // wakes a waiting loop after a cancel
  WM_LOCAL_EXITED = 1815,   // the local interpreter has ended
  WM_LOG_APPEND = 1816,     // text for an output window
};

// Socket events of WM_SOCKET_SELECT.
enum : int { FD_READ = 1, FD_ACCEPT = 8, FD_CLOSE = 32 };

struct Message {
  int msg = 0;
  intptr_t wparam = 0;
  intptr_t lparam = 0;
  std::string text;  // WM_LOG_APPEND's text
};

class Window {
 public:
  virtual ~Window() = default;
  virtual void WindowProc(const Message &m) = 0;
};

using WindowId = uint64_t;  // 0: none

class Pump {
 public:
  virtual ~Pump() = default;
  // The window registry (user-interface thread).  Messages for a window
  // that has gone are dropped.
  virtual WindowId add_window(Window *w) = 0;
  virtual void remove_window(WindowId id) = 0;
  // Thread-safe.
  virtual bool window_exists(WindowId id) = 0;
  // Queues a message for the window, from any thread; false when it is gone.
  virtual bool post(WindowId id, Message m) = 0;
  // WM_TIMER (wparam = timer) to the window every `ms` milliseconds.
  virtual void set_timer(WindowId id, int timer, int ms) = 0;
  virtual void kill_timer(WindowId id, int timer) = 0;
  // While watched, a descriptor that can be read (or has failed or hung up)
  // calls ready on the user-interface thread.
  virtual void watch_fd(int fd, std::function<void()> ready) = 0;
  virtual void unwatch_fd(int fd) = 0;
  // Dispatches messages and watches until done() holds; it is checked
  // before waiting and after every message.  May nest.
  virtual void wait(const std::function<bool()> &done) = 0;
};

// The windows of a pump by id, for any thread.
class WindowTable {
 public:
  WindowId add(Window *w);
  void remove(WindowId id);
  bool exists(WindowId id);
  // The window, or null once it has gone.
  Window *find(WindowId id);

 private:
  std::mutex lock_;
  std::map<WindowId, Window *> windows_;
  WindowId next_ = 1;
};

// The process's pump.
Pump &pump();
void set_pump(Pump *p);

// A poll() loop.
class LoopPump : public Pump {
 public:
  LoopPump();
  ~LoopPump() override;
  WindowId add_window(Window *w) override;
  void remove_window(WindowId id) override;
  bool window_exists(WindowId id) override;
  bool post(WindowId id, Message m) override;
  void set_timer(WindowId id, int timer, int ms) override;
  void kill_timer(WindowId id, int timer) override;
  void watch_fd(int fd, std::function<void()> ready) override;
  void unwatch_fd(int fd) override;
  void wait(const std::function<bool()> &done) override;
  // Dispatches what is ready within timeout_ms (tests).
  void run_once(int timeout_ms);

 private:
  struct Impl;
  Impl *impl_;
};

}  // namespace zds
