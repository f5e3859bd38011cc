/*
 * Shows a configuration tree as rows of a three-column list and lets the user edit it, between the
 * toolkit's windows and the model's nodes. ZdCfgInit builds the frame, loads the document, then
 * makes the view and registers it with the model; ZdCfgCleanup unregisters the view before it
 * frees the document. The view keeps a flat vector of the nodes now on show, and list row n is
 * drawn from entry n; expanding, collapsing, inserting and removing all splice that vector. User
 * actions go to the nodes, which receive the view as a CfgView for rows and dialogs. The in-place
 * editor reports back through queued events, and short timers gather repeated refits and status
 * updates into one.
 */
#include "zandcfg/zandcfg_gui.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/control.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/headerctrl.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/utils.h>
#include <wx/vlbox.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>

#include "toolutil/dirs.h"
#include "toolutil/fileio.h"
#include "toolutil/help.h"
#include "toolutil/lines.h"
#include "toolutil/mnemonic.h"
#include "toolutil/profile.h"
#include "toolutil/toolenv.h"
#include "toolutil/tooltrace.h"
#include "zandcfg/cfgmodel.h"

// The in-place editor's messages to the view.
wxDEFINE_EVENT(WM_INPLACE_ACCEPT, wxCommandEvent);  // 1817: apply the editor's text
wxDEFINE_EVENT(WM_INPLACE_ENDED, wxCommandEvent);   // 1818: the editor is gone

namespace zcf {

namespace {

const char *const kDocName = "QV Zandrel Configuration";
enum { ID_APP_ABOUT = 7664, ID_STATUS_BAR = 9393, IDC_INPLACE = 129 };

// W and S cross between the model's UTF-8 strings and the toolkit's wxString. FromUTF8 gives an
// empty string for bytes that are not valid UTF-8.
wxString W(const std::string &s) { return wxString::FromUTF8(s.c_str()); }
std::string S(const wxString &s) { return std::string(s.utf8_str()); }

// Filled by ZdCfgInit when a help configuration is found; F1 in the list asks it for a page, and
// the idle handler in main keeps it running through ZdCfgIdle.
HelpState g_help;

class CMainFrame;
class CZdCfgView;
// The toolkit owns both windows, so these are plain pointers. The frame's destroy handler sets
// them to null, which is why the functions at the end test them.
CMainFrame *g_frame = nullptr;
CZdCfgView *g_view = nullptr;
// Owns the nodes. The view's rows_, current_ and editing_ are bare pointers into this tree.
std::unique_ptr<CZdCfgDoc> g_doc;

void about() {
  toolutil::tool_env().box(toolutil::BoxKind::Information, "About QV Zandrel Configuration",
                           std::string(kDocName) + "\nVersion " + ZAND_VERSION);
}

// The GUI font, found once.
wxFont GuiFont() {
  // Being a function static, the font is looked up at the first call, when the toolkit is running,
  // and not before main.
  static wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  return font;
}

// Measures in the font that DrawRow uses, so the result can be compared with column widths.
int TextWidth(wxWindow *w, const wxString &text) {
  wxClientDC dc(w);
  dc.SetFont(GuiFont());
  return dc.GetTextExtent(text).x;
}

// ---- the icons ------------------------------------------------------------------------

wxBitmap MakeIcon(int which) {
  wxBitmap bmp(16, 16);
  wxMemoryDC dc(bmp);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  // Numbers 1, 2, 5 and 6 are folders, 3 and 4 sheets of paper; 2 and 6 also get an open flap, and
  // 4, 5 and 6 a green plus sign. So 5 is a closed folder with a plus.
  const bool folder = which == 1 || which == 2 || which == 5 || which == 6;
  dc.SetPen(wxPen(wxColour(96, 96, 96)));
  if (folder) {
    dc.SetBrush(wxBrush(wxColour(240, 200, 80)));
    dc.DrawRectangle(1, 4, 14, 10);
    dc.DrawRectangle(1, 2, 6, 3);
    if (which == 2 || which == 6) {
      dc.SetBrush(wxBrush(wxColour(250, 225, 130)));
      // The temporary vector lives until the end of this full expression, so the pointer from
      // data() holds for the whole call.
      dc.DrawPolygon(4, std::vector<wxPoint>{{3, 8}, {15, 8}, {13, 14}, {1, 14}}.data());
    }
  } else {
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(3, 1, 10, 14);
    // Draws three text lines, at y = 4, 7 and 10.
    for (int y = 4; y <= 11; y += 3) dc.DrawLine(5, y, 11, y);
  }
  if (which == 4 || which == 5 || which == 6) {
    dc.SetPen(wxPen(wxColour(0, 140, 0), 2));
    dc.DrawLine(11, 8, 11, 15);
    dc.DrawLine(8, 11, 15, 11);
  }
  // The bitmap has to be released from the device context before it is used elsewhere.
  dc.SelectObject(wxNullBitmap);
  return bmp;
}

// Makes all six icons at the first call, since bitmaps need a running toolkit. A number outside 1
// to 6 gets the nearest icon; DrawRow leaves out numbers of 0 and below before it comes here.
const wxBitmap &Icon(int which) {
  static std::vector<wxBitmap> icons = [] {
    std::vector<wxBitmap> v;
    for (int i = 1; i <= 6; ++i) v.push_back(MakeIcon(i));
    return v;
  }();
  return icons[size_t(std::clamp(which, 1, 6) - 1)];
}

// ---- where the frame stays ------------------------------------------------------------

// The frame's place and size as the user left them: section Window of
// zandcfg.ini in the user's configuration folder.
const char *const kPlaceSection = "Window";
// The order is that of the arrays v in SavedPlace and SavePlace: x, y, width, height. Changing it
// in one place alone would mix up the numbers.
const char *const kPlaceKeys[] = {"Left", "Top", "Width", "Height"};
// The smallest kept place that is accepted. A smaller one is refused as a whole, not enlarged, and
// the frame is centred instead.
constexpr int kMinWidth = 200, kMinHeight = 120;

// An empty result means that there is no configuration folder; SavedPlace and SavePlace then do
// nothing.
std::string PlaceFile() {
  std::optional<std::string> folder = user_config_folder();
  return folder ? *folder + "/zandcfg.ini" : std::string();
}

// The place kept, when it is whole and the frame's title bar would lie on
// a screen that is there now; kept wider or taller than that screen, it is
// made to fit.
std::optional<wxRect> SavedPlace() {
  std::string data;
  const std::string path = PlaceFile();
  if (path.empty() || toolutil::read_file(path, data) != 0) return std::nullopt;
  int v[4];
  for (int i = 0; i < 4; ++i) {
    std::optional<std::string> text = prof_find(data, kPlaceSection, kPlaceKeys[i]);
    if (!text) return std::nullopt;
    const char *end = text->data() + text->size();
    auto [p, ec] = std::from_chars(text->data(), end, v[i]);
    // The whole text has to be a number that fits an int: "120" and "-40" pass, the latter for a
    // screen left of the main one, while "120px", " 120" and an empty text make the place invalid.
    if (ec != std::errc() || p != end) return std::nullopt;
  }
  wxRect place(v[0], v[1], v[2], v[3]);
  if (place.width < kMinWidth || place.height < kMinHeight) return std::nullopt;
  // Tests a point inside the title bar. For left 300, top 50 and width 800 it is (400, 60); when
  // no screen holds that point, as after a monitor was unplugged, the place is dropped.
  int display = wxDisplay::GetFromPoint(wxPoint(place.x + std::min(place.width / 2, 100), place.y + 10));
  if (display == wxNOT_FOUND) return std::nullopt;
  wxRect area = wxDisplay(unsigned(display)).GetClientArea();
  place.width = std::min(place.width, area.width);
  place.height = std::min(place.height, area.height);
  return place;
}

// Keeps the place; a file that cannot be written loses nothing but the
// place (the next start centres the frame).
void SavePlace(const wxRect &place) {
  const std::string path = PlaceFile();
  if (path.empty()) return;
  std::string data;
  const bool exists = toolutil::read_file(path, data) == 0;
  // Only a file that does not exist is made anew. After another read failure nothing is written,
  // as the new file would hold the four keys and none of the old contents. The test relies on
  // errno as read_file left it, so no call may come between.
  if (!exists && errno != ENOENT) return;
  const int v[4] = {place.x, place.y, place.width, place.height};
  std::string image = data;
  // Each round rewrites the result of the one before, so all four keys end up in one image and one
  // write.
  for (int i = 0; i < 4; ++i) image = prof_rewrite(image, kPlaceSection, kPlaceKeys[i], std::to_string(v[i]));
  if (exists) {
    // A frame that was not moved or resized leaves the file untouched.
    if (image != data) toolutil::write_replacing(path, image);
    return;
  }
  const std::string folder = path.substr(0, path.rfind('/'));
  // The folders that are missing, for the user alone.
  for (size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
    ::mkdir(folder.substr(0, at).c_str(), 0700);
    // With npos, substr takes the whole path, so the last round makes the folder itself.
    // "/home/u/.config" gives "/home", "/home/u" and "/home/u/.config". For folders that exist
    // mkdir fails, which is ignored.
    if (at == std::string::npos) break;
  }
  toolutil::create_file(path, image);
}

// ---- the frame --------------------------------------------------------------------------

// The frame's place at the first start: half the screen, centred.
wxRect FirstPlace() {
  // The client area leaves out panels and task bars. An area of 1920 by 1040 at (0, 0) gives a
  // frame of 960 by 520 at (480, 260).
  wxRect screen = wxDisplay(0u).GetClientArea();
  wxSize size(screen.width / 2, screen.height / 2);
  return wxRect(screen.GetPosition() + (screen.GetSize() - size) / 2, size);
}

// The top window: it restores and keeps its own place and holds the status bar for hints and
// errors. An error's colours stay until the next ordinary text, because ShowStatusText puts back
// the colours read at construction.
class CMainFrame : public wxFrame {
 public:
  CMainFrame() : wxFrame(nullptr, wxID_ANY, W(std::string(kDocName) + " - " + ZAND_VERSION)) {
    // Where the user left it, else centred.  The size is set at once, the
    // position once the frame is being shown: a position set before that
    // is lost under a window manager, which then puts the frame where it
    // likes (the top left corner).
    place_ = SavedPlace().value_or(FirstPlace());
    SetSize(place_.GetSize());
    Bind(wxEVT_SHOW, [this](wxShowEvent &e) {
      if (e.IsShown() && !placed_) {
        // Only the first show moves the frame; moving it again later would undo a place the user
        // has chosen since.
        placed_ = true;
        Move(place_.GetPosition());
      }
      e.Skip();
    });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent &e) {
      // The rectangle of an iconized, maximized or full-screen frame is not its normal place, so
      // the place kept earlier stays in the file. Skip() lets the toolkit go on and close the
      // frame.
      if (placed_ && !IsIconized() && !IsMaximized() && !IsFullScreen()) SavePlace(GetRect());
      e.Skip();
    });
    status_ = CreateStatusBar(1, wxSTB_DEFAULT_STYLE, ID_STATUS_BAR);
    normal_bg_ = status_->GetBackgroundColour();
    normal_fg_ = status_->GetForegroundColour();
    // A text that came before the bar had its size is shown once it has
    // one (after the bar's own handling of the size).
    status_->Bind(wxEVT_SIZE, [this](wxSizeEvent &e) {
      if (pending_) CallAfter([this] { SetPaneText(*pending_); });
      e.Skip();
    });
    status_->Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent &) {
      wxMenu menu;
      menu.Append(ID_APP_ABOUT, "&About QV Zandrel Configuration...");
      menu.Bind(wxEVT_MENU, [](wxCommandEvent &) { about(); }, ID_APP_ABOUT);
      status_->PopupMenu(&menu);
    });
    Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent &e) {
      // Destroy events of child windows travel up to the frame too, so the sender is compared. The
      // second test keeps a frame that ZdCfgInit has already given up from clearing the pointers.
      if (e.GetEventObject() == this && g_frame == this) {
        g_frame = nullptr;
        g_view = nullptr;
      }
      e.Skip();
    });
  }
  void ShowStatusText(const std::string &text) {
    status_->SetBackgroundColour(normal_bg_);
    status_->SetForegroundColour(normal_fg_);
    SetPaneText(text.empty() ? " " : W(text));
    status_->Refresh();
  }
  // Errors: white on navy blue in the GUI font, drawn at once.
  void ShowStatusMessage(const std::string &text) {
    status_->SetFont(GuiFont());
    status_->SetBackgroundColour(wxColour(0, 0, 128));
    status_->SetForegroundColour(*wxWHITE);
    SetPaneText(text.empty() ? " " : W(text));
    status_->Refresh();
    status_->Update();
  }
  // A text still waiting for the bar's size counts as the status already, so callers get the
  // latest text either way.
  std::string StatusText() const { return S(pending_ ? *pending_ : status_->GetStatusText()); }

 private:
  // The pane's text.  Until the bar has its size, its pane has none, and
  // setting the text would have the toolkit redraw a negative rectangle;
  // the text waits for the size.
  void SetPaneText(wxString text) {
    wxRect pane;
    if (status_->GetFieldRect(0, pane) && pane.width > 0 && pane.height > 0) {
      // The size handler passes *pending_ itself, which reset() destroys here. The parameter is
      // therefore a copy; by reference it would dangle in the next line.
      pending_.reset();
      status_->SetStatusText(text);
    } else {
      pending_ = text;
    }
  }

  wxStatusBar *status_;
  wxColour normal_bg_, normal_fg_;
  std::optional<wxString> pending_;
  wxRect place_;
  bool placed_ = false;
};

// Without a frame the text is dropped, so callers need not check for one.
void g_frame_status(const std::string &text) {
  if (g_frame) g_frame->ShowStatusText(text);
}
void g_frame_message(const std::string &text) {
  if (g_frame) g_frame->ShowStatusMessage(text);
}

// ---- the in-place editor ----------------------------------------------------------------

class CInPlaceEdit : public wxTextCtrl {
 public:
  // The open editor, or null when no edit is going on. There is one at most, since CreateEditor
  // ends the former one first.
  static CInPlaceEdit *m_CurrInstance;

  static CInPlaceEdit *CreateEditor(const wxString &text, const wxRect &rect, wxWindow *parent, wxEvtHandler *view) {
    EndEdit();
    auto *e = new CInPlaceEdit(text, rect, parent, view);
    m_CurrInstance = e;
    e->SetFocus();
    e->SelectAll();
    // Again once a context menu that started the edit has given the focus
    // back to the list.
    e->CallAfter([e] {
      // This runs from the event queue, when another editor may have become the current one; an
      // outdated editor must not take the focus from it.
      if (m_CurrInstance == e) {
        e->SetFocus();
        e->SelectAll();
      }
    });
    return e;
  }
  // Destroys the current editor, if any.
  static void EndEdit() {
    if (CInPlaceEdit *e = m_CurrInstance) {
      // Cleared before Destroy, so that whatever the destruction sets off finds no current editor
      // and a nested EndEdit does nothing.
      m_CurrInstance = nullptr;
      // Queued, not processed at once: the view's handler runs after the code that ended the edit
      // has returned.
      e->view_->QueueEvent(new wxCommandEvent(WM_INPLACE_ENDED));
      e->Destroy();
    }
  }
  std::string GetEditText() const { return S(GetValue()); }

 private:
  // Private, so editors come from CreateEditor, which keeps m_CurrInstance right. Without
  // wxTE_PROCESS_ENTER the control would send no text-enter event and Return would not accept the
  // value.
  CInPlaceEdit(const wxString &text, const wxRect &rect, wxWindow *parent, wxEvtHandler *view)
      : wxTextCtrl(parent, IDC_INPLACE, text, rect.GetPosition(), rect.GetSize(),
                   wxTE_PROCESS_ENTER | wxBORDER_SIMPLE),
        view_(view) {
    SetFont(GuiFont());
    Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent &) { OnAccept(); });
    Bind(wxEVT_KEY_DOWN, &CInPlaceEdit::OnKey, this);
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent &e) {
      // Deferred so that the selection is made after the control's own handling of the focus,
      // which e.Skip() lets happen.
      CallAfter([this] { SelectAll(); });
      e.Skip();
    });
  }
  // Queued because accepting can destroy this editor, which must not happen while its own handler
  // is still running.
  void OnAccept() { view_->QueueEvent(new wxCommandEvent(WM_INPLACE_ACCEPT)); }
  void OnCancel() { EndEdit(); }
  void OnKey(wxKeyEvent &e) {
    const int k = e.GetKeyCode();
    // Each of the three flags means that modifier alone, so Ctrl+Shift+V matches nothing below and
    // goes on to the control.
    const bool ctrl = e.ControlDown() && !e.ShiftDown() && !e.AltDown();
    const bool shift = e.ShiftDown() && !e.ControlDown() && !e.AltDown();
    const bool alt = e.AltDown() && !e.ControlDown() && !e.ShiftDown();
    if (k == WXK_ESCAPE) {
      OnCancel();
      return;
    }
    // The editing keys of an edit field, ahead of any accelerator.
    if (ctrl && (k == WXK_INSERT || k == 'C')) {
      // Keys handled in this chain are not skipped; otherwise the control would carry out the same
      // command a second time.
      Copy();
    } else if ((ctrl && k == 'V') || (shift && k == WXK_INSERT)) {
      Paste();
    } else if ((ctrl && k == 'X') || (shift && k == WXK_DELETE)) {
      Cut();
    } else if ((ctrl && k == 'Z') || (alt && k == WXK_BACK)) {
      Undo();
    } else {
      e.Skip();
    }
  }
  wxEvtHandler *view_;
};
CInPlaceEdit *CInPlaceEdit::m_CurrInstance = nullptr;

// ---- the new-item dialog ----------------------------------------------------------------

class CNewItemDialog : public wxDialog {
 public:
  // OK and Cancel (1 and 2) are not the toolkit's stock buttons, whose own
  // mnemonics could take the letter of the label.
  enum { IDC_OK = 1, IDC_CANCEL = 2 };

  // The caller runs ShowModal and reads Name() while the dialog object still exists, as
  // NewItemDialog does.
  CNewItemDialog(wxWindow *parent, const std::string &caption, const std::string &label)
      : wxDialog(parent, 131, W(caption)) {
    auto *s = new wxBoxSizer(wxVERTICAL);
    s->Add(new wxStaticText(this, 1001, W(label)), 0, wxALL, 8);
    edit_ = new wxTextCtrl(this, 1000, "", wxDefaultPosition, wxSize(300, -1));
    s->Add(edit_, 0, wxLEFT | wxRIGHT | wxEXPAND, 8);
    // The label's mnemonic is handed over as a string of taken letters, so that the buttons are
    // given others.
    const char taken[] = {toolutil::mnemonic_of(label), 0};
    std::vector<std::string> labels = toolutil::mnemonic_labels(taken, {"OK", "Cancel"});
    auto *buttons = new wxStdDialogButtonSizer;
    auto *ok = new wxButton(this, IDC_OK, W(labels[0]));
    ok->SetDefault();
    buttons->SetAffirmativeButton(ok);
    buttons->SetCancelButton(new wxButton(this, IDC_CANCEL, W(labels[1])));
    buttons->Realize();
    // As the ids are not the stock ones, the dialog has to be told which button accepts and which
    // one Escape stands for. Accepting makes ShowModal return IDC_OK; NewItemDialog takes any
    // other result as a cancel.
    SetAffirmativeId(IDC_OK);
    SetEscapeId(IDC_CANCEL);
    s->Add(buttons, 0, wxALL | wxEXPAND, 8);
    SetSizerAndFit(s);
    Centre();
    CallAfter([this] { edit_->SetFocus(); });
  }
  std::string Name() const { return S(edit_->GetValue()); }

 private:
  wxTextCtrl *edit_;
};

// ---- the view -----------------------------------------------------------------------------

class RowList;

// The list of nodes and the model's way to change it. rows_ holds the shown nodes in tree order,
// the children right after their parent. The view does not own nodes, so RemoveNodeRow has to be
// called while a node still exists, to drop the pointers to it and to the nodes below it.
class CZdCfgView : public wxPanel, public CfgView {
 public:
  explicit CZdCfgView(wxWindow *parent);
  void OnInitialUpdate();

  // The model's operations.
  bool ToggleNode(CCfgNode &node) override;
  void InsertNodeRow(CCfgNode &node, CCfgNode *parent) override;
  void RemoveNodeRow(CCfgNode &node) override;
  void ExpandNode(CCfgNode &node) override;
  void SelectNode(CCfgNode &node) override;
  std::optional<std::string> NewItemDialog(const std::string &caption, const std::string &label) override;

  void CollapseNode(CCfgNode &node);
  bool StartEdit(int row);
  void EndEdit();

  int RowOf(const CCfgNode *node) const;
  // Any row outside the list gives null, including the -1 that stands for no selection or no hit,
  // so callers check the node and not the number.
  CCfgNode *NodeAt(int row) const { return row >= 0 && row < int(rows_.size()) ? rows_[size_t(row)] : nullptr; }
  int rows() const { return int(rows_.size()); }
  int Focused() const;
  int ColumnWidth(int c) const { return widths_[c]; }
  void DrawRow(wxDC &dc, const wxRect &rect, size_t n) const;
  // The name as its row shows it: within room pixels, ended with an
  // ellipsis when it is clipped.
  static wxString ShownName(wxDC &dc, const CCfgNode &node, int room);
  std::string ShownName(int row) const;
  // Where a row's name starts: past the tree's lines, the box and the icon.
  static int NameX(const CCfgNode &node) { return 4 + 13 * node.Depth() + 13 + 20; }
  void RowDrawn(size_t n);
  RowList *list() const { return list_; }

 private:
  void SetRows(size_t at, size_t count, const std::vector<CCfgNode *> &insert);
  void ContextMenu(const wxPoint &at);
  void UpdateCommands(wxMenu &menu) const;
  void OnCommand(wxCommandEvent &e);
  void OnKey(wxKeyEvent &e);
  void OnAccept(wxCommandEvent &);
  void OnEnded(wxCommandEvent &);
  void FitValueColumn();
  void RefreshStatus();
  void Beep() const { wxBell(); }

  wxHeaderCtrlSimple *header_;
  RowList *list_;
  // Changed in SetRows alone, which keeps the list box's item count equal to its size.
  std::vector<CCfgNode *> rows_;
  // Pixel widths of Item, Default and Value. Dragging the header changes them, and FitValueColumn
  // works out the third anew.
  int widths_[3] = {208, 64, 200};
  // The width needed by the widest value accepted so far. It never shrinks, so the Value column
  // does not jump back after a shorter value.
  int widest_value_ = 0;
  CCfgNode *current_ = nullptr;  // the node under the last context menu
  // The node whose value is being edited; it carries CFG_EDITING meanwhile. It must be null before
  // that node is freed, as EndEdit and OnEnded write to its flags.
  CCfgNode *editing_ = nullptr;
  // Both are started as one-shot timers, so a burst of events leads to one refit or one status
  // update.
  wxTimer fit_timer_, status_timer_;
  wxSize last_size_;
};

// Holds no items of its own: SetRows sets the count, and the drawing goes to the view's DrawRow.
class RowList : public wxVListBox {
 public:
  RowList(wxWindow *parent, CZdCfgView *view) : wxVListBox(parent, wxID_ANY), view_(view) {
    SetBackgroundColour(*wxWHITE);
    SetFont(GuiFont());
    wxClientDC dc(this);
    dc.SetFont(GuiFont());
    // At least 18 pixels, which leaves room for a 16-pixel icon; a font 20 pixels high gives rows
    // of 24.
    height_ = std::max(18, dc.GetCharHeight() + 4);
  }
  void OnDrawItem(wxDC &dc, const wxRect &rect, size_t n) const override {
    view_->DrawRow(dc, rect, n);
    const_cast<CZdCfgView *>(view_)->RowDrawn(n);
  }
  // Paints the selected row white as well, in place of the toolkit's full-width highlight; DrawRow
  // highlights the name alone.
  void OnDrawBackground(wxDC &dc, const wxRect &rect, size_t) const override {
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(rect);
  }
  wxCoord OnMeasureItem(size_t) const override { return height_; }
  int RowHeight() const { return height_; }

 private:
  CZdCfgView *view_;
  int height_;
};

CZdCfgView::CZdCfgView(wxWindow *parent) : wxPanel(parent, wxID_ANY) {
  header_ = new wxHeaderCtrlSimple(this);
  header_->AppendColumn(wxHeaderColumnSimple("Item", widths_[0]));
  header_->AppendColumn(wxHeaderColumnSimple("Default", widths_[1]));
  header_->AppendColumn(wxHeaderColumnSimple("Value", widths_[2]));
  list_ = new RowList(this, this);
  auto *s = new wxBoxSizer(wxVERTICAL);
  s->Add(header_, 0, wxEXPAND);
  s->Add(list_, 1, wxEXPAND);
  SetSizer(s);
  fit_timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent &) { FitValueColumn(); });
  status_timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent &) { RefreshStatus(); });
  header_->Bind(wxEVT_HEADER_RESIZING, [this](wxHeaderCtrlEvent &e) {
    widths_[e.GetColumn()] = e.GetWidth();
    list_->Refresh();
    e.Skip();
  });
  // Bound on the list, since it has the focus and key events do not travel up to the parent panel.
  list_->Bind(wxEVT_KEY_DOWN, &CZdCfgView::OnKey, this);
  list_->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent &e) {
    EndEdit();
    int row = list_->VirtualHitTest(e.GetPosition().y);
    if (CCfgNode *n = NodeAt(row)) {
      // Left of this limit lie the tree's lines and the box. At depth 1 the box covers x from 17
      // to 25 and clicks below 30 toggle the node.
      if (e.GetPosition().x < 13 * n->Depth() + 17) ToggleNode(*n);
    }
    e.Skip();
  });
  list_->Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent &e) {
    int row = list_->VirtualHitTest(e.GetPosition().y);
    if (CCfgNode *n = NodeAt(row)) {
      if (!n->Activate(this)) Beep();
    }
  });
  list_->Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent &e) {
    int row = list_->VirtualHitTest(e.GetPosition().y);
    if (row < 0) return;
    // ContextMenu works on the selected row, so the clicked row has to be selected first.
    list_->SetSelection(row);
    ContextMenu(e.GetPosition());
  });
  list_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent &) { status_timer_.StartOnce(10); });
  list_->Bind(wxEVT_SIZE, [this](wxSizeEvent &e) {
    // Layouts that keep the size are no size change.
    if (e.GetSize() != last_size_) {
      last_size_ = e.GetSize();
      // The editor lies over a cell whose place and width were worked out for the old size.
      EndEdit();
      fit_timer_.StartOnce(10);
    }
    e.Skip();
  });
  list_->Bind(wxEVT_SCROLLWIN_THUMBTRACK, [this](wxScrollWinEvent &e) {
    // The editor does not move with the rows, so scrolling would leave it over another item's
    // cell. The wheel handler ends the edit for the same reason.
    EndEdit();
    e.Skip();
  });
  list_->Bind(wxEVT_MOUSEWHEEL, [this](wxMouseEvent &e) {
    EndEdit();
    e.Skip();
  });
  Bind(WM_INPLACE_ACCEPT, &CZdCfgView::OnAccept, this);
  Bind(WM_INPLACE_ENDED, &CZdCfgView::OnEnded, this);
  // Commands of the popup menu travel from the list up to this panel. The id of a further command
  // has to lie between these two to arrive here.
  Bind(wxEVT_MENU, &CZdCfgView::OnCommand, this, ID_CFG_EDIT, ID_CFG_COLLAPSE);
}

void CZdCfgView::OnInitialUpdate() {
  FitValueColumn();
  std::vector<CCfgNode *> top;
  for (CCfgNode *n = g_doc->root.first; n; n = n->next)
    if (!n->Is(CFG_HIDDEN)) {
      // For a node with a row, CFG_EXPANDED has to mean that its children have rows too. Only the
      // top level gets rows here, so the flag is cleared.
      n->flags &= ~unsigned(CFG_EXPANDED);
      top.push_back(n);
    }
  SetRows(0, 0, top);
  // The list starts on its first row, with the focus.
  if (!rows_.empty()) list_->SetSelection(0);
  list_->SetFocus();
  status_timer_.StartOnce(10);
}

// Replaces count rows from index at by the nodes in insert; either part may be empty.
void CZdCfgView::SetRows(size_t at, size_t count, const std::vector<CCfgNode *> &insert) {
  rows_.erase(rows_.begin() + long(at), rows_.begin() + long(at + count));
  rows_.insert(rows_.begin() + long(at), insert.begin(), insert.end());
  int sel = list_->GetSelection();
  list_->SetItemCount(rows_.size());
  // The selection is kept by row number, not by node, and moved to the last row when it would lie
  // past the end: row 5 selected in 6 rows becomes row 3 when 4 are left. With no rows left it is
  // -1 and nothing is selected.
  if (sel >= int(rows_.size())) sel = int(rows_.size()) - 1;
  if (sel >= 0) list_->SetSelection(sel);
  list_->Refresh();
}

// Gives -1 for a node without a row, such as a hidden one or one below a collapsed parent.
int CZdCfgView::RowOf(const CCfgNode *node) const {
  auto it = std::find(rows_.begin(), rows_.end(), node);
  return it == rows_.end() ? -1 : int(it - rows_.begin());
}

int CZdCfgView::Focused() const { return list_->GetSelection(); }

// Returns false when there is nothing to open or close, which lets a caller tell a leaf from a
// toggled section.
bool CZdCfgView::ToggleNode(CCfgNode &node) {
  if (!node.FirstShownChild()) return false;
  if (node.Is(CFG_EXPANDED))
    CollapseNode(node);
  else
    ExpandNode(node);
  return true;
}

void CZdCfgView::ExpandNode(CCfgNode &node) {
  if (!node.FirstShownChild() || node.Is(CFG_EXPANDED)) return;
  EndEdit();
  int row = RowOf(&node);
  node.flags |= CFG_EXPANDED;
  // A node without a row keeps the flag for now; expanding its parent clears it when the node gets
  // its row.
  if (row < 0) return;
  std::vector<CCfgNode *> shown;
  for (CCfgNode *c = node.children.first; c; c = c->next)
    if (!c->Is(CFG_HIDDEN)) {
      // Children come in collapsed even if they were open earlier, as the rows of their own
      // children are not added here.
      c->flags &= ~unsigned(CFG_EXPANDED);
      shown.push_back(c);
    }
  SetRows(size_t(row) + 1, 0, shown);
  list_->ScrollToRow(size_t(row) + shown.size());
}

void CZdCfgView::CollapseNode(CCfgNode &node) {
  EndEdit();
  int row = RowOf(&node);
  if (row >= 0) {
    // The rows below a node directly follow it. With rows A, B under A, C under B, and then D
    // beside A, collapsing A finds end = 3 and removes two rows.
    size_t end = size_t(row) + 1;
    while (end < rows_.size() && rows_[end]->DistanceTo(&node) > 0) ++end;
    SetRows(size_t(row) + 1, end - size_t(row) - 1, {});
  }
  node.flags &= ~unsigned(CFG_EXPANDED);
}

void CZdCfgView::InsertNodeRow(CCfgNode &node, CCfgNode *parent) {
  // The new row goes after the last row below its parent, or to the end of the list without a
  // parent. Under a collapsed parent no row is added; it appears when the parent is expanded.
  node.flags &= ~unsigned(CFG_EXPANDED);
  size_t at = rows_.size();
  if (parent) {
    int prow = RowOf(parent);
    if (prow < 0 || !parent->Is(CFG_EXPANDED)) return;
    at = size_t(prow) + 1;
    while (at < rows_.size() && rows_[at]->DistanceTo(parent) > 0) ++at;
  }
  SetRows(at, 0, {&node});
}

void CZdCfgView::RemoveNodeRow(CCfgNode &node) {
  if (editing_ == &node || (editing_ && editing_->DistanceTo(&node) > 0)) {
    // The editor is ended directly, not through the view's EndEdit, and editing_ is cleared first,
    // so the node about to go is not touched again when WM_INPLACE_ENDED arrives.
    editing_ = nullptr;
    CInPlaceEdit::EndEdit();
  }
  // A menu closed without a choice leaves current_ set, so a later removal has to clear it.
  if (current_ == &node || (current_ && current_->DistanceTo(&node) > 0)) current_ = nullptr;
  // Collapsing takes out the rows below the node, after which its own row is the single one left
  // to remove.
  CollapseNode(node);
  int row = RowOf(&node);
  if (row >= 0) SetRows(size_t(row), 1, {});
}

void CZdCfgView::SelectNode(CCfgNode &node) {
  int row = RowOf(&node);
  if (row < 0) return;
  list_->SetSelection(row);
  list_->ScrollToRow(size_t(row));
  // Selecting by code sends no list box event, so the status update is started by hand.
  status_timer_.StartOnce(10);
}

// Cancelling gives nullopt; OK with an empty field gives an empty string, which the model can
// treat differently.
std::optional<std::string> CZdCfgView::NewItemDialog(const std::string &caption, const std::string &label) {
  CNewItemDialog dlg(this, caption, label);
  if (dlg.ShowModal() != CNewItemDialog::IDC_OK) return std::nullopt;
  return dlg.Name();
}

bool CZdCfgView::StartEdit(int row) {
  EndEdit();
  CCfgNode *node = NodeAt(row);
  if (!node) return false;
  list_->SetSelection(row);
  std::optional<std::string> value = node->GetValue();
  // Rows without a value, such as plain sections, are selected but get no editor.
  if (!value) return false;
  // GetItemRect gives an empty rectangle for a row that is off the screen, so the row is scrolled
  // into view first.
  list_->ScrollToRow(size_t(row));
  wxRect cell = list_->GetItemRect(size_t(row));
  cell.x = widths_[0] + widths_[1];
  cell.width = widths_[2];
  // Cuts the editor to the visible part of the list; a Value column wider than the window would
  // otherwise push its end out of sight.
  cell.Intersect(wxRect(list_->GetClientSize()));
  editing_ = node;
  node->flags |= CFG_EDITING;
  CInPlaceEdit::CreateEditor(W(*value), cell, list_, this);
  g_frame_status("Press the RETURN key to set the new value.");
  return true;
}

void CZdCfgView::EndEdit() {
  // Besides destroying the editor, this clears the node's flag and redraws its row at once,
  // without waiting for WM_INPLACE_ENDED.
  if (!CInPlaceEdit::m_CurrInstance) return;
  CInPlaceEdit::EndEdit();
  if (editing_) {
    editing_->flags &= ~unsigned(CFG_EDITING);
    int row = RowOf(editing_);
    if (row >= 0) list_->RefreshRow(size_t(row));
  }
  editing_ = nullptr;
}

void CZdCfgView::OnAccept(wxCommandEvent &) {
  CInPlaceEdit *editor = CInPlaceEdit::m_CurrInstance;
  CCfgNode *node = editing_;
  // The message was queued, and the edit may have ended before it arrived.
  if (!editor || !node) return;
  const std::string text = editor->GetEditText();
  const std::string name = node->DisplayName();
  if (!node->SetValue(text)) {
    // The editor stays open, so the text can be corrected. RefreshStatus does nothing while an
    // editor exists, so the error stays readable.
    Beep();
    g_frame_message("Item " + name + " does not accept new value [" + text + "]");
    return;
  }
  // A value equal to the default of an item found in the file removes it,
  // and with it the node, whose row has then ended the edit.
  int w = TextWidth(list_, W(text)) + 8;
  // w has 4 pixels added on each side, as DrawRow starts a cell's text 4 pixels in: a text of 300
  // pixels asks for 308.
  if (w > widest_value_) widest_value_ = w;
  FitValueColumn();
  // The pointer is compared and not followed, since SetValue may have removed the node;
  // RemoveNodeRow has then set editing_ to null.
  if (editing_ == node) EndEdit();
  list_->Refresh();
}

void CZdCfgView::OnEnded(wxCommandEvent &) {
  // After Escape the editor has ended without the view's EndEdit, so the flag and the pointer are
  // cleared here.
  if (editing_) editing_->flags &= ~unsigned(CFG_EDITING);
  editing_ = nullptr;
  status_timer_.StartOnce(10);
  // The list gets the focus back.
  list_->SetFocus();
}

void CZdCfgView::FitValueColumn() {
  int client = list_->GetClientSize().x;
  // The column fills the rest of the list but is never narrower than the widest accepted value.
  // With 600 pixels and the first widths, 600 - 208 - 64 = 328 remain; a value needing 400 makes
  // it 400.
  int w = std::max(std::max(0, client - widths_[0] - widths_[1]), widest_value_);
  // This test also ends a cycle: drawing a row starts the timer that calls this method, and an
  // unconditional Refresh would draw the rows again without end.
  if (w != widths_[2]) {
    widths_[2] = w;
    wxHeaderColumnSimple col("Value", w);
    // Value is the last column, so deleting it and appending it again keeps the order.
    header_->DeleteColumn(2);
    header_->AppendColumn(col);
    list_->Refresh();
  }
}

void CZdCfgView::RefreshStatus() {
  // The hint to press Return, or the message of a refused value, must not be overwritten during an
  // edit.
  if (CInPlaceEdit::m_CurrInstance) return;
  CCfgNode *n = NodeAt(Focused());
  if (!n) return;
  std::string text = n->InheritedComment().value_or("Please select a configuration item.");
  if (n->InheritedHelpUrl()) text += " (For Help, press F1)";
  g_frame_status(text);
}

// Every drawn row comes here, so a timer that is already running is left alone: a paint of forty
// rows leads to one refit.
void CZdCfgView::RowDrawn(size_t n) {
  if (!fit_timer_.IsRunning()) fit_timer_.StartOnce(50);
  if (int(n) == Focused() && !status_timer_.IsRunning()) status_timer_.StartOnce(50);
}

void CZdCfgView::DrawRow(wxDC &dc, const wxRect &rect, size_t n) const {
  CCfgNode *node = NodeAt(int(n));
  if (!node) return;
  const bool selected = int(n) == Focused();
  const int depth = node->Depth();
  const int mid = rect.y + rect.height / 2;
  const wxColour grey(128, 128, 128), light(211, 211, 211);
  dc.SetFont(GuiFont());
  // Lines of the ancestors that have siblings below.
  dc.SetPen(wxPen(grey));
  for (int level = 0; level < depth; ++level) {
    // For a node at depth 2, level 0 looks at its parent and level 1 at Ancestor(0), the node
    // itself. The line at a level goes on downward when that node has a shown sibling after it.
    CCfgNode *a = node->Ancestor(depth - level - 1);
    bool more = false;
    // Hidden siblings have no row, and a line towards them would lead nowhere.
    for (CCfgNode *s = a->next; s && !more; s = s->next) more = !s->Is(CFG_HIDDEN);
    int x = rect.x + 4 + 13 * level + 4;
    if (level == depth - 1) {
      // The node's own connector to its parent's line.
      dc.DrawLine(x, rect.y, x, more ? rect.GetBottom() + 1 : mid);
      dc.DrawLine(x, mid, x + 9, mid);
    } else if (more) {
      dc.DrawLine(x, rect.y, x, rect.GetBottom() + 1);
    }
  }
  const int bx = rect.x + 4 + 13 * depth;
  if (node->FirstShownChild()) {
    dc.SetPen(wxPen(grey));
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(bx, mid - 4, 9, 9);
    dc.SetPen(*wxBLACK_PEN);
    dc.DrawLine(bx + 2, mid, bx + 7, mid);
    // The upright stroke turns the minus of an expanded node into the plus of a collapsed one. An
    // expanded node instead gets a short line down towards its first child.
    if (!node->Is(CFG_EXPANDED)) dc.DrawLine(bx + 4, mid - 2, bx + 4, mid + 3);
    if (node->Is(CFG_EXPANDED)) {
      dc.SetPen(wxPen(grey));
      dc.DrawLine(bx + 4, mid + 5, bx + 4, rect.GetBottom() + 1);
    }
  } else {
    dc.SetPen(wxPen(grey));
    dc.DrawLine(bx + 4, mid, bx + 9, mid);
  }
  // At depth 2 the box starts at 30, the icon at 43 and the name at 63. NameX repeats this sum,
  // and the click limit in the constructor depends on the box, so they have to change together.
  const int ix = bx + 13;
  int icon = node->Is(CFG_EXPANDED) ? node->OpenIcon() : node->ClosedIcon();
  if (icon > 0) dc.DrawBitmap(Icon(icon), ix, mid - 8, false);
  const int tx = rect.x + NameX(*node);
  const int x1 = rect.x + widths_[0], x2 = x1 + widths_[1];
  // The name and its highlight end 2 pixels before the column's line.
  wxString name = ShownName(dc, *node, x1 - 1 - 2 - tx);
  wxSize ts = dc.GetTextExtent(name);
  if (selected && !name.empty()) {
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)));
    dc.SetPen(*wxTRANSPARENT_PEN);
    // The highlight reaches 2 pixels past the name on both sides but not over the column's line.
    // At depth 1 with a 208-pixel column the name starts at 50 and has room for 155; a name of
    // that width gets 159 pixels and ends just before the line at 207.
    dc.DrawRectangle(tx - 2, rect.y + 1, std::min(ts.x + 4, x1 - 1 - (tx - 2)), rect.height - 2);
    dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT));
  } else {
    dc.SetTextForeground(*wxBLACK);
  }
  if (!name.empty()) {
    dc.SetClippingRegion(rect.x, rect.y, widths_[0] - 1, rect.height);
    dc.DrawText(name, tx, mid - ts.y / 2);
    dc.DestroyClippingRegion();
  }
  dc.SetTextForeground(*wxBLACK);
  auto cell = [&](int x, int w, const std::optional<std::string> &text) {
    // A missing value leaves the cell blank. At a width of 2 or less the clipping region would
    // have no width.
    if (!text || w <= 2) return;
    wxString t = W(*text);
    dc.SetClippingRegion(x + 1, rect.y, w - 2, rect.height);
    dc.DrawText(t, x + 4, mid - dc.GetTextExtent(t).y / 2);
    dc.DestroyClippingRegion();
  };
  cell(x1, widths_[1], node->GetDefault());
  cell(x2, widths_[2], node->GetValue());
  // Drawn after the texts, so the grid lines stay whole.
  dc.SetPen(wxPen(light));
  dc.DrawLine(rect.x, rect.GetBottom(), rect.x + widths_[0] + widths_[1] + widths_[2], rect.GetBottom());
  dc.DrawLine(x1 - 1, rect.y, x1 - 1, rect.GetBottom());
  dc.DrawLine(x2 - 1, rect.y, x2 - 1, rect.GetBottom());
  if (selected && widths_[0] > 1) {
    dc.SetPen(wxPen(*wxBLACK, 1, wxPENSTYLE_DOT));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(rect.x, rect.y, widths_[0] - 1, rect.height - 1);
  }
}

wxString CZdCfgView::ShownName(wxDC &dc, const CCfgNode &node, int room) {
  // A column too narrow for any of the name gives an empty one, for which DrawRow draws neither
  // text nor highlight.
  if (room <= 0) return wxString();
  return wxControl::Ellipsize(W(node.DisplayName()), dc, wxELLIPSIZE_END, room, wxELLIPSIZE_FLAGS_NONE);
}

std::string CZdCfgView::ShownName(int row) const {
  CCfgNode *node = NodeAt(row);
  if (!node) return "";
  wxClientDC dc(list_);
  dc.SetFont(GuiFont());
  // The room must be worked out as in DrawRow, or this would report another clipping than the
  // screen shows.
  return S(ShownName(dc, *node, widths_[0] - 3 - NameX(*node)));
}

void CZdCfgView::UpdateCommands(wxMenu &menu) const {
  CCfgNode *n = current_;
  bool prompt_child = false;
  // New is offered on a prompt entry or on a node with one among its children, the same search
  // that OnCommand makes.
  if (n)
    for (CCfgNode *c = n->children.first; c && !prompt_child; c = c->next) prompt_child = c->IsPromptEntry();
  menu.Enable(ID_CFG_EDIT, n && n->IsValueItem());
  menu.Enable(ID_CFG_NEW, n && (n->IsPromptEntry() || prompt_child));
  menu.Enable(ID_CFG_DELETE, n && n->Is(CFG_DELETABLE));
  menu.Enable(ID_CFG_EXPAND, n && n->FirstShownChild() && !n->Is(CFG_EXPANDED));
  menu.Enable(ID_CFG_COLLAPSE, n && n->FirstShownChild() && n->Is(CFG_EXPANDED));
}

void CZdCfgView::ContextMenu(const wxPoint &at) {
  // Remembered for OnCommand, so that the command applies to the node the menu was opened on.
  current_ = NodeAt(Focused());
  wxMenu menu;
  menu.Append(ID_CFG_EDIT, "&Edit", "Edit the value of the selected configuration item.");
  menu.AppendSeparator();
  menu.Append(ID_CFG_NEW, "&New", "Create a new configuration section or item.");
  menu.Append(ID_CFG_DELETE, "&Delete", "Delete the selected configuration section or item.");
  menu.AppendSeparator();
  menu.Append(ID_CFG_EXPAND, "E&xpand", "Expand the selected configuration section.");
  menu.Append(ID_CFG_COLLAPSE, "&Collapse", "Collapse the selected configuration section.");
  UpdateCommands(menu);
  list_->PopupMenu(&menu, at);
}

void CZdCfgView::OnCommand(wxCommandEvent &e) {
  CCfgNode *n = current_ ? current_ : NodeAt(Focused());
  if (!n) return;
  switch (e.GetId()) {
    case ID_CFG_EDIT:
      if (n->IsValueItem()) StartEdit(RowOf(n));
      break;
    case ID_CFG_NEW: {
      // The node itself if it is a prompt entry, else the first such child.
      CCfgNode *entry = n->IsPromptEntry() ? n : nullptr;
      for (CCfgNode *c = n->children.first; c && !entry; c = c->next)
        if (c->IsPromptEntry()) entry = c;
      if (entry && !entry->Activate(this)) Beep();
      break;
    }
    case ID_CFG_DELETE:
      // Setting no value is how an item is deleted. The node may be gone afterwards, so n is not
      // used again.
      if (!n->Is(CFG_DELETABLE) || !n->SetValue(std::nullopt)) Beep();
      break;
    case ID_CFG_EXPAND:
      ExpandNode(*n);
      break;
    case ID_CFG_COLLAPSE:
      if (n->Is(CFG_EXPANDED)) CollapseNode(*n);
      break;
  }
  current_ = nullptr;
}

void CZdCfgView::OnKey(wxKeyEvent &e) {
  const int k = e.GetKeyCode();
  const bool plain = !e.ShiftDown() && !e.ControlDown() && !e.AltDown();
  CCfgNode *n = NodeAt(Focused());
  // Shift+F10 and the menu key open the context menu just inside the selected row; without a
  // selection they do nothing.
  if ((k == WXK_F10 && e.ShiftDown() && !e.ControlDown() && !e.AltDown()) || k == WXK_WINDOWS_MENU) {
    int row = Focused();
    if (row >= 0) {
      wxRect r = list_->GetItemRect(size_t(row));
      ContextMenu(wxPoint(r.x + 5, r.y + 5));
    }
    return;
  }
  // Other combinations with Shift, Ctrl or Alt are left to the list box.
  if (!plain) {
    e.Skip();
    return;
  }
  switch (k) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
    case WXK_INSERT:
      if (!n || !n->Activate(this)) Beep();
      return;
    case WXK_DELETE:
      if (!n || !n->Is(CFG_DELETABLE) || !n->SetValue(std::nullopt)) Beep();
      return;
    case WXK_ESCAPE:
      // Close() runs the frame's close handler, so the place is kept. During an edit Escape goes
      // to the editor and ends just the edit.
      if (g_frame) g_frame->Close();
      return;
    case WXK_F1:
      if (n) {
        if (std::optional<std::string> url = n->InheritedHelpUrl()) g_help.ExplicitHelp(*url);
      }
      return;
  }
  // Arrow keys, paging and the rest go on to the list box, which moves the selection.
  e.Skip();
}

}  // namespace


// ---- the application ----------------------------------------------------------------------

namespace {

// Kinds other than Error and Warning get the information icon. Before the frame exists g_frame is
// null and the box has no owner.
void show_box(toolutil::BoxKind kind, const std::string &caption, const std::string &text) {
  long style = wxOK | (kind == toolutil::BoxKind::Error     ? wxICON_ERROR
                       : kind == toolutil::BoxKind::Warning ? wxICON_WARNING
                                                            : wxICON_INFORMATION);
  // The main frame owns the boxes.
  wxMessageDialog box(g_frame, W(text), W(caption), style);
  box.ShowModal();
}

}  // namespace

// Looks through all arguments for either word after a "-" or "/". A lone "-" is too short and
// passed over.
bool AutomationSwitch(const std::vector<std::string> &args) {
  for (const std::string &a : args) {
    if (a.size() < 2 || (a[0] != '-' && a[0] != '/')) continue;
    std::string_view flag = std::string_view(a).substr(1);
    if (toolutil::same_name(flag, "Embedding") || toolutil::same_name(flag, "Automation")) return true;
  }
  return false;
}

// Has to run after the toolkit has started and before ZdCfgInit, so that messages from loading the
// definition appear as boxes.
void UseGuiBoxes() { toolutil::tool_env().box = show_box; }

// The frame is made before the document loads, so boxes shown during loading have an owner; the
// view comes after, as OnInitialUpdate walks the loaded tree. On failure both frame and document
// are given up, and main ends with status 1.
bool ZdCfgInit() {
  toolutil::ToolEnv &env = toolutil::tool_env();
  env.app_class = "CZdCfg";
  env.report_missing_base = true;
  trace_flags_from_env();
  if (std::optional<std::string> help = get_help_config_file()) g_help.ReadHelpConfig(*help);
  g_frame = new CMainFrame;
  if (wxTheApp) wxTheApp->SetTopWindow(g_frame);
  g_doc = std::make_unique<CZdCfgDoc>();
  if (!g_doc->OnNewDocument()) {
    g_frame->Destroy();
    // A top-level window is destroyed later, from the event loop or at cleanup, so the pointer is
    // cleared here at once.
    g_frame = nullptr;
    g_doc.reset();
    return false;
  }
  g_view = new CZdCfgView(g_frame);
  cfg_set_view(g_view);
  g_frame->Show();
  g_view->OnInitialUpdate();
  return true;
}

void ZdCfgCleanup() {
  // The model lets go of the view first; the window may be gone already, and freeing the nodes
  // must not reach it.
  cfg_set_view(nullptr);
  g_doc.reset();
}

void ZdCfgIdle() { g_help.OnIdle(); }

// The functions from here on only read the state. Without a frame, view or editor they give null,
// 0, -1 or an empty text.
wxFrame *ZdCfgFrame() { return g_frame; }
wxWindow *ZdCfgList() { return g_view ? g_view->list() : nullptr; }
wxWindow *ZdCfgEditor() { return CInPlaceEdit::m_CurrInstance; }
std::string ZdCfgStatus() { return g_frame ? g_frame->StatusText() : ""; }
int ZdCfgFocusedRow() { return g_view ? g_view->Focused() : -1; }
int ZdCfgRows() { return g_view ? g_view->rows() : 0; }
std::string ZdCfgShownName(int row) { return g_view ? g_view->ShownName(row) : ""; }
// Gives the full name, where ZdCfgShownName gives the name as clipped to its column.
std::string ZdCfgRowName(int row) {
  CCfgNode *n = g_view ? g_view->NodeAt(row) : nullptr;
  return n ? n->DisplayName() : "";
}

}  // namespace zcf
