#include "platform/termsig.h"

#include "platform/linesvc.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace termsig {

namespace {

std::atomic<int> g_signal{0};
std::atomic<bool> g_disarmed{false};
int g_wake_fd = -1;  // readable once a signal is recorded; never drained
int g_arm_fd = -1;   // wakes the watchdog
void (*g_act)() = nullptr;
void (*g_emergency)(int) = nullptr;
std::atomic<void (*)()> g_last_words{nullptr};

void *watchdog(void *) {
  uint64_t v;
  while (::read(g_arm_fd, &v, sizeof v) < 0 && errno == EINTR) {
  }
  ::poll(nullptr, 0, GRACE_MS);
  // The interpreter did not end the process in time.
  if (g_disarmed.load()) return nullptr;
  say_last_words();
  if (g_emergency) g_emergency(g_signal.load());
  _exit(1);
}

}  // namespace

void setup(void (*act)(), void (*emergency)(int signo)) {
  g_act = act;
  g_emergency = emergency;
  if (g_wake_fd >= 0) return;
  g_wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  g_arm_fd = eventfd(0, EFD_CLOEXEC);
  if (g_arm_fd < 0) return;
  // The watchdog must not take the signals itself.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  pthread_t t;
  if (pthread_create(&t, nullptr, watchdog, nullptr) == 0) pthread_detach(t);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void record(int signo) {
  int expected = 0;
  if (!g_signal.compare_exchange_strong(expected, signo)) return;
  line_services_raise(LS_SIGNAL);
  const int saved = errno;
  uint64_t one = 1;
  if (g_wake_fd >= 0 && ::write(g_wake_fd, &one, sizeof one) < 0) {
  }
  if (g_arm_fd >= 0 && ::write(g_arm_fd, &one, sizeof one) < 0) {
  }
  errno = saved;
}

void disarm() { g_disarmed.store(true); }

void last_words(void (*f)()) { g_last_words.store(f); }

void say_last_words() {
  if (void (*f)() = g_last_words.exchange(nullptr)) f();
}

int pending() { return g_signal.load(std::memory_order_relaxed); }

void act_if_pending() {
  if (pending() && g_act) g_act();
}

int wait_fd(int fd, short events, int timeout_ms) {
  for (;;) {
    act_if_pending();
    // Once the termination runs (act returned: it is already under way),
    // its own waits no longer look at the signal.
    const bool watch = g_wake_fd >= 0 && !pending();
    struct pollfd p[2] = {{fd, events, 0}, {g_wake_fd, POLLIN, 0}};
    int r = ::poll(p, watch ? 2 : 1, timeout_ms);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (watch && pending()) continue;  // the signal first, ready or not
    if (p[0].revents) return p[0].revents;
    if (r == 0) return 0;
  }
}

int wait_child(int pid, int *status) {
  // A descriptor that becomes readable when the child ends, where the
  // kernel offers one; else the child is looked at every few milliseconds.
  int pfd = int(::syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    act_if_pending();
    pid_t r = ::waitpid(pid, status, WNOHANG);
    if (r != 0) {
      if (r < 0 && errno == EINTR) continue;
      if (pfd >= 0) ::close(pfd);
      return int(r);
    }
    if (pfd >= 0) wait_fd(pfd, POLLIN, -1);
    else wait_fd(-1, 0, 20);
  }
}

}  // namespace termsig
