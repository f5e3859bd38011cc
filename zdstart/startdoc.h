// The start document of zdstart: the settings of one start file (".zand"),
// read and written through the profile library, checked for completeness,
// and the run that hands them to the launcher.  The window operations the
// document calls (its form's frame, the login dialog, the launcher) come
// from a host, which the GUI fills and tests replace.
//
// A start file has two sections:
//   [Connection]  Connection ("Remote" or "Local"), Server, Service, Login
//   [Program]     Title, Command, Environment, StartDirectory, TtyDevice,
//                 Trace, OutputWindow, HideLocalZandCORE ("Yes" or "No")
// The password is never written to the file and never read from it.
#pragma once

#include <string>

// The members of a start file, in the order its keys are written.
struct StartSettings {
  std::string Title;           // taken from the file name on load
  std::string Server;          // host of the program-start server
  std::string Service = "zandsd";
  std::string Login;
  std::string Password;        // never stored; wiped when the settings go
  bool Remote = false;         // Connection=Remote
  std::string Command;
  std::string Environment;
  std::string StartDirectory;
  std::string TtyDevice;
  bool Trace = false;
  bool OutputWindow = false;
  bool HideLocalZandCORE = true;

  StartSettings() = default;
  StartSettings(const StartSettings &) = default;
  StartSettings &operator=(const StartSettings &) = default;
  ~StartSettings();
  // Overwrites the password's bytes and empties it.
  void wipe_password();
};

// Form controls that Validate reports.
enum StartControl { IDC_SERVER = 1002, IDC_SERVICE = 1004, IDC_COMMAND = 1057 };

// Results of the login dialog.
enum LoginResult { LOGIN_CANCEL = 2, LOGIN_OK = 1, LOGIN_CONFIGURE = 3 };

class StartDocHost {
 public:
  virtual ~StartDocHost() = default;
  // Whether the document has its view (the form); without one the window
  // operations do nothing.
  virtual bool has_view() = 0;
  // Runs the view's initial update when it has not run yet.
  virtual void initial_update() = 0;
  virtual void show_frame(bool show) = 0;
  virtual void raise_frame() = 0;
  virtual void disable_frame() = 0;
  // Asks the frame to close, which ends the tool.
  virtual void close_frame() = 0;
  virtual void set_title(const std::string &title) = 0;
  // The login dialog on the settings: LOGIN_OK, LOGIN_CONFIGURE or another
  // result for cancel.
  virtual int login_dialog(StartSettings &settings) = 0;
  // The launcher: 1 when the start succeeded.
  virtual int run_start_settings(StartSettings &settings) = 0;
  // Whether the tool was started in configuration mode.
  virtual bool config_mode() = 0;
};

class CStartDoc {
 public:
  explicit CStartDoc(StartDocHost *host = nullptr) : host_(host) {}

  StartSettings &settings() { return s_; }
  void set_host(StartDocHost *host) { host_ = host; }

  // Resets everything but Title and Password to the defaults.
  void DeleteContents();
  bool OnNewDocument();
  // Loads the start file; always succeeds (a missing file gives the
  // defaults).
  bool OnOpenDocument(const std::string &path);
  // Saves to the process-wide path; fails when the settings are incomplete
  // or a key could not be written (the others are still written).
  bool OnSaveDocument(const std::string &path);
  bool IsModified() const { return modified_; }
  void SetModifiedFlag(bool modified = true) { modified_ = modified; }

  // 1 when complete; else 0 and *control the first missing entry.
  int Validate(int *control = nullptr) const;
  int ReadyToRun() const;
  void ClearRemoteEntries();
  // Carries out the start: 1 when the form is to stay open, 0 when the tool
  // is to end.
  int Run();

  void ShowForm(bool show);
  void HideForm();
  void CloseForm();

 private:
  StartDocHost *host_;
  StartSettings s_;
  bool modified_ = false;
};

// The path of the start file, kept process-wide: set by the first load and
// used by every save.
const std::string &start_file_path();
void reset_start_file_path();

// The title a start file's path gives: its name without the last extension.
std::string start_title_from_path(const std::string &path);
