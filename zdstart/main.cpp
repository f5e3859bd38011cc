// zdstart: runs a start file, or edits it with -config; without a start
// file it registers the start-file type with the desktop and ends.
//
//   zdstart [-config] [file.zand]
//   zdstart --console-helper SOCKET   (started in a terminal by zdstart)
//
// Exit status 0; 1 after a failed start, or without a display.
#include <unistd.h>

#include <wx/app.h>
#include <wx/init.h>

#include "zdstart/console.h"
#include "zdstart/register.h"
#include "zdstart/zdstart_gui.h"
#include "platform/start.h"

namespace {

class ZdStartApp : public wxApp {
 public:
  ZdStartApp() {
    Bind(wxEVT_IDLE, [](wxIdleEvent &e) {
      zds::ZdStartIdle();
      e.Skip();
    });
  }
};

}  // namespace

int main(int argc, char **argv) {
  plat::program_start();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--console-helper") return zds::console_helper_main(args[1].c_str());
  char self[1025];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    self[n] = 0;
    zds::RegisterStartFileType(self);
  }
  zds::StartCommandLine cmd = zds::ParseStartCommandLine(args);
  if (cmd.file.empty()) return 0;
  wxApp::SetInstance(new ZdStartApp);
  // The toolkit sees only the program name: start-file names are not its
  // options.
  int toolkit_argc = 1;
  if (!wxEntryStart(toolkit_argc, argv)) return 1;
  zds::UseGuiBoxes();
  int code = 0;
  if (zds::ZdStartInit(cmd, &code)) {
    wxTheApp->OnRun();
    code = zds::ZdStartExitCode();
  }
  zds::ZdStartCleanup();
  wxEntryCleanup();
  return code;
}
