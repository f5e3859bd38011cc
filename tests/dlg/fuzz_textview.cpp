// Fuzz target: a ListBox or EditText fed the input's bytes: the first byte
// chooses the class, multi-line mode, border, scroll bars and size, the
// next two a content length, then the content; the rest is a sequence of
// keys and attribute settings, each followed by a layout and a drawing, which
// must stay inside the windows.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "crt/tables.h"
#include "dlg/dialog.h"
#include "dlg/object.h"
#include "tests/dlg/fuzzscreen.h"

namespace {

const char *const ints[] = {"cx", "cy", "topitem", "activeline", "maxchars", "maxlines", "up", "down", "left",
                            "right", "npage", "ppage", "delch", "delln", "w", "h", "border", "multiline", "hsb", "vsb"};
const char *const strings[] = {"content", "add", "ins", "line", "line[1]", "line[3]", "title"};
const char *const plain[] = {"clear", "home", "end", "bol", "eol", "deleol", "deleot"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool once = [] {
    tables_init(0);
    tables_init(1);
    return true;
  }();
  (void)once;
  if (size < 3) return 0;
  static BoundsScreen screen;
  screen.out_of_bounds = false;
  dlg_screen = &screen;
  uint8_t mode = data[0];
  dm_new("d", "dialog");
  dm_set("d.w", DialogValue::integer(70));
  dm_set("d.h", DialogValue::integer(20));
  dm_new("d.v", mode & 1 ? "listbox" : "edittext");
  dm_set("d.v.multiline", DialogValue::integer((mode >> 1) & 1));
  dm_set("d.v.border", DialogValue::integer((mode >> 2) & 3));
  dm_set("d.v.hsb", DialogValue::integer((mode >> 4) & 1));
  dm_set("d.v.vsb", DialogValue::integer((mode >> 5) & 1));
  dm_set("d.v.w", DialogValue::integer(1 + (mode >> 6) * 9));
  dm_set("d.v.h", DialogValue::integer(1 + (mode & 7)));
  size_t n = std::min<size_t>(size - 3, size_t(data[1] << 8 | data[2]));
  dm_set("d.v.content", DialogValue::string(std::string(reinterpret_cast<const char *>(data + 3), n)));
  dm_draw("d");
  DialogObject *v = dm_find("d.v");
  for (size_t p = 3 + n; p + 2 < size; p += 3) {
    uint8_t op = data[p], a = data[p + 1], b = data[p + 2];
    switch (op % 4) {
      case 0: v->cls->key(v, (a << 8 | b) % 530); break;
      case 1: dm_set(("d.v." + std::string(ints[a % std::size(ints)])).c_str(), DialogValue::integer(int8_t(b))); break;
      case 2: {
        std::string s(b % 8, char(a));
        dm_set(("d.v." + std::string(strings[b % std::size(strings)])).c_str(), DialogValue::string(s));
        break;
      }
      default: dm_set(("d.v." + std::string(plain[a % std::size(plain)])).c_str(), DialogValue::none()); break;
    }
    dm_draw("d");
  }
  dm_delete_all();
  dlg_screen = nullptr;
  if (screen.out_of_bounds) std::abort();
  return 0;
}
