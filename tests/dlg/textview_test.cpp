// Text views: the ListBox and EditText attributes as scripts, files read
// and written (also under failing writes), keys, the layout with its
// scroll bars, and the drawing of single- and multi-line views.
#include <gtest/gtest.h>

#include <deque>

#include "crt/keys.h"
#include "dlg/textview.h"
#include "platform/fs_faults.h"
#include "support/tempdir.h"
#include "tests/dlg/recscreen.h"
#include "tests/dlg/script.h"

namespace {

using dlgtest::run_script;

struct Script {
  const char *name;
  std::vector<std::string> lines;
};

class Views : public dlgtest::Fresh, public testing::WithParamInterface<Script> {};

TEST_P(Views, Run) { run_script(GetParam().lines); }

const Script scripts[] = {
    {"ListBoxContent",
     {"N d dialog -> 0", "N d.l listbox -> 0", "S d.l.w 10 -> 0", "S d.l.h 5 -> 0", "S d.l.content \"b\\na\\nc\" -> 0",
      "G d.l.content -> s:b\na\nc\n",
      "G d.l.vheight -> i:3", "G d.l.length -> i:6", "G d.l.line[2] -> s:a", "G d.l.line[3] -> s:c",
      "G d.l.line[4] -> status 11", "G d.l.line -> s:b", "G d.l.vwidth -> i:1", "S d.l.cy 2 -> 0", "S d.l.cy 3 -> 11",
      "G d.l.cy -> i:2", "G d.l.line -> s:c", "S d.l.cx 1 -> 11", "G d.l.class -> s:ListBox",
      "G d.l.border -> i:1", "G d.l.multiline -> i:1", "G d.l.editable -> status 8"}},
    {"ListBoxEditing",
     {"N d dialog -> 0", "N d.l listbox -> 0", "S d.l.add \"one\" -> 0", "S d.l.add \"two\" -> 0",
      "G d.l.content -> s:one\ntwo\n", "S d.l.cy 1 -> 0", "S d.l.ins \"mid\" -> 0", "G d.l.content -> s:one\nmid\ntwo\n",
      "G d.l.cy -> i:2", "S d.l.delln 1 -> 0", "G d.l.content -> s:one\nmid\n", "S d.l.line[1] \"ONE\" -> 0",
      "G d.l.content -> s:ONE\nmid\n", "S d.l.line[3] \"x\" -> 11", "S d.l.clear none -> 0", "G d.l.length -> i:0",
      "G d.l.vheight -> i:0", "G d.l.activeline -> i:0", "S d.l.deleot none -> 0"}},
    // The active line: 0 .. line_count in a multi-line list; a one-line list
    // follows its cursor.
    {"ActiveLine",
     {"N d dialog -> 0", "N d.l listbox -> 0", "S d.l.content \"a\\nb\\nc\\n\" -> 0", "G d.l.activeline -> i:0",
      "S d.l.activeline 2 -> 0", "G d.l.activeline -> i:2", "S d.l.activeline 4 -> 11", "S d.l.activeline 3 -> 0",
      "S d.l.multiline 0 -> 0", "G d.l.activeline -> i:1", "S d.l.activeline 3 -> 0", "G d.l.cy -> i:2",
      "G d.l.activeline -> i:3", "S d.l.activeline 9 -> 11", "G d.l.activeline -> i:3"}},
    {"EditTextLimits",
     {"N d dialog -> 0", "N d.e edittext -> 0", "G d.e.h -> i:1", "S d.e.maxchars 5 -> 0", "S d.e.add \"abc\" -> 0",
      "S d.e.add \"def\" -> 4", "G d.e.content -> s:abc", "S d.e.content \"abcdefgh\" -> 4", "G d.e.content -> s:abc",
      "S d.e.add \"de\" -> 0", "G d.e.length -> i:5", "S d.e.cy 1 -> 11", "S d.e.cy 0 -> 0", "S d.e.maxchars 0 -> 0",
      "S d.e.multiline 1 -> 0", "S d.e.maxlines 2 -> 0", "S d.e.clear none -> 0", "S d.e.add \"x\" -> 0",
      "G d.e.content -> s:x\n", "S d.e.add \"y\" -> 0", "S d.e.add \"q\" -> 4", "S d.e.ins \"p\\n\" -> 4",
      "G d.e.content -> s:x\ny\n", "G d.e.vheight -> i:2"}},
    // Editing at the cursor: ins leaves the cursor after the text, delch
    // and deleol keep it in place.
    {"EditTextEditing",
     {"N d dialog -> 0", "N d.e edittext -> 0", "S d.e.multiline 1 -> 0", "S d.e.content \"hello world\\nline 2\" -> 0",
      "G d.e.vheight -> i:2", "S d.e.cx 5 -> 0", "S d.e.ins \", big\" -> 0", "G d.e.cx -> i:10",
      "G d.e.content -> s:hello, big world\nline 2", "S d.e.delch 4 -> 0", "G d.e.content -> s:hello, bigld\nline 2",
      "G d.e.cx -> i:10", "S d.e.delch 99 -> 0", "G d.e.content -> s:hello, big\nline 2", "S d.e.deleol none -> 0",
      "G d.e.content -> s:hello, bigline 2", "S d.e.cx 0 -> 0", "S d.e.deleol none -> 0", "G d.e.content -> s:",
      "S d.e.content \"a\\nb\\nc\" -> 0", "S d.e.cy 1 -> 0", "S d.e.delln 1 -> 0", "G d.e.content -> s:a\nc",
      "S d.e.line \"X\" -> 0", "G d.e.content -> s:a\nX", "S d.e.cx 2 -> 11", "S d.e.cx 1 -> 0",
      "S d.e.ins \"1\\n2\" -> 0", "G d.e.cy -> i:2", "G d.e.cx -> i:1", "S d.e.editable 0 -> 0",
      "S d.e.delch 1 -> 0", "G d.e.content -> s:a\nX1\n2", "S d.e.home none -> 0", "S d.e.down 5 -> 0",
      "G d.e.cy -> i:2", "S d.e.up 2000000000 -> 0", "G d.e.cy -> i:0", "S d.e.right 3 -> 0", "G d.e.cy -> i:2"}},
    {"ViewAttributes",
     {"N d dialog -> 0", "N d.e edittext -> 0", "S d.e.border 5 -> 11", "S d.e.border 2 -> 0", "G d.e.border -> i:2",
      "S d.e.title \"T\" -> 0", "G d.e.title -> s:T", "S d.e.hsb 0 -> 0", "G d.e.hsb -> i:0", "G d.e.vsb -> i:1",
      "G d.e.topitem -> i:0", "S d.e.topitem 1 -> 11", "G d.e.length -> i:0", "S d.e.line[1] \"x\" -> 11",
      "G d.e.line -> s:", "N d.h helptext -> 0", "G d.h.w -> i:40", "G d.h.h -> i:10", "G d.h.file -> null"}},
};

INSTANTIATE_TEST_SUITE_P(Scripts, Views, testing::ValuesIn(scripts),
                         [](const testing::TestParamInfo<Script> &i) { return std::string(i.param.name); });

class View : public dlgtest::Fresh {
 protected:
  std::string text(const char *spec) {
    DialogValue v;
    EXPECT_EQ(dm_get(spec, &v), 0) << spec;
    return v.s;
  }
  TempDir dir;
};

// A thousand lines through file, writefile and insertfile; a missing file
// is 2; a failed write leaves the old file.
TEST_F(View, Files) {
  std::string big;
  for (int i = 0; i < 1000; ++i) big += "line " + std::to_string(i) + "\n";
  std::string in = dir.write("in.txt", big);
  std::string out = dir.file("out.txt");
  run_script({"N d dialog -> 0", "N d.l listbox -> 0", "N d.e edittext -> 0", "S d.e.multiline 1 -> 0"});
  ASSERT_EQ(dm_set("d.l.file", DialogValue::string(in)), 0);
  EXPECT_EQ(text("d.l.content"), big);
  run_script({"G d.l.vheight -> i:1000", "G d.l.line[1000] -> s:line 999"});
  ASSERT_EQ(dm_set("d.l.writefile", DialogValue::string(out)), 0);
  EXPECT_EQ(TempDir::read(out), big);
  // insertfile at the cursor, which stays at the insertion point.
  ASSERT_EQ(dm_set("d.e.content", DialogValue::string("<>")), 0);
  ASSERT_EQ(dm_set("d.e.cx", DialogValue::integer(1)), 0);
  ASSERT_EQ(dm_set("d.e.insertfile", DialogValue::string(in)), 0);
  EXPECT_EQ(text("d.e.content"), "<" + big + ">");
  run_script({"G d.e.cx -> i:1", "G d.e.cy -> i:0"});
  // An EditText reads the file without a final line feed added.
  dir.write("open.txt", "a\nb");
  ASSERT_EQ(dm_set("d.e.file", DialogValue::string(dir.file("open.txt"))), 0);
  EXPECT_EQ(text("d.e.content"), "a\nb");
  ASSERT_EQ(dm_set("d.l.file", DialogValue::string(dir.file("open.txt"))), 0);
  EXPECT_EQ(text("d.l.content"), "a\nb\n");
  EXPECT_EQ(dm_set("d.l.file", DialogValue::string(dir.file("none.txt"))), DS_FILE);
  EXPECT_EQ(dm_set("d.e.insertfile", DialogValue::string(dir.file("none.txt"))), DS_FILE);
  EXPECT_EQ(dm_set("d.l.writefile", DialogValue::string(dir.file("no/such/folder.txt"))), DS_FILE);
  // A limit met while reading keeps what was read before it.
  run_script({"S d.e.maxchars 600 -> 0"});
  EXPECT_EQ(dm_set("d.e.file", DialogValue::string(in)), DS_SPACE);
  EXPECT_EQ(text("d.e.content"), big.substr(0, 510));
}

// Every failing step of writefile (the temporary file, a write, the sync,
// the close, the rename) gives 2 and leaves the old file and no temporary.
TEST_F(View, FailedWriteKeepsTheOldFile) {
  std::string out = dir.write("keep.txt", "old contents\n");
  run_script({"N d dialog -> 0", "N d.l listbox -> 0", "S d.l.content \"new\" -> 0"});
  for (unsigned op : {fs::OP_OPEN, fs::OP_WRITE, fs::OP_SYNC, fs::OP_CLOSE, fs::OP_RENAME}) {
    for (int err : {ENOSPC, EIO}) {
      fs::FaultyOps faults;
      fs::UseOps use(faults);
      faults.arm({.at = 1, .error = err, .ops = op});
      EXPECT_EQ(dm_set("d.l.writefile", DialogValue::string(out)), DS_FILE) << op;
      EXPECT_EQ(TempDir::read(out), "old contents\n") << op;
    }
  }
  // A short write is completed, not taken for the whole.
  {
    fs::FaultyOps faults;
    fs::UseOps use(faults);
    faults.arm({.at = 1, .error = 0, .shorten = true, .ops = fs::OP_WRITE});
    EXPECT_EQ(dm_set("d.l.writefile", DialogValue::string(out)), 0);
  }
  EXPECT_EQ(TempDir::read(out), "new\n");
  size_t files = 0;
  for (auto &e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

std::deque<int> keys;
int beeps;

class ViewKeys : public dlgtest::Fresh {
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
  }
  std::string run(std::vector<int> k, const char *path = "d") {
    keys.assign(k.begin(), k.end());
    int event = 0;
    std::string object;
    int rc = dm_do(path, &event, &object);
    return std::to_string(rc) + " " + std::to_string(event) + " " + object;
  }
  std::string text(const char *spec) {
    DialogValue v;
    dm_get(spec, &v);
    return v.s;
  }
};

std::vector<int> typed(const std::string &s) { return std::vector<int>(s.begin(), s.end()); }

TEST_F(ViewKeys, TypingIntoAField) {
  run_script({"N d dialog -> 0", "N d.e edittext -> 0", "S d.e.w 10 -> 0", "S d.e.maxchars 5 -> 0",
              "S d.e.rule 6 -> 0", "N d.b pushbutton -> 0"});
  // maxchars 5: the sixth and seventh beep; Tab leaves with the rule.
  EXPECT_EQ(run([] {
              auto k = typed("abcdefg");
              k.push_back(9);
              return k;
            }()),
            "0 6 d.e");
  EXPECT_EQ(text("d.e.content"), "abcde");
  EXPECT_EQ(beeps, 2);
  // The focus comes with overwrite mode: typed at Home, it replaces.
  EXPECT_EQ(run({key::HOME, 'X', 'Y', 13}, "d.e"), "0 6 d.e");
  EXPECT_EQ(text("d.e.content"), "XYcde");
  // Insert switches to inserting; Backspace deletes before the cursor.
  run_script({"S d.e.maxchars 0 -> 0"});
  EXPECT_EQ(run({key::HOME, key::IC, 'Q', key::RIGHT, 8, key::END, '!', key::DC, key::DOWN}, "d.e"), "0 6 d.e");
  EXPECT_EQ(text("d.e.content"), "QYcde!");
  // Return in a multi-line field breaks the line; KEY_DOWN then stays in it.
  run_script({"S d.e.multiline 1 -> 0", "S d.e.h 4 -> 0", "S d.e.rule 0 -> 0"});
  EXPECT_EQ(run({key::END, key::IC, 13, 'z', key::UP, key::DOWN, key::DL, key::LL, key::EOS, 9, ' '}, "d.e"),
            "0 0 d.b");
  EXPECT_EQ(text("d.e.content"), "QYcde!\n");
}

TEST_F(ViewKeys, ListBoxSearchAndActiveLine) {
  run_script({"N d dialog -> 0", "N d.l listbox -> 0", "S d.l.w 20 -> 0", "S d.l.h 6 -> 0",
              "S d.l.content \"apple\\n  banana\\n(cherry)\\navocado\\n\" -> 0", "S d.l.rule 9 -> 0"});
  // Letters: from the line after the cursor, wrapping, by the first letter.
  EXPECT_EQ(run({'a'}), "0 -32768 d.l");
  run_script({"G d.l.cy -> i:3"});
  EXPECT_EQ(run({'A'}), "0 -32768 d.l");
  run_script({"G d.l.cy -> i:0"});
  EXPECT_EQ(run({'c'}), "0 -32768 d.l");
  run_script({"G d.l.cy -> i:2"});
  EXPECT_EQ(run({'b', 'z'}), "0 -32768 d.l");
  run_script({"G d.l.cy -> i:1"});
  EXPECT_EQ(beeps, 1);
  // Blank makes the cursor line active (a rule then ends the loop).
  EXPECT_EQ(run({' '}), "0 9 d.l");
  run_script({"G d.l.activeline -> i:2"});
  EXPECT_EQ(run({' '}), "0 9 d.l");
  run_script({"G d.l.activeline -> i:0"});
  // Below the text blank beeps; Return is left to the dialog.
  run_script({"S d.cr 4 -> 0"});
  EXPECT_EQ(run({key::LL, 13}), "0 4 d.l");
  run_script({"G d.l.cy -> i:3"});
}

// A one-line field ignores KEY_DOWN: the loop moves the focus.
TEST_F(ViewKeys, SingleLineFieldPassesKeyDown) {
  run_script({"N d dialog -> 0", "N d.a edittext -> 0", "S d.a.w 10 -> 0", "N d.b edittext -> 0", "S d.b.w 10 -> 0"});
  EXPECT_EQ(run({key::DOWN}), "0 -32768 d.b");
  EXPECT_EQ(run({key::UP, key::UP}), "0 -32768 d.b");
}

class ViewDraw : public dlgtest::Fresh {
 protected:
  void SetUp() override {
    Fresh::SetUp();
    dlg_screen = &screen;
  }
  void TearDown() override {
    Fresh::TearDown();
    EXPECT_EQ(screen.out_of_bounds, 0);
  }
  std::string cut(int row, int col, int n) {
    return (screen.row(row) + std::string(size_t(col + n), ' ')).substr(size_t(col), size_t(n));
  }
  RecScreen screen;
};

// A multi-line list with a frame, a title and scroll bars, the active line
// inverse.
TEST_F(ViewDraw, ListBoxWithBars) {
  std::string lines;
  for (int i = 1; i <= 12; ++i) lines += "item number " + std::to_string(i) + "\\n";
  run_script({"N d dialog -> 0", "S d.w 30 -> 0", "S d.h 12 -> 0", "S d.border 0 -> 0", "N d.l listbox -> 0",
              "S d.l.w 14 -> 0", "S d.l.h 6 -> 0", "S d.l.title \"Items\" -> 0", "S d.l.content \"" + lines + "\" -> 0",
              "S d.l.activeline 2 -> 0"});
  ASSERT_EQ(dm_draw("d"), 0);
  EXPECT_EQ(cut(0, 0, 14), "+Items-------+");
  EXPECT_EQ(cut(1, 0, 14), "|item number ^");
  EXPECT_EQ(cut(2, 0, 14), "|item number  ");
  EXPECT_TRUE(screen.at(2, 13).attr & PA_REVERSE);  // the thumb
  EXPECT_EQ(cut(3, 0, 14), "|item number |");
  EXPECT_EQ(cut(4, 0, 14), "|item number v");
  EXPECT_EQ(cut(5, 0, 14), "+<         ->+");
  EXPECT_TRUE(screen.at(2, 1).attr & PA_REVERSE);  // the active line
  EXPECT_FALSE(screen.at(1, 1).attr & PA_REVERSE);
  run_script({"G d.l.vsb.maxvalue -> i:11", "G d.l.hsb.maxvalue -> i:13", "G d.l.vsb.visible -> i:1"});
  // Down the list: the view scrolls and the bar follows.
  run_script({"S d.l.cy 11 -> 0", "G d.l.topitem -> i:8", "G d.l.vsb.curvalue -> i:8"});
  ASSERT_EQ(dm_draw("d"), 0);
  EXPECT_EQ(cut(4, 0, 14), "|item number v");
  run_script({"S d.l.cx 1 -> 0"});
  ASSERT_EQ(dm_draw("d"), 0);
  EXPECT_EQ(cut(4, 0, 13), "|tem number 1");
}

// A view too small for one cell: a bar of maxvalue 0 draws a full thumb.
TEST_F(ViewDraw, TwoCellsWideHoldingOneLetter) {
  run_script({"N d dialog -> 0", "S d.w 10 -> 0", "S d.h 5 -> 0", "S d.border 0 -> 0", "N d.l listbox -> 0",
              "S d.l.w 2 -> 0", "S d.l.h 3 -> 0", "S d.l.content \"a\" -> 0"});
  ASSERT_EQ(dm_draw("d"), 0);
  run_script({"G d.l.hsb.maxvalue -> i:0"});
  EXPECT_EQ(cut(0, 0, 2), "++");
}

// A 10-cell field over 30 characters: "<" and ">" where text is hidden.
TEST_F(ViewDraw, FieldScrollsWithMarkers) {
  run_script({"N d dialog -> 0", "S d.w 20 -> 0", "S d.h 3 -> 0", "S d.border 0 -> 0", "N d.e edittext -> 0",
              "S d.e.w 10 -> 0", "S d.e.content \"abcdefghijklmnopqrstuvwxyz0123\" -> 0", "S d.e.focus 1 -> 0"});
  ASSERT_EQ(dm_draw("d"), 0);
  EXPECT_EQ(cut(0, 0, 10), "abcdefghi>");
  EXPECT_TRUE(screen.at(0, 0).attr & PA_UNDERLINE);
  run_script({"S d.e.cx 15 -> 0"});
  ASSERT_EQ(dm_draw("d"), 0);
  EXPECT_EQ(cut(0, 0, 10), "<ijklmnop>");
  EXPECT_EQ(dialog_table[0].cursor_x, 8);
  run_script({"S d.e.end none -> 0"});
  ASSERT_EQ(dm_draw("d"), 0);
  EXPECT_EQ(cut(0, 0, 10), "<xyz0123  ");
  EXPECT_EQ(dialog_table[0].cursor_x, 8);
}

// Enhancement codes of a multi-line text are drawn; one keystroke in a
// long text draws one row again.
TEST_F(ViewDraw, CodesAndOneRowPerKeystroke) {
  std::string many;
  for (int i = 0; i < 2000; ++i) many += "row " + std::to_string(i) + "\\n";
  run_script({"N d dialog -> 0", "S d.w 40 -> 0", "S d.h 12 -> 0", "S d.border 0 -> 0", "N d.e edittext -> 0",
              "S d.e.multiline 1 -> 0", "S d.e.w 30 -> 0", "S d.e.h 10 -> 0",
              "S d.e.content \"pl\x84under\x80 \x81inv\x80\\n" + many + "\" -> 0", "S d.e.focus 1 -> 0"});
  ASSERT_EQ(dm_draw("d"), 0);
  EXPECT_EQ(cut(1, 1, 12), "plunder inv ");
  EXPECT_EQ(screen.at(1, 2).attr, 0);
  EXPECT_EQ(screen.at(1, 3).attr, PA_UNDERLINE);
  EXPECT_EQ(screen.at(1, 9).attr, PA_REVERSE);
  EXPECT_EQ(screen.at(1, 8).attr, 0);
  run_script({"S d.e.cy 5 -> 0"});
  ASSERT_EQ(dm_draw("d"), 0);
  screen.reset_counts();
  DialogObject *e = dm_find("d.e");
  e->cls->key(e, 'x');
  ASSERT_EQ(dm_draw("d"), 0);
  EXPECT_EQ(screen.cells_put, 28);  // one row of the view
  EXPECT_EQ(cut(6, 1, 7), "xrow 4 ");
}

}  // namespace
