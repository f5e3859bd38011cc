// The console helper of zdstart as a program of its own, for the tests that
// run without the GUI: console_helper --console-helper SOCKET.
#include <cstring>

#include "zdstart/console.h"

int main(int argc, char **argv) {
  if (argc != 3 || std::strcmp(argv[1], "--console-helper") != 0) return 2;
  return zds::console_helper_main(argv[2]);
}
