/*
 * Lets the user edit a start file in a form, runs the start it describes and shows the output.
 * ZdStartInit sets up the pump and the launch services, loads the document and builds the frame;
 * the document then drives the form through Host, which finds it by g_frame and leaves it alone
 * once that is null. The view copies its fields to and from the document's settings, and OK
 * validates, saves, then runs or closes. Output arrives as messages at CLogWindow, which hands
 * them to its control in batches.
 */
#include "zdstart/zdstart_gui.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <memory>

#include "platform/user.h"
#include "toolutil/dirs.h"
#include "toolutil/help.h"
#include "toolutil/lines.h"
#include "toolutil/mnemonic.h"
#include "toolutil/profile.h"
#include "toolutil/toolenv.h"
#include "toolutil/tooltrace.h"
#include "zdstart/launcher.h"
#include "zdstart/logbuf.h"
#include "zdstart/wxpump.h"

namespace zds {

namespace {

const char *const kAppTitle = "QV Zandrel Program Start";
const char *const kAppName = "QV Zandrel Program Start Configuration";
const char *const kHelpTopic = "HIDD_ZDSTART_CONFIG";

// Control ids of the form (dialog 101) and the login dialog (130).
enum {
  // The form binds one radio handler to the id range from IDC_LOCAL to IDC_REMOTE, so the local id
  // must stay the lower one and no other radio button may take an id between them.
  IDC_LOCAL = 1000,
  IDC_REMOTE = 1001,
  IDC_TRACE = 1003,
  IDC_OUTPUT = 1005,
  IDC_LOGIN_NAME = 1006,
  IDC_LOGIN_TITLE = 1007,
  IDC_HELP_BUTTON = 1008,
  IDC_LOGIN = 1020,
  IDC_LOGIN_PASSWORD = 1021,
  IDC_ENVIRONMENT = 1058,
  IDC_TTY = 1059,
  IDC_TITLE = 1060,
  IDC_STARTDIR = 1061,
  IDC_HIDE = 1085,
  // The buttons OK, Cancel and "&Configure ...".  OK and Cancel are not
  // the toolkit's stock buttons, whose own mnemonics could take the letter
  // of another control.
  IDC_OK = 1,
  IDC_CANCEL = 2,
  IDC_CONFIGURE = 3,
  // The About command, 57664 in the tool's resources, as a valid wx id.
  ID_APP_ABOUT = 7664,
};

wxString W(const std::string &s) { return wxString::FromUTF8(s.c_str()); }
std::string S(const wxString &s) { return std::string(s.utf8_str()); }

// The mnemonics that the labels inside w have.
std::string TakenMnemonics(wxWindow *w) {
  std::string taken;
  for (wxWindow *child : w->GetChildren()) {
    if (auto *control = dynamic_cast<wxControl *>(child))
      if (char m = toolutil::mnemonic_of(S(control->GetLabel()))) taken += m;
    // The form's fields are children of its static boxes, not of the panel itself; without this
    // descent their letters would look free.
    taken += TakenMnemonics(child);
  }
  return taken;
}

// The OK and Cancel buttons of window, each with a mnemonic that the
// window's labels (made before) leave free; OK is the default button.
std::pair<wxButton *, wxButton *> OkCancel(wxWindow *window) {
  std::vector<std::string> labels = toolutil::mnemonic_labels(TakenMnemonics(window), {"OK", "Cancel"});
  auto *ok = new wxButton(window, IDC_OK, W(labels[0]));
  ok->SetDefault();
  return {ok, new wxButton(window, IDC_CANCEL, W(labels[1]))};
}

HelpState g_help;
// ZdStartInit sets this to 0 and a start that returns 0 sets it to 1. A later good start does not
// clear it.
int g_exit = 0;
bool g_config = false;
std::unique_ptr<CStartDoc> g_doc;

void about() {
  toolutil::tool_env().box(toolutil::BoxKind::Information, std::string("About ") + kAppName,
                           std::string(kAppName) + "\nVersion " + ZAND_VERSION);
}

void show_box(toolutil::BoxKind kind, const std::string &caption, const std::string &text) {
  long style = wxOK | (kind == toolutil::BoxKind::Error     ? wxICON_ERROR
                       : kind == toolutil::BoxKind::Warning ? wxICON_WARNING
                                                            : wxICON_INFORMATION);
  wxMessageDialog box(nullptr, W(text), W(caption), style);
  box.ShowModal();
}

// ---- the output window ----------------------------------------------------------------

class CLogWindow;

class LogFrame : public wxFrame {
 public:
  LogFrame(const std::string &title, CLogWindow *o);
  wxTextCtrl *edit;
  // Null once the frame has closed or the output window is gone; the close handler tests it before
  // calling back.
  CLogWindow *owner;
};

// The output window: the text model, and its control, which gets what is
// appended and loses what the model drops, in batches; the whole text is
// never set again.
class CLogWindow : public OutputWindow {
 public:
  explicit CLogWindow(const std::string &title) : frame_(new LogFrame(title, this)) {}
  // Destroy deletes a top-level window later, not on the spot. Clearing owner first keeps a close
  // event that still comes in between from calling into this object.
  ~CLogWindow() override {
    if (frame_) {
      frame_->owner = nullptr;
      frame_->Destroy();
    }
  }
  void WindowProc(const Message &m) override {
    if (m.msg != WM_LOG_APPEND || !frame_) return;
    std::string added;
    size_t dropped;
    text_.Append(m.text, &added, &dropped);
    // ISO 8859-1 turns each byte into exactly one character, so a length in bytes is also a length
    // in characters, which the arithmetic in Flush relies on.
    pending_ += wxString(added.data(), wxConvISO8859_1, added.size());
    drop_ += dropped;
    // One flush serves all messages that arrive before it runs: the first queues it, the others
    // only add to pending_ and drop_.
    if (!flush_queued_) {
      flush_queued_ = true;
      frame_->CallAfter([this] { Flush(); });
    }
  }
  void Show() override {
    if (!frame_) return;
    frame_->Show();
    frame_->Update();
  }
  void Raise() override {
    if (frame_) frame_->Raise();
  }
  bool Closed() const override { return closed_; }
  // Called from the frame's close handler, which destroys the frame itself. From here on messages,
  // Show and Raise do nothing.
  void OnFrameClosed() {
    closed_ = true;
    frame_ = nullptr;
  }

 private:
  void Flush() {
    flush_queued_ = false;
    if (!frame_) return;
    wxTextCtrl *e = frame_->edit;
    // The text in the control and pending_ form one run, oldest first, and drop_ counts the
    // characters gone from its front. With 100 shown and 30 dropped, the first 30 leave the
    // control. With 100 shown and 120 dropped, skip is 20: the control is emptied and the first 20
    // characters of pending_ go as well.
    if (drop_) {
      long shown = e->GetLastPosition();
      if (long(drop_) >= shown) {
        // Everything shown went, and some of what is pending.
        size_t skip = drop_ - size_t(shown);
        // When the drop covers all of pending_ too, nothing is left to append and the control
        // stays empty.
        pending_ = skip < pending_.size() ? pending_.Mid(skip) : wxString();
        e->Clear();
      } else {
        e->Remove(0, long(drop_));
      }
      drop_ = 0;
    }
    if (!pending_.empty()) e->AppendText(pending_);
    pending_.clear();
    e->ShowPosition(e->GetLastPosition());
  }

  // Not owned like a normal member: wxWidgets deletes the frame after Destroy. Null once the user
  // has closed it.
  LogFrame *frame_;
  LogBuffer text_{size_t(1) << 20};
  wxString pending_;
  size_t drop_ = 0;
  bool flush_queued_ = false;
  bool closed_ = false;
};

LogFrame::LogFrame(const std::string &title, CLogWindow *o) : wxFrame(nullptr, wxID_ANY, W(title)), owner(o) {
  SetName("Class_ZDLOG");
  edit = new wxTextCtrl(this, 1001, "", wxDefaultPosition, wxDefaultSize,
                        wxTE_MULTILINE | wxTE_READONLY | wxHSCROLL | wxTE_DONTWRAP);
  wxFont font(wxFontInfo().Family(wxFONTFAMILY_TELETYPE));
  edit->SetFont(font);
  wxClientDC dc(edit);
  dc.SetFont(font);
  // The fixed-width font sets the size: 75 columns by 25 rows plus a margin. A character of 8 by
  // 16 pixels gives 75 * 8 + 24 = 624 by 25 * 16 + 8 = 408.
  wxSize ch = dc.GetTextExtent("x");
  SetClientSize(wxSize(ch.x * 75 + 24, ch.y * 25 + 8));
  Centre();
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent &) {
    // The owner is told before Destroy, so that it drops its pointer while the frame still exists.
    if (owner) owner->OnFrameClosed();
    owner = nullptr;
    Destroy();
  });
}

class Ui : public LaunchUi {
 public:
  std::unique_ptr<OutputWindow> CreateLogWindow(const std::string &title) override {
    return std::make_unique<CLogWindow>(title);
  }
};
Ui g_ui;

// ---- the login dialog -------------------------------------------------------------------

class CLoginDialog : public wxDialog {
 public:
  explicit CLoginDialog(StartSettings &s) : wxDialog(nullptr, 130, "QV Zandrel Login"), s_(s) {
    // A password left from an earlier attempt is not carried over; the field below starts empty
    // too.
    s_.wipe_password();
    auto *grid = new wxFlexGridSizer(2, 6, 8);
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(this, wxID_ANY, "Title:"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(new wxTextCtrl(this, IDC_LOGIN_TITLE, W(s.Title), wxDefaultPosition, wxSize(220, -1), wxTE_READONLY),
              1, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, "&Login ID:"), 0, wxALIGN_CENTER_VERTICAL);
    login_ = new wxTextCtrl(this, IDC_LOGIN_NAME, W(s.Login));
    grid->Add(login_, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, "&Password:"), 0, wxALIGN_CENTER_VERTICAL);
    password_ = new wxTextCtrl(this, IDC_LOGIN_PASSWORD, "", wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
    grid->Add(password_, 1, wxEXPAND);
    // Made before OkCancel, which looks at the labels already present when it picks its letters; a
    // button made later could clash with them.
    auto *configure = new wxButton(this, IDC_CONFIGURE, "&Configure ...");
    auto [ok, cancel] = OkCancel(this);
    auto *buttons = new wxBoxSizer(wxVERTICAL);
    buttons->Add(ok, 0, wxEXPAND | wxBOTTOM, 4);
    buttons->Add(cancel, 0, wxEXPAND | wxBOTTOM, 4);
    buttons->Add(configure, 0, wxEXPAND);
    auto *top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(grid, 1, wxALL | wxEXPAND, 10);
    top->Add(buttons, 0, wxALL, 10);
    SetSizerAndFit(top);
    // Tab follows the order of the buttons, not of their making.
    configure->MoveAfterInTabOrder(cancel);
    // The buttons have ids of their own, so the dialog must be told which ones stand for OK and
    // Cancel. Escape then acts as Cancel, which the toolkit's own handler turns into an end with
    // wxID_CANCEL.
    SetAffirmativeId(IDC_OK);
    SetEscapeId(IDC_CANCEL);
    Bind(wxEVT_BUTTON, &CLoginDialog::OnOK, this, IDC_OK);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { EndModal(IDC_CONFIGURE); }, IDC_CONFIGURE);
    Centre();
    // The user's name when the start file names no login.
    wxTextCtrl *focus = password_;
    // With a login in the start file only the password is missing, so the cursor goes there. It
    // goes there too when the user's name can fill the login; it starts in the login field only
    // when both are empty.
    if (s.Login.empty()) {
      std::string user = user_name();
      if (user.size() > 80) user.resize(80);
      if (user.empty())
        focus = login_;
      else
        login_->ChangeValue(W(user));
    }
    // Put off until the dialog's event loop runs, since showing a dialog can set the focus itself.
    CallAfter([focus] { focus->SetFocus(); });
  }
  // Empties the control's copy of the password; the one in the settings stays for the caller.
  ~CLoginDialog() override { password_->ChangeValue(""); }
  int Run() {
    int r = ShowModal();
    // OnOK ends the dialog with the stock wxID_OK, not with IDC_OK, and Configure with its own id.
    // Any other end, Escape included, counts as a cancel.
    return r == wxID_OK ? LOGIN_OK : r == IDC_CONFIGURE ? LOGIN_CONFIGURE : LOGIN_CANCEL;
  }

 private:
  void OnOK(wxCommandEvent &) {
    // The settings are written before the checks, so a refused entry is already in them. A caller
    // must go by the result of Run, not by whether the fields are filled.
    s_.Login = S(login_->GetValue());
    // Wiped before the assignment, which may switch to another buffer and release the old one with
    // its characters.
    s_.wipe_password();
    s_.Password = S(password_->GetValue());
    if (s_.Login.empty()) {
      Refuse(login_, "The login ID is required.");
      return;
    }
    if (s_.Password.empty()) {
      Refuse(password_, "The password is required.");
      return;
    }
    EndModal(wxID_OK);
  }
  // Leaves the dialog open, as OnOK returns without EndModal, with the cursor in the field to
  // correct.
  void Refuse(wxTextCtrl *field, const char *text) {
    field->SetFocus();
    wxBell();
    toolutil::tool_env().box(toolutil::BoxKind::Warning, "Unable to Login", text);
  }

  StartSettings &s_;
  wxTextCtrl *login_, *password_;
};

// ---- the form -----------------------------------------------------------------------------

class CStartView : public wxPanel {
 public:
  CStartView(wxWindow *parent, CStartDoc &doc);
  void OnInitialUpdate();
  bool pending() const { return pending_; }
  void EnableRemote(bool on);

 private:
  void DataToWindow();
  void WindowToData();
  void OnOK();
  void OnKey(wxKeyEvent &e);
  wxTextCtrl *Edit(wxWindow *box, wxSizer *grid, int id, const char *label);

  CStartDoc &doc_;
  // True until OnInitialUpdate has filled the form. Host tests it, so that a repeated
  // initial_update does not overwrite what the user has typed.
  bool pending_ = true;
  wxRadioButton *local_, *remote_;
  wxTextCtrl *server_, *service_, *login_, *title_, *command_, *environment_, *startdir_, *tty_;
  wxCheckBox *hide_, *output_, *trace_;
};

class CMainFrame : public wxFrame {
 public:
  explicit CMainFrame(CStartDoc &doc)
      : wxFrame(nullptr, wxID_ANY, kAppTitle, wxDefaultPosition, wxDefaultSize,
                wxDEFAULT_FRAME_STYLE & ~(wxRESIZE_BORDER | wxMAXIMIZE_BOX)) {
    view = new CStartView(this, doc);
    auto *s = new wxBoxSizer(wxVERTICAL);
    s->Add(view, 1, wxEXPAND);
    SetSizer(s);
    // Destroy events of child windows travel up to the frame as well, so only the frame's own one
    // may clear g_frame. After that the Host methods see null instead of a dead window.
    Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent &e) {
      if (e.GetEventObject() == this) g_frame_gone(this);
      e.Skip();
    });
  }
  static void g_frame_gone(CMainFrame *f);
  CStartView *view;
};

CMainFrame *g_frame = nullptr;
void CMainFrame::g_frame_gone(CMainFrame *f) {
  // The comparison keeps the late end of an old frame from clearing the pointer to a newer one.
  if (g_frame == f) g_frame = nullptr;
}

CStartView::CStartView(wxWindow *parent, CStartDoc &doc) : wxPanel(parent, 101), doc_(doc) {
  auto *conn = new wxStaticBoxSizer(wxVERTICAL, this, "Connection");
  wxWindow *cb = conn->GetStaticBox();
  // wxRB_GROUP starts the group, and remote_, the next radio button in the same box, joins it
  // although another sizer places it. A radio button made between the two would join as well.
  local_ = new wxRadioButton(cb, IDC_LOCAL, "&Local Machine", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  conn->Add(local_, 0, wxALL, 4);
  auto *cgrid = new wxFlexGridSizer(2, 4, 8);
  cgrid->AddGrowableCol(1);
  remote_ = new wxRadioButton(cb, IDC_REMOTE, "&Server Name:");
  cgrid->Add(remote_, 0, wxALIGN_CENTER_VERTICAL);
  server_ = new wxTextCtrl(cb, IDC_SERVER, "", wxDefaultPosition, wxSize(280, -1));
  cgrid->Add(server_, 1, wxEXPAND);
  service_ = Edit(cb, cgrid, IDC_SERVICE, "S&ervice:");
  login_ = Edit(cb, cgrid, IDC_LOGIN, "L&ogin ID:");
  conn->Add(cgrid, 0, wxALL | wxEXPAND, 4);

  auto *prog = new wxStaticBoxSizer(wxVERTICAL, this, "Program");
  wxWindow *pb = prog->GetStaticBox();
  auto *pgrid = new wxFlexGridSizer(2, 4, 8);
  pgrid->AddGrowableCol(1);
  title_ = Edit(pb, pgrid, IDC_TITLE, "&Title:");
  command_ = Edit(pb, pgrid, IDC_COMMAND, "&Command:");
  // The grid has two columns, so a row without a label needs an empty first cell; otherwise the
  // checkbox would land in the label column and shift what follows.
  pgrid->AddSpacer(0);
  hide_ = new wxCheckBox(pb, IDC_HIDE, "H&ide local ZandCORE console window");
  pgrid->Add(hide_);
  environment_ = Edit(pb, pgrid, IDC_ENVIRONMENT, "E&nvironment:");
  startdir_ = Edit(pb, pgrid, IDC_STARTDIR, "St&art Directory:");
  tty_ = Edit(pb, pgrid, IDC_TTY, "TT&Y Device:");
  pgrid->AddSpacer(0);
  auto *checks = new wxBoxSizer(wxHORIZONTAL);
  output_ = new wxCheckBox(pb, IDC_OUTPUT, "O&utput Window");
  trace_ = new wxCheckBox(pb, IDC_TRACE, "T&race");
  checks->Add(output_, 0, wxRIGHT, 16);
  checks->Add(trace_);
  pgrid->Add(checks);
  prog->Add(pgrid, 0, wxALL | wxEXPAND, 4);

  auto *left = new wxBoxSizer(wxVERTICAL);
  left->Add(conn, 0, wxEXPAND | wxBOTTOM, 8);
  left->Add(prog, 0, wxEXPAND);
  auto *help = new wxButton(this, IDC_HELP_BUTTON, "&Help");
  // Made after Help, so that Help's letter counts as taken. The tab order is then put back to OK,
  // Cancel, Help.
  auto [ok, cancel] = OkCancel(this);
  help->MoveAfterInTabOrder(cancel);
  auto *buttons = new wxBoxSizer(wxVERTICAL);
  buttons->Add(ok, 0, wxEXPAND | wxBOTTOM, 4);
  buttons->Add(cancel, 0, wxEXPAND | wxBOTTOM, 4);
  buttons->Add(help, 0, wxEXPAND);
  auto *top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(left, 1, wxALL | wxEXPAND, 10);
  top->Add(buttons, 0, wxALL, 10);
  SetSizer(top);

  Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { OnOK(); }, IDC_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { doc_.CloseForm(); }, IDC_CANCEL);
  Bind(wxEVT_BUTTON, [](wxCommandEvent &) { g_help.ExplicitHelp(kHelpTopic); }, IDC_HELP_BUTTON);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent &e) { EnableRemote(e.GetId() == IDC_REMOTE); }, IDC_LOCAL,
       IDC_REMOTE);
  Bind(wxEVT_CHAR_HOOK, &CStartView::OnKey, this);
  // About: a menu at the right mouse button (X has no system menu).
  Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent &) {
    wxMenu menu;
    menu.Append(ID_APP_ABOUT, "&About QV Zandrel Program Start Configuration...");
    menu.Bind(wxEVT_MENU, [](wxCommandEvent &) { about(); }, ID_APP_ABOUT);
    PopupMenu(&menu);
  });
}

wxTextCtrl *CStartView::Edit(wxWindow *box, wxSizer *grid, int id, const char *label) {
  // The label is made just before its field because the mnemonic of a static text moves the focus
  // to the control that comes next.
  grid->Add(new wxStaticText(box, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
  auto *t = new wxTextCtrl(box, id, "", wxDefaultPosition, wxSize(280, -1));
  grid->Add(t, 1, wxEXPAND);
  return t;
}

void CStartView::DataToWindow() {
  const StartSettings &s = doc_.settings();
  local_->SetValue(!s.Remote);
  remote_->SetValue(s.Remote);
  // ChangeValue, unlike SetValue, raises no text event, so filling the form does not look like
  // typing.
  server_->ChangeValue(W(s.Server));
  service_->ChangeValue(W(s.Service));
  login_->ChangeValue(W(s.Login));
  title_->ChangeValue(W(s.Title));
  command_->ChangeValue(W(s.Command));
  hide_->SetValue(s.HideLocalZandCORE);
  environment_->ChangeValue(W(s.Environment));
  startdir_->ChangeValue(W(s.StartDirectory));
  tty_->ChangeValue(W(s.TtyDevice));
  output_->SetValue(s.OutputWindow);
  trace_->SetValue(s.Trace);
}

// Copies the remote fields whatever the mode, so a server, service and login entered earlier are
// kept in the settings even with Local Machine chosen.
void CStartView::WindowToData() {
  StartSettings &s = doc_.settings();
  s.Remote = remote_->GetValue();
  s.Server = S(server_->GetValue());
  s.Service = S(service_->GetValue());
  s.Login = S(login_->GetValue());
  s.Title = S(title_->GetValue());
  s.Command = S(command_->GetValue());
  s.HideLocalZandCORE = hide_->GetValue();
  s.Environment = S(environment_->GetValue());
  s.StartDirectory = S(startdir_->GetValue());
  s.TtyDevice = S(tty_->GetValue());
  s.OutputWindow = output_->GetValue();
  s.Trace = trace_->GetValue();
}

void CStartView::OnInitialUpdate() {
  DataToWindow();
  auto *frame = static_cast<wxFrame *>(GetParent());
  frame->Fit();
  frame->Centre();
  frame->Raise();
  frame->SetTitle(W(doc_.settings().Title) + " - " + kAppTitle);
  // Setting a radio button from code raises no event, so the handler that enables the remote
  // fields has not run yet; this does its work for the loaded settings.
  EnableRemote(doc_.settings().Remote);
  pending_ = false;
}

void CStartView::EnableRemote(bool on) {
  for (wxWindow *w : {static_cast<wxWindow *>(server_), static_cast<wxWindow *>(service_),
                      static_cast<wxWindow *>(login_)})
    w->Enable(on);
  // OnInitialUpdate comes through here too, so the form of a remote start opens with the cursor in
  // the server name.
  if (on) server_->SetFocus();
}

// The order matters: validation works on the document's settings, so the fields are copied first,
// and the file is written before Run, so the entries are kept even if the start then fails.
void CStartView::OnOK() {
  WindowToData();
  int control = 0;
  if (!doc_.Validate(&control)) {
    // Validate gives back the id of the field to complete, so the controls must carry the ids it
    // uses. FindWindow also searches inside the static boxes.
    if (wxWindow *w = FindWindow(control)) w->SetFocus();
    wxBell();
    toolutil::tool_env().box(toolutil::BoxKind::Warning, kAppName,
                             "The information you supplied is incomplete.\nPlease add an entry where the cursor is "
                             "located.");
    return;
  }
  if (!doc_.OnSaveDocument(start_file_path())) {
    // A key that could not be written: the form stays, and says so.
    ShowError("The start file cannot be written:\n%s", start_file_path().c_str());
    return;
  }
  // In configuration mode the saved file is the whole result, and no program is started.
  if (g_config)
    doc_.CloseForm();
  else
    doc_.Run();
}

// Sees a key before the focused control does. A handled key returns without Skip and goes no
// further; the others are passed on, so that typing still reaches the fields.
void CStartView::OnKey(wxKeyEvent &e) {
  const bool plain = !e.ShiftDown() && !e.ControlDown() && !e.AltDown();
  switch (e.GetKeyCode()) {
    case WXK_F1:
      if (plain) {
        g_help.ExplicitHelp(kHelpTopic);
        return;
      }
      break;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
      // Enter on a button must press that button: with the focus on Help it opens the help instead
      // of starting the program.
      if (plain && !dynamic_cast<wxButton *>(FindFocus())) {
        OnOK();
        return;
      }
      break;
    case WXK_ESCAPE:
      // Unlike F1 and Enter, Escape is taken with modifier keys as well.
      doc_.CloseForm();
      return;
  }
  e.Skip();
}

// ---- the document's host ----------------------------------------------------------------

class Host : public StartDocHost {
 public:
  bool has_view() override { return g_frame != nullptr; }
  void initial_update() override {
    if (g_frame && g_frame->view->pending()) g_frame->view->OnInitialUpdate();
  }
  void show_frame(bool show) override {
    if (!g_frame) return;
    // disable_frame may have left the frame disabled, and a form shown in that state would take no
    // input.
    if (show) g_frame->Enable();
    g_frame->Show(show);
  }
  void raise_frame() override {
    if (g_frame) g_frame->Raise();
  }
  void disable_frame() override {
    if (g_frame) g_frame->Disable();
  }
  void close_frame() override {
    // The argument forces the close, so that a close handler cannot veto it.
    if (g_frame) g_frame->Close(true);
  }
  void set_title(const std::string &title) override {
    if (g_frame) g_frame->SetTitle(W(title) + " - " + kAppTitle);
  }
  int login_dialog(StartSettings &s) override {
    CLoginDialog dlg(s);
    return dlg.Run();
  }
  int run_start_settings(StartSettings &s) override {
    int r = RunStartSettings(s);
    if (!r) g_exit = 1;
    return r;
  }
  bool config_mode() override { return g_config; }
};
Host g_host;

}  // namespace

// With the arguments -x, a.zds, /CONFIG and b.zds, config is true and file is a.zds: the unknown
// flag is ignored, case does not matter, and only the first plain parameter counts. A path such as
// /tmp/a.zds is a file, since /config is the one slash word taken as a flag.
StartCommandLine ParseStartCommandLine(const std::vector<std::string> &args) {
  StartCommandLine cmd;
  for (const std::string &a : args) {
    // Flags start with "-"; "/config" still counts, other "/..." are files.
    if (!a.empty() && a[0] == '-') {
      if (toolutil::same_name(std::string_view(a).substr(1), "config")) cmd.config = true;
      continue;
    }
    if (toolutil::same_name(a, "/config")) {
      cmd.config = true;
      continue;
    }
    if (cmd.file.empty()) cmd.file = a;
  }
  return cmd;
}

bool ZdStartInit(const StartCommandLine &cmd, int *exit_code) {
  toolutil::ToolEnv &env = toolutil::tool_env();
  env.app_class = "CZdApp";
  env.report_missing_base = false;
  trace_flags_from_env();
  // The pump outlives the worker threads that post to it.
  static WxPump *pump = new WxPump;
  set_pump(pump);
  set_launch_ui(&g_ui);
  if (std::optional<std::string> help = get_help_config_file()) g_help.ReadHelpConfig(*help);
  prof_init();
  // Both are set anew, so that a second call does not inherit the exit code or the mode of the
  // first.
  g_exit = 0;
  g_config = cmd.config;
  *exit_code = 0;
  // Without a file there is nothing to edit or run, and the tool ends with code 0.
  if (cmd.file.empty()) return false;
  reset_start_file_path();
  g_doc = std::make_unique<CStartDoc>(&g_host);
  g_doc->OnOpenDocument(cmd.file);
  // The view keeps a reference to the document, so the document is made first. g_frame must be set
  // before Run or ShowForm below, since Host reaches the form only through it.
  g_frame = new CMainFrame(*g_doc);
  if (wxTheApp) wxTheApp->SetTopWindow(g_frame);
  if (g_doc->ReadyToRun()) {
    // A direct run never shows the form.
    if (g_doc->Run() == 0) {
      // No event loop is to follow, so the frame is destroyed here, unless its deletion has
      // already begun.
      if (g_frame && !g_frame->IsBeingDeleted()) g_frame->Destroy();
      *exit_code = g_exit;
      return false;
    }
    // Any result of Run other than 0 keeps the tool going, and the caller enters the event loop.
    return true;
  }
  g_doc->ShowForm(true);
  return true;
}

// From here on the warnings of the form and the login dialog, and the About text, appear through
// show_box.
void UseGuiBoxes() { toolutil::tool_env().box = show_box; }

int ZdStartExitCode() { return g_exit; }

// The view refers to the document that is freed here, so this belongs after the event loop, when
// the form takes no more input.
void ZdStartCleanup() {
  release_current_request();
  prof_close_all();
  g_doc.reset();
  set_launch_ui(nullptr);
}

wxFrame *ZdStartFrame() { return g_frame; }

void ZdStartIdle() { g_help.OnIdle(); }

}  // namespace zds
