// Runs one program case of a folder (tests/support/programs.h) through the
// built zandcore and compares what it printed; the test of each case that
// zand_programs() registers.
//
//   run_program DIR NAME [--installed] [--raw] [--program-volume] [--prelude FILE]
//               [--link PATH=TARGET]...
//
// --installed runs the zandcore of the test installation (the fixture
// zand_installed) as a fresh user of it; --raw types the case without the
// printer statements first and compares the output as printed;
// --program-volume makes the folder progs the volume PRG, the default
// volume (ZandInstall::program_volume); --link
// makes PATH in the installation folder a symbolic link to TARGET (a
// program or library of the build, such as a DLL's user part).  Exit status 0 when the output
// matches, 1 with what differs on standard error when it does not, 2 on a
// bad command line.
#include <cstdio>
#include <cstring>
#include <memory>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/programs.h"

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: run_program DIR NAME [--installed] [--raw] [--program-volume] [--prelude FILE] "
                 "[--link PATH=TARGET]...\n");
    return 2;
  }
  const std::string dir = argv[1], name = argv[2];
  bool installed = false, raw = false, program_volume = false;
  std::string prelude;
  std::vector<std::pair<std::string, std::string>> links;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--installed") == 0) {
      installed = true;
    } else if (std::strcmp(argv[i], "--raw") == 0) {
      raw = true;
    } else if (std::strcmp(argv[i], "--program-volume") == 0) {
      program_volume = true;
    } else if (std::strcmp(argv[i], "--prelude") == 0 && i + 1 < argc) {
      prelude = argv[++i];
    } else if (std::strcmp(argv[i], "--link") == 0 && i + 1 < argc && std::strchr(argv[i + 1], '=')) {
      std::string link = argv[++i];
      links.emplace_back(link.substr(0, link.find('=')), link.substr(link.find('=') + 1));
    } else {
      std::fprintf(stderr, "run_program: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  ProgramCase c = load_program_case(dir, name, prelude, raw);
  std::unique_ptr<ZandInstall> inst =
      installed ? std::make_unique<ZandInstall>(Installed{}) : std::make_unique<ZandInstall>();
  if (program_volume) inst->program_volume();
  for (const auto &[path, target] : links) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(inst->path(path)).parent_path(), ec);
    std::filesystem::create_symlink(target, inst->path(path), ec);
    if (ec) {
      std::fprintf(stderr, "run_program: cannot link %s: %s\n", path.c_str(), ec.message().c_str());
      return 2;
    }
  }
  RunResult r = run_program_case(*inst, c);
  std::string mismatch = program_case_mismatch(c, r);
  if (mismatch.empty()) return 0;
  std::fprintf(stderr, "%s/%s:\n%s", dir.c_str(), name.c_str(), mismatch.c_str());
  return 1;
}
