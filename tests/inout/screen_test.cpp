// Softkeys, input statements and the tool statements on a real terminal:
// tmux at 80x24 runs zandcore in a shell; the tests type lines and keys and
// read the screen, waiting for text with a time-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "crt/tmux.h"
#include "tests/support/zandrun.h"

namespace {

class Screen : public testing::Test {
 public:
  void SetUp() override {
    inst.write("run.sh", inst.shell_env() + " '" + inst.zandcore() + "' -q\necho \"EXIT=$?\"\n");
    tmux = std::make_unique<Tmux>(dir);
    ASSERT_TRUE(tmux->ok());
    tmux->command("cd '" + inst.root() + "' && sh run.sh");
    ASSERT_TRUE(tmux->wait_gone("run.sh")) << tmux->screen();
  }
  // Types a line in pieces, each once the one before shows (keys typed
  // ahead beyond the terminal's key ring are lost), then Return.
  void line(const std::string &l) {
    for (size_t at = 0; at < l.size(); at += 24) {
      tmux->type(l.substr(at, 24));
      ASSERT_TRUE(tmux->wait_for(l.substr(0, at + 24))) << tmux->screen();
    }
    tmux->keys("Enter");
  }
  // Types the program lines (one per "\n").
  void program(const std::string &lines) {
    std::istringstream in(lines);
    std::string l;
    while (std::getline(in, l)) line(l);
  }
  // Row r of the screen (0-based), without trailing blanks.
  std::string row(int r) {
    std::istringstream in(tmux->screen());
    std::string l;
    for (int i = 0; std::getline(in, l); ++i)
      if (i == r) {
        while (!l.empty() && l.back() == ' ') l.pop_back();
        return l;
      }
    return "";
  }
  // The column of `text` in row r, or npos.
  size_t column_of(int r, const std::string &text) {
    return screen_columns(row(r)).find(screen_columns(text));
  }
  // Waits until row r shows `text` at column `col`.
  bool row_shows(int r, int col, const std::string &text, int timeout_ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::u32string want = screen_columns(text);
    for (;;) {
      std::u32string s = screen_columns(row(r));
      if (s.size() >= size_t(col) + want.size() && s.compare(size_t(col), want.size(), want) == 0) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // ESC, then the key once the ESC alone has been taken (a lone ESC waits
  // for the rest of a key sequence first).
  void escape_then(const std::string &key) {
    tmux->keys("Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tmux->keys(key);
  }
  ZandInstall inst{Installed{}};
  TempDir dir;
  std::unique_ptr<Tmux> tmux;
};

// ON KEY labels in the area at the bottom, the set indicator, the system
// sets under ESC F9 and F9, HALT from system set 1 breaking the run.
TEST_F(Screen, SoftkeyLabelsAndSystemSets) {
  program("10 ON KEY #1:\"RUN PROGRAM\" GOSUB 100\n20 SOFTKEYSET ON\n30 GOTO 30\n100 RETURN\nRUN");
  ASSERT_TRUE(row_shows(22, 0, "   RUN")) << tmux->screen();
  EXPECT_EQ(row(23), " PROGRAM");
  ASSERT_TRUE(row_shows(21, 78, "U1")) << tmux->screen();
  // The frame line over the labels, through the installed code-page map.
  EXPECT_TRUE(row_shows(21, 0, std::string("\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500")))
      << tmux->screen();
  escape_then("F9");
  ASSERT_TRUE(row_shows(21, 78, "S1")) << tmux->screen();
  EXPECT_EQ(row(22).substr(0, 8), "LINEDRAW");
  EXPECT_EQ(row(23).substr(0, 8), "CHAR SET");
  tmux->keys("F9");
  ASSERT_TRUE(row_shows(21, 78, "S2")) << tmux->screen();
  EXPECT_EQ(row(22).substr(0, 7), "  TAB +");
  // F5 of set 2 (HALT) breaks the run: back at the prompt, the line shown.
  tmux->keys("F5");
  ASSERT_TRUE(row_shows(5, 0, "30 GOTO 30")) << tmux->screen();
  tmux->keys("F9");
  ASSERT_TRUE(row_shows(21, 78, "S3")) << tmux->screen();
  tmux->keys("F9");
  ASSERT_TRUE(row_shows(21, 78, "S1")) << tmux->screen();
  // System set 1 (S1): F5 turns inverse video on, and its label says so.
  tmux->keys("F5");
  ASSERT_TRUE(row_shows(23, 41, " VIDEO*")) << tmux->screen();
  EXPECT_EQ(row(22).substr(41, 8), " INVERSE");
  tmux->keys("F5");
  ASSERT_TRUE(row_shows(23, 41, " VIDEO ")) << tmux->screen();
  // EXPAND: the code of the character under the cursor until the next key.
  tmux->type("A");
  tmux->keys("Left");
  tmux->keys("F3");
  ASSERT_TRUE(row_shows(23, 20, "  0x41")) << tmux->screen();
  EXPECT_EQ(row(22).substr(20, 7), " EXPAND");
  tmux->keys("Right");
  EXPECT_TRUE(tmux->wait_gone("0x41")) << tmux->screen();
  // Back to the user labels.
  escape_then("F9");
  ASSERT_TRUE(row_shows(21, 78, "U1")) << tmux->screen();
  EXPECT_EQ(row(22), "   RUN");
}

TEST_F(Screen, TerminateSoftkeyEndsTheProcess) {
  escape_then("F9");
  ASSERT_TRUE(row_shows(22, 0, "LINEDRAW")) << tmux->screen();
  tmux->keys("F9");
  tmux->keys("F9");
  ASSERT_TRUE(row_shows(22, 71, "TERMINATE")) << tmux->screen();
  tmux->keys("F8");
  ASSERT_TRUE(tmux->wait_for("zandcore: Terminated")) << tmux->screen();
  EXPECT_TRUE(tmux->wait_for("EXIT=1")) << tmux->screen();
}

// POPUP BOX [row, col,]: the box at its place (row first), the button
// chosen with the keys; boxes that do not fit are errors 874 and 875.
TEST_F(Screen, PopupBox) {
  program("10 ON ERROR GOSUB 100\n"
          "20 B=0\n"
          "30 POPUP BOX 3,5,\"[Title][first line][OK|Cancel]\",B\n"
          "40 DISP \"B=\";B\n"
          "50 POPUP BOX \"[T][\"&RPT$(\"x\",80)&\"][OK]\"\n"
          "60 POPUP BOX 23,1,\"[T][a][OK]\"\n"
          "70 END\n"
          "100 DISP \"E\";ERRN\n"
          "110 RETURN\n"
          "RUN");
  ASSERT_TRUE(tmux->wait_for("[OK] [Cancel]")) << tmux->screen();
  EXPECT_EQ(column_of(3, "Title"), size_t(10)) << tmux->screen();
  EXPECT_EQ(column_of(5, "first line"), size_t(6)) << tmux->screen();
  EXPECT_NE(row(7).find("[OK] [Cancel]"), std::string::npos) << tmux->screen();
  // The frame through the installed code-page map: single lines at the top
  // and the left, double ones at the right and the bottom.
  EXPECT_TRUE(row_shows(2, 4, "\u250c\u2500\u2500\u2500")) << tmux->screen();
  EXPECT_TRUE(row_shows(3, 4, "\u2502")) << tmux->screen();
  EXPECT_NE(row(3).find("\u2551"), std::string::npos) << tmux->screen();
  EXPECT_TRUE(row_shows(8, 4, "\u2514\u2550\u2550\u2550")) << tmux->screen();
  EXPECT_NE(row(2).find("\u2510"), std::string::npos) << tmux->screen();
  EXPECT_NE(row(8).find("\u255d"), std::string::npos) << tmux->screen();
  tmux->keys("Tab");
  tmux->keys("Enter");
  ASSERT_TRUE(tmux->wait_for("B= 2")) << tmux->screen();
  EXPECT_TRUE(tmux->wait_gone("[OK] [Cancel]")) << tmux->screen();
  EXPECT_TRUE(tmux->wait_for("E 874")) << tmux->screen();
  EXPECT_TRUE(tmux->wait_for("E 875")) << tmux->screen();
}

// Prompts, a refused reply ("IMPROPER RESPONSE" under the reply, a beep, the
// cursor back at the start of the input), the next prompt "?" per line.
TEST_F(Screen, InputPromptsAndImproperResponse) {
  program("10 INPUT \"Number\";N\n20 INPUT A,B\n30 DISP \"N=\";N;A;B\n40 END\nRUN");
  ASSERT_TRUE(row_shows(5, 0, "Number")) << tmux->screen();
  EXPECT_FALSE(tmux->bell());
  line("abc");
  ASSERT_TRUE(tmux->wait_for("IMPROPER RESPONSE")) << tmux->screen();
  EXPECT_EQ(row(5), "Number");  // the reply cleared
  EXPECT_EQ(row(6), "IMPROPER RESPONSE");
  EXPECT_TRUE(tmux->bell());
  line("5");
  ASSERT_TRUE(row_shows(6, 0, "?")) << tmux->screen();
  EXPECT_TRUE(tmux->wait_gone("IMPROPER RESPONSE")) << tmux->screen();
  EXPECT_EQ(row(5), "Number5");
  line("1, 2");
  ASSERT_TRUE(tmux->wait_for("N= 5  1  2")) << tmux->screen();
}

// An ON KEY event while INPUT waits: the handler runs, and the input goes
// on at the column where it stopped, with what was typed before.
TEST_F(Screen, EventDuringInputResumesAtItsColumn) {
  program("10 ON KEY #1:\"KEY1\" GOSUB 100\n20 INPUT \"Value: \";A$\n30 DISP \"[\";A$;\"]\"\n40 END\n"
          "100 CURSOR (1,20)\n110 DISP \"in handler\"\n120 RETURN\nRUN");
  ASSERT_TRUE(row_shows(8, 0, "Value:")) << tmux->screen();
  tmux->type("ab");
  ASSERT_TRUE(row_shows(8, 0, "Value: ab")) << tmux->screen();
  tmux->keys("F1");
  ASSERT_TRUE(row_shows(9, 0, "in handler")) << tmux->screen();  // past the last line
  ASSERT_TRUE(tmux->wait_cursor_after("Value: ab")) << tmux->screen();
  line("c");
  ASSERT_TRUE(tmux->wait_for("[abc]")) << tmux->screen();
}

// EDIT shows the value for editing; PAUSE halts the run until CONT; ACCEPT
// reads keys without echo; KBCODE gives the code of the next key.  ACCEPT
// and KBCODE show no cursor while they read: with typing ahead on
// (TYPEAHEAD 1) keys typed before they read wait for them.
TEST_F(Screen, EditPauseAcceptKbcode) {
  program("10 A$=\"start\"\n20 EDIT \"Edit: \";A$\n30 DISP \"[\";A$;\"]\"\n40 PAUSE\n45 TYPEAHEAD 1\n"
          "50 DISP \"after pause\"\n"
          "60 ACCEPT P$\n70 DISP \"[\";P$;\"]\";LEN(P$)\n80 K=KBCODE\n90 DISP \"key\";K\n100 END\nRUN");
  ASSERT_TRUE(tmux->wait_for("Edit: start")) << tmux->screen();
  tmux->keys("BSpace BSpace BSpace");
  ASSERT_TRUE(tmux->wait_gone("Edit: start")) << tmux->screen();
  line("op");
  ASSERT_TRUE(tmux->wait_for("[stop]")) << tmux->screen();
  // PAUSE: back at the prompt; CONT goes on after it.
  ASSERT_TRUE(tmux->wait_cursor_after("")) << tmux->screen();
  line("CONT");
  ASSERT_TRUE(tmux->wait_for("after pause")) << tmux->screen();
  tmux->type("secret");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(tmux->screen().find("secret"), std::string::npos) << tmux->screen();
  tmux->keys("Enter");
  ASSERT_TRUE(tmux->wait_for("[secret] 6")) << tmux->screen();
  tmux->keys("Up");
  ASSERT_TRUE(tmux->wait_for("key 259")) << tmux->screen();
}

// Keys struck while a program runs, by the TYPEAHEAD mode: a program busy in
// a loop that F12 and F11 (ON KEYBD) report and F11 ends, then LINPUT.  The
// letters typed during the loop beep and are gone in mode 0 (the mode at
// start); mode 1 keeps them for the LINPUT.  In both modes F12 acts at once.
void keys_struck_while_running(Screen &t, int mode) {
  std::string setting = mode == 0 ? "" : "10 TYPEAHEAD 1\n";
  t.program(setting +
            "20 ON KEYBD #276 GOSUB 100\n30 ON KEYBD #275 GOSUB 200\n40 DISP \"BUSY\"\n"
            "50 IF G=0 THEN GOTO 50\n60 LINPUT A$\n70 DISP \"A=[\";A$;\"]\"\n80 END\n"
            "100 DISP \"F12 ran\"\n110 RETURN\n200 G=1\n210 RETURN\nRUN");
  ASSERT_TRUE(t.tmux->wait_for("BUSY\n")) << t.tmux->screen();
  t.tmux->type("a");
  t.tmux->type("b");
  t.tmux->keys("F12");
  // Handled at once, while the loop runs.
  ASSERT_TRUE(t.tmux->wait_for("F12 ran")) << t.tmux->screen();
  t.tmux->type("c");
  t.tmux->keys("F11");
  // z once LINPUT reads (in mode 1 it has taken the keys typed ahead).
  ASSERT_TRUE(t.tmux->wait_cursor_after(mode == 0 ? "F12 ran\n?\n" : "F12 ran\n?\nabc")) << t.tmux->screen();
  t.tmux->type("z");
  t.tmux->keys("Enter");
  ASSERT_TRUE(t.tmux->wait_for(mode == 0 ? "A=[z]" : "A=[abcz]")) << t.tmux->screen();
  EXPECT_EQ(t.tmux->bell(), mode == 0) << t.tmux->screen();
  // The prompt takes the next line as typed.
  ASSERT_TRUE(t.tmux->wait_cursor_after("")) << t.tmux->screen();
  t.line("PRINT 6*7");
  ASSERT_TRUE(t.tmux->wait_for("PRINT 6*7\n 42")) << t.tmux->screen();
}

TEST_F(Screen, KeysStruckWhileAProgramRunsAreGoneInMode0) { keys_struck_while_running(*this, 0); }
TEST_F(Screen, KeysStruckWhileAProgramRunsWaitInMode1) { keys_struck_while_running(*this, 1); }

// ESC as a prefix key arriving in one piece with the key after it (tmux
// sends "Escape Left" in one write): ESC Left goes to the line's start.
TEST_F(Screen, EscapePrefixTogetherWithTheNextKey) {
  tmux->type("10 REM abcdefghij");
  ASSERT_TRUE(row_shows(0, 0, "10 REM abcdefghij")) << tmux->screen();
  tmux->keys("Escape Left");
  tmux->type("X");
  ASSERT_TRUE(row_shows(0, 0, "X0 REM abcdefghij")) << tmux->screen();
  // ESC and a letter in one piece stay Alt with the letter (Alt-H, Home):
  // no beep for a lost prefix, the cursor at the line's start.
  tmux->keys("End");
  tmux->keys("M-h");
  tmux->type("Y");
  ASSERT_TRUE(row_shows(0, 0, "Y0 REM abcdefghij")) << tmux->screen();
}

// A paste into a waiting INPUT, far more keys than the key ring holds, in
// the start mode of typing ahead: every key reaches the reply.
TEST_F(Screen, APasteIntoAWaitingInputKeepsEveryKey) {
  program("10 DIM A$[200]\n20 INPUT \"Reply\";A$\n30 B$=A$[148]\n35 C$=A$[1,3]\n40 DISP LEN(A$);C$;B$\n"
          "50 END\nRUN");
  ASSERT_TRUE(row_shows(7, 0, "Reply")) << tmux->screen();
  std::string text;
  for (int i = 0; i < 150; ++i) text += char('a' + i % 26);
  tmux->paste(text + "\n");
  ASSERT_TRUE(tmux->wait_for(" 150 abcrst")) << tmux->screen();
}

// EDIT of values up to two screen rows and more, edited at the start, in
// the middle and at the end: the value is edited and taken back whole
// (LEN, where the typed X and the closing z are), and LENTER and ENTER
// read the whole edited line from a cursor in its last screen row.  A
// value of 160 with one more character is refused with LINE TOO LONG
// until it is shortened; 161 characters are too long for EDIT (37), and a
// line of 161 too long for LENTER and ENTER (38).
TEST_F(Screen, EditLenterEnterOfLongValues) {
  enum Where { START, MIDDLE, END };
  struct Case {
    int n;
    Where where;
  };
  std::vector<Case> cases;
  for (int n : {1, 79, 80, 81, 158, 159, 160})
    for (Where w : {START, MIDDLE, END}) cases.push_back({n, w});
  std::string data = "900 DATA ";
  for (size_t i = 0; i < cases.size(); ++i) {
    if (i) data += ',';
    data += std::to_string(cases[i].n);
  }
  // The program from a file (GET), not typed: it is long.
  inst.write("LONGEDIT.DATA", "10 DIM A$[200],B$[200],C$[200],E$[40]\n"
          "20 ON ERROR GOSUB 500\n"
          "30 FOR I=1 TO " + std::to_string(cases.size()) + "\n"
          "40 READ N\n"
          "50 A$=RPT$(\"a\",N-1)&\"z\"\n"
          // Empty lines below the value, so that a message line under it
          // is in the window.
          "55 DISP\n56 DISP\n57 DISP\n58 DISP\n59 CURSOR (1,YPOS-4)\n"
          "60 EDIT \"<\"&VAL$(I)&\">\",A$\n"
          "70 Y=YPOS-1\n"
          "80 CURSOR (MAX(1,LEN(A$)),Y)\n"
          "90 LENTER B$\n"
          "100 CURSOR (MAX(1,LEN(A$)),Y)\n"
          "110 ENTER C$\n"
          "120 DISP \"R\";I;LEN(A$);POS(A$,\"X\");POS(A$,\"z\");B$=A$;C$=A$\n"
          "130 NEXT I\n"
          "140 A$=RPT$(\"a\",160)&\"z\"\n"
          "150 EDIT \"<E>\",A$\n"
          "160 PRINTER IS 8,WIDTH -1\n"
          "170 DISP A$;\n"
          "180 Y=YPOS\n"
          "190 CURSOR (150,Y)\n"
          "200 LENTER B$\n"
          "210 CURSOR (150,Y)\n"
          "220 ENTER C$\n"
          "230 PRINTER IS 8,WIDTH 80\n"
          "240 CURSOR (1,Y+1)\n"
          "250 DISP \"errors \";E$\n"
          "260 END\n"
          "500 E$=E$&VAL$(ERRN)&\" \"\n"
          "510 RETURN\n" +
          data + "\n");
  line("GET \"LONGEDIT\"");
  line("RUN");
  auto number = [](int v) {
    std::string s = " ";
    s += std::to_string(v);
    s += ' ';
    return s;
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case &c = cases[i];
    const std::string prompt = std::string("<") + std::to_string(i + 1) + ">";
    ASSERT_TRUE(tmux->wait_for(prompt + "\n")) << prompt << tmux->screen();
    int p = c.where == START ? 0 : c.where == END ? c.n : c.n / 2;
    tmux->keys(c.where == END ? "C-e" : "C-a");
    if (c.where == MIDDLE) {
      for (int r = 0; r < p / 80; ++r) tmux->keys("Down");
      for (int moved = 0; moved < p % 80;) {
        int k = std::min(20, p % 80 - moved);
        std::string rights;
        for (int j = 0; j < k; ++j) rights += " Right";
        tmux->keys(rights);
        moved += k;
        for (int w = 0; w < 500 && tmux->cursor().first != moved; ++w) usleep(10000);
        ASSERT_EQ(tmux->cursor().first, moved) << prompt << tmux->screen();
      }
    }
    tmux->type("X");
    tmux->keys("Enter");
    // Overwritten in place, or added at the end.
    int len = p < c.n ? c.n : c.n + 1, x = p + 1, z = p == c.n - 1 ? 0 : c.n;
    if (len > 160) {
      ASSERT_TRUE(tmux->wait_for("LINE TOO LONG")) << prompt << tmux->screen();
      tmux->keys("BSpace DC Enter");
      len = c.n;
      x = 0;
    }
    std::string want = std::string("R") + number(int(i + 1)) + number(len) + number(x) + number(z) + " 1  1\n";  // the row's trailing blank is not captured
    ASSERT_TRUE(tmux->wait_for(want)) << prompt << " wants " << want << "\n" << tmux->screen();
  }
  ASSERT_TRUE(tmux->wait_for("errors 37 38 38")) << tmux->screen();
}

// The window shrinks to 20 rows and grows back to 24 while a program prints
// 40 rows: the screen keeps its 24 lines, and once the window is whole again
// every row shows what the screen holds, at the end and after Ctrl-L (a
// full redraw).
TEST_F(Screen, ARedrawAfterTheWindowChangedSizeShowsTheScreen) {
  program("10 FOR I=1 TO 40\n20 DISP \"row\";I\n30 WAIT 60\n40 NEXT I\nRUN");
  ASSERT_TRUE(tmux->wait_for("row 8\n")) << tmux->screen();
  tmux->resize(80, 20);
  // About ten rows are printed into the small window.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  tmux->resize(80, 24);
  ASSERT_TRUE(tmux->wait_for("row 40\n")) << tmux->screen();
  // The last 22 rows, then the prompt's line.
  std::string rows;
  for (int i = 19; i <= 40; ++i) rows += "row " + std::to_string(i) + "\n";
  auto shows_rows = [&] {
    std::string s = tmux->screen();
    return s.find(rows) != std::string::npos;
  };
  for (int w = 0; w < 200 && !shows_rows(); ++w) usleep(10000);
  EXPECT_TRUE(shows_rows()) << tmux->screen();
  tmux->keys("C-l");
  usleep(200000);
  EXPECT_TRUE(shows_rows()) << tmux->screen();
  // The screen goes on at its size.
  line("DISP \"after\"");
  ASSERT_TRUE(tmux->wait_for("after\n")) << tmux->screen();
  EXPECT_EQ(row(0), "row 21") << tmux->screen();
}

// While the screen is up, standard error goes to a temporary file (in
// TMPDIR) that keeps only its last part: a flood of 3 MB from a command
// the program runs takes little room on the disk while zandcore runs, and
// when the screen ends the last part follows a line saying how much was
// dropped.
TEST(HeldStandardError, AFloodKeepsOnlyItsLastPart) {
  ZandInstall inst{Installed{}};
  TempDir dir;
  inst.write("tmp/.keep", "");
  inst.write("flood.sh", "echo $$ > zpid\nexec env TMPDIR='" + inst.path("tmp") + "' " + inst.shell_env() + " '" +
                             inst.zandcore() + "' -q\n");
  Tmux tmux(dir);
  ASSERT_TRUE(tmux.ok());
  tmux.command("cd '" + inst.root() + "' && sh flood.sh; echo EXIT=$?");
  ASSERT_TRUE(Tmux::wait_file(inst.path("zpid"), "\n")) << tmux.screen();
  ASSERT_TRUE(tmux.wait_gone("flood.sh")) << tmux.screen();
  const std::string pid = inst.read("zpid").substr(0, inst.read("zpid").find('\n'));
  tmux.type("COMMAND \"!head -c 3000000 /dev/zero | tr '\\0' x >&2; echo END-OF-FLOOD >&2\"");
  tmux.keys("Enter");
  tmux.type("DISP \"flooded\"");
  tmux.keys("Enter");
  ASSERT_TRUE(tmux.wait_for("flooded\n", 20000)) << tmux.screen();
  // The held file, seen through zandcore's standard error: all of it
  // written, little of it kept (the keeper lets the start go soon after).
  struct stat st;
  ASSERT_EQ(stat(("/proc/" + pid + "/fd/2").c_str(), &st), 0) << pid;
  for (int w = 0; w < 200 && st.st_blocks * 512 >= 2 * 1024 * 1024; ++w) {
    usleep(10000);
    stat(("/proc/" + pid + "/fd/2").c_str(), &st);
  }
  EXPECT_GE(st.st_size, 3000000);
  EXPECT_LT(st.st_blocks * 512, 2 * 1024 * 1024) << st.st_blocks;
  // What the terminal shows once the screen has ended.
  tmux.log_to(inst.path("terminal.log"));
  tmux.type("QQUIT");
  tmux.keys("Enter");
  ASSERT_TRUE(tmux.wait_for("EXIT=0")) << tmux.screen();
  ASSERT_TRUE(Tmux::wait_file(inst.path("terminal.log"), "EXIT=0"));
  std::string shown = inst.read("terminal.log");
  const std::string said = "zandcore: 2934477 bytes of standard error dropped; the last part follows\r\n";
  size_t at = shown.find(said);
  ASSERT_NE(at, std::string::npos) << shown.substr(0, 300);
  EXPECT_EQ(shown.substr(at + said.size(), 65523 + 12), std::string(65523, 'x') + "END-OF-FLOOD");
}

}  // namespace
