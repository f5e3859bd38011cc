// Command pipes: a shell command started with one end of a pipe as its
// standard input ("w") or output ("r").
//
// The shell is the Shell value of the settings (used as the whole prefix,
// split into words), else $SHELL, else /bin/sh; the command follows "-c" as
// one argument, so it reaches the shell exactly as written.
//
// These live in their own namespace because the C library has functions of
// the same names with a different result for pclose.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace cmdpipe {

// Flag bit 0 of popen_ex: in "r" mode the command's standard error goes
// into the pipe as well.
constexpr int PIPE_STDERR = 1;

// Mode "r" or "w", optionally followed by "b" (binary) or "t" (text); both
// are the same here.  Returns the stream or null with errno set (EINVAL for
// a bad argument, EMFILE when no pipe can be made, the start error otherwise).
FILE *popen(const char *command, const char *mode);
FILE *popen_ex(const char *command, const char *mode, int flags);

// Closes the stream, waits for the command and returns its exit status;
// -1 with errno EINVAL for a stream popen did not return, ECHILD when the
// wait fails.
int pclose(FILE *stream);

// The argument vector that runs `command` through the chosen shell.
std::vector<std::string> shell_argv(const char *command);

}  // namespace cmdpipe
