// Fuzz target: the start file's texts as the launcher takes them -- macros
// expanded, words split, environment assignments applied -- and the lines
// of a child's output into the output window's text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/tools/fuzz_support.h"
#include "toolutil/words.h"
#include "zdstart/launcher.h"
#include "zdstart/logbuf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet();
  std::string text(reinterpret_cast<const char *>(data), size);
  std::string server = "far.example", login = "bob";
  // No $H or $I of a remote server: they would look the host up.
  std::string expanded = zds::ExpandMacros(text, nullptr, size % 2 ? &login : nullptr);
  toolutil::split_words(expanded);
  if (auto env = zds::BuildEnvironment(expanded)) {
    for (const std::string &e : *env)
      if (e.find('=') == std::string::npos) std::abort();
  }
  zds::LineSplitter lines;
  zds::LogBuffer log(512);
  std::string added;
  size_t dropped, count = 0;
  auto append = [&](const std::string &line) {
    if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos) std::abort();
    log.Append(line, &added, &dropped);
    ++count;
  };
  lines.Feed(text.data(), text.size() / 2, append);
  lines.Feed(text.data() + text.size() / 2, text.size() - text.size() / 2, append);
  lines.Finish(append);
  if (!log.stopped() && log.text().size() >= 512) std::abort();
  return 0;
}
