// The output window of zdstart against xterm on the same X server: a child
// writes 100,000 lines, and the time until the last of them (and the exit
// line) is shown is compared with the time xterm -e takes for the same
// child.  The goal is at most twice xterm's time.
//
//   tools_logwindow_bench [lines]
#include <sys/stat.h>

#include <wx/frame.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <fstream>

#include "platform/clock.h"
#include "tests/support/tempdir.h"
#include "tests/tools/gui_env.h"
#include "zdstart/zdstart_gui.h"

int main(int argc, char **argv) {
  const int lines = argc > 1 ? std::atoi(argv[1]) : 100000;
  XvfbEnvironment x;
  x.SetUp();
  TempDir dir;
  // An installation whose zandcore is the tests' stand-in, told to write
  // the lines.
  std::string fake = TempDir::read(std::string(ZAND_SOURCE_DIR) + "/tests/peers/fakezandcore.py");
  std::string exe = dir.write("base/bin/zandcore", fake);
  chmod(exe.c_str(), 0755);
  {
    std::ofstream play(dir.file("base/bin/zandcore.play"));
    play << "{\"stdout\": [";
    for (int i = 0; i < lines; ++i)
      play << (i ? ", " : "") << "\"line " << i << " of the output window benchmark, a usual length\"";
    play << "], \"exit\": 0}";
  }
  dir.write("settings.ini", "[Directories]\nBaseDirectory = " + dir.file("base") + "\n");
  setenv("ZANDREL_SETTINGS", dir.file("settings.ini").c_str(), 1);
  std::string start = dir.write("bench.zand", "[Connection]\nConnection=Local\n[Program]\nCommand=p\nOutputWindow=Yes\n");

  // zdstart's output window.
  int64_t t0 = monotonic_ms(), shown = 0;
  Later close(
      [&] {
        for (wxWindow *w : wxTopLevelWindows) {
          if (w->GetName() != "Class_ZDLOG") continue;
          auto *e = dynamic_cast<wxTextCtrl *>(wxWindow::FindWindowById(1001, w));
          if (e && e->GetValue().EndsWith("(0x0).")) return true;
        }
        return false;
      },
      [&] {
        shown = monotonic_ms() - t0;
        for (wxWindow *w : wxTopLevelWindows)
          if (w->GetName() == "Class_ZDLOG") w->Close();
      });
  int code = 0;
  zds::StartCommandLine cmd = zds::ParseStartCommandLine({start});
  zds::ZdStartInit(cmd, &code);
  zds::ZdStartCleanup();

  // xterm on the same display, the same child without the debug link.
  int64_t t1 = monotonic_ms();
  pid_t pid = proc::spawn({"xterm", "-e", exe});
  int status = pid > 0 ? proc::wait(pid) : -1;
  int64_t xterm = monotonic_ms() - t1;
  x.TearDown();
  std::printf("%d lines: output window %lld ms, xterm -e %lld ms (status %d), ratio %.2f (goal <= 2)\n", lines,
              static_cast<long long>(shown), static_cast<long long>(xterm), status,
              xterm > 0 ? double(shown) / double(xterm) : 0.0);
  return 0;
}
