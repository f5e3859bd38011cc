/*
 * Starts real child processes and checks what they are given and how their end is reported. Where
 * output is checked, a pipe end goes to the child in a Redirect, the parent closes its own copy,
 * reads to end of input and then waits for the child. The order matters: while the parent holds a
 * write end open, the reading never ends. proc::wait gives the exit code, or 128 plus the signal
 * number for a child ended by a signal. The last test covers the user name, the clock and the
 * message box.
 */
#include "platform/process.h"

#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/start.h"
#include "platform/msgbox.h"
#include "platform/user.h"

namespace {

// A read error ends the loop just like end of input, so it shows up as missing text in the
// caller's comparison.
std::string read_all(int fd) {
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

TEST(Process, ArgvReachesChildUnchanged) {
  int p[2];
  ASSERT_EQ(proc::make_pipe(p), 0);
  EXPECT_TRUE(fcntl(p[0], F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(fcntl(p[1], F_GETFD) & FD_CLOEXEC);
  proc::Redirect io;
  io.out = p[1];
  // printf repeats its format for each argument, so every one ends in '|'. No shell is involved,
  // and the quotes and $HOME arrive as written.
  pid_t pid = proc::spawn({"printf", "%s|", "a b", "\"q\"", "$HOME;x"}, io);
  ASSERT_GT(pid, 0);
  close(p[1]);
  EXPECT_EQ(read_all(p[0]), "a b|\"q\"|$HOME;x|");
  close(p[0]);
  EXPECT_EQ(proc::wait(pid), 0);
}

// The program ignores SIGXFSZ (a write past the file-size limit fails with
// EFBIG); a child it starts gets the default action back, which a write
// past the limit then ends.
TEST(Process, ChildrenGetTheFileSizeSignalBack) {
  struct sigaction before {};
  sigaction(SIGXFSZ, nullptr, &before);
  // Starting from the default action proves that the SIG_IGN seen below was set by program_start.
  signal(SIGXFSZ, SIG_DFL);
  plat::program_start();
  struct sigaction now {};
  sigaction(SIGXFSZ, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  // The outer shell sets the limit to 0 and passes its $1 on as the inner shell's $0. Writing to
  // /dev/null is not limited, the regular file is. exec keeps the pid, so wait sees the signal
  // itself.
  pid_t pid = proc::spawn({"/bin/sh", "-c", "ulimit -f 0; exec /bin/sh -c 'echo x > /dev/null; echo x > \"$0\"' \"$1\"",
                           "sh", testing::TempDir() + "/xfsz_child"});
  ASSERT_GT(pid, 0);
  EXPECT_EQ(proc::wait(pid), 128 + SIGXFSZ);
  unlink((testing::TempDir() + "/xfsz_child").c_str());
  sigaction(SIGXFSZ, &before, nullptr);
}

TEST(Process, EnvironmentAndWorkingFolder) {
  int p[2];
  ASSERT_EQ(proc::make_pipe(p), 0);
  proc::Redirect io;
  io.out = p[1];
  std::vector<std::string> env{"ZD_ONE=1", "ZD_TWO=two words"};
  proc::Options opts;
  // The list replaces the whole environment, so $HOME is empty in the output.
  opts.env = &env;
  opts.cwd = "/tmp";
  pid_t pid = proc::spawn({"/bin/sh", "-c", "echo \"$ZD_ONE|$ZD_TWO|$HOME|$(pwd)\""}, io, opts);
  ASSERT_GT(pid, 0);
  close(p[1]);
  EXPECT_EQ(read_all(p[0]), "1|two words||/tmp\n");
  close(p[0]);
  EXPECT_EQ(proc::wait(pid), 0);
  opts.cwd = "/nonexistent/folder";
  errno = 0;
  // A folder that does not exist fails the spawn itself, so there is no child to wait for.
  EXPECT_EQ(proc::spawn({"/bin/true"}, {}, opts), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(Process, ExitStatusAndSignal) {
  pid_t pid = proc::spawn({"/bin/sh", "-c", "exit 7"});
  ASSERT_GT(pid, 0);
  EXPECT_EQ(proc::wait(pid), 7);
  pid = proc::spawn({"/bin/sh", "-c", "kill -TERM $$"});
  ASSERT_GT(pid, 0);
  EXPECT_EQ(proc::wait(pid), 128 + 15);
}

TEST(Process, MissingProgramIsReported) {
  errno = 0;
  EXPECT_EQ(proc::spawn({"/nonexistent/program"}), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(proc::spawn({}), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST(Process, WaitOnUnknownChild) {
  EXPECT_EQ(proc::wait(999999), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(Process, TryWaitSeesEnd) {
  int p[2];
  ASSERT_EQ(proc::make_pipe(p), 0);
  proc::Redirect io;
  io.in = p[0];
  pid_t pid = proc::spawn({"cat"}, io);
  ASSERT_GT(pid, 0);
  close(p[0]);
  int st = -5;
  // The parent still holds the write end, so cat is waiting for input and try_wait returns 0 at
  // once.
  EXPECT_EQ(proc::try_wait(pid, &st), 0);
  close(p[1]);  // cat sees end of input and exits
  EXPECT_EQ(proc::wait(pid), 0);
}

TEST(Process, ChildDoesNotInheritOtherPipes) {
  // A pipe kept by the parent must not reach the child, or a reader would
  // never see end of input.
  int keep[2], out[2];
  ASSERT_EQ(proc::make_pipe(keep), 0);
  ASSERT_EQ(proc::make_pipe(out), 0);
  proc::Redirect io;
  io.out = out[1];
  // The shell looks for the parent's numbers among its own descriptors, and one that leaked would
  // print a line before "end".
  std::string script = "for f in " + std::to_string(keep[0]) + " " + std::to_string(keep[1]) +
                       "; do test -e /proc/$$/fd/$f && echo leak$f; done; echo end";
  pid_t pid = proc::spawn({"/bin/sh", "-c", script}, io);
  ASSERT_GT(pid, 0);
  close(out[1]);
  EXPECT_EQ(read_all(out[0]), "end\n");
  close(out[0]);
  close(keep[0]);
  close(keep[1]);
  EXPECT_EQ(proc::wait(pid), 0);
}

TEST(Process, LowDescriptorsAreRedirected) {
  // A pipe end that is itself descriptor 0 must still become the child's
  // standard input without the close-on-exec flag.
  int saved_in = dup(0);
  close(0);
  int p[2], out[2];
  ASSERT_EQ(proc::make_pipe(p), 0);
  ASSERT_EQ(p[0], 0);
  ASSERT_EQ(proc::make_pipe(out), 0);
  proc::Redirect io;
  io.in = p[0];
  io.out = out[1];
  pid_t pid = proc::spawn({"cat"}, io);
  ASSERT_GT(pid, 0);
  close(out[1]);
  ASSERT_EQ(write(p[1], "xyz", 3), 3);
  close(p[1]);
  EXPECT_EQ(read_all(out[0]), "xyz");
  close(out[0]);
  EXPECT_EQ(proc::wait(pid), 0);
  dup2(saved_in, 0);
  close(saved_in);
}

TEST(Platform, UserNameClockAndMessageBox) {
  EXPECT_FALSE(user_name().empty());
  int64_t a = monotonic_ms();
  usleep(20000);
  int64_t b = monotonic_ms();
  // Allows a millisecond less than the 20 slept. The upper limit would catch a wrong unit: in
  // microseconds the difference would be at least 20000.
  EXPECT_GE(b - a, 19);
  EXPECT_LT(b - a, 5000);
  testing::internal::CaptureStderr();
  message_box("Unable to open printer", "lp0");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to open printer: lp0\n");
}

}  // namespace
