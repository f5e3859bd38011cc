// Help of the GUI tools: the help configuration file, the help base address
// and the call of the outside viewer.
//
// The help configuration file ("zdhelp.cfg") holds lines of which blank lines
// and lines beginning with '#' or ';' are ignored; the first line whose first
// word is the single letter M (either case) gives the help location in the
// rest of the line.  The viewer is the words of the setting [Manuals] Viewer,
// else xdg-open, started with the one argument "<base>#<topic>".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The location of a help configuration file's text, or none.
std::optional<std::string> help_location(std::string_view file_text);

// The help base address of a location: with the URL setting url (not
// empty), url/location; a location holding ":" as it is; otherwise a file
// address in the folder of the configuration file config_path.
std::string help_base_address(std::string_view location, const std::optional<std::string> &url,
                              const std::optional<std::string> &config_path);

class HelpState {
 public:
  // Reads the help configuration file and sets the base address from its M
  // line (with the URL setting).  False when the file or the line is missing.
  bool ReadHelpConfig(const std::string &path);
  // Calls the viewer on topic, unless help is off (no base address), the
  // help-suppressed flag is set, or the same topic was called less than
  // 1000 ms ago.
  void CallHelp(const std::string &topic);
  // The explicit help call (F1, a help button): the viewer is called even
  // while suppressed, and the framework's own help request that the same key
  // press makes is then suppressed until the next idle step.
  void ExplicitHelp(const std::string &topic);
  void OnIdle() { suppressed_ = false; }

  const std::string &base() const { return base_; }
  void set_base(std::string base) { base_ = std::move(base); }

 private:
  std::string base_;
  std::string last_topic_;
  std::optional<int64_t> last_time_;
  bool suppressed_ = false;
};
