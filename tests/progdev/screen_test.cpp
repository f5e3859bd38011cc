// The command loop on a real terminal: tmux at 80x24 runs zandcore in a
// shell; the tests type lines and read the screen, waiting for text with a
// time-out.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "crt/tmux.h"
#include "tests/support/zandrun.h"

namespace {

class CmdLoopScreen : public testing::Test {
 protected:
  void SetUp() override {
    inst.write("run.sh", "HOME='" + inst.path("home") + "' ZANDREL_SETTINGS='" + inst.path("settings.ini") +
                             "' '" + zandcore_path() + "' -q\necho \"EXIT=$?\"\n");
    tmux = std::make_unique<Tmux>(dir);
    ASSERT_TRUE(tmux->ok());
    tmux->command("cd '" + inst.root() + "' && sh run.sh");
    // The terminal is taken over (the screen cleared) before typing starts.
    ASSERT_TRUE(tmux->wait_gone("run.sh")) << tmux->screen();
  }
  void line(const std::string &text) { tmux->command(text); }
  ZandInstall inst;
  TempDir dir;
  std::unique_ptr<Tmux> tmux;
};

TEST_F(CmdLoopScreen, QuitAsksAfterAChange) {
  line("10 PRINT \"HI\"");
  ASSERT_TRUE(tmux->wait_for("10 PRINT \"HI\"")) << tmux->screen();
  line("QUIT");
  ASSERT_TRUE(tmux->wait_for("Program changed !")) << tmux->screen();
  std::string s = tmux->screen();
  EXPECT_NE(s.find("You are about to leave"), std::string::npos) << s;
  EXPECT_NE(s.find("[QUIT] [CANCEL]"), std::string::npos) << s;
  // CANCEL: back at the prompt with the box gone.
  tmux->keys("Tab Enter");
  EXPECT_TRUE(tmux->wait_gone("Program changed", 2000)) << tmux->screen();
  line("QUIT");
  ASSERT_TRUE(tmux->wait_for("[QUIT] [CANCEL]")) << tmux->screen();
  tmux->keys("q");
  EXPECT_TRUE(tmux->wait_for("EXIT=0")) << tmux->screen();
}

TEST_F(CmdLoopScreen, SyntaxErrorPutsTheCursorOnTheLine) {
  line("PRINT (3");
  ASSERT_TRUE(tmux->wait_for("IMPROPER DELIMITER: ')' EXPECTED")) << tmux->screen();
  // The cursor is back on the typed line, after the offending column: what
  // is typed now continues that line.
  line(")");
  line("QQUIT");
  ASSERT_TRUE(tmux->wait_for("EXIT=0")) << tmux->screen();
}

TEST_F(CmdLoopScreen, QuitWithoutChangesLeavesAtOnce) {
  line("QUIT");
  EXPECT_TRUE(tmux->wait_for("EXIT=0")) << tmux->screen();
}

}  // namespace
