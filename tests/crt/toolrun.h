// Runs zd_crttool in a temporary installation with standard input and
// output redirected to files.
#pragma once

#include <cstdlib>
#include <string>
#include <sys/wait.h>

#include "support/tempdir.h"

// Runs the tool through the shell in a temporary directory, feeding it a string as standard input
// and returning its exit status and both outputs, which are read back before another run
// overwrites the files.
struct ToolRun {
  int status = -1;  // exit status, or 128 + signal
  std::string out, err;
};

class ToolHome {
 public:
  ToolHome() {
    dir.write("settings.ini", "[Directories]\nBaseDirectory = " + dir.path() + "\n");
    dir.write("terminfo/.keep", "");
  }
  std::string tool() const { return std::string(ZAND_BINARY_DIR) + "/crt/zd_crttool"; }
  std::string env() const {
    // An empty ZD_CODEPAGE replaces any value set in the caller's environment.
    return "ZANDREL_SETTINGS='" + dir.file("settings.ini") + "' LC_ALL=C.UTF-8 ZD_CODEPAGE= ";
  }
  ToolRun run(const std::string &args, const std::string &input) const {
    dir.write("in.txt", input);
    std::string cmd = "cd '" + dir.path() + "' && " + env() + tool() + " " + args +
                      " <in.txt >out.txt 2>err.txt";
    int st = std::system(cmd.c_str());
    ToolRun r;
    // Without a normal exit of the shell, status stays -1.
    if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
    r.out = TempDir::read(dir.file("out.txt"));
    r.err = TempDir::read(dir.file("err.txt"));
    return r;
  }
  TempDir dir;
};
