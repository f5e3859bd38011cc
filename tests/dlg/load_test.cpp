// Dialog description files: one small file (with its includes) per case,
// the status, message and line of the load, and what the toolkit then
// holds.
#include <gtest/gtest.h>

#include <utility>

#include "support/tempdir.h"
#include "tests/dlg/script.h"

namespace {

// Checks what dm_load returns and what it leaves in the toolkit, mostly from a table in which a
// row holds the input files and the expected outcome. For a row, Load.Run writes the files to a
// temporary folder, loads the first, compares status, line and message, then runs the row's script
// against the objects now held. Many failing rows end by asking for .first and expecting null,
// which shows that a failed load took back the dialogs it had made. The LoadFile tests cover what
// a row cannot express: a main file that does not exist, a dialog made before the load, and the
// trace hooks.
struct LoadCase {
  const char *name;
  std::vector<std::pair<std::string, std::string>> files;  // the first is loaded
  int status;
  // Counts lines over the main file and its includes together. GoodTree expects 17: 14 lines of
  // main.dlg plus 3 of inc/part.dlg.
  int line;
  // Compared as a whole. "$DIR" stands for the temporary folder, whose path is known only when the
  // test runs.
  std::string message;
  std::vector<std::string> after;  // script run after the load
};

// Each row of cases becomes one test, reached through GetParam.
class Load : public dlgtest::Fresh, public testing::WithParamInterface<LoadCase> {};

TEST_P(Load, Run) {
  const LoadCase &c = GetParam();
  TempDir dir;
  // The value is a relative path on purpose. IncludeFromEnvironment does write parts/x.dlg into
  // the temporary folder, yet expects status 2 and a message without that folder, so a name that
  // starts with a variable is not looked up beside the including file.
  ScopedEnv env("ZDLGPARTS", "parts");
  // The UnsetVariable rows need this name undefined, whatever the environment of the test run
  // holds.
  ScopedEnv none("ZDLGUNSET", nullptr);
  // All files must be in place before the load, since includes are opened while it runs.
  for (const auto &f : c.files) dir.write(f.first, f.second);
  std::string path = dir.file(c.files.front().first);
  std::string msg;
  // No row expects -1, so a load that failed to store a line would show up here, even for
  // EmptyFile, which expects 0.
  int line = -1;
  EXPECT_EQ(dm_load(path.c_str(), &msg, &line), c.status);
  EXPECT_EQ(line, c.line);
  std::string want = c.message;
  // Only the first "$DIR" is replaced. BadVariable's "$/y.dlg" does not match and is compared as
  // written.
  size_t at = want.find("$DIR");
  if (at != std::string::npos) want.replace(at, 4, dir.path());
  EXPECT_EQ(msg, want);
  // Runs after failed loads too, and does nothing for a row with an empty script.
  dlgtest::run_script(c.after);
}

const LoadCase cases[] = {
    {"GoodTree",
     {{"main.dlg",
       "# a comment line\n"
       "W = 40\n"
       "W = 99\n"
       "Title = \"Orders\"\n"
       "dialog main {\n"
       "  .w = W  .h = 010\n"
       "  .title = Title\n"
       "  .kbind[13] = 0x10   # a trailing comment\n"
       "  pushbutton ok { .text = \"&OK\" .x = -1\n"
       "  }\n"
       "  include \"inc/part.dlg\"\n"
       "  .ok.rule\n"
       "    = -3\n"
       "}\n"},
      {"inc/part.dlg", "groupbox g {\n checkbox c { .text = \"Check\" }\n}\n"}},
     0,
     17,
     "",
     {"G main.w -> i:40", "G main.h -> i:8", "G main.title -> s:Orders", "G main.kbind[1] -> i:13",
      "S main.kbind[13] 0 -> 0", "G main.ok.w -> i:4", "G main.ok.x -> i:18", "G main.ok.rule -> i:-3",
      "G main.g.c.text -> s:Check", "G main.g.next -> null"}},
    {"EmptyFile", {{"e.dlg", ""}}, 0, 0, "", {"G .first -> null"}},
    {"OutsideAnObject", {{"a.dlg", "\n\n.x = 1\n"}}, 3, 3, "Not inside object", {}},
    {"ExtraBrace", {{"a.dlg", "dialog a {\n}\n}\n"}}, 3, 3, "Extra '}'", {"G a.x -> status 7"}},
    {"MissingBrace", {{"a.dlg", "dialog a {\n dialog b {\n"}}, 3, 2, "Missing '}', level = 2", {}},
    {"MissingQuote", {{"a.dlg", "dialog a {\n .title = \"Orders\n}\n"}}, 3, 2, "Missing quote", {}},
    {"AttributeExpected", {{"a.dlg", "dialog a {\n . = 1\n}\n"}}, 3, 2, "Attribute expected", {}},
    {"IndexExpected", {{"a.dlg", "dialog a {\n .kbind[x] = 1\n}\n"}}, 3, 2, "Attribute index expected", {}},
    {"BracketExpected", {{"a.dlg", "dialog a {\n .kbind[1 = 1\n}\n"}}, 3, 2, "']' Expected", {}},
    {"EqualsExpected", {{"a.dlg", "dialog a {\n .x 1\n}\n"}}, 3, 2, "'=' Expected", {}},
    {"ValueNotDefined", {{"a.dlg", "dialog a {\n .x = Width\n}\n"}}, 3, 2, "Width: Attribute value not defined", {}},
    {"ValueExpected", {{"a.dlg", "dialog a {\n .x = {\n}\n"}}, 3, 2, "Attribute value expected", {}},
    {"DefineValueExpected", {{"a.dlg", "W = }\n"}}, 3, 1, "define: attribute value expected", {}},
    {"ObjectNameExpected", {{"a.dlg", "dialog \"a\" {\n}\n"}}, 3, 1, "Object name expected: unexpected token 0x02", {}},
    {"BraceExpected", {{"a.dlg", "dialog a\n(\n"}}, 3, 2, "'{' Expected", {}},
    {"IdentifierExpected", {{"a.dlg", "dialog a {\n}\n= 1\n"}}, 3, 3, "Identifier expected: unexpected token 0x3d", {}},
    {"SetFails",
     {{"a.dlg", "dialog a {\n .title = 5\n}\n"}}, 10, 2, "DLG SET \"a.title\",... failed", {"G .first -> null"}},
    {"NewFails",
     {{"a.dlg", "dialog a {\n frob b {\n }\n}\n"}}, 11, 2, "DLG NEW \"a.b\",\"frob\" failed", {"G .first -> null"}},
    // Eight open objects are accepted, a ninth gives status 4.
    {"EightNested",
     {{"a.dlg", "dialog a { groupbox b { groupbox c { groupbox d { groupbox e { groupbox f { groupbox g {\n"
                "groupbox h { } } } } } } } }\n"}},
     0, 2, "", {"G a.b.c.d.e.f.g.h.class -> s:GroupBox"}},
    {"NineNested",
     {{"a.dlg", "dialog a { groupbox b { groupbox c { groupbox d { groupbox e { groupbox f { groupbox g {\n"
                "groupbox h { groupbox i { } } } } } } } } }\n"}},
     4, 2, "Nesting to deep, MAX_DEPTH is 8", {"G .first -> null"}},
    // An error in the second dialog removes the first as well.
    {"SecondDialogFails",
     {{"a.dlg", "dialog one {\n pushbutton ok { }\n}\ndialog two {\n .x = \"no\"\n}\n"}},
     10, 5, "DLG SET \"two.x\",... failed", {"G .first -> null"}},
    // A dialog that the file renames is still removed.
    {"RenamedDialogRemoved",
     {{"a.dlg", "dialog one {\n .id = \"other\"\n}\n}\n"}}, 3, 4, "Extra '}'", {"G .first -> null"}},
    // A limit status of a set counts as success: the field keeps what fits.
    {"SpaceStatusOfASetIsSuccess",
     {{"a.dlg", "dialog a {\n edittext e { .maxchars = 3\n .add = \"long text\" .add = \"ok\" }\n}\n"}}, 0, 4, "",
     {"G a.e.content -> s:ok"}},
    {"OptionalIncludeMissing", {{"a.dlg", "include \"?none.dlg\"\ndialog a { }\n"}}, 0, 2, "", {"G a.class -> s:Dialog"}},
    {"RequiredIncludeMissing",
     {{"a.dlg", "dialog z { }\ninclude \"none.dlg\"\n"}}, 2, 2, "$DIR/none.dlg: Unable to open include file",
     {"G .first -> null"}},
    {"IncludeFromEnvironment",
     {{"a.dlg", "include \"$ZDLGPARTS/x.dlg\"\n"}, {"parts/x.dlg", "dialog e { }\n"}}, 2, 1,
     "parts/x.dlg: Unable to open include file", {}},
    {"UnsetVariable",
     {{"a.dlg", "include \"$ZDLGUNSET/x.dlg\"\n"}}, 3, 1, "ZDLGUNSET: Environment variable not defined", {}},
    {"UnsetVariableOptional", {{"a.dlg", "include \"?$ZDLGUNSET/x.dlg\"\ndialog a { }\n"}}, 0, 2, "", {}},
    {"BadVariable", {{"a.dlg", "include \"x/$/y.dlg\"\n"}}, 3, 1, "$/y.dlg: Bad environment variable", {}},
    {"IncludeNameExpected", {{"a.dlg", "include x\n"}}, 3, 1, "include: File name expected", {}},
    // The main file and two nested includes; a third is too deep.  Lines
    // are counted over every file read.
    {"IncludesTwoDeep",
     {{"a.dlg", "dialog a {\ninclude \"b.dlg\"\n}\n"},
      {"b.dlg", "groupbox b {\ninclude \"c.dlg\"\n}\n"},
      {"c.dlg", "pushbutton c { }\n"}},
     0, 7, "", {"G a.b.c.class -> s:PushButton"}},
    {"IncludesThreeDeep",
     {{"a.dlg", "dialog a {\ninclude \"b.dlg\"\n}\n"},
      {"b.dlg", "include \"c.dlg\"\n"},
      {"c.dlg", "include \"d.dlg\"\n"},
      {"d.dlg", "pushbutton d { }\n"}},
     3, 4, "Include: File nesting too deep", {"G .first -> null"}},
    // A line of any length is read whole and counted once.
    {"LongLine",
     {{"a.dlg", "dialog a {\n.title = \"" + std::string(600, 'x') + "\" .w = 5\n.h = 2\n}\n"}}, 0, 4, "",
     {"G a.w -> i:5", "G a.h -> i:2"}},
    // Templates: a class given by the path of an object.
    {"TemplateClass",
     {{"a.dlg", "dialog t {\n pushbutton b { .text = \"&Yes\" }\n}\ndialog u {\n t.b copy { }\n}\n"}}, 0, 6, "",
     {"G u.copy.text -> s:&Yes"}},
};

// The row's name becomes the end of the test's name, as in Files/Load.Run/GoodTree, so googletest
// needs it unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, Load, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<LoadCase> &i) { return std::string(i.param.name); });

class LoadFile : public dlgtest::Fresh {};

TEST_F(LoadFile, MissingFileIsStatus2AtLine0) {
  TempDir dir;
  std::string msg;
  int line = -1;
  std::string path = dir.file("none.dlg");
  EXPECT_EQ(dm_load(path.c_str(), &msg, &line), DS_FILE);
  // Nothing was read, so the line is 0; the -1 set above proves that the load stored it.
  EXPECT_EQ(line, 0);
  EXPECT_EQ(msg, path + ": Unable to open dialog file");
}

// A failed load leaves the dialogs that were there before it.
TEST_F(LoadFile, FailureKeepsOtherDialogs) {
  TempDir dir;
  // Made directly, not by a load, so the clean-up after the failure below has no claim on it.
  ASSERT_EQ(dm_new("keep", "dialog"), 0);
  // The file's dialog has the same name, so its creation is refused. A clean-up that deleted by
  // name without regard to who made the dialog would remove the older one.
  std::string path = dir.write("a.dlg", "dialog keep {\n}\n");
  std::string msg;
  int line;
  EXPECT_EQ(dm_load(path.c_str(), &msg, &line), DS_DUPLICATE);
  EXPECT_EQ(msg, "DLG NEW \"keep\",\"dialog\" failed");
  // The class can still be read, so the earlier dialog survived.
  dlgtest::run_script({"G keep.class -> s:Dialog"});
}

// The lines read are traced at level 3.
TEST_F(LoadFile, TraceAtLevel3) {
  TempDir dir;
  // Static because the hook below captures nothing and could not otherwise reach it; cleared since
  // it keeps its text if the test is repeated in one process.
  static std::string traced;
  traced.clear();
  dlg_env.trace_level = [] { return 3; };
  dlg_env.trace = [](const char *t) { traced += t; };
  std::string path = dir.write("a.dlg", "\n  # skipped\ndialog a {\n  }\n");
  std::string msg;
  int line;
  EXPECT_EQ(dm_load(path.c_str(), &msg, &line), 0);
  EXPECT_EQ(traced, "3: dialog a {\n4:   }\n");
}

}  // namespace
