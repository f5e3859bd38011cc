// The common utilities of the GUI tools: trace, error box, folders, words
// and help.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/tools/toolenv_fixture.h"
#include "toolutil/dirs.h"
#include "toolutil/help.h"
#include "toolutil/tooltrace.h"
#include "toolutil/mnemonic.h"
#include "toolutil/words.h"

namespace {

// Calls the utilities directly and checks what they would have shown, logged or started.
// ToolEnvFixture sends boxes, debug output and program starts into its own fields and reads
// settings from a private file, so a test writes settings text, makes its calls and compares the
// records. Trace levels live outside the fixture, which is why tests that set them clear them at
// the end. Time is a field of the fixture too: the help tests move it forward instead of waiting.
TEST(ToolTrace, LevelsFromTheEnvironmentAndLineForms) {
  ToolEnvFixture env;
  {
    // A letter is followed by its highest level, and a letter without a digit means level 1: N is
    // traced up to 3, Q up to 1, other letters not at all. The levels are read once, so they
    // outlast this variable.
    ScopedEnv flags("ZANDREL_TOOL_TRACE", "N3Q");
    trace_flags_from_env();
  }
  EXPECT_TRUE(TraceEnabled('N', 3));
  EXPECT_FALSE(TraceEnabled('N', 4));
  EXPECT_TRUE(TraceEnabled('Q', 1));
  EXPECT_FALSE(TraceEnabled('Q', 2));
  EXPECT_FALSE(TraceEnabled('H', 0 + 1));
  EXPECT_FALSE(TraceEnabled('a', 0));
  Trace('N', 2, "x=%d", 5);
  // A leading line break is written before the prefix, so the blank line comes first and the
  // prefix stays with the text.
  Trace('N', 1, "\nafter a blank line");
  Trace('H', 1, "not shown");
  TraceRaw("raw");
  EXPECT_EQ(env.debug, "N2: x=5\n\nN1: after a blank line\nraw\n");
  trace_set_flags("");
  EXPECT_FALSE(TraceEnabled('N', 1));
}

TEST(ToolTrace, DumpOfTwentyBytes) {
  ToolEnvFixture env;
  const char data[] = "ABCDEFGHIJKLMNOP\x01xy\x7f";
  // Sixteen bytes go on a line and offsets are hexadecimal, so the second line starts at 010. The
  // bytes 01 and 7f show as dots, and the short line is padded to keep the text column aligned.
  // The length excludes the literal's closing null.
  TraceDump("reply", data, 20);
  EXPECT_EQ(env.debug,
            "(20 bytes) reply\n"
            "000: 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 |ABCDEFGHIJKLMNOP|\n"
            "010: 01 78 79 7f                                     |.xy.            |\n");
}

TEST(ToolTrace, ShowErrorBoxAndEcho) {
  ToolEnvFixture env;
  ShowError("a\nb%s", "!");
  ASSERT_EQ(env.boxes.size(), 1u);
  EXPECT_EQ(env.boxes[0].kind, toolutil::BoxKind::Error);
  EXPECT_EQ(env.boxes[0].caption, "General Failure");
  EXPECT_EQ(env.boxes[0].text, "a\nb!");
  // The box keeps the line break, while the echo turns it into a space so that the error stays on
  // one trace line.
  EXPECT_EQ(env.debug, "*** Error: a b!\n");
}

TEST(ToolTraceDeathTest, AssertionReport) {
  EXPECT_EXIT(
      {
        ToolEnvFixture env;
        toolutil::tool_env().box = [](toolutil::BoxKind, const std::string &, const std::string &t) {
          // The assertion ends a child process, and boxes recorded there would be lost with it.
          // Printing to stderr hands the text to the pattern below.
          fprintf(stderr, "[%s]", t.c_str());
        };
        CFG_ASSERT(1 + 1 == 3);
      },
      ::testing::ExitedWithCode(1),
      "Assertion Failed:\n\n1 \\+ 1 == 3\nFile \"util_test.cpp\", line [0-9]+\n\nThe program will be aborted "
      "immediately.");
}

class Folders : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = std::filesystem::current_path(); }
  // The current folder belongs to the whole process. It is restored before the fixture's temporary
  // directory, which may be the current folder, is destroyed.
  void TearDown() override { std::filesystem::current_path(saved_); }
  std::filesystem::path saved_;
  ToolEnvFixture env;
};

TEST_F(Folders, OwnSettingThenBaseDirectory) {
  env.settings("[Directories]\nBaseDirectory = /opt/z\nbin = /usr/bin\nwin = C:\\Windows\\\nwinsys=/w/sys/\n");
  // A folder's own key comes first; lib has none and is placed under BaseDirectory.
  EXPECT_EQ(get_directory("bin").value_or("-"), "/usr/bin");
  EXPECT_EQ(get_directory("lib").value_or("-"), "/opt/z/lib");
  // Backslashes become slashes and a separator at the end is dropped.
  EXPECT_EQ(get_named_folder("win").value_or("-"), "C:/Windows");
  EXPECT_EQ(get_named_folder("winsys").value_or("-"), "/w/sys");
  EXPECT_EQ(get_named_folder("etc").value_or("-"), "/opt/z/etc");
  EXPECT_TRUE(env.boxes.empty());
}

TEST_F(Folders, WithoutBaseDirectoryBesideTheCurrentFolder) {
  env.settings("[Directories]\n");
  std::filesystem::create_directories(env.dir().file("X/bin"));
  std::filesystem::current_path(env.dir().file("X/bin"));
  // Read back from the system rather than built from the name, so that links in the temporary path
  // are resolved the same way in both values.
  std::string x = std::filesystem::current_path().parent_path().string();
  // X/lib does not exist: the path is derived from the parent of the current folder without a
  // check.
  EXPECT_EQ(get_directory("lib").value_or("-"), x + "/lib");
  EXPECT_TRUE(env.boxes.empty());  // zdstart says nothing
  // Unlike lib, win gets no substitute from the current folder.
  EXPECT_FALSE(get_named_folder("win"));
  // zandcfg tells the user first.
  toolutil::tool_env().report_missing_base = true;
  // The box is only a notice; the fallback still gives the same result.
  EXPECT_EQ(get_directory("lib").value_or("-"), x + "/lib");
  ASSERT_EQ(env.boxes.size(), 1u);
  EXPECT_EQ(env.boxes[0].kind, toolutil::BoxKind::Information);
  EXPECT_EQ(env.boxes[0].caption, "QV Zandrel");
  EXPECT_EQ(env.boxes[0].text,
            "Unable to obtain QV Zandrel\\Directories\\BaseDirectory.\nPlease check QV Zandrel Registry settings.");
  // A folder directly under the root has no parent to use.
  std::filesystem::current_path("/tmp");
  EXPECT_FALSE(get_directory("lib"));
}

TEST_F(Folders, HelpConfigurationFile) {
  env.settings("[Directories]\nBaseDirectory=/opt/z\n[Manuals]\nURL = http://h/doc\n");
  EXPECT_EQ(get_help_config_file().value_or("-"), "/opt/z/html/zdhelp.cfg");
  EXPECT_EQ(get_help_url().value_or("-"), "http://h/doc");
  // This replaces the whole file, so URL is gone, and the next calls see the new text without any
  // reload.
  env.settings("[Directories]\nBaseDirectory=/opt/z\n[Manuals]\nConfigFile = /etc/zdhelp.cfg\n");
  EXPECT_EQ(get_help_config_file().value_or("-"), "/etc/zdhelp.cfg");
  EXPECT_FALSE(get_help_url());
}

TEST(Words, SplitTable) {
  // Quotes may start inside a word and keep blanks in it, and a backslash takes the next character
  // literally. Empty quotes give no word, a word with an unclosed quote is dropped, and a single
  // backslash at the end disappears.
  struct Case {
    const char *text;
    std::vector<std::string> words;
  } cases[] = {
      {"  a\tb\nc  ", {"a", "b", "c"}},
      {"'a b' \"c 'd'\"", {"a b", "c 'd'"}},
      {"x\\ y \\\\z \\'q", {"x y", "\\z", "'q"}},
      {"pre'mid dle'post", {"premid dlepost"}},
      {"'' a \"\"", {"a"}},
      {"a 'unclosed b", {"a"}},
      {"PATH=C:\\\\bin", {"PATH=C:\\bin"}},
      {"end\\", {"end"}},
      {"", {}},
  };
  for (const Case &c : cases) EXPECT_EQ(toolutil::split_words(c.text), c.words) << c.text;
}

TEST(Mnemonics, FoundAndPlaced) {
  EXPECT_EQ(toolutil::mnemonic_of("&Configure ..."), 'c');
  EXPECT_EQ(toolutil::mnemonic_of("St&art Directory:"), 'a');
  // A doubled ampersand is a literal one and is skipped, so the mark before Chips counts. Results
  // are in lower case.
  EXPECT_EQ(toolutil::mnemonic_of("Fish && &Chips"), 'c');
  EXPECT_EQ(toolutil::mnemonic_of("A && B"), 0);
  EXPECT_EQ(toolutil::mnemonic_of("Cancel"), 0);
  EXPECT_EQ(toolutil::mnemonic_of("end&"), 0);
  // The first letter or digit that no other label of the window has.
  EXPECT_EQ(toolutil::place_mnemonic("OK", "lpc"), "&OK");
  // C is taken, so the mark moves on to the a.
  EXPECT_EQ(toolutil::place_mnemonic("Cancel", "lpco"), "C&ancel");
  EXPECT_EQ(toolutil::place_mnemonic("OK", "lseotcinayurh"), "O&K");
  // Each letter of the label is taken, so it stays without a mark.
  EXPECT_EQ(toolutil::place_mnemonic("Cancel", "lseotcinayurhk"), "Cancel");
  // Dots and blanks cannot carry a mark, and 2 is taken, so n is the first choice left.
  EXPECT_EQ(toolutil::place_mnemonic("... 2nd", "2"), "... 2&nd");
  EXPECT_EQ(toolutil::mnemonic_labels("lpc", {"OK", "Cancel"}), (std::vector<std::string>{"&OK", "C&ancel"}));
  EXPECT_EQ(toolutil::mnemonic_labels("co", {"OK", "Cancel"}), (std::vector<std::string>{"O&K", "C&ancel"}));
}

TEST(Help, BaseAddresses) {
  // The first line whose whole keyword is M, in either case, gives the location: MX does not
  // match, and the later M line is not used. Blanks around the value are cut.
  EXPECT_EQ(help_location("# c\n\n; x\nMX no\n  m   zd/index.html  \nM other\n").value_or("-"), "zd/index.html");
  EXPECT_FALSE(help_location("# only comments\nMX y\n"));
  // A full address is used as it stands. A relative one is put after the URL, or after the folder
  // of the configuration file if the URL is absent or empty, with one slash between them. With
  // neither, only the location itself is left.
  struct Case {
    const char *location;
    std::optional<std::string> url, config;
    const char *base;
  } cases[] = {
      {"zd/index.html", "http://h/doc", "/opt/z/html/zdhelp.cfg", "http://h/doc/zd/index.html"},
      {"http://other/x.html", std::nullopt, "/opt/z/html/zdhelp.cfg", "http://other/x.html"},
      {"http://other/x.html", "", "/opt/z/html/zdhelp.cfg", "http://other/x.html"},
      {"/help/a.html", std::nullopt, "/opt/z/html/zdhelp.cfg", "file:///opt/z/html/help/a.html"},
      {"help/a.html", std::nullopt, "/opt/z/html/zdhelp.cfg", "file:///opt/z/html/help/a.html"},
      {"\\a.html", std::nullopt, std::nullopt, "file://a.html"},
  };
  for (const Case &c : cases) EXPECT_EQ(help_base_address(c.location, c.url, c.config), c.base) << c.location;
}

TEST(Help, ReadHelpConfigAndCallHelp) {
  ToolEnvFixture env;
  std::string cfg = env.dir().write("html/zdhelp.cfg", "; help\nM /help/index.html\n");
  env.settings("[Manuals]\nViewer = my-viewer --new 'a b'\n");
  trace_set_flags("H3");
  HelpState help;
  help.CallHelp("T");  // help is off without a base address
  EXPECT_FALSE(help.ReadHelpConfig(env.dir().file("none.cfg")));
  EXPECT_TRUE(help.base().empty());
  ASSERT_TRUE(help.ReadHelpConfig(cfg));
  EXPECT_EQ(help.base(), "file://" + env.dir().path() + "/html/help/index.html");
  help.CallHelp("HIDD_ZDSTART_CONFIG");
  ASSERT_EQ(env.launches.size(), 1u);
  // The Viewer setting is split into words, so the quoted 'a b' is one argument; the address with
  // the topic comes last.
  EXPECT_EQ(env.launches[0], (std::vector<std::string>{"my-viewer", "--new", "a b",
                                                       help.base() + "#HIDD_ZDSTART_CONFIG"}));
  // A single line shows that the first call, made without a base, returned before tracing.
  EXPECT_EQ(env.debug, "H3: CZdApp::CallHelp(strTopic=\"HIDD_ZDSTART_CONFIG\")\n");
  trace_set_flags("");
  // The same topic again within 1000 ms is not called; another one is.
  env.now += 999;
  help.CallHelp("HIDD_ZDSTART_CONFIG");
  EXPECT_EQ(env.launches.size(), 1u);
  env.now += 1;
  // Exactly 1000 ms after the call that went through, the topic is allowed again. The refused call
  // at 999 ms did not restart the period.
  help.CallHelp("HIDD_ZDSTART_CONFIG");
  EXPECT_EQ(env.launches.size(), 2u);
  help.CallHelp("OTHER");
  EXPECT_EQ(env.launches.size(), 3u);
  // Without a Viewer setting, xdg-open.
  env.settings("");
  env.now += 5000;
  // The viewer is looked up at each call, so the same HelpState follows the changed settings.
  help.CallHelp("X");
  EXPECT_EQ(env.launches.back(), (std::vector<std::string>{"xdg-open", help.base() + "#X"}));
}

TEST(Help, ExplicitCallSuppressesTheFrameworkCallUntilIdle) {
  ToolEnvFixture env;
  HelpState help;
  help.set_base("http://h/x");
  help.ExplicitHelp("A");
  help.CallHelp("B");  // the same key press reaching the framework's help
  // B differs from A, so the repeat limit cannot be what held it back.
  EXPECT_EQ(env.launches.size(), 1u);
  help.OnIdle();
  // The clock has not moved, yet B goes through: a suppressed call is not remembered as the last
  // topic.
  help.CallHelp("B");
  EXPECT_EQ(env.launches.size(), 2u);
  // The explicit call goes through while suppressed.
  help.ExplicitHelp("C");
  EXPECT_EQ(env.launches.size(), 3u);
}

}  // namespace
