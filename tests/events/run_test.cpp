// Events end to end: programs typed into the built zandcore, with output on
// standard output and their CPU time; on a real terminal (tmux at 80x24)
// the keys that raise events are typed while the program runs.  The typed
// programs whose output alone is checked are the cases of the folder typed
// (tests/support/programs.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "crt/tmux.h"
#include "tests/support/zandrun.h"

namespace {

// ---- typed lines, output on standard output ------------------------------------

class Typed : public testing::Test {
 protected:
  // Runs the lines at the prompt (PRINTER IS STDOUT first, QQUIT last) under
  // bash's `time`, whose user and system CPU seconds end standard error.
  RunResult run(const std::string &lines) {
    std::string cmd = "TIMEFORMAT='CPU %U %S'; time '" + inst.zandcore() + "' -q";
    RunResult r = inst.run({"-c", cmd}, "PRINTER IS STDOUT\n" + lines + "QQUIT\n", 20000, "/bin/bash");
    size_t at = r.err.rfind("CPU ");
    double user = 0, sys = 0;
    if (at != std::string::npos && std::sscanf(r.err.c_str() + at, "CPU %lf %lf", &user, &sys) == 2)
      cpu_seconds = user + sys;
    return r;
  }
  // The CPU seconds of a run that does nothing: start-up and the end.
  double baseline() {
    RunResult r = run("10 PRINT \"DONE\"\n20 END\nRUN\n");
    EXPECT_EQ(r.status, 0) << r.err;
    return cpu_seconds;
  }
  ZandInstall inst;
  double cpu_seconds = -1;
};

TEST_F(Typed, OnDelayFiresInARunningLoop) {
  RunResult r = run("10 ON DELAY 100 GOSUB 100\n20 IF C<5 THEN 20\n30 OFF DELAY\n40 PRINT \"C=\";C\n50 END\n"
                    "100 C=C+1\n110 RETURN\nRUN\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "C= 5 \r\n");
}

TEST_F(Typed, SleepUsesNoCpu) {
  double base = baseline();
  RunResult r = run("10 SLEEP 1500\n20 PRINT \"DONE\"\n30 END\nRUN\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "DONE\r\n");
  ASSERT_GE(cpu_seconds, 0) << r.err;
  // A spinning wait would use about 1.5 s; the margin absorbs the start-up
  // time's variation under a loaded sanitizer build.
  EXPECT_LT(cpu_seconds - base, 0.75) << "SLEEP 1500 must block, not spin";
}

TEST_F(Typed, UnlimitedSleepResumesAfterEachDelayEvent) {
  double base = baseline();
  RunResult r = run("10 ON DELAY 400 GOSUB 100\n20 SLEEP\n30 PRINT \"NOT HERE\"\n"
                    "100 C=C+1\n110 PRINT \"EVENT\";C\n120 IF C<4 THEN RETURN\n130 OFF DELAY\n140 END\nRUN\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "EVENT 1 \r\nEVENT 2 \r\nEVENT 3 \r\nEVENT 4 \r\n");
  ASSERT_GE(cpu_seconds, 0) << r.err;
  // A spinning wait would use about 1.6 s; under a loaded sanitizer build
  // the start-up alone varies by some 0.4 s between two runs.
  EXPECT_LT(cpu_seconds - base, 0.75) << "the 1.6 s of waiting must block, not spin";
}

TEST_F(Typed, ErrorHandlerSeesEveryError) {
  RunResult r = run("10 ON ERROR GOSUB 100\n20 X=SQR(-1)\n30 PRINT \"BACK\"\n40 ON DELAY 50 GOTO 200\n50 END\n"
                    "100 PRINT ERRN;ERRL\n110 RETURN\n200 END\nRUN\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // Printers end their lines with CR LF.
  EXPECT_EQ(r.out, " 30  20 \r\nBACK\r\n 303  40 \r\n");
}

// ---- a real terminal -------------------------------------------------------------

class Terminal : public testing::Test {
 protected:
  void SetUp() override {
    tmux = std::make_unique<Tmux>(dir);
    ASSERT_TRUE(tmux->ok());
  }
  // Starts zandcore at the prompt (through a script that reports its exit
  // status and its CPU seconds).
  void start(const std::string &options = "") {
    inst.write("run.sh", inst.shell_env() + "\nexport HOME ZANDREL_SETTINGS\nTIMEFORMAT='CPU %U %S'\ntime '" + inst.zandcore() +
                             "' -q " + options + "\necho \"EXIT=$?\"\n");
    tmux->command("cd '" + inst.root() + "' && bash run.sh");
    ASSERT_TRUE(tmux->wait_gone("run.sh")) << tmux->screen();
  }
  // Stores `lines` as the program file NAME (through the command loop), to
  // be run by name.
  void store(const std::string &name, const std::string &lines) {
    inst.program_volume();
    RunResult r = inst.run({"-q"}, lines + "STORE \"" + name + "\"\nQQUIT\n");
    ASSERT_EQ(r.status, 0) << r.err;
  }
  void line(const std::string &text) { tmux->command(text); }
  void enter(const std::string &lines) {
    size_t from = 0, nl;
    while ((nl = lines.find('\n', from)) != std::string::npos) {
      line(lines.substr(from, nl - from));
      from = nl + 1;
    }
  }
  // Waits until the program shows that it runs: it displays "RUN" "NING",
  // which the typed lines do not show as one word.
  void wait_running() { ASSERT_TRUE(tmux->wait_for("RUNNING")) << tmux->screen(); }
  // Waits until the prompt reads keys again after a break or the program's
  // end: a line typed while the program still runs would be taken for keys
  // struck while it runs.  The cursor shows only while keys are read, and a
  // running program shows none.
  void wait_prompt() { ASSERT_TRUE(tmux->wait_cursor_after("")) << tmux->screen(); }
  void quit() {
    wait_prompt();
    line("QQUIT");
    ASSERT_TRUE(tmux->wait_for("EXIT=0")) << tmux->screen();
  }
  double cpu() {
    std::string s = tmux->screen();
    size_t at = s.rfind("CPU ");
    double u = -1, y = 0;
    if (at != std::string::npos) std::sscanf(s.c_str() + at, "CPU %lf %lf", &u, &y);
    return u < 0 ? -1 : u + y;
  }
  ZandInstall inst{Installed{}};
  TempDir dir;
  std::unique_ptr<Tmux> tmux;
};

TEST_F(Terminal, CtrlYBreaksARunningProgram) {
  start();
  enter("5 DISP \"RUN\";\"NING\"\n10 I=I+1\n15 IF I=K THEN DISP \"AGA\";\"IN\"\n20 GOTO 10\nRUN\n");
  wait_running();
  tmux->keys("C-y");
  // Back at the prompt: a typed line runs, and the program can go on.
  wait_prompt();
  line("PRINT I>0;\"X\"");
  EXPECT_TRUE(tmux->wait_for(" 1 X")) << tmux->screen();
  line("K=I+1000");
  line("CONT");
  ASSERT_TRUE(tmux->wait_for("AGAIN")) << tmux->screen();
  tmux->keys("C-y");
  wait_prompt();
  line("PRINT I>=K;\"Y\"");
  EXPECT_TRUE(tmux->wait_for(" 1 Y")) << tmux->screen();
  quit();
}

// A loop of lines of decimal chains closed by IF N<c THEN runs its lines
// and its comparison in one call: Ctrl-Y still stops it, with its
// variables as the lines left them.
TEST_F(Terminal, CtrlYBreaksALoopOfDecimalLines) {
  start();
  enter("5 DISP \"RUN\";\"NING\"\n10 X=0.5\n20 N=0\n30 X=X*X+0.25\n40 Y=X*0.5\n50 N=N+1\n"
        "60 IF N<1E12 THEN 30\nRUN\n");
  wait_running();
  tmux->keys("C-y");
  wait_prompt();
  line("PRINT N>0;Y=0.25;\"X\"");
  EXPECT_TRUE(tmux->wait_for(" 1  1 X")) << tmux->screen();
  quit();
}

TEST_F(Terminal, SoftkeyIsTakenWhileTheProgramRuns) {
  start();
  enter("10 ON KEY #1 GOSUB 100\n15 DISP \"RUN\";\"NING\"\n20 GOTO 20\n"
        "100 DISP \"KEY\";CURKEY\n110 OFF KEY #\n120 STOP\nRUN\n");
  wait_running();
  tmux->keys("F1");
  EXPECT_TRUE(tmux->wait_for("KEY 1")) << tmux->screen();
  quit();
}

// A program named on the command line: Ctrl-Break without ON HALT beeps and
// the program goes on; Ctrl-Y ends the process.
TEST_F(Terminal, NamedProgramGoesOnAfterHaltAndEndsAtCtrlY) {
  store("LOOP", "10 ON KEY #1 GOTO 40\n15 DISP \"RUN\";\"NING\"\n20 GOTO 20\n40 DISP \"END\";\"ED\"\n"
                "50 GOTO 50\n");
  start("LOOP");
  wait_running();
  tmux->keys("C-@");
  tmux->keys("F1");
  ASSERT_TRUE(tmux->wait_for("ENDED")) << tmux->screen();
  tmux->keys("C-y");
  EXPECT_TRUE(tmux->wait_for("received break signal")) << tmux->screen();
  EXPECT_TRUE(tmux->wait_for("EXIT=1")) << tmux->screen();
}

// Without a reader thread the terminal is polled at the line ends.
TEST_F(Terminal, SoftkeyWithoutTheReaderThread) {
  start("-noasync");
  enter("10 ON KEY #3 GOSUB 100\n15 DISP \"RUN\";\"NING\"\n20 GOTO 20\n"
        "100 DISP \"KEY\";CURKEY\n110 STOP\nRUN\n");
  wait_running();
  tmux->keys("F3");
  EXPECT_TRUE(tmux->wait_for("KEY 3")) << tmux->screen();
  quit();
}

TEST_F(Terminal, CtrlBreakIsOnHalt) {
  start();
  enter("10 ON HALT GOTO 100\n15 DISP \"RUN\";\"NING\"\n20 GOTO 20\n100 DISP \"HALT\";\"ED\"\n110 STOP\nRUN\n");
  wait_running();
  tmux->keys("C-@");
  EXPECT_TRUE(tmux->wait_for("HALTED")) << tmux->screen();
  quit();
}

TEST_F(Terminal, WaitBlocksAndAKeyEndsIt) {
  // The CPU time of start-up and QQUIT alone.
  start();
  quit();
  double base = cpu();
  ASSERT_GE(base, 0) << tmux->screen();
  tmux->command("clear");
  start();
  enter("10 ON KEY #2 GOSUB 100\n15 DISP \"RUN\";\"NING\"\n20 WAIT 1500\n25 DISP \"WAIT\";\"ED\"\n"
        "30 WAIT 20000\n40 DISP \"AFTER\";K\n50 STOP\n100 K=CURKEY\n110 RETURN\nRUN\n");
  ASSERT_TRUE(tmux->wait_for("WAITED")) << tmux->screen();
  tmux->keys("F2");
  EXPECT_TRUE(tmux->wait_for("AFTER 2")) << tmux->screen();
  quit();
  double c = cpu();
  ASSERT_GE(c, 0) << tmux->screen();
  // A spinning wait would use at least 1.5 s; the margin absorbs the
  // start-up time's variation when the suite runs on a loaded machine.
  EXPECT_LT(c - base, 0.75) << "WAIT 1500 must block, not spin";
}

}  // namespace
