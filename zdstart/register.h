// The start-file type, registered with the desktop: two desktop entries
// (run, and configure) and a shared-mime-info package for "*.zand" under
// $XDG_DATA_HOME, and the run entry as the default application of the type
// in $XDG_CONFIG_HOME/mimeapps.list where none is set.  A file is written
// only when it is missing or differs; the MIME database is updated only
// after its package changed.  Failures are ignored.
#pragma once

#include <string>

namespace zds {

inline const char *const kStartMimeType = "application/x-qv-zandrel-start";

// The desktop entry's Exec value for program, followed by args.
std::string desktop_exec(const std::string &program, const std::string &args);

// Registers program (the tool's own path).  The number of files written.
int RegisterStartFileType(const std::string &program);

}  // namespace zds
