// The built zdstart and zandcfg run as a user runs them, without a display:
// the desktop registration of the start-file type, the console helper, and
// the exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/process.h"
#include "tests/support/tempdir.h"
#include "zdstart/register.h"

namespace {

// Starts the built programs as child processes and judges them by their exit status and the files
// they leave. Each program is found in a folder of its own name under the build directory. The run
// helper passes on the current environment without the display variables, plus the entries a test
// adds to point the desktop files at a temporary directory. Registration is run several times on
// the same directory, with file stamps taken in between to detect rewriting. The quoting of the
// Exec line is tested by a direct call.
std::string tool(const char *name) { return std::string(ZAND_BINARY_DIR) + "/" + name + "/" + name; }

// Runs argv with the given environment additions; the exit status.
int run(const std::vector<std::string> &argv, const std::vector<std::string> &env) {
  std::vector<std::string> block;
  for (char **e = environ; *e; ++e) {
    std::string entry = *e;
    // rfind with position 0 is a prefix test. The equals sign belongs to the prefix, so a variable
    // such as DISPLAY_X would be kept.
    if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0) continue;
    block.push_back(entry);
  }
  block.insert(block.end(), env.begin(), env.end());
  proc::Options opts;
  // Only the address is stored, so block must stay alive until the spawn has used it.
  opts.env = &block;
  pid_t pid = proc::spawn(argv, {}, opts);
  // A failed start gives -1, which matches none of the statuses expected here.
  return pid < 0 ? -1 : proc::wait(pid);
}

// Identifies one writing of a file: replacing it by rename changes the inode, writing in place
// changes the time, even when the contents stay equal.
struct Stamp {
  ino_t ino;
  struct timespec mtime;
  bool operator==(const Stamp &o) const {
    return ino == o.ino && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};
Stamp stamp(const std::string &p) {
  // Zeroed first, because the result of stat is not checked: a missing file gives an all-zero
  // stamp.
  struct stat st {};
  stat(p.c_str(), &st);
  return {st.st_ino, st.st_mtim};
}

TEST(ToolsEndToEnd, RegistrationWritesValidFilesOnce) {
  TempDir dir;
  const std::vector<std::string> env = {"XDG_DATA_HOME=" + dir.file("data"), "XDG_CONFIG_HOME=" + dir.file("config"),
                                        "HOME=" + dir.file("home")};
  ASSERT_EQ(run({tool("zdstart")}, env), 0);
  const std::string apps = dir.file("data/applications/");
  // The order matters below: 0 and 1 are the desktop entries given to the validator, 2 the MIME
  // package, 3 the defaults list. The last, mime.cache, shows whether the database was rebuilt.
  const std::string files[] = {apps + "QV.Zandrel.Start.desktop", apps + "QV.Zandrel.Start.Configure.desktop",
                               dir.file("data/mime/packages/QV.Zandrel.Start.xml"), dir.file("config/mimeapps.list"),
                               dir.file("data/mime/mime.cache")};
  for (const std::string &f : files) EXPECT_TRUE(std::filesystem::exists(f)) << f;
  const std::string run_entry = TempDir::read(files[0]);
  // The program path is quoted but %f stands outside the quotes, where the desktop expands it to
  // the file.
  EXPECT_NE(run_entry.find("Exec=\"" + tool("zdstart") + "\" %f\n"), std::string::npos) << run_entry;
  EXPECT_NE(run_entry.find("MimeType=application/x-qv-zandrel-start;\n"), std::string::npos);
  EXPECT_NE(run_entry.find("NoDisplay=true\n"), std::string::npos);
  EXPECT_NE(TempDir::read(files[1]).find("Exec=\"" + tool("zdstart") + "\" -config %f\n"), std::string::npos);
  EXPECT_NE(TempDir::read(files[2]).find("<comment>QV Zandrel Start File</comment>"), std::string::npos);
  EXPECT_NE(TempDir::read(files[2]).find("<glob pattern=\"*.zand\"/>"), std::string::npos);
  EXPECT_EQ(TempDir::read(files[3]),
            "[Default Applications]\napplication/x-qv-zandrel-start=QV.Zandrel.Start.desktop\n");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(run({"desktop-file-validate", files[i]}, {}), 0) << files[i];
  // A rerun writes nothing, and the MIME database is not rebuilt.
  std::vector<Stamp> before;
  for (const std::string &f : files) before.push_back(stamp(f));
  ASSERT_EQ(run({tool("zdstart")}, env), 0);
  for (size_t i = 0; i < std::size(files); ++i) EXPECT_TRUE(stamp(files[i]) == before[i]) << files[i];
  // A default set by the user stays.
  dir.write("config/mimeapps.list", "[Default Applications]\napplication/x-qv-zandrel-start=other.desktop\n");
  // The type already has a default, so registration must leave the list as it is, down to the
  // byte.
  ASSERT_EQ(run({tool("zdstart")}, env), 0);
  EXPECT_EQ(TempDir::read(files[3]), "[Default Applications]\napplication/x-qv-zandrel-start=other.desktop\n");
}

// The configuration editor's menu entry, as the installation writes it.
TEST(ToolsEndToEnd, TheEditorsMenuEntryIsValid) {
  const std::string entry = std::string(ZAND_BINARY_DIR) + "/zandcfg/QV.Zandrel.Configuration.desktop";
  ASSERT_TRUE(std::filesystem::exists(entry));
  EXPECT_NE(TempDir::read(entry).find("\nExec="), std::string::npos);
  // A hint is printed for what is merely unusual; an error fails the check.
  int p[2];
  ASSERT_EQ(proc::make_pipe(p), 0);
  // Both output streams go into the same pipe, so hints and errors are collected together.
  pid_t pid = proc::spawn({"desktop-file-validate", entry}, proc::Redirect{-1, p[1], p[1]});
  // The parent must give up its own write end, or the read loop would wait forever for the end of
  // the pipe.
  close(p[1]);
  std::string said;
  char buf[512];
  // Read to the end before waiting: a child blocked on a full pipe would not exit.
  for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) said.append(buf, size_t(n));
  close(p[0]);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(proc::wait(pid), 0) << said;
  // Hints alone still give status 0, so the output has to be empty as well.
  EXPECT_EQ(said, "") << said;
}

TEST(ToolsEndToEnd, ExecQuoting) {
  // Two escapes are stacked: quoting puts a backslash before $, the double quote and the
  // backslash, then every backslash is doubled. One backslash thus becomes four and $ gets two in
  // front. The percent sign is doubled so that it is not taken for a field code.
  EXPECT_EQ(zds::desktop_exec("/opt/my tools/zd$\"x\\%", "%f"), "\"/opt/my tools/zd\\\\$\\\\\"x\\\\\\\\%%\" %f");
}

TEST(ToolsEndToEnd, ExitStatusesWithoutADisplay) {
  TempDir dir;
  std::string start = dir.write("a.zand", "[Connection]\nConnection=Local\n[Program]\nCommand=x\n");
  const std::vector<std::string> env = {"XDG_DATA_HOME=" + dir.file("data"), "XDG_CONFIG_HOME=" + dir.file("config"),
                                        "HOME=" + dir.file("home")};
  // The start file is complete, so the status 1 comes from the lack of a display and not from its
  // contents.
  EXPECT_EQ(run({tool("zdstart"), start}, env), 1);
  EXPECT_EQ(run({tool("zandcfg")}, env), 1);
  // The automation switches end at once, without a window.
  EXPECT_EQ(run({tool("zandcfg"), "-Embedding"}, env), 0);
  EXPECT_EQ(run({tool("zandcfg"), "/automation"}, env), 0);
}

}  // namespace
