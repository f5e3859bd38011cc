/*
 * Runs shell commands with one end of a pipe handed to the caller as a stdio stream. Opening
 * builds the shell's argument list, spawns the child on the other end and records stream and
 * process id in a mutex-guarded table. Closing looks the stream up there to learn which child to
 * wait for.
 */
#include "kernel/src/cmdpipe.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

#include "platform/process.h"
#include "platform/settings.h"

namespace cmdpipe {

namespace {

struct PipeEntry {
  FILE *stream;
  pid_t pid;
};

std::mutex g_lock;
std::vector<PipeEntry> g_pipes;  // free entries have a null stream

// Splits a command prefix into words; double quotes group words.
std::vector<std::string> split_words(const std::string &s) {
  // Quotes are dropped and may sit inside a word: a"b c"d gives ab cd, and "" gives an empty word.
  std::vector<std::string> out;
  std::string cur;
  bool in_word = false, quoted = false;
  for (char c : s) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (in_word) out.push_back(cur);
      cur.clear();
      in_word = false;
    } else {
      cur += c;
      in_word = true;
    }
  }
  if (in_word) out.push_back(cur);
  return out;
}

}  // namespace

std::vector<std::string> shell_argv(const char *command) {
  std::vector<std::string> argv;
  if (auto shell = settings::value("", "Shell"); shell && !shell->empty()) {
    argv = split_words(*shell);
  }
  // Also reached when the setting holds only blanks; a configured shell must bring its own command
  // switch.
  if (argv.empty()) {
    const char *sh = std::getenv("SHELL");
    argv.push_back(sh && *sh ? sh : "/bin/sh");
    argv.push_back("-c");
  }
  argv.push_back(command);
  return argv;
}

FILE *popen(const char *command, const char *mode) { return popen_ex(command, mode, 0); }

FILE *popen_ex(const char *command, const char *mode, int flags) {
  // Accepts r or w plus at most one b or t: "rb" passes, "r+" and "rbt" do not.
  if (!command || !mode || (mode[0] != 'r' && mode[0] != 'w') ||
      (mode[1] && ((mode[1] != 'b' && mode[1] != 't') || mode[2]))) {
    errno = EINVAL;
    return nullptr;
  }
  const bool reading = mode[0] == 'r';
  int fds[2];
  if (proc::make_pipe(fds) != 0) {
    errno = EMFILE;
    return nullptr;
  }
  const int parent_end = reading ? fds[0] : fds[1];
  const int child_end = reading ? fds[1] : fds[0];

  proc::Redirect io;
  if (reading) {
    io.out = child_end;
    if (flags & PIPE_STDERR) io.err = child_end;
  } else {
    io.in = child_end;
  }
  pid_t pid = proc::spawn(shell_argv(command), io);
  int saved = errno;
  // While the parent held this write end, a reader would never see end of file.
  close(child_end);
  if (pid < 0) {
    close(parent_end);
    errno = saved;
    return nullptr;
  }
  FILE *stream = fdopen(parent_end, reading ? "r" : "w");
  if (!stream) {
    saved = errno;
    close(parent_end);
    proc::wait(pid);
    errno = saved;
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(g_lock);
  for (PipeEntry &e : g_pipes) {
    if (!e.stream) {
      e = {stream, pid};
      return stream;
    }
  }
  g_pipes.push_back({stream, pid});
  return stream;
}

int pclose(FILE *stream) {
  pid_t pid = -1;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    for (PipeEntry &e : g_pipes) {
      if (stream && e.stream == stream) {
        pid = e.pid;
        // Freed before fclose, so a new stream reusing the address cannot match a stale entry.
        e.stream = nullptr;
        break;
      }
    }
  }
  if (pid < 0) {
    errno = EINVAL;
    return -1;
  }
  // Closing comes before waiting: a child reading its input until end of file would otherwise
  // never exit.
  std::fclose(stream);
  int status = proc::wait(pid);
  if (status < 0) errno = ECHILD;
  return status;
}

}  // namespace cmdpipe
