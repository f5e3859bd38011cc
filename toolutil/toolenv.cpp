/*
 * Supplies defaults that need no display and keeps them in one process-wide object, built on the
 * first call and handed out by reference, so a part replaced through that reference takes effect
 * for later callers.
 */
#include "toolutil/toolenv.h"

#include <cstdio>
#include <thread>

#include "platform/clock.h"
#include "platform/process.h"

namespace toolutil {

namespace {

ToolEnv defaults() {
  ToolEnv env;
  env.box = [](BoxKind, const std::string &caption, const std::string &text) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  };
  env.debug_output = [](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  };
  env.now_ms = [] { return monotonic_ms(); };
  env.launch = [](const std::vector<std::string> &argv) {
    pid_t pid = proc::spawn(argv);
    if (pid < 0) return;
    // Reap the viewer whenever it ends, without waiting for it here.
    std::thread([pid] { proc::wait(pid); }).detach();
  };
  return env;
}

}  // namespace

ToolEnv &tool_env() {
  static ToolEnv env = defaults();
  return env;
}

// Assigns into the same object, so references already held stay valid and see the defaults.
void reset_tool_env() { tool_env() = defaults(); }

}  // namespace toolutil
