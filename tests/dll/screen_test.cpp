// Callbacks of a DLL program that reach the terminal: screen output in
// line mode (1002) and raw (1003) and the beep (2045), with zandcore in
// tmux at 80x24 running a program typed line by line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>

#include "crt/tmux.h"
#include "tests/support/zandrun.h"

namespace {

TEST(DllScreen, OutputAndBeepCallbacks) {
  ZandInstall inst;
  inst.write("base/dll/.keep", "");
  ASSERT_EQ(symlink(ZAND_ZANDDLL, inst.path("base/dll/zanddll").c_str()), 0);
  ASSERT_EQ(symlink(ZAND_TESTDLL, inst.path("base/dll/mylib.so").c_str()), 0);
  inst.write("run.sh", "HOME='" + inst.path("home") + "' ZANDREL_SETTINGS='" + inst.path("settings.ini") + "' '" +
                           zandcore_path() + "' -q\necho \"EXIT=$?\"\n");
  TempDir dir;
  Tmux tmux(dir);
  ASSERT_TRUE(tmux.ok());
  tmux.command("cd '" + inst.root() + "' && sh run.sh");
  ASSERT_TRUE(tmux.wait_gone("run.sh")) << tmux.screen();
  // Each line in pieces, each once the one before shows.
  auto line = [&](const std::string &l) {
    for (size_t at = 0; at < l.size(); at += 24) {
      tmux.type(l.substr(at, 24));
      ASSERT_TRUE(tmux.wait_for(l.substr(0, at + 24))) << tmux.screen();
    }
    tmux.keys("Enter");
  };
  std::istringstream program(
      "10 LOAD DLL Mylib,2000\n20 INTEGER R,S\n30 CALL DLL Mylib,\"Cb\",1002,\"in line mode\",R\n"
      "40 CALL DLL Mylib,\"Cb\",1003,\"raw text\",S\n50 DISP \"results\";R;S\n60 INPUT A$\n"
      "70 CALL DLL Mylib,\"Cb\",2045,\"\",R\n80 DISP \"beep\";R\n90 END\nRUN");
  for (std::string l; std::getline(program, l);) line(l);
  ASSERT_TRUE(tmux.wait_for("results 0  0")) << tmux.screen();
  std::string screen = tmux.screen();
  EXPECT_NE(screen.find("\nin line mode\nraw text\nresults 0  0\n"), std::string::npos) << screen;
  EXPECT_FALSE(tmux.bell());
  // Return once INPUT reads keys, QQUIT once the program has ended.
  ASSERT_TRUE(tmux.wait_cursor_after("results 0  0\n?\n")) << tmux.screen();
  tmux.keys("Enter");
  ASSERT_TRUE(tmux.wait_for("beep 0")) << tmux.screen();
  EXPECT_TRUE(tmux.bell());
  ASSERT_TRUE(tmux.wait_cursor_after("")) << tmux.screen();
  tmux.type("QQUIT");
  tmux.keys("Enter");
  EXPECT_TRUE(tmux.wait_for("EXIT=0")) << tmux.screen();
}

}  // namespace
