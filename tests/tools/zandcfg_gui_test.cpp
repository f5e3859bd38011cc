// zandcfg's windows under Xvfb and a window manager, driven through
// wxUIActionSimulator: the list and its keys, the in-place editor writing
// to the files, refused values, new items, deletions, a definition that
// does not load, the frame's place, clipped names, the mnemonics of the
// new-item dialog, and the built program itself.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstring>

#include <wx/display.h>
#include <wx/frame.h>
#include <wx/settings.h>
#include <wx/textctrl.h>
#include <wx/vlbox.h>

#include "tests/tools/gui_env.h"
#include "tests/tools/toolenv_fixture.h"
#include "zandcfg/zandcfg_gui.h"

extern "C" const char *__lsan_default_suppressions();  // gui_lsan.cpp

namespace {

::testing::Environment *const xvfb = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

const char *const kDefinition =
    "Si 1 zand.ini\n"
    "A Servers\n"
    "C The servers of this host\n"
    "H HIDD_SERVERS\n"
    "F <etc>/zand.ini\n"
    "IN 2 New key\n"
    "P &Name of the key:\n"
    "S 2 RUNSRV\n"
    "Is 3 Service\n"
    "D runsrv\n"
    "Ii 3 Count\n"
    "D 5\n"
    "S 2 *\n";

class ZandCfgGui : public ::testing::Test {
 protected:
  void SetUp() override {
    env.settings("[Directories]\nBaseDirectory = " + env.dir().file("base") + "\n[Manuals]\nURL = http://h/doc\n");
    env.dir().write("base/html/zdhelp.cfg", "M index.html\n");
    ini = env.dir().write("base/etc/zand.ini", "; servers\n[RUNSRV]\nService = 7375\n[Extra]\nx=1\n");
  }
  void TearDown() override {
    if (wxFrame *f = zcf::ZdCfgFrame()) f->Destroy();
    RunUntil([] { return zcf::ZdCfgFrame() == nullptr; }, 2000);
    zcf::ZdCfgCleanup();
    ExpectNoToolkitWarnings();
  }
  bool Start(const std::string &definition = kDefinition) {
    def = env.dir().write("base/lib/zandcfg.cfg", definition);
    if (!zcf::ZdCfgInit()) return false;
    // Keys reach the frame once the window manager has given it the focus.
    return RunUntil([] {
      return zcf::ZdCfgFrame()->IsShown() && zcf::ZdCfgFrame()->IsActive() &&
             wxWindow::FindFocus() == zcf::ZdCfgList();
    });
  }
  // Keys go to the list, which has the focus.
  void Down(int n = 1) {
    for (int i = 0; i < n; ++i) Key(WXK_DOWN);
  }
  std::string Focused() { return zcf::ZdCfgRowName(zcf::ZdCfgFocusedRow()); }
  // Opens the editor on the focused row through the context menu's Edit.
  bool Edit() {
    bool opened = false;
    zcf::ZdCfgList()->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent &e) {
      opened = true;
      e.Skip();
    });
    Later pick([&] { return opened; }, [] {
      wxUIActionSimulator sim;
      sim.Char('e');
    });
    Key(WXK_F10, wxMOD_SHIFT);
    return RunUntil([] { return zcf::ZdCfgEditor() && wxWindow::FindFocus() == zcf::ZdCfgEditor(); }, 5000);
  }

  ToolEnvFixture env;
  std::string ini, def;
};

TEST_F(ZandCfgGui, ASyntaxErrorEndsTheTool) {
  EXPECT_FALSE(Start("S 1 a\nIs 3 b\n"));
  EXPECT_FALSE(zcf::ZdCfgFrame());
  EXPECT_NE(env.debug.find("*** Error: Syntax error in configuration file: File " + def + ", Line 2\n"),
            std::string::npos)
      << env.debug;
}

TEST_F(ZandCfgGui, EditsReachTheFile) {
  ASSERT_TRUE(Start());
  EXPECT_EQ(zcf::ZdCfgFrame()->GetTitle(), std::string("QV Zandrel Configuration - ") + ZAND_VERSION);
  // The list starts on its first row.
  EXPECT_EQ(zcf::ZdCfgRows(), 1);
  EXPECT_EQ(Focused(), "Servers");
  EXPECT_TRUE(RunUntil([] { return zcf::ZdCfgStatus() == "The servers of this host (For Help, press F1)"; }));
  Key(WXK_RETURN);  // expands
  EXPECT_EQ(zcf::ZdCfgRows(), 4);  // the wildcard has no row
  Down(2);
  ASSERT_EQ(Focused(), "RUNSRV");
  Key(WXK_RETURN);
  Down();
  ASSERT_EQ(Focused(), "Service");
  ASSERT_TRUE(Edit());
  EXPECT_EQ(zcf::ZdCfgStatus(), "Press the RETURN key to set the new value.");
  auto *editor = dynamic_cast<wxTextCtrl *>(zcf::ZdCfgEditor());
  EXPECT_EQ(editor->GetValue(), "7375");
  wxUIActionSimulator sim;
  sim.Text("7999");
  Key(WXK_RETURN);
  EXPECT_TRUE(RunUntil([] { return zcf::ZdCfgEditor() == nullptr; }));
  EXPECT_EQ(TempDir::read(ini), "; servers\n[RUNSRV]\nService=7999\n[Extra]\nx=1\n");
  // The list has the focus again.
  EXPECT_TRUE(RunUntil([] { return wxWindow::FindFocus() == zcf::ZdCfgList(); }));
  // The default value removes the key.
  ASSERT_TRUE(Edit());
  sim.Text("runsrv");
  Key(WXK_RETURN);
  EXPECT_TRUE(RunUntil([] { return zcf::ZdCfgEditor() == nullptr; }));
  EXPECT_EQ(TempDir::read(ini), "; servers\n[RUNSRV]\n[Extra]\nx=1\n");
}

TEST_F(ZandCfgGui, AClickOnTheBoxTogglesTheNode) {
  ASSERT_TRUE(Start());
  wxWindow *list = zcf::ZdCfgList();
  wxUIActionSimulator sim;
  auto click = [&](int x, int row) {
    wxPoint p = list->ClientToScreen(wxPoint(x, row * 18 + 9));
    sim.MouseMove(p);
    Settle(30);
    sim.MouseClick();
    Settle(80);
  };
  // Depth 0: the first 17 pixels toggle; further right they only select.
  click(40, 0);
  EXPECT_EQ(zcf::ZdCfgRows(), 1);
  click(8, 0);
  EXPECT_EQ(zcf::ZdCfgRows(), 4);
  click(8, 0);
  EXPECT_EQ(zcf::ZdCfgRows(), 1);
}

TEST_F(ZandCfgGui, ARefusedIntegerKeepsTheEditorAndEscapeEnds) {
  ASSERT_TRUE(Start());
  Key(WXK_RETURN);
  Down(2);
  Key(WXK_RETURN);
  Down(2);
  ASSERT_EQ(Focused(), "Count");
  ASSERT_TRUE(Edit());
  wxUIActionSimulator sim;
  sim.Text("12abc");
  Key(WXK_RETURN);
  EXPECT_TRUE(RunUntil([] { return zcf::ZdCfgStatus() == "Item Count does not accept new value [12abc]"; }));
  EXPECT_TRUE(zcf::ZdCfgEditor());
  // Escape in the editor ends the edit and writes nothing.
  Key(WXK_ESCAPE);
  EXPECT_TRUE(RunUntil([] { return zcf::ZdCfgEditor() == nullptr; }));
  EXPECT_EQ(TempDir::read(ini), "; servers\n[RUNSRV]\nService = 7375\n[Extra]\nx=1\n");
  ASSERT_TRUE(Edit());
  sim.Text("  42");
  Key(WXK_RETURN);
  EXPECT_TRUE(RunUntil([] { return zcf::ZdCfgEditor() == nullptr; }));
  EXPECT_EQ(TempDir::read(ini), "; servers\n[RUNSRV]\nService = 7375\nCount=42\n[Extra]\nx=1\n");
  // Escape in the list ends the tool.
  EXPECT_TRUE(RunUntil([] { return wxWindow::FindFocus() == zcf::ZdCfgList(); }));
  Key(WXK_ESCAPE);
  EXPECT_TRUE(RunUntil([] { return zcf::ZdCfgFrame() == nullptr; }));
}

TEST_F(ZandCfgGui, NewItemsAndDeletions) {
  ASSERT_TRUE(Start());
  Key(WXK_RETURN);
  Down();
  ASSERT_EQ(Focused(), "New key");
  Later name([] { return ModalDialog("New key") != nullptr; }, [] {
    wxUIActionSimulator sim;
    sim.Text("host1");
    sim.Char(WXK_RETURN);
  });
  Key(WXK_RETURN);
  EXPECT_TRUE(name.done());
  EXPECT_TRUE(RunUntil([&] { return Focused() == "host1"; }));
  // Nothing is written before a value is; Delete takes the new item away.
  EXPECT_EQ(TempDir::read(ini), "; servers\n[RUNSRV]\nService = 7375\n[Extra]\nx=1\n");
  int rows = zcf::ZdCfgRows();
  Key(WXK_DELETE);
  EXPECT_EQ(zcf::ZdCfgRows(), rows - 1);
  // The section found by the wildcard is deletable, with its entries.
  Down(10);
  ASSERT_EQ(Focused(), "[Extra]");
  Key(WXK_DELETE);
  EXPECT_EQ(TempDir::read(ini), "; servers\n[RUNSRV]\nService = 7375\n");
  // A declared section is not: a beep, nothing else.
  ASSERT_EQ(Focused(), "RUNSRV");
  Key(WXK_DELETE);
  EXPECT_EQ(TempDir::read(ini), "; servers\n[RUNSRV]\nService = 7375\n");
  EXPECT_EQ(Focused(), "RUNSRV");
  // F1: the help address of the node or its nearest ancestor.
  Key(WXK_F1);
  ASSERT_EQ(env.launches.size(), 1u);
  EXPECT_EQ(env.launches[0].back(), "http://h/doc/index.html#HIDD_SERVERS");
}

// The frame's middle lies in the middle of the screen, give or take the
// window manager's decorations.
void ExpectCentred(const wxRect &r) {
  wxRect area = wxDisplay(0u).GetClientArea();
  wxPoint mid = r.GetPosition() + r.GetSize() / 2, want = area.GetPosition() + area.GetSize() / 2;
  EXPECT_LE(std::abs(mid.x - want.x), 25) << r.x << "," << r.y << " " << r.width << "x" << r.height;
  EXPECT_LE(std::abs(mid.y - want.y), 25) << r.x << "," << r.y << " " << r.width << "x" << r.height;
}

// The client area's top left corner on the screen.
wxPoint ClientOrigin(wxFrame *f) { return f->ClientToScreen(wxPoint(0, 0)); }

TEST_F(ZandCfgGui, TheFrameOpensCentredAndComesBackWhereTheUserLeftIt) {
  ASSERT_TRUE(Start());
  wxFrame *f = zcf::ZdCfgFrame();
  ExpectCentred(f->GetScreenRect());
  // The user drags it by its title bar.
  const wxPoint before = ClientOrigin(f);
  wxUIActionSimulator sim;
  sim.MouseMove(before + wxPoint(100, -8));
  Settle(50);
  sim.MouseDown();
  for (int step = 1; step <= 10; ++step) {
    sim.MouseMove(before + wxPoint(100 + 12 * step, -8 + 8 * step));
    Settle(20);
  }
  // The window manager follows the pointer at its own pace (slower on a
  // busy machine): the button is let go once the frame has come to the
  // pointer's last place, or after the wait below.
  const wxPoint moved = before + wxPoint(120, 80);
  RunUntil([&] { return ClientOrigin(f) == moved; }, 10000);
  sim.MouseUp();
  ASSERT_TRUE(RunUntil([&] { return ClientOrigin(f) == moved; }, 10000)) << ClientOrigin(f).x << ","
                                                                          << ClientOrigin(f).y;
  // Closed and started again, it is where it was left.
  EXPECT_TRUE(RunUntil([&] { return f->IsActive(); }, 5000));
  Key(WXK_ESCAPE);
  ASSERT_TRUE(RunUntil([] { return zcf::ZdCfgFrame() == nullptr; }));
  const std::string saved = TempDir::read(env.dir().file("xdg/zandrel/zandcfg.ini"));
  EXPECT_NE(saved.find("[Window]\n"), std::string::npos) << saved;
  zcf::ZdCfgCleanup();
  ASSERT_TRUE(Start());
  EXPECT_TRUE(RunUntil([&] { return ClientOrigin(zcf::ZdCfgFrame()) == moved; }, 5000))
      << ClientOrigin(zcf::ZdCfgFrame()).x << "," << ClientOrigin(zcf::ZdCfgFrame()).y;
  zcf::ZdCfgFrame()->Destroy();
  ASSERT_TRUE(RunUntil([] { return zcf::ZdCfgFrame() == nullptr; }));
  zcf::ZdCfgCleanup();
  // A place that is off every screen now, or not a place, is not used.
  for (const char *place : {"[Window]\nLeft=5000\nTop=4000\nWidth=600\nHeight=400\n",
                            "[Window]\nLeft=10\nTop=x\nWidth=600\nHeight=400\n",
                            "[Window]\nLeft=10\nTop=10\nWidth=20\nHeight=400\n"}) {
    SCOPED_TRACE(place);
    env.dir().write("xdg/zandrel/zandcfg.ini", place);
    ASSERT_TRUE(Start());
    ExpectCentred(zcf::ZdCfgFrame()->GetScreenRect());
    zcf::ZdCfgFrame()->Destroy();
    ASSERT_TRUE(RunUntil([] { return zcf::ZdCfgFrame() == nullptr; }));
    zcf::ZdCfgCleanup();
  }
}

// A name wider than the item column ends with an ellipsis, and the
// selection's highlight ends with the column: the default column of the
// selected row holds no highlight colour (screenshots zandcfg_clipped.png
// and zandcfg_frame.png beside the test).
TEST_F(ZandCfgGui, AClippedNameEndsWithAnEllipsisInsideItsColumn) {
  const std::string section = "[A section whose name is far wider than the item column]";
  env.dir().write("base/etc/zand.ini", "[RUNSRV]\nService = 7375\n" + section + "\nx=1\n");
  ASSERT_TRUE(Start());
  Key(WXK_RETURN);
  Down(3);
  ASSERT_EQ(Focused(), section);
  const std::string shown = zcf::ZdCfgShownName(3);
  const std::string ellipsis = "...";
  ASSERT_GT(shown.size(), ellipsis.size());
  EXPECT_EQ(shown.substr(shown.size() - ellipsis.size()), ellipsis) << shown;
  EXPECT_EQ(section.compare(0, shown.size() - ellipsis.size(), shown, 0, shown.size() - ellipsis.size()), 0)
      << shown;
  // A short name is shown whole.
  EXPECT_EQ(zcf::ZdCfgShownName(2), "RUNSRV");
  auto *list = static_cast<wxVListBox *>(zcf::ZdCfgList());
  Settle(200);
  wxRect row = list->GetItemRect(3);
  row.SetPosition(list->ClientToScreen(row.GetPosition()));
  const std::string shots = std::string(ZAND_BINARY_DIR) + "/tests/tools/";
  Screenshot(zcf::ZdCfgFrame()->GetScreenRect(), shots + "zandcfg_frame.png");
  wxImage shot = Screenshot(wxRect(row.x, row.y, 208 + 64 + 40, row.height), shots + "zandcfg_clipped.png");
  const wxColour hl = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
  auto highlighted = [&](int x) {
    for (int y = 3; y < row.height - 3; ++y)
      if (shot.GetRed(x, y) == hl.Red() && shot.GetGreen(x, y) == hl.Green() && shot.GetBlue(x, y) == hl.Blue())
        return true;
    return false;
  };
  int in_item = 0, in_default = 0;
  for (int x = 50; x < 207; ++x) in_item += highlighted(x);
  for (int x = 207; x < 208 + 64; ++x) in_default += highlighted(x);
  EXPECT_GT(in_item, 100);
  EXPECT_EQ(in_default, 0);
}

// The new-item dialog: OK and Cancel take letters that its label leaves.
TEST_F(ZandCfgGui, TheNewItemDialogsButtonsHaveMnemonicsOfTheirOwn) {
  ASSERT_TRUE(Start());
  Key(WXK_RETURN);
  Down();
  ASSERT_EQ(Focused(), "New key");
  std::vector<std::string> labels;
  Later check([] { return ModalDialog("New key") != nullptr; }, [&] {
    wxDialog *d = ModalDialog("New key");
    for (int id : {1, 2}) {
      auto *b = dynamic_cast<wxButton *>(wxWindow::FindWindowById(id, d));
      labels.push_back(b ? std::string(b->GetLabel().utf8_str()) : "(none)");
    }
    ExpectButtonMnemonics(d);
    d->EndModal(2);
  });
  Key(WXK_RETURN);
  EXPECT_TRUE(RunUntil([&] { return check.done() && !ModalDialog("New key"); }));
  EXPECT_EQ(labels, (std::vector<std::string>{"&OK", "&Cancel"}));
  EXPECT_EQ(Focused(), "New key");
}

// The built program as a user starts it: centred, and not a word from the
// toolkit on its standard error from its start to its end (Escape).
TEST_F(ZandCfgGui, TheProgramOpensCentredAndQuietly) {
  env.dir().write("base/lib/zandcfg.cfg", kDefinition);
  // The simulator takes the screen's scale from a shown window of this
  // process: a small one in a corner.
  auto *anchor = new wxFrame(nullptr, wxID_ANY, "anchor", wxPoint(0, 0), wxSize(60, 40));
  anchor->Show();
  ASSERT_TRUE(RunUntil([&] { return anchor->IsShownOnScreen(); }));
  // Under LeakSanitizer the program gets the suppressions of the GUI tests
  // (what the system's GUI libraries keep until the end).
  const std::string suppressions = env.dir().write("lsan.supp", __lsan_default_suppressions());
  ScopedEnv lsan("LSAN_OPTIONS", ("suppressions=" + suppressions).c_str());
  // The program ends when this process does, whatever becomes of the test:
  // its shell kills it once the watch pipe closes.
  int err[2], watch[2];
  ASSERT_EQ(proc::make_pipe(err), 0);
  ASSERT_EQ(proc::make_pipe(watch), 0);
  pid_t pid = proc::spawn({"sh", "-c", "exec 3<&0; \"$0\" & p=$!; (cat <&3 >/dev/null; kill $p 2>/dev/null) & wait $p",
                           std::string(ZAND_BINARY_DIR) + "/zandcfg/zandcfg"},
                          proc::Redirect{watch[0], -1, err[1]});
  close(err[1]);
  close(watch[0]);
  ASSERT_GT(pid, 0);
  const std::string title = std::string("QV Zandrel Configuration - ") + ZAND_VERSION;
  // Its window as the server has it, once shown at its size.
  std::string info;
  auto field = [&](const char *name) {
    size_t at = info.find(name);
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::strlen(name));
  };
  wxRect client;
  RunUntil([&] {
    info = CommandOutput({"xwininfo", "-name", title});
    client = wxRect(field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"),
                    field("Height:"));
    return info.find("IsViewable") != std::string::npos && client.width > 100 && client.height > 100;
  });
  ExpectCentred(client);
  // A click on its first row (past the box) gives it the keyboard.
  wxUIActionSimulator sim;
  sim.MouseMove(client.x + 100, client.y + 30);
  Settle(100);
  sim.MouseClick();
  Settle(300);
  Key(WXK_ESCAPE);
  int status = -1;
  bool ended = RunUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20000);
  if (!ended) {
    kill(pid, SIGKILL);
    proc::wait(pid);
  }
  close(watch[1]);
  anchor->Destroy();
  EXPECT_TRUE(ended) << "Escape does not end it";
  std::string said;
  char buf[4096];
  fcntl(err[0], F_SETFL, O_NONBLOCK);
  for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) said.append(buf, size_t(n));
  close(err[0]);
  EXPECT_EQ(ToolkitWarnings(said), "") << said;
  EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << said;
}

}  // namespace
