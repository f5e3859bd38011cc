// Word formats of the tokenized program and the segment list.
#include "parser/src/program.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

// Converts between the packed 16-bit words of a tokenized program and plain text or tokens, and
// keeps the linked list of program segments. The text helpers share one byte order, first byte
// high, so literals and symbol names go through the same packing. The segment functions work on
// the list that list_head points at, so a caller with its own root attaches it before creating or
// deleting segments.
uint16_t line_stmt_token(const uint16_t *line) {
  const uint16_t *p = line + stmt_index(line);
  return *p == TK_EXT_PREFIX ? p[1] : *p;
}

bool stmt_group_known(int group) {
  switch (group) {
    case 1: case 2: case 3: case 4: case 5: case 7: case 9: case 10: case 11:
    case 12: case 13: case 17: case 18: case 21: case 27:
      return true;
    default:
      return false;
  }
}

bool op_group_known(int group) {
  switch (group) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 7: case 9: case 11:
    case 12: case 13: case 17: case 18: case 21:
      return true;
    default:
      return false;
  }
}

int pack_text(uint16_t *dest, const char *text, int n) {
  int w = 0;
  for (int i = 0; i < n; i += 2) {
    uint16_t hi = static_cast<unsigned char>(text[i]);
    // An odd last byte is padded with a zero low byte: "ABC" becomes 0x4142, 0x4300.
    uint16_t lo = i + 1 < n ? static_cast<unsigned char>(text[i + 1]) : 0;
    dest[w++] = uint16_t(hi << 8 | lo);
  }
  return w;
}

void unpack_text(char *dest, const uint16_t *words, int n) {
  // A word at a time: its high byte first.
  int i = 0;
  for (; i + 1 < n; i += 2) {
    const uint16_t w = words[i / 2];
    dest[i] = char(w >> 8);
    dest[i + 1] = char(w & 0xFF);
  }
  if (i < n) dest[i] = char(words[i / 2] >> 8);
}

int put_literal(uint16_t *dest, const char *text, int n) {
  // A length of 256 would carry the head past 16 bits and wrap it to 0.
  assert(n >= 0 && n <= 255);
  dest[0] = uint16_t(LIT_HEAD + n);
  return 1 + pack_text(dest + 1, text, n);
}

int sym_pack_name(uint16_t *words, const char *name, int len) {
  assert(len >= 1 && len <= MAX_SYMBOL_NAME);
  return pack_text(words, name, len);
}

int sym_unpack_name(char *text, const uint16_t *words, int count) {
  int n = 0;
  for (int i = 0; i < count && n < 16; ++i) {
    char hi = char(words[i] >> 8), lo = char(words[i] & 0xFF);
    if (!hi) break;
    text[n++] = hi;
    if (!lo) break;
    if (n < 16) text[n++] = lo;
  }
  // Eight full words yield 16 bytes; cutting to 15 leaves text[15] for the terminator.
  if (n > MAX_SYMBOL_NAME) n = MAX_SYMBOL_NAME;
  text[n] = 0;
  return n;
}

// ---- Segment list ---------------------------------------------------------------

namespace {
ProgramSegment *private_head = nullptr;
ProgramSegment **list_head = &private_head;
}  // namespace

ProgramEnv program_env;

void segment_list_attach(ProgramSegment **head) {
  assert(head);
  // Segments already on the previous list stay there; nothing is moved.
  list_head = head;
}

ProgramSegment *segment_root() { return *list_head; }

ProgramSegment *zd__new_segment() {
  auto *seg = static_cast<ProgramSegment *>(std::calloc(1, sizeof(ProgramSegment)));
  if (!seg) return nullptr;
  seg->magic = SEGMENT_MAGIC;
  seg->charset = CHARSET_TAVEK8;
  // Walking the link pointers themselves lets an empty list and an append share the same store.
  ProgramSegment **pp = list_head;
  while (*pp) pp = &(*pp)->link;
  *pp = seg;
  return seg;
}

int zd__del_segment(ProgramSegment *seg) {
  assert(seg && "zd__del_segment: no segment");
  ProgramSegment **pp = list_head;
  while (*pp && *pp != seg) pp = &(*pp)->link;
  if (!*pp) return -1;
  // The hooks run while the segment is still linked and its arrays are allocated, so they can read
  // both.
  if (program_env.segment_deleted) program_env.segment_deleted(seg);
  if (seg->fname && seg->sfa_linep && program_env.profile_release) program_env.profile_release(seg);
  assert(!seg->sfa_linep && "zd__del_segment: profile counters still attached");
  if (seg->line_cache && program_env.line_cache_release) program_env.line_cache_release(seg);
  // Decoded lines may hold positions in the code about to be freed; a new generation stops them
  // from running.
  line_generation_advance();
  *pp = seg->link;
  seg->magic = 0;
  std::free(seg->fname);
  std::free(seg->code);
  std::free(seg->symtab);
  std::free(seg);
  return 0;
}
