// Start-up of zandcore, run as a user runs it: the usage text, the option
// table's errors, -log, -play/-record and the banner rule.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/zandrun.h"

namespace {

// Compared in full with everything after the banner line, so each space and the closing blank line
// count. Some accepted options, such as -pause, -log and -play's neighbour -zand, are not listed
// in it.
const char *const kUsage =
    "usage: zandcore [options] [program]\n"
    "options:\n"
    " -help           = Show usage (this list)\n"
    " -r[ecord] file  = record user action\n"
    " -p[lay] file    = playback recorded user action\n"
    " -b[ackground]   = force background processing\n"
    " -t[race][level] = trace execution on stderr\n"
    "              0  = trace lines (default)\n"
    "              1  = trace explicit assignments\n"
    "              2  = trace all assignments\n"
    " -taskid taskid  = set taskid\n"
    " -sfa            = activate SFA processing\n"
    " -m[aint] pswd   = activate maintenance mode\n"
    " -rdebug         = activate remote debugging support\n"
    " -nb|-q[uiet]    = suppress banner\n"
    "\n";

TEST(Startup, HelpPrintsBannerAndUsage) {
  ZandInstall inst;
  RunResult r = inst.run({"-help"});
  EXPECT_EQ(r.status, 2);
  // Without a line feed, substr would take the whole output as the banner, and the substr at
  // banner.size() + 1 below would throw std::out_of_range. The ASSERT ends the test before that.
  ASSERT_NE(r.out.find('\n'), std::string::npos);
  std::string banner = r.out.substr(0, r.out.find('\n'));
  EXPECT_NE(banner.find("ZANDCORE"), std::string::npos) << banner;
  EXPECT_EQ(r.out.substr(banner.size() + 1), kUsage);
}

// Status 2 is also what a proper -help gives, so only the text on stderr shows that -help in
// second place is treated as an unknown option.
TEST(Startup, HelpOnlyAsFirstArgument) {
  ZandInstall inst;
  RunResult r = inst.run({"-q", "-help"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "unknown option: -help\n");
}

// One command line and the complete text expected on stderr. The text is compared for equality, so
// an extra line fails the row too.
struct OptionCase {
  std::vector<std::string> args;
  const char *err;
};

TEST(Startup, OptionErrorsEndWithStatus2) {
  // "Missing" covers an absent value and one that looks like an option: -pause followed by -q
  // gives "bad or missing". An empty string counts as present, so -dlg with "" gives plain "bad".
  // Some rows sit at the edge of a range: -zand 256 is refused here while 255 passes in
  // ValidOptionsAreAccepted, and port 70000 exceeds the 16-bit maximum of 65535.
  const OptionCase cases[] = {
      {{"-xyz"}, "unknown option: -xyz\n"},
      {{"-pa"}, "zandcore: pause: bad or missing line number\n"},
      {{"-pause", "x"}, "zandcore: pause: bad line number\n"},
      {{"-pause0"}, "zandcore: pause: bad line number\n"},
      {{"-pause", "-q"}, "zandcore: pause: bad or missing line number\n"},
      {{"-rconnect"}, "zandcore: bad or missing rdebug addr\n"},
      {{"-rconnect", "host:12"}, "zandcore: bad rdebug addr\n"},
      {{"-rconnect", "127.0.0.1:0"}, "zandcore: bad rdebug addr\n"},
      {{"-rconnect", "127.0.0.1:70000"}, "zandcore: bad rdebug addr\n"},
      {{"-rfd"}, "zandcore: bad or missing rdebug fd\n"},
      {{"-rfd", "0"}, "zandcore: bad rdebug fd\n"},
      {{"-record"}, "zandcore: bad or missing record filename\n"},
      {{"-play"}, "zandcore: bad or missing playback filename\n"},
      {{"-p", "-q"}, "zandcore: bad or missing playback filename\n"},
      {{"-dlg"}, "zandcore: bad or missing dialog server\n"},
      {{"-dlg", ""}, "zandcore: bad dialog server\n"},
      {{"-debug"}, "zandcore: bad or missing debug flags\n"},
      {{"-ax"}, "zandcore: bad analyse level\n"},
      {{"-ownid"}, "zandcore: bad or missing ownid\n"},
      {{"-ownid", "0"}, "zandcore: bad ownid\n"},
      {{"-taskid"}, "zandcore: bad or missing taskid\n"},
      {{"-taskid", "0"}, "zandcore: bad taskid\n"},
      {{"-taskid", "12x"}, "zandcore: bad taskid\n"},
      {{"-ta"}, "zandcore: bad trace level\n"},  // too short for -taskid: -trace with "a"
      {{"-maint"}, "zandcore: bad or missing maintenance password\n"},
      {{"-log"}, "zandcore: bad or missing logfile\n"},
      {{"-log", ""}, "zandcore: bad logfile\n"},
      {{"-zand"}, "zandcore: bad or missing zand fd\n"},
      {{"-zand", "256"}, "zandcore: bad zand fd\n"},
      {{"-zand", "x"}, "zandcore: bad zand fd\n"},
      {{"prog1", "prog2"}, "zandcore: unexpected arguments\n"},
      {{"-q", "prog", "-t"}, "zandcore: unexpected arguments\n"},
  };
  ZandInstall inst;
  for (const auto &c : cases) {
    std::string what;
    // Names the failing row, since all rows share the same EXPECT lines. An empty argument shows
    // up as two spaces in a row.
    for (const auto &a : c.args) what += a + " ";
    RunResult r = inst.run(c.args);
    EXPECT_EQ(r.status, 2) << what;
    EXPECT_EQ(r.err, c.err) << what;
  }
}

TEST(Startup, ValidOptionsAreAccepted) {
  // Every option with a valid value passes parsing; the start without a
  // loadable program then fails with status 1 (not 2).
  const std::vector<std::vector<std::string>> cases = {
      {"-q", "-t2"},         {"-q", "-trace"},     {"-q", "-debugK2"},  {"-q", "-debug", "K"},
      {"-q", "-analyse"},    {"-q", "-a3"},        {"-q", "-status"},   {"-q", "-ownid", "7"},
      {"-q", "-taskid", "9"}, {"-q", "-sfa"},      {"-q", "-memory"},   {"-q", "-maint", "pw"},
      {"-q", "-wz3"},        {"-q", "-noasync"},   {"-nb"},             {"-q", "-zand", "255"},
      {"-q", "-pause", "10"}, {"-q", "-b"},        {"-q", "-f"},
  };
  ZandInstall inst;
  for (const auto &args : cases) {
    std::vector<std::string> a = args;
    // The program name comes last, which also proves that an option took its value: if -ownid left
    // the 7 unread, 7 and missing.prog would be two programs, and the result would be "unexpected
    // arguments" with status 2.
    a.push_back("missing.prog");
    RunResult r = inst.run(a);
    std::string what;
    for (const auto &s : a) what += s + " ";
    EXPECT_EQ(r.status, 1) << what << r.err;
    // Searches for the text instead of comparing the whole of stderr, so other messages do not
    // fail a row.
    EXPECT_NE(r.err.find("zandcore: Unable to load initial program"), std::string::npos) << what << r.err;
  }
}

TEST(Startup, LogAppendsStandardError) {
  ZandInstall inst;
  // The file has content beforehand, so the final comparison tells appending from truncating.
  inst.write("err.log", "before\n");
  // Two program names provoke an error after -log has been read. The message must land in the
  // file, and the stderr seen by the caller must stay empty.
  RunResult r = inst.run({"-q", "-log", inst.path("err.log"), "a", "b"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(inst.read("err.log"), "before\nzandcore: unexpected arguments\n");
}

TEST(Startup, LogThatCannotBeOpenedEndsSilently) {
  ZandInstall inst;
  // The parent directories do not exist, so the log cannot be created. Status 1 rather than 2 sets
  // this apart from a faulty option value.
  RunResult r = inst.run({"-q", "-log", inst.path("no/such/dir/err.log"), "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
}

TEST(Startup, PlaybackFileThatCannotBeOpened) {
  ZandInstall inst;
  RunResult r = inst.run({"-q", "-play", inst.path("missing.keys")});
  EXPECT_EQ(r.status, 1);
  // Two messages are expected, the system's reason and the kernel's own line. Their order is not
  // checked.
  EXPECT_NE(r.err.find("No such file or directory\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("zandcore: unable to open playback file\n"), std::string::npos) << r.err;
}

TEST(Startup, PlaybackFromANamedPipeIsRefusedAtOnce) {
  // Opening a named pipe for reading would wait for a writer for ever.
  ZandInstall inst;
  // This must be an ASSERT: if the pipe were not made, the path would simply be missing, and the
  // same "unable to open playback file" message would let the test pass for the wrong reason. Mode
  // 0600 lets the owner read it, so permissions are not the cause of the refusal.
  ASSERT_EQ(mkfifo(inst.path("keys.fifo").c_str(), 0600), 0);
  RunResult r = inst.run({"-q", "-play", inst.path("keys.fifo")}, "", 5000);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("zandcore: unable to open playback file\n"), std::string::npos) << r.err;
}

TEST(Startup, RecordIsOnlyOpenedOnTerminals) {
  // Standard input and output are pipes here, so -record is not opened and
  // an unwritable record file is no error.
  ZandInstall inst;
  // The missing program gives status 1 in any case, so the real check is that stderr does not
  // mention the record file.
  RunResult r = inst.run({"-q", "-record", inst.path("no/dir/keys"), "missing"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("record file"), std::string::npos) << r.err;
}

TEST(Startup, BannerWhenOutputIsRedirected) {
  ZandInstall inst;
  RunResult r = inst.run({"missing"});
  // rfind with start position 0 can match only at the very beginning, so this is a prefix test:
  // nothing may be printed before the banner.
  EXPECT_EQ(r.out.rfind("ZANDCORE", 0), 0u) << r.out;
  RunResult q = inst.run({"-q", "missing"});
  EXPECT_EQ(q.out, "");
  RunResult nb = inst.run({"-nb", "missing"});
  EXPECT_EQ(nb.out, "");
}

TEST(Startup, FailedInitialLoadIsAFatalStop) {
  ZandInstall inst;
  RunResult r = inst.run({"-q", "missing.PROG"});
  EXPECT_EQ(r.status, 1);
  // The line feed is part of the searched text, so nothing may follow the message on its line.
  EXPECT_NE(r.err.find("zandcore: Unable to load initial program\n"), std::string::npos) << r.err;
}

TEST(Startup, MissingBaseDirectoryStopsStartUp) {
  ZandInstall inst;
  // Leaves the section without entries, so no base directory is configured. The checks below ask
  // only for a non-zero status and some message, not for a particular wording.
  inst.write("settings.ini", "[Directories]\n");
  RunResult r = inst.run({"-q", "missing"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err, "");
}

}  // namespace
