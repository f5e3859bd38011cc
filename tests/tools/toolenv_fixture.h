// A test's view of the tools' surroundings: settings files of its own, and
// the boxes, debugger output, clock and program starts of the tool
// environment recorded instead of shown or run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "tests/support/tempdir.h"
#include "toolutil/toolenv.h"

struct RecordedBox {
  toolutil::BoxKind kind;
  std::string caption, text;
};

class ToolEnvFixture {
 public:
  ToolEnvFixture()
      : settings_env_("ZANDREL_SETTINGS", nullptr), xdg_("XDG_CONFIG_HOME", nullptr), home_("HOME", nullptr) {
    saved_system_ = settings::system_file();
    settings_file_ = dir_.file("settings.ini");
    settings::set_system_file(dir_.file("no-system-settings.ini"));
    setenv("ZANDREL_SETTINGS", settings_file_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir_.file("xdg").c_str(), 1);
    toolutil::reset_tool_env();
    toolutil::ToolEnv &env = toolutil::tool_env();
    env.box = [this](toolutil::BoxKind k, const std::string &c, const std::string &t) {
      boxes.push_back({k, c, t});
    };
    env.debug_output = [this](std::string_view t) { debug += t; };
    env.now_ms = [this] { return now; };
    env.launch = [this](const std::vector<std::string> &argv) { launches.push_back(argv); };
  }
  ~ToolEnvFixture() {
    toolutil::reset_tool_env();
    settings::set_system_file(saved_system_);
  }

  // Writes the settings file.
  void settings(const std::string &text) { dir_.write("settings.ini", text); }
  const TempDir &dir() const { return dir_; }

  std::vector<RecordedBox> boxes;
  std::string debug;
  int64_t now = 100000;
  std::vector<std::vector<std::string>> launches;

 private:
  TempDir dir_;
  ScopedEnv settings_env_, xdg_, home_;
  std::string settings_file_, saved_system_;
};
