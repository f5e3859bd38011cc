// What the GUI tools' common code needs from its surroundings, injected so
// that it runs without a display: message boxes, the debugger output, the
// clock and the start of an outside program (the help viewer).  The tools
// fill it at start-up; tests replace its parts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace toolutil {

enum class BoxKind { Error, Warning, Information };

struct ToolEnv {
  // Class name in the help call's trace line: "CZdApp" (zdstart) or "CZdCfg"
  // (zandcfg).
  std::string app_class = "CZdApp";
  // zandcfg tells the user when BaseDirectory is missing; zdstart does not.
  bool report_missing_base = false;
  // A message box; the default writes "<caption>: <text>" to standard error.
  std::function<void(BoxKind kind, const std::string &caption, const std::string &text)> box;
  // The debugger output; the default is standard error.
  std::function<void(std::string_view text)> debug_output;
  // Milliseconds of a monotonic clock.
  std::function<int64_t()> now_ms;
  // Starts a program from an argument vector without waiting for it;
  // failures are ignored.
  std::function<void(const std::vector<std::string> &argv)> launch;
};

// The process-wide environment, with the defaults above filled in.
ToolEnv &tool_env();
// Back to the defaults (tests).
void reset_tool_env();

}  // namespace toolutil
