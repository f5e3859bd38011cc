// The start document: start files loaded, saved byte for byte, validated,
// and the run over a recording host.
#include "zdstart/startdoc.h"

#include <gtest/gtest.h>

#include "platform/fs_faults.h"
#include "tests/support/tempdir.h"

namespace {

// Drives CStartDoc through open, edit, validate, save and run on real files in a temporary
// directory, comparing saved files as whole strings. The path of the first open is kept outside
// the document object, so the fixture resets it around each test, and a test that needs a fresh
// name or target resets it again in between. Changes made through settings() act on the document
// itself and reach the file with OnSaveDocument. Save errors come from a fault layer over the file
// operations, and Run is observed through a host that turns window calls into words of a log.
class StartDoc : public ::testing::Test {
 protected:
  void SetUp() override { reset_start_file_path(); }
  void TearDown() override { reset_start_file_path(); }
  TempDir dir;
};

TEST_F(StartDoc, SavedFromTheDefaults) {
  CStartDoc doc;
  std::string path = dir.file("my.app.zand");
  // The file does not exist yet: opening still succeeds with the defaults, and the title is the
  // file name without its last extension, so my.app.zand gives my.app.
  ASSERT_TRUE(doc.OnOpenDocument(path));
  EXPECT_EQ(doc.settings().Title, "my.app");
  EXPECT_EQ(doc.settings().Service, "zandsd");
  doc.settings().Command = "hello";
  doc.settings().Password = "secret";
  doc.SetModifiedFlag();
  // The argument has no effect, because the path of the first open is the target.
  ASSERT_TRUE(doc.OnSaveDocument("ignored"));
  EXPECT_FALSE(doc.IsModified());
  // The password is left out although it was set. Service is empty although it was zandsd before,
  // because saving a local start clears the remote entries.
  EXPECT_EQ(TempDir::read(path),
            "[Connection]\nConnection=Local\nServer=\nService=\nLogin=\n\n[Program]\nTitle=my.app\nCommand=hello\n"
            "Environment=\nStartDirectory=\nTtyDevice=\nTrace=No\nOutputWindow=No\nHideLocalZandCORE=Yes\n");
}

TEST_F(StartDoc, LoadAndSaveKeepTheRestOfTheFile) {
  std::string path = dir.write("run.zand",
                               "; my start file\n"
                               "[Connection]\n"
                               "Connection = remote\n"
                               "Server=host1\n"
                               "Login=bob\n"
                               "Password=never-read\n"
                               "[Extra]\n"
                               "keep=me\n"
                               "[Program]\n"
                               "# program part\n"
                               "Command=prog -x\n"
                               "Title=\n"
                               "Trace=yes\n"
                               "OutputWindow=1\n"
                               "HideLocalZandCORE=On\n"
                               "Environment=A=1\n");
  CStartDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(path));
  const StartSettings &s = doc.settings();
  // The value was written as "remote" with blanks around the equals sign, so neither case nor
  // spacing may matter to the reader.
  EXPECT_TRUE(s.Remote);
  EXPECT_EQ(s.Server, "host1");
  EXPECT_EQ(s.Service, "zandsd");  // no Service key: the default stays
  EXPECT_EQ(s.Login, "bob");
  // The Password line of the file is ignored on load; a password exists only in memory.
  EXPECT_EQ(s.Password, "");
  EXPECT_EQ(s.Title, "run");  // an empty Title keeps the name
  EXPECT_EQ(s.Command, "prog -x");
  EXPECT_EQ(s.Environment, "A=1");
  EXPECT_TRUE(s.Trace);
  // Only the word yes switches a flag on. "1" and "On" both read as off, even for
  // HideLocalZandCORE, whose default is on: a key that is present replaces the default.
  EXPECT_FALSE(s.OutputWindow);
  EXPECT_FALSE(s.HideLocalZandCORE);
  doc.settings().Password = "typed";
  doc.settings().Command = "other";
  ASSERT_TRUE(doc.OnSaveDocument(path));
  // Known keys are rewritten where they stand, and comments, unknown sections and the old Password
  // line stay. Missing keys go to the end of their own section: Service lands after Password and
  // before [Extra], StartDirectory and TtyDevice at the end of [Program]. The typed password does
  // not replace the one in the file.
  EXPECT_EQ(TempDir::read(path),
            "; my start file\n"
            "[Connection]\n"
            "Connection=Remote\n"
            "Server=host1\n"
            "Login=bob\n"
            "Password=never-read\n"
            "Service=zandsd\n"
            "[Extra]\n"
            "keep=me\n"
            "[Program]\n"
            "# program part\n"
            "Command=other\n"
            "Title=run\n"
            "Trace=Yes\n"
            "OutputWindow=No\n"
            "HideLocalZandCORE=No\n"
            "Environment=A=1\n"
            "StartDirectory=\n"
            "TtyDevice=\n");
}

TEST_F(StartDoc, LoadTable) {
  // Title is f wherever the text has none, since the file is f.zand. In the first row Server,
  // Command and Trace keep their defaults for want of a Connection key, yet Title is still taken
  // from the text.
  struct Case {
    const char *name, *text;
    bool remote;
    const char *server, *title, *command;
    bool trace, hide;
  } cases[] = {
      {"no Connection key gives the defaults", "[Connection]\nServer=h\n[Program]\nTitle=T\nCommand=c\nTrace=YES\n",
       false, "", "T", "", false, true},
      {"connection without program", "[Connection]\nConnection=Local\nServer=h\n", false, "h", "f", "", false, true},
      {"keys and sections in any case", "[connection]\nCONNECTION=REMOTE\nserver=h\n[PROGRAM]\ncommand=c\n", true,
       "h", "f", "c", false, true},
      {"Trace 1 is off", "[Connection]\nConnection=Local\n[Program]\nTrace=1\nHideLocalZandCORE=no\n", false, "", "f",
       "", false, false},
      {"not a start file", "garbage\n\x01\x02\n", false, "", "f", "", false, true},
  };
  for (const Case &c : cases) {
    // Each row starts without a remembered path, so its title can only come from its own open.
    reset_start_file_path();
    std::string path = dir.write("f.zand", c.text);
    CStartDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(path));
    const StartSettings &s = doc.settings();
    EXPECT_EQ(s.Remote, c.remote) << c.name;
    EXPECT_EQ(s.Server, c.server) << c.name;
    EXPECT_EQ(s.Title, c.title) << c.name;
    EXPECT_EQ(s.Command, c.command) << c.name;
    EXPECT_EQ(s.Trace, c.trace) << c.name;
    EXPECT_EQ(s.HideLocalZandCORE, c.hide) << c.name;
  }
  // A missing file loads the defaults.
  reset_start_file_path();
  // Without the reset just above, the title would come from f.zand, the path remembered from the
  // loop.
  CStartDoc doc;
  EXPECT_TRUE(doc.OnOpenDocument(dir.file("sub/none.v2.zand")));
  EXPECT_EQ(doc.settings().Title, "none.v2");
  // Backslashes separate folders too, and only the last extension is cut.
  EXPECT_EQ(start_title_from_path("C:\\a\\b.c.zand"), "b.c");
}

TEST_F(StartDoc, ValidateInOrderAndSaveFailsWhenIncomplete) {
  CStartDoc doc;
  std::string path = dir.file("v.zand");
  ASSERT_TRUE(doc.OnOpenDocument(path));
  StartSettings &s = doc.settings();
  s.Remote = true;
  // The default service has to be emptied, or the check would pass over it and go straight from
  // server to command.
  s.Service.clear();
  int control = 0;
  // 0 means incomplete, with control set to the first missing field. Filling one field at a time
  // shows the order: server, service, command.
  EXPECT_EQ(doc.Validate(&control), 0);
  EXPECT_EQ(control, IDC_SERVER);
  s.Server = "h";
  EXPECT_EQ(doc.Validate(&control), 0);
  EXPECT_EQ(control, IDC_SERVICE);
  s.Service = "zandsd";
  EXPECT_EQ(doc.Validate(&control), 0);
  EXPECT_EQ(control, IDC_COMMAND);
  // Validation comes before any writing, so a refused save does not even create the file.
  EXPECT_FALSE(doc.OnSaveDocument(path));
  EXPECT_FALSE(std::filesystem::exists(path));
  s.Command = "c";
  // Cleared so that the next check can show that a successful Validate leaves control untouched.
  control = 0;
  EXPECT_EQ(doc.Validate(&control), 1);
  EXPECT_EQ(control, 0);
  // A local start clears the remote entries on save; switched back to
  // Remote it then misses the service.
  s.Remote = false;
  ASSERT_TRUE(doc.OnSaveDocument(path));
  // s refers to the document's own settings, so the save cleared the entry in memory as well as in
  // the file.
  EXPECT_EQ(s.Server, "");
  reset_start_file_path();
  CStartDoc again;
  again.OnOpenDocument(path);
  again.settings().Remote = true;
  again.settings().Server = "h";
  // The saved file has a Service key with an empty value. That counts as a value and replaces the
  // default zandsd, unlike a key that is absent, so the service is what is missing here.
  EXPECT_EQ(again.Validate(&control), 0);
  EXPECT_EQ(control, IDC_SERVICE);
}

TEST_F(StartDoc, EverySaveGoesToTheFirstPath) {
  std::string first = dir.write("first.zand", "[Connection]\nConnection=Local\n");
  CStartDoc doc;
  doc.OnOpenDocument(first);
  // The second open still reads its own file: c2 is loaded from second.zand, while the title and
  // the save target stay with first.zand.
  doc.OnOpenDocument(dir.write("second.zand", "[Connection]\nConnection=Local\n[Program]\nCommand=c2\n"));
  EXPECT_EQ(doc.settings().Title, "first");
  ASSERT_TRUE(doc.OnSaveDocument(dir.file("third.zand")));
  // first.zand had no Command, so finding c2 there proves that the settings of the second file
  // were saved to the first path.
  EXPECT_NE(TempDir::read(first).find("Command=c2\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.file("third.zand")));
}

TEST_F(StartDoc, AFailedKeyStillWritesTheOthersAndTheSaveFails) {
  std::string path = dir.write("f.zand", "[Connection]\nConnection=Local\n[Program]\nCommand=old\n");
  CStartDoc doc;
  doc.OnOpenDocument(path);
  doc.settings().Command = "new";
  doc.SetModifiedFlag();
  fs::FaultyOps faults;
  // The faults apply from here to the end of the test, after the file was written and opened
  // normally.
  fs::UseOps use(faults);
  // The first rename is the Server key's (Connection is unchanged).
  faults.arm({.at = 1, .error = ENOSPC, .ops = fs::OP_RENAME});
  EXPECT_FALSE(doc.OnSaveDocument(path));
  // The flag stays set after a partial save, so the document still counts as unsaved and can be
  // saved again.
  EXPECT_TRUE(doc.IsModified());
  // Only the Server line is missing. Each changed key is written by a rename of its own, so the
  // keys after the failed one still reach the file.
  EXPECT_EQ(TempDir::read(path),
            "[Connection]\nConnection=Local\nService=\nLogin=\n[Program]\nCommand=new\nTitle=f\nEnvironment=\n"
            "StartDirectory=\nTtyDevice=\nTrace=No\nOutputWindow=No\nHideLocalZandCORE=Yes\n");
  faults.disarm();
  // The retry succeeds with the same settings, and only then is the flag cleared.
  EXPECT_TRUE(doc.OnSaveDocument(path));
  EXPECT_FALSE(doc.IsModified());
}

// Records the window operations of a run.
class RecordingHost : public StartDocHost {
 public:
  bool has_view() override { return view; }
  void initial_update() override { log += "update "; }
  void show_frame(bool show) override { log += show ? "show " : "hide "; }
  void raise_frame() override { log += "raise "; }
  void disable_frame() override { log += "disable "; }
  void close_frame() override { log += "close "; }
  void set_title(const std::string &t) override { log += "title(" + t + ") "; }
  int login_dialog(StartSettings &s) override {
    log += "login ";
    // Set through the reference, so "run(pw)" in the log shows that the password from the dialog
    // reaches the start.
    s.Password = "pw";
    return login_result;
  }
  int run_start_settings(StartSettings &s) override {
    log += "run(" + s.Password + ") ";
    return 1;
  }
  bool config_mode() override { return config; }

  bool view = true, config = false;
  int login_result = LOGIN_OK;
  std::string log;
};

TEST_F(StartDoc, RunOverTheHost) {
  // A result of 0 means the run is over, 1 that the window stays open for configuring. With
  // LOGIN_OK the frame is hidden, the login fills in the password, the frame is disabled and
  // hidden again, the program runs and the frame closes. LOGIN_CANCEL closes without running.
  // Without a view no frame call is made at all.
  struct Case {
    const char *name;
    bool remote;
    int login;
    bool view;
    int result;
    const char *log;
  } cases[] = {
      {"local", false, 0, true, 0, "hide disable hide run() close "},
      {"remote, OK", true, LOGIN_OK, true, 0, "hide login disable hide run(pw) close "},
      {"remote, configure", true, LOGIN_CONFIGURE, true, 1, "hide login update show title(T) raise "},
      {"remote, cancel", true, LOGIN_CANCEL, true, 0, "hide login close "},
      {"no view", false, 0, false, 0, "run() "},
  };
  for (const Case &c : cases) {
    RecordingHost host;
    host.view = c.view;
    host.login_result = c.login;
    CStartDoc doc(&host);
    doc.settings().Title = "T";
    doc.settings().Remote = c.remote;
    // Server and Command make the settings complete for both kinds of start; Service keeps its
    // default.
    doc.settings().Server = "h";
    doc.settings().Command = "c";
    doc.SetModifiedFlag();
    EXPECT_EQ(doc.Run(), c.result) << c.name;
    EXPECT_EQ(host.log, c.log) << c.name;
    // After LOGIN_CONFIGURE the user goes on editing, so the flag is checked only for runs that
    // ended.
    if (c.result == 0) {
      EXPECT_FALSE(doc.IsModified()) << c.name;
    }
  }
  // Ready to run only outside configuration mode and when complete.
  RecordingHost host;
  CStartDoc doc(&host);
  // A new document is local, so Command is all it lacks.
  EXPECT_EQ(doc.ReadyToRun(), 0);
  doc.settings().Command = "c";
  EXPECT_EQ(doc.ReadyToRun(), 1);
  host.config = true;
  EXPECT_EQ(doc.ReadyToRun(), 0);
}

}  // namespace
