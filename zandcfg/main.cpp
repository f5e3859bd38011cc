// zandcfg: edits the installation's configuration files as its definition
// file <lib>/zandcfg.cfg describes them.
//
//   zandcfg
//
// "-Embedding" and "-Automation" would start an automation server, which
// this system does not offer: the tool then ends at once with status 0.
// Exit status 0; 1 when the definition does not load, or without a display.
#include <wx/app.h>
#include <wx/init.h>

#include "zandcfg/zandcfg_gui.h"
#include "platform/start.h"

namespace {

class ZdCfgApp : public wxApp {
 public:
  ZdCfgApp() {
    Bind(wxEVT_IDLE, [](wxIdleEvent &e) {
      zcf::ZdCfgIdle();
      e.Skip();
    });
  }
};

}  // namespace

int main(int argc, char **argv) {
  plat::program_start();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (zcf::AutomationSwitch(args)) return 0;
  wxApp::SetInstance(new ZdCfgApp);
  int toolkit_argc = 1;
  if (!wxEntryStart(toolkit_argc, argv)) return 1;
  zcf::UseGuiBoxes();
  int code = 1;
  if (zcf::ZdCfgInit()) {
    wxTheApp->OnRun();
    code = 0;
  }
  zcf::ZdCfgCleanup();
  wxEntryCleanup();
  return code;
}
