/*
 * Finds where the help pages live and starts a viewer on a topic. ReadHelpConfig takes the
 * location out of the configuration file with help_location and turns it into base_ with
 * help_base_address; while base_ is empty, CallHelp does nothing. CallHelp and ExplicitHelp share
 * the suppressed flag and the topic and time of the last call, which hold back repeated requests.
 */
#include "toolutil/help.h"

#include <vector>

#include "toolutil/dirs.h"
#include "toolutil/fileio.h"
#include "toolutil/lines.h"
#include "toolutil/toolenv.h"
#include "toolutil/tooltrace.h"
#include "toolutil/words.h"

std::optional<std::string> help_location(std::string_view file_text) {
  toolutil::LineCursor cur(file_text);
  toolutil::Line line;
  while (cur.next(line)) {
    std::string_view t = toolutil::trim_left(line.text);
    if (t.empty() || t[0] == '#' || t[0] == ';') continue;
    // The M must stand alone, so a line starting with "Manual" is passed over. A bare "M" gives an
    // empty location, which still counts as found.
    if ((t[0] == 'M' || t[0] == 'm') && (t.size() == 1 || toolutil::is_blank(t[1])))
      return std::string(toolutil::trim(t.substr(1)));
  }
  return std::nullopt;
}

std::string help_base_address(std::string_view location, const std::optional<std::string> &url,
                              const std::optional<std::string> &config_path) {
  if (url && !url->empty()) return *url + "/" + std::string(location);
  if (location.find(':') != std::string_view::npos) return std::string(location);
  std::string_view rel = location;
  if (!rel.empty() && (rel[0] == '/' || rel[0] == '\\')) rel.remove_prefix(1);
  std::string out = "file://";
  if (config_path) {
    size_t cut = config_path->rfind('/');
    if (cut == std::string::npos) cut = config_path->rfind('\\');
    if (cut != std::string::npos) out += config_path->substr(0, cut) + "/";
  }
  out += rel;
  return out;
}

bool HelpState::ReadHelpConfig(const std::string &path) {
  std::string text;
  if (toolutil::read_file(path, text) != 0) return false;
  std::optional<std::string> location = help_location(text);
  if (!location) return false;
  base_ = help_base_address(*location, get_help_url(), path);
  return true;
}

void HelpState::CallHelp(const std::string &topic) {
  toolutil::ToolEnv &env = toolutil::tool_env();
  if (base_.empty() || suppressed_) return;
  int64_t now = env.now_ms();
  if (last_time_ && topic == last_topic_ && now - *last_time_ < 1000) return;
  last_topic_ = topic;
  Trace('H', 3, "%s::CallHelp(strTopic=\"%s\")", env.app_class.c_str(), topic.c_str());
  std::vector<std::string> argv;
  if (std::optional<std::string> viewer = get_manuals_setting("Viewer")) argv = toolutil::split_words(*viewer);
  if (argv.empty()) argv.push_back("xdg-open");
  argv.push_back(base_ + "#" + topic);
  env.launch(argv);
  // Taken again after the launch, so the pause counts from its return: after 5000, the same topic
  // is dropped at 5999 and accepted at 6000.
  last_time_ = env.now_ms();
}

void HelpState::ExplicitHelp(const std::string &topic) {
  // The flag must be cleared before CallHelp, which would otherwise return at once.
  suppressed_ = false;
  CallHelp(topic);
  suppressed_ = true;
}
