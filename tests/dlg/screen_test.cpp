// Dialogs on a real terminal: tmux at 80x24 runs zandcore (a program read
// with GET and RUN) or zd_dlgtool (the toolkit alone, for the popup and the
// dump); the tests type keys and read the screen, waiting for text with a
// time-out.  Without a code-page map the frames are drawn with + - |.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "crt/tmux.h"
#include "tests/support/zandrun.h"

namespace {

std::vector<std::string> rows(const std::string &screen) {
  std::vector<std::string> r;
  std::istringstream in(screen);
  std::string line;
  while (std::getline(in, line)) r.push_back(line + std::string(80, ' '));
  while (r.size() < 24) r.push_back(std::string(80, ' '));
  return r;
}

std::string cells(const std::string &screen, int row, int col, int n) {
  return rows(screen)[size_t(row)].substr(size_t(col), size_t(n));
}

class DialogScreen : public testing::Test {
 protected:
  void SetUp() override {
    inst.program_volume();
    tmux = std::make_unique<Tmux>(dir);
    ASSERT_TRUE(tmux->ok());
  }
  // zandcore at the prompt; the program text goes to progs/DLG.DATA.
  void start_zandcore(const std::string &program) {
    inst.write("progs/DLG.DATA", program);
    inst.write("run.sh", "HOME='" + inst.path("home") + "' ZANDREL_SETTINGS='" + inst.path("settings.ini") +
                             "' ESCDELAY=1 '" + zandcore_path() + "' -q\necho \"EXIT=$?\"\n");
    tmux->command("cd '" + inst.root() + "' && sh run.sh");
    ASSERT_TRUE(tmux->wait_gone("run.sh")) << tmux->screen();
    tmux->command("GET \"DLG\"");
    tmux->command("RUN");
  }
  // zd_dlgtool on a script; its results go to log.txt, standard error to err.txt.
  void start_tool(const std::string &script) {
    inst.write("script.txt", script);
    inst.write("run.sh", "HOME='" + inst.path("home") + "' ZANDREL_SETTINGS='" + inst.path("settings.ini") +
                             "' ESCDELAY=1 ZD_DLGTOOL_LOG='" + inst.path("log.txt") + "' '" +
                             std::string(ZAND_BINARY_DIR) + "/dlg/zd_dlgtool' script.txt 2>err.txt\n"
                             "echo \"EXIT=$?\"\n");
    tmux->command("cd '" + inst.root() + "' && sh run.sh");
    ASSERT_TRUE(tmux->wait_gone("run.sh")) << tmux->screen();
  }
  bool logged(const std::string &text) { return Tmux::wait_file(inst.path("log.txt"), text); }
  // Waits until the cells at row, col show `text`.
  bool wait_cells(int row, int col, const std::string &text, int timeout_ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      if (cells(tmux->screen(), row, col, int(text.size())) == text) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  ZandInstall inst;
  TempDir dir;
  std::unique_ptr<Tmux> tmux;
};

// Frames, titles and labels at their cells; the focused button in inverse
// video; the text screen back when the program ends.
TEST_F(DialogScreen, DrawFocusAndEnd) {
  start_zandcore(
      "10 PRINT \"TEXT BEFORE\"\n"
      "20 DLG NEW \"m\",\"dialog\"\n30 DLG SET \"m.x\",10\n40 DLG SET \"m.y\",5\n50 DLG SET \"m.w\",30\n"
      "60 DLG SET \"m.h\",8\n70 DLG SET \"m.title\",\"Orders\"\n80 DLG NEW \"m.c\",\"checkbox\"\n"
      "90 DLG SET \"m.c.text\",\"Paid\"\n100 DLG SET \"m.c.x\",2\n110 DLG SET \"m.c.y\",1\n"
      "120 DLG NEW \"m.ok\",\"pushbutton\"\n130 DLG SET \"m.ok.text\",\"OK\"\n140 DLG SET \"m.ok.x\",2\n"
      "150 DLG SET \"m.ok.y\",5\n160 DLG SET \"m.ok.w\",6\n170 DLG SET \"m.ok.rule\",7\n"
      "180 DLG NEW \"m.g\",\"groupbox\"\n190 DLG SET \"m.g.x\",14\n200 DLG SET \"m.g.y\",1\n"
      "210 DLG SET \"m.g.w\",12\n220 DLG SET \"m.g.h\",4\n230 DLG SET \"m.g.title\",\"Box\"\n"
      "240 DLG DO \"m\",E,P$\n250 PRINT \"EVENT\";E;P$\n260 END\n");
  ASSERT_TRUE(tmux->wait_for("+Orders")) << tmux->screen();
  std::string s = tmux->screen();
  EXPECT_EQ(cells(s, 5, 10, 30), "+Orders----------------------+") << s;
  EXPECT_EQ(cells(s, 6, 10, 30), "| [ ] Paid    +Box-------+   |") << s;
  EXPECT_EQ(cells(s, 7, 10, 30), "|             |          |   |") << s;
  EXPECT_EQ(cells(s, 9, 10, 30), "|             +----------+   |") << s;
  EXPECT_EQ(cells(s, 10, 10, 30), "| [ OK ]                     |") << s;
  EXPECT_EQ(cells(s, 12, 10, 30), "+----------------------------+") << s;
  // Blank toggles the check box; Tab takes the focus to the button, whose
  // label turns inverse.
  tmux->keys("Space");
  ASSERT_TRUE(tmux->wait_for("[X] Paid")) << tmux->screen();
  tmux->keys("Tab");
  ASSERT_TRUE(tmux->wait_for("[\x1b[7m OK \x1b[0m", 5000, true)) << tmux->screen(true);
  tmux->keys("Enter");
  ASSERT_TRUE(tmux->wait_for("EVENT 7 m.ok")) << tmux->screen();
  ASSERT_TRUE(tmux->wait_gone("Orders")) << tmux->screen();
  EXPECT_NE(tmux->screen().find("TEXT BEFORE"), std::string::npos) << tmux->screen();
}

// A dialog partly off the screen shows the part on it; a dialog that DO
// runs comes to the front; DLG DEL shows what lay under the dialog.
TEST_F(DialogScreen, ClippingStackingAndDelete) {
  start_zandcore(
      "10 DLG NEW \"r\",\"dialog\"\n20 DLG SET \"r.x\",70\n30 DLG SET \"r.y\",2\n40 DLG SET \"r.w\",20\n"
      "50 DLG SET \"r.h\",4\n60 DLG SET \"r.title\",\"Right\"\n70 DLG DRAW \"r\"\n"
      "80 DLG NEW \"a\",\"dialog\"\n90 DLG SET \"a.w\",20\n100 DLG SET \"a.h\",4\n110 DLG SET \"a.title\",\"AAA\"\n"
      "120 DLG NEW \"a.ok\",\"pushbutton\"\n130 DLG SET \"a.ok.text\",\"A\"\n140 DLG SET \"a.ok.y\",1\n"
      "150 DLG NEW \"b\",\"dialog\"\n160 DLG SET \"b.x\",10\n170 DLG SET \"b.w\",20\n180 DLG SET \"b.h\",4\n"
      "190 DLG SET \"b.title\",\"BBB\"\n200 DLG NEW \"b.ok\",\"pushbutton\"\n210 DLG SET \"b.ok.text\",\"B\"\n"
      "220 DLG SET \"b.ok.y\",1\n230 DLG DRAW \"a\"\n240 DLG DO \"b\",E\n250 DLG DO \"a\",E\n260 DLG DEL \"b\"\n"
      "270 DLG DO \"a\",E\n280 END\n");
  ASSERT_TRUE(tmux->wait_for("BBB")) << tmux->screen();
  std::string s = tmux->screen();
  EXPECT_EQ(cells(s, 2, 70, 10), "+Right----") << s;
  EXPECT_EQ(cells(s, 3, 70, 10), "|         ") << s;
  EXPECT_EQ(cells(s, 0, 0, 31), "+AAA------+BBB---------------+ ") << s;
  tmux->keys("Enter");
  ASSERT_TRUE(tmux->wait_for("+AAA---------------+---------+")) << tmux->screen();
  // b is deleted: what lay under it shows again.
  tmux->keys("Enter");
  ASSERT_TRUE(wait_cells(0, 20, "          ")) << tmux->screen();
  s = tmux->screen();
  EXPECT_EQ(cells(s, 0, 0, 20), "+AAA---------------+") << s;
  EXPECT_EQ(cells(s, 1, 0, 30), "[A]                |          ") << s;
  tmux->keys("Enter");
  ASSERT_TRUE(tmux->wait_gone("AAA")) << tmux->screen();
}

// A popup box over the dialogs, and the dialogs repainted when it goes;
// Esc Ctrl-X writes the dump of the dialog.
TEST_F(DialogScreen, PopupOverADialogAndTheDump) {
  start_tool(
      "text A LINE OF THE TEXT SCREEN\n"
      "new d dialog\nset d.x 20\nset d.y 4\nset d.w 40\nset d.h 10\nset d.title \"Dialog\"\n"
      "new d.ok pushbutton\nset d.ok.text \"&OK\"\nset d.ok.rule 3\nset d.ok.x 2\nset d.ok.y 2\n"
      "draw d\npopup [Question][Over the dialog?][Yes|No]\nkey\ndo d\nkey\n");
  ASSERT_TRUE(tmux->wait_for("Over the dialog?")) << tmux->screen();
  std::string s = tmux->screen();
  EXPECT_NE(s.find("+Dialog"), std::string::npos) << s;
  EXPECT_NE(s.find("[Yes] [No]"), std::string::npos) << s;
  tmux->keys("Right");
  tmux->keys("Enter");
  ASSERT_TRUE(logged("POPUP 0 2"));
  // The box is gone and the dialog is whole again, over the text screen.
  ASSERT_TRUE(tmux->wait_gone("Over the dialog?")) << tmux->screen();
  s = tmux->screen();
  EXPECT_EQ(cells(s, 4, 20, 40), "+Dialog--------------------------------+") << s;
  EXPECT_EQ(cells(s, 5, 20, 40), "|                                      |") << s;
  EXPECT_NE(s.find("A LINE OF THE TEXT SCREEN"), std::string::npos) << s;
  tmux->keys("x");
  ASSERT_TRUE(logged("KEY 120"));
  tmux->keys("Escape");
  tmux->keys("C-x");
  ASSERT_TRUE(Tmux::wait_file(inst.path("err.txt"), "}\n"));
  EXPECT_EQ(TempDir::read(inst.path("err.txt")),
            "Dialog d {\n id = \"d\"\n x = 20\n y = 4\n w = 40\n h = 10\n visible = 1\n sensitive = 1\n"
            " title = \"Dialog\"\n border = 3\n f1 = -1\n\n"
            "  PushButton ok {\n   id = \"ok\"\n   x = 2\n   y = 2\n   w = 4\n   h = 1\n   visible = 1\n"
            "   sensitive = 1\n   rule = 3\n   focus = 1\n   text = \"&OK\"\n   border = 1\n   adjust = 2\n\n  }\n}\n");
  tmux->keys("Enter");
  ASSERT_TRUE(logged("DO 0 3 d.ok"));
  tmux->keys("q");
  ASSERT_TRUE(tmux->wait_for("EXIT=0")) << tmux->screen();
}

}  // namespace
