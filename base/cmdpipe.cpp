/*
 * Starts shell commands on one end of a pipe and keeps a locked list that pairs each returned
 * stream with its process id. popen_ex builds the argument vector, spawns the child and records
 * the pair. pclose finds the pair by stream address, closes the stream and then waits for the
 * child, turning its end into one status number.
 */
#include "base/cmdpipe.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/process.h"
#include "platform/settings.h"
#include "platform/termsig.h"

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
  // An unclosed quote runs to the end of the text, and an empty pair of quotes still yields a
  // word. For example, sh "a b" gives two words: sh and a b.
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

// A stream over the read end of a pipe whose reads wait for the command's
// output only until a terminating signal arrives (termsig.h).
ssize_t cookie_read(void *cookie, char *buf, size_t size) {
  // The descriptor number itself is stored in the cookie pointer, so there is no cookie object to
  // free.
  const int fd = int(reinterpret_cast<intptr_t>(cookie));
  for (;;) {
    if (termsig::wait_fd(fd, POLLIN, -1) < 0) return -1;
    ssize_t n = ::read(fd, buf, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return n;
  }
}

int cookie_close(void *cookie) { return ::close(int(reinterpret_cast<intptr_t>(cookie))); }

FILE *read_stream(int fd) {
  cookie_io_functions_t io = {cookie_read, nullptr, nullptr, cookie_close};
  return fopencookie(reinterpret_cast<void *>(intptr_t(fd)), "r", io);
}

}  // namespace

std::vector<std::string> shell_argv(const char *command) {
  std::vector<std::string> argv;
  if (auto shell = settings::value("", "Shell"); shell && !shell->empty()) {
    argv = split_words(*shell);
  }
  // Reached also when Shell holds only blanks. Only this fallback adds "-c"; a Shell value has to
  // carry its own option.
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
  // While the parent held the write end too, a reader would never see end of file.
  close(child_end);
  if (pid < 0) {
    close(parent_end);
    errno = saved;
    return nullptr;
  }
  FILE *stream = reading ? read_stream(parent_end) : fdopen(parent_end, "w");
  if (!stream) {
    saved = errno;
    // Closed before the wait, so that a child blocked on the pipe can end.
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
        // Freed before fclose, because the C library may give the same address to a new stream.
        e.stream = nullptr;
        break;
      }
    }
  }
  if (pid < 0) {
    errno = EINVAL;
    return -1;
  }
  // Flushes pending output and gives a "w" command its end of input; waiting first could block
  // forever.
  std::fclose(stream);
  // The command may take long to end (one that never reads its input): the
  // wait ends when a terminating signal arrives.
  int st = 0;
  if (termsig::wait_child(pid, &st) != pid) {
    errno = ECHILD;
    return -1;
  }
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  // A command killed by signal 9 gives 137.
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

}  // namespace cmdpipe
