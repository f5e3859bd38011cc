// What every program of the system does before anything else.
#pragma once

#include <csignal>

namespace plat {

// Ignores SIGXFSZ, so that a write past the file-size limit (ulimit -f)
// fails with EFBIG, which the writers report like a full medium and
// recover from (the temporary file goes, the old file stays), instead of
// the signal ending the process.
void program_start();

// The signals whose action program_start() changed from the default: a
// child process (proc::spawn) gets their default action back, as if it had
// been started by the program's own parent.
void changed_signals(sigset_t *set);

}  // namespace plat
