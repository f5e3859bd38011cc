// The client of an external dialog server: one connection per process,
// reached directly (the hello "ZD.DLG" 1.0) or started on a host through
// its run server (no hello), and one exchange of a request and its result
// at a time (drvproto.h).  Every operation returns a dialog status: the
// server's own, or the client's 31-36.
//
// Server specifications:
//   host[:service]              a direct connection (service default:
//   zanddlg://host[:service]    zand.ini [zanddlg] Service, else "8011")
//   dlg://host[:service]
//   @host, runsrv://host        the server started through host's run server
// A zand.ini section named by the host part with a key "dlg" replaces it
// (and its own prefix decides the kind).
//
// Settings: [Dialogs] ConnectTimeout, milliseconds (default 30000): how
// long a connection, the hello's answer, a message's body after its length
// and the run server's connect-back may take.  A DO's result, and the first
// bytes of any result, may take as long as the user does.
//
// Trace letter G: level 0 errors, 1 information (at level 0 while the
// debug flag is set), 2 details.
#pragma once

#include <cstddef>
#include <string>

#include "dlg/dialog.h"
#include "dlg/drvproto.h"

constexpr size_t DRV_BUFSIZE = 4096;  // string room of the routing layer's connection

int drv_connect(const char *name, const char *spec, size_t bufsize, int argc, const char *const *argv);
int drv_close(const char *name);
bool drv_connected();

// One exchange; `out` points into the protocol buffer until the next one.
int drv_request(const char *name, const DrvRequest &req, DrvResult *out);

int drv_stop(const char *name);
int drv_new(const char *name, const char *path, const char *cls);
int drv_del(const char *name, const char *path);
int drv_set(const char *name, const char *spec, const DialogValue &value);
int drv_get(const char *name, const char *spec, DialogValue *value);
int drv_load(const char *name, const char *file, std::string *message, int *line);
int drv_draw(const char *name, const char *path);
int drv_do(const char *name, const char *path, int *event, std::string *object);
int drv_popup(const char *name, int x, int y, std::string_view title, std::string_view text, int count,
              const std::string_view *buttons, int preset, int *button);
int drv_rule(const char *name, const char *rule, const char *path, int argc, const DialogValue *args,
             DialogValue *value);
int drv_func(const char *name, const char *func, int argc, const DialogValue *args, DialogValue *value);
int drv_help(const char *name, const char *tag);
int drv_async(const char *name, int mode);
// The first asynchronous error since the last call (STATUS messages that
// have already arrived are taken first, without waiting), or 0; cleared.
int drv_async_status();
// Informational trace lines at level 0 instead of 1 while set.
void drv_set_debug(int on);

// Reaches the server: a connected socket, or -1.
int drv_start_remote(const char *spec, int argc, const char *const *argv);
