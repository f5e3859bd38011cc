// The terminal layer on a real terminal: tmux at 80x24 runs the layer's test
// program in a shell; the tests type keys and read the screen, waiting for
// text with a time-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sstream>
#include <vector>

#include "tmux.h"

namespace {

// Runs the test program from a shell inside tmux and watches it from two sides, the screen and a
// log file in a temporary directory. SetUp writes the settings and a start script and opens the
// terminal there. run() starts the script and returns once the log says READY, so keys typed
// afterwards reach the program and not the shell. The tests then send keys, wait for a log line or
// for screen text, and compare the logged codes with the expected list. expect_clean_exit comes
// last, as its text is printed by the script after the program has ended.
class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("settings.ini", "[Directories]\nBaseDirectory = " + dir.path() + "\n");
    dir.write("terminfo/.keep", "");
    // The script saves the terminal modes before and after the program and compares them, so modes
    // left changed show as MODES-DIFF. EXIT is echoed straight after the program because the next
    // command would replace $?.
    dir.write("run.sh",
              "stty -g > before\n"
              "ZANDREL_SETTINGS='" + dir.file("settings.ini") + "' ZD_CRTTOOL_LOG='" + dir.file("log") +
                  "' ESCDELAY=100 '" + std::string(ZAND_BINARY_DIR) + "/crt/zd_crttool' \"$@\"\n"
              "echo \"EXIT=$?\"\n"
              "stty -g > after\n"
              "cmp -s before after && echo MODES-SAME || echo MODES-DIFF\n");
    tmux = std::make_unique<Tmux>(dir);
    ASSERT_TRUE(tmux->ok());
    // run.sh, before, after and keys.rec are relative names, so the shell has to be in the
    // temporary directory.
    tmux->command("cd '" + dir.path() + "'");
  }
  void run(const std::string &args) {
    // Some tests run the program twice. With the old log in place the wait would find the earlier
    // READY and return before the new program has started.
    std::remove(dir.file("log").c_str());
    tmux->command("sh run.sh " + args);
    ASSERT_TRUE(Tmux::wait_file(dir.file("log"), "READY\n")) << tmux->screen();
  }
  std::string log() { return TempDir::read(dir.file("log")); }
  // The log begins with a word and the process number. An empty log gives 0.
  int pid() {
    std::istringstream in(log());
    std::string word;
    int p = 0;
    in >> word >> p;
    return p;
  }
  // The codes the program showed.
  std::vector<int> codes() {
    std::vector<int> v;
    std::istringstream in(log());
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("KEY ", 0) == 0) v.push_back(std::stoi(line.substr(4)));
    return v;
  }
  // Waits until the program has logged the key before the caller sends another. The newline in the
  // searched text keeps a code from matching a longer one, such as 27 within 273.
  void key_then_wait(const std::string &k, int code) {
    tmux->keys(k);
    ASSERT_TRUE(Tmux::wait_file(dir.file("log"), "KEY " + std::to_string(code) + "\n")) << k;
  }
  // Progress is counted by the first character of the text on the screen, so the text must be one
  // character repeated, and that character must not be on the screen already. For 520 characters
  // the counts waited for are 40, 80 and so on up to 520.
  void type_in_pieces(const std::string &text) {
    for (size_t at = 0; at < text.size(); at += 40) {
      tmux->type(text.substr(at, 40));
      size_t want = std::min(text.size(), at + 40);
      auto shown = [&] {
        std::string s = tmux->screen();
        return size_t(std::count(s.begin(), s.end(), text[0]));
      };
      // Polls every 10 ms, up to 500 times, which gives a slow screen at least 5 seconds.
      for (int i = 0; i < 500 && shown() < want; ++i) usleep(10000);
      ASSERT_EQ(shown(), want) << tmux->screen();
    }
  }
  void expect_clean_exit(int status) {
    EXPECT_TRUE(tmux->wait_for("EXIT=" + std::to_string(status))) << tmux->screen();
    EXPECT_TRUE(tmux->wait_for("MODES-SAME")) << tmux->screen();
  }
  TempDir dir;
  std::unique_ptr<Tmux> tmux;
};

struct KeyCase {
  const char *tmux_key;
  int code;
};

// Function keys are 264 plus their number; Shift adds 12 and Ctrl adds 24. S-F1 is 264 + 1 + 12 =
// 277 and C-F5 is 264 + 5 + 24 = 293. C-c is expected as code 3, so it must arrive as a key and
// not as an interrupt.
const KeyCase kKeys[] = {
    {"F1", 265},   {"F2", 266},   {"F8", 272},   {"F9", 273},    {"F12", 276},  {"Up", 259},
    {"Down", 258}, {"Left", 260}, {"Right", 261}, {"Home", 262},  {"End", 358},  {"IC", 331},
    {"DC", 330},   {"PPage", 339}, {"NPage", 338}, {"BTab", 351}, {"Tab", 9},    {"Enter", 13},
    {"BSpace", 8}, {"C-a", 1},    {"M-x", 440},  {"M-h", 262},   {"M-d", 328},  {"C-Left", 443},
    {"M-Up", 490}, {"S-F1", 277}, {"S-F2", 278}, {"C-F5", 293},  {"C-c", 3},    {"C-l", 12},
};


TEST_F(Terminal, KeysProduceTheirCodes) {
  run("keys");
  std::vector<int> want;
  for (const KeyCase &k : kKeys) {
    tmux->keys(k.tmux_key);
    want.push_back(k.code);
  }
  tmux->type("\xc3\xa9");  // e-acute, UTF-8: code page 850 character 130
  want.push_back(130);
  tmux->type("\xe2\x82\xac");  // the euro sign, which code page 850 lacks: "?"
  want.push_back('?');
  // Keys are logged in order, so once q is in the log all the earlier ones are there too and the
  // list can be compared.
  key_then_wait("q", 'q');
  // A lone ESC is told from Alt by time.
  want.push_back('q');
  EXPECT_EQ(codes(), want);
  expect_clean_exit(0);
  EXPECT_TRUE(tmux->wait_for("$ "));
}

TEST_F(Terminal, LoneEscapeAfterTheTimeOut) {
  run("keys");
  // The wait matters here: an "a" sent right behind the ESC could be taken for Alt-a.
  key_then_wait("Escape", 27);
  key_then_wait("a", 'a');
  key_then_wait("q", 'q');
  EXPECT_EQ(codes(), (std::vector<int>{27, 'a', 'q'}));
  expect_clean_exit(0);
}

TEST_F(Terminal, KeysWithoutTheReaderThread) {
  run("-noasync keys");
  key_then_wait("F1", 265);
  key_then_wait("M-x", 440);
  key_then_wait("Escape", 27);
  key_then_wait("Up", 259);
  key_then_wait("q", 'q');
  EXPECT_EQ(codes(), (std::vector<int>{265, 440, 27, 259, 'q'}));
  expect_clean_exit(0);
}

// A paste arrives in one burst, far more keys than the key ring holds: all
// of them come through in order, key sequences cut by the reads included,
// with the reader thread and with the console polled.
TEST_F(Terminal, APasteLosesNoKey) {
  for (const char *args : {"keys", "-noasync keys"}) {
    SCOPED_TRACE(args);
    run(args);
    std::string text;
    std::vector<int> want;
    const std::string letters = "abcdefghijklmnoprstuvwxyz";  // q ends the program
    for (int i = 0; i < 150; ++i) {
      char c = letters[size_t(i) % letters.size()];
      text += c;
      want.push_back(c);
      // True for i = 0, 7, ... 147, which adds 22 arrows to the 150 letters; with the final q that
      // makes 173 keys.
      if (i % 7 == 0) {
        text += "\033[A";  // Up
        want.push_back(259);
      }
    }
    text += "q";
    want.push_back('q');
    tmux->paste(text);
    ASSERT_TRUE(Tmux::wait_file(dir.file("log"), "KEY 113\n")) << tmux->screen();
    EXPECT_EQ(codes(), want);
    expect_clean_exit(0);
    // Otherwise EXIT=0 and MODES-SAME of the first round would satisfy the checks of the second.
    tmux->command("clear");
  }
}

TEST_F(Terminal, CtrlYRaisesTheInterruptSignal) {
  run("keys");
  key_then_wait("a", 'a');
  tmux->keys("C-y");
  EXPECT_TRUE(tmux->wait_for("zd_crttool: received break signal")) << tmux->screen();
  expect_clean_exit(1);
  // The key itself must not be logged: it ends the program as a signal, with status 1.
  EXPECT_EQ(codes(), std::vector<int>{'a'});
}

TEST_F(Terminal, ScreenShowsTheCodes) {
  run("keys");
  tmux->keys("F1");
  EXPECT_TRUE(tmux->wait_for("KEY 265")) << tmux->screen();
  tmux->keys("q");
  expect_clean_exit(0);
}

TEST_F(Terminal, LineInputEditsTheLine) {
  run("edit");
  ASSERT_TRUE(tmux->wait_for("READY"));
  tmux->type("hello world");
  // Five steps back from the end of 11 characters put the cursor on the "w", which X replaces. The
  // two plus signs then push "orld" to the right.
  for (int i = 0; i < 5; ++i) tmux->keys("Left");
  tmux->type("X");        // overwrite
  tmux->keys("IC");       // insert mode
  tmux->type("++");
  tmux->keys("Enter");
  EXPECT_TRUE(tmux->wait_for("LINE [hello X++orld]")) << tmux->screen();
  tmux->type("abcdef");
  // Backspace leaves "abcde", the delete at column 0 leaves "bcde", and "!" is added at the end.
  tmux->keys("BSpace");
  tmux->keys("C-a");      // column 0
  tmux->keys("DC");
  tmux->keys("C-e");      // end of the line
  tmux->type("!");
  tmux->keys("Enter");
  EXPECT_TRUE(tmux->wait_for("LINE [bcde!]")) << tmux->screen();
  tmux->type("quit");
  tmux->keys("Enter");
  expect_clean_exit(0);
}

TEST_F(Terminal, LineTooLong) {
  run("edit");
  ASSERT_TRUE(tmux->wait_for("READY"));
  // In pieces, each taken in before the next: the key ring holds 49 keys.
  type_in_pieces(std::string(520, 'x'));
  tmux->keys("Enter");
  ASSERT_TRUE(tmux->wait_for("LINE TOO LONG")) << tmux->screen();
  // The refused line stays open for editing; 520 less 20 leaves 500 characters, which are
  // accepted.
  for (int i = 0; i < 20; ++i) tmux->keys("BSpace");
  tmux->keys("Enter");
  // The full line is looked up in the log, since on the screen it is broken at 80 columns.
  ASSERT_TRUE(Tmux::wait_file(dir.file("log"), "LINE [" + std::string(500, 'x') + "]\n")) << tmux->screen();
  EXPECT_TRUE(tmux->wait_for("LINE [xxx")) << tmux->screen();
  EXPECT_EQ(tmux->screen().find("LINE TOO LONG"), std::string::npos) << tmux->screen();
  tmux->type("quit");
  tmux->keys("Enter");
  expect_clean_exit(0);
}

TEST_F(Terminal, EnhancementsAndLineDrawingReachTheScreen) {
  run("show");
  ASSERT_TRUE(tmux->wait_for("READY"));
  // With true the text keeps its escape sequences, and each must stand directly before its word: 7
  // is inverse, 5 blink, 4 underline and 2 half-bright.
  std::string s = tmux->screen(true);
  EXPECT_NE(s.find("\033[7minverse"), std::string::npos) << s;
  EXPECT_NE(s.find("\033[5mblink"), std::string::npos) << s;
  EXPECT_NE(s.find("\033[4munderline"), std::string::npos) << s;
  EXPECT_NE(s.find("\033[2mhalf"), std::string::npos) << s;
  std::string plain = tmux->screen();
  EXPECT_NE(plain.find("plain inverse blink underline half ++- upper"), std::string::npos) << plain;
  // Without a map file the upper half shows the code page's characters.
  EXPECT_NE(plain.find("upper \u253c\u2500\u00c2"), std::string::npos) << plain;
  tmux->keys("q");
  expect_clean_exit(0);
}

TEST_F(Terminal, AMapFileChangesTheOutput) {
  // Written before run() so that the program finds it at its start. 0x82 is e-acute in code page
  // 850, and ALT picks from the line-drawing set, where q is a horizontal line and l and k are
  // corners.
  dir.write("terminfo/cp850.map",
            "# TAVEK8 to code page 850, partly\n"
            "TAVEK8 OUTPUT {\n"
            "  'p' = 'P'; 197 = 0x82; 196 = ALT 'l';\n"
            "}\n"
            "LDRAW OUTPUT {\n"
            "  65 = ALT 'q'; 82 = ALT 'k';\n"
            "}\n");
  run("show");
  ASSERT_TRUE(tmux->wait_for("READY"));
  std::string plain = tmux->screen();
  // Every p is shown as P; 197 and 196 take their code-page and line
  // characters; line drawing not in the map shows as it is.
  EXPECT_NE(plain.find("Plain inverse blink underline half \u2500\u2510# uPPer \u00e9\u250c\u00c2"), std::string::npos)
      << plain;
  tmux->keys("q");
  expect_clean_exit(0);
}

TEST_F(Terminal, ModesAreRestoredAfterSigterm) {
  run("wait");
  // Checked first because kill() with 0 would signal the test's own process group.
  ASSERT_GT(pid(), 0);
  ASSERT_EQ(kill(pid(), SIGTERM), 0);
  EXPECT_TRUE(tmux->wait_for("zd_crttool: Terminated")) << tmux->screen();
  expect_clean_exit(1);
}

TEST_F(Terminal, ModesAreRestoredAfterAnAbort) {
  run("abort");
  tmux->keys("a");
  EXPECT_TRUE(tmux->wait_for("signal_handler(): SIGABRT encountered")) << tmux->screen();
  // The shell reports a death by SIGABRT as 128 + 6.
  expect_clean_exit(134);
}

TEST_F(Terminal, RecordAndPlayBack) {
  run("-record keys.rec keys");
  for (const char *k : {"F1", "Up", "M-x", "C-a"}) tmux->keys(k);
  key_then_wait("q", 'q');
  expect_clean_exit(0);
  std::vector<int> recorded = codes();
  EXPECT_EQ(recorded, (std::vector<int>{265, 259, 440, 1, 'q'}));
  std::string rec = TempDir::read(dir.file("keys.rec"));
  // Two bytes a key, low byte first: 265 is 0x109, stored as 09 01. The length is given because
  // the data holds zero bytes.
  EXPECT_EQ(rec, std::string("\x09\x01\x03\x01\xb8\x01\x01\x00q\x00", 10));
  tmux->command("clear");
  // No key is typed this time; the recorded q ends the program.
  run("-play keys.rec keys");
  expect_clean_exit(0);
  EXPECT_EQ(codes(), recorded);
}

}  // namespace
