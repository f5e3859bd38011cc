// Program files: exact bytes of both formats, reading back, secured files,
// constants in BCD, and the checks that refuse damaged files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/keywords.h"
#include "math/src/mathlayer.h"
#include "parser/src/lister.h"
#include "parser/src/progfile.h"
#include "tests/support/filebytes.h"

namespace {

using Words = std::vector<uint16_t>;

// The reader walks the lines it loads through the keyword indexes.
struct KeywordIndexes : testing::Environment {
  void SetUp() override { keywords_init(); }
};
testing::Environment *const keyword_indexes = testing::AddGlobalTestEnvironment(new KeywordIndexes);

// A private segment list for each test.
struct ListGuard {
  ProgramSegment *head = nullptr;
  ListGuard() { segment_list_attach(&head); }
  ~ListGuard() {
    segment_list_attach(&head);
    while (head) zd__del_segment(head);
  }
};

ProgramSegment *add_segment(const Words &code, const Words &sym, int charset = 0) {
  ProgramSegment *s = zd__new_segment();
  s->code = static_cast<uint16_t *>(std::malloc(2 * (code.size() + 1)));
  s->symtab = static_cast<uint16_t *>(std::malloc(2 * (sym.size() + 1)));
  if (!code.empty()) std::memcpy(s->code, code.data(), 2 * code.size());
  if (!sym.empty()) std::memcpy(s->symtab, sym.data(), 2 * sym.size());
  s->codesz = int32_t(code.size());
  s->code_alloc = s->codesz;
  s->symsz = int32_t(sym.size());
  s->charset = charset;
  return s;
}

Words number_entry(const char *text) {
  DECNUM d;
  math_from_str(text, int(std::strlen(text)), &d);
  uint8_t b[8];
  math_to_stored(&d, b, 8);
  Words e{0, INFO_NUMBER};
  for (int i = 0; i < 4; ++i) e.push_back(uint16_t(b[2 * i] << 8 | b[2 * i + 1]));
  return e;
}

std::string number_text(const uint16_t *stored) {
  uint8_t b[8];
  for (int i = 0; i < 4; ++i) {
    b[2 * i] = uint8_t(stored[i] >> 8);
    b[2 * i + 1] = uint8_t(stored[i]);
  }
  DECNUM d;
  math_from_stored(b, 8, &d);
  char text[MATH_STR_SIZE];
  math_to_str(&d, 15, text);
  return text;
}

const Bytes kMagic{'Z', 'D', '.', 'P', 'R', 'O', 'G', 0x00, 0x0D, 0x0A};

// The small program of the fixtures: "10 END" and the constant 1.5.
const Words kCode{10, 3, TK_END};

void make_small_program() { add_segment(kCode, number_entry("1.5")); }

// Classic: S = 12, then T = 12, C = 3, N = 6, the code, and the constant as
// {0, info with 2 significant digits (0x40 | 6), exponent 0 sign 0, 1 5 0 ...}.
const Bytes kClassicFixture = be({0x000C, 0x000C, 0x0003, 0x0006, 0x000A, 0x0003, TK_END, 0x0000, 0x0046, 0x0000,
                                  0x1500, 0x0000, 0x0000});

// Tagged, big-endian, revision A.06.00, no digest.  The segment is 16 + 6 + 6
// + 2 * 9 = 46 bytes; the program bytes are the one segment.
const Bytes kTaggedFixture =
    cat({kMagic, tag(1, 0, be({4321, 0, 0, 46})), tag(4, 0, {'A', '.', '0', '6', '.', '0', '0', 0}), tag(2, 0, {}),
         tag(5, 0, be({0, 46})), tag(8, 0, be({0x000A, 0x0003, TK_END})),
         tag(9, 0, be({0x0000, 0x0046, 0x0000, 0x1500, 0x0000, 0x0000})), tag(6, 0, {})});

Bytes store_program(const ProgStoreOptions &o, int *result = nullptr, ProgError *error = nullptr) {
  ProgStoreContext sc;
  int r = zd__prog_init_store(&sc, &o);
  if (result) *result = r;
  if (error) *error = sc.error;
  if (r != 0) return {};
  size_t size = 0;
  uint8_t *image = zd__prog_build(&sc, &size);
  Bytes b(image, image + size);
  std::free(image);
  return b;
}

// Reads every segment of `bytes` into the attached list; returns the last
// result and leaves the error in `error`.
int read_all(const Bytes &bytes, ProgError *error = nullptr, const uint8_t *digest = nullptr, int *open = nullptr) {
  ProgReadContext ctx;
  int r = zd__prog_open_memory(bytes.data(), bytes.size(), &ctx);
  if (open) *open = r;
  if (r >= 0 && digest && !zd__prog_check_password(&ctx, digest)) r = -2;
  while (r >= 0 && ctx.left) r = zd__prog_read_segment(&ctx, 0);
  if (error) *error = ctx.error;
  zd__prog_close_read(&ctx);
  return r;
}

TEST(ProgFile, ClassicFixtureBytes) {
  ListGuard g;
  make_small_program();
  ProgStoreOptions o;
  zd__prog_init_options(&o);
  EXPECT_EQ(store_program(o), kClassicFixture);
}

TEST(ProgFile, TaggedFixtureBytes) {
  ListGuard g;
  make_small_program();
  ProgStoreOptions o;
  zd__prog_init_options(&o);
  o.format = PF_TAGGED;
  zd__prog_set_revision(&o, "A.06.00");
  EXPECT_EQ(store_program(o), kTaggedFixture);
}

TEST(ProgFile, FixturesReadBack) {
  for (const Bytes *fixture : {&kClassicFixture, &kTaggedFixture}) {
    ListGuard g;
    ASSERT_EQ(read_all(*fixture), 0);
    ProgramSegment *s = segment_root();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->link, nullptr);
    EXPECT_EQ(Words(s->code, s->code + s->codesz), kCode);
    ASSERT_EQ(s->symsz, 6);
    EXPECT_EQ(s->symtab[1], INFO_NUMBER);
    EXPECT_EQ(number_text(s->symtab + 2), "1.5");
    EXPECT_EQ(s->flags, 0);
  }
}

TEST(ProgFile, HeaderOfTaggedFile) {
  ProgReadContext ctx;
  ASSERT_EQ(zd__prog_open_memory(kTaggedFixture.data(), kTaggedFixture.size(), &ctx), 0);
  const ProgHeader *h = zd__prog_header(&ctx);
  EXPECT_EQ(h->format, PF_TAGGED);
  EXPECT_EQ(h->byte_order, 4321);
  EXPECT_EQ(h->charset, 0);
  EXPECT_EQ(h->secured, 0);
  EXPECT_STREQ(h->revision, "A.06.00");
  EXPECT_EQ(zd__prog_check_password(&ctx, nullptr), 1);
  zd__prog_close_read(&ctx);
}

// A program with a SUB segment, a label, a line reference and a string
// variable, stored and read back in every format and byte order.
void make_two_segments() {
  Words sym0 = number_entry("-0.00025");
  Words lab{0xFFFF, uint16_t(INFO_LLABEL | 4), 'S' << 8 | 't', 'a' << 8 | 0};
  Words ref{0xFFFF, INFO_LINE, 20};
  Words var{0x1234, uint16_t(sym_info(SYM_STRING, 0, 2)), 'N' << 8 | 'm'};
  sym0.insert(sym0.end(), lab.begin(), lab.end());
  sym0.insert(sym0.end(), ref.begin(), ref.end());
  sym0.insert(sym0.end(), var.begin(), var.end());
  // 10 Sta: GOTO 20 / 20 END
  add_segment({10, 5, symtab_id(6), TK_GOTO, symtab_id(10), 20, 3, TK_END}, sym0);
  Words sub{0xFFFF, uint16_t(INFO_LSUB | 4), 'P' << 8 | 'r', 'o' << 8 | 0};
  add_segment({100, 5, TK_SUB, symtab_id(0), 0, 110, 3, TK_SUBEND}, sub, 1);
}

TEST(ProgFile, RoundTripAllFormats) {
  struct Case {
    int format, order;
    bool digest;
  } cases[] = {{PF_CLASSIC, 4321, false}, {PF_CLASSIC32, 4321, false}, {PF_TAGGED, 4321, false},
               {PF_TAGGED, 1234, false},  {PF_TAGGED, 4321, true},      {PF_TAGGED, 1234, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " order " << c.order << " digest " << c.digest);
    Bytes file;
    std::vector<Words> code, sym;
    uint8_t digest[16];
    zd__prog_password_digest("secret", 6, digest);
    {
      ListGuard g;
      make_two_segments();
      ProgStoreOptions o;
      zd__prog_init_options(&o);
      o.format = c.format;
      o.byte_order = c.order;
      if (c.digest) zd__prog_set_digest(&o, digest);
      file = store_program(o);
      ASSERT_FALSE(file.empty());
      for (ProgramSegment *s = segment_root(); s; s = s->link) {
        code.emplace_back(s->code, s->code + s->codesz);
        sym.emplace_back(s->symtab, s->symtab + s->symsz);
      }
    }
    // Variables lose their heap index in the file.
    sym[0][13] = 0;
    ListGuard g;
    ASSERT_EQ(read_all(file, nullptr, c.digest ? digest : nullptr), 0);
    int i = 0;
    for (ProgramSegment *s = segment_root(); s; s = s->link, ++i) {
      ASSERT_LT(i, 2);
      EXPECT_EQ(Words(s->code, s->code + s->codesz), code[size_t(i)]);
      EXPECT_EQ(Words(s->symtab, s->symtab + s->symsz), sym[size_t(i)]);
      EXPECT_EQ(s->flags, c.digest ? SEG_SECURED | SEG_PASSWORD_OK : 0);
      EXPECT_EQ(s->charset, c.format == PF_TAGGED ? i : 0);
    }
    EXPECT_EQ(i, 2);
  }
}

TEST(ProgFile, SecuredFileScramblesAndChecksPassword) {
  Bytes file;
  uint8_t digest[16], other[16];
  zd__prog_password_digest("secret", 6, digest);
  zd__prog_password_digest("Secret", 6, other);
  {
    ListGuard g;
    make_small_program();
    ProgStoreOptions o;
    zd__prog_init_options(&o);
    o.format = PF_TAGGED;
    zd__prog_set_digest(&o, digest);
    file = store_program(o);
  }
  // Header 30 + 24 bytes; the digest tag carries the scramble pair and MD5.
  ASSERT_EQ(file.size(), 54u + 46u);
  EXPECT_EQ(Bytes(file.begin() + 24, file.begin() + 32), Bytes({3, 0, 0, 0, 0, 18, 0x5A, 0xC3}));
  EXPECT_EQ(Bytes(file.begin() + 32, file.begin() + 48), Bytes(digest, digest + 16));
  // The code payload is not stored in the clear.
  Bytes clear = be({0x000A, 0x0003, TK_END});
  Bytes payload(file.begin() + 54 + 10 + 6, file.begin() + 54 + 10 + 6 + 6);
  EXPECT_NE(payload, clear);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(payload[i] ^ digest[i] ^ PF_SCRAMBLE[i % 2], clear[i]);

  ProgReadContext ctx;
  ASSERT_EQ(zd__prog_open_memory(file.data(), file.size(), &ctx), 0);
  EXPECT_EQ(zd__prog_header(&ctx)->secured, 1);
  EXPECT_EQ(zd__prog_check_password(&ctx, other), 0);
  EXPECT_EQ(zd__prog_check_password(&ctx, nullptr), 0);
  EXPECT_EQ(ctx.password_ok, 0);
  {
    // Without the password the program loads, marked secured only.
    ListGuard g;
    ASSERT_EQ(zd__prog_read_segment(&ctx, 0), 0);
    EXPECT_EQ(segment_root()->flags, SEG_SECURED);
    EXPECT_EQ(Words(segment_root()->code, segment_root()->code + 3), kCode);
    // ... and it cannot be stored again.
    ProgStoreOptions o;
    zd__prog_init_options(&o);
    int r;
    ProgError e;
    store_program(o, &r, &e);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(e.code, 66);
    EXPECT_STREQ(e.message, "You are not authorized to store this program");
  }
  zd__prog_close_read(&ctx);
}

TEST(ProgFile, PasswordDigestIsMd5) {
  uint8_t d[16];
  zd__prog_password_digest("abc", 3, d);
  const uint8_t want[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                            0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
  EXPECT_EQ(std::memcmp(d, want, 16), 0);
}

TEST(ProgFile, ClassicVariants) {
  // Format 1: a zero word, then the size as 32 bits.
  Bytes f1 = cat({be({0, 0, 12}), Bytes(kClassicFixture.begin() + 2, kClassicFixture.end())});
  {
    ListGuard g;
    ProgReadContext ctx;
    ASSERT_EQ(zd__prog_open_memory(f1.data(), f1.size(), &ctx), 0);
    EXPECT_EQ(zd__prog_header(&ctx)->format, PF_CLASSIC32);
    EXPECT_EQ(zd__prog_read_segment(&ctx, 0), 0);
    EXPECT_EQ(ctx.left, 0u);
    zd__prog_close_read(&ctx);
  }
  // A binary prefix: first word -3, the header at word 128.
  Bytes prefixed(256, 0xEE);
  prefixed[0] = 0xFF;
  prefixed[1] = 0xFD;
  prefixed.insert(prefixed.end(), kClassicFixture.begin(), kClassicFixture.end());
  {
    ListGuard g;
    ProgError e;
    int open;
    EXPECT_EQ(read_all(prefixed, &e, nullptr, &open), 0);
    EXPECT_EQ(open, 1);
    EXPECT_EQ(segment_root()->codesz, 3);
  }
  // One word more than the header says: loads with the warning.
  Bytes longer = kClassicFixture;
  longer.push_back(0);
  longer.push_back(0);
  {
    ListGuard g;
    ProgReadContext ctx;
    ASSERT_EQ(zd__prog_open_memory(longer.data(), longer.size(), &ctx), 1);
    EXPECT_STREQ(zd__prog_error(&ctx)->message, "Program filesize exceeds logical size");
    EXPECT_EQ(zd__prog_read_segment(&ctx, 0), 0);
    EXPECT_EQ(ctx.left, 0u);
    zd__prog_close_read(&ctx);
  }
}

TEST(ProgFile, UnknownTagsByFlag) {
  Bytes extra = tag(0x33, 1, {1, 2, 3, 4});
  Bytes refused = tag(0x33, 0, {1, 2, 3, 4});
  auto with = [&](const Bytes &t, size_t at) {
    Bytes b = kTaggedFixture;
    b.insert(b.begin() + long(at), t.begin(), t.end());
    return b;
  };
  // In the header (before tag 2, at byte 38).
  {
    ListGuard g;
    EXPECT_EQ(read_all(with(extra, 38)), 0);
  }
  {
    ListGuard g;
    ProgError e;
    EXPECT_EQ(read_all(with(refused, 38), &e), -1);
    EXPECT_STREQ(e.message, "Incompatible file revision");
  }
  // Inside a segment (after tag 5): the segment and program sizes grow.
  auto in_segment = [&](const Bytes &t) {
    Bytes b = with(t, 54);
    b[23] = uint8_t(46 + t.size());  // program bytes in tag 1
    b[53] = uint8_t(46 + t.size());  // segment bytes in tag 5
    return b;
  };
  {
    ListGuard g;
    EXPECT_EQ(read_all(in_segment(extra)), 0);
    EXPECT_EQ(segment_root()->codesz, 3);
  }
  {
    ListGuard g;
    ProgError e;
    EXPECT_EQ(read_all(in_segment(refused), &e), -1);
    EXPECT_STREQ(e.message, "Incompatible file revision");
    EXPECT_EQ(segment_root(), nullptr);
  }
}

// "10 A=1.5" as the line compiler stores it: the implied LET with the
// assignment of symbol 3 (the constant 1.5) to symbol 0 (the REAL A); and
// its symbol table of 9 words.  `from` and `end` replace the source id and
// the end of the item.
Words let_line(uint16_t from = symtab_id(3), uint16_t end = SK_EOL) {
  return {10, 0x0407, TK_IMPLIED_LET, SK_NASSIGN, symtab_id(0), from, end};
}
Words let_symbols() {
  Words sym{0, sym_info(SYM_REAL, 0, 1), 'A' << 8};
  Words c = number_entry("1.5");
  sym.insert(sym.end(), c.begin(), c.end());
  return sym;
}

// A classic file of one segment, as the writer stores whatever it is given
// (made before the reading test's own list guard).
Bytes file_of(const Words &code, const Words &sym) {
  ListGuard g;
  add_segment(code, sym);
  ProgStoreOptions o;
  zd__prog_init_options(&o);
  return store_program(o);
}

TEST(ProgFile, DamagedFilesAreRefused) {
  struct Case {
    const char *what;
    Bytes bytes;
    const char *message;
  };
  const Words sym = let_symbols();
  Bytes shorter(kClassicFixture.begin(), kClassicFixture.end() - 2);
  Bytes bad_t = kClassicFixture;
  bad_t[3] = 13;
  Bytes zero_len_line = kClassicFixture;
  zero_len_line[11] = 0;
  Bytes long_line = kClassicFixture;
  long_line[11] = 9;
  Bytes zero_entry = kClassicFixture;
  zero_entry[17] = 0;
  Bytes bad_bcd = kClassicFixture;
  bad_bcd[20] = 0xA0;
  Bytes zero_lineno = kClassicFixture;
  zero_lineno[9] = 0;
  Bytes twice_code = kTaggedFixture;
  twice_code[66] = 8;  // tag 9 becomes a second tag 8
  Bytes odd_segment = kTaggedFixture;
  odd_segment[53] = 45;
  Bytes first_tag = kTaggedFixture;
  first_tag[10] = 4;
  Bytes bad_order = kTaggedFixture;
  bad_order[17] = 0x11;
  Bytes huge_segment = kTaggedFixture;
  huge_segment[50] = 0x7F;
  Bytes tag_past_end = kTaggedFixture;
  tag_past_end[58] = 0x10;
  Case cases[] = {
      {"empty", {}, "Inconsistent file format"},
      {"one byte", {0}, "Inconsistent file format"},
      {"short classic", shorter, "Inconsistent program size"},
      {"T != C + N + 3", bad_t, "Inconsistent segment header"},
      {"line of length 0", zero_len_line, "Inconsistent program file"},
      {"line past the code", long_line, "Inconsistent program file"},
      {"line number 0", zero_lineno, "Inconsistent program file"},
      {"entry of length 0", zero_entry, "Inconsistent symbol table"},
      {"BCD nibble above 9", bad_bcd, "Inconsistent symbol table"},
      {"entry of kind 2", file_of(kCode, {0, sym_info(2, 0, 1), 'A' << 8}), "Inconsistent symbol table"},
      {"entry of kind 9", file_of(kCode, {0, sym_info(9, 0, 1), 'A' << 8}), "Inconsistent symbol table"},
      {"line reference of sub-type 3", file_of(kCode, {0xFFFF, sym_info(SYM_LREF, 3, 1), 'A' << 8}),
       "Inconsistent symbol table"},
      {"tag 8 twice", twice_code, "Incompatible program file"},
      {"odd segment size", odd_segment, "Invalid segment size"},
      {"first tag not 1", first_tag, "Inconsistent file format"},
      {"byte order", bad_order, "Inconsistent file format"},
      {"segment past the end", huge_segment, "Inconsistent program file"},
      {"tag past the segment", tag_past_end, "Inconsistent program file"},
      {"magic only", kMagic, "Inconsistent file format"},
      // Lines name only entries of their own table, in their statement's layout.
      {"symbol past the table", file_of(let_line(symtab_id(9)), sym), "Inconsistent program file"},
      {"symbol far past the table", file_of(let_line(symtab_id(0x7000)), sym), "Inconsistent program file"},
      {"symbol inside an entry", file_of(let_line(symtab_id(4)), sym), "Inconsistent program file"},
      {"symbol without a table", file_of(let_line(), {}), "Inconsistent program file"},
      {"GOTO past the table", file_of({10, 4, TK_GOTO, symtab_id(9)}, sym), "Inconsistent program file"},
      {"item without its end", file_of(let_line(symtab_id(3), 0), sym), "Inconsistent program file"},
      {"operand missing", file_of({10, 6, TK_IMPLIED_LET, SK_NASSIGN, symtab_id(0), SK_EOL}, sym),
       "Inconsistent program file"},
      {"words after the statement", file_of({10, 4, TK_END, TK_END}, {}), "Inconsistent program file"},
      {"extension token without bit 15", file_of({10, 4, TK_EXT_PREFIX, TK_END}, {}),
       "Inconsistent program file"},
      // A slot that holds a line reference, a label or a SUB name names an
      // entry of that kind (symbol 0 is the variable A, symbol 3 a constant).
      {"GOTO naming a variable", file_of({10, 4, TK_GOTO, symtab_id(0)}, sym), "Inconsistent program file"},
      {"GOSUB naming a constant", file_of({10, 4, TK_GOSUB, symtab_id(3)}, sym), "Inconsistent program file"},
      {"RESTORE naming a variable", file_of({10, 4, TK_RESTORE, symtab_id(0)}, sym), "Inconsistent program file"},
      {"RUN naming a variable", file_of({10, 5, TK_RUN, 1, symtab_id(0)}, sym), "Inconsistent program file"},
      {"label that is a variable", file_of({10, 4, symtab_id(0), TK_END}, sym), "Inconsistent program file"},
      {"CALL naming a variable", file_of({10, 5, TK_CALL, symtab_id(0), 0}, sym), "Inconsistent program file"},
      {"GOTO naming a SUB", file_of({10, 4, TK_GOTO, symtab_id(0)}, {0xFFFF, uint16_t(INFO_LSUB | 3), 'P' << 8}),
       "Inconsistent program file"},
      {"CALL naming a label", file_of({10, 5, TK_CALL, symtab_id(0), 0}, {0xFFFF, uint16_t(INFO_LLABEL | 3), 'P' << 8}),
       "Inconsistent program file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ListGuard g;
    ProgError e;
    EXPECT_EQ(read_all(c.bytes, &e), -1);
    EXPECT_EQ(e.code, 999);
    EXPECT_STREQ(e.message, c.message);
    EXPECT_EQ(segment_root(), nullptr);
  }
}

TEST(ProgFile, SlotsNamingEntriesOfTheirKindLoad) {
  // The counterparts of the kind cases above: the same words with an entry
  // of the kind the slot holds.
  const Words label{0xFFFF, uint16_t(INFO_LLABEL | 3), 'P' << 8};
  const Words sub{0xFFFF, uint16_t(INFO_LSUB | 3), 'P' << 8};
  const Words line{0xFFFF, INFO_LINE, 10};
  struct Case {
    const char *what;
    Words code, sym;
  } cases[] = {
      {"GOTO a line", {10, 4, TK_GOTO, symtab_id(0)}, line},
      {"GOSUB a label", {10, 4, TK_GOSUB, symtab_id(0)}, label},
      {"labelled line", {10, 4, symtab_id(0), TK_END}, label},
      {"CALL a SUB", {10, 5, TK_CALL, symtab_id(0), 0}, sub},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = file_of(c.code, c.sym);
    ListGuard g;
    EXPECT_EQ(read_all(file), 0);
  }
}

TEST(ProgFile, LinesAreCheckedAgainstTheirOwnSegment) {
  // 10 A=1.5 / 20 END, then SUB Pro / 110 B=<symbol 3>: symbol 3 is the
  // constant in the main table, but inside the SUB's name entry in its own.
  Bytes file;
  {
    ListGuard g;
    Words main_code = let_line();
    main_code.insert(main_code.end(), {20, 3, TK_END});
    add_segment(main_code, let_symbols());
    add_segment({100, 5, TK_SUB, symtab_id(0), 0, 110, 7, TK_IMPLIED_LET, SK_NASSIGN, symtab_id(4), symtab_id(3),
                 SK_EOL, 120, 3, TK_SUBEND},
                {0xFFFF, uint16_t(INFO_LSUB | 4), 'P' << 8 | 'r', 'o' << 8, 0, sym_info(SYM_REAL, 0, 1), 'B' << 8});
    ProgStoreOptions o;
    zd__prog_init_options(&o);
    o.format = PF_TAGGED;
    file = store_program(o);
  }
  ListGuard g;
  ProgError e;
  EXPECT_EQ(read_all(file, &e), -1);
  EXPECT_EQ(e.code, 999);
  EXPECT_STREQ(e.message, "Inconsistent program file");
}

TEST(ProgFile, CheckedLinesThatDoNotList) {
  // A statement of an extension group this system lacks cannot be walked
  // past its token: it loads, lists as MISSING DROM (and raises error 1 when
  // run).  Group 6 is unknown.
  {
    Bytes file = file_of({10, 6, TK_EXT_PREFIX, 0x9801, symtab_id(0x7000), SK_EOL}, {});
    ListGuard g;
    ASSERT_EQ(read_all(file), 0);
    EXPECT_STREQ(list_line(segment_root(), segment_root()->code, 0), "10* MISSING DROM");
  }
  // A comment at a column far past the line buffer: listing gives up, the
  // check pads no further than the buffer.
  {
    Bytes file = file_of({10, 6, TK_END, uint16_t(LIT_HEAD + 1), 'x' << 8, 0xFFFF}, {});
    ListGuard g;
    ASSERT_EQ(read_all(file), 0);
    EXPECT_STREQ(list_line(segment_root(), segment_root()->code, 0), "10* ERROR 1004");
  }
  // An item too long for the lister's text pool still loads: the check does
  // not give up where listing does.  PRINT V0+V1+...+V40 with 15-letter names.
  Words sym, code{10, 0, TK_PRINT};
  for (int i = 0; i <= 40; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Variable%07d", i);
    Words e{0, sym_info(SYM_REAL, 0, 15)};
    for (int k = 0; k < 15; k += 2) e.push_back(uint16_t(name[k] << 8 | (k + 1 < 15 ? name[k + 1] : 0)));
    sym.insert(sym.end(), e.begin(), e.end());
  }
  code.insert(code.end(), {SK_PLUS, symtab_id(0), symtab_id(10)});
  for (int i = 2; i <= 40; ++i) code.insert(code.end(), {SK_PLUS, tmp_word(i - 2), symtab_id(10 * i)});
  code.push_back(SK_EOL);
  code[1] = uint16_t(0x0400 | code.size());
  Bytes file = file_of(code, sym);
  ListGuard g;
  ASSERT_EQ(read_all(file), 0);
  EXPECT_STREQ(list_line(segment_root(), segment_root()->code, 0), "10* ERROR 1004");
}

TEST(ProgFile, SubSegmentNeedsItsHeaderLine) {
  ListGuard g;
  add_segment(kCode, {});
  add_segment({20, 3, TK_END}, {});
  ProgStoreOptions o;
  zd__prog_init_options(&o);
  Bytes file = store_program(o);
  ListGuard g2;
  ProgError e;
  EXPECT_EQ(read_all(file, &e), -1);
  EXPECT_STREQ(e.message, "Inconsistent program file");
  // The main segment read before the bad one stays for the caller to free.
  ASSERT_NE(segment_root(), nullptr);
  EXPECT_EQ(segment_root()->link, nullptr);
}

TEST(ProgFile, StoreChecks) {
  struct Case {
    int format, order, charset;
    bool explicit_format;
    const char *message;
  } cases[] = {
      {PF_CLASSIC, 1234, 0, false, "Given byte order not supported for this format"},
      {PF_CLASSIC, 4321, 1, false, "Given charset not supported for this format"},
      {7, 4321, 0, false, "Illegal program format"},
  };
  for (const Case &c : cases) {
    ListGuard g;
    make_small_program();
    ProgStoreOptions o;
    zd__prog_init_options(&o);
    o.format = c.format;
    o.byte_order = c.order;
    o.charset = c.charset;
    int r;
    ProgError e;
    store_program(o, &r, &e);
    EXPECT_EQ(r, -1);
    EXPECT_STREQ(e.message, c.message);
  }
  ListGuard g;
  add_segment({}, {0, INFO_NUMBER, 0, 0, 0, 0});
  ProgStoreOptions o;
  zd__prog_init_options(&o);
  int r;
  ProgError e;
  store_program(o, &r, &e);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(e.code, 46);
}

TEST(ProgFile, LargeProgramWidensClassicFormat) {
  ListGuard g;
  // Two segments of 20000 code words: 40000 + 6 words in all.  Each line is
  // END with an empty comment (head and column word).
  for (int s = 0; s < 2; ++s) {
    Words code;
    int no = s ? 20000 : 1;
    while (code.size() < 20000) {
      code.push_back(uint16_t(no++));
      code.push_back(5);
      code.push_back(TK_END);
      code.push_back(LIT_HEAD);
      code.push_back(1);
    }
    if (s) {
      code[2] = TK_SUB;
      code[3] = symtab_id(0);
      code[4] = 0;
      add_segment(code, {0xFFFF, uint16_t(INFO_LSUB | 4), 'P' << 8 | 'r', 'o' << 8});
    } else {
      add_segment(code, {});
    }
  }
  ProgStoreOptions o;
  zd__prog_init_options(&o);
  Bytes file = store_program(o);
  ASSERT_EQ(file.size(), 6u + 2 * (40000u + 4 + 6));
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 6), be({0, 0, 40010}));
  o.format_explicit = 1;
  int r;
  ProgError e;
  store_program(o, &r, &e);
  EXPECT_STREQ(e.message, "Program size exceeds maximum for this format");
  ListGuard g2;
  EXPECT_EQ(read_all(file), 0);
  EXPECT_EQ(segment_root()->link->codesz, 20000);
}

TEST(ProgFile, SegmentCharsetTag) {
  ListGuard g;
  add_segment(kCode, {}, 1);
  ProgStoreOptions o;
  zd__prog_init_options(&o);
  o.format = PF_TAGGED;
  Bytes file = store_program(o);
  // 30 + 16 + 6 (code) + 8 (charset) + 6 words.
  ASSERT_EQ(file.size(), 30u + 16 + 6 + 8 + 6);
  EXPECT_EQ(Bytes(file.begin() + 40, file.begin() + 48), Bytes({7, 0, 0, 0, 0, 2, 0, 1}));
  ListGuard g2;
  ASSERT_EQ(read_all(file), 0);
  EXPECT_EQ(segment_root()->charset, 1);
}

TEST(ProgFile, ConstantsInBcd) {
  struct Case {
    const char *text;
    uint16_t bcd[4];
    uint16_t info;
  } cases[] = {
      {"0", {0, 0, 0, 0}, 0x0006},
      {"1.5", {0x0000, 0x1500, 0, 0}, 0x0046},
      {"-1.5", {0x0001, 0x1500, 0, 0}, 0x0046},
      {"100000", {5 << 6, 0x1000, 0, 0}, 0x0036},
      {"0.05", {uint16_t((-2 & 0x3FF) << 6), 0x5000, 0, 0}, 0x0026},
      {"123456789012", {11 << 6, 0x1234, 0x5678, 0x9012}, 0x0196},
      {"1E-20", {uint16_t((-20 & 0x3FF) << 6), 0x1000, 0, 0}, 0x0036},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Words e = number_entry(c.text);
    uint16_t bcd[4], info;
    pf_number_to_bcd(e.data() + 2, bcd, &info);
    EXPECT_EQ(Words(bcd, bcd + 4), Words(c.bcd, c.bcd + 4));
    EXPECT_EQ(info, c.info);
    uint16_t back[4];
    ASSERT_EQ(pf_bcd_to_number(bcd, back), 0);
    EXPECT_EQ(number_text(back), number_text(e.data() + 2));
  }
  // Twelve digits are kept; the thirteenth rounds.
  Words e = number_entry("1.23456789012345");
  uint16_t bcd[4], info, back[4];
  pf_number_to_bcd(e.data() + 2, bcd, &info);
  pf_bcd_to_number(bcd, back);
  EXPECT_EQ(number_text(back), "1.23456789012");
}

}  // namespace
