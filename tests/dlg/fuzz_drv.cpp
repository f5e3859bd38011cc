// Fuzz targets of the dialog-server and run-server clients' readers, one
// per FUZZ_MODE: 1 a result body (the bytes after its length) decoded and
// its value taken; 2 the server's hello answer; 3 a run-server reply text;
// 4 zand.ini text, the first two lines naming the section and the key.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "dlg/drvproto.h"
#include "util/iniread.h"
#include "util/runclnt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
#if FUZZ_MODE == 1
  DrvResult r;
  if (drv_decode(data, size, &r) == 0) {
    DialogValue v = r.value();
    (void)v;
  }
#elif FUZZ_MODE == 2
  if (size >= 12) (void)drv_hello_check(data);
#elif FUZZ_MODE == 3
  (void)run_reply_status(reinterpret_cast<const char *>(data), size);
#else
  std::string_view text(reinterpret_cast<const char *>(data), size);
  size_t a = text.find('\n');
  size_t b = a == std::string_view::npos ? a : text.find('\n', a + 1);
  if (b == std::string_view::npos) return 0;
  std::string section(text.substr(0, a)), key(text.substr(a + 1, b - a - 1)), value;
  (void)ini_find(text.substr(b + 1), section.c_str(), key.c_str(), &value);
#endif
  return 0;
}
