// The zandcore program.
#include "kernel/src/startup.h"

int main(int argc, char **argv) { zandcore_main(argc, argv); }
