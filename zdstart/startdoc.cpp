/*
 * Loads, checks and saves the settings of one start file and carries out the start they describe
 * through a host object. The path of the first load is kept in one process-wide string, which
 * titles and saves use from then on. Loading starts from the defaults and overlays what the
 * profile library yields; saving validates first and then writes the full set of keys. A run hides
 * the form, asks for a login if the start is remote, and hands the settings to the host's
 * launcher.
 */
#include "zdstart/startdoc.h"

#include <cctype>
#include <vector>

#include <string.h>

#include "toolutil/lines.h"
#include "toolutil/profile.h"

namespace {

std::string g_path;

const char *yes_no(bool on) { return on ? "Yes" : "No"; }

}  // namespace

StartSettings::~StartSettings() { wipe_password(); }

void StartSettings::wipe_password() {
  // explicit_bzero is a write the compiler may not drop, whereas a plain memset just before
  // clear() could be removed as a dead store.
  if (!Password.empty()) explicit_bzero(Password.data(), Password.size());
  Password.clear();
}

const std::string &start_file_path() { return g_path; }
void reset_start_file_path() { g_path.clear(); }

// Cuts at the last backslash, then the last slash, then the last dot: "C:\work\a.b.zand" becomes
// "a.b.zand" and then "a.b". The directory goes first so that a dot in a directory name is not
// taken for the extension. A name such as ".zand" gives an empty title.
std::string start_title_from_path(const std::string &path) {
  std::string t = path;
  size_t cut = t.rfind('\\');
  if (cut != std::string::npos) t = t.substr(cut + 1);
  cut = t.rfind('/');
  if (cut != std::string::npos) t = t.substr(cut + 1);
  cut = t.rfind('.');
  if (cut != std::string::npos) t = t.substr(0, cut);
  return t;
}

// Copies from a default-constructed StartSettings, so the defaults stay in one place. A new
// setting has to be added to this list, or its old value survives a reset.
void CStartDoc::DeleteContents() {
  StartSettings d;
  s_.Server = d.Server;
  s_.Service = d.Service;
  s_.Login = d.Login;
  s_.Remote = d.Remote;
  s_.Command = d.Command;
  s_.Environment = d.Environment;
  s_.StartDirectory = d.StartDirectory;
  s_.TtyDevice = d.TtyDevice;
  s_.Trace = d.Trace;
  s_.OutputWindow = d.OutputWindow;
  s_.HideLocalZandCORE = d.HideLocalZandCORE;
  modified_ = false;
}

bool CStartDoc::OnNewDocument() {
  DeleteContents();
  return true;
}

bool CStartDoc::OnOpenDocument(const std::string &path) {
  using toolutil::same_name;
  DeleteContents();
  // Only the first load sets the path; reset_start_file_path() makes the next load set it again.
  if (g_path.empty()) g_path = path;
  s_.Title = start_title_from_path(g_path);
  int slot = prof_open(path, "Connection");
  // A negative slot means nothing was opened, so there is nothing to close and the defaults stand.
  if (slot < 0) return true;
  bool connection_seen = false;
  std::string key, value;
  // A key written twice counts by its first entry, the one a read of the
  // key finds and a save rewrites.
  std::vector<std::string> taken;
  // Returns true the first time a key is met in a section. The section is part of the remembered
  // name, and upper case makes "Server" and "SERVER" count as one key. It reads the key variable
  // by reference, so it must be called after prof_next_entry has filled it.
  auto first = [&](const char *section) {
    std::string name = std::string(section) + "/" + key;
    for (char &c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string &t : taken)
      if (t == name) return false;
    taken.push_back(name);
    return true;
  };
  while (prof_next_entry(slot, key, value) == 0) {
    if (!first("Connection")) continue;
    if (same_name(key, "Connection")) {
      s_.Remote = same_name(value, "Remote");
      connection_seen = true;
    } else if (same_name(key, "Server")) {
      s_.Server = value;
    } else if (same_name(key, "Service")) {
      s_.Service = value;
    } else if (same_name(key, "Login")) {
      s_.Login = value;
    }
  }
  if (prof_seek_section(slot, "Program") == 0) {
    while (prof_next_entry(slot, key, value) == 0) {
      if (!first("Program")) continue;
      if (same_name(key, "Title")) {
        // An empty Title entry leaves the title derived from the path.
        if (!value.empty()) s_.Title = value;
      } else if (same_name(key, "Command")) {
        s_.Command = value;
      } else if (same_name(key, "Environment")) {
        s_.Environment = value;
      } else if (same_name(key, "StartDirectory")) {
        s_.StartDirectory = value;
      } else if (same_name(key, "TtyDevice")) {
        s_.TtyDevice = value;
      } else if (same_name(key, "Trace")) {
        s_.Trace = same_name(value, "Yes");
      } else if (same_name(key, "OutputWindow")) {
        s_.OutputWindow = same_name(value, "Yes");
      } else if (same_name(key, "HideLocalZandCORE")) {
        s_.HideLocalZandCORE = same_name(value, "Yes");
      }
    }
  }
  prof_close(slot);
  // Without a Connection key in the first section, everything read is dropped for the defaults,
  // including the [Program] values; a Title read there stays, since the reset leaves it alone.
  if (!connection_seen) DeleteContents();
  return true;
}

bool CStartDoc::OnSaveDocument(const std::string &) {
  if (!Validate()) return false;
  // Runs before the table below copies the values, so a local start writes Server, Service and
  // Login as empty strings. The settings in memory lose them too, even if a write then fails.
  if (!s_.Remote) ClearRemoteEntries();
  struct Key {
    const char *section;
    const char *key;
    std::string value;
  };
  const Key keys[] = {
      {"Connection", "Connection", s_.Remote ? "Remote" : "Local"},
      {"Connection", "Server", s_.Server},
      {"Connection", "Service", s_.Service},
      {"Connection", "Login", s_.Login},
      {"Program", "Title", s_.Title},
      {"Program", "Command", s_.Command},
      {"Program", "Environment", s_.Environment},
      {"Program", "StartDirectory", s_.StartDirectory},
      {"Program", "TtyDevice", s_.TtyDevice},
      {"Program", "Trace", yes_no(s_.Trace)},
      {"Program", "OutputWindow", yes_no(s_.OutputWindow)},
      {"Program", "HideLocalZandCORE", yes_no(s_.HideLocalZandCORE)},
  };
  // A key that cannot be written does not stop the others.
  bool all = true;
  for (const Key &k : keys)
    if (prof_write(k.section, std::string_view(k.key), std::string_view(k.value), g_path) != 1) all = false;
  // After a partial write the document stays marked as modified.
  if (!all) return false;
  modified_ = false;
  return true;
}

// A local start needs only Command; a remote one is checked for Server, then Service, then
// Command. When nothing is missing, *control is left untouched.
int CStartDoc::Validate(int *control) const {
  int missing = 0;
  if (s_.Remote && s_.Server.empty())
    missing = IDC_SERVER;
  else if (s_.Remote && s_.Service.empty())
    missing = IDC_SERVICE;
  else if (s_.Command.empty())
    missing = IDC_COMMAND;
  if (missing && control) *control = missing;
  return missing ? 0 : 1;
}

// Without a host, configuration mode counts as off and completeness alone decides.
int CStartDoc::ReadyToRun() const { return (!host_ || !host_->config_mode()) && Validate() ? 1 : 0; }

void CStartDoc::ClearRemoteEntries() {
  s_.Server.clear();
  s_.Service.clear();
  s_.Login.clear();
}

// The launcher's result is not looked at: once a start was attempted the form closes and 0 is
// returned, whether it succeeded or not. Only LOGIN_CONFIGURE brings the form back and returns 1.
int CStartDoc::Run() {
  if (!host_) return 0;
  ShowForm(false);
  if (!s_.Remote) {
    HideForm();
    host_->run_start_settings(s_);
    CloseForm();
    return 0;
  }
  // The dialog gets the settings by reference, so what it changes in them is what the launcher
  // receives.
  switch (host_->login_dialog(s_)) {
    case LOGIN_OK:
      HideForm();
      host_->run_start_settings(s_);
      CloseForm();
      return 0;
    case LOGIN_CONFIGURE:
      ShowForm(true);
      return 1;
    default:
      CloseForm();
      return 0;
  }
}

void CStartDoc::ShowForm(bool show) {
  if (!host_ || !host_->has_view()) return;
  if (!show) {
    host_->show_frame(false);
    return;
  }
  host_->initial_update();
  host_->show_frame(true);
  host_->set_title(s_.Title);
  host_->raise_frame();
}

void CStartDoc::HideForm() {
  if (!host_ || !host_->has_view()) return;
  host_->disable_frame();
  host_->show_frame(false);
}

// The modified mark is cleared before the frame is asked to close, and also when there is no view.
void CStartDoc::CloseForm() {
  modified_ = false;
  if (!host_ || !host_->has_view()) return;
  host_->close_frame();
}
