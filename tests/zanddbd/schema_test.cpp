// Schema files: the compiled model, the refusals with their lines, the
// layout digest and the schema object's bytes.
#include <gtest/gtest.h>

#include "srv/zanddbd/schema.h"
#include "tests/zanddbd/shop.h"

using namespace zdb;

namespace {

// Each text is compiled under the file name T.zds, which is the prefix the expected messages
// carry. A refused text gives a null pointer, and its messages are left in errors.
std::shared_ptr<Schema> compile(const std::string &text, std::vector<std::string> &errors) {
  return compile_schema(text, "T.zds", errors);
}

// Assembles word i, counted in 4-byte steps from the start of obj, with b running from the least
// significant byte. In big order that byte is the last of the four, so the bytes 00 00 06 00 read
// as 0x600. It does not check bounds, so callers settle the object's size first.
uint32_t word(const std::string &obj, size_t i, bool big = false) {
  uint32_t v = 0;
  for (int b = 0; b < 4; ++b) v |= uint32_t(uint8_t(obj[i * 4 + size_t(big ? 3 - b : b)])) << (8 * b);
  return v;
}

}  // namespace

TEST(Schema, ShopCompiles) {
  std::vector<std::string> errors;
  auto s = compile(shop_schema(), errors);
  ASSERT_TRUE(s) << (errors.empty() ? "" : errors[0]);
  EXPECT_EQ(s->name, "SHOP");
  // The counts are asserted, not just expected, because the lines below index into these vectors
  // and would read past a shorter one.
  ASSERT_EQ(s->items.size(), 9u);
  ASSERT_EQ(s->iitems.size(), 2u);
  ASSERT_EQ(s->sets.size(), 4u);
  EXPECT_EQ(s->sets[0].reclen, kCustLen);
  EXPECT_EQ(s->sets[1].reclen, kPartLen);
  EXPECT_EQ(s->sets[2].reclen, kOrderLen);
  EXPECT_EQ(s->sets[3].reclen, kSecretLen);
  // Fields are packed in declaration order, each offset being the one before plus that field's
  // width: the third field starts at 8 and is 6 bytes wide, so the fourth starts at 14.
  EXPECT_EQ(s->sets[2].offsets, (std::vector<int32_t>{0, 4, 8, 14, 16, 24}));
  // Paths at both ends, with the search item's place in the detail.
  ASSERT_EQ(s->sets[2].paths.size(), 2u);
  // Sets are numbered from 0 here, so ORDERS, at index 2, points to the masters at 0 and 1.
  EXPECT_EQ(s->sets[2].paths[0].set, 0);
  EXPECT_EQ(s->sets[2].paths[0].pos, 1);
  EXPECT_EQ(s->sets[2].paths[1].set, 1);
  EXPECT_EQ(s->sets[2].paths[1].pos, 2);
  ASSERT_EQ(s->sets[0].paths.size(), 1u);
  // Seen from the master, set names the detail instead, while pos is still the field's place in
  // the detail, the same 1 as in the ORDERS entry.
  EXPECT_EQ(s->sets[0].paths[0].set, 2);
  EXPECT_EQ(s->sets[0].paths[0].pos, 1);
  // Links hold positions in iitems, not item numbers.
  EXPECT_EQ(s->sets[0].links, (std::vector<int>{0, 1}));
  // The sum of the component lengths: 10 bytes of NAME and 4 of CUST-NO.
  EXPECT_EQ(s->iitems[0].key_length, 14);
  // WRITE implies READ; class 0 reads only; SECRET is class 2's alone.
  EXPECT_EQ(s->access(0, 0), 1u);
  // The result is a bit mask: 1 for read, 2 for write, so 3 is both.
  EXPECT_EQ(s->access(0, 1), 3u);
  EXPECT_EQ(s->access(3, 1), 0u);
  EXPECT_EQ(s->access(3, 2), 3u);
  // Class -1 stands outside the READ and WRITE lists and gets full access, even to the set that
  // class 1 cannot see.
  EXPECT_EQ(s->access(3, -1), 3u);
  EXPECT_EQ(s->password_salt, "$y$j75$pWuXyE.f5bejpOuRe.60w0");
  EXPECT_EQ(s->digest.size(), 64u);
}

TEST(Schema, DigestFollowsTheLayoutOnly) {
  std::vector<std::string> errors;
  auto a = compile(shop_schema(), errors);
  std::string classes = shop_schema();
  // If the shop schema no longer held this text, find would give npos and replace would throw, so
  // the test cannot pass by comparing two unchanged schemas. The count 14 is the length of the
  // text replaced, as is 13 below.
  classes.replace(classes.find("READ 2 WRITE 2"), 14, "READ 1 WRITE 1");
  auto b = compile(classes, errors);
  std::string layout = shop_schema();
  layout.replace(layout.find("CITY X SIZE 8"), 13, "CITY X SIZE 9");
  auto c = compile(layout, errors);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->digest, b->digest);
  EXPECT_NE(a->digest, c->digest);
}

// Each case: lines after a valid head, and the message expected for a line.
struct BadCase {
  std::string body;
  int line;          // line of the message, counted in the whole text
  const char *text;  // part of the message
};

TEST(Schema, Refusals) {
  const std::string head = "DATABASE T\nMAINT-WORD " + kMaintHash + "\n";  // lines 1, 2
  const BadCase cases[] = {
      {"ITEM A Q\nSET S M\n FIELD A\n", 3, "unknown item type \"Q\""},
      {"ITEM A X\nSET S M\n FIELD A\n", 3, "needs SIZE"},
      {"ITEM A D SIZE 4\nSET S M\n FIELD A\n", 3, "SIZE belongs to X and B"},
      {"ITEM a D\nSET S M\n FIELD a\n", 3, "bad item name"},
      {"ITEM ABCDEFGHIJKLMNOPQ D\n", 3, "bad item name"},
      {"ITEM A X SIZE 32768\n", 3, "SIZE must be a number from 1 to 32767"},
      {"ITEM A X SIZE 20000\nITEM B X SIZE 20000\nSET S M\n FIELD A\n FIELD B\n", 5, "longer than 32767"},
      {"ITEM A D COUNT 2\nSET S M\n FIELD A\n", 5, "the key A is a compound item"},
      {"ITEM A D\nITEM A D\nSET S M\n FIELD A\n", 4, "declared twice"},
      {"ITEM A D\nSET S M\n FIELD B\n", 5, "unknown item B"},
      {"ITEM A D\nITEM B D\nSET S M\n FIELD A\n FIELD B KEY\n", 7, "KEY marks the first field"},
      {"ITEM A D\nSET S M\n", 4, "has no FIELD"},
      {"ITEM A D\nFIELD A\n", 4, "FIELD outside a SET"},
      {"ITEM A D\nSET S Q\n FIELD A\n", 4, "unknown set type"},
      {"ITEM A D\nSET S M READ 32\n FIELD A\n", 4, "a class must be a number from 0 to 31"},
      {"ITEM A D\nITEM B D\nSET S A\n FIELD A\n FIELD B\n", 7, "automatic master holds its key only"},
      {"ITEM A D\nSET S M\n FIELD A PATH S\n", 5, "PATH belongs to detail sets only"},
      {"ITEM A D\nSET S D\n FIELD A PATH T\n", 5, "unknown set T"},
      {"ITEM A D\nSET S D\n FIELD A\nSET T D\n FIELD A PATH S\n", 7, "not a master"},
      {"ITEM A D\nITEM B D\nSET M M\n FIELD A\nSET S D\n FIELD B PATH M\n", 8, "needs the master's key item A"},
      {"ITEM A D\nSET S M\n FIELD A\nINDEX X A 2\n", 6, "must be whole (4 bytes)"},
      {"ITEM A X SIZE 3\nSET S M\n FIELD A\nINDEX X A 4\n", 6, "longer than the item"},
      {"ITEM A X SIZE 3\nSET S M\n FIELD A\nINDEX X A 1 A 1 A 1 A 1 A 1 A 1 A 1 A 1 A 1\n", 6,
       "more than 8 components"},
      {"ITEM A D\nITEM B D\nSET S M\n FIELD A\nINDEX X B 4\nLINK S X\n", 8, "S does not hold B"},
      {"ITEM A D\nSET S M\n FIELD A\nINDEX A A 4\n", 6, "has the name of an item"},
      {"ITEM A D\nSET S M\n FIELD A\nLINK S Y\n", 6, "unknown index item Y"},
      {"ITEM A D\nSET S M\n FIELD A\nINDEX X A 4\nLINK S X\nLINK S X\n", 8, "linked to S twice"},
      {"PASSWORD 1 nohash\nITEM A D\nSET S M\n FIELD A\n", 3, "not a crypt(3) hash"},
      {("PASSWORD 1 " + kSecretHash + "\nPASSWORD 2 " + kOtherSaltHash + "\nITEM A D\nSET S M\n FIELD A\n"),
       4, "share one salt"},
      {"FROB\n", 3, "unknown statement \"FROB\""},
      {"DATABASE U\nITEM A D\nSET S M\n FIELD A\n", 3, "a second DATABASE"},
  };
  for (const BadCase &c : cases) {
    std::vector<std::string> errors;
    EXPECT_FALSE(compile(head + c.body, errors)) << c.body;
    std::string want = "T.zds:" + std::to_string(c.line) + ": ";
    bool found = false;
    // The place and the text must be in the same message, but any message in the list may be the
    // one. rfind with position 0 tests for a prefix only.
    for (const auto &e : errors) found |= e.rfind(want, 0) == 0 && e.find(c.text) != std::string::npos;
    EXPECT_TRUE(found) << c.body << "\nwanted " << want << c.text << "\ngot " << (errors.empty() ? "" : errors[0]);
  }
  std::vector<std::string> errors;
  EXPECT_FALSE(compile("DATABASE T\nITEM A D\nSET S M\n FIELD A\n", errors));
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors[0].find("no MAINT-WORD"), std::string::npos);
  errors.clear();
  // The explicit length of 11 keeps the NUL in the text; built from the bare literal, the string
  // would end after 10 characters.
  EXPECT_FALSE(compile(std::string("DATABASE T\0", 11), errors));
}

TEST(Schema, LimitsOfCountsAndPaths) {
  std::string text = "DATABASE T\nMAINT-WORD " + kMaintHash + "\nITEM K D\nSET M M\n FIELD K\n";
  // D0 to D16 make 17 paths to M, one over the limit, while the number of sets stays far below its
  // own limit.
  for (int i = 0; i < 17; ++i) text += "SET D" + std::to_string(i) + " D\n FIELD K PATH M\n";
  std::vector<std::string> errors;
  EXPECT_FALSE(compile(text, errors));
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors[0].find("more than 16 paths to M"), std::string::npos);

  std::string many = "DATABASE T\nMAINT-WORD " + kMaintHash + "\nITEM K D\n";
  // S0 to S199 are 200 masters without paths, so the count of sets is the one limit crossed.
  for (int i = 0; i < 200; ++i) many += "SET S" + std::to_string(i) + " M\n FIELD K\n";
  errors.clear();
  EXPECT_FALSE(compile(many, errors));
  bool found = false;
  for (const auto &e : errors) found |= e.find("more than 199 sets") != std::string::npos;
  EXPECT_TRUE(found);
}

TEST(Schema, ObjectWords) {
  std::vector<std::string> errors;
  auto s = compile(shop_schema(), errors);
  ASSERT_TRUE(s);
  // Only the numeric words change with the order; names are plain characters and are compared as
  // bytes in both rounds.
  for (int order : {1234, 4321}) {
    bool big = order == 4321;
    std::string obj = schema_object(*s, order, 1);
    // Header, 9 items of 8 words, 2 index items of 30, then the sets.
    size_t sets_at = 4 + 9 * 8 + 2 * 30;
    // CUSTOMERS 9 + 3 items + 1 path*3 + 2 links*2; PARTS 9 + 1 + 3; ORDERS 9 + 6 + 6; SECRET 9 + 2.
    ASSERT_EQ(obj.size(), (sets_at + 19 + 13 + 21 + 11) * 4);
    EXPECT_EQ(word(obj, 0, big), 0x600u);
    EXPECT_EQ(word(obj, 1, big), 9u);
    EXPECT_EQ(word(obj, 2, big), 2u);
    EXPECT_EQ(word(obj, 3, big), 4u);
    // The four header words take 16 bytes, so the first item starts there with its name, padded
    // with blanks to 16 bytes, which is four words.
    EXPECT_EQ(obj.substr(16, 16), "CUST-NO         ");
    EXPECT_EQ(word(obj, 8, big), uint32_t('D'));
    EXPECT_EQ(word(obj, 9, big), 1u);   // count
    EXPECT_EQ(word(obj, 10, big), 4u);  // size
    // The ninth item: past the header and eight items of 8 words, at word 68.
    size_t tags = 4 + 8 * 8;
    EXPECT_EQ(word(obj, tags + 4, big), uint32_t('B'));
    EXPECT_EQ(word(obj, tags + 5, big), 3u);
    EXPECT_EQ(word(obj, tags + 6, big), 2u);
    size_t ix = 4 + 9 * 8;  // NAME-NO: components NAME 10, CUST-NO 4
    EXPECT_EQ(obj.substr(ix * 4, 16), "NAME-NO         ");
    EXPECT_EQ(word(obj, ix + 5, big), 2u);
    // Components start at the seventh word and take three words each, beginning with the item's
    // number from 0 and the length used. With room for the maximum of 8 that gives 6 + 8 * 3 = 30
    // words, however many are in use.
    EXPECT_EQ(word(obj, ix + 6, big), 1u);
    EXPECT_EQ(word(obj, ix + 7, big), 10u);
    EXPECT_EQ(word(obj, ix + 9, big), 0u);
    EXPECT_EQ(word(obj, ix + 10, big), 4u);
    size_t c = sets_at;  // CUSTOMERS
    EXPECT_EQ(obj.substr(c * 4, 16), "CUSTOMERS       ");
    EXPECT_EQ(word(obj, c + 4, big), uint32_t('M'));
    // Counts of fields, paths and links. They fix where each list starts: fields at word 9 of the
    // set, paths after 3 fields at 12, links after one path of 3 words at 15.
    EXPECT_EQ(word(obj, c + 5, big), 3u);
    EXPECT_EQ(word(obj, c + 6, big), 1u);
    EXPECT_EQ(word(obj, c + 7, big), 2u);
    EXPECT_EQ(word(obj, c + 8, big), 3u);  // class 1 reads and writes
    EXPECT_EQ(word(obj, c + 9, big), 0u);
    EXPECT_EQ(word(obj, c + 12, big), 2u);  // path to ORDERS, search item third word
    EXPECT_EQ(word(obj, c + 14, big), 1u);
    // Index items are numbered on from the plain ones, so with 9 items the first is 9 and the
    // second 10.
    EXPECT_EQ(word(obj, c + 15, big), 9u);  // link word: item count + index position
    EXPECT_EQ(word(obj, c + 17, big), 10u);
    size_t o = c + 19 + 13;  // ORDERS: paths {0, 0, 1} and {1, 0, 2}
    // Six fields follow the nine fixed words, so the paths start at word 15 and the second at 18.
    EXPECT_EQ(word(obj, o + 15, big), 0u);
    EXPECT_EQ(word(obj, o + 17, big), 1u);
    EXPECT_EQ(word(obj, o + 18, big), 1u);
    EXPECT_EQ(word(obj, o + 20, big), 2u);
    size_t x = o + 21;  // SECRET: class 1 has no access
    EXPECT_EQ(word(obj, x + 8, big), 0u);
  }
  // Made for class -1, the object shows full access in the same SECRET word that is 0 for class 1.
  EXPECT_EQ(word(schema_object(*s, 1234, -1), 4 + 9 * 8 + 2 * 30 + 19 + 13 + 21 + 8), 3u);
}
