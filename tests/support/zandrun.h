// End-to-end runs of the built zandcore in a temporary installation.
//
//   ZandInstall inst;                          // temporary installation
//   inst.write("prog.bas", "10 PRINT 1\n");   // files inside it
//   RunResult r = inst.run({"-q", inst.path("prog.bas")}, "typed input\n");
//   EXPECT_EQ(r.status, 0);  r.out, r.err
//
// The installation is a temporary folder with
//   base/            the BaseDirectory (with base/etc and base/terminfo);
//                    base/etc/zand.config defines the volume WORK, the
//                    current folder
//   home/            HOME (zand.rc goes here: inst.write("home/zand.rc", ...))
//   settings.ini     named by $ZANDREL_SETTINGS: [Directories] BaseDirectory
// and the program runs with HOME, XDG_CONFIG_HOME (home/.config),
// ZANDREL_SETTINGS and TERM=dumb set, its working directory the
// installation folder, standard input fed from the given text and closed,
// standard output and error captured.  A run that takes longer than the
// time-out is killed and reported with status -1.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/tempdir.h"

extern char **environ;

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status; 128 + n for signal n; -1 for a time-out
};

// Typed first to send both printers to standard output, and again after
// every program end (END, STOP, SCRATCH), which returns them to the screen.
inline const std::string kStdout = "SYSTEM PRINTER IS STDOUT\nPRINTER IS STDOUT\n";

// Output with the printers' CR LF line ends as plain LF.
inline std::string plain_lines(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
  return out;
}

// The zandcore built in this build tree.
inline std::string zandcore_path() { return std::string(ZAND_BINARY_DIR) + "/kernel/src/zandcore"; }

#ifdef ZAND_INSTALL_PREFIX
// The installation of this build that the test fixture zand_installed makes
// (cmake --install, as tools/setup.sh installs): its programs, and its
// settings file, which the runs name through $ZANDREL_SETTINGS.
inline std::string installed_path(const std::string &name) { return std::string(ZAND_INSTALL_PREFIX) + "/" + name; }
inline std::string installed_zandcore() { return installed_path("bin/zandcore"); }
inline std::string installed_settings() {
  return installed_path(std::string(ZAND_INSTALL_SYSCONFDIR) + "/zandrel/settings.ini");
}
#endif

// Runs in the installation instead of a folder of the test's own.
struct Installed {};

class ZandInstall {
 public:
  ZandInstall() {
    write("base/etc/zand.config", "VOLUME WORK .\n");
    write("base/terminfo/.keep", "");
    write("home/.keep", "");
    settings("");
  }
#ifdef ZAND_INSTALL_PREFIX
  // A fresh user of the installation made by the fixture zand_installed
  // (the test needs it: zand_test ... INSTALLED): the installed zandcore,
  // settings, zand.config, terminal folder with its code-page maps, dll
  // folder and help files; the temporary folder is the current folder and
  // holds home/.  settings() writes the user's own settings file.
  explicit ZandInstall(Installed) : installed_(true) {
    write("home/.keep", "");
  }
#endif

  bool installed() const { return installed_; }
  // The zandcore that the runs start.
  std::string zandcore() const {
#ifdef ZAND_INSTALL_PREFIX
    if (installed_) return installed_zandcore();
#endif
    return zandcore_path();
  }
  // The settings file named by $ZANDREL_SETTINGS.
  std::string settings_file() const {
#ifdef ZAND_INSTALL_PREFIX
    if (installed_) return installed_settings();
#endif
    return path("settings.ini");
  }
  // HOME and ZANDREL_SETTINGS as shell assignments, for scripts that start
  // zandcore (XDG_CONFIG_HOME left unset: the user's settings are under
  // HOME/.config).
  std::string shell_env() const {
    return "HOME='" + path("home") + "' ZANDREL_SETTINGS='" + settings_file() + "'";
  }

  const std::string &root() const { return dir_.path(); }
  std::string path(const std::string &name) const { return dir_.file(name); }

  // Writes a file of the installation (parent folders are created).
  std::string write(const std::string &name, const std::string &text) const {
    return dir_.write(name, text);
  }
  std::string read(const std::string &name) const { return TempDir::read(dir_.file(name)); }

  // Rewrites settings.ini: BaseDirectory, then `extra` lines.  In the
  // installation: the user's settings file with the `extra` lines.
  void settings(const std::string &extra) {
    if (installed_) {
      write("home/.config/zandrel/settings.ini", extra);
      return;
    }
    write("settings.ini", "[Directories]\nBaseDirectory = " + path("base") + "\n" + extra);
  }

  // The folder progs as the volume PRG, the default volume (zand.rc).
  void program_volume() const {
    write("progs/.keep", "");
    write("home/zand.rc", "VOLUME PRG " + path("progs") + "\nMSI PRG\n");
  }

  // Types `lines` at the prompt after kStdout and leaves with QQUIT; the
  // output comes back in plain lines.
  RunResult type(const std::string &lines, const std::vector<std::string> &args = {"-q"}) const {
    RunResult r = run(args, kStdout + lines + "QQUIT\n");
    r.out = plain_lines(r.out);
    return r;
  }

  // The seconds (wall clock) that type(lines) takes, or -1 when the run
  // fails or its output is not `want` (the benchmarks' BASIC runs).
  double seconds_to_type(const std::string &lines, const std::string &want) const {
    timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    RunResult r = type(lines);
    clock_gettime(CLOCK_MONOTONIC, &b);
    if (r.status != 0 || r.out != want) return -1;
    return double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) / 1e9;
  }

  // Extra environment variables ("NAME=value") for the runs.
  void setenv(const std::string &assignment) { env_.push_back(assignment); }

  RunResult run(const std::vector<std::string> &args, const std::string &input = "",
                int timeout_ms = 20000, const std::string &program = "") const {
    std::vector<std::string> argv{program.empty() ? zandcore() : program};
    argv.insert(argv.end(), args.begin(), args.end());
    return spawn_and_wait(argv, environment(), input, timeout_ms);
  }

  // The environment of the runs.
  // The locale is LANG=C (bytes pass as they are) whatever the caller's is,
  // unless setenv() names one; a variable given to setenv() replaces the
  // inherited one.
  std::vector<std::string> environment() const {
    std::vector<std::string> env;
    auto named = [](const std::string &s, const std::string &name_eq) { return s.rfind(name_eq, 0) == 0; };
    bool locale_set = false;
    for (const auto &e : env_)
      for (const char *v : {"LANG=", "LC_ALL=", "LC_CTYPE="}) locale_set = locale_set || named(e, v);
    for (char **e = environ; *e; ++e) {
      std::string s = *e;
      for (const char *drop : {"HOME=", "XDG_CONFIG_HOME=", "ZANDREL_SETTINGS=", "TERM=", "TERMINFO=", "LANG=",
                               "LC_ALL=", "LC_CTYPE="})
        if (named(s, drop)) s.clear();
      for (const auto &mine : env_)
        if (!s.empty() && named(s, mine.substr(0, mine.find('=') + 1))) s.clear();
      if (!s.empty()) env.push_back(s);
    }
    env.push_back("HOME=" + path("home"));
    env.push_back("XDG_CONFIG_HOME=" + path("home/.config"));
    env.push_back("ZANDREL_SETTINGS=" + settings_file());
    env.push_back("TERM=dumb");
    if (!locale_set) env.push_back("LANG=C");
    for (const auto &e : env_) env.push_back(e);
    return env;
  }

  static std::vector<char *> cvec(std::vector<std::string> &v) {
    std::vector<char *> out;
    for (auto &s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
  }

 private:
  RunResult spawn_and_wait(std::vector<std::string> argv, std::vector<std::string> env,
                           const std::string &input, int timeout_ms) const {
    RunResult r;
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addchdir_np(&fa, root().c_str());
    auto av = cvec(argv);
    auto ev = cvec(env);
    pid_t pid;
    int rc = posix_spawn(&pid, av[0], &fa, nullptr, av.data(), ev.data());
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (rc != 0) {
      close(in[1]);
      close(out[0]);
      close(err[0]);
      r.err = std::string("spawn failed: ") + std::strerror(rc);
      return r;
    }
    ::signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    if (input.empty()) {
      close(in[1]);
      in[1] = -1;
    }
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    fcntl(err[0], F_SETFL, O_NONBLOCK);
    if (in[1] >= 0) fcntl(in[1], F_SETFL, O_NONBLOCK);
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    bool timed_out = false;
    while (out[0] >= 0 || err[0] >= 0) {
      timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
      if (elapsed > timeout_ms) {
        timed_out = true;
        kill(pid, SIGKILL);
        break;
      }
      pollfd fds[3];
      int n = 0;
      if (out[0] >= 0) fds[n++] = {out[0], POLLIN, 0};
      if (err[0] >= 0) fds[n++] = {err[0], POLLIN, 0};
      if (in[1] >= 0) fds[n++] = {in[1], POLLOUT, 0};
      poll(fds, n, 100);
      for (int i = 0; i < n; ++i) {
        if (!fds[i].revents) continue;
        int fd = fds[i].fd;
        if (fd == in[1]) {
          ssize_t w = ::write(fd, input.data() + written, input.size() - written);
          if (w > 0) written += static_cast<size_t>(w);
          if (w < 0 && errno != EAGAIN) written = input.size();
          if (written >= input.size()) {
            close(in[1]);
            in[1] = -1;
          }
          continue;
        }
        char buf[4096];
        ssize_t got = ::read(fd, buf, sizeof buf);
        if (got > 0) {
          (fd == out[0] ? r.out : r.err).append(buf, static_cast<size_t>(got));
        } else if (got == 0 || errno != EAGAIN) {
          close(fd);
          (fd == out[0] ? out[0] : err[0]) = -1;
        }
      }
    }
    if (in[1] >= 0) close(in[1]);
    if (out[0] >= 0) close(out[0]);
    if (err[0] >= 0) close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (timed_out)
      r.status = -1;
    else if (WIFEXITED(status))
      r.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
      r.status = 128 + WTERMSIG(status);
    return r;
  }

  TempDir dir_;
  std::vector<std::string> env_;
  bool installed_ = false;
};

// A zandcore that a test talks to while it runs, in an installation: typed
// text written to its standard input, which stays open (a silent pipe once
// nothing more is typed), output read as it comes, signals sent, and the
// end awaited with a time-out.
//
//   ZandSession z(inst, {"-q"});
//   z.type("PRINTER IS STDOUT\nPRINT 1\n");
//   ASSERT_TRUE(z.wait_out(" 1 "));
//   z.signal(SIGTERM);
//   EXPECT_TRUE(z.wait_err("Terminated"));   // z.since_signal_ms: how soon
//   EXPECT_EQ(z.wait_exit(2000), 1);   // status; -1 when it did not end (killed)
class ZandSession {
 public:
  ZandSession(const ZandInstall &inst, const std::vector<std::string> &args) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addchdir_np(&fa, inst.root().c_str());
    std::vector<std::string> argv{inst.zandcore()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = inst.environment();
    auto av = ZandInstall::cvec(argv);
    auto ev = ZandInstall::cvec(env);
    if (posix_spawn(&pid_, av[0], &fa, nullptr, av.data(), ev.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    fcntl(out_, F_SETFL, O_NONBLOCK);
    fcntl(err_, F_SETFL, O_NONBLOCK);
    ::signal(SIGPIPE, SIG_IGN);
  }
  ~ZandSession() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {in_, out_, err_})
      if (fd >= 0) close(fd);
  }
  bool ok() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  void type(const std::string &text) {
    if (in_ >= 0 && ::write(in_, text.data(), text.size()) < 0) {
    }
  }
  void close_input() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }
  void signal(int sig) {
    clock_gettime(CLOCK_MONOTONIC, &signalled_);
    kill(pid_, sig);
  }
  // Waits until standard output shows `text`.
  bool wait_out(const std::string &text, int timeout_ms = 10000) {
    for (int waited = 0; out.find(text) == std::string::npos; waited += 10) {
      if (waited >= timeout_ms) return false;
      pump(10);
    }
    return true;
  }
  // Waits until standard error shows `text`; since_signal_ms is then the
  // time from signal() to it.
  bool wait_err(const std::string &text, int timeout_ms = 10000) {
    for (int waited = 0; err.find(text) == std::string::npos; waited += 2) {
      if (waited >= timeout_ms) return false;
      pump(2);
    }
    since_signal_ms = elapsed_ms();
    return true;
  }
  // The exit status (128 + n for signal n), or -1 when the process did not
  // end within the time (it is killed then).
  int wait_exit(int timeout_ms) {
    for (int waited = 0;; waited += 5) {
      int st = 0;
      pid_t r = waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        ended_ = true;
        pump(0);
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      if (waited >= timeout_ms) return -1;
      pump(5);
    }
  }
  std::string out, err;
  long since_signal_ms = -1;  // from signal() to the text seen by wait_err

 private:
  long elapsed_ms() const {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - signalled_.tv_sec) * 1000 + (now.tv_nsec - signalled_.tv_nsec) / 1000000;
  }
  void pump(int timeout_ms) {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    poll(fds, 2, timeout_ms);
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
      ssize_t n;
      while ((n = ::read(fds[i].fd, buf, sizeof buf)) > 0) (i ? err : out).append(buf, size_t(n));
    }
  }
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  bool ended_ = false;
  timespec signalled_{};
};
