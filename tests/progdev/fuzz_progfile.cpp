// Fuzz target: the program-file reader over arbitrary bytes.  A file that
// reads without error is stored again in its own format and read back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/keywords.h"
#include "parser/src/progfile.h"

namespace {

struct Image {
  std::vector<std::vector<uint16_t>> code, sym;
  std::vector<int> flags, charset;
};

Image take(ProgramSegment *&head) {
  Image im;
  for (ProgramSegment *s = head; s; s = s->link) {
    im.code.emplace_back(s->code, s->code + s->codesz);
    im.sym.emplace_back(s->symtab, s->symtab + s->symsz);
    im.flags.push_back(s->flags);
    im.charset.push_back(s->charset);
  }
  while (head) zd__del_segment(head);
  return im;
}

int read_file(const uint8_t *data, size_t size, ProgReadContext *ctx) {
  int r = zd__prog_open_memory(data, size, ctx);
  if (r >= 0) zd__prog_check_password(ctx, ctx->header.digest);
  while (r >= 0 && ctx->left) r = zd__prog_read_segment(ctx, 0);
  return r;
}

}  // namespace

// The reader walks the lines it loads through the keyword indexes.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  keywords_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static ProgramSegment *head = nullptr;
  segment_list_attach(&head);
  ProgReadContext ctx;
  int r = read_file(data, size, &ctx);
  ProgHeader header = ctx.header;
  zd__prog_close_read(&ctx);
  if (r < 0 || !head) {
    while (head) zd__del_segment(head);
    return 0;
  }
  // Store in the file's own format and read back, twice: the code must come
  // back unchanged, and the second round must equal the first (constants
  // out of the file form's range are saturated by the first round).
  ProgStoreOptions o;
  zd__prog_init_options(&o);
  o.format = header.format;
  o.format_explicit = 1;
  o.byte_order = header.byte_order;
  o.charset = header.charset;
  if (header.secured) zd__prog_set_digest(&o, header.digest);
  Image rounds[3];
  for (int round = 0; round < 3; ++round) {
    ProgStoreContext sc;
    if (zd__prog_init_store(&sc, &o) != 0) {
      while (head) zd__del_segment(head);
      return 0;
    }
    size_t n = 0;
    uint8_t *file = zd__prog_build(&sc, &n);
    if (!file) __builtin_trap();
    rounds[round] = take(head);
    if (round == 2) {
      std::free(file);
      break;
    }
    if (read_file(file, n, &ctx) < 0) __builtin_trap();
    zd__prog_close_read(&ctx);
    std::free(file);
  }
  if (rounds[0].code != rounds[1].code || rounds[1].code != rounds[2].code) __builtin_trap();
  if (rounds[1].sym != rounds[2].sym || rounds[0].flags != rounds[1].flags) __builtin_trap();
  return 0;
}
