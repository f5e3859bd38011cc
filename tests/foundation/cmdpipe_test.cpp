/*
 * Runs real shell commands through cmdpipe and checks the exit status, the data passed each way,
 * the choice of shell and the errno left by a failure. The fixture points the system settings at a
 * path in its own temporary directory and hides the user's settings, so the shell comes from
 * $SHELL or from a system.ini that the test writes. Tests that read take the stream to its end
 * before calling pclose, which returns the command's exit status.
 */
#include "base/cmdpipe.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>

#include "platform/settings.h"
#include "tests/support/tempdir.h"

namespace {

class CmdPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The system file path is shared by the whole process, so the old one is kept and put back in
    // TearDown.
    saved = settings::system_file();
    settings::set_system_file(dir.file("system.ini"));
  }
  void TearDown() override { settings::set_system_file(saved); }
  // Reads until fread returns 0, at end of input or on a read error. Appending by count keeps NUL
  // bytes.
  std::string read_all(FILE *f) {
    std::string out;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    return out;
  }
  TempDir dir;
  std::string saved;
  ScopedEnv no_env{"ZANDREL_SETTINGS", nullptr};
  ScopedEnv no_user{"XDG_CONFIG_HOME", "/nonexistent"};
};

TEST_F(CmdPipeTest, ExitStatusReachesCaller) {
  ScopedEnv sh("SHELL", "/bin/sh");
  FILE *f = cmdpipe::popen("exit 3", "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(cmdpipe::pclose(f), 3);
}

TEST_F(CmdPipeTest, ReadsOutputAndQuotesSurvive) {
  ScopedEnv sh("SHELL", "/bin/sh");
  // The shell receives printf '%s' "a \"b\" c", so a second round of quoting or unquoting on the
  // way would change the output.
  FILE *f = cmdpipe::popen("printf '%s' \"a \\\"b\\\" c\"", "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(read_all(f), "a \"b\" c");
  EXPECT_EQ(cmdpipe::pclose(f), 0);
}

TEST_F(CmdPipeTest, WriteModeFeedsStandardInput) {
  ScopedEnv sh("SHELL", nullptr);  // falls back to /bin/sh
  std::string out = dir.file("sorted");
  FILE *f = cmdpipe::popen(("sort > " + out).c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("b\nc\na\n", f);
  // pclose ends sort's input and waits for it, so the sorted file is complete before it is read.
  EXPECT_EQ(cmdpipe::pclose(f), 0);
  EXPECT_EQ(TempDir::read(out), "a\nb\nc\n");
}

TEST_F(CmdPipeTest, StderrJoinsOnlyWithFlag) {
  ScopedEnv sh("SHELL", "/bin/sh");
  FILE *f = cmdpipe::popen_ex("echo out; echo err 1>&2", "r", cmdpipe::PIPE_STDERR);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(read_all(f), "out\nerr\n");
  EXPECT_EQ(cmdpipe::pclose(f), 0);
  // The child inherits the captured stderr, which keeps its "err" line out of the test log; the
  // captured text is dropped.
  testing::internal::CaptureStderr();
  f = cmdpipe::popen_ex("echo out; echo err 1>&2", "rb", 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(read_all(f), "out\n");
  EXPECT_EQ(cmdpipe::pclose(f), 0);
  testing::internal::GetCapturedStderr();
}

TEST_F(CmdPipeTest, ShellSettingIsTheWholePrefix) {
  // The value is split at blanks and the command follows as one uncut argument: three words and
  // the command make four. No further -c is added.
  dir.write("system.ini", "Shell = /bin/sh -x -c\n");
  auto argv = cmdpipe::shell_argv("echo \"hi\"");
  ASSERT_EQ(argv.size(), 4u);
  EXPECT_EQ(argv[0], "/bin/sh");
  EXPECT_EQ(argv[1], "-x");
  EXPECT_EQ(argv[2], "-c");
  EXPECT_EQ(argv[3], "echo \"hi\"");
  ScopedEnv sh("SHELL", "/bin/false");  // the setting wins over $SHELL
  FILE *f = cmdpipe::popen("echo hi", "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(read_all(f), "hi\n");
  EXPECT_EQ(cmdpipe::pclose(f), 0);
}

TEST_F(CmdPipeTest, ShellThatCannotStartIsReported) {
  dir.write("system.ini", "Shell = /nonexistent/shell -c\n");
  errno = 0;
  EXPECT_EQ(cmdpipe::popen("echo hi", "r"), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(CmdPipeTest, BadArgumentsAndUnknownStreams) {
  struct {
    const char *cmd, *mode;
  } bad[] = {{nullptr, "r"}, {"true", nullptr}, {"true", "x"}, {"true", "rw"}, {"true", "rbb"}, {"true", ""}};
  for (auto &b : bad) {
    errno = 0;
    EXPECT_EQ(cmdpipe::popen(b.cmd, b.mode), nullptr);
    EXPECT_EQ(errno, EINVAL);
  }
  // A stream that popen did not open is refused and left open, so the test closes it itself.
  FILE *other = std::fopen("/dev/null", "r");
  errno = 0;
  EXPECT_EQ(cmdpipe::pclose(other), -1);
  EXPECT_EQ(errno, EINVAL);
  std::fclose(other);
  EXPECT_EQ(cmdpipe::pclose(nullptr), -1);
}

TEST_F(CmdPipeTest, EntriesAreReusedAndPipesDoNotLeakIntoChildren) {
  ScopedEnv sh("SHELL", "/bin/sh");
  // While a writer pipe is open, a second command must not hold its write
  // end, or the first command would never see end of input.
  std::string out = dir.file("o");
  FILE *w = cmdpipe::popen(("cat > " + out).c_str(), "w");
  ASSERT_NE(w, nullptr);
  FILE *r = cmdpipe::popen("sleep 0.2; echo done", "r");
  ASSERT_NE(r, nullptr);
  std::fputs("text\n", w);
  EXPECT_EQ(cmdpipe::pclose(w), 0);
  EXPECT_EQ(read_all(r), "done\n");
  EXPECT_EQ(cmdpipe::pclose(r), 0);
  EXPECT_EQ(TempDir::read(out), "text\n");
  for (int i = 0; i < 20; ++i) {
    FILE *f = cmdpipe::popen("true", "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(cmdpipe::pclose(f), 0);
  }
}

}  // namespace
