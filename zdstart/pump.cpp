/*
 * Runs a message loop on poll() that dispatches at most one thing per round: a queued message,
 * else a due timer, else one ready descriptor. A post from another thread goes into the queue and
 * then writes to an eventfd, which ends a poll() in progress. Messages name their window by id and
 * the window is looked up at delivery, so one that has been removed gets nothing. The lock covers
 * the queue and the timers but not the watches.
 */
#include "zdstart/pump.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "platform/clock.h"

namespace zds {

namespace {
Pump *g_pump = nullptr;
}

// With no pump set, a static LoopPump is installed on first use and stays until set_pump()
// replaces it.
Pump &pump() {
  if (!g_pump) {
    static LoopPump fallback;
    g_pump = &fallback;
  }
  return *g_pump;
}

void set_pump(Pump *p) { g_pump = p; }

WindowId WindowTable::add(Window *w) {
  std::lock_guard<std::mutex> g(lock_);
  WindowId id = next_++;
  windows_[id] = w;
  return id;
}

void WindowTable::remove(WindowId id) {
  std::lock_guard<std::mutex> g(lock_);
  windows_.erase(id);
}

bool WindowTable::exists(WindowId id) {
  std::lock_guard<std::mutex> g(lock_);
  return windows_.count(id) != 0;
}

Window *WindowTable::find(WindowId id) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : it->second;
}

struct LoopPump::Impl {
  WindowTable windows;
  std::mutex lock;  // the queue and the timers
  std::deque<std::pair<WindowId, Message>> queue;
  int wake = -1;  // eventfd
  struct Timer {
    WindowId window;
    int timer;
    int ms;
    int64_t due;
  };
  std::vector<Timer> timers;
  std::map<int, std::function<void()>> watches;

  void deliver(WindowId id, const Message &m) {
    if (Window *w = windows.find(id)) w->WindowProc(m);
  }
};

LoopPump::LoopPump() : impl_(new Impl) { impl_->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

LoopPump::~LoopPump() {
  if (impl_->wake >= 0) close(impl_->wake);
  delete impl_;
}

WindowId LoopPump::add_window(Window *w) { return impl_->windows.add(w); }

// Messages still queued for the window stay there; deliver() finds no window for them and drops
// them.
void LoopPump::remove_window(WindowId id) {
  impl_->windows.remove(id);
  std::lock_guard<std::mutex> g(impl_->lock);
  std::erase_if(impl_->timers, [id](const Impl::Timer &t) { return t.window == id; });
}

bool LoopPump::window_exists(WindowId id) { return impl_->windows.exists(id); }

bool LoopPump::post(WindowId id, Message m) {
  if (!impl_->windows.exists(id)) return false;
  {
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->queue.emplace_back(id, std::move(m));
  }
  uint64_t one = 1;
  // Written after the message is queued, so that the loop finds it once woken.
  ssize_t r = ::write(impl_->wake, &one, sizeof one);
  (void)r;
  return true;
}

void LoopPump::set_timer(WindowId id, int timer, int ms) {
  kill_timer(id, timer);
  std::lock_guard<std::mutex> g(impl_->lock);
  impl_->timers.push_back({id, timer, ms, monotonic_ms() + ms});
}

void LoopPump::kill_timer(WindowId id, int timer) {
  std::lock_guard<std::mutex> g(impl_->lock);
  std::erase_if(impl_->timers, [&](const Impl::Timer &t) { return t.window == id && t.timer == timer; });
}

void LoopPump::watch_fd(int fd, std::function<void()> ready) { impl_->watches[fd] = std::move(ready); }

void LoopPump::unwatch_fd(int fd) { impl_->watches.erase(fd); }

void LoopPump::run_once(int timeout_ms) {
  Impl &s = *impl_;
  // A queued message first.
  {
    std::unique_lock<std::mutex> g(s.lock);
    if (!s.queue.empty()) {
      auto [id, m] = std::move(s.queue.front());
      s.queue.pop_front();
      // Unlocked before delivery, since the window may post or set timers, which takes the same
      // lock.
      g.unlock();
      s.deliver(id, m);
      return;
    }
  }
  // A timer that is due.
  int64_t now = monotonic_ms();
  int wait_ms = timeout_ms;
  {
    std::unique_lock<std::mutex> g(s.lock);
    for (Impl::Timer &t : s.timers) {
      if (t.due <= now) {
        // The next time counts from now, so missed ticks are not made up: a 1000 ms timer due at
        // 5000 and served at 7300 is next due at 8300.
        t.due = now + t.ms;
        WindowId id = t.window;
        Message m{WM_TIMER, t.timer, 0, {}};
        g.unlock();
        s.deliver(id, m);
        return;
      }
      int left = int(t.due - now);
      // A negative wait has no limit, so the nearest timer sets one: -1 with 400 ms left becomes
      // 400.
      if (wait_ms < 0 || left < wait_ms) wait_ms = left;
    }
  }
  std::vector<pollfd> fds;
  fds.push_back({s.wake, POLLIN, 0});
  for (auto &[fd, fn] : s.watches) fds.push_back({fd, POLLIN, 0});
  int r = ::poll(fds.data(), fds.size(), wait_ms);
  if (r <= 0) return;
  if (fds[0].revents) {
    uint64_t n;
    // Resets the eventfd's count; left as it is, it would make each later poll() return at once.
    // The message itself is taken in the next round.
    ssize_t rr = ::read(s.wake, &n, sizeof n);
    (void)rr;
  }
  for (size_t i = 1; i < fds.size(); ++i) {
    if (!fds[i].revents) continue;
    auto it = s.watches.find(fds[i].fd);
    if (it == s.watches.end()) continue;
    std::function<void()> fn = it->second;  // the call may unwatch it
    fn();
    return;
  }
}

void LoopPump::wait(const std::function<bool()> &done) {
  while (!done()) run_once(-1);
}

}  // namespace zds
