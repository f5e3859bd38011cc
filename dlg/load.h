// Dialog description files.  The loader reads a file line by line, creates
// each object and sets each attribute through a target: the local toolkit
// (dm_load), or, for a dialog server that cannot read the file itself, the
// server's requests.  A failed load removes every top-level dialog it made.
#pragma once

#include <string>
#include <string_view>

#include "dlg/dialog.h"

class DlgLoadTarget {
 public:
  virtual ~DlgLoadTarget() = default;
  // Creates an object (dm_new); a dialog status.
  virtual int create(const std::string &path, const std::string &cls) = 0;
  // Sets an attribute (dm_set); a dialog status.
  virtual int set(const std::string &spec, const DialogValue &value) = 0;
  // A top-level dialog that this load made.
  virtual void created_top(const std::string &path) = 0;
  // Deletes every top-level dialog that this load made (the load failed).
  virtual void undo() = 0;
  // A line read (number counted over all files, text without its end).
  virtual void trace_line(int number, std::string_view text) = 0;
};

constexpr int DM_MAX_DEPTH = 8;  // open objects in a file

// Loads `file` into the target; *message (empty on success) and *line tell
// where reading stopped.
int dm_load_into(DlgLoadTarget &target, const char *file, std::string *message, int *line);
