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
    inst.write("home/zand.rc", "PRINTER 7 FILE " + inst.path("list.out") + "\n");
    inst.write("run.sh", inst.shell_env() + " '" + inst.zandcore() + "' -q\necho \"EXIT=$?\"\n");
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
  ZandInstall inst{Installed{}};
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
// read; with typing ahead on (TYPEAHEAD 1) the keys on both sides of it
// reach the prompt afterwards, in order.
TEST_F(CmdLoopScreen, CtrlYInABurstBreaksAtOnce) {
  line("10 TYPEAHEAD 1");
  line("20 GOTO 20");
  line("RUN");
  ASSERT_TRUE(tmux->wait_for("RUN\n")) << tmux->screen();
  const std::string before(100, 'a'), after(100, 'b');
  auto start = std::chrono::steady_clock::now();
  tmux->paste(before + "\x19" + after);
  // The break lists the line it stopped at; the keys follow on the prompt
  // (read once the line editor has shown them all).
  auto typed = [](const std::string &s) {
    std::string keys;
    size_t at = s.find("20 GOTO 20\naaaa");
    if (at == std::string::npos) return keys;
    for (char c : s.substr(at + 11))
      if (c == 'a' || c == 'b') keys += c;
    return keys;
  };
  ASSERT_TRUE(tmux->wait_for("20 GOTO 20\naaaa", 5000)) << tmux->screen();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  tmux->wait_screen([&](const std::string &s) { return typed(s).size() >= before.size() + after.size(); }, 5000);
  std::string s = tmux->screen();
  EXPECT_EQ(typed(s), before + after) << s;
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

// ---- The installation as tools/setup.sh makes it ---------------------------------------------

// The sample that tools/setup.sh runs, as its tools/sample.sh runs it: the
// listing read with GET and stored with STORE in a fresh folder, then the
// stored program run from the command line, all with the installed zandcore,
// settings and zand.config (the volume WORK is the current folder).
TEST(Installation, TheSampleProgram) {
  ZandInstall inst{Installed{}};
  inst.write("PRICES.DATA", TempDir::read(std::string(ZAND_SOURCE_DIR) + "/samples/prices.bas"));
  RunResult r = inst.run({"-q"}, kStdout + "GET \"PRICES\"\n" + kStdout + "STORE \"PRICES\"\nQQUIT\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  r = inst.run({"-q", "PRICES"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(plain_lines(r.out),
            "Fruit price list\n"
            "------------------------\n"
            "Apples          5 \n"
            "Pears           4.7 \n"
            "Plums           7.5 \n"
            "Lemons          .3 \n"
            "------------------------\n"
            "Total           17.5 \n");
}

// Programs of several areas with the installed zandcore: a data file
// written and read back, PRINT USING, the screen's cursor functions and an
// INPUT that refuses a reply, its screen output copied to PRINT ALL.
TEST(Installation, ProgramsOfSeveralAreas) {
  ZandInstall inst{Installed{}};
  RunResult r = inst.type(
      "10 CREATE \"D\",2,32\n20 ASSIGN #1 TO \"D\"\n30 PRINT #1;\"abc\",2.5\n40 READ #1,1;A$,X\n"
      "50 PRINT USING \"4A,DDD.DD\";A$,X\n60 CURSOR (7,2)\n70 CURSOR (,4)\n80 PRINT XPOS;YPOS\n"
      "90 PRINT ALL IS STDOUT\n100 INPUT N\n110 PRINT ALL IS 8\n120 PRINT N\n130 END\nRUN\nabc\n5\n" + kStdout);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "abc   2.50\n 7  4 \n?\nIMPROPER RESPONSE\n 5 \n") << r.err;
}

}  // namespace
