// The configuration model: the definition file's syntax and its errors at
// their lines, the node kinds, values read from and written to ini and
// keyword files, wildcards, templates and the new-item and new-section
// entries over a recording view.
#include "zandcfg/cfgmodel.h"

#include <gtest/gtest.h>

#include "tests/tools/toolenv_fixture.h"

namespace {

// Records the view operations; the new-item dialog answers from a queue.
class RecordingView : public CfgView {
 public:
  // Installs itself as the model's view for the object's lifetime, so where a test declares it
  // decides which operations get logged; loads before that point leave no trace. The destructor
  // sets the view to null instead of restoring an earlier one, so two recorders must not overlap.
  RecordingView() { cfg_set_view(this); }
  ~RecordingView() override { cfg_set_view(nullptr); }
  bool ToggleNode(CCfgNode &n) override {
    log += "toggle(" + n.DisplayName() + ") ";
    // Reports whether the node had anything to expand. NewSectionFromItsTemplate relies on this:
    // activating Web1, which has a child, is expected to give true, and activating the item runsrv
    // false.
    return n.children.first != nullptr;
  }
  void InsertNodeRow(CCfgNode &n, CCfgNode *) override { log += "insert(" + n.DisplayName() + ") "; }
  void RemoveNodeRow(CCfgNode &n) override { log += "remove(" + n.DisplayName() + ") "; }
  void ExpandNode(CCfgNode &n) override { log += "expand(" + n.DisplayName() + ") "; }
  void SelectNode(CCfgNode &n) override { log += "select(" + n.DisplayName() + ") "; }
  std::optional<std::string> NewItemDialog(const std::string &caption, const std::string &label) override {
    log += "dialog(" + caption + "|" + label + ") ";
    // An empty queue answers like a queued nullopt, that is, as a cancelled dialog. The answer is
    // copied before its slot is erased, and a queued empty string stays distinct from a cancel.
    std::optional<std::string> a = answers.empty() ? std::nullopt : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    return a;
  }
  std::string log;
  std::vector<std::optional<std::string>> answers;
};

// The display names of a list, with the kinds' icons and flags:
// "name/icon/flags".
std::string names(const CCfgNodeList &list) {
  // The icon and flags are plain numbers. In the expected strings below, icon 0 is a section
  // without children, 1 one with children, 3 an item, 4 an IN entry and 5 an SN entry. Flags add
  // up: "Iich" gives 24, the 16 of "c" plus the 8 of "h"; entries found in a file show 4.
  std::string out;
  for (CCfgNode *n = list.first; n; n = n->next) {
    if (!out.empty()) out += ", ";
    out += n->DisplayName() + "/" + std::to_string(n->ClosedIcon()) + "/" + std::to_string(n->flags);
  }
  return out;
}

// Searches direct children only and compares the display name, so an alias or the brackets of a
// found section belong in `display`. The first match wins, and a missing child gives null, which
// callers must check before they dereference it.
CCfgNode *child(CCfgNode *parent, const std::string &display) {
  for (CCfgNode *n = parent->children.first; n; n = n->next)
    if (n->DisplayName() == display) return n;
  return nullptr;
}

// Gives each test its own tool environment, since gtest builds a new fixture object per test.
// Tests put ini, keyword and definition files below the environment's directory with write() and
// then load a definition whose F lines lead back to them.
class CfgModel : public ::testing::Test {
 protected:
  void SetUp() override {
    // BaseDirectory is what <etc>, <lib> and the like expand from, so files written as "etc/..."
    // are the ones the definitions name. The win setting points to a separate folder, which lets
    // the <Win> case be told apart from a plain subfolder.
    env.settings("[Directories]\nBaseDirectory = " + env.dir().path() + "\nwin = " + env.dir().file("windows") + "\n");
    etc = env.dir().file("etc");
  }
  std::string write(const std::string &name, const std::string &text) { return env.dir().write(name, text); }

  ToolEnvFixture env;
  std::string etc;
};

// Each text breaks one rule, and the load must fail with the 1-based line of the offence. Comment
// and blank lines count: "# c", an empty line and "C comment" give 3. In the last case "S 1 d"
// brings the level back to 1, so "Is 3 e" skips level 2 although a level 3 section came earlier.
TEST_F(CfgModel, SyntaxErrorsAtTheirLines) {
  struct Case {
    const char *name, *text;
    int line;
  } cases[] = {
      {"level jumps by two", "S 1 a\nIs 3 x\n", 2},
      {"attribute before any node", "# c\n\nC comment\n", 3},
      {"unknown code", "S 1 a\nX y\n", 2},
      {"lower-case attribute code", "S 1 a\nc text\n", 2},
      {"missing level", "S 1 a\nIs\n", 2},
      {"level 0", "S 0 a\n", 1},
      {"level not a number", "S 1x a\n", 1},
      {"missing name", "S 1 a\nIs 2   \n", 2},
      {"missing text", "S 1 a\nA \n", 2},
      {"unknown item kind", "S 1 a\nIx 2 b\n", 2},
      {"unknown modifier", "S 1 a\nIsq 2 b\n", 2},
      {"unknown section kind", "Sq 1 a\n", 1},
      {"listed new-section entry", "SNl 1 a\n", 1},
      {"default on a section", "S 1 a\nD 5\n", 2},
      {"prompt on an item", "S 1 a\nIs 2 b\nP p\n", 3},
      {"file name on a plain section", "S 1 a\nF x\n", 2},
      {"unknown folder", "Si 1 a\nF <nope>/x\n", 2},
      {"missing >", "Si 1 a\nF <lib/x\n", 2},
      {"empty folder name", "Si 1 a\nF <>/x\n", 2},
      {"unset winsys", "Si 1 a\nF <winsys>/x\n", 2},
      {"listed ini file", "Sil 1 a\n", 1},
      {"second template", "SN 1 a\nT b\nT c\n", 3},
      {"wildcard template that is no sibling", "Si 1 f\nF <etc>/zand.ini\nS 2 *\nT none\n", 4},
      {"listed section without a file", "Sl 1 a\n", 1},
      {"listed section in a keyword file", "St 1 k\nF <etc>/zand.config\nSl 2 s\n", 3},
      {"level goes up then jumps", "S 1 a\nS 2 b\nS 3 c\nS 1 d\nIs 3 e\n", 5},
  };
  for (const Case &c : cases) {
    CZdCfgDoc doc;
    // Starts at 0, which no case expects, so a load that fails without setting the line is caught
    // too.
    int line = 0;
    EXPECT_FALSE(doc.LoadDefinitionText(c.text, &line)) << c.name;
    EXPECT_EQ(line, c.line) << c.name;
  }
}

TEST_F(CfgModel, TreeOfTheDefinition) {
  CZdCfgDoc doc;
  int line = 0;
  // The faulty last line serves as a probe: an error at 17 shows that the 16 lines before it were
  // accepted, among them the long attribute words, the indented "S 2 sub" and the line ending in
  // CR LF.
  EXPECT_FALSE(doc.LoadDefinitionText("; comment\n"
                                     "S 1 Group\n"
                                     "Alias   The group  \n"
                                     "Comment group comment\n"
                                     "Help HIDD_GROUP\n"
                                     "IN 2 first\n"
                                     "Is 2 str\n"
                                     "IN 2 second\n"
                                     "Iich 2 int\n"
                                     "D 7\n"
                                     "IN 2 third\n"
                                     "P prompt\n"
                                     "  S 2 sub\n"
                                     "Is 3 deep\r\n"
                                     "SN 1 newsec\n"
                                     "T Group\n"
                                     "Sit 1 bad\n",
                                     &line));
  EXPECT_EQ(line, 17);  // "Sit" is no kind; CR LF ends a line, indentation is allowed
  // Loads into the same document after the failed attempt. The exact lists checked below would
  // show any node left over from the first load.
  ASSERT_TRUE(doc.LoadDefinitionText("S 1 Group\nAlias   The group  \nComment group comment\nHelp HIDD_GROUP\n"
                                     "IN 2 first\nIs 2 str\nIN 2 second\nIich 2 int\nD 7\nIN 2 third\nP prompt\n"
                                     "S 2 sub\nIs 3 deep\nSN 1 newsec\nT Group\n",
                                     &line));
  // The alias replaces the name on display, with the blanks around it dropped and the one inside
  // kept.
  EXPECT_EQ(names(doc.root), "The group  /1/0, newsec/5/0");
  CCfgNode *group = doc.root.first;
  // The IN entries in reverse order, before the other entries.
  EXPECT_EQ(names(group->children), "third/4/0, second/4/0, first/4/0, str/3/0, int/3/24, sub/1/0");
  CCfgNode *deep = child(child(group, "sub"), "deep");
  ASSERT_TRUE(deep);
  // Depth counts from 0 at the top: Group is 0, sub 1 and deep 2. Ancestor(2) then climbs two
  // steps from deep and arrives at Group.
  EXPECT_EQ(deep->Depth(), 2);
  EXPECT_EQ(deep->Ancestor(2), group);
  EXPECT_EQ(deep->DistanceTo(group), 2);
  // A node that is not an ancestor gives distance 0 and no error; newsec stands beside Group, not
  // above deep.
  EXPECT_EQ(deep->DistanceTo(doc.root.last), 0);
  // Neither deep nor sub has a comment or help entry of its own, so both lookups climb to Group.
  EXPECT_EQ(deep->InheritedComment().value_or("-"), "group comment");
  EXPECT_EQ(deep->InheritedHelpUrl().value_or("-"), "HIDD_GROUP");
  EXPECT_EQ(child(group, "int")->GetDefault().value_or("-"), "7");
  EXPECT_EQ(child(group, "third")->GetPrompt().value_or("-"), "prompt");
  EXPECT_FALSE(child(group, "first")->GetPrompt());
  EXPECT_EQ(group->FirstShownChild()->DisplayName(), "third");
  EXPECT_EQ(doc.root.last->GetTemplate().value_or("-"), "Group");
  // No file: no value, and no write.
  EXPECT_FALSE(child(group, "str")->GetValue());
  EXPECT_FALSE(child(group, "str")->SetValue("x"));
}

TEST_F(CfgModel, FolderNamesInAngleBrackets) {
  // "@" stands for the BaseDirectory, "W" for the win setting.
  struct Case {
    // `expect` is written in shorthand and expanded in the loop. "<li>" shows that a shortened
    // folder name is enough, "<LIB>" that case does not matter, and "<t>" that terminal is chosen
    // over tmp, which starts with the same letter.
    const char *file, *expect;
  } cases[] = {
      {"<lib>/a", "@/lib/a"}, {"<li>/a", "@/lib/a"},          {"<LIB>/a", "@/lib/a"}, {"<t>/a", "@/terminal/a"},
      {"<etc>", "@/etc"},     {"x/<tmp>/<bin>", "x/@/tmp/@/bin"}, {"<Win>/w.ini", "W/w.ini"}, {"plain", "plain"},
  };
  for (const Case &c : cases) {
    CZdCfgDoc doc;
    int line = 0;
    ASSERT_TRUE(doc.LoadDefinitionText(std::string("Si 1 f\nF ") + c.file + "\n", &line)) << c.file;
    std::string expect;
    // Replaces the two marks character by character: "W/w.ini" becomes the windows folder followed
    // by "/w.ini", as the lower-case w is no mark. A new case must not use a literal "@" or "W" in
    // its expected text.
    for (const char *p = c.expect; *p; ++p)
      expect += *p == '@' ? env.dir().path() : *p == 'W' ? env.dir().file("windows") : std::string(1, *p);
    EXPECT_EQ(doc.root.first->GetFileName().value_or("-"), expect) << c.file;
  }
}

TEST_F(CfgModel, IniValuesDefaultsAndIntegers) {
  // One key has blanks around "=" and the other has none; both values must come back without them.
  std::string ini = write("etc/zand.ini", "; servers\n[RUNSRV]\nService = 7375\nCount=3\n");
  CZdCfgDoc doc;
  int line = 0;
  ASSERT_TRUE(doc.LoadDefinitionText("Si 1 zand.ini\nF <etc>/zand.ini\nS 2 RUNSRV\nIs 3 Service\nD runsrv\n"
                                     "Ii 3 Count\nD 5\n",
                                     &line));
  CCfgNode *sec = child(doc.root.first, "RUNSRV");
  CCfgNode *service = child(sec, "Service"), *count = child(sec, "Count");
  EXPECT_EQ(service->GetValue().value_or("-"), "7375");
  EXPECT_EQ(count->GetValue().value_or("-"), "3");
  // Integers: whole 32-bit numbers only, leading blanks dropped.
  struct IntCase {
    const char *text;
    bool ok;
    const char *stored;
  } ints[] = {
      {"  42", true, "42"},          {"12abc", false, "42"},       {"2147483648", false, "42"},
      {"2147483647", true, "2147483647"}, {"-2147483648", true, "-2147483648"}, {"+8", true, "8"},
      {"8 ", false, "8"},            {"", true, "0"},              {"-", false, "0"},
  };
  // The cases build on each other, because `stored` is the value after the call, whether accepted
  // or refused. "12abc" is refused and leaves the 42 of the first case, and "-" leaves the 0 that
  // the empty text stored. Reordering the rows changes what they must expect.
  for (const IntCase &c : ints) {
    EXPECT_EQ(count->SetValue(std::string(c.text)), c.ok) << c.text;
    EXPECT_EQ(count->GetValue().value_or("-"), c.stored) << c.text;
  }
  // A value equal to the default removes the key; the declared item stays.
  RecordingView view;
  // Both texts equal their D lines, 5 and runsrv, so the keys go from the file while the section
  // header stays. Reading such an item afterwards gives an empty string, not the default and not a
  // missing value.
  EXPECT_TRUE(count->SetValue(std::string("5")));
  EXPECT_TRUE(service->SetValue(std::string("runsrv")));
  EXPECT_EQ(TempDir::read(ini), "; servers\n[RUNSRV]\n");
  EXPECT_EQ(service->GetValue().value_or("-"), "");
  EXPECT_EQ(view.log, "");
  EXPECT_EQ(names(sec->children), "Service/3/0, Count/3/0");
  // A value the file cannot hold is refused and leaves the file.
  EXPECT_FALSE(service->SetValue(std::string("a\nb")));
  EXPECT_EQ(TempDir::read(ini), "; servers\n[RUNSRV]\n");
}

TEST_F(CfgModel, WildcardListsUndeclaredSectionsOnce) {
  // The file holds the awkward cases: a section twice in different case, a header with only a
  // blank for a name, and sections declared before and after the wildcard.
  std::string ini = write("etc/zand.ini",
                          "[RUNSRV]\nService=1\n[rest]\nrunsrv=h:1\nother=x\n[REST]\n[Known]\n[zeta]\ndlg=@z\n[ ]\n");
  CZdCfgDoc doc;
  int line = 0;
  // Only the "c" item of Template is meant to be copied into found sections; "plain" must stay
  // behind. The wildcard has its own comment and help, which must win over the template's comment.
  ASSERT_TRUE(doc.LoadDefinitionText("Si 1 zand.ini\nF <etc>/zand.ini\n"
                                     "S 2 runsrv\nIs 3 Service\n"
                                     "S 2 Template\nC template comment\nIsc 3 runsrv\nD none\nIs 3 plain\n"
                                     "S 2 *\nT Template\nC found in the file\nH HIDD_FOUND\n"
                                     "Sl 2 zeta\n"
                                     "S 2 Known\n",
                                     &line))
      << line;
  CCfgNode *file = doc.root.first;
  // "[ ]" names no section; sections declared after the wildcard are not matched: Known and zeta
  // appear twice, as found (with the template's copies) and as declared.
  EXPECT_EQ(names(file->children),
            "runsrv/1/0, Template/1/0, /0/8, [Rest]/1/4, [Known]/1/4, [Zeta]/1/4, zeta/1/0, Known/0/0");
  // Found sections display their name in brackets with a capital first letter, while a_name holds
  // it without brackets. [rest] and [REST] share this one node.
  CCfgNode *rest = child(file, "[Rest]");
  EXPECT_EQ(rest->a_name.value_or("-"), "Rest");
  // The key "other" is in the file but not in this list, because a section made by the wildcard
  // shows the template's copies; listing the file's keys takes the "l" kind, as with zeta.
  EXPECT_EQ(names(rest->children), "runsrv/3/16");
  EXPECT_EQ(rest->a_comment.value_or("-"), "found in the file");
  EXPECT_EQ(rest->a_help_url.value_or("-"), "HIDD_FOUND");
  EXPECT_EQ(child(rest, "runsrv")->GetValue().value_or("-"), "h:1");
  EXPECT_EQ(child(rest, "runsrv")->GetDefault().value_or("-"), "none");
  // The template gets no copies of its own children.
  EXPECT_EQ(names(child(file, "Template")->children), "runsrv/3/16, plain/3/0");
  // The listed section shows the keys the file holds.
  EXPECT_EQ(names(child(file, "zeta")->children), "Dlg/3/4");
  // A deletable section is removed from the file and the view.
  RecordingView view;
  EXPECT_FALSE(child(file, "zeta")->SetValue(std::nullopt));  // declared: not deletable
  // Text is no valid value for a section; nullopt is the request to delete, and it succeeds only
  // on a deletable node. After the next line the node has left the tree, so `rest` must not be
  // used again.
  EXPECT_FALSE(rest->SetValue(std::string("x")));
  EXPECT_TRUE(rest->SetValue(std::nullopt));
  EXPECT_EQ(view.log, "remove([Rest]) ");
  EXPECT_FALSE(child(file, "[Rest]"));
  // (Only the first of two headers of the same name goes.)
  EXPECT_EQ(TempDir::read(ini), "[RUNSRV]\nService=1\n[REST]\n[Known]\n[zeta]\ndlg=@z\n[ ]\n");
  // A found item removed from its file leaves the view as well.
  view.log.clear();
  CCfgNode *dlg = child(child(file, "zeta"), "Dlg");
  EXPECT_TRUE(dlg->SetValue(std::nullopt));
  EXPECT_EQ(view.log, "remove(Dlg) ");
  // Only the dlg line goes. The emptied [zeta] header stays, and so does its declared node.
  EXPECT_EQ(TempDir::read(ini), "[RUNSRV]\nService=1\n[REST]\n[Known]\n[zeta]\n[ ]\n");
}

TEST_F(CfgModel, WildcardTemplateThatFollowsItIsNotCopiedIntoItself) {
  // A wildcard whose template follows it among the sections it gives
  // copies to: the others get one copy of each marked child, the template
  // none, and copying ends.
  CZdCfgDoc doc;
  int line = 0;
  // The wildcard has no T line, so loading makes no copies. They appear when SetTemplate is called
  // below, at which point all the siblings, Tmpl included, already exist.
  ASSERT_TRUE(doc.LoadDefinitionText("S 1 group\nS 2 *\nS 2 before\nS 2 Tmpl\nIsc 3 a\nIsc 3 b\nIs 3 c\nS 2 after\n", &line))
      << line;
  CCfgNode *group = doc.root.first;
  CCfgNode *wildcard = group->children.first;
  ASSERT_TRUE(wildcard->SetTemplate("Tmpl"));
  EXPECT_EQ(names(child(group, "before")->children), "a/3/16, b/3/16");
  // The marked children a and b appear once each, as declared. Had the template received copies,
  // they would be listed a second time here.
  EXPECT_EQ(names(child(group, "Tmpl")->children), "a/3/16, b/3/16, c/3/0");
  EXPECT_EQ(names(child(group, "after")->children), "a/3/16, b/3/16");
  EXPECT_FALSE(wildcard->SetTemplate("Tmpl"));  // one template only
}

TEST_F(CfgModel, KeywordFileListedOnceItsNameIsKnown) {
  std::string cfg = write("etc/zand.config", "# system\nVOLUME WORK .\nMSI WORK\nPRINTER 6 PIPE lp\nNUSERS 4\n");
  CZdCfgDoc doc;
  int line = 0;
  ASSERT_TRUE(doc.LoadDefinitionText("Stl 1 zand.config\nF <etc>/zand.config\nIN 2 New\nP key:\n", &line)) << line;
  CCfgNode *file = doc.root.first;
  // VOLUME and PRINTER lines are named by two words, NUSERS by one, and the rest of the line is
  // the value. The comment and the MSI line are not listed but must survive later writes.
  EXPECT_EQ(names(file->children), "New/4/0, VOLUME WORK/3/4, PRINTER 6/3/4, NUSERS/3/4");
  CCfgNode *printer = child(file, "PRINTER 6");
  EXPECT_EQ(printer->GetValue().value_or("-"), "PIPE lp");
  // The line is rewritten in place, so the order of the file and the lines around it stay as they
  // were.
  EXPECT_TRUE(printer->SetValue(std::string("FILE /tmp/p")));
  EXPECT_EQ(TempDir::read(cfg), "# system\nVOLUME WORK .\nMSI WORK\nPRINTER 6 FILE /tmp/p\nNUSERS 4\n");
  RecordingView view;
  EXPECT_TRUE(child(file, "VOLUME WORK")->SetValue(std::nullopt));
  EXPECT_EQ(view.log, "remove(VOLUME WORK) ");
  EXPECT_EQ(TempDir::read(cfg), "# system\nMSI WORK\nPRINTER 6 FILE /tmp/p\nNUSERS 4\n");
  // New items: only valid directive keys; an existing name is selected.
  CCfgNode *entry = child(file, "New");
  view.log.clear();
  // The five answers are used up one per Activate call: two spellings of an existing key, a new
  // key, an empty name and a cancel. The first two must select NUSERS instead of inserting a
  // duplicate.
  view.answers = {std::string("nusers"), std::string("NUSERS"), std::string("VOLUME DATA"), std::string(""),
                  std::nullopt};
  EXPECT_TRUE(entry->Activate(&view));   // "nusers" matches NUSERS without regard to case
  EXPECT_TRUE(entry->Activate(&view));
  EXPECT_TRUE(entry->Activate(&view));
  EXPECT_TRUE(entry->Activate(&view));  // empty: nothing
  EXPECT_TRUE(entry->Activate(&view));  // cancel: nothing
  EXPECT_EQ(view.log,
            "dialog(New|key:) select(NUSERS) dialog(New|key:) select(NUSERS) dialog(New|key:) insert(VOLUME DATA) "
            "expand(zand.config) select(VOLUME DATA) dialog(New|key:) dialog(New|key:) ");
  CCfgNode *data = child(file, "VOLUME DATA");
  ASSERT_TRUE(data);
  EXPECT_TRUE(data->Is(CFG_DELETABLE));
  // The new item exists only in the tree and reads as empty; the file gets no line from merely
  // naming it.
  EXPECT_EQ(data->GetValue().value_or("-"), "");
  EXPECT_EQ(TempDir::read(cfg), "# system\nMSI WORK\nPRINTER 6 FILE /tmp/p\nNUSERS 4\n");  // nothing written yet
  view.answers = {std::string("MSI X")};
  EXPECT_FALSE(entry->Activate(&view));  // not a directive key
}

TEST_F(CfgModel, NewSectionFromItsTemplate) {
  std::string ini = write("etc/zand.ini", "[localhost]\nrunsrv=h\n");
  CZdCfgDoc doc;
  int line = 0;
  // The SN entry names its template before that section is declared, and "broken" names one that
  // does not exist, yet the load succeeds. For a new-section entry a missing template shows up
  // only on Activate, which then returns false, whereas a wildcard's missing template fails the
  // load.
  ASSERT_TRUE(doc.LoadDefinitionText("Si 1 zand.ini\nF <etc>/zand.ini\nSN 2 New host\nP Host name:\nT localhost\n"
                                     "S 2 localhost\nC host\nIsc 3 runsrv\nIs 3 notcopied\nSN 2 broken\nT none\n",
                                     &line))
      << line;
  RecordingView view;
  CCfgNode *file = doc.root.first;
  CCfgNode *entry = child(file, "New host");
  view.answers = {std::string("Web1"), std::string("LOCALHOST")};
  EXPECT_TRUE(entry->Activate(&view));
  EXPECT_TRUE(entry->Activate(&view));
  EXPECT_EQ(view.log,
            "dialog(New host|Host name:) insert(Web1) expand(zand.ini) select(Web1) dialog(New host|Host name:) "
            "select(localhost) ");
  CCfgNode *web = child(file, "Web1");
  ASSERT_TRUE(web);
  // The new section carries the deletable flag alone, takes the template's comment, and receives a
  // copy of runsrv but not of the unmarked item.
  EXPECT_EQ(web->flags, CFG_DELETABLE);
  EXPECT_EQ(web->a_comment.value_or("-"), "host");
  EXPECT_EQ(names(web->children), "runsrv/3/16");
  EXPECT_TRUE(child(web, "runsrv")->SetValue(std::string("w:9")));
  // The [Web1] header is written along with its first value, after a separating blank line; the
  // existing section is untouched.
  EXPECT_EQ(TempDir::read(ini), "[localhost]\nrunsrv=h\n\n[Web1]\nrunsrv=w:9\n");
  EXPECT_FALSE(child(file, "broken")->Activate(&view));
  // Activating a plain node expands or collapses it.
  view.log.clear();
  EXPECT_TRUE(web->Activate(&view));
  EXPECT_FALSE(child(web, "runsrv")->Activate(&view));
  EXPECT_EQ(view.log, "toggle(Web1) toggle(runsrv) ");
}

TEST_F(CfgModel, TheShippedDefinitionLoads) {
  write("etc/zand.config", "VOLUME WORK .\nPRINTER 6 PIPE lp\n");
  write("etc/zand.ini", "[RUNSRV]\nService=runsrv\n[apphost]\nrunsrv=apphost:7375\n");
  std::string def = TempDir::read(std::string(ZAND_SOURCE_DIR) + "/zandcfg/zandcfg.cfg");
  // OnNewDocument takes the definition from lib/zandcfg.cfg below the BaseDirectory, so the
  // shipped text is copied there first. The two etc files must also exist before the load, since
  // the lists checked below include entries found in them.
  write("lib/zandcfg.cfg", def);
  CZdCfgDoc doc;
  ASSERT_TRUE(doc.OnNewDocument()) << env.debug;
  EXPECT_EQ(names(doc.root), "System configuration (zand.config)/1/0, Hosts and servers (zand.ini)/1/0");
  EXPECT_EQ(names(doc.root.first->children), "New directive/4/0, VOLUME WORK/3/4, PRINTER 6/3/4");
  CCfgNode *ini = doc.root.last;
  // Only apphost shows up as a found section behind the hidden wildcard entry; RUNSRV gets no
  // bracketed node of its own.
  EXPECT_EQ(names(ini->children),
            "New host/5/0, Run servers/1/0, Dialog servers/1/0, localhost/1/0, /0/8, [Apphost]/1/4");
  CCfgNode *apphost = child(ini, "[Apphost]");
  EXPECT_EQ(child(apphost, "runsrv")->GetValue().value_or("-"), "apphost:7375");
  EXPECT_EQ(apphost->InheritedHelpUrl().value_or("-"), "HIDD_ZANDCFG_ZAND_INI");
  EXPECT_EQ(child(child(ini, "Dialog servers"), "Service")->GetDefault().value_or("-"), "8011");
  // The help configuration names the shipped page.
  std::string help = TempDir::read(std::string(ZAND_SOURCE_DIR) + "/toolutil/html/zdhelp.cfg");
  // The line breaks on both sides make this match a whole line, not part of a longer one.
  EXPECT_NE(help.find("\nM index.html\n"), std::string::npos);
}

TEST_F(CfgModel, DefinitionFileErrors) {
  CZdCfgDoc doc;
  // No definition file: the load fails without a message.
  EXPECT_FALSE(doc.OnNewDocument());
  EXPECT_TRUE(env.boxes.empty());
  std::string def = write("lib/zandcfg.cfg", "S 1 a\nIs 3 b\n");
  EXPECT_FALSE(doc.OnNewDocument());
  // Must be an ASSERT, because the next check indexes the first box.
  ASSERT_EQ(env.boxes.size(), 1u);
  EXPECT_EQ(env.boxes[0].text, "Syntax error in configuration file:\nFile " + def + ", Line 2");
  // The debug text has the same message on one line, with a blank where the box has a line break.
  // Comparing the whole text also shows that the earlier load without a definition file logged
  // nothing.
  EXPECT_EQ(env.debug, "*** Error: Syntax error in configuration file: File " + def + ", Line 2\n");
}

}  // namespace
