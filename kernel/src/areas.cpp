// The list of areas and their installation (area.h, areas.def).
#include "kernel/src/area.h"

#include <cstring>

// Expands areas.def twice, into install function declarations and then into the table that
// install_areas() walks, adding up refused rows.
#define AREA(name) void install_##name(AreaInstaller &);
#include "kernel/src/areas.def"
#undef AREA

namespace {

const Area g_areas[] = {
#define AREA(name) {#name, install_##name},
#include "kernel/src/areas.def"
#undef AREA
};

}  // namespace

const Area *area_list(size_t *count) {
  *count = sizeof g_areas / sizeof g_areas[0];
  return g_areas;
}

int install_areas(const char *through) {
  static bool installed = false;
  static int refused = 0;
  if (installed) return refused;
  // Set before the loop, so a call from inside an install function returns the count so far.
  installed = true;
  for (const Area &area : g_areas) {
    AreaInstaller a(area.name);
    area.install(a);
    refused += a.refused();
    // A name that matches no area installs the whole list.
    if (through && std::strcmp(area.name, through) == 0) break;
  }
  return refused;
}
