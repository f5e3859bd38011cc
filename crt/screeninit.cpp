/*
 * Brings the terminal up in a fixed order: identity tables, the console, the map file named after
 * its code page, curses, the final tables, then softkeys and the screen buffer. The map is loaded
 * between the two table passes, because the first clears the marks that the second relies on. The
 * load result and path stay in file-level state for later queries.
 */
#include "crt/screeninit.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "crt/console.h"
#include "crt/crtenv.h"
#include "crt/mapfile.h"
#include "crt/screen.h"
#include "crt/tables.h"
#include "crt/tt.h"
#include "crt/update.h"
#include "base/instdir.h"
#include "base/trace.h"

namespace {
bool g_map_loaded = false;
char g_map_path[1100];
std::string g_ctype;
}  // namespace

bool crt_map_loaded() { return g_map_loaded; }
const char *crt_map_path() { return g_map_path; }

void crt_keep_ctype(const char *user_lang) {
  // The choice is made once; a later call ignores its argument and only applies the stored name
  // again.
  if (g_ctype.empty()) {
    const char *v = nullptr;
    for (const char *name : {"LC_ALL", "LC_CTYPE"}) {
      const char *e = std::getenv(name);
      if (e && *e) { v = e; break; }
    }
    if (!v) v = user_lang && *user_lang ? user_lang : std::getenv("LANG");
    g_ctype = v && *v ? v : "C";
  }
  if (!std::setlocale(LC_CTYPE, g_ctype.c_str())) std::setlocale(LC_CTYPE, "C.UTF-8");
}

void screen_init() {
  tables_init(0);
  // Opened ahead of ttopen, because the map file's name needs the code page.
  if (console_open() != 0) tt_exit(1, "Unable to setup i/o system");
  std::snprintf(g_map_path, sizeof g_map_path, "%s/cp%u.map", get_terminfo_dir(), console_codepage());
  int line_no = 0;
  const char *message = nullptr, *text = nullptr;
  int r = map_load(g_map_path, &line_no, &message, &text);
  if (r < 0) {
    console_close();
    std::fprintf(stderr, "Error processing map file: %s\n", g_map_path);
    std::fprintf(stderr, "-> %s in line %d\n", message, line_no);
    std::fprintf(stderr, "%s\n", text);
    std::exit(1);
  }
  g_map_loaded = r > 0;
  debug_log('K', 2, "code page: %u", console_codepage());
  debug_log('K', 2, "map file : %s%s", g_map_path, g_map_loaded ? "" : " (failed to load)");
  ttopen();
  tables_init(g_map_loaded ? 2 : 1);
  if (crt_env.sfk_init) crt_env.sfk_init();
  screen_buffer_init();
  update_forget();
  screen_update();
}
