// Fuzz target: the start-file loader over arbitrary bytes.  A complete
// start file saved and loaded again gives the same settings.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/tools/fuzz_support.h"
#include "zdstart/startdoc.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool same(const StartSettings &a, const StartSettings &b) {
  return a.Title == b.Title && a.Server == b.Server && a.Service == b.Service && a.Login == b.Login &&
         a.Remote == b.Remote && a.Command == b.Command && a.Environment == b.Environment &&
         a.StartDirectory == b.StartDirectory && a.TtyDevice == b.TtyDevice && a.Trace == b.Trace &&
         a.OutputWindow == b.OutputWindow && a.HideLocalZandCORE == b.HideLocalZandCORE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet();
  std::string path = fuzz_scratch("fuzz.zand");
  fuzz_write(path, data, size);
  reset_start_file_path();
  CStartDoc doc;
  check(doc.OnOpenDocument(path));
  if (!doc.Validate()) return 0;
  // Saved into a copy of the file, then loaded from it again.
  std::string copy = fuzz_scratch("copy.zand");
  fuzz_write(copy, data, size);
  reset_start_file_path();
  CStartDoc saver;
  saver.OnOpenDocument(copy);
  saver.settings() = doc.settings();
  if (!saver.OnSaveDocument(copy)) return 0;
  reset_start_file_path();
  CStartDoc again;
  check(again.OnOpenDocument(copy));
  check(same(again.settings(), saver.settings()));
  return 0;
}
