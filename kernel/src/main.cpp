// The zandcore program.
#include "kernel/src/startup.h"
#include "platform/start.h"

int main(int argc, char **argv) {
  plat::program_start();
  zandcore_main(argc, argv);
}
