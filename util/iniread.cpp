/*
 * Looks up one value in ini text and hands it back in a caller's fixed buffer. ini_read builds the
 * path, loads the file and lets ini_find scan it, with the default already in place as the value.
 * The scan goes line by line, first for the section and then for the key; nothing is cached, so
 * each call reads the file again.
 */
#include "util/iniread.h"

#include <cerrno>
#include <cstring>

#include "base/instdir.h"
#include "base/trace.h"
#include "platform/fs.h"

namespace {

constexpr int kTrace = 'G';

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Folds only ASCII letters, by adding 32, so the result does not depend on the locale.
bool same(std::string_view a, const char *b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// The value of a key line: the text after "=".
std::string_view value_of(std::string_view v) {
  while (!v.empty() && blank(v.front())) v.remove_prefix(1);
  // The opening quote goes before the cut and the closing one after it: "a b" ; x becomes a b" ;
  // x, then a b", then a b.
  if (!v.empty() && v.front() == '"') v.remove_prefix(1);
  size_t cut = v.find_first_of(";#");
  if (cut != std::string_view::npos) v = v.substr(0, cut);
  while (!v.empty() && blank(v.back())) v.remove_suffix(1);
  if (!v.empty() && v.back() == '"') v.remove_suffix(1);
  return v;
}

}  // namespace

int ini_find(std::string_view text, const char *section, const char *key, std::string *value) {
  bool inside = false, seen = false;
  while (!text.empty()) {
    size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    if (!inside) {
      size_t close = line.find(']');
      if (!line.empty() && line[0] == '[' && close != std::string_view::npos &&
          same(trim(line.substr(1, close - 1)), section)) {
        inside = seen = true;
      }
      continue;
    }
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    // The next line starting with "[" ends the search, so a second section of the same name is not
    // looked at.
    if (line[0] == '[') break;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (!same(trim(line.substr(0, eq)), key)) continue;
    value->assign(value_of(line.substr(eq + 1)));
    return 1;
  }
  if (!seen) debug_log(kTrace, 1, "No such section [%s]", section);
  else debug_log(kTrace, 1, "No such key [%s]", key);
  return 0;
}

int ini_read(const char *file, const char *section, const char *key, const char *def, char *buffer, size_t size) {
  std::string path = file;
  if (path.empty() || path[0] != '/') path = std::string(get_etc_dir()) + "/" + path;
  // ini_find writes to value only on a match, so the default survives a missing file, section or
  // key.
  std::string value = def ? def : "";
  int found = 0;
  fs::Fd fd = fs::open(path.c_str(), fs::READ | fs::REGULAR);
  if (!fd) {
    int e = errno;
    debug_log(kTrace, 1, "%s: %s (%d)", path.c_str(), std::strerror(e), e);
  } else {
    // An ini file is small: read it whole, so that lines of any length are
    // taken whole.
    std::string text;
    char piece[4096];
    int64_t at = 0;
    ssize_t n;
    while ((n = fs::read_at(fd.get(), piece, sizeof piece, at)) > 0) {
      text.append(piece, size_t(n));
      at += n;
    }
    // Closing may change errno, so the read's error is kept first.
    int e = errno;
    fs::close(fd);
    if (n < 0) debug_log(kTrace, 1, "%s: %s (%d)", path.c_str(), std::strerror(e), e);
    else found = ini_find(text, section, key, &value);
  }
  // With size 0 the buffer is not touched; otherwise size 4 and value abcdef give abc and the
  // terminator.
  if (size > 0) {
    size_t n = value.size() < size - 1 ? value.size() : size - 1;
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
  }
  debug_log(kTrace, 2, "[%s] %s = '%s'", section, key, size > 0 ? buffer : "");
  return found;
}
