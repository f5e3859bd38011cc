// Child processes started from an argument vector (never through a shell
// unless the caller names one), with optional redirection of the standard
// descriptors.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace proc {

// Descriptors the child gets as its standard input, output and error;
// -1 leaves the parent's own in place.
struct Redirect {
  int in = -1;
  int out = -1;
  int err = -1;
};

// Starts argv[0] (searched in PATH when it has no '/').  Returns the process
// id, or -1 with errno set when the program cannot be started.
pid_t spawn(const std::vector<std::string> &argv, const Redirect &io = {});

// What else a child may be given: its own environment (NAME=value
// entries; null: the parent's) and working folder ("": the parent's).  A
// folder that cannot be entered fails the start with its errno.
struct Options {
  const std::vector<std::string> *env = nullptr;
  std::string cwd;
};
pid_t spawn(const std::vector<std::string> &argv, const Redirect &io, const Options &opts);

// Waits for the process without a time limit.  Returns its exit status, or
// 128 + the signal number when a signal ended it; -1 with errno ECHILD when
// the wait fails.
int wait(pid_t pid);

// Polls the process: 1 and *status set when it has ended, 0 while it runs,
// -1 on failure.
int try_wait(pid_t pid, int *status);

// A pipe whose both ends are close-on-exec.  Returns 0, or -1 with errno.
int make_pipe(int fds[2]);

}  // namespace proc
