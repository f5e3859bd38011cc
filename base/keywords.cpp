// Keyword rows and their hash indexes (see keywords.h).
#include "base/keywords.h"

#include <cassert>

#include "base/errnum.h"

namespace {

// The primary table: the 344 statement rows in their fixed order, closed by
// a token-0 row.  Constant except for the operations and the links.
KeywordRow prows[] = {
#define PKW(name, token, text, flags, terminal) {token, text, flags, terminal, nullptr, kw_exec_unknown, nullptr, nullptr},
#include "base/keywords.def"
#undef PKW
    {0, "", 0, 0, nullptr, nullptr, nullptr, nullptr},
};
constexpr int PROW_COUNT = int(sizeof prows / sizeof prows[0]) - 1;

// All secondary tables in registration order, each closed by a token-0 row.
SecondaryKeywordRow srows[] = {
#define SKW(table, name, token, text, cls) {token, text, cls, nullptr, nullptr, nullptr, nullptr},
#define SKW_END(table) {0, "", 0, nullptr, nullptr, nullptr, nullptr},
#include "base/keywords.def"
#undef SKW
#undef SKW_END
};

// Row counts and start positions of the secondary tables.
struct TableCounts {
  int count[SKW_TABLES] = {};
  int start[SKW_TABLES] = {};
};
constexpr TableCounts count_tables() {
  TableCounts t;
  int pos = 0;
  int tab = 0;
  // Walk the .def order again: SKW adds to the current table, SKW_END closes it.
  const int tabs[] = {
#define SKW(table, name, token, text, cls) table,
#define SKW_END(table) -1 - (table),
#include "base/keywords.def"
#undef SKW
#undef SKW_END
  };
  t.start[0] = 0;
  for (int v : tabs) {
    if (v >= 0) {
      ++t.count[v];
    } else {
      tab = -1 - v;
      if (tab + 1 < SKW_TABLES) t.start[tab + 1] = pos + 1;
    }
    ++pos;
  }
  return t;
}
constexpr TableCounts stables = count_tables();

const KeywordRow *ptoken_head[512];
const KeywordRow *pletter_head[32];
const SecondaryKeywordRow *stoken_head[256];
const SecondaryKeywordRow *sletter_head[32];
const KeywordRow *piter;
const SecondaryKeywordRow *siter;
bool indexed = false;  // the token chains are built

inline unsigned pbucket(uint32_t token) { return (token >> 2) & 0x1FF; }
inline unsigned sbucket(uint32_t token) { return token & 0xFF; }
inline unsigned letter(const char *text) { return static_cast<unsigned char>(text[0]) & 31; }

}  // namespace

int kw_exec_unknown(int) { return E_UNKNOWN_KEYWORD; }

void pkeywd_init() {
  for (auto &h : ptoken_head) h = nullptr;
  for (auto &h : pletter_head) h = nullptr;
  const KeywordRow *ttail[512] = {};
  const KeywordRow *ltail[32] = {};
  auto append_letter = [&](KeywordRow *r) {
    unsigned l = letter(r->text);
    if (ltail[l]) const_cast<KeywordRow *>(ltail[l])->letter_link = r;
    else pletter_head[l] = r;
    ltail[l] = r;
  };
  for (KeywordRow *r = prows; r->token; ++r) {
    r->token_link = nullptr;
    r->letter_link = nullptr;
    unsigned b = pbucket(r->token);
    if (ttail[b]) const_cast<KeywordRow *>(ttail[b])->token_link = r;
    else ptoken_head[b] = r;
    ttail[b] = r;
  }
  for (KeywordRow *r = prows; r->token; ++r)
    if ((r->token & 0x8000) && r->text[0]) append_letter(r);
  KeywordRow *implied = nullptr;
  for (KeywordRow *r = prows; r->token; ++r) {
    if (r->token == TK_IMPLIED_LET) { implied = r; continue; }
    if (!(r->token & 0x8000) && r->text[0]) append_letter(r);
  }
  assert(implied && "IMPLIED LET row missing");
  // Every chain ends with the IMPLIED LET row; an empty chain is that row.
  for (unsigned l = 0; l < 32; ++l) {
    if (ltail[l]) const_cast<KeywordRow *>(ltail[l])->letter_link = implied;
    else pletter_head[l] = implied;
  }
  implied->letter_link = nullptr;
  piter = nullptr;
}

void skeywd_init() {
  for (auto &h : stoken_head) h = nullptr;
  for (auto &h : sletter_head) h = nullptr;
  const SecondaryKeywordRow *ttail[256] = {};
  for (int t = 0; t < SKW_TABLES; ++t) {
    for (SecondaryKeywordRow *r = srows + stables.start[t]; r->token; ++r) {
      r->token_link = nullptr;
      r->letter_link = nullptr;
      unsigned b = sbucket(r->token);
      if (ttail[b]) const_cast<SecondaryKeywordRow *>(ttail[b])->token_link = r;
      else stoken_head[b] = r;
      ttail[b] = r;
    }
  }
  const SecondaryKeywordRow *ltail[32] = {};
  SecondaryKeywordRow *fn = srows + stables.start[SKW_FUNCTIONS];
  for (int pass = 0; pass < 2; ++pass) {
    for (SecondaryKeywordRow *r = fn; r->token; ++r) {
      bool ext = (r->token & 0x8000) != 0;
      if (ext != (pass == 0) || !r->text[0]) continue;
      unsigned l = letter(r->text);
      if (ltail[l]) const_cast<SecondaryKeywordRow *>(ltail[l])->letter_link = r;
      else sletter_head[l] = r;
      ltail[l] = r;
    }
  }
  siter = nullptr;
}

void keywords_init() {
  // The indexes follow the static rows alone: built once (the first
  // binding may have built them already).
  if (indexed) return;
  pkeywd_init();
  skeywd_init();
  indexed = true;
}

const KeywordRow *pkeywd_lookup(uint32_t token) {
  for (const KeywordRow *r = ptoken_head[pbucket(token)]; r; r = r->token_link)
    if (r->token == token) return r;
  return nullptr;
}

const SecondaryKeywordRow *skeywd_lookup(uint32_t token) {
  for (const SecondaryKeywordRow *r = stoken_head[sbucket(token)]; r; r = r->token_link)
    if (r->token == token) return r;
  return nullptr;
}

const KeywordRow *pkeywd_first(const char *text) {
  piter = pletter_head[letter(text)];
  return piter;
}
const KeywordRow *pkeywd_next() {
  if (piter) piter = piter->letter_link;
  return piter;
}
const SecondaryKeywordRow *skeywd_first(const char *text) {
  siter = sletter_head[letter(text)];
  return siter;
}
const SecondaryKeywordRow *skeywd_next() {
  if (siter) siter = siter->letter_link;
  return siter;
}

const KeywordRow *pkeywd_table() { return prows; }
int pkeywd_count() { return PROW_COUNT; }
const SecondaryKeywordRow *skeywd_table(int table) {
  assert(table >= 0 && table < SKW_TABLES);
  return srows + stables.start[table];
}
int skeywd_count(int table) {
  assert(table >= 0 && table < SKW_TABLES);
  return stables.count[table];
}

// Binding looks the row up through the token chains, built first when they
// are not yet: the chains keep the rows in table order, so the row found is
// the first of its token, as a walk of the tables finds it.
namespace {
KeywordRow *prow_find(uint32_t token) {
  if (!indexed) keywords_init();
  return const_cast<KeywordRow *>(pkeywd_lookup(token));
}
SecondaryKeywordRow *srow_find(uint32_t token) {
  if (!indexed) keywords_init();
  return const_cast<SecondaryKeywordRow *>(skeywd_lookup(token));
}
}  // namespace

bool keyword_bind_exec(uint32_t token, StmtExecOp op) {
  KeywordRow *r = prow_find(token);
  if (!r || !op || kf_unsupported(r->flags)) return false;
  r->exec = op;
  return true;
}
bool keyword_bind_list(uint32_t token, StmtListOp op) {
  KeywordRow *r = prow_find(token);
  if (!r) return false;
  r->list = op;
  return true;
}
bool skeyword_bind_exec(uint32_t token, SecExecOp op) {
  SecondaryKeywordRow *r = srow_find(token);
  if (!r) return false;
  r->exec = op;
  return true;
}
bool skeyword_bind_list(uint32_t token, SecListOp op) {
  SecondaryKeywordRow *r = srow_find(token);
  if (!r) return false;
  r->list = op;
  return true;
}
int keyword_bind_exec(const KwExecBind *pairs, size_t n) {
  int refused = 0;
  for (size_t i = 0; i < n; ++i) refused += !keyword_bind_exec(pairs[i].token, pairs[i].op);
  return refused;
}
int keyword_bind_list(const KwListBind *pairs, size_t n) {
  int refused = 0;
  for (size_t i = 0; i < n; ++i) refused += !keyword_bind_list(pairs[i].token, pairs[i].op);
  return refused;
}
int skeyword_bind_exec(const SkwExecBind *pairs, size_t n) {
  int refused = 0;
  for (size_t i = 0; i < n; ++i) refused += !skeyword_bind_exec(pairs[i].token, pairs[i].op);
  return refused;
}
int skeyword_bind_list(const SkwListBind *pairs, size_t n) {
  int refused = 0;
  for (size_t i = 0; i < n; ++i) refused += !skeyword_bind_list(pairs[i].token, pairs[i].op);
  return refused;
}
