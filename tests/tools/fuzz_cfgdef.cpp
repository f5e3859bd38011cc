// Fuzz target: the definition loader.  An input whose first byte is even is
// the ini file that a fixed definition lists (a wildcard with a template,
// listed sections) and the keyword file it lists; an odd one is the
// definition itself.  Every value shown is then read and the tree walked.
#include <cstdint>
#include <string>

#include "tests/tools/fuzz_support.h"
#include "zandcfg/cfgmodel.h"

namespace {

void walk(CCfgNodeList &list, int depth) {
  for (CCfgNode *n = list.first; n; n = n->next) {
    n->DisplayName();
    n->InheritedComment();
    if (n->IsValueItem()) n->GetValue();
    if (depth < 64) walk(n->children, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet();
  static bool settings = [] {
    // Folders of the fuzzed definitions lie in the scratch folder.
    std::string ini = fuzz_scratch("settings.ini");
    std::string text = "[Directories]\nBaseDirectory = " + fuzz_scratch("base") + "\n";
    fuzz_write(ini, reinterpret_cast<const uint8_t *>(text.data()), text.size());
    setenv("ZANDREL_SETTINGS", ini.c_str(), 1);
    return true;
  }();
  (void)settings;
  if (size == 0) return 0;
  CZdCfgDoc doc;
  int line = 0;
  if (data[0] % 2 == 0) {
    std::string ini = fuzz_scratch("fuzz.ini"), kw = fuzz_scratch("fuzz.config");
    fuzz_write(ini, data + 1, size - 1);
    fuzz_write(kw, data + 1, size - 1);
    std::string def = "Si 1 ini\nF " + ini +
                      "\nS 2 tmpl\nIsc 3 a\nD x\nIic 3 n\nS 2 *\nT tmpl\nSl 2 listed\nSl 2 *\n"
                      "Stl 1 kw\nF " + kw + "\nIN 2 new\n";
    doc.LoadDefinitionText(def, &line);
  } else {
    // Relative file names only (nothing outside the current folder is read).
    std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    for (char &c : text)
      if (c == '/') c = '_';
    doc.LoadDefinitionText(text, &line);
  }
  walk(doc.root, 0);
  return 0;
}
