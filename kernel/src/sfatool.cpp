// zd_sfa: makes and shows statement-profile files.
//
//   zd_sfa create PROG   writes PROG.SFA for the program file PROG.PROG:
//                        one block per segment with zeroed counts, each
//                        record's first word the line's number; an
//                        existing PROG.SFA is never replaced
//   zd_sfa show PROG     prints "line executions seconds" per line
//
// PROG may be given with or without ".PROG".
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/keywords.h"
#include "kernel/src/sfafile.h"
#include "parser/src/progfile.h"
#include "parser/src/program.h"
#include "platform/fs.h"
#include "platform/start.h"

namespace {

int usage() {
  std::fputs("usage: zd_sfa create PROG | zd_sfa show PROG\n", stderr);
  return 2;
}

std::string base_name(const char *arg) {
  std::string s = arg;
  if (s.size() > 5 && s.compare(s.size() - 5, 5, ".PROG") == 0) s.resize(s.size() - 5);
  return s;
}

void put_u32(std::vector<uint8_t> &out, size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, sizeof v); }

int create(const std::string &base) {
  std::string prog = base + ".PROG", sfa = base + ".SFA";
  fs::Fd in = fs::open(prog.c_str(), fs::READ | fs::REGULAR);
  if (!in) {
    std::fprintf(stderr, "zd_sfa: %s: %s\n", prog.c_str(), std::strerror(errno));
    return 1;
  }
  keywords_init();  // the reader checks each line's words against the keyword rows
  ProgReadContext ctx;
  ProgramSegment *list = nullptr;
  segment_list_attach(&list);
  int r = zd__prog_open_read(in.get(), &ctx);
  while (r >= 0 && ctx.left)
    if (zd__prog_read_segment(&ctx, 0) != 0) r = -1;
  if (r < 0) {
    std::fprintf(stderr, "zd_sfa: %s: %s\n", prog.c_str(), zd__prog_error(&ctx)->message);
    zd__prog_close_read(&ctx);
    while (list) zd__del_segment(list);
    return 1;
  }
  zd__prog_close_read(&ctx);

  std::vector<uint8_t> out(SFA_HEADER_SIZE);
  sfa_format_header(out.data());
  for (ProgramSegment *s = list; s; s = s->link) {
    size_t head = out.size();
    out.resize(head + SFA_SEGMENT_HEADER_SIZE);
    uint32_t lines = 0;
    for (const uint16_t *l = s->code; l && l < s->code + s->codesz; l = next_line(l), ++lines) {
      size_t at = out.size();
      out.resize(at + SFA_RECORD_SIZE);
      put_u32(out, at, uint32_t(line_number(l)));
    }
    put_u32(out, head, lines);
  }
  while (list) zd__del_segment(list);

  // Written whole under a temporary name, then moved in without replacing.
  if (fs::write_file(sfa, out.data(), out.size(), fs::NO_REPLACE) != 0) {
    std::fprintf(stderr, "zd_sfa: %s: %s\n", sfa.c_str(), std::strerror(errno));
    return 1;
  }
  return 0;
}

int show(const std::string &base) {
  std::string sfa = base + ".SFA";
  fs::Fd f = fs::open(sfa.c_str(), fs::READ | fs::REGULAR);
  int64_t size = f ? fs::size(f.get()) : -1;
  if (size < 0) {
    std::fprintf(stderr, "zd_sfa: %s: %s\n", sfa.c_str(), std::strerror(errno));
    return 1;
  }
  std::vector<uint8_t> data(size_t(size) + 1);
  if (fs::read_full_at(f.get(), data.data(), size_t(size), 0) != ssize_t(size)) {
    std::fprintf(stderr, "zd_sfa: %s: %s\n", sfa.c_str(), std::strerror(errno));
    return 1;
  }
  std::string text;
  auto line = [](void *ctx, const SfaStoredLine &rec) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%u %u %u.%02u\n", rec.first, rec.executions, rec.hundredths / 100,
                  rec.hundredths % 100);
    static_cast<std::string *>(ctx)->append(buf);
  };
  if (sfa_walk(data.data(), size_t(size), nullptr, line, &text) != 0) {
    std::fprintf(stderr, "zd_sfa: %s: not a statement-profile file\n", sfa.c_str());
    return 1;
  }
  std::fputs(text.c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  plat::program_start();
  if (argc != 3) return usage();
  std::string base = base_name(argv[2]);
  if (std::strcmp(argv[1], "create") == 0) return create(base);
  if (std::strcmp(argv[1], "show") == 0) return show(base);
  return usage();
}
