// Dialog routing: the mode word that sends every DLG operation either to
// the local character-mode toolkit (dlg/) or to the client of an external
// dialog server, the call-back into the program, the screen layer's repaint
// hook and the POPUP BOX offer.
#pragma once

#include <string>
#include <vector>

#include "dlg/dialog.h"

// dlg_mode: 0 the local toolkit; 1 a server chosen by the program (DLG SET
// ".driver"); 2 a server named on the command line (-dlg).
enum : int { DLG_LOCAL = 0, DLG_PROGRAM_SERVER = 1, DLG_COMMAND_SERVER = 2 };
int dlg_mode_get();

// Status of DLG CALL METHOD, and of FUNCTION and RULE without a server.
constexpr int DLG_NO_SERVER_CALL = 1004;
constexpr int DLG_MAX_ARG = 8;

// The dialog-server client as the routing layer uses it while a server is
// in use.  The client installs it; while none is installed, connecting
// fails with status 31.  Statuses are dialog statuses (31-36 the client's).
struct DlgServerClient {
  // Connects to the server named by words[0], passing the other words as
  // start arguments, and reads "System.Driver" into *type; 0, 31 or 32.
  int (*connect)(const std::vector<std::string> &words, std::string *type);
  // Sends STOP and closes the connection: STOP's status.
  int (*stop)();
  int (*load)(const char *file, std::string *message, int *line);
  int (*create)(const char *path, const char *cls);
  int (*remove)(const char *path);
  int (*set)(const char *spec, const DialogValue &value);
  int (*get)(const char *spec, DialogValue *value);
  int (*draw)(const char *path);
  int (*run)(const char *path, int *event, std::string *object);
  int (*help)(const char *tag);
  int (*function)(const char *name, int argc, const DialogValue *args, DialogValue *result);
  int (*rule)(const char *name, const char *path, int argc, const DialogValue *args, DialogValue *result);
  // The ASYNC request.
  int (*async)(int on);
  // The first asynchronous error since the last read (cleared), or 0.
  int (*async_status)();
  // Informational trace lines at level 0 instead of 1.
  void (*debug)(int on);
  int (*popup)(int x, int y, const char *text, int length, int *button);
};
void dlg_set_server_client(const DlgServerClient *client);
// The client of dlg/drvclient.h, which the set-up installs.
const DlgServerClient *dlg_driver_client();

// The routing operations; each returns a dialog status.
int dlg_shell_load(const char *file, std::string *message, int *line);
int dlg_shell_new(const char *path, const char *cls);
int dlg_shell_del(const char *path);
int dlg_shell_set(const char *spec, const DialogValue &value);
int dlg_shell_get(const char *spec, DialogValue *value);
int dlg_shell_draw(const char *path);
int dlg_shell_do(const char *path, int *event, std::string *object);
int dlg_shell_help(const char *tag);
int dlg_shell_func(const char *name, int argc, const DialogValue *args, DialogValue *result);
int dlg_shell_rule(const char *name, const char *path, int argc, const DialogValue *args, DialogValue *result);
int dlg_shell_stop();
int dlg_shell_reset(int keep);
// POPUP BOX through the dialog server: -1 without one (the box is then
// shown locally); otherwise 0, or 849 plus the server's status.
int dlg_shell_popup(int x, int y, const char *text, int length, int *button);

// Start-up (-dlg SERVER): keeps and splits the server string, connects and makes the
// mode 2; 0 or the connection status.
int dlg_driver_start(const char *spec);
// End of a run: the toolkit emptied or the server stopped (kept when
// `keep` is set and it was named on the command line).
void dlg_reset(int keep);
// The screen layer's repaint hook (dm_screen in local mode).
int dlg_screen_hook(int op);
// The call-back of an object's function: FNname("path", event); its
// result as an integer.
int dlg_callback(const char *function, const char *path, int event);
