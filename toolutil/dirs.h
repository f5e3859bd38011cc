// Installation settings and folders as the GUI tools look them up.  The
// values come from the settings layer: sections Directories (BaseDirectory,
// bin, lib, lbin, dll, terminal, terminfo, tmp, etc, html, win, winsys) and
// Manuals (ConfigFile, URL, Viewer).  Unlike the interpreter, a missing
// BaseDirectory does not end the tool: folders then lie beside the current
// folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The value name of the section subkey ("" for the values before the first
// section), or none.
std::optional<std::string> get_product_setting(std::string_view subkey, std::string_view name);
std::optional<std::string> get_dir_setting(std::string_view name);
std::optional<std::string> get_manuals_setting(std::string_view name);

// BaseDirectory, or none (zandcfg first tells the user).
std::optional<std::string> get_base_directory();

// The folder name: its own setting, else BaseDirectory/name, else the
// current folder's parent followed by /name.  None when none of these is
// available.
std::optional<std::string> get_directory(std::string_view name);

// One of the named folders that configuration file names refer to: lib, bin,
// lbin, dll, terminal, terminfo, tmp and etc through get_directory; win and
// winsys from their settings only, with "/" separators and no trailing "/".
std::optional<std::string> get_named_folder(std::string_view name);

// The help configuration file: the ConfigFile setting when not empty, else
// the html folder followed by "/zdhelp.cfg".
std::optional<std::string> get_help_config_file();
// The URL setting.
std::optional<std::string> get_help_url();

// The user's own configuration folder of the tools: $XDG_CONFIG_HOME/zandrel,
// else $HOME/.config/zandrel (only absolute names count); none without
// either.  What a tool keeps for the user between runs lives there.
std::optional<std::string> user_config_folder();

// The text of the box shown when the installation's folders are unknown.
extern const char *const kRuntimeNotSetup;
