// Fuzz target: bytes read as a help file by a HelpText (the topic index),
// then every topic named in them shown, its links walked with blank and
// Backspace, and the view drawn into a window layer that checks every write.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "crt/tables.h"
#include "dlg/dialog.h"
#include "dlg/object.h"
#include "tests/dlg/fuzzscreen.h"
#include "tests/support/fuzz_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string path = [] {
    tables_init(0);
    tables_init(1);
    return fuzz_folder("zdfuzzhlp") + "/f.hlp";
  }();
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  static BoundsScreen screen;
  screen.out_of_bounds = false;
  dlg_screen = &screen;
  dm_new("d", "dialog");
  dm_set("d.w", DialogValue::integer(60));
  dm_set("d.h", DialogValue::integer(14));
  dm_new("d.h", "helptext");
  dm_set("d.h.w", DialogValue::integer(50));
  dm_set("d.h.h", DialogValue::integer(12));
  dm_set("d.h.file", DialogValue::string(path));
  std::string text(reinterpret_cast<const char *>(data), size);
  int shown = 0;
  for (size_t p = 0; p < text.size() && shown < 64;) {
    size_t end = text.find('\n', p);
    if (end == std::string::npos) end = text.size();
    if (text[p] == '<') {
      size_t gt = text.find('>', p);
      if (gt != std::string::npos && gt < end) {
        ++shown;
        dm_set("d.h.topic", DialogValue::string(text.substr(p + 1, gt - p - 1)));
        DialogObject *h = dm_find("d.h");
        for (int k : {32, 32, 8, 258, 32, 13, 347, 262}) h->cls->key(h, k);
        dm_draw("d");
      }
    }
    p = end + 1;
  }
  dm_delete_all();
  dlg_screen = nullptr;
  if (screen.out_of_bounds) std::abort();
  return 0;
}
