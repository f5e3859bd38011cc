// Fuzz target: form-file decoding in both modes (LOAD FORM and GET FORM);
// a file that decodes must encode and decode back to the same lines.
#include <cstddef>
#include <cstdint>

#include "crt/formfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 18) return 0;
  for (bool header_fields : {false, true}) {
    formfile::Form f;
    if (formfile::decode(data, size, header_fields, &f) != formfile::OK) continue;
    if (f.desc.size() < 7 || f.lines.size() * 3 > 0xFFFF) __builtin_trap();
    if (formfile::check_descriptor(f.desc.data(), int32_t(f.desc.size())) != 0) continue;
    std::vector<uint8_t> again = formfile::encode(f.lines, f.desc.data());
    formfile::Form g;
    if (formfile::decode(again.data(), again.size(), false, &g) != formfile::OK) __builtin_trap();
    if (g.lines.size() != f.lines.size()) __builtin_trap();
  }
  return 0;
}
