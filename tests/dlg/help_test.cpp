// Help texts: the topic index of a help file, topics shown with their
// links, the HelpText keys, and the help dialog run from keys.
#include <gtest/gtest.h>

#include <deque>

#include "crt/keys.h"
#include "dlg/help.h"
#include "dlg/textview.h"
#include "support/tempdir.h"
#include "tests/dlg/recscreen.h"
#include "tests/dlg/script.h"

namespace {

using dlgtest::run_script;

const char kHelp[] =
    "; the help of the tests\n"
    "<Intro>\n"
    "[>>]<Next>\n"
    "Welcome to the help.\n"
    "See [->the next page]<Next> or [->nowhere]<Missing> here.\n"
    "; a comment inside a topic\n"
    "Broken [->link without end and [->text]no tag.\n"
    "<Next>\n"
    "[<<]<Intro>\n"
    "[>>]<Last>\n"
    "The second page, [->back]<Intro>.\n"
    "<Last>\n"
    "[<<]<Next>\n"
    "Last page.\n"
    "<end>\n"
    "<After>\n"
    "Not found.\n";

std::deque<int> keys;
int beeps;

class Help : public dlgtest::Fresh {
 protected:
  void SetUp() override {
    Fresh::SetUp();
    keys.clear();
    beeps = 0;
    dlg_env.get_key = [] {
      if (keys.empty()) return -1;
      int k = keys.front();
      keys.pop_front();
      return k;
    };
    dlg_env.beep = [] { ++beeps; };
    file = dir.write("app.hlp", kHelp);
  }
  int set_file(const std::string &f) { return dm_set("h.file", DialogValue::string(f)); }
  std::string shown(const char *path) {
    TextView *v = tv_of(dm_find(path));
    return v ? v->text : "?";
  }
  // The program's help dialog: a HelpText Text and the push buttons.
  void help_dialog() {
    run_script({"N Help dialog -> 0", "S Help.w 60 -> 0", "S Help.h 12 -> 0", "N Help.Text helptext -> 0",
                "S Help.Text.w 56 -> 0", "S Help.Text.h 6 -> 0", "N Help.Close pushbutton -> 0",
                "N Help.Return pushbutton -> 0", "N Help.Next pushbutton -> 0", "N Help.Prev pushbutton -> 0",
                "S Help.Text.file \"" + file + "\" -> 0"});
  }
  TempDir dir;
  std::string file;
};

TEST_F(Help, IndexAndTopics) {
  run_script({"N d dialog -> 0", "N d.h helptext -> 0", "S d.h.topic \"Intro\" -> 13", "S d.h.file \"\" -> 11"});
  EXPECT_EQ(dm_set("d.h.file", DialogValue::string(dir.file("none.hlp"))), DS_FILE);
  EXPECT_EQ(dm_set("d.h.file", DialogValue::string(dir.write("empty.hlp", "; nothing\ntext\n<end>\n<Late>\n"))),
            DS_VALUE);
  EXPECT_EQ(dm_set("d.h.file", DialogValue::string(file)), 0);
  run_script({"G d.h.file -> s:" + file, "S d.h.topic \"intro\" -> 0", "S d.h.topic \"INTRO\" -> 0",
              "S d.h.topic \"?NTRO\" -> 0", "G d.h.topic -> s:Intro", "G d.h.forw -> s:Next", "G d.h.backw -> null",
              "S d.h.topic \"After\" -> 14", "S d.h.topic \"Intro2\" -> 14", "G d.h.topic -> s:Intro",
              "S d.h.topic \"Next\" -> 0", "G d.h.forw -> s:Last", "G d.h.backw -> s:Intro"});
  EXPECT_EQ(shown("d.h"), "The second page, \x84" "back\x80.\n");
  run_script({"S d.h.topic \"Intro\" -> 0"});
  // Links become underlined texts; a link without its "]" or tag is text.
  EXPECT_EQ(shown("d.h"),
            "Welcome to the help.\nSee \x84the next page\x80 or \x84nowhere\x80 here.\n"
            "Broken [->link without end and [->text]no tag.\n");
  // The link under the cursor is the selected one (shown inverse).
  run_script({"G d.h.link -> null", "S d.h.cy 1 -> 0", "S d.h.cx 4 -> 0", "G d.h.link -> s:Next",
              "S d.h.cx 16 -> 0", "G d.h.link -> s:Next", "S d.h.cx 17 -> 0", "G d.h.link -> null",
              "S d.h.cx 21 -> 0", "G d.h.link -> s:Missing", "S d.h.cy 9 -> 11"});
  EXPECT_EQ(shown("d.h").substr(21, 32), "See \x84the next page\x80 or \x81nowhere\x80");
  // Deleting a HelpText forgets the index.
  run_script({"N d.g helptext -> 0", "D d.g -> 0", "S d.h.topic \"Intro\" -> 13", "G d.h.file -> null"});
}

TEST_F(Help, LongLinesAreReadWhole) {
  std::string pad(300, 'x');
  std::string f = dir.write("long.hlp", "<A>\n" + pad + " [->over]<B>\n<" + std::string(200, 'b') + ">\n<B>\nb\n");
  run_script({"N d dialog -> 0", "N d.h helptext -> 0"});
  ASSERT_EQ(dm_set("d.h.file", DialogValue::string(f)), 0);
  run_script({"S d.h.topic \"A\" -> 0", "S d.h.cx 301 -> 0", "G d.h.link -> s:B"});
  std::string tag(200, 'B');
  run_script({"S d.h.topic \"" + tag + "\" -> 0"});
  EXPECT_EQ(shown("d.h"), "");
}

TEST_F(Help, Keys) {
  run_script({"N d dialog -> 0", "N d.h helptext -> 0"});
  ASSERT_EQ(dm_set("d.h.file", DialogValue::string(file)), 0);
  run_script({"S d.h.topic \"Intro\" -> 0", "S d.h.rule 0 -> 0", "S d.cr 0 -> 0"});
  DialogObject *h = dm_find("d.h");
  auto key = [&](int k) { return h->cls->key(h, k); };
  EXPECT_EQ(key(13), KEY_TAKEN);  // no link selected: a beep
  EXPECT_EQ(key(' '), KEY_TAKEN);
  run_script({"G d.h.link -> s:Next", "G d.h.cy -> i:1", "G d.h.cx -> i:4"});
  EXPECT_EQ(key(' '), KEY_TAKEN);
  run_script({"G d.h.link -> s:Missing"});
  EXPECT_EQ(key(' '), KEY_TAKEN);  // no further link: a beep
  EXPECT_EQ(key(8), KEY_TAKEN);
  run_script({"G d.h.link -> s:Next"});
  EXPECT_EQ(key(13), KEY_ACTIVATED);
  EXPECT_EQ(key(key::RIGHT), KEY_TAKEN);
  run_script({"G d.h.cx -> i:5", "G d.h.link -> s:Next"});
  EXPECT_EQ(key(key::DOWN), KEY_TAKEN);
  run_script({"G d.h.link -> null"});
  EXPECT_EQ(key('x'), KEY_TAKEN);
  EXPECT_EQ(key(key::DC), KEY_TAKEN);
  EXPECT_EQ(key(9), KEY_NOT_TAKEN);
  EXPECT_EQ(beeps, 4);
}

TEST_F(Help, TheHelpDialog) {
  help_dialog();
  // Blank selects the first link, Return follows it; on the next page the
  // Return button is shown, and it brings the first topic back at its cursor.
  keys = {' ', 13, 9, 9, 13, 9, 13};
  EXPECT_EQ(dm_help("intro"), 0);
  run_script({"G Help.visible -> i:0", "G Help.Text.topic -> s:Intro", "G Help.Text.cy -> i:1",
              "G Help.Text.cx -> i:4", "G Help.Return.visible -> i:0", "G Help.Next.visible -> i:1",
              "G Help.Prev.visible -> i:0"});
  EXPECT_EQ(beeps, 0);
  // A link to a missing topic beeps and stays; Next and Prev go on; the end
  // of the input ends the dialog as Close does.
  keys = {' ', ' ', 13, 9, 9, 13};
  EXPECT_EQ(dm_help("Intro"), 0);
  EXPECT_EQ(beeps, 1);
  run_script({"G Help.Text.topic -> s:Next", "G Help.Prev.visible -> i:1", "G Help.Return.visible -> i:1",
              "G Help.visible -> i:0"});
}

TEST_F(Help, DlgHelpStatuses) {
  EXPECT_EQ(dm_help("Intro"), DS_PATH);
  help_dialog();
  EXPECT_EQ(dm_help("Nowhere"), DS_NO_TAG);
  run_script({"D Help.Next -> 0", "D Help.Prev -> 0"});
  keys = {9, 13};  // Close
  EXPECT_EQ(dm_help("Last"), 0);
  run_script({"D Help.Return -> 0"});
  EXPECT_EQ(dm_help("Intro"), DS_PATH);
}

// F1 in a dialog runs the help of the nearest object with a help tag.
TEST_F(Help, F1InsideDo) {
  help_dialog();
  run_script({"N d dialog -> 0", "S d.help \"Next\" -> 0", "N d.ok pushbutton -> 0"});
  keys = {key::F(1), 9, 13, ' '};  // help: Tab to Close, Return; then blank on OK
  int event = 0;
  std::string object;
  EXPECT_EQ(dm_do("d", &event, &object), 0);
  EXPECT_EQ(event, 0);
  EXPECT_EQ(object, "d.ok");
  run_script({"G Help.Text.topic -> s:Next"});
}

// Links are drawn underlined, the selected one inverse.
TEST_F(Help, Drawing) {
  RecScreen screen;
  dlg_screen = &screen;
  run_script({"N d dialog -> 0", "S d.w 50 -> 0", "S d.h 8 -> 0", "S d.border 0 -> 0", "N d.h helptext -> 0",
              "S d.h.w 50 -> 0", "S d.h.h 6 -> 0", "S d.h.title \"Help\" -> 0"});
  ASSERT_EQ(dm_set("d.h.file", DialogValue::string(file)), 0);
  run_script({"S d.h.topic \"Intro\" -> 0", "S d.h.cy 1 -> 0", "S d.h.cx 21 -> 0"});
  ASSERT_EQ(dm_draw("d"), 0);
  EXPECT_EQ(screen.row(0).substr(0, 6), "+Help-");
  EXPECT_EQ(screen.row(2).substr(0, 34), "|See the next page or nowhere here");
  EXPECT_EQ(screen.at(2, 5).attr, PA_UNDERLINE);
  EXPECT_EQ(screen.at(2, 22).attr, PA_REVERSE);
  EXPECT_EQ(screen.at(2, 4).attr, 0);
  dm_delete_all();
  dlg_screen = nullptr;
}

}  // namespace
