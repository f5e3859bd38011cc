// The command loop on a real terminal: tmux at 80x24 runs zandcore in a
// shell; the tests type lines and read the screen, waiting for text with a
// time-out.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "crt/tmux.h"
#include "tests/support/zandrun.h"

namespace {

class CmdLoopScreen : public testing::Test {
 protected:
  void SetUp() override {
    // Printer 7 is a file: LIST through SYSTEM PRINTER IS 7 writes the
    // program there.
    inst.write("base/etc/zand.config", "VOLUME WORK .\nPRINTER 7 FILE " + inst.path("list.out") + "\n");
    inst.write("run.sh", "HOME='" + inst.path("home") + "' ZANDREL_SETTINGS='" + inst.path("settings.ini") +
                             "' '" + zandcore_path() + "' -q\necho \"EXIT=$?\"\n");
    tmux = std::make_unique<Tmux>(dir);
    ASSERT_TRUE(tmux->ok());
    tmux->command("cd '" + inst.root() + "' && sh run.sh");
    // The terminal is taken over (the screen cleared) before typing starts.
    ASSERT_TRUE(tmux->wait_gone("run.sh")) << tmux->screen();
  }
  void line(const std::string &text) { tmux->command(text); }
  // The program listed to printer 7 (plain line ends), once the listing
  // shows `last`.
  std::string listing(const std::string &last) {
    EXPECT_TRUE(Tmux::wait_file(inst.path("list.out"), last + "\r\n")) << tmux->screen();
    return plain_lines(inst.read("list.out"));
  }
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

// Pasted text arrives in one burst, far faster than the line editor takes
// it in: the keys wait in the terminal instead of being dropped.
TEST_F(CmdLoopScreen, APastedProgramArrivesWhole) {
  std::string program;
  for (int n = 1; n <= 30; ++n)
    program += std::to_string(n * 10) + " PRINT \"line " + std::to_string(n) + "\";" + std::to_string(n * 7) + "\n";
  ASSERT_GE(program.size(), 600u);
  tmux->paste(program + "SYSTEM PRINTER IS 7\nLIST\n");
  EXPECT_EQ(listing("300 PRINT \"line 30\";210"), program);
}

TEST_F(CmdLoopScreen, ALongPastedLineIsEnteredWhole) {
  // Four screen lines; the line editor joins them.
  std::string text = "10 PRINT \"" + std::string(95, 'a') + "\";\"" + std::string(95, 'b') + "\";\"" +
                     std::string(90, 'c') + "\";\"end\"\n";
  ASSERT_GE(text.size(), 300u);
  tmux->paste(text + "SYSTEM PRINTER IS 7\nLIST\n");
  EXPECT_EQ(listing("\"end\""), text);
}

// Ctrl-Y deep inside a burst breaks the running program as soon as it is
// read; the keys on both sides of it reach the prompt afterwards, in order.
TEST_F(CmdLoopScreen, CtrlYInABurstBreaksAtOnce) {
  line("10 GOTO 10");
  line("RUN");
  ASSERT_TRUE(tmux->wait_for("RUN\n")) << tmux->screen();
  const std::string before(100, 'a'), after(100, 'b');
  auto start = std::chrono::steady_clock::now();
  tmux->paste(before + "\x19" + after);
  // The break lists the line it stopped at; the keys follow on the prompt.
  ASSERT_TRUE(tmux->wait_for("10 GOTO 10\naaaa", 5000)) << tmux->screen();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  std::string s = tmux->screen();
  std::string typed;
  for (char c : s.substr(s.find("aaaa")))
    if (c == 'a' || c == 'b') typed += c;
  EXPECT_EQ(typed, before + after) << s;
}

// Keys typed while a statement runs wait for the prompt.
TEST_F(CmdLoopScreen, KeysTypedDuringAWaitArriveAfterIt) {
  line("WAIT 2000");
  ASSERT_TRUE(tmux->wait_for("WAIT 2000\n")) << tmux->screen();
  // More keys than the key ring holds, typed one by one.
  const std::string wide = "PRINT \"" + std::string(60, 'w') + "\"";
  for (const std::string &text : {wide, std::string("PRINT 6*7")}) {
    for (char c : text) tmux->type(std::string(1, c));
    tmux->keys("Enter");
  }
  EXPECT_TRUE(tmux->wait_for(wide + "\n" + std::string(60, 'w') + "\nPRINT 6*7\n 42\n")) << tmux->screen();
}

}  // namespace
