// Shared by the tools' fuzz targets: a scratch file per process that holds
// the input, and boxes and trace output that go nowhere.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "toolutil/toolenv.h"

inline std::string fuzz_scratch(const char *name) {
  static const std::string folder = [] {
    char tmpl[] = "/tmp/zandfuzz.XXXXXX";
    const char *d = mkdtemp(tmpl);
    if (!d) std::abort();
    return std::string(d);
  }();
  return folder + "/" + name;
}

inline void fuzz_write(const std::string &path, const uint8_t *data, size_t size) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

inline void fuzz_quiet() {
  static bool quiet = [] {
    toolutil::ToolEnv &env = toolutil::tool_env();
    env.box = [](toolutil::BoxKind, const std::string &, const std::string &) {};
    env.debug_output = [](std::string_view) {};
    env.launch = [](const std::vector<std::string> &) {};
    return true;
  }();
  (void)quiet;
}
