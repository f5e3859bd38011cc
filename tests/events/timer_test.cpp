// The software timers: records, ordering, the timer thread's wake-up and
// the expiry flag.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kernel/src/timer.h"
#include "platform/clock.h"

namespace {

// Polls like the interpreter does until `done` is set or `ms` pass.
bool poll_until(const int &done, int ms) {
  // The time limit keeps a timer that fails to fire from hanging the suite. vtimer_poll writes
  // done through the pointer given to vtimer_start, so the loop reads it afresh on each turn.
  int64_t end = monotonic_ms() + ms;
  while (!done && monotonic_ms() < end) {
    vtimer_poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done != 0;
}

// Indexed by the argument handed to record, so a test may pass only 0 to MAX_VTIMER.
int fired[MAX_VTIMER + 1];
int order[32];
int norder;
// Runs inside vtimer_poll on the test's own thread, which is why plain ints do without a lock.
void record(int arg) {
  ++fired[arg];
  if (norder < 32) order[norder++] = arg;
}

class Timers : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int &f : fired) f = 0;
    norder = 0;
  }
  // Timers outlive a test, and one left over would hold a record in the next. Stopping must come
  // before the poll: the flags are locals of the test body, gone by now, and firing a leftover
  // timer would write to them.
  void TearDown() override {
    for (int i = 0; i < MAX_VTIMER; ++i) vtimer_stop(i);
    vtimer_poll();
  }
};

TEST_F(Timers, OneShotSetsItsFlagAfterItsTime) {
  // Starts non-zero to show that vtimer_start clears it; otherwise poll_until would return at
  // once.
  int done = 7;
  int64_t start = monotonic_ms();
  int t = vtimer_start(120, 0, &done, nullptr, 0);
  ASSERT_GE(t, 0);
  EXPECT_EQ(done, 0) << "the flag is cleared at start";
  ASSERT_TRUE(poll_until(done, 3000));
  int64_t took = monotonic_ms() - start;
  // The lower bound is strict, since the clock was read before the timer started; the upper one is
  // loose for a slow machine.
  EXPECT_GE(took, 120);
  EXPECT_LT(took, 1500);
  EXPECT_EQ(vtimer_stop(t), -1) << "a one-shot timer is free again after it fired";
  EXPECT_EQ(vtimer_active(), 0);
}

TEST_F(Timers, TenTimersAndNoEleventh) {
  int idx[MAX_VTIMER];
  for (int i = 0; i < MAX_VTIMER; ++i) {
    // A minute is long enough that no record frees itself during the test.
    idx[i] = vtimer_start(60000, 0, nullptr, nullptr, 0);
    ASSERT_GE(idx[i], 0) << i;
  }
  EXPECT_EQ(vtimer_start(1000, 0, nullptr, nullptr, 0), -1);
  int32_t left = vtimer_stop(idx[3]);
  EXPECT_GT(left, 50000);
  EXPECT_LE(left, 60000);
  EXPECT_GE(vtimer_start(1000, 0, nullptr, nullptr, 0), 0) << "a stopped record is reused";
}

TEST_F(Timers, StopUnknownIndex) {
  EXPECT_EQ(vtimer_stop(-1), -1);
  EXPECT_EQ(vtimer_stop(MAX_VTIMER), -1);
  EXPECT_EQ(vtimer_stop(0), -1);
}

TEST_F(Timers, DueTimersFireInDeadlineOrder) {
  // Timers 2 and 4 share this flag, so poll_until can return at about 200 ms, after timer 2; the
  // loop below collects the rest.
  int last = 0;
  vtimer_start(300, 0, nullptr, record, 3);
  vtimer_start(100, 0, nullptr, record, 1);
  vtimer_start(200, 0, &last, record, 2);
  vtimer_start(300, 0, &last, record, 4);
  EXPECT_LE(vtimer_next_ms(), 100);
  ASSERT_TRUE(poll_until(last, 3000));
  int64_t end = monotonic_ms() + 3000;
  while (norder < 4 && monotonic_ms() < end) {
    vtimer_poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(norder, 4);
  EXPECT_EQ(order[0], 1);
  EXPECT_EQ(order[1], 2);
  // 3 and 4 are due at about the same time, in either order.
  EXPECT_EQ(order[2] + order[3], 7);
}

TEST_F(Timers, PeriodicTimerFiresAgainUntilStopped) {
  int t = vtimer_start(100, 1, nullptr, record, 5);
  ASSERT_GE(t, 0);
  int64_t end = monotonic_ms() + 5000;
  while (fired[5] < 4 && monotonic_ms() < end) {
    vtimer_poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Exactly 4 also requires that the last poll did not fire the timer twice.
  EXPECT_EQ(fired[5], 4);
  EXPECT_GE(vtimer_stop(t), 0) << "a periodic timer stays active";
  int before = fired[5];
  // Covers two further periods of 100 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  vtimer_poll();
  EXPECT_EQ(fired[5], before);
}

TEST_F(Timers, NothingFiresBeforeItsTime) {
  int done = 0;
  int t = vtimer_start(400, 0, &done, nullptr, 0);
  int64_t end = monotonic_ms() + 200;
  while (monotonic_ms() < end) {
    vtimer_poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(done, 0);
  EXPECT_GT(vtimer_stop(t), 0);
}

// The thread only flags the expiry; the interpreter's poll fires.
TEST_F(Timers, ExpiryIsOnlyFlaggedUntilPolled) {
  int done = 0;
  vtimer_start(50, 0, &done, nullptr, 0);
  int64_t end = monotonic_ms() + 3000;
  while (!vtimer_expired() && monotonic_ms() < end) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // The deadline has passed without a poll, so done must still be 0.
  ASSERT_TRUE(vtimer_expired());
  EXPECT_EQ(done, 0);
  vtimer_poll();
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(vtimer_expired());
}

}  // namespace
