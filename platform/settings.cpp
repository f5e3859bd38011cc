/*
 * Finds a named value in a chain of ini files, where the first match wins. value walks the list
 * from files() and has read_file_value scan each file line by line up to the first matching entry.
 * A file that cannot be opened does not stop the search; the first such file is kept in
 * last_unreadable_, which value clears before each walk, so it must be asked for before the next
 * lookup.
 */
#include "platform/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/config.h"
#include "platform/fs.h"

namespace settings {

namespace {

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return s.substr(b, e - b);
}

}  // namespace

namespace {
Unreadable last_unreadable_;
}

Unreadable last_unreadable() { return last_unreadable_; }

std::optional<std::string> read_file_value(const std::string &path, std::string_view section,
                                           std::string_view name) {
  FILE *f = fs::open_stream(path.c_str());
  if (!f) {
    // A file that is not there has no values; one that is there but cannot
    // be opened (no descriptor left, no permission) is remembered.
    if (errno != ENOENT && errno != ENOTDIR && last_unreadable_.path.empty()) last_unreadable_ = {path, errno};
    return std::nullopt;
  }
  std::string current;  // section of the line being read; "" before the first
  std::optional<std::string> result;
  std::string line;
  char chunk[512];
  bool eof = false;
  while (!result && !eof) {
    line.clear();
    // Read one whole line of any length.
    for (;;) {
      // fgets delivers at most 511 characters at a time, so longer lines are joined from pieces. A
      // last line without a newline is still parsed, since only an empty one ends the outer loop.
      if (!std::fgets(chunk, sizeof chunk, f)) {
        eof = true;
        break;
      }
      line += chunk;
      if (!line.empty() && line.back() == '\n') break;
    }
    if (eof && line.empty()) break;
    std::string_view l = trim(line);
    if (l.empty() || l[0] == '#' || l[0] == ';') continue;
    if (l[0] == '[') {
      size_t close = l.find(']');
      // "[ Manuals ]" gives "Manuals"; without a closing bracket the rest of the line is the name.
      current = std::string(trim(l.substr(1, close == std::string_view::npos ? l.size() - 1 : close - 1)));
      continue;
    }
    // The first '=' divides the line, so a value may itself contain one.
    size_t eq = l.find('=');
    if (eq == std::string_view::npos) continue;
    if (!same_name(current, section) || !same_name(trim(l.substr(0, eq)), name)) continue;
    std::string_view v = trim(l.substr(eq + 1));
    // The size test keeps a lone quote from counting as both ends. Blanks inside the quotes
    // survive, as trimming came before.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    result = std::string(v);
  }
  std::fclose(f);
  return result;
}

namespace {
std::string &system_file_slot() {
  static std::string path = std::string(ZAND_SYSCONFDIR) + "/zandrel/settings.ini";
  return path;
}
}  // namespace

std::string system_file() { return system_file_slot(); }
void set_system_file(std::string path) { system_file_slot() = std::move(path); }

std::vector<std::string> files() {
  std::vector<std::string> out;
  const char *env = std::getenv("ZANDREL_SETTINGS");
  // A variable set to nothing counts as unset.
  if (env && *env) out.emplace_back(env);
  const char *xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg) {
    out.push_back(std::string(xdg) + "/zandrel/settings.ini");
  } else {
    const char *home = std::getenv("HOME");
    if (home && *home) out.push_back(std::string(home) + "/.config/zandrel/settings.ini");
  }
  out.push_back(system_file());
  return out;
}

std::optional<std::string> value(std::string_view section, std::string_view name) {
  last_unreadable_ = {};
  for (const std::string &f : files()) {
    // An entry with nothing after the '=' is found too: it yields "" and hides the later files.
    if (auto v = read_file_value(f, section, name)) return v;
  }
  return std::nullopt;
}

}  // namespace settings
