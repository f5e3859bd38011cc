// The list of areas against the keyword rows: after the installation every
// statement row (except those flagged unsupported) and every function row
// has an operation, or is on the one list of what is not built yet below,
// which the README's "Not built yet" list mirrors bullet for bullet.
//
// Building a statement or function: bind it in its area's install function
// and take it off this list (and, when its group empties, the group off the
// list and its bullet off the README).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/src/area.h"
#include "base/keywords.h"

namespace {

struct NotBuilt {
  const char *bullet;  // how the README's bullet begins
  std::vector<uint32_t> rows;
};

const std::vector<NotBuilt> &not_built() {
  static const std::vector<NotBuilt> list = {};
  return list;
}

// A statement row bound to an operation of its own (kw_exec_unknown is
// what every row starts with).
bool statement_bound(const KeywordRow *r) { return r->exec && r->exec != kw_exec_unknown; }

class Areas : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(install_areas(), 0);
    keywords_init();
  }
};

TEST_F(Areas, EveryRowIsBoundOrNotBuiltYet) {
  std::set<uint32_t> listed;
  for (const NotBuilt &g : not_built())
    for (uint32_t t : g.rows) EXPECT_TRUE(listed.insert(t).second) << std::hex << "listed twice: 0x" << t;

  int checked = 0;
  for (const KeywordRow *r = pkeywd_table(); r->token; ++r) {
    if (kf_unsupported(r->flags)) {
      EXPECT_FALSE(statement_bound(r)) << "unsupported row bound: " << r->text;
      continue;
    }
    ++checked;
    bool on_list = listed.count(r->token) != 0;
    EXPECT_NE(statement_bound(r), on_list) << (on_list ? "built, still on the list: \"" : "unbound statement: \"")
                                           << r->text << "\"";
  }
  for (const SecondaryKeywordRow *r = skeywd_table(SKW_FUNCTIONS); r->token; ++r) {
    if (r->cls == FC_UNSUPPORTED) continue;
    ++checked;
    bool on_list = listed.count(r->token) != 0;
    EXPECT_NE(r->exec != nullptr, on_list) << (on_list ? "built, still on the list: \"" : "unbound function: \"")
                                           << r->text << "\"";
  }
  EXPECT_GT(checked, 400);
  // Every listed token names a row.
  for (uint32_t t : listed) EXPECT_TRUE(pkeywd_lookup(t) || skeywd_lookup(t)) << std::hex << "0x" << t;
}

TEST_F(Areas, TheReadmeListsWhatIsNotBuiltYet) {
  std::ifstream in(std::string(ZAND_SOURCE_DIR) + "/README.md");
  ASSERT_TRUE(in.good());
  std::vector<std::string> bullets;
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) inside = line == "## Not built yet";
    else if (inside && line.rfind("- ", 0) == 0) bullets.push_back(line.substr(2));
  }
  ASSERT_EQ(bullets.size(), not_built().size());
  for (size_t i = 0; i < bullets.size(); ++i)
    EXPECT_EQ(bullets[i].rfind(not_built()[i].bullet, 0), 0u)
        << "README bullet " << i + 1 << " \"" << bullets[i] << "\" should begin \"" << not_built()[i].bullet << "\"";
}

TEST_F(Areas, TheListNamesEveryAreaOnce) {
  size_t n = 0;
  const Area *areas = area_list(&n);
  std::set<std::string> names;
  for (size_t i = 0; i < n; ++i) {
    EXPECT_TRUE(names.insert(areas[i].name).second) << areas[i].name;
    EXPECT_NE(areas[i].install, nullptr);
  }
  EXPECT_GE(n, 20u);
}

}  // namespace
