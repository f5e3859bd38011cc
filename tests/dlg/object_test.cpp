// Dialog objects and attributes: creation and deletion statuses, names and
// paths, the common attributes, templates and the simple classes'
// attributes, as scripts of toolkit operations.
#include <gtest/gtest.h>

#include "tests/dlg/script.h"

namespace {

using dlgtest::run_script;

// One table row: the name becomes the test's suffix, the lines its steps.
struct Script {
  const char *name;
  // Each line gives an operation, a path, any argument and, after "->", the expected outcome: N
  // creates, S sets, G reads, D deletes. N, S and D expect a status; G expects a value marked s:
  // or i:, or null, none or a status. As the scripts use them, 0 is success, 6 a name already
  // taken whatever its case, 7 a bad name or absent object, 8 an unknown attribute or malformed
  // index, 9 a parent that cannot take the child, 10 a value of the wrong type, 11 a refused
  // value, class or index, and 12 a refused focus.
  std::vector<std::string> lines;
};

// The scripts count on starting with no objects: a "main" left by an earlier script would turn the
// opening "N main dialog -> 0" into status 6.
class Objects : public dlgtest::Fresh, public testing::WithParamInterface<Script> {};

// State carries over from line to line, so the order within a script matters. In KeyBindings, for
// example, index 2 holds key 266 until binding 13 is set to 0; then 266 moves up to index 1.
TEST_P(Objects, Run) { run_script(GetParam().lines); }

// Some expected numbers are derived. A centred x is half the room left: (80 - 40) / 2 = 20 on the
// screen, (40 - 10) / 2 = 15 inside main, and (80 - 100) / 2 = -10 for a dialog wider than the
// screen. Children take the high 16 bits of the dialog's colour, so 327682, which is 5 * 65536 +
// 2, gives 5. A label's width counts neither the marker & nor later lines: \&a&b shows as &ab, 3
// cells plus 4 for the check box, 7. A function name of 15 characters passes and one of 16 fails.
const Script scripts[] = {
    {"CreationStatuses",
     {"N main dialog -> 0", "N Main dialog -> 6", "N main.ok pushbutton -> 0", "N main.OK checkbox -> 6",
      "N main.x frobnicate -> 11", "N main.a-b pushbutton -> 7", "N main. pushbutton -> 7", "N nosuch.x pushbutton -> 7",
      "N main.ok.x pushbutton -> 9", "N box groupbox -> 0", "N box.x pushbutton -> 9", "N main.sub dialog -> 0",
      "N main.sub.x pushbutton -> 9", "N main.grp groupbox -> 0", "N main.grp.x checkbox -> 0",
      "G MAIN.OK.class -> s:PushButton", "G main.grp.X.class -> s:CheckBox"}},
    {"AttributeStatuses",
     {"N main dialog -> 0", "S main 1 -> 7", "G main -> status 7", "G nosuch.x -> status 7", "G main.tit -> status 8",
      "G main.title -> null", "S main.class \"x\" -> 8", "G main.kbcode -> status 8", "G main.x[1] -> status 8",
      "G main.kbind[1 -> status 8", "G main.kbind[a] -> status 8", "G main.kbind[-1] -> status 8",
      "S main.x \"5\" -> 10", "S main.title 5 -> 10", "S main.visible \"1\" -> 10", "S main.udata \"u\" -> 0",
      "G main.udata -> s:u", "S main.udata 7 -> 0", "G main.udata -> i:7", "S main.udata none -> 0",
      "G main.udata -> none", "G .title -> status 8", "G .x -> status 8", "S .x 1 -> 7"}},
    {"ToolkitFirstAndNext",
     {"G .first -> null", "N one dialog -> 0", "N two dialog -> 0", "N three dialog -> 0", "D two -> 0",
      "G .first -> s:one", "G .next -> s:three", "G .next -> null", "G .first -> s:one",
      "N one.a pushbutton -> 0", "N one.b pushbutton -> 0", "G one.first -> s:one.a", "G one.a.next -> s:one.b",
      "G one.b.next -> null", "G one.b.first -> null"}},
    {"CentringUsesTheCurrentWidth",
     {"N main dialog -> 0", "S main.w 40 -> 0", "S main.x -1 -> 0", "G main.x -> i:20", "S main.h 10 -> 0",
      "S main.y -3 -> 0", "G main.y -> i:7", "N main.b pushbutton -> 0", "S main.b.w 10 -> 0", "S main.b.x -1 -> 0",
      "G main.b.x -> i:15", "S main.w 100 -> 0", "S main.x -1 -> 0", "G main.x -> i:-10"}},
    {"KeyBindings",
     {"N main dialog -> 0", "G main.kbind -> i:0", "S main.kbind[13] 5 -> 0", "S main.kbind[13] 7 -> 0",
      "S main.kbind[266] 9 -> 0", "G main.kbind -> i:2", "G main.kbind[1] -> i:13", "G main.kbind[2] -> i:266",
      "G main.kbind[3] -> status 11", "S main.kbind[13] 0 -> 0", "G main.kbind[1] -> i:266", "S main.kbind 1 -> 0",
      "G main.kbind -> i:0"}},
    {"FunctionNames",
     {"N main dialog -> 0", "S main.function \"Check\" -> 0", "G main.function -> s:Check",
      "S main.function \"check\" -> 11", "S main.function \"C_2x\" -> 0", "S main.function \"CX\" -> 11",
      "S main.function \"A234567890abcde\" -> 0", "S main.function \"A234567890abcdef\" -> 11",
      "S main.function \"C-x\" -> 11", "G main.function -> s:A234567890abcde", "S main.function \"\" -> 0",
      "G main.function -> null"}},
    // Renaming follows the rules of creation: a name that could not be
    // created, or that a sibling (or the object itself) has, is refused.
    {"RenameThroughId",
     {"N main dialog -> 0", "N other dialog -> 0", "N main.ok pushbutton -> 0", "N main.no pushbutton -> 0",
      "S main.ok.id \"NO\" -> 6", "S main.ok.id \"OK\" -> 6", "S main.ok.id \"a.b\" -> 7",
      "S main.ok.id \"x\\\"y\" -> 7", "S main.ok.id \"\" -> 7", "S main.ok.id \"yes\" -> 0", "G main.yes.id -> s:yes",
      "G main.ok.id -> status 7", "S main.id \"Other\" -> 6", "S main.id \"first\" -> 0", "G first.yes.class -> s:PushButton"}},
    {"CommonValues",
     {"N main dialog -> 0", "N main.ok pushbutton -> 0", "G main.visible -> i:0", "G main.ok.visible -> i:1",
      "G main.ok.sensitive -> i:1", "G main.sensitive -> i:1", "S main.ok.help \"tag\" -> 0", "G main.ok.help -> s:tag",
      "G main.focusobj -> null", "S main.ok.focus 1 -> 0", "G main.focusobj -> s:main.ok", "G main.ok.focus -> i:1",
      "G main.focus -> i:0", "S main.ok.evmask 5 -> 0", "G main.ok.evmask -> i:5", "S main.ok.kbcode 65 -> 11",
      "S main.ok.kbcode 32 -> 0", "S main.kbcode 32 -> 0", "G main.ok.id -> s:ok"}},
    {"FocusNeedsAFocusableObject",
     {"N main dialog -> 0", "N main.t statictext -> 0", "S main.t.focus 1 -> 12", "S main.focus 1 -> 12",
      "N main.b pushbutton -> 0", "S main.b.sensitive 0 -> 0", "S main.focus 1 -> 12", "S main.b.sensitive 1 -> 0",
      "S main.t.focus 1 -> 0", "G main.focusobj -> s:main.b"}},
    {"ColoursOfChildren",
     {"N main dialog -> 0", "S main.fgc 0x030001 -> 0", "S main.bgc 327682 -> 0", "N main.ok pushbutton -> 0",
      "G main.ok.fgc -> i:3", "G main.ok.bgc -> i:5"}},
    {"DialogAttributes",
     {"N main dialog -> 0", "G main.border -> i:3", "G main.f1 -> i:-1", "G main.f2 -> i:0", "S main.cr 9 -> 0",
      "G main.cr -> i:9", "S main.f9 4 -> 0", "G main.f9 -> i:4", "S main.border 5 -> 11", "S main.border -1 -> 11",
      "S main.border 0 -> 0", "G main.border -> i:0", "S main.alt 27 -> 0", "G main.alt -> i:27",
      "N main.g groupbox -> 0", "G main.g.border -> i:1", "G main.g.f1 -> status 8", "S main.title \"Hi\" -> 0",
      "G main.title -> s:Hi"}},
    {"LabelsAndButtons",
     {"N main dialog -> 0", "N main.ok pushbutton -> 0", "S main.ok.text \"&OK\" -> 0", "G main.ok.w -> i:4",
      "G main.ok.h -> i:1", "G main.ok.text -> s:&OK", "G main.ok.border -> i:1", "G main.ok.adjust -> i:2",
      "S main.ok.border 5 -> 11", "S main.ok.adjust 3 -> 11", "S main.ok.adjust 0 -> 0", "N main.c checkbox -> 0",
      "S main.c.text \"\\&a&b\\nrest\" -> 0", "G main.c.w -> i:7", "N main.s statictext -> 0",
      "S main.s.text \"Name\" -> 0", "G main.s.w -> i:4", "S main.s.w 9 -> 0", "S main.s.text \"Longer name\" -> 0",
      "G main.s.w -> i:9", "G main.s.sensitive -> i:0"}},
    {"CheckAndRadioButtons",
     {"N main dialog -> 0", "N main.c checkbox -> 0", "G main.c.active -> i:0", "S main.c.active 5 -> 0",
      "G main.c.active -> i:5", "S main.c.kbcode 32 -> 0", "G main.c.active -> i:0", "S main.c.kbcode 32 -> 0",
      "G main.c.active -> i:1", "N main.g groupbox -> 0", "N main.g.r1 radiobutton -> 0",
      "N main.g.r2 radiobutton -> 0", "N main.r3 radiobutton -> 0", "G main.g.r1.activebtn -> null",
      "S main.r3.active 1 -> 0", "S main.g.r1.active 1 -> 0", "S main.g.r2.active 7 -> 0", "G main.g.r1.active -> i:0",
      "G main.g.r2.active -> i:1", "G main.g.r1.activebtn -> s:main.g.r2", "G main.r3.active -> i:1",
      "S main.g.r2.active 0 -> 0", "G main.g.r2.activebtn -> null", "S main.g.r1.kbcode 32 -> 0",
      "G main.g.r2.activebtn -> s:main.g.r1", "G main.g.r2.activebtn[1] -> status 8"}},
    {"ScrollBarValues",
     {"N main dialog -> 0", "N main.s scrollbar -> 0", "G main.s.maxvalue -> i:100", "G main.s.linemotion -> i:1",
      "G main.s.pagemotion -> i:0", "S main.s.maxvalue -5 -> 0", "G main.s.maxvalue -> i:0", "S main.s.maxvalue 100 -> 0",
      "S main.s.curvalue 100 -> 0", "S main.s.kbcode 258 -> 0", "G main.s.curvalue -> i:100",
      "S main.s.kbcode 260 -> 11", "S main.s.kbcode 259 -> 0", "G main.s.curvalue -> i:99",
      "S main.s.kbcode 262 -> 0", "G main.s.curvalue -> i:0", "S main.s.kbcode 347 -> 0",
      "G main.s.curvalue -> i:100", "S main.s.direction 1 -> 0", "S main.s.kbcode 258 -> 11",
      "S main.s.kbcode 260 -> 0", "G main.s.curvalue -> i:99"}},
    {"DeleteFreesRowsAndFocus",
     {"N main dialog -> 0", "N main.ok pushbutton -> 0", "S main.ok.focus 1 -> 0", "D main.ok -> 0",
      "G main.focusobj -> null", "D main.ok -> 7", "D main -> 0", "G main.x -> status 7", "N main dialog -> 0"}},
};

// The lambda replaces the numeric suffix with the script's name, so a failure reads
// Scripts/Objects.Run/KeyBindings. GoogleTest needs these names to be unique and free of blanks
// and punctuation.
INSTANTIATE_TEST_SUITE_P(Scripts, Objects, testing::ValuesIn(scripts),
                         [](const testing::TestParamInfo<Script> &i) { return std::string(i.param.name); });

// Same fixture base without the parameter, for tests that use TEST_F.
class Toolkit : public dlgtest::Fresh {};

// Fills the object table to DM_ROWS, checks that one more dialog is refused, then frees a row in
// the middle to see that it is used again.
TEST_F(Toolkit, FiftyRowsThenStatus4) {
  for (int i = 0; i < DM_ROWS; ++i) {
    std::string name = "d";
    name += std::to_string(i);
    // The assertion stops at the first failure, since the later checks mean nothing unless the
    // table is exactly full.
    ASSERT_EQ(dm_new(name.c_str(), "dialog"), 0) << i;
  }
  EXPECT_EQ(dm_new("extra", "dialog"), DS_SPACE);
  // A row in the middle, not the last, so that reusing the row can be told from appending at the
  // end.
  EXPECT_EQ(dm_delete("d17"), 0);
  EXPECT_EQ(dm_new("extra", "dialog"), 0);
  DialogValue v;
  // The freed row is reused: the new dialog comes in row order where d17 was.
  ASSERT_EQ(dm_get(".first", &v), 0);
  // .first has returned row 0, so 17 steps of .next end on row 17, the one that d17 gave up.
  for (int i = 0; i < 17; ++i) ASSERT_EQ(dm_get(".next", &v), 0);
  EXPECT_EQ(v.s, "extra");
  // The table is full again here, yet a null name or class must give DS_FAILURE and not DS_SPACE.
  EXPECT_EQ(dm_new(nullptr, "dialog"), DS_FAILURE);
  EXPECT_EQ(dm_new("x", nullptr), DS_FAILURE);
}

// Giving an object's path in place of a class copies that object with its children. The copy keeps
// the children's order and reports them under its own path, a.b.ok and then a.b.ok2. The last two
// lines change the template's text and read the old one from the copy, which proves that they
// share nothing there.
TEST_F(Toolkit, TemplateCopiesTheTreeAndItsAttributes) {
  run_script({"N x dialog -> 0", "N x.y groupbox -> 0", "S x.y.w 30 -> 0", "S x.y.rule 4 -> 0",
              "S x.y.kbind[13] 2 -> 0", "S x.y.function \"Cb\" -> 0", "N x.y.ok pushbutton -> 0",
              "S x.y.ok.text \"&Go\" -> 0", "N x.y.ok2 checkbox -> 0", "N a dialog -> 0", "N a.b x.y -> 0",
              "G a.b.class -> s:GroupBox", "G a.b.w -> i:30", "G a.b.rule -> i:4", "G a.b.kbind[1] -> i:13",
              "G a.b.function -> s:Cb", "G a.b.ok.text -> s:&Go", "G a.b.first -> s:a.b.ok", "G a.b.ok.next -> s:a.b.ok2",
              "S x.y.ok.text \"changed\" -> 0", "G a.b.ok.text -> s:&Go"});
}

// A template that holds the new object is copied as it was before.
TEST_F(Toolkit, TemplateThatHoldsTheCopy) {
  // The new a.g.c lies inside its own template a, so a copy that followed the live tree would meet
  // itself. The null after a.g.c.g.p shows that the copied group holds p alone, without a second
  // c.
  run_script({"N a dialog -> 0", "N a.g groupbox -> 0", "N a.g.p pushbutton -> 0", "N a.g.c a -> 0",
              "G a.g.c.class -> s:Dialog", "G a.g.c.first -> s:a.g.c.g", "G a.g.c.g.first -> s:a.g.c.g.p",
              "G a.g.c.g.p.next -> null", "G a.g.c.next -> null"});
}

// The values set on x differ from a new dialog's, such as border 2 against 3 and visible 1 against
// 0, so they can reach y only by copying. f1 was not set and still reads -1.
TEST_F(Toolkit, TopLevelTemplateTakesTheRowWords) {
  run_script({"N x dialog -> 0", "S x.cr 7 -> 0", "S x.f3 8 -> 0", "S x.alt 27 -> 0", "S x.border 2 -> 0",
              "S x.visible 1 -> 0", "N y x -> 0", "G y.cr -> i:7", "G y.f3 -> i:8", "G y.f1 -> i:-1", "G y.alt -> i:27",
              "G y.border -> i:2", "G y.visible -> i:1"});
}

}  // namespace
