/*
 * Starts children with posix_spawnp and collects their exit. spawn first builds null-terminated
 * pointer arrays, then describes the redirections, folder and signal defaults for the child, and
 * only then starts it. wait and try_wait reap the child and turn its status into one number in the
 * same way; once either has returned that number, the process id is used up.
 */
#include "platform/process.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/start.h"

extern char **environ;

namespace proc {

namespace {

int decode_status(int st) {
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  // A child ended by SIGKILL (9) gives 137, as in a shell; one that itself exits with 137 looks
  // the same.
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

}  // namespace

int make_pipe(int fds[2]) { return pipe2(fds, O_CLOEXEC); }

pid_t spawn(const std::vector<std::string> &argv, const Redirect &io) { return spawn(argv, io, Options{}); }

pid_t spawn(const std::vector<std::string> &argv, const Redirect &io, const Options &opts) {
  if (argv.empty()) {
    errno = EINVAL;
    return -1;
  }
  std::vector<char *> args;
  args.reserve(argv.size() + 1);
  // The pointers borrow the strings of argv, which outlive the call.
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);

  // A descriptor already sitting on its target number would keep its
  // close-on-exec flag through dup2; move such descriptors out of the way.
  int moved[3] = {-1, -1, -1};
  const int src[3] = {io.in, io.out, io.err};
  int use[3];
  for (int t = 0; t < 3; ++t) {
    use[t] = src[t];
    // Moving sources to 3 or above also makes swaps work: with out = 2 and err = 1, the dup2 onto
    // 1 would otherwise overwrite the source of the dup2 onto 2.
    if (src[t] >= 0 && src[t] <= 2) {
      moved[t] = fcntl(src[t], F_DUPFD_CLOEXEC, 3);
      if (moved[t] < 0) {
        for (int k = 0; k < t; ++k)
          if (moved[k] >= 0) close(moved[k]);
        return -1;
      }
      use[t] = moved[t];
    }
  }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  for (int t = 0; t < 3; ++t)
    if (use[t] >= 0) posix_spawn_file_actions_adddup2(&fa, use[t], t);

  if (!opts.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, opts.cwd.c_str());
  std::vector<char *> envp;
  if (opts.env) {
    envp.reserve(opts.env->size() + 1);
    for (const std::string &e : *opts.env) envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
  }
  // The child starts with the signal actions the program's parent gave.
  posix_spawnattr_t at;
  posix_spawnattr_init(&at);
  sigset_t defaults;
  plat::changed_signals(&defaults);
  posix_spawnattr_setsigdefault(&at, &defaults);
  posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &fa, &at, args.data(), opts.env ? envp.data() : environ);
  posix_spawnattr_destroy(&at);
  posix_spawn_file_actions_destroy(&fa);
  for (int t = 0; t < 3; ++t)
    if (moved[t] >= 0) close(moved[t]);
  if (rc != 0) {
    // posix_spawnp returns its error instead of setting errno; storing it after the closes keeps
    // them from overwriting it.
    errno = rc;
    return -1;
  }
  return pid;
}

int wait(pid_t pid) {
  int st = 0;
  for (;;) {
    pid_t r = waitpid(pid, &st, 0);
    if (r == pid) return decode_status(st);
    if (r < 0 && errno == EINTR) continue;
    errno = ECHILD;
    return -1;
  }
}

int try_wait(pid_t pid, int *status) {
  int st = 0;
  pid_t r;
  do {
    r = waitpid(pid, &st, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return 0;
  if (r != pid) return -1;
  if (status) *status = decode_status(st);
  return 1;
}

}  // namespace proc
