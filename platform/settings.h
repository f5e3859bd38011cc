// Installation settings: the values that locate the installation's folders,
// the manuals and the command shell.
//
// Values live in ini-form files.  Each value is looked up on its own, in this
// order, and the first file that has it wins:
//   1. the file named by $ZANDREL_SETTINGS;
//   2. $XDG_CONFIG_HOME/zandrel/settings.ini (default ~/.config/zandrel/...);
//   3. the system file <sysconfdir>/zandrel/settings.ini written at install.
// Sections ("[Directories]", "[Manuals]") and names compare without regard to
// case; values before the first section (such as Shell) belong to the
// section "".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

// One value, or nothing when no settings file has it.
std::optional<std::string> value(std::string_view section, std::string_view name);

// A settings file that the last lookup (value, read_file_value) found but
// could not open, with the errno of the open; an empty path when every file
// opened or was missing.  A value that is missing may be in that file.
struct Unreadable {
  std::string path;
  int error = 0;
};
Unreadable last_unreadable();

// The files consulted, in lookup order (whether or not they exist).
std::vector<std::string> files();

// The system settings file: the compiled-in one unless replaced by
// set_system_file (the tests point it into a temporary installation).
std::string system_file();
void set_system_file(std::string path);

// Reads one value from one ini-form file.  Lines are "name = value",
// "[section]", or comments beginning with '#' or ';'.  A value may be
// enclosed in double quotes, which are removed.
std::optional<std::string> read_file_value(const std::string &path, std::string_view section,
                                           std::string_view name);

}  // namespace settings
