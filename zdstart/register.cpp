/*
 * Writes the desktop files that tie a start-file type to a program, and writes only where the
 * content would change. Each file is compared with the text it should hold, and the files written
 * are counted for the caller. The base directories come from the environment, and the MIME
 * database tool runs only after the package file was written.
 */
#include "zdstart/register.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/process.h"
#include "toolutil/fileio.h"
#include "toolutil/profile.h"

namespace zds {

namespace {

// Takes the variable only when it holds an absolute path; unset, empty or relative, it gives way
// to fallback under $HOME. With HOME=/home/u and XDG_DATA_HOME unset the result is
// /home/u/.local/share.
std::string xdg(const char *name, const char *fallback) {
  const char *v = std::getenv(name);
  if (v && *v == '/') return v;
  const char *home = std::getenv("HOME");
  return std::string(home ? home : "") + fallback;
}

// Writes path with text unless it holds it already; true when written.
bool write_if_different(const std::string &path, const std::string &text) {
  std::string old;
  // A file that can be read is replaced, otherwise it is created after its directories; a failed
  // write counts as not written.
  if (toolutil::read_file(path, old) == 0) {
    if (old == text) return false;
    return toolutil::write_replacing(path, text) == 0;
  }
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  return toolutil::create_file(path, text) == 0;
}

}  // namespace

// args goes in unescaped so that a field code such as %f keeps its meaning, while program is
// quoted: /opt/a$b/50% with %f gives "/opt/a\\$b/50%%" %f.
std::string desktop_exec(const std::string &program, const std::string &args) {
  // Inside a quoted argument ", `, $ and \ take a backslash, which the
  // string value itself writes doubled; % is written twice.
  std::string q = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$') q += "\\\\";
    if (c == '\\') q += "\\\\\\";
    if (c == '%') q += '%';
    q += c;
  }
  q += '"';
  return q + " " + args;
}

int RegisterStartFileType(const std::string &program) {
  const std::string data = xdg("XDG_DATA_HOME", "/.local/share");
  const std::string config = xdg("XDG_CONFIG_HOME", "/.config");
  int written = 0;
  const std::string entry =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=QV Zandrel Program Start\n"
      "Comment=Runs QV Zandrel start files\n";
  if (write_if_different(data + "/applications/QV.Zandrel.Start.desktop",
                         entry + "Exec=" + desktop_exec(program, "%f") + "\nMimeType=" + kStartMimeType +
                             ";\nNoDisplay=true\nTerminal=false\n"))
    ++written;
  if (write_if_different(data + "/applications/QV.Zandrel.Start.Configure.desktop",
                         "[Desktop Entry]\n"
                         "Type=Application\n"
                         "Name=QV Zandrel Program Start Configuration\n"
                         "Comment=Edits QV Zandrel start files\n"
                         "Exec=" +
                             desktop_exec(program, "-config %f") + "\nMimeType=" + kStartMimeType +
                             ";\nNoDisplay=true\nTerminal=false\n"))
    ++written;
  const std::string mime = data + "/mime";
  if (write_if_different(mime + "/packages/QV.Zandrel.Start.xml",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                         "  <mime-type type=\"" +
                             std::string(kStartMimeType) +
                             "\">\n"
                             "    <comment>QV Zandrel Start File</comment>\n"
                             "    <glob pattern=\"*.zand\"/>\n"
                             "  </mime-type>\n"
                             "</mime-info>\n")) {
    ++written;
    // The tool's result is not looked at: if it cannot be started, the package file stays and is
    // still counted.
    pid_t pid = proc::spawn({"update-mime-database", mime});
    if (pid > 0) proc::wait(pid);
  }
  const std::string apps = config + "/mimeapps.list";
  // A default application that is already set for the type is kept.
  if (prof_get_string("Default Applications", kStartMimeType, "", apps).empty()) {
    std::error_code ec;
    std::filesystem::create_directories(config, ec);
    if (prof_write("Default Applications", std::string_view(kStartMimeType), "QV.Zandrel.Start.desktop", apps) == 1)
      ++written;
  }
  return written;
}

}  // namespace zds
