// Dialogs on a real terminal: tmux at 80x24 runs zandcore (a program read
// with GET and RUN) or zd_dlgtool (the toolkit alone, for the popup and the
// dump); the tests type keys and read the screen, waiting for text with a
// time-out.  Without a code-page map the frames are drawn with + - |; with the
// installed one, with box characters.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <thread>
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
    inst.write("run.sh", inst.shell_env() + " ESCDELAY=1 '" + inst.zandcore() + "' -q\necho \"EXIT=$?\"\n");
    tmux->command("cd '" + inst.root() + "' && sh run.sh");
    ASSERT_TRUE(tmux->wait_gone("run.sh")) << tmux->screen();
    tmux->command("GET \"DLG\"");
    tmux->command("RUN");
  }
  // zd_dlgtool on a script; its results go to log.txt, standard error to err.txt.
  void start_tool(const std::string &script) {
    inst.write("script.txt", script);
    inst.write("run.sh", inst.shell_env() + " ESCDELAY=1 ZD_DLGTOOL_LOG='" + inst.path("log.txt") + "' '" +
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
// runs comes to the front; DLG DEL shows what lay under the dialog.  The
// keys typed ahead wait for the DO that reads them (TYPEAHEAD 1): the last
// one may come before that DO runs.
TEST_F(DialogScreen, ClippingStackingAndDelete) {
  start_zandcore(
      "5 TYPEAHEAD 1\n10 DLG NEW \"r\",\"dialog\"\n20 DLG SET \"r.x\",70\n30 DLG SET \"r.y\",2\n40 DLG SET \"r.w\",20\n"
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

// Text views: a framed list with its active line inverse and a vertical
// scroll bar, a 10-cell field over 30 characters with "<" and ">", a text
// with enhancement codes, and a help text with an underlined link that
// turns inverse when selected.
TEST_F(DialogScreen, TextViews) {
  inst.write("app.hlp", "<Intro>\nSee [->the next page]<Next> here.\n<Next>\nNext.\n");
  start_zandcore(
      "10 DLG NEW \"d\",\"dialog\"\n20 DLG SET \"d.w\",70\n30 DLG SET \"d.h\",15\n"
      "40 DLG NEW \"d.l\",\"listbox\"\n50 DLG SET \"d.l.x\",2\n60 DLG SET \"d.l.y\",1\n70 DLG SET \"d.l.w\",16\n"
      "80 DLG SET \"d.l.h\",6\n90 DLG SET \"d.l.title\",\"Items\"\n100 FOR I=1 TO 12\n"
      "110 DLG SET \"d.l.add\",\"item \"&VAL$(I)\n120 NEXT I\n130 DLG SET \"d.l.activeline\",2\n"
      "140 DLG NEW \"d.e\",\"edittext\"\n150 DLG SET \"d.e.x\",20\n160 DLG SET \"d.e.y\",1\n"
      "170 DLG SET \"d.e.w\",10\n180 DLG SET \"d.e.content\",\"abcdefghijklmnopqrstuvwxyz0123\"\n"
      "190 DLG NEW \"d.t\",\"edittext\"\n200 DLG SET \"d.t.multiline\",1\n210 DLG SET \"d.t.x\",32\n"
      "220 DLG SET \"d.t.y\",1\n230 DLG SET \"d.t.w\",30\n240 DLG SET \"d.t.h\",4\n"
      "250 DLG SET \"d.t.content\",\"plain \"&CHR$(132)&\"under\"&CHR$(128)&\" \"&CHR$(129)&\"inv\"&CHR$(128)\n"
      "260 DLG NEW \"d.h\",\"helptext\"\n270 DLG SET \"d.h.x\",2\n280 DLG SET \"d.h.y\",8\n"
      "290 DLG SET \"d.h.w\",50\n300 DLG SET \"d.h.h\",5\n310 DLG SET \"d.h.file\",\"app.hlp\"\n"
      "320 DLG SET \"d.h.topic\",\"Intro\"\n330 DLG SET \"d.h.rule\",5\n340 DLG DO \"d\",E,P$\n"
      "350 PRINT \"EVENT\";E;P$\n360 END\n");
  ASSERT_TRUE(tmux->wait_for("+Items")) << tmux->screen();
  std::string s = tmux->screen();
  EXPECT_EQ(cells(s, 1, 2, 16), "+Items---------+") << s;
  EXPECT_EQ(cells(s, 2, 2, 16), "|item 1        ^") << s;
  EXPECT_EQ(cells(s, 5, 2, 16), "|item 4        v") << s;
  EXPECT_EQ(cells(s, 6, 2, 16), "+--------------+") << s;
  EXPECT_EQ(cells(s, 1, 20, 10), "abcdefghi>") << s;
  EXPECT_EQ(cells(s, 2, 33, 15), "plain under inv") << s;
  std::string e = tmux->screen(true);
  EXPECT_NE(e.find("\x1b[7mitem 2"), std::string::npos) << e;        // the active line
  EXPECT_NE(e.find("\x1b[4munder"), std::string::npos) << e;         // codes of the text
  EXPECT_NE(e.find("\x1b[7minv"), std::string::npos) << e;
  EXPECT_NE(e.find("\x1b[4mthe next page"), std::string::npos) << e;  // the link
  // The field scrolls: at its end "<" shows what is hidden on the left.
  tmux->keys("Tab");
  tmux->keys("End");
  ASSERT_TRUE(wait_cells(1, 20, "<wxyz0123 ")) << tmux->screen();
  // Blank in the help text selects the link: inverse.
  tmux->keys("Tab");
  tmux->keys("Tab");
  tmux->keys("Space");
  ASSERT_TRUE(tmux->wait_for("\x1b[7mthe next page", 5000, true)) << tmux->screen(true);
  tmux->keys("Tab");
  ASSERT_TRUE(tmux->wait_for("EVENT 5 d.h")) << tmux->screen();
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

// A dialog server that answers the hello and then drops the connection at
// the first request: the client's message about the broken connection does
// not reach the terminal around the screen (the program's next output stays
// at its column); it is shown once the screen has ended.
TEST_F(DialogScreen, ABrokenConnectionWritesNothingAroundTheScreen) {
  int lsock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(lsock, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(lsock, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(lsock, 1), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(lsock, reinterpret_cast<sockaddr *>(&addr), &len), 0);
  int port = ntohs(addr.sin_port);
  std::thread server([lsock] {
    pollfd p{lsock, POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) return;
    int c = accept4(lsock, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    auto read_n = [c](size_t n) {
      char buf[64];
      while (n > 0) {
        pollfd q{c, POLLIN, 0};
        if (poll(&q, 1, 30000) <= 0) return false;
        ssize_t got = read(c, buf, n < sizeof buf ? n : sizeof buf);
        if (got <= 0) return false;
        n -= size_t(got);
      }
      return true;
    };
    if (read_n(12)) {
      const char hello[] = {0, 0, 0, 8, 'Z', 'D', '.', 'D', 'L', 'G', 1, 0};
      if (write(c, hello, sizeof hello) == ssize_t(sizeof hello)) read_n(4);
    }
    close(c);
  });
  start_zandcore("10 DLG SET \".driver\",\"127.0.0.1:" + std::to_string(port) + "\";S\n20 PRINT \"S=\";S\n"
                 "30 DLG NEW \"d\",\"dialog\";S\n40 PRINT \"T=\";S\n50 PRINT \"next line\"\n60 END\n");
  ASSERT_TRUE(tmux->wait_for("next line")) << tmux->screen();
  server.join();
  close(lsock);
  std::string s = tmux->screen();
  EXPECT_EQ(s.find("DLG driver"), std::string::npos) << s;
  EXPECT_NE(s.find("\nS= 0\nT= 684\nnext line\n"), std::string::npos) << s;
  tmux->command("QQUIT");
  ASSERT_TRUE(tmux->wait_for("EXIT=0")) << tmux->screen();
  EXPECT_NE(tmux->screen().find("G0: DLG driver: the connection is broken"), std::string::npos) << tmux->screen();
}


// Frames through the installed code-page map: a top-level dialog (single
// lines at the top and left, double at the right and bottom) around a group
// box (single lines).
TEST(InstalledDialogScreen, FramesWithTheShippedMap) {
  ZandInstall inst{Installed{}};
  inst.program_volume();
  TempDir dir;
  Tmux tmux(dir);
  ASSERT_TRUE(tmux.ok());
  inst.write("progs/DLG.DATA",
             "10 DLG NEW \"m\",\"dialog\"\n20 DLG SET \"m.x\",10\n30 DLG SET \"m.y\",5\n40 DLG SET \"m.w\",30\n"
             "50 DLG SET \"m.h\",8\n60 DLG SET \"m.title\",\"Orders\"\n"
             "70 DLG NEW \"m.g\",\"groupbox\"\n80 DLG SET \"m.g.x\",14\n90 DLG SET \"m.g.y\",1\n"
             "100 DLG SET \"m.g.w\",12\n110 DLG SET \"m.g.h\",4\n120 DLG SET \"m.g.title\",\"Box\"\n"
             "130 DLG NEW \"m.ok\",\"pushbutton\"\n140 DLG SET \"m.ok.text\",\"OK\"\n150 DLG SET \"m.ok.x\",2\n"
             "160 DLG SET \"m.ok.y\",5\n170 DLG SET \"m.ok.rule\",7\n180 DLG DO \"m\",E\n190 END\n");
  inst.write("run.sh", inst.shell_env() + " ESCDELAY=1 '" + inst.zandcore() + "' -q\necho \"EXIT=$?\"\n");
  tmux.command("cd '" + inst.root() + "' && sh run.sh");
  ASSERT_TRUE(tmux.wait_gone("run.sh")) << tmux.screen();
  tmux.command("GET \"DLG\"");
  tmux.command("RUN");
  ASSERT_TRUE(tmux.wait_for("Orders")) << tmux.screen();
  std::vector<std::string> r = rows(tmux.screen());
  auto at = [&](int row, int col, const std::string &want) {
    std::u32string w = screen_columns(want), line = screen_columns(r[size_t(row)]);
    return line.size() >= size_t(col) + w.size() && line.compare(size_t(col), w.size(), w) == 0;
  };
  auto lines = [](int n, const char *c) {
    std::string out;
    for (int i = 0; i < n; ++i) out += c;
    return out;
  };
  std::string s = tmux.screen();
  EXPECT_TRUE(at(5, 10, "\u250cOrders" + lines(22, "\u2500") + "\u2510")) << s;
  EXPECT_TRUE(at(6, 10, "\u2502") && at(6, 24, "\u250cBox" + lines(7, "\u2500") + "\u2510   \u2551")) << s;
  EXPECT_TRUE(at(7, 24, "\u2502          \u2502   \u2551")) << s;
  EXPECT_TRUE(at(9, 24, "\u2514" + lines(10, "\u2500") + "\u2518   \u2551")) << s;
  EXPECT_TRUE(at(12, 10, "\u2514" + lines(28, "\u2550") + "\u255d")) << s;
  tmux.keys("Enter");
  ASSERT_TRUE(tmux.wait_gone("Orders")) << tmux.screen();
  tmux.command("QQUIT");
  EXPECT_TRUE(tmux.wait_for("EXIT=0")) << tmux.screen();
}

}  // namespace
