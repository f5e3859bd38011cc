// zdstart's windows under Xvfb, driven through wxUIActionSimulator: the
// form (saving, the remote entries, Enter and Escape, F1), the login
// dialog, and the output window of a local start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include "platform/user.h"
#include "tests/support/zandrun.h"
#include "tests/tools/gui_env.h"
#include "tests/tools/toolenv_fixture.h"
#include "zdstart/console.h"
#include "zdstart/srvconn.h"
#include "zdstart/zdstart_gui.h"

namespace {

::testing::Environment *const xvfb = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// A null top gives null here and is not passed on, because FindWindowById with no parent would
// search every top-level window. A missing id or a control of another class gives null too, so a
// test can assert on the result.
template <class T>
T *Control(wxWindow *top, int id) {
  return dynamic_cast<T *>(top ? wxWindow::FindWindowById(id, top) : nullptr);
}

// Matches the window's name, not its title, and passes over hidden windows. The first match ends
// the search, and one that is not a wxFrame gives null.
wxFrame *TopWindowNamed(const wxString &name) {
  for (wxWindow *w : wxTopLevelWindows)
    if (w->GetName() == name && w->IsShown()) return dynamic_cast<wxFrame *>(w);
  return nullptr;
}

// Takes the output window's text and closes it once the exit line shows.
class CloseOutputWhenDone : public Later {
 public:
  // Must be constructed before Start, which does not return from a run with an output window until
  // that window is closed. The strings are written through the pointers while Start is still
  // running, so they have to outlive this object; the tests declare them first.
  explicit CloseOutputWhenDone(wxString *text, wxString *title = nullptr)
      : Later(
            [] {
              wxFrame *w = TopWindowNamed("Class_ZDLOG");
              auto *edit = w ? Control<wxTextCtrl>(w, 1001) : nullptr;
              // The exit line comes last in the window, so once it shows, the program's output
              // above it is complete.
              return edit && edit->GetValue().Contains("Process terminated");
            },
            [text, title] {
              wxFrame *w = TopWindowNamed("Class_ZDLOG");
              // Title and text are copied before Close, as the frame may be gone afterwards.
              if (title) *title = w->GetTitle();
              *text = Control<wxTextCtrl>(w, 1001)->GetValue();
              w->Close();
            }) {}
};

class ZdStartGui : public ::testing::Test {
 protected:
  void SetUp() override {
    base = env.dir().file("base");
    env.settings("[Directories]\nBaseDirectory = " + base + "\n[Tools]\nStartupTimeout = 5\n");
    env.dir().write("base/html/zdhelp.cfg", "M index.html\n");
    // A scripted peer takes the place of the interpreter. Tests steer it with a zandcore.play file
    // beside it, or remove it to try another binary or none.
    std::string script = TempDir::read(std::string(ZAND_SOURCE_DIR) + "/tests/peers/fakezandcore.py");
    std::string p = env.dir().write("base/bin/zandcore", script);
    // The copy has to be executable, as the tool starts it as a program.
    chmod(p.c_str(), 0755);
  }
  void TearDown() override {
    // The form must be gone before the cleanup. The wait is bounded, so a test that stopped early
    // with its form open still gets to the cleanup.
    RunUntil([] { return zds::ZdStartFrame() == nullptr; }, 2000);
    zds::ZdStartCleanup();
    ExpectNoToolkitWarnings();
  }
  // Starts the tool on args; true when its form stays.
  bool Start(std::vector<std::string> args) {
    // args has no program name in front: its first element is already a switch or the file to
    // start.
    zds::StartCommandLine cmd = zds::ParseStartCommandLine(args);
    // False means that no form is left, be it after a finished run, a cancelled login or a failed
    // start; exit_code tells a run from a failure.
    return zds::ZdStartInit(cmd, &exit_code);
  }
  // Runs until the form has gone (the tool would end).
  bool RunToEnd() { return RunUntil([] { return zds::ZdStartFrame() == nullptr; }); }

  ToolEnvFixture env;
  std::string base;
  // Starts at -1, which is neither the 0 of a run nor the 1 of a failed start, so a value that was
  // never set fails the checks.
  int exit_code = -1;
};

TEST_F(ZdStartGui, ConfigureSavesTheFormWithEnter) {
  std::string path = env.dir().file("my.app.zand");
  ASSERT_TRUE(Start({"/CONFIG", path}));
  wxFrame *frame = zds::ZdStartFrame();
  ASSERT_TRUE(frame);
  // Simulated keys go to whichever window is active, so typing has to wait for the frame.
  ASSERT_TRUE(RunUntil([&] { return frame->IsShown() && frame->IsActive(); }));
  // Just the last extension is dropped: my.app.zand gives my.app, which is also saved as the Title
  // below.
  EXPECT_EQ(frame->GetTitle(), "my.app - QV Zandrel Program Start");
  // Local: the remote entries are off.
  EXPECT_FALSE(Control<wxTextCtrl>(frame, 1002)->IsEnabled());
  EXPECT_FALSE(Control<wxTextCtrl>(frame, 1020)->IsEnabled());
  ASSERT_TRUE(TypeInto(Control<wxTextCtrl>(frame, 1057), "hello"));
  Key(WXK_RETURN);
  EXPECT_TRUE(RunToEnd());
  // The file did not exist before, so this is the whole form as saved: entries left empty are
  // written as well, and the choices appear with their defaults.
  EXPECT_EQ(TempDir::read(path),
            "[Connection]\nConnection=Local\nServer=\nService=\nLogin=\n\n[Program]\nTitle=my.app\nCommand=hello\n"
            "Environment=\nStartDirectory=\nTtyDevice=\nTrace=No\nOutputWindow=No\nHideLocalZandCORE=Yes\n");
  EXPECT_TRUE(env.boxes.empty());
}

TEST_F(ZdStartGui, IncompleteFormKeepsItsFocusAndEscapeCancels) {
  // The server is given and the service is empty, so the check has to pass over the first entry
  // and stop at the second.
  std::string path = env.dir().write("r.zand", "[Connection]\nConnection=Remote\nServer=h\nService=\n");
  ASSERT_TRUE(Start({"-config", path}));
  wxFrame *frame = zds::ZdStartFrame();
  ASSERT_TRUE(RunUntil([&] { return frame->IsShown() && frame->IsActive(); }));
  auto *server = Control<wxTextCtrl>(frame, 1002);
  EXPECT_TRUE(server->IsEnabled());
  Click(Control<wxButton>(frame, 1));
  // The first missing entry: the service.
  ASSERT_EQ(env.boxes.size(), 1u);
  EXPECT_EQ(env.boxes[0].text,
            "The information you supplied is incomplete.\nPlease add an entry where the cursor is located.");
  EXPECT_TRUE(RunUntil([&] { return wxWindow::FindFocus() == Control<wxTextCtrl>(frame, 1004); }, 3000));
  // Switching to the local machine turns the remote entries off, and back.
  Click(Control<wxRadioButton>(frame, 1000));
  EXPECT_TRUE(RunUntil([&] { return !server->IsEnabled(); }, 3000));
  Click(Control<wxRadioButton>(frame, 1001));
  EXPECT_TRUE(RunUntil([&] { return server->IsEnabled() && wxWindow::FindFocus() == server; }, 3000));
  Key(WXK_ESCAPE);
  EXPECT_TRUE(RunToEnd());
  // The switches between local and remote above changed the form alone; after Escape the file is
  // as it was.
  EXPECT_EQ(TempDir::read(path), "[Connection]\nConnection=Remote\nServer=h\nService=\n");
}

TEST_F(ZdStartGui, F1TwiceWithinASecondCallsTheViewerOnce) {
  std::string path = env.dir().file("h.zand");
  ASSERT_TRUE(Start({"-config", path}));
  wxFrame *frame = zds::ZdStartFrame();
  ASSERT_TRUE(RunUntil([&] { return frame->IsShown() && frame->IsActive(); }));
  // The click puts the focus into the form, so that F1 reaches it.
  Click(Control<wxTextCtrl>(frame, 1057));
  Key(WXK_F1);
  Key(WXK_F1);
  ASSERT_EQ(env.launches.size(), 1u);
  // The settings of this fixture name no manual address, so the help page is the local file under
  // the base directory.
  EXPECT_EQ(env.launches[0].back(), "file://" + base + "/html/index.html#HIDD_ZDSTART_CONFIG");
  // The tool reads its time from env.now, which stands still between the two F1 keys. Moved on by
  // 1000, the second is over and the help button launches the viewer again.
  env.now += 1000;
  Click(Control<wxButton>(frame, 1008));
  EXPECT_EQ(env.launches.size(), 2u);
  Key(WXK_ESCAPE);
  EXPECT_TRUE(RunToEnd());
}

TEST_F(ZdStartGui, LoginNeedsThePasswordAndConfigureShowsTheForm) {
  std::string path = env.dir().write("remote.zand",
                                     "[Connection]\nConnection=Remote\nServer=127.0.0.1\nService=1\n"
                                     "[Program]\nCommand=prog\n");
  // Steps inside the dialog's modal loop: OK without a password (a box,
  // the dialog stays), then "&Configure ...".
  std::vector<std::string> seen;
  // Start blocks in the dialog's modal loop, so the steps are set up before it and run from inside
  // that loop.
  Later first([] { return ModalDialog("QV Zandrel Login") != nullptr; }, [&] {
    wxDialog *d = ModalDialog("QV Zandrel Login");
    seen.push_back(std::string(Control<wxTextCtrl>(d, 1006)->GetValue().utf8_str()));
    ClickNow(Control<wxButton>(d, 1));
  });
  // Waiting for the box as well as for the first step makes sure that the click on OK has been
  // dealt with before the dialog is looked at.
  Later second([&] { return first.done() && !env.boxes.empty(); }, [&] {
    seen.push_back(env.boxes.back().text);
    wxDialog *d = ModalDialog("QV Zandrel Login");
    seen.push_back(d ? "open" : "closed");
    if (d) ClickNow(Control<wxButton>(d, 3));
  });
  ASSERT_TRUE(Start({path}));
  // The file has no Login entry, so the dialog proposes the current user's name.
  EXPECT_EQ(seen, (std::vector<std::string>{user_name(), "The password is required.", "open"}));
  wxFrame *frame = zds::ZdStartFrame();
  ASSERT_TRUE(RunUntil([&] { return frame && frame->IsShown() && frame->IsActive(); }));
  EXPECT_EQ(Control<wxTextCtrl>(frame, 1002)->GetValue(), "127.0.0.1");
  // OK saves and runs again: a new login dialog, cancelled this time.
  bool again = false;
  // Set up after the first login dialog has gone; any earlier, its condition would hold for that
  // dialog and cancel it.
  Later third([] { return ModalDialog("QV Zandrel Login") != nullptr; }, [&] {
    again = true;
    ModalDialog("QV Zandrel Login")->EndModal(wxID_CANCEL);
  });
  Click(Control<wxButton>(frame, 1));
  EXPECT_TRUE(RunToEnd());
  EXPECT_TRUE(again);
  // The login name is saved and the password is not, not even as an empty entry.
  EXPECT_NE(TempDir::read(path).find("Login=" + user_name() + "\n"), std::string::npos) << TempDir::read(path);
  EXPECT_EQ(TempDir::read(path).find("Password"), std::string::npos);
}

// Alt with a button's letter clicks it, in the login dialog and the form:
// "&Configure ..." keeps its C, so Cancel takes another letter.
TEST_F(ZdStartGui, EveryButtonHasAMnemonicOfItsOwn) {
  std::string path = env.dir().write("remote.zand",
                                     "[Connection]\nConnection=Remote\nServer=127.0.0.1\nService=1\n"
                                     "[Program]\nCommand=prog\n");
  std::vector<std::string> labels;
  Later login([] { return ModalDialog("QV Zandrel Login") != nullptr; }, [&] {
    wxDialog *d = ModalDialog("QV Zandrel Login");
    for (int id : {1, 2, 3}) {
      wxButton *b = Control<wxButton>(d, id);
      labels.push_back(b ? std::string(b->GetLabel().utf8_str()) : "(none)");
    }
    ExpectButtonMnemonics(d);
    // Cancelling ends the tool without a form, which is why Start gives false below.
    d->EndModal(wxID_CANCEL);
  });
  EXPECT_FALSE(Start({path}));
  EXPECT_TRUE(login.done());
  EXPECT_EQ(labels, (std::vector<std::string>{"&OK", "C&ancel", "&Configure ..."}));
  // The form: every letter of Cancel belongs to a field, so Cancel has
  // none (Escape cancels).
  ASSERT_TRUE(Start({"-config", path}));
  wxFrame *frame = zds::ZdStartFrame();
  ASSERT_TRUE(RunUntil([&] { return frame->IsShown() && frame->IsActive(); }));
  // Asserted first, as the next lines use both buttons without a check.
  ASSERT_TRUE(Control<wxButton>(frame, 1) && Control<wxButton>(frame, 2));
  EXPECT_EQ(Control<wxButton>(frame, 1)->GetLabel(), "O&K");
  EXPECT_EQ(Control<wxButton>(frame, 2)->GetLabel(), "Cancel");
  ExpectButtonMnemonics(frame);
  // Nothing was saved by the clicks, which went no further.
  EXPECT_EQ(TempDir::read(path),
            "[Connection]\nConnection=Remote\nServer=127.0.0.1\nService=1\n[Program]\nCommand=prog\n");
  Key(WXK_ESCAPE);
  EXPECT_TRUE(RunToEnd());
}

TEST_F(ZdStartGui, LocalStartShowsTheOutputWindow) {
  // The play file tells the scripted peer what to print and which code to exit with.
  env.dir().write("base/bin/zandcore.play", R"({"stdout": ["line one", "line two"], "exit": 3})");
  std::string path = env.dir().write("run.zand",
                                     "[Connection]\nConnection=Local\n[Program]\nTitle=Job\nCommand=p\n"
                                     "OutputWindow=Yes\n");
  wxString text, title;
  CloseOutputWhenDone close(&text, &title);
  EXPECT_FALSE(Start({path}));
  // The tool's own exit code reports that the start worked; the program's 3 shows up in the
  // window's text alone.
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(title, "Job - QV Zandrel");
  EXPECT_EQ(text, "line one\nline two\n\nProcess terminated with exit code 3 (0x3).");
  // The streamed part is evaluated only when the check fails, so boxes[0] is not touched while the
  // list is empty.
  EXPECT_TRUE(env.boxes.empty()) << env.boxes[0].text;
}

// The real interpreter: zdstart starts the built zandcore with -rconnect,
// lets it run, and the program's screen output reaches the window over the
// debug link, its lines in order, then the exit line.
TEST_F(ZdStartGui, TheRealInterpreterRunsAProgramIntoTheWindow) {
  ZandInstall store;
  // Typing the program into an interpreter and storing it there yields a real P.PROG, which is
  // then copied to the start directory.
  RunResult s = store.type("10 PRINT \"hello\"\n20 FOR I=1 TO 3\n30 PRINT \"line\";I\n40 NEXT I\n"
                           "50 DISP \"the end\"\n60 END\nSTORE \"P\"\n");
  ASSERT_EQ(s.status, 0) << s.err;
  env.dir().write("work/P.PROG", store.read("P.PROG"));
  // The volume is the current directory, which StartDirectory below makes the work directory
  // holding P.PROG.
  env.dir().write("base/etc/zand.config", "VOLUME WORK .\n");
  env.dir().write("base/terminfo/.keep", "");
  // create_symlink fails on an existing path, so the scripted peer has to go first.
  std::filesystem::remove(base + "/bin/zandcore");
  std::filesystem::create_symlink(zandcore_path(), base + "/bin/zandcore");
  std::string path = env.dir().write("run.zand", "[Connection]\nConnection=Local\n[Program]\nTitle=Job\n"
                                     "Command=-q P\nStartDirectory=" + env.dir().file("work") +
                                     "\nOutputWindow=Yes\n");
  wxString text;
  CloseOutputWhenDone close(&text);
  EXPECT_FALSE(Start({path}));
  EXPECT_EQ(exit_code, 0);
  // A printed number is followed by a space, hence the blank at the end of each numbered line.
  EXPECT_EQ(text, "hello\nline 1 \nline 2 \nline 3 \nthe end\n\nProcess terminated with exit code 0 (0x0).");
  EXPECT_TRUE(env.boxes.empty()) << env.boxes[0].text;
}

TEST_F(ZdStartGui, AVisibleConsoleIsATerminalWindow) {
  // The helper runs in xterm on the test's display and takes the output
  // pipe to the child, which gets -f.
  env.settings("[Directories]\nBaseDirectory = " + base + "\n[Tools]\nStartupTimeout = 20\nTerminal = xterm -e\n");
  // The running executable is the test itself, so the built zdstart is named as the program to run
  // in the terminal.
  zds::set_console_helper(std::string(ZAND_BINARY_DIR) + "/zdstart/zdstart");
  env.dir().write("base/bin/zandcore.play", R"({"stdout": ["from the console"], "exit": 4})");
  std::string path = env.dir().write("run.zand",
                                     "[Connection]\nConnection=Local\n[Program]\nCommand=p\nOutputWindow=Yes\n"
                                     "HideLocalZandCORE=No\n");
  wxString text;
  CloseOutputWhenDone close(&text);
  EXPECT_FALSE(Start({path}));
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(text, "from the console\n\nProcess terminated with exit code 4 (0x4).");
  // The scripted peer logs its arguments; -f has to come ahead of -rconnect.
  EXPECT_NE(TempDir::read(base + "/bin/zandcore.log").find("\"argv\": [\"-f\", \"-rconnect\""), std::string::npos);
  EXPECT_TRUE(env.boxes.empty()) << env.boxes[0].text;
}

TEST_F(ZdStartGui, AFailedStartEndsWithOne) {
  // With no interpreter to start, the launch fails with error 2, ENOENT, which the box must quote.
  // No output window opens, so nothing has to close one.
  std::filesystem::remove(base + "/bin/zandcore");
  std::string path = env.dir().write("run.zand", "[Connection]\nConnection=Local\n[Program]\nCommand=p\n");
  EXPECT_FALSE(Start({path}));
  EXPECT_EQ(exit_code, 1);
  ASSERT_EQ(env.boxes.size(), 1u);
  EXPECT_NE(env.boxes[0].text.find("[#2] No such file or directory"), std::string::npos);
}

}  // namespace
