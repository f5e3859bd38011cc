// A visible console for a local start: a terminal window runs zdstart as a
// console helper, which takes the start (argument vector, environment,
// working folder and the descriptors for the child's standard input, output
// and error) over a private Unix socket, starts the interpreter there and
// reports its exit status.  The socket lies in a folder only the user can
// enter, and the tool accepts only a helper of its own user.
//
// The helper's command line: <zdstart> --console-helper <socket>.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zds {

struct ConsoleStart {
  std::vector<std::string> argv;
  std::optional<std::vector<std::string>> env;  // none: inherit
  std::string cwd;                              // "": the helper's
  int fds[3] = {-1, -1, -1};                    // -1: the terminal's own
};

class ConsoleLink {
 public:
  ConsoleLink() = default;
  ~ConsoleLink();
  ConsoleLink(const ConsoleLink &) = delete;
  ConsoleLink &operator=(const ConsoleLink &) = delete;

  // Starts the terminal with the helper, hands it the start and waits (at
  // most timeout_ms) for its answer.  0 when the child runs; otherwise the
  // errno of the failure (the terminal, the helper or the child's start).
  int Start(const ConsoleStart &start, int timeout_ms);
  // Waits for the child's end: its exit status, or -1 when the helper went
  // away without telling.
  int WaitExit();

 private:
  int sock_ = -1;
  int terminal_pid_ = -1;
};

// The helper program to start in the terminal (default: this program).
void set_console_helper(const std::string &path);
// The terminal command: the words of [Tools] Terminal, else
// x-terminal-emulator -e.
std::vector<std::string> console_terminal();

// The helper's side; returns the process's exit status.
int console_helper_main(const char *socket_path);

}  // namespace zds
