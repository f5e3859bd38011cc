// Fuzz target: GET's reading of a listing.  The input is the bytes of a
// text file; its lines, split as GET splits them, are stored as GET stores
// them (a line that does not compile kept as a remark, one that cannot be
// listed back refused).  The program is then listed, and that listing is
// read back the same way into an empty program: every listed line must
// compile again without a message and list the same text (but for the
// blanks and carriage returns at its end, which GET takes for part of the
// line end); read back once more it must list the same text exactly and
// store the same code.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kernel/src/progstore.h"
#include "kernel/src/zd.h"
#include "parser/src/lister.h"
#include "parser/src/program.h"
#include "tests/support/kernel_harness.h"

namespace {

std::string listing() {
  std::string text;
  for (ProgramSegment *s = zd.root_segment; s; s = s->link)
    for (uint16_t *l = s->code; l < s->code + s->codesz; l = next_line(l)) {
      text += list_line(s, l, 0);
      text += '\n';
    }
  return text;
}

// The listing without the blanks and carriage returns at the line ends.
std::string trimmed(const std::string &text) {
  std::string out;
  size_t end = 0;
  for (char c : text) {
    if (c == '\n') {
      out.resize(end);
      end = out.size() + 1;
    } else if (c != ' ' && c != '\r') {
      end = out.size() + 1;
    }
    out += c;
  }
  return out;
}

std::vector<std::vector<uint16_t>> code() {
  std::vector<std::vector<uint16_t>> words;
  for (ProgramSegment *s = zd.root_segment; s; s = s->link) words.emplace_back(s->code, s->code + s->codesz);
  return words;
}

// An empty program, then the text stored into it: its listing.
std::string get(const std::string &text, int *error) {
  kernel_reset();
  *error = catch_error([&] { *error = merge_listing(text.data(), text.size()); });
  return listing();
}

// Shows the two listings that differ, then stops.
[[noreturn]] void differ(const std::string &a, const std::string &b, int error) {
  std::fprintf(stderr, "error %d\n--- listed\n%s--- read back and listed\n%s--- shown\n%s---\n", error, a.c_str(),
               b.c_str(), last_screen.c_str());
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  int e1, e2, e3;
  std::string first = get(std::string(reinterpret_cast<const char *>(data), size), &e1);
  std::string second = get(first, &e2);
  if (e2 != 0 || !last_screen.empty() || trimmed(second) != trimmed(first)) differ(first, second, e2);
  std::vector<std::vector<uint16_t>> words = code();
  std::string third = get(second, &e3);
  if (e3 != 0 || third != second) differ(second, third, e3);
  if (code() != words) differ(second, "(the same text, other code)\n", e3);
  return 0;
}
