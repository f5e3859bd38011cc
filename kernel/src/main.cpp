// The zandcore program.
#include <new>

#include "kernel/src/heap.h"
#include "kernel/src/startup.h"
#include "platform/start.h"

namespace {

// Runs before every other static initialiser of the program (the C++
// library's among them): an allocation that fails before main, when the
// address space is too short to start, takes the memory panic too, instead
// of an exception that cannot be had ending the process in std::terminate.
[[gnu::constructor(101)]] void arm_memory_panic() { std::set_new_handler(memory_panic); }

}  // namespace

int main(int argc, char **argv) {
  plat::program_start();
  zandcore_main(argc, argv);
}
