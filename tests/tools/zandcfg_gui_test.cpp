// zandcfg's windows under Xvfb, driven through wxUIActionSimulator: the
// list and its keys, the in-place editor writing to the files, refused
// values, new items, deletions, and a definition that does not load.
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/textctrl.h>

#include "tests/tools/gui_env.h"
#include "tests/tools/toolenv_fixture.h"
#include "zandcfg/zandcfg_gui.h"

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
  }
  bool Start(const std::string &definition = kDefinition) {
    def = env.dir().write("base/lib/zandcfg.cfg", definition);
    if (!zcf::ZdCfgInit()) return false;
    return RunUntil([] { return zcf::ZdCfgFrame()->IsShown() && wxWindow::FindFocus() == zcf::ZdCfgList(); });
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

}  // namespace
