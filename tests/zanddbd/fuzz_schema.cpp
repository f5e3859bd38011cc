// Fuzz target of the schema-file compiler: any text compiles or is refused
// with messages, and a compiled schema gives its object in both orders.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "srv/zanddbd/schema.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<std::string> errors;
  auto s = zdb::compile_schema(std::string(reinterpret_cast<const char *>(data), size), "F.zds", errors);
  if (s) {
    std::string a = zdb::schema_object(*s, 1234, 0), b = zdb::schema_object(*s, 4321, -1);
    if (a.size() != b.size()) __builtin_trap();
  } else if (errors.empty()) {
    __builtin_trap();
  }
  return 0;
}
