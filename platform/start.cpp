/*
 * Ignores SIGXFSZ and remembers whether that replaced the default action, so that changed_signals
 * names it only in that case.
 */
#include "platform/start.h"

namespace plat {

namespace {
bool xfsz_changed = false;
}

void program_start() {
  struct sigaction ignore {}, old{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (sigaction(SIGXFSZ, &ignore, &old) == 0) xfsz_changed = old.sa_handler == SIG_DFL;
}

void changed_signals(sigset_t *set) {
  sigemptyset(set);
  if (xfsz_changed) sigaddset(set, SIGXFSZ);
}

}  // namespace plat
