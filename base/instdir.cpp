/*
 * Finds installation folders in the settings and ends the process when the base directory cannot
 * be had. A folder's own value is tried first, then a path built from the base directory. The
 * three folder getters share one static buffer.
 */
#include "base/instdir.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/msgbox.h"
#include "platform/settings.h"

int reg_query_value(const char *subkey, const char *name, char *buf, int size) {
  if (!name || !buf || size <= 0) return -1;
  auto v = settings::value(subkey ? subkey : "", name);
  // The extra byte is the NUL: a five-character value needs a size of 6. On failure the buffer is
  // left untouched.
  if (!v || v->size() + 1 > static_cast<size_t>(size)) return -1;
  std::memcpy(buf, v->c_str(), v->size() + 1);
  return static_cast<int>(v->size());
}

int get_basedir(char *buf, int size) {
  int n = reg_query_value("Directories", "BaseDirectory", buf, size);
  if (n >= 0) return n;
  settings::Unreadable u = settings::last_unreadable();
  if (!u.path.empty()) {
    // The value may well be in the file that did not open: that is the
    // failure to report.
    std::fprintf(stderr, "Unable to open the settings file %s: %s\n", u.path.c_str(), std::strerror(u.error));
    std::exit(1);
  }
  std::fputs("Unable to obtain QV Zandrel\\Directories\\BaseDirectory\n", stderr);
  message_box("QV Zandrel",
              "Unable to obtain QV Zandrel\\Directories\\BaseDirectory.\n"
              "Please check QV Zandrel Registry settings.");
  std::exit(2);
}

int get_subdir(const char *name, char *buf, int size) {
  int n = reg_query_value("Directories", name, buf, size);
  if (n >= 0) return n;
  char base[1024];
  get_basedir(base, sizeof base);
  n = std::snprintf(buf, static_cast<size_t>(size), "%s/%s", base, name);
  // snprintf returns the length it wanted; a cut path reports what was stored, so 10 characters in
  // 8 bytes return 7.
  return n < size ? n : size - 1;
}

namespace {
char g_dir[1024];
}

const char *get_dll_dir() {
  get_subdir("dll", g_dir, sizeof g_dir);
  return g_dir;
}
const char *get_terminfo_dir() {
  get_subdir("terminfo", g_dir, sizeof g_dir);
  return g_dir;
}
const char *get_etc_dir() {
  get_subdir("etc", g_dir, sizeof g_dir);
  return g_dir;
}
