// zdstart's launcher without a display: macros, words, environments and
// paths; local starts of a stand-in zandcore (tests/peers/fakezandcore.py)
// with their argument vector, folder and environment, the output window's
// lines over the pipe and the debug link, and the failures.
#include "zdstart/launcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/clock.h"
#include "platform/user.h"
#include "tests/tools/toolenv_fixture.h"
#include "zdstart/console.h"
#include "zdstart/logbuf.h"

namespace {

TEST(Launcher, Macros) {
  ToolEnvFixture env;
  // The value holds one backslash and the first case expects two: expansion doubles the
  // backslashes of a variable's value, so that the later splitting into words, where a backslash
  // escapes, gives back the single one.
  ScopedEnv v("ZD_TEST_VAR", "C:\\dir");
  std::string server = "LOCALHOST", login = "bob", other = "far.example";
  // A null server or login is a call that has none: $H then gives localhost and $L the current
  // user's name. A variable that is not set expands to nothing, while text that is no macro stays
  // as written: an unclosed bracket, a name of 80 characters, an unknown letter or a lone dollar
  // sign.
  struct Case {
    std::string text;
    const std::string *server, *login;
    std::string expect;
  } cases[] = {
      {"PATH=$(ZD_TEST_VAR);x", nullptr, nullptr, "PATH=C:\\\\dir;x"},
      {"$(ZD_TEST_UNSET_VAR)-", nullptr, nullptr, "-"},
      {"$(ZD_TEST_VAR", nullptr, nullptr, "$(ZD_TEST_VAR"},
      {"$(" + std::string(80, 'N') + ")", nullptr, nullptr, "$(" + std::string(80, 'N') + ")"},
      {"$H $h $I $i", nullptr, nullptr, "localhost localhost 127.0.0.1 127.0.0.1"},
      {"$H $I", &server, &login, "localhost 127.0.0.1"},
      {"$L/$l", &server, &login, "bob/bob"},
      {"$L", nullptr, nullptr, user_name()},
      {"$x $ $", nullptr, nullptr, "$x $ $"},
  };
  for (const Case &c : cases) EXPECT_EQ(zds::ExpandMacros(c.text, c.server, c.login), c.expect) << c.text;
  char host[256];
  gethostname(host, sizeof host);
  // For a server elsewhere localhost would name the server itself, so $H must give this machine's
  // own host name.
  EXPECT_EQ(zds::ExpandMacros("$H", &other, nullptr), host);
}

TEST(Launcher, EnvironmentAndPaths) {
  ScopedEnv a("ZD_TEST_A", "old");
  ScopedEnv p("ZD_TEST_path", "lower");
  // None of the three words has a name followed by an equals sign, so the result is empty instead
  // of a bare copy of the tool's environment.
  EXPECT_FALSE(zds::BuildEnvironment("no assignment =x"));
  auto block = zds::BuildEnvironment("ZD_TEST_A=1 'ZD_TEST_B=two words' ZD_TEST_A=2 ZD_TEST_PATH=upper");
  ASSERT_TRUE(block);
  // Counts the entries instead of only finding one, so a name that stood in the block twice would
  // show.
  auto has = [&](const std::string &e) { return std::count(block->begin(), block->end(), e); };
  EXPECT_EQ(has("ZD_TEST_A=2"), 1);
  EXPECT_EQ(has("ZD_TEST_A=1"), 0);
  // The new value takes the place of the inherited one as well as of the earlier assignment in the
  // same text.
  EXPECT_EQ(has("ZD_TEST_A=old"), 0);
  EXPECT_EQ(has("ZD_TEST_B=two words"), 1);
  // Names compare exactly.
  EXPECT_EQ(has("ZD_TEST_path=lower"), 1);
  EXPECT_EQ(has("ZD_TEST_PATH=upper"), 1);
  // Assigned names come after the inherited ones, the last word at the very end.
  EXPECT_EQ(block->back(), "ZD_TEST_PATH=upper");
  struct Case {
    const char *in, *out;
  } paths[] = {{"c:", "C:/"}, {"c:dir", "C:/dir"}, {"c:\\a\\b\\", "C:/a/b"}, {"/opt/z/bin/", "/opt/z/bin"},
               {"/", "/"},    {"/ab/", "/ab"}};
  // Backslashes become slashes, the drive letter goes to upper case and a trailing slash is
  // dropped, except where it is the root: "/" stays and "c:" gains one.
  for (const Case &c : paths) EXPECT_EQ(zds::NormalizePath(c.in), c.out) << c.in;
}

TEST(Launcher, LogBufferAppendsAndTrimsWholeLines) {
  // The limit is 16 characters, line feeds included.
  zds::LogBuffer b(16);
  std::string added;
  size_t dropped;
  b.Append("one\r", &added, &dropped);
  EXPECT_EQ(added, "one");
  b.Append("two\nthree", &added, &dropped);
  // A line feed goes in front of a new line, not after it, so the text never ends in one. The
  // first append had nothing before it and got none.
  EXPECT_EQ(added, "\ntwo\nthree");
  EXPECT_EQ(dropped, 0u);
  b.Append("four", &added, &dropped);  // 13 + 5 characters: the first line goes
  EXPECT_EQ(dropped, 4u);
  EXPECT_EQ(b.text(), "two\nthree\nfour");
  // A single line over the limit is kept whole, but it stops the buffer: later appends add
  // nothing.
  b.Append(std::string(30, 'x'), &added, &dropped);
  EXPECT_EQ(b.text(), std::string(30, 'x'));
  EXPECT_TRUE(b.stopped());
  b.Append("more", &added, &dropped);
  EXPECT_EQ(added, "");
  // A full buffer taking line after line (its text compacted in between)
  // keeps the last lines that fit and counts every character that went.
  zds::LogBuffer full(16);
  // Follows the length of a view that adds what was added and then cuts what was dropped from its
  // front, as a window would do without reading the whole text again.
  size_t shown = 0;
  for (int i = 0; i < 100; ++i) {
    full.Append(std::to_string(i), &added, &dropped);
    // More dropped than the view holds would wrap the unsigned count below zero.
    ASSERT_LE(dropped, shown + added.size());
    shown = shown + added.size() - dropped;
  }
  // Five numbers of two digits with four line feeds make 14 characters; a sixth with its line feed
  // would make 17, over the limit of 16.
  EXPECT_EQ(full.text(), "95\n96\n97\n98\n99");
  EXPECT_EQ(shown, full.text().size());
  EXPECT_EQ(full.lines(), 5u);
}

// The output windows of the tests: their text outlives them in the UI, and
// they count as closed once the exit line came.
struct WindowText {
  zds::LogBuffer text;
  // Splits at the line feeds and keeps empty lines. An empty text gives one empty line, so front()
  // and back() of the result are valid in any case.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    size_t pos = 0;
    std::string_view t = text.text();
    while (pos <= t.size()) {
      size_t nl = t.find('\n', pos);
      // Without a further line feed nl is npos and the length is huge; substr cuts it at the end
      // of the text.
      out.push_back(std::string(t.substr(pos, nl - pos)));
      if (nl == std::string::npos) break;
      pos = nl + 1;
    }
    return out;
  }
};

class LinesWindow : public zds::OutputWindow {
 public:
  explicit LinesWindow(WindowText *t) : t_(t) {}
  void WindowProc(const zds::Message &m) override {
    if (m.msg != zds::WM_LOG_APPEND) return;
    std::string added;
    size_t dropped;
    t_->text.Append(m.text, &added, &dropped);
    // The start under test asks Closed(), so this text decides when the window counts as done. If
    // the wording of the exit line changes, this search must change with it.
    if (m.text.find("Process terminated") != std::string::npos) closed_ = true;
  }
  void Show() override {}
  void Raise() override {}
  bool Closed() const override { return closed_; }

 private:
  // Not owned: the text belongs to Ui::windows and stays readable after this window is destroyed.
  WindowText *t_;
  bool closed_ = false;
};

class Ui : public zds::LaunchUi {
 public:
  std::unique_ptr<zds::OutputWindow> CreateLogWindow(const std::string &title) override {
    // Each text is allocated by itself, so the pointer given to its window stays valid when the
    // vector grows.
    windows.push_back(std::make_unique<WindowText>());
    titles.push_back(title);
    return std::make_unique<LinesWindow>(windows.back().get());
  }
  WindowText *last() const { return windows.empty() ? nullptr : windows.back().get(); }
  std::vector<std::unique_ptr<WindowText>> windows;
  std::vector<std::string> titles;
};

class Local : public ::testing::Test {
 protected:
  void SetUp() override {
    base = env.dir().file("base");
    // The program env stands in for a terminal: it runs the command it is given, so the visible
    // console needs no display.
    env.settings("[Directories]\nBaseDirectory = " + base + "\n[Tools]\nStartupTimeout = 5\nTerminal = env\n");
    install_zandcore();
    zds::set_pump(&loop);
    zds::set_launch_ui(&ui);
    zds::set_console_helper(std::string(ZAND_BINARY_DIR) + "/tests/tools/tools_console_helper");
    s.Title = "Job";
    // Three words once split: prog, then a b from the single quotes, then c"d, whose quote is
    // escaped inside double quotes.
    s.Command = "prog 'a b' \"c\\\"d\"";
    s.StartDirectory = env.dir().file("work");
    std::filesystem::create_directories(s.StartDirectory);
    // With ZD_T_IN set to in\side, expansion gives in\\side\\x, and the splitting into words
    // halves each pair to in\side\x.
    s.Environment = "ZD_T1=1 ZD_T2=$(ZD_T_IN)\\\\x";
    s.OutputWindow = true;
  }
  void TearDown() override {
    // The request goes first, while the pump and the UI it was started with are still set. Both
    // are members of the fixture, so the global pointers to them must be cleared before they are
    // destroyed.
    zds::release_current_request();
    zds::set_launch_ui(nullptr);
    zds::set_pump(nullptr);
  }
  void install_zandcore() {
    std::string script = TempDir::read(std::string(ZAND_SOURCE_DIR) + "/tests/peers/fakezandcore.py");
    std::string p = env.dir().write("base/bin/zandcore", script);
    // The script is started as a program, which needs the execute permission.
    chmod(p.c_str(), 0755);
  }
  void play(const std::string &json) { env.dir().write("base/bin/zandcore.play", json); }
  std::string logged() { return TempDir::read(base + "/bin/zandcore.log"); }
  // Waits (a loaded machine starts Python slowly) for the child's log.
  std::string wait_logged() {
    // Looks every 10 ms for the "env" key, not just for the file, which may be there with only
    // part of its text. After 60 seconds it returns what there is, and the caller's check fails
    // with that text.
    int64_t end = monotonic_ms() + 60000;
    while (logged().find("\"env\"") == std::string::npos && monotonic_ms() < end) usleep(10000);
    return logged();
  }

  ToolEnvFixture env;
  zds::LoopPump loop;
  Ui ui;
  StartSettings s;
  std::string base;
};

TEST_F(Local, OutputWindowShowsThePipeAndTheLinkThenTheExit) {
  ScopedEnv in("ZD_T_IN", "in\\side");
  play(R"({"stdout": ["first line", "second\r"], "stderr": ["on stderr"], "link": ["from the link"], "exit": 3})");
  EXPECT_EQ(zds::RunStartSettings(s), 1);
  ASSERT_TRUE(ui.last());
  EXPECT_EQ(ui.titles, std::vector<std::string>{"Job - QV Zandrel"});
  // Read without a wait: the start returns only after the window has had its exit line.
  std::vector<std::string> lines = ui.last()->lines();
  ASSERT_GE(lines.size(), 4u);
  // The exit line comes last, after an empty line.
  EXPECT_EQ(lines[lines.size() - 2], "");
  EXPECT_EQ(lines.back(), "Process terminated with exit code 3 (0x3).");
  // Searched for anywhere in the window, because the pipes and the link are separate streams with
  // no fixed order between them.
  for (const char *l : {"first line", "second", "on stderr", "from the link"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), l), lines.end()) << l;
  std::string log = logged();
  // Hidden console: no -f; the link's address; the Command's words.
  EXPECT_NE(log.find("\"argv\": [\"-rconnect\", \"127.0.0.1:"), std::string::npos) << log;
  EXPECT_NE(log.find("\"prog\", \"a b\", \"c\\\"d\"]"), std::string::npos) << log;
  EXPECT_NE(log.find("\"cwd\": \"" + s.StartDirectory + "\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"ZD_T1\": \"1\""), std::string::npos) << log;
  // The log is JSON, so each backslash of in\side\x is doubled there, and doubled again in this
  // literal.
  EXPECT_NE(log.find("\"ZD_T2\": \"in\\\\side\\\\x\""), std::string::npos) << log;
  // Inherited: the rest of the tool's environment.
  EXPECT_NE(log.find("\"ZD_T_IN\""), std::string::npos) << log;
  // CONT after the location message: continue, trace off.
  EXPECT_EQ(TempDir::read(base + "/bin/zandcore.cont"), "00000006000200000000");
  // gtest evaluates the streamed text only when the check fails, and then there is a first box to
  // read.
  EXPECT_TRUE(env.boxes.empty()) << env.boxes[0].text;
}

TEST_F(Local, TraceSendsTheTraceFlag) {
  // Trace alone is enough to bring up an output window: last() is used below without one having
  // been asked for.
  s.OutputWindow = false;
  s.Trace = true;
  s.Environment = "";
  play(R"({"exit": 0})");
  EXPECT_EQ(zds::RunStartSettings(s), 1);
  // Four bytes of length, 6, then three 16-bit numbers: 2 for CONT, 0 to continue and 1 for trace
  // on.
  EXPECT_EQ(TempDir::read(base + "/bin/zandcore.cont"), "00000006000200000001");
  EXPECT_EQ(ui.last()->lines().back(), "Process terminated with exit code 0 (0x0).");
  // No assignment: the child inherits the tool's environment.
  EXPECT_NE(logged().find("\"ZANDREL_SETTINGS\""), std::string::npos);
}

TEST_F(Local, NoConnectionFails) {
  play(R"({"connect": false, "stdout": ["alone"], "exit": 0})");
  EXPECT_EQ(zds::RunStartSettings(s), 0);
  ASSERT_FALSE(env.boxes.empty());
  EXPECT_EQ(env.boxes.back().kind, toolutil::BoxKind::Warning);
  EXPECT_EQ(env.boxes.back().text,
            "The current local program cannot be started:\nFailed to establish inter-process communication.\n");
  // A failed start leaves no current request behind, so the next one begins afresh.
  EXPECT_FALSE(zds::current_request());
}

TEST_F(Local, NoZandcoreFails) {
  std::filesystem::remove(base + "/bin/zandcore");
  // The starts with and without a window must both report the missing program in the same way,
  // with this one box and no summary after it.
  for (bool window : {true, false}) {
    env.boxes.clear();
    s.OutputWindow = window;
    EXPECT_EQ(zds::RunStartSettings(s), 0);
    ASSERT_EQ(env.boxes.size(), 1u);
    EXPECT_EQ(env.boxes[0].caption, "QV Zandrel");
    EXPECT_EQ(env.boxes[0].text, "The local ZandCORE process cannot be started.\nExecutable File: \"" + base +
                                     "/bin/zandcore\".\n\n[#2] No such file or directory");
  }
}

TEST_F(Local, PlainStartAndTheVisibleConsole) {
  s.OutputWindow = false;
  s.Environment = "";
  play(R"({"exit": 0})");
  // Without a window or trace there is no debug link, so the Command's words come first in argv,
  // with no -rconnect before them.
  EXPECT_EQ(zds::RunStartSettings(s), 1);
  // The child runs on without the tool; wait for its log.
  EXPECT_NE(wait_logged().find("\"argv\": [\"prog\""), std::string::npos) << logged();
  // The log of the first start would satisfy wait_logged() at once, before the second child has
  // written its own.
  std::filesystem::remove(base + "/bin/zandcore.log");
  // A visible console: the helper in the terminal starts it with -f.
  s.HideLocalZandCORE = false;
  EXPECT_EQ(zds::RunStartSettings(s), 1);
  EXPECT_NE(wait_logged().find("\"argv\": [\"-f\", \"prog\""), std::string::npos) << logged();
  EXPECT_TRUE(env.boxes.empty()) << env.boxes[0].text;
}

TEST_F(Local, VisibleConsoleWithOutputWindow) {
  s.HideLocalZandCORE = false;
  s.Environment = "";
  play(R"({"stdout": ["through the helper"], "exit": 5})");
  EXPECT_EQ(zds::RunStartSettings(s), 1);
  std::vector<std::string> lines = ui.last()->lines();
  // Only stdout is scripted here, so its line is sure to be the first.
  EXPECT_EQ(lines.front(), "through the helper");
  EXPECT_EQ(lines.back(), "Process terminated with exit code 5 (0x5).");
  EXPECT_NE(logged().find("\"argv\": [\"-f\", \"-rconnect\""), std::string::npos) << logged();
  // A terminal that cannot start.
  env.settings("[Directories]\nBaseDirectory = " + base + "\n[Tools]\nStartupTimeout = 5\nTerminal = /nonexistent\n");
  // The missing program is now the terminal, and its error number still has to reach the box.
  EXPECT_EQ(zds::RunStartSettings(s), 0);
  ASSERT_FALSE(env.boxes.empty());
  EXPECT_NE(env.boxes[0].text.find("[#2] No such file or directory"), std::string::npos) << env.boxes[0].text;
}

}  // namespace
