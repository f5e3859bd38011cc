// A folder of a fuzz target's own for the files an input needs: in memory
// (/dev/shm) where the system has it, so that writing an input costs no
// disk work, else under /tmp.  It goes when the process ends normally.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

inline std::string fuzz_folder(const char *prefix) {
  struct Folder {
    std::string path;
    ~Folder() {
      std::error_code ec;
      if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
  };
  static Folder folder;
  if (folder.path.empty()) {
    for (const char *base : {"/dev/shm/", "/tmp/"}) {
      std::string tmpl = std::string(base) + prefix + ".XXXXXX";
      if (mkdtemp(tmpl.data())) {
        folder.path = tmpl;
        break;
      }
    }
    if (folder.path.empty()) std::abort();
  }
  return folder.path;
}
