// zdstart's program-start server client against a scripted peer of its own
// decoding (tests/peers/startpeer.py), on a poll() pump without a display:
// the bytes of the start-up, login, start request and CONT, the replies,
// the numbered failures and hostile peers.
#include "zdstart/srvconn.h"

#include <gtest/gtest.h>

#include "tests/tools/startpeer.h"
#include "tests/tools/toolenv_fixture.h"
#include "zdstart/launcher.h"

namespace {

std::string hex(const std::string &bytes) {
  static const char d[] = "0123456789abcdef";
  std::string out;
  // The bytes are read as unsigned: a negative char shifted right would index before the table.
  for (unsigned char c : bytes) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}
// High byte first: 51 gives 0033.
std::string u16(int v) { return hex(std::string{char(v >> 8), char(v)}); }
// The count includes the closing NUL: "bob" gives 0004 626f62 00, and an empty text gives 0001 00.
std::string counted(const std::string &t) { return u16(int(t.size() + 1)) + hex(t) + "00"; }
// Puts the length of the body in front as four bytes, high byte first. Two hex digits make one
// byte, and the length does not count its own four bytes.
std::string framed(const std::string &body_hex) {
  size_t n = body_hex.size() / 2;
  return hex(std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)}) + body_hex;
}

class RecordingWindow : public zds::OutputWindow {
 public:
  explicit RecordingWindow(std::vector<std::string> *lines) : lines_(lines) {}
  void WindowProc(const zds::Message &m) override {
    if (m.msg == zds::WM_LOG_APPEND) lines_->push_back(m.text);
  }
  void Show() override {}
  void Raise() override {}
  // Closed from the beginning, so a start does not go on waiting for its window once the replies
  // are done.
  bool Closed() const override { return true; }

 private:
  std::vector<std::string> *lines_;
};

class RecordingUi : public zds::LaunchUi {
 public:
  std::unique_ptr<zds::OutputWindow> CreateLogWindow(const std::string &title) override {
    titles.push_back(title);
    // All windows of a test write to the one list, so the pointer needs the UI to outlive them.
    return std::make_unique<RecordingWindow>(&lines);
  }
  std::vector<std::string> titles, lines;
};

class Remote : public ::testing::Test {
 protected:
  void SetUp() override {
    // The timeout of 3 seconds bounds how long a start waits for a peer that has gone silent.
    env.settings("[Database]\nChallengeKey = 0123456789ABCDEF FEDCBA9876543210\n[Tools]\nStartupTimeout = 3\n");
    zds::set_pump(&loop);
    zds::set_launch_ui(&ui);
    s.Title = "T";
    s.Remote = true;
    s.Server = "127.0.0.1";
    s.Login = "bob";
    s.Password = "secret";
    s.Command = "prog -x";
    s.StartDirectory = "/srv/app";
    s.Environment = "A=11 B=2222";
    s.OutputWindow = true;
  }
  void TearDown() override {
    // The request can still hold a window that writes to ui.lines, so it is released before the UI
    // is taken away.
    zds::release_current_request();
    zds::set_launch_ui(nullptr);
    zds::set_pump(nullptr);
  }
  // The "*** Error: " lines of the debugger output.
  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    size_t pos = 0;
    while ((pos = env.debug.find("*** Error: ", pos)) != std::string::npos) {
      size_t nl = env.debug.find('\n', pos);
      // If the last line has no line feed, nl is npos: substr takes the rest, and the next find,
      // starting at npos, ends the loop.
      out.push_back(env.debug.substr(pos, nl - pos));
      pos = nl;
    }
    return out;
  }
  std::string desc(const StartPeer &peer) const {
    return "host=\"127.0.0.1\", service=\"" + peer.port() + "\"";
  }

  ToolEnvFixture env;
  zds::LoopPump loop;
  RecordingUi ui;
  StartSettings s;
};

// The peer's steps up to a login that succeeds: it takes the start-up, answers with the challenge
// "abc", takes the login and answers status 0. The outer brackets are left out so that each test
// can add its own steps to the same session.
const char *const kLogon = R"(["recv"], ["startup-ok", "abc"], ["recv"], ["status", 0, ""])";

TEST_F(Remote, TheBytesOfAStartWithItsReplies) {
  // The outer list holds the sessions, one for each connection, and each session is a list of
  // steps. The recv after the first end takes CONT, and only then does the peer send the rest.
  StartPeer peer(std::string("[[") + kLogon +
                 R"(, ["recv"], ["lines", ["one", "two"]], ["lines", ["three"]], ["end"],
                    ["recv"], ["note", "a note"], ["lines", ["done"]], ["end"]]])");
  s.Service = peer.port();
  EXPECT_EQ(zds::RunStartSettings(s), 1);
  std::vector<std::string> got = peer.received();
  // Stops the test here if a message is missing, since the checks below index all four.
  ASSERT_EQ(got.size(), 4u) << peer.log();
  // Start-up: 37 bytes of body.
  EXPECT_EQ(got[0], framed(hex("ZD.ZANDD") + u16(5) + u16(1234) + counted("WIN32/Ix86") + counted("ISO8859/1")));
  // The name takes 8 bytes, the two numbers 2 each and the counted strings 13 and 12: 37, or hex
  // 25. The digits are written out so that a mistake in framed() cannot hide in both sides of the
  // check.
  EXPECT_EQ(got[0].substr(0, 8), "00000025");
  // Login: 27 bytes; the password enciphered under the challenge "abc".
  EXPECT_EQ(got[1], framed(u16(10) + counted("bob") + counted("2cb9beb5f436bf04")));
  // 2 for the code, 6 for the name and 19 for the 16 hex digits of the password: 27, or hex 1b.
  EXPECT_EQ(got[1].substr(0, 8), "0000001b");
  // The start request: 48 bytes from 00 33.
  EXPECT_EQ(got[2], framed(u16(51) + counted("/srv/app") + counted("") + u16(2) + counted("prog") + counted("-x") +
                           u16(2) + counted("A=11") + counted("B=2222")));
  // Code 2, folder 11, empty text 3, word count 2, words 7 and 5, assignment count 2, assignments
  // 7 and 9: 48, or hex 30. The code 51 is hex 33.
  EXPECT_EQ(got[2].substr(0, 12), "000000300033");
  // CONT: continue, trace off.
  EXPECT_EQ(got[3], framed(u16(2) + u16(0) + u16(0)));
  EXPECT_EQ(peer.decoded()[1], "login name=bob password=2cb9beb5f436bf04");
  EXPECT_EQ(ui.titles, std::vector<std::string>{"T - QV Zandrel"});
  // The lines keep the order in which they came, across several replies and the note sent after
  // CONT.
  EXPECT_EQ(ui.lines, (std::vector<std::string>{"one", "two", "three", "a note", "done"}));
  EXPECT_TRUE(env.boxes.empty()) << env.boxes[0].text;
}

TEST_F(Remote, WithoutWindowOrTraceTheStartIsCode20) {
  StartPeer peer(std::string("[[") + kLogon + R"(, ["recv"], ["end"]]])");
  s.Service = peer.port();
  s.OutputWindow = false;
  s.StartDirectory = "";
  s.Environment = "";
  s.Command = "p";
  EXPECT_EQ(zds::RunStartSettings(s), 1);
  std::vector<std::string> got = peer.received();
  // Three messages, not four: without a window or trace no CONT follows the start request.
  ASSERT_EQ(got.size(), 3u) << peer.log();
  // The same fields as with code 51. Empty ones are still sent, as an empty counted text or a
  // count of 0.
  EXPECT_EQ(got[2], framed(u16(20) + counted("") + counted("") + u16(1) + counted("p") + u16(0)));
  EXPECT_TRUE(ui.titles.empty());
}

TEST_F(Remote, AnErrorReplyShowsItsTextThenTheSummary) {
  StartPeer peer(std::string("[[") + kLogon + R"(, ["recv"], ["lines", ["before"]], ["error", "no such program"]]])");
  s.Service = peer.port();
  EXPECT_EQ(zds::RunStartSettings(s), 0);
  // First the peer's own text, then the general warning.
  ASSERT_EQ(env.boxes.size(), 2u);
  EXPECT_EQ(env.boxes[0].caption, "QV Zandrel");
  EXPECT_EQ(env.boxes[0].text, "no such program");
  EXPECT_EQ(env.boxes[1].kind, toolutil::BoxKind::Warning);
  EXPECT_EQ(env.boxes[1].text,
            "The current remote program cannot be started.\nPlease check your Program Start Configuration.\n");
  // Output that came before the error is still shown.
  EXPECT_EQ(ui.lines, std::vector<std::string>{"before"});
  EXPECT_FALSE(zds::current_request());
}

TEST_F(Remote, NumberedFailures) {
  s.Service = "0";
  EXPECT_EQ(zds::RunStartSettings(s), 0);
  s.Service = "nosuch";
  EXPECT_EQ(zds::RunStartSettings(s), 0);
  // A valid port number, so that the host address is the only thing left to fail.
  s.Service = "1";
  s.Server = "999.1.1.1";
  EXPECT_EQ(zds::RunStartSettings(s), 0);
  s.Server = "127.0.0.1";
  // A server whose start-up answer is over 512 bytes; one that refuses.
  StartPeer peer(R"([[["recv"], ["raw", "00000201"], ["stall"]], [["recv"], ["status", 7, "go away"]]])");
  // Hex 201 is 513, one byte over the limit, and no body follows it: the client has to refuse on
  // the length alone. The two starts below take the two sessions in turn.
  s.Service = peer.port();
  EXPECT_EQ(zds::RunStartSettings(s), 0);
  EXPECT_EQ(zds::RunStartSettings(s), 0);
  std::vector<std::string> e = errors();
  ASSERT_EQ(e.size(), 5u) << env.debug;
  EXPECT_EQ(e[0], "*** Error: Unable to connect to server (1): Invalid port number. host=\"127.0.0.1\", service=\"0\"");
  EXPECT_EQ(e[1],
            "*** Error: Unable to connect to server (2): Service \"nosuch/tcp\" not found in your \"services\" file. "
            "host=\"127.0.0.1\", service=\"nosuch\"");
  EXPECT_EQ(e[2], "*** Error: Unable to connect to server (3): Invalid host address. host=\"999.1.1.1\", service=\"1\"");
  // rfind from position 0 tests only the start of the line; what follows holds the peer's port,
  // which differs from run to run.
  EXPECT_EQ(e[3].rfind("*** Error: Unable to receive server message (4): Maximum startup message size exceeded. "
                       "Please check the server address and port number, there seems to be a foreign server "
                       "responding. host=\"127.0.0.1\"",
                       0),
            0u)
      << e[3];
  EXPECT_EQ(e[4].rfind("*** Error: Unable to establish connection [1]: go away host=", 0), 0u) << e[4];
  // Each start ends with the summary box.
  size_t summaries = 0;
  // Counts the warnings only, as other boxes may stand among them.
  for (const RecordedBox &b : env.boxes)
    if (b.kind == toolutil::BoxKind::Warning) ++summaries;
  EXPECT_EQ(summaries, 5u);
}

TEST_F(Remote, HostilePeersGiveAnErrorAndNoHang) {
  // The raw messages are broken by hand. In 00000008 0001 0004 41424344 the count 4 includes the
  // NUL, but the fourth byte is 44; a count of 0 leaves no room even for the NUL. 0000000a 0001
  // announces ten bytes and sends two, so the client runs into its timeout.
  struct Case {
    const char *name;
    std::string script;
    const char *error;  // the start of the first "*** Error:" line, or "" for none
  } cases[] = {
      {"closes at once", R"([["close"]])", ""},
      {"stalls in the start-up", R"([["recv"], ["stall"]])",
       "*** Error: Unable to receive server message (2): error 10060"},
      {"announces 2^32-1 bytes", "[" + std::string(kLogon) + R"(, ["recv"], ["raw", "ffffffff0001"], ["close"]])", ""},
      {"string without its NUL",
       "[" + std::string(kLogon) + R"(, ["recv"], ["raw", "0000000800010004414243440000"], ["stall"]])",
       "*** Error: Client/Server Protocol Failure: Unable to decode server message. Expected: String at offset 2"},
      {"string of length 0", "[" + std::string(kLogon) + R"(, ["recv"], ["raw", "00000005000100000000"], ["stall"]])",
       "*** Error: Client/Server Protocol Failure: Unable to decode server message. Expected: String at offset 2"},
      {"reply type 9", "[" + std::string(kLogon) + R"(, ["recv"], ["raw", "000000020009"], ["stall"]])", ""},
      {"stalls in a reply", "[" + std::string(kLogon) + R"(, ["recv"], ["raw", "0000000a0001"], ["stall"]])",
       "*** Error: Unable to receive server message (6): error 10060"},
  };
  // One peer serves the cases in turn.
  std::string sessions = "[";
  // The text is longer than its opening bracket from the second case on, and only then is a comma
  // needed.
  for (const Case &c : cases) sessions += (sessions.size() > 1 ? ", " : "") + c.script;
  StartPeer peer(sessions + "]");
  s.Service = peer.port();
  // Must run in the order of the table, since the peer plays its sessions in that order.
  for (const Case &c : cases) {
    env.boxes.clear();
    // Emptied for each case, so that the first error found belongs to this one.
    env.debug.clear();
    int64_t start = monotonic_ms();
    EXPECT_EQ(zds::RunStartSettings(s), 0) << c.name;
    // Well above the timeout of 3 seconds, so a slow machine passes while a start that hangs does
    // not.
    EXPECT_LT(monotonic_ms() - start, 15000) << c.name;
    ASSERT_FALSE(env.boxes.empty()) << c.name;
    EXPECT_EQ(env.boxes.back().kind, toolutil::BoxKind::Warning) << c.name;
    if (*c.error) {
      std::vector<std::string> e = errors();
      ASSERT_FALSE(e.empty()) << c.name << "\n" << env.debug;
      EXPECT_EQ(e[0].rfind(c.error, 0), 0u) << c.name << ": " << e[0];
    }
    EXPECT_FALSE(zds::current_request()) << c.name;
  }
}

TEST(SrvConn, SocketErrorTexts) {
  EXPECT_EQ(zds::SockErrText(10054), "error 10054: [10054] Connection reset by peer");
  // 0 is reported as 10000 in front, but keeps 0 in the brackets. A number without a known text,
  // such as 42, gets no brackets at all.
  EXPECT_EQ(zds::SockErrText(0), "error 10000: [0] No Error");
  EXPECT_EQ(zds::SockErrText(42), "error 42: (unknown)");
  // Two hex digits a byte: the six letters become 8 enciphered bytes, the length of the password
  // in the login message above.
  EXPECT_EQ(zds::EncipherPassword("secret", "abc").size(), 16u);
}

}  // namespace
