// The launcher of zdstart: one start described by a start file's settings.
// A local start runs <bin>/zandcore as a child; with an output window (or
// trace) the child's standard output and error go through a pipe into the
// window, and the child connects back over the debug link (-rconnect) so
// that the tool lets it run and shows what the link reports.  A remote
// start goes through a program-start server (srvconn.h).
//
// Command lines become argument vectors by the start file's word rules; no
// shell takes part.  Environment texts take $(NAME), $H, $I and $L macros
// and assignments NAME=value, which apply to a copy of the tool's
// environment (names compared exactly); without an assignment the child
// inherits the tool's environment.  A visible console (HideLocalZandCORE
// off) is a terminal window, [Tools] Terminal (default
// "x-terminal-emulator -e"), that runs zdstart as a console helper
// (console.h).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolutil/toolenv.h"
#include "zdstart/pump.h"
#include "zdstart/srvconn.h"
#include "zdstart/startdoc.h"

namespace zds {

// The loopback name and address that the macros use for the local machine.
inline const char *const kLoopbackName = "localhost";
inline const char *const kLoopbackAddress = "127.0.0.1";

std::string ExpandMacros(const std::string &text, const std::string *server, const std::string *login);
// The environment block after the text's assignments, or none (inherit)
// when the text assigns nothing.
std::optional<std::vector<std::string>> BuildEnvironment(const std::string &text);
std::string NormalizePath(std::string path);
// <bin>/zandcore, or none after the box that the runtime is not set up.
std::optional<std::string> ExecutablePath();

// A box with the system's text for errno `code`.
void ShowSystemError(int code, const std::string &text, const std::string &caption,
                     toolutil::BoxKind kind = toolutil::BoxKind::Error);

// An output window: a pump window that takes WM_LOG_APPEND text.
class OutputWindow : public Window, public LogSink {
 public:
  OutputWindow();
  ~OutputWindow() override;
  WindowId id() const { return id_; }
  // Thread-safe: the text goes to the window by message, and nowhere once
  // the window has gone.
  void PostLogText(const std::string &text) override;
  static void PostLogText(WindowId window, const std::string &text);
  virtual void Show() = 0;
  virtual void Raise() = 0;
  // Whether the user has closed it.
  virtual bool Closed() const = 0;

 private:
  WindowId id_;
};

// What the launcher needs of the user interface.
class LaunchUi {
 public:
  virtual ~LaunchUi() = default;
  virtual std::unique_ptr<OutputWindow> CreateLogWindow(const std::string &title) = 0;
};
void set_launch_ui(LaunchUi *ui);

int RunStartSettings(StartSettings &settings);
int StartProgram(StartSettings &settings, OutputWindow *window);
int StartLocal(StartSettings &settings);
void StartLocalDebug(StartSettings &settings, OutputWindow *window);

// The argument vector of a local start (tests): executable, " -f" when the
// console is visible, -rconnect host:port when given, the Command's words.
std::vector<std::string> LocalArguments(const std::string &exe, const StartSettings &s,
                                        const std::string *rconnect);

}  // namespace zds
