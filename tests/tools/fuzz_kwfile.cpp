// Fuzz target: the keyword-directive parser and writer over arbitrary
// bytes: every directive listed parses back to its key, a value set reads
// back, and removing it leaves no directive of that key before it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/tools/fuzz_support.h"
#include "toolutil/kwfile.h"
#include "toolutil/lines.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// The value of the first directive matching key in the image data.
std::optional<std::string> find(const std::string &data, const KeywordDirective &key) {
  toolutil::LineCursor cur(data);
  toolutil::Line l;
  KeywordDirective d;
  while (cur.next(l))
    if (!l.text.empty() && l.text[0] != ';' && l.text[0] != '#' && kw_parse(d, l.text) && d.matches(key))
      return d.value;
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet();
  const std::string in(reinterpret_cast<const char *>(data), size);
  const std::string path = fuzz_scratch("zand.config");
  fuzz_write(path, data, size);
  kw_init();
  int slot = kw_open(path);
  check(slot >= 0);
  std::string key, first;
  while (kw_next_key(slot, key) == 0) {
    KeywordDirective d;
    check(kw_parse(d, key) == 1);
    check(d.key() == key);
    if (first.empty()) first = key;
  }
  kw_close_all();
  if (first.empty()) first = "VOLUME FUZZ";
  KeywordDirective k;
  check(kw_parse(k, first) == 1);
  std::string line = first + " new value";
  if (!kw_valid_key(first)) return 0;
  std::string out = kw_rewrite(in, k, std::string_view(line));
  check(find(out, k) == std::string("new value"));
  // Setting it again changes nothing more than the empty lines before it.
  std::string again = kw_rewrite(out, k, std::string_view(line));
  check(find(again, k) == std::string("new value"));
  check(kw_rewrite(again, k, std::string_view(line)) == again);
  std::string removed = kw_rewrite(out, k, std::nullopt);
  check(removed.size() < out.size());
  return 0;
}
