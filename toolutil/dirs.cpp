/*
 * Looks up installation folders and tool settings, falling back step by step when one is absent.
 * The settings lookups funnel through get_product_setting into the settings layer, and the folder
 * lookups treat an empty setting as a missing one. get_directory is the centre: the default help
 * file path and the named folders other than win and winsys come through it, and it asks
 * get_base_directory in turn, which may put a message box before the user. user_config_folder
 * stands apart and reads only the environment.
 */
#include "toolutil/dirs.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/settings.h"
#include "toolutil/lines.h"
#include "toolutil/toolenv.h"

const char *const kRuntimeNotSetup =
    "The QV Zandrel runtime has not been properly setup.\nPlease execute the QV Zandrel runtime setup program.";

namespace {

std::optional<std::string> non_empty(std::optional<std::string> v) {
  if (v && v->empty()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<std::string> get_product_setting(std::string_view subkey, std::string_view name) {
  return settings::value(subkey, name);
}

std::optional<std::string> get_dir_setting(std::string_view name) {
  return get_product_setting("Directories", name);
}

std::optional<std::string> get_manuals_setting(std::string_view name) {
  return get_product_setting("Manuals", name);
}

std::optional<std::string> get_base_directory() {
  std::optional<std::string> base = non_empty(get_dir_setting("BaseDirectory"));
  // With report_missing_base off the caller gets none silently. With it on, the box comes up on
  // every call that finds no base, because nothing here remembers that it was shown.
  if (base || !toolutil::tool_env().report_missing_base) return base;
  settings::Unreadable u = settings::last_unreadable();
  if (!u.path.empty())
    toolutil::tool_env().box(toolutil::BoxKind::Information, "QV Zandrel",
                             "Unable to open the settings file " + u.path + ": " + std::strerror(u.error));
  else
    toolutil::tool_env().box(toolutil::BoxKind::Information, "QV Zandrel",
                             "Unable to obtain QV Zandrel\\Directories\\BaseDirectory.\n"
                             "Please check QV Zandrel Registry settings.");
  return base;
}

std::optional<std::string> get_directory(std::string_view name) {
  if (auto own = non_empty(get_dir_setting(name))) return own;
  if (auto base = get_base_directory()) return *base + "/" + std::string(name);
  char buf[4096];
  if (!getcwd(buf, sizeof buf)) return std::nullopt;
  std::string cwd = buf;
  // From /srv/tools/bin the last separator is at index 10, so the name lib gives /srv/tools/lib.
  size_t cut = cwd.rfind('/');
  if (cut == std::string::npos) cut = cwd.rfind('\\');
  // A folder whose only separator is the one cut at has no parent to use.
  if (cut == std::string::npos || cwd.find_first_of("/\\") == cut) return std::nullopt;
  return cwd.substr(0, cut) + "/" + std::string(name);
}

std::optional<std::string> get_named_folder(std::string_view name) {
  if (name == "win" || name == "winsys") {
    std::optional<std::string> v = non_empty(get_dir_setting(name));
    if (!v) return v;
    for (char &c : *v)
      if (c == '\\') c = '/';
    if (v->size() > 1 && v->back() == '/') v->pop_back();
    return v;
  }
  return get_directory(name);
}

std::optional<std::string> get_help_config_file() {
  if (auto f = non_empty(get_manuals_setting("ConfigFile"))) return f;
  if (auto html = get_directory("html")) return *html + "/zdhelp.cfg";
  return std::nullopt;
}

std::optional<std::string> get_help_url() { return get_manuals_setting("URL"); }

std::optional<std::string> user_config_folder() {
  const char *xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return std::string(xdg) + "/zandrel";
  const char *home = std::getenv("HOME");
  if (home && *home == '/') return std::string(home) + "/.config/zandrel";
  return std::nullopt;
}
