// Keyword tables and indexes, checked from the tables themselves.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/keywords.h"

namespace {

std::string stripped(const char *text) {
  std::string s;
  for (const char *p = text; *p; ++p)
    if (*p != ' ') s += *p;
  return s;
}

// Does keyword `kw` match the start of `src` the way the scanner does in
// space-independent mode (blanks insignificant, trailing blank optional)?
bool kw_matches(const char *kw, const char *src) {
  // Only the start has to agree: "FOR " matches "FORI=1" once blanks are gone. An empty keyword
  // text matches any source.
  std::string k = stripped(kw), s = stripped(src);
  return s.compare(0, k.size(), k) == 0;
}

class Keywords : public ::testing::Test {
 protected:
  // The indexes are built once for the suite, so an operation that one test binds is still bound
  // in the next unless it is put back.
  static void SetUpTestSuite() { keywords_init(); }
};

// pkeywd_next takes no argument, so the position of the walk is kept outside the caller. Finish
// one chain before starting another; collecting the rows first lets tests compare them freely.
std::vector<const KeywordRow *> chain_of(const char *text) {
  std::vector<const KeywordRow *> v;
  for (const KeywordRow *r = pkeywd_first(text); r; r = pkeywd_next()) {
    v.push_back(r);
    // A chain linked into a ring would never end. The table has 344 rows, so a sound chain stays
    // well below this limit.
    if (v.size() > 1000) break;
  }
  return v;
}

// The same walk for functions. These chains have no shared row at their end, so their lengths add
// up to the function count directly.
std::vector<const SecondaryKeywordRow *> fchain_of(const char *text) {
  std::vector<const SecondaryKeywordRow *> v;
  for (const SecondaryKeywordRow *r = skeywd_first(text); r; r = skeywd_next()) {
    v.push_back(r);
    if (v.size() > 1000) break;
  }
  return v;
}

TEST_F(Keywords, TableSizes) {
  EXPECT_EQ(pkeywd_count(), 344);
  // The row after the last keyword has token 0, which ends the loops over the table in the other
  // tests.
  EXPECT_EQ(pkeywd_table()[344].token, 0u);
  // -1 marks a table whose count is not fixed here; its closing row with token 0 is still checked.
  const int given[SKW_TABLES] = {-1, 3, 2, 4, 7, 18, 17, 8, 3, 7, 11, 7, 3, 3, 1, -1};
  for (int t = 0; t < SKW_TABLES; ++t) {
    if (given[t] >= 0) {
      EXPECT_EQ(skeywd_count(t), given[t]) << "table S" << t;
    }
    EXPECT_EQ(skeywd_table(t)[skeywd_count(t)].token, 0u) << "table S" << t;
  }
}

TEST_F(Keywords, EveryRowReachableByToken) {
  std::set<uint32_t> seen;
  for (const KeywordRow *r = pkeywd_table(); r->token; ++r) {
    EXPECT_TRUE(seen.insert(r->token).second) << std::hex << r->token;
    EXPECT_EQ(pkeywd_lookup(r->token), r) << std::hex << r->token;
  }
  // One set serves all secondary tables, because skeywd_lookup is given a token and no table
  // number: a token used in two tables could find only one of its rows.
  std::set<uint32_t> sseen;
  for (int t = 0; t < SKW_TABLES; ++t)
    for (const SecondaryKeywordRow *r = skeywd_table(t); r->token; ++r) {
      EXPECT_TRUE(sseen.insert(r->token).second) << std::hex << r->token;
      EXPECT_EQ(skeywd_lookup(r->token), r) << std::hex << r->token;
    }
  EXPECT_EQ(pkeywd_lookup(0x0001), nullptr);
  EXPECT_EQ(skeywd_lookup(0x0001), nullptr);
}

TEST_F(Keywords, LetterChainsFollowTheIndexRules) {
  const KeywordRow *implied = pkeywd_lookup(TK_IMPLIED_LET);
  ASSERT_NE(implied, nullptr);
  EXPECT_STREQ(implied->text, "");
  size_t in_chains = 0;
  // The low five bits of the first character choose the chain: 'A' is 65, and 65 & 31 = 1.
  for (int l = 0; l < 32; ++l) {
    char probe[2] = {char(l | 64), 0};
    if (l == 0) probe[0] = 32;  // a blank hashes to chain 0
    std::vector<const KeywordRow *> expect;
    // Rows with bit 15 set come first and the others second, each group in table order.
    for (int pass = 0; pass < 2; ++pass)
      for (const KeywordRow *r = pkeywd_table(); r->token; ++r) {
        bool ext = (r->token & 0x8000) != 0;
        if (ext != (pass == 0) || !r->text[0] || r == implied) continue;
        if ((static_cast<unsigned char>(r->text[0]) & 31) == unsigned(l)) expect.push_back(r);
      }
    // The implied LET row has empty text and so matches anything; it must come last or it would
    // hide the rows after it.
    expect.push_back(implied);
    EXPECT_EQ(chain_of(probe), expect) << "chain " << l;
    // The implied row ends each chain, so it is left out of the sum.
    in_chains += expect.size() - 1;
  }
  EXPECT_EQ(implied->letter_link, nullptr);
  // Every row with text is in exactly one chain; the prefix row in none.
  size_t with_text = 0;
  for (const KeywordRow *r = pkeywd_table(); r->token; ++r) with_text += r->text[0] != 0;
  EXPECT_EQ(in_chains, with_text);
  const KeywordRow *prefix = pkeywd_lookup(TK_EXT_PREFIX);
  ASSERT_NE(prefix, nullptr);
  EXPECT_EQ(prefix->flags, 0u);
  EXPECT_EQ(prefix->terminal, 0x144u);
}

// Typing a keyword finds its own row: no earlier row of its chain matches
// it, so longer keywords come before their prefixes; of rows with equal
// text only the first is found.
TEST_F(Keywords, EachKeywordFoundByItsText) {
  for (const KeywordRow *r = pkeywd_table(); r->token; ++r) {
    if (!r->text[0]) continue;
    const KeywordRow *found = nullptr;
    // Takes the first match in chain order, as a scan would. If "ON" stood before a longer keyword
    // beginning with ON, the longer one would never be found.
    for (const KeywordRow *c : chain_of(r->text))
      if (kw_matches(c->text, r->text)) { found = c; break; }
    ASSERT_NE(found, nullptr) << r->text;
    EXPECT_STREQ(found->text, r->text);
    // The search needs no end test, since r's own text is in the table.
    const KeywordRow *first = pkeywd_table();
    while (std::string(first->text) != r->text) ++first;
    EXPECT_EQ(found, first) << r->text;
  }
  // Second forms carry the next token of their first form.
  for (const KeywordRow *r = pkeywd_table() + 1; r->token; ++r)
    if (std::string(r->text) == r[-1].text && r->text[0] && r->token != TK_IF_BLOCK) {
      // The loop starts at the second row, so r[-1] exists. TK_IF_BLOCK repeats its neighbour's
      // text but is exempt from consecutive numbering.
      EXPECT_EQ(r->token, r[-1].token + 1) << r->text;
    }
  EXPECT_EQ(pkeywd_lookup(TK_IF_BLOCK)->flags, 0x94u);
}

TEST_F(Keywords, FunctionChainsAndLongestFirst) {
  const SecondaryKeywordRow *fn = skeywd_table(SKW_FUNCTIONS);
  for (const SecondaryKeywordRow *r = fn; r->token; ++r) {
    auto chain = fchain_of(r->text);
    // bit-15 rows come first
    bool seen_plain = false;
    for (auto *c : chain) {
      if (c->token & 0x8000) {
        EXPECT_FALSE(seen_plain) << c->text;
      } else {
        seen_plain = true;
      }
    }
    const SecondaryKeywordRow *found = nullptr;
    for (auto *c : chain)
      if (kw_matches(c->text, r->text)) { found = c; break; }
    ASSERT_NE(found, nullptr) << r->text;
    // Texts are compared, not rows: the second row of a two-form function finds the first one.
    EXPECT_STREQ(found->text, r->text);
  }
  // Every function is in its chain.
  size_t total = 0;
  for (int l = 0; l < 32; ++l) {
    char probe[2] = {char(l | 64), 0};
    total += fchain_of(probe).size();
  }
  EXPECT_EQ(total, size_t(skeywd_count(SKW_FUNCTIONS)));
}

TEST_F(Keywords, TwoFormFunctionsHaveConsecutiveTokens) {
  const SecondaryKeywordRow *fn = skeywd_table(SKW_FUNCTIONS);
  int pairs = 0;
  for (const SecondaryKeywordRow *r = fn; r->token; ++r)
    if (r->cls == FC_TWOFORM) {
      ASSERT_EQ(r[1].cls, FC_TWOFORM);
      EXPECT_STREQ(r[1].text, r->text);
      EXPECT_EQ(r[1].token, r->token + 1);
      // Steps over the second form, so that a pair is counted once and the second row is not
      // tested against the row behind it.
      ++r, ++pairs;
    }
  EXPECT_EQ(pairs, 3);  // DATE$, TIME$, SYSID$
}

TEST_F(Keywords, UnsupportedRowsShareTheErrorOperation) {
  for (const KeywordRow *r = pkeywd_table(); r->token; ++r) {
    if (!kf_unsupported(r->flags)) continue;
    EXPECT_EQ(r->exec, &kw_exec_unknown) << r->text;
    // Binding is refused for an unsupported row, which therefore goes on returning 1004 when it is
    // executed.
    EXPECT_FALSE(keyword_bind_exec(r->token, [](int) { return 0; })) << r->text;
    EXPECT_EQ(r->exec(int(r->token)), 1004);
  }
  EXPECT_EQ(pkeywd_lookup(TK_CATLINE)->flags, 0xB0u);
  EXPECT_EQ(pkeywd_lookup(TK_DUMP_HASH)->flags, 0x81u);
}

TEST_F(Keywords, BindingPlugsInOperations) {
  const KeywordRow *beep = pkeywd_lookup(TK_BEEP);
  EXPECT_EQ(beep->exec(TK_BEEP), 1004);  // not bound yet
  // 0x0001 is the token of no row. That entry is passed over, and the result of 1 counts only the
  // entry that was bound.
  static const KwExecBind binds[] = {{TK_BEEP, [](int) { return 7; }}, {0x0001, nullptr}};
  EXPECT_EQ(keyword_bind_exec(binds, 2), 1);
  EXPECT_EQ(beep->exec(TK_BEEP), 7);
  // Puts the error operation back, because the table is shared with the other tests.
  EXPECT_TRUE(keyword_bind_exec(TK_BEEP, kw_exec_unknown));
  EXPECT_TRUE(skeyword_bind_exec(SK_ABS, [](int, RES *) { return 3; }));
  EXPECT_EQ(skeywd_lookup(SK_ABS)->exec(SK_ABS, nullptr), 3);
  EXPECT_TRUE(skeyword_bind_exec(SK_ABS, nullptr));
  EXPECT_FALSE(skeyword_bind_list(0x0001, nullptr));
}

TEST_F(Keywords, TextsAndTokensAreWellFormed) {
  for (const KeywordRow *r = pkeywd_table(); r->token; ++r) {
    std::string t = r->text;
    for (char c : t) EXPECT_FALSE(c >= 'a' && c <= 'z') << t;
    EXPECT_EQ(t.find("  "), std::string::npos) << t;
    // Flags are either all clear, as in the prefix row, or include KF_KEYWORD.
    EXPECT_TRUE(r->flags == 0 || (r->flags & KF_KEYWORD)) << t;
    EXPECT_GE(r->terminal, 0x144u) << t;
    EXPECT_LE(r->terminal, 0x1E0u) << t;
    EXPECT_LT(r->token, 0x10000u);
    // no token may be taken for an intermediate-result word
    EXPECT_FALSE(r->token >= 0x79ED && r->token < 0x79ED + 4 * 60) << t;
  }
  for (int t = 0; t < SKW_TABLES; ++t)
    for (const SecondaryKeywordRow *r = skeywd_table(t); r->token; ++r)
      EXPECT_FALSE(r->token >= 0x79ED && r->token < 0x79ED + 4 * 60) << r->text;
}

// Tokens are stored in program files: this digest over every row's token
// and text changes when any of them does.  Never update it for a change of
// an existing token; only appending new rows may do so.
TEST_F(Keywords, FrozenTokens) {
  uint64_t h = 1469598103934665603ull;
  // Unsigned arithmetic wraps at 64 bits. Multiplying after each XOR makes the digest depend on
  // order, so moving a row changes it as well.
  auto mix = [&](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  for (const KeywordRow *r = pkeywd_table(); r->token; ++r) {
    mix(r->token);
    for (const char *p = r->text; *p; ++p) mix(static_cast<unsigned char>(*p));
  }
  for (int t = 0; t < SKW_TABLES; ++t)
    for (const SecondaryKeywordRow *r = skeywd_table(t); r->token; ++r) {
      mix(r->token);
      for (const char *p = r->text; *p; ++p) mix(static_cast<unsigned char>(*p));
    }
  // On failure the new digest is printed in hex, ready to be copied here after rows were appended.
  EXPECT_EQ(h, 0xa34d5a5a3492b42cull) << std::hex << "digest 0x" << h;
}

TEST_F(Keywords, GivenValues) {
  struct Row { uint32_t token; const char *text; uint32_t flags, terminal; };
  const Row rows[] = {
      {0x06B4, "", 0x80, 0x18E},         {0x0932, "", 0x00, 0x144},
      {0x0227, "! ", 0x80, 0x1B5},       {0x059F, "REM", 0x98, 0x1B5},
      {0x0240, "AUTO", 0xA0, 0x197},     {0x02D0, "DATA ", 0x98, 0x1C4},
      {0x0586, "REAL ", 0xD8, 0x1B9},    {0x0397, "FOR ", 0x94, 0x198},
      {0x0466, "NEXT ", 0x92, 0x199},    {0x0AC6, "ELSE", 0x9E, 0x1A8},
      {0x9C16, "CATLINE ", 0xB0, 0x160}, {0x9F02, "DUMP #", 0x81, 0x16A},
  };
  for (const Row &g : rows) {
    const KeywordRow *r = pkeywd_lookup(g.token);
    ASSERT_NE(r, nullptr) << std::hex << g.token;
    EXPECT_STREQ(r->text, g.text);
    EXPECT_EQ(r->flags, g.flags) << g.text;
    EXPECT_EQ(r->terminal, g.terminal) << g.text;
  }
  // Making one side a std::string compares the characters; two plain pointers would compare
  // addresses.
  EXPECT_EQ(skeywd_lookup(0x800D)->text, std::string("LEX"));
}

}  // namespace
