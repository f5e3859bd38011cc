// Fuzz target: the help configuration file and the help base address made
// from its location.
#include <cstdint>
#include <string>

#include "toolutil/help.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  if (std::optional<std::string> location = help_location(text)) {
    help_base_address(*location, std::nullopt, std::string("/opt/z/html/zdhelp.cfg"));
    help_base_address(*location, std::string("http://h/doc"), std::nullopt);
    help_base_address(*location, std::nullopt, text);
  }
  return 0;
}
