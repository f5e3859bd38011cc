// End-of-line events, ON DELAY, WAIT and SLEEP and the task statements, on
// BASIC program text run in-process.  Outside events (softkeys, special
// keys, HALT) are typed through the terminal layer's key dispatch after a
// given program line, at that line's end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <thread>
#include <vector>

#include "crt/tt.h"
#include "kernel/src/events.h"
#include "kernel/src/hooks.h"
#include "kernel/src/timer.h"
#include "kernel/src/zd.h"
#include "platform/clock.h"
#include "platform/linesvc.h"
#include "tests/support/basic_harness.h"

namespace {

// An action to run once, at the end of the first execution of line after_line. The done flag keeps
// a line that is reached again, in a loop or a GOSUB, from repeating it.
struct Injection {
  int after_line;
  std::function<void()> act;
  bool done;
};
// The list is global because the end-of-line hook is a free function with no access to the
// fixture. The fixture empties it before and after each test, so no action outlives the locals it
// may refer to.
std::vector<Injection> injections;

void eol_with_injections() {
  for (auto &i : injections) {
    if (!i.done && i.after_line == zd.line_no) {
      // Marked before the action is called, so that nothing the action sets off can run it a
      // second time.
      i.done = true;
      i.act();
    }
  }
  eol_events();
}

// Processor time of the whole process in milliseconds, all threads together, so the polling of a
// BreakGuard counts too. 1 s and 500000000 ns give 1500.0. Set against elapsed time it tells a
// blocking sleep from a spinning one.
double cpu_ms() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Sets the break flag (as the interrupt signal handler does) after `ms`,
// unless cancelled: the guard that ends a program which waits forever.
class BreakGuard {
 public:
  // The deadline is on the monotonic clock, so a change of the system time does not move it. The
  // thread sleeps in steps of 5 ms rather than once for the whole time, so that a cancelled guard
  // ends promptly.
  explicit BreakGuard(int ms) : thread_([this, ms] {
      int64_t end = monotonic_ms() + ms;
      while (!stop_ && monotonic_ms() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // The loop ends on cancellation as well as on the deadline; only the deadline may raise the
      // break.
      if (!stop_) {
        // Stored before the break is raised, so that a test whose run was ended by the guard finds
        // fired() true.
        fired_ = true;
        zd.break_flag = 1;
        line_services_raise(LS_BREAK);
      }
    }) {}
  // The join is required: destroying a std::thread that is still joinable terminates the process.
  // It also keeps the thread from using the members, or setting the break flag, after the guard is
  // gone.
  ~BreakGuard() {
    stop_ = true;
    thread_.join();
  }
  bool fired() const { return fired_; }

 private:
  // Both flags are declared before thread_ because members are initialised in this order and the
  // new thread reads stop_ at once.
  std::atomic<bool> stop_{false};
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

// Fixture for one program run. A test first registers its actions with key_after() or after(),
// then calls run(), and then checks the variables in r and the interpreter state in zd. That state
// is global and carries over between tests, hence the resets in the constructor.
class Events : public ::testing::Test {
 protected:
  Events() {
    // Comes before the hook assignments, so that the hooks set here are the ones in place when the
    // program runs.
    events_install();
    zd_hooks.eol_events = eol_with_injections;
    // The injections run after every line, events pending or not.
    zd_hooks.eol_events_idle = nullptr;
    injections.clear();
    zd.break_flag = 0;
  }
  ~Events() override { injections.clear(); }

  // Types `code` after line `line` has run.
  void key_after(int line, int code) {
    // The code is captured by value, since the dispatch happens later, inside run().
    injections.push_back({line, [code] { ttkey_dispatch(code); }, false});
  }
  void after(int line, std::function<void()> act) { injections.push_back({line, std::move(act), false}); }

  // The ASSERT leaves only this helper: a program that is not accepted is not run, but the test
  // goes on to its own checks.
  void run(const std::string &program) {
    ASSERT_EQ(r.enter(program), "");
    r.run();
  }

  BasicProgram r;
};

// ---- ON ERROR --------------------------------------------------------------------

TEST_F(Events, OnErrorGotoSeesErrnAndErrl) {
  run("10 ON ERROR GOTO 100\n20 A=1\n30 X=SQR(-1)\n40 A=2\n50 END\n100 E=ERRN\n110 L=ERRL\n120 END\n");
  EXPECT_EQ(r.error(), 30);
  EXPECT_EQ(r.num("E"), 30);
  EXPECT_EQ(r.num("L"), 30);
  EXPECT_EQ(r.num("A"), 1);
}

TEST_F(Events, OnErrorGosubReturnsAfterTheFailingLine) {
  run("10 ON ERROR GOSUB 100\n20 X=SQR(-1)\n30 A=A+1\n40 X=LOG(-1)\n50 A=A+10\n60 END\n"
      "100 N=N+1\n110 S=S*100+ERRN\n120 RETURN\n");
  EXPECT_EQ(r.num("N"), 2);
  EXPECT_EQ(r.num("A"), 11);
  // The handler appends each error number to S: 0*100+30 is 30 for SQR(-1), then 30*100+28 is 3028
  // for LOG(-1).
  EXPECT_EQ(r.num("S"), 30 * 100 + 28);
}

TEST_F(Events, OffErrorEndsTheRunAtTheNextError) {
  run("10 ON ERROR GOTO 100\n20 OFF ERROR\n30 X=SQR(-1)\n40 END\n100 H=1\n110 END\n");
  EXPECT_EQ(r.error(), 30);
  // Only the handler assigns H, so an unallocated H shows that the branch was not taken. Other
  // tests use allocated() in the same way.
  EXPECT_FALSE(r.allocated("H"));
}

TEST_F(Events, OnErrorToAMissingLineIs49) {
  run("10 ON ERROR GOSUB 500\n20 X=SQR(-1)\n30 A=1\n40 END\n");
  EXPECT_EQ(r.error(), 49);
  EXPECT_FALSE(r.allocated("A"));
}

TEST_F(Events, ErrorInsideTheHandlerWithAMissingLine) {
  run("10 ON ERROR GOSUB 100\n20 X=SQR(-1)\n30 A=1\n40 END\n100 ON ERROR GOTO 900\n110 X=LOG(0)\n120 RETURN\n");
  EXPECT_EQ(r.error(), 49);
  EXPECT_FALSE(r.allocated("A"));
}

TEST_F(Events, OnErrorCallRunsTheSub) {
  run("5 COM E\n10 ON ERROR CALL Handler\n20 X=SQR(-1)\n30 A=E\n40 END\n"
      "100 SUB Handler\n110 COM E\n120 E=ERRN\n130 SUBEND\n");
  EXPECT_EQ(r.error(), 30);
  EXPECT_EQ(r.num("A"), 30) << "SUBEND continues after the failing line";
}

// ---- HALT ------------------------------------------------------------------------

TEST_F(Events, OnHaltTakesTheBranch) {
  key_after(20, 0);  // Ctrl-Break
  run("10 ON HALT GOTO 100\n20 A=1\n30 A=2\n40 END\n100 H=1\n110 END\n");
  EXPECT_EQ(r.error(), 0);
  EXPECT_EQ(r.num("H"), 1);
  EXPECT_EQ(r.num("A"), 1);
}

TEST_F(Events, HaltWithoutOnHaltStopsAnInteractiveRun) {
  key_after(20, 257);  // KEY_BREAK
  run("10 A=1\n20 A=2\n30 A=3\n40 END\n");
  EXPECT_EQ(r.num("A"), 2);
  EXPECT_EQ(zd.intr.halt.pending, 0);
  ASSERT_NE(zd.nextline, nullptr);
  // Only the low 15 bits of the first word are compared with the line number; the top bit is
  // masked off.
  EXPECT_EQ(zd.nextline[0] & 0x7FFF, 30) << "CONT resumes at the next line";
}

TEST_F(Events, HaltWithoutOnHaltContinuesANamedProgram) {
  after(20, [] {
    zd.interactive = 0;
    ttkey_dispatch(0);
  });
  after(30, [] { zd.interactive = 1; });
  run("10 A=1\n20 A=2\n30 A=3\n40 END\n");
  EXPECT_EQ(r.num("A"), 3);
  EXPECT_EQ(zd.intr.halt.pending, 0);
}

TEST_F(Events, OffHaltRestoresTheStop) {
  key_after(30, 0);
  run("10 ON HALT GOTO 100\n20 OFF HALT\n30 A=1\n40 A=2\n50 END\n100 H=1\n110 END\n");
  EXPECT_FALSE(r.allocated("H"));
  EXPECT_EQ(r.num("A"), 1);
}

TEST_F(Events, OnSignalTakesTheBranch) {
  after(20, [] { zd.intr.signal.pending = 1; });
  run("10 ON SIGNAL GOSUB 100\n20 A=1\n30 A=2\n40 END\n100 S=A\n110 RETURN\n");
  EXPECT_EQ(r.num("S"), 1);
  EXPECT_EQ(r.num("A"), 2);
}

// ---- ON KEY: priorities, ties, levels -----------------------------------------------

// F1..F8 are softkeys 1..8 of the first user set.
int F(int n) { return 264 + n; }

TEST_F(Events, HigherPriorityFirstAndNestedAboveTheRunningLevel) {
  // All three keys are dispatched at one line end and so are pending together. S records the order
  // in decimal digits: 3, then 3*10+2 is 32, then 32*10+1 is 321.
  after(40, [] {
    ttkey_dispatch(F(1));
    ttkey_dispatch(F(2));
    ttkey_dispatch(F(3));
  });
  run("10 ON KEY #1, 2 GOSUB 100\n20 ON KEY #2, 2 GOSUB 200\n30 ON KEY #3, 5 GOSUB 300\n40 A=1\n50 END\n"
      "100 S=S*10+CURKEY\n110 RETURN\n"
      "200 S=S*10+CURKEY\n210 RETURN\n"
      "300 S=S*10+CURKEY\n310 RETURN\n");
  EXPECT_EQ(r.error(), 0) << r.message();
  // 3 has the highest priority; 2 and 1 tie, and the higher key wins.  Each
  // is still taken inside the running handler, one level above it.
  EXPECT_EQ(r.num("S"), 321);
  EXPECT_EQ(zd.intr.prio_level, 0) << "RETURN restores the program level";
}

TEST_F(Events, EqualPrioritiesTakeTheHigherKeyFirst) {
  after(30, [] {
    ttkey_dispatch(F(1));
    ttkey_dispatch(F(8));
  });
  run("10 ON KEY #1 GOSUB 100\n20 ON KEY #8 GOSUB 200\n30 A=1\n40 A=2\n50 END\n"
      "100 S=S*10+1\n110 RETURN\n200 S=S*10+8\n210 RETURN\n");
  EXPECT_EQ(r.num("S"), 81);
}

TEST_F(Events, KeyWithoutBranchIsDropped) {
  key_after(10, F(4));
  run("10 ON KEY #1 GOSUB 100\n20 A=1\n30 END\n100 S=1\n110 RETURN\n");
  EXPECT_FALSE(r.allocated("S"));
  EXPECT_EQ(r.num("A"), 1);
}

TEST_F(Events, OffKeyRemovesTheBranches) {
  after(40, [] {
    ttkey_dispatch(F(1));
    ttkey_dispatch(F(2));
  });
  run("10 ON KEY #1, #2 GOSUB 100\n20 OFF KEY #1\n30 A=1\n40 A=2\n50 END\n100 S=S*10+CURKEY\n110 RETURN\n");
  EXPECT_EQ(r.num("S"), 2);
  // Slots count from 0 and keys from 1, so slot 0 belongs to key #1, as slot 2 does to key #3 in
  // the label test.
  EXPECT_EQ(zd.intr.slot[0].kind, 0);
}

TEST_F(Events, OnKeySetsTheLabel) {
  std::string label;
  int prio = 0, kind = 0;
  // The values are copied while the program is running, because the labels are cleared by the time
  // run() returns.
  after(10, [&] {
    label.assign(zd.intr.labels[2].text, zd.intr.labels[2].len);
    prio = zd.intr.slot[2].priority;
    kind = zd.intr.slot[2].kind;
  });
  run("10 ON KEY #3, 4 : \"PRINT IT\" GOTO 100\n20 END\n100 END\n");
  EXPECT_EQ(r.error(), 0) << r.message();
  EXPECT_EQ(label, "PRINT IT");
  EXPECT_EQ(prio, 4);
  EXPECT_EQ(kind, INTR_GOTO);
  EXPECT_EQ(zd.intr.labels[2].len, 0) << "the program end clears the event state";
}

struct ErrorCase {
  const char *program;
  int error;
};

// Each case gets a fixture of its own and so starts from the same reset state as the other tests.
class EventErrors : public Events, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(EventErrors, Raise) {
  run(GetParam().program);
  EXPECT_EQ(r.error(), GetParam().error) << GetParam().program;
}

// Most cases lie just outside an accepted range: priorities 0 and 17, key 0, a delay of 99 where
// 100 is accepted. The task statements without a status variable raise 400; with a numeric one
// they raise nothing, as TaskStatementsWithStatus shows, and a string in that place is error 19.
INSTANTIATE_TEST_SUITE_P(
    Statements, EventErrors,
    ::testing::Values(ErrorCase{"10 ON KEY #25 GOSUB 100\n20 END\n100 RETURN\n", 19},
                      ErrorCase{"10 ON KEY #0 GOSUB 100\n20 END\n100 RETURN\n", 19},
                      ErrorCase{"10 ON KEY #1, 17 GOSUB 100\n20 END\n100 RETURN\n", 19},
                      ErrorCase{"10 ON KEY #1, 0 GOSUB 100\n20 END\n100 RETURN\n", 19},
                      ErrorCase{"10 OFF KEY #30\n20 END\n", 19},
                      ErrorCase{"10 ON KEYBD #512 GOSUB 100\n20 END\n100 RETURN\n", 19},
                      ErrorCase{"10 OFF KEYBD #0\n20 END\n", 19},
                      ErrorCase{"10 ON DELAY 0 GOSUB 100\n20 END\n100 RETURN\n", 303},
                      ErrorCase{"10 ON DELAY 99 GOSUB 100\n20 END\n100 RETURN\n", 303},
                      ErrorCase{"10 ON DELAY 100, 17 GOSUB 100\n20 END\n100 RETURN\n", 19},
                      ErrorCase{"10 REQUEST #1\n20 END\n", 400},
                      ErrorCase{"10 ATTACH #2\n20 END\n", 400},
                      ErrorCase{"10 X=TSTAT(1)\n20 END\n", 400},
                      ErrorCase{"10 B$=\"X\"\n20 REQUEST #1, B$\n30 END\n", 19}));

TEST_F(Events, ThirtyThirdSpecialKeyIsError1000) {
  std::string p;
  int line = 10;
  for (int code = 300; code < 332; ++code, line += 10)
    p += std::to_string(line) + " ON KEYBD #" + std::to_string(code) + " GOSUB 900\n";
  p += std::to_string(line) + " A=1\n";
  p += std::to_string(line + 10) + " ON KEYBD #300 GOSUB 900\n";  // rebinding is no new slot
  p += std::to_string(line + 20) + " ON KEYBD #400 GOSUB 900\n";
  p += "900 RETURN\n";
  run(p);
  EXPECT_EQ(r.num("A"), 1);
  EXPECT_EQ(r.error(), 1000);
  EXPECT_EQ(zd.line_no, line + 20);
}

TEST_F(Events, SpecialKeysSetCurkeyAndLastkey) {
  int map338 = -1, map339 = -1;
  after(40, [&] {
    map338 = kbd_special_get(338);
    map339 = kbd_special_get(339);
  });
  after(30, [] {
    ttkey_dispatch(338);  // Page Down
    ttkey_dispatch('x');  // not bound: no event
  });
  run("10 ON KEYBD #338, #339 GOSUB 100\n20 A=1\n30 A=2\n40 OFF KEYBD #338\n50 END\n"
      "100 C=CURKEY\n110 L=LASTKEY\n120 RETURN\n");
  EXPECT_EQ(r.error(), 0) << r.message();
  EXPECT_EQ(r.num("C"), 55);
  EXPECT_EQ(r.num("L"), 338);
  EXPECT_EQ(map338, 0) << "OFF KEYBD unmaps the key";
  EXPECT_NE(map339, 0);
}

// ---- DISABLE and ENABLE ------------------------------------------------------------

TEST_F(Events, DisableHoldsEventsUntilEnable) {
  key_after(20, F(1));
  run("10 ON KEY #1 GOSUB 100\n15 DISABLE\n20 A=1\n30 A=2\n40 B=S\n50 ENABLE\n60 A=3\n70 END\n"
      "100 S=A\n110 RETURN\n");
  EXPECT_EQ(r.num("B"), 0) << "not taken while disabled";
  EXPECT_EQ(r.num("S"), 2) << "taken at the end of the ENABLE line";
}

// ---- levels ----------------------------------------------------------------------

TEST_F(Events, GosubKeyRaisedInASubWaitsForTheReturn) {
  key_after(110, F(1));
  run("10 ON KEY #1 GOSUB 50\n20 CALL S(A, K)\n30 B=1\n40 END\n50 T=A\n60 RETURN\n"
      "100 SUB S(X, Y)\n110 X=1\n120 Y=X\n130 X=2\n140 SUBEND\n");
  EXPECT_EQ(r.error(), 0) << r.message();
  EXPECT_EQ(r.num("T"), 2) << "taken after SUBEND, in the caller";
  EXPECT_EQ(r.num("B"), 1);
}

TEST_F(Events, CallKeyStaysActiveInsideASub) {
  key_after(110, F(2));
  run("5 COM N\n10 ON KEY #2 CALL K\n20 CALL S(A)\n30 B=N\n40 END\n"
      "100 SUB S(X)\n110 X=1\n120 X=X+10\n130 SUBEND\n"
      "200 SUB K\n210 COM N\n220 N=N+1\n230 SUBEND\n");
  EXPECT_EQ(r.error(), 0) << r.message();
  EXPECT_EQ(r.num("A"), 11);
  EXPECT_EQ(r.num("B"), 1) << "K ran once, inside S";
}

TEST_F(Events, BindingInsideASubEndsWithTheSub) {
  after(120, [] { ttkey_dispatch(F(1)); });
  after(30, [] { ttkey_dispatch(F(1)); });
  run("10 ON KEY #1 GOSUB 60\n20 CALL S(M)\n30 A=1\n40 A=2\n50 END\n60 T=T+1\n70 RETURN\n"
      "100 SUB S(Y)\n110 ON KEY #1 GOSUB 150\n120 Y=0\n130 Y=Y+1\n140 SUBEXIT\n150 Y=Y+100\n160 RETURN\n170 SUBEND\n");
  EXPECT_EQ(r.error(), 0) << r.message();
  EXPECT_EQ(r.num("M"), 101) << "the SUB's own binding inside the SUB";
  EXPECT_EQ(r.num("T"), 1) << "the caller's binding after the return";
}

// ---- ON DELAY --------------------------------------------------------------------

TEST_F(Events, OnDelayCountsInABoundedLoop) {
  BreakGuard guard(10000);
  int64_t start = monotonic_ms();
  run("10 ON DELAY 100 GOSUB 100\n20 I=I+1\n30 IF C<5 THEN 20\n40 OFF DELAY\n50 END\n100 C=C+1\n110 RETURN\n");
  int64_t took = monotonic_ms() - start;
  ASSERT_FALSE(guard.fired()) << "the delay events never came";
  EXPECT_EQ(r.error(), 0) << r.message();
  EXPECT_EQ(r.num("C"), 5);
  // Five periods of 100 ms are 500 ms; the bound leaves 10 ms of tolerance.
  EXPECT_GE(took, 490);
  EXPECT_LT(took, 3000);
  EXPECT_GT(r.num("I"), 5) << "the loop ran between the events";
  EXPECT_EQ(delay_timer_index(), -1);
}

TEST_F(Events, OnDelayResumesAnUnlimitedSleepWithoutBusyWaiting) {
  BreakGuard guard(10000);
  int64_t start = monotonic_ms();
  double cpu = cpu_ms();
  run("10 ON DELAY 150 GOSUB 100\n20 SLEEP\n30 END\n"
      "100 C=C+1\n110 IF C<4 THEN RETURN\n120 OFF DELAY\n130 END\n");
  cpu = cpu_ms() - cpu;
  int64_t took = monotonic_ms() - start;
  ASSERT_FALSE(guard.fired());
  EXPECT_EQ(r.num("C"), 4);
  EXPECT_GE(took, 590);
  // The limit is a quarter of the elapsed time, about 150 ms for the expected 600 ms, which leaves
  // room for the guard's polling.
  EXPECT_LT(cpu, took * 0.25) << "the sleep must block, not spin";
}

TEST_F(Events, OffDelayStopsTheEvents) {
  BreakGuard guard(10000);
  // The 350 ms sleep is longer than three periods of the stopped timer, so an event that still
  // came would raise C above the copy in D.
  run("10 ON DELAY 100 GOSUB 100\n20 IF C<2 THEN 20\n30 OFF DELAY\n40 D=C\n50 SLEEP 350\n60 END\n"
      "100 C=C+1\n110 RETURN\n");
  ASSERT_FALSE(guard.fired());
  EXPECT_EQ(r.num("D"), 2);
  EXPECT_EQ(r.num("C"), 2) << "no event after OFF DELAY";
  EXPECT_EQ(delay_timer_index(), -1);
}

TEST_F(Events, OnDelayBelowTheMinimumStopsTheRunningTimer) {
  run("10 ON DELAY 1000 GOSUB 100\n20 ON DELAY 50 GOSUB 100\n30 END\n100 RETURN\n");
  EXPECT_EQ(r.error(), 303);
  EXPECT_EQ(r.message().find("ERROR 303"), 0u) << r.message();
  EXPECT_EQ(delay_timer_index(), -1) << "the earlier delay timer was stopped first";
}

TEST_F(Events, OnDelayEventsInASubWaitForTheReturn) {
  BreakGuard guard(10000);
  // Three periods pass in the SUB; the next comes 150 ms after its return
  // (a loaded machine may take a while from the return to line 30).
  run("10 ON DELAY 200 GOSUB 60\n20 CALL S\n30 B=C\n40 OFF DELAY\n50 END\n60 C=C+1\n70 RETURN\n"
      "100 SUB S\n110 SLEEP 650\n120 SUBEND\n");
  ASSERT_FALSE(guard.fired());
  EXPECT_EQ(r.error(), 0) << r.message();
  // The events that came while the SUB ran are one pending event of the
  // caller, taken once after the return.
  EXPECT_EQ(r.num("B"), 1);
}

// ---- WAIT and SLEEP --------------------------------------------------------------

TEST_F(Events, SleepWaitsItsTimeWithoutCpu) {
  int64_t start = monotonic_ms();
  double cpu = cpu_ms();
  run("10 SLEEP 400\n20 END\n");
  cpu = cpu_ms() - cpu;
  int64_t took = monotonic_ms() - start;
  EXPECT_EQ(r.error(), 0);
  EXPECT_GE(took, 400);
  EXPECT_LT(took, 2000);
  EXPECT_LT(cpu, 100.0) << "SLEEP must block, not spin";
  EXPECT_EQ(vtimer_active(), 0);
}

TEST_F(Events, WaitWithoutATerminalReturnsAtOnce) {
  int64_t start = monotonic_ms();
  // A WAIT that kept its 3000 ms would break the limit below. The negative, zero and fractional
  // times must neither raise an error nor hold up the run.
  run("10 WAIT 3000\n20 SLEEP -5\n30 SLEEP 0\n40 WAIT 0.4\n50 END\n");
  EXPECT_EQ(r.error(), 0);
  EXPECT_LT(monotonic_ms() - start, 1000);
}

TEST_F(Events, AnEventEndsATimedSleep) {
  int64_t start = monotonic_ms();
  run("10 ON DELAY 100 GOSUB 100\n20 SLEEP 5000\n30 OFF DELAY\n40 END\n100 C=C+1\n110 RETURN\n");
  int64_t took = monotonic_ms() - start;
  EXPECT_EQ(r.num("C"), 1);
  EXPECT_LT(took, 2500);
  EXPECT_EQ(vtimer_active(), 0) << "the sleep's own timer was stopped";
}

TEST_F(Events, BreakEndsAnUnlimitedSleepAndCanContinueThere) {
  // Here the guard is the event under test and is expected to fire, 300 ms into the SLEEP.
  BreakGuard guard(300);
  run("10 A=1\n20 SLEEP\n30 A=2\n40 END\n");
  EXPECT_TRUE(guard.fired());
  EXPECT_EQ(r.num("A"), 1);
  ASSERT_NE(zd.nextline, nullptr);
  EXPECT_EQ(zd.nextline[0] & 0x7FFF, 20) << "the SLEEP runs again on CONT";
  EXPECT_EQ(zd.break_flag, 0) << "the stop clears the break flag";
}

// ---- tasks -----------------------------------------------------------------------

TEST_F(Events, TaskStatementsWithStatus) {
  // S, T and E(2) hold 5, 7 and 4 before they are used as status variables, so a 0 afterwards was
  // stored by the statements. They cover a plain variable, an INTEGER and an array element.
  run("5 DIM E(3)\n10 S=5\n20 REQUEST #1, S\n30 INTEGER T\n40 T=7\n50 ATTACH #3, T\n60 RELEASE #1\n"
      "70 A=OWNID+PPID+XOWNID(4)\n80 DETACH\n90 SHOWTASK\n95 E(2)=4\n96 REQUEST #2, E(2)\n100 END\n");
  EXPECT_EQ(r.error(), 0) << r.message();
  EXPECT_EQ(r.num("S"), 0);
  EXPECT_EQ(r.num("T"), 0);
  EXPECT_EQ(r.elem("E", 2), 0);
  EXPECT_EQ(r.num("A"), 0);
}

}  // namespace
