// Software timers, the timer thread, ON DELAY and OFF DELAY (timer.h).
#include "kernel/src/operands.h"
#include "kernel/src/timer.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <csignal>

#include "crt/console.h"
#include "kernel/src/area.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/events.h"
#include "base/keywords.h"
#include "kernel/src/subsys.h"
#include "kernel/src/values.h"
#include "kernel/src/zd.h"
#include "platform/clock.h"
#include "platform/linesvc.h"

namespace {

// ---- timer records (interpreter thread only) --------------------------------

struct Vtimer {
  int64_t deadline;  // monotonic milliseconds
  int32_t period;    // 0: one-shot
  VtimerCallback callback;
  int arg;
  int next;          // index of the next record in its list, -1 at the end
  int *flag;         // completion flag, or null
  bool active;
};

Vtimer recs[MAX_VTIMER];
int free_head = -1;
int active_head = -1;
bool initialised = false;
bool busy = false;  // set while the lists change

// ---- what the timer thread shares -------------------------------------------

// The thread's state lives on the heap and is never freed: the thread runs
// until the process ends, and must not find its lock destroyed by static
// destructors at exit.
struct Shared {
  std::mutex lock;
  std::condition_variable changed_cv;
  int64_t armed = 0;     // wake-up time (monotonic ms); 0: disarmed
  bool changed = false;  // the armed time was set anew
};
Shared *shared = nullptr;
std::atomic<int> expiry{0};

void *timer_thread(void *) {
  Shared &s = *shared;
  std::unique_lock<std::mutex> l(s.lock);
  for (;;) {
    int64_t wait = 1000;
    if (s.armed) {
      wait = s.armed - monotonic_ms();
      if (wait < 1) wait = 1;
    }
    s.changed = false;
    s.changed_cv.wait_for(l, std::chrono::milliseconds(wait), [&] { return s.changed; });
    if (s.changed) continue;
    if (s.armed && monotonic_ms() >= s.armed) {
      // Flag the expiry once; the interpreter re-arms when it fires.
      s.armed = 0;
      expiry.store(1, std::memory_order_release);
      line_services_raise(LS_TIMER);
      l.unlock();
      console_interrupt();
      l.lock();
    }
  }
  return nullptr;
}

// Arms the thread to wake `ms` milliseconds from now (0: disarm).
void arm(int64_t ms) {
  if (!shared) return;
  {
    std::lock_guard<std::mutex> l(shared->lock);
    shared->armed = ms > 0 ? monotonic_ms() + ms : 0;
    shared->changed = true;
  }
  shared->changed_cv.notify_one();
}

// Re-arms for the first active record (at least 1 ms), or disarms.
void arm_first() {
  if (active_head < 0) {
    arm(0);
    return;
  }
  int64_t left = recs[active_head].deadline - monotonic_ms();
  arm(left < 1 ? 1 : left);
}

bool init_timers() {
  if (initialised) return true;
  for (int i = 0; i < MAX_VTIMER; ++i) {
    recs[i] = Vtimer{};
    recs[i].next = i + 1 < MAX_VTIMER ? i + 1 : -1;
  }
  free_head = 0;
  active_head = -1;
  shared = new Shared;
  // Signals go to the interpreter thread, whose waits they must end.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pthread_t thread;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  int rc = pthread_create(&thread, &attr, timer_thread, nullptr);
  pthread_attr_destroy(&attr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (rc != 0) {
    print_win32_error(rc, "Failed to create background timer thread");
    delete shared;
    shared = nullptr;
    return false;
  }
  initialised = true;
  return true;
}

// Puts record i into the active list before the first record whose deadline
// is the same or later.
void insert_sorted(int i) {
  int *link = &active_head;
  while (*link >= 0 && recs[*link].deadline < recs[i].deadline) link = &recs[*link].next;
  recs[i].next = *link;
  *link = i;
}

// Removes record i from the active list; false when it is not there.
bool unlink_active(int i) {
  for (int *link = &active_head; *link >= 0; link = &recs[*link].next) {
    if (*link == i) {
      *link = recs[i].next;
      recs[i].next = -1;
      return true;
    }
  }
  return false;
}

void fire() {
  if (busy) {
    arm(1);
    return;
  }
  if (active_head < 0) return;
  int i = active_head;
  Vtimer &t = recs[i];
  int64_t now = monotonic_ms();
  if (t.deadline > now) {
    // A stale expiry (the timer it was armed for has gone): wait on.
    arm_first();
    return;
  }
  busy = true;
  active_head = t.next;
  if (t.period == 0) {
    t.active = false;
    t.next = free_head;
    free_head = i;
  } else {
    t.deadline += t.period;
    insert_sorted(i);
  }
  busy = false;
  arm_first();
  if (t.flag) *t.flag = 1;
  if (t.callback) t.callback(t.arg);
}

// ---- ON DELAY ------------------------------------------------------------------

int delay_timer = 0;  // index + 1 of the ON DELAY timer; 0: none

void delay_callback(int) {
  if (!slot_active(INTR_DELAY_SLOT)) return;
  if (zd.trace >= 4) std::fputs("< DELAY >\n", stderr);
  raise_slot(INTR_DELAY_SLOT);
}

void stop_delay_timer() {
  if (delay_timer) {
    vtimer_stop(delay_timer - 1);
    delay_timer = 0;
  }
}

int32_t int_operand(RES *r) {
  adjust(R_INTEGER, r);
  return r->v.i;
}

// ON DELAY ms [, priority] GOTO/GOSUB/CALL target
int on_delay_stmt(int) {
  RES r;
  int d = xpxa_ref(&r);
  int32_t ms = int_operand(&r);
  if (ms < 1) return E_BAD_DELAY;
  int32_t prio = 1;
  if (d == SK_COMMA) {
    d = xpxa_ref(&r);
    prio = int_operand(&r);
    if (prio < 1 || prio > 16) return E_BAD_VALUE;
  }
  uint16_t kind = static_cast<uint16_t>(d);
  if (kind != INTR_GOSUB && kind != INTR_GOTO && kind != INTR_CALL) ZD_BAD_CODE("ON DELAY: no branch");
  uint16_t target = Operands("ON DELAY: bad target").symbol(kind == INTR_CALL ? Slot::SUB : Slot::LREF);
  stop_delay_timer();
  if (ms < 100) return E_BAD_DELAY;
  int index = vtimer_start(ms, 1, nullptr, delay_callback, 0);
  if (index < 0) return E_BAD_DELAY;
  delay_timer = index + 1;
  INTR_SLOT &s = zd.intr.slot[INTR_DELAY_SLOT];
  s.pending = 0;
  s.priority = static_cast<uint16_t>(prio);
  s.kind = kind;
  s.target = target;
  s.segment = zd.cur_segment;
  return 0;
}

void off_delay() {
  zd.intr.slot[INTR_DELAY_SLOT] = INTR_SLOT{};
  stop_delay_timer();
}

int off_delay_stmt(int) {
  off_delay();
  return 0;
}

int off_delay_routine(int) {
  off_delay();
  return 0;
}

int timer_off_routine(int) {
  timer_callback(1);
  return 0;
}


const KwExecBind delay_ops[] = {
    {TK_ON_DELAY, on_delay_stmt},
    {TK_OFF_DELAY, off_delay_stmt},
};

}  // namespace

int vtimer_start(int32_t ms, int periodic, int *flag, VtimerCallback callback, int arg) {
  if (!init_timers()) return -1;
  if (free_head < 0) return -1;
  busy = true;
  int i = free_head;
  free_head = recs[i].next;
  Vtimer &t = recs[i];
  int64_t now = monotonic_ms();
  t.deadline = now + ms;
  t.period = periodic ? ms : 0;
  t.callback = callback;
  t.arg = arg;
  t.flag = flag;
  t.active = true;
  if (flag) *flag = 0;
  insert_sorted(i);
  busy = false;
  if (active_head == i) {
    int64_t left = t.deadline - now;
    arm(left < 1 ? 1 : left);
  }
  return i;
}

int32_t vtimer_stop(int index) {
  if (index < 0 || index >= MAX_VTIMER || !recs[index].active) return -1;
  busy = true;
  bool was_first = active_head == index;
  if (!unlink_active(index)) {
    busy = false;
    return -1;
  }
  Vtimer &t = recs[index];
  t.active = false;
  t.next = free_head;
  free_head = index;
  busy = false;
  int64_t left = t.deadline - monotonic_ms();
  if (was_first) arm_first();
  return left > 0 ? static_cast<int32_t>(left) : 0;
}

void vtimer_poll() {
  if (expiry.load(std::memory_order_relaxed) == 0) return;
  if (expiry.exchange(0, std::memory_order_acq_rel) == 0) return;
  fire();
}

bool vtimer_expired() { return expiry.load(std::memory_order_relaxed) != 0; }

int32_t vtimer_next_ms() {
  if (active_head < 0) return -1;
  int64_t left = recs[active_head].deadline - monotonic_ms();
  if (left < 0) return 0;
  return left > INT32_MAX ? INT32_MAX : static_cast<int32_t>(left);
}

int vtimer_active() {
  int n = 0;
  for (int i = active_head; i >= 0; i = recs[i].next) ++n;
  return n;
}

void timer_callback(int force) {
  if (!delay_timer) return;
  if (!force && slot_active(INTR_DELAY_SLOT)) return;
  if (zd.trace >= 4) std::fputs("timer_callback() - terminating delay timer\n", stderr);
  stop_delay_timer();
}

int delay_timer_index() { return delay_timer - 1; }

void install_timer(AreaInstaller &a) {
  a.statements(delay_ops);
  a.routine(ZR_OFF_DELAY, off_delay_routine);
  a.routine(ZR_TIMER_OFF, timer_off_routine);
}
