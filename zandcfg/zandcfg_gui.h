// The windows of zandcfg on wxWidgets: the frame with its status bar, the
// configuration tree as an indented list of three columns (item, default,
// value) under a header, the in-place editor of values, and the new-item
// dialog.
#pragma once

#include <string>
#include <vector>

class wxFrame;
class wxWindow;

namespace zcf {

// "-Embedding" or "-Automation" ("/" also, any case): the automation
// server, which cannot be built here; the tool ends at once.
bool AutomationSwitch(const std::vector<std::string> &args);

// Message boxes as dialogs owned by the main frame (tests keep theirs).
void UseGuiBoxes();
// The start-up after the toolkit is up: the definition is loaded and the
// frame shown.  False (exit code 1) when the definition does not load.
bool ZdCfgInit();
void ZdCfgCleanup();
void ZdCfgIdle();

// Tests.
wxFrame *ZdCfgFrame();
wxWindow *ZdCfgList();       // the rows
wxWindow *ZdCfgEditor();     // the in-place editor, or null
std::string ZdCfgStatus();   // the status bar's text
int ZdCfgFocusedRow();       // -1 none
std::string ZdCfgRowName(int row);
std::string ZdCfgShownName(int row);  // the name as the row draws it
int ZdCfgRows();

// Command ids of the context menu (32771 to 32775 in the tool's resources,
// above what wx takes as ids).
enum { ID_CFG_EDIT = 12771, ID_CFG_NEW, ID_CFG_DELETE, ID_CFG_EXPAND, ID_CFG_COLLAPSE };

}  // namespace zcf
