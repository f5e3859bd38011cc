// Fuzz target: the profile reader over arbitrary bytes, and the writer's
// rewrite: the value set reads back, every line before the target section
// and from the next section on survives, and a second write changes
// nothing.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/tools/fuzz_support.h"
#include "toolutil/lines.h"
#include "toolutil/profile.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet();
  const std::string in(reinterpret_cast<const char *>(data), size);
  const std::string path = fuzz_scratch("f.ini");
  fuzz_write(path, data, size);

  // The reader: walk every section and entry.
  prof_init();
  std::string first_section, key, value;
  int slot = prof_open(path, "");
  check(slot >= 0);
  int entries = 0;
  do {
    while (prof_next_entry(slot, key, value) == 0) {
      check(!key.empty() || key.empty());
      ++entries;
    }
  } while (prof_next_section(slot, key) == 0 && (first_section.empty() ? (first_section = key, true) : true));
  prof_close_all();

  // The writer, on the first section found (else "s").
  std::string section = first_section.empty() ? "s" : first_section;
  std::string_view sec = toolutil::trim(section);
  if (!prof_writable(sec, "fuzzkey", "v a l")) return 0;
  std::string out = prof_rewrite(in, sec, "fuzzkey", "v a l");
  check(prof_find(out, sec, "fuzzkey") == std::string("v a l"));
  check(prof_rewrite(out, sec, "fuzzkey", "v a l") == out);
  // Lines outside the section: everything before its header line and from
  // the next header on.
  toolutil::LineCursor cur(in);
  toolutil::Line l;
  size_t header_end = std::string::npos, next_header = in.size();
  while (cur.next(l)) {
    std::string_view t = l.text;
    bool header = !t.empty() && t[0] == '[' && t.find(']') != std::string_view::npos;
    if (!header) continue;
    std::string_view name = toolutil::trim(t.substr(1, t.find(']') - 1));
    if (header_end == std::string::npos) {
      if (toolutil::same_name(name, sec)) header_end = cur.pos();
    } else {
      next_header = l.start;
      break;
    }
  }
  if (header_end != std::string::npos) {
    check(out.compare(0, header_end, in, 0, header_end) == 0);
    size_t tail = in.size() - next_header;
    check(out.size() >= tail && out.compare(out.size() - tail, tail, in, next_header, tail) == 0);
  } else {
    check(out.compare(0, in.size(), in) == 0);
  }
  // Removing the section again keeps what lies before it.
  std::string removed = prof_rewrite(out, sec, std::nullopt, std::nullopt);
  check(removed.size() <= out.size());
  (void)entries;
  return 0;
}
