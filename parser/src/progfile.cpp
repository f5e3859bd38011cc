// Program files (progfile.h).
#include "parser/src/progfile.h"

#include <md5.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/keywords.h"
#include "base/trace.h"
#include "math/src/mathlayer.h"
#include "parser/src/lister.h"
#include "platform/fs.h"

namespace {

// Records the latest error in a context: the message is cut to the buffer, while the file name is
// kept as a pointer and so has to be a string that outlives the context, such as __FILE__.
// Warnings come through here too; the return value of the calling function tells a warning (1)
// from a failure (-1).
void set_error(ProgError *e, int code, const char *message, const char *file, int line) {
  e->code = code;
  std::snprintf(e->message, sizeof e->message, "%s", message);
  e->file = file;
  e->line = line;
  debug_log('K', 1, "Err %d, %s [%d]", code, message, line);
}

// The comma expression stores the error and then yields -1, so a check can fail in one return
// statement. Being a macro, it records the place of the failing check, and it fits both the read
// and the store context because each has an error member.
#define PF_FAIL(ctx, code, msg) (set_error(&(ctx)->error, (code), (msg), __FILE__, __LINE__), -1)

inline uint16_t get_be16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
// Each byte is widened before its shift; a top byte of 0x80 or more shifted by 24 as a plain int
// would overflow.
inline uint32_t get_be32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline void put_be16(uint8_t *p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
inline void put_be32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
// An order other than PF_LITTLE_ENDIAN is taken as big endian, so callers check the order
// beforehand.
inline uint16_t get_word(const uint8_t *p, int order) {
  return order == PF_LITTLE_ENDIAN ? uint16_t(p[1] << 8 | p[0]) : get_be16(p);
}
inline void put_word(uint8_t *p, uint16_t v, int order) {
  if (order == PF_LITTLE_ENDIAN) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
  } else {
    put_be16(p, v);
  }
}

// Payload scrambling of secured files: byte i ^= digest[i % 16] ^ value[i % 2].
void scramble(uint8_t *p, size_t n, const uint8_t digest[16], const uint8_t value[2]) {
  // XOR undoes itself, so the same call scrambles on storing and restores on reading. The index
  // starts at 0 for each payload, and the work is on file bytes: after byte ordering when writing,
  // before it when reading.
  for (size_t i = 0; i < n; ++i) p[i] ^= uint8_t(digest[i % 16] ^ value[i % 2]);
}

// ---- Checking a segment ---------------------------------------------------------

// The kinds of entry the line compiler makes; the run-time routines that
// walk the table know no others.
bool known_entry_kind(uint16_t info) {
  int kind = sym_ptype(info);
  if (kind == SYM_LREF) {
    int sub = sym_lref_type(info);
    return sub == LLINE || sub == LLABEL || sub == LNFUN || sub == LSFUN || sub == LSUB;
  }
  return kind == SYM_NUMBER || (kind >= SYM_DINTEGER && kind <= SYM_UTYPE);
}

// Checks the symbol table: entries tile it exactly, every entry has a
// length of 2..10 words and a constant 6, and is of a known kind.  Marks
// the entry starts.
bool check_symtab(const uint16_t *sym, int32_t n, std::vector<uint8_t> &starts) {
  starts.assign(size_t(n), 0);
  int32_t pos = 0;
  while (pos < n) {
    // The info word is the second word of an entry, so two words must remain before the length can
    // be read.
    if (n - pos < 2) return false;
    uint16_t info = sym[pos + 1];
    int len = sym_entry_words(info);
    // The lower bound also keeps the loop moving: an entry of length 0 would never advance pos.
    if (len < 2 || len > 10 || len > n - pos) return false;
    int kind = sym_ptype(info);
    // A constant is two leading words and four value words. The conversions below read and write
    // sym[pos + 2] to sym[pos + 5] relying on this check.
    if (kind == SYM_NUMBER && len != 6) return false;
    if (!known_entry_kind(info)) return false;
    starts[size_t(pos)] = 1;
    pos += len;
  }
  return true;
}

// An id is accepted when its offset lies inside the table and on the first word of an entry. An
// offset into the middle of an entry is refused, since its words would be misread as an info word.
bool valid_id(uint16_t id, const std::vector<uint8_t> &starts) {
  if (!is_symtab_id(id)) return false;
  size_t o = size_t(symtab_offset(id));
  return o < starts.size() && starts[o];
}

// Checks the code: lines tile it exactly, each at least 3 words, numbers
// 1..32767 in ascending order, a label id naming a label entry.  Marks the
// line starts.
bool check_code(const uint16_t *code, int32_t n, const uint16_t *sym, const std::vector<uint8_t> &sym_starts,
                std::vector<uint8_t> &line_starts) {
  line_starts.assign(size_t(n), 0);
  int32_t pos = 0;
  int last = 0;
  while (pos < n) {
    // Three words must remain before the line's own length and number are looked at.
    if (n - pos < 3) return false;
    const uint16_t *l = code + pos;
    int len = line_words(l);
    if (len < 3 || len > n - pos) return false;
    int number = line_number(l);
    // Since last starts at 0 and the test is "<=", a repeated number is refused as well as a
    // descending one: 10, 20, 20 fails at the third line.
    if (number < 1 || number <= last) return false;
    last = number;
    if (line_has_label(l)) {
      // The label id is the third word, so a labelled line needs a fourth. The id must be proved
      // valid first, because the next check indexes the symbol table with it.
      if (len < 4 || !valid_id(l[2], sym_starts)) return false;
      if ((sym[symtab_offset(l[2]) + 1] & INFO_LREF_MASK) != INFO_LLABEL) return false;
    }
    line_starts[size_t(pos)] = 1;
    pos += len;
  }
  return true;
}

// The first line of a SUB or FN segment defines its name.
bool check_header_line(const uint16_t *code, int32_t n, const uint16_t *sym,
                       const std::vector<uint8_t> &sym_starts) {
  if (n < 4) return false;
  int at = stmt_index(code);
  // Both the keyword and the id after it must lie within the first line, not merely within the
  // segment. The line length used here has already been checked by check_code.
  if (at + 1 >= line_words(code)) return false;
  uint16_t tok = code[at];
  if (tok != TK_SUB && tok != TK_DEF_FN) return false;
  uint16_t id = code[at + 1];
  if (!valid_id(id, sym_starts)) return false;
  uint16_t kind = sym[symtab_offset(id) + 1] & INFO_LREF_MASK;
  return kind == INFO_LSUB || kind == INFO_LNFUN || kind == INFO_LSFUN;
}

// Line references must be unresolved or name a line start; variables carry
// no heap index from another session.
bool fix_symbols(uint16_t *sym, int32_t n, const std::vector<uint8_t> &line_starts) {
  int32_t pos = 0;
  while (pos < n) {
    uint16_t info = sym[pos + 1];
    int kind = sym_ptype(info);
    uint16_t sub = info & INFO_LREF_MASK;
    if (kind == SYM_LREF && (sub == INFO_LLINE || sub == INFO_LLABEL)) {
      uint16_t v = sym[pos];
      // A resolved reference is a word offset into the code, so it has to hit a marked line start.
      // With empty code line_starts is empty, and then just unresolved references pass.
      if (v != SYM_UNRESOLVED && (v >= line_starts.size() || !line_starts[v])) return false;
    } else if (kind != SYM_LREF) {
      // The first word of a variable or constant is cleared here; references to functions and
      // subroutines keep theirs.
      sym[pos] = 0;
    }
    pos += sym_entry_words(info);
  }
  return true;
}

// Converts every constant of a symbol table read from a file from BCD.
bool constants_from_file(uint16_t *sym, int32_t n) {
  int32_t pos = 0;
  while (pos < n) {
    uint16_t info = sym[pos + 1];
    if (sym_ptype(info) == SYM_NUMBER) {
      uint16_t stored[4];
      // Fails when a digit is not decimal. The result goes to a separate buffer first, since
      // source and destination are the same four words.
      if (pf_bcd_to_number(sym + pos + 2, stored) != 0) return false;
      std::memcpy(sym + pos + 2, stored, sizeof stored);
      // The hint bits in the file's info word are dropped, leaving the plain constant marker in
      // memory. The step to the next entry uses the info word saved before this change.
      sym[pos + 1] = INFO_NUMBER;
    }
    pos += sym_entry_words(info);
  }
  return true;
}

// Every line of the code names only entries of its own symbol table and
// follows its statement's layout, as the lister walks it.  The execution
// loop reads the same words without such checks.
bool check_lines(std::vector<uint16_t> &code, std::vector<uint16_t> &sym, const std::vector<uint8_t> &sym_starts,
                 int charset) {
  // The view borrows the vectors' storage for the check and owns nothing; it must not be handed to
  // code that frees a segment.
  ProgramSegment view{};
  view.code = code.data();
  view.codesz = int32_t(code.size());
  view.symtab = sym.data();
  view.symsz = int32_t(sym.size());
  view.charset = charset;
  const uint8_t none = 0;  // an empty table: no id names an entry
  // data() of an empty vector may be null, so a one-byte table is passed in its place.
  const uint8_t *starts = sym_starts.empty() ? &none : sym_starts.data();
  for (const uint16_t *l = view.code; l < view.code + view.codesz; l = next_line(l)) {
    // A line with an unknown group is accepted along with a fully checked one; other results
    // refuse the segment.
    int r = check_line_symbols(&view, l, starts);
    if (r != LINE_CHECKED && r != LINE_UNKNOWN_GROUP) return false;
  }
  return true;
}

// Creates the segment from checked words and appends it to the list.
int make_segment(ProgReadContext *ctx, std::vector<uint16_t> &code, std::vector<uint16_t> &sym, int charset,
                 int flags) {
  // The first segment of the file is the main program and is exempt from the SUB or FN header
  // check. Skipped segments count too, so skipping the first does not exempt the second.
  bool root = ctx->segments_read == 0;
  int32_t c = int32_t(code.size()), n = int32_t(sym.size());
  std::vector<uint8_t> sym_starts, line_starts;
  // The order of the checks matters. check_symtab proves the entry lengths that the later walks
  // step by and marks the starts check_code needs; check_code in turn marks the line starts for
  // fix_symbols. All of them finish before a segment is created, so a bad file adds nothing to the
  // list.
  if (!check_symtab(sym.data(), n, sym_starts)) return PF_FAIL(ctx, PF_FORMAT, "Inconsistent symbol table");
  if (!check_code(code.data(), c, sym.data(), sym_starts, line_starts))
    return PF_FAIL(ctx, PF_FORMAT, "Inconsistent program file");
  if (!root && !check_header_line(code.data(), c, sym.data(), sym_starts))
    return PF_FAIL(ctx, PF_FORMAT, "Inconsistent program file");
  if (!fix_symbols(sym.data(), n, line_starts)) return PF_FAIL(ctx, PF_FORMAT, "Inconsistent symbol table");
  if (!constants_from_file(sym.data(), n)) return PF_FAIL(ctx, PF_FORMAT, "Inconsistent symbol table");
  if (!check_lines(code, sym, sym_starts, charset)) return PF_FAIL(ctx, PF_FORMAT, "Inconsistent program file");

  ProgramSegment *seg = zd__new_segment();
  if (!seg) return PF_FAIL(ctx, PF_MEMORY, "Unable to allocate segment");
  // One word is requested for empty code, because malloc(0) may return null and would look like a
  // lack of memory.
  seg->code = static_cast<uint16_t *>(std::malloc(sizeof(uint16_t) * size_t(c ? c : 1)));
  if (!seg->code) {
    // The new segment is already in the list, so it has to be removed when one of its buffers
    // cannot be had.
    zd__del_segment(seg);
    return PF_FAIL(ctx, PF_MEMORY, "Unable to allocate segment code");
  }
  seg->symtab = static_cast<uint16_t *>(std::malloc(sizeof(uint16_t) * size_t(n ? n : 1)));
  if (!seg->symtab) {
    zd__del_segment(seg);
    return PF_FAIL(ctx, PF_MEMORY, "Unable to allocate segment symtab");
  }
  if (c) std::memcpy(seg->code, code.data(), sizeof(uint16_t) * size_t(c));
  if (n) std::memcpy(seg->symtab, sym.data(), sizeof(uint16_t) * size_t(n));
  seg->codesz = c;
  seg->code_alloc = c ? c : 1;
  seg->symsz = n;
  seg->charset = charset;
  seg->flags = flags;
  return 0;
}

// ---- Header ----------------------------------------------------------------

int read_classic_header(ProgReadContext *ctx) {
  int result = 0;
  size_t base = 0;
  if (ctx->size < 2) return PF_FAIL(ctx, PF_FORMAT, "Inconsistent file format");
  // The first word is read as signed: a positive value is the program size in words, zero
  // announces a 32-bit size after it, and a negative value means a leading block to step over.
  int16_t w = int16_t(get_be16(ctx->image));
  if (w < 0) {
    // The length of the leading block is rounded to units of 128 words and turned into bytes. For
    // w = -300, (125 + 300) / 128 gives 3, so base is 3 * 128 * 2 = 768 and the real header is
    // read there.
    base = size_t((125 - int32_t(w)) / 128 * 128) * 2;
    // This is a warning: the error is filled in, but reading goes on and the result becomes 1.
    set_error(&ctx->error, PF_FORMAT, "Program contains VR400 binary", __FILE__, __LINE__);
    result = 1;
    if (ctx->size < base + 2) return PF_FAIL(ctx, PF_FORMAT, "Inconsistent file format");
    w = int16_t(get_be16(ctx->image + base));
    if (w < 0) return PF_FAIL(ctx, PF_FORMAT, "Inconsistent file format");
  }
  uint32_t words;
  if (w == 0) {
    if (ctx->size < base + 6) return PF_FAIL(ctx, PF_FORMAT, "Inconsistent file format");
    words = get_be32(ctx->image + base + 2);
    ctx->header.format = PF_CLASSIC32;
    ctx->data_start = base + 6;
  } else {
    words = uint32_t(w);
    ctx->header.format = PF_CLASSIC;
    ctx->data_start = base + 2;
  }
  ctx->header.byte_order = PF_BIG_ENDIAN;
  ctx->header.charset = 0;
  // Bounding the word count here keeps the later doubling to bytes within the file limit.
  if (words > PF_MAX_FILE / 2) return PF_FAIL(ctx, PF_FORMAT, "Inconsistent program size");
  ctx->data_words = words;
  return result;
}

// The payload of a tag that must fit before `limit`.
bool tag_at(ProgReadContext *ctx, size_t limit, uint8_t *code, uint8_t *flags, uint32_t *size) {
  // The offset is compared with the limit first, since the unsigned subtraction would wrap if it
  // were larger. Six bytes are the code, the flags and the 32-bit payload size. The offset itself
  // is not moved; callers advance it by 6 + size.
  if (ctx->offset > limit || limit - ctx->offset < 6) return false;
  const uint8_t *p = ctx->image + ctx->offset;
  *code = p[0];
  *flags = p[1];
  *size = get_be32(p + 2);
  if (*size > limit - ctx->offset - 6) return false;
  return true;
}

// The first tag must be the 8-byte header with byte order, charset and program size in bytes;
// further tags follow in any order until PT_END_HEADER, behind which the segments start.
int read_tagged_header(ProgReadContext *ctx) {
  ctx->offset = sizeof PF_MAGIC;
  ctx->header.format = PF_TAGGED;
  uint8_t code, flags;
  uint32_t size;
  if (!tag_at(ctx, ctx->size, &code, &flags, &size) || code != PT_HEADER || size != 8)
    return PF_FAIL(ctx, PF_FORMAT, "Inconsistent file format");
  const uint8_t *p = ctx->image + ctx->offset + 6;
  int order = get_be16(p), charset = get_be16(p + 2);
  uint32_t bytes = get_be32(p + 4);
  if ((order != PF_LITTLE_ENDIAN && order != PF_BIG_ENDIAN) || (charset != 0 && charset != 1) || (bytes & 1))
    return PF_FAIL(ctx, PF_FORMAT, "Inconsistent file format");
  ctx->header.byte_order = order;
  ctx->header.charset = charset;
  ctx->offset += 6 + size;
  for (;;) {
    // Odd payload sizes are refused, which keeps each following tag at an even distance from the
    // first.
    if (!tag_at(ctx, ctx->size, &code, &flags, &size) || (size & 1))
      return PF_FAIL(ctx, PF_FORMAT, "Inconsistent file format");
    p = ctx->image + ctx->offset + 6;
    switch (code) {
      case PT_END_HEADER:
        if (size != 0) return PF_FAIL(ctx, PF_FORMAT, "Inconsistent file format");
        ctx->offset += 6;
        ctx->data_start = ctx->offset;
        ctx->data_words = bytes / 2;
        return 0;
      case PT_DIGEST:
        if (size != 18) return PF_FAIL(ctx, PF_FORMAT, "Inconsistent file format");
        ctx->header.secured = 1;
        // The payload is the two-byte scramble value followed by the 16-byte password digest.
        // Their presence marks the program as secured.
        std::memcpy(ctx->header.scramble, p, 2);
        std::memcpy(ctx->header.digest, p + 2, 16);
        break;
      case PT_REVISION: {
        if (size > 8) return PF_FAIL(ctx, PF_FORMAT, "Inconsistent file format");
        size_t n = 0;
        // At most seven characters are taken and a zero byte ends the text early, so an
        // eight-character revision loses its last character to the terminator.
        while (n < size && n < 7 && p[n]) {
          ctx->header.revision[n] = char(p[n]);
          ++n;
        }
        ctx->header.revision[n] = 0;
        break;
      }
      // Known tags that do not belong in the header are refused even when they carry the skip
      // flag.
      case PT_HEADER:
      case PT_SEGMENT:
      case PT_END_SEGMENT:
      case PT_CHARSET:
      case PT_CODE:
      case PT_SYMTAB:
        return PF_FAIL(ctx, PF_FORMAT, "Inconsistent file format");
      default:
        // An unknown tag may be passed over if its writer flagged it as skippable; otherwise the
        // reader cannot tell what it would miss.
        if (!(flags & PT_FLAG_SKIP)) return PF_FAIL(ctx, PF_FORMAT, "Incompatible file revision");
        break;
    }
    ctx->offset += 6 + size;
  }
}

// Chooses the header reader by the magic bytes, then sets the reading window. Returns -1 on
// failure, 1 when a warning is stored in the error and 0 otherwise.
int open_image(ProgReadContext *ctx) {
  int result;
  if (ctx->size >= sizeof PF_MAGIC && std::memcmp(ctx->image, PF_MAGIC, sizeof PF_MAGIC) == 0)
    result = read_tagged_header(ctx);
  else
    result = read_classic_header(ctx);
  if (result < 0) return -1;
  size_t want = ctx->data_words * 2;
  // Both header readers have made sure that data_start does not lie beyond the image, so this
  // difference cannot wrap.
  size_t have = ctx->size - ctx->data_start;
  if (have < want) return PF_FAIL(ctx, PF_FORMAT, "Inconsistent program size");
  // Surplus bytes are tolerated and stay outside the window. The error holds a single entry, so
  // this warning replaces one set by the classic header.
  if (have > want) {
    set_error(&ctx->error, PF_FORMAT, "Program filesize exceeds logical size", __FILE__, __LINE__);
    result = 1;
  }
  ctx->offset = ctx->data_start;
  ctx->end = ctx->data_start + want;
  ctx->left = want;
  return result;
}

// ---- Reading segments --------------------------------------------------------------

int read_classic_segment(ProgReadContext *ctx, int skip) {
  // A classic segment starts with three 16-bit counts: total words, code words and symbol words.
  if (ctx->left < 6) return PF_FAIL(ctx, PF_FORMAT, "Inconsistent file format");
  const uint8_t *p = ctx->image + ctx->offset;
  uint32_t t = get_be16(p), c = get_be16(p + 2), n = get_be16(p + 4);
  // The total includes the three count words: 10 code words and 6 symbol words need t = 19, or 38
  // bytes. The 32-bit variables keep the sum from wrapping at 65536.
  if (t != c + n + 3 || c > uint32_t(MAX_SEGMENT_WORDS) || n > uint32_t(MAX_SEGMENT_WORDS))
    return PF_FAIL(ctx, PF_FORMAT, "Inconsistent segment header");
  if (size_t(t) * 2 > ctx->left) return PF_FAIL(ctx, PF_FORMAT, "Inconsistent file format");
  if (!skip) {
    std::vector<uint16_t> code(c), sym(n);
    for (uint32_t i = 0; i < c; ++i) code[i] = get_be16(p + 6 + 2 * i);
    for (uint32_t i = 0; i < n; ++i) sym[i] = get_be16(p + 6 + 2 * (c + i));
    if (make_segment(ctx, code, sym, 0, 0) != 0) return -1;
  }
  ctx->offset += size_t(t) * 2;
  ctx->left -= size_t(t) * 2;
  // Reached for skipped segments too, so that the next one is not taken for the main program.
  ++ctx->segments_read;
  return 0;
}

int read_tagged_segment(ProgReadContext *ctx, int skip) {
  uint8_t code, flags;
  uint32_t size;
  if (!tag_at(ctx, ctx->end, &code, &flags, &size) || code != PT_SEGMENT || size != 4)
    return PF_FAIL(ctx, PF_FORMAT, "Inconsistent program file");
  size_t start = ctx->offset;
  // The total counts from the first byte of the PT_SEGMENT tag, not from behind it.
  uint32_t total = get_be32(ctx->image + start + 6);
  if (total & 1) return PF_FAIL(ctx, PF_FORMAT, "Invalid segment size");
  // The smallest segment is the 10-byte segment tag plus a 6-byte end tag.
  if (total < 16 || total > ctx->left) return PF_FAIL(ctx, PF_FORMAT, "Inconsistent program file");
  size_t seg_end = start + total;
  // Skipping relies on the total alone and does not look at the tags inside.
  if (!skip) {
    ctx->offset = start + 10;
    // The charset of the program header applies unless the segment has a PT_CHARSET tag of its
    // own.
    int charset = ctx->header.charset;
    bool have_code = false, have_sym = false, ended = false;
    std::vector<uint16_t> words[2];
    while (!ended) {
      if (!tag_at(ctx, seg_end, &code, &flags, &size) || (size & 1))
        return PF_FAIL(ctx, PF_FORMAT, "Inconsistent program file");
      uint8_t *p = ctx->image + ctx->offset + 6;
      switch (code) {
        case PT_END_SEGMENT:
          if (size != 0) return PF_FAIL(ctx, PF_FORMAT, "Inconsistent program file");
          ended = true;
          break;
        case PT_CHARSET: {
          if (size != 2) return PF_FAIL(ctx, PF_FORMAT, "Inconsistent program file");
          int cs = get_be16(p);
          if (cs != 0 && cs != 1) return PF_FAIL(ctx, PF_FORMAT, "Inconsistent program file");
          charset = cs;
          break;
        }
        case PT_CODE:
        case PT_SYMTAB: {
          // Each part may appear once. A missing part leaves its vector empty, and make_segment
          // then decides whether that is acceptable.
          bool &seen = code == PT_CODE ? have_code : have_sym;
          if (seen) return PF_FAIL(ctx, PF_FORMAT, "Incompatible program file");
          seen = true;
          if (size / 2 > uint32_t(MAX_SEGMENT_WORDS)) return PF_FAIL(ctx, PF_FORMAT, "Inconsistent program file");
          // Unscrambling happens on a copy, which leaves the image as it was read, and comes
          // before the words are put together in the file's byte order.
          std::vector<uint8_t> bytes(p, p + size);
          if (ctx->header.secured) scramble(bytes.data(), size, ctx->header.digest, ctx->header.scramble);
          std::vector<uint16_t> &w = words[code == PT_CODE ? 0 : 1];
          w.resize(size / 2);
          for (uint32_t i = 0; i < size / 2; ++i) w[i] = get_word(bytes.data() + 2 * i, ctx->header.byte_order);
          break;
        }
        case PT_HEADER:
        case PT_END_HEADER:
        case PT_DIGEST:
        case PT_REVISION:
        case PT_SEGMENT:
          return PF_FAIL(ctx, PF_FORMAT, "Inconsistent program file");
        default:
          if (!(flags & PT_FLAG_SKIP)) return PF_FAIL(ctx, PF_FORMAT, "Incompatible file revision");
          break;
      }
      ctx->offset += 6 + size;
    }
    // The end tag has to finish exactly at the announced total; otherwise the next segment would
    // start in the wrong place.
    if (ctx->offset != seg_end) return PF_FAIL(ctx, PF_FORMAT, "Inconsistent program file");
    int seg_flags = 0;
    if (ctx->header.secured) seg_flags |= SEG_SECURED;
    // The flag depends on the state at this moment, so the password has to be checked before the
    // segments are read.
    if (ctx->header.secured && ctx->password_ok) seg_flags |= SEG_PASSWORD_OK;
    if (make_segment(ctx, words[0], words[1], charset, seg_flags) != 0) return -1;
  }
  ctx->offset = seg_end;
  ctx->left -= total;
  ++ctx->segments_read;
  return 0;
}

}  // namespace

// ---- Interface ---------------------------------------------------------------------

int zd__prog_open_memory(const void *data, size_t size, ProgReadContext *ctx) {
  // The context is overwritten without freeing an image it may hold, so a used context must be
  // closed before it is opened again.
  std::memset(ctx, 0, sizeof *ctx);
  if (size > PF_MAX_FILE) return PF_FAIL(ctx, PF_FORMAT, "Inconsistent program size");
  ctx->image = static_cast<uint8_t *>(std::malloc(size ? size : 1));
  if (!ctx->image) return PF_FAIL(ctx, PF_MEMORY, "Unable to allocate segment");
  // The context keeps its own copy, so the caller may release the data after the call.
  if (size) std::memcpy(ctx->image, data, size);
  ctx->size = size;
  return open_image(ctx);
}

int zd__prog_open_read(int fd, ProgReadContext *ctx) {
  std::memset(ctx, 0, sizeof *ctx);
  int64_t size = fs::size(fd);
  if (size < 0) return PF_FAIL(ctx, PF_READ_FAILED, "Unable to read program file");
  if (uint64_t(size) > PF_MAX_FILE) return PF_FAIL(ctx, PF_FORMAT, "Inconsistent program size");
  // One byte more than the size, so that a file growing meanwhile is seen.
  size_t room = size_t(size) + 1;
  ctx->image = static_cast<uint8_t *>(std::malloc(room));
  if (!ctx->image) return PF_FAIL(ctx, PF_MEMORY, "Unable to allocate segment");
  ssize_t got = fs::read_full_at(fd, ctx->image, room, 0);
  if (got < 0) return PF_FAIL(ctx, PF_READ_FAILED, "Unable to read program file");
  // With 100 bytes reported, room is 101: reading 101 means the file grew and is refused. A
  // shorter read goes on with what arrived, and the size checks of open_image judge it.
  if (size_t(got) == room) return PF_FAIL(ctx, PF_FORMAT, "Inconsistent program size");
  ctx->size = size_t(got);
  return open_image(ctx);
}

// Also needed after a failed open, which may leave the image allocated. The pointer is cleared, so
// a second call does nothing harmful and a later read reports an error; header and error stay
// readable.
void zd__prog_close_read(ProgReadContext *ctx) {
  std::free(ctx->image);
  ctx->image = nullptr;
  ctx->size = 0;
}

// The returned pointers lead into the context and last as long as it does.
const ProgHeader *zd__prog_header(const ProgReadContext *ctx) { return &ctx->header; }
const ProgError *zd__prog_error(const ProgReadContext *ctx) { return &ctx->error; }

// Returns 1 for a program without a password and for a matching digest, 0 for a null or different
// one. A mismatch does not stop reading: the segments merely lack SEG_PASSWORD_OK, and
// zd__prog_init_store then refuses to store them.
int zd__prog_check_password(ProgReadContext *ctx, const uint8_t *digest) {
  if (!ctx->header.secured) return 1;
  if (!digest || std::memcmp(digest, ctx->header.digest, 16) != 0) return 0;
  ctx->password_ok = 1;
  return 1;
}

// The text is taken by length and needs no terminator. The 16 bytes serve both for comparing
// passwords and as the repeating pattern in scramble.
void zd__prog_password_digest(const char *text, size_t length, uint8_t digest[16]) {
  MD5_CTX md;
  MD5Init(&md);
  MD5Update(&md, reinterpret_cast<const uint8_t *>(text), length);
  MD5Final(digest, &md);
}

int zd__prog_read_segment(ProgReadContext *ctx, int skip) {
  // Asking for a segment after the last one is an error rather than an end mark, so callers have
  // to watch the remaining bytes.
  if (!ctx->image || ctx->left == 0) return PF_FAIL(ctx, PF_FORMAT, "Inconsistent file format");
  // Clears a warning left from opening, so that a code set afterwards belongs to this segment.
  ctx->error.code = 0;
  if (ctx->header.format == PF_TAGGED) return read_tagged_segment(ctx, skip);
  return read_classic_segment(ctx, skip);
}

// ---- Constants ------------------------------------------------------------------------

void pf_number_to_bcd(const uint16_t stored[4], uint16_t bcd[4], uint16_t *info) {
  uint8_t b[8];
  for (int i = 0; i < 4; ++i) {
    b[2 * i] = uint8_t(stored[i] >> 8);
    b[2 * i + 1] = uint8_t(stored[i]);
  }
  DECNUM d;
  math_from_stored(b, 8, &d);
  bcd[0] = bcd[1] = bcd[2] = bcd[3] = 0;
  *info = INFO_NUMBER;
  // Null and zero are both stored as four zero words with no hints.
  if (dec_is_null(&d) || dec_is_zero(&d)) return;
  int decpt = 0, neg = 0;
  const char *digits = math_digits(&d, 12, &decpt, &neg);
  int ndig = 0;
  for (int i = 0; i < 12 && digits[i]; ++i) {
    int v = digits[i] - '0';
    // Twelve digits fill three words, four to a word from the top down: digit 5 goes to bcd[2],
    // shifted by 8.
    bcd[1 + i / 4] |= uint16_t(v << (12 - 4 * (i % 4)));
    // Remembers the position after the last nonzero digit, so trailing zeros are not counted.
    if (v) ndig = i + 1;
  }
  if (ndig == 0) return;
  int e = decpt - 1;
  // The exponent sits in the upper ten bits in two's complement, the sign in bit 0. For 123.45
  // decpt is 3 and e is 2, which gives 0x0080 followed by 0x1234, 0x5000 and 0.
  bcd[0] = uint16_t(((e & 0x3FF) << 6) | (neg ? 1 : 0));
  int last = ndig - 1;  // position of the last significant digit
  uint16_t hints = 0;
  if (e >= 0) {
    // The digit count goes above bit 4, and 0x10 is added when the number is too long to write
    // plainly. 123.45 has 5 digits and gives 0xA0; 1E20 has one digit but e = 20, which gives
    // 0x30.
    hints = uint16_t(ndig << 5);
    if (!(e < 11 && e - last < 5)) hints |= 0x10;
  } else {
    // Below 1 the count is fixed at one. 0.0012 has e = -3 and last = 1, so the distance is 2 and
    // the hint stays 0x20; 0.0000012 reaches 5 and gets 0x30.
    hints = 0x20;
    if (!(e >= -12 && -(e + last) < 5)) hints |= 0x10;
  }
  *info = uint16_t(INFO_NUMBER | hints);
}

int pf_bcd_to_number(const uint16_t bcd[4], uint16_t stored[4]) {
  for (int i = 1; i < 4; ++i)
    for (int s = 0; s < 16; s += 4)
      if (((bcd[i] >> s) & 0xF) > 9) return -1;
  DECNUM d;
  // With no nonzero digit the value is zero, whatever the exponent word says.
  if ((bcd[1] | bcd[2] | bcd[3]) == 0) {
    math_zero(&d);
  } else {
    int e = (bcd[0] >> 6) & 0x3FF;
    // Extends the sign of the ten-bit exponent: 0x3FD becomes -3.
    if (e & 0x200) e -= 0x400;
    char text[48];
    // Printing the words in hexadecimal yields decimal digits, because digits above 9 were refused
    // above. The words 0x0080, 0x1234, 0x5000, 0 become 0.123450000000E3, which is 123.45; the 1
    // added to e makes up for the leading "0.".
    int n = std::snprintf(text, sizeof text, "%c0.%04x%04x%04xE%d", (bcd[0] & 1) ? '-' : ' ', bcd[1], bcd[2],
                          bcd[3], e + 1);
    math_from_str(text, n, &d);
  }
  uint8_t b[8];
  math_to_stored(&d, b, 8);
  for (int i = 0; i < 4; ++i) stored[i] = uint16_t(b[2 * i] << 8 | b[2 * i + 1]);
  return 0;
}

// ---- Storing -----------------------------------------------------------------------------

void zd__prog_init_options(ProgStoreOptions *o) {
  // Zeroing also leaves format_explicit unset, which lets zd__prog_init_store switch to the larger
  // classic format when the program needs it.
  std::memset(o, 0, sizeof *o);
  o->format = PF_CLASSIC;
  o->byte_order = PF_BIG_ENDIAN;
  o->charset = 0;
}

void zd__prog_set_digest(ProgStoreOptions *o, const uint8_t *digest) {
  // A null digest removes the protection; otherwise the bytes are copied and the caller keeps its
  // own.
  o->has_digest = digest != nullptr;
  if (digest)
    std::memcpy(o->digest, digest, 16);
  else
    std::memset(o->digest, 0, 16);
}

void zd__prog_set_revision(ProgStoreOptions *o, const char *text) {
  std::memset(o->revision, 0, sizeof o->revision);
  if (text) std::snprintf(o->revision, sizeof o->revision, "%s", text);
}

int zd__prog_init_store(ProgStoreContext *ctx, const ProgStoreOptions *options) {
  // Checks the options against the loaded segments and computes the exact file size. It has to run
  // before zd__prog_build, and the segments must not change in between, because the image is
  // allocated from these figures.
  std::memset(ctx, 0, sizeof *ctx);
  if (options)
    ctx->options = *options;
  else
    zd__prog_init_options(&ctx->options);
  ProgStoreOptions &o = ctx->options;
  size_t code_words = 0;
  size_t words = 0;
  for (ProgramSegment *s = segment_root(); s; s = s->link) {
    if ((s->flags & SEG_SECURED) && !(s->flags & SEG_PASSWORD_OK))
      return PF_FAIL(ctx, PF_NOT_AUTHORIZED, "You are not authorized to store this program");
    code_words += size_t(s->codesz);
    words += size_t(s->codesz) + size_t(s->symsz) + 3;
  }
  // Code words alone decide: a program with symbols but no code counts as empty.
  if (code_words == 0) return PF_FAIL(ctx, PF_EMPTY, "You cannot store an empty program");
  switch (o.format) {
    case PF_CLASSIC:
    case PF_CLASSIC32:
      if (o.byte_order != PF_BIG_ENDIAN)
        return PF_FAIL(ctx, PF_FORMAT, "Given byte order not supported for this format");
      if (o.charset != 0) return PF_FAIL(ctx, PF_FORMAT, "Given charset not supported for this format");
      // The classic size is a signed 16-bit word in which zero and negative values have other
      // meanings, so 32767 is the limit. Beyond it the format changes silently unless the caller
      // insisted on it; the change is made in the context's copy of the options.
      if (o.format == PF_CLASSIC && words > 32767) {
        if (o.format_explicit)
          return PF_FAIL(ctx, PF_FORMAT, "Program size exceeds maximum for this format");
        o.format = PF_CLASSIC32;
      }
      if (words > 0xFFFFFFFFu / 2) return PF_FAIL(ctx, PF_FORMAT, "Program size exceeds maximum for this format");
      ctx->header_bytes = o.format == PF_CLASSIC ? 2 : 6;
      ctx->program_bytes = words * 2;
      break;
    case PF_TAGGED: {
      if (o.byte_order != PF_BIG_ENDIAN && o.byte_order != PF_LITTLE_ENDIAN)
        return PF_FAIL(ctx, PF_FORMAT, "Given byte order not supported for this format");
      if (o.charset != 0 && o.charset != 1)
        return PF_FAIL(ctx, PF_FORMAT, "Given charset not supported for this format");
      // The fixed 30 bytes are the magic, the 14-byte header tag and the 6-byte end tag. A
      // revision adds 6 + 8 bytes and a digest 6 + 18.
      ctx->header_bytes = 30 + (o.revision[0] ? 14 : 0) + (o.has_digest ? 24 : 0);
      size_t bytes = 0;
      for (ProgramSegment *s = segment_root(); s; s = s->link) {
        // Segments after the first need both parts, since the reader expects a SUB or FN line
        // naming a symbol.
        if (s != segment_root() && (s->codesz == 0 || s->symsz == 0))
          return PF_FAIL(ctx, PF_FORMAT, "Inconsistent program file");
        // 16 bytes are the segment tag and the end tag, and each part present adds a 6-byte tag.
        // Ten code words and six symbol words make 16 + 12 + 32 = 60 bytes.
        bytes += 16 + (s->codesz ? 6 : 0) + (s->symsz ? 6 : 0);
        if (s->charset >= 0 && s->charset != o.charset) bytes += 8;
        bytes += 2 * size_t(s->codesz + s->symsz);
      }
      if (bytes > 0xFFFFFFFFu) return PF_FAIL(ctx, PF_FORMAT, "Program size exceeds maximum for this format");
      ctx->program_bytes = bytes;
      break;
    }
    default:
      return PF_FAIL(ctx, PF_FORMAT, "Illegal program format");
  }
  ctx->file_bytes = ctx->header_bytes + ctx->program_bytes;
  return 0;
}

namespace {

// Words of a symbol table as the file holds them: constants in BCD with
// their hints, variables without heap indices.
std::vector<uint16_t> file_symtab(const ProgramSegment *s) {
  // Works on a copy, so the program in memory keeps its constants and heap indices while it is
  // stored.
  std::vector<uint16_t> sym(s->symtab, s->symtab + s->symsz);
  int32_t pos = 0;
  while (pos + 1 < s->symsz) {
    uint16_t info = sym[size_t(pos) + 1];
    int len = sym_entry_words(info);
    // An entry that does not fit ends the conversion; the remaining words are written unchanged.
    if (len < 2 || pos + len > s->symsz) break;
    int kind = sym_ptype(info);
    if (kind == SYM_NUMBER && len == 6) {
      uint16_t bcd[4], hint;
      pf_number_to_bcd(&sym[size_t(pos) + 2], bcd, &hint);
      std::memcpy(&sym[size_t(pos) + 2], bcd, sizeof bcd);
      sym[size_t(pos)] = 0;
      sym[size_t(pos) + 1] = hint;
    } else if (kind != SYM_LREF) {
      sym[size_t(pos)] = 0;
    }
    pos += len;
  }
  return sym;
}

// A write cursor over the image. It checks no bounds and relies on the size computed by
// zd__prog_init_store, which has to be kept in step with what zd__prog_build writes.
struct Out {
  uint8_t *p;
  void bytes(const void *b, size_t n) {
    std::memcpy(p, b, n);
    p += n;
  }
  void be16(uint16_t v) {
    put_be16(p, v);
    p += 2;
  }
  void be32(uint32_t v) {
    put_be32(p, v);
    p += 4;
  }
  void tag(uint8_t code, uint32_t size) {
    *p++ = code;
    *p++ = 0;
    be32(size);
  }
  void words(const uint16_t *w, size_t n, int order) {
    for (size_t i = 0; i < n; ++i) put_word(p + 2 * i, w[i], order);
    p += 2 * n;
  }
};

}  // namespace

// Returns a malloc block that the caller frees, or null with the error set in the context.
uint8_t *zd__prog_build(ProgStoreContext *ctx, size_t *size) {
  const ProgStoreOptions &o = ctx->options;
  uint8_t *image = static_cast<uint8_t *>(std::malloc(ctx->file_bytes ? ctx->file_bytes : 1));
  if (!image) {
    set_error(&ctx->error, PF_MEMORY, "Unable to allocate program image memory", __FILE__, __LINE__);
    return nullptr;
  }
  Out out{image};
  if (o.format == PF_TAGGED) {
    out.bytes(PF_MAGIC, sizeof PF_MAGIC);
    out.tag(PT_HEADER, 8);
    out.be16(uint16_t(o.byte_order));
    out.be16(uint16_t(o.charset));
    out.be32(uint32_t(ctx->program_bytes));
    if (o.revision[0]) {
      out.tag(PT_REVISION, 8);
      // The payload is always 8 bytes, padded with zeros behind the text.
      uint8_t rev[8] = {};
      std::memcpy(rev, o.revision, std::strlen(o.revision));
      out.bytes(rev, 8);
    }
    if (o.has_digest) {
      out.tag(PT_DIGEST, 18);
      out.bytes(PF_SCRAMBLE, 2);
      out.bytes(o.digest, 16);
    }
    out.tag(PT_END_HEADER, 0);
    for (ProgramSegment *s = segment_root(); s; s = s->link) {
      bool cs = s->charset >= 0 && s->charset != o.charset;
      // This repeats the sum made in zd__prog_init_store; a change to one needs the same change to
      // the other.
      uint32_t bytes = 16 + (s->codesz ? 6 : 0) + (s->symsz ? 6 : 0) + (cs ? 8 : 0) + 2 * uint32_t(s->codesz + s->symsz);
      out.tag(PT_SEGMENT, 4);
      out.be32(bytes);
      if (cs) {
        out.tag(PT_CHARSET, 2);
        out.be16(uint16_t(s->charset));
      }
      std::vector<uint16_t> sym = file_symtab(s);
      const uint16_t *parts[2] = {s->code, sym.data()};
      size_t counts[2] = {size_t(s->codesz), size_t(s->symsz)};
      for (int k = 0; k < 2; ++k) {
        if (!counts[k]) continue;
        out.tag(k == 0 ? PT_CODE : PT_SYMTAB, uint32_t(2 * counts[k]));
        // The start is kept because writing moves the cursor; the words are scrambled in place
        // once they are in file byte order.
        uint8_t *payload = out.p;
        out.words(parts[k], counts[k], o.byte_order);
        if (o.has_digest) scramble(payload, 2 * counts[k], o.digest, PF_SCRAMBLE);
      }
      out.tag(PT_END_SEGMENT, 0);
    }
  } else {
    size_t words = ctx->program_bytes / 2;
    if (o.format == PF_CLASSIC) {
      // The size excludes the header itself, as read_classic_header expects.
      out.be16(uint16_t(words));
    } else {
      out.be16(0);
      out.be32(uint32_t(words));
    }
    for (ProgramSegment *s = segment_root(); s; s = s->link) {
      out.be16(uint16_t(s->codesz + s->symsz + 3));
      out.be16(uint16_t(s->codesz));
      out.be16(uint16_t(s->symsz));
      std::vector<uint16_t> sym = file_symtab(s);
      out.words(s->code, size_t(s->codesz), PF_BIG_ENDIAN);
      out.words(sym.data(), sym.size(), PF_BIG_ENDIAN);
    }
  }
  // Catches a difference between the computed size and the bytes produced, before a wrong image is
  // handed out.
  if (size_t(out.p - image) != ctx->file_bytes) {
    std::free(image);
    set_error(&ctx->error, PF_FORMAT, "Inconsistent program file", __FILE__, __LINE__);
    return nullptr;
  }
  *size = ctx->file_bytes;
  return image;
}

int zd__prog_write(ProgStoreContext *ctx, int fd) {
  size_t size = 0;
  // The whole image is built first, so a failure there leaves the file untouched.
  uint8_t *image = zd__prog_build(ctx, &size);
  if (!image) return -1;
  bool ok = fs::write_all_at(fd, image, size, 0) == 0;
  // Saved at once, because freeing the image and logging the error may change errno before the
  // caller looks at it.
  int e = errno;
  std::free(image);
  if (!ok) {
    PF_FAIL(ctx, PF_WRITE_FAILED, "write failed");
    errno = e;
    return -1;
  }
  return 0;
}
