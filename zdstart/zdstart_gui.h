// The windows of zdstart on wxWidgets: the form that edits a start file
// (CStartView in CMainFrame), the login dialog of remote starts, the output
// window, and the start-up of the tool.
#pragma once

#include <string>
#include <vector>

class wxFrame;
class wxDialog;
class wxTextCtrl;

namespace zds {

// The tool's command line, without the program name.
struct StartCommandLine {
  bool config = false;  // "-config" or "/config", any case
  std::string file;     // the first plain parameter
};
StartCommandLine ParseStartCommandLine(const std::vector<std::string> &args);

// Message boxes as dialogs (the tool's own; tests keep theirs).
void UseGuiBoxes();

// The start-up after the toolkit is up: the document is loaded and, when it
// is complete and not in configuration mode, run.  True when the form stays
// on the screen (the event loop is to run); false when the tool ends now,
// with *exit_code (0, or 1 after a failed start).
bool ZdStartInit(const StartCommandLine &cmd, int *exit_code);
// The exit code once the event loop has ended.
int ZdStartExitCode();
// Releases what the start-up made (the profile slots, the document).
void ZdStartCleanup();
// The application's idle step.
void ZdStartIdle();

// The form's frame while it exists (tests).
wxFrame *ZdStartFrame();

}  // namespace zds
